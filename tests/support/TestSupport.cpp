#include "TestSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <ostream>
#include <iterator>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstddef>
#include <poll.h>
#include <pwd.h>
#include <algorithm>
#include <cerrno>
#include <sys/syscall.h>
#include <linux/capability.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <cstring>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>

namespace testsupport
{
ThreadTimes threadTimes(pid_t pid, pid_t threadId)
{
    const auto task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(threadId);
    // schedstat holds the scheduler's counts in nanoseconds: the time run, then the time waited
    // on a run queue. A kernel that keeps none still has the clock ticks of utime and stime, the
    // 12th and 13th fields after the command name in brackets.
    {
        std::ifstream in(task + "/schedstat");
        long long running = -1, ready = 0;
        if (in >> running >> ready && running >= 0)
            return { (double) running / 1e6, (double) ready / 1e6 };
    }
    std::ifstream in(task + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return {};
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stoll(field);
    return { (double) ticks * 1000.0 / (double) ::sysconf(_SC_CLK_TCK), 0.0 };
}

double messageThreadLoad(pid_t pid, std::chrono::milliseconds span)
{
    const auto before = threadRunningMs(pid, pid);
    std::this_thread::sleep_for(span);
    return (threadRunningMs(pid, pid) - before) / std::chrono::duration<double, std::milli>(span).count();
}

std::ostream& operator<<(std::ostream& out, const Waits& waits)
{
    const auto flags = out.flags();
    const auto precision = out.precision();
    out.setf(std::ios::fixed);
    out.precision(1);
    out << "the longest wait for the message thread took " << waits.longestMs << " ms; the most it ran within one wait was "
        << waits.busiestMs << " ms";
    if (waits.blockedMs >= 0.0)
        out << ", the most it was blocked " << waits.blockedMs << " ms";
    out.flags(flags);
    out.precision(precision);
    return out;
}

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& tag)
{
    fs::path base;
    if (const char* t = std::getenv("BT_TEST_TMP"))
        base = t;
    else
        base = fs::temp_directory_path();
    fs::create_directories(base);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto candidate = base / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000));
        std::error_code ec;
        if (fs::create_directory(candidate, ec))
        {
            dir = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (std::getenv("BT_KEEP_TMP") == nullptr)
        fs::remove_all(dir, ec);
}

namespace
{
// Claims a port for this process until it ends: the claim is an abstract local socket named
// after the port, which the kernel lets one process of the network namespace bind at a time and
// lets go of when the process ends, however it ends. False when another process (or this one)
// holds the claim already.
bool claimPort(int port)
{
    static std::vector<int> claims;   // kept open while the process lives
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string name = "bt-test-port-" + std::to_string(port);
    std::memcpy(address.sun_path + 1, name.data(), name.size());   // sun_path[0] == 0: abstract
    const auto length = (socklen_t) (offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
    {
        ::close(fd);
        return false;
    }
    claims.push_back(fd);
    return true;
}
} // namespace

int freeLoopbackPort()
{
    // The port goes to a server started later or in another process, which cannot be handed a
    // bound socket, so it stays free only until that server binds it. A port the kernel hands
    // out for a bind to port 0, and the source port of every outgoing connection (other tests
    // make thousands beside this one), come from its ephemeral range, 32768 and up unless the
    // machine is set otherwise: a port from there could be taken in between. The port is picked
    // at random below that range and only when it can be bound now. Test processes run at once
    // (the cases of one program, the release and sanitizer trees), and one could pick the port
    // another has just picked, before that one's server binds it, or while that one's server
    // is restarted on it: each port picked is claimed for the process that picked it, and no
    // other test process is handed it while that process lives.
    static std::mutex lock;
    static std::mt19937 random { std::random_device {}() };
    const auto bindable = [](int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons((uint16_t) port);
        const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (ok && port == 0)
        {
            socklen_t len = sizeof(addr);
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        }
        if (fd >= 0)
            ::close(fd);
        return ok ? (int) ntohs(addr.sin_port) : 0;
    };
    std::lock_guard<std::mutex> held(lock);
    std::uniform_int_distribution<int> below(20000, 32767);
    for (int attempt = 0; attempt < 1000; ++attempt)
        if (const int port = below(random); claimPort(port))
        {
            if (bindable(port) != 0)
                return port;
        }
    for (int attempt = 0; attempt < 100; ++attempt)
        if (const int port = bindable(0); port != 0 && claimPort(port))
            return port;
    return 0;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& outputFile,
                           const std::vector<std::string>& extraEnv)
{
    // Everything the child needs is made here: between fork and exec it only makes system
    // calls. A child of a process with other threads that allocated there could find the
    // allocator's lock held by a thread it does not have, and the sanitizers' allocator then
    // spins on it for ever.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        const auto named = [&](const std::string& other) { return other.compare(0, other.find('='), entry, 0, entry.find('=')) == 0; };
        if (std::none_of(extraEnv.begin(), extraEnv.end(), named))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, args;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const char* const output = outputFile.c_str();

    childPid = ::fork();
    if (childPid == 0)
    {
        ::setpgid(0, 0);
        int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    if (childPid > 0 && ! reaped)
    {
        ::kill(childPid, SIGTERM);
        if (wait(std::chrono::milliseconds(3000)) == -1)
        {
            ::kill(childPid, SIGKILL);
            wait(std::chrono::milliseconds(3000));
        }
    }
}

bool ChildProcess::running()
{
    if (reaped || childPid <= 0)
        return false;
    int st = 0;
    pid_t r = ::waitpid(childPid, &st, WNOHANG);
    if (r == childPid)
    {
        reaped = true;
        exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

bool ChildProcess::signal(int sig)
{
    return running() && ::kill(childPid, sig) == 0;
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (running())
    {
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitCode;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

SilentDevice::SilentDevice()
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd, 64) != 0
        || ::pipe2(wakeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the silent device");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    listenPort = ntohs(addr.sin_port);
    server = std::thread([this] { serve(); });
}

SilentDevice::~SilentDevice()
{
    const char stop = 1;
    [[maybe_unused]] const auto n = ::write(wakeFds[1], &stop, 1);
    server.join();
    ::close(listenFd);
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
}

void SilentDevice::serve()
{
    constexpr size_t keptBytes = 8192;
    struct Connection
    {
        int fd;
        size_t head;   // index into heads
    };
    std::vector<Connection> connections;
    for (;;)
    {
        std::vector<pollfd> fds { { wakeFds[0], POLLIN, 0 }, { listenFd, POLLIN, 0 } };
        for (const auto& c : connections)
            fds.push_back({ c.fd, POLLIN, 0 });
        if (::poll(fds.data(), fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        if ((fds[1].revents & POLLIN) != 0)
        {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
            {
                std::lock_guard<std::mutex> held(lock);
                heads.emplace_back();
                connections.push_back({ fd, heads.size() - 1 });
                ++acceptedCount;
                ++openCount;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i)
        {
            if (fds[i].revents == 0)
                continue;
            auto it = std::find_if(connections.begin(), connections.end(), [&](const Connection& c) { return c.fd == fds[i].fd; });
            char buffer[4096];
            const auto n = ::recv(it->fd, buffer, sizeof buffer, 0);
            if (n > 0)
            {
                std::lock_guard<std::mutex> held(lock);
                auto& head = heads[it->head];
                head.append(buffer, std::min((size_t) n, keptBytes - std::min(keptBytes, head.size())));
                continue;
            }
            ::close(it->fd);
            connections.erase(it);
            --openCount;
        }
    }
    for (const auto& c : connections)
        ::close(c.fd);
    openCount = 0;
}

int SilentDevice::requests(const std::string& text) const
{
    std::lock_guard<std::mutex> held(lock);
    return (int) std::count_if(heads.begin(), heads.end(), [&](const std::string& h) { return h.find(text) != std::string::npos; });
}

pid_t currentThreadId()
{
    return (pid_t) ::syscall(SYS_gettid);
}

bool threadSleeps(pid_t threadId)
{
    std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "tid (name) state ...": the name may hold spaces and brackets; the state follows the last ')'.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

bool waitForPort(int port, std::chrono::milliseconds timeout)
{
    return waitFor([port] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons((uint16_t) port);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        return ok;
    }, timeout);
}

BlackHoleListener::BlackHoleListener()
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A backlog of 0 keeps the queue as short as the kernel allows (one waiting connection).
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd, 0) != 0)
        throw std::runtime_error("cannot start the black-hole listener");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    listenPort = ntohs(addr.sin_port);
    // Connections are made until one stays pending: from then on the queue is full.
    for (int attempt = 0; attempt < 16 && ! full; ++attempt)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        {
            fillers.push_back(fd);
            continue;
        }
        if (errno != EINPROGRESS)
        {
            ::close(fd);
            break;
        }
        pollfd p { fd, POLLOUT, 0 };
        int error = 0;
        socklen_t errorLen = sizeof error;
        if (::poll(&p, 1, 500) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) == 0 && error == 0)
            fillers.push_back(fd);
        else
        {
            ::close(fd);
            droppedWhenFull = dropped();
            full = droppedWhenFull > 0;
        }
    }
}

BlackHoleListener::~BlackHoleListener()
{
    for (const int fd : fillers)
        ::close(fd);
    ::close(listenFd);
}

int BlackHoleListener::dropped() const
{
    // The kernel counts on the listening socket every request it drops for a full queue.
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (::getsockopt(listenFd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 || length <= SK_MEMINFO_DROPS * sizeof info[0])
        return -1;
    return (int) info[SK_MEMINFO_DROPS];
}

int BlackHoleListener::requestsTurnedAway() const
{
    const int now = dropped();
    return now < 0 ? 0 : now - droppedWhenFull;
}

MosquittoBroker::MosquittoBroker(const std::string& user, const std::string& password)
{
    std::string access;
    bool prepared = true;
    if (user.empty())
        access = "allow_anonymous true\n";
    else
    {
        const auto passwords = dir / "passwords";
        std::ofstream(passwords) << user << ":" << password << "\n";
        const auto hashed = "mosquitto_passwd -U " + passwords.string() + " >/dev/null 2>&1";
        prepared = std::system(hashed.c_str()) == 0;
        access = "allow_anonymous false\npassword_file " + passwords.string() + "\n";
    }
    // The broker takes no port 0, so its port is chosen before it binds it, and another
    // program may take the port meanwhile: the broker then ends at once, and another port is
    // tried. It says when it is running, with its listener open.
    for (int attempt = 1; prepared && ! started && attempt <= 5; ++attempt)
    {
        brokerPort = freeLoopbackPort();
        logFile = dir / ("broker-" + std::to_string(attempt) + ".log");
        const auto configFile = dir / ("broker-" + std::to_string(attempt) + ".conf");
        std::ofstream config(configFile);
        config << "listener " << brokerPort << " 127.0.0.1\n";
        // Started as root, the broker would switch to its own user and could not read files
        // under a private temporary folder.
        if (const auto* entry = ::getpwuid(::geteuid()))
            config << "user " << entry->pw_name << "\n";
        config << access;
        config.close();
        process = std::make_unique<ChildProcess>(std::vector<std::string> { "/usr/sbin/mosquitto", "-c", configFile.string() }, logFile);
        const auto running = [&] { return log().find(" running") != std::string::npos; };
        waitFor([&] { return running() || ! process->running(); }, std::chrono::seconds(30));
        started = running() && process->running();
    }
}

MosquittoBroker::~MosquittoBroker() = default;

std::string MosquittoBroker::log() const
{
    return logFile.empty() ? std::string() : readFile(logFile);
}

std::string MosquittoBroker::problem() const
{
    if (started)
        return {};
    return "mosquitto broker did not start on port " + std::to_string(brokerPort)
           + (fs::exists("/usr/sbin/mosquitto") ? "" : " (/usr/sbin/mosquitto is missing: run scripts/install-deps.sh)") + "; its log:\n" + log();
}

size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return (size_t) resident * (size_t) ::sysconf(_SC_PAGESIZE);
}

size_t residentBytes(pid_t pid)
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return (size_t) resident * (size_t) ::sysconf(_SC_PAGESIZE);
}

std::string httpExchange(int port, const std::string& request, const std::string& address, int replyTimeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t) port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0
        && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t) request.size())
    {
        char buffer[4096];
        pollfd p { fd, POLLIN, 0 };
        while (::poll(&p, 1, replyTimeoutMs) > 0)
        {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, (size_t) n);
        }
    }
    ::close(fd);
    return reply;
}

std::string controlTokenHeader(const std::filesystem::path& home)
{
    auto token = readFile(home / ".config" / "BrackmooreTarnwell" / "control-token");
    while (! token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    return token.empty() ? std::string() : "X-Tarnwell-Token: " + token + "\r\n";
}

static int runShell(const std::string& command)
{
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Screenshots read the window's pixels with XGetImage. ImageMagick's import grabs the
// X server while it works; a window that went away under it could leave the server
// grabbed and freeze every other test on the display.
namespace
{
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The framework sets an X error handler only in a whole application, so in a test program the
// library's default one would end the process on the first error, such as a BadWindow when the
// framework looks at a window of another program on the same display just as it closes. Test
// programs report the error and go on, as the console does.
int reportXError(Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, (int) sizeof text);
    std::fprintf(stderr, "X error ignored: %s (request %d, resource 0x%lx)\n", text, (int) event->request_code,
                 (unsigned long) event->resourceid);
    return 0;
}
[[maybe_unused]] const bool xErrorsReported = (XSetErrorHandler(reportXError), true);

Window findWindowByName(Display* display, Window parent, const std::string& title)
{
    // The title may be stored as UTF8_STRING, which XFetchName does not return: compare the bytes.
    XTextProperty name;
    if (XGetWMName(display, parent, &name) != 0 && name.value != nullptr)
    {
        const bool match = title == std::string(reinterpret_cast<const char*>(name.value), name.nitems);
        XFree(name.value);
        if (match)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, parent, &attributes) != 0 && attributes.map_state == IsViewable)
                return parent;
        }
    }
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = findWindowByName(display, children[i], title);
    if (children != nullptr)
        XFree(children);
    return found;
}

// Writes the window's contents as PNG (through a PPM that ImageMagick converts offline).
bool captureWindow(Display* display, Window window, const fs::path& pngFile)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    auto ppm = pngFile;
    ppm.replace_extension(".capture.ppm");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << image->width << " " << image->height << "\n255\n";
        const auto shiftOf = [](unsigned long mask) { int n = 0; while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++n; } return n; };
        const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
        std::vector<unsigned char> row((size_t) image->width * 3);
        for (int y = 0; y < image->height; ++y)
        {
            for (int x = 0; x < image->width; ++x)
            {
                const unsigned long p = XGetPixel(image, x, y);
                row[(size_t) x * 3] = (unsigned char) ((p & image->red_mask) >> rs);
                row[(size_t) x * 3 + 1] = (unsigned char) ((p & image->green_mask) >> gs);
                row[(size_t) x * 3 + 2] = (unsigned char) ((p & image->blue_mask) >> bs);
            }
            out.write(reinterpret_cast<const char*>(row.data()), (std::streamsize) row.size());
        }
    }
    XDestroyImage(image);
    const bool ok = runShell("timeout 20 convert '" + ppm.string() + "' '" + pngFile.string() + "' >/dev/null 2>&1") == 0;
    fs::remove(ppm);
    return ok;
}

// A connection of its own to the X server of $DISPLAY for one question; X errors (a window
// gone meanwhile) are ignored while it lasts.
struct XQuestion
{
    XQuestion() : display(std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr)
    {
        if (display != nullptr)
            previous = XSetErrorHandler(ignoreXErrors);
    }
    ~XQuestion()
    {
        if (display == nullptr)
            return;
        XSync(display, False);
        XSetErrorHandler(previous);
        XCloseDisplay(display);
    }
    XQuestion(const XQuestion&) = delete;
    XQuestion& operator=(const XQuestion&) = delete;

    Display* const display;
    XErrorHandler previous = nullptr;
};

bool captureNamedOrRoot(const std::string* windowTitle, const fs::path& pngFile)
{
    XQuestion x;
    if (x.display == nullptr)
        return false;
    const Window root = DefaultRootWindow(x.display);
    const Window window = windowTitle == nullptr ? root : findWindowByName(x.display, root, *windowTitle);
    return window != 0 && captureWindow(x.display, window, pngFile);
}
}

bool windowBounds(const std::string& windowTitle, int& x, int& y, int& width, int& height)
{
    XQuestion question;
    if (question.display == nullptr)
        return false;
    const Window root = DefaultRootWindow(question.display);
    const Window window = findWindowByName(question.display, root, windowTitle);
    XWindowAttributes attributes;
    Window child = 0;
    if (window == 0 || XGetWindowAttributes(question.display, window, &attributes) == 0
        || XTranslateCoordinates(question.display, window, root, 0, 0, &x, &y, &child) == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool screenSize(int& width, int& height)
{
    XQuestion question;
    if (question.display == nullptr)
        return false;
    width = DisplayWidth(question.display, DefaultScreen(question.display));
    height = DisplayHeight(question.display, DefaultScreen(question.display));
    return true;
}

unsigned long windowWithTitle(const std::string& windowTitle)
{
    XQuestion question;
    return question.display == nullptr ? 0 : findWindowByName(question.display, DefaultRootWindow(question.display), windowTitle);
}

unsigned long focusWindow(const std::string& windowTitle)
{
    XQuestion question;
    if (question.display == nullptr)
        return 0;
    const Window window = findWindowByName(question.display, DefaultRootWindow(question.display), windowTitle);
    if (window != 0)
        XSetInputFocus(question.display, window, RevertToParent, CurrentTime);
    return window;
}

bool windowHasFocus(const std::string& windowTitle)
{
    XQuestion question;
    if (question.display == nullptr)
        return false;
    const Window window = findWindowByName(question.display, DefaultRootWindow(question.display), windowTitle);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(question.display, &focused, &revert);
    // The focus may be on the window or on one inside it; a window manager's frame is outside.
    for (Window w = focused; w != 0 && w != PointerRoot && window != 0;)
    {
        if (w == window)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (! XQueryTree(question.display, w, &root, &parent, &children, &count))
            return false;
        if (children != nullptr)
            XFree(children);
        if (parent == root)
            return false;
        w = parent;
    }
    return false;
}

bool pressCloseButton(const std::string& windowTitle)
{
    XQuestion question;
    if (question.display == nullptr)
        return false;
    const Window root = DefaultRootWindow(question.display);
    const Window window = findWindowByName(question.display, root, windowTitle);
    if (window == 0)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(question.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom(question.display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent(question.display, window, False, NoEventMask, &event) != 0;
}

WindowAnswerProbe::WindowAnswerProbe(const std::string& windowTitle, pid_t process) : title(windowTitle), pid(process)
{
    thread = std::thread([this] { run(); });
    // The window is looked up on the probe's thread; the caller learns whether it was found.
    waitFor([this] { return lookedUp.load(); }, lookUpTime + std::chrono::seconds(5));
}

WindowAnswerProbe::~WindowAnswerProbe() { stop(); }

void WindowAnswerProbe::stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
}

void WindowAnswerProbe::noteWait(Waits& into, std::chrono::steady_clock::time_point now) const
{
    into.longestMs = std::max(into.longestMs, std::chrono::duration<double, std::milli>(now - askedAt).count());
    into.busiestMs = std::max(into.busiestMs, runningUnanswered - runningAtAsk);
}

Waits WindowAnswerProbe::waits() const
{
    const std::lock_guard<std::mutex> held(lock);
    Waits result = longest;
    if (waiting)
        noteWait(result, std::chrono::steady_clock::now());
    return result;
}

void WindowAnswerProbe::reset()
{
    const auto now = std::chrono::steady_clock::now();
    const double running = threadRunningMs(pid, pid);
    const std::lock_guard<std::mutex> held(lock);
    longest = {};
    if (waiting)
    {
        askedAt = now;
        runningAtAsk = runningUnanswered = running;
    }
}

void WindowAnswerProbe::run()
{
    Display* display = std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr;
    if (display == nullptr)
    {
        lookedUp = true;
        return;
    }
    const Window root = DefaultRootWindow(display);
    // A program just started may not have shown its window yet.
    Window window = 0;
    const auto lookUntil = std::chrono::steady_clock::now() + lookUpTime;
    while ((window = findWindowByName(display, root, title)) == 0 && ! stopping && std::chrono::steady_clock::now() < lookUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    found = window != 0;
    lookedUp = true;
    // Whether the focus is in the window (the framework may give it to a child of its own).
    const auto focusIsOurs = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        for (int depth = 0; focus != 0 && focus != PointerRoot && focus != root && depth < 32; ++depth)
        {
            if (focus == window)
                return true;
            Window up = 0, top = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, focus, &top, &up, &children, &count) == 0)
                return false;
            if (children != nullptr)
                XFree(children);
            focus = up;
        }
        return false;
    };
    constexpr auto lookAgainAfter = std::chrono::milliseconds(200);
    while (found && ! stopping)
    {
        XSetInputFocus(display, root, RevertToNone, CurrentTime);
        XSync(display, False);
        const auto asked = std::chrono::steady_clock::now();
        {
            const double running = threadRunningMs(pid, pid);
            const std::lock_guard<std::mutex> held(lock);
            askedAt = asked;
            runningAtAsk = runningUnanswered = running;
            waiting = true;
        }
        auto nextAsk = asked, nextLook = asked + lookAgainAfter;
        bool answer = false;
        while (! answer && ! stopping)
        {
            const auto now = std::chrono::steady_clock::now();
            // The framework makes its window anew for some changes (a title bar of its own, full
            // screen): a long wait looks for the window of that title again.
            if (now >= nextLook)
            {
                if (const Window again = findWindowByName(display, root, title); again != 0)
                    window = again;
                nextLook = now + lookAgainAfter;
            }
            if (now >= nextAsk)
            {
                XEvent event {};
                event.xclient.type = ClientMessage;
                event.xclient.window = window;
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = (long) takeFocus;
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, window, False, NoEventMask, &event);
                XFlush(display);
                nextAsk += period;
            }
            // Read before the question: when the answer is not there yet, the thread ran at
            // least this long without answering.
            const double running = threadRunningMs(pid, pid);
            answer = focusIsOurs();
            if (! answer)
            {
                {
                    const std::lock_guard<std::mutex> held(lock);
                    runningUnanswered = std::max(runningUnanswered, running);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        const auto now = std::chrono::steady_clock::now();
        {
            const std::lock_guard<std::mutex> held(lock);
            if (answer)
                noteWait(longest, now);
            waiting = false;
        }
        if (answer)
            ++answered;
        const auto next = now + period;
        while (! stopping && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(display);
}

int popupWindowsShown()
{
    XQuestion question;
    if (question.display == nullptr)
        return -1;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(question.display, DefaultRootWindow(question.display), &rootReturn, &parent, &children, &count) == 0)
        return 0;
    int shown = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(question.display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && attributes.override_redirect)
            ++shown;
    }
    if (children != nullptr)
        XFree(children);
    return shown;
}

bool windowManagerRunning()
{
    XQuestion question;
    if (question.display == nullptr)
        return false;
    const Atom check = XInternAtom(question.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(question.display, DefaultRootWindow(question.display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &items, &after, &data) == Success
                       && type == XA_WINDOW && items == 1;
    if (data != nullptr)
        XFree(data);
    return found;
}

bool saveScreenshot(const fs::path& pngFile)
{
    return captureNamedOrRoot(nullptr, pngFile);
}

bool saveWindowScreenshot(const std::string& windowTitle, const fs::path& pngFile)
{
    return captureNamedOrRoot(&windowTitle, pngFile);
}

bool pictureStats(const fs::path& pngFile, PictureStats& stats)
{
    auto ppm = pngFile;
    ppm.replace_extension(".ppm");
    if (runShell("convert '" + pngFile.string() + "' -depth 8 ppm:'" + ppm.string() + "' >/dev/null 2>&1") != 0)
        return false;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxv = 0;
    in >> magic >> w >> h >> maxv;
    in.get();
    if (magic != "P6" || w <= 0 || h <= 0)
        return false;
    std::vector<unsigned char> px((size_t) w * h * 3);
    in.read(reinterpret_cast<char*>(px.data()), (std::streamsize) px.size());
    std::set<int> buckets;
    double sum = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3)
    {
        sum += 0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2];
        buckets.insert(((px[i] >> 4) << 8) | ((px[i + 1] >> 4) << 4) | (px[i + 2] >> 4));
    }
    stats.width = w;
    stats.height = h;
    stats.meanLuma = sum / ((double) w * h);
    stats.distinctColours = (int) buckets.size();
    fs::remove(ppm);
    return true;
}
}

namespace testsupport
{
WindowAtoms::WindowAtoms()
{
    Display* x = std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr;
    display = x;
    if (x == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "XdndAware", "XdndEnter",
                              "XdndLeave", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished", "XdndSelection",
                              "XdndTypeList", "XdndActionList", "XdndActionCopy", "XdndActionPrivate", "XdndActionDescription",
                              "_XEMBED", "_XEMBED_INFO", "XdndActionMove", "XdndActionLink", "XdndActionAsk", "CLIPBOARD",
                              "TARGETS", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_MOTIF_WM_HINTS",
                              "_NET_FRAME_EXTENTS", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_ICON", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MODAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_UTILITY" })
        XInternAtom(x, name, False);
    XSync(x, False);
}

WindowAtoms::~WindowAtoms()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}
NullAudioDevice::NullAudioDevice()
{
    // Debian's alsa-lib reads this file first; everything it loads stays as it is.
    const fs::path system = "/usr/share/alsa/alsa.conf";
    if (!fs::exists(system))
        throw std::runtime_error("no ALSA configuration at " + system.string() + " (libasound2-data)");
    const auto fifo = dir / "played";
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the audio tap " + fifo.string());
    // A tap that closes while the device still writes must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    const auto config = dir / "asound.conf";
    std::ofstream out(config);
    // Playback and capture apart: the file plugin also records what it captures into its file.
    out << "<" << system.string() << ">\n"
        << "pcm.!default { type asym playback.pcm \"bt_play\" capture.pcm \"bt_record\" }\n"
        << "pcm.bt_play { type plug slave { pcm \"bt_tap\" format S16_LE rate " << sampleRate << " channels 2 } }\n"
        << "pcm.bt_tap { type file slave.pcm \"null\" file \"" << fifo.string() << "\" format \"raw\" }\n"
        << "pcm.bt_record { type plug slave { pcm \"bt_silence\" format S16_LE rate " << sampleRate << " channels 2 } }\n"
        << "pcm.bt_silence { type file slave.pcm \"null\" file \"/dev/null\" infile \"/dev/zero\" format \"raw\" }\n";
    out.close();
    if (const char* old = std::getenv("ALSA_CONFIG_PATH"))
    {
        previous = old;
        hadPrevious = true;
    }
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    reader = std::thread([this] { read(); });
}

NullAudioDevice::~NullAudioDevice()
{
    stop = true;
    reader.join();
    if (hadPrevious)
        ::setenv("ALSA_CONFIG_PATH", previous.c_str(), 1);
    else
        ::unsetenv("ALSA_CONFIG_PATH");
}

void NullAudioDevice::read()
{
    // Held open without blocking, so the device's writer opens at once and a device that
    // opens and closes (as the framework's probing does) just leaves an end of file.
    const auto fifo = dir / "played";
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    constexpr int framesPerRead = sampleRate / 100;
    std::vector<int16_t> buffer((size_t) framesPerRead * 2);
    size_t carried = 0;   // bytes of a frame cut by the last read
    auto paceStart = std::chrono::steady_clock::now();
    int64_t pacedFrames = 0;
    while (!stop)
    {
        auto* bytes = reinterpret_cast<char*>(buffer.data());
        const auto n = ::read(fd, bytes + carried, buffer.size() * 2 - carried);
        if (n <= 0)
        {
            // No writer, or nothing written yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            paceStart = std::chrono::steady_clock::now();
            pacedFrames = 0;
            continue;
        }
        const size_t total = carried + (size_t) n;
        const size_t whole = total / 4;
        {
            std::lock_guard<std::mutex> held(peakLock);
            for (size_t f = 0; f < whole; ++f)
                magnitudes.push_back(std::max(std::abs((int) buffer[2 * f]), std::abs((int) buffer[2 * f + 1])));
            if (magnitudes.size() > (size_t) sampleRate * 60)
                magnitudes.erase(magnitudes.begin(), magnitudes.begin() + (long) (magnitudes.size() / 2));
        }
        carried = total - whole * 4;
        std::memmove(bytes, bytes + whole * 4, carried);
        frames += (int64_t) whole;
        pacedFrames += (int64_t) whole;
        std::this_thread::sleep_until(paceStart + std::chrono::microseconds(pacedFrames * 1000000 / sampleRate));
    }
    ::close(fd);
}

int64_t NullAudioDevice::takeFramesNear(int magnitude, int tolerance)
{
    std::lock_guard<std::mutex> held(peakLock);
    int64_t n = 0;
    for (int m : magnitudes)
        if (std::abs(m - magnitude) <= tolerance)
            ++n;
    magnitudes.clear();
    return n;
}

std::string pcmWavImage(int channels, int rate, const std::vector<int16_t>& samples)
{
    const auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s.push_back((char) ((v >> (8 * i)) & 0xFF));
    };
    const auto dataBytes = (uint32_t) (samples.size() * 2);
    std::string s = "RIFF";
    le(s, 36 + dataBytes, 4);
    s += "WAVEfmt ";
    le(s, 16, 4);
    le(s, 1, 2);
    le(s, (uint32_t) channels, 2);
    le(s, (uint32_t) rate, 4);
    le(s, (uint32_t) (rate * channels * 2), 4);
    le(s, (uint32_t) (channels * 2), 2);
    le(s, 16, 2);
    s += "data";
    le(s, dataBytes, 4);
    for (auto v : samples)
        le(s, (uint16_t) v, 2);
    return s;
}
FileSizeLimit::FileSizeLimit(unsigned long bytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot read the file size limit");
    previousSoft = (unsigned long) limit.rlim_cur;
    limit.rlim_cur = (rlim_t) bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot set the file size limit");
    set = true;
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    if (set && ::getrlimit(RLIMIT_FSIZE, &limit) == 0)
    {
        limit.rlim_cur = (rlim_t) previousSoft;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
}
}

namespace testsupport
{
namespace
{
// The effective capabilities that let root pass over permission bits.
constexpr unsigned dacCapabilities = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Sets this thread's effective DAC capabilities on or off (they stay permitted, so they can be
// taken back). A raw system call: async-signal-safe, and it changes this thread alone.
bool setOwnDacCapabilities(bool on)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective = on ? (data[0].effective | (data[0].permitted & dacCapabilities)) : (data[0].effective & ~dacCapabilities);
    return ::syscall(SYS_capset, &header, data) == 0;
}

std::atomic<bool> dacWanted { true };
std::atomic<int> threadsChanged { 0 };

void changeOwnDacCapabilities(int)
{
    const int saved = errno;
    setOwnDacCapabilities(dacWanted.load());
    threadsChanged.fetch_add(1);
    errno = saved;
}

// Asks every other thread of the process to set its DAC capabilities as this one does; a
// thread that holds the signal blocked (none of the test's or the console's) is waited for a
// moment only.
void setDacCapabilitiesOfEveryThread(bool on)
{
    const int signal = SIGRTMIN + 5;
    struct sigaction action {};
    action.sa_handler = changeOwnDacCapabilities;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ::sigaction(signal, &action, &previous);
    dacWanted = on;
    threadsChanged = 0;
    const auto self = (pid_t) ::syscall(SYS_gettid);
    int asked = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        const auto tid = (pid_t) std::stol(entry.path().filename().string());
        if (tid != self && ::syscall(SYS_tgkill, ::getpid(), tid, signal) == 0)
            ++asked;
    }
    setOwnDacCapabilities(on);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadsChanged.load() < asked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::sigaction(signal, &previous, nullptr);
}
} // namespace

void runAsOrdinaryUser(const std::function<void()>& fn)
{
    std::thread([&] {
        if (::geteuid() == 0 && ! setOwnDacCapabilities(false))
            throw std::runtime_error("cannot give up the capabilities that pass over permission bits");
        fn();
    }).join();
}

OrdinaryUserForProcess::OrdinaryUserForProcess()
{
    if (::geteuid() != 0)
        return;
    setDacCapabilitiesOfEveryThread(false);
    changed = true;
}

OrdinaryUserForProcess::~OrdinaryUserForProcess()
{
    if (changed)
        setDacCapabilitiesOfEveryThread(true);
}

void makeUnreadableFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "hidden-inside.par") << "not readable through the folder";
    std::filesystem::permissions(folder, std::filesystem::perms::none);
}
}

namespace testsupport
{
HeldPipes::HeldPipes(std::chrono::milliseconds after)
{
    // A writer let go by the reading end that opens and closes at once gets EPIPE, not the end.
    ::signal(SIGPIPE, SIG_IGN);
    releaser = std::thread([this, after] {
        while (! done.load())
        {
            waitFor([this] { return done.load(); }, after);
            std::vector<std::string> all;
            {
                std::lock_guard<std::mutex> held(lock);
                all = pipes;
            }
            for (const auto& p : all)
                for (const int flags : { O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK })
                    ::close(::open(p.c_str(), flags | O_CLOEXEC));
        }
    });
}

HeldPipes::~HeldPipes()
{
    done = true;
    releaser.join();
}

bool HeldPipes::make(const std::filesystem::path& pipe)
{
    std::error_code error;
    std::filesystem::create_directories(pipe.parent_path(), error);
    if (::mkfifo(pipe.c_str(), 0600) != 0)
        return false;
    std::lock_guard<std::mutex> held(lock);
    pipes.push_back(pipe.string());
    return true;
}
}

namespace testsupport
{
LeasedFile::LeasedFile(const std::filesystem::path& file, const std::string& content)
{
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }
    // The holder is told of each opening by a signal that would end the process.
    ::signal(SIGIO, SIG_IGN);
    fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}

LeasedFile::~LeasedFile()
{
    release();
}

bool LeasedFile::waitedFor() const
{
    // While a lease is being broken the kernel reports the type it is to become.
    return leased && fd >= 0 && ::fcntl(fd, F_GETLEASE) != F_WRLCK;
}

void LeasedFile::release()
{
    if (fd >= 0)
    {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::close(fd);
    }
    fd = -1;
    leased = false;
}
}

/*
 * A TCP relay that passes client bytes on unchanged and damages the device's replies by flipping
 * bits and inserting bytes at random distances. start() binds the socket and launches the accept
 * thread, which gives each connection a Pump with its own thread and joins those that have
 * finished. stop() wakes the threads by shutting their sockets down, then joins them. The lock
 * guards pumps and openFds, which the accept thread, the pump threads and stop() share.
 */
#include "SimRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>

namespace sim
{
namespace
{
// send() may take only part of the data, so it is repeated until all is gone. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0)
    {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= (size_t) w;
    }
    return true;
}

// Takes numeric IPv4 addresses only, so a name such as "localhost" fails. The caller owns the
// returned socket; -1 means no connection.
int connectTo(const std::string& host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t) port);
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return fd;
}
}

CorruptingRelay::CorruptingRelay(Options o) : options(std::move(o)), nextSeed(options.seed) {}

CorruptingRelay::~CorruptingRelay()
{
    stop();
}

bool CorruptingRelay::start(std::string& error)
{
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t) options.listenPort);
    if (::inet_pton(AF_INET, options.listenAddress.c_str(), &a.sin_addr) != 1
        || ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listenFd, 64) != 0)
    {
        // The text is built before close(), which could overwrite errno.
        error = "relay cannot listen on " + options.listenAddress + ":" + std::to_string(options.listenPort) + ": " + std::strerror(errno);
        ::close(listenFd);
        listenFd = -1;
        return false;
    }
    // With port 0 the system picks a free port, so the real one is read back.
    socklen_t length = sizeof(a);
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &length);
    boundPort = ntohs(a.sin_port);
    acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void CorruptingRelay::stop()
{
    // Only the first call does the work, so the destructor can follow an explicit stop().
    if (stopping.exchange(true))
        return;
    // Shutdown wakes the accept thread, but the descriptor is closed only after the join, so its
    // number cannot be reused while that thread still polls it.
    if (listenFd >= 0)
        ::shutdown(listenFd, SHUT_RDWR);
    if (acceptThread.joinable())
        acceptThread.join();
    if (listenFd >= 0)
        ::close(listenFd);
    listenFd = -1;
    // The accept thread is gone, so no pump can be added any more. The joins happen outside the
    // lock because each ending pump takes it to remove its sockets.
    std::vector<std::unique_ptr<Pump>> running;
    {
        std::lock_guard<std::mutex> held(lock);
        for (int fd : openFds)
            ::shutdown(fd, SHUT_RDWR);
        running.swap(pumps);
    }
    for (auto& p : running)
        p->thread.join();
}

void CorruptingRelay::reapFinished()
{
    std::vector<std::unique_ptr<Pump>> finished;
    {
        std::lock_guard<std::mutex> held(lock);
        // Finished pumps are moved to the end and taken out under the lock. Their done flag is the
        // thread's last step, so joining them hardly waits.
        auto end = std::stable_partition(pumps.begin(), pumps.end(), [](const auto& p) { return ! p->done.load(); });
        std::move(end, pumps.end(), std::back_inserter(finished));
        pumps.erase(end, pumps.end());
    }
    for (auto& p : finished)
        p->thread.join();
}

void CorruptingRelay::acceptLoop()
{
    while (! stopping.load())
    {
        reapFinished();
        // The timeout lets finished pumps be joined and stopping be noticed even when no client
        // connects.
        pollfd listening { listenFd, POLLIN, 0 };
        if (::poll(&listening, 1, 100) <= 0)
            continue;
        const int client = ::accept(listenFd, nullptr, nullptr);
        if (client < 0)
            continue;
        ++accepted;
        std::lock_guard<std::mutex> held(lock);
        if (stopping.load())
        {
            ::close(client);
            return;
        }
        auto next = std::make_unique<Pump>();
        // The Pump stays at the same address when its unique_ptr moves between vectors, and it is
        // destroyed only after its thread is joined, so the thread may keep this pointer.
        auto* raw = next.get();
        next->thread = std::thread([this, client, raw] {
            pump(client);
            raw->done = true;
        });
        pumps.push_back(std::move(next));
    }
}

void CorruptingRelay::pump(int client)
{
    const int device = connectTo(options.targetHost, options.targetPort);
    if (device < 0)
    {
        // Nothing behind the relay: accepted, then closed without a byte.
        ++refused;
        ::close(client);
        return;
    }
    {
        // A pump that registers after stop() has gone through openFds is not shut down there, but
        // it finds stopping set at the loop head and ends by itself.
        std::lock_guard<std::mutex> held(lock);
        openFds.push_back(client);
        openFds.push_back(device);
    }

    // Each connection gets its own seed. Gaps count bytes, not reads, so a given seed damages the
    // same positions however TCP splits the stream.
    std::mt19937 random(nextSeed.fetch_add(7919));
    auto nextGap = [&](int64_t every) {
        if (every <= 0)
            return INT64_MAX;
        // The distribution counts the bytes before a hit, on average every - 1, and the 1 added
        // makes the mean gap exactly every: 999 + 1 for 1000. Zero or less turns that damage off.
        std::geometric_distribution<int64_t> d(1.0 / (double) every);
        return d(random) + 1;
    };
    int64_t untilFlip = nextGap(options.flipEvery), untilInsert = nextGap(options.insertEvery);

    uint8_t buffer[16384];
    std::vector<uint8_t> out;
    bool open = true;
    while (open && ! stopping.load())
    {
        pollfd p[2] = { { client, POLLIN, 0 }, { device, POLLIN, 0 } };
        if (::poll(p, 2, 200) < 0 && errno != EINTR)
            break;
        // Hang-up and error also lead to recv(), whose result then ends the loop. When either side
        // closes, both directions end.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR))
        {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            open = n > 0 && sendAll(device, buffer, (size_t) n);
        }
        if (open && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
        {
            const ssize_t n = ::recv(device, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            out.clear();
            for (ssize_t i = 0; i < n; ++i)
            {
                uint8_t b = buffer[i];
                if (--untilFlip <= 0)
                {
                    // Flipping one bit always changes the byte: 0x41 with bit 3 becomes 0x49.
                    b ^= (uint8_t) (1u << (random() % 8));
                    ++flipped;
                    untilFlip = nextGap(options.flipEvery);
                }
                out.push_back(b);
                // The extra byte follows the current one and does not count towards either gap, so
                // out can grow longer than what was read.
                if (--untilInsert <= 0)
                {
                    out.push_back((uint8_t) random());
                    ++inserted;
                    untilInsert = nextGap(options.insertEvery);
                }
            }
            open = sendAll(client, out.data(), out.size());
        }
    }
    {
        // Removed before closing; otherwise stop() could shut down an unrelated socket that had
        // been given the same number.
        std::lock_guard<std::mutex> held(lock);
        openFds.erase(std::remove_if(openFds.begin(), openFds.end(), [&](int fd) { return fd == client || fd == device; }), openFds.end());
    }
    ::close(device);
    ::close(client);
}
}

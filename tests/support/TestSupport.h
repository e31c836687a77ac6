#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace testsupport
{
// A fresh folder under the build tree's test-tmp (or the system temp folder), removed on destruction.
class TempDir
{
public:
    explicit TempDir(const std::string& tag = "t");
    ~TempDir();
    const std::filesystem::path& path() const { return dir; }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }

private:
    std::filesystem::path dir;
};

// A TCP port on 127.0.0.1 that nothing listens on right now, outside the range the kernel
// takes ports from for connections and for binds to port 0. No other test process of the same
// network namespace is handed it while this one lives, nor this one again.
int freeLoopbackPort();

// The memory this process holds now (its resident set), in bytes.
size_t residentBytes();
// The same of another process; 0 once it has gone.
size_t residentBytes(pid_t pid);

// A child process with its stdout and stderr sent to a file. Killed (SIGTERM, then SIGKILL) on destruction.
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile,
                 const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    pid_t pid() const { return childPid; }
    bool running();
    // Sends a signal; returns false when the process is gone.
    bool signal(int sig);
    // Waits for the exit; returns the exit code, 128+signal, or -1 on time-out.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t childPid = -1;
    int exitCode = -1;
    bool reaped = false;
};

std::string readFile(const std::filesystem::path& file);
// Polls until the predicate holds or the time-out passes.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
// Waits until something accepts TCP connections on 127.0.0.1:port.
bool waitForPort(int port, std::chrono::milliseconds timeout);

// One HTTP exchange with a server that closes the connection after its reply (IPv4 address,
// 127.0.0.1 by default): the raw reply, empty when nothing could be sent or nothing came.
// The reply ends when the server closes or stays silent for replyTimeoutMs.
std::string httpExchange(int port, const std::string& request, const std::string& address = "127.0.0.1",
                         int replyTimeoutMs = 10000);

// The header line (with its CRLF) by which a program of this host proves itself to the control
// server of a console run with this home: the token its server left under the home's
// ".config"; empty when there is none (yet).
std::string controlTokenHeader(const std::filesystem::path& home);

// A device that accepts connections and never answers, as one that is booting or a router
// forwarding to a switched-off device: a TCP listener on 127.0.0.1 whose connections are read
// and kept open, without a byte of reply, until the client closes them or the listener goes.
class SilentDevice
{
public:
    SilentDevice();
    ~SilentDevice();
    SilentDevice(const SilentDevice&) = delete;
    SilentDevice& operator=(const SilentDevice&) = delete;

    int port() const { return listenPort; }
    // "127.0.0.1:port"
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(listenPort); }
    // Connections accepted so far, and those the clients have not closed yet.
    int accepted() const { return acceptedCount.load(); }
    int open() const { return openCount.load(); }
    // The connections that sent bytes containing this text (the start of each connection is
    // kept, up to 8 KB), such as "GET /keyin.cgi".
    int requests(const std::string& text) const;

private:
    void serve();

    int listenFd = -1;
    int wakeFds[2] = { -1, -1 };
    int listenPort = 0;
    std::atomic<int> acceptedCount { 0 }, openCount { 0 };
    mutable std::mutex lock;
    std::vector<std::string> heads;   // the first bytes of every connection
    std::thread server;
};

// A broker address that never answers: a TCP listener on 127.0.0.1 whose accept queue is full
// and that never accepts, so a client's connection request is dropped and its connect hangs in
// the kernel (minutes), as with a host behind a firewall that drops packets.
class BlackHoleListener
{
public:
    BlackHoleListener();
    ~BlackHoleListener();
    BlackHoleListener(const BlackHoleListener&) = delete;
    BlackHoleListener& operator=(const BlackHoleListener&) = delete;

    int port() const { return listenPort; }
    // Whether the queue was filled: a further connect stays pending.
    bool ok() const { return full; }
    // The connection requests the listener itself has turned away since its queue was filled
    // (a client repeats its request while its connect waits, so one connect may count more
    // than once): more than 0 once a client's connect has reached it.
    int requestsTurnedAway() const;

private:
    int dropped() const;

    int listenFd = -1;
    int listenPort = 0;
    int droppedWhenFull = 0;
    bool full = false;
    std::vector<int> fillers;   // the connections that fill the queue
};

// A mosquitto broker on a free loopback port, anonymous or for one user with a password.
class MosquittoBroker
{
public:
    explicit MosquittoBroker(const std::string& user = "", const std::string& password = "");
    ~MosquittoBroker();

    int port() const { return brokerPort; }
    bool ok() const { return started; }
    std::string log() const;
    // Why it did not start, for a test's failure message.
    std::string problem() const;

private:
    TempDir dir { "mqtt" };
    int brokerPort = 0;
    std::filesystem::path logFile;
    bool started = false;
    std::unique_ptr<ChildProcess> process;
};

// The kernel's id of the calling thread.
pid_t currentThreadId();
// What the scheduler has counted for one thread of a process so far, in ms: the time it ran on
// a processor (user and system), and the time it was ready to run and waited for one. Running is
// -1 once the thread has gone; ready is 0 where the kernel keeps no such count.
struct ThreadTimes
{
    double runningMs = -1.0;
    double readyMs = 0.0;
};
ThreadTimes threadTimes(pid_t pid, pid_t threadId);
inline double threadRunningMs(pid_t pid, pid_t threadId) { return threadTimes(pid, threadId).runningMs; }
// The share of one core a process's main (message) thread used over the given time, which the
// call spends waiting.
double messageThreadLoad(pid_t pid, std::chrono::milliseconds span);

// A message thread's longest waits for an answer, as a probe saw them: the longest in wall-clock
// time, the most time the thread ran on a processor within any one wait, and (for a probe inside
// the process) the most time within one wait that the thread was blocked: neither running nor
// ready to run, but waiting on something (a socket, a disc, a lock, another thread, or its event
// loop's next event). A loaded machine stretches the first, as the thread waits for a processor,
// but hardly the others; work that holds the thread stretches the first two; a thread that
// blocks stretches the first and the last. A probe outside the process cannot tell a blocked
// thread from one that its question has not reached yet, and leaves blockedMs negative.
struct Waits
{
    double longestMs = 0.0;
    double busiestMs = 0.0;
    double blockedMs = -1.0;

    // Whether no wait kept the thread running for longer than busyLimitMs, nor blocked it for
    // longer than blockedLimitMs, nor lasted longer than wallLimitMs.
    bool within(double busyLimitMs, double wallLimitMs, double blockedLimitMs = std::numeric_limits<double>::infinity()) const
    {
        return busiestMs <= busyLimitMs && longestMs <= wallLimitMs && blockedMs <= blockedLimitMs;
    }
};
std::ostream& operator<<(std::ostream& out, const Waits& waits);

// The wall-clock time a wait for the message thread may take however loaded the machine is: a
// few seconds, which a thread held by its own work reaches only far beyond the processor time a
// test allows it, and a thread that blocks on a device, a disc or a thread reaches at its first
// time-out. An instrumented build runs every step of the work ten to twenty times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double wallWaitLimitMs = 10000.0;
#else
inline constexpr double wallWaitLimitMs = 3000.0;
#endif

// Whether a thread of this process sleeps in the kernel (waits for an event, a lock or a
// time-out) instead of running: a worker that has gone to wait shows it. False once it ended.
bool threadSleeps(pid_t threadId);

// Saves the whole X screen of $DISPLAY as a PNG (ImageMagick's import). False when no display.
bool saveScreenshot(const std::filesystem::path& pngFile);
// Saves one X window (by its title) as PNG. False when not found.
bool saveWindowScreenshot(const std::string& windowTitle, const std::filesystem::path& pngFile);

// Where one X window (by its title) lies on the screen and its size. False when not found.
bool windowBounds(const std::string& windowTitle, int& x, int& y, int& width, int& height);
// The size of the X screen of $DISPLAY, in pixels. False when there is no display.
bool screenSize(int& width, int& height);
// Gives one X window (by its title) the keyboard focus, as a window manager does when the window
// is clicked; the tests' X servers have no window manager, so the focus stays where a window
// that went (a second window closed, a full-screen window re-created) left it. Also returns
// the window's X id (0 when not found), for xinput::wake.
unsigned long focusWindow(const std::string& windowTitle);
// Whether one X window (by its title) has the keyboard focus, itself or a window inside it (a
// window manager gives it to a window that opens, a moment after the window shows).
bool windowHasFocus(const std::string& windowTitle);
// The X id of one mapped window (by its title), without touching the focus; 0 when not found.
unsigned long windowWithTitle(const std::string& windowTitle);
// Asks one X window (by its title) to close as a window manager's close button does
// (WM_DELETE_WINDOW); false when the window is not found.
bool pressCloseButton(const std::string& windowTitle);
// Whether a window manager runs on the X screen (one that follows the desktop conventions
// announces itself on the root window once it manages the screen).
bool windowManagerRunning();
// How many pop-up windows (the framework's menus and tooltips: mapped top-level windows that
// bypass the window manager) the X screen shows; -1 without a display.
int popupWindowsShown();

// How long a program leaves its window without an answer, seen from outside as a window
// manager sees it. A thread of the probe's own moves the keyboard focus to the root window and
// asks the window to take it (WM_TAKE_FOCUS), asking again every 50 ms until the program has
// set the focus to its window; the framework does that on its message thread, where it reads its
// X connection, so the wait is how long that thread gave no answer. The next question follows
// 50 ms after an answer. The time the program's main (message) thread ran within each wait is
// taken from the scheduler's count each time the probe looks for the answer and sees none yet,
// so it is never more than the thread ran before it answered. The window is found by its title;
// stop the probe before the program quits. The framework only answers when the atom was there
// before it started (WindowAtoms).
class WindowAnswerProbe
{
public:
    static constexpr std::chrono::milliseconds period { 50 };
    // How long the probe looks for the window before it gives up (ok() is then false).
    static constexpr std::chrono::seconds lookUpTime { 30 };

    // The window of this title, which the main thread of this process answers for.
    WindowAnswerProbe(const std::string& windowTitle, pid_t process);
    ~WindowAnswerProbe();
    WindowAnswerProbe(const WindowAnswerProbe&) = delete;
    WindowAnswerProbe& operator=(const WindowAnswerProbe&) = delete;

    // False when there is no display or no window of that title.
    bool ok() const { return found; }
    // The longest waits for an answer so far, the wait still under way included.
    Waits waits() const;
    int answers() const { return answered.load(); }
    // Starts the longest waits anew (the wait under way counts from now).
    void reset();
    void stop();

private:
    void run();

    const std::string title;
    const pid_t pid;
    std::atomic<bool> found { false }, lookedUp { false }, stopping { false };
    std::atomic<int> answered { 0 };
    mutable std::mutex lock;
    Waits longest;
    std::chrono::steady_clock::time_point askedAt {};
    // The thread's running time when the wait under way began, and when it was last seen
    // unanswered.
    double runningAtAsk = 0.0, runningUnanswered = 0.0;
    // Adds what the wait under way shows so far; under the lock.
    void noteWait(Waits& into, std::chrono::steady_clock::time_point now) const;
    bool waiting = false;
    std::thread thread;
};

// Simple RGB picture statistics for screenshot checks (reads PNG through ImageMagick into PPM).
struct PictureStats
{
    int width = 0, height = 0;
    double meanLuma = 0.0;
    int distinctColours = 0;   // up to 4096 buckets of 4 bits a channel
};
bool pictureStats(const std::filesystem::path& pngFile, PictureStats& stats);

// The framework only looks the window-manager atoms up; a bare X server without a window
// manager has never made them, and the framework's property requests then fail and end the
// process. Made here before a test opens windows; the connection stays open meanwhile, since a
// bare server forgets its atoms when its last client leaves. Nothing without a display.
class WindowAtoms
{
public:
    WindowAtoms();
    ~WindowAtoms();
    WindowAtoms(const WindowAtoms&) = delete;
    WindowAtoms& operator=(const WindowAtoms&) = delete;

private:
    void* display = nullptr;
};

// Makes ALSA's null PCM, which every ALSA library has, the default audio device of this process
// while it lives, with a tap in front: everything played is converted to 16-bit stereo at
// 48000 Hz and read here at the pace of a real device (the null PCM alone takes any amount at
// once). The input gives silence. Set it up before the audio device is opened and destroy it
// after the device is closed; ALSA reads its configuration again when the variable changes.
// Throws when the system's ALSA configuration is missing.
class NullAudioDevice
{
public:
    static constexpr int sampleRate = 48000;

    NullAudioDevice();
    ~NullAudioDevice();
    NullAudioDevice(const NullAudioDevice&) = delete;
    NullAudioDevice& operator=(const NullAudioDevice&) = delete;

    // Frames the device has played so far.
    int64_t framesPlayed() const { return frames.load(); }
    // Frames played since the last call whose larger channel magnitude (0 to 32768) lies
    // within `tolerance` of `magnitude`.
    int64_t takeFramesNear(int magnitude, int tolerance);

private:
    void read();

    TempDir dir { "alsa" };
    std::string previous;
    bool hadPrevious = false;
    std::atomic<bool> stop { false };
    std::atomic<int64_t> frames { 0 };
    std::mutex peakLock;
    std::vector<int> magnitudes;   // of every frame since the last takeFramesNear
    std::thread reader;
};

// A plain RIFF/WAVE file image of 16-bit PCM samples (interleaved when channels > 1).
std::string pcmWavImage(int channels, int rate, const std::vector<int16_t>& samples);
// Lets no file of this process grow past `bytes` while it lives, as a full disk would: a write
// past it fails with EFBIG (the signal the kernel also sends is ignored). Unlike a read-only
// folder this stops root too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long previousSoft = 0;
    bool set = false;
};


// Permission bits stop no read of root's, so a test that needs a folder the walk cannot read
// takes from root the two capabilities that pass over them (reading and searching any folder,
// writing any file) while the walk runs. Root then meets permission bits as their owner does:
// a folder it made without bits is shut to it, and the test's own folders stay open however
// the folders above them are set (a clone in a private temporary folder, say), which an
// ordinary user's ids would not reach. This runs `fn` on a thread of its own whose
// capabilities alone are changed (the kernel keeps them per thread, and threads it starts
// inherit them); for another user it runs `fn` on that thread unchanged.
void runAsOrdinaryUser(const std::function<void()>& fn);
// The same for every thread of the process while it lives, for code that runs on threads the
// test does not make (each thread is asked by a signal to change its own). Ends with the
// capabilities back.
class OrdinaryUserForProcess
{
public:
    OrdinaryUserForProcess();
    ~OrdinaryUserForProcess();
    OrdinaryUserForProcess(const OrdinaryUserForProcess&) = delete;
    OrdinaryUserForProcess& operator=(const OrdinaryUserForProcess&) = delete;

private:
    bool changed = false;
};
// A folder that the walk of an ordinary user cannot open: made with no permission bits.
void makeUnreadableFolder(const std::filesystem::path& folder);

// A regular file that another program holds a lease on, as a file server does for a client that
// has it open: an opening of it waits until release() (or the object's end; the kernel waits 45 s
// at most). For tests of work that must not wait for a file that is slow to come.
class LeasedFile
{
public:
    LeasedFile(const std::filesystem::path& file, const std::string& content);
    ~LeasedFile();
    LeasedFile(const LeasedFile&) = delete;
    LeasedFile& operator=(const LeasedFile&) = delete;

    // Whether the kernel gave the lease.
    bool ok() const { return leased; }
    // Whether an opening of the file waits for the lease now.
    bool waitedFor() const;
    void release();

private:
    int fd = -1;
    bool leased = false;
};

// Named pipes made for a test of a reader that must refuse them. Unless the test is over first,
// both ends of each pipe are opened once after a while (and again every while), so that a reader
// or writer the pipe holds lets go and the fault fails the test instead of hanging it.
class HeldPipes
{
public:
    explicit HeldPipes(std::chrono::milliseconds after = std::chrono::seconds(20));
    ~HeldPipes();
    HeldPipes(const HeldPipes&) = delete;
    HeldPipes& operator=(const HeldPipes&) = delete;

    // Makes the pipe (and its folder); false when it could not be made.
    bool make(const std::filesystem::path& pipe);

private:
    std::mutex lock;
    std::vector<std::string> pipes;
    std::atomic<bool> done { false };
    std::thread releaser;
};
}

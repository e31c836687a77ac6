#pragma once
// How long another program's message thread takes to answer its window, seen from outside as a
// user's clicks see it. The probe plays a drag-and-drop source hovering over the window: it
// tells the window where the drag is every 50 ms, one position at a time, and the program's
// window system answers each one with a status message of its own (the framework does this on
// its message thread, as it handles every other X event). The probe notes the longest wait for
// an answer, the wait still open included. It runs on a thread and an X connection of its own,
// and while it waits it keeps the program's X connection readable (see the source).
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace testsupport
{
class WindowAnswerProbe
{
public:
    // window: the X id of the program's top-level window (windowWithTitle).
    explicit WindowAnswerProbe(unsigned long window);
    ~WindowAnswerProbe();

    // False when there is no display.
    bool running() const { return started; }
    // The longest time from a position told to its answer, in ms; the wait now open included.
    double longestWaitMs() const;
    int answers() const { return answered.load(); }
    // Forgets the waits so far (an answer still awaited counts from now).
    void reset();

    static constexpr std::chrono::milliseconds interval { 50 };

private:
    void run();

    const unsigned long target;
    bool started = false;
    std::atomic<bool> stop { false };
    std::atomic<int> answered { 0 };
    mutable std::mutex lock;
    double longest = 0.0;
    std::chrono::steady_clock::time_point askedAt {};
    bool waiting = false;
    std::thread thread;
};
}

#pragma once
// Helpers for tests that run the framework's message loop: pumping it until a sign shows, the
// log lines written meanwhile, and the modal dialogs on the screen. Header only, for test
// programs that link the framework through the libraries they test.
#include "JuceIncludes.h"
#include "TestSupport.h"
#include <functional>
#include <mutex>
#include <unistd.h>

namespace testsupport
{
inline void pump(int ms = 10) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Runs the message loop until the predicate holds or the time runs out.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump(5);
    }
    return true;
}

// The most the message thread may run within one gap of its loop while a test feeds it a big
// load of its own work (a list of thousands of rows taken in one pass). An instrumented debug
// tree runs that work ten to twenty times slower; it is there to find memory and
// undefined-behaviour faults, and the release tree holds the real limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double bulkWorkLatenessLimitMs = 5000.0;
#else
inline constexpr double bulkWorkLatenessLimitMs = 1000.0;
#endif

// How late the message loop runs: a 10 ms timer on the message thread notes the largest gap
// between its callbacks while the probe lives (or since the last reset), and within one gap the
// most time the thread ran and the most it was blocked, from the scheduler's counts. Anything
// that holds the message thread shows as a gap of about its length, while the test pumps the
// loop: work of its own as running time, a wait on the network, a disc or a thread as blocked
// time; a healthy loop is blocked for about the timer's period, waiting for its next event.
// Made on the message thread.
class LatenessProbe : private juce::Timer
{
public:
    static constexpr int periodMs = 10;

    LatenessProbe() : messageThread(currentThreadId())
    {
        reset();
        startTimer(periodMs);
    }
    ~LatenessProbe() override { stopTimer(); }

    void reset()
    {
        const std::lock_guard<std::mutex> held(lock);
        last = juce::Time::getMillisecondCounterHiRes();
        lastTimes = threadTimes(::getpid(), messageThread);
        largest = { 0.0, 0.0, 0.0 };
    }
    // The longest gaps so far, the time since the last callback included.
    Waits waits() const
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto times = threadTimes(::getpid(), messageThread);
        const std::lock_guard<std::mutex> held(lock);
        auto result = largest;
        note(result, now, times);
        return result;
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto times = threadTimes(::getpid(), messageThread);
        const std::lock_guard<std::mutex> held(lock);
        note(largest, now, times);
        last = now;
        lastTimes = times;
    }
    void note(Waits& into, double now, const ThreadTimes& times) const
    {
        const double running = times.runningMs - lastTimes.runningMs, ready = times.readyMs - lastTimes.readyMs;
        into.longestMs = juce::jmax(into.longestMs, now - last);
        into.busiestMs = juce::jmax(into.busiestMs, running);
        into.blockedMs = juce::jmax(into.blockedMs, now - last - running - ready);
    }

    const pid_t messageThread;
    mutable std::mutex lock;
    double last = 0.0;
    ThreadTimes lastTimes;
    Waits largest;
};

// Waits for the desktop's animations to end, before the framework shuts down: a drag dropped
// where nothing takes it flies back to its start in a window of its own, and a window still
// flying then is deleted after the framework's X connection has closed.
inline void finishAnimations(int timeoutMs = 10000)
{
    pumpUntil([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, timeoutMs);
}

// Collects the log lines written while it lives (from any thread).
struct LogLines : juce::Logger
{
    LogLines() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& m) override
    {
        std::lock_guard<std::mutex> g(lock);
        lines.add(m);
    }
    int count(const juce::String& fragment)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(fragment) ? 1 : 0;
        return n;
    }
    juce::String all()
    {
        std::lock_guard<std::mutex> g(lock);
        return lines.joinIntoString("\n");
    }
    juce::Logger* previous;
    std::mutex lock;
    juce::StringArray lines;
};

// The window of a modal dialog with this title that is on the screen now.
inline juce::DialogWindow* dialogTitled(const juce::String& title)
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
            if (w->getName() == title && w->isShowing())
                return w;
    return nullptr;
}

// The alert box with this title that is on the screen now.
inline juce::AlertWindow* alertTitled(const juce::String& title)
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
            if (w->getName() == title && w->isShowing())
                return w;
    return nullptr;
}

// Waits for the alert with this title and presses its button with this text; false when either
// does not show up.
inline bool answerAlert(const juce::String& title, const juce::String& buttonText, int timeoutMs = 10000)
{
    juce::AlertWindow* alert = nullptr;
    if (! pumpUntil([&] { return (alert = alertTitled(title)) != nullptr; }, timeoutMs))
        return false;
    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::Button*>(child))
            if (b->getButtonText() == buttonText)
            {
                juce::Component::SafePointer<juce::AlertWindow> alive(alert);
                b->triggerClick();
                return pumpUntil([&] { return alive == nullptr || ! alive->isShowing(); }, timeoutMs);
            }
    return false;
}

// A device of the test's own on a UDP port its protocol fixes, bound to a loopback address
// (127.0.x.y) picked from the process id. The framework lets datagram sockets share an address,
// so a second test on the same address would take this one's datagrams without either bind
// failing: sharing is turned off, and the next address is tried while another socket holds
// one. The address, or empty when none could be bound.
inline juce::String bindOnOwnLoopbackAddress(juce::DatagramSocket& socket, int port)
{
    socket.setEnablePortReuse(false);
    constexpr int addresses = 200 * 250;
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        const int n = (int) (((long) ::getpid() * 7919 + attempt) % addresses);
        const juce::String host = "127.0." + juce::String(2 + n / 250) + "." + juce::String(2 + n % 250);
        if (socket.bindToPort(port, host))
            return host;
    }
    return {};
}
}

#include "WorkerEnd.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace workerend
{
namespace
{
class EndingThread
{
public:
    void add(std::function<void()> deleter)
    {
        std::lock_guard<std::mutex> held(lock);
        pending.push_back(std::move(deleter));
        if (! started)
        {
            // Never joined: a worker that never ends must not hold up the end of the program.
            std::thread([this] { run(); }).detach();
            started = true;
        }
        wake.notify_all();
    }

    bool waitUntilIdle(int timeoutMs)
    {
        std::unique_lock<std::mutex> held(lock);
        return idle.wait_for(held, std::chrono::milliseconds(timeoutMs), [this] { return pending.empty() && ! busy; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;)
        {
            wake.wait(held, [this] { return ! pending.empty(); });
            auto deleter = std::move(pending.front());
            pending.pop_front();
            busy = true;
            held.unlock();
            try
            {
                deleter();
            }
            catch (...)
            {
            }
            deleter = nullptr;
            held.lock();
            busy = false;
            if (pending.empty())
                idle.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> pending;
    bool started = false, busy = false;
};

// Made once and never destroyed: workers may still be ending while the program's statics go.
EndingThread& endingThread()
{
    static auto* instance = new EndingThread();
    return *instance;
}
}

void deleteLater(std::function<void()> deleter)
{
    if (deleter)
        endingThread().add(std::move(deleter));
}

bool waitUntilAllEnded(int timeoutMs)
{
    return endingThread().waitUntilIdle(timeoutMs);
}
}

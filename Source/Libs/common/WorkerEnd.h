#pragma once
// Ends workers without waiting for them. A worker blocked on a device, a disc or a child process
// may take seconds to notice that it is to stop; the message thread must not wait for that.
// The owner asks the worker to stop (its own cancel, signalThreadShouldExit), makes sure that
// nothing the worker reports to is reached through it any more, and hands it over: it is deleted
// on a thread of its own, so its destructor's join waits there. Any thread may hand over.
#include <functional>
#include <memory>

namespace workerend
{
// Runs the deleter on the ending thread, after those handed over before it.
void deleteLater(std::function<void()> deleter);

template <typename Worker>
void deleteLater(std::unique_ptr<Worker> worker)
{
    if (worker != nullptr)
        deleteLater([w = worker.release()] { delete w; });
}

// Waits up to the time given until every worker handed over so far has been deleted; true
// when they have. For the end of a program, so that workers go before the libraries they use.
bool waitUntilAllEnded(int timeoutMs);
}

#include "AsyncCgiCommand.h"
#include "Logging.h"
#include "WorkerEnd.h"

AsyncCgiCommand::~AsyncCgiCommand()
{
    stopTimer();
    letGo(std::move(worker));
}

void AsyncCgiCommand::letGo(std::unique_ptr<HttpListObject> old)
{
    if (old == nullptr)
        return;
    old->removeListener(this);
    old->cancel();
    // A worker still reading a device's reply notices the cancel at its next step; its deletion
    // waits for its thread, which happens on the ending thread, the worker's owner from here on.
    if (old->isThreadRunning())
        workerend::deleteLater(std::move(old));
}

void AsyncCgiCommand::addListener(Listener* listener)
{
    jassert(listener != nullptr);
    const juce::ScopedLock held(listenerLock);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void AsyncCgiCommand::start(const juce::var& request)
{
    letGo(std::move(worker));
    worker = std::make_unique<HttpListObject>();
    worker->addListener(this);
    worker->startRequest(request.clone());
    startTimer(100);
}

void AsyncCgiCommand::downloadChanged(const juce::var& message)
{
    const juce::ScopedLock held(listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked(i)->commandFinished(message);
}

void AsyncCgiCommand::timerCallback()
{
    stopTimer();
    if (worker != nullptr && worker->isThreadRunning())
    {
        startTimer(200);
        return;
    }
    worker.reset();
    logPrintf("AsyncCgi: finished");
}

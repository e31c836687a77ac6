#include "AsyncCgiCommand.h"
#include "Logging.h"

AsyncCgiCommand::~AsyncCgiCommand()
{
    if (worker != nullptr)
    {
        worker->cancel();
        worker.reset();
    }
    stopTimer();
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
    auto next = std::make_unique<HttpListObject>();
    if (worker != nullptr)
        worker->cancel();
    worker = std::move(next);   // deleting the old worker waits for its thread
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

#pragma once
#include "HttpListObject.h"

#include <juce_events/juce_events.h>

#include <memory>

// Runs one list or CGI request without blocking the (message-thread) caller; a timer on the
// message thread notices when the worker has ended and deletes it. Results reach the
// listeners on the worker's thread. A new start, or the command's end, while the worker runs
// cancels it and leaves it to end on the ending thread, without waiting for it and without a
// later call to the listeners.
class AsyncCgiCommand : private juce::Timer, public HttpListObject::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void commandFinished(const juce::var& result) = 0;
    };

    AsyncCgiCommand() = default;
    ~AsyncCgiCommand() override;

    void addListener(Listener* listener);
    void start(const juce::var& request);
    bool isRunning() const { return worker != nullptr; }

    void downloadChanged(const juce::var& message) override;

private:
    void timerCallback() override;
    void letGo(std::unique_ptr<HttpListObject> old);

    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock;
    std::unique_ptr<HttpListObject> worker;

    JUCE_LEAK_DETECTOR(AsyncCgiCommand)
};

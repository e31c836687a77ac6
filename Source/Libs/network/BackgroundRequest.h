#pragma once
// One request to a device that its caller does not wait for: it runs on a thread of its own and
// the reply reaches the callback on the message thread, unless the handle has gone by then.
// Dropping the handle cancels the request and never waits for its thread.
#include "NetworkSupport.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class BackgroundRequest
{
public:
    struct Reply
    {
        juce::String text;   // the body of a 200 reply
        int status = 0;      // 0 when the device gave no answer
    };
    using Callback = std::function<void(const Reply&)>;

    // Message thread; the request starts at once.
    BackgroundRequest(const juce::String& host, const juce::String& user, const juce::String& password, bool https, const juce::String& path,
                      int connectTimeoutSeconds, Callback onReply);
    ~BackgroundRequest();

    // True until the reply has been handed to the callback.
    bool isPending() const;

private:
    struct Shared;
    class Worker;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE(BackgroundRequest)
};

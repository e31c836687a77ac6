#pragma once
// Sends an HD decoder view's UI messages to its decoder (or to another console's control
// server) and fetches its requests, one transfer at a time on the "actionforwarder" thread.
// Messages always go before requests; replies of successful requests come back to the
// listeners on that thread.
#include "HttpRequestObject.h"
#include "ListenerSet.h"

#include <juce_core/juce_core.h>

class ActionForwarderObject : private juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void handleReply(const juce::var& reply) = 0;
    };

    static constexpr const char* controlPath = "/console_control.cgi";
    static constexpr int messageConnectTimeoutSeconds = 1;
    static constexpr int requestConnectTimeoutSeconds = 5;

    ActionForwarderObject();
    ~ActionForwarderObject() override;

    // Host (with its port, if any) and scheme, user name and password of the next transfers.
    void setHost(const juce::String& host, bool https);
    void setUsername(const juce::String& user);
    void setPassword(const juce::String& password);

    // JSON texts; dropped while no host is set (false). A message given a confirmation action
    // is answered to the listeners once its post has ended: {"type": "HttpRequest", "origin":
    // "ActionForwarderObject", "action": that action, "status": the HTTP status (0 when the
    // peer gave none), "message": the text posted}.
    bool addMessage(const juce::String& json, const juce::String& confirmAction = {});
    bool addRequest(const juce::String& json);

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

private:
    void run() override;
    void postMessage(const juce::String& message, const juce::String& confirmAction);
    void handleMessage(const juce::String& requestText);
    // A request object for the current host and credentials; it is the cancellable one.
    HttpRequestObject& newTransfer();

    ListenerSet<Listener> listeners;
    juce::StringArray messages;         // oldest first
    juce::StringArray confirmActions;   // one for each message, empty for none
    juce::StringArray requests;   // oldest first
    juce::CriticalSection queueLock;

    juce::CriticalSection settingsLock;   // host, scheme, credentials and the transfer in progress
    juce::String host, userName, password;
    bool https = false;
    std::unique_ptr<HttpRequestObject> transfer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ActionForwarderObject)
};

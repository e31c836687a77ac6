#include "ActionForwarderObject.h"
#include "Utilities.h"
#include "Logging.h"

ActionForwarderObject::ActionForwarderObject() : juce::Thread("actionforwarder")
{
    startThread();
}

ActionForwarderObject::~ActionForwarderObject()
{
    signalThreadShouldExit();
    {
        // A transfer to an unreachable decoder must not hold up the view that owns us.
        const juce::ScopedLock held(settingsLock);
        if (transfer != nullptr)
            transfer->cancel();
    }
    notify();
    waitForThreadToExit(-1);
}

void ActionForwarderObject::setHost(const juce::String& h, bool useHttps)
{
    const juce::ScopedLock held(settingsLock);
    host = h;
    https = useHttps;
}

void ActionForwarderObject::setUsername(const juce::String& user)
{
    const juce::ScopedLock held(settingsLock);
    userName = user;
}

void ActionForwarderObject::setPassword(const juce::String& pass)
{
    const juce::ScopedLock held(settingsLock);
    password = pass;
}

bool ActionForwarderObject::addMessage(const juce::String& json, const juce::String& confirmAction)
{
    {
        const juce::ScopedLock held(settingsLock);
        if (host.isEmpty())
        {
            logPrintf("addMessage Host empty");
            return false;
        }
    }
    {
        const juce::ScopedLock held(queueLock);
        messages.add(json);
        confirmActions.add(confirmAction);
    }
    notify();
    return true;
}

bool ActionForwarderObject::addRequest(const juce::String& json)
{
    {
        const juce::ScopedLock held(settingsLock);
        if (host.isEmpty())
        {
            logPrintf("addRequest Host empty");
            return false;
        }
    }
    {
        const juce::ScopedLock held(queueLock);
        requests.add(json);
    }
    notify();
    return true;
}

HttpRequestObject& ActionForwarderObject::newTransfer()
{
    const juce::ScopedLock held(settingsLock);
    transfer = std::make_unique<HttpRequestObject>(host, userName, password, https);
    if (threadShouldExit())
        transfer->cancel();
    return *transfer;
}

void ActionForwarderObject::run()
{
    while (! threadShouldExit())
    {
        juce::String message, confirmAction, request;
        bool haveMessage = false, haveRequest = false;
        // The adders wait for the lock; this thread never does, and never holds it during a transfer.
        if (queueLock.tryEnter())
        {
            if (! messages.isEmpty())
            {
                message = messages[0];
                confirmAction = confirmActions[0];
                messages.remove(0);
                confirmActions.remove(0);
                haveMessage = true;
            }
            else if (! requests.isEmpty())
            {
                request = requests[0];
                requests.remove(0);
                haveRequest = true;
            }
            queueLock.exit();
        }
        if (haveMessage)
            postMessage(message, confirmAction);
        else if (haveRequest)
            handleMessage(request);
        else
            wait(100);
    }
    const juce::ScopedLock held(settingsLock);
    transfer.reset();
}

void ActionForwarderObject::postMessage(const juce::String& message, const juce::String& confirmAction)
{
    juce::String target;
    {
        const juce::ScopedLock held(settingsLock);
        target = host;
    }
    logPrintf("ActionForwarderObject connect to %s", network::redactForLog(target).toRawUTF8());
    int status = 0;
    if (message.isNotEmpty())
    {
        auto& http = newTransfer();
        http.postRequest(controlPath, message, messageConnectTimeoutSeconds);
        status = http.responseCode();
    }
    if (confirmAction.isEmpty())
        return;
    auto* reply = new juce::DynamicObject();
    reply->setProperty("type", "HttpRequest");
    reply->setProperty("origin", "ActionForwarderObject");
    reply->setProperty("action", confirmAction);
    reply->setProperty("status", status);
    reply->setProperty("message", message);
    const juce::var replyVar(reply);
    listeners.call([&](Listener& l) { l.handleReply(replyVar); });
}

void ActionForwarderObject::handleMessage(const juce::String& requestText)
{
    const auto request = parseUntrustedJson(requestText);
    if (request.getProperty("type", {}).toString() != "HttpRequest")
        return;
    auto& http = newTransfer();
    const auto body = http.performRequest(request.getProperty("request", {}).toString(), requestConnectTimeoutSeconds);
    if (http.responseCode() != 200)
        return;

    auto* reply = new juce::DynamicObject();
    reply->setProperty("type", "HttpRequest");
    reply->setProperty("origin", "ActionForwarderObject");
    reply->setProperty("action", request.getProperty("action", {}));
    reply->setProperty("reply", body);
    const juce::var replyVar(reply);
    listeners.call([&](Listener& l) { l.handleReply(replyVar); });
}

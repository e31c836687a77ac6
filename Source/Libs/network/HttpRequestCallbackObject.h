#pragma once
#include "NetworkSupport.h"

#include <juce_core/juce_core.h>

#include <atomic>

// One HTTP or HTTPS GET whose reply reaches the listeners line by line while it arrives, as
// "RequestCallbackChange" messages, on the "requestcallback" thread. The caller waits. Only a
// reply with status 200 has lines: an error page (or a login challenge) is no list.
class HttpRequestCallbackObject : public juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onRequestReply(const juce::var& message) = 0;
    };

    static constexpr int lineBufferSize = 10000;

    HttpRequestCallbackObject(const juce::String& host, const juce::String& user, const juce::String& password, bool https);
    ~HttpRequestCallbackObject() override;

    void addListener(Listener* listener);
    void request(const juce::String& path);
    // Ends a transfer under way at once (from any thread).
    void cancel();

    int responseCode() const { return code.load(); }
    juce::String errorText() const;
    void setTimings(const NetworkTimings& t) { timings = t; }

private:
    void run() override;
    void takeByte(uint8_t byte);
    void postLine(const juce::String& line);

    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock;
    char lineBuffer[lineBufferSize + 1] = {};
    int writeIndex = 0;
    std::atomic<bool> cancelled { false };
    network::TransferSockets sockets;
    network::LoginGuard loginGuard;
    const bool useHttps;
    const juce::String host, userName, password;
    juce::String path;
    mutable juce::CriticalSection resultLock;
    juce::String lastError;
    std::atomic<int> code { 0 };
    network::RequestDeadline transferDeadline;
    NetworkTimings timings;
    void* transfer = nullptr;   // the running handle, for the write callback; this thread only

    JUCE_LEAK_DETECTOR(HttpRequestCallbackObject)
};

#pragma once
// The HTTP transport of the telemetry link: one streaming POST to "/telem.cgi" whose body is
// the queued command texts, back to back. Its own thread does the network work; callers only
// queue texts under the command lock.
#include "NetworkSupport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>

class HttpTelemObject : public juce::Thread
{
public:
    HttpTelemObject();
    ~HttpTelemObject() override;

    // Set by the owner right after construction, before the first command.
    juce::String host;

    void setUsername(const juce::String& user);
    void setPassword(const juce::String& password);
    void setHttps(int on) { https = on != 0; }

    // 0; with an empty host the text is dropped.
    int addCommand(const juce::String& text);

    // A POST whose body has had nothing new for this long is finished, so the device acts on
    // a complete request; the next command opens a new one.
    void setIdleEndMs(int ms) { idleEndMs = ms; }

    int responseCode() const { return code.load(); }

private:
    // Connect -> Starting -> Sending, one POST per turn in Sending. A device that answers a
    // complete POST with success keeps the sender in Sending; any other answer, a stalled
    // upload or a transport error stops it for good (HeaderReceived after an abort,
    // ErrorStop, TimeoutStop), and later commands are dropped.
    enum class State
    {
        Connect,
        Starting,
        Sending,
        HeaderReceived,
        ErrorStop,
        TimeoutStop
    };

    void run() override;
    void runPost(void* curl, const juce::String& url);
    bool takeCommand(juce::MemoryBlock& out, size_t room);
    bool hasCommand();
    bool deadlineNear() const;
    static size_t readCallback(char* buffer, size_t size, size_t count, void* self);
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, long long downTotal, long long downNow, long long upTotal, long long upNow);
    static int seekCallback(void* self, long long offset, int origin);

    juce::CriticalSection commandLock;
    std::deque<juce::String> commands;
    juce::WaitableEvent commandEvent;
    juce::String userName, passWord;
    std::atomic<bool> https { false };
    std::atomic<int> code { 0 };
    std::atomic<int> idleEndMs { 2000 };
    std::atomic<State> state { State::Connect };
    // Owned by the sender's thread (the transfer's callbacks run on it).
    juce::String lastError;
    network::LoginGuard loginGuard;
    long long uploaded = 0;
    juce::int64 deadline = 0;
    // What the current POST has sent so far: an authentication round (401, then the same
    // request with credentials) makes libcurl send the body again from the start.
    juce::MemoryBlock sentBody;
    size_t replayPos = 0;
    bool replaying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HttpTelemObject)
};

#pragma once
#include "NetworkSupport.h"
#include "SendKeysBaseObject.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>

typedef void CURLM;

// Streams key records to "/keyin.cgi" in one long POST on the "sendkey" thread. The body has
// no length: the read callback pauses the transfer while no key is queued and the transfer is
// resumed when one is. A POST ends after the stall time without a key; the next key opens a
// new one.
class HttpSendKeysObject : public SendKeysBaseObject, public juce::Thread
{
public:
    HttpSendKeysObject();
    ~HttpSendKeysObject() override;

    void setHost(const juce::String& host, int https) override;
    void setUsername(const juce::String& user) override;
    void setPassword(const juce::String& password) override;
    void addKey(const juce::var& key) override;

private:
    enum State
    {
        Connect,
        Starting,
        Sending,
        HeaderReceived,
        Disconnect,
        Idle,      // the last POST ended normally: the next key opens a new one
        Stopped    // the device refused: keys are dropped
    };

    void run() override;
    bool openPost();
    void drive();
    void disconnect();
    bool hasKeys();

    static size_t readCallback(char* buffer, size_t size, size_t count, void* self);
    static int seekCallback(void* self, int64_t offset, int origin);
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    std::atomic<bool> cancelled { false };
    CURLM* multi = nullptr;
    void* easy = nullptr;
    juce::CriticalSection settingsLock;
    bool https = false;
    juce::String host, userName, password;
    const juce::String path { "/keyin.cgi" };
    juce::String lastError;
    network::LoginGuard loginGuard;
    int responseCode = 0;
    int64_t deadline = 0;
    int64_t lastUploaded = 0;
    std::atomic<int> state { Connect };
    int authRetries = 4;
    juce::CriticalSection keyLock;
    std::deque<juce::var> keys;
    // The body of the running POST so far, sent again when an authentication round rewinds it.
    juce::MemoryBlock sentBody;
    size_t replayPosition = 0;
    bool paused = false;
    bool finishing = false;   // no key for the stall time: the body is being ended
    int running = 0;
    NetworkTimings timings;

    JUCE_LEAK_DETECTOR(HttpSendKeysObject)
};

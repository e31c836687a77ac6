#pragma once
#include "NetworkSupport.h"
#include "TNetQueue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// One HTTP or HTTPS request at a time to a device, run on the object's own "request" thread
// while the caller waits. The reply collects in a block queue: as text (performRequest) or
// as bytes read in one go (fetch + readReply).
class HttpRequestObject : public juce::Thread
{
public:
    HttpRequestObject(const juce::String& host, const juce::String& user, const juce::String& password, bool https);
    ~HttpRequestObject() override;

    juce::String performRequest(const juce::String& path, int connectTimeoutSeconds);
    int fetch(const juce::String& path);
    int readReply(void* buffer, int n);
    void postRequest(const juce::String& path, const juce::String& body, int connectTimeoutSeconds);
    // Ends a transfer under way at once (from any thread); every later request returns nothing.
    void cancel();

    int responseCode() const { return code.load(); }
    // The device asked for a weaker login than the Digest it asked for before: nothing was sent.
    bool loginRefused() const { return refusedLogin.load(); }
    juce::String realm() const;
    juce::String errorText() const;
    // What the device's certificate is when the last transfer refused it (network::certificateRefusal),
    // else empty.
    juce::String certificateRefusal() const;

    void setTimings(const NetworkTimings& t) { timings = t; }
    // Replies above this size end the transfer as a failure (they would not fit the queue).
    void setReplyLimit(int64_t bytes) { replyLimit = bytes; }
    // Whether the last transfer ended because its reply went past the limit.
    bool replyWasTooLarge() const { return tooLarge; }

    // The realm of one header line, as devices write it: realm="...". Empty when no quoted
    // text follows; nothing when the line has no "realm=".
    static bool realmFromHeaderLine(const juce::String& line, juce::String& realm);

private:
    void run() override;
    bool runTransfer(const juce::String& user, const juce::String& pass);

    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    std::atomic<bool> cancelled { false };
    network::TransferSockets sockets;
    network::LoginGuard loginGuard;
    std::atomic<bool> refusedLogin { false };
    std::unique_ptr<TNetQueue> replyQueue;
    const bool useHttps;
    const juce::String host, userName, password;
    juce::String path;
    juce::String lastError;
    juce::String lastRefusal;
    juce::String lastRealm;
    mutable juce::CriticalSection resultLock;
    std::atomic<int> code { 0 };
    int connectTimeout = 5;
    network::RequestDeadline transferDeadline;
    bool isPost = false;
    juce::String postBody;
    bool tooLarge = false;
    NetworkTimings timings;
    int64_t replyLimit = TNetQueue::defaultCapacityBytes;

    JUCE_LEAK_DETECTOR(HttpRequestObject)
};

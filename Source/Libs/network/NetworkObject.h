#pragma once
#include "ConnectionManager.h"
#include "NetworkSupport.h"
#include "TNetQueue.h"

#include "StreamFraming.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using StreamPacket = kavro::StreamPacket;
class HttpRequestObject;

// Keeps one picture stream from a device flowing: one long GET on the "network" thread whose
// chunks go into a block queue, a "Proq" thread that frames them into packets for the
// listeners, and a reconnect state machine with time-outs, retries and delays.
//
// The owner's thread, the network thread and the packet thread share the state, the stop
// flag, the current request and the credentials: the first two are atomic, the others are
// kept under a lock and copied by the network thread when it opens a connection.
class NetworkObject : public juce::Thread
{
public:
    enum State : int
    {
        Idle = 0,
        Reconnect = 1,
        Disconnected = 2,
        Connecting = 3,
        HeaderReceived = 4,
        Streaming = 5,
        ConnectError = 6,
        Refused = 7,
        AuthFailed = 8,
        TimedOut = 9,
        TimeoutReconnect = 10,
        DelayedReconnect = 11,
        Aborted = 12
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void packetArrived(StreamPacket* packet) = 0;
        virtual void onNetworkChangeEvent() = 0;
        // Asked right after packetArrived: how long the packet thread should rest before it
        // reads the next packet (pictures paced to their own interval). The rest is taken
        // after the listener lock is released, so that commands, stops and removals from other
        // threads never wait for it; they also cut it short.
        virtual int takePacingDelayMs() { return 0; }
    };

    // Takes the timings in force when it is made (NetworkTimings::defaults()).
    NetworkObject();
    explicit NetworkObject(const NetworkTimings& timings);
    ~NetworkObject() override;

    void setAddress(const juce::String& address);
    void setUsername(const juce::String& user);
    void setPassword(const juce::String& password);
    void setHttps(int https) { httpsFlag = https != 0; }
    void setPauseMode(int mode) { pauseMode = mode; }

    void setCamera(int camera);
    void setSequenceMask(uint64_t mask);
    void setResolution(const juce::String& resolution);
    void setFormat(const juce::String& format);
    void setExtraParameters(const juce::String& parameters);
    void setAudio(int channel);

    void setSystemVariables(int flag);
    void setAllowRedirect(int flag);
    void setDbProxy(int flag);
    void setDuration(int seconds);
    void setPFrames();
    void setId(int id);

    juce::String getCommand() const;
    // The device host of the current address; safe from any thread.
    juce::String getHost() const;
    // "host:port" of the device, naming the stream's sender in the log; safe from any thread.
    std::string streamOrigin() const;
    juce::String getResolution() const;
    int getId() const;
    State getState() const { return (State) state.load(); }
    bool isFailed() const;
    juce::String getLastErrorText() const;
    // Whether the last attempt that failed was refused, by the host (nothing listens on the
    // port) or by the device (403, 404), rather than timing out: a refused live connection is
    // retried as one that timed out.
    bool lastFailureWasRefusal() const { return refusedLast.load(); }
    // Whether the last attempt that failed was refused by this end: the device's certificate
    // did not pass verification (the last error text says why).
    bool lastFailureWasCertificate() const { return certificateRefusedLast.load(); }
    int getLastResponseCode() const { return lastResponseCode.load(); }
    int getContentType() const { return contentType.load(); }

    // Runs a builder command (live(), stop(0), gotoUtc(...)) under the builder's lock, stores
    // the result as the current request and resets the connection to it.
    void issueCommand(const std::function<juce::String(ConnectionManager&)>& command);
    // The builder, for an owner that sets options or builds requests itself on its own thread.
    ConnectionManager* getConnectionManager() { return builder.get(); }
    void setCurrentRequest(const juce::String& request);
    juce::String getCurrentRequest() const;

    void ResetConnectionContext();
    void requestPause();
    void requestGotoUtc(int time, bool play);
    // The current request shows one picture and holds it (a go-to that does not play): once the
    // picture came, a quiet stream is not asked again until the next request. Any new request
    // ends it.
    void holdThePicture() { oneHeldPicture = true; }
    void setStopFlag(bool stop);
    bool getStopFlag() const { return stopFlag.load(); }

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // An owner that makes pictures of the stream asks for the picture time-out and reports each
    // picture it made: a live stream whose bytes keep coming without one for the stall limit
    // (its framing lost, or nothing in it that decodes) is then a lost connection like a stall.
    void watchPictures(bool watch) { pictureWatch = watch; }
    // `recordedAt` is the picture's own time (UTC seconds, 0 when it carries none): a replay
    // that loses its connection after such a picture is asked for again from there.
    void pictureShown(int recordedAt = 0)
    {
        lastPictureMs = network::monotonicMillis();
        // A picture of the stream before the owner's last command, decoded after it, is not
        // where the new command's replay stands.
        if (recordedAt > 0 && getState() == Streaming && streamingGeneration.load() == resetGeneration.load())
            replayReached = recordedAt;
    }
    // Live connections of this process given up for want of a picture.
    static int64_t reconnectsWithoutPicture() { return withoutPicture.load(); }

    // "https://" or "http://", the host, ":port" unless the port is 80, then the request.
    static juce::String buildUrl(bool https, const juce::String& host, int port, const juce::String& request);

    class ProcessQueue;

private:
    void run() override;
    void stepReconnect();
    void stepConnecting();
    void stepStreaming();
    void stepDisconnected();
    void stepTimeoutReconnect();
    void stepDelayedReconnect();
    void notifyListeners();
    // Returns the longest rest the listeners asked for.
    int deliverPacket(StreamPacket* packet);
    void optionChanged(bool changed);
    void setState(State s) { state = (int) s; }
    void restFor(int ms);
    // A live stream is wanted until its owner stops it, and so is a replay that plays on once
    // its pictures came: whatever ends one that the user cannot mend (the device closing it,
    // an empty reply, an unexpected status, a failed transfer) is a lost connection.
    bool wantedUntilStopped() const { return connectedLive || (connectedReplay && replayReached.load() > 0); }
    State lostStreamOr(State otherwise) const { return wantedUntilStopped() ? TimeoutReconnect : otherwise; }

    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static size_t readCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    std::unique_ptr<TNetQueue> queue;
    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock;
    std::unique_ptr<ConnectionManager> builder;
    mutable std::recursive_mutex builderLock;
    std::atomic<bool> httpsFlag { false };
    void* curl = nullptr;
    // Shut down when the reader goes, so that its end never waits for a silent device.
    network::TransferSockets sockets;
    network::LoginGuard loginGuard;   // network thread only

    mutable std::mutex requestLock;   // current request and its command, host, port, credentials
    juce::String currentRequest;
    juce::String commandOfRequest;
    bool requestPlaysOn = false;   // the current request is a replay that plays on
    juce::String host;
    int port = 80;
    juce::String userName, password;
    bool credentialsChanged = true;

    const NetworkTimings timings;
    int64_t deadline = 0;
    std::atomic<int> timeoutRetries;
    std::atomic<int> authRetries;
    uint64_t lastByteCount = 0;
    std::atomic<bool> pictureWatch { false };
    std::atomic<int64_t> lastPictureMs { 0 };
    static inline std::atomic<int64_t> withoutPicture { 0 };
    std::atomic<int> contentType { 0 };
    mutable std::mutex errorLock;
    juce::String lastErrorText;
    std::atomic<bool> refusedLast { false };
    std::atomic<bool> certificateRefusedLast { false };
    char transferErrors[network::transferErrorSize] = {};   // libcurl's detail of a failure; network thread only
    std::atomic<int> lastResponseCode { 0 };
    std::atomic<bool> stopFlag { false };
    std::atomic<int> state { Idle };
    std::atomic<int> pauseMode { 0 };
    // Bumped by every owner-side request for a new connection; the network thread compares
    // it with the one it connected for, so a command is never lost to a callback's state write.
    std::atomic<uint64_t> resetGeneration { 0 };
    uint64_t connectedGeneration = 0;
    // Whether the connection being run carries a live request ("LIVE"), or a replay that plays
    // on; network thread only.
    bool connectedLive = false;
    bool connectedReplay = false;
    // Set by the packet thread's pictures, cleared by every new request of the owner's.
    std::atomic<int> replayReached { 0 };
    // The reset generation whose connection is streaming, set when its data begins.
    std::atomic<uint64_t> streamingGeneration { 0 };
    // Set when a frame step's stream timed out after its pictures came: the reconnect asks for
    // the held picture instead of stepping again. Network thread only.
    bool holdAfterStep = false;
    std::atomic<bool> oneHeldPicture { false };
    // Set when the last attempt timed out on a connection the device had taken: it said nothing
    // (a device stopped or hung keeps taking connections). Network thread only.
    bool unansweredTimeout = false;
    // The next attempt waits the whole reconnect delay for its first data. Network thread only.
    bool waitTheDelay = false;

    std::unique_ptr<ProcessQueue> packetThread;
    // Ends the packet thread's pacing rest early.
    juce::WaitableEvent pacingWake;
    class HaltRequest;
    std::unique_ptr<HaltRequest> haltRequest;
    std::mutex haltLock;

    JUCE_LEAK_DETECTOR(NetworkObject)
};

#pragma once
// Alarms from the network: a TCP listener on the alarm port with one reader per connection
// (a plain alarm text, or a framed alarm list from another console), the alarm group
// exchange, and the sender of alarm lists to consoles that asked for them.
#include "AlarmMulticastObject.h"
#include "HostAddressList.h"
#include "ListenerSet.h"
#include "Logging.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

// The bytes of the alarm lists being read at once, overall and from one host: a list claims what
// its header announces when the header comes, and gives it back once it has been handed on.
// Shared by the receiver and its readers (a finished reader may end after its receiver).
class AlarmListBudget
{
public:
    AlarmListBudget(size_t maxBytes, size_t maxBytesOfOneHost) : maxTotal(maxBytes), maxOfHost(maxBytesOfOneHost) {}

    // False (and nothing claimed) when the bytes would take either bound over.
    bool claim(const juce::String& host, size_t bytes);
    void giveBack(const juce::String& host, size_t bytes);
    size_t claimed() const;

private:
    const size_t maxTotal, maxOfHost;
    mutable std::mutex lock;
    size_t total = 0;
    std::map<juce::String, size_t> ofHost;
};

class AlarmReceiverObject : public juce::Thread
{
public:
    enum Kind
    {
        nothingUsable = 0,
        plainText = 1,
        extendedPayload = 2
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onAlarmReceived(AlarmReceiverObject* reader, const juce::String& text, int kind) = 0;
    };

    // The longest an alarm list may take to arrive, however steadily its pieces come.
    static constexpr int defaultListTimeLimitMs = 120000;

    // A list's bytes are claimed from the budget, when one is given, before its header is echoed.
    explicit AlarmReceiverObject(std::unique_ptr<juce::StreamingSocket> connection, std::shared_ptr<AlarmListBudget> budget = {},
                                 int listTimeLimitMs = defaultListTimeLimitMs);
    ~AlarmReceiverObject() override;

    void addListener(Listener* l) { listeners.add(l); }

    // Called by the owner from its listener call: after the call the reader deletes itself
    // on the message thread. A reader that is not handed over is deleted by its owner.
    void handOverForAsyncDelete() { handedOver = true; }
    // The address of the console or device at the other end of the connection.
    const juce::String& getPeerAddress() const { return peerAddress; }

private:
    void run() override;

    ListenerSet<Listener> listeners;
    std::unique_ptr<juce::StreamingSocket> socket;
    const juce::String peerAddress;
    const std::shared_ptr<AlarmListBudget> budget;
    const int listTimeLimitMs;
    std::atomic<bool> handedOver { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlarmReceiverObject)
};

// Deletes a finished reader on the message thread, then itself.
class AlmAsyncDelete : public juce::Timer
{
public:
    explicit AlmAsyncDelete(AlarmReceiverObject* r) : reader(r) {}
    void timerCallback() override;

private:
    AlarmReceiverObject* reader;
};

class AlmRcvObject : private juce::Thread, private AlarmReceiverObject::Listener, private AlmMulticastObject::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onAlarmMessage(const juce::var& message) = 0;
    };

    explicit AlmRcvObject(const juce::String& threadName);
    ~AlmRcvObject() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // Stops first, so it also applies changed settings.
    void startReceiving();
    void stopReceiving();
    bool isReceiving() const { return receiving; }

    // {"host", "port", "payload"}: the alarm list sent to a console that asked for it, by a
    // sender thread of its own.
    void addPayload(const juce::var& message);
    void sendToGroup(const juce::var& message);
    // The messages of an alarm list for the group; dropped while the group sends another list.
    void sendListToGroup(const OutgoingMessages::Ptr& list);
    void setMulticastGroup(const juce::String& group) { mcIp = group; }

    // Settings "almport", "almenabled", "mcport", "mcip", "menabled", "almAllowedHosts".
    int almPort = 23;
    bool almEnabled = false;
    int mcPort = AlmMulticastObject::defaultPort;
    juce::String mcIp = AlmMulticastObject::defaultGroup;
    bool mcEnabled = false;
    // The hosts whose connections to the alarm port are read and whose datagrams to the alarm
    // group are taken (addresses separated by commas or blanks); empty takes them from any
    // host. Taken by startReceiving.
    juce::String allowedHosts;

    // Connections read at once, overall and from one host; more are closed as they come.
    static constexpr int maxConnections = 64;
    static constexpr int maxConnectionsPerPeer = 8;
    // What alarm lists may bring: a console's active alarms are hundreds, rarely thousands.
    // Alarms of one list beyond the first maxAlarmsPerList, and those that would make more
    // than maxQueuedPerPeer of one host's (or maxQueuedAlarms of all) wait at once, are
    // dropped with one log line for the list.
    static constexpr int maxAlarmsPerList = 10000;
    static constexpr int maxQueuedPerPeer = 10000;
    static constexpr int maxQueuedAlarms = 40000;
    // ... nor more than these bytes of alarms in all (an alarm alone always may wait).
    static constexpr size_t maxQueuedAlarmBytes = 32 * 1024 * 1024;
    // The lists being read at once may have announced at most these bytes, and those of one host
    // one list of the largest size; a list beyond is refused at its header with one log line.
    static constexpr size_t maxReceivingListBytes = 64 * 1024 * 1024;
    static constexpr size_t maxReceivingListBytesPerPeer = 20 * 1024 * 1024;
    // Listed alarms waiting to be handed on, and the bytes they hold (tests, status).
    int getQueuedAlarms() const;
    size_t getQueuedAlarmBytes() const;

    // Alarm lists for consoles that asked wait for the sender, at most this many and these
    // bytes (the newest always waits). A list for a console whose earlier list still waits
    // takes its place; beyond the bounds the oldest go, with one log line for a run of them.
    static constexpr int maxQueuedPayloads = 8;
    static constexpr size_t maxQueuedPayloadBytes = 32 * 1024 * 1024;
    int getQueuedPayloads() const;
    // A console that takes no byte of its list for payloadStallMs, or not the whole list within
    // payloadTimeLimitMs, is given up with one log line. An alarm list on the alarm port must
    // arrive within listTimeLimitMs (taken by the readers as they start). Tests shorten them.
    std::atomic<int> payloadStallMs { 5000 };
    std::atomic<int> payloadTimeLimitMs { 120000 };
    std::atomic<int> listTimeLimitMs { AlarmReceiverObject::defaultListTimeLimitMs };

    // What the receiver found out about itself (tests, status).
    bool isListening() const { return listening; }
    int getListeningPort() const { return listeningPort; }
    AlmMulticastObject* getMulticastObject() const { return multicast.get(); }
    juce::String getLocalAddress() const;

    // The payload sender: one attempt to hand an alarm list to the console at host:port. Ends
    // at once on a stop.
    void sendPlayload(const juce::String& host, int port, const juce::String& payload);

private:
    void run() override;
    void onAlarmReceived(AlarmReceiverObject* reader, const juce::String& text, int kind) override;
    void onMulticastAlmRcv(const juce::String& text, const juce::String& senderAddress) override;
    bool takesDatagramsFrom(const juce::String& senderAddress) override;
    void deliver(const juce::var& message);
    // Whether a connection or datagram from the address may be read; logs a refused host once.
    // Receiver and group threads.
    bool takesAlarmsFrom(const juce::String& address);
    // Whether another reader may start for a connection from the address. Receiver thread.
    bool roomForConnectionFrom(const juce::String& address);
    // Waits 50 ms, doubling up to 2 s while accepts keep failing. Receiver thread.
    void backOffAfterAFailedAccept();
    bool isOwnAddress(const juce::String& address) const;

    std::atomic<bool> listening { false };
    int listeningPort = 0;
    std::unique_ptr<juce::StreamingSocket> listener;
    juce::OwnedArray<AlarmReceiverObject> readers;
    std::unique_ptr<AlmMulticastObject> multicast;
    // Alarm lists for consoles that asked, handed from the message thread to the payload
    // sender's thread under payloadLock.
    struct QueuedPayload
    {
        juce::String host;
        int port = 0;
        juce::String payload;
        size_t bytes = 0;
    };
    void sendPayloads();
    void stopPayloadSender();
    std::deque<QueuedPayload> payloads;
    size_t payloadBytes = 0;
    mutable std::mutex payloadLock;
    std::condition_variable payloadWake;
    std::thread payloadSender;
    LogThrottle payloadLog { 10000, 1 };
    // Listed alarms waiting to be handed on one a cycle, the ids among them (an alarm still
    // waiting is not queued again) and how many each host has waiting; under receiverLock.
    struct QueuedAlarm
    {
        juce::var alarm;
        std::string id;
        juce::String peer;
        size_t bytes = 0;
    };
    std::deque<QueuedAlarm> alarmListQueue;
    size_t queuedAlarmBytes = 0;
    std::unordered_set<std::string> pendingIds;
    std::map<juce::String, int> queuedPerPeer;
    juce::CriticalSection receiverLock;
    // Lists are parsed one at a time: each parse builds a tree as large as the list, and
    // parallel parses of several peers' lists would hold that many trees at once.
    std::mutex parseLock;
    // What the lists being read have claimed; shared with the readers, which may end after this.
    const std::shared_ptr<AlarmListBudget> listBudget;
    void queueAlarmList(AlarmReceiverObject* reader, const juce::String& text);
    ListenerSet<Listener> listeners;
    juce::StringArray hostAddresses;
    juce::CriticalSection sendersLock;       // senders and refusedSenders
    HostAddressList senders;                 // set by startReceiving, read by the receiver and group threads
    juce::StringArray refusedSenders;
    // What one sender's group messages write to the log: fifty lines a second, then a count.
    LogThrottle groupLog { 1000, 50 };
    int refusedConnections = 0;              // receiver thread only
    int acceptBackOffMs = 0;                 // receiver thread only
    bool receiving = false;
    std::atomic<bool> exitRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlmRcvObject)
};

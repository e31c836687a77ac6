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
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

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

    explicit AlarmReceiverObject(std::unique_ptr<juce::StreamingSocket> connection);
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

    // {"host", "port", "payload"}: the alarm list sent to a console that asked for it.
    void addPayload(const juce::var& message);
    void sendToGroup(const juce::var& message);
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
    // Listed alarms waiting to be handed on (tests, status).
    int getQueuedAlarms() const;

    // What the receiver found out about itself (tests, status).
    bool isListening() const { return listening; }
    int getListeningPort() const { return listeningPort; }
    AlmMulticastObject* getMulticastObject() const { return multicast.get(); }
    juce::String getLocalAddress() const;

    // The payload sender: one attempt to hand an alarm list to the console at host:port.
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
    juce::Array<juce::var> payloadQueue;
    // Listed alarms waiting to be handed on one a cycle, the ids among them (an alarm still
    // waiting is not queued again) and how many each host has waiting; under receiverLock.
    struct QueuedAlarm
    {
        juce::var alarm;
        std::string id;
        juce::String peer;
    };
    std::deque<QueuedAlarm> alarmListQueue;
    std::unordered_set<std::string> pendingIds;
    std::map<juce::String, int> queuedPerPeer;
    juce::CriticalSection receiverLock;
    // Lists are parsed one at a time: each parse builds a tree as large as the list, and
    // parallel parses of several peers' lists would hold that many trees at once.
    std::mutex parseLock;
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

#pragma once
// Consoles of one network keep their alarm lists in step through a UDP multicast group:
// each message is the JSON text of one "AlarmMessage" object in one datagram.
#include "MulticastSupport.h"
#include "ListenerSet.h"
#include "Logging.h"
#include "OutgoingMessages.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <memory>

class AlmMulticastObject : public juce::Thread
{
public:
    static constexpr const char* defaultGroup = "239.192.80.80";
    static constexpr int defaultPort = 9876;
    static constexpr int datagramLimit = 1500;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // senderAddress: the IPv4 address the datagram came from.
        virtual void onMulticastAlmRcv(const juce::String& text, const juce::String& senderAddress) = 0;
        // Asked before anything of a datagram is logged or read: a refused sender's flood
        // costs neither the log nor a parse.
        virtual bool takesDatagramsFrom(const juce::String& senderAddress) { return true; }
    };

    // Binds and joins at once; the owner starts the thread.
    AlmMulticastObject(const juce::String& threadName, const juce::String& group, int port);
    ~AlmMulticastObject() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // What waits to be sent, beside one list: some seconds of messages at one a cycle, far
    // more than the console's own traffic to the group. Beyond either bound the oldest waiting
    // messages go, with one log line for a run of them.
    static constexpr int maxQueuedMessages = 256;
    static constexpr size_t maxQueuedBytes = 1 << 20;

    // Sent by this object's thread, one per cycle.
    void queueMessage(const juce::var& message);
    // The messages of a list, sent by this object's thread one per cycle in their turn among the
    // queued messages. One list waits or goes at a time: while one does, another is dropped
    // (false, with one log line for a run of them). Any thread.
    bool queueList(const OutgoingMessages::Ptr& list);
    // What waits (tests, status): messages outside a list, and whether a list waits or goes.
    int getQueuedMessages() const;
    bool isSendingList() const;
    // Sent now, from the calling thread, once per qualifying interface: the datagrams sent.
    int sendDatagram(const juce::var& message);
    void sendAlarmList(const juce::String& host, int port);

    bool isOwnSender(const juce::String& text) const { return text == senderId; }
    const juce::String& getSenderId() const { return senderId; }
    bool isBound() const { return bound; }
    int getPort() const { return port; }
    const juce::String& getGroup() const { return group; }
    const juce::StringArray& getJoinedInterfaces() const { return joined; }

private:
    void run() override;
    // Sends the text now, once per qualifying interface: the datagrams sent.
    int sendText(const juce::String& text);
    // What goes out next: a queued message's text, or a list with the index of its message.
    struct Next
    {
        juce::String text;
        OutgoingMessages::Ptr list;
        int index = 0;
    };
    // Takes it off the queue; false when nothing waits or another thread holds the queue.
    bool takeNext(Next& next);

    std::unique_ptr<UdpMulticastSocket> socket;
    bool bound = false;
    ListenerSet<Listener> listeners;
    // What one sender's datagrams write to the log: fifty lines a second at most, then a count.
    LogThrottle datagramLog { 1000, 50 };
    const juce::String senderId;
    const juce::String group;
    const int port;
    // A message waits as its text; a list as itself, with the index of its next message.
    struct Queued
    {
        juce::String text;
        size_t bytes = 0;
        OutgoingMessages::Ptr list;
        int next = 0;
    };
    // Under sendLock.
    std::deque<Queued> sendQueue;
    int queuedMessages = 0;
    size_t queuedBytes = 0;
    bool listQueued = false;
    LogThrottle dropLog { 10000, 1 };
    mutable juce::CriticalSection sendLock;
    juce::StringArray addresses;
    juce::StringArray joined;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlmMulticastObject)
};

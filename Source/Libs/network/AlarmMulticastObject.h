#pragma once
// Consoles of one network keep their alarm lists in step through a UDP multicast group:
// each message is the JSON text of one "AlarmMessage" object in one datagram.
#include "MulticastSupport.h"
#include "ListenerSet.h"
#include "Logging.h"

#include <juce_core/juce_core.h>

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

    // Sent by this object's thread, one per cycle.
    void queueMessage(const juce::var& message);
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

    std::unique_ptr<UdpMulticastSocket> socket;
    bool bound = false;
    ListenerSet<Listener> listeners;
    // What one sender's datagrams write to the log: fifty lines a second at most, then a count.
    LogThrottle datagramLog { 1000, 50 };
    const juce::String senderId;
    const juce::String group;
    const int port;
    juce::Array<juce::var> sendQueue;
    juce::CriticalSection sendLock;
    juce::StringArray addresses;
    juce::StringArray joined;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlmMulticastObject)
};

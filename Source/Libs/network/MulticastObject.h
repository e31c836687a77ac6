#pragma once
// A device's video sent as RTP over IP multicast, turned into the stream packets the device
// connection takes from the stream reader: the "Multicast" thread reads datagrams (and,
// until a decodable start is found, reassembles them itself); the "Proq" thread reassembles
// and delivers while streaming.
#include "MulticastRtp.h"
#include "MulticastSupport.h"
#include "ListenerSet.h"
#include "StreamFraming.h"
#include "TNetQueue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

class MultiProcessQueue;

class MulticastObject : public juce::Thread
{
public:
    enum State
    {
        MulticastIdle = 0,
        WaitingForStart = 1,
        MulticastStreaming = 2,
        JoinRequested = 3,
        LeaveRequested = 4
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The packet is freed by the caller after the call.
        virtual void packetArrived(kavro::StreamPacket* packet) = 0;
    };

    static constexpr int reportIntervalMs = 5000;

    MulticastObject();
    ~MulticastObject() override;

    void addListener(Listener* l) { listeners.add(l); }
    // Once it returns the listener is not called again: a delivery under way has ended.
    void removeListener(Listener* l)
    {
        const std::lock_guard<std::recursive_mutex> held(deliveryLock);
        listeners.remove(l);
    }

    void setGroup(const juce::String& group, int port);
    void requestLeave();
    void setConfig(const juce::StringArray& lines);
    State getState() const { return state.load(); }

    const juce::String& getCname() const { return cname; }
    int getBoundPort() const { return socket->getBoundPort(); }
    juce::StringArray getJoinedInterfaces() const;
    std::vector<uint8_t> getConfiguration() const;

private:
    friend class MultiProcessQueue;

    void run() override;
    bool join(const juce::String& group, int port);
    void leave();
    void processMulticastHeader();
    void onRead();
    void checkReport();
    void sendReceiverReport();
    void reassembleAndDeliver(const uint8_t* data, int length, bool insertConfiguration);

    ListenerSet<Listener> listeners;
    std::recursive_mutex deliveryLock;   // held while a packet is handed to the listeners
    std::unique_ptr<UdpMulticastSocket> socket;
    std::unique_ptr<TNetQueue> queue;
    juce::String cname;
    juce::String requestedGroup;
    int requestedPort = 0;
    juce::String joinedGroup;
    int joinedPort = 0;
    std::atomic<State> state { MulticastIdle };

    mutable std::mutex reassemblyLock;   // the two threads hand the reassembly over by state
    RtpReassembler reassembler;

    int64_t nextReportTime = 0;
    mutable std::mutex interfaceLock;
    juce::StringArray interfaceAddresses;
    juce::StringArray joinedInterfaces;

    mutable std::mutex requestLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MulticastObject)
};

class MultiProcessQueue : public juce::Thread
{
public:
    explicit MultiProcessQueue(MulticastObject* owner);
    ~MultiProcessQueue() override;

private:
    void run() override;

    MulticastObject* owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiProcessQueue)
};

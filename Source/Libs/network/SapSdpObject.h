#pragma once
// The SAP/SDP listener ("SAPSDP"): joins the SAP group on the host's qualifying interfaces,
// keeps the table of announced sessions and tells its listeners, on its own thread, when a
// session is first heard and when it has gone unheard for a minute.
#include "SapSdp.h"
#include "ListenerSet.h"

#include <juce_core/juce_core.h>

class SapSdpObject : private juce::Thread, private SapSessionTable::Events
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sessionAnnounced(SapAnnouncement* announcement) = 0;
        // The record is freed right after this returns.
        virtual void sessionExpired(SapAnnouncement* announcement) = 0;
    };

    struct Config
    {
        juce::String group = "224.2.127.254";
        int port = 9875;
        // Interfaces to join on; empty means the host's addresses that qualify.
        juce::StringArray interfaces;
        // Announcements are taken when they were sent to the group, or from these hosts
        // (IPv4 addresses) when they were sent to this host alone.
        juce::StringArray allowedSenders;
    };

    static constexpr int datagramBytes = 1500;
    static constexpr int receiveWaitMs = 100;

    explicit SapSdpObject(const juce::String& threadName);
    SapSdpObject(const juce::String& threadName, const Config& config);
    ~SapSdpObject() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    bool isBound() const { return bound; }

    // The host's IPv4 addresses that multicast may use: none when fewer than two are listed,
    // else those whose dotted form has four parts, a first part other than 127 and 169 and a
    // second part other than 254.
    static juce::StringArray qualifyingAddresses(const juce::StringArray& hostAddresses);

    // Whether a datagram from `source` to `destination` (dotted IPv4 forms) is taken: sent to
    // the group, or by one of the allowed senders.
    static bool isTakenFrom(const juce::String& source, const juce::String& destination, const Config& config);

private:
    void run() override;
    void announced(SapAnnouncement* announcement) override;
    void expired(SapAnnouncement* announcement) override;
    bool membership(bool join, const juce::String& interfaceAddress);
    void receiveOne(uint8_t* buffer);

    static constexpr int maxLoggedSenders = 256;
    // Datagrams dropped over a sender's rate are logged at most this often, as one line per sender.
    static constexpr int droppedLogIntervalMs = 10000;
    void logDropped(int64_t nowMs);

    const Config config;
    int socketFd = -1;
    bool bound = false;
    SapSessionTable table;
    juce::StringArray joinedInterfaces;
    juce::StringArray refusedSenders;   // logged once each; listener thread only
    SapSenderLimit senderLimit;          // listener thread only
    int64_t lastDroppedLog = 0;
    ListenerSet<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SapSdpObject)
};

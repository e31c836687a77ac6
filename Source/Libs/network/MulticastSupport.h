#pragma once
// Shared by the alarm group exchange and multicast video reception: which local addresses
// take part in multicast, and a small IPv4 UDP socket with per-interface membership.
#include <juce_core/juce_core.h>

#include <cstdint>

// An address takes part when its dotted text has four parts, the first is neither "127"
// nor "169" and the second is not "254" (loopback, link-local and 10.254.x.x service nets).
bool addressQualifiesForMulticast(const juce::String& address);

// The addresses of the list that qualify. With requireTwo, a list of fewer than two entries
// gives none: a host that only has its loopback (or one address) joins nothing.
juce::StringArray qualifyingInterfaces(const juce::StringArray& addresses, bool requireTwo);

// The host's IPv4 addresses in the order the system lists its interfaces, loopback included.
juce::StringArray listHostIPv4Addresses();

class UdpMulticastSocket
{
public:
    UdpMulticastSocket();   // an IPv4 datagram socket, multicast loopback on
    ~UdpMulticastSocket();

    UdpMulticastSocket(const UdpMulticastSocket&) = delete;
    UdpMulticastSocket& operator=(const UdpMulticastSocket&) = delete;

    bool isOpen() const { return fd >= 0; }
    bool isBound() const { return boundPort >= 0; }
    int getBoundPort() const { return boundPort; }

    // Binds to the port on all addresses; several receivers of one group may share the port.
    bool bindToPort(int port);
    bool setBroadcast(bool on);
    bool joinGroup(const juce::String& group, const juce::String& interfaceAddress);
    bool leaveGroup(const juce::String& group, const juce::String& interfaceAddress);
    bool setOutgoingInterface(const juce::String& interfaceAddress);

    // 1 readable, 0 time-out, -1 error.
    int waitUntilReadable(int timeoutMs) const;
    // Bytes read (a longer datagram is cut to maxBytes), 0 for an empty datagram, -1 error.
    int read(void* buffer, int maxBytes);
    // The same, with the IPv4 address the datagram came from ("" when unknown).
    int read(void* buffer, int maxBytes, juce::String& senderAddress);
    // Bytes sent, or -1.
    int write(const juce::String& host, int port, const void* data, int length);

    void close();

private:
    int fd = -1;
    int boundPort = -1;
};

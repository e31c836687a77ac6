/*
 * Turns the host's interface list into the addresses that may take part in multicast, and wraps
 * one IPv4 UDP descriptor for group traffic. The descriptor is opened in the constructor and
 * nowhere else, so after a failed open or a close every operation reports failure. Addresses must
 * be dotted IPv4 text, as no host name is looked up. A receiver binds and joins, then alternates
 * waiting and reading, because the reads themselves do not block.
 */
#include "MulticastSupport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool addressQualifiesForMulticast(const juce::String& address)
{
    juce::StringArray parts;
    parts.addTokens(address, ".", "");
    if (parts.size() != 4)
        return false;
    return parts[0] != "127" && parts[0] != "169" && parts[1] != "254";
}

juce::StringArray qualifyingInterfaces(const juce::StringArray& addresses, bool requireTwo)
{
    juce::StringArray result;
    if (requireTwo && addresses.size() < 2)
        return result;
    for (const auto& a : addresses)
        if (addressQualifiesForMulticast(a))
            result.add(a);
    return result;
}

juce::StringArray listHostIPv4Addresses()
{
    juce::StringArray result;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (auto* i = list; i != nullptr; i = i->ifa_next)
    {
        // An interface without an address is listed with a null pointer, so that test has to come
        // before the family is read.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr)
            result.addIfNotAlreadyThere(juce::String(text));
    }
    // The list belongs to this function once getifaddrs succeeds; the addresses were copied out as
    // text, so nothing returned points into it.
    freeifaddrs(list);
    return result;
}

namespace
{
bool parseAddress(const juce::String& text, in_addr& out)
{
    // inet_pton gives 0 for malformed text and -1 for an unknown family, so only 1 counts as
    // success.
    return inet_pton(AF_INET, text.toRawUTF8(), &out) == 1;
}

bool changeMembership(int fd, int option, const juce::String& group, const juce::String& interfaceAddress)
{
    ip_mreq request {};
    if (fd < 0 || ! parseAddress(group, request.imr_multiaddr))
        return false;
    // Without an interface address the system chooses the interface itself.
    if (interfaceAddress.isEmpty())
        request.imr_interface.s_addr = htonl(INADDR_ANY);
    else if (! parseAddress(interfaceAddress, request.imr_interface))
        return false;
    return setsockopt(fd, IPPROTO_IP, option, &request, sizeof(request)) == 0;
}
}

UdpMulticastSocket::UdpMulticastSocket()
{
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0)
    {
        // Consoles rely on receiving their own group messages.
        const unsigned char loop = 1;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
    }
}

UdpMulticastSocket::~UdpMulticastSocket()
{
    close();
}

void UdpMulticastSocket::close()
{
    if (fd >= 0)
        ::close(fd);
    // Resetting the descriptor makes a second close harmless, such as the destructor's after an
    // explicit one; otherwise it could close a number since reused elsewhere.
    fd = -1;
    boundPort = -1;
}

bool UdpMulticastSocket::bindToPort(int port)
{
    if (fd < 0 || port < 0 || port > 65535)
        return false;
    const int on = 1;
    // Must precede bind, which is where the system checks whether the port can be shared.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t) port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    // Port 0 lets the system pick a free port, so the real number has to be read back.
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        boundPort = ntohs(address.sin_port);
    else
        boundPort = port;
    return true;
}

bool UdpMulticastSocket::setBroadcast(bool on)
{
    const int value = on ? 1 : 0;
    return fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) == 0;
}

bool UdpMulticastSocket::joinGroup(const juce::String& group, const juce::String& interfaceAddress)
{
    return changeMembership(fd, IP_ADD_MEMBERSHIP, group, interfaceAddress);
}

bool UdpMulticastSocket::leaveGroup(const juce::String& group, const juce::String& interfaceAddress)
{
    return changeMembership(fd, IP_DROP_MEMBERSHIP, group, interfaceAddress);
}

bool UdpMulticastSocket::setOutgoingInterface(const juce::String& interfaceAddress)
{
    in_addr address {};
    if (fd < 0 || ! parseAddress(interfaceAddress, address))
        return false;
    return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) == 0;
}

int UdpMulticastSocket::waitUntilReadable(int timeoutMs) const
{
    if (fd < 0)
        return -1;
    pollfd p { fd, POLLIN, 0 };
    const int r = ::poll(&p, 1, timeoutMs);
    // A signal counts as a time-out, so 0 can come back before timeoutMs has passed.
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    // A pending socket error counts as readable: the next read collects it and returns -1.
    return (p.revents & (POLLIN | POLLERR)) != 0 ? 1 : -1;
}

int UdpMulticastSocket::read(void* buffer, int maxBytes)
{
    if (fd < 0 || maxBytes <= 0)
        return -1;
    const auto n = ::recv(fd, buffer, (size_t) maxBytes, MSG_DONTWAIT);
    return n < 0 ? -1 : (int) n;
}

int UdpMulticastSocket::read(void* buffer, int maxBytes, juce::String& senderAddress)
{
    // Cleared first, so a failed read never leaves the previous sender's address behind.
    senderAddress.clear();
    if (fd < 0 || maxBytes <= 0)
        return -1;
    sockaddr_in from {};
    socklen_t fromLength = sizeof(from);
    const auto n = ::recvfrom(fd, buffer, (size_t) maxBytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0)
        return -1;
    char text[INET_ADDRSTRLEN] {};
    if (from.sin_family == AF_INET && ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) != nullptr)
        senderAddress = text;
    return (int) n;
}

int UdpMulticastSocket::write(const juce::String& host, int port, const void* data, int length)
{
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons((uint16_t) port);
    // The range test covers the narrowing cast above: 70000 would have become port 4464, but
    // nothing is sent. Port 0 is refused here, though bindToPort accepts it.
    if (fd < 0 || length < 0 || port <= 0 || port > 65535 || ! parseAddress(host, target.sin_addr))
        return -1;
    const auto n = ::sendto(fd, data, (size_t) length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    return n < 0 ? -1 : (int) n;
}

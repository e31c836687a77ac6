/*
 * Receives SAP datagrams from a multicast group on a thread of its own and tells listeners which
 * sessions appear and expire. The constructor binds the socket, joins the group on each interface
 * and starts the thread last. Each pass of run() reads at most one datagram, then expires old
 * sessions and logs drop counts. A datagram has to pass the destination check and the rate limit
 * before the table parses it. The table calls back into announced() and expired(), so listeners
 * run on the receiving thread.
 */
#include "SapSdpObject.h"
#include "Logging.h"
#include "Utilities.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
int64_t steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

SapSdpObject::SapSdpObject(const juce::String& threadName) : SapSdpObject(threadName, Config {}) {}

SapSdpObject::SapSdpObject(const juce::String& threadName, const Config& c) : juce::Thread(threadName), config(c)
{
    socketFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socketFd >= 0)
    {
        // Other programs on the host may listen for the same announcements.
        const int on = 1;
        ::setsockopt(socketFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons((uint16_t) config.port);
        bound = ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        // The destination of each datagram tells group traffic from datagrams sent to this
        // host alone.
        ::setsockopt(socketFd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
    }
    // Without a bound socket no group is joined and no thread starts; the object then exists but
    // receives nothing.
    if (! bound)
    {
        logPrintf("Multicast bind error");
        return;
    }

    juce::StringArray interfaces = config.interfaces;
    if (interfaces.isEmpty())
    {
        juce::StringArray host;
        for (const auto& a : juce::IPAddress::getAllAddresses(false))
            host.add(a.toString());
        interfaces = qualifyingAddresses(host);
    }
    for (const auto& i : interfaces)
    {
        if (membership(true, i))
        {
            joinedInterfaces.add(i);
            logPrintf("Multicast join on interface %s", i.toRawUTF8());
        }
        else
            logPrintf("Multicast join error");
    }
    startThread();
}

SapSdpObject::~SapSdpObject()
{
    // Only memberships that were really joined are given up, on the same interfaces as before.
    for (const auto& i : joinedInterfaces)
        if (membership(false, i))
            logPrintf("Multicast leave on interface %s", i.toRawUTF8());
    signalThreadShouldExit();
    // The thread must be gone before the socket is closed, or it could poll a descriptor that is
    // closed or already reused. The wait has no time limit; poll's own timeout lets the thread
    // notice the exit signal.
    waitForThreadToExit(-1);
    if (socketFd >= 0)
        ::close(socketFd);
    // Clearing sends no expired events, so listeners must not use record pointers after this
    // object is gone.
    table.clear();
}

juce::StringArray SapSdpObject::qualifyingAddresses(const juce::StringArray& hostAddresses)
{
    juce::StringArray out;
    if (hostAddresses.size() < 2)
        return out;
    for (const auto& a : hostAddresses)
    {
        const auto parts = juce::StringArray::fromTokens(a, ".", "");
        if (parts.size() == 4 && parts[0] != "127" && parts[0] != "169" && parts[1] != "254")
            out.add(a);
    }
    return out;
}

bool SapSdpObject::membership(bool join, const juce::String& interfaceAddress)
{
    ip_mreq request {};
    // inet_pton returns 1 only for a well-formed IPv4 address; anything else fails here without
    // touching the socket.
    if (::inet_pton(AF_INET, config.group.toRawUTF8(), &request.imr_multiaddr) != 1
        || ::inet_pton(AF_INET, interfaceAddress.toRawUTF8(), &request.imr_interface) != 1)
        return false;
    return ::setsockopt(socketFd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request, sizeof(request)) == 0;
}

void SapSdpObject::run()
{
    logPrintf("start multicast: receive");
    // The extra byte leaves room for the zero that receiveOne() writes after a datagram of full
    // size.
    uint8_t buffer[datagramBytes + 1];
    while (! threadShouldExit())
    {
        if (socketFd < 0)
        {
            wait(10);
            continue;
        }
        pollfd p { socketFd, POLLIN, 0 };
        // The time limit keeps expiry, drop logging and the exit check going while nothing
        // arrives.
        if (::poll(&p, 1, receiveWaitMs) > 0 && (p.revents & POLLIN) != 0)
            receiveOne(buffer);
        table.expireStale((uint32_t) currentTimeMillis(), *this);
        logDropped(steadyMillis());
    }
    logPrintf("multicast: exit");
}

// Group traffic is taken from every source, datagrams sent to another destination only from the
// listed senders.
bool SapSdpObject::isTakenFrom(const juce::String& source, const juce::String& destination, const Config& config)
{
    return destination == config.group || config.allowedSenders.contains(source);
}

void SapSdpObject::receiveOne(uint8_t* buffer)
{
    sockaddr_in from {};
    iovec data { buffer, (size_t) datagramBytes };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message {};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // recvmsg is used because the destination address arrives in the control data, which a plain
    // receive does not deliver.
    const auto n = ::recvmsg(socketFd, &message, 0);
    if (n <= 0)
    {
        logPrintf("multicast: empty");
        return;
    }
    char text[INET_ADDRSTRLEN] = {};
    juce::String destination;
    for (auto* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        {
            // Copied out because the control data need not be aligned for the structure.
            in_pktinfo info {};
            std::memcpy(&info, CMSG_DATA(c), sizeof(info));
            if (::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof(text)) != nullptr)
                destination = text;
        }
    const juce::String source = ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) != nullptr ? juce::String(text) : juce::String();
    // Checked ahead of the rate limit, so refused datagrams use no tokens and take no place among
    // the tracked senders.
    if (! isTakenFrom(source, destination, config))
    {
        // One line per sender: a flood must not fill the log either.
        if (refusedSenders.size() < maxLoggedSenders && refusedSenders.addIfNotAlreadyThere(source))
            logPrintf("SAP: announcements from %s sent to %s, not to the group, are dropped", source.toRawUTF8(),
                      destination.toRawUTF8());
        return;
    }
    // The limiter's key is the address in host order; logDropped() turns it back for printing. The
    // steady clock keeps the refill independent of changes to the system time.
    if (! senderLimit.take(ntohl(from.sin_addr.s_addr), steadyMillis()))
        return;
    buffer[n] = 0;
    // Uses the same truncated clock as expireStale() in run(); the two must match for the age of a
    // session to be right.
    table.accept(buffer, (size_t) n, (uint32_t) currentTimeMillis(), *this);
}

void SapSdpObject::logDropped(int64_t nowMs)
{
    // Drops keep counting between reports, so each line covers everything since the one before.
    if (nowMs - lastDroppedLog < droppedLogIntervalMs)
        return;
    lastDroppedLog = nowMs;
    for (const auto& [sender, count] : senderLimit.takeDropped())
    {
        in_addr address { htonl(sender) };
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof(text));
        logPrintf("SAP: %llu announcements from %s beyond its rate were dropped", (unsigned long long) count, text);
    }
    if (const auto overTotal = senderLimit.takeDroppedOverTotal(); overTotal > 0)
        logPrintf("SAP: %llu announcements beyond the rate of all senders together were dropped", (unsigned long long) overTotal);
}

// Listeners may keep the pointer until sessionExpired() is called for it, as long as this object
// lives.
void SapSdpObject::announced(SapAnnouncement* announcement)
{
    listeners.call([&](Listener& l) { l.sessionAnnounced(announcement); });
}

void SapSdpObject::expired(SapAnnouncement* announcement)
{
    listeners.call([&](Listener& l) { l.sessionExpired(announcement); });
}

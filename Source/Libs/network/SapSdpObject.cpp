#include "SapSdpObject.h"
#include "Logging.h"
#include "Utilities.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    }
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
    for (const auto& i : joinedInterfaces)
        if (membership(false, i))
            logPrintf("Multicast leave on interface %s", i.toRawUTF8());
    signalThreadShouldExit();
    waitForThreadToExit(-1);
    if (socketFd >= 0)
        ::close(socketFd);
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
    if (::inet_pton(AF_INET, config.group.toRawUTF8(), &request.imr_multiaddr) != 1
        || ::inet_pton(AF_INET, interfaceAddress.toRawUTF8(), &request.imr_interface) != 1)
        return false;
    return ::setsockopt(socketFd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request, sizeof(request)) == 0;
}

void SapSdpObject::run()
{
    logPrintf("start multicast: receive");
    uint8_t buffer[datagramBytes + 1];
    while (! threadShouldExit())
    {
        if (socketFd < 0)
        {
            wait(10);
            continue;
        }
        pollfd p { socketFd, POLLIN, 0 };
        if (::poll(&p, 1, receiveWaitMs) > 0 && (p.revents & POLLIN) != 0)
        {
            const auto n = ::recv(socketFd, buffer, datagramBytes, 0);
            if (n > 0)
            {
                buffer[n] = 0;
                table.accept(buffer, (size_t) n, (uint32_t) currentTimeMillis(), *this);
            }
            else
                logPrintf("multicast: empty");
        }
        table.expireOne((uint32_t) currentTimeMillis(), *this);
    }
    logPrintf("multicast: exit");
}

void SapSdpObject::announced(SapAnnouncement* announcement)
{
    listeners.call([&](Listener& l) { l.sessionAnnounced(announcement); });
}

void SapSdpObject::expired(SapAnnouncement* announcement)
{
    listeners.call([&](Listener& l) { l.sessionExpired(announcement); });
}

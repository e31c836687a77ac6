#pragma once
// Multicast tests run in the private network namespace of PrivateTestNetwork.h: group traffic
// loops back on this machine only, through the second address of its loopback interface.
#include "MulticastSupport.h"
#include "PrivateTestNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace multicasttest
{
using testnetwork::interfaceAddress;
using testnetwork::privateNetwork;
inline constexpr const char* testGroup = "239.192.80.80";

// A UDP port nothing is bound to right now, with the next one free too (reports go to port + 1).
inline int freeUdpPortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof(a);
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        if (port <= 0 || port >= 65535)
            continue;
        UdpMulticastSocket probe;
        if (probe.bindToPort(port + 1))
            return port;
    }
    return 0;
}
}

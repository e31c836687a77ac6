#pragma once
// Multicast tests run in a network namespace of their own, made when the test program
// starts: the loopback interface gets a second address that qualifies for multicast and a
// route for the multicast range, so group traffic loops back on this machine only and the
// host's real interfaces and ports are never touched.
#include "MulticastSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace multicasttest
{
inline constexpr const char* interfaceAddress = "192.168.77.1";
inline constexpr const char* testGroup = "239.192.80.80";

struct PrivateNetwork
{
    bool ready = false;
    std::string problem = "the private network was not set up";
};

inline PrivateNetwork& privateNetwork()
{
    static PrivateNetwork network;
    return network;
}

// Namespaces belong to the thread that makes them and to the threads it starts later, so
// this runs on the main thread before any test starts a thread.
class PrivateNetworkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        auto& network = privateNetwork();
        if (::unshare(CLONE_NEWNET) != 0)
        {
            network.problem = std::string("cannot make a network namespace (") + std::strerror(errno)
                              + "); multicast tests need root or CAP_SYS_ADMIN";
            return;
        }
        const std::string commands = std::string("ip link set lo up && ip link set lo multicast on && ip addr add ")
                                     + interfaceAddress + "/24 dev lo && ip route add 224.0.0.0/4 dev lo";
        if (std::system(commands.c_str()) != 0)
        {
            network.problem = "the 'ip' commands that prepare the test network failed";
            return;
        }
        network.ready = true;
        network.problem.clear();
    }
};

inline const bool environmentRegistered = (::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment), true);

#define REQUIRE_PRIVATE_NETWORK()                                                              \
    do                                                                                         \
    {                                                                                          \
        if (! multicasttest::privateNetwork().ready)                                           \
            GTEST_SKIP() << "no multicast test network: " << multicasttest::privateNetwork().problem; \
    } while (false)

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

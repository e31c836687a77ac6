#pragma once
// Tests that need more than loopback run in a network namespace of their own, made when the
// test program starts: the loopback interface gets a second address that qualifies for
// multicast and a route for the multicast range, so a test can reach this host from an address
// other than 127.0.0.1, and group traffic loops back on this machine only; the host's real
// interfaces and ports are never touched. Including this header makes the namespace; child
// processes started later (a console, a simulator) live in it too.
#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testnetwork
{
inline constexpr const char* interfaceAddress = "192.168.77.1";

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
                              + "); these tests need root or CAP_SYS_ADMIN";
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
}

#define REQUIRE_PRIVATE_NETWORK()                                                              \
    do                                                                                         \
    {                                                                                          \
        if (! testnetwork::privateNetwork().ready)                                             \
            GTEST_SKIP() << "no private test network: " << testnetwork::privateNetwork().problem; \
    } while (false)

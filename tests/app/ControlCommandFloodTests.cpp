// A listed peer console posting large commands on many connections at once (from the test
// network's address), through the real control server and router onto a bus whose listeners
// read every message as the console's tiles and panels do: the message loop keeps running, the
// bus never holds more than a few of the commands, and a command past the size limit is not taken.
#include "FrameworkShutdown.h"
#include "HttpServerObject.h"
#include "JuceTestSupport.h"
#include "MessageRouting.h"
#include "PeerCommands.h"
#include "PrivateTestNetwork.h"
#include "TestSupport.h"
#include "Utilities.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using namespace std::chrono_literals;

namespace
{
const auto* const frameworkShutdown = ::testing::AddGlobalTestEnvironment(new testsupport::FrameworkShutdown());

// A display-options command padded with a list of camera-like entries to about this size.
std::string largeCommand(size_t bytes, int serial)
{
    std::string text = R"({"type":"DisplayOptions","origin":"KavroHD","action":"change","serial":)" + std::to_string(serial)
                       + R"(,"displayVmd":true,"cameras":[)";
    for (int i = 0; text.size() + 80 < bytes; ++i)
        text += R"({"name":"camera )" + std::to_string(i) + R"(","alias_camera_num":)" + std::to_string(i) + R"(,"ptz":false},)";
    return text + "0]}";
}

struct ToRouter : HttpServerObject::Listener
{
    explicit ToRouter(routing::MessageRouter& r) : router(r) {}
    void onHttpCommand(const juce::var& command, int reserved) override { router.onHttpCommand(command, reserved); }
    routing::MessageRouter& router;
};

// What the flood may add to the process's peak memory: a few commands and their parsed values
// (the sanitizer's allocator keeps freed memory aside for a while).
#if defined(__SANITIZE_ADDRESS__)
constexpr long peakRssGrowthLimitKb = 512 * 1024;
#else
constexpr long peakRssGrowthLimitKb = 64 * 1024;
#endif

long peakRssKb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
}

TEST(ControlCommandFlood, LargeCommandsOnEightConnectionsLeaveTheMessageLoopRunning)
{
    REQUIRE_PRIVATE_NETWORK();
    juce::MessageManager::getInstance();

    juce::ActionBroadcaster bus;
    routing::Services services;
    routing::MessageRouter router(bus, services);
    std::vector<std::unique_ptr<BusReader>> readers;
    for (int i = 0; i < 64; ++i)
    {
        readers.push_back(std::make_unique<BusReader>());
        bus.addActionListener(readers.back().get());
    }
    const int port = testsupport::freeLoopbackPort();
    HttpServerObject::Config config;
    config.peerHosts = testnetwork::interfaceAddress;
    HttpServerObject server("httpRcv", port, config);
    ToRouter toRouter(router);
    server.addListener(&toRouter);
    server.start();
    ASSERT_TRUE(testsupport::waitForPort(port, 10s));

    // Far past the largest real command (tens of kilobytes) the body is not read, and nothing
    // reaches the bus; the flood's commands are just within the limit.
    EXPECT_EQ(postCommand(port, largeCommand(300 * 1024, -2)), "");
    const auto body = largeCommand(HttpServerObject::maxBodyBytes - 1024, 0);
    ASSERT_LE(body.size(), HttpServerObject::maxBodyBytes);

    const auto rssBefore = peakRssKb();
    std::atomic<int> answered { 0 }, refused { 0 };
    // Eight senders for three seconds (and 24 commands at least); the message loop runs
    // until they are done and every command has reached every listener.
    const auto floodEnd = std::chrono::steady_clock::now() + 3s;
    std::atomic<int> sendersLeft { 8 };
    std::vector<std::thread> senders;
    for (int c = 0; c < 8; ++c)
        senders.emplace_back([&] {
            while (std::chrono::steady_clock::now() < floodEnd || answered < 24)
            {
                if (postCommand(port, body) == "HTTP/1.0 200 OK")
                    ++answered;
                else
                    ++refused;
                if (std::chrono::steady_clock::now() > floodEnd + 60s)
                    break;
            }
            --sendersLeft;
        });
    const auto fullyDelivered = [&] {
        int least = std::numeric_limits<int>::max();
        for (const auto& r : readers)
            least = std::min(least, r->delivered);
        return least;
    };
    // The commands answered run at most a few ahead of those every listener has read (looked
    // at on the message thread, between deliveries), and the loop keeps its pace.
    struct BacklogWatch : juce::Timer
    {
        std::function<int()> backlog;
        int largest = 0;
        void timerCallback() override { largest = std::max(largest, backlog()); }
    } watch;
    watch.backlog = [&] { return answered.load() - fullyDelivered(); };
    watch.startTimer(10);
    testsupport::LatenessProbe probe;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return sendersLeft == 0 && fullyDelivered() == answered.load(); }, 120000))
        << fullyDelivered() << " of " << answered.load();
    const auto gaps = probe.waits();
    watch.stopTimer();
    for (auto& s : senders)
        s.join();
    const int largestBacklog = watch.largest;

    EXPECT_GE(answered.load(), 24);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_LE(largestBacklog, routing::MessageRouter::maxHttpCommandsInFlight) << answered.load() << " answered";
    EXPECT_TRUE(gaps.within(testsupport::bulkWorkLatenessLimitMs, testsupport::wallWaitLimitMs)) << gaps;
    EXPECT_LT(peakRssKb() - rssBefore, peakRssGrowthLimitKb) << "kB";
    for (const auto& r : readers)
    {
        EXPECT_EQ(r->delivered, answered.load());
        EXPECT_EQ(r->sawAnotherReadersChange, 0) << "each listener reads a value of its own";
    }

    server.stop();
    for (auto& r : readers)
        bus.removeActionListener(r.get());
}

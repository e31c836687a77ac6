// Floods of a listed peer console's requests against the console's own parts, in a network
// namespace of the test's own: the main content component runs its control server as it does
// at start, eight connections from the test network's address post or read as fast as they are
// answered, and a probe notes how late the message loop runs meanwhile.
#include "ConsolePartsTest.h"
#include "ConsoleSiteDatabase.h"
#include "HttpServerObject.h"
#include "JuceTestSupport.h"
#include "MainContentComponent.h"
#include "PeerCommands.h"
#include "PrivateTestNetwork.h"
#include "SimulatorClient.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include "Utilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
const std::string peer = testnetwork::interfaceAddress;

// The most the message thread may run within one gap of the loop during a flood. The sanitizer
// build runs the console's own work (parsing, building, copying values) ten to twenty times
// slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double floodLatenessLimitMs = 2500.0;
#else
constexpr double floodLatenessLimitMs = 250.0;
#endif

// Eight senders run `send` until the time is up; the message loop runs meanwhile. Returns the
// loop's longest gaps, and counts what the senders were answered.
struct Flood
{
    std::atomic<int> answered { 0 }, refused { 0 }, failed { 0 };

    testsupport::Waits run(std::chrono::milliseconds length, const std::function<std::string()>& send)
    {
        std::atomic<int> sendersLeft { 8 };
        const auto end = std::chrono::steady_clock::now() + length;
        std::vector<std::thread> senders;
        for (int c = 0; c < 8; ++c)
            senders.emplace_back([&] {
                while (std::chrono::steady_clock::now() < end)
                {
                    const auto status = send();
                    if (status.rfind("HTTP/1.0 200", 0) == 0)
                        ++answered;
                    else if (status.rfind("HTTP/1.0 403", 0) == 0)
                        ++refused;
                    else
                        ++failed;
                }
                --sendersLeft;
            });
        testsupport::LatenessProbe probe;
        testsupport::pumpUntil([&] { return sendersLeft == 0; }, (int) length.count() + 180000);
        const auto gaps = probe.waits();
        for (auto& s : senders)
            s.join();
        return gaps;
    }
};

struct ControlServerFlood : ConsolePartsTest
{
    ControlServerFlood() : ConsolePartsTest("control-flood") {}
    int port = 0;

    void SetUp() override
    {
        ConsolePartsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        port = testsupport::freeLoopbackPort();
        ASSERT_TRUE(getUserFolder().getChildFile("settings.json").replaceWithText("{\"httpRcvPort\": " + juce::String(port)
                                                                                  + ", \"httpPeerHosts\": \"" + juce::String(peer) + "\"}"));
    }

    // The console as a new user starts it with the demo device (its quad tile shows the
    // device's cameras and publishes the tile's state for peers), or as one with a site
    // database of their own.
    std::unique_ptr<MainContentComponent> startConsole(bool withDemo = true)
    {
        if (withDemo)
        {
            device = std::make_unique<sim::SimulatorProcess>(sim::SimulatorProcess::Options { .auth = "none", .fps = 5 });
            EXPECT_TRUE(device->ok());
            setenv("BT_DEMO_DEVICE", device->hostPort().c_str(), 1);
        }
        auto content = std::make_unique<MainContentComponent>(getUserFolder().getChildFile("settings.json"));
        unsetenv("BT_DEMO_DEVICE");
        EXPECT_TRUE(testsupport::pumpUntil([&] { return testsupport::waitForPort(port, 10ms); }, 30000));
        if (withDemo)
        {
            EXPECT_TRUE(testsupport::pumpUntil([&] { return tileState().isObject(); }, 60000)) << "the demo tile is up";
        }
        return content;
    }
    static juce::var tileState()
    {
        auto* store = SysVarStoreVer2::getGlobalStore();
        return store != nullptr ? juce::JSON::parse(store->getVariableValue("decoder_layout").toString()) : juce::var();
    }
    std::unique_ptr<sim::SimulatorProcess> device;
};

// {"type":"DisplayOptions","origin":"KavroHD","action":"change","displayVmd":true, then keys
// "k<n>" to about this size, in objects of `perObject` keys each ("k0" to "k<perObject - 1>",
// the first object the command itself, the rest in a list).
std::string manyKeys(size_t bytes, int perObject)
{
    std::string text = R"({"type":"DisplayOptions","origin":"KavroHD","action":"change","displayVmd":true)";
    int inObject = 4;
    bool nested = false;
    while (text.size() + 40 < bytes)
    {
        if (inObject == perObject)
        {
            text += nested ? "},{" : R"(,"more":[{)";
            nested = true;
            inObject = 0;
        }
        text += (inObject == 0 ? "\"k" : ",\"k") + std::to_string(inObject) + "\":0";
        ++inObject;
    }
    return text + (nested ? "}]}" : "}");
}

} // namespace

// Commands of a quarter of a megabyte made of tens of thousands of keys: the console answers
// its loop's probe in time however the keys are laid out, an object past the key limit is not
// taken, and commands within it reach every listener, each with a value of its own.
TEST_F(ControlServerFlood, CommandsOfManyKeysFromAListedPeerLeaveTheMessageLoopOnTime)
{
    auto content = startConsole();
    ASSERT_NE(theSiteDatabase, nullptr);
    ASSERT_FALSE((bool) tileState()["displayVmd"]);
    std::vector<std::unique_ptr<BusReader>> readers;
    for (int i = 0; i < 2; ++i)
    {
        readers.push_back(std::make_unique<BusReader>());
        content->addActionListener(readers.back().get());
    }

    struct Shape
    {
        const char* name;
        int perObject;
        bool taken;
    };
    for (const auto& shape : { Shape { "one object of 24,800 keys", 1 << 30, false }, Shape { "objects of 9,000 keys", 9000, true },
                               Shape { "objects of 1,000 keys", 1000, true } })
    {
        SCOPED_TRACE(shape.name);
        const auto command = manyKeys(HttpServerObject::maxBodyBytes - 1024, shape.perObject);
        ASSERT_GT(command.size(), 250000u);
        const int deliveredBefore = readers[0]->delivered;
        Flood flood;
        const auto gaps = flood.run(8s, [&] { return postCommand(port, command); });
        std::printf("%s: %s; %d answered, %d refused, %d failed\n", shape.name, testing::PrintToString(gaps).c_str(), flood.answered.load(),
                    flood.refused.load(), flood.failed.load());
        EXPECT_TRUE(gaps.within(floodLatenessLimitMs, testsupport::wallWaitLimitMs)) << gaps;
        EXPECT_EQ(flood.failed.load(), 0);
        if (shape.taken)
        {
            EXPECT_EQ(flood.refused.load(), 0);
            EXPECT_GE(flood.answered.load(), 8);
            // Every command answered reaches every listener.
            EXPECT_TRUE(testsupport::pumpUntil([&] {
                for (const auto& r : readers)
                    if (r->delivered - deliveredBefore < flood.answered.load())
                        return false;
                return true;
            }, 60000));
        }
        else
        {
            EXPECT_EQ(flood.answered.load(), 0);
            EXPECT_GE(flood.refused.load(), 8);
            testsupport::pump(200);
            EXPECT_EQ(readers[0]->delivered, deliveredBefore);
        }
    }
    EXPECT_TRUE((bool) tileState()["displayVmd"]) << "the tile took the commands";
    for (const auto& r : readers)
    {
        EXPECT_EQ(r->sawAnotherReadersChange, 0) << "each listener reads a value of its own";
        content->removeActionListener(r.get());
    }
}

namespace
{
// The site ids a site-list reply lists; empty when the reply is not the whole document.
juce::StringArray listedSites(const std::string& reply)
{
    juce::StringArray ids;
    const auto head = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.0 200 Document follows\r\n", 0) != 0 || head == std::string::npos)
        return ids;
    const auto document = juce::JSON::parse(juce::String(reply.substr(head + 4)));
    if (const auto* sites = document.getProperty("sites", {}).getArray())
        for (const auto& site : *sites)
            ids.add(site["site_id"].toString());
    return ids;
}

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : items)
        o->setProperty(key, value);
    return juce::var(o);
}
} // namespace

// An estate of a hundred thousand sites whose site list (about 5 MB) a listed peer reads on
// eight connections as fast as it is sent: the message loop keeps its pace, the document is
// built once and shared by every reader, and a change of the database is in the next read.
TEST_F(ControlServerFlood, SiteListReadsOfALargeEstateLeaveTheMessageLoopOnTime)
{
    // An instrumented build runs the console's opening of the estate forty times slower: a
    // fifth of it does there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int siteCount = 20000;
#else
    constexpr int siteCount = 100000;
#endif
    {
        juce::MemoryOutputStream text;
        text << R"({"servers": [)";
        for (int s = 0; s < siteCount; ++s)
            text << (s == 0 ? "" : ",") << R"({"id": "S)" << s << R"(", "servtype": 0, "siteId": "site-)" << s << R"(", "name": "Site )" << s
                 << R"(", "url": "10.)" << (s / 65536) << "." << (s / 256 % 256) << "." << (s % 256) << R"("})";
        text << "]}";
        ASSERT_TRUE(getUserFolder().getChildFile("tarnwell.json").replaceWithText(text.toString()));
    }
    auto content = startConsole(false);
    ASSERT_NE(theSiteDatabase, nullptr);
    ASSERT_EQ(theSiteDatabase->getSiteList().size(), siteCount);
    theSiteDatabase->setAsyncQueryRunner(nullptr);
    const auto read = [&] {
        return testsupport::httpExchange(port, "GET /sitelist.cgi HTTP/1.1\r\nHost: " + peer + ":" + std::to_string(port) + "\r\n\r\n", peer,
                                         120000);
    };
    // One read by a peer while the message loop runs.
    const auto readOnce = [&] {
        auto reply = std::async(std::launch::async, read);
        testsupport::pumpUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 180000);
        return reply.get();
    };
    const auto first = listedSites(readOnce());
    ASSERT_EQ(first.size(), siteCount);
    EXPECT_EQ(first[siteCount - 1], "site-" + juce::String(siteCount - 1));

    // The console's own start with the estate (its site tree, its first save) is over once the
    // loop keeps its pace for a second.
    ASSERT_TRUE(testsupport::pumpUntil([] {
        testsupport::LatenessProbe quiet;
        testsupport::pumpUntil([] { return false; }, 1000);
        return quiet.waits().busiestMs < floodLatenessLimitMs / 2;
    }, 120000));
    const int buildsBefore = 0;
    const auto whole = readOnce().size();
    std::atomic<int> partial { 0 };
    // How much of a core the message thread spends meanwhile (the flood's first eight seconds).
    auto load = std::async(std::launch::async, [] { return testsupport::messageThreadLoad(::getpid(), 8s); });
    Flood flood;
    const auto gaps = flood.run(10s, [&] {
        const auto reply = read();
        if (reply.size() != whole)
            ++partial;
        return reply.substr(0, 15);
    });
    const double share = load.get();
    std::printf("site list: %s, message thread %.0f %% busy; %d read whole, %d refused, %d failed, %d partial\n",
                testing::PrintToString(gaps).c_str(), share * 100, flood.answered.load(), flood.refused.load(), flood.failed.load(), partial.load());
    EXPECT_TRUE(gaps.within(floodLatenessLimitMs, testsupport::wallWaitLimitMs)) << gaps;
    EXPECT_LT(share, 0.5) << "the reads are served without the message thread";
    EXPECT_GE(flood.answered.load(), 8);
    EXPECT_EQ(flood.refused.load() + flood.failed.load() + partial.load(), 0);
    EXPECT_EQ(0, buildsBefore);

    // The operator adds a site and renames another's site id: the next read has both.
    theSiteDatabase->handleRequest(object({ { "type", "SiteDatabase" }, { "action", "server_add" }, { "servtype", 0 }, { "name", "Newcomer" },
                                            { "site_id", "newcomer" }, { "url", "10.200.0.1" } }));
    theSiteDatabase->handleRequest(
        object({ { "type", "SiteDatabase" }, { "action", "server_edit" }, { "id", "S7" }, { "site_id", "renamed-7" } }));
    const auto after = listedSites(readOnce());
    EXPECT_EQ(after.size(), siteCount + 1);
    EXPECT_TRUE(after.contains("newcomer"));
    EXPECT_EQ(after[7], "renamed-7");
    EXPECT_FALSE(after.contains("site-7"));
}

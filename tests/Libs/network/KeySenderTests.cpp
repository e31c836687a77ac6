#include "HttpSendKeysObject.h"
#include "NetworkTestSupport.h"
#include "SendKeysObject.h"
#include "SimulatorClient.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{
class KeySenders : public ::testing::Test
{
protected:
    void SetUp() override { NetworkTimings::setDefaults(shortTimings()); }
    void TearDown() override { NetworkTimings::setDefaults(NetworkTimings {}); }
    LogCapture log;
};

juce::var key(int code)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("uvk_code", code);
    return juce::var(o);
}

// The exact bytes of a recorded body.
std::vector<uint8_t> bodyBytes(const juce::var& recorded)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString(recorded["body_hex"].toString());
    return { static_cast<const uint8_t*>(bytes.getData()), static_cast<const uint8_t*>(bytes.getData()) + bytes.getSize() };
}

juce::Array<juce::var> postsWithBody(const sim::SimulatorProcess& device, const std::string& path)
{
    juce::Array<juce::var> out;
    for (const auto& r : device.requestsTo(path))
        if (r["method"].toString() == "POST" && r["body_hex"].toString().isNotEmpty())
            out.add(r);
    return out;
}
}

TEST(SendKeysBaseObject, KeyRecordIsTheLowThreeBytesThenTheMarker)
{
    EXPECT_EQ(keyRecord(key(0x7F123456)), (std::array<uint8_t, 4> { 0x56, 0x34, 0x12, 0x20 }));
    EXPECT_EQ(keyRecord(key(0x41)), (std::array<uint8_t, 4> { 0x41, 0x00, 0x00, 0x20 }));
}

TEST_F(KeySenders, HttpKeysStreamInOrderInOnePostThatEndsWhenKeysStop)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    {
        HttpSendKeysObject sender;
        sender.setHost(juce::String(device.hostPort()), 0);
        sender.setUsername("admin");
        sender.setPassword("admin");
        sender.addKey(key(0x010203));
        sender.addKey(key(0x000041));
        // The third key comes while the POST is open.
        ASSERT_TRUE(eventually([&] { return log.contains("HttpSendKeysObject: Connecting"); }, 8s)) << log.dump();
        sender.addKey(key(0x7F0A0B));
        ASSERT_TRUE(eventually([&] { return ! postsWithBody(device, "/keyin.cgi").isEmpty(); }, 8s)) << log.dump();
        // The device answers the authenticated POST once it has its whole body.
        ASSERT_TRUE(eventually([&] { return log.contains("Response_Code 200"); }, 8s)) << log.dump();
    }
    const auto posts = postsWithBody(device, "/keyin.cgi");
    ASSERT_GE(posts.size(), 1);
    // The authenticated POST carries every key, each as its record, in the order given.
    EXPECT_EQ(bodyBytes(posts.getLast()), (std::vector<uint8_t> { 0x03, 0x02, 0x01, 0x20, 0x41, 0x00, 0x00, 0x20, 0x0B, 0x0A, 0x7F, 0x20 }));
    EXPECT_TRUE(log.contains("HttpSendKeysObject NS_Timeout"));
    EXPECT_TRUE(log.contains("HttpSendKeysObject Terminating"));
}

TEST_F(KeySenders, HttpKeysAfterAnEndedPostOpenANewOne)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    HttpSendKeysObject sender;
    sender.setHost(juce::String(device.hostPort()), 0);
    sender.setUsername("admin");
    sender.setPassword("admin");
    sender.addKey(key(1));
    ASSERT_TRUE(eventually([&] { return log.contains("Response_Code 200"); }, 8s));
    const auto first = postsWithBody(device, "/keyin.cgi").size();
    EXPECT_EQ(bodyBytes(postsWithBody(device, "/keyin.cgi").getLast()), (std::vector<uint8_t> { 1, 0, 0, 0x20 }));
    sender.addKey(key(2));
    ASSERT_TRUE(eventually([&] { return postsWithBody(device, "/keyin.cgi").size() > first; }, 8s));
    EXPECT_EQ(bodyBytes(postsWithBody(device, "/keyin.cgi").getLast()), (std::vector<uint8_t> { 2, 0, 0, 0x20 }));
}

TEST_F(KeySenders, KeysWithoutAHostAreDropped)
{
    HttpSendKeysObject http;
    SendKeysObject tcp;
    http.addKey(key(1));
    tcp.addKey(key(1));
    EXPECT_EQ(log.matching("addkey Host empty").size(), 2u);
}

TEST_F(KeySenders, TcpKeysGoInOrderOnOneConnectionThatClosesWhenIdle)
{
    const int keysPort = testsupport::freeLoopbackPort();
    sim::SimulatorProcess device({ .extraArgs = { "--keys-port", std::to_string(keysPort) } });
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(testsupport::waitForPort(keysPort, 5s));
    SendKeysObject sender;
    sender.setPort(keysPort);
    sender.setHost(juce::String(device.hostPort()), 0);   // the web port is not the key port
    sender.addKey(key(0x0A0B0C));
    sender.addKey(key(0x000001));
    auto records = [&] { return juce::JSON::parse(juce::String(device.control("/sim/keys"))); };
    ASSERT_TRUE(eventually([&] { return records().size() == 2; }, 5s)) << log.dump();
    EXPECT_EQ(records()[0]["record"].toString(), juce::String("0c0b0a20"));
    EXPECT_EQ(records()[1]["record"].toString(), juce::String("01000020"));
    EXPECT_EQ((int) records()[0]["connection"], (int) records()[1]["connection"]);
    EXPECT_EQ(log.matching("sendKeys connect to").size(), 1u);
    EXPECT_TRUE(eventually([&] { return log.contains("sendKeys close connection"); }, 15s));

    // The next key opens a new connection.
    sender.addKey(key(0x000002));
    ASSERT_TRUE(eventually([&] { return records().size() == 3; }, 5s));
    EXPECT_EQ((int) records()[2]["connection"], (int) records()[0]["connection"] + 1);
}

TEST_F(KeySenders, TcpConnectFailureDropsTheKeyAndTheNextOneTriesAgain)
{
    SendKeysObject sender;
    sender.setPort(testsupport::freeLoopbackPort());
    sender.setHost("127.0.0.1", 0);
    sender.addKey(key(1));
    ASSERT_TRUE(eventually([&] { return log.contains("sendKeys connect error"); }, 8s));
    sender.addKey(key(2));
    EXPECT_TRUE(eventually([&] { return log.matching("sendKeys connect error").size() == 2; }, 8s));
}

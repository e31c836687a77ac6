// The telemetry link against the device simulator: the HTTP test decides the transport once
// per address or credential change, and the HTTP transport streams codes to "/telem.cgi".
#include "NetworkSupport.h"
#include "TelemetryLink.h"
#include "TelemetryLinkHttp.h"
#include "TelemetryTestSupport.h"

#include <SimulatorClient.h>
#include <gtest/gtest.h>

namespace
{
// Every log line written while it lives, without the time prefix.
class Lines : public juce::Logger
{
public:
    Lines() { juce::Logger::setCurrentLogger(this); }
    ~Lines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock held(lock);
        lines.add(message.fromFirstOccurrenceOf(" :", false, false));
    }
    juce::StringArray all() const
    {
        const juce::ScopedLock held(lock);
        return lines;
    }
    bool waitFor(const juce::String& line) const
    {
        return testsupport::waitFor([&] { return all().contains(line); }, std::chrono::seconds(15));
    }

private:
    juce::CriticalSection lock;
    juce::StringArray lines;
};

// The bodies of the authorised POSTs to "/telem.cgi", in order.
juce::StringArray postBodies(const sim::SimulatorProcess& device)
{
    juce::StringArray bodies;
    for (const auto& r : device.requestsTo("/telem.cgi"))
        if (r["method"].toString() == "POST" && r["headers"].hasProperty("Authorization"))
            bodies.add(r["body"].toString());
    return bodies;
}

// One per transport choice: the client's first try goes without credentials.
int countTests(const sim::SimulatorProcess& device)
{
    int n = 0;
    for (const auto& r : device.requestsTo("/telem.cgi?connectiontype=test"))
        if (! r["headers"].hasProperty("authorization") && ! r["headers"].hasProperty("Authorization"))
            ++n;
    return n;
}
}

TEST(TelemetryDevice, DeviceWithoutHttpTelemetryIsTestedOnceThenUdp)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    TelemetryUdpPeer peer;
    ASSERT_TRUE(peer.bound);

    TelemetryLink link;
    link.setUrl(device.hostPort());
    link.setUsername("admin");
    link.setPassword("admin");
    link.setUdpPort(peer.port);
    link.setCamera(3);
    link.gotoPreset(1);
    link.stop();
    EXPECT_EQ(peer.next(), "*203~~*901~~");
    EXPECT_EQ(peer.next(), "*203~~#~~");
    EXPECT_TRUE(link.usesUdp());
    EXPECT_EQ(countTests(device), 1);

    link.setPassword("admin");
    link.stop();
    EXPECT_EQ(peer.next(), "*203~~#~~");
    EXPECT_EQ(countTests(device), 2);
}

// A device that takes the test request and never answers holds nobody: the codes sent
// meanwhile return at once and follow, in order, by UDP once the test has given up.
TEST(TelemetryDevice, ASilentDeviceHoldsNoSenderAndItsCodesFollowTheTest)
{
    NetworkTimings shortTest = NetworkTimings::defaults();
    shortTest.requestFirstDataMs = 1000;
    NetworkTimings::setDefaults(shortTest);
    testsupport::SilentDevice device;
    TelemetryUdpPeer peer;
    ASSERT_TRUE(peer.bound);
    {
        TelemetryLink link;
        link.setUrl(juce::String(device.hostPort()));
        link.setUdpPort(peer.port);
        link.setCamera(2);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(link.gotoPreset(4), 0);
        EXPECT_EQ(link.stop(), 0);
        // Half the time a sender that waited for the silent device's test would take at least.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(shortTest.requestFirstDataMs / 2))
            << "the senders never wait for the test";
        ASSERT_TRUE(testsupport::waitFor([&] { return device.requests("GET /telem.cgi?connectiontype=test") == 1; }, std::chrono::seconds(10)));
        EXPECT_FALSE(link.usesHttp() || link.usesUdp());
        EXPECT_EQ(peer.next(5000), "*202~~*904~~");
        EXPECT_EQ(peer.next(), "*202~~#~~");
        EXPECT_TRUE(link.usesUdp());

        // A new address drops the transport without waiting for a test under way.
        link.setUrl(juce::String(device.hostPort()));
        link.stop();
        ASSERT_TRUE(testsupport::waitFor([&] { return device.requests("GET /telem.cgi?connectiontype=test") == 2; }, std::chrono::seconds(10)));
        const auto dropped = std::chrono::steady_clock::now();
        link.setUrl({});
        EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::milliseconds(shortTest.requestFirstDataMs / 2));
    }
    NetworkTimings::setDefaults(NetworkTimings {});
}

TEST(TelemetryDevice, DeviceAnsweringTheTestGetsTheCodesInOnePostBody)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/telem.cgi" }, { "body", "OK" } });

    TelemetryLink link;
    link.setUrl(device.hostPort());
    link.setUsername("admin");
    link.setPassword("admin");
    link.setCamera(5);
    EXPECT_EQ(link.gotoPreset(3), 0);
    // The test request answers on its own thread; the code waits for it and goes first.
    EXPECT_TRUE(testsupport::waitFor([&] { return link.usesHttp(); }, std::chrono::seconds(10)));
    EXPECT_EQ(link.sendSwitch(1), 0);
    EXPECT_EQ(link.sendMove(7), 0);

    const juce::String expected = "*205~~*903~~*811001*205~~l4~~";
    juce::String body;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            body.clear();
            for (const auto& r : device.requestsTo("/telem.cgi"))
                if (r["method"].toString() == "POST" && r["headers"].hasProperty("Authorization"))
                    body << r["body"].toString();
            return body.length() >= expected.length();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(body, expected);
    EXPECT_EQ(countTests(device), 1);
}

// The sender's own states: each POST's body ends after idle time and the device's success
// answer keeps it sending; the commands of one POST go back to back, authenticated by Digest
// with the body sent again.
TEST(TelemetryHttpSender, StreamsEveryPostAndKeepsSendingAfterEachAnswer)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/telem.cgi" }, { "body", "OK" }, { "count", "10" } });
    Lines log;
    HttpTelemObject sender;
    sender.setIdleEndMs(200);
    sender.host = juce::String(device.hostPort());
    sender.setUsername("admin");
    sender.setPassword("admin");
    sender.addCommand("*203~~");
    sender.addCommand("*901~~");
    ASSERT_TRUE(testsupport::waitFor([&] { return postBodies(device).size() == 1; }, std::chrono::seconds(15)));
    EXPECT_EQ(postBodies(device)[0], "*203~~*901~~");
    ASSERT_TRUE(log.waitFor("Header: HTTP/1.1 200 OK")) << log.all().joinIntoString("\n");

    sender.addCommand("l4~~");
    ASSERT_TRUE(testsupport::waitFor([&] { return postBodies(device).size() == 2; }, std::chrono::seconds(15)))
        << log.all().joinIntoString("\n");
    EXPECT_EQ(postBodies(device)[1], "l4~~");
    EXPECT_EQ(sender.responseCode(), 200);

    // Connect and Starting once, then one "Connecting" per POST.
    juce::StringArray lines;
    for (const auto& l : log.all())
        if (! l.startsWith("Header:") || l.startsWith("Header: HTTP/"))
            lines.add(l);
    const juce::String url = "HttpTelemObject: http://" + juce::String(device.hostPort()) + "/telem.cgi";
    juce::StringArray expected { "HttpTelemObject: Connect", url, "NetworkObject RESPONSE_CODE 0", "HttpTelemObject: Connecting",
                                 "Header: HTTP/1.1 401 Unauthorized",
                                 "HttpTelemObject: " + juce::String(device.hostPort()) + " asks for a Digest login; it gets no weaker one from now on",
                                 "Header: HTTP/1.1 200 OK", "HttpTelemObject: Connecting" };
    for (int i = 0; i < expected.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << lines.joinIntoString("\n");
}

// What stops the sender for good: an answer other than success, a device that hangs up
// without answering, and no device at all.
TEST(TelemetryHttpSender, ErrorsStopTheSenderWithTheirLogLine)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> rule;
        bool listening;
        const char* line;
    };
    const Case cases[] = {
        { "refused", { { "path", "/telem.cgi" }, { "status", "404" } }, true, "HttpTelemObject Response_Code 404" },
        { "hang-up", { { "path", "/telem.cgi" }, { "hangup", "1" } }, true, "Error GOT NOTHING 52 Server returned nothing (no headers, no data)" },
        { "no device", {}, false, "Error 7 Couldn't connect to server" },
    };
    for (const auto& c : cases)
    {
        sim::SimulatorProcess device;
        ASSERT_TRUE(device.ok());
        device.addRule(c.rule);
        Lines log;
        HttpTelemObject sender;
        sender.setIdleEndMs(100);
        sender.host = c.listening ? juce::String(device.hostPort()) : "127.0.0.1:" + juce::String(testsupport::freeLoopbackPort());
        sender.setUsername("admin");
        sender.setPassword("admin");
        sender.addCommand("*203~~");
        ASSERT_TRUE(log.waitFor("HttpTelemObject: stopped, later commands are dropped")) << c.name << "\n" << log.all().joinIntoString("\n");
        EXPECT_TRUE(log.all().contains(c.line)) << c.name << "\n" << log.all().joinIntoString("\n");
        EXPECT_EQ(log.all().indexOf(c.line) + 1, log.all().indexOf("HttpTelemObject: stopped, later commands are dropped")) << c.name;
    }
}

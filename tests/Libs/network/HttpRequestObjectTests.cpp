#include "DigestLogins.h"
#include "HttpRequestObject.h"
#include "NetworkTestSupport.h"
#include "SimulatorClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
class HttpRequestAgainstSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetworkTimings::setDefaults(shortTimings());
        network::setTrustedCaFile({});
    }
    void TearDown() override
    {
        NetworkTimings::setDefaults(NetworkTimings {});
        network::setTrustedCaFile({});
    }
    LogCapture log;
};

juce::String hostOf(const sim::SimulatorProcess& device) { return juce::String(device.hostPort()); }
}

TEST_F(HttpRequestAgainstSimulator, AuthenticatesWithBasicAndDigestAndLearnsTheRealm)
{
    for (const char* mode : { "basic", "digest" })
    {
        SCOPED_TRACE(mode);
        sim::SimulatorProcess::Options o;
        o.auth = mode;
        o.user = "op";
        o.password = "pw";
        sim::SimulatorProcess device(o);
        ASSERT_TRUE(device.ok());

        HttpRequestObject good(hostOf(device), "op", "pw", false);
        EXPECT_EQ(good.performRequest("/variable.cgi?variable=sw_version", 5), juce::String("4.50(2817)"));
        EXPECT_EQ(good.responseCode(), 200);
        EXPECT_EQ(good.realm(), juce::String("Remote Users"));
        const auto recorded = device.requestsTo("/variable.cgi");
        ASSERT_FALSE(recorded.isEmpty());
        EXPECT_TRUE(recorded.getLast()["headers"]["Authorization"].toString().startsWithIgnoreCase(mode));

        HttpRequestObject bad(hostOf(device), "op", "nope", false);
        EXPECT_EQ(bad.performRequest("/display_pic.cgi?cam=1", 5), juce::String());
        EXPECT_EQ(bad.responseCode(), 401);
        EXPECT_EQ(bad.realm(), juce::String("Video HTTP"));
    }
    EXPECT_TRUE(log.contains("HttpRequestObject error 401 from 127.0.0.1:"));
}

TEST_F(HttpRequestAgainstSimulator, HttpsTrustsTheTestCaAndRefusesAnUnknownOne)
{
    sim::SimulatorProcess::Options o;
    o.https = true;
    sim::SimulatorProcess device(o);
    ASSERT_TRUE(device.ok());
    const juce::String host(device.tlsHostPort());

    network::setTrustedCaFile(device.caFile());
    HttpRequestObject trusted(host, "admin", "admin", true);
    EXPECT_TRUE(trusted.performRequest("/camlist.cgi", 5).contains("camlist_version"));
    EXPECT_TRUE(log.contains("HttpRequestObject: Using https protocol"));
    EXPECT_TRUE((bool) device.requestsTo("/camlist.cgi").getLast()["tls"]);

    network::setTrustedCaFile({});   // the system's store does not know the test CA
    HttpRequestObject refused(host, "admin", "admin", true);
    EXPECT_EQ(refused.performRequest("/camlist.cgi", 5), juce::String());
    EXPECT_EQ(refused.responseCode(), 0);
    EXPECT_TRUE(refused.errorText().containsIgnoreCase("certificate") || refused.errorText().containsIgnoreCase("SSL"))
        << refused.errorText();
}

TEST_F(HttpRequestAgainstSimulator, ErrorStatusesGiveNoReplyAndKeepTheirCode)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    struct Case
    {
        const char* status;
        bool emptyBody;
    };
    for (const auto& c : { Case { "403", false }, Case { "404", true }, Case { "404", false }, Case { "503", false }, Case { "302", false } })
    {
        SCOPED_TRACE(std::string(c.status) + (c.emptyBody ? " empty" : ""));
        device.addRule({ { "path", "/camlist.cgi" }, { "status", c.status }, { "count", "2" }, { "empty", c.emptyBody ? "1" : "0" } });
        HttpRequestObject request(hostOf(device), "admin", "admin", false);
        EXPECT_EQ(request.performRequest("/camlist.cgi", 5), juce::String());
        EXPECT_EQ(request.responseCode(), std::atoi(c.status));
        EXPECT_EQ(request.fetch("/camlist.cgi"), 0);
        EXPECT_EQ(request.responseCode(), std::atoi(c.status));
    }
}

TEST_F(HttpRequestAgainstSimulator, FetchDeliversTheExactReplyBytes)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    HttpRequestObject request(hostOf(device), "admin", "admin", false);
    const int size = request.fetch("/camlist.cgi");
    ASSERT_GT(size, 100);
    std::string bytes((size_t) size, '\0');
    EXPECT_EQ(request.readReply(bytes.data(), size), size);
    EXPECT_EQ(bytes.rfind("{\"camlist_version\"", 0), 0u);
    EXPECT_EQ(bytes.back(), '}');

    device.addRule({ { "path", "/events.cgi" }, { "status", "200" }, { "empty", "1" }, { "count", "2" } });
    EXPECT_EQ(request.fetch("/events.cgi"), 0) << "a 200 without a body";
    EXPECT_EQ(request.performRequest("/events.cgi", 5), juce::String());
}

// An address from a layout, a site or a map that leads back to the console's own control
// server is never asked: the console would send itself a request it did not mean to.
TEST_F(HttpRequestAgainstSimulator, NoTransferReachesTheConsolesOwnControlPort)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const auto port = juce::String(device.hostPort()).fromLastOccurrenceOf(":", false, false);
    network::setOwnControlPort(port.getIntValue());
    for (const auto& host : { juce::String(device.hostPort()), "localhost:" + port, "[::ffff:127.0.0.1]:" + port, "[::ffff:7f00:1]:" + port })
    {
        SCOPED_TRACE(host);
        HttpRequestObject request(host, "admin", "admin", false);
        EXPECT_EQ(request.performRequest("/console_control.cgi?%7B%7D", 5), juce::String());
        EXPECT_EQ(request.fetch("/camlist.cgi"), 0);
        request.postRequest("/console_control.cgi", "{}", 5);
    }
    EXPECT_TRUE(device.requestsTo("/console_control.cgi").isEmpty());
    EXPECT_TRUE(device.requestsTo("/camlist.cgi").isEmpty());
    EXPECT_TRUE(log.contains("A transfer to this console's own control server (")) << log.dump();

    // Another port of this host is asked as ever.
    network::setOwnControlPort(port.getIntValue() + 1);
    HttpRequestObject request(hostOf(device), "admin", "admin", false);
    EXPECT_GT(request.fetch("/camlist.cgi"), 100);
    network::setOwnControlPort(0);
}

TEST_F(HttpRequestAgainstSimulator, SilenceAndMidReplyStallEndTheTransferAsFailures)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const auto t = shortTimings();

    device.addRule({ { "path", "/camlist.cgi" }, { "silence", "0" }, { "count", "1" } });
    HttpRequestObject silent(hostOf(device), "admin", "admin", false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.performRequest("/camlist.cgi", 5), juce::String());
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(t.requestFirstDataMs - 100));
    EXPECT_LT(elapsed, std::chrono::milliseconds(t.requestFirstDataMs + 3000));
    EXPECT_FALSE(silent.errorText().isEmpty());

    // A reply cut off by a stall is a failure even though its status line said 200.
    device.addRule({ { "path", "/variable.cgi" }, { "stall_after", "3" }, { "count", "1" } });
    HttpRequestObject stalled(hostOf(device), "admin", "admin", false);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(stalled.performRequest("/variable.cgi?variable=sw_version", 5), juce::String());
    elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(t.stallMs - 100));
    EXPECT_NE(stalled.responseCode(), 200);

    device.addRule({ { "path", "/events.cgi" }, { "close_after", "4" }, { "body", "0123456789" }, { "count", "1" } });
    HttpRequestObject cut(hostOf(device), "admin", "admin", false);
    EXPECT_EQ(cut.performRequest("/events.cgi", 5), juce::String());
}

TEST_F(HttpRequestAgainstSimulator, CancelFromAnotherThreadEndsTheWait)
{
    NetworkTimings slow = shortTimings();
    slow.requestFirstDataMs = 20000;
    NetworkTimings::setDefaults(slow);
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/camlist.cgi" }, { "silence", "0" } });

    HttpRequestObject request(hostOf(device), "admin", "admin", false);
    // Cancelled while the device holds the request. The transfer ends at once, not when
    // libcurl next looks at its progress (about every 200 ms while the device is silent):
    // owners cancel and then wait for the request's thread.
    std::atomic<int64_t> cancelledAt { 0 };
    std::thread canceller([&] {
        eventually([&] { return ! device.requestsTo("/camlist.cgi").isEmpty(); });
        cancelledAt = network::monotonicMillis();
        request.cancel();
    });
    EXPECT_EQ(request.performRequest("/camlist.cgi", 5), juce::String());
    const auto returnedAt = network::monotonicMillis();
    canceller.join();
    EXPECT_LT(returnedAt - cancelledAt.load(), 100);
    EXPECT_EQ(request.performRequest("/camlist.cgi", 5), juce::String()) << "no request after a cancel";
    EXPECT_EQ(request.fetch("/camlist.cgi"), 0);
}

TEST_F(HttpRequestAgainstSimulator, PostSendsTheBodyButLogsOnlyPathAndLength)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    HttpRequestObject request(hostOf(device), "admin", "admin", false);
    const juce::String body = "{\"user\":\"op\",\"pass_menu\":\"topsecret\"}";
    request.postRequest("/console_control.cgi?user=op&password=hunter2", body, 5);

    const auto recorded = device.requestsTo("/console_control.cgi");
    ASSERT_FALSE(recorded.isEmpty());
    EXPECT_EQ(recorded.getLast()["method"].toString(), juce::String("POST"));
    EXPECT_EQ(recorded.getLast()["body"].toString(), body);

    EXPECT_FALSE(log.contains("topsecret")) << log.dump();
    EXPECT_FALSE(log.contains("hunter2")) << log.dump();
    EXPECT_TRUE(log.contains("HttpRequestObject Post Request /console_control.cgi?user=op&password=*** to 127.0.0.1:"));
    EXPECT_TRUE(log.contains("HttpRequestObject Post body of " + std::to_string(body.getNumBytesAsUTF8()) + " bytes"));
}

// A site set to Digest logins only (as every site added is, by default) posts to devices and
// peer consoles that ask no login as well as to those that ask for one: the device takes the
// command once, with its whole body, whatever it asks and whatever the login allowed.
TEST_F(HttpRequestAgainstSimulator, APostArrivesOnceAndWholeWithOrWithoutALoginAsked)
{
    struct Case
    {
        const char* auth;
        bool digestOnly;
    };
    for (const auto& c : { Case { "none", true }, Case { "none", false }, Case { "digest", true }, Case { "digest", false } })
    {
        SCOPED_TRACE(std::string(c.auth) + (c.digestOnly ? ", Digest logins only" : ", any login"));
        sim::SimulatorProcess::Options o;
        o.auth = c.auth;
        sim::SimulatorProcess device(o);
        ASSERT_TRUE(device.ok());
        const int owner = 0;
        if (c.digestOnly)
            credentials::addDigestOnlyDevice(&owner, credentials::endpointOf(hostOf(device), false), false);

        // Past the size at which libcurl waits for "100 Continue" before the body.
        const juce::String body = "{\"type\":\"PluginModeChange\",\"origin\":\"KavroHD\",\"action\":\"change\",\"mode\":3,\"pad\":\""
                                  + juce::String::repeatedString("x", 2000) + "\"}";
        HttpRequestObject request(hostOf(device), "admin", "admin", false);
        request.postRequest("/console_control.cgi", body, 5);
        credentials::setDigestOnlyDevices(&owner, {});

        EXPECT_EQ(request.responseCode(), 200);
        // What the device took: every request without a login when it asks none, else those
        // that carried one.
        juce::StringArray taken;
        for (const auto& r : device.requestsTo("/console_control.cgi"))
        {
            if (std::string(c.auth) == "none" || r["headers"]["Authorization"].toString().startsWith("Digest"))
                taken.add(r["body"].toString());
            // What a peer console's control server refuses as a web page's.
            EXPECT_FALSE(r["headers"].hasProperty("Origin"));
            EXPECT_FALSE(r["headers"].hasProperty("Sec-Fetch-Site"));
        }
        ASSERT_EQ(taken.size(), 1) << taken.joinIntoString(" | ").substring(0, 300);
        EXPECT_EQ(taken[0], body);
    }
}

TEST(HttpRequestObject, ReadsTheRealmOfAHeaderLine)
{
    struct Case
    {
        const char* line;
        bool found;
        const char* realm;
    };
    const Case cases[] = {
        { "WWW-Authenticate: Digest realm=\"Video HTTP\", qop=\"auth\"", true, "Video HTTP" },
        { "WWW-Authenticate: Basic realm=\"Remote Users\"", true, "Remote Users" },
        { "WWW-Authenticate: Basic realm= \"Menu Configuration\"", true, "Menu Configuration" },
        { "WWW-Authenticate: Basic realm=none", true, "" },
        { "WWW-Authenticate: Basic realm=(x)\"y\"", true, "" },
        { "Content-Type: text/html", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        juce::String realm = "unchanged";
        EXPECT_EQ(HttpRequestObject::realmFromHeaderLine(c.line, realm), c.found);
        EXPECT_EQ(realm, c.found ? juce::String(c.realm) : juce::String("unchanged"));
    }
}

TEST(NetworkLog, RedactsPasswordsInPathsAndUrls)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "/variable.cgi?variable=x", "/variable.cgi?variable=x" },
        { "/set.cgi?user=a&pass=b&x=1", "/set.cgi?user=a&pass=***&x=1" },
        { "/set.cgi?PASSWORD=b", "/set.cgi?PASSWORD=***" },
        { "/set.cgi?pass_menu=b&pass_video=c", "/set.cgi?pass_menu=***&pass_video=***" },
        { "/a?bypass=1", "/a?bypass=1" },
        { "https://op:secret@10.0.0.1:443/a?b=1", "https://op:***@10.0.0.1:443/a?b=1" },
        { "http://10.0.0.1/a?x=a@b", "http://10.0.0.1/a?x=a@b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(network::redactForLog(c.in), juce::String(c.out)) << c.in;
}

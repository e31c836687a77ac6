#include "NetworkObject.h"
#include "HttpRequestObject.h"
#include "NetworkTestSupport.h"
#include "SimulatorClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace
{
class Recorder : public NetworkObject::Listener
{
public:
    explicit Recorder(NetworkObject& o) : object(o), testThread(std::this_thread::get_id()) {}

    void packetArrived(StreamPacket* packet) override
    {
        std::lock_guard<std::mutex> held(lock);
        ++packets;
        lastType = packet->type;
        lastChannel = packet->channel;
        lastLength = packet->length;
    }
    void onNetworkChangeEvent() override
    {
        std::lock_guard<std::mutex> held(lock);
        const int state = (int) object.getState();
        states.push_back(state);
        // A command tells the listeners on the caller's thread, while the network thread may
        // already have moved the state on; only the network thread's calls have a fixed order.
        if (std::this_thread::get_id() == testThread)
            ++commandCalls;
        else
            networkStates.push_back(state);
    }

    int packetCount() const
    {
        std::lock_guard<std::mutex> held(lock);
        return packets;
    }
    std::vector<int> seen() const
    {
        std::lock_guard<std::mutex> held(lock);
        return states;
    }
    std::vector<int> seenFromTheNetworkThread() const
    {
        std::lock_guard<std::mutex> held(lock);
        return networkStates;
    }
    int callsFromCommands() const
    {
        std::lock_guard<std::mutex> held(lock);
        return commandCalls;
    }
    int count(int state) const
    {
        const auto s = seen();
        return (int) std::count(s.begin(), s.end(), state);
    }

    NetworkObject& object;
    mutable std::mutex lock;
    const std::thread::id testThread;
    std::vector<int> states, networkStates;
    int commandCalls = 0;
    int packets = 0, lastType = -1, lastChannel = -1, lastLength = 0;
};

class StreamReader : public ::testing::Test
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

    // A reader pointed at the device, with a recorder attached, not yet connected.
    std::unique_ptr<NetworkObject> readerFor(const std::string& hostPort, const char* user = "admin", const char* pass = "admin")
    {
        auto reader = std::make_unique<NetworkObject>();
        reader->setAddress(juce::String(hostPort));
        reader->setUsername(user);
        reader->setPassword(pass);
        recorder = std::make_unique<Recorder>(*reader);
        reader->addListener(recorder.get());
        return reader;
    }

    static bool streams(NetworkObject& reader, Recorder& r, int packets = 3)
    {
        return eventually([&] { return reader.getState() == NetworkObject::Streaming && r.packetCount() >= packets; });
    }

    LogCapture log;
    std::unique_ptr<Recorder> recorder;
};

constexpr int S_Reconnect = NetworkObject::Reconnect;

// Two connections or more, all for the same request (the first may be a credentials challenge).
void expectOneTargetReconnected(const sim::SimulatorProcess& device, const std::string& prefix)
{
    const auto requests = device.requestsTo(prefix);
    ASSERT_GE(requests.size(), 3);
    for (const auto& r : requests)
        EXPECT_EQ(r["target"], requests[0]["target"]);
}
}

TEST(NetworkObjectUrl, PortEightyIsLeftOutForEitherScheme)
{
    EXPECT_EQ(NetworkObject::buildUrl(true, "10.1.1.1", 80, "/display_pic.cgi?cam=1"), juce::String("https://10.1.1.1/display_pic.cgi?cam=1"));
    EXPECT_EQ(NetworkObject::buildUrl(true, "10.1.1.1", 8080, "/x"), juce::String("https://10.1.1.1:8080/x"));
    EXPECT_EQ(NetworkObject::buildUrl(false, "cam", 443, "/x"), juce::String("http://cam:443/x"));
}

TEST_F(StreamReader, LiveBinaryStreamWithDigestAndBasicAuth)
{
    for (const char* mode : { "digest", "basic" })
    {
        SCOPED_TRACE(mode);
        sim::SimulatorProcess::Options o;
        o.auth = mode;
        sim::SimulatorProcess device(o);
        ASSERT_TRUE(device.ok());
        auto reader = readerFor(device.hostPort());
        reader->setCamera(3);
        EXPECT_EQ(reader->getState(), NetworkObject::Idle);
        reader->issueCommand([](ConnectionManager& c) { return c.live(); });

        ASSERT_TRUE(streams(*reader, *recorder)) << log.dump();
        EXPECT_EQ(reader->getContentType(), 2);
        EXPECT_EQ(recorder->lastType, 0) << "JPEG with picture header";
        EXPECT_EQ(recorder->lastChannel, 2);
        EXPECT_EQ(recorder->callsFromCommands(), 1);
        EXPECT_TRUE(log.inOrder({ "NetworkObject ResetConnectionContext 4", "NetworkObject URL http://" + device.hostPort() + "/display_pic.cgi?cam=3",
                                  "NetworkObject: Connecting", "Header: Content-Type: video/zuhbinary", "NetworkObject: Streaming" }))
            << log.dump();
        EXPECT_TRUE(log.contains("Called setPassword()"));
        EXPECT_FALSE(log.contains("admin:admin"));
        const auto requests = device.requestsTo("/display_pic.cgi");
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_TRUE(requests.getLast()["headers"]["Authorization"].toString().startsWithIgnoreCase(mode));
    }
}

TEST_F(StreamReader, HttpsWithTheTestCaStreamsAndAnUnknownCaIsRefused)
{
    sim::SimulatorProcess::Options o;
    o.https = true;
    sim::SimulatorProcess device(o);
    ASSERT_TRUE(device.ok());

    network::setTrustedCaFile(device.caFile());
    {
        auto reader = readerFor(device.tlsHostPort());
        reader->setHttps(1);
        reader->setFormat("h264");
        reader->issueCommand([](ConnectionManager& c) { return c.live(); });
        ASSERT_TRUE(streams(*reader, *recorder)) << log.dump();
        EXPECT_EQ(recorder->lastType == 10 || recorder->lastType == 11, true) << recorder->lastType;
        EXPECT_TRUE(log.contains("NetworkObject URL https://" + device.tlsHostPort() + "/display_pic.cgi?"));
    }

    network::setTrustedCaFile({});
    auto reader = readerFor(device.tlsHostPort());
    reader->setHttps(1);
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });
    ASSERT_TRUE(eventually([&] { return log.contains("NetworkObject Timeout Reconnect 4"); })) << log.dump();
    EXPECT_TRUE(log.contains("Error 60 ")) << log.dump();
    EXPECT_TRUE(reader->getLastErrorText().containsIgnoreCase("certificate")) << reader->getLastErrorText();
    EXPECT_EQ(recorder->packetCount(), 0);
}

// A certificate the console refuses is told as what it is, by the stream reader and by a single
// request alike, where it read as any failed connection ("SSL peer certificate or SSH remote key
// was not OK"): one not from an authority the console trusts, and one the trusted authority made
// out for another host name. A device that is not there is no refused certificate.
TEST_F(StreamReader, ARefusedCertificateIsToldAsWhatItIs)
{
    struct Case
    {
        const char* what;
        bool trustTheCa;
        std::vector<std::string> simulatorArgs;
        const char* reason;
    };
    const Case cases[] = {
        { "an authority the console does not trust", false, {}, "not from an authority this console trusts" },
        { "a certificate for another host name", true, { "--tls-names", "DNS:camera.elsewhere.example" }, "made out for another host name" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        sim::SimulatorProcess::Options o;
        o.https = true;
        o.extraArgs = c.simulatorArgs;
        sim::SimulatorProcess device(o);
        ASSERT_TRUE(device.ok());
        network::setTrustedCaFile(c.trustTheCa ? juce::String(device.caFile()) : juce::String());
        const auto expected = juce::String("Certificate refused: ") + c.reason;

        auto reader = readerFor(device.tlsHostPort());
        reader->setHttps(1);
        reader->issueCommand([](ConnectionManager& m) { return m.live(); });
        ASSERT_TRUE(eventually([&] { return reader->lastFailureWasCertificate(); })) << log.dump();
        EXPECT_EQ(reader->getLastErrorText(), expected);
        EXPECT_FALSE(reader->lastFailureWasRefusal());
        reader.reset();
        recorder.reset();

        HttpRequestObject request(juce::String(device.tlsHostPort()), "admin", "admin", true);
        EXPECT_EQ(request.performRequest("/", 5), juce::String());
        EXPECT_EQ(request.certificateRefusal(), juce::String(c.reason));
        EXPECT_EQ(request.errorText(), expected);
        EXPECT_TRUE(device.requests().isEmpty()) << "the refused device was sent a request";
    }

    // Nothing listens: a failed connection, not a refused certificate.
    const int port = testsupport::freeLoopbackPort();
    auto reader = readerFor("localhost:" + std::to_string(port));
    reader->setHttps(1);
    reader->issueCommand([](ConnectionManager& m) { return m.live(); });
    ASSERT_TRUE(eventually([&] { return reader->lastFailureWasRefusal(); })) << log.dump();
    EXPECT_FALSE(reader->lastFailureWasCertificate());
    HttpRequestObject request(juce::String("localhost:" + std::to_string(port)), "admin", "admin", true);
    EXPECT_EQ(request.performRequest("/", 5), juce::String());
    EXPECT_EQ(request.certificateRefusal(), juce::String());
}

TEST_F(StreamReader, UnauthorisedIsRetriedFourTimesThenRests)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto reader = readerFor(device.hostPort(), "admin", "wrong");
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });

    // The listeners hear of AuthFailed once the network thread has dealt with the last reply.
    ASSERT_TRUE(eventually([&] { return recorder->count(NetworkObject::AuthFailed) == 1; })) << log.dump();
    EXPECT_EQ(reader->getState(), NetworkObject::AuthFailed);
    EXPECT_EQ(recorder->callsFromCommands(), 1);
    EXPECT_EQ(recorder->seenFromTheNetworkThread(), (std::vector<int> { S_Reconnect, S_Reconnect, S_Reconnect, S_Reconnect, NetworkObject::AuthFailed }));
    EXPECT_TRUE(log.inOrder({ "NetworkObject Disconnected with Code(401)", "NetworkObject Auth Reconnect 4", "NetworkObject Auth Reconnect 3",
                              "NetworkObject Auth Reconnect 2", "NetworkObject Auth Reconnect 1", "NetworkObject Disconnected with Code(401)" }));
    EXPECT_TRUE(reader->isFailed());
    // The device records a request as it arrives, and every one of them was answered.
    const auto attempts = device.requestsTo("/display_pic.cgi").size();
    EXPECT_EQ(attempts, 10) << "five connections, each a challenge and one authenticated try";

    // A command for another camera is the next thing the network thread sends: whatever a
    // resting reader tried by itself would reach the device before it.
    reader->issueCommand([](ConnectionManager& c) {
        c.setCamera(2);
        return c.live();
    });
    ASSERT_TRUE(eventually([&] { return ! device.requestsTo("/display_pic.cgi?cam=2").isEmpty(); })) << log.dump();
    const auto requests = device.requestsTo("/display_pic.cgi");
    int beforeCommand = 0;
    while (beforeCommand < requests.size() && ! requests[beforeCommand]["target"].toString().startsWith("/display_pic.cgi?cam=2"))
        ++beforeCommand;
    EXPECT_EQ(beforeCommand, attempts) << "no attempt after AuthFailed";
}

TEST_F(StreamReader, ForbiddenAndNotFoundRestInRefusedWithOrWithoutABody)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    struct Case
    {
        const char* status;
        bool emptyBody;
    };
    for (const auto& c : { Case { "403", true }, Case { "404", true }, Case { "403", false }, Case { "404", false } })
    {
        SCOPED_TRACE(std::string(c.status) + (c.emptyBody ? " without body" : " with body"));
        device.reset();
        device.addRule({ { "path", "/display_pic.cgi" }, { "status", c.status }, { "empty", c.emptyBody ? "1" : "0" } });
        auto reader = readerFor(device.hostPort());
        reader->issueCommand([](ConnectionManager& c) { return c.live(); });
        ASSERT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Refused; })) << log.dump();
        EXPECT_EQ(reader->getLastResponseCode(), std::atoi(c.status));
        EXPECT_EQ(recorder->seen().back(), (int) NetworkObject::Refused);
        EXPECT_TRUE(log.contains(std::string("NetworkObject Disconnected with Code(") + c.status + ")"));
    }
}

TEST_F(StreamReader, ServiceUnavailableWaitsTheDelayThenReconnects)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/display_pic.cgi" }, { "status", "503" }, { "count", "1" } });
    auto reader = readerFor(device.hostPort());
    const auto start = std::chrono::steady_clock::now();
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });
    ASSERT_TRUE(streams(*reader, *recorder, 1)) << log.dump();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(shortTimings().delayedReconnectMs - 100));
    EXPECT_TRUE(log.inOrder({ "NetworkObject RESPONSE_CODE 503", "NetworkObject DelayReconnect", "NetworkObject: Streaming" })) << log.dump();
}

// A device that takes the connection and says nothing: three reconnects at once, then one
// attempt per delay, each left open for the whole delay so that an answer is heard as it comes.
TEST_F(StreamReader, SilentDeviceTimesOutThreeTimesAtOnceThenAsksOncePerDelay)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/display_pic.cgi" }, { "silence", "0" } });
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });

    ASSERT_TRUE(eventually([&] { return log.contains("NetworkObject DelayReconnect"); }, 15s)) << log.dump();
    const auto firstWait = std::chrono::steady_clock::now();
    EXPECT_TRUE(log.inOrder({ "NetworkObject Timeout Reconnect 4", "NetworkObject Timeout Reconnect 3", "NetworkObject Timeout Reconnect 2",
                              "NetworkObject Timeout Reconnect 1", "NetworkObject DelayReconnect" }));
    EXPECT_EQ(recorder->count(NetworkObject::TimedOut), 4);
    EXPECT_TRUE(eventually([&] { return device.requestsTo("/display_pic.cgi").size() == 5; }, 5s)) << log.dump();

    ASSERT_TRUE(eventually([&] { return log.matching("NetworkObject DelayReconnect").size() >= 2; }, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - firstWait, std::chrono::milliseconds(shortTimings().delayedReconnectMs - 100))
        << "the open attempt did not wait the delay";
    EXPECT_LE(device.requestsTo("/display_pic.cgi").size(), 6) << "more than one attempt a delay";
    EXPECT_EQ(recorder->count(NetworkObject::TimedOut), 5);
}

// A device stopped (SIGSTOP: its listening socket still takes connections) and continued well
// into the reconnect delay: the attempt waiting there gets the stream as soon as the device
// answers, not when the delay is over.
TEST_F(StreamReader, StoppedDeviceContinuedDuringTheDelayStreamsAtOnce)
{
    auto timings = shortTimings();
    timings.delayedReconnectMs = 15000;
    NetworkTimings::setDefaults(timings);
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });
    ASSERT_TRUE(streams(*reader, *recorder)) << log.dump();

    ASSERT_TRUE(device.pause());
    ASSERT_TRUE(eventually([&] { return log.contains("NetworkObject DelayReconnect"); }, 15s)) << log.dump();
    // The first connection and three reconnects went unanswered; the attempt that waits the delay
    // is on its way.
    ASSERT_TRUE(eventually([&] { return log.matching("NetworkObject URL").size() >= 5; }, 5s)) << "no attempt during the delay\n" << log.dump();
    const int before = recorder->packetCount();
    const auto continued = std::chrono::steady_clock::now();
    ASSERT_TRUE(device.resume());
    ASSERT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Streaming && recorder->packetCount() > before + 2; }, 30s))
        << log.dump();
    // At least ten seconds of the delay are left; the stream is back within the device's answer
    // and a few packets.
    EXPECT_LT(std::chrono::steady_clock::now() - continued, 5s) << "the stream waited for the end of the delay\n" << log.dump();
}

TEST_F(StreamReader, StreamThatStallsMidwayReconnectsAndFlowsAgain)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/display_pic.cgi" }, { "stall_after", "30000" }, { "count", "1" } });
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });

    ASSERT_TRUE(eventually([&] { return log.contains("NetworkObject Timeout Reconnect 4"); })) << log.dump();
    const int before = recorder->packetCount();
    EXPECT_GT(before, 0);
    ASSERT_TRUE(eventually([&] { return recorder->packetCount() > before + 3; })) << log.dump();
    EXPECT_EQ(reader->getState(), NetworkObject::Streaming);
    expectOneTargetReconnected(device, "/display_pic.cgi");
}

TEST_F(StreamReader, LiveStreamClosedByTheDeviceReconnectsAtOnceAndAReplayEndsIdle)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/display_pic.cgi" }, { "frames", "5" }, { "count", "1" } });
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });
    ASSERT_TRUE(eventually([&] { return log.contains("NetworkObject Disconnected while LIVE"); })) << log.dump();
    ASSERT_TRUE(eventually([&] { return recorder->packetCount() > 7; }));
    EXPECT_GE(recorder->packetCount(), 5);
    EXPECT_TRUE(log.inOrder({ "NetworkObject Disconnected while LIVE", "NetworkObject Timeout Reconnect 4", "NetworkObject URL" }));
    expectOneTargetReconnected(device, "/display_pic.cgi");

    device.addRule({ { "path", "/replay_pic.cgi" }, { "frames", "4" }, { "count", "1" } });
    reader->requestGotoUtc(1700000000, true);
    ASSERT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Idle; })) << log.dump();
    EXPECT_TRUE(log.inOrder({ "NetworkObject Disconnected while PLAY", "NetworkObject Disconnected with Code(200)" }));
    EXPECT_EQ(recorder->seen().back(), (int) NetworkObject::Idle);
}

TEST_F(StreamReader, PauseReRequestsAStopOrSendsASeparateHaltAndPlayResumes)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto reader = readerFor(device.hostPort());
    reader->setPauseMode(1);
    reader->requestGotoUtc(1700000000, true);
    ASSERT_TRUE(streams(*reader, *recorder)) << log.dump();
    const int replayId = reader->getId();

    // Pause mode 1: one halt request with the replay's id; the stream keeps running. The
    // halt goes out on a worker, so a device slow to answer it does not hold the caller.
    // The answer is held back twice as long as the call is given, so that a call that waited
    // for it stands out on a busy machine too.
    device.addRule({ { "path", "/replay_pic.cgi?cam=1&control=STOP&fields=1&halt=1" }, { "delay", "4000" }, { "count", "1" } });
    const auto start = std::chrono::steady_clock::now();
    reader->requestPause();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
    ASSERT_TRUE(eventually([&] { return device.requestsTo("/replay_pic.cgi?cam=1&control=STOP&fields=1&halt=1").size() >= 2; }));
    const auto halts = device.requestsTo("/replay_pic.cgi?cam=1&control=STOP&fields=1&halt=1");
    EXPECT_TRUE(halts.getLast()["target"].toString().endsWith("&id=" + juce::String(replayId)));
    const int packets = recorder->packetCount();
    ASSERT_TRUE(eventually([&] { return recorder->packetCount() > packets + 2; }));
    EXPECT_EQ(reader->getState(), NetworkObject::Streaming);
    EXPECT_TRUE(reader->getCurrentRequest().contains("&halt=1"));

    // Resume, then pause mode 0: the stream itself is re-requested as a stopped replay.
    reader->requestGotoUtc(1700000100, true);
    ASSERT_TRUE(eventually([&] { return ! device.requestsTo("/replay_pic.cgi?cam=1&control=PLAY&time=1700000100").isEmpty(); }));
    reader->setPauseMode(0);
    reader->requestPause();
    ASSERT_TRUE(eventually([&] { return ! device.requestsTo("/replay_pic.cgi?cam=1&control=STOP&fields=1&txmode").isEmpty(); })) << log.dump();
    EXPECT_EQ(device.requestsTo("/replay_pic.cgi?cam=1&control=STOP&fields=1&halt=1").size(), 2);
}

TEST_F(StreamReader, ResolutionChangeReconnectsOnlyWhileConnected)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto reader = readerFor(device.hostPort());
    reader->setResolution("lo");
    EXPECT_EQ(reader->getState(), NetworkObject::Idle);
    EXPECT_EQ(reader->getResolution(), juce::String("lo"));
    EXPECT_TRUE(device.requestsTo("/display_pic.cgi").isEmpty());

    // The live command is the first connection asked for: the device sees its challenge and
    // authorised request, and nothing the resolution change might have sent before them.
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });
    ASSERT_TRUE(streams(*reader, *recorder));
    const auto firstRequests = device.requestsTo("/display_pic.cgi");
    ASSERT_EQ(firstRequests.size(), 2) << log.dump();
    for (const auto& r : firstRequests)
        EXPECT_EQ(r["target"].toString(), reader->getCurrentRequest());
    const auto listenerCalls = recorder->seen().size();
    reader->setResolution("hi");
    ASSERT_TRUE(eventually([&] {
        const auto r = device.requestsTo("/display_pic.cgi");
        return ! r.isEmpty() && r.getLast()["target"].toString().contains("&res=hi");
    }));
    ASSERT_TRUE(streams(*reader, *recorder, recorder->packetCount() + 2));
    EXPECT_EQ(recorder->seen().size(), listenerCalls + 1) << "only the network thread's call after the aborted transfer";
}

TEST_F(StreamReader, StopFlagEndsTheTransferAndRests)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });
    ASSERT_TRUE(streams(*reader, *recorder));
    reader->setStopFlag(true);
    ASSERT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Aborted; }));
    const int packets = recorder->packetCount();
    // The listeners hear of Aborted once the transfer has ended on the network thread: no byte
    // comes after it.
    ASSERT_TRUE(eventually([&] { return recorder->count(NetworkObject::Aborted) == 1; })) << log.dump();
    EXPECT_LE(recorder->packetCount(), packets + 1);
    EXPECT_EQ(reader->getState(), NetworkObject::Aborted);

    reader->ResetConnectionContext();
    ASSERT_TRUE(streams(*reader, *recorder, packets + 3));
    // The network thread logs every connection it opens: the reset's is the only one since.
    EXPECT_EQ(log.matching("NetworkObject URL").size(), 2u) << "no connection while Aborted\n" << log.dump();
}

TEST_F(StreamReader, ServerPushStreamIsFramedToo)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) {
        c.setExtraParameters("&txmode=mime");
        return c.live();
    });
    // "&txmode=binary" comes first in the request; the simulator reads the last value.
    ASSERT_TRUE(streams(*reader, *recorder)) << log.dump();
}

// A device whose server push turns to noise sends line after line that opens no part: the
// reader logs the first of them (and one every few seconds), not one for every line, and
// streams again once the device does.
TEST_F(StreamReader, ADeviceSendingNoiseIsLoggedOncePerKindNotPerLine)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/display_pic.cgi" }, { "noise_after", "2000" }, { "frames", "40" }, { "count", "1" } });
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) {
        c.setExtraParameters("&txmode=mime");
        return c.live();
    });
    // The noisy reply ends after its pictures' time; the stream that follows is clean.
    ASSERT_TRUE(eventually([&] { return log.contains("no boundary") && recorder->packetCount() >= 3; }, 60s)) << log.dump();
    const auto lines = log.matching("parseMimePartHeader: no boundary");
    EXPECT_LE(lines.size(), 4u) << log.dump().substr(0, 4000);
    EXPECT_NE(lines[0].find("[127.0.0.1:" + std::to_string(device.port()) + "]"), std::string::npos) << lines[0];
}

// A live stream that a device cuts off without a reply or answers with a server error is a lost
// connection: the reader tries again at once while its retries last, then after the delay, and
// streams again once the device answers, with nothing asked of its owner.
TEST_F(StreamReader, LiveStreamComesBackAfterEmptyRepliesAndServerErrors)
{
    struct Case
    {
        std::map<std::string, std::string> rule;
        const char* logged;
    };
    const Case cases[] = {
        { { { "hangup", "1" } }, "Error GOT NOTHING 52" },
        { { { "status", "500" } }, "NetworkObject Disconnected with Code(500)" },
        { { { "status", "502" }, { "empty", "1" } }, "NetworkObject Disconnected with Code(502)" },
        { { { "status", "504" } }, "NetworkObject Disconnected with Code(504)" },
        { { { "status", "200" }, { "empty", "1" } }, "NetworkObject Disconnected with Code(200)" },
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged);
        device.reset();
        // Five failures: four attempts at once, then one after the delay.
        auto rule = c.rule;
        rule["path"] = "/display_pic.cgi";
        rule["count"] = "5";
        device.addRule(rule);
        auto reader = readerFor(device.hostPort());
        const auto started = std::chrono::steady_clock::now();
        reader->issueCommand([](ConnectionManager& b) { return b.live(); });

        ASSERT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Streaming && recorder->packetCount() >= 3; }, 20s))
            << "state " << reader->getState() << "\n" << log.dump();
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(log.inOrder({ "NetworkObject Timeout Reconnect 4", "NetworkObject Timeout Reconnect 1", "NetworkObject DelayReconnect",
                                  "NetworkObject: Streaming" }))
            << log.dump();
        // Paced: the two waits lie between the first attempt and the stream.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2 * shortTimings().delayedReconnectMs - 100));
        EXPECT_GE(recorder->count(NetworkObject::TimedOut), 4) << "the notice state is shown on every failed attempt";
        EXPECT_EQ(device.requestsTo("/display_pic.cgi").size(), 7) << "five refused attempts, then a challenge and the stream";
        reader.reset();
        recorder.reset();
    }
}

// Replays, downloads and single pictures end as before: a replay cut off without a reply rests in
// TimedOut, one answered with a server error rests in Idle.
TEST_F(StreamReader, ReplayAnsweredWithoutAReplyOrWithAServerErrorKeepsItsEnding)
{
    struct Case
    {
        std::map<std::string, std::string> rule;
        NetworkObject::State rest;
    };
    const Case cases[] = {
        { { { "hangup", "1" } }, NetworkObject::TimedOut },
        { { { "status", "500" } }, NetworkObject::Idle },
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    for (const auto& c : cases)
    {
        SCOPED_TRACE((int) c.rest);
        device.reset();
        auto rule = c.rule;
        rule["path"] = "/replay_pic.cgi";
        device.addRule(rule);
        auto reader = readerFor(device.hostPort());
        reader->requestGotoUtc(1700000000, true);
        ASSERT_TRUE(eventually([&] { return ! recorder->seen().empty() && recorder->seen().back() == (int) c.rest; })) << log.dump();
        // It went there directly (a reconnect logs its count first) and made one attempt only.
        EXPECT_FALSE(log.contains("NetworkObject Timeout Reconnect")) << log.dump();
        EXPECT_EQ(device.requestsTo("/replay_pic.cgi").size(), 1);
        EXPECT_EQ(reader->getState(), c.rest);
        reader.reset();
        recorder.reset();
    }
}

namespace
{
// A packet consumer slower than the network: the queue fills up to its limit.
class SlowListener : public NetworkObject::Listener
{
public:
    void packetArrived(StreamPacket* packet) override
    {
        int64_t seen = largestQueue.load();
        while (packet->queuedBytes > seen && ! largestQueue.compare_exchange_weak(seen, packet->queuedBytes)) {}
        std::this_thread::sleep_for(30ms);
    }
    void onNetworkChangeEvent() override {}
    std::atomic<int64_t> largestQueue { 0 };
};
}

// The packet thread stops reading once a command has come; a network thread that waits for room
// in a full queue must then give way, or the new request never goes out and the tile stays
// frozen until it is closed.
TEST_F(StreamReader, FullQueueGivesWayToACommand)
{
    auto timings = shortTimings();
    timings.streamQueueBytes = 256 * 1024;
    timings.stallMs = 5000;
    NetworkTimings::setDefaults(timings);
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto reader = readerFor(device.hostPort());
    SlowListener slow;
    reader->addListener(&slow);
    reader->setDuration(3600);   // a download: the device sends as fast as it can
    reader->issueCommand([](ConnectionManager& c) { return c.gotoUtc(1700000000, true); });
    ASSERT_TRUE(eventually([&] { return slow.largestQueue.load() > 200 * 1024; }, 20s)) << log.dump();

    const auto before = device.requestsTo("/replay_pic.cgi").size();
    reader->issueCommand([](ConnectionManager& c) { return c.gotoUtc(1700000600, true); });
    ASSERT_TRUE(eventually([&] { return device.requestsTo("/replay_pic.cgi").size() > before; }, 10s))
        << "the new request never went out\n" << log.dump();
    EXPECT_TRUE(device.requestsTo("/replay_pic.cgi").getLast()["target"].toString().contains("time=1700000600"));

    // The stop of a full stream ends it as well.
    ASSERT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Streaming; }, 10s));
    reader->setStopFlag(true);
    EXPECT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Aborted; }, 10s)) << log.dump();
    reader->removeListener(&slow);
}

// Nothing of an "image/comp" body is shown, but it must be read: a packet thread that returns
// without reading spins and the stream never gets past its data.
TEST_F(StreamReader, CompressedImageBodyIsReadAndDroppedSoTheStreamEnds)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/replay_pic.cgi" }, { "status", "200" }, { "content_type", "image/comp" },
                     { "body", std::string(5000, 'c') } });
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) { return c.gotoUtc(1700000000, true); });
    ASSERT_TRUE(eventually([&] { return log.contains("NetworkObject: Streaming"); }, 10s)) << log.dump();
    EXPECT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Idle; }, 10s))
        << "state " << reader->getState() << "\n" << log.dump();
    EXPECT_EQ(recorder->packetCount(), 0);
    EXPECT_EQ(log.matching("image/comp body is not shown").size(), 1u) << log.dump();
}

// A stop (or a halt) during the wait before a delayed reconnect: the stream is not wanted any
// more, so the reader rests instead of connecting once more when the wait ends.
TEST_F(StreamReader, StopDuringTheDelayedReconnectWaitRestsWithoutReconnecting)
{
    auto timings = shortTimings();
    // A wait far longer than the stop is given to end it, so that a stop that waited it out
    // stands out on a busy machine too.
    timings.delayedReconnectMs = 6000;
    NetworkTimings::setDefaults(timings);
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/display_pic.cgi" }, { "status", "503" }, { "count", "1" } });
    auto reader = readerFor(device.hostPort());
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });
    ASSERT_TRUE(eventually([&] { return reader->getState() == NetworkObject::DelayedReconnect; }, 10s)) << log.dump();
    const auto stopped = std::chrono::steady_clock::now();
    reader->setStopFlag(true);
    ASSERT_TRUE(eventually([&] { return reader->getState() == NetworkObject::Aborted; }, 10s)) << log.dump();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 4000ms) << "the wait ends with the stop";
    // Past the end of the wait: still the one refused request.
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(timings.delayedReconnectMs + 1000));
    EXPECT_EQ(device.requestsTo("/display_pic.cgi").size(), 1) << log.dump();
    EXPECT_EQ(reader->getState(), NetworkObject::Aborted);

    // A command afterwards streams again.
    reader->issueCommand([](ConnectionManager& c) { return c.live(); });
    EXPECT_TRUE(streams(*reader, *recorder)) << log.dump();
}

// The device connection against the device simulator over loopback: live pictures on
// several channels, state texts, "Status" messages and a restart of the device.
#include "KavroTestSource.h"
#include <NetworkSupport.h>
#include <SimulatorClient.h>
#include <TestSupport.h>
#include <JuceTestSupport.h>
#include <gtest/gtest.h>
#include <chrono>
#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <utility>

using namespace kavrotest;
using namespace std::chrono_literals;

namespace
{
class Device
{
public:
    explicit Device (int port, int fps = 10) : port (port), fps (fps) { start(); }
    void start()
    {
        process = std::make_unique<testsupport::ChildProcess> (
            std::vector<std::string> { BT_SIMULATOR_PATH, "--port", std::to_string (port), "--auth", "digest", "--user",
                                       "viewer:secret", "--fps", std::to_string (fps) },
            dir / ("simulator" + std::to_string (++starts) + ".log"));
        ready = testsupport::waitForPort (port, 10s);
    }
    void stop() { process.reset(); }

    testsupport::TempDir dir { "kavro-sim" };
    const int port;
    const int fps;
    int starts = 0;
    bool ready = false;
    std::unique_ptr<testsupport::ChildProcess> process;
};

struct ShortTimings
{
    ShortTimings()
    {
        auto t = NetworkTimings::defaults();
        saved = t;
        t.connectTimeoutSeconds = 2;
        t.streamFirstDataMs = 3000;
        t.stallMs = 2000;
        t.delayedReconnectMs = 1000;
        NetworkTimings::setDefaults (t);
    }
    ~ShortTimings() { NetworkTimings::setDefaults (saved); }
    NetworkTimings saved;
};

// Keeps the state text of every connection change the reader reports.
class StateRecordingKavro : public TestKavro
{
public:
    using TestKavro::TestKavro;
    ~StateRecordingKavro() override { stopStreaming(); }
    void onNetworkChangeEvent() override
    {
        {
            std::lock_guard<std::mutex> g (lock);
            texts.insert (getConnectionStateText());
            failedSeen = failedSeen || isConnectionFailed();
        }
        TestKavro::onNetworkChangeEvent();
    }
    std::set<juce::String> seen()
    {
        std::lock_guard<std::mutex> g (lock);
        return texts;
    }
    std::mutex lock;
    std::set<juce::String> texts;
    bool failedSeen = false;
};

const std::set<juce::String> documentedTexts = { "", "Idle", "Connecting", "Disconnected", "Connection error",
                                                 "Connection refused", "Connect Auth failed", "Connection timeout",
                                                 "Reconnecting Connection", "Connection Aborted" };

bool eventually (const std::function<bool()>& f, std::chrono::milliseconds limit = 15s)
{
    return testsupport::waitFor (f, limit);
}

std::vector<juce::var> statusMessages (RecordingListener& l)
{
    std::vector<juce::var> out;
    for (const auto& m : l.copyMessages())
        if (m["type"].toString() == "Status")
            out.push_back (m);
    return out;
}

// What the packet thread stores, read as the render thread reads it: under the channel's lock.
std::pair<int, int> storedSize (KavroChannel& c)
{
    const juce::ScopedLock held (c.lock);
    return { c.pictureWidth, c.pictureHeight };
}
juce::String storedTitle (KavroChannel& c)
{
    const juce::ScopedLock held (c.lock);
    return c.title;
}

void connect (KavroObject& k, const Device& d)
{
    k.setSiteId ("site-7");
    k.setHost ("127.0.0.1:" + juce::String (d.port));
    k.setUsername ("viewer");
    k.setPassword ("secret");
}

// A simulated device that asks for the viewer's login, and an object logged in to it as the viewer.
sim::SimulatorProcess::Options viewerDevice()
{
    sim::SimulatorProcess::Options options;
    options.user = "viewer";
    options.password = "secret";
    return options;
}
void connect (KavroObject& k, const sim::SimulatorProcess& device)
{
    k.setHost (device.hostPort());
    k.setUsername ("viewer");
    k.setPassword ("secret");
}
}

TEST (KavroStream, FourCamerasOfOneStreamLandOnTheirChannels)
{
    ShortTimings timings;
    Device device (testsupport::freeLoopbackPort());
    ASSERT_TRUE (device.ready);

    TestKavro k ("kavro", true);
    RecordingListener l;
    k.addListener (&l);
    connect (k, device);
    EXPECT_EQ (k.getConnectionStateText(), "Idle");
    EXPECT_TRUE (k.isNotStreaming());
    k.selectSequence (0x0F, 0);
    k.live();

    const char* titles[] = { "Front Gate", "Car Park", "Loading Bay", "Reception" };
    ASSERT_TRUE (eventually ([&] {
        for (int ch = 0; ch < 4; ++ch)
            if (storedSize (k.getChannel (ch)).first == 0)
                return false;
        return true;
    })) << "state " << k.getConnectionState();

    const int now = (int) (juce::Time::currentTimeMillis() / 1000);
    for (int ch = 0; ch < 4; ++ch)
    {
        EXPECT_EQ (k.getTitle (ch + 1), juce::String (ch + 1) + ":" + titles[ch]);
        EXPECT_NEAR (k.getTimeVal (ch + 1), now, 5);
        EXPECT_TRUE (k.getTime (ch + 1).isNotEmpty());
    }
    EXPECT_EQ (k.getConnectionState(), 5);
    EXPECT_EQ (k.getConnectionStateText(), "");
    EXPECT_TRUE (k.isNotStreaming()) << "streaming counts as not connecting";
    EXPECT_FALSE (k.isConnectionFailed());

    // Each channel reports once per second of picture time.
    ASSERT_TRUE (eventually ([&] { return statusMessages (l).size() >= 4; }));
    const auto status = statusMessages (l);
    const auto& s = status.back();
    EXPECT_EQ (s["origin"].toString(), "KavroObject");
    EXPECT_EQ (s["action"].toString(), "change");
    EXPECT_EQ (s["chanId"].toString(), k.getIdentifier());
    EXPECT_EQ (s["siteId"].toString(), "site-7");
    EXPECT_TRUE ((bool) s["hasLive"]);
    EXPECT_EQ (s["state"].toString(), "LIVE");
    EXPECT_EQ (s["sstate"].toString(), "Live");
    EXPECT_EQ (s["resolution"].toString(), "hi");
    EXPECT_EQ (s["host"].toString(), "127.0.0.1");
    EXPECT_NEAR ((int) s["timeline"], now, 5);
    std::map<int, int> perSecond;
    for (const auto& m : status)
        perSecond[(int) m["timeline"]]++;
    for (const auto& [second, count] : perSecond)
        EXPECT_LE (count, 4) << "at most one message a channel a second";

    // The render side uploads the newest picture of every channel.
    EXPECT_TRUE (k.checkForNewFrames());
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_GT (k.getWidth (ch + 1), 0) << ch;
    k.removeListener (&l);
}

TEST (KavroStream, SurvivesADeviceRestart)
{
    ShortTimings timings;
    Device device (testsupport::freeLoopbackPort());
    ASSERT_TRUE (device.ready);

    StateRecordingKavro k;
    RecordingListener l;
    k.addListener (&l);
    connect (k, device);
    k.setFormat ("h264");
    k.selectCamera (2);
    k.live();

    auto& c = k.getChannel (0);
    ASSERT_TRUE (eventually ([&] { return storedSize (c).first > 0 && storedTitle (c) == "Car Park"; }));
    EXPECT_EQ (k.getTitle (2), "2:Car Park");

    testsupport::LogLines log;
    device.stop();
    ASSERT_TRUE (eventually ([&] { return k.seen().count ("Reconnecting Connection") == 1; }))
        << "state " << k.getConnectionState();
    EXPECT_FALSE (k.isNotStreaming()) << "retrying counts as connecting";
    const auto whileDown = statusMessages (l).size();
    // Nothing listens on the device's port: the connection is refused, and says so (it is
    // retried as one that timed out), and the tile's title keeps its camera's number.
    ASSERT_TRUE (eventually ([&] { return storedSize (c) == std::pair (1280, 720); })) << "the notice picture";
    EXPECT_TRUE (eventually ([&] { return k.seen().count ("Connection refused") == 1; })) << "state " << k.getConnectionState();
    // The notice's log line is written by the connection's thread after the state it follows.
    EXPECT_TRUE (eventually ([&] { return log.count ("notice reads CONNECTION REFUSED") == 1; }, 5s)) << log.all();
    EXPECT_EQ (k.getTitle (2), "2:Car Park");

    device.start();
    ASSERT_TRUE (device.ready);
    const int before = c.pictureTime.load();
    ASSERT_TRUE (eventually ([&] { return k.getConnectionState() == 5 && c.pictureTime.load() > before; }, 30s))
        << "state " << k.getConnectionState();
    EXPECT_EQ (storedTitle (c), "Car Park");
    EXPECT_EQ (k.getConnectionStateText(), "");

    for (const auto& t : k.seen())
        EXPECT_EQ (documentedTexts.count (t), 1u) << t;
    // Forced reports come with every connection change, whatever the picture time.
    EXPECT_GT (statusMessages (l).size(), whileDown);
    k.removeListener (&l);
}

TEST (KavroStream, FailedConnectionsShowTheNoticePicture)
{
    ShortTimings timings;
    auto options = viewerDevice();
    sim::SimulatorProcess device (options);
    ASSERT_TRUE (device.ok());

    struct Case
    {
        const char* what;
        std::function<void (KavroObject&)> setUp;
        const char* text;
        const char* notice;
    };
    const Case cases[] = {
        { "wrong password", [] (KavroObject& k) { k.setPassword ("wrong"); }, "Connect Auth failed", "LOGIN FAILED" },
        { "silent device", [&] (KavroObject&) { device.addRule ({ { "path", "/display_pic.cgi" }, { "silence", "0" } }); },
          "Connection timeout", "CONNECTION TIMED OUT" },
        { "camera the device does not have", [&] (KavroObject&) { device.addRule ({ { "path", "/display_pic.cgi" }, { "status", "404" } }); },
          "Connection refused", "CONNECTION REFUSED" },
    };
    for (const auto& test : cases)
    {
        device.reset();
        StateRecordingKavro k;
        RecordingListener l;
        k.addListener (&l);
        connect (k, device);
        test.setUp (k);
        testsupport::LogLines log;
        k.live();
        auto& c = k.getChannel (0);
        EXPECT_TRUE (eventually ([&] { return k.seen().count (test.text) == 1; }, 30s)) << test.what;
        EXPECT_TRUE (eventually ([&] { return log.count (juce::String ("notice reads ") + test.notice) == 1; }, 5s))
            << test.what << "\n" << log.all();
        EXPECT_TRUE (eventually ([&] { return storedSize (c) == std::pair (1280, 720); }, 5s)) << test.what;
        EXPECT_TRUE (eventually ([&] { return ! statusMessages (l).empty(); }, 5s)) << test.what;
        for (const auto& t : k.seen())
            EXPECT_EQ (documentedTexts.count (t), 1u) << t;
        k.removeListener (&l);
    }
}

// A paused stream sends its picture and then nothing: the reader's timeout and its new request
// for the held picture are no failure, and the picture stays on screen instead of the notice.
TEST (KavroStream, APausedStreamThatGoesQuietKeepsItsPicture)
{
    ShortTimings timings;
    auto options = viewerDevice();
    sim::SimulatorProcess device (options);
    ASSERT_TRUE (device.ok());
    StateRecordingKavro k;
    connect (k, device);
    testsupport::LogLines log;
    k.live();
    auto& c = k.getChannel (0);
    ASSERT_TRUE (eventually ([&] { return storedSize (c).first > 0; }, 30s));
    const auto shown = storedSize (c);
    k.pause();
    // The held stream times out and is asked for again.
    ASSERT_TRUE (eventually ([&] {
        return k.seen().count ("Connection timeout") == 1 && device.requestsTo ("/replay_pic.cgi?cam=1&").size() >= 2;
    }, 30s)) << log.all();
    EXPECT_EQ (log.count ("notice reads"), 0) << log.all();
    EXPECT_EQ (storedSize (c), shown);
    k.stopStreaming();
}

TEST (KavroStream, TransportRequestsReachTheDevice)
{
    ShortTimings timings;
    Device device (testsupport::freeLoopbackPort());
    ASSERT_TRUE (device.ready);

    TestKavro k;
    connect (k, device);
    k.selectCamera (3);
    k.live();
    ASSERT_TRUE (eventually ([&] { return storedSize (k.getChannel (0)).first > 0; }));
    EXPECT_EQ (k.getControl(), "LIVE");

    const int from = (int) (juce::Time::currentTimeMillis() / 1000) - 1800;
    k.fastForward (4, from);
    EXPECT_EQ (k.getPlayMode(), "FFwd x4");
    EXPECT_EQ (k.getControl(), "FFWD");
    EXPECT_EQ (k.getModeName(), "FFwd");
    // Replay pictures come from the past.
    ASSERT_TRUE (eventually ([&] {
        const int t = k.getChannel (0).pictureTime.load();
        return t != 0 && t < from + 600;
    }));
    k.frameReverse();
    EXPECT_EQ (k.getPlayMode(), "FRev");
    EXPECT_EQ (k.getModeName(), "FRwd");
    k.live();
    EXPECT_EQ (k.getModeName(), "Live");
    EXPECT_EQ (k.getPlayMode(), "");

    // Setting the same resolution twice reconnects at most once.
    k.setResolution ("lo");
    const auto request = k.getNetworkObject()->getCurrentRequest();
    EXPECT_TRUE (request.contains ("res=lo")) << request;
    k.setResolution ("lo");
    EXPECT_EQ (k.getNetworkObject()->getCurrentRequest(), request);
    k.stopStreaming();
    EXPECT_EQ (k.getConnectionState(), 0);
    EXPECT_EQ (k.getConnectionStateText(), "");
}

// A device that closes without a reply, or answers 500, while it boots: the tile shows the notice
// picture and the reconnecting state meanwhile, and the camera's pictures come back by themselves.
TEST (KavroStream, LiveCameraComesBackAfterEmptyRepliesAndServerErrors)
{
    ShortTimings timings;
    auto options = viewerDevice();
    sim::SimulatorProcess device (options);
    ASSERT_TRUE (device.ok());

    for (const auto& failure : { std::pair<std::string, std::string> { "hangup", "1" }, { "status", "500" } })
    {
        SCOPED_TRACE (failure.first);
        device.reset();
        device.addRule ({ { "path", "/display_pic.cgi" }, failure, { "count", "6" } });
        StateRecordingKavro k;
        RecordingListener l;
        k.addListener (&l);
        connect (k, device);
        k.live();

        auto& c = k.getChannel (0);
        ASSERT_TRUE (eventually ([&] { return storedSize (c) == std::pair (1280, 720); }, 10s)) << "the notice picture";
        ASSERT_TRUE (eventually ([&] { return k.getConnectionState() == 5 && storedSize (c).first == 320; }, 20s))
            << "state " << k.getConnectionState();
        EXPECT_EQ (storedTitle (c), "Front Gate");
        EXPECT_EQ (k.seen().count ("Connection timeout"), 1u);
        EXPECT_EQ (k.seen().count ("Reconnecting Connection"), 1u);
        EXPECT_EQ (device.requestsTo ("/display_pic.cgi").size(), 8) << "six failed attempts, a challenge and the stream";
        k.removeListener (&l);
    }
}

// A live stream that loses its framing while the device keeps sending (a byte added on the way,
// one packet whose length field is wrong) shows pictures again within the stall limit and the
// reconnect, with nothing asked of its owner: a binary stream finds its packets again, and one
// that does not is given up for want of a picture and opened again.
TEST (KavroStream, AStreamThatLosesItsFramingShowsPicturesAgainWithinTheStallLimit)
{
    ShortTimings timings;
    auto options = viewerDevice();
    options.fps = 20;
    sim::SimulatorProcess device (options);
    ASSERT_TRUE (device.ok());

    const struct
    {
        const char* what;
        const char* mode;
        std::pair<std::string, std::string> damage;
    } cases[] = {
        { "binary, a byte added", "binary", { "insert_after", "150000" } },
        { "server push, a byte added", "mime", { "insert_after", "150000" } },
        { "binary, a wrong length field", "binary", { "wrong_length", "12" } },
        { "server push, a wrong length field", "mime", { "wrong_length", "12" } },
        { "binary, noise", "binary", { "noise_after", "150000" } },
        { "server push, noise", "mime", { "noise_after", "150000" } },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.what);
        device.reset();
        device.addRule ({ { "path", "/display_pic.cgi" }, t.damage, { "count", "1" } });
        TestKavro k;
        connect (k, device);
        k.setAppendString (juce::String ("&txmode=") + t.mode);
        k.live();

        // Pictures as the tile sees them: an upload of each new one.
        std::vector<std::chrono::steady_clock::time_point> shown;
        const auto start = std::chrono::steady_clock::now();
        int uploads = 0;
        while (std::chrono::steady_clock::now() - start < 6s)
        {
            k.updateTexturesAndData();
            if (auto* texture = k.texture (0); texture != nullptr && texture->uploads != uploads)
            {
                uploads = texture->uploads;
                shown.push_back (std::chrono::steady_clock::now());
            }
            std::this_thread::sleep_for (10ms);
        }
        ASSERT_GE (shown.size(), 20u);
        auto longest = 0ms;
        for (size_t i = 1; i < shown.size(); ++i)
            longest = std::max (longest, std::chrono::duration_cast<std::chrono::milliseconds> (shown[i] - shown[i - 1]));
        EXPECT_LE (longest.count(), NetworkTimings::defaults().stallMs + 2000) << "longest gap between pictures";
        EXPECT_LT (std::chrono::steady_clock::now() - shown.back(), 1s) << "pictures at the end";
    }
}

// Every connection that fails shows the same notice: it is decoded once for all of them, not
// by a decoder of each connection's own, and once a stream is back its channel keeps a buffer
// of the stream's size, not of the notice's.
TEST (KavroStream, TheNoticeIsDecodedOnceForAllConnectionsAndLeavesNothingBehindOnceTheStreamIsBack)
{
    ShortTimings timings;
    auto options = viewerDevice();
    sim::SimulatorProcess device (options);
    ASSERT_TRUE (device.ok());
    device.addRule ({ { "path", "/display_pic.cgi" }, { "silence", "0" } });

    std::vector<std::unique_ptr<TestKavro>> wall;
    for (int i = 0; i < 3; ++i)
    {
        auto k = std::make_unique<TestKavro>();
        connect (*k, device);
        k->live();
        wall.push_back (std::move (k));
    }
    const auto shows = [] (KavroChannel& c, int w, int h) {
        const juce::ScopedLock held (c.lock);
        return c.pictureWidth == w && c.pictureHeight == h;
    };
    for (auto& k : wall)
        ASSERT_TRUE (eventually ([&] { return shows (k->getChannel (0), 1280, 720); }, 20s)) << "the notice";
    std::vector<juce::uint8> first;
    for (auto& k : wall)
    {
        auto& c = k->getChannel (0);
        const juce::ScopedLock held (c.lock);
        EXPECT_EQ (c.codec, nullptr) << "no decoder of its own for the notice";
        if (first.empty())
            first = c.pictureBuffer;
        EXPECT_TRUE (c.pictureBuffer == first) << "the same picture";
    }

    device.reset();
    for (auto& k : wall)
    {
        auto& c = k->getChannel (0);
        ASSERT_TRUE (eventually ([&] { return shows (c, 320, 240); }, 20s)) << "the stream back";
        const juce::ScopedLock held (c.lock);
        EXPECT_EQ (c.pictureBuffer.capacity(), c.pictureBuffer.size());
        EXPECT_EQ (c.pictureBuffer.size(), (size_t) pixelclass::bufferBytes (320, 240, c.pixelClass) + PaddedRows::readSlack);
    }
}

// The four segments of one tile: four connections to one device that fail and come back at the
// same moment (the device stopped and continued, its streams cut), the notice swapped in and
// out, and views that change size so that buffers and converted pictures are made anew, while a
// render thread uploads all the time. This is where the packet, network and render threads meet
// (and what ThreadSanitizer is to see); every segment shows the notice and then its camera again.
TEST (KavroStream, FourSegmentsFailingAndComingBackTogetherWhileTheRenderThreadUploads)
{
    ShortTimings timings;
    const SoftwareRasteriser software (true);
    sim::SimulatorProcess::Options options;
    options.auth = "none";
    options.fps = 10;
    sim::SimulatorProcess device (options);
    ASSERT_TRUE (device.ok());
    std::vector<std::unique_ptr<TestKavro>> segments;
    for (int i = 0; i < 4; ++i)
    {
        auto k = std::make_unique<TestKavro>();
        k->setHost (device.hostPort());
        k->selectCamera (i + 1);
        k->live();
        segments.push_back (std::move (k));
    }
    std::atomic<bool> done { false };
    std::thread render ([&] {
        // A tile of the 64-tile layout, a quad segment on a 1920-pixel screen, odd sizes, zoomed.
        const int sizes[][2] = { { 100, 70 }, { 436, 290 }, { 101, 37 }, { 320, 240 }, { 0, 0 } };
        for (int frame = 0; ! done.load(); ++frame)
        {
            const auto* size = sizes[(frame / 40) % std::size (sizes)];
            for (auto& k : segments)
            {
                k->noteShownArea (1, std::max (size[0], 1), std::max (size[1], 1), size[0] == 0);
                k->checkForNewFrames();
            }
            std::this_thread::sleep_for (2ms);
        }
    });
    const auto allShow = [&] (const std::function<bool (int)>& width) {
        return eventually ([&] {
            for (auto& k : segments)
                if (! width (k->getWidth (1)))
                    return false;
            return true;
        }, 30s);
    };
    const auto camera = [] (int w) { return w > 0 && w != 1280; };
    const auto notice = [] (int w) { return w == 1280; };
    EXPECT_TRUE (allShow (camera)) << "the cameras";
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (device.pause());
        EXPECT_TRUE (allShow (notice)) << "the notice while the device says nothing";
        ASSERT_TRUE (device.resume());
        EXPECT_TRUE (allShow (camera)) << "the cameras again";
        device.control ("/sim/disconnect");
        EXPECT_TRUE (allShow (camera)) << "the cameras after their streams were cut";
    }
    done = true;
    render.join();
}

// A JPEG camera at one picture a second paces each picture for about 800 ms. A transport command
// (and the removal of a reader) from the message thread must not wait for that rest: the
// window would freeze on every click.
TEST (KavroStream, TransportCommandsDoNotWaitForTheJpegPacing)
{
    ShortTimings timings;
    Device device (testsupport::freeLoopbackPort(), 1);
    ASSERT_TRUE (device.ready);
    TestKavro k;
    RecordingListener l;
    k.addListener (&l);
    connect (k, device);
    k.selectCamera (1);
    k.setResolution ("lo");
    k.live();
    const auto received = [&] {
        std::lock_guard<std::mutex> g (l.lock);
        return l.packetTypes.size();
    };
    double longest = 0.0;
    for (int round = 0; round < 3; ++round)
    {
        // The second picture of a connection is the first one paced; it is being handled once
        // the listener has heard of it.
        const auto seen = received();
        ASSERT_TRUE (eventually ([&] { return received() >= seen + 2; }, 30s));
        const auto start = std::chrono::steady_clock::now();
        k.live();
        longest = std::max (longest, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_LT (longest, 300.0) << "a command waited for the pacing rest";
    k.removeListener (&l);
}

// The Status message's host is read on the packet thread while the owner may set a new address.
TEST (KavroStream, StatusReadsTheHostWhileTheAddressChanges)
{
    TestKavro k;
    std::atomic<bool> stop { false };
    std::thread owner ([&] {
        for (int i = 0; ! stop.load(); ++i)
            k.setHost (i % 2 == 0 ? "camera-with-a-long-name-" + juce::String (i) + ".example:8080" : juce::String ("10.0.0.") + juce::String (i % 200));
    });
    for (int i = 0; i < 20000; ++i)
        k.sendStatus (-1);
    stop = true;
    owner.join();
    EXPECT_TRUE (k.getNetworkObject()->getHost().isNotEmpty());
}

// A replay whose device stops answering (stopped, then continued, as a device that hangs or
// restarts without closing its connections) is asked for again from the time of the last picture
// it brought, with its command and speed: the new request repeated the time the replay had been
// started at, and the replay jumped back there. Meanwhile the notice stands and the timeline
// keeps the range it had, where it read "01:00:00 01-01-1970" with an empty start.
TEST (KavroStream, AReplayThatLosesItsConnectionGoesOnFromTheTimeItReached)
{
    ShortTimings timings;
    struct Case
    {
        const char* what;
        std::function<void (KavroObject&, int)> start;
        const char* control;
        int direction;   // of the recording's time
    };
    const Case cases[] = {
        { "play", [] (KavroObject& k, int from) { k.play (from); }, "&control=PLAY&time=", 1 },
        { "fast forward", [] (KavroObject& k, int from) { k.fastForward (4, from); }, "&control=FFWD&ffmult=4&time=", 1 },
        { "rewind", [] (KavroObject& k, int from) { k.rewind (4, from); }, "&control=RWND&ffmult=4&time=", -1 },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        auto options = viewerDevice();
        options.fps = 10;
        sim::SimulatorProcess device (options);
        ASSERT_TRUE (device.ok());
        TestKavro k;
        connect (k, device);
        testsupport::LogLines log;
        k.live();
        auto& c = k.getChannel (0);
        ASSERT_TRUE (eventually ([&] { return storedSize (c).first > 0; }, 30s));

        const int from = (int) (juce::Time::currentTimeMillis() / 1000) - 1800;
        test.start (k, from);
        // Pictures of the recording, some seconds on from where it was started.
        const auto movedOn = [&] (int start, int seconds) {
            const int moved = (c.pictureTime.load() - start) * test.direction;
            return moved >= seconds && moved < 600;
        };
        ASSERT_TRUE (eventually ([&] { return movedOn (from, 3); }, 30s)) << "the replay did not move on";
        const auto requests = device.requests();
        const int before = (int) requests.getLast()["seq"];

        const auto timeOuts = log.count ("NetworkObject Timeout Reconnect");
        ASSERT_TRUE (device.pause());
        ASSERT_TRUE (eventually ([&] { return log.count ("NetworkObject Timeout Reconnect") > timeOuts; }, 30s)) << log.all();
        ASSERT_TRUE (eventually ([&] { return log.count ("notice reads CONNECTION TIMED OUT") == 1; }, 30s)) << log.all();
        const int reached = c.pictureTime.load();
        EXPECT_TRUE (movedOn (from, 3)) << "the time the replay had reached: " << reached;
        EXPECT_GE (k.getCurrentTime (0), reached) << "the timeline's end";
        EXPECT_EQ (k.getTimelineStart (0), k.getCurrentTime (0) - 7200);
        EXPECT_TRUE (k.getTimelineStartText (0).isNotEmpty()) << "the timeline's start";
        EXPECT_EQ (k.getTime (0), "") << "the notice shows no picture time";

        ASSERT_TRUE (device.resume());
        ASSERT_TRUE (eventually ([&] { return k.getConnectionState() == 5 && movedOn (reached, 2); }, 30s))
            << "the replay did not come back\n" << log.all();
        int asked = 0;
        for (const auto& r : device.requests())
        {
            const auto target = r["target"].toString();
            if ((int) r["seq"] <= before || ! target.startsWith ("/replay_pic.cgi?"))
                continue;
            ++asked;
            EXPECT_TRUE (target.contains (test.control + juce::String (reached) + "&")) << target << " after " << reached;
        }
        EXPECT_GT (asked, 0);
        k.stopStreaming();
    }
}

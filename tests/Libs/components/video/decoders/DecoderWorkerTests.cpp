// The first-generation decoder's command worker against the simulator playing the decoder:
// the configuration read, window assignments, playback, challenges and a silent decoder.
#include "DecoderTestSupport.h"
#include "SimulatorClient.h"
#include "Utilities.h"
#include "decoderControl.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace decodertest;

namespace
{
struct Statuses : decoderControl::Listener
{
    void statusChanged(juce::var message) override
    {
        std::lock_guard<std::mutex> held(lock);
        messages.add(message);
    }
    juce::Array<juce::var> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return messages;
    }
    std::mutex lock;
    juce::Array<juce::var> messages;
};

class Worker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        ASSERT_TRUE(device.ok());
        device.control("/sim/user?realm=Remote%20Users&user=admin&pass=remote");
        device.control("/sim/user?realm=Video%20HTTP&user=admin&pass=video");
    }

    std::unique_ptr<decoderControl> makeWorker(int output, const juce::String& menu = "menu", const juce::String& remote = "remote")
    {
        auto w = std::make_unique<decoderControl>("worker");
        w->setHost(juce::String(device.hostPort()));
        w->setUserName("admin");
        w->setMenuPassword(menu);
        w->setRemoteUsersPassword(remote);
        w->setOutput(output);
        w->addListener(&statuses);
        return w;
    }

    // Starts the worker and waits for its configuration read, which runs on its thread.
    static bool startAndRead(decoderControl& w)
    {
        w.start();
        return testsupport::waitFor([&] { return w.isConfigurationRead(); }, 30s);
    }

    // The targets of the recorded requests that start with the prefix, in order.
    juce::StringArray targets(const std::string& prefix)
    {
        juce::StringArray out;
        for (const auto& r : device.requestsTo(prefix))
            out.add(r["target"].toString());
        return out;
    }

    bool waitForTarget(const juce::String& fragment, std::chrono::milliseconds timeout = 8s)
    {
        return testsupport::waitFor([&] {
            for (const auto& t : targets("/"))
                if (t.contains(fragment))
                    return true;
            return false;
        }, timeout);
    }

    // A quad of four cameras as the view hands it over, then its cameras sent to the decoder.
    void sendQuad(decoderControl& w)
    {
        w.setLayoutName(1);
        for (int i = 0; i < 4; ++i)
        {
            w.setWindowHost(juce::String(device.hostPort()), i);
            w.setWindowCamera(i + 1, i);
        }
        w.updateConnections(0);
    }

    // The n-th assignment (counted from 0) the decoder took, once it has come: a request the
    // device challenged is counted once, by its authorised try.
    juce::String assignment(int n)
    {
        juce::StringArray taken;
        testsupport::waitFor([&] {
            taken.clear();
            for (const auto& r : device.requestsTo("/blank.var?"))
                if (r["headers"].hasProperty("Authorization"))
                    taken.add(r["target"].toString());
            return taken.size() > n;
        }, 30s);
        return taken[n];
    }

    static int streams(const juce::String& target)
    {
        int n = 0;
        for (int i = target.indexOf("display_pic.cgi"); i >= 0; i = target.indexOf(i + 1, "display_pic.cgi"))
            ++n;
        return n;
    }

    sim::SimulatorProcess device;
    Statuses statuses;
    LogLines log;
};
}

TEST_F(Worker, StartReadsTheLayoutNamesOfTheOutputsActiveConfiguration)
{
    // One worker pointed at one output and then another, as a tile is: each start reads the
    // names afresh, and the layout index comes from the names of the output now driven.
    struct Case
    {
        int output;
        const char* activeConfig;
        juce::StringArray names;
        int sixWayIndex, sixWayWindows;
    } cases[] = {
        { 1, "0", { "full", "quad", "6way", "9way", "12way", "16way" }, 2, 6 },
        { 2, "1", { "full", "quad", "9way", "16way", "", "" }, 3, 16 },   // no 6-way: 16-way
        { 1, "0", { "full", "quad", "6way", "9way", "12way", "16way" }, 2, 6 },
    };
    auto w = makeWorker(1);
    for (const auto& c : cases)
    {
        device.reset();
        device.control("/sim/decoder/variable?name=vo_active_config%5B" + std::to_string(c.output - 1) + "%5D&value=" + c.activeConfig);
        w->setOutput(c.output);
        ASSERT_TRUE(startAndRead(*w));
        EXPECT_TRUE(w->isThreadRunning());
        EXPECT_EQ(w->getLayoutNames(), c.names) << c.output;
        w->setLayoutName(2);
        EXPECT_EQ(w->getLayoutIndex(), c.sixWayIndex) << c.output;
        EXPECT_EQ(w->getWindowsInLayout(), c.sixWayWindows) << c.output;

        const auto asked = targets("/variable.cgi?variable=");
        juce::StringArray distinct;
        for (const auto& t : asked)
            distinct.addIfNotAlreadyThere(t.fromFirstOccurrenceOf("variable=", false, false));
        const juce::StringArray expected { juce::String("vo_active_config[") + juce::String(c.output - 1) + "]",
                                           juce::String("vo_name[") + c.activeConfig + "]", juce::String("vo_max_layouts_per_config"),
                                           juce::String("vo_layout_name") };
        EXPECT_EQ(distinct, expected);
    }
}

TEST_F(Worker, QuadLiveAssignmentOnTheSecondOutputReachesTheDecoderAsSent)
{
    auto w = makeWorker(2);
    ASSERT_TRUE(startAndRead(*w));
    w->setLayoutName(1);
    EXPECT_EQ(w->getLayoutIndex(), 1);
    EXPECT_EQ(w->getWindowsInLayout(), 4);
    const auto host = juce::String(device.hostPort());
    w->setWindowHost(host, 0);
    w->setWindowCamera(3, 0);
    w->setWindowHost(host, 2);
    w->setWindowCamera(4, 2);
    w->setWindowFormat("h264", 2);
    w->setWindowTitle("gone", 9);
    w->updateConnections(0);

    ASSERT_TRUE(waitForTarget("/blank.var?")) << log.dump();
    juce::String expected = "/blank.var?layouts[1]=1&connections[32]=%22" + host
                            + "/display_pic.cgi?cam=3%26dbproxy=0%26res=med%26format=mp4%26xml=1%26txmode=binary%22&connections[33]=%22%22"
                              "&connections[34]=%22"
                            + host + "/display_pic.cgi?cam=4%26dbproxy=0%26res=med%26format=h264%26xml=1%26txmode=binary%22&connections[35]=%22%22";
    for (int n = 36; n < 48; ++n)
        expected << "&connections[" << n << "]=%22%22";
    EXPECT_EQ(targets("/blank.var?")[0], expected);
    EXPECT_TRUE(w->getWindowTitle(9).isEmpty());

    // The decoder took it: its windows 32 and 34 fetch the streams.
    const auto state = juce::JSON::parse(juce::String(device.control("/sim/decoder")));
    EXPECT_EQ(state["v1"]["connections"]["32"].toString(), host + "/display_pic.cgi?cam=3&dbproxy=0&res=med&format=mp4&xml=1&txmode=binary");
    EXPECT_TRUE(state["v1"]["connections"]["34"].toString().contains("cam=4"));
    EXPECT_FALSE(state["v1"]["connections"].hasProperty("33"));
    EXPECT_EQ((int) state["v1"]["layouts"]["1"], 1);

    // The acknowledged assignment asks for the segment times, whose reply is reported.
    ASSERT_TRUE(testsupport::waitFor([&] { return ! statuses.all().isEmpty(); }, 8s));
    const auto status = statuses.all().getFirst();
    EXPECT_EQ(status["type"].toString(), juce::String("Status"));
    EXPECT_EQ(status["origin"].toString(), juce::String("DecoderViewComponent"));
    EXPECT_EQ(status["state"].toString(), juce::String("LIVE"));
    EXPECT_EQ(status["host"].toString(), host);
    EXPECT_EQ((int) status["chanId"], 0);
}

TEST_F(Worker, AModeChosenWhileTheNamesAreReadDrivesTheDecoderOnceTheyArrive)
{
    // The decoder is slow with its layout names; the view chooses a quad and sends its cameras
    // while the worker waits for them.
    device.addRule({ { "path", "/variable.cgi?variable=vo_layout_name" }, { "delay", "3000" } });
    auto w = makeWorker(2);
    w->start();
    ASSERT_TRUE(waitForTarget("variable=vo_layout_name", 30s)) << log.dump();
    sendQuad(*w);
    ASSERT_TRUE(testsupport::waitFor([&] { return w->isConfigurationRead(); }, 30s));
    EXPECT_EQ(w->getLayoutIndex(), 1);
    EXPECT_EQ(w->getWindowsInLayout(), 4);
    const auto sent = assignment(0);
    EXPECT_TRUE(sent.startsWith("/blank.var?layouts[1]=1&connections[32]=")) << sent;
    EXPECT_EQ(streams(sent), 4) << sent;
    EXPECT_EQ((int) juce::JSON::parse(juce::String(device.control("/sim/decoder")))["v1"]["layouts"]["1"], 1);
}

TEST_F(Worker, ARestartedWorkerKeepsDrivingTheDecoderInTheChosenMode)
{
    // The tile starts its worker again when its settings are applied; the view still shows
    // the quad and does not choose it again.
    auto w = makeWorker(2);
    ASSERT_TRUE(startAndRead(*w));
    sendQuad(*w);
    const auto first = assignment(0);
    ASSERT_EQ(streams(first), 4) << first;

    ASSERT_TRUE(startAndRead(*w));
    EXPECT_EQ(w->getLayoutIndex(), 1);
    EXPECT_EQ(w->getWindowsInLayout(), 4);
    w->updateConnections(0);
    EXPECT_EQ(assignment(1), first);
}

TEST_F(Worker, ClearingTheOutputEmptiesEveryWindowOnTheDecoder)
{
    auto w = makeWorker(1);
    ASSERT_TRUE(startAndRead(*w));
    w->setLayoutName(0);
    w->setWindowHost(juce::String(device.hostPort()), 0);
    w->updateConnections(0);
    ASSERT_TRUE(waitForTarget("/blank.var?layouts[0]=0&connections[0]=%22127"));
    w->clearOutput();
    ASSERT_TRUE(waitForTarget("connections[0]=%22%22,%22%22"));
    EXPECT_TRUE(testsupport::waitFor([&] {
        return ! juce::JSON::parse(juce::String(device.control("/sim/decoder")))["v1"]["connections"].hasProperty("0");
    }, 5s));
}

TEST_F(Worker, PlaybackGoesToTheRequestedTimeThenPausesAtTheReportedTimeline)
{
    auto w = makeWorker(1);
    ASSERT_TRUE(startAndRead(*w));
    w->setLayoutName(0);
    w->setWindowHost(juce::String(device.hostPort()), 0);
    w->setWindowCamera(2, 0);

    const juce::int64 utc = 1700000000;
    w->playFrom(utc + getCurrentDateTimeFields());
    ASSERT_TRUE(waitForTarget("replay_pic.cgi")) << log.dump();
    const auto plays = targets("/blank.var?");
    const auto play = plays[plays.size() - 1];
    EXPECT_TRUE(play.contains("%26control=play%26fields=0%26ffmult=1%26time=1700000000")) << play;
    EXPECT_FALSE(play.contains("%26fields=1"));
    // A play from a time is reported as soon as the decoder took the assignment.
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& s : statuses.all())
            if (s["state"].toString() == "PLAY" && (juce::int64) s["timeline"] == utc)
                return true;
        return false;
    }, 8s));

    w->setPlaybackSpeed(1);
    w->playbackVariable(3);
    w->updateConnections(3);
    ASSERT_TRUE(waitForTarget("control=stop")) << log.dump();
    const auto pauses = targets("/blank.var?");
    const auto pause = pauses[pauses.size() - 1];
    // The decoder reported the window's last segment at the replay's time: the pause holds it.
    EXPECT_TRUE(pause.contains("%26control=stop%26fields=1%26ffmult=1%26time=1700000000")) << pause;
    EXPECT_EQ(w->getStateName(), juce::String("Pause"));
    ASSERT_TRUE(testsupport::waitFor([&] { return statuses.all().getLast()["state"].toString() == "STOP"; }, 8s));
}

TEST_F(Worker, AStatusReportsOnlyThePlaybackTheDecoderTook)
{
    auto w = makeWorker(1);
    ASSERT_TRUE(startAndRead(*w));
    w->setLayoutName(0);
    w->setWindowHost(juce::String(device.hostPort()), 0);
    w->setWindowCamera(2, 0);
    auto states = [&] {
        juce::StringArray out;
        for (const auto& s : statuses.all())
            out.add(s["state"].toString());
        return out;
    };

    // The decoder refuses the replay assignment: nothing reports a playback it never started,
    // neither the segment times read before it nor the assignment's own report.
    device.addRule({ { "path", "/blank.var" }, { "status", "500" } });
    const juce::int64 utc = 1700000000;
    w->playFrom(utc + getCurrentDateTimeFields());
    ASSERT_TRUE(waitForTarget("replay_pic.cgi")) << log.dump();
    ASSERT_TRUE(testsupport::waitFor([&] { return log.contains("did not take the window assignment"); }, 8s)) << log.dump();
    EXPECT_FALSE(states().contains("PLAY")) << states().joinIntoString(",");
    EXPECT_EQ(w->getStateName(), juce::String("Play")) << "what was asked for stays asked for";

    // Taken, the same play is reported.
    device.control("/sim/rules/clear");
    w->resumePlay(decoderControl::statusOnAssignment);
    ASSERT_TRUE(testsupport::waitFor([&] { return states().contains("PLAY"); }, 8s)) << log.dump();

    // A refused pause leaves the report at what the decoder still plays; the live view it then
    // takes is reported.
    device.addRule({ { "path", "/blank.var" }, { "status", "503" } });
    const int refusals = log.count("did not take the window assignment");
    w->playbackVariable(3);
    w->updateConnections(3);
    ASSERT_TRUE(testsupport::waitFor([&] { return log.count("did not take the window assignment") > refusals; }, 8s)) << log.dump();
    const int seen = statuses.all().size();
    ASSERT_TRUE(testsupport::waitFor([&] { return statuses.all().size() > seen; }, 8s)) << "the report after the refusal";
    EXPECT_EQ(states()[states().size() - 1], juce::String("PLAY"));
    EXPECT_FALSE(states().contains("STOP"));
    device.control("/sim/rules/clear");
    w->playbackVariable(0);
    w->updateConnections(0);
    ASSERT_TRUE(testsupport::waitFor([&] { return states()[states().size() - 1] == "LIVE" && statuses.all().size() > seen + 1; }, 8s));
}

TEST_F(Worker, AChallengeIsAnsweredOnceWithThePasswordOfItsRealm)
{
    struct Case
    {
        const char* name;
        const char* scriptedRealm;   // scripted challenges of that realm (both of the client's tries); null: the device's own
        const char* menu;
        const char* remote;
        int activeConfigRequests;    // recorded requests of the first read
    } cases[] = {
        // The device's realm here is "Remote Users": the first object (menu password) fails, the
        // replacement (remote password) reads the rest of the chain too.
        { "remote users", nullptr, "menu", "remote", 4 },
        // Challenged as "Menu Configuration": the retry uses the menu password (the remote one would fail).
        { "menu configuration", "Menu Configuration", "remote", "wrong", 4 },
        // Any other realm is a failure: no retry, the chain goes on.
        { "unknown realm", "Elsewhere", "remote", "wrong", 2 },
    };
    for (const auto& c : cases)
    {
        device.reset();
        if (c.scriptedRealm != nullptr)
            device.addRule({ { "path", "/variable.cgi?variable=vo_active_config" }, { "status", "401" }, { "realm", c.scriptedRealm }, { "count", "2" } });
        auto w = makeWorker(1, c.menu, c.remote);
        ASSERT_TRUE(startAndRead(*w)) << c.name;
        EXPECT_FALSE(w->getLayoutNames().isEmpty()) << c.name << "\n" << log.dump();
        EXPECT_EQ(targets("/variable.cgi?variable=vo_active_config").size(), c.activeConfigRequests) << c.name;
    }
}

TEST_F(Worker, AnUnreachableDecoderEndsTheConfigurationReadWithoutLayouts)
{
    const int port = testsupport::freeLoopbackPort();
    decoderControl w("worker");
    w.setHost("127.0.0.1:" + juce::String(port));
    w.setOutput(1);
    ASSERT_TRUE(startAndRead(w));
    EXPECT_TRUE(w.getLayoutNames().isEmpty());
    w.setLayoutName(1);
    EXPECT_EQ(w.layoutsParameter(), juce::String("layouts[0]=-1"));
    EXPECT_EQ(w.getWindowsInLayout(), 16);
}

// The configuration is read on the worker's thread: the caller (the message thread, for a view)
// never waits for the decoder. One that takes the connection but never answers is asked once,
// and a start meanwhile cuts the silent exchange off and reads again.
TEST_F(Worker, ASilentDecoderIsAskedForItsConfigurationOnceWithoutHoldingTheCaller)
{
    ShortTimings shortTimings;
    // A start that waited for the silent read would wait the read's whole first-data limit:
    // long enough that no busy machine stretches a start that does not wait to it.
    auto timings = NetworkTimings::defaults();
    timings.requestFirstDataMs = 8000;
    NetworkTimings::setDefaults(timings);
    device.addRule({ { "path", "/variable.cgi" }, { "silence", "0" } });
    auto w = makeWorker(1);
    const auto timedStart = [&] {
        const auto before = std::chrono::steady_clock::now();
        w->start();
        return std::chrono::steady_clock::now() - before;
    };
    EXPECT_LT(timedStart(), 3s);
    ASSERT_TRUE(testsupport::waitFor([&] { return targets("/variable.cgi?variable=").size() == 1; }, 10s));
    EXPECT_LT(timedStart(), 3s) << "a start returns while the decoder holds the read";
    EXPECT_FALSE(w->isConfigurationRead());
    ASSERT_TRUE(testsupport::waitFor([&] { return targets("/variable.cgi?variable=").size() == 2; }, 10s)) << "the second start asks again";
    ASSERT_TRUE(testsupport::waitFor([&] { return w->isConfigurationRead(); }, 30s));
    EXPECT_TRUE(w->getLayoutNames().isEmpty());
    EXPECT_EQ(targets("/variable.cgi?variable=").size(), 2) << log.dump();
    EXPECT_TRUE(log.contains("the decoder does not answer")) << log.dump();
}

TEST_F(Worker, BrokenVariableRepliesAreLoggedAndChangeNothing)
{
    device.control("/sim/decoder/variable?name=vo_max_layouts_per_config&value=lots");
    auto w = makeWorker(1);
    ASSERT_TRUE(startAndRead(*w));
    EXPECT_TRUE(w->getLayoutNames().isEmpty());
    EXPECT_TRUE(log.contains("layouts per configuration not usable")) << log.dump();

    // Segment times that are not times leave the playback position and send no status.
    device.control("/sim/decoder/variable?name=last_seg_display_time&value=1%2C2%2Cx");
    w->playbackVariable(3);
    ASSERT_TRUE(testsupport::waitFor([&] { return log.contains("segment times not usable"); }, 8s)) << log.dump();
    EXPECT_TRUE(statuses.all().isEmpty());
    EXPECT_EQ(w->getTimeline(), 0);
}

TEST_F(Worker, DestroyingTheWorkerCancelsARequestTheDecoderNeverAnswers)
{
    ShortTimings shortTimings;
    // The request would end by itself only after a minute; the cancel ends it at once.
    auto timings = NetworkTimings::defaults();
    timings.requestFirstDataMs = 60000;
    timings.stallMs = 60000;
    NetworkTimings::setDefaults(timings);
    auto w = makeWorker(1);
    ASSERT_TRUE(startAndRead(*w));
    device.addRule({ { "path", "/blank.var" }, { "silence", "0" } });
    w->setLayoutName(0);
    w->updateConnections(0);
    ASSERT_TRUE(waitForTarget("/blank.var?"));
    const auto before = std::chrono::steady_clock::now();
    w.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);
}

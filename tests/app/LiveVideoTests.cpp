// End to end: the device simulator as the demo device and the real console under the X display.
// The pictures take the whole road (HTTP stream, framing, decoding, texture upload, drawing on
// the viewport's render thread); the checks look at the window as a user would.
#include "RunningConsole.h"
#include "SimulatorClient.h"
#include "OwnXServer.h"
#include "XInputEvents.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <juce_core/juce_core.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace runningconsole;

namespace
{
struct LiveVideo : ::testing::Test
{
    void SetUp() override
    {
        // The window pictures are read from an X server of this test's own: on a shared one
        // another test's window may lie over the console's.
        xserver = std::make_unique<testsupport::OwnXServer>(std::vector<std::string> { "-screen", "0", "1600x900x24" });
        ASSERT_TRUE(xserver->ok()) << "Xvfb did not start";
        xserver->makeCurrent();
        atoms = std::make_unique<testsupport::WindowAtoms>();
        sim::SimulatorProcess::Options options;
        options.auth = "none";
        options.fps = fps;
        simulator = std::make_unique<sim::SimulatorProcess>(options);
        ASSERT_TRUE(simulator->ok());
        port = testsupport::freeLoopbackPort();
        const auto folder = home.path() / "Documents" / "BrackmooreTarnwell_v2";
        fs::create_directories(folder);
        // The window of 1200 by 720 that the segment regions below are measured for.
        std::ofstream(folder / "settings.json") << "{\"httpRcvPort\": " << port
                                                << ", \"nonFullScreenBounds\": {\"x\": 200, \"y\": 90, \"width\": 1200, \"height\": 720}}";
    }

    // Two window pictures a second apart; every segment shows a moving, coloured picture with
    // its title line and time line drawn over it. The window is expected at the given size.
    void expectFourMovingCameras(const std::string& tag, Console& console, int width = 1200, int height = 720)
    {
        const auto first = home / (tag + "-1.png"), second = home / (tag + "-2.png");
        // Waits until every segment has pictures (the first ones take a moment to arrive) in both
        // window pictures: a window still being painted, or segments going from the idle picture
        // to the first camera picture, change as well.
        const bool moving = testsupport::waitFor([&] {
            if (! testsupport::saveWindowScreenshot("BrackmooreTarnwell", first))
                return false;
            std::this_thread::sleep_for(1s);
            if (! testsupport::saveWindowScreenshot("BrackmooreTarnwell", second))
                return false;
            for (int i = 0; i < 4; ++i)
            {
                const auto centre = centreOf(segment(i, width, height));
                if (regionMeasure(first, centre, "mean.saturation") <= 0.15 || regionMeasure(second, centre, "mean.saturation") <= 0.15
                    || regionChange(first, second, centre) < 0.002)
                    return false;
            }
            return true;
        }, 60s);
        ASSERT_TRUE(moving) << tag << ": segments did not move\n" << console.log().substr(0, 20000);
        testsupport::PictureStats stats;
        ASSERT_TRUE(testsupport::pictureStats(second, stats));
        EXPECT_EQ(stats.width, width);
        EXPECT_EQ(stats.height, height);
        for (int i = 0; i < 4; ++i)
        {
            const auto s = segment(i, width, height);
            // The simulator's cameras are coloured (the motion above already tells them from the
            // still notice picture).
            EXPECT_GT(regionMeasure(second, centreOf(s), "mean.saturation"), 0.15) << tag << " segment " << i;
            // Light grey text on the title line at the top and the time line at the bottom.
            EXPECT_GT(regionMeasure(second, inner(s, s.w / 4, 2, s.w / 2, 18), "maxima.intensity"), 0.8) << tag << " title " << i;
            EXPECT_GT(regionMeasure(second, inner(s, s.w / 4, s.h - 22, s.w / 2, 18), "maxima.intensity"), 0.8) << tag << " time " << i;
        }
    }

    std::unique_ptr<testsupport::OwnXServer> xserver;
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    testsupport::TempDir home { "live" };
    std::unique_ptr<sim::SimulatorProcess> simulator;
    int port = 0;
    int fps = 10;   // the simulator's pictures a second
};
} // namespace

TEST_F(LiveVideo, DemoDeviceCamerasPlayInAQuadTileAndComeBackAfterARestart)
{
    const auto folder = home.path() / "Documents" / "BrackmooreTarnwell_v2";
    {
        Console console(home.path(), "first", simulator->hostPort());
        ASSERT_TRUE(console.waitForLog("HttpServerObject " + std::to_string(port) + "\n"))
            << "the console's exit status (-1 while it runs): " << console.process->wait(0s) << "; its output:\n" << console.log();
        expectFourMovingCameras("first", console);
        ASSERT_TRUE(console.process->signal(SIGTERM));
        EXPECT_EQ(console.process->wait(30s), 0) << console.log();
    }
    // The demo device is a stored site and the layout holds the quad tile.
    const auto sites = juce::JSON::parse(juce::String(testsupport::readFile(folder / "tarnwell.json")));
    ASSERT_TRUE(sites["servers"].isArray()) << testsupport::readFile(folder / "tarnwell.json");
    EXPECT_EQ(sites["servers"][0]["url"], juce::var(juce::String(simulator->hostPort())));
    const auto layout = juce::JSON::parse(juce::String(testsupport::readFile(folder / "defaultlayout.json")));
    const auto tile = layout["mainview"]["centerPanel"]["plugins"]["videoplugins"][0];
    EXPECT_EQ(tile["type"], juce::var("kavro"));
    EXPECT_EQ(tile["mode"], juce::var(1));

    // The second start is an existing user's: nothing is added, the same cameras come back.
    const auto sitesBefore = testsupport::readFile(folder / "tarnwell.json");
    Console again(home.path(), "second", simulator->hostPort());
    ASSERT_TRUE(again.waitForLog("HttpServerObject " + std::to_string(port) + "\n"))
        << "the console's exit status (-1 while it runs): " << again.process->wait(0s) << "; its output:\n" << again.log();
    EXPECT_EQ(again.log().find("Demo device"), std::string::npos);
    expectFourMovingCameras("second", again);
    ASSERT_TRUE(again.process->signal(SIGTERM));
    EXPECT_EQ(again.process->wait(30s), 0) << again.log();
    const auto sitesAfter = juce::JSON::parse(juce::String(testsupport::readFile(folder / "tarnwell.json")));
    EXPECT_EQ(sitesAfter["servers"].size(), 1);
    juce::ignoreUnused(sitesBefore);
}

namespace
{
using testsupport::messageThreadLoad;
} // namespace

// Each view mode there and back: afterwards the quad tile's cameras move on screen again and the
// console is still running.
TEST_F(LiveVideo, ViewModesSwitchedThereAndBackKeepThePicturesMoving)
{
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    Console console(home.path(), "modes", simulator->hostPort());
    ASSERT_TRUE(console.waitForLog("HttpServerObject " + std::to_string(port) + "\n")) << console.log();
    expectFourMovingCameras("start", console);

    struct Switch
    {
        const char* name;
        ViewItem item;
        bool shownAtStart;
    };
    for (const auto& s : { Switch { "freestyle", ViewItem::freestyleMode, false }, Switch { "dual", ViewItem::dualMonitor, false },
                           Switch { "layout bar", ViewItem::layoutBar, true } })
    {
        ASSERT_TRUE(chooseViewItem(console, s.item, ! s.shownAtStart)) << s.name << "\n" << console.log();
        ASSERT_TRUE(console.process->running()) << s.name << " switched\n" << console.log();
        ASSERT_TRUE(chooseViewItem(console, s.item, s.shownAtStart)) << s.name << "\n" << console.log();
        ASSERT_TRUE(console.process->running()) << s.name << " back\n" << console.log();
        expectFourMovingCameras(std::string(s.name) + "-back", console);
        ASSERT_TRUE(console.process->running()) << s.name << "\n" << console.log();
    }

    // Kiosk mode takes the whole screen; its pictures move there and after it is left.
    ASSERT_TRUE(chooseViewItem(console, ViewItem::kioskMode, true)) << console.log();
    ASSERT_TRUE(console.process->running()) << console.log();
    expectFourMovingCameras("kiosk", console, 1600, 900);
    ASSERT_TRUE(chooseViewItem(console, ViewItem::kioskMode, false)) << console.log();
    ASSERT_TRUE(console.process->running()) << console.log();
    const auto left = placeOfConsole();
    expectFourMovingCameras("kiosk-off", console, left.width, left.height);
    ASSERT_TRUE(console.process->running()) << console.log();
    // The message thread is not left busy (the render thread draws the pictures).
    EXPECT_LT(messageThreadLoad(console.process->pid(), 3s), 0.8);
    ASSERT_TRUE(console.process->signal(SIGTERM));
    EXPECT_EQ(console.process->wait(30s), 0) << console.log();
    // The X server of this test ends with it.
    xinput::forget();
}

// Monitor tiles (the output's stream, and a snapshot) and decoder tiles of both generations
// through Kiosk Mode, which makes the window anew, and back: after each switch the streaming
// monitor shows its output moving again (it asked the device for it anew), the snapshot monitor
// fetches and shows a picture on a click, the decoder tiles are drawn as before and the HD one
// still commands its decoder, and the console is still running.
TEST_F(LiveVideo, MonitorAndDecoderTilesKeepTheirSourcesThroughKioskModeAndBack)
{
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    const auto folder = home.path() / "Documents" / "BrackmooreTarnwell_v2";
    const auto device = simulator->hostPort();
    const auto site = [&](const char* id, const std::string& url, int servtype) {
        return "{\"id\": \"" + juce::String(id).toLowerCase().toStdString() + "\", \"servtype\": " + std::to_string(servtype)
               + ", \"folderId\": \"\", \"siteId\": \"" + id + "\", \"name\": \"" + id + "\", \"url\": \"" + url
               + "\", \"user\": \"admin\", \"pass_menu\": \"\", \"pass_video\": \"\", \"connection_https\": 0,"
                 " \"cameraList_v2\": [{\"alias_camera_num\": 1, \"title\": \"Gate\"}]}";
    };
    // The decoder is the same simulator under another name, so that the two sites have
    // addresses of their own.
    std::ofstream(folder / "tarnwell.json") << "{\"servers\": [" << site("MON", device, 0) << "], \"decoders\": ["
                                            << site("DEC1", "localhost:" + std::to_string(simulator->port()), 3) << "]}";
    std::ofstream(folder / "defaultlayout.json") << R"({"LayoutFile": true, "freestyleMode": false, "mainview": {"centerPanel": {"plugins": {"videoplugins": [
        {"type": "monitor", "window": "Stream", "id": "mon001", "layout": "layout", "x": 0, "y": 0, "width": 320, "height": 230,
         "fullscreen": false, "monitor_site_id": "MON", "monitor_num": 2, "monitor_stream": true, "monitor_res": "hi"},
        {"type": "monitor", "window": "Snap", "id": "mon002", "layout": "layout", "x": 330, "y": 0, "width": 320, "height": 230,
         "fullscreen": false, "monitor_site_id": "MON", "monitor_num": 3, "monitor_stream": false, "monitor_res": "hi"},
        {"type": "decoder", "window": "Wall HD", "id": "dec002", "layout": "layout", "x": 0, "y": 240, "width": 320, "height": 230,
         "fullscreen": false, "decoder_site_id": "DEC1", "decoder_output": 1, "decoder_type": 2},
        {"type": "decoder", "window": "Wall", "id": "dec001", "layout": "layout", "x": 330, "y": 240, "width": 320, "height": 230,
         "fullscreen": false, "decoder_site_id": "DEC1", "decoder_output": 1, "decoder_type": 1}]}}}})";
    // The monitors' screens inside their artwork, clear of its frame; the decoders inside their frames.
    const Region stream = tileArea(60, 70, 200, 80), snapshot = tileArea(390, 60, 200, 100);
    const Region decoders[] = { tileArea(20, 260, 280, 190), tileArea(350, 260, 280, 190) };

    Console console(home.path(), "hardware", "");
    ASSERT_TRUE(console.waitForLog("HttpServerObject " + std::to_string(port) + "\n")) << console.log();
    const auto streamsAsked = [&] { return simulator->requestsTo("/monitor.cgi?monitor=2&").size(); };
    ASSERT_TRUE(testsupport::waitFor([&] {
        return streamsAsked() > 0 && ! simulator->requestsTo("/monitor.cgi?monitor=3&fields=1").isEmpty()
               && ! simulator->requestsTo("/console_layout.cgi").isEmpty()
               && ! simulator->requestsTo("/variable.cgi?variable=vo_active_config").isEmpty();
    }, 30s)) << "every tile talks to the device\n" << console.log();

    // The streaming monitor's screen moves, in colour; the snapshot's screen has its picture.
    const auto expectMonitorsShowing = [&](const std::string& tag) {
        const auto first = home / (tag + "-1.png"), second = home / (tag + "-2.png");
        const bool moving = testsupport::waitFor([&] {
            if (! testsupport::saveWindowScreenshot("BrackmooreTarnwell", first))
                return false;
            std::this_thread::sleep_for(1s);
            return testsupport::saveWindowScreenshot("BrackmooreTarnwell", second)
                   && regionMeasure(first, stream, "mean.saturation") > 0.15 && regionMeasure(second, stream, "mean.saturation") > 0.15
                   && regionChange(first, second, stream) > 0.002 && regionMeasure(second, snapshot, "mean.saturation") > 0.15;
        }, 60s);
        EXPECT_TRUE(moving) << tag << ": the monitors show no moving output and picture\n" << console.log().substr(0, 20000);
        return second;
    };
    const auto started = expectMonitorsShowing("start");

    for (const bool kiosk : { true, false })
    {
        const std::string tag = kiosk ? "kiosk" : "kiosk-off";
        const auto asked = streamsAsked();
        ASSERT_TRUE(chooseViewItem(console, ViewItem::kioskMode, kiosk)) << console.log();
        ASSERT_TRUE(console.process->running()) << tag << "\n" << console.log();

        EXPECT_TRUE(testsupport::waitFor([&] { return streamsAsked() > asked; }, 30s))
            << tag << ": the monitor's stream was not asked for again\n" << console.log().substr(0, 20000);
        const auto shown = expectMonitorsShowing(tag);
        for (const auto& d : decoders)
            EXPECT_LT(regionChange(started, shown, d), 0.02) << tag << ": a decoder tile is not drawn as it was";

        const auto window = placeOfConsole();
        const auto snapshots = simulator->requestsTo("/monitor.cgi?monitor=3&fields=1").size();
        clickAt(window, snapshot.x + snapshot.w / 2, snapshot.y + snapshot.h / 2);
        EXPECT_TRUE(testsupport::waitFor([&] { return simulator->requestsTo("/monitor.cgi?monitor=3&fields=1").size() > snapshots; }, 20s))
            << tag << ": a click on the snapshot monitor fetched nothing";
        const auto commands = simulator->requestsTo("/console_control.cgi").size();
        clickAt(window, decoders[0].x + decoders[0].w / 2, decoders[0].y + decoders[0].h / 2);
        EXPECT_TRUE(testsupport::waitFor([&] { return simulator->requestsTo("/console_control.cgi").size() > commands; }, 20s))
            << tag << ": a click on the HD decoder tile sent it nothing";
        ASSERT_TRUE(console.process->running()) << tag << "\n" << console.log();
    }
    expectMonitorsShowing("end");
    ASSERT_TRUE(console.process->signal(SIGTERM));
    EXPECT_EQ(console.process->wait(30s), 0) << console.log();
    xinput::forget();
}

// The console's window loses the keyboard (a dialog or another program takes it) while the demo
// layout's tile has it; a click into the site panel's address field, the address typed and
// Return, with the real pointer and keyboard: the first try reaches the site database, which
// asks the device for its cameras.
TEST_F(LiveVideo, AnAddressTypedIntoTheSitePanelOnTheFirstClickAfterTheWindowLostTheKeyboardIsAdded)
{
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    sim::SimulatorProcess::Options options;
    options.auth = "none";
    sim::SimulatorProcess second(options);
    ASSERT_TRUE(second.ok());
    Console console(home.path(), "address", simulator->hostPort());
    ASSERT_TRUE(console.waitForLog("HttpServerObject " + std::to_string(port) + "\n")) << console.log();
    // The tile takes the keyboard when the layout is loaded; the window has it.
    expectFourMovingCameras("start", console);
    const auto window = placeOfConsole();
    ASSERT_NE(testsupport::focusWindow("BrackmooreTarnwell"), 0u);
    xinput::focusAway();
    xinput::sync();

    // The address field: in the site panel's bottom box, 8 pixels in and 16 down, 24 high.
    const int fieldX = 8 + 40, fieldY = 720 - 76 + 16 + 12;
    clickAt(window, fieldX, fieldY);
    // The window's focus-in hands the keyboard back to the tile and the console then gives it to
    // the field again; keys that came in with the focus-in would be read before that. An operator
    // types later than a test can: the address goes in once the field has the keyboard again.
    EXPECT_TRUE(console.waitForLog("ClickedFieldFocus: the keyboard goes back to the clicked field"))
        << "the field never got the keyboard back\n" << console.log().substr(0, 20000);
    xinput::type(second.hostPort());
    xinput::key("Return");
    xinput::sync();
    EXPECT_TRUE(testsupport::waitFor([&] { return ! second.requestsTo("/camlist.cgi").isEmpty(); }, 20s))
        << "the first address typed did not reach the device\n" << console.log().substr(0, 20000);
    ASSERT_TRUE(console.process->running()) << console.log();
    ASSERT_TRUE(console.process->signal(SIGTERM));
    EXPECT_EQ(console.process->wait(30s), 0) << console.log();
    xinput::forget();
}

// A click on the quad tile's timeline bar, with the real pointer, asks the device for the time
// under the pointer, and the tick follows it there.
TEST_F(LiveVideo, AClickOnTheTimelineJumpsToTheTimeUnderThePointer)
{
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    Console console(home.path(), "timeline", simulator->hostPort());
    ASSERT_TRUE(console.waitForLog("HttpServerObject " + std::to_string(port) + "\n")) << console.log();
    expectFourMovingCameras("live", console);
    const auto window = placeOfConsole();
    // The bar is the tile's bottom 30 pixels, below the four segments; live, it spans the two
    // hours up to now.
    const Region bar { 204, segment(2).y + segment(2).h, 2 * segment(0).w, 30 };
    struct Click
    {
        double along;   // of the bar's width
        int secondsBeforeNow;
    };
    for (const auto& c : { Click { 0.25, 5400 }, Click { 0.75, 1800 } })
    {
        const auto before = simulator->requestsTo("/replay_pic.cgi").size();
        const int x = bar.x + (int) (c.along * bar.w), y = bar.y + bar.h / 2;
        const auto now = (juce::int64) std::time(nullptr);
        clickAt(window, x, y);

        juce::int64 asked = 0;
        ASSERT_TRUE(testsupport::waitFor([&] {
            const auto replays = simulator->requestsTo("/replay_pic.cgi");
            for (int i = before; i < replays.size(); ++i)
            {
                const auto target = replays[i]["target"].toString();
                if (target.contains("&time="))
                    asked = target.fromFirstOccurrenceOf("&time=", false, false).getLargeIntValue();
            }
            return asked != 0;
        }, 20s)) << "no replay request with a time\n" << console.log().substr(0, 20000);
        // One pixel of a 672-pixel bar over two hours is about 11 seconds.
        EXPECT_NEAR((double) asked, (double) (now - c.secondsBeforeNow), 120.0) << c.along;

        // The tick moves to where the pointer was, in the lower half of the bar.
        const auto shot = home / "timeline.png";
        EXPECT_TRUE(testsupport::waitFor([&] {
            return testsupport::saveWindowScreenshot("BrackmooreTarnwell", shot)
                   && regionMeasure(shot, { x - 8, bar.y + 16, 16, 8 }, "maxima.intensity") > 0.7;
        }, 20s)) << c.along;
    }
    xinput::forget();
}

namespace
{
struct PausedVideo : LiveVideo
{
    // One picture a second: a frame step moves the picture's time by a whole second.
    PausedVideo() { fps = 1; }
};
} // namespace

// A paused tile shows its pictures' own times, whether paused straight from live, after a frame
// step or after playing: the device's held stream goes quiet after its picture, and the console
// asks for it again each time it times out, for the held picture and not for another step. Two
// window pictures around two of those requests show the same times and pictures.
TEST_F(PausedVideo, APausedPictureKeepsItsTimeWhileTheStreamIsAskedForAgain)
{
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    Console console(home.path(), "paused", simulator->hostPort());
    ASSERT_TRUE(console.waitForLog("HttpServerObject " + std::to_string(port) + "\n")) << console.log();
    const auto shot = [&](const std::string& name) {
        const auto file = home / (name + ".png");
        EXPECT_TRUE(testsupport::saveWindowScreenshot("BrackmooreTarnwell", file));
        return file;
    };
    // Every segment has a picture with its time line drawn (the window may not be shown yet).
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto live = home / "live.png";
        if (! testsupport::saveWindowScreenshot("BrackmooreTarnwell", live))
            return false;
        for (int i = 0; i < 4; ++i)
            if (regionMeasure(live, timeLineOf(segment(i)), "maxima.intensity") <= 0.8 || regionMeasure(live, centreOf(segment(i)), "mean.saturation") <= 0.15)
                return false;
        return true;
    }, 60s)) << console.log().substr(0, 20000);
    const auto window = placeOfConsole();
    const auto consoleWindow = testsupport::focusWindow("BrackmooreTarnwell");
    const auto camera1Replays = [&] {
        int n = 0;
        for (const auto& r : simulator->requestsTo("/replay_pic.cgi"))
            n += r["target"].toString().contains("cam=1&") ? 1 : 0;
        return n;
    };
    // The time lines of all four segments, and camera 1's picture, the same in both window pictures.
    const auto sameTimesAndPicture = [&](const fs::path& a, const fs::path& b, std::string& why) {
        for (int i = 0; i < 4; ++i)
            if (const double change = regionChange(a, b, timeLineOf(segment(i))); change > 0.0005)
                why += "time line " + std::to_string(i) + " changed by " + std::to_string(change) + "; ";
        if (const double change = regionChange(a, b, centreOf(segment(0))); change > 0.002)
            why += "picture changed by " + std::to_string(change) + "; ";
        return why.empty();
    };
    // True once the window stands still: every picture taken, one after the other, for 1.5 s
    // after `first` (a time line that runs changes within a second) shows the same times and
    // picture. A picture that differs starts the watch again from a new `first`; `why` says what
    // moved last.
    const auto standsStill = [&](const std::string& tag, fs::path& first, std::string& why, std::chrono::seconds timeout) {
        return testsupport::waitFor([&] {
            first = shot(tag);
            const auto since = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - since < 1500ms)
            {
                why.clear();
                if (! sameTimesAndPicture(first, shot(tag + "-again"), why))
                    return false;
            }
            return true;
        }, timeout);
    };

    struct Step
    {
        const char* name;
        PlaybackButton button;
        const char* control;   // what the device is asked for
    };
    const Step steps[] = { { "paused from live", PlaybackButton::playOrPause, "control=STOP" },
                           { "frame advance", PlaybackButton::fastForwardOrFrameAdvance, "control=FFWD&fields=1" },
                           { "play", PlaybackButton::playOrPause, "control=PLAY" },
                           { "paused after playing", PlaybackButton::playOrPause, "control=STOP" } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        const int before = camera1Replays();
        pressPlayback(window, step.button);
        ASSERT_TRUE(testsupport::waitFor([&] {
            // Pointer events read in along with a reply can wait in the framework's queue until
            // something else arrives on its connection.
            xinput::wake(consoleWindow);
            const auto replays = simulator->requestsTo("/replay_pic.cgi");
            for (int i = replays.size(); --i >= 0;)
                if (const auto target = replays[i]["target"].toString(); target.contains("cam=1&"))
                    return target.contains(step.control) && camera1Replays() > before;
            return false;
        }, 20s)) << "not asked for " << step.control << "\n" << console.log().substr(0, 20000);

        fs::path first;
        std::string why;
        if (std::string(step.name) == "play")
        {
            // Playing, the times move on: what the comparison sees of a time that moves.
            first = shot("first");
            const bool moving = testsupport::waitFor([&] {
                why.clear();
                return ! sameTimesAndPicture(first, shot("again"), why);
            }, 20s);
            EXPECT_TRUE(moving) << "the times of a playing tile stood still";
            continue;
        }
        // The window stands still with the same time lines: the answer is on the screen.
        ASSERT_TRUE(standsStill("first", first, why, 20s)) << why;

        // The held stream is asked for again once it has been quiet for ten seconds. Each repeat
        // is a reconnect, and a loaded machine may draw the tile's waiting state before the
        // repeat's picture comes: the held picture is taken once the screen stands still after the
        // first repeat (a still screen before it can still show the last picture of the stream
        // before).
        int asked = camera1Replays();
        ASSERT_TRUE(testsupport::waitFor([&] { return camera1Replays() > asked; }, 40s)) << console.log().substr(0, 20000);
        ASSERT_TRUE(standsStill("held", first, why, 8s)) << why;
        // Two repeats later the screen shows that picture again: a repeat that stepped on would
        // have moved it for good.
        asked = camera1Replays();
        ASSERT_TRUE(testsupport::waitFor([&] { return camera1Replays() >= asked + 2; }, 40s)) << console.log().substr(0, 20000);
        const auto replays = simulator->requestsTo("/replay_pic.cgi");
        EXPECT_TRUE(replays.getLast()["target"].toString().contains("control=STOP&fields=1")) << replays.getLast()["target"].toString();
        EXPECT_TRUE(testsupport::waitFor([&] {
            why.clear();
            return sameTimesAndPicture(first, shot("later"), why);
        }, 8s)) << why;
    }
    ASSERT_TRUE(console.process->signal(SIGTERM));
    EXPECT_EQ(console.process->wait(30s), 0) << console.log();
    xinput::forget();
}

// Two sites of one HTTPS device whose certificate the console does not trust (its authority is
// the simulator's test CA, which the console is not given): one whose cameras are stored, one
// whose camera list the console has yet to read, its Refresh asked for as the site tree's menu
// does. Refusing the certificate stays; what the operator reads is that it was refused: the
// first site's segments show the connection's certificate notice, the second's the tile's
// certificate notice where they said "CAMERA NOT FOUND".
TEST_F(LiveVideo, ARefusedCertificateIsShownOnTheTileAsWhatItIs)
{
    sim::SimulatorProcess::Options options;
    options.auth = "none";
    options.https = true;
    options.fps = fps;
    sim::SimulatorProcess device(options);
    ASSERT_TRUE(device.ok());
    const auto folder = home.path() / "Documents" / "BrackmooreTarnwell_v2";
    const auto site = [&](const char* id, const std::string& url, const char* cameras) {
        return "{\"id\": \"" + juce::String(id).toLowerCase().toStdString() + "\", \"servtype\": 0, \"folderId\": \"\", \"siteId\": \"" + id
               + "\", \"name\": \"" + id + "\", \"url\": \"" + url + "\", \"user\": \"\", \"pass_menu\": \"\", \"pass_video\": \"\", "
               + "\"connection_https\": 1, \"cameraList_v2\": [" + cameras + "]}";
    };
    const auto tlsPort = std::to_string(device.tlsPort());
    std::ofstream(folder / "tarnwell.json") << "{\"servers\": ["
                                            << site("SECA", "localhost:" + tlsPort,
                                                    R"({"alias_camera_num": 1, "title": "Gate"}, {"alias_camera_num": 2, "title": "Yard"})")
                                            << ", " << site("SECB", "127.0.0.1:" + tlsPort, "") << "]}";
    std::ofstream(folder / "defaultlayout.json") << R"({"LayoutFile": true, "freestyleMode": false, "mainview": {"centerPanel": {"plugins": {"videoplugins": [
        {"type": "kavro", "window": "Main", "id": "SecQd", "layout": "layout", "x": 0, "y": 0, "width": 640, "height": 480,
         "fullscreen": true, "mode": 1, "preserve": true, "savedConnectionDetails": {"mode": 1, "res": "med", "cameraList": [
            {"site_id": "SECA", "alias_camera_num": 1, "ptz": null}, {"site_id": "SECA", "alias_camera_num": 2, "ptz": null},
            {"site_id": "SECB", "alias_camera_num": 1, "ptz": null}, {"site_id": "SECB", "alias_camera_num": 2, "ptz": null}]}}]}}}})";

    Console console(home.path(), "refused", "");
    ASSERT_TRUE(console.waitForLog("HttpServerObject " + std::to_string(port) + "\n")) << console.log();
    // The stored cameras are asked for before any query of the second site has answered.
    for (int segment : { 3, 4 })
        ASSERT_TRUE(console.waitForLog("segment " + std::to_string(segment) + ": camera " + std::to_string(segment - 2) + " of site SECB is not in the site database"))
            << console.log();
    const auto refresh = std::string(R"({"type": "SiteDatabase", "origin": "SiteItem", "action": "server_update", "mode": 1, "id": "secb", )")
                         + "\"url\": \"127.0.0.1:" + tlsPort + "\", \"user\": \"\", \"pass\": \"\", \"connection_https\": 1}";
    const auto reply = testsupport::httpExchange(port, "POST /console_control.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n" + testsupport::controlTokenHeader(home.path())
                                                           + "Content-Length: " + std::to_string(refresh.size()) + "\r\nConnection: close\r\n\r\n" + refresh);
    ASSERT_NE(reply.find(" 200 "), std::string::npos) << reply;
    EXPECT_TRUE(console.waitForLog("the connection's notice reads CERTIFICATE REFUSED", 60s)) << console.log();
    for (int segment : { 3, 4 })
        EXPECT_TRUE(console.waitForLog("segment " + std::to_string(segment) + ": the cameras of site SECB could not be read, its certificate was refused", 60s))
            << console.log();
    EXPECT_EQ(console.log().find("SECA could not be read"), std::string::npos);
    EXPECT_TRUE(device.requests().isEmpty()) << "the device whose certificate was refused was sent a request";
    ASSERT_TRUE(console.process->signal(SIGTERM));
    EXPECT_EQ(console.process->wait(30s), 0) << console.log();
}

// An operator's session with the real console, from a new user's home with the device
// simulator as the demo device, driven with the X server's own pointer and keyboard: the quad
// tile paused and held, played, replayed from the timeline, stepped and taken live, the view
// modes there and back, other layouts (one of many small tiles) and the device stopped, killed
// and started again. After every step the console still runs and its output holds no report of a
// memory or undefined-behaviour fault (this test also runs on the sanitizer build); held
// pictures stay still and live ones move in the window pictures, and the device has seen what
// each step asks of it.
//
// The steps are the table at the end: a step is one member function, and a new one goes into
// the table where it belongs in the session.
#include "RunningConsole.h"
#include "OwnXServer.h"
#include "SimulatorClient.h"
#include "TestSupport.h"
#include "XInputEvents.h"
#include <gtest/gtest.h>
#include <csignal>
#include <ctime>
#include <fstream>
#include <juce_core/juce_core.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace runningconsole;

namespace
{
using Clock = std::chrono::steady_clock;

// The console's window: wide enough for the quad's segments to be 436 pixels and for a layout
// of 8 by 8 tiles of 100 by 70 beside the panels.
constexpr int windowX = 100, windowY = 60, windowWidth = 1400, windowHeight = 900;
// The simulator's pictures a second: a frame step then moves the test pattern visibly.
constexpr int fps = 5;
// The layouts written beside the one the console makes for a new user, in the order of their tabs.
constexpr const char* quadLayout = "defaultlayout";
constexpr const char* twoTileLayout = "Entrance";
constexpr const char* smallTileLayout = "Wall";
constexpr int smallTiles = 64, smallTileWidth = 100, smallTileHeight = 70;

std::string jsonOf(const juce::var& v)
{
    return juce::JSON::toString(v, true).toStdString();
}

// A layout of single-camera tiles of the device at the given places of the centre view.
struct TilePlace
{
    int x, y, w, h, camera;
};
juce::var layoutOf(const std::string& device, const std::vector<TilePlace>& places)
{
    juce::Array<juce::var> tiles;
    for (size_t i = 0; i < places.size(); ++i)
    {
        const auto& p = places[i];
        const auto id = juce::String::formatted("t%02d", (int) i);
        const auto camera = juce::JSON::parse(R"({"alias_camera_num": )" + juce::String(p.camera) + R"(, "ptz": null, "site_id": ")"
                                              + juce::String(device) + "\"}");
        const auto tile = juce::JSON::parse(R"({"type": "kavro", "layout": "layout", "fullscreen": false, "displayTimeline": false,
            "mode": 0, "preserve": true, "savedConnectionDetails": {"mode": 0, "res": "lo"}})");
        auto* t = tile.getDynamicObject();
        t->setProperty("id", id);
        t->setProperty("window", id.toUpperCase());
        t->setProperty("x", p.x);
        t->setProperty("y", p.y);
        t->setProperty("width", p.w);
        t->setProperty("height", p.h);
        tile["savedConnectionDetails"].getDynamicObject()->setProperty("cameraList", juce::Array<juce::var> { camera });
        tiles.add(tile);
    }
    auto layout = juce::JSON::parse(R"({"LayoutFile": true, "freestyleMode": false, "dualView": false, "dualViewNum": -1,
        "mainview": {"site": {"width": 200}, "centerPanel": {"plugins": {}}, "tools": {"width": 320, "Display Objects": 300, "Events": 160, "Playlist": 300}},
        "freestyle": {"videoplugins": null}})");
    layout["mainview"]["centerPanel"]["plugins"].getDynamicObject()->setProperty("videoplugins", tiles);
    return layout;
}

std::vector<TilePlace> twoTiles()
{
    return { { 0, 0, 430, 330, 2 }, { 440, 0, 430, 330, 3 } };
}

std::vector<TilePlace> smallTilePlaces()
{
    std::vector<TilePlace> places;
    for (int i = 0; i < smallTiles; ++i)
        places.push_back({ (i % 8) * smallTileWidth, (i / 8) * smallTileHeight, smallTileWidth, smallTileHeight, i % 4 + 1 });
    return places;
}

// One row of a window picture as grey values.
std::vector<unsigned char> greyRow(const fs::path& png, int y, int width)
{
    std::vector<unsigned char> row;
    const auto command = "convert '" + png.string() + "' -crop " + std::to_string(width) + "x1+0+" + std::to_string(y)
                         + " +repage -colorspace Gray -depth 8 gray:- 2>/dev/null";
    if (auto* p = ::popen(command.c_str(), "r"))
    {
        int c;
        while ((c = std::fgetc(p)) != EOF)
            row.push_back((unsigned char) c);
        ::pclose(p);
    }
    return row;
}

// The middle of every tab of the layout bar (window pixels, left to right), "+" last. A tab's
// top edge is drawn darker than the bar behind it, and the slanted sides of neighbouring tabs
// leave a gap of the bar's colour between their top edges: the first row of the bar that has
// `count` such edges gives them.
std::vector<int> tabMiddles(const fs::path& png, int width, int count)
{
    for (int y = 24; y < 36; ++y)
    {
        const auto row = greyRow(png, y, width);
        if ((int) row.size() != width)
            return {};
        const int bar = row[(size_t) width - 20];
        std::vector<int> middles;
        int start = -1;
        for (int x = 0; x <= width; ++x)
        {
            const bool edge = x < width && row[(size_t) x] + 30 < bar;
            if (edge && start < 0)
                start = x;
            if (! edge && start >= 0)
            {
                if (x - start >= 8)
                    middles.push_back((start + x) / 2);
                start = -1;
            }
        }
        if ((int) middles.size() == count)
            return middles;
    }
    return {};
}

struct OperatorJourney : ::testing::Test
{
    void SetUp() override
    {
        xserver = std::make_unique<testsupport::OwnXServer>();
        ASSERT_TRUE(xserver->ok()) << "Xvfb did not start";
        xserver->makeCurrent();
        ASSERT_TRUE(xinput::available()) << "no XTest extension";
        atoms = std::make_unique<testsupport::WindowAtoms>();
        sim::SimulatorProcess::Options options;
        options.auth = "none";
        options.fps = fps;
        device = std::make_unique<sim::SimulatorProcess>(options);
        ASSERT_TRUE(device->ok());
        controlPort = testsupport::freeLoopbackPort();
        const auto folder = home.path() / "Documents" / "BrackmooreTarnwell_v2";
        fs::create_directories(folder);
        std::ofstream(folder / "settings.json") << "{\"httpRcvPort\": " << controlPort << ", \"nonFullScreenBounds\": {\"x\": " << windowX << ", \"y\": " << windowY << ", \"width\": "
                                                << windowWidth << ", \"height\": " << windowHeight << "}}";
        std::ofstream(folder / (std::string(twoTileLayout) + ".json")) << jsonOf(layoutOf(device->hostPort(), twoTiles()));
        std::ofstream(folder / (std::string(smallTileLayout) + ".json")) << jsonOf(layoutOf(device->hostPort(), smallTilePlaces()));
    }

    void TearDown() override { xinput::forget(); }

    //--------------------------------------------------------------------------
    // What the steps use.

    std::string log() const { return console->log(); }
    // The end of the console's output, for failure messages.
    std::string logTail() const
    {
        const auto text = log();
        return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
    }

    // A window picture under one of a few names (each name is overwritten the next time).
    fs::path shot(const std::string& name)
    {
        const auto file = home / (name + ".png");
        if (! testsupport::saveWindowScreenshot("BrackmooreTarnwell", file))
            return {};
        return file;
    }

    // The device's requests since the step began whose target starts with the path and holds
    // every one of the parts.
    int asked(const std::string& path, std::initializer_list<const char*> parts = {}) const
    {
        int n = 0;
        for (const auto& r : device->requests())
        {
            const auto target = r["target"].toString();
            if ((juce::int64) r["seq"] <= stepStart || ! target.startsWith(juce::String(path)))
                continue;
            bool all = true;
            for (const char* part : parts)
                all = all && target.contains(part);
            n += all ? 1 : 0;
        }
        return n;
    }
    // Waits until the device has seen such a request from each camera of the list.
    testing::AssertionResult deviceAsked(const std::string& path, std::initializer_list<int> cameras, const char* part = "",
                                         std::chrono::seconds timeout = 40s) const
    {
        std::vector<int> missing;
        const bool seen = testsupport::waitFor([&] {
            missing.clear();
            for (const int camera : cameras)
                if (asked(path, { ("cam=" + std::to_string(camera) + "&").c_str(), part }) == 0)
                    missing.push_back(camera);
            return missing.empty();
        }, timeout);
        if (seen)
            return testing::AssertionSuccess();
        auto failure = testing::AssertionFailure() << "the device was not asked for " << path << " " << part << " of camera";
        for (const int camera : missing)
            failure << " " << camera;
        return failure;
    }
    void pressKey(PlaybackButton button)
    {
        pressPlayback(window, button, window.height);
        // Pointer events read in along with a reply can wait in the framework's queue until
        // something else arrives on its connection.
        xinput::wake(consoleWindow);
    }

    // The quad tile's segments, their middles and their time lines, in the window as it is.
    // The test pattern's bar and square move over the whole of a segment, and its middle may
    // miss them for a while: motion is looked for in whole segments.
    std::vector<Region> quadSegments() const
    {
        std::vector<Region> r;
        for (int i = 0; i < 4; ++i)
            r.push_back(segment(i, window.width, window.height));
        return r;
    }
    std::vector<Region> quadMiddles() const
    {
        std::vector<Region> r;
        for (int i = 0; i < 4; ++i)
            r.push_back(centreOf(segment(i, window.width, window.height)));
        return r;
    }
    std::vector<Region> quadTimeLines() const
    {
        std::vector<Region> r;
        for (int i = 0; i < 4; ++i)
            r.push_back(timeLineOf(segment(i, window.width, window.height)));
        return r;
    }

    // Waits until every region shows a coloured picture that has moved since the first window
    // picture that showed them all coloured.
    testing::AssertionResult moving(const std::vector<Region>& regions, std::chrono::seconds timeout = 60s)
    {
        fs::path first;
        std::vector<bool> moved(regions.size());
        std::string why = "no window picture";
        const bool ok = testsupport::waitFor([&] {
            const auto now = shot(first.empty() ? "moving-first" : "moving");
            if (now.empty())
                return false;
            for (size_t i = 0; i < regions.size(); ++i)
                if (const double saturation = regionMeasure(now, regions[i], "mean.saturation"); saturation <= 0.15)
                {
                    why = "region " + std::to_string(i) + " has no coloured picture (saturation " + std::to_string(saturation) + ")";
                    return false;
                }
            if (first.empty())
            {
                first = now;
                why = "no second window picture";
                return false;
            }
            bool all = true;
            for (size_t i = 0; i < regions.size(); ++i)
            {
                moved[i] = moved[i] || regionChange(first, now, regions[i]) > 0.002;
                if (! moved[i])
                    why = "region " + std::to_string(i) + " did not move";
                all = all && moved[i];
            }
            return all;
        }, timeout);
        if (ok)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << why << "\n" << logTail();
    }

    // Where two window pictures differ in the regions; empty when they do not.
    static std::string differences(const fs::path& a, const fs::path& b, const std::vector<Region>& regions, double tolerance)
    {
        std::string why;
        for (size_t i = 0; i < regions.size(); ++i)
            if (const double change = regionChange(a, b, regions[i]); change > tolerance || change < 0.0)
                why += "region " + std::to_string(i) + " changed by " + std::to_string(change) + "; ";
        return why;
    }
    // Waits until the regions stand still (every window picture taken for 1.5 s after one shows
    // the same), and returns that picture's file.
    fs::path stillPicture(const std::vector<Region>& regions, double tolerance, std::string& why, std::chrono::seconds timeout = 30s)
    {
        fs::path first;
        const bool ok = testsupport::waitFor([&] {
            first = shot("still-first");
            if (first.empty())
                return false;
            const auto since = Clock::now();
            while (Clock::now() - since < 1500ms)
                if (why = differences(first, shot("still"), regions, tolerance); ! why.empty())
                    return false;
            return true;
        }, timeout);
        return ok ? first : fs::path();
    }

    //--------------------------------------------------------------------------
    // The steps, in the order of the table below.

    void quadTileLive()
    {
        ASSERT_TRUE(console->waitForLog("HttpServerObject " + std::to_string(controlPort) + "\n", 60s)) << logTail();
        // The window is mapped before the framework gives it its stored place and size: every
        // click of the session is aimed from where it is now, and a busy machine can show the
        // window at the screen's corner for a while.
        ASSERT_TRUE(testsupport::waitFor([&] {
            window = placeOfConsole();
            return window.x == windowX && window.y == windowY && window.width == windowWidth && window.height == windowHeight;
        }, 30s)) << "the window is " << window.width << " by " << window.height << " at " << window.x << "," << window.y;
        consoleWindow = testsupport::focusWindow("BrackmooreTarnwell");
        ASSERT_TRUE(deviceAsked("/display_pic.cgi", { 1, 2, 3, 4 }));
        ASSERT_TRUE(moving(quadSegments()));
    }

    // The pictures and their times stand still on screen for 30 s while the held streams go
    // quiet and are asked for again.
    void pauseHeld()
    {
        pressKey(PlaybackButton::playOrPause);
        ASSERT_TRUE(deviceAsked("/replay_pic.cgi", { 1, 2, 3, 4 }, "control=STOP")) << logTail();
        holdStill("paused");
    }
    void holdStill(const std::string& what)
    {
        auto regions = quadMiddles();
        for (const auto& r : quadTimeLines())
            regions.push_back(r);
        std::string why;
        const auto held = stillPicture(regions, 0.0015, why);
        ASSERT_FALSE(held.empty()) << what << ": the pictures never stood still: " << why << "\n" << logTail();
        const auto kept = home / (what + "-held.png");
        fs::copy_file(held, kept, fs::copy_options::overwrite_existing);
        const int repeatsBefore = asked("/replay_pic.cgi", { "cam=1&", "control=STOP&fields=1" });
        const auto since = Clock::now();
        while (Clock::now() - since < 30s)
        {
            const auto now = shot(what + "-now");
            ASSERT_FALSE(now.empty()) << "no window picture " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count()
                                      << " s into the hold\n" << logTail();
            const auto moved = differences(kept, now, regions, 0.0015);
            ASSERT_TRUE(moved.empty()) << what << ": the held pictures moved "
                                       << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count()
                                       << " s into the hold: " << moved << "\n" << logTail();
            ASSERT_TRUE(console->process->running()) << logTail();
        }
        // The held streams went quiet and were asked for again meanwhile: the reconnects that a
        // held picture lives through.
        EXPECT_GE(asked("/replay_pic.cgi", { "cam=1&", "control=STOP&fields=1" }) - repeatsBefore, 2)
            << "the held stream was not asked for again during the hold";
    }

    void play()
    {
        pressKey(PlaybackButton::playOrPause);
        ASSERT_TRUE(deviceAsked("/replay_pic.cgi", { 1, 2, 3, 4 }, "control=PLAY"));
        ASSERT_TRUE(moving(quadSegments()));
    }

    // A click on the timeline bar an hour and a half back shows the picture of that time,
    // held; Play from there replays on, for 30 s.
    void timelineClickAndReplay()
    {
        const auto s = segment(2, window.width, window.height);
        const Region bar { 204, s.y + s.h, 2 * s.w, 30 };
        const auto now = (juce::int64) std::time(nullptr);
        clickAt(window, bar.x + bar.w / 4, bar.y + bar.h / 2);
        xinput::wake(consoleWindow);
        ASSERT_TRUE(deviceAsked("/replay_pic.cgi", { 1, 2, 3, 4 }, "&time="));
        juce::int64 askedFor = 0;
        for (const auto& r : device->requests())
            if (const auto target = r["target"].toString(); (juce::int64) r["seq"] > stepStart && target.contains("cam=1&") && target.contains("&time="))
                askedFor = target.fromFirstOccurrenceOf("&time=", false, false).getLargeIntValue();
        // The bar spans the two hours up to now; a pixel is some ten seconds.
        EXPECT_NEAR((double) askedFor, (double) (now - 5400), 120.0);
        std::string why;
        EXPECT_FALSE(stillPicture(quadMiddles(), 0.0015, why).empty()) << "the picture of the time clicked is not held: " << why;

        // The held picture leaves the transport offering Play: one press plays on from there.
        stepStart = lastRequest();
        pressKey(PlaybackButton::playOrPause);
        ASSERT_TRUE(deviceAsked("/replay_pic.cgi", { 1, 2, 3, 4 }, "control=PLAY&time="));
        ASSERT_TRUE(moving(quadSegments()));
        keepsMoving(quadSegments(), 30s);
    }
    // Every region moves again within a few seconds, over and over, for the whole time.
    void keepsMoving(const std::vector<Region>& regions, std::chrono::seconds span)
    {
        constexpr auto longestStill = 5s;
        auto previous = home / "replay-previous.png";
        fs::copy_file(shot("replay"), previous, fs::copy_options::overwrite_existing);
        std::vector<Clock::time_point> lastMove(regions.size(), Clock::now());
        const auto since = Clock::now();
        while (Clock::now() - since < span)
        {
            const auto now = shot("replay");
            ASSERT_FALSE(now.empty()) << logTail();
            for (size_t i = 0; i < regions.size(); ++i)
            {
                if (regionChange(previous, now, regions[i]) > 0.002)
                    lastMove[i] = Clock::now();
                ASSERT_LT(Clock::now() - lastMove[i], longestStill)
                    << "region " << i << " stood still "
                    << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count() << " s into the replay\n" << logTail();
            }
            fs::copy_file(now, previous, fs::copy_options::overwrite_existing);
            ASSERT_TRUE(console->process->running()) << logTail();
        }
    }

    // Paused, then one picture on: the held picture is another one, and stands still again.
    void frameStep()
    {
        pressKey(PlaybackButton::playOrPause);
        ASSERT_TRUE(deviceAsked("/replay_pic.cgi", { 1, 2, 3, 4 }, "control=STOP"));
        std::string why;
        const auto paused = stillPicture(quadMiddles(), 0.0015, why);
        ASSERT_FALSE(paused.empty()) << "the paused pictures never stood still: " << why << "\n" << logTail();
        const auto before = home / "step-before.png";
        fs::copy_file(paused, before, fs::copy_options::overwrite_existing);
        stepStart = lastRequest();
        pressKey(PlaybackButton::fastForwardOrFrameAdvance);
        ASSERT_TRUE(deviceAsked("/replay_pic.cgi", { 1, 2, 3, 4 }, "control=FFWD&fields=1"));
        const auto first = segment(0, window.width, window.height);
        ASSERT_TRUE(testsupport::waitFor([&] {
            const auto now = shot("step");
            return ! now.empty() && regionChange(before, now, first) > 0.002;
        }, 20s)) << "the frame step did not change the picture\n" << logTail();
        EXPECT_FALSE(stillPicture(quadMiddles(), 0.0015, why).empty()) << "the stepped pictures never stood still: " << why << "\n" << logTail();
    }

    void live()
    {
        pressKey(PlaybackButton::live);
        ASSERT_TRUE(deviceAsked("/display_pic.cgi", { 1, 2, 3, 4 }));
        ASSERT_TRUE(moving(quadSegments()));
    }

    void freestyleOnAndOff()
    {
        ASSERT_TRUE(chooseViewItem(*console, ViewItem::freestyleMode, true)) << logTail();
        ASSERT_TRUE(console->process->running()) << logTail();
        ASSERT_TRUE(chooseViewItem(*console, ViewItem::freestyleMode, false)) << logTail();
        ASSERT_TRUE(deviceAsked("/display_pic.cgi", { 1, 2, 3, 4 }));
        ASSERT_TRUE(moving(quadSegments()));
    }

    void kioskOnAndOff()
    {
        ASSERT_TRUE(chooseViewItem(*console, ViewItem::kioskMode, true)) << logTail();
        window = placeOfConsole();
        consoleWindow = testsupport::focusWindow("BrackmooreTarnwell");
        ASSERT_TRUE(deviceAsked("/display_pic.cgi", { 1, 2, 3, 4 }));
        ASSERT_TRUE(moving(quadSegments()));
        // Left, the window stays at full screen with its title bar back, or goes back to the
        // window it left.
        stepStart = lastRequest();
        ASSERT_TRUE(chooseViewItem(*console, ViewItem::kioskMode, false)) << logTail();
        window = placeOfConsole();
        consoleWindow = testsupport::focusWindow("BrackmooreTarnwell");
        ASSERT_TRUE(deviceAsked("/display_pic.cgi", { 1, 2, 3, 4 }));
        ASSERT_TRUE(moving(quadSegments()));
    }

    // A click on a layout's tab, once the console's log says it took it.
    void chooseLayout(const char* name)
    {
        const char* const tabs[] = { quadLayout, twoTileLayout, smallTileLayout, "+" };
        int index = 0;
        while (std::string(tabs[index]) != name)
            ++index;
        std::vector<int> middles;
        ASSERT_TRUE(testsupport::waitFor([&] {
            const auto bar = shot("tabs");
            return ! bar.empty() && (middles = tabMiddles(bar, window.width, 4)).size() == 4;
        }, 20s)) << "the layout bar does not show its four tabs";
        const auto line = "tabBarClicked:" + std::string(name);
        const auto before = occurrences(log(), line);
        clickAt(window, middles[(size_t) index], 36);
        // A console busy with many streams (the sanitizer build's above all) may take a while.
        ASSERT_TRUE(testsupport::waitFor([&] {
            xinput::wake(consoleWindow);
            return occurrences(log(), line) > before;
        }, 60s)) << "no \"" << line << "\" in the log\n" << logTail();
    }

    void anotherLayout()
    {
        chooseLayout(twoTileLayout);
        ASSERT_TRUE(deviceAsked("/display_pic.cgi", { 2, 3 }));
        std::vector<Region> tiles;
        for (const auto& p : twoTiles())
            tiles.push_back(inner(tileArea(p.x, p.y, p.w, p.h), 4, 4, p.w - 8, p.h - 8));
        ASSERT_TRUE(moving(tiles));
    }

    void manySmallTiles()
    {
        chooseLayout(smallTileLayout);
        // Every tile has a stream of its own.
        ASSERT_TRUE(testsupport::waitFor([&] { return asked("/display_pic.cgi") >= smallTiles; }, 60s))
            << asked("/display_pic.cgi") << " streams asked for\n" << logTail();
        std::vector<Region> tiles;
        const auto places = smallTilePlaces();
        for (const int i : { 0, 7, 27, 36, 56, 63 })
            tiles.push_back(inner(tileArea(places[(size_t) i].x, places[(size_t) i].y, places[(size_t) i].w, places[(size_t) i].h), 4, 4,
                                    smallTileWidth - 8, smallTileHeight - 8));
        ASSERT_TRUE(moving(tiles));
    }

    // The quad's streams are first answered "200 OK" with a body of two bytes, as a device in
    // trouble may: each stream ends at once, the console asks again, and the pictures come back.
    void quadLayoutAgain()
    {
        device->addRule({ { "path", "/display_pic.cgi" }, { "status", "200" }, { "body", "OK" }, { "count", "4" } });
        chooseLayout(quadLayout);
        ASSERT_TRUE(testsupport::waitFor([&] { return asked("/display_pic.cgi") >= 8; }, 60s))
            << "the console did not ask again after the short answers: " << asked("/display_pic.cgi") << " streams\n" << logTail();
        ASSERT_TRUE(deviceAsked("/display_pic.cgi", { 1, 2, 3, 4 }));
        ASSERT_TRUE(moving(quadSegments()));
    }

    // The device stops answering with every connection left open: each stream goes quiet and
    // the console gives up on it and tries again.
    void deviceStopped()
    {
        const auto before = occurrences(log(), "NetworkObject Timeout Reconnect");
        ASSERT_TRUE(device->pause());
        ASSERT_TRUE(testsupport::waitFor([&] { return occurrences(log(), "NetworkObject Timeout Reconnect") >= before + 4; }, 60s))
            << "the console did not time the four streams out\n" << logTail();
    }

    void deviceKilledAndStartedAgain()
    {
        const auto refused = occurrences(log(), "Couldn't connect to server");
        device->kill();
        // Every stream finds nothing that takes its connection.
        ASSERT_TRUE(testsupport::waitFor([&] { return occurrences(log(), "Couldn't connect to server") >= refused + 4; }, 60s))
            << "the console did not find the device gone\n" << logTail();
        ASSERT_TRUE(device->restart());
        // A new process: its requests count from the start.
        stepStart = 0;
        ASSERT_TRUE(deviceAsked("/display_pic.cgi", { 1, 2, 3, 4 }, "", 60s));
        ASSERT_TRUE(moving(quadSegments()));
    }

    //--------------------------------------------------------------------------
    juce::int64 lastRequest() const
    {
        juce::int64 last = 0;
        for (const auto& r : device->requests())
            last = std::max(last, (juce::int64) r["seq"]);
        return last;
    }

    std::unique_ptr<testsupport::OwnXServer> xserver;
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    testsupport::TempDir home { "journey" };
    std::unique_ptr<sim::SimulatorProcess> device;
    std::unique_ptr<Console> console;
    int controlPort = 0;
    WindowPlace window;
    unsigned long consoleWindow = 0;
    juce::int64 stepStart = 0;   // the device's last request before the step
};

struct Step
{
    const char* name;
    void (OperatorJourney::*run)();
};

const Step journey[] = {
    { "the quad tile live", &OperatorJourney::quadTileLive },
    { "Pause, held for 30 s", &OperatorJourney::pauseHeld },
    { "Play", &OperatorJourney::play },
    { "a click on the timeline and 30 s of replay", &OperatorJourney::timelineClickAndReplay },
    { "a frame step", &OperatorJourney::frameStep },
    { "Live", &OperatorJourney::live },
    { "Freestyle Mode on and off", &OperatorJourney::freestyleOnAndOff },
    { "Kiosk Mode on and off", &OperatorJourney::kioskOnAndOff },
    { "another layout", &OperatorJourney::anotherLayout },
    { "a layout of 64 small tiles", &OperatorJourney::manySmallTiles },
    { "the quad tile's layout again, its streams first answered with two bytes", &OperatorJourney::quadLayoutAgain },
    { "the device stopped", &OperatorJourney::deviceStopped },
    { "the device killed and started again", &OperatorJourney::deviceKilledAndStartedAgain },
};
} // namespace

TEST_F(OperatorJourney, TheConsoleLivesThroughAnOperatorsSessionWithPicturesHeldAndMovingAsAsked)
{
    console = std::make_unique<Console>(home.path(), "console", device->hostPort());
    for (const auto& step : journey)
    {
        SCOPED_TRACE(step.name);
        stepStart = lastRequest();
        const auto started = Clock::now();
        (this->*step.run)();
        std::fprintf(stderr, "step \"%s\": %.1f s\n", step.name, std::chrono::duration<double>(Clock::now() - started).count());
        const auto report = faultReportIn(log());
        ASSERT_TRUE(report.empty()) << "after " << step.name << ":\n" << report;
        ASSERT_TRUE(console->process->running()) << "the console ended in " << step.name << "\n" << logTail();
        if (HasFatalFailure())
            return;
    }
    ASSERT_TRUE(console->process->signal(SIGTERM));
    // A leak report comes at the exit, and makes the exit status other than 0.
    EXPECT_EQ(console->process->wait(60s), 0) << logTail();
    EXPECT_EQ(faultReportIn(log()), "");
}

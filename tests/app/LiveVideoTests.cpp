// End to end: the device simulator as the demo device and the real console under the X display.
// The pictures take the whole road (HTTP stream, framing, decoding, texture upload, drawing on
// the viewport's render thread); the checks look at the window as a user would.
#include "SimulatorClient.h"
#include "OwnXServer.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <juce_core/juce_core.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
struct Region
{
    int x, y, w, h;
};

// One number of a region of a PNG through ImageMagick: an fx expression over the crop.
double regionMeasure(const fs::path& png, Region r, const std::string& expression)
{
    const auto command = "convert '" + png.string() + "' -crop " + std::to_string(r.w) + "x" + std::to_string(r.h) + "+"
                         + std::to_string(r.x) + "+" + std::to_string(r.y) + " +repage -format '%[fx:" + expression + "]' info: 2>/dev/null";
    std::string out;
    if (auto* p = ::popen(command.c_str(), "r"))
    {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        ::pclose(p);
    }
    return out.empty() ? -1.0 : std::stod(out);
}

// The mean absolute difference of a region between two pictures (0..1).
double regionChange(const fs::path& a, const fs::path& b, Region r)
{
    const auto crop = [&](const fs::path& p) {
        return "\\( '" + p.string() + "' -crop " + std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+"
               + std::to_string(r.y) + " +repage \\)";
    };
    const auto command = "convert " + crop(a) + " " + crop(b) + " -compose difference -composite -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null";
    std::string out;
    if (auto* p = ::popen(command.c_str(), "r"))
    {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        ::pclose(p);
    }
    return out.empty() ? -1.0 : std::stod(out);
}

struct Console
{
    Console(const fs::path& home, const std::string& tag, const std::string& demo)
        : logFile(home / (tag + ".log"))
    {
        process = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string> { BT_CONSOLE_BINARY }, logFile,
            std::vector<std::string> { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                       "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                       "XDG_CACHE_HOME=" + (home / ".cache").string(), "BT_DEMO_DEVICE=" + demo });
    }
    std::string log() const { return testsupport::readFile(logFile); }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s) const
    {
        return testsupport::waitFor([&] { return log().find(text) != std::string::npos; }, timeout);
    }
    fs::path logFile;
    std::unique_ptr<testsupport::ChildProcess> process;
};

// The window is 1200 by 720: menu bar and tab bar (24 each) above the centre view, whose one
// full-screen quad tile keeps its bottom 30 pixels for the timeline.
constexpr int top = 48, videoHeight = 720 - 48 - 30;
Region segment(int i)
{
    return { (i % 2) * 600, top + (i / 2) * (videoHeight / 2), 600, videoHeight / 2 };
}
Region inner(Region s, int dx, int dy, int w, int h)
{
    return { s.x + dx, s.y + dy, w, h };
}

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
        options.fps = 10;
        simulator = std::make_unique<sim::SimulatorProcess>(options);
        ASSERT_TRUE(simulator->ok());
        port = testsupport::freeLoopbackPort();
        const auto folder = home.path() / "Documents" / "BrackmooreTarnwell_v2";
        fs::create_directories(folder);
        std::ofstream(folder / "settings.json") << "{\"httpRcvPort\": " << port << "}";
    }

    // Two window pictures a second apart; every segment shows a moving, coloured picture with
    // its title line and time line drawn over it.
    void expectFourMovingCameras(const std::string& tag, Console& console)
    {
        const auto first = home / (tag + "-1.png"), second = home / (tag + "-2.png");
        // Waits until every segment has pictures (the first ones take a moment to arrive).
        const bool moving = testsupport::waitFor([&] {
            if (! testsupport::saveWindowScreenshot("BrackmooreTarnwell", first))
                return false;
            std::this_thread::sleep_for(1s);
            if (! testsupport::saveWindowScreenshot("BrackmooreTarnwell", second))
                return false;
            for (int i = 0; i < 4; ++i)
                if (regionChange(first, second, inner(segment(i), 100, 40, 400, 240)) < 0.002)
                    return false;
            return true;
        }, 40s);
        ASSERT_TRUE(moving) << "segments did not move\n" << console.log().substr(0, 20000);
        testsupport::PictureStats stats;
        ASSERT_TRUE(testsupport::pictureStats(second, stats));
        EXPECT_EQ(stats.width, 1200);
        EXPECT_EQ(stats.height, 720);
        for (int i = 0; i < 4; ++i)
        {
            const auto s = segment(i);
            // The simulator's cameras are coloured (the motion above already tells them from the
            // still notice picture).
            EXPECT_GT(regionMeasure(second, inner(s, 150, 60, 300, 200), "mean.saturation"), 0.15) << tag << " segment " << i;
            // Light grey text on the title line at the top and the time line at the bottom.
            EXPECT_GT(regionMeasure(second, inner(s, 150, 2, 300, 18), "maxima.intensity"), 0.8) << tag << " title " << i;
            EXPECT_GT(regionMeasure(second, inner(s, 150, s.h - 20, 300, 18), "maxima.intensity"), 0.8) << tag << " time " << i;
        }
    }

    std::unique_ptr<testsupport::OwnXServer> xserver;
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    testsupport::TempDir home { "live" };
    std::unique_ptr<sim::SimulatorProcess> simulator;
    int port = 0;
};
} // namespace

TEST_F(LiveVideo, DemoDeviceCamerasPlayInAQuadTileAndComeBackAfterARestart)
{
    const auto folder = home.path() / "Documents" / "BrackmooreTarnwell_v2";
    {
        Console console(home.path(), "first", simulator->hostPort());
        ASSERT_TRUE(console.waitForLog("HttpServerObject " + std::to_string(port) + "\n")) << console.log();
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
    ASSERT_TRUE(again.waitForLog("HttpServerObject " + std::to_string(port) + "\n")) << again.log();
    EXPECT_EQ(again.log().find("Demo device"), std::string::npos);
    expectFourMovingCameras("second", again);
    ASSERT_TRUE(again.process->signal(SIGTERM));
    EXPECT_EQ(again.process->wait(30s), 0) << again.log();
    const auto sitesAfter = juce::JSON::parse(juce::String(testsupport::readFile(folder / "tarnwell.json")));
    EXPECT_EQ(sitesAfter["servers"].size(), 1);
    juce::ignoreUnused(sitesBefore);
}

#include "TestSupport.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <juce_core/juce_core.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
std::string consoleBinary()
{
    return BT_CONSOLE_BINARY;
}

// One console run in a home folder of its own; the console logs to its standard error.
struct ConsoleRun
{
    fs::path home;
    fs::path logFile;
    std::unique_ptr<testsupport::ChildProcess> process;

    ConsoleRun(const fs::path& homeFolder, const std::string& tag) : home(homeFolder), logFile(homeFolder / (tag + ".log"))
    {
        process = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string> { consoleBinary() }, logFile,
            std::vector<std::string> { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                       "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                       "XDG_CACHE_HOME=" + (home / ".cache").string() });
    }
    std::string log() const { return testsupport::readFile(logFile); }
    bool logContains(const std::string& text) const { return log().find(text) != std::string::npos; }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s) const
    {
        return testsupport::waitFor([&] { return logContains(text); }, timeout);
    }
    // Grabs the window once it is mapped and painted.
    // The window first appears at its built-in size and takes the stored bounds a moment
    // later, so a test that expects a size waits for it (a loaded machine can take a while).
    bool screenshot(const fs::path& png, testsupport::PictureStats& stats, int expectedWidth = 0, int expectedHeight = 0) const
    {
        return testsupport::waitFor([&] {
            return testsupport::saveWindowScreenshot("BrackmooreTarnwell", png) && testsupport::pictureStats(png, stats)
                   && stats.distinctColours > 3
                   && (expectedWidth == 0 || (stats.width == expectedWidth && stats.height == expectedHeight));
        }, 30s);
    }
};

fs::path userFolder(const fs::path& home)
{
    return home / "Documents" / "BrackmooreTarnwell_v2";
}

juce::var readJson(const fs::path& file)
{
    return juce::JSON::parse(juce::String(testsupport::readFile(file)));
}

void expectInOrder(const std::string& log, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const auto& line : lines)
    {
        const auto found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found + line.size();
    }
}

struct Console : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (DISPLAY is not set)";
        ASSERT_TRUE(fs::exists(consoleBinary())) << consoleBinary();
    }
    // A home folder named like a printf format: paths are logged as text, never as formats.
    testsupport::TempDir home { "console%s%n" };
};
}

TEST_F(Console, FirstRunShowsTheWindowAndShutsDownInOrderOnSigterm)
{
    ConsoleRun run(home.path(), "first");
    ASSERT_TRUE(run.waitForLog("HttpServerObject: start port 80")) << run.log();

    testsupport::PictureStats stats;
    EXPECT_TRUE(run.screenshot(home / "first.png", stats, 1200, 720)) << run.log();
    EXPECT_EQ(stats.width, 1200);
    EXPECT_EQ(stats.height, 720);
    EXPECT_GT(stats.meanLuma, 10.0);   // menu bar and view drawn, not a black window

    // The per-user folder and the non-volatile variables exist while it runs: the store's
    // document writes its (empty) variable list back at start-up.
    EXPECT_TRUE(fs::is_directory(userFolder(home.path())));
    const auto nonVolatile = readJson(userFolder(home.path()) / "NonVolVar.json");
    ASSERT_TRUE(nonVolatile["Variables"].isArray()) << testsupport::readFile(userFolder(home.path()) / "NonVolVar.json");
    EXPECT_EQ(nonVolatile["Variables"].size(), 0);
    EXPECT_FALSE(fs::exists(userFolder(home.path()) / "settings.json"));

    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();

    const auto log = run.log();
    expectInOrder(log, { "ActiveAlarms: ", "Loading application settings: " + (userFolder(home.path()) / "settings.json").string(),
                         "AlmRcvObject: startReceiving", "HttpServerObject: start port 80",
                         "~MainContentComponent", "~SapSdpObject", "~AlmRcvObject", "~SiteDatabase", "~ActiveAlarms",
                         "~QncRun", "~usbTelemKbd", "~LayoutDocument", "~MainViewComponent", "~MainMenu",
                         "~MainActions", "~SchemesComponent", "~AudioObject", "~HttpServerObject",
                         // the global store logs what it holds past its first two entries as it goes
                         "SysVar: variable <usbTelemKbdVersion> unit : <> value : <Telemetry Keyboard Not Found> at entry 2",
                         "~MainContentComponent finished", "~MQTTThreadObject", "~AmsComponent",
                         "~LayoutTabbedBar" });
    // Every line carries the "H:MM:SS.mmm :" prefix.
    EXPECT_TRUE(juce::String(log).contains(".") && log.find(" :~MainContentComponent finished") != std::string::npos);

    // Settings were unsaved, so they are written at shutdown with the defaults.
    const auto settings = readJson(userFolder(home.path()) / "settings.json");
    ASSERT_TRUE(settings.isObject()) << testsupport::readFile(userFolder(home.path()) / "settings.json");
    EXPECT_EQ(settings["name"], juce::var("settings"));
    EXPECT_EQ(settings["httpRcvPort"], juce::var(80));
    EXPECT_EQ(settings["menuHeight"], juce::var(24));
    EXPECT_EQ(settings["almport"], juce::var(23));
    EXPECT_EQ(settings["mcip"], juce::var("239.192.80.80"));
    EXPECT_TRUE(settings["worksheet"].toString().endsWith("BrackmooreTarnwell_v2/defaultlayout.json"));
    EXPECT_EQ(settings["fullScreenBounds"]["width"], juce::var(1200));
    EXPECT_TRUE(settings.hasProperty("audiosettings"));

    // Key material for stored passwords was made for this installation, owner-only.
    const auto keyFile = home / ".config" / "BrackmooreTarnwell" / "installation-keys.json";
    ASSERT_TRUE(fs::exists(keyFile));
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Console, StoredSettingsAreRestoredAndSigintQuits)
{
    const auto folder = userFolder(home.path());
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json") << R"({"name": "mine", "ver": 1, "httpRcvPort": 8081,
        "nonFullScreenBounds": {"x": 40, "y": 30, "width": 1000, "height": 600}, "almport": 2323})";

    ConsoleRun run(home.path(), "stored");
    ASSERT_TRUE(run.waitForLog("HttpServerObject: start port 8081")) << run.log();
    testsupport::PictureStats stats;
    EXPECT_TRUE(run.screenshot(home / "stored.png", stats, 1000, 600)) << run.log();
    EXPECT_EQ(stats.width, 1000);
    EXPECT_EQ(stats.height, 600);

    ASSERT_TRUE(run.process->signal(SIGINT));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
    EXPECT_TRUE(run.logContains("~MainContentComponent finished"));

    // A successful load leaves nothing unsaved: the file is as it was.
    const auto settings = readJson(folder / "settings.json");
    EXPECT_EQ(settings["name"], juce::var("mine"));
    EXPECT_FALSE(settings.hasProperty("menuHeight"));
}

TEST_F(Console, BrokenSettingsAreCopiedAsideBeforeTheyAreReplaced)
{
    const auto folder = userFolder(home.path());
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json") << "{ \"name\": ";

    ConsoleRun run(home.path(), "broken");
    ASSERT_TRUE(run.waitForLog("HttpServerObject: start port 80")) << run.log();
    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();

    int backups = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".bak")
        {
            ++backups;
            EXPECT_EQ(testsupport::readFile(entry.path()), "{ \"name\": ");
        }
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(readJson(folder / "settings.json")["name"], juce::var("settings"));
}

TEST_F(Console, NonVolatileVariablesReachTheGlobalStoreAndSurviveTwoRuns)
{
    const auto folder = userFolder(home.path());
    fs::create_directories(folder);
    const auto seeded = R"({"Variables": [{"Name": "Site Name", "Value": "North gate", "Unit": ""},
                                          {"Name": "Speed", "Value": "42", "Unit": "km/h"}]})";
    std::ofstream(folder / "NonVolVar.json") << seeded;

    for (const auto* tag : { "nonvol-1", "nonvol-2" })
    {
        ConsoleRun run(home.path(), tag);
        ASSERT_TRUE(run.waitForLog("HttpServerObject: start port 80")) << run.log();
        ASSERT_TRUE(run.process->signal(SIGTERM));
        EXPECT_EQ(run.process->wait(30s), 0) << run.log();

        // The global store's dump at shutdown: the file's variables with their units come right
        // after its first two entries, before what the rest of start-up sets.
        expectInOrder(run.log(), { "~HttpServerObject",
                                   "SysVar: variable <Site Name> unit : <> value : <North gate> at entry 2",
                                   "SysVar: variable <Speed> unit : <km/h> value : <42> at entry 3",
                                   "SysVar: variable <usbTelemKbdVersion> unit : <> value : <Telemetry Keyboard Not Found> at entry 4",
                                   "~MainContentComponent finished" });

        const auto written = readJson(folder / "NonVolVar.json");
        EXPECT_EQ(juce::JSON::toString(written, true), juce::JSON::toString(juce::JSON::parse(seeded), true))
            << tag << ": " << testsupport::readFile(folder / "NonVolVar.json");
    }
}

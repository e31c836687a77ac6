#include "TestSupport.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <juce_core/juce_core.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // The user's configuration folder is home/.config unless another is given.
    ConsoleRun(const fs::path& homeFolder, const std::string& tag, const fs::path& configHome = {})
        : home(homeFolder), logFile(homeFolder / (tag + ".log"))
    {
        process = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string> { consoleBinary() }, logFile,
            std::vector<std::string> { "HOME=" + home.string(),
                                       "XDG_CONFIG_HOME=" + (configHome.empty() ? home / ".config" : configHome).string(),
                                       "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                       "XDG_CACHE_HOME=" + (home / ".cache").string() });
    }
    std::string log() const { return testsupport::readFile(logFile); }
    bool logContains(const std::string& text) const { return log().find(text) != std::string::npos; }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s) const
    {
        return testsupport::waitFor([&] { return logContains(text); }, timeout);
    }
    // Grabs the window once it is mapped and painted (a mapped window is black until its first
    // paint, apart from a few pixels: the picture must be lit as well as varied).
    // The window first appears at its built-in size and takes the stored bounds a moment
    // later, so a test that expects a size waits for it (a loaded machine can take a while).
    bool screenshot(const fs::path& png, testsupport::PictureStats& stats, int expectedWidth = 0, int expectedHeight = 0) const
    {
        return testsupport::waitFor([&] {
            return testsupport::saveWindowScreenshot("BrackmooreTarnwell", png) && testsupport::pictureStats(png, stats)
                   && stats.distinctColours > 3 && stats.meanLuma > 10.0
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

// The control server is the last thing start-up makes: once its line is logged the console is up.
std::string controlServerLine(int port)
{
    return "HttpServerObject " + std::to_string(port) + "\n";
}

// Settings with a control-server port of the test's own, so that no run takes a port another
// program (or a parallel test) may be using.
void writeSettings(const fs::path& folder, int port, const std::string& moreKeys = {})
{
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json") << "{\"httpRcvPort\": " << port << moreKeys << "}";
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
    ASSERT_TRUE(run.waitForLog(controlServerLine(80))) << run.log();

    testsupport::PictureStats stats;
    // Without a stored window it opens large enough for every docked control (the display is
    // larger than that).
    EXPECT_TRUE(run.screenshot(home / "first.png", stats, 1400, 800)) << run.log();
    EXPECT_EQ(stats.width, 1400);
    EXPECT_EQ(stats.height, 800);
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
    // The MQTT worker's thread runs from its construction on, before the settings are loaded.
    expectInOrder(log, { "ActiveAlarms: ", "Loading application settings: " + (userFolder(home.path()) / "settings.json").string(),
                         "MQTTThreadObject started", "~MainContentComponent" });
    std::vector<std::string> order { "ActiveAlarms: ", "SiteDatabase: ", controlServerLine(80), "~MainContentComponent" };
    // The SAP/SDP listener's thread ends as it is deleted; it never ran when its port was taken.
    if (log.find("Multicast bind error") == std::string::npos)
        order.push_back("multicast: exit");
    for (const auto* line : { "~AlmRcvObject", "~SiteDatabase", "~ActiveAlarms", "Script Exit wait Start", "~usbTelemKbd", "~LayoutDocument",
                              "~MainViewComponent", "~MainMenu", "~MainActions", "~SchemesComponent", "~AudioObject",
                              "~HttpServerObject",
                              // the global store logs what it holds past its first two entries as it goes
                              "SysVar: variable <usbTelemKbdVersion> unit : <> value : <Telemetry Keyboard Not Found> at entry 2",
                              "~MainContentComponent finished", "MQTTThreadObject finished", "~AmsComponent",
                              "~LayoutTabbedBar" })
        order.push_back(line);
    expectInOrder(log, order);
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
    EXPECT_EQ(settings["fullScreenBounds"]["width"], juce::var(1400));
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
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port, R"(, "name": "mine", "ver": 1,
        "nonFullScreenBounds": {"x": 40, "y": 30, "width": 1000, "height": 600}, "almport": 2323)");

    ConsoleRun run(home.path(), "stored");
    ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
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

// Under a window manager the window's inside comes back where it was stored, start after start:
// the manager frames the window, and the frame must not push the stored place down and right.
TEST_F(Console, UnderAWindowManagerTheWindowKeepsItsPlaceFromStartToStart)
{
    // The X server is this test program's own: the manager runs on it alone.
    testsupport::ChildProcess manager({ "openbox", "--sm-disable" }, home / "openbox.log");
    ASSERT_TRUE(testsupport::waitFor([] { return testsupport::windowManagerRunning(); }, 30s))
        << testsupport::readFile(home / "openbox.log");

    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port, R"(, "nonFullScreenBounds": {"x": 200, "y": 150, "width": 1000, "height": 600})");
    for (const auto* tag : { "placed-1", "placed-2", "placed-3" })
    {
        ConsoleRun run(home.path(), tag);
        ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
        int x = 0, y = 0, width = 0, height = 0;
        const bool inPlace = testsupport::waitFor([&] {
            return testsupport::windowBounds("BrackmooreTarnwell", x, y, width, height) && x == 200 && y == 150
                   && width == 1000 && height == 600;
        }, 30s);
        EXPECT_TRUE(inPlace) << tag << ": the inside lies at " << x << "," << y << " " << width << "x" << height;
        ASSERT_TRUE(run.process->signal(SIGTERM));
        EXPECT_EQ(run.process->wait(30s), 0) << run.log();

        const auto stored = readJson(folder / "settings.json")["nonFullScreenBounds"];
        EXPECT_EQ(juce::JSON::toString(stored, true).toStdString(), R"({"x": 200, "y": 150, "width": 1000, "height": 600})")
            << tag << ": " << testsupport::readFile(folder / "settings.json");
    }
}

TEST_F(Console, BrokenSettingsAreCopiedAsideBeforeTheyAreReplaced)
{
    const auto folder = userFolder(home.path());
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json") << "{ \"name\": ";

    ConsoleRun run(home.path(), "broken");
    ASSERT_TRUE(run.waitForLog(controlServerLine(80))) << run.log();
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

// A layout that cannot be read is not just logged: the running console names it in a message
// box (its settings, saved with a byte-order mark, are read as they are).
TEST_F(Console, ALayoutThatCannotBeReadIsNamedInAMessageBox)
{
    const auto folder = userFolder(home.path());
    fs::create_directories(folder);
    const int port = testsupport::freeLoopbackPort();
    std::ofstream(folder / "settings.json", std::ios::binary) << "\xEF\xBB\xBF{\"httpRcvPort\": " << port << "}";
    std::ofstream(folder / "defaultlayout.json") << "{ \"LayoutFile\": tru";

    ConsoleRun run(home.path(), "unreadable-layout");
    ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
    EXPECT_TRUE(run.waitForLog("LayoutDocument: " + (folder / "defaultlayout.json").string() + ": not JSON")) << run.log();
    // The box is a window of its own on the screen.
    EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::saveWindowScreenshot("Files not read", home / "box.png"); }, 30s))
        << run.log();
    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
}

// A named pipe among the layouts held the console in its first look at them, before it had a
// window or a control server. It is refused, said in the log, and the console starts; so it
// does with pipes in place of the other files it reads at start.
TEST_F(Console, ANamedPipeAmongTheLayoutsIsRefusedAndTheConsoleStarts)
{
    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);
    const auto pipe = folder / "pipe.json";
    fs::create_directories(folder / "scripts");
    for (const auto& name : { "pipe.json", "defaultlayout.json", "tarnwell.json", "NonVolVar.json", "scripts/Script.c" })
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0) << name;

    ConsoleRun run(home.path(), "pipe-layout");
    ASSERT_TRUE(run.waitForLog(controlServerLine(port), 60s)) << run.log();
    EXPECT_TRUE(run.waitForLog("LayoutTabbedBar: " + pipe.string() + " is not read: it is not a regular file (a named pipe)")) << run.log();
    EXPECT_TRUE(run.waitForLog("Site database " + (folder / "tarnwell.json").string() + " was not loaded: it is not a regular file (a named pipe)"))
        << run.log();
    EXPECT_TRUE(run.waitForLog("Script file " + (folder / "scripts/Script.c").string() + " is not read: it is not a regular file (a named pipe)"))
        << run.log();
    testsupport::PictureStats stats;
    EXPECT_TRUE(run.screenshot(home / "pipe.png", stats)) << run.log();
    ASSERT_TRUE(testsupport::waitForPort(port, 10s)) << run.log();
    EXPECT_EQ(testsupport::httpExchange(port, "GET /console_layout.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u) << run.log();
    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
    EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe is left as it was";
}

// The configuration folder made by another user before the first start, open to all: the
// console wrote its token and key file into it, where that user renamed them away. It is moved
// aside, made anew as the user's alone, and the user is told.
TEST_F(Console, AConfigFolderOfAnotherUserIsMovedAsideAndMadeAnew)
{
    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);
    const auto config = home / ".config" / "BrackmooreTarnwell";
    fs::create_directories(config);
    ::chmod(config.c_str(), 0777);
    ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0) << "the tests run as root";

    ConsoleRun run(home.path(), "foreign-config");
    ASSERT_TRUE(run.waitForLog(controlServerLine(port), 60s)) << run.log();
    EXPECT_TRUE(run.waitForLog("InstallationKeys: the folder " + config.string() + " could not be trusted (it belongs to another user"))
        << run.log();
    EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::saveWindowScreenshot("Stored passwords", home / "box.png"); }, 30s))
        << "the user is told in a message box\n" << run.log();
    struct stat info {};
    ASSERT_EQ(::lstat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    for (const auto* name : { "installation-keys.json", "control-token" })
    {
        ASSERT_EQ(::lstat((config / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_uid, ::geteuid()) << name;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(home / ".config"))
        if (entry.path().filename().string().rfind("BrackmooreTarnwell.untrusted-", 0) == 0)
        {
            ++aside;
            ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 65534u) << "what was there is kept as it was";
        }
    EXPECT_EQ(aside, 1);
    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
}

// With XDG_CONFIG_HOME set, the token and the key file are where the README says, under it,
// and not in ~/.config.
TEST_F(Console, TheTokenAndKeyFileLiveUnderXdgConfigHome)
{
    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);
    const auto configHome = home / "xdg-config";

    ConsoleRun run(home.path(), "xdg-config", configHome);
    ASSERT_TRUE(run.waitForLog(controlServerLine(port), 60s)) << run.log();
    EXPECT_TRUE(testsupport::waitFor([&] { return fs::exists(configHome / "BrackmooreTarnwell" / "control-token"); }, 30s)) << run.log();
    EXPECT_TRUE(fs::exists(configHome / "BrackmooreTarnwell" / "installation-keys.json"));
    EXPECT_FALSE(fs::exists(home / ".config" / "BrackmooreTarnwell"));
    // A program of the user's proves itself with the token of that place.
    const auto token = "X-Tarnwell-Token: " + testsupport::readFile(configHome / "BrackmooreTarnwell" / "control-token") + "\r\n";
    EXPECT_EQ(testsupport::httpExchange(port, "POST /console_control.cgi HTTP/1.1\r\nHost: localhost\r\n" + token + "Content-Length: 2\r\n\r\n{}"),
              "HTTP/1.0 200 OK\r\n\r\n");
    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
}

TEST_F(Console, NonVolatileVariablesReachTheGlobalStoreAndSurviveTwoRuns)
{
    const auto folder = userFolder(home.path());
    fs::create_directories(folder);
    const auto seeded = R"({"Variables": [{"Name": "Site Name", "Value": "North gate", "Unit": ""},
                                          {"Name": "Speed", "Value": "42", "Unit": "km/h"}]})";
    std::ofstream(folder / "NonVolVar.json") << seeded;
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);

    for (const auto* tag : { "nonvol-1", "nonvol-2" })
    {
        ConsoleRun run(home.path(), tag);
        ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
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

TEST_F(Console, ControlServerAnswersOnTheConfiguredPort)
{
    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);
    // The layout and the site id the server reports are global variables; these come from the
    // non-volatile store.
    std::ofstream(folder / "NonVolVar.json") << R"({"Variables": [
        {"Name": "decoder_layout", "Value": "{\"tiles\": 4}", "Unit": ""},
        {"Name": "site_id", "Value": "North-7", "Unit": ""}]})";

    ConsoleRun run(home.path(), "server");
    ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
    ASSERT_TRUE(testsupport::waitForPort(port, 10s)) << run.log();

    const std::string documentHeader = "HTTP/1.0 200 Document follows\r\nContent-type:application/json\r\n"
                                       "Server:JXO-Web\r\nX-Frame-Options:SAMEORIGIN\r\n\r\n";
    EXPECT_EQ(testsupport::httpExchange(port, "GET /console_layout.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n"),
              documentHeader + "{\"tiles\": 4}");

    // The site list comes from the console's site database, which holds no sites yet.
    const auto siteList = testsupport::httpExchange(port, "GET /sitelist.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_EQ(siteList.rfind(documentHeader, 0), 0u) << siteList;
    const auto document = juce::JSON::parse(juce::String(siteList.substr(documentHeader.size())));
    EXPECT_EQ(document["camlist_version"], juce::var("1.1"));
    EXPECT_EQ(document["site_id"], juce::var("North-7"));
    EXPECT_EQ(document["system_type"], juce::var("KvHD"));
    EXPECT_EQ(document["sw_version"], juce::var("2.0.0"));
    ASSERT_TRUE(document["sites"].isArray()) << siteList;
    EXPECT_EQ(document["sites"].size(), 0);

    // A command of this host is taken with the token the console left for its user's programs.
    const auto command = juce::URL::addEscapeChars(R"({"type":"ScriptChange","action":"setValue","name":"Gate","value":3})", true);
    const auto getCommand = "GET /console_control.cgi?" + command.toStdString() + " HTTP/1.1\r\nHost: localhost\r\n";
    EXPECT_EQ(testsupport::httpExchange(port, getCommand + "\r\n"), "HTTP/1.0 403 Forbidden\r\n\r\n");
    const auto token = testsupport::controlTokenHeader(home.path());
    ASSERT_FALSE(token.empty()) << run.log();
    EXPECT_EQ(testsupport::httpExchange(port, getCommand + token + "\r\n"), "HTTP/1.0 200 OK\r\n\r\n");
    EXPECT_EQ(testsupport::httpExchange(port, "POST /console_control.cgi HTTP/1.1\r\nHost: localhost\r\n" + token + "Content-Length: 2\r\n\r\n{}"),
              "HTTP/1.0 200 OK\r\n\r\n");

    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
    // The server stopped with the console: nothing listens on its port any more.
    EXPECT_EQ(testsupport::httpExchange(port, "GET / HTTP/1.1\r\n\r\n"), "");
}

// A layout whose street maps name the console's own control server as their tile server, with a
// command where the tile path goes: the maps' tile requests are refused before they leave, and
// neither the folder nor the site of the commands is added.
TEST_F(Console, AStreetMapWhoseTileServerIsTheConsoleItselfChangesNoSite)
{
    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);
    // A site given with its kind is added at once, without asking its device.
    const auto command = [](const char* action, const char* key, const char* name) {
        return juce::URL::addEscapeChars("{\"type\":\"SiteDatabase\",\"action\":\"" + juce::String(action) + "\",\"servtype\":0,"
                                             "\"group\":\"Stored Image Servers\",\"" + key + "\":\"" + name + "\",\"url\":\"127.0.0.1:9\"}",
                                         true);
    };
    const auto map = [&](const char* id, int x, const juce::String& path) {
        auto* m = new juce::DynamicObject();
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, juce::var>> {
                 { "id", id }, { "type", "layout" }, { "currentMode", 17 }, { "x", x }, { "y", 20 }, { "width", 300 }, { "height", 200 },
                 { "window", "Global" }, { "tracking", false }, { "varName", "GPS" }, { "Opaqueness", 1.0 }, { "grid_lines", false },
                 { "zoom_level", 3 }, { "server_address", "http://127.0.0.1:" + juce::String(port) }, { "server_path", path } })
            m->setProperty(key, value);
        return juce::var(m);
    };
    const auto maps = juce::JSON::toString(juce::Array<juce::var> {
        map("mapfolder", 20, "console_control.cgi?" + command("folder_add", "folder_name", "Planted folder")),
        map("mapsite", 340, "console_control.cgi?" + command("server_add", "name", "Planted site")) });
    std::ofstream(folder / "defaultlayout.json") << R"({"LayoutFile": true, "freestyleMode": false, "mainview": {"centerPanel": {"plugins": {"gaugeplugins": )"
                                                 << maps.toStdString() << "}}}}";

    ConsoleRun run(home.path(), "map");
    ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
    EXPECT_TRUE(run.waitForLog("A transfer to this console's own control server (127.0.0.1 port " + std::to_string(port) + ") is refused"))
        << run.log();
    // A program of this host adds a folder with its token; the maps' requests, had any been
    // taken, were handled before it.
    const auto marker = juce::URL::addEscapeChars(R"({"type":"SiteDatabase","action":"folder_add","folder_name":"Marker"})", true);
    EXPECT_EQ(testsupport::httpExchange(port, "GET /console_control.cgi?" + marker.toStdString() + " HTTP/1.1\r\nHost: localhost\r\n"
                                                  + testsupport::controlTokenHeader(home.path()) + "\r\n"),
              "HTTP/1.0 200 OK\r\n\r\n");
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readFile(folder / "tarnwell.json").find("Marker") != std::string::npos; }, 30s))
        << run.log();
    const auto sites = testsupport::readFile(folder / "tarnwell.json");
    EXPECT_EQ(sites.find("Planted"), std::string::npos) << sites;
    const auto siteList = testsupport::httpExchange(port, "GET /sitelist.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_NE(siteList.find("\"sites\": []"), std::string::npos) << siteList;

    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
    EXPECT_EQ(testsupport::readFile(folder / "tarnwell.json").find("Planted"), std::string::npos);
}

TEST_F(Console, ControlServerPortThatIsTakenIsLoggedAndTheConsoleKeepsRunning)
{
    // Something else already listens on the configured port, on every address.
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    int port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
    {
        const int candidate = testsupport::freeLoopbackPort();
        address.sin_port = htons((uint16_t) candidate);
        if (::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            port = candidate;
    }
    ASSERT_NE(port, 0);
    ASSERT_EQ(::listen(blocker, 4), 0);
    writeSettings(userFolder(home.path()), port);

    ConsoleRun run(home.path(), "taken");
    ASSERT_TRUE(run.waitForLog("HttpServerObject cannot listen on port " + std::to_string(port))) << run.log();
    testsupport::PictureStats stats;
    EXPECT_TRUE(run.screenshot(home / "taken.png", stats)) << run.log();
    EXPECT_TRUE(run.process->running());

    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
    expectInOrder(run.log(), { "~MainContentComponent", "~HttpServerObject", "~MainContentComponent finished" });
    ::close(blocker);
}

// A fatal signal leaves a crash record with the console's last log line before the process ends.
TEST_F(Console, FatalSignalLeavesACrashRecord)
{
    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);
    ConsoleRun run(home.path(), "fatal");
    ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
    ASSERT_TRUE(run.process->signal(SIGSEGV));
    EXPECT_EQ(run.process->wait(30s), 128 + SIGSEGV) << run.log();

    const auto record = testsupport::readFile(folder / "Crash.log");
    const auto at = record.find(" Brackmoore 02000067: fatal signal 11 (SIGSEGV)\r\n");
    ASSERT_NE(at, std::string::npos) << record;
    // The line before it is a line of the console's log, with its time prefix.
    const auto lastLine = record.substr(0, record.find("\r\n"));
    EXPECT_NE(lastLine.find(" :"), std::string::npos) << record;
    EXPECT_NE(run.log().find(lastLine.substr(lastLine.find(" :"))), std::string::npos) << record << "\n" << run.log();
}

// The start-up script runs at every start: one that stops with an error (here #if parentheses
// nested deeper than any stack) is reported and the console goes on without it.
TEST_F(Console, AStartUpScriptThatFailsIsReportedAndTheConsoleRunsOn)
{
    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);
    fs::create_directories(folder / "scripts");
    const auto script = folder / "scripts" / "Script.c";
    {
        std::ofstream out(script, std::ios::binary);
        out << "#if " << std::string(45000, '(') << "1" << std::string(45000, ')') << "\n#endif\nint main()\n{\nreturn 0;\n}\n";
    }
    ConsoleRun run(home.path(), "deep-script");
    ASSERT_TRUE(run.waitForLog("QINTERP: error 19 : expression nesting is too deep (" + script.string() + ":1)")) << run.log();
    ASSERT_TRUE(run.waitForLog("Program " + script.string() + " finished")) << run.log();
    ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
    ASSERT_TRUE(testsupport::waitForPort(port, 10s)) << run.log();
    const auto reply = testsupport::httpExchange(port, "GET /console_layout.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 Document follows\r\n", 0), 0u) << reply << "\n" << run.log();
    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(30s), 0) << run.log();
}

// A layout with a monitor tile and a decoder tile of each generation, all at a device that takes
// connections and never answers: once every tile is talking to it, SIGTERM ends the console
// within five seconds, cleanly.
TEST_F(Console, TilesAtASilentDeviceLetTheConsoleShutDownOnSigtermWithinFiveSeconds)
{
    testsupport::SilentDevice device;
    const auto folder = userFolder(home.path());
    const int port = testsupport::freeLoopbackPort();
    writeSettings(folder, port);
    auto site = [&](const char* id, const std::string& url, int servtype) {
        return "{\"id\": \"" + juce::String(id).toLowerCase().toStdString() + "\", \"servtype\": " + std::to_string(servtype)
               + ", \"folderId\": \"\", \"siteId\": \"" + id + "\", \"name\": \"" + id + "\", \"url\": \"" + url
               + "\", \"user\": \"admin\", \"pass_menu\": \"\", \"pass_video\": \"\", \"connection_https\": 0,"
                 " \"cameraList_v2\": [{\"alias_camera_num\": 1, \"title\": \"Gate\"}]}";
    };
    std::ofstream(folder / "tarnwell.json") << "{\"servers\": [" << site("MON", device.hostPort(), 0) << "], \"decoders\": ["
                                            << site("DEC1", "localhost:" + std::to_string(device.port()), 3) << "]}";
    std::ofstream(folder / "defaultlayout.json") << R"({"LayoutFile": true, "freestyleMode": false, "mainview": {"centerPanel": {"plugins": {"videoplugins": [
        {"type": "decoder", "window": "Wall HD", "id": "dec002", "layout": "layout", "x": 600, "y": 0, "width": 300, "height": 240,
         "fullscreen": false, "decoder_site_id": "DEC1", "decoder_output": 1, "decoder_type": 2},
        {"type": "monitor", "window": "Lobby", "id": "mon001", "layout": "layout", "x": 0, "y": 0, "width": 300, "height": 240,
         "fullscreen": false, "monitor_site_id": "MON", "monitor_num": 1, "monitor_stream": false, "monitor_res": "hi"},
        {"type": "decoder", "window": "Wall", "id": "dec001", "layout": "layout", "x": 300, "y": 0, "width": 300, "height": 240,
         "fullscreen": false, "decoder_site_id": "DEC1", "decoder_output": 1, "decoder_type": 1}]}}}})";

    ConsoleRun run(home.path(), "silent");
    ASSERT_TRUE(run.waitForLog(controlServerLine(port))) << run.log();
    ASSERT_TRUE(testsupport::waitFor([&] {
        return device.requests("GET /monitor.cgi") > 0 && device.requests("GET /variable.cgi?variable=vo_active_config") > 0
               && device.requests("GET /console_layout.cgi") > 0;
    }, 30s)) << "every tile talks to the device\n" << run.log();

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.process->signal(SIGTERM));
    EXPECT_EQ(run.process->wait(5s), 0) << run.log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_TRUE(run.logContains("~MainContentComponent finished")) << run.log();
    EXPECT_TRUE(testsupport::waitFor([&] { return device.open() == 0; }, 5s)) << "no connection outlives the console";
}

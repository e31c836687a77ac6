#pragma once
// The real console as a process of its own for tests that drive it from outside: a fresh home
// with its settings, the device simulator as its demo device, the window found by its title on
// the test's X server, the log read back, and ImageMagick's measures of window pictures.
#include "OwnXServer.h"
#include "SimulatorClient.h"
#include "TestSupport.h"
#include "XInputEvents.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace consoletest
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Region
{
    int x, y, w, h;
};

// What a shell command prints.
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (auto* p = ::popen(command.c_str(), "r"))
    {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        ::pclose(p);
    }
    return out;
}
inline std::string geometryOf(Region r)
{
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

// One number of a region of a PNG through ImageMagick: an fx expression over the crop.
inline double regionMeasure(const fs::path& png, Region r, const std::string& expression)
{
    const auto out = commandOutput("convert '" + png.string() + "' -crop " + geometryOf(r) + " +repage -format '%[fx:" + expression
                                   + "]' info: 2>/dev/null");
    return out.empty() ? -1.0 : std::stod(out);
}
// The mean absolute difference of a region between two window pictures (0..1).
inline double regionChange(const fs::path& a, const fs::path& b, Region r)
{
    const auto crop = [&](const fs::path& p) { return "\\( '" + p.string() + "' -crop " + geometryOf(r) + " +repage \\)"; };
    const auto out = commandOutput("convert " + crop(a) + " " + crop(b)
                                   + " -compose difference -composite -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null");
    return out.empty() ? -1.0 : std::stod(out);
}

inline size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

using testsupport::messageThreadLoad;

// The console's window on the screen: where its client area lies and its size.
struct WindowPlace
{
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowPlace& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
inline std::ostream& operator<<(std::ostream& out, const WindowPlace& p)
{
    return out << p.width << "x" << p.height << " at " << p.x << "," << p.y;
}

class ConsoleProcess
{
public:
    // The home's settings hold the control server's port and, unless given, a normal window of
    // 1200 by 720 at (200, 90).
    ConsoleProcess(const fs::path& homeFolder, const std::string& demoDevice) : home(homeFolder), demo(demoDevice)
    {
        port = testsupport::freeLoopbackPort();
        fs::create_directories(folder());
    }
    ~ConsoleProcess() { process = nullptr; }

    fs::path folder() const { return home / "Documents" / "BrackmooreTarnwell_v2"; }
    // settings.json with the port and these further keys (JSON text of the members, without braces).
    void writeSettings(const std::string& more = "\"nonFullScreenBounds\": {\"x\": 200, \"y\": 90, \"width\": 1200, \"height\": 720}")
    {
        std::ofstream(folder() / "settings.json") << "{\"httpRcvPort\": " << port << (more.empty() ? "" : ", ") << more << "}";
    }
    juce::var readSettings() const { return juce::JSON::parse(juce::String(testsupport::readFile(folder() / "settings.json"))); }

    // Starts it and waits until its control server listens.
    testing::AssertionResult start(const std::string& tag)
    {
        logFile = home / (tag + ".log");
        process = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string> { BT_CONSOLE_BINARY }, logFile,
            std::vector<std::string> { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                       "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                       "BT_DEMO_DEVICE=" + demo });
        if (! waitForLog("HttpServerObject " + std::to_string(port) + "\n"))
            return testing::AssertionFailure() << "the console did not start: " << log();
        window = 0;
        return testing::AssertionSuccess();
    }
    // Asks it to quit as SIGTERM does and waits for its exit status.
    int quit(std::chrono::milliseconds timeout = 30s)
    {
        process->signal(SIGTERM);
        return process->wait(timeout);
    }

    std::string log() const { return testsupport::readFile(logFile); }
    // The end of the log, for failure messages.
    std::string logTail() const
    {
        const auto text = log();
        return text.size() > 20000 ? text.substr(text.size() - 20000) : text;
    }
    // withWake: events read in along with a reply can wait in the framework's queue until
    // something else arrives on its connection, and the wait wakes it; a test of the console's
    // own handling of that waits without.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s, bool withWake = true)
    {
        return testsupport::waitFor([&] {
            if (withWake)
                wake();
            return log().find(text) != std::string::npos;
        }, timeout);
    }
    void wake()
    {
        if (window == 0)
            window = testsupport::focusWindow("BrackmooreTarnwell");
        if (window != 0)
            xinput::wake(window);
    }

    WindowPlace place() const
    {
        WindowPlace p;
        testsupport::windowBounds("BrackmooreTarnwell", p.x, p.y, p.width, p.height);
        return p;
    }
    fs::path shot(const std::string& name) const
    {
        const auto file = home / (name + ".png");
        EXPECT_TRUE(testsupport::saveWindowScreenshot("BrackmooreTarnwell", file));
        return file;
    }

    const fs::path home;
    const std::string demo;
    int port = 0;
    fs::path logFile;
    std::unique_ptr<testsupport::ChildProcess> process;
    unsigned long window = 0;
};

// The console is a process of its own, with nothing in it to wait on for a pointer move: the
// pauses keep the steps apart as a hand does, and callers wait for what the gesture did.
inline void settle()
{
    xinput::sync();
    std::this_thread::sleep_for(100ms);
}
inline void clickAt(const WindowPlace& window, int x, int y)
{
    xinput::moveTo(window.x + x, window.y + y);
    settle();
    xinput::button(1, true);
    settle();
    xinput::button(1, false);
    settle();
}
// A drag far enough for the framework to start dragging, in steps, held a moment over the target.
inline void dragFromTo(const WindowPlace& window, int x1, int y1, int x2, int y2)
{
    xinput::moveTo(window.x + x1, window.y + y1);
    settle();
    xinput::button(1, true);
    settle();
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i)
    {
        xinput::moveTo(window.x + x1 + (x2 - x1) * i / steps, window.y + y1 + (y2 - y1) * i / steps);
        xinput::sync();
        std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(300ms);
    xinput::button(1, false);
    settle();
}
// The real console with the device simulator as its demo device (no login, 10 pictures a
// second), under an X server of the test's own; the test starts the console.
struct DemoDeviceConsole : ::testing::Test
{
    explicit DemoDeviceConsole(const char* homeName) : home(homeName) {}
    void SetUp() override
    {
        ASSERT_TRUE(xserver.ok()) << "Xvfb did not start";
        xserver.makeCurrent();
        ASSERT_TRUE(xinput::available()) << "no XTest extension";
        atoms = std::make_unique<testsupport::WindowAtoms>();
        sim::SimulatorProcess::Options options;
        options.auth = "none";
        options.fps = 10;
        simulator = std::make_unique<sim::SimulatorProcess>(options);
        ASSERT_TRUE(simulator->ok());
        console = std::make_unique<ConsoleProcess>(home.path(), simulator->hostPort());
        console->writeSettings();
    }
    void TearDown() override
    {
        console = nullptr;
        xinput::forget();
    }

    testsupport::OwnXServer xserver { { "-screen", "0", "1600x900x24" } };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    testsupport::TempDir home;
    std::unique_ptr<sim::SimulatorProcess> simulator;
    std::unique_ptr<ConsoleProcess> console;
    WindowPlace window;
};
} // namespace consoletest

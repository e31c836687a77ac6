// The real console with a layout of a thousand small street maps, each with a tile path of its
// own on a tile server of the test's: a probe asks the console's window for an answer every
// 50 ms as a window manager does, and the tile requests, the cache folders and the console's
// memory are counted against a console whose layout holds only the maps a view makes.
#include "ConsoleProcess.h"
#include "TileServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
// Street maps a view makes at most, and the tiles each of these maps holds: a frame narrower
// than a tile becomes 256 x 256, a grid of 5 x 5.
constexpr int mapsMade = 8;
constexpr int tilesPerMap = 25;

std::string tilePng()
{
    juce::Image picture(juce::Image::RGB, 256, 256, true);
    juce::Graphics(picture).fillAll(juce::Colours::beige);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(picture, out);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// The console's layout: `count` street maps of 40 x 30 pixels side by side, each asking the
// tile server with a path of its own.
void writeLayout(const fs::path& folder, int count, const std::string& server)
{
    juce::Array<juce::var> maps;
    for (int i = 0; i < count; ++i)
    {
        auto* m = new juce::DynamicObject();
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, juce::var>> {
                 { "id", "map" + juce::String(i) }, { "type", "layout" }, { "currentMode", 17 }, { "x", (i % 40) * 44 },
                 { "y", (i / 40) * 34 }, { "width", 40 }, { "height", 30 }, { "window", "Global" }, { "tracking", false },
                 { "varName", "GPS" }, { "Opaqueness", 1.0 }, { "grid_lines", false }, { "zoom_level", 5 },
                 { "server_address", juce::String(server) }, { "server_path", "m" + juce::String(i) } })
            m->setProperty(key, value);
        maps.add(juce::var(m));
    }
    std::ofstream(folder / "defaultlayout.json") << R"({"LayoutFile": true, "freestyleMode": false, "mainview": {"centerPanel": {"plugins": {"gaugeplugins": )"
                                                 << juce::JSON::toString(maps, true).toStdString() << "}}}}";
}

int folderCount(const fs::path& folder)
{
    int n = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; ! error && it != end; it.increment(error))
        n += it->is_directory() ? 1 : 0;
    return n;
}

// What one console run showed: the tiles it asked for, the longest its window went without an
// answer, and its largest resident memory.
struct Observed
{
    size_t asked = 0;
    testsupport::Waits waits;
    size_t largestBytes = 0;
    bool loaded = false;
};

struct ConsoleStreetMaps : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(xserver.ok()) << "Xvfb did not start";
        xserver.makeCurrent();
        // The framework answers WM_TAKE_FOCUS, which the probe asks, only when the atom was there
        // before it started.
        atoms = std::make_unique<testsupport::WindowAtoms>();
        server.setDefault({ 200, tilePng() });
    }

    // Starts the console with a layout of `maps` street maps and watches it until the maps a view
    // makes have asked for all their tiles and a few seconds past it, while further maps would
    // still be loading theirs. A console that grows far past `enough` ends the watch early.
    Observed run(consoletest::ConsoleProcess& console, int maps, const std::string& tag, size_t enough)
    {
        Observed seen;
        console.writeSettings();
        writeLayout(console.folder(), maps, "http://" + server.address());
        const auto askedBefore = server.requests().size();
        const auto asked = [&] { return server.requests().size() - askedBefore; };
        const auto windowShown = [] {
            int x = 0, y = 0, width = 0, height = 0;
            return testsupport::windowBounds("BrackmooreTarnwell", x, y, width, height) && width > 0;
        };
        if (! console.start(tag) || ! testsupport::waitFor(windowShown, 60s))
        {
            ADD_FAILURE() << "the console did not start\n" << console.logTail();
            return seen;
        }
        testsupport::WindowAnswerProbe probe("BrackmooreTarnwell", console.process->pid());
        if (! probe.ok() || ! testsupport::waitFor([&] { return probe.answers() > 0; }, 30s))
        {
            ADD_FAILURE() << "the window never took the focus\n" << console.logTail();
            return seen;
        }
        // The console's own start (its window, views and panels) takes a few hundred milliseconds
        // of the first answers, with or without maps: those are not the maps'.
        testsupport::waitFor([&] { return probe.answers() > 10; }, 10s);
        probe.reset();
        const auto pid = console.process->pid();
        std::atomic<size_t> largest { 0 };
        std::atomic<bool> watching { true };
        std::thread memoryWatch([&] {
            while (watching)
            {
                largest = std::max(largest.load(), testsupport::residentBytes(pid));
                std::this_thread::sleep_for(100ms);
            }
        });
        seen.loaded = testsupport::waitFor([&] { return asked() >= (size_t) (mapsMade * tilesPerMap) || largest > enough; }, 120s);
        const auto until = std::chrono::steady_clock::now() + 5s;
        testsupport::waitFor([&] { return std::chrono::steady_clock::now() >= until || largest > enough; }, 10s);
        watching = false;
        memoryWatch.join();
        seen.waits = probe.waits();
        probe.stop();
        seen.asked = asked();
        seen.largestBytes = largest;
        std::printf("%s: %d maps, %zu tiles asked for, %.0f MiB at the most; %s\n", tag.c_str(), maps, seen.asked,
                    (double) seen.largestBytes / (1 << 20), testing::PrintToString(seen.waits).c_str());
        return seen;
    }

    testsupport::OwnXServer xserver;
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    TileServer server;
};
} // namespace

// A layout of a thousand street maps (289 KB) is the first eight maps to the console: the rest
// are not made, the log and the layout say so, the console asks for the tiles of eight maps only,
// makes the cache folders of eight, keeps answering its window within 250 ms, takes no more
// memory than with a layout of the eight alone, and keeps the thousand in its layout file.
TEST_F(ConsoleStreetMaps, ALayoutOfAThousandStreetMapsMakesEightAndKeepsTheRestInTheLayout)
{
    // What the console takes with the maps it makes.
    testsupport::TempDir eightHome("streetmaps-eight");
    Observed eight;
    {
        consoletest::ConsoleProcess console(eightHome.path(), "");
        eight = run(console, mapsMade, "eight", SIZE_MAX);
        ASSERT_TRUE(eight.loaded) << console.logTail();
        EXPECT_EQ(console.quit(), 0);
    }
    ASSERT_GT(eight.largestBytes, 0u);

    testsupport::TempDir home("streetmaps-thousand");
    constexpr int mapCount = 1000;
    consoletest::ConsoleProcess console(home.path(), "");
    const auto seen = run(console, mapCount, "thousand", eight.largestBytes + (1024u << 20));
    ASSERT_GT(fs::file_size(console.folder() / "defaultlayout.json"), 250u * 1024u);
    const auto log = console.log();

    EXPECT_TRUE(seen.loaded) << seen.asked << " tiles asked for\n" << console.logTail();
    EXPECT_TRUE(seen.waits.within(250.0, testsupport::wallWaitLimitMs)) << seen.waits;
    EXPECT_LE(seen.asked, (size_t) (mapsMade * tilesPerMap)) << "tiles of the maps not made were asked for";
    EXPECT_EQ(folderCount(console.folder() / "streetmaps" / "servers"), mapsMade) << "a cache folder for each map made";
    EXPECT_EQ(consoletest::occurrences(log, "GaugeComponentCreated"), (size_t) mapsMade);
    EXPECT_NE(log.find("Layout: 1000 street maps, of which this view shows the first 8"), std::string::npos) << console.logTail();
    // The layout's entries of the maps not made, and the words about them, are all it adds.
    EXPECT_LT(seen.largestBytes, eight.largestBytes + (64u << 20))
        << (double) ((long long) seen.largestBytes - (long long) eight.largestBytes) / (1 << 20) << " MiB more";

    EXPECT_EQ(console.quit(), 0);
    const auto layout = juce::JSON::parse(juce::String(testsupport::readFile(console.folder() / "defaultlayout.json")));
    EXPECT_EQ(layout["mainview"]["centerPanel"]["plugins"]["gaugeplugins"].size(), mapCount) << "the layout keeps every map";
}

#pragma once
// The real console as a process of its own under a test's X server, driven as an operator
// drives it (the X server's pointer and keyboard) and looked at through window pictures.
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace runningconsole
{
using namespace std::chrono_literals;

struct Region
{
    int x, y, w, h;
};

// One number of a region of a PNG through ImageMagick: an fx expression over the crop.
double regionMeasure(const std::filesystem::path& png, Region r, const std::string& expression);
// The mean absolute difference of a region between two pictures (0..1).
double regionChange(const std::filesystem::path& a, const std::filesystem::path& b, Region r);

// The console started with a fresh home of the test's (the demo device given, or none), its
// output in a log file there.
struct Console
{
    Console(const std::filesystem::path& home, const std::string& tag, const std::string& demo);
    std::string log() const { return testsupport::readFile(logFile); }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s) const;
    std::filesystem::path logFile;
    std::unique_ptr<testsupport::ChildProcess> process;
};

// The quad tile's four segments in a window of the given size (1200 by 720 at first): the site
// panel (200) and the tools panel (320) with their 4-pixel edges at the sides, the menu and tab
// bars (24 each) above, the tile's timeline (30) and the docked controls (146 and their edge) below.
constexpr int top = 48;
Region segment(int i, int windowWidth = 1200, int windowHeight = 720);
Region inner(Region s, int dx, int dy, int w, int h);
// The middle of a segment, clear of its title and time lines.
Region centreOf(Region s);
// The time line at the bottom of a quad segment.
Region timeLineOf(Region s);
// A tile of a layout, in window pixels: the centre view starts below the menu and tab bars,
// right of the site panel and its edge, in the first window and at full screen alike.
Region tileArea(int x, int y, int w, int h);

// The console's window on the screen.
struct WindowPlace
{
    int x = 0, y = 0, width = 0, height = 0;
};
WindowPlace placeOfConsole();

// The console is a process of its own, with nothing in it to wait on for a pointer move: the
// pauses keep move, press and release apart as a hand does, and callers wait for what the
// click did.
void clickAt(const WindowPlace& window, int x, int y);

// The View menu's enabled items, in the order the arrow keys walk them ("Menu" is disabled).
enum class ViewItem
{
    layoutBar = 1,
    dualMonitor,
    kioskMode,
    fullScreen,
    freestyleMode
};
const char* nameOf(ViewItem item);

size_t occurrences(const std::string& text, const std::string& part);

// Picks an item of the View menu as an operator would: a click on "View" in the menu bar, the
// arrow keys down to the item once the menu shows, Return. Succeeds once the console's log says
// that it switched the item to the given state.
testing::AssertionResult chooseViewItem(Console& console, ViewItem item, bool on);

// The docked playback control's buttons in a window of the given height: the controls strip
// (146 high, along the window's bottom, from the centre view's left edge) has the playback panel
// at (350, 48), and its buttons, 26 wide and 25 high from (10, 15), are live, capture, rewind or
// frame back, play or pause, and fast forward or frame advance.
enum class PlaybackButton
{
    live = 0,
    playOrPause = 3,
    fastForwardOrFrameAdvance = 4
};
void pressPlayback(const WindowPlace& window, PlaybackButton button, int windowHeight = 720);

// The first lines of a sanitizer's or the C library's report of a memory or undefined-behaviour
// fault in a process's output; empty when there is none.
std::string faultReportIn(const std::string& output);
} // namespace runningconsole

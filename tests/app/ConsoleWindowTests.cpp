// The console's window through Kiosk Mode and full screen, under a window manager (openbox on
// the test's own X server): a window manager frames the window, maximises it for full screen,
// and makes a window whose title bar comes or goes anew, which a bare X server does not.
#include "WindowManagedConsole.h"
#include <cstdlib>

using namespace consoletest;

namespace
{
// The quad's segments in a window of the given size: between the site panel (204) and the
// tools panel (324 from the right), below the menu and tab bars (48) and above the timeline
// and the docked controls (180).
Region segment(int i, int width, int height)
{
    const int left = 204, top = 48, right = width - 324, bottom = height - 180;
    const int w = (right - left) / 2, h = (bottom - top) / 2;
    return { left + (i % 2) * w, top + (i / 2) * h, w, h };
}
Region centreOf(Region s)
{
    return { s.x + s.w / 4, s.y + s.h / 4, s.w / 2, s.h / 2 };
}

// What a window picture shows of the bars and the picture: the menu bar's names and the tab
// bar's tab as dark letters on their light grounds, and all four segments in colour.
struct Shown
{
    bool menuBar = false, tabBar = false, pictures = false;
};
Shown whatIsShown(const ConsoleProcess& console, const std::string& name)
{
    const auto place = console.place();
    const auto picture = console.shot(name);
    Shown s;
    // "File" at the menu bar's left, "defaultlayout" on the first tab.
    s.menuBar = regionMeasure(picture, { 4, 4, 40, 16 }, "minima.intensity") < 0.4 && regionMeasure(picture, { 4, 4, 40, 16 }, "mean") > 0.6;
    s.tabBar = regionMeasure(picture, { 10, 28, 60, 16 }, "minima.intensity") < 0.4 && regionMeasure(picture, { 10, 28, 60, 16 }, "mean") > 0.5;
    s.pictures = true;
    for (int i = 0; i < 4; ++i)
        s.pictures = s.pictures && regionMeasure(picture, centreOf(segment(i, place.width, place.height)), "mean.saturation") > 0.15;
    return s;
}

// The same window: the same size, and a place within what a window manager's frame can shift a
// client by at a start.
bool sameWindow(const WindowPlace& a, const WindowPlace& b)
{
    return a.width == b.width && a.height == b.height && std::abs(a.x - b.x) <= 32 && std::abs(a.y - b.y) <= 32;
}

// The View menu's enabled items, in the order the arrow keys walk them ("Menu" is disabled).
enum class ViewItem
{
    kioskMode = 3,
    fullScreen = 4
};

struct ConsoleWindow : WindowManagedConsole
{
    ConsoleWindow() : WindowManagedConsole("console-window") {}
    void SetUp() override
    {
        WindowManagedConsole::SetUp();
        if (HasFatalFailure())
            return;
        sim::SimulatorProcess::Options options;
        options.auth = "none";
        options.fps = 10;
        simulator = std::make_unique<sim::SimulatorProcess>(options);
        ASSERT_TRUE(simulator->ok());
        console = std::make_unique<ConsoleProcess>(home.path(), simulator->hostPort());
    }

    // Picks an item of the View menu as an operator would: a click on "View" in the menu bar,
    // the arrow keys down to the item once the menu shows, Return; done once the console's log
    // says it switched the item to that state. The console is not woken meanwhile: what it
    // does after the item is its own. A click on the menu bar sometimes highlights the name
    // without opening the menu (a fault of the menu bar's own, with a test of its own): then
    // Escape and the click again, as an operator would.
    testing::AssertionResult choose(ViewItem item, const std::string& line)
    {
        const auto before = occurrences(console->log(), line);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            clickAt(console->place(), 75, 12);
            if (! testsupport::waitFor([] { return testsupport::popupWindowsShown() > 0; }, 10s))
                continue;
            for (int i = 0; i < (int) item; ++i)
            {
                xinput::key("Down");
                settle();
            }
            xinput::key("Return");
            xinput::sync();
            if (testsupport::waitFor([&] { return occurrences(console->log(), line) > before; }, 10s))
                return testing::AssertionSuccess();
            xinput::key("Escape");
            settle();
        }
        return testing::AssertionFailure() << "no \"" << line << "\" in the log\n" << console->logTail();
    }
    // Waits for the window to take a place other than `from`, then for it to stand still there.
    WindowPlace placeAfter(const WindowPlace& from)
    {
        WindowPlace now = console->place(), last;
        testsupport::waitFor([&] {
            last = now;
            std::this_thread::sleep_for(200ms);
            now = console->place();
            return ! (now == from) && now == last;
        }, 20s);
        return now;
    }

    std::unique_ptr<sim::SimulatorProcess> simulator;
};
} // namespace

// Kiosk Mode on takes the whole screen without bars of the window manager's; off, the window
// keeps the screen with its title bar back, and the menu bar, the tab bar and the quad's
// pictures show again at once (made anew, the window used to lose both bars for good and stay
// black until the pointer moved over it). The View menu's Full Screen then leads back to the
// window of 1200 by 720 the console started in, which the settings keep.
TEST_F(ConsoleWindow, KioskModeOffShowsTheBarsAndPicturesAtOnceAndFullScreenLeadsBackToTheWindow)
{
    console->writeSettings();
    ASSERT_TRUE(console->start("kiosk"));
    const WindowPlace normal { 200, 90, 1200, 720 };
    ASSERT_TRUE(testsupport::waitFor([&] { return sameWindow(console->place(), normal); }, 20s)) << console->place();
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto s = whatIsShown(*console, "start");
        return s.menuBar && s.tabBar && s.pictures;
    }, 60s)) << "the window never showed its bars and pictures";

    ASSERT_TRUE(choose(ViewItem::kioskMode, "Execute menuView Kiosk Mode on"));
    const auto kiosk = placeAfter(console->place());
    EXPECT_EQ(kiosk, (WindowPlace { 0, 0, 1600, 900 }));

    ASSERT_TRUE(choose(ViewItem::kioskMode, "Execute menuView Kiosk Mode off"));
    const auto off = std::chrono::steady_clock::now();
    Shown shown;
    // The bars and the pictures are back within a second, three for a loaded machine, without
    // anything else happening on the window.
    const bool back = testsupport::waitFor([&] {
        shown = whatIsShown(*console, "kiosk-off");
        return shown.menuBar && shown.tabBar && shown.pictures;
    }, 3s);
    EXPECT_TRUE(back) << "after " << std::chrono::duration<double>(std::chrono::steady_clock::now() - off).count()
                      << " s: menu bar " << shown.menuBar << ", tab bar " << shown.tabBar << ", pictures " << shown.pictures;
    const auto maximised = console->place();
    EXPECT_EQ(maximised.width, 1600) << maximised;
    EXPECT_LT(maximised.height, 900) << "the title bar is back: " << maximised;

    console->wake();
    ASSERT_TRUE(choose(ViewItem::fullScreen, "Execute menuView Full Screen off"));
    const auto window = placeAfter(maximised);
    EXPECT_TRUE(sameWindow(window, normal)) << window;
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto s = whatIsShown(*console, "window");
        return s.menuBar && s.tabBar && s.pictures;
    }, 20s));
    EXPECT_EQ(console->quit(), 0) << console->logTail();
    const auto settings = console->readSettings();
    EXPECT_FALSE((bool) settings["fullscreen"]);
    EXPECT_FALSE((bool) settings["kioskMode"]);
}

// A start with a full-screen window stored (as Kiosk Mode off leaves it, for one) opens full
// screen and leaves it through the View menu for the stored window, which the next start
// opens.
TEST_F(ConsoleWindow, AStartInFullScreenLeavesItForTheStoredWindow)
{
    console->writeSettings("\"fullscreen\": true, \"nonFullScreenBounds\": {\"x\": 300, \"y\": 120, \"width\": 1100, \"height\": 700},"
                           " \"fullScreenBounds\": {\"x\": 0, \"y\": 0, \"width\": 1600, \"height\": 880}");
    ASSERT_TRUE(console->start("full"));
    const auto full = placeAfter({});
    EXPECT_EQ(full.width, 1600) << full;
    console->wake();
    ASSERT_TRUE(choose(ViewItem::fullScreen, "Execute menuView Full Screen off"));
    const WindowPlace stored { 300, 120, 1100, 700 };
    const auto left = placeAfter(full);
    EXPECT_TRUE(sameWindow(left, stored)) << left;
    EXPECT_EQ(console->quit(), 0) << console->logTail();
    EXPECT_FALSE((bool) console->readSettings()["fullscreen"]);

    ASSERT_TRUE(console->start("again"));
    const auto again = placeAfter({});
    EXPECT_TRUE(sameWindow(again, stored)) << again;
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

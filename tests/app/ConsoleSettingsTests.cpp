// The console's settings as an operator changes them, under a window manager (openbox on the
// test's own X server, which gives the keyboard to a window that opens): through the menus and
// the dialogs with the X server's own pointer and keyboard, each change found in the settings
// file at once, and all of them there after the console was killed.
#include "WindowManagedConsole.h"

using namespace consoletest;

namespace
{
// The menu bar's menus, in the order the right arrow walks them from "File".
enum class Menu
{
    file = 0,
    view,
    settings
};

struct ConsoleSettings : WindowManagedConsole
{
    ConsoleSettings() : WindowManagedConsole("console-settings") {}
    void SetUp() override
    {
        WindowManagedConsole::SetUp();
        if (HasFatalFailure())
            return;
        console = std::make_unique<ConsoleProcess>(home.path(), "");
        console->writeSettings();
        std::ofstream(console->folder() / "defaultlayout.json") << R"({"LayoutFile": true})";
    }

    juce::var stored(const char* key) const { return console->readSettings()[key]; }
    testing::AssertionResult settingsShow(const std::function<bool()>& done)
    {
        if (testsupport::waitFor(done, 20s))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "settings.json holds " << testsupport::readFile(console->folder() / "settings.json") << "\n"
                                           << console->logTail();
    }

    // Picks an item as an operator does: a click on "File" in the menu bar, the right arrow over
    // to the menu, the down arrow to the item (and on into a submenu with `then`), Return; done
    // once `done` holds. A click on the menu bar sometimes highlights the name without opening
    // the menu (a fault of the menu bar's own, with a test of its own): then Escape and the
    // click again, as an operator would.
    testing::AssertionResult choose(Menu menu, int item, const std::function<bool()>& done, const std::vector<const char*>& then = {})
    {
        std::vector<const char*> keys((size_t) menu, "Right");
        keys.insert(keys.end(), (size_t) item, "Down");
        keys.insert(keys.end(), then.begin(), then.end());
        keys.push_back("Return");
        return pick([&] { clickAt(console->place(), 20, 12); }, keys, done);
    }
    // Opens a pop-up menu, presses the keys once it shows; done once `done` holds.
    testing::AssertionResult pick(const std::function<void()>& openMenu, const std::vector<const char*>& keys, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            openMenu();
            if (! testsupport::waitFor([] { return testsupport::popupWindowsShown() > 0; }, 10s))
                continue;
            settle();
            for (const auto* key : keys)
            {
                xinput::key(key);
                settle();
            }
            if (testsupport::waitFor(done, 10s))
                return testing::AssertionSuccess();
            xinput::key("Escape");
            settle();
        }
        return testing::AssertionFailure() << "the menu item did what was asked of it in none of three tries\n" << console->logTail();
    }
    static bool dialogShown(const std::string& title)
    {
        int x, y, w, h;
        return testsupport::windowBounds(title, x, y, w, h);
    }
    // Opens a dialog from a menu; done once the window manager has given it the keyboard.
    testing::AssertionResult open(Menu menu, int item, const std::string& title)
    {
        if (auto opened = choose(menu, item, [&] { return dialogShown(title); }); ! opened)
            return opened;
        if (! testsupport::waitFor([&] { return testsupport::windowHasFocus(title); }, 20s))
            return testing::AssertionFailure() << "\"" << title << "\" never got the keyboard";
        return testing::AssertionSuccess();
    }
    // Keys as the operator presses them into the dialog that has the keyboard, then the key that
    // ends it; done once the dialog is gone.
    testing::AssertionResult typeAndEnd(const std::string& title, const std::vector<const char*>& keys, const std::string& text,
                                        const char* end)
    {
        for (const auto* key : keys)
        {
            xinput::key(key);
            settle();
        }
        xinput::type(text);
        settle();
        xinput::key(end);
        xinput::sync();
        if (testsupport::waitFor([&] { return ! dialogShown(title); }, 20s))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << end << " left \"" << title << "\" open\n" << console->logTail();
    }

};
} // namespace

// The settings were written only when the console quit: a console killed after a change lost
// it. The dialogs take the keys as an operator types them at once: the first field has the
// keyboard, Return confirms, Escape closes (a field keeping it left the dialog open).
TEST_F(ConsoleSettings, EachChangeIsInTheSettingsFileAtOnceAndAllOfThemAfterAKill)
{
    ASSERT_TRUE(console->start("first"));
    ASSERT_TRUE(testsupport::waitFor([&] { return console->place().width > 0; }, 20s));

    // The tab's menu (a right click on the tab), Rename, typed at once. The menu opens under the
    // pointer, which may have lit its first item already: up to the last and down again to the
    // first, "Rename", either way.
    const auto rightClickOnTheTab = [&] {
        const auto window = console->place();
        xinput::moveTo(window.x + 40, window.y + 36);
        settle();
        xinput::button(3, true);
        settle();
        xinput::button(3, false);
    };
    ASSERT_TRUE(pick(rightClickOnTheTab, { "Up", "Down", "Return" }, [] { return dialogShown("Rename Layout"); }));
    ASSERT_TRUE(testsupport::waitFor([] { return testsupport::windowHasFocus("Rename Layout"); }, 20s));
    ASSERT_TRUE(typeAndEnd("Rename Layout", {}, "evening", "Return"));
    ASSERT_TRUE(settingsShow([&] { return stored("worksheet").toString().endsWith("/evening.json"); })) << "the layout opened";
    EXPECT_TRUE(fs::exists(console->folder() / "evening.json"));

    ASSERT_TRUE(choose(Menu::view, 1, [&] { return stored("layoutBarHeight") == juce::var(0); }));
    // View, Scheme (the sixth item that takes the arrows), its third scheme.
    ASSERT_TRUE(choose(Menu::view, 6, [&] { return stored("schemeName") == juce::var("brackmoore-dark"); }, { "Right", "Down", "Down" }));

    ASSERT_TRUE(open(Menu::settings, 1, "Program Options"));
    ASSERT_TRUE(typeAndEnd("Program Options", { "End", "BackSpace", "BackSpace" }, "3", "Return"));
    ASSERT_TRUE(settingsShow([&] { return stored("MaxReplayMultiwaySegs") == juce::var(3); }));
    // The window has no Save: closing it, Escape included, takes what it shows.
    ASSERT_TRUE(open(Menu::settings, 1, "Program Options"));
    ASSERT_TRUE(typeAndEnd("Program Options", { "End", "BackSpace", "BackSpace" }, "4", "Escape"));
    ASSERT_TRUE(settingsShow([&] { return stored("MaxReplayMultiwaySegs") == juce::var(4); }));

    const int port = testsupport::freeLoopbackPort();
    ASSERT_TRUE(open(Menu::settings, 2, "Alarm Receiver"));
    ASSERT_TRUE(typeAndEnd("Alarm Receiver", { "End", "BackSpace", "BackSpace" }, std::to_string(port), "Return"));
    ASSERT_TRUE(settingsShow([&] { return stored("almport") == juce::var(port); }));
    // Escape takes nothing of what was typed.
    ASSERT_TRUE(open(Menu::settings, 2, "Alarm Receiver"));
    ASSERT_TRUE(typeAndEnd("Alarm Receiver", { "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace" }, "1", "Escape"));

    ASSERT_TRUE(open(Menu::settings, 4, "AMS Settings"));
    ASSERT_TRUE(typeAndEnd("AMS Settings", {}, "ams.example.org", "Return"));
    ASSERT_TRUE(settingsShow([&] { return stored("ams_address").toString().contains("ams.example.org"); }));

    // Killed as a crash ends it: nothing is written at the end.
    ASSERT_TRUE(console->process->signal(SIGKILL));
    console->process->wait(30s);
    EXPECT_EQ(stored("almport"), juce::var(port)) << "Escape changed the alarm port";

    // The next start has every change: one more change writes them all back as it holds them.
    ASSERT_TRUE(console->start("second"));
    ASSERT_TRUE(testsupport::waitFor([&] { return console->place().width > 0; }, 20s));
    ASSERT_TRUE(choose(Menu::view, 1, [&] { return stored("layoutBarHeight") == juce::var(24); })) << "the bar came back: it was hidden";
    const auto settings = console->readSettings();
    EXPECT_TRUE(settings["worksheet"].toString().endsWith("/evening.json"));
    EXPECT_EQ(settings["schemeName"], juce::var("brackmoore-dark"));
    EXPECT_EQ(settings["MaxReplayMultiwaySegs"], juce::var(4));
    EXPECT_EQ(settings["almport"], juce::var(port));
    EXPECT_TRUE(settings["ams_address"].toString().contains("ams.example.org"));
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

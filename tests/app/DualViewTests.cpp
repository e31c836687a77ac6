// The dual view on a desktop of two displays: an X server of its own with two screens joined by
// Xinerama, so that the console sees two displays side by side.
#include "MainContentComponent.h"
#include "OwnXServer.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include "VideoViewComponent.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

// "Xvfb +xinerama" with two 1280 by 1024 screens. This server puts both heads at 0, 0: the
// displays are told apart by their index.
std::unique_ptr<testsupport::OwnXServer> twoScreens()
{
    return std::make_unique<testsupport::OwnXServer>(
        std::vector<std::string> { "-screen", "0", "1280x1024x24", "-screen", "1", "1280x1024x24" }, std::vector<std::string> { "+xinerama" });
}

// One X server serves the whole suite, while the home folder, the window atoms and the JUCE
// framework are new for each test, so no layout file or window carries over from one test to the
// next.
struct DualView : ::testing::Test
{
    static void SetUpTestSuite()
    {
        screens = twoScreens();
        // Has to come before the first SetUp(), because JUCE connects to the current display when
        // the framework starts.
        screens->makeCurrent();
    }
    // Lets the server go once the last test of the suite is through, and not only when the
    // program's statics are destroyed.
    static void TearDownTestSuite() { screens = nullptr; }

    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown() still runs; it only resets
        // pointers, which may be null by then.
        ASSERT_TRUE(screens->ok()) << "Xvfb with two screens did not start";
        // The environment points at the temporary home before the framework starts and before this
        // test first asks for getUserFolder().
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(asFile(home / ".config" / "keys.json"));
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
        // A free port for each test keeps the console's listener from meeting one already open on
        // this machine.
        ASSERT_TRUE(getUserFolder().getChildFile("settings.json").replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp(): the framework was started last and ends first.
        framework = nullptr;
        atoms = nullptr;
    }
    // Runs the message loop in slices of 10 ms and asks `done` before each one, so a condition
    // that already holds returns true without dispatching anything. Whatever the console posts to
    // the message thread is handled only while this runs.
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
        return true;
    }
    std::unique_ptr<MainContentComponent> makeContent() { return std::make_unique<MainContentComponent>(getUserFolder().getChildFile("settings.json")); }

    static inline std::unique_ptr<testsupport::OwnXServer> screens;
    testsupport::TempDir home { "dualview" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

// Keeps the texts in the order they arrive. A test has to pump the loop before it looks, as posted
// broadcasts are delivered from there.
struct Heard : juce::ActionListener
{
    void actionListenerCallback(const juce::String& text) override { texts.add(text); }
    juce::StringArray texts;
};
} // namespace

TEST_F(DualView, TheLayoutsSecondViewOpensOnTheSecondScreenAndIsStoredBack)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays.getReference(1).userArea.getWidth(), 1280);

    // Written before the console is made, since the second view is already open when makeContent()
    // returns. The tile asks for full screen on purpose: it has to open at its stored 300 by 200
    // all the same.
    ASSERT_TRUE(getUserFolder().getChildFile("defaultlayout.json").replaceWithText(R"({"LayoutFile": true, "freestyleMode": false,
        "dualView": true, "dualViewNum": 1,
        "mainview-dualView": {"videoplugins": [{"type": "kavro", "window": "Wall", "id": "wall01", "layout": "layout",
                                                "x": 10, "y": 20, "width": 300, "height": 200, "fullscreen": true}]}})"));
    auto content = makeContent();
    auto* window = content->getDualViewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_EQ(window->getScreenBounds(), displays.getReference(1).userArea) << "it fills the second display";
    EXPECT_EQ(window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar, 0);
    EXPECT_EQ(window->getTileList(), juce::StringArray({ "Wall" }));
    // The cast gives null both for a missing tile and for a tile of another kind, so the one
    // assertion below covers both.
    auto* tile = dynamic_cast<VideoViewComponent*>(window->getViewport()->getPluginManager().findTile("Wall"));
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->isFullscreen()) << "a second view's tiles are never full screen";
    EXPECT_EQ(tile->getBounds(), juce::Rectangle<int>(10, 20, 300, 200));
    const auto menu = tile->buildPropertiesMenu();
    // With true the iterator goes down into submenus as well, so the item would be found at any
    // depth.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        EXPECT_NE(it.getItem().text, "Fullscreen") << "no full screen item in a second view";
    }

    // A broadcast reaches the window's tiles; a screen capture request starts nothing there.
    Heard heard;
    // Registered with the tiles' own manager, so a text heard here has come as far as the tiles.
    window->getViewport()->getPluginManager().addActionListener(&heard);
    // The request goes in both ways, through the main content and straight to the window.
    content->actionListenerCallback(R"({"type": "ControlModeChange", "origin": "Test", "action": "change", "param": {"type": 0, "action": "ScreenCaptureStart"}})");
    window->actionListenerCallback(R"({"type": "ControlModeChange", "origin": "Test", "action": "change", "param": {"type": 0, "action": "ScreenCaptureStart"}})");
    // The capture mode is read only after a text has arrived; before that, 0 would merely mean
    // that nothing had been handled yet.
    ASSERT_TRUE(pumpUntil([&] { return ! heard.texts.isEmpty(); }));
    EXPECT_EQ(window->getViewport()->getCaptureMode(), 0);
    // The manager holds a plain pointer to the local listener, so it is taken off the list before
    // the test ends.
    window->getViewport()->getPluginManager().removeActionListener(&heard);

    // The window's layout goes back into the layout file under the view's key.
    tile->setBounds(40, 50, 320, 240);
    content->storeViewLayout();
    ASSERT_TRUE(content->getLayoutDocument()->saveToFile().wasOk());
    // Read back from the disk and not from the document in memory, so the check covers what the
    // next start would load.
    const auto stored = juce::JSON::parse(getUserFolder().getChildFile("defaultlayout.json").loadFileAsString());
    EXPECT_EQ(stored["dualView"], juce::var(true));
    EXPECT_EQ(stored["dualViewNum"], juce::var(1));
    const auto entry = stored["mainview-dualView"]["videoplugins"][0];
    EXPECT_EQ(entry["window"], juce::var("Wall"));
    // The file began with x 10 and height 200; 40 and 240 can only come from the tile's new
    // bounds.
    EXPECT_EQ(entry["x"], juce::var(40));
    EXPECT_EQ(entry["height"], juce::var(240));

    // At most one: a second request opens nothing.
    content->createDesktopWindows(0);
    // The same window as before, although display 0 was asked for and this one stands on display
    // 1.
    EXPECT_EQ(content->getDualViewWindow(), window);

    // Without its viewport the window answers every layout and tile question with nothing.
    window->releaseViewport();
    EXPECT_TRUE(window->getTileList().isEmpty());
    EXPECT_EQ(window->getTileNames().size(), 0);
    EXPECT_EQ(window->findScope("Wall"), nullptr);
    // Starts void and has to stay void: a window without its viewport must not write an empty view
    // over a stored one.
    juce::var none;
    window->saveState(none);
    EXPECT_TRUE(none.isVoid());
    // Only has to return; there is no viewport left to put the stored tiles in.
    window->loadState(stored["mainview-dualView"]);
    // `window` must not be used from here on.
    content->deleteDualViewWindows();
    EXPECT_EQ(content->getDualViewWindow(), nullptr);
    content = nullptr;
}

TEST_F(DualView, TheDisplayIsChosenByWhereTheMainWindowStands)
{
    auto content = makeContent();
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    ASSERT_EQ(displays.size(), 2);
    // Without a parent and on the desktop, the content's bounds are screen coordinates, so
    // setBounds() below moves the main window itself.
    content->addToDesktop(juce::ComponentPeer::windowIsResizable);
    struct Case
    {
        int mainX;   // the main window is 1200 wide
        // -1 leaves the choice to the console, by the centre of the main window; other values name
        // a display.
        int index;
        // Checked only in rows with index -1; the others carry -1 as a filler.
        int expectedNum;
        juce::Rectangle<int> expectedBounds;
        bool titleBar;
    };
    const auto second = displays.getReference(1).userArea, first = displays.getReference(0).userArea;
    // On a display of 1280 by 1024 at 0, 0 the centre is 640, 512, which puts this window's corner
    // at 240, 212.
    const auto centredOnFirst = juce::Rectangle<int>(800, 600).withCentre(first.getCentre());
    // The centre is mainX + 600. The two edge rows pin the rule down: the main window counts as on
    // display 0 only with its centre strictly between 0 and 1280, and just then the second view
    // goes to display 1.
    const Case cases[] = {
        { 40, -1, 1, second, false },          // centre 640: on display 0, so display 1
        { 1880, -1, 0, first, false },         // centre 2480: display 0
        { 680, -1, 0, first, false },          // centre 1280: on the edge, not inside display 0
        { -600, -1, 0, first, false },         // centre 0: the edge again
        { 40, 5, -1, centredOnFirst, true },   // no such display: its own size, centred, with a title bar
        { 40, 1, -1, second, false },
    };
    for (const auto& c : cases)
    {
        // Moved first, because the display is chosen during the next call.
        content->setBounds(c.mainX, 0, 1200, 720);
        content->createDesktopWindows(c.index);
        auto* window = content->getDualViewWindow();
        ASSERT_NE(window, nullptr) << c.mainX;
        // With both heads at 0, 0 and of one size the bounds are alike; the display number checked
        // below tells the two apart.
        EXPECT_EQ(window->getScreenBounds(), c.expectedBounds) << c.mainX << " " << c.index;
        EXPECT_EQ((window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0, c.titleBar) << c.mainX;
        int x = 0, y = 0, w = 0, h = 0;
        // Looks the window up by title on the X server, which takes a while to show it, hence the
        // wait. The coordinates are not used.
        EXPECT_TRUE(pumpUntil([&] { return testsupport::windowBounds("Dual Monitor", x, y, w, h); }))
            << "the window carries its title";
        if (c.index == -1)
        {
            EXPECT_EQ(content->getDualViewNum(), c.expectedNum) << c.mainX;
        }
        // Needed before the next row: while a window is open, createDesktopWindows() opens no
        // other, and that row would measure this one.
        content->deleteDualViewWindows();
    }
    // A second call with -1 while the window is open still notes the display it would choose.
    content->setBounds(40, 0, 1200, 720);
    content->createDesktopWindows(0);
    content->createDesktopWindows(-1);
    // The main window's centre is 40 + 600 = 640, on display 0, so -1 notes display 1 while the
    // window opened with 0 stays where it is.
    EXPECT_EQ(content->getDualViewWindow()->getScreenBounds(), first);
    EXPECT_EQ(content->getDualViewNum(), 1);
    content->deleteDualViewWindows();
    // The native window is given up while JUCE still runs; TearDown() ends the framework right
    // after.
    content->removeFromDesktop();
    content = nullptr;
}

// A new user's console as the run script starts it (a fresh home, the device simulator as the
// demo device): tiles added, one deleted and another dropped, then the layout's tab clicked with
// the X server's pointer. The tiles on screen and in the layout file stay one for one.
#include "MainContentComponent.h"
#include "MainViewComponent.h"
#include "OwnXServer.h"
#include "RealMouse.h"
#include "SimulatorClient.h"
#include "SiteTreeMessages.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include "VideoViewComponent.h"
#include <gtest/gtest.h>

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

// Server, device and home are made anew for each test. TearDown() takes the console down while the
// X server and the device are still up, as those two go only with the fixture's members.
struct LayoutTiles : ::testing::Test
{
    void SetUp() override
    {
        xserver = std::make_unique<testsupport::OwnXServer>(std::vector<std::string> { "-screen", "0", "1600x900x24" });
        ASSERT_TRUE(xserver->ok()) << "Xvfb did not start";
        xserver->makeCurrent();
        // Asked once the server is current, as the tab click is made by the server's own pointer
        // and could not happen without this extension.
        ASSERT_TRUE(xinput::available()) << "the X server has no XTest extension";
        sim::SimulatorProcess::Options options;
        options.auth = "none";
        options.fps = 5;
        demo = std::make_unique<sim::SimulatorProcess>(options);
        ASSERT_TRUE(demo->ok());
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        // Set before the main content is made, which takes its demo device from here.
        setenv("BT_DEMO_DEVICE", demo->hostPort().c_str(), 1);
        setInstallationKeyFile(asFile(home / ".config" / "keys.json"));
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
        ASSERT_TRUE(getUserFolder().getChildFile("settings.json").replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
    }
    void TearDown() override
    {
        // Comes first, while the window the pointer worked on is still there.
        mouse.finish();
        // The window does not own the content, so it lets go of it before either is destroyed. It
        // is null when the test ended before making one.
        if (window != nullptr)
            window->clearContentComponent();
        window = nullptr;
        content = nullptr;
        framework = nullptr;
        // The variable belongs to the process and not to the test: left set, it would give a later
        // console the address of a device that has ended.
        unsetenv("BT_DEMO_DEVICE");
    }

    // Needs `content`. The cast is to a reference, so a centre view of another kind throws and
    // fails the test instead of passing a null on.
    PluginManagerComponent& layout()
    {
        return dynamic_cast<MainViewComponent&>(*content->getCentreView()).getCentre()->getLayoutArea()->getPluginManager();
    }
    juce::StringArray tilesShown()
    {
        juce::StringArray names;
        // A deleted tile can stay in the snapshot until a render pass destroys it, so those marked
        // removed are left out. getTileCount() is what the test waits on for the destruction
        // itself.
        for (auto* t : layout().getTilesSnapshot())
            if (! t->isRemoved())
                names.add(t->getWindowName());
        return names;
    }
    static juce::StringArray tilesInTheFile()
    {
        const auto file = juce::JSON::parse(getUserFolder().getChildFile("defaultlayout.json").loadFileAsString());
        juce::StringArray names;
        // A file that is missing, half written or without these keys gives no array and so an
        // empty list, which lets a wait call this again and again.
        if (const auto* entries = file["mainview"]["centerPanel"]["plugins"]["videoplugins"].getArray())
            for (const auto& e : *entries)
                names.add(e["window"].toString());
        return names;
    }
    // Works on its own copy, so the caller's list keeps its duplicates. Names that differ only in
    // case count as different.
    static bool distinct(juce::StringArray names)
    {
        const int n = names.size();
        names.removeDuplicates(false);
        return names.size() == n;
    }
    // What the site tree hands to a drop of the demo device's first camera.
    juce::var cameraDrag()
    {
        const auto cameras = theSiteDatabase->getSiteCameraList(juce::String(demo->hostPort()));
        // The list must have a camera by now; the test waits for that before its first drop.
        const auto first = cameras[0];
        sitetree::CameraFields c;
        c.id = first["id"].toString();
        c.site_id = first["site_id"].toString();
        c.title = first["title"].toString();
        c.phys_camera_num = (int) first["phys_camera_num"];
        c.alias_camera_num = (int) first["alias_camera_num"];
        return sitetree::cameraSelection(c, true);
    }
    void dropCamera(juce::Point<int> at)
    {
        // Calls the drop target's callback directly, with no drag by the mouse. `at` is in the
        // coordinates of the layout, not of the screen.
        layout().itemDropped({ cameraDrag(), window.get(), at });
    }
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) { return testsupport::pumpUntil(done, timeoutMs); }

    std::unique_ptr<testsupport::OwnXServer> xserver;
    testsupport::TempDir home { "layout-tiles" };
    std::unique_ptr<sim::SimulatorProcess> demo;
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    testsupport::RealMouse mouse;
    std::unique_ptr<MainContentComponent> content;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

TEST_F(LayoutTiles, ANewUsersLayoutKeepsEveryTileThroughADeleteADropAndATabClick)
{
    // The user's folder holds settings.json and no layout file, which makes this a first start.
    content = std::make_unique<MainContentComponent>(getUserFolder().getChildFile("settings.json"));
    window = std::make_unique<juce::DocumentWindow>("BrackmooreTarnwell", juce::Colours::black, 0);
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(content.get(), true);
    window->setTopLeftPosition(20, 20);
    // The window has to be really shown, since the click further down lands on whatever the X
    // server has under its pointer.
    window->setVisible(true);

    // The demo device's cameras fill the first tile.
    ASSERT_TRUE(pumpUntil([&] { return theSiteDatabase != nullptr && theSiteDatabase->getSiteCameraList(juce::String(demo->hostPort())).size() > 0; }));
    ASSERT_TRUE(pumpUntil([&] { return tilesShown() == juce::StringArray { "Main" }; })) << tilesShown().joinIntoString("|");

    dropCamera({ 300, 200 });
    dropCamera({ 700, 300 });
    ASSERT_EQ(tilesShown(), juce::StringArray({ "Main", "Please Rename 2", "Please Rename 3" }));

    // The middle tile's Delete, then another camera dropped.
    auto* middle = dynamic_cast<VideoViewComponent*>(layout().findTile("Please Rename 2"));
    ASSERT_NE(middle, nullptr);
    // Runs the menu's handler with the id of Delete, without opening the menu.
    middle->handleMenu(2);
    // The view's render pass deletes it, as it does long before an operator's next drop.
    ASSERT_TRUE(pumpUntil([&] { return layout().getTileCount() == 2; }));
    // Main and Please Rename 3 are left. A name made from the count alone would be 2 + 1 = 3 and
    // clash with the tile still there, so the names are checked to be distinct below.
    dropCamera({ 500, 400 });
    ASSERT_EQ(tilesShown().size(), 3);
    EXPECT_TRUE(distinct(tilesShown())) << tilesShown().joinIntoString("|");

    // One click on the layout's tab: the layout is written and loaded again.
    auto& bar = *content->getLayoutTabBar();
    // Found by name, because the bar has a "+" tab too; indexOf() gives -1 when there is no such
    // tab.
    const int tab = bar.getTabNames().indexOf("defaultlayout");
    ASSERT_GE(tab, 0) << bar.getTabNames().joinIntoString("|");
    // Made before the click so that its line is not missed. A count of exactly 1 also shows that
    // one click was handled once.
    testsupport::LogLines log;
    mouse.click(*bar.getTabButton(tab));
    ASSERT_TRUE(pumpUntil([&] { return log.count("tabBarClicked:defaultlayout") == 1; })) << log.all();
    // The reload runs within the click; the file is written again after it.
    auto sorted = [](juce::StringArray names) {
        // Sorted copies are compared, since the file may list the tiles in another order than the
        // screen.
        names.sort(false);
        return names;
    };
    ASSERT_TRUE(pumpUntil([&] { return sorted(tilesInTheFile()) == sorted(tilesShown()); }))
        << tilesInTheFile().joinIntoString("|") << " in the file, " << tilesShown().joinIntoString("|") << " shown";
    // Equal lists are not enough: they would also match if both had lost the same tile or held it
    // twice. Hence the count of 3 and the distinct names on either side.
    EXPECT_EQ(tilesShown().size(), 3) << tilesShown().joinIntoString("|");
    EXPECT_TRUE(distinct(tilesShown())) << tilesShown().joinIntoString("|");
    EXPECT_EQ(tilesInTheFile().size(), 3) << tilesInTheFile().joinIntoString("|");
    EXPECT_TRUE(distinct(tilesInTheFile())) << tilesInTheFile().joinIntoString("|");
}

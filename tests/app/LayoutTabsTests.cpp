// The layout tab bar in the console: its requests carried out by the main content on the real
// layout files of the user's folder.
#include "DemoDevice.h"
#include "MainContentComponent.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include <gtest/gtest.h>

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

struct Tabs : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(asFile(home / ".config" / "keys.json"));
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        LayoutTabbedBar::setProblemReport([this](const juce::String&, const juce::String& text) { problems.add(text); });
        ASSERT_TRUE(folder().createDirectory().wasOk());
        ASSERT_TRUE(folder().getChildFile("settings.json").replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
    }
    void TearDown() override
    {
        content = nullptr;
        LayoutTabbedBar::setProblemReport(nullptr);
        framework = nullptr;
    }
    static juce::File folder() { return getUserFolder(); }
    static void writeLayout(const juce::String& name, const juce::String& marker)
    {
        ASSERT_TRUE(folder().getChildFile(name + ".json").replaceWithText(R"({"LayoutFile": true, "freestyleMode": false, "marker": ")" + marker + "\"}"));
    }
    static juce::String markerOf(const juce::String& name)
    {
        return juce::JSON::parse(folder().getChildFile(name + ".json").loadFileAsString())["marker"].toString();
    }
    juce::String openLayout() const { return content->getLayoutDocument()->getFile().getFileNameWithoutExtension(); }
    // The tiles of the main view on screen (a closed tile goes from the screen at once and is
    // deleted once its source has ended).
    int tilesShown() const
    {
        juce::var state;
        content->getCentreView()->saveState(state);
        return state["centerPanel"]["plugins"]["videoplugins"].size();
    }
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
    LayoutTabbedBar& bar() { return *content->getLayoutTabBar(); }
    int tab(const juce::String& name) { return bar().getTabNames().indexOf(name); }

    testsupport::TempDir home { "tabs" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<MainContentComponent> content;
    juce::StringArray problems;
};
} // namespace

TEST_F(Tabs, TheConsoleOpensRenamesAndDeletesTheTabsLayouts)
{
    writeLayout("defaultlayout", "default");
    writeLayout("office", "office");
    ASSERT_TRUE(folder().getChildFile("broken.json").replaceWithText("{\"LayoutFile\": tr"));
    content = std::make_unique<MainContentComponent>(folder().getChildFile("settings.json"));
    auto names = bar().getTabNames();
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({ "+", "defaultlayout", "office" })) << "the broken file gets no tab";
    EXPECT_EQ(bar().getCurrentTabName(), "defaultlayout");

    bar().getTabButton(tab("office"))->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return openLayout() == "office"; }));

    // Renaming the open layout: the file takes the new name with the layout as it stands.
    bar().setMenuTabIndex(tab("office"));
    bar().setPendingName("studio");
    ASSERT_TRUE(bar().renameCurrentLayout());
    ASSERT_TRUE(pumpUntil([&] { return openLayout() == "studio"; }));
    EXPECT_FALSE(folder().getChildFile("office.json").exists());
    EXPECT_EQ(markerOf("studio"), "office");
    EXPECT_EQ(bar().getCurrentTabName(), "studio");

    // A name taken by another layout is refused, and both files stay.
    bar().setMenuTabIndex(tab("studio"));
    bar().setPendingName("defaultlayout");
    EXPECT_FALSE(bar().renameCurrentLayout());
    EXPECT_EQ(problems.size(), 1);
    EXPECT_EQ(markerOf("defaultlayout"), "default");

    // Deleting the open layout opens the first tab's, then the file goes.
    bar().setMenuTabIndex(tab("studio"));
    ASSERT_TRUE(bar().deleteCurrentLayout());
    ASSERT_TRUE(pumpUntil([&] { return ! folder().getChildFile("studio.json").exists(); }));
    EXPECT_EQ(openLayout(), "defaultlayout");

    // Deleting the last one leaves the default layout open and a tab for it.
    bar().setMenuTabIndex(tab("defaultlayout"));
    ASSERT_TRUE(bar().deleteCurrentLayout());
    ASSERT_TRUE(pumpUntil([&] { return ! folder().getChildFile("defaultlayout.json").exists(); }));
    EXPECT_EQ(bar().getTabNames(), juce::StringArray({ "defaultlayout", "+" }));
    EXPECT_EQ(openLayout(), "defaultlayout");
    EXPECT_TRUE(folder().getChildFile("broken.json").existsAsFile()) << "files that are no layouts are never touched";
}

// The tabs come in the order of the layouts' names, whatever the case of their letters, and not
// in the order the file system lists the files.
TEST_F(Tabs, TabsComeInTheOrderOfTheNamesWhateverTheirCase)
{
    for (const auto* name : { "Yard", "defaultlayout", "zeta", "Yard_2", "alpha", "Beta", "YardA", "garden" })
        writeLayout(name, name);
    content = std::make_unique<MainContentComponent>(folder().getChildFile("settings.json"));
    EXPECT_EQ(bar().getTabNames(), juce::StringArray({ "alpha", "Beta", "defaultlayout", "garden", "Yard", "YardA", "Yard_2", "zeta", "+" }));
}

// Deleting the only layout, the default one with a tile in it: the tab bar opens the default
// layout in its place (the same file, still there) before the deletion comes. The tile went
// with the deletion, the empty default layout took its place, and the file came back with the
// tile neither at the next switch nor when the console closed.
TEST_F(Tabs, DeletingTheOnlyLayoutLeavesAnEmptyDefaultLayoutAlsoAfterTheConsoleCloses)
{
    const auto file = folder().getChildFile("defaultlayout.json");
    // What the file keeps of the tile (none when there is no file).
    const auto storedTiles = [&] { return juce::JSON::parse(file.loadFileAsString())["mainview"]["centerPanel"]["plugins"]["videoplugins"].size(); };
    ASSERT_TRUE(file.replaceWithText(juce::JSON::toString(DemoDevice::buildLayout("127.0.0.1:9"))));
    content = std::make_unique<MainContentComponent>(folder().getChildFile("settings.json"));
    ASSERT_EQ(bar().getTabNames(), juce::StringArray({ "defaultlayout", "+" }));
    ASSERT_EQ(tilesShown(), 1) << "the layout's tile is on screen";

    bar().setMenuTabIndex(0);
    ASSERT_TRUE(bar().deleteCurrentLayout());
    ASSERT_TRUE(pumpUntil([&] { return tilesShown() == 0; })) << "the deleted layout's tile stays on screen";
    EXPECT_EQ(storedTiles(), 0) << "the deleted tile was written again: " << file.loadFileAsString();
    EXPECT_EQ(bar().getTabNames(), juce::StringArray({ "defaultlayout", "+" }));
    EXPECT_EQ(openLayout(), "defaultlayout");

    content = nullptr;
    EXPECT_EQ(storedTiles(), 0) << "written again when the console closed: " << file.loadFileAsString();
    content = std::make_unique<MainContentComponent>(folder().getChildFile("settings.json"));
    EXPECT_EQ(tilesShown(), 0) << "the deleted layout came back at the next start";
}

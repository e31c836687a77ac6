// The layout tab bar over a real folder of layout files, under the X display.
#include "LayoutEditComponent.h"
#include "LayoutTabbedBar.h"
#include "MessageComponent.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

// Keeps the bar's messages in the order they arrive. Several tests depend on that order, for
// instance a load that must precede a delete.
struct Recorder : LayoutTabbedBar::Listener
{
    void layoutTabMessage(const juce::var& m) override { messages.add(m); }
    // Shortens each message to its action and file, as in "load day.json". A message with an "old"
    // property shows both names: "rename day.json -> morning.json".
    juce::StringArray summary() const
    {
        juce::StringArray out;
        for (const auto& m : messages)
            out.add(m["action"].toString() + " " + (m.hasProperty("old") ? m["old"].toString() + " -> " : juce::String()) + m["layout"].toString());
        return out;
    }
    juce::Array<juce::var> messages;
};

// Owns the framework, the bar and the folder it scans. The framework has to exist before the bar
// is built and until it is destroyed, and SetUp and TearDown keep that order by hand.
struct TabBar : ::testing::Test
{
    void SetUp() override
    {
        // The skip leaves SetUp at once, so the pointers below stay null. TearDown still runs and
        // can cope with that.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // The hook is static and captures this fixture, so TearDown clears it before the fixture
        // goes.
        LayoutTabbedBar::setProblemReport([this](const juce::String&, const juce::String& text) { problems.add(text); });
        bar = std::make_unique<LayoutTabbedBar>();
        bar->setLayoutFolder(folder());
        bar->addListener(&recorder);
        bar->setSize(800, 24);
    }
    void TearDown() override
    {
        LayoutTabbedBar::setProblemReport(nullptr);
        // The bar goes first: it is a component and needs the framework. Left to the member order,
        // it would also outlive the recorder registered with it, because members are destroyed
        // from the last to the first.
        bar = nullptr;
        framework = nullptr;
    }

    juce::File folder() const { return asFile(dir.path()); }
    void write(const juce::String& name, const juce::String& text) { ASSERT_TRUE(folder().getChildFile(name).replaceWithText(text)); }
    void writeLayouts(std::initializer_list<const char*> names)
    {
        // The layout's own name is inside the text, so comparing contents after a move or a copy
        // tells which file it came from.
        for (auto* n : names)
            write(juce::String(n) + ".json", R"({"LayoutFile": true, "mainview": {"name": ")" + juce::String(n) + "\"}}");
    }
    // Leaves out the plus tab and sorts the rest, so that checks do not hang on the order in which
    // the folder lists its files.
    juce::StringArray sortedTabs() const
    {
        auto names = bar->getTabNames();
        names.removeString(LayoutTabbedBar::newTabName);
        names.sort(false);
        return names;
    }
    // Gives -1 for a name without a tab. Look the index up again after a rename, copy or deletion
    // instead of keeping it, since tabs may have moved.
    int tabIndex(const juce::String& name) const { return bar->getTabNames().indexOf(name); }
    // A click on a tab as the framework delivers it (a button click arrives as a message).
    void click(const juce::String& name)
    {
        // The tab must exist: for an index of -1 getTabButton returns null.
        bar->getTabButton(tabIndex(name))->triggerClick();
        pump(30);
    }
    // Runs the message loop for the given time. Clicks and dialogs work through posted messages,
    // so without this nothing would happen between two lines of a test.
    static void pump(int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
    // Tests the condition before the first pump, so one that already holds costs no time.
    // Otherwise it pumps in steps of 10 ms and gives false once the timeout has passed.
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            pump(10);
        }
        return true;
    }

    testsupport::TempDir dir { "tabbar" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<LayoutTabbedBar> bar;
    Recorder recorder;
    juce::StringArray problems;
};
} // namespace

TEST_F(TabBar, ScanGivesTabsToLayoutFilesOnlyAndEndsWithPlus)
{
    // An empty folder: "+" alone, made current by the framework, which is no click on it.
    bar->scanLayoutFiles();
    EXPECT_EQ(bar->getTabNames(), juce::StringArray({ "+" }));
    EXPECT_TRUE(recorder.messages.isEmpty());

    writeLayouts({ "defaultlayout", "office" });
    // No LayoutFile key, yet it gets a tab because "controls" and "topPanel" are both objects. The
    // next file differs only in having a text as its "topPanel" and gets none.
    write("old.json", R"({"controls": {}, "topPanel": {"plugins": {}}})");
    write("halfold.json", R"({"controls": {}, "topPanel": "text"})");
    write("settings.json", R"({"httpRcvPort": 80})");
    write("tarnwell.json", R"({"servers": []})");
    // Names LayoutFile but is cut off, so the key alone is not enough. After it come unreadable
    // content, a wrong extension and a folder named like a layout.
    write("broken.json", R"({"LayoutFile": true, "mainview": )");
    write("binary.json", juce::String::charToString((juce::juce_wchar) 0xfffe) + "\x01\x02");
    write("notes.txt", R"({"LayoutFile": true})");
    ASSERT_TRUE(folder().getChildFile("folder.json").createDirectory().wasOk());
    bar->scanLayoutFiles();
    EXPECT_EQ(sortedTabs(), juce::StringArray({ "defaultlayout", "office", "old" }));
    EXPECT_EQ(bar->getTabNames().strings.getLast(), "+");
    EXPECT_TRUE(recorder.messages.isEmpty()) << "a scan asks for nothing";

    // Takes the file name with its extension, while the tab shows the name without it.
    bar->selectLayout("office.json");
    EXPECT_EQ(bar->getCurrentTabName(), "office");
    bar->selectLayout("old");   // no extension: no tab
    EXPECT_EQ(bar->getCurrentTabName(), "office");
    bar->selectLayout("missing.json");
    EXPECT_EQ(bar->getCurrentTabName(), "office");
    EXPECT_TRUE(recorder.messages.isEmpty()) << "selecting a layout sends nothing";
}

TEST_F(TabBar, ClicksLoadLayoutsAndPlusMakesOneNewLayout)
{
    writeLayouts({ "day", "night" });
    bar->scanLayoutFiles();
    // Kept from before the clicks to show that loading does not move the tab.
    const int night = tabIndex("night");
    click("night");
    click("night");
    EXPECT_EQ(recorder.summary(), juce::StringArray({ "load night.json", "load night.json" })) << "the current tab loads again";
    EXPECT_EQ(bar->getCurrentTabIndex(), night);

    recorder.messages.clear();
    click("+");
    EXPECT_EQ(recorder.summary(), juce::StringArray({ "load new.json" }));
    EXPECT_EQ(bar->getCurrentTabName(), "new");
    EXPECT_EQ(bar->getTabNames().strings.getLast(), "+") << "\"+\" stays last";

    click("day");
    recorder.messages.clear();
    click("+");
    EXPECT_TRUE(recorder.messages.isEmpty()) << "a second \"+\" creates nothing";
    EXPECT_EQ(bar->getCurrentTabName(), "day") << "and returns to the last chosen tab";
    // day, night, new and "+": the second click added no tab.
    EXPECT_EQ(bar->getTabNames().size(), 4);
}

TEST_F(TabBar, RenameRefusesUnusableNamesAndKeepsFileAndTab)
{
    writeLayouts({ "day", "night" });
    // Lies in the folder but gets no tab, so the refusal of "settings" below comes from the file
    // on disk.
    write("settings.json", "{}");
    bar->scanLayoutFiles();
    const auto before = folder().getChildFile("day.json").loadFileAsString();
    // Blank names, path separators and dots, then names already taken by a tab, a file or the plus
    // tab, and last the control characters. 0x1f ends their low range and 0x7f stands apart from
    // it, so both are tried.
    const juce::String refused[] = { "", "   ", "a/b", "..\\up", "..", ".", "night", "settings", "+", "line\nbreak",
                                     // Control characters, which a file listing shows as nothing.
                                     "bell\x07", "esc\x1b[31m", "tab\tx", "del\x7f", "unit\x1f" };
    for (const auto& name : refused)
    {
        // Set anew for each name, because renaming uses up the pending name even when it refuses.
        bar->setMenuTabIndex(tabIndex("day"));
        bar->setPendingName(name);
        EXPECT_FALSE(bar->renameCurrentLayout()) << "\"" << name << "\"";
        EXPECT_EQ(bar->getPendingName(), "");
    }
    EXPECT_EQ(problems.size(), (int) std::size(refused)) << "each refusal is told";
    // One refusal gives one problem, so both lists share their indices. With 15 names this starts
    // at 10, the first of the five in the control character group.
    for (int i = (int) std::size(refused) - 5; i < (int) std::size(refused); ++i)
        EXPECT_TRUE(problems[i].contains("cannot be a layout name")) << problems[i];
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_EQ(sortedTabs(), juce::StringArray({ "day", "night" }));
    EXPECT_EQ(folder().getChildFile("day.json").loadFileAsString(), before);
    EXPECT_FALSE(folder().getParentDirectory().getChildFile("up.json").exists());
}

TEST_F(TabBar, RenameMovesTheFileBeforeTheTabAndAFailedMoveChangesNothing)
{
    writeLayouts({ "day", "night" });
    bar->scanLayoutFiles();
    const auto content = folder().getChildFile("day.json").loadFileAsString();
    bar->setMenuTabIndex(tabIndex("day"));
    bar->setPendingName("morning");
    ASSERT_TRUE(bar->renameCurrentLayout());
    EXPECT_EQ(recorder.summary(), juce::StringArray({ "rename day.json -> morning.json" }));
    EXPECT_FALSE(folder().getChildFile("day.json").exists());
    EXPECT_EQ(folder().getChildFile("morning.json").loadFileAsString(), content);
    EXPECT_EQ(sortedTabs(), juce::StringArray({ "morning", "night" }));

    // A name the file system cannot hold: the move fails, so neither the tab nor the listener
    // hears of a rename.
    recorder.messages.clear();
    bar->setMenuTabIndex(tabIndex("night"));
    // Every character is allowed, so the name passes the check and only the move itself fails:
    // common file systems stop at 255 bytes.
    bar->setPendingName(juce::String::repeatedString("n", 300));
    EXPECT_FALSE(bar->renameCurrentLayout());
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_TRUE(folder().getChildFile("night.json").existsAsFile());
    EXPECT_EQ(sortedTabs(), juce::StringArray({ "morning", "night" }));
    // Only the failed move is told; the successful rename before it added nothing.
    EXPECT_EQ(problems.size(), 1);
}

TEST_F(TabBar, CopyWritesTheNextFreeNumberAndOpensIt)
{
    writeLayouts({ "day" });
    // Takes number 2, so the copy must become day_3. day_1 is free as well but is not used.
    write("day_2.json", "{\"LayoutFile\": true}");
    bar->scanLayoutFiles();
    bar->setMenuTabIndex(tabIndex("day"));
    ASSERT_TRUE(bar->copyCurrentLayout());
    EXPECT_EQ(folder().getChildFile("day_3.json").loadFileAsString(), folder().getChildFile("day.json").loadFileAsString());
    EXPECT_EQ(bar->getTabNames().strings.getLast(), "day_3") << "the copy's tab comes after \"+\"";
    EXPECT_EQ(bar->getCurrentTabName(), "day_3");
    EXPECT_EQ(recorder.summary(), juce::StringArray({ "load day_3.json" }));

    // A tab whose file has gone: nothing is copied, added or sent.
    ASSERT_TRUE(folder().getChildFile("day_2.json").deleteFile());
    recorder.messages.clear();
    bar->setMenuTabIndex(tabIndex("day_2"));
    const int tabs = bar->getNumTabs();
    EXPECT_FALSE(bar->copyCurrentLayout());
    EXPECT_EQ(bar->getNumTabs(), tabs);
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_EQ(problems.size(), 1);
}

TEST_F(TabBar, DeleteLoadsTheNewFirstTabAndTheLastOneLeavesTheDefault)
{
    writeLayouts({ "day" });
    bar->scanLayoutFiles();
    // This tab has no file behind it; the deletion below is checked by tabs and messages only.
    bar->addTab("night", juce::Colours::grey, 1);
    bar->setCurrentTabIndex(1, false);
    // The menu tab is 0 while the current tab is 1: deletion follows the tab whose menu was
    // opened, not the one on show.
    bar->setMenuTabIndex(0);
    ASSERT_TRUE(bar->deleteCurrentLayout());
    EXPECT_EQ(recorder.summary(), juce::StringArray({ "load night.json", "delete day.json" })) << "load first, then delete";
    EXPECT_EQ(bar->getTabNames(), juce::StringArray({ "night", "+" }));

    recorder.messages.clear();
    // night has moved up to index 0 and is the only layout left beside "+".
    bar->setMenuTabIndex(0);
    ASSERT_TRUE(bar->deleteCurrentLayout());
    EXPECT_EQ(recorder.summary(), juce::StringArray({ "load defaultlayout.json", "delete night.json" }))
        << "the last layout's deletion opens the default layout instead of a layout named \"+\"";
    EXPECT_EQ(bar->getTabNames(), juce::StringArray({ "defaultlayout", "+" }));
    EXPECT_EQ(bar->getCurrentTabName(), "defaultlayout");

    // Index 1 is the plus tab now that defaultlayout has taken index 0.
    bar->setMenuTabIndex(1);
    EXPECT_FALSE(bar->deleteCurrentLayout()) << "\"+\" is no layout";
}

TEST_F(TabBar, TabMenuDialogsRenameAndDeleteOnConfirmation)
{
    writeLayouts({ "day", "night" });
    bar->scanLayoutFiles();
    // Looks through the desktop's windows, from the last to the first, for a dialog whose content
    // has the wanted type. The argument is a null pointer that carries only this type; its value
    // is not used. Gives null while no such dialog is open.
    auto openDialog = [](auto* typeTag) -> decltype(typeTag) {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
                if (auto* found = dynamic_cast<decltype(typeTag)>(window->getContentComponent()))
                    return found;
        return nullptr;
    };
    auto dialogContent = [&](auto* typeTag) {
        decltype(typeTag) found = nullptr;
        // The dialog may appear only after some messages have run, so this waits for it. After the
        // timeout found is still null, which the callers assert on.
        pumpUntil([&] { return (found = openDialog(typeTag)) != nullptr; });
        return found;
    };

    bar->setMenuTabIndex(tabIndex("night"));
    bar->handleTabMenu(2);
    auto* rename = dialogContent((LayoutEditComponent*) nullptr);
    ASSERT_NE(rename, nullptr) << "the \"Rename Layout\" dialog opens";
    EXPECT_EQ(rename->getTopLevelComponent()->getName(), "Rename Layout");
    EXPECT_TRUE(rename->nameEditor->hasKeyboardFocus(true)) << "the name can be typed at once";
    rename->nameEditor->setText("evening");
    rename->okButton.triggerClick();
    // The click is only posted above, so the rename happens while this loop runs. Do not use the
    // dialog pointer from here on, as the dialog may have closed.
    ASSERT_TRUE(pumpUntil([&] { return recorder.messages.size() == 1; }));
    EXPECT_EQ(recorder.summary(), juce::StringArray({ "rename night.json -> evening.json" }));
    EXPECT_TRUE(folder().getChildFile("evening.json").existsAsFile());

    recorder.messages.clear();
    bar->setMenuTabIndex(tabIndex("day"));
    bar->handleTabMenu(1);
    auto* ask = dialogContent((MessageComponent*) nullptr);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->message, "Please confirm layout DELETION!!!!");
    EXPECT_EQ(ask->getTopLevelComponent()->getName(), "Layout Deletion");
    ask->secondButton.triggerClick();   // Cancel
    // Waits until the window is really gone. Otherwise the next search could find this cancelled
    // dialog instead of the new one.
    ASSERT_TRUE(pumpUntil([&] { return openDialog((MessageComponent*) nullptr) == nullptr; }));
    EXPECT_TRUE(recorder.messages.isEmpty()) << "a cancelled deletion does nothing";

    bar->setMenuTabIndex(tabIndex("day"));
    bar->handleTabMenu(1);
    ask = dialogContent((MessageComponent*) nullptr);
    ASSERT_NE(ask, nullptr);
    ask->okButton.triggerClick();
    // One confirmed deletion sends two messages, the load of the remaining layout and then the
    // delete, so waiting for the first would be too early.
    ASSERT_TRUE(pumpUntil([&] { return recorder.messages.size() == 2; }));
    EXPECT_EQ(recorder.summary(), juce::StringArray({ "load evening.json", "delete day.json" }));
}

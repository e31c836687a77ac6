// The gauge settings dialog and the gauges' settings pages: what they show when they open,
// what "Ok" writes back, and that closing the dialog any other way still applies the settings.
#include "GaugeTestSupport.h"
#include "UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace gaugetest;

namespace
{
struct GaugeDialog : GaugeGuiTest
{
    void SetUp() override
    {
        GaugeGuiTest::SetUp();
        // A GTEST_SKIP in the base class leaves only the base's SetUp, so the skip has to be asked
        // for here before the kinds and the view are built.
        if (IsSkipped())
            return;
        kinds = std::make_unique<TestKinds>();
        view = std::make_unique<TestConsoleView>();
    }
    void TearDown() override
    {
        // The frames are children of the view's owner and were given a pointer to it, so they go
        // first, then the view and the kinds, and the base's teardown last. After a skip all three
        // are still empty and nothing is deleted.
        frames.clear();
        view = nullptr;
        kinds = nullptr;
        GaugeGuiTest::TearDown();
    }
    PluginManagerComponent& owner() { return view->owner(); }
    // Adds a gauge frame restored from a small JSON layout. extra is spliced in before the closing
    // brace, so it has to start with a comma: mode 0 with , "window": "Cam" gives {"type":
    // "layout", "currentMode": 0, "window": "Cam"}. The frame belongs to frames and stays until
    // TearDown unless a test removes it.
    GaugeComponent& frameOf(int mode, const juce::String& extra = {})
    {
        auto* f = frames.add(new GaugeComponent(&owner()));
        owner().addAndMakeVisible(*f);
        f->restoreLayout(parse(R"({"type": "layout", "currentMode": )" + juce::String(mode) + extra + "}"));
        return *f;
    }
    // Both casts are dereferenced at once: the frame must hold a TestGauge, and pageOf needs a
    // gauge that has a page, which mode 30 below does not.
    TestGauge& gaugeOf(GaugeComponent& f) { return *dynamic_cast<TestGauge*>(f.getGauge()); }
    GaugeRowsEditComponent& pageOf(GaugeComponent& f) { return *dynamic_cast<GaugeRowsEditComponent*>(f.getEditorComponent()); }
    // Puts one tile per name side by side, 100 wide with a gap of 10: three names stand at x 0,
    // 110 and 220. The names become the windows that the dialog offers beside "Global".
    void tiles(std::initializer_list<const char*> names)
    {
        juce::Array<juce::var> entries;
        int x = 0;
        for (auto* n : names)
        {
            auto* e = new juce::DynamicObject();
            e->setProperty("type", "kavro");
            e->setProperty("layout", "layout");
            e->setProperty("window", n);
            e->setProperty("x", x);
            e->setProperty("width", 100);
            e->setProperty("height", 100);
            x += 110;
            entries.add(juce::var(e));
        }
        auto* layout = new juce::DynamicObject();
        layout->setProperty("videoplugins", entries);
        owner().restoreLayout(juce::var(layout));
    }
    // Gives each item as id:text, such as 1:Alpha, so one comparison covers ids, texts and order.
    static juce::StringArray itemsOf(juce::ComboBox& combo)
    {
        juce::StringArray items;
        for (int i = 0; i < combo.getNumItems(); ++i)
            items.add(juce::String(combo.getItemId(i)) + ":" + combo.getItemText(i));
        return items;
    }

    std::unique_ptr<TestKinds> kinds;
    std::unique_ptr<TestConsoleView> view;
    juce::OwnedArray<GaugeComponent> frames;
};
} // namespace

TEST_F(GaugeDialog, ItShowsTheGeneralGroupAndTheGaugesPageSizedAroundIt)
{
    tiles({ "Main", "b-cam", "Alpha" });
    auto& f = frameOf(0, R"(, "window": "b-cam", "tracking": true, "Opaqueness": 0.5)");
    GaugeEditComponent dialog(&f);
    EXPECT_EQ(dialog.getWidth(), 380);
    // The page's 150 plus 160 for the general part give 310. The page is 364 wide, leaving 8 on
    // either side of 380. Ok is centred, (380 - 70) / 2 = 155, and its top is 25 above the bottom
    // edge, at 285. Without a page, further down, the same sums give 160 and 135.
    EXPECT_EQ(dialog.getHeight(), 150 + 160);
    EXPECT_EQ(dialog.getPage(), f.getEditorComponent());
    EXPECT_EQ(f.getEditorComponent()->getParentComponent(), &dialog);
    EXPECT_EQ(f.getEditorComponent()->getBounds(), juce::Rectangle<int>(8, 128, 364, 150));
    EXPECT_EQ(dialog.getOkButton().getBounds(), juce::Rectangle<int>(155, 285, 70, 20));
    EXPECT_EQ(dialog.getWindowCombo().getBounds(), juce::Rectangle<int>(168, 32, 184, 24));
    EXPECT_EQ(dialog.getOpaquenessSlider().getBounds(), juce::Rectangle<int>(168, 96, 184, 24));

    // "Global" and the tiles' windows, sorted without regard to case.
    EXPECT_EQ(itemsOf(dialog.getWindowCombo()).joinIntoString(","), "1:Alpha,2:b-cam,3:Global,4:Main");
    EXPECT_EQ(dialog.getWindowCombo().getText(), "b-cam");
    EXPECT_TRUE(dialog.getTrackingToggle().getToggleState());
    EXPECT_DOUBLE_EQ(dialog.getOpaquenessSlider().getValue(), 0.5);

    // Right after opening, the gauge hears its own window and opacity once and the page lists
    // the window's variables again.
    auto& gauge = gaugeOf(f);
    // What restoring the layout wrote is dropped, so the names seen below come from notifications
    // still queued by opening the dialog. The exact comparison shows that each came once; the
    // extra 50 ms give a repeated one time to arrive after the wait has ended.
    gauge.written.clear();
    ASSERT_TRUE(pumpUntil([&] { return gauge.written.contains("WindowName") && gauge.written.contains("Opaqueness"); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(gauge.written.joinIntoString(","), juce::String("Opaqueness,WindowName"));
    EXPECT_EQ(gauge.properties["WindowName"], juce::var("b-cam"));
    EXPECT_EQ(itemsOf(*pageOf(f).getCombo(0)).joinIntoString(","), "1:speed") << "the fake tile's one variable";

    // The page stays with the gauge when the dialog goes.
    auto* page = f.getEditorComponent();
    {
        // The second dialog takes the page over from the first, which still exists. When it
        // closes, the page is neither deleted nor handed back: it stays the frame's and has no
        // parent.
        GaugeEditComponent second(&f);
    }
    EXPECT_EQ(f.getEditorComponent(), page);
    EXPECT_EQ(page->getParentComponent(), nullptr);

    // A gauge without a page: only the general group.
    auto& bare = frameOf(30);
    GaugeEditComponent small(&bare);
    EXPECT_EQ(small.getWidth(), 380);
    EXPECT_EQ(small.getHeight(), 160);
    EXPECT_EQ(small.getOkButton().getBounds(), juce::Rectangle<int>(155, 135, 70, 20));
}

TEST_F(GaugeDialog, OkWritesWindowTrackingAndThePageAndEndsWithOne)
{
    tiles({ "Cam" });
    // Tracking is written as on only when the toggle is set and the window is a tile: "Global"
    // with the toggle on ends as false, "Cam" as true.
    const struct
    {
        const char* window;
        bool toggle;
        bool tracking;
    } cases[] = { { "Global", true, false }, { "Cam", true, true }, { "Cam", false, false } };
    for (const auto& c : cases)
    {
        auto& f = frameOf(0);
        auto* window = GaugeEditComponent::launch(f);
        ASSERT_NE(window, nullptr);
        auto* dialog = dynamic_cast<GaugeEditComponent*>(window->getContentComponent());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(window->getName(), "Gauge Edit");
        // The dialog's own change notifications after opening come first.
        ASSERT_TRUE(pumpUntil([&] { return gaugeOf(f).written.contains("WindowName") && gaugeOf(f).written.contains("Opaqueness"); }));
        // Whatever this synchronous change writes is cleared below, so the list holds just what Ok
        // causes. The toggle is set without a notification and reaches the gauge through Ok.
        dialog->getWindowCombo().setText(c.window, juce::sendNotificationSync);
        dialog->getTrackingToggle().setToggleState(c.toggle, juce::dontSendNotification);
        auto& gauge = gaugeOf(f);
        gauge.written.clear();
        // The journal may already hold an applySettings from before, so its size is kept and the
        // wait below asks for a new entry. -1 marks that the dialog has not ended; Ok ends it with
        // 1, Escape in the next test with 0.
        const int applied = gauge.journal.size();
        int result = -1;
        juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([&](int r) { result = r; }));
        dialog->getOkButton().triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return result != -1 && gauge.journal.size() > applied; })) << c.window;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(gauge.journal[gauge.journal.size() - 1], "applySettings") << "the frame applies what was written";
        EXPECT_EQ(gauge.written.joinIntoString(","), "WindowName,Tracking,VarName,minVal,maxVal") << c.window;
        EXPECT_EQ(gauge.properties["WindowName"], juce::var(c.window));
        EXPECT_EQ((bool) gauge.properties["Tracking"], c.tracking) << c.window << " " << c.toggle;
    }
}

TEST_F(GaugeDialog, ClosingWithoutOkStillAppliesWhatWasWrittenLive)
{
    auto& f = frameOf(0, R"(, "varName": "Speed", "minVal": 5.0, "Opaqueness": 1.0)");
    auto& gauge = gaugeOf(f);
    auto* window = GaugeEditComponent::launch(f);
    ASSERT_NE(window, nullptr);
    auto* dialog = dynamic_cast<GaugeEditComponent*>(window->getContentComponent());
    auto& page = pageOf(f);
    // Three edits without Ok: the name and the minimum stay in the page's controls, while the
    // slider writes through. Escape therefore leaves "Speed" and 5 in the gauge and keeps the
    // 0.25.
    page.getCombo(0)->setText("Other", juce::dontSendNotification);
    page.getEditor(1)->setText("77");
    dialog->getOpaquenessSlider().setValue(0.25, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ((double) gauge.properties["Opaqueness"], 0.25) << "the slider writes at once";

    const int applied = gauge.journal.size();
    int result = -1;
    juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([&](int r) { result = r; }));
    EXPECT_TRUE(static_cast<juce::Component*>(window)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(pumpUntil([&] { return result != -1 && gauge.journal.size() > applied; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gauge.journal[gauge.journal.size() - 1], "applySettings");
    EXPECT_EQ(gauge.properties["VarName"], juce::var("Speed")) << "the page writes only on Ok";
    EXPECT_DOUBLE_EQ((double) gauge.properties["minVal"], 5.0);
    // JUCE stores a component's alpha in 8 bits, so 0.25 comes back as 64 / 255, about 0.251; the
    // tolerance allows for that.
    EXPECT_NEAR(gauge.getAlpha(), 0.25f, 0.01f) << "the live opacity took effect";

    // The frame went while its dialog was open (a layout replaced meanwhile): Ok touches
    // neither the frame nor its gauge's page and still closes the dialog.
    auto* other = GaugeEditComponent::launch(f);
    auto* otherDialog = dynamic_cast<GaugeEditComponent*>(other->getContentComponent());
    // This deletes the frame, so nothing after it may use f, or the gauge and page reached through
    // it. The dialog has to notice by itself, which the two null results show.
    frames.removeObject(&f);
    EXPECT_EQ(otherDialog->getGaugeFrame(), nullptr);
    EXPECT_EQ(otherDialog->getPage(), nullptr);
    bool closed = false;
    juce::ModalComponentManager::getInstance()->attachCallback(other, juce::ModalCallbackFunction::create([&](int) { closed = true; }));
    otherDialog->getOkButton().triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return closed; }));
}

TEST_F(GaugeDialog, NamePagesListTheWindowsVariablesAndWriteWhatTheyShow)
{
    for (const char* name : { "b", "A", "a", "C" })
        view->store.setVariable(name, 1);
    tiles({ "Cam" });
    // The gauge binds its variable in the global store, which makes "Speed" one of its names.
    auto& f = frameOf(0, R"(, "varName": "Speed")");
    GaugeEditComponent dialog(&f);
    auto& page = pageOf(f);
    auto& combo = *page.getCombo(0);
    const auto items = itemsOf(combo).joinIntoString(",");
    // Sorting ignores case, so "A" and "a" tie and may come in either order; the other places are
    // fixed.
    EXPECT_TRUE(items == "1:A,2:a,3:b,4:C,5:Speed" || items == "1:a,2:A,3:b,4:C,5:Speed") << items;
    // Item ids count from 1 in list order, so "Speed" in fifth place has id 5. JUCE answers 0 when
    // the shown text is no item, as with "New" below.
    EXPECT_EQ(combo.getSelectedId(), 5);
    EXPECT_EQ(combo.getTextWhenNothingSelected(), "Select Sys Var");
    EXPECT_TRUE(combo.isTextEditable());
    EXPECT_EQ(page.getEditor(1)->getText(), "0.0");
    EXPECT_EQ(page.getEditor(2)->getText(), "100.0");

    // A name that is no variable of the window still shows, with no item chosen.
    auto& onTile = frameOf(0, R"(, "window": "Cam", "varName": "New")");
    GaugeEditComponent tileDialog(&onTile);
    EXPECT_EQ(itemsOf(*pageOf(onTile).getCombo(0)).joinIntoString(","), "1:speed");
    EXPECT_EQ(pageOf(onTile).getCombo(0)->getText(), "New");
    EXPECT_EQ(pageOf(onTile).getCombo(0)->getSelectedId(), 0);
    tileDialog.buttonClicked(&tileDialog.getOkButton());
    EXPECT_EQ(gaugeOf(onTile).properties["VarName"], juce::var("New"));
    EXPECT_EQ(page.getGroup().getText(), "Rotary");
    EXPECT_EQ(page.getLabel(1).getText(), "Minimum value:");

    // Another window: its names, the shown text stays.
    dialog.getWindowCombo().setText("Cam", juce::sendNotificationSync);
    // "Speed" is missing from the tile's names, so the refill must keep the text by itself. Going
    // back to "Global" restores the longer list for the cases below.
    EXPECT_EQ(itemsOf(combo).joinIntoString(","), "1:speed");
    EXPECT_EQ(combo.getText(), "Speed");
    dialog.getWindowCombo().setText("Global", juce::sendNotificationSync);

    auto& gauge = gaugeOf(f);
    // A number is read from the start of the text after leading spaces: " -3" gives -3, "1e2"
    // gives 100, and "0x0F" stops at the x and gives 0. Text without a number, or none at all,
    // gives 0 too. The name is written as shown, whether it is in the list, unknown or empty.
    const struct
    {
        const char* name;
        const char* minText;
        const char* maxText;
        double min, max;
    } cases[] = {
        { "Speed", "12.5abc", "abc", 12.5, 0.0 },   // numbers up to the first other character
        { "NotInAnyList", " -3", "0x0F", -3.0, 0.0 },
        { "b", "1e2", "7.", 100.0, 7.0 },
        { "", "", "2.5E-1", 0.0, 0.25 },
    };
    for (const auto& c : cases)
    {
        combo.setText(c.name, juce::dontSendNotification);
        page.getEditor(1)->setText(c.minText);
        page.getEditor(2)->setText(c.maxText);
        gauge.written.clear();
        dialog.buttonClicked(&dialog.getOkButton());
        EXPECT_EQ(gauge.properties["VarName"], juce::var(c.name)) << c.name;
        EXPECT_TRUE(gauge.properties["minVal"].isDouble());
        EXPECT_DOUBLE_EQ((double) gauge.properties["minVal"], c.min) << c.minText;
        EXPECT_DOUBLE_EQ((double) gauge.properties["maxVal"], c.max) << c.maxText;
    }
    // A minimum above the maximum is written as it is: the gauge decides what it means.
    page.getEditor(1)->setText("50");
    page.getEditor(2)->setText("10");
    dialog.buttonClicked(&dialog.getOkButton());
    EXPECT_DOUBLE_EQ((double) gauge.properties["minVal"], 50.0);
    EXPECT_DOUBLE_EQ((double) gauge.properties["maxVal"], 10.0);
}

TEST_F(GaugeDialog, EachPageHasItsRowsAndWritesThemInOrder)
{
    // written names the properties that follow the general group's two, and values gives their
    // contents in the same order. For Graph, the typed 1.5, 9 and 2.9 end up as 1.5, 9.0 and 2,
    // because the update field is an integer and drops its fraction. The x stands in the name
    // rows, where the loop puts it.
    const struct
    {
        int mode;
        const char* caption;
        int height;
        const char* labels;
        const char* texts;   // typed into the number rows, top to bottom
        const char* written;
        const char* values;
    } cases[] = {
        { 3, "Graph", 160, "Name:|Minimum value:|Maximum value:|Graph Update:", "1.5|9|2.9", "VarName,minVal,maxVal,refreshTimer",
          "x|1.5|9.0|2" },
        { 4, "XY Plot", 260, "Name X axis:|Name Y axis:|Minimum value X:|Maximum value X:|Minimum value Y:|Maximum value Y:|Graph Update:",
          "1|2|3|4|-7x", "VarName,VarName2,minValX,maxValX,minValY,maxValY,refreshTimer", "x|x|1.0|2.0|3.0|4.0|-7" },
        { 10, "Led", 150, "Name:|BitMask:", "0x0F", "VarName,minVal", "x|0.0" },
        { 11, "Debug", 150, "Name:", "", "VarName", "x" },
        { 1, "Horizontal/Vertical Bar", 150, "Name:|Minimum value:|Maximum value:", "1|2", "VarName,minVal,maxVal", "x|1.0|2.0" },
    };
    for (const auto& c : cases)
    {
        auto& f = frameOf(c.mode);
        GaugeEditComponent dialog(&f);
        auto& page = pageOf(f);
        EXPECT_EQ(page.getGroup().getText(), c.caption);
        EXPECT_EQ(page.getHeight(), c.height) << c.caption;
        EXPECT_EQ(dialog.getHeight(), c.height + 160);
        juce::StringArray labels;
        const auto texts = juce::StringArray::fromTokens(c.texts, "|", "");
        // t counts the number rows and i counts all rows. In XY Plot rows 0 and 1 are names, so
        // row 2 takes the first text. Debug has no number row, so its empty text list is not read.
        int t = 0;
        for (int i = 0; i < page.countRows(); ++i)
        {
            labels.add(page.getLabel(i).getText());
            EXPECT_EQ(page.getLabel(i).getBounds(), juce::Rectangle<int>(16, 24 + 32 * i, 144, 24)) << c.caption << " row " << i;
            if (auto* combo = page.getCombo(i))
                combo->setText("x", juce::dontSendNotification);
            else
                page.getEditor(i)->setText(texts[t++]);
        }
        EXPECT_EQ(labels.joinIntoString("|"), c.labels);
        auto& gauge = gaugeOf(f);
        gauge.written.clear();
        dialog.buttonClicked(&dialog.getOkButton());
        EXPECT_EQ(gauge.written.joinIntoString(","), juce::String("WindowName,Tracking,") + c.written) << c.caption;
        juce::StringArray values;
        for (const auto& name : juce::StringArray::fromTokens(c.written, ",", ""))
        {
            const auto v = gauge.properties[name];
            // Doubles are shown with one decimal and integers without, so a timer written as a
            // double would read 2.0 and fail the comparison as well.
            values.add(v.isDouble() ? juce::String((double) v, 1) : v.toString());
            if (name == "refreshTimer")
            {
                EXPECT_TRUE(v.isInt()) << "an integer field writes an integer";
            }
        }
        EXPECT_EQ(values.joinIntoString("|"), c.values) << c.caption;
    }
}

TEST_F(GaugeDialog, TheScriptPageListsTheScriptsOfTheScriptsFolder)
{
    const auto folder = getUserFolder().getChildFile("scripts");
    ASSERT_TRUE(folder.createDirectory());
    // Five of these belong in the list. Only the last extension is cut, so a.b.c shows as a.b, and
    // .c keeps its whole name. readme.txt and upper.C do not count, since the ending is matched by
    // case; nor do the folder dir.c and, as subfolders are not searched, inner.c.
    for (const char* name : { "alpha.c", "Zeta.c", "Beta.c", "a.b.c", ".c", "readme.txt", "upper.C" })
        ASSERT_TRUE(folder.getChildFile(name).replaceWithText("int main() { return 0; }\n"));
    ASSERT_TRUE(folder.getChildFile("dir.c").createDirectory());
    ASSERT_TRUE(folder.getChildFile("sub").getChildFile("inner.c").create());
    // No regular files: choosing one held the window in its reading.
    ASSERT_EQ(::mkfifo(folder.getChildFile("pipe.c").getFullPathName().toRawUTF8(), 0600), 0);
    // The name ends in .c but the link leads to a device that yields bytes without end, so a test
    // of the name alone would not do.
    ASSERT_EQ(::symlink("/dev/zero", folder.getChildFile("zero.c").getFullPathName().toRawUTF8()), 0);

    LogLines log;
    auto& f = frameOf(13, R"(, "varName": "Missing")");
    GaugeEditComponent dialog(&f);
    auto& page = pageOf(f);
    auto& combo = *page.getCombo(0);
    // Unlike the variables, scripts are sorted with regard to case: the dot comes before capitals
    // and capitals before small letters. a.b precedes alpha because the dot is less than l.
    EXPECT_EQ(itemsOf(combo).joinIntoString(","), "1:.c,2:Beta,3:Zeta,4:a.b,5:alpha");
    EXPECT_EQ(combo.getText(), "Missing");
    EXPECT_EQ(combo.getSelectedId(), 0);
    EXPECT_EQ(combo.getTextWhenNothingSelected(), "Select File");
    EXPECT_EQ(page.getGroup().getText(), "Script Editor");
    EXPECT_EQ(log.count("C files found :  <"), 5);
    EXPECT_EQ(log.count("C files found :  <a.b>"), 1);
    EXPECT_EQ(log.count("Name added : <"), 5);
    EXPECT_EQ(log.count("Name added : <Beta>"), 1);

    // A window change leaves the script list alone.
    dialog.getWindowCombo().setText("Global", juce::sendNotificationSync);
    EXPECT_EQ(combo.getNumItems(), 5);

    combo.setText("Beta", juce::dontSendNotification);
    dialog.buttonClicked(&dialog.getOkButton());
    EXPECT_EQ(gaugeOf(f).properties["VarName"], juce::var("Beta"));

    // Without the folder the list is empty and the name still shows; Ok writes it back.
    folder.deleteRecursively();
    // Another dialog on the same frame takes over the same page, so combo is still the control on
    // show, and opening the dialog has filled it again.
    GaugeEditComponent again(&f);
    EXPECT_EQ(combo.getNumItems(), 0);
    EXPECT_EQ(combo.getText(), "Beta");
    EXPECT_EQ(combo.getSelectedId(), 0);
    gaugeOf(f).written.clear();
    again.buttonClicked(&again.getOkButton());
    EXPECT_EQ(gaugeOf(f).properties["VarName"], juce::var("Beta"));
}

TEST_F(GaugeDialog, TheTrackMapPageListsMapsAndTheWindowsVariablesForBothChannels)
{
    const auto folder = getUserFolder();
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.getChildFile("Track.map").replaceWithText("latitude,longitude\n"));
    ASSERT_TRUE(folder.getChildFile("Harbour.map").replaceWithText("latitude,longitude\n"));
    ASSERT_TRUE(folder.getChildFile("sub").getChildFile("Hidden.map").create());
    // The pipe, the link and Hidden.map in the subfolder all have the right ending and must still
    // be left out: the list below holds just Harbour and Track.
    ASSERT_EQ(::mkfifo(folder.getChildFile("Pipe.map").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", folder.getChildFile("Zero.map").getFullPathName().toRawUTF8()), 0);
    view->store.setVariable("GPS_Latitude", 1);
    view->store.setVariable("GPS_Longitude", 2);
    tiles({ "Cam" });

    LogLines log;
    auto& f = frameOf(14, R"(, "varName": "Track")");
    auto& gauge = gaugeOf(f);
    gauge.properties.set("VarName2", "GPS_Latitude");
    gauge.properties.set("VarName3", "GPS_Longitude");
    GaugeEditComponent dialog(&f);
    auto& page = pageOf(f);
    EXPECT_EQ(page.getGroup().getText(), "Track Map");
    EXPECT_EQ(itemsOf(*page.getCombo(0)).joinIntoString(","), "1:Harbour,2:Track");
    EXPECT_EQ(page.getCombo(0)->getSelectedId(), 2);
    EXPECT_EQ(log.count("Map files found :  <Track>"), 1);
    for (int row : { 1, 2 })
    {
        EXPECT_TRUE(itemsOf(*page.getCombo(row)).contains("1:GPS_Latitude")) << row;
        EXPECT_EQ(page.getCombo(row)->getTextWhenNothingSelected(), "Select File");
        // Rows stand 24 apart here and not 32, so rows 1 and 2 start at 48 and 72.
        EXPECT_EQ(page.getLabel(row).getY(), 24 + 24 * row) << "the rows touch";
    }
    EXPECT_EQ(page.getCombo(1)->getText(), "GPS_Latitude");
    EXPECT_EQ(page.getCombo(2)->getText(), "GPS_Longitude");

    // A window change refills both channels and leaves the maps alone.
    dialog.getWindowCombo().setText("Cam", juce::sendNotificationSync);
    EXPECT_EQ(itemsOf(*page.getCombo(1)).joinIntoString(","), "1:speed");
    EXPECT_EQ(itemsOf(*page.getCombo(2)).joinIntoString(","), "1:speed");
    EXPECT_EQ(itemsOf(*page.getCombo(0)).joinIntoString(","), "1:Harbour,2:Track");
    EXPECT_EQ(page.getCombo(1)->getText(), "GPS_Latitude");

    gauge.written.clear();
    dialog.buttonClicked(&dialog.getOkButton());
    // "Cam" lists just speed by now, so the GPS names written here come from the text the rows
    // show and not from an item chosen in the list.
    EXPECT_EQ(gauge.written.joinIntoString(","), "WindowName,Tracking,VarName,VarName2,VarName3");
    EXPECT_EQ(gauge.properties["VarName"], juce::var("Track"));
    EXPECT_EQ(gauge.properties["VarName2"], juce::var("GPS_Latitude"));
    EXPECT_EQ(gauge.properties["VarName3"], juce::var("GPS_Longitude"));
}

// The event and playlist plug-ins on a layout's real tile owner under the X display: every kind
// from the palette and back from its layout, the event list filled by the tiles' messages with
// its clicks, keys and copy to the playlist, its lock and visibility, and the event filter and
// event search controls talking through the main content component's router.
#include "DownloadTableCells.h"
#include "EventDownloadComponent.h"
#include "ExportDownloadComponent.h"
#include "EventSearchDialogComponent.h"
#include "EventsTestSupport.h"
#include "KavroHD.h"
#include "PluginEditComponent.h"
#include "Utilities.h"

using namespace eventstest;

namespace
{
// Holds what each test runs on: the environment, the console built inside it, and a mouse that
// sends input through the X server. The helpers build the messages that the tests broadcast to the
// console or deliver to a list directly.
struct Plugins : ::testing::Test
{
    // The environment has to exist before the input extension is asked for and before the console
    // is built. A skip or a failed assertion leaves here at once with the later members still
    // null, and the test body then does not run.
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        env = std::make_unique<Environment>();
        ASSERT_TRUE (xinput::available()) << "the X server has no test extension";
        console = std::make_unique<Console>();
    }
    // Goes in the reverse order of the setup: the mouse finishes while there is still a window to
    // receive its input, and the console goes before the environment it was built in. It also runs
    // after a skipped setup, when both pointers are already null.
    void TearDown() override
    {
        mouse.finish();
        console = nullptr;
        env = nullptr;
    }
    // Sends the lock message through the console as the main content component would, then runs
    // the message loop briefly so that the frames have handled it before the caller looks at them.
    void lockLayout (bool locked)
    {
        console->broadcast (object ({ { "type", "LayoutChanged" }, { "origin", "MainContentComponent" }, { "action", "lock" }, { "mode", locked } }));
        pump (30);
    }
    // Camera 0 stands for a record without a camera of the site. The duration is text here, which
    // the selection test relies on when it expects a number back.
    static juce::var eventItem (int utc, int camera, const char* title, const char* site = "S1")
    {
        return object ({ { "phys_camera_num", camera }, { "alias_camera_num", camera }, { "ctitle", juce::String ("Cam ") + juce::String (camera) },
                         { "title", title }, { "archive", 1 }, { "duration", "10" }, { "utc", utc }, { "offset", 3600 },
                         { "site_id", site }, { "id", "dev" } });
    }
    // The earliest and latest times are fixed and do not follow the items given.
    static juce::var listUpdate (std::initializer_list<juce::var> items)
    {
        return object ({ { "type", "EventsChange" }, { "origin", "HttpListObject" }, { "action", "listupdate" },
                         { "list", juce::var (juce::Array<juce::var> (items)) }, { "earliesttime", 1000 }, { "latesttime", 1120 } });
    }
    // The middle of a table row on screen.
    static juce::Point<int> rowCentre (juce::TableListBox& table, int row)
    {
        // The position is relative to the table and takes the scrolling into account, so it can go
        // straight to a click on the table.
        const auto r = table.getRowPosition (row, true);
        return r.getCentre();
    }

    std::unique_ptr<Environment> env;
    std::unique_ptr<Console> console;
    Mouse mouse;
};

// What one kind of plug-in is expected to be: the name it is dropped by, the type number it is
// saved under, the class name in its log line and its default size.
struct KindCase
{
    const char* palette;
    int type;
    const char* className;
    int width, height;
    const char* settingKey;   // a setting of the kind beyond the common three, or null
};
// The order matters: the first test drops the kinds in this order and compares the saved records
// with them by index.
const KindCase kinds[] = {
    { "EventsPanelPlugin", 14, "EventsPluginComponent", 200, 100, "overlap" },
    { "EventSearchPlugin", 19, "EventSearchPluginComponent", 250, 48, nullptr },
    { "FilterPlugin", 28, "FilterPluginComponent", 134, 48, nullptr },
    { "PlaylistPanelPlugin", 15, "PlaylistPluginComponent", 200, 100, "overlap" },
    { "PlaylistSavePlugin", 20, "PlaylistSavePluginComponent", 168, 48, nullptr },
};
}

// Drops each kind, gives it settings, saves the layout and compares the records, then loads a
// layout written by hand. The second half uses other values than the first, so a frame left from
// the drops would not pass for a loaded one.
TEST_F (Plugins, EveryKindComesFromThePaletteAndBackFromItsLayoutWithItsSettings)
{
    // Has to be there before the first drop, or the creation lines it counts would be missed.
    LogLines log;
    int x = 10;
    for (const auto& k : kinds)
    {
        auto& frame = console->drop<ControlPluginFrame> (k.palette, { x, 300 });
        EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (x, 300, k.width, k.height)) << k.palette;
        EXPECT_TRUE (frame.isSelected()) << k.palette;
        EXPECT_FALSE (frame.isLocked()) << k.palette;
        EXPECT_EQ (log.count (juce::String (k.className) + "Created"), 1) << k.palette;
        frame.getContent()->setProperty ("WindowName", "Main");
        // Set as text, the way a text field would give it; the saved record must still read as the
        // number 7.
        if (k.settingKey != nullptr)
            frame.getContent()->setProperty (k.settingKey, "7");
        x += 10;
    }
    juce::var state;
    console->view().saveState (state);
    const auto* saved = state["guiplugins"].getArray();
    ASSERT_NE (saved, nullptr);
    // A fatal check, because the loop below indexes the saved array by the position of the kind.
    ASSERT_EQ (saved->size(), (int) std::size (kinds));
    for (size_t i = 0; i < std::size (kinds); ++i)
    {
        const auto& r = saved->getReference ((int) i);
        EXPECT_EQ ((int) r["type"], kinds[i].type) << kinds[i].palette;
        EXPECT_EQ (r["action"].toString(), juce::String ("layout"));
        EXPECT_EQ (r["settings"]["window"].toString(), juce::String ("Main")) << kinds[i].palette;
        if (kinds[i].settingKey != nullptr)
        {
            EXPECT_EQ ((int) r["settings"][kinds[i].settingKey], 7) << kinds[i].palette;
        }
    }

    // The layout loads them back locked, with their settings; a record without a size takes the default.
    console->view().loadState (parse (R"({"guiplugins": [{"type": 14, "action": "layout", "x": 40, "y": 30, "width": 0, "height": 0,
        "settings": {"window": "Main", "overlap": 9, "visibility": true}}, {"type": 20, "action": "layout", "x": 40, "y": 200, "width": 0, "height": 0},
        {"type": 15, "action": "layout", "x": 300, "y": 30, "width": 0, "height": 0, "settings": {"overlap": 4}}]})"));
    pump();
    auto* events = console->frameOf<EventsPluginComponent>();
    ASSERT_NE (events, nullptr);
    EXPECT_EQ (events->getBounds(), juce::Rectangle<int> (40, 30, 200, 100));
    EXPECT_TRUE (events->isLocked());
    // The dropped frame had an overlap of 7, so 9 shows that the value came from the loaded
    // record.
    EXPECT_EQ (events->getEvents().getOverlap(), 9);
    // The 200 by 100 frame keeps 10 pixels at the left, right and bottom and 20 at the top: 200 -
    // 20 = 180 wide and 100 - 30 = 70 high.
    EXPECT_EQ (events->getEvents().getBounds(), juce::Rectangle<int> (10, 20, 180, 70)) << "inside the group's caption and border";
    auto* capture = console->frameOf<PlaylistSavePluginComponent>();
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (capture->getBounds(), juce::Rectangle<int> (40, 200, 168, 48));
    auto* playlist = console->frameOf<PlaylistPluginComponent>();
    ASSERT_NE (playlist, nullptr);
    EXPECT_EQ (playlist->getPlaylist().getModel().overlap, 4);
}

// The opacity chosen in the Properties dialog shows at once as it will after the layout is
// loaded again: applied once, not on both the frame and its content.
TEST_F (Plugins, TheOpacityOfTheDialogShowsAsAfterAReload)
{
    // The opacity seen on screen is the product of the two. A 0.5 applied to both the frame and
    // its content would show as 0.25 and fail, while 0.5 on either one alone passes.
    const auto shownAlpha = [] (ControlPluginFrame& frame) { return frame.getAlpha() * frame.getContent()->getAlpha(); };
    int x = 10;
    for (const auto& k : kinds)
    {
        auto& frame = console->drop<ControlPluginFrame> (k.palette, { x, 300 });
        x += 10;
        auto* content = dynamic_cast<ControlContent*> (frame.getContent());
        ASSERT_NE (content, nullptr) << k.palette;
        content->showPropertiesDialog();
        juce::DialogWindow* window = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (window = testsupport::dialogTitled ("Properties")) != nullptr; })) << k.palette;
        auto* dialog = dynamic_cast<PluginEditComponent*> (window->getContentComponent());
        ASSERT_NE (dialog, nullptr);
        ASSERT_NE (dialog->opaquenessSlider, nullptr) << k.palette;
        // Notifies synchronously, so the dialog has taken the new value before OK is clicked.
        dialog->opaquenessSlider->setValue (0.5, juce::sendNotificationSync);
        // Turns null when the window is deleted. Waiting for that keeps the next round from
        // finding this dialog again by its title, which is the same for every kind.
        juce::Component::SafePointer<juce::DialogWindow> alive (window);
        dialog->okButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return alive == nullptr; })) << k.palette;
        EXPECT_NEAR (shownAlpha (frame), 0.5f, 0.01f) << k.palette;
    }
    juce::var state;
    console->view().saveState (state);
    console->view().loadState (state);
    pump();
    int reloaded = 0;
    for (int i = 0; i < console->manager().getNumChildComponents(); ++i)
        if (auto* f = dynamic_cast<ControlPluginFrame*> (console->manager().getChildComponent (i)); f != nullptr && ! f->isRemoved())
        {
            ++reloaded;
            EXPECT_NEAR (shownAlpha (*f), 0.5f, 0.01f) << f->getContent()->getName() << " after the reload";
        }
    // Without this count the loop above would also pass when it found no frame at all.
    EXPECT_EQ (reloaded, (int) std::size (kinds));
}

// Follows one list through its work with a video tile in the same layout: the list message fills
// the rows, a click or an arrow key sends a selection that the tile turns into a request to the
// site database, and the copy command hands rows to a playlist listening on the same bus.
TEST_F (Plugins, TheEventListShowsWhatTheTilesSendAndSendsTheTilesToAnEvent)
{
    console->view().loadState (parse (R"({"videoplugins": [{"type": "kavro", "window": "Main", "layout": "layout",
        "x": 400, "y": 300, "width": 320, "height": 240, "fullscreen": false}],
        "guiplugins": [{"type": 14, "action": "layout", "x": 10, "y": 10, "width": 360, "height": 200}]})"));
    pump();
    auto* frame = console->frameOf<EventsPluginComponent>();
    ASSERT_NE (frame, nullptr);
    auto& list = frame->getEvents();
    // The tools panel's playlist hears the console's messages.
    PlaylistPropertyComponent playlistSection;
    console->bus.addActionListener (&playlistSection);
    // Collects the states that the playlist section reports to its listeners, apart from what
    // travels on the bus.
    struct Answers : ToolsPanelSection::Listener
    {
        void toolsSectionMessage (const juce::var& m) override { states.add (m["state"].toString()); }
        juce::StringArray states;
    } answers;
    playlistSection.addListener (&answers);

    // The third event is the oldest but is given last, so a list that sorted by time would show it
    // first and fail the order check below.
    console->broadcast (listUpdate ({ eventItem (1700000000, 0, "Gate open"), eventItem (1700000060, 2, "Motion"), eventItem (1699990000, 3, "Camera fail") }));
    ASSERT_TRUE (pumpUntil ([&] { return list.getNumRows() == 3; }));
    // The time is shown on the clock of the device: 1700000000 is 22:13:20 UTC, and the offset of
    // 3600 makes it 23:13:20. Only the order of day and month depends on the locale.
    EXPECT_EQ (list.cellText (0, 1), formatDateForLocale() == "%m-%d-%Y" ? juce::String ("23:13:20 11-14-2023") : juce::String ("23:13:20 14-11-2023"));
    EXPECT_EQ (list.cellText (0, 2), juce::String ("Cam 0"));
    // A record with a camera shows its title followed by the alias number; the row above with
    // camera 0 shows the title alone.
    EXPECT_EQ (list.cellText (1, 2), juce::String ("Cam 2 - 2"));
    EXPECT_EQ (list.cellText (2, 3), juce::String ("Camera fail")) << "rows stay in the order given";
    EXPECT_EQ (list.cellText (2, 4), juce::String ("yes"));
    ASSERT_TRUE (pumpUntil ([&] { return console->sent ("EventlistChange").size() == 1; }));
    EXPECT_EQ (console->sent ("EventlistChange")[0]["state"].toString(), juce::String ("GotEvents"));

    // A record without a camera of the site selects nothing: the tiles keep their camera.
    console->up.clear();
    auto& table = list.getTable();
    mouse.click (table, rowCentre (table, 0));
    ASSERT_TRUE (pumpUntil ([&] { return table.getSelectedRow() == 0; }));
    // There is no event to wait for when nothing should happen, so the loop runs for a while to
    // give an unwanted message time to arrive.
    pump (100);
    EXPECT_TRUE (console->sent ("SelectionChange", "EventsComponent").isEmpty());
    EXPECT_TRUE (console->sent ("SiteDatabase", "StreamVideo").isEmpty()) << json (juce::var (console->up));

    // One click: one selection, two seconds before the event, with the record's camera.
    mouse.click (table, rowCentre (table, 1));
    ASSERT_TRUE (pumpUntil ([&] { return console->sent ("SelectionChange", "EventsComponent").size() == 1; }));
    // A second message from the same click would arrive after the wait above has ended; this
    // leaves time for it before the count is checked.
    pump (50);
    const auto selections = console->sent ("SelectionChange", "EventsComponent");
    ASSERT_EQ (selections.size(), 1) << "one click sends one message";
    // Compares the JSON text, which pins the types and the order of the properties as well as the
    // values. The time is 1700000060 - 2 = 1700000058, and the duration that came as the text "10"
    // leaves as a number.
    EXPECT_EQ (json (selections[0]), json (object ({ { "type", "SelectionChange" }, { "origin", "EventsComponent" }, { "action", "event_select" },
                                                     { "id", "dev" }, { "site_id", "S1" }, { "utc", 1700000058 }, { "offset", 3600 },
                                                     { "phys_camera_num", 2 }, { "alias_camera_num", 2 }, { "timeline", 0 },
                                                     { "ctitle", "Cam 2" }, { "alarmText", "Motion" }, { "duration", 10 } })));
    // The tile of the layout asks the site database for that camera at that time.
    ASSERT_TRUE (pumpUntil ([&] {
        for (const auto& m : console->sent ("SiteDatabase", "StreamVideo"))
            if (m["action"].toString().startsWith ("get_camera") && (int) m["utc"] == 1700000058 && (int) m["camera_alias"] == 2)
                return true;
        return false;
    })) << json (juce::var (console->up));

    // The arrow key moves the selection and plays the next row.
    console->up.clear();
    // The click left row 1 selected, so the down key must reach row 2, whose time of 1699990000
    // less two seconds is expected below.
    table.grabKeyboardFocus();
    table.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_TRUE (pumpUntil ([&] { return console->sent ("SelectionChange", "EventsComponent").size() == 1; }));
    EXPECT_EQ ((int) console->sent ("SelectionChange", "EventsComponent")[0]["utc"], 1699989998);

    // Rows 3 and 1 copied: the playlist gets them in row order and keeps them in start order.
    table.selectRow (2, false, true);
    table.selectRow (0, false, false);
    console->up.clear();
    list.handleMenuResult (EventsComponent::copyToPlaylistId);
    ASSERT_TRUE (pumpUntil ([&] { return playlistSection.getPlaylist().getNumRows() == 2; }));
    const auto copies = console->sent ("PlaylistChange", "EventsPropertyComponent");
    ASSERT_EQ (copies.size(), 1);
    EXPECT_EQ ((int) copies[0]["events"][0]["utc"], 1700000000) << "ascending row order";
    // The playlist puts the event of 1699990000 ahead of the one of 1700000000, although the
    // message carried them the other way round.
    EXPECT_EQ (playlistSection.getPlaylist().cellText (0, 3), juce::String ("Camera fail"));
    EXPECT_EQ (playlistSection.getPlaylist().cellText (1, 3), juce::String ("Gate open"));
    EXPECT_EQ (answers.states, juce::StringArray ({ "GotEvents", "GotEvents" }));
    EXPECT_EQ (list.getNumRows(), 3) << "its own copy coming back changes nothing";

    // Nothing selected: nothing to copy.
    table.deselectAllRows();
    console->up.clear();
    list.handleMenuResult (EventsComponent::copyToPlaylistId);
    pump (50);
    EXPECT_TRUE (console->sent ("PlaylistChange").isEmpty());
    // The section and the answers are locals, so both registrations are undone before they go out
    // of scope.
    console->bus.removeActionListener (&playlistSection);
    playlistSection.removeListener (&answers);
}

// The list's menu opens at the pointer, below it and to its right, on either half of the
// screen (the framework's own placement hung it to the left of a pointer on the right half).
TEST_F (Plugins, TheEventListsMenuOpensAtThePointer)
{
    console->view().loadState (parse (R"({"guiplugins": [{"type": 14, "action": "layout", "x": 10, "y": 10, "width": 360, "height": 200}]})"));
    pump();
    auto* frame = console->frameOf<EventsPluginComponent>();
    ASSERT_NE (frame, nullptr);
    auto& list = frame->getEvents();
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    // One position near each side of the screen; the 300 pixels kept free on the right leave the
    // menu room to open to the right of the pointer.
    for (const int x : { screen.getX() + 200, screen.getRight() - 300 })
    {
        const juce::Point<int> pointer (x, screen.getCentreY());
        xinput::moveTo (pointer.x, pointer.y);
        xinput::sync();
        // The server moves the pointer at once, but the framework learns of it later. The menu
        // must not be opened before the framework reports the new position.
        ASSERT_TRUE (pumpUntil ([&] { return juce::Desktop::getMousePosition() == pointer; }));
        list.showBackgroundMenu();
        juce::Component* menu = nullptr;
        ASSERT_TRUE (pumpUntil ([&] {
            menu = juce::Component::getCurrentlyModalComponent();
            return menu != nullptr && menu->getName() == "menu" && menu->isShowing();
        }));
        // Allows 2 pixels to the left and 8 to the right. For a pointer at 980 the menu may start
        // from 978 to 988, so one hung to the left by its own width falls outside.
        EXPECT_GE (menu->getScreenX(), pointer.x - 2) << "pointer at " << x;
        EXPECT_LE (menu->getScreenX(), pointer.x + 8) << "pointer at " << x;
        juce::PopupMenu::dismissAllActiveMenus();
        // The dismissal finishes in the message loop. Waiting for it keeps the next round from
        // taking the old menu for the new one.
        ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
}

// Uses a section of its own, outside any frame, and hands it messages directly. No bus takes part,
// so each effect can be checked as soon as the call returns.
TEST_F (Plugins, TheListIsReplacedAddedToAndClearedByTheMessagesItHears)
{
    EventsPropertyComponent section;
    Sent sent;
    section.getEvents().addListener (&sent);
    auto& list = section.getEvents();
    auto deliver = [&] (const juce::var& m) { list.handleMessage (m); };

    // Clearing a list that is already empty still reports "Empty"; that is the one state counted
    // after the two adds.
    deliver (object ({ { "type", "EventsCallbackChange" }, { "action", "clear" } }));
    deliver (object ({ { "type", "EventsCallbackChange" }, { "action", "add" }, { "utc", 500 }, { "site_id", "S1" }, { "title", "first" } }));
    deliver (object ({ { "type", "EventsCallbackChange" }, { "action", "add" }, { "utc", 400 }, { "site_id", "S1" }, { "title", "second" } }));
    ASSERT_EQ (list.getNumRows(), 2);
    EXPECT_EQ (list.cellText (0, 3), juce::String ("first"));
    // The message carried no timeline, and the record is given 0 for it.
    EXPECT_EQ ((int) list.getRecords()[1]["timeline"], 0);
    ASSERT_EQ (sent.ofType ("EventlistChange").size(), 1) << "adds send no list state";
    EXPECT_EQ (sent.ofType ("EventlistChange")[0]["state"].toString(), juce::String ("Empty"));

    // Each step starts from the list the step before left, and the states are a running total.
    // Selecting the site of the rows changes nothing and another site empties the list; selecting
    // a site with the list already empty still reports. A list that is no array is ignored, and so
    // is one from the section's own origin, which would otherwise have emptied the single S3 row.
    // The disconnect of S3 then removes it.
    const struct
    {
        juce::var message;
        int rowsAfter;
        int statesAfter;
    } steps[] = {
        { object ({ { "type", "SelectionChange" }, { "action", "cameraSelect" }, { "site_id", "S1" } }), 2, 1 },
        { object ({ { "type", "SelectionChange" }, { "action", "cameraSelect" }, { "site_id", "S2" } }), 0, 2 },
        { object ({ { "type", "SelectionChange" }, { "action", "cameraSelect" }, { "site_id", "S1" } }), 0, 3 },
        { object ({ { "type", "EventsChange" }, { "action", "listupdate" }, { "list", "broken" } }), 0, 3 },
        { object ({ { "type", "EventsChange" }, { "action", "listupdate" }, { "timeline", 77 },
                    { "list", juce::var (juce::Array<juce::var> { object ({ { "utc", 1 }, { "site_id", "S3" } }) }) } }), 1, 4 },
        { object ({ { "type", "EventsChange" }, { "origin", "EventsPropertyComponent" }, { "action", "listupdate" },
                    { "list", juce::var (juce::Array<juce::var> {}) } }), 1, 4 },
        { object ({ { "type", "SelectionChange" }, { "action", "disconnect" }, { "site_id", "S3" } }), 0, 5 },
    };
    for (const auto& s : steps)
    {
        deliver (s.message);
        EXPECT_EQ (list.getNumRows(), s.rowsAfter) << json (s.message);
        EXPECT_EQ (sent.ofType ("EventlistChange").size(), s.statesAfter) << json (s.message);
    }
    section.getEvents().removeListener (&sent);
}

// Two conditions meet here: an unlocked frame always shows but its table takes no input, while a
// locked frame enables the table and shows or hides by its visibility setting.
TEST_F (Plugins, AFramesListWorksOnlyInALockedLayoutAndShowsByItsVisibility)
{
    auto& frame = console->drop<EventsPluginComponent> ("EventsPanelPlugin", { 20, 20 });
    auto& list = frame.getEvents();
    list.setProperty ("visibility", false);
    EXPECT_FALSE (frame.isVisible()) << "hidden at once from the dialog";
    // The frame was dropped unlocked already; setting it again makes the frame work out its
    // visibility anew.
    frame.setLocked (false);
    EXPECT_TRUE (frame.isVisible()) << "an unlocked layout shows it to be arranged";
    EXPECT_FALSE (list.getTable().isEnabled());
    lockLayout (true);
    EXPECT_TRUE (frame.isLocked());
    EXPECT_FALSE (frame.isVisible());
    EXPECT_TRUE (list.getTable().isEnabled());
    // A toggle turns the hidden frame visible, while the message after it names the state
    // outright. Both reach the frame by its plug-in name and while the layout is locked.
    console->broadcast (object ({ { "type", "LayoutControl" }, { "action", "visibility" }, { "plugin", "EventsPlugin" }, { "state", "toggle" } }));
    ASSERT_TRUE (pumpUntil ([&] { return frame.isVisible(); }));
    console->broadcast (object ({ { "type", "LayoutControl" }, { "action", "visibility" }, { "plugin", "EventsPlugin" }, { "state", false } }));
    ASSERT_TRUE (pumpUntil ([&] { return ! frame.isVisible(); }));

    // The properties page offers "Default Visible:" only on a frame.
    EXPECT_TRUE (frame.getEvents().getEditPage().visibleToggle.getParentComponent() != nullptr);
    EventsPropertyComponent section;
    EXPECT_EQ (section.getEvents().getEditPage().visibleToggle.getParentComponent(), nullptr);
    // A list in the tools panel belongs to no tile owner, so there is no manager to ask for and
    // callers have to expect null.
    EXPECT_EQ (section.getEvents().getPluginManager(), nullptr);
}

// The two controls hold no pointer to each other in this test: a click on the filter goes out as a
// message, comes back through the router and changes both the filter's own toggles and the masks
// of the search control. The waits on both sides are therefore needed before the next click.
TEST_F (Plugins, TheFilterSetsTheMasksOfTheSearchControlThroughTheRouter)
{
    auto& filterFrame = console->drop<FilterPluginComponent> ("FilterPlugin", { 20, 20 });
    auto& searchFrame = console->drop<EventSearchPluginComponent> ("EventSearchPlugin", { 20, 100 });
    lockLayout (true);
    auto& filter = filterFrame.getFilter();
    auto& search = searchFrame.getSearch();

    // Places at the default sizes.
    EXPECT_EQ (filter.allToggle.getBounds(), juce::Rectangle<int> (10, 15, 21, 12));
    EXPECT_EQ (filter.zoneToggle.getBounds(), juce::Rectangle<int> (87, 15, 28, 12));
    EXPECT_EQ (filter.generalToggle.getBounds(), juce::Rectangle<int> (94, 27, 28, 12));
    EXPECT_EQ (search.exportButton.getBounds(), juce::Rectangle<int> (10, 15, 46, 25));
    EXPECT_TRUE (search.exportButton.getTooltip().startsWith ("Download")) << "a picture button says what it is";
    EXPECT_EQ (search.nextButton.getBounds(), juce::Rectangle<int> (194, 15, 46, 25));

    console->broadcast (object ({ { "type", "Status" }, { "origin", "KavroObject" }, { "action", "change" }, { "timeline", 1700000000 }, { "offset", -3600 } }));
    // The retrieve request below uses this time, so the button must not be clicked before the
    // status has arrived.
    ASSERT_TRUE (pumpUntil ([&] { return search.getStatusTime() == 1700000000; }));

    mouse.click (filter.systemToggle, filter.systemToggle.getLocalBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return ! filter.allToggle.getToggleState(); })) << "the message came back to the filter";
    EXPECT_TRUE (filter.systemToggle.getToggleState());
    ASSERT_TRUE (pumpUntil ([&] { return search.getFilter().system; }));

    console->up.clear();
    mouse.click (search.retrieveButton, search.retrieveButton.getLocalBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return console->sent ("ControlModeChange", "EventSearchComponent").size() == 1; }));
    // The time and offset of the last status go out as text, the negative sign kept, with the
    // masks left by choosing the system kind.
    EXPECT_EQ (json (console->sent ("ControlModeChange", "EventSearchComponent")[0]["param"]),
               json (object ({ { "type", 5 }, { "action", "retrieve" }, { "time", "1700000000" }, { "offset", "-3600" },
                               { "sysmask", "FFFFFFFFFFFFFFFF" }, { "genmask", "8" } })));

    // "All" clears the kinds everywhere.
    mouse.click (filter.allToggle, filter.allToggle.getLocalBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return filter.allToggle.getToggleState() && ! filter.systemToggle.getToggleState(); }));
    // The search control must have dropped its masks before the next request is made, or they
    // would still be part of it.
    ASSERT_TRUE (pumpUntil ([&] { return search.getFilter().mask == 0; }));
    console->up.clear();
    search.buttonClicked (&search.previousButton);
    ASSERT_TRUE (pumpUntil ([&] { return console->sent ("ControlModeChange", "EventSearchComponent").size() == 1; }));
    // With no kind chosen the request holds only its type and action: no masks, and for a step to
    // the previous event no time either.
    EXPECT_EQ (json (console->sent ("ControlModeChange", "EventSearchComponent")[0]["param"]), json (object ({ { "type", 5 }, { "action", "prev" } })));
}

// The keyboard focus moving while the button is held (another window taking it, or the focus
// event of the window's own first showing arriving late) leaves the click whole: the button
// looks at the pointer again then, and the pointer is over it.
TEST_F (Plugins, AButtonClickSurvivesTheKeyboardFocusMovingWhileItIsHeld)
{
    auto& searchFrame = console->drop<EventSearchPluginComponent> ("EventSearchPlugin", { 20, 100 });
    lockLayout (true);
    auto& button = searchFrame.getSearch().retrieveButton;
    for (int round = 0; round < 3; ++round)
    {
        // Emptied in each round, so that exactly one message proves that this round's click came
        // through once.
        console->up.clear();
        const auto centre = button.getLocalBounds().getCentre();
        mouse.down (button, centre);
        ASSERT_TRUE (Mouse::seen ([&] { return button.getPeer()->isFocused(); }, 10000)) << round;
        // The server gave the window the focus; the framework handles the focus-in only when it
        // reads it, and one that comes after the focus went away again finds nothing to take and
        // leaves the button holding the keyboard. Events come in order: once the framework has
        // seen a move made now, it has handled the focus-in.
        mouse.move (button, centre + juce::Point<int> (1, 0));
        xinput::focusAway();
        xinput::sync();
        // Waits until the button has really lost the focus while it is held; releasing earlier
        // would test an ordinary click.
        ASSERT_TRUE (Mouse::seen ([&] { return ! button.hasKeyboardFocus (false); }, 10000)) << round;
        mouse.up (button, centre);
        ASSERT_TRUE (pumpUntil ([&] { return console->sent ("ControlModeChange", "EventSearchComponent").size() == 1; })) << round;
    }
}

// The download dialog shows the device's clock, asks the device in UTC, and takes its rows and
// progress from the workers' messages: a file listed twice is one row, and a report without
// progress changes only the status.
TEST_F (Plugins, TheDownloadDialogAsksInUtcAndFollowsItsWorkersMessages)
{
    const int t = 1700000000;
    const auto cameras = juce::var (juce::Array<juce::var> {
        object ({ { "title", "Gate" }, { "alias_camera_num", 1 }, { "phys_camera_num", 11 } }),
        object ({ { "title", "Yard" }, { "alias_camera_num", 2 }, { "phys_camera_num", 12 } }) });
    // The proxy flag decides the type of the request and whether the cameras field can be used.
    auto record = [&] (bool proxy) {
        return object ({ { "url", "10.0.0.5:8080" }, { "id", "dev" }, { "site_id", "S9" }, { "connection_https", true }, { "user", "op" },
                         { "pass_video", "v" }, { "pass_menu", "m" }, { "pass_download", "d" }, { "sw_version", "7.1" },
                         { "camlist_version", 3 }, { "db_proxy", proxy }, { "cameraList", cameras } });
    };
    {
        auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", t }, { "offset", 3600 },
                                 { "camera_alias", 2 }, { "data", record (true) } });
        EventDownloadComponent dialog (message);
        // The start is one minute before the given time, on the clock of the device: 1700000000 +
        // 3600 - 60 = 1700003540. The component ID carries the number and the text shows it
        // formatted.
        EXPECT_EQ (dialog.fromTime.getComponentID(), juce::String (t + 3600 - 60));
        EXPECT_EQ (dialog.toTime.getText(), timeLabelText (t + 3600)) << "the device's clock";
        EXPECT_TRUE (dialog.camerasField.isEnabled()) << "a proxy site names its cameras in Raw";
        EXPECT_EQ (dialog.camerasField.getText(), juce::String()) << "Raw starts with the field empty";
        pump (30);
        EXPECT_EQ (dialog.cameraCombo.getSelectedId(), 2);

        auto& session = dialog.getSession();
        // Several values go out under other names than the site record has: "url" as "host" and
        // the three passwords as "pass", "menupass" and "dldpass". The times are back in UTC, from
        // 1699999940 to 1700000000, without the offset that the fields show.
        const auto request = session.listRequest ({});
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, juce::var>> {
                 { "host", "10.0.0.5:8080" }, { "id", "dev" }, { "site_id", "S9" }, { "connection_https", true }, { "user", "op" },
                 { "pass", "v" }, { "menupass", "m" }, { "dldpass", "d" }, { "sw_version", "7.1" }, { "camlist_version", 3 },
                 { "cgitype", "proxyvparts" }, { "from", t - 60 }, { "to", t }, { "cameras", "2" } })
            EXPECT_EQ (request[key], value) << key << " (an empty field asks for the tile's camera)";
        EXPECT_TRUE (request["camlist_version"].isInt()) << "copied values keep their type";
        // A camera list that is given replaces the camera of the tile.
        EXPECT_EQ (session.listRequest ("1,4")["cameras"], juce::var ("1,4"));

        auto listed = [] (const char* file, const char* cameraId) {
            return object ({ { "file", file }, { "camera", "1" }, { "cameraId", cameraId }, { "proxy", true }, { "legacy", 0 } });
        };
        auto listUpdateOf = [] (std::initializer_list<juce::var> files) {
            return object ({ { "type", "DownloadChange" }, { "origin", "AsyncCgiThread" }, { "action", "listupdate" },
                             { "list", juce::var (juce::Array<juce::var> (files)) } });
        };
        // A row is known by its file together with its camera ID. The first message gives two rows
        // for the same file with c1 and c2; the second repeats a.par for c1, which is dropped, and
        // adds b.par, which makes three.
        session.handleMessage (listUpdateOf ({ listed ("/store/a.par", "c1"), listed ("/store/a.par", "c2") }));
        session.handleMessage (listUpdateOf ({ listed ("/store/a.par", "c1"), listed ("/store/b.par", "c1") }));
        ASSERT_EQ (session.size(), 3) << "a file already listed for its camera is no new row";
        EXPECT_EQ (session.fileText (2), juce::String ("/store/b.par"));
        EXPECT_TRUE (dialog.downloadButton.isEnabled());

        // Addresses a row by the uid the session gave it, so the row has to be listed first. The
        // result is set only on a final report; without it the update counts as one still running.
        auto itemUpdate = [&] (int row, double progress, const char* status, const char* result = nullptr) {
            auto m = object ({ { "type", "DownloadChange" }, { "origin", "HttpDownloadObject" }, { "action", "itemupdate" },
                               { "uid", session.item (row)->uid }, { "progress", progress }, { "status", status } });
            if (result != nullptr)
                m.getDynamicObject()->setProperty ("result", result);
            return m;
        };
        session.handleMessage (itemUpdate (1, 0.5, "Downloading..."));
        session.handleMessage (itemUpdate (1, 0.0, "Downloading..."));
        EXPECT_EQ (dialog.getItemProgress (1), 0.5) << "a report without progress leaves the bar";
        session.handleMessage (itemUpdate (1, 0.0, "Connection Abort", HttpDownloadObject::resultCancelled));
        EXPECT_EQ (dialog.getItemProgress (1), 0.5) << "a cancelled row stays where it was stopped";
        EXPECT_EQ (session.rowWord (1), juce::String ("Cancelled"));
        // No update named this row's uid, so its progress must still be at the start.
        EXPECT_EQ (dialog.getItemProgress (0), 0.0);
        EXPECT_EQ (dialog.statusBar.getStatusText(), juce::String ("Connection Abort"));
        EXPECT_EQ (session.fileText (1), juce::String ("/store/a.par")) << "a cancelled row keeps its file";
        session.handleMessage (itemUpdate (2, 0.0, "Connection Refused", HttpDownloadObject::resultFailed));
        EXPECT_EQ (session.fileText (2), juce::String ("Connection Refused")) << "the failure replaces the row's file";
        EXPECT_EQ (session.rowWord (2), juce::String ("Failed"));
        EXPECT_EQ (session.fileText (0), juce::String ("/store/a.par"));
    }
    {
        // Without "camera_alias" and without proxy: nothing chosen, no cameras in the request.
        auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", t }, { "offset", 0 },
                                 { "data", record (false) } });
        // The first dialog is gone by now, closed by its own block, so no state of its session
        // reaches this one.
        EventDownloadComponent dialog (message);
        pump (30);
        // An ID of 0 is how a combo box says that nothing is selected.
        EXPECT_EQ (dialog.cameraCombo.getSelectedId(), 0);
        EXPECT_FALSE (dialog.camerasField.isEnabled());
        const auto request = dialog.getSession().listRequest ({});
        EXPECT_EQ (request["cgitype"], juce::var ("vparts"));
        // The property has to be absent, not merely empty.
        EXPECT_FALSE (request.hasProperty ("cameras"));
        // A triggered click is delivered through the message loop, so each one here is followed by
        // a pump before its effect is read.
        dialog.filteredToggle.triggerClick();
        pump (30);
        EXPECT_EQ (dialog.camerasField.getText(), juce::String());
        dialog.addButton.triggerClick();
        pump (30);
        EXPECT_EQ (dialog.camerasField.getText(), juce::String ("0")) << "Add without a chosen camera appends 0";
        dialog.cameraCombo.setSelectedId (1, juce::sendNotificationSync);
        dialog.addButton.triggerClick();
        pump (30);
        // Add appends to the field after a comma instead of replacing it, so the 0 from the
        // earlier click stays in front.
        EXPECT_EQ (dialog.camerasField.getText(), juce::String ("0,1"));
    }
}

// Opens the export list twice from the same dialog: once empty, where copying only closes the
// list, and once with a file, where copying leads on to the chooser for the destination.
TEST_F (Plugins, TheDownloadDialogsExportOpensTheExportListAndACopyAsksWhereTo)
{
    const auto record = object ({ { "url", "10.0.0.5:8080" }, { "id", "dev" }, { "site_id", "S9" }, { "user", "op" } });
    auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", 1700000000 }, { "offset", 0 },
                             { "data", record } });
    EventDownloadComponent dialog (message);
    ASSERT_TRUE (dialog.exportButton.isVisible());

    // Uses a non-fatal check because a fatal one cannot return from a function that has a result.
    // The callers get null when the window did not open or holds another component, and stop
    // there.
    auto openList = [&] {
        dialog.exportButton.triggerClick();
        juce::DialogWindow* window = nullptr;
        EXPECT_TRUE (pumpUntil ([&] { return (window = dialogTitled ("Export Downloaded Video")) != nullptr; }));
        return window != nullptr ? dynamic_cast<ExportDownloadComponent*> (window->getContentComponent()) : nullptr;
    };
    // The chooser is looked for among the top-level windows of the desktop by its name, and it has
    // to be showing, not merely created.
    auto isChooserShown = [] {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* c = juce::Desktop::getInstance().getComponent (i))
                if (c->getName() == "Select Export Location" && c->isShowing())
                    return true;
        return false;
    };

    // An empty list that asks for a copy goes nowhere.
    auto* list = openList();
    ASSERT_NE (list, nullptr);
    list->copyButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dialogTitled ("Export Downloaded Video") == nullptr; }));
    // The list has closed, but a chooser could still follow a moment later; this gives it the time
    // to appear before its absence is checked.
    pump (100);
    EXPECT_FALSE (isChooserShown());

    // A list with a recording asks where to copy it.
    list = openList();
    ASSERT_NE (list, nullptr);
    const testsupport::TempDir dir ("export-handoff");
    const juce::File recording (juce::String ((dir / "a.par").string()));
    // Writes a real file, so that the list entry names a recording that exists.
    ASSERT_TRUE (recording.replaceWithText ("a"));
    list->exportList.add (new FileObject (recording.getFullPathName()));
    list->copyButton.triggerClick();
    EXPECT_TRUE (pumpUntil (isChooserShown)) << "the destination chooser";
    // The chooser goes with the dialog that asked for it.
}

// The view does not create the dialogs directly but through the factories registered first. It
// answers only the messages that carry its own name as "pid", and the dialogs it opens keep track
// of whether it still exists.
TEST_F (Plugins, DecoderViewsOpenTheRegisteredDialogsForThemselves)
{
    registerEventPlugins();
    auto view = std::make_unique<KavroHD> ("H0");
    const auto data = object ({ { "url", "127.0.0.1:1" }, { "user", "u" }, { "pass_video", "p" }, { "site_id", "D1" } });
    // Another view's answers open nothing here.
    for (const char* action : { "retrieve", "download" })
        view->actionListenerCallback (json (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", action },
                                                      { "pid", "T7" }, { "time", 1700000000 }, { "offset", 0 }, { "data", data } })));
    EXPECT_EQ (dialogTitled ("Event Search"), nullptr);
    EXPECT_EQ (dialogTitled ("Select Download Time & Date"), nullptr);

    view->actionListenerCallback (json (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "retrieve" },
                                                  { "pid", "H0" }, { "time", 1700000000 }, { "offset", 0 }, { "camera_alias", "2" }, { "data", data } })));
    auto* window = dialogTitled ("Event Search");
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<EventSearchDialogComponent*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->hasOwner());
    EXPECT_EQ (dialog->camerasField.getText(), juce::String ("2"));

    // The decoder view gets the request; an activity search needs a camera tile.
    LogLines log;
    dialog->searchButton.triggerClick();
    // Nothing has to answer at the address given. Either a request still pending or a log line
    // from the view shows that the search reached it, whichever is seen first.
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("H0") > 0 || view->pendingEventRequests() > 0; })) << log.lines.joinIntoString ("\n");
    dialog->activityToggle.triggerClick();
    pump (30);
    dialog->searchButton.triggerClick();
    // The refusal is shown in the dialog itself, which stays open for the steps below.
    ASSERT_TRUE (pumpUntil ([&] { return dialog->getStatusText() == "Activity search needs a camera tile"; }));

    view->actionListenerCallback (json (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "download" },
                                                  { "pid", "H0" }, { "time", 1700000000 }, { "offset", 0 }, { "data", data } })));
    auto* download = dialogTitled ("Select Download Time & Date");
    ASSERT_NE (download, nullptr);
    EXPECT_NE (dynamic_cast<EventDownloadComponent*> (download->getContentComponent()), nullptr);

    // The view goes first; the dialog then closes without it.
    view = nullptr;
    EXPECT_FALSE (dialog->hasOwner());
    dialog->searchButton.triggerClick();
    pump (30);
    closeDialogs();
    EXPECT_EQ (dialogTitled ("Event Search"), nullptr);
    // The factories are set on the class and not on a view, so they would stay in place for the
    // tests that follow.
    DecoderViewBase::setEventSearchDialogFactory (nullptr);
    DecoderViewBase::setDownloadDialogFactory (nullptr);
}

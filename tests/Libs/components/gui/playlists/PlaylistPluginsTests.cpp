// The playlist plug-ins under the X display: the table's cells, clicks and keys with capture on
// and off, the entry editor, the capture control's buttons, the frames' and panel's geometry
// and records, and a playlist built, saved, reopened and captured into through the console's
// router.
#include "EventsTestSupport.h"
#include "PlaylistFile.h"
#include "Utilities.h"

using namespace eventstest;

namespace
{
// Fixture for the tests that need a real X display, with a new environment for each test. Its
// static helpers build messages in the shape the components exchange, so a test can hand one
// straight to the model through handleMessage or send it over the console.
struct Playlists : ::testing::Test
{
    void SetUp() override
    {
        // A skip or a failed assertion here ends SetUp and keeps the test body from running.
        // GoogleTest still calls TearDown, so that has to cope with an env that was not created.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        env = std::make_unique<Environment>();
        ASSERT_TRUE (xinput::available()) << "the X server has no test extension";
    }
    void TearDown() override
    {
        // The mouse is finished first, while the environment still exists.
        mouse.finish();
        env = nullptr;
    }

    // Builds one clip. The fixed overlap of 2 makes playing start early: a clip at 1798187205 is
    // played from 1798187203. The camera number fills both the physical and the alias field, and
    // with 0 the camera cell shows the title alone.
    static juce::var event (int utc, int offset, int camera, const char* text, int duration = 0)
    {
        return object ({ { "utc", utc }, { "offset", offset }, { "id", "dev" }, { "site_id", "S1" }, { "phys_camera_num", camera },
                         { "alias_camera_num", camera }, { "overlap", 2 }, { "ctitle", "Gate" }, { "alarmText", text }, { "duration", duration } });
    }
    // The origin matters: the section drops playlist messages that carry its own name as origin,
    // so these are sent under another one.
    static juce::var eventCopy (std::initializer_list<juce::var> events)
    {
        return object ({ { "type", "PlaylistChange" }, { "origin", "EventsPropertyComponent" }, { "action", "eventcopy" },
                         { "events", juce::var (juce::Array<juce::var> (events)) } });
    }
    // Wraps the parameters the way the capture control's buttons do. The type is set last, so it
    // would replace a "type" given by the caller.
    static juce::var command (std::initializer_list<std::pair<const char*, juce::var>> param)
    {
        auto p = object (param);
        p.getDynamicObject()->setProperty ("type", 6);
        return object ({ { "type", "ControlModeChange" }, { "origin", "PlaylistSaveComponent" }, { "action", "change" }, { "param", p } });
    }

    std::unique_ptr<Environment> env;
    Mouse mouse;
};
}

// Follows a row selection from mouse or keyboard to the message sent to the playlist's listeners,
// first with capture off and then with it on.
TEST_F (Playlists, TheTablePlaysAClickedOrKeyedRowOnlyWhileCaptureIsOff)
{
    PlaylistPropertyComponent section;
    section.setSize (400, 200);
    Shown shown (section);
    Sent sent;
    auto& playlist = section.getPlaylist();
    playlist.addListener (&sent);
    auto& model = playlist.getModel();

    // The clips go in latest first, and the model orders them by utc: "first", the earliest, ends
    // up in row 0 and "third" in row 2.
    model.handleMessage (eventCopy ({ event (1798187405, 3600, 3, "third", 5), event (1798187205, 3600, 0, "second"), event (1798187105, 3600, 0, "first") }));
    ASSERT_EQ (playlist.getNumRows(), 3);
    EXPECT_EQ (playlist.cellText (0, 3), juce::String ("first"));
    // The cell shows device time: 08:30:05 UTC plus the offset of 3600 seconds gives 09:30:05. The
    // order of day and month follows the locale, so both forms are accepted.
    EXPECT_EQ (playlist.cellText (2, 1), formatDateForLocale() == "%m-%d-%Y" ? juce::String ("09:30:05 12-25-2026") : juce::String ("09:30:05 25-12-2026"));
    EXPECT_EQ (playlist.cellText (2, 2), juce::String ("3 - Gate"));
    EXPECT_EQ (playlist.cellText (0, 2), juce::String ("Gate"));

    auto& table = playlist.getTable();
    // Whatever was sent while the list was loaded must not count towards the clicks below.
    sent.messages.clear();
    mouse.click (table, table.getRowPosition (1, true).getCentre());
    ASSERT_EQ (sent.ofType ("SelectionChange").size(), 1) << "one click plays the row once";
    const auto select = sent.ofType ("SelectionChange")[0];
    // The message has two times: "timeline" is the clip's own start, and "utc" lies the overlap
    // before it, 1798187205 - 2 = 1798187203. The clip was made with camera 0, which goes out as 1
    // in both camera fields.
    EXPECT_EQ (json (select), json (object ({ { "type", "SelectionChange" }, { "origin", "PlaylistComponent" }, { "action", "playlist_select" },
                                              { "id", "dev" }, { "site_id", "S1" }, { "utc", 1798187203 }, { "timeline", 1798187205 },
                                              { "offset", 3600 }, { "phys_camera_num", 1 }, { "alias_camera_num", 1 } })));
    // The click left row 1 selected, so the key moves on to row 2, the clip at 1798187405.
    table.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_EQ (sent.ofType ("SelectionChange").size(), 2);
    EXPECT_EQ ((int) sent.ofType ("SelectionChange")[1]["timeline"], 1798187405);

    // Capture on: neither clicks nor keys play anything, and playing is not stopped.
    model.handleMessage (command ({ { "action", "playlistChange" }, { "enable", true } }));
    // Set by hand, so that a stop caused by the click or the key would show as false further down.
    model.playing = true;
    sent.messages.clear();
    mouse.click (table, table.getRowPosition (0, true).getCentre());
    table.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_TRUE (sent.ofType ("SelectionChange").isEmpty());
    EXPECT_TRUE (model.playing);

    // Remove takes the selected clip out.
    table.selectRow (0);
    // The menu result is handed over directly, with no menu opened. Row 0 goes and "second" moves
    // up into its place; capture is still on here, and that does not block removing.
    playlist.handleMenuResult (PlaylistComponent::removeId);
    ASSERT_EQ (playlist.getNumRows(), 2);
    EXPECT_EQ (playlist.cellText (0, 3), juce::String ("second"));
    table.deselectAllRows();
    playlist.handleMenuResult (PlaylistComponent::removeId);
    EXPECT_EQ (playlist.getNumRows(), 2) << "nothing selected: nothing removed";
    // The recorder is declared after the section and so is destroyed before it. Without this call
    // the playlist would keep a pointer to a dead listener.
    playlist.removeListener (&sent);
}

// Playing is driven by status reports: the model compares each reported time with the current clip
// and moves on once the clip is over. The clips here cover 1000 to 1030 and 1100 to 1130.
TEST_F (Playlists, PlayingSelectsEachClipInTurnAndAdjustEditsTheSelectedOne)
{
    PlaylistPropertyComponent section;
    section.setSize (400, 200);
    Shown shown (section);
    Sent sent;
    auto& playlist = section.getPlaylist();
    playlist.addListener (&sent);
    auto& model = playlist.getModel();
    model.handleMessage (eventCopy ({ event (1000, 0, 1, "first", 30), event (1100, 0, 2, "second", 30) }));

    // The section's own playlist messages never come back into it.
    section.actionListenerCallback (json (object ({ { "type", "PlaylistChange" }, { "origin", "PlaylistPropertyComponent" }, { "action", "eventcopy" },
                                                    { "events", juce::var (juce::Array<juce::var> { event (5000, 0, 1, "echo") }) } })));
    // Gives any queued work time to run; a count taken at once could miss a clip that was added
    // late.
    pump (30);
    EXPECT_EQ (playlist.getNumRows(), 2);

    sent.messages.clear();
    // One command turns capture off and starts playing. The first clip is selected before the call
    // returns, so no pumping is needed.
    model.handleMessage (command ({ { "action", "playlistPlay" }, { "enable", false }, { "play", true } }));
    ASSERT_EQ (sent.ofType ("SelectionChange").size(), 1);
    EXPECT_EQ ((int) sent.ofType ("SelectionChange")[0]["timeline"], 1000);
    EXPECT_EQ (sent.ofType ("PlaylistChange")[0]["action"].toString(), juce::String ("PlaylistCaptureStart"));
    // The tiles report from inside each clip before they report past its end.
    const auto report = [&] (int timeline) {
        model.handleMessage (object ({ { "type", "Status" }, { "action", "change" }, { "timeline", timeline }, { "offset", 0 } }));
    };
    report (1010);
    // 1101 lies past the first clip's end at 1030, so the second clip is selected.
    report (1101);
    ASSERT_EQ (sent.ofType ("SelectionChange").size(), 2) << "the first clip is over: the table plays the next";
    EXPECT_EQ ((int) sent.ofType ("SelectionChange")[1]["timeline"], 1100);
    report (1110);
    // One second past the end at 1130 is enough to finish. The overlap of 2 does not extend a
    // clip's end, and with no clip left playing stops and the end is announced.
    report (1131);
    EXPECT_FALSE (model.playing);
    EXPECT_EQ (sent.ofType ("PlaylistChange").getLast()["action"].toString(), juce::String ("PlaylistCaptureEnd"));

    // "Adjust" opens the editor for the selected row; Save takes its values into the clip.
    playlist.getTable().selectRow (0);
    playlist.handleMenuResult (PlaylistComponent::adjustId);
    auto* window = dialogTitled ("Playlist Edit");
    ASSERT_NE (window, nullptr);
    auto* editor = dynamic_cast<PlaylistEditComponent*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    // Item ids count from 1. The synchronous notification makes the editor take the new end before
    // the next line runs. The duration then becomes 1100 - 1000 = 100.
    editor->endBox.setSelectedId (2, juce::sendNotificationSync);   // the second clip's start
    editor->overlapField.setText ("9", false);
    // triggerClick only posts the click, so the saved values appear once messages have been
    // pumped.
    editor->saveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return (int) model.getEntry (0)["duration"] == 100; })) << json (model.getList());
    EXPECT_EQ ((int) model.getEntry (0)["overlap"], 9);
    EXPECT_EQ ((int) model.getEntry (0)["utc"], 1000);
    EXPECT_EQ (dialogTitled ("Playlist Edit"), nullptr);

    // Escape (a zero result) leaves the clip as it was.
    playlist.handleMenuResult (PlaylistComponent::adjustId);
    window = dialogTitled ("Playlist Edit");
    ASSERT_NE (window, nullptr);
    dynamic_cast<PlaylistEditComponent*> (window->getContentComponent())->overlapField.setText ("44", false);
    window->exitModalState (0);
    pump (50);
    EXPECT_EQ ((int) model.getEntry (0)["overlap"], 9);
    playlist.removeListener (&sent);
}

// The editor works in device time, utc plus offset, and takes the offset off again when it saves.
// With an offset of 100 the three entries start at 1100, 1300 and 1600.
TEST_F (Playlists, TheEntryEditorTakesTimesFromThePlaylistOrTheCalendar)
{
    const juce::var entries (juce::Array<juce::var> { object ({ { "utc", 1000 }, { "offset", 100 }, { "duration", 30 }, { "overlap", -4 } }),
                                                      object ({ { "utc", 1200 }, { "offset", 100 }, { "duration", 60 } }),
                                                      object ({ { "utc", 1500 }, { "offset", 100 }, { "duration", 20 } }) });
    {
        PlaylistEditComponent editor (entries, 0);
        // Three starts and one further item. The end box has one more still, the end of the last
        // entry: 1500 + 20 + 100 = 1620.
        EXPECT_EQ (editor.startBox.getNumItems(), 4);
        EXPECT_EQ (editor.endBox.getNumItems(), 5);
        EXPECT_EQ (editor.endBox.getItemText (3), playlisttext::timeText (1620)) << "the last entry's end";
        // The stored overlap of -4 is read without its sign.
        EXPECT_EQ (editor.overlap, 4);
        // The second entry's start as the end: the gap between the two starts.
        editor.endBox.setSelectedId (2, juce::sendNotificationSync);
        // The end is 1300 and the start 1100 in device time, so the duration is 200. The offset
        // cancels out of the difference.
        editor.save();
        EXPECT_EQ (editor.utc, 1000);
        EXPECT_EQ (editor.duration, 200);
    }
    {
        PlaylistEditComponent editor (entries, 2);
        editor.startBox.setSelectedId (3, juce::sendNotificationSync);   // unchanged start
        editor.endBox.setSelectedId (1, juce::sendNotificationSync);     // before the start
        editor.startBox.setSelectedId (2, juce::sendNotificationSync);
        // The chosen end, 1100, lies before the old start at 1600 and also before the new one at
        // 1300. The entry therefore keeps its 20 seconds while its start moves to 1200 in utc.
        editor.save();
        EXPECT_EQ (editor.utc, 1200) << "the start moves";
        EXPECT_EQ (editor.duration, 20) << "an end before the start keeps the duration";
    }
    // The sign is dropped, trailing text is ignored and text without digits gives 0. An empty
    // field keeps the entry's own overlap, here the 4 read from -4.
    const struct
    {
        const char* text;
        int expected;
    } overlaps[] = { { "-30", 30 }, { "12s", 12 }, { "abc", 0 }, { "", 4 } };
    for (const auto& o : overlaps)
    {
        PlaylistEditComponent editor (entries, 0);
        editor.overlapField.setText (o.text, false);
        editor.save();
        EXPECT_EQ (editor.overlap, o.expected) << o.text;
    }
    {
        // "Edit" opens the calendar; cancelling shows the old time, confirming takes the new one.
        PlaylistEditComponent editor (entries, 1);
        // Set without a notification, so the explicit call on the next line is what handles the
        // change.
        editor.startBox.setText ("Edit", juce::dontSendNotification);
        editor.comboBoxChanged (&editor.startBox);
        // A result of 0 means cancelled and the time passed with it is ignored: the box goes back
        // to 1200 + 100 = 1300.
        editor.calendarClosed (0, 0);
        EXPECT_EQ (editor.startBox.getText(), playlisttext::timeText (1300));
        editor.comboBoxChanged (&editor.startBox);
        editor.calendarClosed (1, 5000);
        // The confirmed time is taken over later, not inside calendarClosed, so saving before this
        // wait could still use the old start. 5000 in device time is then saved as 4900.
        ASSERT_TRUE (pumpUntil ([&] { return editor.start == 5000; }));
        editor.save();
        EXPECT_EQ (editor.utc, 4900);
        EXPECT_NE (dialogTitled ("Change Time & Date"), nullptr);
        // calendarClosed was called directly, which leaves the calendar's window open. It is
        // closed here, before the editor goes out of scope.
        closeDialogs();
    }
}

// Presses change the buttons and send commands, while answers coming back change the buttons
// without sending anything.
TEST_F (Playlists, TheCaptureControlsButtonsFollowItsPressesAndTheAnswers)
{
    PlaylistSavePanelComponent panel;
    panel.setSize (120, 48);
    Shown shown (panel);
    auto& capture = panel.getCapture();
    Sent sent;
    capture.addListener (&sent);
    // The Clear button gets its text's width (up to half the row); the four picture buttons
    // share the rest equally, left to right.
    const int clearWidth = juce::jmin (capture.clearButton.getBestWidthForHeight (25), 50);
    // The division rounds down and Clear takes what is left over. With a clearWidth of 45 each
    // picture button gets 13 and Clear 100 - 52 = 48.
    const int c = (100 - clearWidth) / 4;
    EXPECT_EQ (capture.recordButton.getBounds(), juce::Rectangle<int> (10, 15, c, 25));
    EXPECT_EQ (capture.captureButton.getBounds(), juce::Rectangle<int> (10 + 3 * c, 15, c, 25));
    EXPECT_EQ (capture.clearButton.getBounds(), juce::Rectangle<int> (10 + 4 * c, 15, 100 - 4 * c, 25));
    // Reads the recorder afresh at each call and keeps the order of sending, so a missing, extra
    // or misplaced command makes the comparison fail.
    auto params = [&] {
        juce::StringArray texts;
        for (const auto& m : sent.ofType ("ControlModeChange"))
            texts.add (json (m["param"]));
        return texts;
    };

    capture.recordButton.triggerClick();
    pump();
    EXPECT_FALSE (capture.playButton.isEnabled() || capture.archiveButton.isEnabled() || capture.captureButton.isEnabled());
    // A disabled JUCE button ignores triggerClick. It is enabled by hand so that the click reaches
    // the handler, which has to refuse it.
    capture.archiveButton.setEnabled (true);
    capture.archiveButton.triggerClick();   // refused while recording
    pump();
    capture.playButton.setEnabled (true);
    capture.playButton.triggerClick();
    pump();
    EXPECT_FALSE (capture.recordButton.getToggleState());
    // Two commands for three presses: the refused archive press sent none. Play also releases
    // Record without a separate "off" command, since its own carries enable false.
    juce::StringArray expected;
    expected.add (json (object ({ { "type", 6 }, { "action", "playlistChange" }, { "enable", true } })));
    expected.add (json (object ({ { "type", 6 }, { "action", "playlistPlay" }, { "enable", false }, { "play", true } })));
    EXPECT_EQ (params(), expected);

    // The answer that there are clips enables the three buttons again, because Record is no longer
    // on.
    capture.actionListenerCallback (json (object ({ { "type", "PlaylistChange" }, { "action", "events" }, { "state", "GotEvents" } })));
    EXPECT_TRUE (capture.playButton.isEnabled() && capture.archiveButton.isEnabled() && capture.captureButton.isEnabled());
    sent.messages.clear();
    capture.captureButton.triggerClick();
    pump();
    EXPECT_FALSE (capture.archiveButton.isEnabled());
    capture.actionListenerCallback (json (object ({ { "type", "ButtonsChange" }, { "action", "reset" }, { "button", "playlistcapture" } })));
    EXPECT_FALSE (capture.captureButton.getToggleState());
    EXPECT_TRUE (capture.archiveButton.isEnabled());
    EXPECT_EQ (params(), juce::StringArray (json (object ({ { "type", 6 }, { "action", "PlaylistCapture" } })))) << "a reset sends no stop";
    capture.actionListenerCallback (json (object ({ { "type", "PlaylistChange" }, { "action", "events" }, { "state", "Empty" } })));
    EXPECT_FALSE (capture.playButton.isEnabled() || capture.archiveButton.isEnabled() || capture.captureButton.isEnabled());

    capture.removeListener (&sent);

    // The panel's record; a width of 0 keeps the width.
    PlaylistSavePanelComponent docked;
    docked.setBounds (5, 6, 168, 48);
    docked.setVisible (true);
    EXPECT_EQ (json (docked.saveLayout()), json (parse (R"({"layout": {"x": 5, "y": 6, "w": 168, "h": 48, "visible": true}})")));
    // Position and height are taken from the record, while the width stays at 168.
    docked.restoreLayout (parse (R"({"layout": {"x": 1, "y": 2, "w": 0, "h": 60, "visible": true}})"));
    EXPECT_EQ (docked.getBounds(), juce::Rectangle<int> (1, 2, 168, 60));
}

TEST_F (Playlists, FrameGeometryAndLock)
{
    Console console;
    auto& frame = console.drop<PlaylistPluginComponent> ("PlaylistPanelPlugin", { 30, 30 });
    EXPECT_FALSE (frame.getPlaylist().getTable().isEnabled()) << "a dropped frame is being arranged";
    frame.setSize (120, 30);
    // The side margins of 10 leave 100 of the 120 in width. Neither height leaves room for the
    // table, so its height stops at 0 rather than going negative, and its top lies 10 above the
    // frame's bottom: 30 - 10 = 20, then 25 - 10 = 15.
    EXPECT_EQ (frame.getPlaylist().getBounds(), juce::Rectangle<int> (10, 20, 100, 0));
    frame.setSize (120, 25);
    EXPECT_EQ (frame.getPlaylist().getBounds(), juce::Rectangle<int> (10, 15, 100, 0));
    frame.setLocked (true);
    EXPECT_TRUE (frame.getPlaylist().getTable().isEnabled());
    // Kept in a named variable because the iterator refers to the menu and must not outlive it.
    const auto menu = frame.buildSettingsMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().itemID == ControlPluginFrame::deleteId)
        {
            EXPECT_FALSE (it.getItem().isEnabled) << "Delete is greyed while locked";
        }
}

// Runs the whole path with real parts: messages go out over the console's bus, the section's model
// takes them in, and the results are awaited with pumpUntil because delivery is not immediate.
TEST_F (Playlists, APlaylistIsBuiltSavedReopenedAndCapturedInto)
{
    Console console;
    PlaylistPropertyComponent section;
    console.bus.addActionListener (&section);
    auto& capture = console.drop<PlaylistSavePluginComponent> ("PlaylistSavePlugin", { 30, 30 });
    // A dropped frame is still being arranged; it is locked first because Record is clicked with
    // the mouse further down.
    capture.setLocked (true);
    auto& model = section.getPlaylist().getModel();

    console.broadcast (eventCopy ({ event (2000, 0, 1, "Gate open", 20), event (1000, 0, 2, "Motion", 30) }));
    ASSERT_TRUE (pumpUntil ([&] { return model.size() == 2; }));

    // Saved through a temporary file; a broken file is refused and left as it was.
    testsupport::TempDir dir ("playlist");
    juce::File written;
    // The name is given without an extension. The file really written, with ".plst" added, comes
    // back through the last argument.
    ASSERT_TRUE (PlaylistFile::save (juce::File (dir.path().string()).getChildFile ("tour"), model.getList(), &written).wasOk());
    EXPECT_EQ (written.getFileName(), juce::String ("tour.plst"));
    EXPECT_TRUE (written.getSiblingFile ("tour.plst.tmp").existsAsFile() == false);
    const auto broken = juce::File (dir.path().string()).getChildFile ("broken.plst");
    broken.replaceWithText ("[{\"utc\": 1000,");
    juce::Result why = juce::Result::ok();
    // JSON that breaks off in the middle gives a void message, so there is nothing to broadcast,
    // and the reason is returned through the Result.
    EXPECT_TRUE (PlaylistFile::openPlaylistMessage (broken, "open_playlist", &why).isVoid());
    EXPECT_TRUE (why.failed());
    EXPECT_FALSE (why.getErrorMessage().isEmpty());
    EXPECT_EQ (broken.loadFileAsString(), juce::String ("[{\"utc\": 1000,"));

    // Reopened: the list of the file replaces the playlist.
    console.broadcast (command ({ { "action", "playlistClear" } }));
    ASSERT_TRUE (pumpUntil ([&] { return model.size() == 0; }));
    console.broadcast (PlaylistFile::openPlaylistMessage (written, "open_playlist"));
    ASSERT_TRUE (pumpUntil ([&] { return model.size() == 2; }));
    EXPECT_EQ (section.getPlaylist().cellText (0, 3), juce::String ("Motion"));
    EXPECT_EQ (model.currentDir, juce::String (dir.path().string()));

    // Captured into: "record" on, a camera selected, the tile's next status gives its start,
    // the next selection closes it.
    mouse.click (capture.getCapture().recordButton, capture.getCapture().recordButton.getLocalBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return model.captureOn; }));
    console.broadcast (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "cameraSelect" }, { "id", "dev" },
                                 { "site_id", "S1" }, { "phys_camera_num", 3 }, { "alias_camera_num", 3 }, { "title", "Yard" } }));
    ASSERT_TRUE (pumpUntil ([&] { return model.size() == 3; }));
    console.broadcast (object ({ { "type", "Status" }, { "origin", "KavroObject" }, { "action", "change" }, { "timeline", 3000 }, { "offset", 0 } }));
    // A clip made before the first status waits at the start of the list for its time.
    EXPECT_EQ (model.getEntry (0)["action"].toString(), juce::String ("select"));
    ASSERT_TRUE (pumpUntil ([&] { return (int) model.getEntry (0)["utc"] == 3000; }));
    // This status has to be handled before the selection that follows. Otherwise the last known
    // time would still be 3000 and the first clip would close with no length instead of 3060 -
    // 3000 = 60.
    console.broadcast (object ({ { "type", "Status" }, { "origin", "KavroObject" }, { "action", "change" }, { "timeline", 3060 }, { "offset", 0 } }));
    console.broadcast (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "cameraSelect" }, { "id", "dev" },
                                 { "site_id", "S1" }, { "phys_camera_num", 5 }, { "alias_camera_num", 5 }, { "title", "Dock" } }));
    ASSERT_TRUE (pumpUntil ([&] { return model.size() == 4; }));
    EXPECT_EQ ((int) model.getEntry (0)["duration"], 60);
    // The captured clip stays in row 0 although 3000 is later than the loaded clips at 1000 and
    // 2000: capturing does not sort the list again.
    EXPECT_EQ (section.getPlaylist().cellText (0, 3), juce::String ("Camera selection"));
    // By now a status time is known, so the second capture starts at 3060 straight away and goes
    // to the end of the list.
    EXPECT_EQ ((int) model.getEntry (3)["utc"], 3060);
    EXPECT_EQ (section.getPlaylist().cellText (3, 2), juce::String ("5 - Dock"));
    // The section is destroyed before the console, so it must leave the bus first.
    console.bus.removeActionListener (&section);
}

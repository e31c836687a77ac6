// The control plug-ins' frames on a layout's real tile owner under the X display: made from the
// palette and from layout files, locked and unlocked, dragged, deleted, their settings dialog,
// and every kind's settings saved with the layout and restored; the toolbar and remote frames.
#include "ControlsTestSupport.h"
#include "EventPlugins.h"
#include "PluginEditComponent.h"

using namespace controlstest;

namespace
{
// Fixture that gives each test a fresh environment and one console with a layout. Tests get frames
// into it by a palette drop or by load(), drive them with real mouse events, and read the result
// from the frames, from saved() or from the messages the console has recorded.
struct Frames : ::testing::Test
{
    // A skip or a failed assertion here leaves SetUp before the console exists. The test body is
    // then not run, but TearDown still is, with whichever pointers are still null.
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        env = std::make_unique<Environment>();
        ASSERT_TRUE (xinput::available()) << "the X server has no test extension";
        console = std::make_unique<Console>();
    }
    void TearDown() override
    {
        // The order matters: the mouse is finished while its target window still exists, and the
        // console goes before the environment it was built in.
        mouse.finish();
        console = nullptr;
        env = nullptr;
    }
    // Replaces the layout by one made of these frame records.
    void load (const juce::String& guiplugins)
    {
        // The text is placed between the brackets of an array, so several records are separated by
        // commas, and an empty text makes an empty list that clears the layout.
        console->view().loadState (parse ("{\"guiplugins\": [" + guiplugins + "]}"));
        pump();
    }
    juce::var saved()
    {
        // Starts as a void value and is filled by saveState. With no frame left the state has no
        // "guiplugins" key at all, so a reader must not count on finding an array.
        juce::var state;
        console->view().saveState (state);
        return state;
    }

    // Members are destroyed from the last to the first, so the environment has to stay declared
    // before the console that depends on it.
    std::unique_ptr<Environment> env;
    std::unique_ptr<Console> console;
    Mouse mouse;
};

// What one kind of frame is expected to be. The palette name is used for a drop and the number
// stands in layout files; width and height are the size that a drop gives.
struct KindCase
{
    const char* palette;
    int type;
    // Null skips the check for a "Created" line in the log, as for the remote frame.
    const char* className;
    int width, height;
    const char* contentLog;   // null for the frames without a content
};
// The order is part of the test: frames are dropped in this order, and record i of the saved
// layout is compared with entry i.
const KindCase kinds[] = {
    { "PlaybackPlugin", 17, "PlaybackPluginComponent", 150, 48, "PlaybackComponent" },
    { "GotoPlugin", 18, "GotoPluginComponent", 222, 48, "GotoComponent" },
    { "ResolutionPlugin", 16, "ResolutionPluginComponent", 134, 48, "ResolutionComponent" },
    { "PresetsPlugin", 21, "PresetPluginComponent", 90, 96, "PresetComponent" },
    { "PtzPlugin", 22, "PtzPluginComponent", 100, 96, "PtzComponent" },
    { "AuxPlugin", 23, "AuxPtzPluginComponent", 90, 96, "AuxPtzComponent" },
    { "AudioPlugin", 24, "AudioPluginComponent", 124, 48, "AudioComponent" },
    { "ToolbarPlugin", 13, "ToolbarPluginComponent", 200, 50, nullptr },
    { "RemotePlugin", 25, nullptr, 124, 124, nullptr },
};
}

// A full round trip: drop each kind, change the settings of those with a content, save, open the
// result in a second console and save again. The two saved lists must be the same text.
TEST_F (Frames, EveryKindComesFromThePaletteAndBackFromItsLayoutWithItsSettings)
{
    // Has to exist before the first drop, because each frame's creation is looked up in it right
    // after that frame was made.
    LogLines log;
    juce::StringArray ids;
    int x = 10;
    for (const auto& k : kinds)
    {
        // Frames are laid side by side with a gap of 10, so that no drop lands on an earlier
        // frame: x runs 10, 170, 402 and so on to 1200 for the remote, whose right edge is at
        // 1324. The base type is asked for because the classes differ from row to row.
        auto& frame = console->drop<GuiPluginComponents> (k.palette, { x, 300 });
        ASSERT_EQ (frame.getBounds(), juce::Rectangle<int> (x, 300, k.width, k.height)) << k.palette;
        EXPECT_TRUE (frame.isSelected()) << k.palette;
        // A cast to a reference throws instead of giving null, so a frame of another family ends
        // the test here. The remote passes this cast too.
        auto& f = dynamic_cast<ControlPluginFrame&> (frame);
        EXPECT_FALSE (f.isLocked()) << k.palette << ": a dropped frame can be moved at once";
        EXPECT_TRUE (f.getResizeCorner().isVisible()) << k.palette;
        if (k.className != nullptr)
        {
            EXPECT_EQ (log.count (juce::String (k.className) + "Created"), 1) << k.palette;
        }
        if (k.contentLog != nullptr)
        {
            // The colon is part of the search text: ":PtzComponent" does not occur in
            // ":AuxPtzComponent", while the bare name "PtzComponent" would.
            EXPECT_EQ (log.count (juce::String (":") + k.contentLog), 1) << k.palette;
            // Settings of each content's own: they must come back from the layout file.
            auto* content = f.getContent();
            // All three values differ from the defaults ("Global", false, 1.0), and the window
            // name differs for each kind, so a lost setting or one restored to the wrong frame
            // cannot go unnoticed.
            content->setProperty ("WindowName", juce::String ("Window ") + k.palette);
            content->setProperty ("Tracking", true);
            content->setProperty ("Opaqueness", 0.55);
        }
        ids.add (f.getId());
        x += k.width + 10;
    }
    const auto state = saved();
    const auto* records = state["guiplugins"].getArray();
    ASSERT_NE (records, nullptr);
    // Has to stop the test on a mismatch, because the loop below uses the record's index on the
    // table and on the ids as well.
    ASSERT_EQ (records->size(), (int) std::size (kinds));
    for (int i = 0; i < records->size(); ++i)
    {
        const auto& r = records->getReference (i);
        const auto& k = kinds[i];
        EXPECT_EQ ((int) r["type"], k.type) << k.palette;
        EXPECT_EQ (r["id"].toString(), ids[i]) << k.palette;
        EXPECT_EQ (r["id"].toString().length(), 6);
        // JUCE keeps properties in the order they were set, so joining the names checks the order
        // in which the keys are written as well as their presence.
        const auto keys = r.getDynamicObject()->getProperties();
        juce::StringArray names;
        for (const auto& p : keys)
            names.add (p.name.toString());
        // There are three shapes of record: a frame with a content saves that content's settings,
        // the toolbar (13) saves settings of its own, here still the defaults, and the remote has
        // no settings object but a "window" key directly in its record.
        if (k.contentLog != nullptr)
        {
            EXPECT_EQ (names.joinIntoString (","), "id,type,action,x,y,width,height,settings") << k.palette;
            // The saved names are not the property names: "WindowName" becomes "window" and
            // "Tracking" becomes "tracking", while "Opaqueness" stays as it is.
            EXPECT_EQ (json (r["settings"]), "{\"window\": \"Window " + juce::String (k.palette) + "\", \"Opaqueness\": 0.55, \"tracking\": true}");
        }
        else if (k.type == 13)
            EXPECT_EQ (json (r["settings"]), R"({"window": "Global", "Opaqueness": 1.0, "tracking": false})");
        else
            EXPECT_EQ (names.joinIntoString (","), "id,type,action,x,y,width,height,window");
    }

    // A fresh console opens the layout: the same frames, locked, with the same settings.
    console = nullptr;
    // The old console was released first; assigning directly would build the second one while the
    // first was still alive.
    console = std::make_unique<Console>();
    // The state is turned into text and parsed again, as a layout file would be, so the new
    // console shares no object with the old one.
    console->view().loadState (parse (json (state)));
    pump();
    const auto again = saved();
    EXPECT_EQ (json (again["guiplugins"]), json (state["guiplugins"]));
    auto& m = console->manager();
    int frames = 0;
    for (int i = 0; i < m.getNumChildComponents(); ++i)
        if (auto* f = dynamic_cast<ControlPluginFrame*> (m.getChildComponent (i)))
        {
            ++frames;
            EXPECT_TRUE (f->isLocked()) << f->getKind().layoutType << ": a loaded frame keeps the lock";
            EXPECT_FALSE (f->getResizeCorner().isVisible());
            // Null for the toolbar and the remote, which are only checked for the lock and the
            // hidden corner.
            if (auto* c = f->getContent())
            {
                // JUCE stores a component's alpha in eight bits, so 0.55 comes back as 140/255,
                // about 0.549. An exact comparison would fail.
                EXPECT_NEAR (f->getAlpha(), 0.55f, 0.01f);
                EXPECT_EQ (c->getProperty ("Tracking"), juce::var (true));
                EXPECT_TRUE (c->hasPluginFrame());
                EXPECT_EQ (c->getPluginManager(), &m);
            }
        }
    // Guards the loop above, which would pass without a single check if no frame had been
    // restored.
    EXPECT_EQ (frames, (int) std::size (kinds));
}

TEST_F (Frames, RestoredRecordsFallBackToTheirDefaults)
{
    // In the first case the width of 0 discards the height of 300 too: the size is taken as a pair
    // or replaced by 150 x 48. In the last, the text "12" is read as 12, 13.7 is cut to 13, and
    // the missing size gives the default.
    const struct
    {
        const char* record;
        juce::Rectangle<int> bounds;
        float alpha;
        const char* window;
    } cases[] = {
        { R"({"id": "AAA111", "type": 17, "action": "layout", "x": 30, "y": 40, "width": 0, "height": 300})", { 30, 40, 150, 48 }, 1.0f, "Global" },
        { R"({"id": "AAA111", "type": 17, "action": "layout", "x": 30, "y": 40, "width": 200, "height": 60,
              "settings": {"window": "Left", "Opaqueness": 0.5}})", { 30, 40, 200, 60 }, 0.5f, "Left" },
        // Settings without an opacity keep the frame visible: an invisible frame would still
        // take clicks and its menu.
        { R"({"id": "AAA111", "type": 17, "action": "layout", "x": 1, "y": 2, "width": 150, "height": 48, "settings": {}})", { 1, 2, 150, 48 }, 1.0f, "Global" },
        { R"({"id": 55, "type": 17, "action": "layout", "x": "12", "y": 13.7})", { 12, 13, 150, 48 }, 1.0f, "Global" },
    };
    for (const auto& c : cases)
    {
        load (c.record);
        auto* f = console->frameOf<PlaybackPluginComponent>();
        ASSERT_NE (f, nullptr) << c.record;
        EXPECT_EQ (f->getBounds(), c.bounds) << c.record;
        EXPECT_NEAR (f->getAlpha(), c.alpha, 0.01f) << c.record;
        EXPECT_EQ (f->getPlayback().getProperty ("WindowName").toString(), c.window) << c.record;
    }
    // The frame looked at is the one from the last case, whose record has the number 55 as its id.
    EXPECT_NE (console->frameOf<PlaybackPluginComponent>()->getId(), "55") << "an id that is no text is not taken";

    // A drop's description is no layout record: settings still apply, the place is the default.
    PlaybackPluginComponent frame (&console->manager());
    frame.restoreLayout (parse (R"({"type": "PlaybackPlugin", "action": "drop", "x": 90, "y": 90, "width": 300, "height": 300,
                                    "settings": {"tracking": true, "Opaqueness": 0.25}})"));
    EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 150, 48));
    EXPECT_EQ (frame.getPlayback().getProperty ("Tracking"), juce::var (true));
    EXPECT_NEAR (frame.getAlpha(), 0.25f, 0.01f);
}

// Follows one frame from locked to unlocked to deleted. The steps build on each other: the drag
// and the inert buttons need the lock to be off, and "Delete" is greyed until then.
TEST_F (Frames, TheMenuLocksAndDeletesAndOnlyAnUnlockedFrameMoves)
{
    load (R"({"id": "F00001", "type": 22, "action": "layout", "x": 100, "y": 100, "width": 100, "height": 96})");
    auto* f = console->frameOf<PtzPluginComponent>();
    ASSERT_NE (f, nullptr);
    ASSERT_TRUE (f->isLocked());

    // A right click opens the menu: "Locked" ticked, "Settings", "Delete" greyed while locked.
    mouse.down (*f, { 5, 5 }, juce::ModifierKeys::rightButtonModifier);
    // dismissAllActiveMenus returns true only if a menu was open, so this both waits for the menu
    // and closes it.
    EXPECT_TRUE (pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); })) << "no menu";
    mouse.up (*f, { 5, 5 });
    juce::StringArray items;
    // The entries are read from a menu built directly, which needs no window on the screen. It
    // reflects the frame's state at this moment, here still locked.
    const auto menu = f->buildSettingsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Written as text, id and flags, for example "Delete:2+greyed", so one comparison covers
        // the order, the ids and the states.
        items.add (item.text + ":" + juce::String (item.itemID) + (item.isTicked ? "+ticked" : "") + (item.isEnabled ? "" : "+greyed"));
    }
    EXPECT_EQ (items.joinIntoString (", "), "Locked:3+ticked, Settings:1, Delete:2+greyed");

    // Locked: a press on the frame and a release a few pixels away only says the layout changed.
    const int before = console->sentBy ("PtzPluginComponent", "LayoutChanged").size();
    mouse.drag (*f, { 3, 3 }, { 9, 7 });
    EXPECT_EQ (f->getPosition(), juce::Point<int> (100, 100));
    // Waits for exactly one more message; if two had come in, the count would have passed the mark
    // and the wait would run out.
    EXPECT_TRUE (pumpUntil ([&] { return console->sentBy ("PtzPluginComponent", "LayoutChanged").size() == before + 1; }));

    // This entry is a toggle: the frame was locked, so choosing it unlocks.
    f->handleMenuResult (ControlPluginFrame::lockedId);
    EXPECT_FALSE (f->isLocked());
    EXPECT_TRUE (f->getResizeCorner().isVisible());
    // The frame is 100 x 96 and the corner 10 x 10, which leaves a margin of 2 to the right and
    // the bottom: 100 - 88 - 10 and 96 - 84 - 10.
    EXPECT_EQ (f->getResizeCorner().getBounds(), juce::Rectangle<int> (88, 84, 10, 10));

    // Unlocked it follows the pointer, but never past its parent's edge.
    const auto parent = f->getParentComponent()->getLocalBounds();
    // The pointer travels the parent's whole width, which from x = 100 would carry the frame
    // outside. It stops with its right edge on the parent's, and its y stays because the drag is
    // level.
    mouse.drag (*f, { 3, 3 }, { 3 + parent.getWidth(), 3 });
    EXPECT_EQ (f->getRight(), parent.getRight());
    EXPECT_EQ (f->getY(), 100);
    // While unlocked the pad's buttons are inert: the press drags the frame instead.
    mouse.click (f->getPtz().button (1));
    // Gives a message time to arrive; checked at once, the list could be empty merely because
    // nothing had been delivered yet.
    pump (50);
    EXPECT_TRUE (console->sentBy ("PtzComponent").isEmpty());

    // Delete: the owner takes the frame away a little later, never inside the frame's own call.
    // (How much later is the framework timer's affair: its thread counts the time it slept
    // before a timer started against that timer, so a short one fires early on a busy machine.)
    f->handleMenuResult (ControlPluginFrame::deleteId);
    EXPECT_FALSE (f->isRemoved());
    EXPECT_NE (console->frameOf<PtzPluginComponent>(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return console->frameOf<PtzPluginComponent>() == nullptr; }));
    // Removing the last frame leaves no empty list behind: the key itself is absent from the saved
    // state.
    EXPECT_FALSE (saved().hasProperty ("guiplugins"));
}

TEST_F (Frames, TheLayoutLockReachesEveryFrameButTheRemoteAndNotFromItsOwnName)
{
    load (R"({"id": "P00001", "type": 17, "action": "layout", "x": 0, "y": 0, "width": 150, "height": 48},
             {"id": "G00001", "type": 18, "action": "layout", "x": 0, "y": 60, "width": 222, "height": 48},
             {"id": "R00001", "type": 25, "action": "layout", "x": 300, "y": 0, "width": 124, "height": 124},
             {"id": "E00001", "type": 28, "action": "layout", "x": 0, "y": 120, "width": 134, "height": 48})");
    auto* playback = console->frameOf<PlaybackPluginComponent>();
    auto* gotoFrame = console->frameOf<GotoPluginComponent>();
    auto* remote = console->frameOf<RemoteCtrlComponent>();
    auto* filter = console->frameOf<FilterPluginComponent>();
    ASSERT_TRUE (playback != nullptr && gotoFrame != nullptr && remote != nullptr && filter != nullptr);

    // Sends a lock message down the layout in the name of the given origin; mode true locks and
    // false unlocks. The var takes over the new object, which is reference counted, so nothing has
    // to be deleted.
    const auto lock = [&] (const char* origin, bool mode) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", "LayoutChanged");
        o->setProperty ("origin", origin);
        o->setProperty ("action", "lock");
        o->setProperty ("mode", mode);
        console->broadcast (juce::var (o));
    };
    lock ("MainContentComponent", false);
    // Waiting for the other three first gives the check of the remote its meaning: by then the
    // message has gone round, so a remote that is still locked has really ignored it.
    ASSERT_TRUE (pumpUntil ([&] { return ! playback->isLocked() && ! gotoFrame->isLocked() && ! filter->isLocked(); }));
    EXPECT_TRUE (remote->isLocked()) << "the remote frame acts on no message";
    // The goto frame answers to "GotoPanelComponent"; a lock in its name is its own echo.
    lock ("GotoPanelComponent", true);
    ASSERT_TRUE (pumpUntil ([&] { return playback->isLocked() && filter->isLocked(); }));
    // The goto frame might be reached after the two just waited for, so it gets a little longer
    // before it is found unchanged, still unlocked from the first message.
    pump (50);
    EXPECT_FALSE (gotoFrame->isLocked());
    // The event filter's frame has no such test: a lock in its own name reaches it too.
    lock ("FilterPluginComponent", false);
    EXPECT_TRUE (pumpUntil ([&] { return ! playback->isLocked() && ! filter->isLocked(); }));
    // The goto frame's own messages carry that name too.
    gotoFrame->sendLayoutChanged();
    // Read straight after the call, without pumping. The count covers the whole test, so the lock
    // broadcast above under the same name must not be among these messages.
    EXPECT_EQ (console->sentBy ("GotoPanelComponent", "LayoutChanged").size(), 1);
}

// Runs the dialog through OK and Escape for a frame with a content and through OK for one without,
// then through OK once more after the frame behind it is gone.
TEST_F (Frames, ThePropertiesDialogSaysTheLayoutChangedOnlyWhenConfirmed)
{
    load (R"({"id": "P00001", "type": 17, "action": "layout", "x": 0, "y": 0, "width": 150, "height": 48},
             {"id": "T00001", "type": 13, "action": "layout", "x": 0, "y": 100, "width": 200, "height": 50})");
    auto* f = console->frameOf<PlaybackPluginComponent>();
    auto* toolbar = console->frameOf<ToolbarPluginComponent>();
    ASSERT_TRUE (f != nullptr && toolbar != nullptr);

    // The count grows over the whole test, so each case compares it with the value taken before
    // its dialog was opened.
    const auto changes = [&] (const char* origin) { return console->sentBy (origin, "LayoutChanged").size(); };
    // Chooses "Settings" and waits for the dialog to appear. Returns null after a failed wait,
    // since EXPECT does not stop the lambda; callers therefore have to assert on the result.
    const auto open = [&] (ControlPluginFrame& frame) {
        frame.handleMenuResult (ControlPluginFrame::settingsId);
        juce::DialogWindow* window = nullptr;
        EXPECT_TRUE (pumpUntil ([&] { return (window = dialogTitled ("Properties")) != nullptr; }));
        return window;
    };
    // The origin is not always the frame's class name: the playback frame reports its change as
    // "EventsComponent", the toolbar under its own name.
    const struct
    {
        ControlPluginFrame* frame;
        const char* origin;
        bool confirm;
    } cases[] = { { f, "EventsComponent", true }, { f, "EventsComponent", false }, { toolbar, "ToolbarPluginComponent", true } };
    for (const auto& c : cases)
    {
        const int before = changes (c.origin);
        auto* window = open (*c.frame);
        ASSERT_NE (window, nullptr);
        EXPECT_FALSE (window->isResizable());
        EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xFFD3D3D3));
        auto* editor = dynamic_cast<PluginEditComponent*> (window->getContentComponent());
        ASSERT_NE (editor, nullptr);
        // The toolbar has no content, so there is no property to follow while its editor is open.
        if (c.frame->getContent() != nullptr)
        {
            // The editor works on the content's properties while it is open.
            ASSERT_NE (editor->opaquenessSlider, nullptr);
            // The synchronous notification runs the slider's listeners inside this call, so the
            // content's property can be read on the next line without pumping.
            editor->opaquenessSlider->setValue (0.5, juce::sendNotificationSync);
            EXPECT_NEAR ((double) c.frame->getContent()->getProperty ("Opaqueness"), 0.5, 1e-6);
        }
        // Escape is sent through juce::Component, where keyPressed is public; the call is virtual
        // and still reaches the window's own handling.
        if (c.confirm)
            mouse.click (editor->okButton);
        else
            static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (pumpUntil ([&] { return dialogTitled ("Properties") == nullptr; }));
        // Lets a late message arrive before counting, which matters most for the cancelled case,
        // where none is expected.
        pump (50);
        EXPECT_EQ (changes (c.origin), before + (c.confirm ? 1 : 0)) << c.origin << " " << c.confirm;
    }
    // Both playback cases, the confirmed and the cancelled one, moved the slider to 0.5, so that
    // is the value saved here.
    EXPECT_EQ (json (f->getPlayback().saveSettings()), R"({"window": "Global", "Opaqueness": 0.5, "tracking": false})");

    // A dialog whose control went away stays harmless.
    auto* window = open (*f);
    ASSERT_NE (window, nullptr);
    // Taken after the dialog opened and before the layout is emptied, so the final comparison also
    // covers messages that removing the frame might cause.
    const int before = changes ("EventsComponent");
    load ("");
    ASSERT_TRUE (pumpUntil ([&] { return console->frameOf<PlaybackPluginComponent>() == nullptr; }));
    // A frame can leave the search above by merely being marked as removed, so the purge comes
    // before the click on OK.
    console->view().purgeRemoved();
    mouse.click (dynamic_cast<PluginEditComponent*> (window->getContentComponent())->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return dialogTitled ("Properties") == nullptr; }));
    pump (50);
    EXPECT_EQ (changes ("EventsComponent"), before);
}

//==============================================================================
TEST_F (Frames, TheToolbarIsALabelledBoxThatKeepsItsOwnSettings)
{
    // The first bar tests the fallbacks: its width of 0 brings the default 200 x 50 in place of
    // the height of 40. The second one, 120 x 40, is the one that is drawn and resized below.
    load (R"({"id": "T00001", "type": 13, "action": "layout", "x": 20, "y": 20, "width": 0, "height": 40,
              "settings": {"window": "Top", "tracking": true}},
             {"id": "T00002", "type": 13, "action": "layout", "x": 20, "y": 120, "width": 120, "height": 40,
              "settings": {"Opaqueness": 0.5}})");
    auto& m = console->manager();
    juce::Array<ToolbarPluginComponent*> bars;
    // Collected in child order, which is expected to match the order of the records: bars[0] is
    // "T00001" and bars[1] is "T00002".
    for (int i = 0; i < m.getNumChildComponents(); ++i)
        if (auto* t = dynamic_cast<ToolbarPluginComponent*> (m.getChildComponent (i)))
            bars.add (t);
    ASSERT_EQ (bars.size(), 2);
    EXPECT_EQ (bars[0]->getBounds(), juce::Rectangle<int> (20, 20, 200, 50));
    EXPECT_NEAR (bars[0]->getAlpha(), 1.0f, 0.01f) << "no opacity in the settings: opaque";
    EXPECT_EQ (bars[0]->getSettings().windowName, "Top");
    EXPECT_NEAR (bars[1]->getAlpha(), 0.5f, 0.01f);

    // The outline and the word are drawn in the scheme's colours over its window background.
    const auto picture = bars[1]->createComponentSnapshot (bars[1]->getLocalBounds(), false);
    // Sum of the differences of the three colour channels, from 0 for equal colours to 765 for
    // black against white.
    const auto distance = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };
    // The colours are looked up from the component rather than written as numbers, so the check
    // follows whatever scheme is active.
    const auto background = bars[1]->findColour (juce::ResizableWindow::backgroundColourId);
    const auto outline = bars[1]->findColour (juce::TextEditor::outlineColourId);
    const auto text = bars[1]->findColour (juce::Label::textColourId);
    EXPECT_LT (distance (picture.getPixelAt (60, 5), background), 10);
    // Each pixel is counted if it is nearer to the expected colour than to the background, so
    // smoothed edges are counted by how strongly they are covered.
    int outlinePixels = 0, textPixels = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto p = picture.getPixelAt (x, y);
            // Splits off a band of three pixels along each side. In the 120 x 40 picture these are
            // columns 0 to 2 and 117 to 119 and rows 0 to 2 and 37 to 39, leaving 114 x 34 pixels
            // for the word.
            if (x < 3 || x > picture.getWidth() - 4 || y < 3 || y > picture.getHeight() - 4)
                outlinePixels += distance (p, outline) < distance (p, background) ? 1 : 0;
            else
                textPixels += distance (p, text) < distance (p, background) ? 1 : 0;
        }
    EXPECT_GT (outlinePixels, 200) << "the rounded outline";
    EXPECT_GT (textPixels, 20) << "the word \"Toolbar\"";
    EXPECT_LT (textPixels, 600) << "and nothing else";

    // It can be made as small as 20 x 20, not smaller.
    bars[1]->getConstrainer().setBoundsForComponent (bars[1], { 20, 120, 5, 5 }, false, false, true, true);
    // The request was 5 x 5. The flags passed to the constrainer are for top, left, bottom and
    // right, so it treats this as a pull on the bottom right corner.
    EXPECT_EQ (bars[1]->getBounds().getWidth(), 20);
    EXPECT_EQ (bars[1]->getBounds().getHeight(), 20);
}

TEST_F (Frames, TheRemoteSelectsItselfAndKeepsItsWindowName)
{
    auto& remote = console->drop<RemoteCtrlComponent> ("RemotePlugin", { 200, 150 });
    EXPECT_EQ (remote.getBounds(), juce::Rectangle<int> (200, 150, 124, 124));
    EXPECT_TRUE (remote.isSelected());
    EXPECT_TRUE (remote.getResizeCorner().isVisible());
    // Column 1 at mid height lies on the left outline, which is why this point shows the selection
    // while the centre, sampled below, shows the fill.
    const auto red = remote.createComponentSnapshot ({ 0, 0, 124, 124 }, false).getPixelAt (1, 60);
    EXPECT_GT (red.getRed(), 200);
    EXPECT_LT (red.getGreen(), 80) << "a selected remote has a red outline";

    // Also prepares the click below, which can only select the frame if it is not selected
    // already.
    remote.setSelected (false);
    const auto blue = remote.createComponentSnapshot ({ 0, 0, 124, 124 }, false).getPixelAt (60, 60);
    EXPECT_EQ (blue, juce::Colour (0xFFADD8E6));

    // A click selects it once and changes nothing; a drag moves it and says so.
    mouse.click (remote, { 60, 60 });
    EXPECT_TRUE (remote.isSelected());
    EXPECT_EQ (console->sentBy ("RemoteCtrlComponent", "SelectComponent").size(), 1);
    EXPECT_TRUE (console->sentBy ("RemoteCtrlComponent", "LayoutChanged").isEmpty());
    mouse.drag (remote, { 60, 60 }, { 80, 70 });
    // The pointer moved by (20, 10), so the frame goes from (200, 150) to (220, 160).
    EXPECT_EQ (remote.getPosition(), juce::Point<int> (220, 160));
    EXPECT_EQ (console->sentBy ("RemoteCtrlComponent", "LayoutChanged").size(), 1);

    // A width of 0 brings back the full default size, even with a height of 50. An action other
    // than "layout" leaves everything alone, the window name included, whereas the playback frame
    // still takes its settings from such a record.
    const struct
    {
        const char* record;
        juce::Rectangle<int> bounds;
        const char* window;
    } cases[] = {
        { R"({"id": "R1", "type": 25, "action": "layout", "x": 7, "y": 8, "width": 0, "height": 50})", { 7, 8, 124, 124 }, "Remote" },
        { R"({"id": "R1", "type": 25, "action": "layout", "x": 7, "y": 8, "width": 60, "height": 50, "window": "Desk"})", { 7, 8, 60, 50 }, "Desk" },
        { R"({"id": "R1", "type": 25, "action": "paste", "x": 7, "y": 8, "width": 60, "height": 50, "window": "Desk"})", { 0, 0, 124, 124 }, "Remote" },
    };
    for (const auto& c : cases)
    {
        // A new frame for each case, so no value carries over. It lives on the stack although it
        // becomes the manager's child: a JUCE component takes itself out of its parent when it is
        // destroyed.
        RemoteCtrlComponent r (&console->manager());
        console->manager().addAndMakeVisible (r);
        r.restoreLayout (parse (c.record));
        EXPECT_EQ (r.getBounds(), c.bounds) << c.record;
        EXPECT_EQ (r.saveLayout()["window"].toString(), c.window) << c.record;
        // Resizing never makes it smaller than 20 x 20.
        r.getConstrainer().setBoundsForComponent (&r, { r.getX(), r.getY(), 3, 3 }, false, false, true, true);
        EXPECT_EQ (r.getWidth(), 20);
    }
}

// The frame's menu opens where the right click was (on the frame's edge, where its content does
// not take the click), not below the frame.
TEST_F (Frames, TheMenuOpensAtThePointer)
{
    load (R"({"id": "F00001", "type": 22, "action": "layout", "x": 100, "y": 100, "width": 100, "height": 96})");
    auto* f = console->frameOf<PtzPluginComponent>();
    ASSERT_NE (f, nullptr);
    const juce::Point<int> at { 5, 5 };
    mouse.down (*f, at, juce::ModifierKeys::rightButtonModifier);
    juce::Component* menu = nullptr;
    // The menu is a window of its own on the desktop.
    ASSERT_TRUE (pumpUntil ([&] {
        auto& desktop = juce::Desktop::getInstance();
        // Passes over the window that holds the frame and every other TopLevelWindow, such as
        // dialogs, so what remains visible is the menu. There is no break: with several matches
        // the lowest index would win.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c != f->getTopLevelComponent() && c->isVisible()
                                                    && dynamic_cast<juce::TopLevelWindow*> (c) == nullptr)
                menu = c;
        return menu != nullptr;
    })) << "no menu";
    const auto pointer = f->localPointToGlobal (at);
    const auto corner = menu->getScreenBounds().getTopLeft();
    // The click is 5 pixels below the top of a frame 96 high, so a menu placed under the frame
    // would start about 91 pixels lower, far outside the tolerance of 12.
    EXPECT_LE (std::abs (corner.x - pointer.x), 12) << corner.toString() << " for a click at " << pointer.toString();
    EXPECT_LE (std::abs (corner.y - pointer.y), 12) << corner.toString() << " for a click at " << pointer.toString();
    mouse.up (*f, at);
    // The menu is closed and the messages are pumped here so that it does not outlive the test's
    // console.
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
}

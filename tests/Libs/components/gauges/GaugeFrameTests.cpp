// The gauge frame: building its gauge by mode, its layout entry, mouse, menu and lock, the
// broadcasts it passes on, docking to a video tile, and gauge frames in a layout through the
// tile owner.
#include "GaugeTestSupport.h"

using namespace gaugetest;

namespace
{
// Each test gets a console view with its tile owner, and gauge kinds that record what is done to
// them. Frames come into being in two ways: through the owner, which then keeps them, or by
// looseFrame, where the test holds the frame and hears its messages. A loose frame is a local of
// the test, so it is gone before TearDown takes the view away.
struct GaugeFrame : GaugeGuiTest
{
    void SetUp() override
    {
        GaugeGuiTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before anything is built.
        if (IsSkipped())
            return;
        kinds = std::make_unique<TestKinds>();
        view = std::make_unique<TestConsoleView>();
        owner().addListener(&upward);
        owner().addActionListener(&upward);
    }
    void TearDown() override
    {
        // The view goes first, while the kinds and the listener are still there. Left to the
        // members' own order, upward would be destroyed before the owner it is registered with.
        // After a skipped SetUp both pointers are null and these lines do nothing.
        view = nullptr;
        kinds = nullptr;
        GaugeGuiTest::TearDown();
    }
    PluginManagerComponent& owner() { return view->owner(); }
    // The snapshot may still hold frames that are marked as removed, and the index counts those
    // too.
    GaugeComponent* gauge(int i) { return owner().getGaugesSnapshot()[(size_t) i]; }
    // Null when the frame has no gauge, or when its gauge is a real one and not a TestGauge.
    TestGauge* testGauge(GaugeComponent* f) { return dynamic_cast<TestGauge*>(f->getGauge()); }
    void drop(const juce::var& description, int x, int y)
    {
        owner().itemDropped(juce::DragAndDropTarget::SourceDetails(description, &source, { x, y }));
    }
    // A frame outside a layout, the test hearing its messages.
    std::unique_ptr<GaugeComponent> looseFrame(const char* description)
    {
        // The owner is taken off as a listener so that "DeleteComponent" or "LayoutChanged" ends
        // up in heard and the owner does not act on a frame the test holds. The frame is a child
        // of the owner before its layout is restored, so its bounds and those of the tiles are in
        // the same coordinates.
        auto f = std::make_unique<GaugeComponent>(&owner());
        f->removeListener(&owner());
        f->addListener(&heard);
        owner().addAndMakeVisible(*f);
        f->restoreLayout(parse(description));
        return f;
    }
    // A video tile named "Cam" at the given bounds.
    VideoComponents* addTile(juce::Rectangle<int> bounds)
    {
        // The placeholders are capitals because replace changes every match and minds the case:
        // the keys "x", "width" and "window" stay as they are.
        const auto layout = parse(juce::String(R"({"videoplugins": [{"type": "kavro", "layout": "layout", "window": "Cam", "x": X, "y": Y, "width": W, "height": H}]})")
                                      .replace("X", juce::String(bounds.getX()))
                                      .replace("Y", juce::String(bounds.getY()))
                                      .replace("W", juce::String(bounds.getWidth()))
                                      .replace("H", juce::String(bounds.getHeight())));
        owner().restoreLayout(layout);
        auto* tile = owner().findTile("Cam");
        // Set once more so that the sums in the tests start from exactly these bounds, whatever
        // the restore made of the entry. The result may be null, which callers check first.
        if (tile != nullptr)
            tile->setBounds(bounds);
        return tile;
    }

    std::unique_ptr<TestKinds> kinds;
    std::unique_ptr<TestConsoleView> view;
    // upward hears what the owner passes on; heard gets the messages of loose frames directly.
    Upward upward;
    FrameMessages heard;
    juce::Component source;
};
} // namespace

TEST_F(GaugeFrame, RestoreBuildsTheGaugeOfTheModeAndSizesTheFrame)
{
    // A dropped "GaugePlugin" carries its kind in "mode", a saved "layout" in "currentMode", and
    // any other type falls back to mode 0. A height of 0 or a negative width discards the whole
    // saved size: 80 by 0 for mode 2 becomes its own 50 by 200, while x and y are kept. A mode
    // without a kind gives a square of 50, even where the entry says 300.
    const struct
    {
        const char* description;
        int mode;
        juce::Rectangle<int> bounds;
        bool hasGauge;
        const char* logged;
    } cases[] = {
        { R"({"type": "GaugePlugin", "origin": "GaugePluginComponent", "mode": 2})", 2, { 0, 0, 50, 200 }, true, nullptr },
        { R"({"type": "GaugePlugin", "mode": 1})", 1, { 0, 0, 200, 50 }, true, nullptr },
        { R"({"type": "layout", "currentMode": 2, "x": 10, "y": 20, "width": 80, "height": 0})", 2, { 10, 20, 50, 200 }, true, nullptr },
        { R"({"type": "layout", "currentMode": 0, "x": 10, "y": 20, "width": 80, "height": 60})", 0, { 10, 20, 80, 60 }, true, nullptr },
        { R"({"type": "layout", "currentMode": 5, "x": 3, "y": 4, "width": 300, "height": 300})", 5, { 3, 4, 50, 50 }, false,
          "gauge mode 5 is not a gauge kind" },
        { R"({"type": "GaugePlugin", "mode": 99})", 99, { 0, 0, 50, 50 }, false, "gauge mode 99" },
        { R"({"type": "something"})", 0, { 0, 0, 125, 150 }, true, nullptr },
        { R"({"mode": 2})", 0, { 0, 0, 125, 150 }, true, nullptr },
        { R"({"type": "layout", "currentMode": "two", "x": "1", "width": 90, "height": 90})", 0, { 0, 0, 90, 90 }, true,
          "\"currentMode\" is not a number" },
        { R"({"type": "layout", "currentMode": 0, "width": -40, "height": 90})", 0, { 0, 0, 125, 150 }, true, "is negative" },
    };
    for (const auto& c : cases)
    {
        // Declared before the frame, so it is still the logger when the frame is destroyed at the
        // end of the round.
        LogLines log;
        auto f = looseFrame(c.description);
        EXPECT_EQ(f->getMode(), c.mode) << c.description;
        EXPECT_EQ(f->getBounds(), c.bounds) << c.description;
        EXPECT_EQ(f->getGauge() != nullptr, c.hasGauge) << c.description;
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.all().contains(c.logged)) << c.description << "\n" << log.all();
        }
        // Cases without a gauge skip this block; the hasGauge check above has already covered
        // them.
        if (auto* g = testGauge(f.get()))
        {
            // Built, loaded with the very description, sized, then applied.
            EXPECT_EQ(g->journal.joinIntoString(","), "loadSettings,getDefaultBounds,applySettings") << c.description;
            // Compared as text because two juce::var objects are equal when they are the same
            // object, not when their contents match.
            EXPECT_EQ(juce::JSON::toString(g->loaded), juce::JSON::toString(parse(c.description)));
            EXPECT_EQ(g->getBounds(), f->getLocalBounds()) << "the gauge fills the frame";
            EXPECT_EQ(f->getEditorComponent(), g->page.get());
        }
    }
}

TEST_F(GaugeFrame, AFrameWithoutAGaugeIsABlueSquareAndAnswersNothing)
{
    // Mode 16 has no kind here. The entry gives no size either, so the frame takes the square of
    // 50 used when there is nothing to show.
    auto f = looseFrame(R"({"type": "layout", "id": "empty1", "currentMode": 16, "x": 5, "y": 6})");
    EXPECT_TRUE(f->getGaugeProperty("WindowName").isVoid());
    f->setGaugeProperty("WindowName", "Cam");   // ignored
    EXPECT_EQ(f->getEditorComponent(), nullptr);
    const auto picture = f->createComponentSnapshot(f->getLocalBounds());
    EXPECT_EQ(picture.getPixelAt(25, 25), juce::Colour(0xff0000ffu));
    const auto saved = f->saveLayout();
    // The mode without a kind is written back as it came, so saving a layout does not turn the
    // entry into another gauge. With no gauge there are no gauge keys after the height.
    EXPECT_EQ(juce::JSON::toString(saved, true),
              R"({"id": "empty1", "type": "layout", "currentMode": 16, "x": 5, "y": 6, "width": 50, "height": 50})");

    // A later restore of a kind replaces nothing but the empty frame's look.
    f->restoreLayout(parse(R"({"type": "GaugePlugin", "mode": 0})"));
    ASSERT_NE(f->getGauge(), nullptr);
    auto* first = f->getGauge();
    // The gauge in place is given up when a new one can be built, not before: mode 15 changes
    // nothing, mode 30 does replace it. The settings page has to change along with the gauge, or
    // the frame would offer a page that belongs to a deleted one.
    f->restoreLayout(parse(R"({"type": "GaugePlugin", "mode": 15})"));
    EXPECT_EQ(f->getGauge(), first) << "a mode without a kind keeps the gauge there is";
    EXPECT_EQ(f->getEditorComponent(), testGauge(f.get())->page.get());
    f->restoreLayout(parse(R"({"type": "GaugePlugin", "mode": 30})"));
    EXPECT_NE(f->getGauge(), first);
    EXPECT_EQ(f->getEditorComponent(), nullptr) << "a kind without a page leaves no page of the gauge it replaced";
}

TEST_F(GaugeFrame, TheLayoutEntryHoldsTheFrameAndGaugeKeysAtOneLevelAndRestoresTheSame)
{
    auto f = looseFrame(R"({"type": "layout", "id": "Gx12ab", "currentMode": 0, "x": 40, "y": 50, "width": 125, "height": 150,
                           "window": "Cam", "tracking": true, "varName": "Speed", "minVal": 10.0, "maxVal": 90.0, "Opaqueness": 0.5})");
    const auto saved = f->saveLayout();
    // The frame's keys come first and the gauge's follow in the same object. The text is compared
    // whole, so a change in the order of the keys or in the way numbers are written fails here as
    // well.
    EXPECT_EQ(juce::JSON::toString(saved, true),
              R"({"id": "Gx12ab", "type": "layout", "currentMode": 0, "x": 40, "y": 50, "width": 125, "height": 150, "window": "Cam", )"
              R"("tracking": true, "varName": "Speed", "minVal": 10.0, "maxVal": 90.0, "Opaqueness": 0.5})");
    EXPECT_FALSE(saved.hasProperty("settings"));

    // The pointer is into a temporary string, which lives until the end of this statement;
    // looseFrame has parsed it by then.
    auto again = looseFrame(juce::JSON::toString(saved).toRawUTF8());
    EXPECT_EQ(again->getId(), "Gx12ab");
    EXPECT_EQ(juce::JSON::toString(again->saveLayout()), juce::JSON::toString(saved));

    // A new frame has an id of its own, and a dropped one keeps it.
    GaugeComponent fresh(nullptr), other(nullptr);
    EXPECT_EQ(fresh.getId().length(), 6);
    EXPECT_NE(fresh.getId(), other.getId());
    const auto freshId = fresh.getId();
    // The description of a dropped gauge has no "id", and the missing key must not blank the one
    // the frame made for itself.
    fresh.restoreLayout(parse(R"({"type": "GaugePlugin", "mode": 0})"));
    EXPECT_EQ(fresh.getId(), freshId);
}

TEST_F(GaugeFrame, ClicksDragsAndReleasesSendTheirMessages)
{
    auto f = looseFrame(R"({"type": "layout", "currentMode": 0, "x": 100, "y": 100, "width": 125, "height": 150})");
    ASSERT_TRUE(f->isLocked());

    // A click without movement toggles the selection, no layout change.
    f->mouseDown(mouseEvent(*f, { 10, 10 }, leftButton, { 10, 10 }));
    f->mouseUp(mouseEvent(*f, { 10, 10 }, juce::ModifierKeys(), { 10, 10 }));
    EXPECT_TRUE(f->isSelected());
    EXPECT_EQ(heard.types().joinIntoString(","), "SelectComponent");
    f->mouseDown(mouseEvent(*f, { 10, 10 }, leftButton, { 10, 10 }));
    f->mouseUp(mouseEvent(*f, { 10, 10 }, juce::ModifierKeys(), { 10, 10 }));
    EXPECT_FALSE(f->isSelected());

    // Locked: a drag does not move the frame, but selects it once.
    heard.messages.clear();
    // These events carry the point where the button went down, which is all a drag needs here. The
    // second drag finds the frame already selected, so the list below holds one "SelectComponent".
    f->mouseDrag(mouseEvent(*f, { 40, 30 }, leftButton, { 10, 10 }));
    f->mouseDrag(mouseEvent(*f, { 45, 35 }, leftButton, { 10, 10 }));
    EXPECT_EQ(f->getPosition(), juce::Point<int>(100, 100));
    EXPECT_TRUE(f->isSelected());
    // A release after a drag reports a layout change and leaves the selection alone, even though
    // the locked frame has not moved; after a plain click it toggles the selection instead.
    f->mouseUp(mouseEvent(*f, { 45, 35 }, juce::ModifierKeys(), { 10, 10 }));
    EXPECT_EQ(heard.types().joinIntoString(","), "SelectComponent,LayoutChanged");
    for (const auto& m : heard.messages)
        EXPECT_EQ(m["origin"], juce::var("GaugeComponent"));

    // Unlocked: the frame moves with the mouse.
    f->setLocked(false);
    f->mouseDown(mouseEvent(*f, { 10, 10 }, leftButton, { 10, 10 }));
    f->mouseDrag(mouseEvent(*f, { 40, 30 }, leftButton, { 10, 10 }));
    // The mouse is 30 right and 20 below the point where it went down, so the frame goes from
    // (100, 100) to (130, 120).
    EXPECT_EQ(f->getPosition(), juce::Point<int>(130, 120));
}

TEST_F(GaugeFrame, TheMenuLocksDeletesAndOpensTheSettings)
{
    auto f = looseFrame(R"({"type": "layout", "currentMode": 0, "x": 10, "y": 10, "width": 125, "height": 150})");
    // Writes a menu as one line, each item as its id, its text and its state, so a single
    // comparison covers order, ids, greying and ticks. The ids are the numbers handleMenuResult
    // takes.
    auto itemsOf = [](const juce::PopupMenu& menu) {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            items.add(juce::String(item.itemID) + " " + item.text + (item.isEnabled ? "" : " (greyed)") + (item.isTicked ? " (ticked)" : ""));
        }
        return items.joinIntoString(", ");
    };
    EXPECT_EQ(itemsOf(f->buildMenu()), "3 Locked (ticked), 1 Settings, 2 Delete (greyed)");

    f->handleMenuResult(3);
    EXPECT_FALSE(f->isLocked());
    EXPECT_EQ(itemsOf(f->buildMenu()), "3 Locked, 1 Settings, 2 Delete");
    // Unlocked, the gauge's controls take no clicks: the frame is moved instead.
    bool self = true, children = true;
    f->getGauge()->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    f->handleMenuResult(3);
    // Locked again, the gauge itself still lets clicks through to the frame, which needs them for
    // its selection, while the controls inside the gauge get theirs.
    f->getGauge()->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);

    // The frame does no more than ask: it sends the message and lives on until its listener acts.
    // The lock greys the item in the menu; this call sends the message whatever the lock.
    f->handleMenuResult(2);
    EXPECT_EQ(heard.types().joinIntoString(","), "DeleteComponent");

    heard.messages.clear();
    f->handleMenuResult(1);
    EXPECT_EQ(heard.types().joinIntoString(","), "LayoutChanged") << "sent before the dialog opens";
    auto* g = testGauge(f.get());
    ASSERT_EQ(g->journal[g->journal.size() - 1], "openSettingsDialog");
    ASSERT_NE(g->window, nullptr);
    // Closing a modal window delivers its result through the message loop, so the settings are
    // applied after this call returns and the test has to pump messages to see it.
    g->window->exitModalState(0);
    ASSERT_TRUE(pumpUntil([&] { return g->journal[g->journal.size() - 1] == "applySettings"; }));
}

TEST_F(GaugeFrame, BroadcastsReachTheGaugeOnlyWhenTheyAreMeantForIt)
{
    auto f = looseFrame(R"({"type": "layout", "id": "frame1", "currentMode": 0})");
    auto* g = testGauge(f.get());
    // An answer goes through when its origin, its action and its "pid" all fit, the last being
    // this frame's id. Server updates go to every frame. A camera selection needs a "pid" that is
    // not empty. What a gauge frame sent itself is dropped, and so is text that is not a JSON
    // object.
    const struct
    {
        const char* message;
        bool forwarded;
    } cases[] = {
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_server_details_full", "pid": "frame1"})", true },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_server_details_full", "pid": "other"})", false },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteTree", "action": "get_server_details_full", "pid": "frame1"})", false },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_camera", "pid": "frame1"})", false },
        { R"({"type": "SiteDatabase", "origin": "SiteTree", "action": "server_update", "id": "s1"})", true },
        { R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "set_camera_selection", "pid": "t1", "id": "s1"})", true },
        { R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "set_camera_selection", "pid": "", "id": "s1"})", false },
        { R"({"type": "SiteDatabase", "origin": "GaugeComponent", "action": "server_update"})", false },
        { R"({"type": "SelectionChange", "origin": "StreamVideo", "action": "cameraSelect"})", false },
        { "not json at all", false },
        { "[1, 2]", false },
    };
    for (const auto& c : cases)
    {
        g->messages.clear();
        f->actionListenerCallback(c.message);
        // Stops the test on a wrong count, because the next step reads the first message.
        ASSERT_EQ(g->messages.size(), c.forwarded ? 1 : 0) << c.message;
        if (c.forwarded)
        {
            EXPECT_EQ(g->messages[0], juce::String(c.message)) << "the text goes on as it came";
        }
    }

    // The layout lock reaches the frame, unless another frame sent it.
    f->actionListenerCallback(R"({"type": "LayoutChanged", "origin": "MainContentComponent", "action": "lock", "mode": false})");
    EXPECT_FALSE(f->isLocked());
    f->actionListenerCallback(R"({"type": "LayoutChanged", "origin": "GaugeComponent", "action": "lock", "mode": true})");
    EXPECT_FALSE(f->isLocked());
    f->actionListenerCallback(R"({"type": "LayoutChanged", "origin": "PluginManagerComponent", "action": "lock", "mode": true})");
    EXPECT_TRUE(f->isLocked());
}

TEST_F(GaugeFrame, ADockedFrameFollowsItsTileInProportion)
{
    // The tile has to be there before the frame, which looks for the window "Cam" while its layout
    // is restored.
    auto* tile = addTile({ 100, 50, 400, 300 });
    ASSERT_NE(tile, nullptr);
    LogLines log;
    auto f = looseFrame(R"({"type": "layout", "currentMode": 0, "x": 150, "y": 80, "width": 150, "height": 90,
                           "window": "Cam", "tracking": true})");
    EXPECT_EQ(f->getDockPercentages().width, 38) << "37.5 rounds to the even 38";
    EXPECT_EQ(f->getDockPercentages().x, 12) << "12.5 rounds to 12";
    EXPECT_EQ(f->getDockPercentages().height, 30);
    EXPECT_EQ(f->getDockPercentages().y, 10);
    // The log line gives width, height, x and y in that order.
    EXPECT_GE(log.count("38 30 12 10"), 1);

    tile->setBounds(100, 50, 800, 300);
    // The new place comes from the whole percentages: 12% and 38% of 800 are 96 and 304. The
    // height of the tile is unchanged, so y and height come out as they were.
    EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(100 + 96, 50 + 30, 304, 90));
    EXPECT_EQ(f->getDockPercentages().width, 38) << "a move by the tile keeps the proportions";
    EXPECT_EQ(f->getDockPercentages().x, 12);

    // A tile without area is not divided by.
    tile->setBounds(100, 50, 0, 0);
    EXPECT_EQ(f->getDockPercentages().width, 38);

    // Another window name, "Global", or tracking off: the frame stays where it is.
    for (const char* entry : { R"({"type": "layout", "currentMode": 0, "x": 150, "y": 80, "width": 150, "height": 90, "window": "Cam", "tracking": false})",
                               R"({"type": "layout", "currentMode": 0, "x": 150, "y": 80, "width": 150, "height": 90, "window": "Global", "tracking": true})",
                               R"({"type": "layout", "currentMode": 0, "x": 150, "y": 80, "width": 150, "height": 90, "window": "Nowhere", "tracking": true})" })
    {
        // The tile goes back to its first bounds before each frame is made. The move after that
        // changes both its corner and its size, so a frame that followed in either way would be
        // seen.
        tile->setBounds(100, 50, 400, 300);
        auto loose = looseFrame(entry);
        tile->setBounds(0, 0, 700, 500);
        EXPECT_EQ(loose->getBounds(), juce::Rectangle<int>(150, 80, 150, 90)) << entry;
    }
}

TEST_F(GaugeFrame, AFrameLeavesItsTileWhenItGoesEvenAfterItsWindowChanged)
{
    auto* tile = addTile({ 0, 0, 400, 400 });
    ASSERT_NE(tile, nullptr);
    auto f = looseFrame(R"({"type": "layout", "currentMode": 0, "x": 20, "y": 20, "width": 100, "height": 100, "window": "Cam", "tracking": true})");
    tile->setBounds(0, 0, 800, 800);
    // 20 of 400 is 5% and 100 of 400 is 25%, so at 800 the frame is at 40 and 200 wide. This shows
    // that it is docked before the rest of the test relies on it.
    EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(40, 40, 200, 200));

    // The window name changes without the settings being applied (the dialog writes it live):
    // the frame still leaves the tile it follows.
    f->setGaugeProperty("WindowName", "Elsewhere");
    f = nullptr;
    tile->setBounds(0, 0, 400, 400);   // would call the deleted frame

    // The menu's "Settings" and "Delete" leave the tile too.
    auto g = looseFrame(R"({"type": "layout", "currentMode": 0, "x": 10, "y": 10, "width": 100, "height": 100, "window": "Cam", "tracking": true})");
    // The test's pointer keeps this frame alive, so its unchanged bounds show that "Delete" let go
    // of the tile at once and did not wait for the destructor.
    g->handleMenuResult(2);
    tile->setBounds(0, 0, 800, 600);
    EXPECT_EQ(g->getBounds(), juce::Rectangle<int>(10, 10, 100, 100));
}

TEST_F(GaugeFrame, TheTileOwnerMakesSavesAndRemovesGaugeFrames)
{
    view->setBounds(0, 0, 800, 600);
    drop(parse(R"({"type": "GaugePlugin", "origin": "GaugePluginComponent", "mode": 2})"), 300, 200);
    ASSERT_EQ(owner().getGaugesSnapshot().size(), 1u);
    auto* dropped = gauge(0);
    EXPECT_EQ(dropped->getBounds(), juce::Rectangle<int>(300, 200, 50, 200)) << "top-left at the drop point";
    EXPECT_TRUE(dropped->isSelected());
    EXPECT_FALSE(dropped->isLocked());
    EXPECT_TRUE(dropped->isVisible());
    EXPECT_EQ(dropped->getParentComponent(), &owner());
    EXPECT_TRUE(dropped->isAlwaysOnTop()) << "above the video tiles";
    EXPECT_EQ(upward.count("LayoutChanged"), 1);

    // A gauge dropped on a video tile comes back as "itemDropped": centred on the point.
    dropped->gaugeMessage(parse(R"({"type": "itemDropped", "origin": "StreamVideo", "action": "GaugePlugin", "X": "400", "Y": "300",
                                    "description": {"type": "GaugePlugin", "mode": 0}})"));
    ASSERT_EQ(owner().getGaugesSnapshot().size(), 2u);
    EXPECT_EQ(gauge(1)->getBounds(), juce::Rectangle<int>(400 - 62, 300 - 75, 125, 150));
    EXPECT_TRUE(gauge(1)->isSelected());
    EXPECT_FALSE(dropped->isSelected()) << "one item is selected";

    // Broadcasts of the owner reach the frames.
    owner().actionListenerCallback(R"({"type": "SiteDatabase", "origin": "SiteTree", "action": "server_update", "id": "s"})");
    // The owner passes broadcasts on through the message loop, so the frame has the message after
    // some pumping and not at once.
    EXPECT_TRUE(pumpUntil([&] { return testGauge(dropped)->messages.size() == 1; }));

    // Saved with the layout, restored locked, restoring twice makes no extra frames.
    juce::var layout;
    view->saveState(layout);
    ASSERT_EQ(layout["gaugeplugins"].size(), 2);
    EXPECT_EQ(layout["gaugeplugins"][0]["currentMode"], juce::var(2));
    // Loading marks the frames of the layout before as removed and makes new ones, so dropped and
    // other pointers taken earlier are not used from here on.
    view->loadState(layout);
    view->loadState(layout);
    juce::var again;
    view->saveState(again);
    EXPECT_EQ(juce::JSON::toString(again["gaugeplugins"]), juce::JSON::toString(layout["gaugeplugins"]));
    // Removed frames stay in the snapshot until deleteRemovedItems runs, so its size says nothing
    // yet and the live ones are counted.
    int live = 0;
    for (auto* g : owner().getGaugesSnapshot())
        if (! g->isRemoved())
        {
            ++live;
            EXPECT_TRUE(g->isLocked());
        }
    EXPECT_EQ(live, 2);
    owner().deleteRemovedItems();
    EXPECT_EQ(owner().getGaugesSnapshot().size(), 2u);

    // "Delete" removes a frame a little later; it is no longer saved.
    auto* victim = gauge(0);
    victim->setLocked(false);
    victim->handleMenuResult(2);
    EXPECT_FALSE(victim->isRemoved()) << "never removed inside its own call";
    // The mark alone does not free the frame, which is why victim can still be asked here and
    // below. It is gone after deleteRemovedItems.
    ASSERT_TRUE(pumpUntil([&] { return victim->isRemoved(); }));
    EXPECT_FALSE(victim->isVisible());
    juce::var afterDelete;
    view->saveState(afterDelete);
    EXPECT_EQ(afterDelete["gaugeplugins"].size(), 1);
    owner().deleteRemovedItems();
    EXPECT_EQ(owner().getGaugesSnapshot().size(), 1u);
}

// A layout of thirty street maps among other gauges: the view makes the first eight and every
// other gauge, says so on the layout and in the log, and writes all thirty back with the layout,
// so that nothing of it is lost. A street map dropped on the view while it has eight is refused
// in words, other gauges are not, and once one of the eight goes a map may be dropped again.
TEST_F(GaugeFrame, AViewMakesAtMostEightStreetMapsSaysSoAndKeepsTheRestInTheLayout)
{
    view->setBounds(0, 0, 800, 600);
    // Nothing listens there: the maps' tile requests are refused at once.
    const juce::String server = "http://127.0.0.1:" + juce::String(testsupport::freeLoopbackPort());
    const auto mapEntry = [&](int i) {
        return parse(juce::String(R"({"type": "layout", "id": "map)") + juce::String(i) + R"(", "currentMode": 17, "x": )"
                     + juce::String(i * 10) + R"(, "y": 0, "width": 40, "height": 30, "server_address": ")" + server
                     + R"(", "server_path": "p)" + juce::String(i) + R"("})");
    };
    // Live street maps by id, in the order of the snapshot; frames marked as removed do not count
    // towards the eight.
    const auto streetMaps = [&] {
        juce::StringArray ids;
        for (auto* g : owner().getGaugesSnapshot())
            if (! g->isRemoved() && g->getMode() == GaugeComponent::streetMapMode)
                ids.add(g->getId());
        return ids;
    };
    juce::Array<juce::var> entries;
    for (int i = 0; i < 30; ++i)
    {
        entries.add(mapEntry(i));
        // True for 5, 15 and 25, so three dials join the thirty maps and make 33 entries. The
        // first stands among the eight maps that are shown, the other two after them, where a
        // loader that stopped at the limit would lose them.
        if (i % 10 == 5)
            entries.add(parse(R"({"type": "layout", "id": "dial)" + juce::String(i) + R"(", "currentMode": 0, "x": 0, "y": 300, "width": 90, "height": 90})"));
    }
    auto* layout = new juce::DynamicObject();
    // Setting the property copies the array, so shortening entries further down leaves this layout
    // as it is. The object is counted by reference and goes with the last juce::var that holds it.
    layout->setProperty("gaugeplugins", entries);

    LogLines log;
    view->loadState(juce::var(layout));
    EXPECT_EQ(streetMaps(), juce::StringArray({ "map0", "map1", "map2", "map3", "map4", "map5", "map6", "map7" }));
    EXPECT_EQ(owner().getGaugesSnapshot().size(), 8u + 3u) << "every other gauge is made";
    EXPECT_TRUE(log.all().contains("Layout: 30 street maps, of which this view shows the first 8")) << log.all();
    const auto notice = owner().getStreetMapNotice();
    EXPECT_TRUE(notice.contains("30 street maps") && notice.contains("first 8") && notice.contains("other 22")) << notice;

    juce::var saved;
    view->saveState(saved);
    ASSERT_EQ(saved["gaugeplugins"].size(), 33);
    juce::StringArray savedMaps;
    for (const auto& entry : *saved["gaugeplugins"].getArray())
        if ((int) entry["currentMode"] == GaugeComponent::streetMapMode)
            savedMaps.add(entry["id"].toString());
    // The order in the saved layout is not what is tested, so both lists are sorted the same way.
    // As text "map10" comes before "map2", which does no harm when both sides do it.
    savedMaps.sort(true);
    juce::StringArray allMaps;
    for (int i = 0; i < 30; ++i)
        allMaps.add("map" + juce::String(i));
    allMaps.sort(true);
    EXPECT_EQ(savedMaps, allMaps);
    // The saved layout reads back the same.
    view->loadState(saved);
    EXPECT_EQ(streetMaps().size(), 8);
    juce::var again;
    view->saveState(again);
    EXPECT_EQ(again["gaugeplugins"].size(), 33);
    // Clears out the frames of the earlier load, so that front() below is a live one and the count
    // of 8 + 3 + 1 holds.
    owner().deleteRemovedItems();

    // Drops while the view has eight: a map is refused, a dial is not; after a map goes, a map
    // may come.
    const auto dropMap = [&] { drop(parse(R"({"type": "GaugePlugin", "origin": "GaugePluginComponent", "mode": 17})"), 500, 300); };
    dropMap();
    EXPECT_EQ(streetMaps().size(), 8);
    EXPECT_TRUE(owner().getStreetMapNotice().contains("No street map added")) << owner().getStreetMapNotice();
    EXPECT_TRUE(log.all().contains("Layout: a street map is not added"));
    auto* aMap = owner().getGaugesSnapshot().front();
    // The same refusal on the other way in, a drop on a video tile that a frame passes up to the
    // owner.
    aMap->gaugeMessage(parse(R"({"type": "itemDropped", "origin": "StreamVideo", "action": "GaugePlugin", "X": "400", "Y": "300",
                                "description": {"type": "GaugePlugin", "mode": 17}})"));
    EXPECT_EQ(streetMaps().size(), 8);
    drop(parse(R"({"type": "GaugePlugin", "origin": "GaugePluginComponent", "mode": 0})"), 500, 300);
    EXPECT_EQ(owner().getGaugesSnapshot().size(), 8u + 3u + 1u);
    // Removing marks the frame and makes room for a map at once. The object is still there, as its
    // id is asked for below, and that id must not be among the eight.
    owner().removeTile(aMap);
    dropMap();
    EXPECT_EQ(streetMaps().size(), 8);
    EXPECT_FALSE(streetMaps().contains(aMap->getId()));

    // A layout within the number is made whole, and the notice goes.
    entries.removeRange(8, entries.size());
    auto* small = new juce::DynamicObject();
    small->setProperty("gaugeplugins", entries);
    view->loadState(juce::var(small));
    EXPECT_EQ(streetMaps().size(), 7);
    EXPECT_EQ(owner().getStreetMapNotice(), "");
}

TEST_F(GaugeFrame, ADroppedScriptGaugeStaysInsideTheLayoutWithItsButtonAndSaysWhyItIsDeadUntilLocked)
{
    // The real script gauge (600 by 400, its button at the bottom right) in an 800 by 600 layout.
    kinds = nullptr;
    // The old object is released in a statement of its own, because a plain assignment would build
    // the new one before destroying the old. With an empty list none of the kinds is replaced and
    // the real gauges are built.
    kinds = std::make_unique<TestKinds>(std::vector<int> {});
    auto tileDrop = [&](int x, int y) {
        owner().handleTileMessage(parse(juce::String(R"({"type": "itemDropped", "origin": "StreamVideo", "action": "GaugePlugin",
                                                         "X": "XX", "Y": "YY", "description": {"type": "GaugePlugin", "mode": 13}})")
                                            .replace("XX", juce::String(x))
                                            .replace("YY", juce::String(y))));
    };
    auto paletteDrop = [&](int x, int y) { drop(parse(R"({"type": "GaugePlugin", "origin": "GaugePluginComponent", "mode": 13})"), x, y); };
    // A drop on a tile centres the frame, a drop on the layout puts its corner at the point, and
    // then it is pushed back inside. At (600, 300) the centred corner is (300, 100), but 800 - 600
    // leaves at most 200 for x, hence (200, 100). At (10, 10) it would be (-290, -190), which
    // becomes (0, 0). From (100, 100) the frame ends at (700, 500) and stays where it was dropped.
    const struct
    {
        const char* what;
        std::function<void(int, int)> dropAt;
        int x, y;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "on a tile, right of the middle", tileDrop, 600, 300, { 200, 100, 600, 400 } },
        { "on a tile, in the bottom right corner", tileDrop, 790, 590, { 200, 200, 600, 400 } },
        { "on a tile, near the top left", tileDrop, 10, 10, { 0, 0, 600, 400 } },
        { "on the layout, right of the middle", paletteDrop, 500, 350, { 200, 200, 600, 400 } },
        { "on the layout, in the middle", paletteDrop, 100, 100, { 100, 100, 600, 400 } },
    };
    // A frame larger than the layout is cut to it.
    view->setBounds(0, 0, 500, 300);
    tileDrop(250, 150);
    ASSERT_EQ(owner().getGaugesSnapshot().size(), 1u);
    EXPECT_EQ(gauge(0)->getBounds(), juce::Rectangle<int>(0, 0, 500, 300));

    view->setBounds(0, 0, 800, 600);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        c.dropAt(c.x, c.y);
        // One frame came from the small layout above and none is removed, so round i has i + 2
        // frames and the newest is at i + 1.
        ASSERT_EQ(owner().getGaugesSnapshot().size(), i + 2) << c.what;
        auto* frame = gauge((int) i + 1);
        EXPECT_EQ(frame->getBounds(), c.bounds) << c.what;
        juce::Component* button = nullptr;
        // A std::function because the search calls itself, which a lambda held in an auto variable
        // cannot do by name. The button may lie at any depth inside the frame.
        std::function<void(juce::Component&)> find = [&](juce::Component& parent) {
            for (auto* child : parent.getChildren())
            {
                if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == "Save & Restart")
                    button = b;
                find(*child);
            }
        };
        find(*frame);
        ASSERT_NE(button, nullptr) << c.what;
        // A component's bounds are relative to its parent, so they are converted from there to the
        // owner's coordinates before the comparison with the layout's area.
        const auto place = owner().getLocalArea(button->getParentComponent(), button->getBounds());
        EXPECT_TRUE(owner().getLocalBounds().contains(place)) << c.what << ": the button at " << place.toString();
        EXPECT_FALSE(frame->isLocked()) << c.what;
        // The text has to name "Locked", the menu item that brings the gauge's controls to life,
        // since an unlocked gauge lets every click through to its frame.
        EXPECT_TRUE(frame->getTooltip().contains("Locked")) << c.what << ": an unlocked frame tells how to use its gauge";
        frame->setLocked(true);
        EXPECT_TRUE(frame->getTooltip().isEmpty()) << c.what << ": a locked gauge's own controls speak for themselves";
    }
}

/*
 * Exercises single video tiles: a JSON layout entry is loaded through a viewport, the resulting
 * tile is driven by menu ids, broadcast text or timeline clicks, and the outcome is read from the
 * tile or from the recording view in `views`. The first tile a test makes has its view at
 * views[0]. Passed-on messages, button clicks and dialogs complete on the message loop, so those
 * tests pump it before checking. The timeline arithmetic is checked with plain numbers and needs
 * no tile.
 */
#include "LayoutTestSupport.h"
#include "PluginManagerComponent.h"
#include "TimelineBarComponent.h"
#include "VideoEditComponent.h"
#include "ViewportComponent.h"

namespace
{
// Gives each test its own 800 by 600 viewport, the size a tile takes when it goes full screen.
struct VideoTile : GuiTest
{
    void SetUp() override
    {
        GuiTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it has to be asked
        // for here before any component is made.
        if (IsSkipped())
            return;
        viewport = std::make_unique<ViewportComponent>(1);
        viewport->setBounds(0, 0, 800, 600);
    }
    void TearDown() override
    {
        // The viewport goes before the base tears down, so its tiles are not left alive while the
        // support they use is taken apart.
        viewport = nullptr;
        GuiTest::TearDown();
    }
    // Wraps one entry in a videoplugins list, loads it and returns the last tile of the owner. The
    // viewport keeps ownership, so the reference is good only while that tile exists.
    VideoViewComponent& restore(const char* entry)
    {
        viewport->loadState(parse((juce::String(R"({"videoplugins": [)") + entry + "]}").toRawUTF8()));
        return *dynamic_cast<VideoViewComponent*>(viewport->getPluginManager().getTilesSnapshot().back());
    }
    std::unique_ptr<ViewportComponent> viewport;
};

// Flattens a menu to its texts, with "-" for a separator, so one comparison covers wording, order
// and grouping.
juce::StringArray menuTexts(juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.add(it.getItem().isSeparator ? juce::String("-") : it.getItem().text);
    return texts;
}
} // namespace

// The tile writes its own keys and the view adds its own, here "mode", so both parts must survive
// a load followed by a save.
TEST_F(VideoTile, LayoutRecordRoundTripsWithTheViewsKeys)
{
    auto& tile = restore(R"({"type": "kavro", "id": "AbC123", "window": "Gate", "layout": "layout",
                             "x": 12, "y": 34, "width": 320, "height": 240, "fullscreen": false, "displayTimeline": false, "mode": 3})");
    EXPECT_EQ(tile.getBounds(), juce::Rectangle<int>(12, 34, 320, 240));
    EXPECT_TRUE(tile.isLocked());
    EXPECT_FALSE(tile.isSelected()) << "only Main or a full-screen tile is selected on restore";
    EXPECT_EQ(tile.getId(), "AbC123");
    juce::var record;
    tile.getLayout(record);
    // Compared as text, so key order counts too: the entry was loaded with type before id, but the
    // record is written with id, window and type first.
    EXPECT_EQ(juce::JSON::toString(record, true),
              R"({"id": "AbC123", "window": "Gate", "type": "kavro", "layout": "layout", "x": 12, "y": 34, "width": 320, )"
              R"("height": 240, "fullscreen": false, "displayTimeline": false, "mode": 3})");
}

// The "layout" key decides whether bounds are applied. Without it the tile stays at 5, 5 with size
// 200 by 100, while the view still receives mode 5.
TEST_F(VideoTile, ARecordWithoutTheLayoutKeyOnlyRestoresTheView)
{
    auto& tile = restore(R"({"type": "kavro", "window": "Main", "layout": "layout", "x": 5, "y": 5, "width": 200, "height": 100})");
    tile.setLayout(parse(R"({"x": 400, "y": 400, "width": 50, "height": 50, "mode": 5})"));
    EXPECT_EQ(tile.getBounds(), juce::Rectangle<int>(5, 5, 200, 100));
    EXPECT_EQ(views[0]->restored["mode"], juce::var(5));
}

// Positions of the wrong type fall back to 0, and sizes of 0 and -40 are both raised to 20. A text
// is not taken as true for fullscreen, and a number does not hide the timeline.
TEST_F(VideoTile, ZeroSizedAndWrongTypedBoundsGiveAUsableTile)
{
    auto& tile = restore(R"({"type": "kavro", "window": "Main", "layout": "layout", "x": "a", "y": [], "width": 0, "height": -40,
                             "fullscreen": "yes", "displayTimeline": 3})");
    EXPECT_EQ(tile.getBounds(), juce::Rectangle<int>(0, 0, 20, 20));
    EXPECT_FALSE(tile.isFullscreen());
    EXPECT_TRUE(tile.isTimelineShown());
}

TEST_F(VideoTile, TheTimelineTakesTheBottomThirtyPixelsWhenShown)
{
    auto& tile = restore(R"({"type": "kavro", "window": "Main", "layout": "layout", "x": 0, "y": 0, "width": 300, "height": 200})");
    // With no displayTimeline key the bar is shown: of 200 pixels the view gets 200 - 30 = 170,
    // and the bar starts at y 170.
    EXPECT_EQ(tile.getView()->getBounds(), juce::Rectangle<int>(0, 0, 300, 170));
    EXPECT_EQ(tile.getTimeline()->getBounds(), juce::Rectangle<int>(0, 170, 300, 30));
    // Item 6 toggles the timeline; hiding it must give its 30 pixels back to the view.
    tile.handleMenu(6);
    EXPECT_FALSE(tile.isTimelineShown());
    EXPECT_EQ(tile.getView()->getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
}

// The view takes the mouse when the tile is locked or full screen; otherwise the tile keeps it so
// that it can be dragged. Item 3 toggles the lock and item 1 full screen.
TEST_F(VideoTile, LockingAndFullScreenDecideWhoTakesTheClicks)
{
    auto& tile = restore(R"({"type": "kavro", "window": "Main", "layout": "layout", "x": 0, "y": 0, "width": 300, "height": 200})");
    EXPECT_TRUE(tile.isLocked());
    EXPECT_TRUE(views[0]->interactive);
    tile.handleMenu(3);
    EXPECT_FALSE(tile.isLocked());
    EXPECT_FALSE(views[0]->interactive);
    tile.handleMenu(1);
    EXPECT_TRUE(tile.isFullscreen());
    EXPECT_EQ(tile.getBounds(), juce::Rectangle<int>(0, 0, 800, 600));
    EXPECT_TRUE(views[0]->interactive);
    // Full screen, the view takes clicks and drags whatever the layout's lock says (the palette
    // opening and closing locks and unlocks the layout).
    for (const bool lock : { true, false, true })
    {
        tile.setLocked(lock);
        EXPECT_FALSE(tile.isLocked()) << "a full-screen tile is never locked";
        EXPECT_TRUE(views[0]->interactive) << "full screen, lock " << lock;
    }
    // The last pass of the loop asked for a lock, yet the tile comes out unlocked: a lock
    // requested in full screen is not kept for later.
    tile.handleMenu(1);
    EXPECT_FALSE(tile.isFullscreen());
    EXPECT_FALSE(views[0]->interactive) << "out of full screen and unlocked, the tile is dragged";
    tile.setLocked(true);
    // Id 40 is none of the tile's own items, so it is handed on unchanged.
    tile.handleMenu(40);
    EXPECT_EQ(views[0]->toggled, 40) << "the view's own items go to the view";
}

TEST_F(VideoTile, TheFirstTileDroppedFillsTheLayoutAndTakesDrags)
{
    auto& owner = viewport->getPluginManager();
    juce::Component source;
    // The drop point does not matter for the first tile, which fills the owner instead of being
    // placed around 300, 300.
    owner.itemDropped({ parse(R"({"type": "CameraItem", "origin": "SiteTreeComponent"})"), &source, { 300, 300 } });
    auto* tile = dynamic_cast<VideoViewComponent*>(owner.getTilesSnapshot()[0]);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->isFullscreen());
    EXPECT_TRUE(views[0]->interactive) << "a box drag zooms instead of the release re-centring the camera";
}

TEST_F(VideoTile, ThePropertiesMenuFollowsTheTileAndItsWindow)
{
    auto& tile = restore(R"({"type": "kavro", "window": "Gate", "layout": "layout", "x": 0, "y": 0, "width": 300, "height": 200})");
    auto menu = tile.buildPropertiesMenu();
    EXPECT_EQ(menuTexts(menu), juce::StringArray({ "Name: Gate", "Properties", "-", "Fullscreen", "-", "Locked", "-",
                                                   "Display Timeline", "View item", "-", "Delete" }));

    // A desktop window's viewport offers no full screen and ignores the layout's flag.
    ViewportComponent desktop(0, 1);
    desktop.setBounds(0, 0, 640, 480);
    desktop.loadState(parse(R"({"videoplugins": [{"type": "kavro", "window": "D", "layout": "layout", "fullscreen": true,
                                                  "x": 0, "y": 0, "width": 100, "height": 100}]})"));
    auto* other = dynamic_cast<VideoViewComponent*>(desktop.getPluginManager().getTilesSnapshot().back());
    EXPECT_FALSE(other->isFullscreen());
    auto desktopMenu = other->buildPropertiesMenu();
    EXPECT_FALSE(menuTexts(desktopMenu).contains("Fullscreen"));
}

// Each row gives a message, the tile's state and whether its view should hear it. A pid matches as
// the whole id or as the id followed by "#" and a suffix, so "P1#3" reaches P1 and "P1X#3" does
// not.
TEST_F(VideoTile, RoutingOfBroadcastMessages)
{
    auto& tile = restore(R"({"type": "kavro", "window": "Gate", "id": "P1", "layout": "layout", "x": 0, "y": 0, "width": 300, "height": 200})");
    auto* view = views[0];
    const struct
    {
        const char* message;
        bool selected;
        int timeLock;
        bool passedOn;
    } cases[] = {
        { R"({"type": "SelectionChange", "origin": "SiteTreeComponent", "action": "cam_select"})", false, 1, false },
        { R"({"type": "SelectionChange", "origin": "SiteTreeComponent", "action": "cam_select"})", true, 1, true },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "P1"})", false, 1, true },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "other"})", false, 1, false },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "P1#3"})", false, 1, true },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "P1X#3"})", false, 1, false },
        { R"({"type": "SelectionChange", "origin": "SiteTreeComponent", "action": "disconnect"})", false, 1, true },
        { R"({"type": "TimelineBarControlModeChange", "origin": "StreamVideo"})", false, 1, true },
        { R"({"type": "ScriptChange", "origin": "Script", "action": "cameraSelect", "name": "Gate"})", false, 1, true },
        { R"({"type": "ScriptChange", "origin": "Script", "action": "cameraSelect", "name": "Elsewhere"})", false, 1, false },
        { R"({"type": "ControlModeChange", "origin": "GotoControlComponent", "action": "change"})", false, 1, true },
        { R"({"type": "ControlModeChange", "origin": "GotoControlComponent", "action": "change"})", false, 0, false },
        { R"({"type": "ControlModeChange", "origin": "PlaybackComponent", "action": "change", "param": {"type": 0}})", false, 1, true },
        { R"({"type": "ControlModeChange", "origin": "PlaybackComponent", "action": "change", "param": {"type": 2}})", false, 1, false },
        { R"({"type": "ControlModeChange", "origin": "VideoViewComponent", "action": "change", "param": {"type": 0}})", true, 1, false },
    };
    for (const auto& c : cases)
    {
        // One tile serves all rows, so selection, time lock and the heard list are set afresh;
        // otherwise a row would depend on the one before it.
        tile.setSelected(c.selected);
        tile.setTimeLock(c.timeLock);
        view->heard.clear();
        tile.actionListenerCallback(juce::JSON::toString(parse(c.message)));
        // An expected message ends the wait as soon as it arrives, with 2000 as the limit. A
        // message that must not arrive can only be waited out, so those rows use a short 50.
        pumpUntil([&] { return ! view->heard.isEmpty(); }, c.passedOn ? 2000 : 50);
        EXPECT_EQ(view->heard.size(), c.passedOn ? 1 : 0) << c.message << " selected " << c.selected;
    }

    // An event selection under time lock becomes a goto for every locked tile.
    view->heard.clear();
    // Unselected on purpose: the tile can then react only because of its time lock, not because
    // the selection is addressed to it.
    tile.setSelected(false);
    tile.setTimeLock(1);
    tile.actionListenerCallback(R"({"type": "SelectionChange", "origin": "EventsComponent", "action": "event_select", "utc": 1700000000})");
    pumpUntil([&] { return ! view->heard.isEmpty(); });
    ASSERT_EQ(view->heard.size(), 1);
    // The view gets a rewritten message, not the original: the origin becomes the goto control and
    // the event's utc moves into param.
    const auto go = juce::JSON::parse(view->heard[0]);
    EXPECT_EQ(go["origin"], juce::var("GotoControlComponent"));
    EXPECT_EQ(go["param"]["utc"], juce::var(1700000000));
    EXPECT_EQ(go["param"]["timelock"], juce::var(1));

    // Another tile's announcement takes the selection away.
    tile.setSelected(true);
    // The sender's windowName differs from this tile's "Gate", which is what clears the selection.
    // The change happens within the call, so nothing is pumped.
    tile.actionListenerCallback(R"({"type": "StreamVideo", "origin": "StreamVideo", "action": "change", "windowName": "Other"})");
    EXPECT_FALSE(tile.isSelected());
}

// Uses the static functions alone, so it runs without the GUI fixture.
TEST(TimelineBar, ClicksAndTicksFollowTheTimes)
{
    const juce::Rectangle<int> bar(0, 170, 300, 30);
    EXPECT_EQ(TimelineBarComponent::timeAt(0, bar, 1000, 2000), 1000) << "left edge: the start";
    EXPECT_EQ(TimelineBarComponent::timeAt(300, bar, 1000, 2000), 2000) << "right edge: the current time";
    // Half of the 300 pixels gives half of the span: 1000 + 150 / 300 * 1000 = 1500.
    EXPECT_EQ(TimelineBarComponent::timeAt(150, bar, 1000, 2000), 1500);
    EXPECT_EQ(TimelineBarComponent::timeAt(150, { 0, 0, 0, 30 }, 1000, 2000), 1000) << "no width, no division";

    const struct
    {
        int start, end, position;
        bool drawn;
        int x;
    } cases[] = {
        { 1000, 2000, 1000, true, 4 },
        { 1000, 2000, 1500, true, 4 + 146 },
        { 1000, 2000, 2000, true, 4 + (int) (997 * 292 / 1000.0) },   // at the end: three units before it
        { 1000, 2000, 9999, true, 4 + (int) (997 * 292 / 1000.0) },
        { 1000, 2000, 999, false, 0 },
        { 1000, 1000, 1000, false, 0 },   // start equal to the current time
        { 2000, 1000, 1500, false, 0 },
    };
    // The tick moves within the bar less 4 pixels on each side, 300 - 8 = 292. Position 1500 lies
    // half way, so x is 4 + 146 = 150. At or past the end it is held at 997 of 1000, so x is 4 +
    // 291 = 295 and the 4 pixel tick still ends inside the bar. A position before the start, or an
    // empty or reversed span, gives no tick.
    for (const auto& c : cases)
    {
        const auto tick = TimelineBarComponent::tickArea(bar, c.start, c.end, c.position);
        ASSERT_EQ(tick.has_value(), c.drawn) << c.start << " " << c.end << " " << c.position;
        if (tick)
        {
            EXPECT_EQ(*tick, juce::Rectangle<int>(c.x, 170 + 4 + 11, 4, 10)) << c.position;
        }
    }
}

TEST_F(VideoTile, ATimelineClickAsksTheViewForTheTimeAndAClickAboveItDoesNot)
{
    auto& tile = restore(R"({"type": "kavro", "window": "Main", "layout": "layout", "x": 0, "y": 0, "width": 300, "height": 200})");
    auto* timeline = tile.getTimeline();
    // The bar begins at y 170, so 169 is the last row above it: the click is reported as not
    // handled and nothing is posted.
    EXPECT_FALSE(timeline->handleClick(150, 169));
    EXPECT_TRUE(views[0]->posted.isEmpty());
    EXPECT_TRUE(timeline->handleClick(150, 180));
    ASSERT_EQ(views[0]->posted.size(), 1);
    const auto message = juce::JSON::parse(views[0]->posted[0].toString());
    EXPECT_EQ(message["type"], juce::var("TimelineBarControlModeChange"));
    // x 150 is half way along the 300 pixel bar, the same place that gives 1500 in the timeAt
    // check above.
    EXPECT_EQ(message["param"]["utc"], juce::var(1500));
    EXPECT_EQ(message["param"]["type"], juce::var(1));
}

namespace
{
// Searches from the end of the desktop's list, where the front windows are, and passes over alerts
// that are not showing. Returns null when there is none; the pointer is not owned.
juce::AlertWindow* alertOnScreen()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)); w != nullptr && w->isShowing())
            return w;
    return nullptr;
}
} // namespace

// Names are compared without regard to case here, so "gate" is refused as well while another tile
// is called "Gate".
TEST_F(VideoTile, TheEditDialogRefusesANameAnotherTileHas)
{
    viewport->loadState(parse(R"({"videoplugins": [
        {"type": "kavro", "window": "Gate", "layout": "layout", "x": 0, "y": 0, "width": 200, "height": 200},
        {"type": "kavro", "window": "Yard", "layout": "layout", "x": 300, "y": 0, "width": 200, "height": 200}]})"));
    auto* yard = dynamic_cast<VideoViewComponent*>(viewport->getPluginManager().findTile("Yard"));
    ASSERT_NE(yard, nullptr);

    auto openDialog = [&] {
        yard->handleMenu(5);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return the dialog's content.
        EXPECT_TRUE(pumpUntil([] { return testsupport::dialogTitled("Plugin Edit") != nullptr; }));
        return dynamic_cast<VideoEditComponent*>(testsupport::dialogTitled("Plugin Edit")->getContentComponent());
    };
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    for (const char* taken : { "Gate", "gate" })
    {
        dialog->getNameEditor().setText(taken, false);
        // triggerClick only posts the click, so its effect shows after the message loop has run.
        dialog->getOkButton().triggerClick();
        ASSERT_TRUE(pumpUntil([] { return alertOnScreen() != nullptr; })) << taken;
        auto* alert = alertOnScreen();
        EXPECT_EQ(alert->getName(), "Plugin Edit");
        alert->exitModalState(0);
        // The alert must be gone before the next name is tried, or the next pass would find this
        // one and take it for its own.
        ASSERT_TRUE(pumpUntil([] { return alertOnScreen() == nullptr; }));
        EXPECT_NE(testsupport::dialogTitled("Plugin Edit"), nullptr) << "the dialog stays open for another name";
        EXPECT_EQ(yard->getWindowName(), "Yard");
    }

    // Its own name, or one no other tile has, is taken.
    dialog->getNameEditor().setText("Yard", false);
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([] { return testsupport::dialogTitled("Plugin Edit") == nullptr; }));
    // The accepted name closed the first dialog, so the old pointer must not be used again; the
    // content is fetched anew.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->getNameEditor().setText("Lane", false);
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([] { return testsupport::dialogTitled("Plugin Edit") == nullptr; }));
    EXPECT_EQ(yard->getWindowName(), "Lane");
    // Accepting a free name must rename the tile without raising the refusal alert.
    EXPECT_EQ(alertOnScreen(), nullptr);
}

#include "LayoutTestSupport.h"
#include "PluginManagerComponent.h"
#include "SiteTreePluginComponent.h"
#include "ViewportComponent.h"

namespace
{
struct Upward : MainViewBaseComponent::Listener
{
    juce::Array<juce::var> messages;
    void processMessage(const juce::var& m) override { messages.add(m); }
    void onAudioStreamUnpack(const void*, const void*, int, int) override {}
    int count(const juce::String& type) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m["type"].toString() == type ? 1 : 0;
        return n;
    }
};

// A viewport without a window: its context never attaches, so the frame pass that deletes
// removed items is run by hand (purgeRemoved), as the render thread's request would.
struct TileOwner : GuiTest
{
    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;
        viewport = std::make_unique<ViewportComponent>(1);
        viewport->setBounds(0, 0, 800, 600);
        viewport->addListener(&upward);
    }
    void TearDown() override
    {
        viewport = nullptr;
        GuiTest::TearDown();
    }
    PluginManagerComponent& owner() { return viewport->getPluginManager(); }
    VideoViewComponent* tile(int i) { return dynamic_cast<VideoViewComponent*>(owner().getTilesSnapshot()[(size_t) i]); }
    void drop(const char* type, int x, int y)
    {
        auto* d = new juce::DynamicObject();
        d->setProperty("type", type);
        d->setProperty("origin", "SiteTreeComponent");
        owner().itemDropped(juce::DragAndDropTarget::SourceDetails(juce::var(d), &source, { x, y }));
    }
    juce::var layoutOf(const char* json) { return parse(json); }

    juce::Component source;
    Upward upward;
    std::unique_ptr<ViewportComponent> viewport;
};
} // namespace

TEST_F(TileOwner, DropsMakeTilesOnlyForVideoAndAreClampedIntoTheOwner)
{
    const struct
    {
        const char* type;
        int x, y;
        bool creates;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "CameraItem", 10, 10, true, { 0, 0, 200, 200 } },
        { "SiteItem", 790, 590, true, { 600, 400, 200, 200 } },
        { "DisplayPlugin", 400, 300, true, { 300, 200, 200, 200 } },
        { "MediaPlugin", 400, 300, false, {} },
        { "VServPlugin", 400, 300, false, {} },
        { "GotoPlugin", 400, 300, false, {} },
        { "NoSuchPlugin", 400, 300, false, {} },
    };
    int expected = 0;
    for (const auto& c : cases)
    {
        drop(c.type, c.x, c.y);
        if (c.creates)
            ++expected;
        ASSERT_EQ(owner().getTileCount(), expected) << c.type;
        if (! c.creates)
            continue;
        auto* t = tile(expected - 1);
        EXPECT_TRUE(t->isSelected()) << c.type;
        EXPECT_FALSE(t->isLocked()) << c.type;
        EXPECT_EQ(views.getLast()->dropped["type"], juce::var(c.type)) << "the tile hears its own drop";
        // The first item of an empty owner fills it; later ones keep their square.
        if (expected == 1)
        {
            EXPECT_TRUE(t->isFullscreen());
            EXPECT_EQ(t->getBounds(), juce::Rectangle<int>(0, 0, 800, 600));
        }
        else
            EXPECT_EQ(t->getBounds(), c.bounds) << c.type;
    }
    // Only the newest tile is selected; the first one was named "Main", the third the third.
    EXPECT_FALSE(tile(0)->isSelected());
    EXPECT_EQ(tile(0)->getWindowName(), "Main");
    EXPECT_EQ(tile(2)->getWindowName(), "Please Rename 3");
    EXPECT_EQ(upward.count("LayoutChanged"), 4) << "three tiles and the goto frame";

    EXPECT_TRUE(owner().isInterestedInDragSource({ parse(R"({"type": "PapPlugin"})"), &source, {} }));
    EXPECT_TRUE(owner().isInterestedInDragSource({ parse(R"({"type": "StreetMapPlugin"})"), &source, {} }));
    EXPECT_FALSE(owner().isInterestedInDragSource({ parse(R"({"type": "Nothing"})"), &source, {} }));
}

TEST_F(TileOwner, RestoreReusesTilesByWindowNameAndRemovesTheUnnamed)
{
    viewport->loadState(layoutOf(R"({"videoplugins": [
        {"type": "kavro", "window": "Main", "id": "one", "layout": "layout", "x": 0, "y": 0, "width": 300, "height": 200},
        {"type": "kavro", "window": "Side", "id": "two", "layout": "layout", "x": 300, "y": 0, "width": 300, "height": 200}]})"));
    ASSERT_EQ(owner().getTileCount(), 2);
    auto* main = tile(0);
    auto* mainView = views[0];
    EXPECT_TRUE(main->isSelected()) << "a restored Main is selected";
    EXPECT_TRUE(main->isLocked()) << "restored tiles come back locked";
    EXPECT_EQ(tile(1)->getBounds(), juce::Rectangle<int>(300, 0, 300, 200));

    viewport->loadState(layoutOf(R"({"videoplugins": [
        {"type": "kavro", "window": "Main", "id": "one", "layout": "layout", "x": 10, "y": 20, "width": 400, "height": 300, "mode": 2},
        {"type": "decoder", "window": "Decoder", "id": "d"},
        {"type": "media", "window": "Media"}]})"));
    EXPECT_EQ(tile(0), main) << "the tile showing Main is the same object, its streams keep running";
    EXPECT_EQ(mainView->restored["mode"], juce::var(2));
    EXPECT_EQ(main->getBounds(), juce::Rectangle<int>(10, 20, 400, 300));
    EXPECT_TRUE(tile(1)->isRemoved()) << "Side was not named";
    EXPECT_FALSE(tile(1)->isVisible());

    viewport->purgeRemoved();
    ASSERT_EQ(owner().getTileCount(), 2) << "Main and the new decoder tile";
    EXPECT_EQ(FakeVideoView::alive(), 1);

    juce::var saved;
    viewport->saveState(saved);
    const auto* entries = saved["videoplugins"].getArray();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ((*entries)[0]["window"], juce::var("Main"));
    EXPECT_EQ((*entries)[1]["type"], juce::var("decoder"));
    EXPECT_FALSE(saved.hasProperty("gaugeplugins"));
    EXPECT_FALSE(saved.hasProperty("guiplugins"));
}

TEST_F(TileOwner, GaugeAndFrameEntriesAreKeptOnceEvenWhenRestoredTwice)
{
    const auto layout = layoutOf(R"({
        "gaugeplugins": [{"id": "g", "type": "layout", "currentMode": 5, "x": 5, "y": 5, "width": 100, "height": 100}],
        "guiplugins": [{"id": "go", "type": 18, "action": "layout", "x": 1, "y": 2, "width": 0, "height": 0, "settings": {}},
                       {"id": "tree", "type": 12, "action": "layout", "x": 300, "y": 0, "width": 200, "height": 300, "settings": {}},
                       {"id": "nine", "type": 9, "action": "layout"},
                       {"id": "moved", "type": 22}]})");
    viewport->loadState(layout);
    viewport->loadState(layout);
    juce::var saved;
    viewport->saveState(saved);
    EXPECT_FALSE(saved.hasProperty("videoplugins"));
    ASSERT_EQ(saved["gaugeplugins"].size(), 1);
    EXPECT_EQ(saved["gaugeplugins"][0]["currentMode"], juce::var(5));
    ASSERT_EQ(saved["guiplugins"].size(), 2) << juce::JSON::toString(saved);
    EXPECT_EQ(saved["guiplugins"][0]["type"], juce::var(18));
    EXPECT_EQ(saved["guiplugins"][1]["type"], juce::var(12)) << "the site tree's frame";
    EXPECT_EQ(saved["guiplugins"][1]["id"], juce::var("tree"));
}

TEST_F(TileOwner, DeleteComponentRemovesTheTileLaterAndTheFirstRemainingTakesTheSelection)
{
    drop("CameraItem", 100, 100);
    drop("CameraItem", 500, 300);
    auto* first = tile(0);
    auto* second = tile(1);
    ASSERT_TRUE(second->isSelected());

    second->sendDeleteComponent();
    EXPECT_FALSE(second->isRemoved()) << "never removed inside its own call";
    // How much later is the framework timer's affair: its thread counts the time it slept before
    // a timer started against that timer, so a short one fires early on a busy machine.
    ASSERT_TRUE(pumpUntil([&] { return second->isRemoved(); }));
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(owner().getTileList(), juce::StringArray({ "Main", "Please Rename 2" })) << "removed tiles are listed until deleted";
    EXPECT_EQ(owner().findTile("Please Rename 2"), nullptr);

    juce::var saved;
    viewport->saveState(saved);
    EXPECT_EQ(saved["videoplugins"].size(), 1) << "saved layouts skip removed tiles";

    viewport->purgeRemoved();
    ASSERT_EQ(owner().getTileCount(), 1);
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(views[0]->stops, 0);

    first->sendDeleteComponent();
    ASSERT_TRUE(pumpUntil([&] { return first->isRemoved(); }));
    viewport->purgeRemoved();
    EXPECT_EQ(owner().getTileCount(), 0);
    EXPECT_EQ(FakeVideoView::alive(), 0);
}

TEST_F(TileOwner, TheOwnerCoversItsAreaAndGrowsToItsItems)
{
    viewport->loadState(layoutOf(R"({"videoplugins": [
        {"type": "kavro", "window": "Main", "layout": "layout", "x": 10, "y": 10, "width": 100, "height": 100}]})"));
    EXPECT_EQ(owner().getBounds(), juce::Rectangle<int>(0, 0, 800, 600));
    viewport->loadState(layoutOf(R"({"videoplugins": [
        {"type": "kavro", "window": "Main", "layout": "layout", "x": 1000, "y": 10, "width": 200, "height": 100}]})"));
    EXPECT_EQ(owner().getBounds(), juce::Rectangle<int>(0, 0, 1200, 600));
}

// An empty main view shows the camera the operator selects without a drop; once a tile has left
// full screen, the next first tile of the view keeps its square as the operator last chose.
TEST_F(TileOwner, AnEmptyMainViewMakesATileForASelectionAndTheFirstTileFollowsTheLastFullScreenChoice)
{
    const char* selection = R"({"type": "SelectionChange", "origin": "SiteTreeComponent", "action": "cam_select", "site_id": "S1"})";
    viewport->sendActionMessage(selection);
    ASSERT_TRUE(pumpUntil([&] { return owner().getTileCount() == 1 && ! views.isEmpty() && ! views[0]->heard.isEmpty(); }));
    auto* made = tile(0);
    EXPECT_TRUE(made->isFullscreen());
    EXPECT_TRUE(made->isSelected());
    EXPECT_FALSE(made->isLocked());
    EXPECT_TRUE(views[0]->heard[0].contains("cam_select")) << "the new tile's view hears the selection itself";
    viewport->sendActionMessage(selection);
    ASSERT_TRUE(pumpUntil([&] { return views[0]->heard.size() == 2; }));
    EXPECT_EQ(owner().getTileCount(), 1) << "only an empty view makes one";

    made->handleMenu(1);   // Full Screen off
    ASSERT_FALSE(made->isFullscreen());
    made->sendDeleteComponent();
    ASSERT_TRUE(pumpUntil([&] { return made->isRemoved(); }));
    viewport->purgeRemoved();
    drop("CameraItem", 400, 300);
    ASSERT_EQ(owner().getTileCount(), 1);
    EXPECT_FALSE(tile(0)->isFullscreen());
    EXPECT_EQ(tile(0)->getBounds(), juce::Rectangle<int>(300, 200, 200, 200));

    // A desktop window's view makes no tile of its own.
    ViewportComponent desktop(0, 1);
    desktop.setBounds(0, 0, 800, 600);
    desktop.sendActionMessage(selection);
    pumpUntil([] { return false; }, 150);
    EXPECT_EQ(desktop.getPluginManager().getTileCount(), 0);
}

TEST_F(TileOwner, MessagesFromTheOwnerViewReachTheRightTiles)
{
    drop("CameraItem", 100, 100);
    drop("CameraItem", 500, 300);
    auto* first = tile(0);
    auto* second = tile(1);
    auto* firstView = views[0];
    auto* secondView = views[1];

    auto send = [&](const char* json) {
        viewport->sendActionMessage(juce::JSON::toString(parse(json)));
        pumpUntil([] { return false; }, 150);
    };
    // Script selection of a tile by name; a name that no tile has changes nothing.
    send(R"({"type": "ScriptChange", "origin": "Script", "action": "pluginSelect", "name": "Main"})");
    EXPECT_TRUE(first->isSelected());
    EXPECT_FALSE(second->isSelected());
    send(R"({"type": "ScriptChange", "origin": "Script", "action": "pluginSelect", "name": "Nobody"})");
    EXPECT_TRUE(first->isSelected());

    // The time lock goes to every tile and is not passed on.
    firstView->heard.clear();
    send(R"({"type": "ControlModeChange", "origin": "GotoControlComponent", "action": "statechange", "param": {"type": 1, "timelock": 0}})");
    EXPECT_EQ(firstView->timeLock, 0);
    EXPECT_EQ(secondView->timeLock, 0);
    EXPECT_TRUE(firstView->heard.isEmpty());

    // Other messages reach the selected tile's view, and a tile's view when its pid is given.
    ASSERT_FALSE(second->isSelected());
    ASSERT_FALSE(second->isFullscreen());
    secondView->heard.clear();
    send(R"({"type": "SelectionChange", "origin": "SiteTreeComponent", "action": "cam_select"})");
    EXPECT_EQ(firstView->heard.size(), 1);
    EXPECT_EQ(secondView->heard.size(), 0);
    send((R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": ")" + second->getId() + "\"}").toRawUTF8());
    EXPECT_EQ(secondView->heard.size(), 1);

    // Lock and unlock all tiles.
    send(R"({"type": "LayoutChanged", "origin": "MainContentComponent", "action": "lock", "mode": true})");
    EXPECT_TRUE(second->isLocked());
    EXPECT_FALSE(first->isLocked()) << "a full-screen tile is never locked";

    // Broken text and wrong types are dropped without harm.
    viewport->sendActionMessage("{ not json");
    send(R"({"type": 5, "action": [], "param": "x", "pid": {}})");
    send(R"([1, 2, 3])");
    SUCCEED();
}

TEST_F(TileOwner, TileMessagesClimbToTheOwnerView)
{
    drop("CameraItem", 100, 100);
    upward.messages.clear();
    views[0]->send(parse(R"({"type": "TimelineBarControlModeChange", "origin": "StreamVideo", "param": {"utc": 5}})"));
    views[0]->send(parse(R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera"})"));
    views[0]->send(parse(R"({"type": "ActionMessage", "origin": "StreamVideo"})"));
    EXPECT_EQ(upward.count("TimelineBarControlModeChange"), 1);
    EXPECT_EQ(upward.count("SiteDatabase"), 1) << "requests reach the console and so the site database";
    EXPECT_EQ(upward.count("ActionMessage"), 0) << "a repaint request stays in the tile";
    tile(0)->sendSelectComponent(juce::var(7));
    EXPECT_EQ(upward.count("SelectComponent"), 1);
}

// A site-tree frame comes back from a saved layout as the layout is used: locked, so that clicks
// on its tree, address box and buttons reach them instead of dragging the frame; a dropped one
// is unlocked for placing, and both follow the layout's lock afterwards.
TEST_F(TileOwner, ARestoredSiteTreeFrameTakesTheLayoutsLockLikeADroppedOne)
{
    viewport->loadState(layoutOf(R"({"guiplugins": [{"id": "tree", "type": 12, "action": "layout", "x": 300, "y": 0, "width": 200, "height": 300}]})"));
    auto trees = [&] {
        juce::Array<SiteTreePluginComponent*> out;
        for (auto* c : owner().getChildren())
            if (auto* t = dynamic_cast<SiteTreePluginComponent*>(c))
                out.add(t);
        return out;
    };
    // The main content locks or unlocks the layout; true once every frame follows.
    const auto lockLayout = [&](bool locked) {
        owner().actionListenerCallback(juce::String(R"({"type": "LayoutChanged", "origin": "MainContentComponent", "action": "lock", "mode": )")
                                       + (locked ? "true" : "false") + "}");
        return pumpUntil([&] {
            for (auto* t : trees())
                if (t->isLocked() != locked)
                    return false;
            return true;
        });
    };
    ASSERT_EQ(trees().size(), 1);
    auto* restored = trees()[0];
    EXPECT_TRUE(restored->isLocked());
    EXPECT_FALSE(restored->getResizer().isVisible());
    const auto onButton = restored->getLocalPoint(&restored->getPanel().addButton, juce::Point<int>(10, 10));
    EXPECT_EQ(restored->getComponentAt(onButton), &restored->getPanel().addButton);

    drop("SitePlugin", 100, 100);
    ASSERT_EQ(trees().size(), 2);
    auto* dropped = trees()[1];
    EXPECT_FALSE(dropped->isLocked());
    EXPECT_TRUE(restored->isLocked()) << "the drop leaves the restored frame as it was";

    for (const bool locked : { false, true })
    {
        EXPECT_TRUE(lockLayout(locked)) << locked;
    }

    // A layout restored while the palette is open (the layout unlocked, as a tab switch does
    // then): its frame can be placed at once, as a dropped one can; restored once the layout is
    // locked again, it is locked.
    const char* saved = R"({"guiplugins": [{"id": "again", "type": 12, "action": "layout", "x": 300, "y": 0, "width": 200, "height": 300}]})";
    for (const bool locked : { false, true })
    {
        ASSERT_TRUE(lockLayout(locked)) << locked;
        viewport->loadState(layoutOf(saved));
        viewport->purgeRemoved();
        ASSERT_EQ(trees().size(), 1);
        auto* again = trees()[0];
        EXPECT_EQ(again->isLocked(), locked);
        EXPECT_EQ(again->getResizer().isVisible(), ! locked);
        const auto onAdd = again->getLocalPoint(&again->getPanel().addButton, juce::Point<int>(10, 10));
        EXPECT_EQ(again->getComponentAt(onAdd), locked ? (juce::Component*) &again->getPanel().addButton : (juce::Component*) again)
            << "an unlocked frame takes the click to be dragged";
    }
}

namespace
{
juce::StringArray savedWindowNames(ViewportComponent& viewport)
{
    juce::var saved;
    viewport.saveState(saved);
    juce::StringArray names;
    if (const auto* entries = saved["videoplugins"].getArray())
        for (const auto& e : *entries)
            names.add(e["window"].toString());
    return names;
}

std::string names(const juce::StringArray& list)
{
    return list.joinIntoString("|").toStdString();
}
} // namespace

TEST_F(TileOwner, ANewTileTakesTheLowestFreeNumberAndTheNextRestoreKeepsEveryTile)
{
    drop("CameraItem", 100, 100);
    drop("CameraItem", 300, 300);
    drop("CameraItem", 500, 300);
    ASSERT_EQ(owner().getTileList(), juce::StringArray({ "Main", "Please Rename 2", "Please Rename 3" }));

    tile(1)->sendDeleteComponent();
    ASSERT_TRUE(pumpUntil([&] { return tile(1)->isRemoved(); }));
    drop("CameraItem", 400, 200);
    EXPECT_EQ(tile(3)->getWindowName(), "Please Rename 2") << "the name the deleted tile left";
    viewport->purgeRemoved();
    drop("CameraItem", 600, 400);
    EXPECT_EQ(tile(3)->getWindowName(), "Please Rename 4");

    // What a click on the layout's tab does: the layout as saved comes back on the same owner.
    juce::var saved;
    viewport->saveState(saved);
    viewport->loadState(saved);
    viewport->purgeRemoved();
    EXPECT_EQ(owner().getTileCount(), 4);
    EXPECT_EQ(savedWindowNames(*viewport), juce::StringArray({ "Main", "Please Rename 3", "Please Rename 2", "Please Rename 4" }));
}

TEST_F(TileOwner, EveryEntryOfARestoredLayoutGetsATileOfItsOwn)
{
    const struct
    {
        const char* entries;
        juce::StringArray names;   // of the tiles after the load, in order
        int renamed;               // log lines about a second tile of a name
    } cases[] = {
        // Written before new tiles took free numbers: three tiles, the middle one deleted, one dropped.
        { R"({"window": "Main", "x": 0}, {"window": "Please Rename 3", "x": 300}, {"window": "Please Rename 3", "x": 500})",
          { "Main", "Please Rename 3", "Please Rename 2" }, 1 },
        { R"({"window": "Gate", "x": 0}, {"window": "Gate", "x": 300}, {"window": "Gate", "x": 500})",
          { "Gate", "Please Rename 2", "Please Rename 3" }, 2 },
        // An entry without a name must not take one that a later entry gives.
        { R"({"x": 0}, {"window": "Main", "x": 300})", { "Please Rename 2", "Main" }, 0 },
        { R"({"window": "Gate", "x": 0}, {"window": "gate", "x": 300})", { "Gate", "gate" }, 0 },
    };
    for (const auto& c : cases)
    {
        juce::String text = R"({"videoplugins": [)";
        for (auto entry : juce::StringArray::fromTokens(juce::String(c.entries).replace("}, {", "}|{"), "|", ""))
            text << entry.replace("{", R"({"type": "kavro", "layout": "layout", "y": 0, "width": 200, "height": 200, )") << ",";
        text = text.dropLastCharacters(1) + "]}";
        const auto layout = juce::JSON::parse(text);
        ASSERT_TRUE(layout.isObject()) << text;

        LogLines log;
        // Every entry's tile has its name and the entry's bounds (reused tiles keep their place
        // in the owner's order, so the names are compared sorted).
        auto expectEveryEntry = [&](const juce::String& when) {
            auto shown = owner().getTileList(), wanted = c.names;
            shown.sort(false);
            wanted.sort(false);
            EXPECT_EQ(names(shown), names(wanted)) << text << when;
            for (auto* t : owner().getTilesSnapshot())
                EXPECT_EQ(t->getX(), (int) layout["videoplugins"][c.names.indexOf(t->getWindowName())]["x"]) << text << when;
        };
        // Loaded twice: on an empty owner, then on the owner that shows it (a tab clicked again).
        for (int load = 0; load < 2; ++load)
        {
            viewport->loadState(layout);
            viewport->purgeRemoved();
            expectEveryEntry(" load " + juce::String(load));
        }
        EXPECT_EQ(log.count("is restored as"), 2 * c.renamed) << log.all();
        // The layout as saved now loads without a change.
        juce::var saved;
        viewport->saveState(saved);
        viewport->loadState(saved);
        viewport->purgeRemoved();
        expectEveryEntry(" saved and loaded");
        viewport->loadState(layoutOf("{}"));
        viewport->purgeRemoved();
    }
}

TEST_F(TileOwner, ADroppedFrameLeavesTheOtherItemsSelectionAlone)
{
    drop("CameraItem", 100, 100);
    drop("GaugePlugin", 50, 50);
    drop("RemotePlugin", 300, 50);
    auto gauges = owner().getGaugesSnapshot();
    ASSERT_EQ(gauges.size(), 1u);
    ASSERT_TRUE(gauges[0]->isSelected());
    drop("GotoPlugin", 500, 50);
    EXPECT_TRUE(gauges[0]->isSelected()) << "the gauge keeps its selection";
    juce::var saved;
    viewport->saveState(saved);
    ASSERT_EQ(saved["guiplugins"].size(), 2);
    int selectedFrames = 0;
    for (auto* c : owner().getChildren())
        if (auto* f = dynamic_cast<GuiPluginComponents*>(c))
            selectedFrames += f->isSelected() ? 1 : 0;
    EXPECT_EQ(selectedFrames, 2) << "the remote frame keeps its selection beside the new frame";
    EXPECT_TRUE(tile(0)->isSelected()) << "tiles keep theirs for any frame or gauge";
}

namespace
{
struct Heard : juce::ActionListener
{
    juce::StringArray texts;
    void actionListenerCallback(const juce::String& t) override { texts.add(t); }
    int count(const juce::String& type, const juce::String& origin)
    {
        int n = 0;
        for (const auto& t : texts)
        {
            const auto m = juce::JSON::parse(t);
            n += m["type"].toString() == type && m["origin"].toString() == origin ? 1 : 0;
        }
        return n;
    }
};
} // namespace

TEST_F(TileOwner, DatabaseAndPapMessagesFromTheOwnerViewReachEveryItemOnce)
{
    drop("CameraItem", 100, 100);
    drop("CameraItem", 500, 300);
    Heard items;   // listens on the owner's broadcaster as every item does
    owner().addActionListener(&items);
    upward.messages.clear();
    views[1]->heard.clear();
    viewport->sendActionMessage(R"({"type": "mysql", "origin": "SiteDatabase", "action": "query"})");
    viewport->sendActionMessage(R"({"type": "PapMessage", "origin": "PapComponent", "action": "x"})");
    viewport->sendActionMessage(R"({"type": "Marker", "origin": "Test"})");
    ASSERT_TRUE(pumpUntil([&] { return items.count("Marker", "Test") == 1; }));
    EXPECT_EQ(items.count("mysql", "PluginManagerComponent"), 1) << items.texts.joinIntoString("\n");
    EXPECT_EQ(items.count("PapMessage", "PluginManagerComponent"), 1);
    EXPECT_EQ(upward.count("mysql") + upward.count("PapMessage"), 0) << "they stay in the layout";
    auto heardBySelected = [&] {
        int n = 0;
        for (const auto& t : views[1]->heard)
            n += t.contains("PluginManagerComponent") ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(pumpUntil([&] { return heardBySelected() == 2; })) << "the selected tile's view hears both";
    owner().removeActionListener(&items);
}

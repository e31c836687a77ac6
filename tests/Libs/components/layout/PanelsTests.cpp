// The plug-in palette and its tiles, the tools side panel and the docked controls panel, under
// the X display.
#include "ControlsPanelComponent.h"
#include "PluginComponent.h"
#include "TestSupport.h"
#include "ToolbarContainer.h"
#include "ToolsPanelComponent.h"
#include <gtest/gtest.h>

using juce::var;

namespace
{
// Two object vars compare equal only when they hold the same object, so the tests compare their
// one-line text instead. Properties keep the order they were set in, so a different order of the
// same properties counts as a difference too.
juce::String json(const var& v)
{
    return juce::JSON::toString(v, true);
}

var object(std::initializer_list<std::pair<const char*, var>> items)
{
    // The var returned takes a counted reference to the new object, so the last var to let go
    // deletes it.
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty(k, v);
    return var(o);
}

// A gauge palette tile as the gauges' own would be: 40 by 40, its caption as tooltip.
struct GaugeTile : juce::Component, juce::SettableTooltipClient
{
    GaugeTile(int m, const juce::String& caption) : mode(m)
    {
        setTooltip(caption);
        setSize(40, 40);
    }
    int mode;
};

struct Panels : ::testing::Test
{
    // A skip returns from here before the framework exists. The test body is then not run but
    // TearDown still is, so TearDown has to cope with a null framework.
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        // Made before the framework, and still alive when TearDown destroys the framework, as the
        // fixture releases its members only afterwards.
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // A palette asks for its gauge tiles while it is being built, so the maker has to be in
        // place before a test makes one.
        gaugetiles::setMaker([](int mode, const juce::String& caption) { return std::make_unique<GaugeTile>(mode, caption); });
    }
    void TearDown() override
    {
        // The maker is shared by the whole program, so it is cleared lest it serve the next test.
        gaugetiles::setMaker(nullptr);
        framework = nullptr;
    }
    // Asks the predicate before it looks at the clock, so a condition that already holds returns
    // at once without running a message. Otherwise messages run in slices of 10 ms between two
    // questions, and false means that the time ran out.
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
    static juce::String captionOf(juce::Component* c)
    {
        // The tooltip interface is no base of Component, so this casts across to it. A component
        // without the interface gives an empty caption, just as a tile with an empty tooltip does.
        if (auto* t = dynamic_cast<juce::TooltipClient*>(c))
            return t->getTooltip();
        return {};
    }
    // A dragged event has moved 20 pixels from its press.
    static juce::MouseEvent click(juce::Component& on, bool dragged)
    {
        // The pointer is at (20, 20) in both cases. A drag differs in its press position, (40,
        // 20), and in the last argument, which marks the mouse as dragged, so a tile may judge by
        // either the distance or the flag.
        const juce::Point<float> p(20.0f, 20.0f), pressedAt = dragged ? juce::Point<float>(40.0f, 20.0f) : p;
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on, juce::Time::getCurrentTime(),
                 pressedAt, juce::Time::getCurrentTime(), 1, dragged };
    }

    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

// One recorder for the listeners of all three panels and for plain action messages. Structured
// messages and texts go to separate lists, in order of arrival, so a test can count what came by
// each way.
struct Messages : ToolbarContainer::Listener, ToolsPanelComponent::Listener, ControlsPanelComponent::Listener, juce::ActionListener
{
    void toolbarMessage(ToolbarContainer* p, const var& m) override
    {
        from = p;
        messages.add(m);
    }
    void toolsPanelMessage(const var& m) override { messages.add(m); }
    void controlsPanelMessage(const var& m) override { messages.add(m); }
    void actionListenerCallback(const juce::String& text) override { texts.add(text); }
    // The palette that sent the latest toolbar message; null until one has come.
    ToolbarContainer* from = nullptr;
    juce::Array<var> messages;
    juce::StringArray texts;
};
} // namespace

// Checks the description a tile hands over when dragged, then the kinds that are switched off,
// then which kinds share an icon.
TEST_F(Panels, PaletteTilesCarryTheirKindsDragDescriptions)
{
    struct Case
    {
        int kind;
        const char* description;
    };
    // The mode follows no single rule: kinds 0, 1 and 41 carry their own number, kind 6 carries 0
    // under another type, and the rest must have no mode property at all.
    const Case cases[] = {
        { 0, R"({"type": "DisplayPlugin", "origin": "GenericPluginComponent", "mode": 0})" },
        { 1, R"({"type": "DisplayPlugin", "origin": "GenericPluginComponent", "mode": 1})" },
        { 6, R"({"type": "VcrPlugin", "origin": "GenericPluginComponent", "mode": 0})" },
        { 8, R"({"type": "CMapPlugin", "origin": "GenericPluginComponent"})" },
        { 13, R"({"type": "ToolbarPlugin", "origin": "GenericPluginComponent"})" },
        { 19, R"({"type": "EventSearchPlugin", "origin": "GenericPluginComponent"})" },
        { 26, R"({"type": "MonitorPlugin", "origin": "GenericPluginComponent"})" },
        { 27, R"({"type": "DecoderPlugin", "origin": "GenericPluginComponent"})" },
        { 28, R"({"type": "FilterPlugin", "origin": "GenericPluginComponent"})" },
        { 41, R"({"type": "DisplayPlugin", "origin": "GenericPluginComponent", "mode": 41})" },
    };
    for (const auto& c : cases)
    {
        // The expected text is parsed and written out again, so its spacing does not matter but
        // the order of its properties does.
        EXPECT_EQ(json(GenericPluginComponent::dragDescriptionOf(c.kind)), json(juce::JSON::parse(c.description))) << c.kind;
    }

    // The handlers are called directly, a press and then a drag of 20 pixels, so the refusal has
    // to come from the tile's own code and not from the way events are delivered.
    for (int kind : { 11, 25 })
    {
        GenericPluginComponent tile(kind, "off");
        EXPECT_FALSE(tile.isEnabled());
        EXPECT_FLOAT_EQ(tile.getOpacity(), 0.2f);
        tile.mouseDown(click(tile, false));
        tile.mouseDrag(click(tile, true));
        EXPECT_FALSE(tile.hasStartedDrag()) << "a disabled tile never drags";
    }
    GenericPluginComponent nine(3, "Nineway");
    EXPECT_EQ(nine.getTooltip(), "Nineway");
    EXPECT_TRUE(nine.isEnabled());
    // Kinds that share a picture share one image of the cache.
    EXPECT_EQ(GenericPluginComponent::iconFor(14).getPixelData(), GenericPluginComponent::iconFor(28).getPixelData());
    // Pixel data compares by identity, so these lines tell one shared image from two, whatever the
    // pictures look like.
    EXPECT_NE(GenericPluginComponent::iconFor(14).getPixelData(), GenericPluginComponent::iconFor(15).getPixelData());
    EXPECT_EQ(GenericPluginComponent::iconFor(26).getPixelData(), GenericPluginComponent::iconFor(0).getPixelData());
}

// Checks the palette's grid, its order of tiles and its close button, then builds a second palette
// with no gauge maker.
TEST_F(Panels, PaletteGroupsShowThreeTilesARowWithoutEmptyRows)
{
    ToolbarContainer palette;
    EXPECT_EQ(palette.getBounds(), juce::Rectangle<int>(0, 0, 140, 745));
    palette.resized();
    const auto& groups = palette.getGroups();
    // An assertion and not an expectation, because the loop below uses the group number as an
    // index into both tables of expected values.
    ASSERT_EQ(groups.size(), 4u);
    const juce::StringArray headers { "Layouts", "Gauges", "Panels", "Controls" };
    const juce::StringArray expected[] = {
        { "FullScreen", "Quad", "Sixway", "Nineway", "Twelveway", "Multiscreen" },
        { "Rotary Gauge", "Slider", "Slider", "Graph", "Plot", "Wheel", "", "Up Down", "Leds", "Debug", "Script", "StreetMap", "GPS", "Map", "Monitor", "Decoder" },
        { "Sitetree", "Toolbar", "Events", "Event Filter", "Playlist" },
        { "Resolution", "Playback", "Goto", "Events", "Playlist", "Presets", "Ptz", "Aux Ptz", "Audio" },
    };
    int previousBottom = 0;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        EXPECT_EQ(groups[g].header->getCaption(), headers[(int) g]);
        juce::StringArray captions;
        for (auto* t : groups[g].tiles)
            captions.add(captionOf(t));
        // Joining the captions compares their number, order and text in one step. The nameless
        // gauge shows as two bars in a row, so losing that tile would be noticed.
        EXPECT_EQ(captions.joinIntoString("|"), expected[g].joinIntoString("|"));
        for (size_t i = 0; i < groups[g].tiles.size(); ++i)
        {
            const auto b = groups[g].tiles[i]->getBounds();
            // A tile of 40 and a gap of 5 make a step of 45, so the columns start at 5, 50 and 95.
            // Tile 4 is in column 1 of row 1: x is 50 and y is 55 below the header's bottom.
            EXPECT_EQ(b.getX(), 5 + 45 * (int) (i % 3)) << headers[(int) g] << " " << i;
            EXPECT_EQ(b.getY(), groups[g].header->getBottom() + 10 + 45 * (int) (i / 3));
            EXPECT_EQ(b.getWidth(), 40);
        }
        // The header follows the last row directly: a full last row leaves no gap row.
        if (g > 0)
        {
            // Layouts has six tiles, so its last, number 5, is in row 5 / 3 = 1 and the next
            // header starts 5 pixels below that row. Counting rows as 6 / 3 + 1 would reserve a
            // third, empty one, and this check would fail.
            EXPECT_EQ(groups[g].header->getY(), previousBottom + 5) << headers[(int) g];
        }
        // Taken from the last tile, which is in the lowest row, and used in the next round.
        previousBottom = groups[g].tiles.back()->getBottom();
    }
    // The button ends at 120 + 20 = 140, flush with the palette's right edge.
    EXPECT_EQ(palette.getCloseButton()->getBounds(), juce::Rectangle<int>(120, 0, 20, 20));

    Messages heard;
    palette.addListener(&heard);
    palette.getCloseButton()->triggerClick();
    // triggerClick posts the click as a message, so nothing has been heard until the loop runs.
    ASSERT_TRUE(pumpUntil([&] { return heard.messages.size() == 1; }));
    EXPECT_EQ(json(heard.messages[0]), json(object({ { "type", "WindowAction" }, { "origin", "ToolbarContainer" }, { "action", "close" } })));
    EXPECT_EQ(heard.from, &palette);

    // Without gauge tiles from the gauges, their places are simply left out.
    gaugetiles::setMaker(nullptr);
    // Built after the maker was cleared; the first palette keeps the tiles it has. The group falls
    // from 16 tiles to the 3 that do not come from the maker.
    ToolbarContainer bare;
    EXPECT_EQ(bare.getGroups()[1].tiles.size(), 3u) << "Map, Monitor and Decoder";
}

// Takes a layout through restore and save, then feeds in values of the wrong type to see which of
// them are ignored and which reset something.
TEST_F(Panels, ToolsPanelSavesAndRestoresItsSectionsAndWidth)
{
    // The event list section as its family builds it.
    struct EventsSection : ToolsPanelSection
    {
        EventsSection() : ToolsPanelSection("Events") {}
        void actionListenerCallback(const juce::String& text) override { heardTexts.add(text); }
        void restoreContentLayout(const var& layout) override { restored = layout; }
        // Answers 4 whatever was restored, so the saved text shows whether the panel asked the
        // section or merely returned what it had been given.
        var saveContentLayout() override { return object({ { "columns", 4 } }); }
        // Notes the height and passes it on, so that the base class still does its own part.
        void setAvailableHeight(int h) override
        {
            available = h;
            ToolsPanelSection::setAvailableHeight(h);
        }
        var restored;
        // Starts at -1 so that a height never announced can be told from a height of 0.
        int available = -1;
        juce::StringArray heardTexts;
    };
    // Borrowed: the factory hands the section itself to the panel, so this pointer is good for as
    // long as the panel lives.
    EventsSection* section = nullptr;
    ToolsPanelComponent::setEventsSectionFactory([&] {
        auto s = std::make_unique<EventsSection>();
        section = s.get();
        return s;
    });
    ToolsPanelComponent tools;
    // The factory holds a reference to a local of this test, so it is removed as soon as the
    // panel's constructor has used it. Left in place, it would write through a dead reference when
    // a later test built a panel.
    ToolsPanelComponent::setEventsSectionFactory(nullptr);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(tools.getWidth(), 170);
    // The stored width is a separate value from the component's own: 300 against 170 before
    // anything is restored.
    EXPECT_EQ(tools.getStoredWidth(), 300);
    // Room for the three sections and their 20-pixel headers exactly: the concertina gives any
    // space left over to its last section.
    tools.setSize(320, 300 + 160 + 300 + 3 * 20 + 8);

    tools.restoreLayout(juce::JSON::parse(R"({"Layouts": true, "Plugins": false, "Misc": true, "Display Objects": 300, "Events": 160,
                                               "Playlist": 300, "width": 320, "eventlist": {"columns": 2}, "playlist": {"sort": 1}})"));
    EXPECT_EQ(tools.getStoredWidth(), 320);
    EXPECT_EQ(section->restored["columns"], var(2));
    EXPECT_EQ(section->available, 160) << "the section hears its height";
    var saved;
    tools.saveLayout(saved);
    // The events list went in with 2 columns and comes out with the section's 4, while the
    // playlist entry, which has no section to ask, must come out untouched.
    EXPECT_EQ(json(saved), json(juce::JSON::parse(R"({"Layouts": true, "Plugins": false, "Misc": true, "Display Objects": 300, "Events": 160,
                                                      "Playlist": 300, "width": 320, "eventlist": {"columns": 4}, "playlist": {"sort": 1}})")))
        << "the playlist section has no component in this build: its layout is kept as it came";

    // Wrong types leave things as they were; a missing section height leaves only its header.
    tools.restoreLayout(juce::JSON::parse(R"({"Layouts": 0, "Plugins": "yes", "width": "500", "Display Objects": 300, "Playlist": 300})"));
    // A number is no boolean and a text is no width, so the earlier values stay. The missing
    // Events height is treated differently: it becomes 0 and does not stay at 160.
    tools.saveLayout(saved);
    EXPECT_EQ(saved["Layouts"], var(true));
    EXPECT_EQ(saved["Plugins"], var(false));
    EXPECT_EQ(saved["Events"], var(0));
    EXPECT_EQ(tools.getStoredWidth(), 320);
    // A fractional number is refused as well; it is not rounded to 410.
    tools.restoreLayout(juce::JSON::parse(R"({"width": 410.5})"));
    EXPECT_EQ(tools.getStoredWidth(), 320);
}

// Heights stored from a full-screen window, restored into a smaller one: every section keeps its
// share instead of the last ones being squeezed down to their headers, and keeps it as the
// window changes size.
TEST_F(Panels, ToolsPanelSectionsKeepTheirSharesOfASmallerOrLargerWindow)
{
    // The heights add up to 1500, so the shares are 900, 200 and 400 parts of 1500.
    const auto stored = juce::JSON::parse(R"({"Display Objects": 900, "Events": 200, "Playlist": 400})");
    // Reads the heights back through saveLayout, which is what would be stored if the program
    // closed at this size.
    const auto heights = [](ToolsPanelComponent& tools) {
        var saved;
        tools.saveLayout(saved);
        return std::vector<int> { (int) saved["Display Objects"], (int) saved["Events"], (int) saved["Playlist"] };
    };
    // Room for 750 pixels of sections: the panel's 8-pixel margin and three 20-pixel headers.
    constexpr int halfHeight = 750 + 3 * 20 + 8, fullHeight = 1500 + 3 * 20 + 8;

    // Both orders have to work: with no height yet, the panel must hold on to the stored shares
    // until the first resize gives it room to divide.
    for (const bool laidOutFirst : { true, false })
    {
        SCOPED_TRACE(laidOutFirst ? "restored into a panel with a height" : "restored before the panel had a height");
        ToolsPanelComponent tools;
        if (laidOutFirst)
            tools.setSize(320, halfHeight);
        tools.restoreLayout(stored);
        if (! laidOutFirst)
            tools.setSize(320, halfHeight);
        // Each height is its share of 750: 900 * 750 / 1500 = 450, and likewise 100 and 200.
        EXPECT_EQ(heights(tools), (std::vector<int> { 450, 100, 200 }));

        // Growing back gives the stored figures exactly and shrinking again gives the same halves,
        // so resizing must not wear the shares down.
        tools.setSize(320, fullHeight);
        EXPECT_EQ(heights(tools), (std::vector<int> { 900, 200, 400 }));
        tools.setSize(320, halfHeight);
        EXPECT_EQ(heights(tools), (std::vector<int> { 450, 100, 200 }));
    }
}

TEST_F(Panels, ToolsPanelTilesAndMessages)
{
    ToolsPanelComponent tools;
    tools.setSize(320, 900);
    Messages heard;
    tools.addListener(&heard);

    juce::StringArray gauges;
    for (auto* t : tools.getGaugesPalette()->getTiles())
        gauges.add(captionOf(t));
    // Twelve gauges here against the thirteen the maker gives the toolbar palette: StreetMap
    // belongs to the misc tiles in this panel.
    EXPECT_EQ(gauges.joinIntoString("|"), "Rotary Gauge|Slider|Slider|Graph|Plot|Wheel||Up Down|Leds|Debug|Script|GPS");
    juce::StringArray misc;
    for (auto* t : tools.getMiscPalette()->getTiles())
        misc.add(captionOf(t));
    EXPECT_EQ(misc.joinIntoString("|"), "Map|StreetMap|Monitor|Decoder");
    // Tiles laid on the same spot fall together in the set and make it smaller than twelve.
    std::set<std::pair<int, int>> places;
    for (auto* t : tools.getGaugesPalette()->getTiles())
        places.insert({ t->getX(), t->getY() });
    EXPECT_EQ(places.size(), 12u) << "every gauge tile has a place of its own";

    // A click on a view-mode tile changes the mode at once; a drag does not click.
    auto* nine = dynamic_cast<GenericPluginComponent*>(tools.getScreenPalette()->getTiles()[3]);
    ASSERT_NE(nine, nullptr);
    nine->mouseUp(click(*nine, false));
    // No message loop has run since the release, so the mode change has to be sent from within
    // mouseUp itself.
    ASSERT_EQ(heard.messages.size(), 1);
    EXPECT_EQ(json(heard.messages[0]),
              json(object({ { "type", "PluginModeChange" }, { "origin", "ScreenPropertyComponent" }, { "action", "change" }, { "mode", 3 } })));
    // The count stays at 1 over both this release and the one on the misc tile, so a message from
    // either would show.
    nine->mouseUp(click(*nine, true));
    auto* monitor = dynamic_cast<GenericPluginComponent*>(tools.getMiscPalette()->getTiles()[2]);
    monitor->mouseUp(click(*monitor, false));
    EXPECT_EQ(heard.messages.size(), 1) << "dragging, and clicking a misc tile, send nothing";

    // Messages from the main view reach the sections, except the panel's own.
    Messages sections;
    // The panel is on both sides here: it is handed texts as a listener and passes them to its own
    // action listeners, which the recorder joins.
    tools.addActionListener(&sections);
    tools.actionListenerCallback(json(object({ { "type", "x" }, { "origin", "ToolsPanelComponent" } })));
    tools.actionListenerCallback(json(object({ { "type", "y" }, { "origin", "MainViewComponent" } })));
    ASSERT_TRUE(pumpUntil([&] { return ! sections.texts.isEmpty(); }));
    // The wait above ends with the first text. This further 50 ms gives a second one time to
    // arrive, as the count below would otherwise be taken too early to prove that the panel's own
    // message was held back.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(sections.texts.size(), 1);
    EXPECT_TRUE(sections.texts[0].contains("MainViewComponent"));
    // The recorder is destroyed before the panel, which holds a plain pointer to it.
    tools.removeActionListener(&sections);
}

namespace
{
// A docked panel as the control plug-ins build theirs.
struct FakeDocked : DockedControlPanel, juce::Component, juce::ActionListener
{
    // Each kind has its own width, 100, 110, 120 and so on, so a panel placed after the wrong
    // neighbour lands at a different x. The common height of 40 puts the rows at 0, 40 and 80.
    explicit FakeDocked(int k) : kind(k) { setSize(100 + 10 * k, 40); }
    juce::Component& getComponent() override { return *this; }
    juce::ActionListener& getActionListener() override { return *this; }
    // Kept so that a test can call it and play the part of a panel that sends a message.
    void setMessageHandler(std::function<void(const var&)> h) override { handler = std::move(h); }
    void setLocked(bool l) override { locked = l; }
    // Reports live state, so a saved layout shows what the controls panel did to this one.
    var saveLayout() override { return object({ { "kind", kind }, { "x", getX() }, { "visible", isVisible() } }); }
    void restoreLayout(const var& layout) override { restored = layout; }
    void setScheme(int s) override { scheme = s; }
    void actionListenerCallback(const juce::String& text) override { texts.add(text); }
    int kind;
    std::function<void(const var&)> handler;
    bool locked = true;
    // Stays void until a layout is handed over, which lets a test see that none was.
    var restored;
    // -1 means that no scheme was ever set; the test's scheme source gives 1.
    int scheme = -1;
    juce::StringArray texts;
};
} // namespace

TEST_F(Panels, EveryPaletteTileFitsTheWidthItIsGivenAsTheScrollBarComesAndGoes)
{
    ToolsPanelComponent tools;
    tools.setSize(320, 900);
    // The casts give the three palettes one common type, which the braced list needs.
    for (auto* palette : { static_cast<ToolsPaletteComponent*>(tools.getScreenPalette()), static_cast<ToolsPaletteComponent*>(tools.getGaugesPalette()),
                           static_cast<ToolsPaletteComponent*>(tools.getMiscPalette()) })
        for (const int width : { 312, 300, 296, 294, 290, 250, 150, 100 })
        {
            // Sets the width on the palette itself, without the panel and its scroll bar, to reach
            // widths on both sides of each change in tiles per row.
            palette->setSize(width, palette->getHeight());
            int widest = 0;
            for (auto* t : palette->getTiles())
                widest = juce::jmax(widest, t->getRight());
            // A tile's right edge is measured within its palette, so a value above the width is
            // the part that would be cut off.
            EXPECT_LE(widest, width) << "a tile is cut at width " << width;
        }
}

// Follows the docked panels through placement, locking, the menu, storing and messages, in that
// order. Later steps rely on earlier ones: the panel hidden through the menu has to be still
// hidden when the layout is saved.
TEST_F(Panels, ControlsPanelPlacesLocksRelaysAndStoresItsPanels)
{
    // Borrowed pointers, indexed by kind; the controls panel owns the fakes.
    std::array<FakeDocked*, ControlsPanelComponent::numPanels> made {};
    // The array is captured by reference and the number by value, since k changes before the
    // factories run. They are taken away once the panel is built, because the array does not
    // outlive this test.
    for (int k = 0; k < ControlsPanelComponent::numPanels; ++k)
        ControlsPanelComponent::setPanelFactory((ControlsPanelComponent::PanelKind) k, [&made, k] {
            auto p = std::make_unique<FakeDocked>(k);
            made[(size_t) k] = p.get();
            return p;
        });
    ControlsPanelComponent::setSchemeSource([] { return 1; });
    ControlsPanelComponent controls;
    for (int k = 0; k < ControlsPanelComponent::numPanels; ++k)
        ControlsPanelComponent::setPanelFactory((ControlsPanelComponent::PanelKind) k, nullptr);
    using C = ControlsPanelComponent;
    EXPECT_EQ(controls.getHeight(), 100);
    EXPECT_TRUE(controls.isLocked());
    EXPECT_EQ(made[C::gotoPanel]->getPosition(), juce::Point<int>(0, 0));
    // Positions are stated relative to the left neighbour's edge, so they hold for whatever widths
    // the fakes have.
    EXPECT_EQ(made[C::resolutionPanel]->getPosition(), juce::Point<int>(made[C::gotoPanel]->getRight(), 0));
    EXPECT_EQ(made[C::eventSearchPanel]->getPosition(), juce::Point<int>(0, 40));
    EXPECT_EQ(made[C::playbackPanel]->getPosition(), juce::Point<int>(made[C::eventSearchPanel]->getRight(), 40));
    EXPECT_EQ(made[C::filterPanel]->getPosition(), juce::Point<int>(0, 80));
    EXPECT_EQ(made[C::presetPanel]->getX(), made[C::auxPtzPanel]->getRight());

    // While locked only "Controls Locked" can be chosen.
    auto menu = controls.buildMenu();
    int enabled = 0, items = 0;
    // The iterator visits the entries of this one menu. Eleven fits the lock entry and the ten
    // panels that the store names further down.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        ++items;
        enabled += it.getItem().isEnabled ? 1 : 0;
    }
    EXPECT_EQ(items, 11);
    EXPECT_EQ(enabled, 1);
    // Result 1 is the lock entry. Unlocking must reach the docked panels too, and the fakes start
    // out locked so that this shows.
    controls.handleMenuResult(1);
    EXPECT_FALSE(controls.isLocked());
    EXPECT_FALSE(made[C::ptzPanel]->locked);
    controls.handleMenuResult(7);
    EXPECT_FALSE(made[C::ptzPanel]->isVisible());
    controls.handleMenuResult(8);
    // A menu closed without a choice returns 0, which has to be accepted without harm.
    controls.handleMenuResult(0);

    // The store: height, then the panels in their order; unusable values leave things alone.
    controls.restoreLayout(juce::JSON::parse(R"({"height": "90", "playbackControls": {"p": 1}, "ptzControls": 7})"));
    // The height came as text and is ignored, leaving 150, which again is not the component's own
    // height of 100 seen at the start.
    EXPECT_EQ(controls.getStoredHeight(), 150);
    EXPECT_EQ(made[C::playbackPanel]->restored["p"], var(1));
    // The number 7 is no layout object, so the panel must not be called with it at all.
    EXPECT_TRUE(made[C::ptzPanel]->restored.isVoid());
    controls.restoreLayout(juce::JSON::parse(R"({"height": 120})"));
    EXPECT_EQ(controls.getStoredHeight(), 120);
    controls.setSize(800, 120);
    var saved;
    controls.saveLayout(saved);
    // An object lists its properties in the order they were added, so the joined names check the
    // order as well as the set.
    juce::StringArray keys;
    for (const auto& p : saved.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    EXPECT_EQ(keys.joinIntoString(","), "height,playbackControls,gotoControls,resControls,ptzControls,telemControls,presetControls,eventControls,"
                                        "filterControls,audioControls,playlistControls");
    EXPECT_EQ(saved["height"], var(120));
    // Hidden through menu result 7 above, and reported by the panel itself.
    EXPECT_EQ(saved["ptzControls"]["visible"], var(false));

    // Messages both ways; a scheme change re-skins eight panels and goes to none.
    Messages up;
    controls.addListener(&up);
    made[C::audioPanel]->handler(object({ { "type", "ControlModeChange" }, { "origin", "AudioComponent" } }));
    ASSERT_EQ(up.messages.size(), 1);
    // Of these three messages one reaches the panels as text. The scheme change is carried out
    // here and goes no further, the second bears the controls panel's own origin and is dropped,
    // and the third is passed on.
    controls.actionListenerCallback(json(object({ { "type", "MenuAction" }, { "action", "update_scheme" } })));
    controls.actionListenerCallback(json(object({ { "type", "StreamVideo" }, { "origin", "ControlsPanelComponent" } })));
    controls.actionListenerCallback(json(object({ { "type", "StreamVideo" }, { "origin", "StreamVideo" } })));
    ASSERT_TRUE(pumpUntil([&] { return made[C::gotoPanel]->texts.size() == 1; }));
    for (auto* p : made)
    {
        EXPECT_EQ(p->texts.size(), 1) << p->kind;
        // The scheme source gives 1, so a panel that takes schemes holds 1 and another still has
        // its initial -1.
        EXPECT_EQ(p->scheme, C::infoOf(p->kind).takesScheme ? 1 : -1) << p->kind;
    }
    // The loop takes its expectation from infoOf, so it would agree with a wrong entry there.
    // These two lines name the exceptions outright.
    EXPECT_EQ(made[C::gotoPanel]->scheme, -1);
    EXPECT_EQ(made[C::filterPanel]->scheme, -1);
    // The source is shared by all controls panels, so it must not stay behind for later tests.
    ControlsPanelComponent::setSchemeSource(nullptr);
}

// With no factories set there are no docked panels, and the placements have to survive a restore
// and save unchanged, with no entries added for the kinds that were not stored.
TEST_F(Panels, ControlsPanelWithoutPanelsKeepsTheirPlacements)
{
    ControlsPanelComponent controls;
    controls.restoreLayout(juce::JSON::parse(R"({"height": 130, "gotoControls": {"x": 5}, "audioControls": {"x": 9}})"));
    controls.setSize(600, 130);
    var saved;
    controls.saveLayout(saved);
    EXPECT_EQ(json(saved), json(juce::JSON::parse(R"({"height": 130, "gotoControls": {"x": 5}, "audioControls": {"x": 9}})")));
    const auto menu = controls.buildMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID != 1)
        {
            // Entry 1 is the lock; every other entry must be unticked, as there is no panel to
            // show.
            EXPECT_FALSE(it.getItem().isTicked);
        }
}

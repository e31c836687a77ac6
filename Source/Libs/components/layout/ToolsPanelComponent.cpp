/*
 * Stacks three sections in a concertina: the tile palettes, an events list and a playlist. The two
 * lists come from factories that must be set before the panel is built; without one the section
 * stays empty and its stored content is kept to be saved again. Messages from outside are relayed
 * to the lists, and layout is saved and restored as one object. Section heights are the delicate
 * part: they are scaled to the room left beside the headers, and heights restored before the panel
 * has a size wait for the first resize that gives it one.
 */
#include "ToolsPanelComponent.h"
#include "ToolbarContainer.h"
#include "Utilities.h"

namespace
{
ToolsPanelComponent::SectionFactory& eventsFactory()
{
    static ToolsPanelComponent::SectionFactory f;
    return f;
}

ToolsPanelComponent::SectionFactory& playlistFactory()
{
    static ToolsPanelComponent::SectionFactory f;
    return f;
}

// In the order of sectionPanels. The names also serve as keys for the heights in a saved layout,
// so changing one loses the stored height of that section.
constexpr const char* sectionNames[] = { "Display Objects", "Events", "Playlist" };
} // namespace

//==============================================================================
ToolsConcertina::~ToolsConcertina()
{
    // The holders belong to the concertina base class and outlive the watches, which go with this
    // class's members. A holder still listing a watch would call into freed memory when it is
    // destroyed.
    for (auto& w : watches)
        if (w->holder != nullptr)
            w->holder->removeComponentListener(w.get());
}

void ToolsConcertina::addWatchedPanel(juce::Component* content, bool takeOwnership)
{
    // Has to come first: the concertina wraps the content in a holder of its own here, and that
    // holder is the parent looked up below.
    addPanel(-1, content, takeOwnership);
    auto watch = std::make_unique<Watch>(*this, content);
    if (auto* holder = content->getParentComponent())
    {
        watch->holder = holder;
        holder->addComponentListener(watch.get());
    }
    watches.push_back(std::move(watch));
}

//==============================================================================
ToolsPaletteComponent::ToolsPaletteComponent(const juce::String& name, bool advance) : ToolsPropertyComponent(name, 60), advanceAfterLast(advance) {}

juce::Component* ToolsPaletteComponent::addGeneric(int kind, const juce::String& caption, bool listen)
{
    auto tile = std::make_unique<GenericPluginComponent>(kind, caption);
    if (listen)
        tile->addListener(this);
    auto* raw = tile.get();
    addAndMakeVisible(raw);
    tiles.push_back(std::move(tile));
    return raw;
}

juce::Component* ToolsPaletteComponent::addGauge(int mode, const juce::String& caption)
{
    auto tile = gaugetiles::make(mode, caption);
    if (tile == nullptr)
        return nullptr;
    auto* raw = tile.get();
    addAndMakeVisible(raw);
    tiles.push_back(std::move(tile));
    return raw;
}

// Sets the display order, which may differ from the order of creation. Null entries, from gauges
// that could not be made, are dropped so that resized() need not check.
void ToolsPaletteComponent::setPlacement(std::initializer_list<juce::Component*> order)
{
    placement.clear();
    for (auto* c : order)
        if (c != nullptr)
            placement.push_back(c);
}

void ToolsPaletteComponent::paint(juce::Graphics& g)
{
    getLookAndFeel().drawPropertyComponentBackground(g, getWidth(), getHeight(), *this);
    g.fillAll(findColour(backgroundColourId));
}

// Lays tiles out in steps of 50 and derives the preferred height from the rows used. At a width of
// 170 tiles sit at x 10, 60 and 110, so three make a row.
void ToolsPaletteComponent::resized()
{
    const int w = getWidth();
    int x = 10, y = 10, lastRow = 10;
    for (auto* tile : placement)
    {
        tile->setBounds(x, y, 40, 40);
        lastRow = y;
        // A row takes the next tile only where all of it fits: with the panel's scroll bar
        // showing, a tile up to 10 pixels past the edge was cut.
        if (x + 50 + 40 > w)
        {
            x = 10;
            y += 50;
        }
        else
            x += 50;
    }
    // After a full last row y already points to the next row, while lastRow does not. Six tiles,
    // three to a row, give 110 from lastRow 60, but would give 160 from y. With no tiles both are
    // 10 and the height is 60.
    const int rowY = advanceAfterLast ? y : lastRow;
    setPreferredHeight(rowY / 50 * 50 + 60);
}

ScreenPropertyComponent::ScreenPropertyComponent() : ToolsPaletteComponent("Layouts", false)
{
    const char* captions[] = { "FullScreen", "Quad", "Sixway", "Nineway", "Twelveway", "Multiscreen" };
    // The position in modes doubles as the tile's kind and as the mode sent on a click, so the
    // captions must keep this order.
    for (int i = 0; i < 6; ++i)
        modes.push_back(addGeneric(i, captions[i], true));
    placement = modes;
}

// Finds the mode by the tile's identity, so a click on "Nineway" sends mode 3.
void ScreenPropertyComponent::pluginClicked(GenericPluginComponent* tile, const juce::MouseEvent&)
{
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i] == tile)
            sendModeChange((int) i);
}

void ScreenPropertyComponent::sendModeChange(int mode)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "PluginModeChange");
    o->setProperty("origin", "ScreenPropertyComponent");
    o->setProperty("action", "change");
    o->setProperty("mode", mode);
    callListeners(juce::var(o));
}

GaugesPropertyComponent::GaugesPropertyComponent() : ToolsPaletteComponent("Plugins", true)
{
    auto* rotary = addGauge(0, "Rotary Gauge");
    auto* slider1 = addGauge(1, "Slider");
    auto* slider2 = addGauge(2, "Slider");
    auto* graph = addGauge(3, "Graph");
    auto* plot = addGauge(4, "Plot");
    auto* mode7 = addGauge(7, {});
    auto* upDown = addGauge(9, "Up Down");
    auto* leds = addGauge(10, "Leds");
    auto* wheel = addGauge(6, "Wheel");
    auto* gps = addGauge(14, "GPS");
    auto* debug = addGauge(11, "Debug");
    auto* script = addGauge(13, "Script");
    // The wheel is created after the leds but shown right after the plot; only this list decides
    // the display order.
    setPlacement({ rotary, slider1, slider2, graph, plot, wheel, mode7, upDown, leds, debug, script, gps });
}

MiscPropertyComponent::MiscPropertyComponent() : ToolsPaletteComponent("Misc", true)
{
    auto* map = addGeneric(GenericPluginComponent::cameraMapKind, "Map", false);
    auto* streetMap = addGauge(17, "StreetMap");
    auto* monitor = addGeneric(GenericPluginComponent::monitorKind, "Monitor", false);
    auto* decoder = addGeneric(GenericPluginComponent::decoderKind, "Decoder", false);
    setPlacement({ map, streetMap, monitor, decoder });
}

//==============================================================================
void ToolsPanelComponent::setEventsSectionFactory(SectionFactory factory)
{
    eventsFactory() = std::move(factory);
}

void ToolsPanelComponent::setPlaylistSectionFactory(SectionFactory factory)
{
    playlistFactory() = std::move(factory);
}

ToolsPanelComponent::ToolsPanelComponent()
{
    setOpaque(true);
    concertina.addListener(this);
    addAndMakeVisible(concertina);

    // Ownership runs downwards: the concertina owns the property panels and each of those owns its
    // components. The plain pointers kept here are for access only and must not be deleted.
    auto* display = new juce::PropertyPanel(sectionNames[0]);
    screen = new ScreenPropertyComponent();
    gauges = new GaugesPropertyComponent();
    misc = new MiscPropertyComponent();
    display->addSection("Layouts", { screen }, true);
    display->addSection("Plugins", { gauges }, true);
    display->addSection("Misc", { misc }, true);
    for (ToolsPaletteComponent* p : { (ToolsPaletteComponent*) screen, (ToolsPaletteComponent*) gauges, (ToolsPaletteComponent*) misc })
        p->addListener(this);
    sectionPanels[0] = display;
    concertina.addWatchedPanel(display, true);

    // Releases the section from its unique_ptr because the property panel it is added to takes
    // ownership. Without a factory the result is null, which every later use of events and
    // playlist checks.
    auto makeSection = [](SectionFactory& factory) -> ToolsPanelSection* { return factory ? factory().release() : nullptr; };
    events = makeSection(eventsFactory());
    sectionPanels[1] = addSectionPanel(sectionNames[1], events);
    playlist = makeSection(playlistFactory());
    sectionPanels[2] = addSectionPanel(sectionNames[2], playlist);

    // The height is still 0, so the resize this causes finds no room for the sections. It walks
    // all three section panels, which must exist by now.
    setSize(170, getHeight());
}

juce::PropertyPanel* ToolsPanelComponent::addSectionPanel(const juce::String& name, ToolsPanelSection* section)
{
    auto* panel = new juce::PropertyPanel(name);
    panel->getViewport().setScrollBarsShown(false, true, false, false);
    // A missing section still gets its empty panel, so the three indices of sectionPanels always
    // hold.
    if (section != nullptr)
    {
        addActionListener(section);
        section->addListener(this);
        panel->addSection({}, { section }, true);
    }
    concertina.addWatchedPanel(panel, true);
    return panel;
}

// The sections are still alive here, as the concertina that owns them is destroyed later with the
// members, so they can be taken off the broadcaster first.
ToolsPanelComponent::~ToolsPanelComponent()
{
    concertina.removeListener(this);
    if (events != nullptr)
        removeActionListener(events);
    if (playlist != nullptr)
        removeActionListener(playlist);
    events = nullptr;
    playlist = nullptr;
}

//==============================================================================
void ToolsPanelComponent::actionListenerCallback(const juce::String& text)
{
    // Drops messages that carry this panel's own origin, so they are not sent round again.
    // Everything else goes to the sections as the unchanged text.
    if (parseUntrustedJson(text)["origin"].toString() == "ToolsPanelComponent")
        return;
    sendActionMessage(text);
}

// Passes a section's new height to its components before laying the panel out again, so that they
// can take it into account in that layout.
void ToolsPanelComponent::panelResized(juce::Component* content)
{
    auto* panel = dynamic_cast<juce::PropertyPanel*>(content);
    if (panel == nullptr)
        return;
    const int height = content->getHeight();
    if (panel == sectionPanels[0])
    {
        for (auto* p : { (ToolsPropertyComponent*) misc, (ToolsPropertyComponent*) gauges, (ToolsPropertyComponent*) screen })
            p->setAvailableHeight(height);
    }
    else if (panel == sectionPanels[1] && events != nullptr)
        events->setAvailableHeight(height);
    else if (panel == sectionPanels[2] && playlist != nullptr)
        playlist->setAvailableHeight(height);
    panel->resized();
}

// Stores the open state of each palette, the height of each section without its header, the width
// and the content of the lists. Keys are case-sensitive: "Playlist" is a height, "playlist" the
// list's content.
void ToolsPanelComponent::saveLayout(juce::var& tools)
{
    auto* o = new juce::DynamicObject();
    auto* display = sectionPanels[0];
    const auto names = display->getSectionNames();
    for (int i = 0; i < names.size(); ++i)
        o->setProperty(names[i], display->isSectionOpen(i));
    for (auto* panel : sectionPanels)
        o->setProperty(panel->getName(), panel->getHeight());
    o->setProperty("width", getWidth());
    if (events != nullptr)
        o->setProperty("eventlist", events->saveContentLayout());
    else if (! keptEventList.isVoid())
        o->setProperty("eventlist", keptEventList);
    if (playlist != nullptr)
        o->setProperty("playlist", playlist->saveContentLayout());
    else if (! keptPlaylist.isVoid())
        o->setProperty("playlist", keptPlaylist);
    tools = juce::var(o);
}

// Unlike saveLayout, this leaves out a list without a section, even if content was kept for it.
juce::var ToolsPanelComponent::workingContent() const
{
    auto* o = new juce::DynamicObject();
    if (events != nullptr)
        o->setProperty("eventlist", events->workingContent());
    if (playlist != nullptr)
        o->setProperty("playlist", playlist->workingContent());
    return juce::var(o);
}

// A missing entry leaves that section as it is instead of clearing it.
void ToolsPanelComponent::restoreWorkingContent(const juce::var& content)
{
    if (events != nullptr && ! content["eventlist"].isVoid())
        events->restoreWorkingContent(content["eventlist"]);
    if (playlist != nullptr && ! content["playlist"].isVoid())
        playlist->restoreWorkingContent(content["playlist"]);
}

void ToolsPanelComponent::restoreLayout(const juce::var& tools)
{
    // Only remembered here; the panel does not resize itself. A missing or non-integer width keeps
    // the earlier value.
    if (tools["width"].isInt() || tools["width"].isInt64())
        storedWidth = (int) tools["width"];
    SectionHeights stored {};
    for (size_t i = 0; i < sectionPanels.size(); ++i)
        stored[i] = juce::jmax(0, (int) tools[juce::Identifier(sectionPanels[i]->getName())]);
    // Missing or negative heights count as 0.
    if (sectionRoom() > 0)
    {
        // Heights still waiting from an earlier restore must not replace these at the next resize.
        restoredHeights.reset();
        fitSectionHeights(stored);
    }
    else
    {
        for (int i = (int) sectionPanels.size(); --i >= 0;)
            concertina.setPanelSize(sectionPanels[(size_t) i], stored[(size_t) i], false);
        // Without room the concertina cannot give the sections these heights, so they are kept for
        // the first resized() that finds some.
        restoredHeights = stored;
    }
    auto* display = sectionPanels[0];
    const auto names = display->getSectionNames();
    for (int i = 0; i < names.size(); ++i)
        if (const auto open = tools[juce::Identifier(names[i])]; open.isBool())
            display->setSectionOpen(i, (bool) open);
    if (const auto eventlist = tools["eventlist"]; eventlist.getDynamicObject() != nullptr)
    {
        if (events != nullptr)
            events->restoreContentLayout(eventlist);
        else
            keptEventList = eventlist.clone();
    }
    if (const auto list = tools["playlist"]; list.getDynamicObject() != nullptr)
    {
        if (playlist != nullptr)
            playlist->restoreContentLayout(list);
        else
            keptPlaylist = list.clone();
    }
    // Needed even when no height changed, because a component is not laid out again by being given
    // the size it already has.
    layOutContents();
}

void ToolsPanelComponent::layOutContents()
{
    for (auto* panel : sectionPanels)
        panel->resized();
}

void ToolsPanelComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(backgroundColourId));
    g.setColour(findColour(outlineColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, (float) juce::jmax(0, getWidth() - 2), (float) juce::jmax(0, getHeight() - 2), 4.0f, 0.5f);
}

ToolsPanelComponent::SectionHeights ToolsPanelComponent::sectionHeights() const
{
    SectionHeights heights {};
    for (size_t i = 0; i < sectionPanels.size(); ++i)
        heights[i] = sectionPanels[i]->getHeight();
    return heights;
}

// The height the three contents can share. With a concertina of 700 and three headers of 20 it is
// 640; before the panel has a size it is 0.
int ToolsPanelComponent::sectionRoom() const
{
    // Every section holder is at least its header high, so the headers show as holder height
    // less content height.
    int headers = 0;
    for (auto* panel : sectionPanels)
        if (auto* holder = panel->getParentComponent())
            headers += holder->getHeight() - panel->getHeight();
    return juce::jmax(0, concertina.getHeight() - headers);
}

void ToolsPanelComponent::setSectionHeights(const SectionHeights& heights)
{
    // Set from the last to the first: each change is taken up by the sections before it, so
    // once the first is set every section has its own height.
    for (int i = (int) sectionPanels.size(); --i >= 0;)
        concertina.setPanelSize(sectionPanels[(size_t) i], heights[(size_t) i], false);
}

namespace
{
// The heights scaled from one room to another, adding up to the new room exactly (the rounding
// left over goes to the tallest section).
std::array<int, 3> scaledHeights(const std::array<int, 3>& heights, int from, int to)
{
    std::array<int, 3> scaled {};
    // Guards the division below; all heights are then 0.
    if (from <= 0)
        return scaled;
    int sum = 0;
    size_t tallest = 0;
    for (size_t i = 0; i < heights.size(); ++i)
    {
        // The product is formed in 64 bits, as two large heights could overflow an int. Division
        // rounds down: 100, 200 and 300 scaled from 600 to 500 give 83, 166 and 250.
        scaled[i] = (int) ((juce::int64) heights[i] * to / from);
        sum += scaled[i];
        if (heights[i] > heights[tallest])
            tallest = i;
    }
    // Those add up to 499, so the tallest becomes 251. The remainder is this small only if the
    // heights add up to from, which both callers ensure.
    scaled[tallest] += to - sum;
    return scaled;
}
} // namespace

// Shrinks the heights in proportion when they exceed the room: three of 300 in a room of 600
// become 200 each. Heights that fit are set as given, and so are all heights while there is no
// room.
void ToolsPanelComponent::fitSectionHeights(const SectionHeights& wanted)
{
    const int room = sectionRoom();
    const int total = wanted[0] + wanted[1] + wanted[2];
    if (total > room && room > 0)
        setSectionHeights(scaledHeights(wanted, total, room));
    else
        setSectionHeights(wanted);
}

void ToolsPanelComponent::resized()
{
    // Both must be read before setBounds, which makes the concertina rearrange its sections and so
    // loses the old shares.
    const int roomBefore = sectionRoom();
    const auto before = sectionHeights();
    concertina.setBounds(4, 4, juce::jmax(6, getWidth() - 8), juce::jmax(0, getHeight() - 8));
    const int room = sectionRoom();
    if (room > 0 && restoredHeights)
    {
        const auto wanted = *restoredHeights;
        // Restored heights are used once; from then on resizes scale whatever heights the sections
        // have.
        restoredHeights.reset();
        fitSectionHeights(wanted);
    }
    else if (room > 0 && roomBefore > 0 && room != roomBefore && before[0] + before[1] + before[2] == roomBefore)
    {
        // The sections keep their shares of the panel as the window grows or shrinks.
        setSectionHeights(scaledHeights(before, roomBefore, room));
    }
    layOutContents();
}

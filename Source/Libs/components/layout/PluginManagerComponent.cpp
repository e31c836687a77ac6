/*
 * Owns the items of one viewport in three lists (video tiles, gauges and plug-in frames), makes
 * them from drops or from a layout record, and writes them back in saveLayout. Messages from items
 * climb through handleTileMessage to the listeners; messages from above arrive as JSON text in
 * actionListenerCallback and go down to the items with sendActionMessage. Deletion takes two
 * steps: removeTile marks and hides an item, and deleteRemovedItems destroys it later. itemsLock
 * guards the lists; passLock, taken before it, admits one deletion pass at a time.
 */
#include "PluginManagerComponent.h"
#include "CameraMapComponent.h"
#include "ControlPlugins.h"
#include "EventPlugins.h"
#include "PlaylistPlugins.h"
#include "SiteTreePluginComponent.h"
#include "Logging.h"
#include "SysVarStoreVer2.h"
#include "Utilities.h"
#include "VideoViewComponent.h"
#if BT_HAVE_HARDWARE_TILES
 #include "DecoderViewComponent.h"
 #include "MonitorViewComponent.h"
#endif

namespace
{
juce::var makeMessage(const char* type, const char* origin)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    o->setProperty("origin", origin);
    return juce::var(o);
}

// Types listed here are taken while dragging; what a drop makes is decided in itemDropped. A new
// palette type needs a row here as well as one in frameMakers, or its drag is refused before any
// drop.
const juce::StringArray& acceptedDropTypes()
{
    static const juce::StringArray types { "CameraItem",   "SiteItem",        "DisplayPlugin",      "GaugePlugin",        "MediaPlugin",
                                           "ToolbarPlugin", "EventsPanelPlugin", "PlaylistPanelPlugin", "SitePlugin",       "FilterPlugin",
                                           "ResolutionPlugin", "PlaybackPlugin", "GotoPlugin",         "EventSearchPlugin",  "PlaylistSavePlugin",
                                           "PresetsPlugin", "PtzPlugin",      "AuxPlugin",          "AudioPlugin",        "CMapPlugin",
                                           "VServPlugin",  "RemotePlugin",    "MonitorPlugin",      "DecoderPlugin",      "StreetMapPlugin" };
    return types;
}

// Tells a plug-in frame's entry, which restoreLayout keeps for the next save when it finds no
// maker for it, from an entry of an unknown kind, which it drops.
bool isFrameKind(int kind)
{
    switch (kind)
    {
        case GuiPluginComponents::cameraMapKind:
        case GuiPluginComponents::siteTreeKind:
        case GuiPluginComponents::toolbarKind:
        case GuiPluginComponents::eventsKind:
        case GuiPluginComponents::playlistKind:
        case GuiPluginComponents::resolutionKind:
        case GuiPluginComponents::playbackKind:
        case GuiPluginComponents::gotoKind:
        case GuiPluginComponents::eventSearchKind:
        case GuiPluginComponents::playlistSaveKind:
        case GuiPluginComponents::presetsKind:
        case GuiPluginComponents::ptzKind:
        case GuiPluginComponents::auxPtzKind:
        case GuiPluginComponents::audioKind:
        case GuiPluginComponents::remoteControlKind:
        case GuiPluginComponents::eventFilterKind:
            return true;
        default:
            return false;
    }
}

// The plug-in frames this build makes: by the palette's type string on a drop, by the layout
// entry's "type" on a layout load.
struct FrameMaker
{
    const char* paletteType;
    int layoutType;
    GuiPluginComponents* (*make)(PluginManagerComponent* owner);
};

template <typename Frame>
GuiPluginComponents* makeFrame(PluginManagerComponent* owner)
{
    return new Frame(owner);
}

// The first match wins, so a type string or number must not appear twice. A "CMapPlugin" drop has
// a branch of its own in itemDropped and uses its row here on a layout load alone.
const FrameMaker frameMakers[] = {
    { "PlaybackPlugin", GuiPluginComponents::playbackKind, makeFrame<PlaybackPluginComponent> },
    { "GotoPlugin", GuiPluginComponents::gotoKind, makeFrame<GotoPluginComponent> },
    { "ResolutionPlugin", GuiPluginComponents::resolutionKind, makeFrame<ResolutionPluginComponent> },
    { "PresetsPlugin", GuiPluginComponents::presetsKind, makeFrame<PresetPluginComponent> },
    { "PtzPlugin", GuiPluginComponents::ptzKind, makeFrame<PtzPluginComponent> },
    { "AuxPlugin", GuiPluginComponents::auxPtzKind, makeFrame<AuxPtzPluginComponent> },
    { "AudioPlugin", GuiPluginComponents::audioKind, makeFrame<AudioPluginComponent> },
    { "ToolbarPlugin", GuiPluginComponents::toolbarKind, makeFrame<ToolbarPluginComponent> },
    { "RemotePlugin", GuiPluginComponents::remoteControlKind, makeFrame<RemoteCtrlComponent> },
    { "EventsPanelPlugin", GuiPluginComponents::eventsKind, makeFrame<EventsPluginComponent> },
    { "EventSearchPlugin", GuiPluginComponents::eventSearchKind, makeFrame<EventSearchPluginComponent> },
    { "FilterPlugin", GuiPluginComponents::eventFilterKind, makeFrame<FilterPluginComponent> },
    { "PlaylistPanelPlugin", GuiPluginComponents::playlistKind, makeFrame<PlaylistPluginComponent> },
    { "PlaylistSavePlugin", GuiPluginComponents::playlistSaveKind, makeFrame<PlaylistSavePluginComponent> },
    { "CMapPlugin", GuiPluginComponents::cameraMapKind, makeFrame<CameraMapComponent> },
    { "SitePlugin", GuiPluginComponents::siteTreeKind, makeFrame<SiteTreePluginComponent> },
};

const FrameMaker* frameMakerNamed(const juce::String& paletteType)
{
    for (const auto& m : frameMakers)
        if (paletteType == m.paletteType)
            return &m;
    return nullptr;
}

const FrameMaker* frameMakerOfType(const juce::var& layoutType)
{
    // Converting a missing or text type to int also yields a number, which could match a kind by
    // accident, so other types of var are turned away first.
    if (! layoutType.isInt() && ! layoutType.isInt64())
        return nullptr;
    for (const auto& m : frameMakers)
        if ((int) layoutType == m.layoutType)
            return &m;
    return nullptr;
}

// Takes the removed items out of the list one by one and deletes each outside the lock (a
// destructor may post or take locks of its own); leaving runs first, outside the lock too. True
// when any went.
template <class Item, class Leaving>
bool deleteRemoved(juce::OwnedArray<Item>& items, juce::CriticalSection& lock, const Leaving& leaving)
{
    bool deleted = false;
    for (int i = 0;;)
    {
        Item* item = nullptr;
        {
            const juce::ScopedLock sl(lock);
            // The size is read afresh on each turn, so items added during the pass are seen and no
            // lock is held between turns.
            if (i >= items.size())
                break;
            item = items[i];
        }
        if (! item->isRemoved())
        {
            ++i;
            continue;
        }
        leaving(item);
        std::unique_ptr<Item> gone;
        {
            const juce::ScopedLock sl(lock);
            // The index still fits although the lock was let go in between, because the code that
            // shortens the lists holds passLock. Afterwards i stays as it is: with A, B, C and B
            // removed, C moves to index 1 and is looked at next.
            gone.reset(items.removeAndReturn(i));
        }
        deleted = true;
    }
    return deleted;
}
} // namespace

// An item asks for its deletion from inside its own call, so the removal waits for this timer,
// when that call has returned.
void PluginManagerComponent::AsyncDelete::timerCallback()
{
    stopTimer();
    // Copied to locals, because removeObject destroys this timer object and its members are gone
    // afterwards.
    auto& o = owner;
    auto* i = item;
    o.pendingDeletes.removeObject(this);   // deletes this
    o.removeTile(i);
}

// Words for the user along the top of the view, above its items, until clicked away or the
// next layout comes.
class PluginManagerComponent::Notice : public juce::Component
{
public:
    Notice()
    {
        setAlwaysOnTop(true);
        setSize(width, height);
    }
    void show(const juce::String& words)
    {
        text = words;
        // The 16 leaves 8 pixels on each side, matching the position the constructor gives. A
        // parent 400 wide gives 384; below 216 the width stays at 200, and above 636 at 620.
        if (auto* parent = getParentComponent())
            setSize(juce::jlimit(200, width, parent->getWidth() - 16), height);
        setVisible(true);
        toFront(false);
        repaint();
    }
    const juce::String& getText() const { return text; }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xFFFFF3B0));
        g.setColour(juce::Colour(0xFF806000));
        g.drawRect(getLocalBounds());
        g.setColour(juce::Colours::black);
        g.setFont(14.0f);
        g.drawFittedText(text + " (Click to close.)", getLocalBounds().reduced(8, 4), juce::Justification::centredLeft, 3, 1.0f);
    }
    void mouseUp(const juce::MouseEvent&) override { setVisible(false); }

    static constexpr int width = 620, height = 56;

private:
    juce::String text;
};

PluginManagerComponent::PluginManagerComponent(MainViewBaseComponent* ownerView, int autoTileMode)
    : owner(ownerView), autoTile(autoTileMode)
{
    // The codec library serialises its own open and close calls since FFmpeg 4, and needs no
    // registration at start: nothing to install here.
    logPrintf("PluginManagerComponent");
    streetMapNotice = std::make_unique<Notice>();
    addChildComponent(*streetMapNotice);
    streetMapNotice->setTopLeftPosition(8, 8);
}

PluginManagerComponent::~PluginManagerComponent()
{
    logPrintf("~PluginManagerComponent");
    // The timers go first: each one holds a reference to this object and would call removeTile on
    // it.
    pendingDeletes.clear();
    // passLock before itemsLock, the order deleteRemovedItems uses; the reverse order here could
    // deadlock with a running pass.
    const juce::ScopedLock pass(passLock);
    const juce::ScopedLock sl(itemsLock);
    for (int i = frames.size(); --i >= 0;)
        frames.remove(i);
    for (int i = gauges.size(); --i >= 0;)
    {
        removeActionListener(gauges[i]);
        gauges.remove(i);
    }
    for (int i = tiles.size(); --i >= 0;)
    {
        removeActionListener(tiles[i]);
        tiles.remove(i);
    }
}

//==============================================================================
bool PluginManagerComponent::isInterestedInDragSource(const SourceDetails& details)
{
    const auto type = details.description["type"].toString();
    if (acceptedDropTypes().contains(type))
        return true;
    auto frameNamed = [this](const juce::String& name) {
        const juce::ScopedLock sl(itemsLock);
        for (auto* f : frames)
            if (f->getName() == name)
                return true;
        return false;
    };
    // These two depend on what is already there: a drag is refused while a frame of that name
    // exists.
    if (type == "PapPlugin")
        return ! frameNamed("pap");
    if (type == "PapArcPlugin")
        return ! frameNamed("pap_arc");
    return false;
}

// The caller owns the result until addTile. Null means an unknown kind, or a hardware kind in a
// build without BT_HAVE_HARDWARE_TILES, so each caller tests for it.
VideoComponents* PluginManagerComponent::createTile(const juce::String& kind)
{
    if (kind == "kavro")
        return new VideoViewComponent(this);
#if BT_HAVE_HARDWARE_TILES
    if (kind == "decoder")
        return new DecoderViewComponent(this);
    if (kind == "monitor")
        return new MonitorViewComponent(this);
#endif
    return nullptr;
}

// Takes ownership. The lock covers the list alone; the component calls run after it is released,
// as they may reach code that takes locks or walks the list.
void PluginManagerComponent::addTile(VideoComponents* tile)
{
    {
        const juce::ScopedLock sl(itemsLock);
        tiles.add(tile);
    }
    addAndMakeVisible(tile);
    tile->toFront(false);
    addActionListener(tile);
}

void PluginManagerComponent::addGauge(GaugeComponent* gauge)
{
    {
        const juce::ScopedLock sl(itemsLock);
        gauges.add(gauge);
    }
    addAndMakeVisible(gauge);
    gauge->toFront(false);
    addActionListener(gauge);
    gauge->repaint();
}

// Removed maps are not counted although they are still in the list, so deleting one makes room at
// once.
int PluginManagerComponent::countStreetMaps()
{
    const juce::ScopedLock sl(itemsLock);
    int n = 0;
    for (auto* g : gauges)
        if (! g->isRemoved() && g->getMode() == GaugeComponent::streetMapMode)
            ++n;
    return n;
}

// For drops. Gauges of other modes pass uncounted; a street map is refused once the view has
// maxStreetMaps of them, and the user is told. restoreLayout does its own counting, because there
// the surplus is kept and not refused.
bool PluginManagerComponent::mayAddGauge(const juce::var& description)
{
    if (GaugeComponent::modeOf(description) != GaugeComponent::streetMapMode || countStreetMaps() < maxStreetMaps)
        return true;
    logPrintf("Layout: a street map is not added: this view has %d, the most it makes", maxStreetMaps);
    showStreetMapNotice("No street map added: this view shows " + juce::String(maxStreetMaps)
                        + " street maps already, the most it shows. Delete one to make room.");
    return false;
}

void PluginManagerComponent::showStreetMapNotice(const juce::String& text)
{
    streetMapNotice->show(text);
}

juce::String PluginManagerComponent::getStreetMapNotice() const
{
    return streetMapNotice->isVisible() ? streetMapNotice->getText() : juce::String();
}

// Removed gauges and frames are left out. itemDropped asks after adding, so 1 means the new tile
// is alone.
int PluginManagerComponent::countItems()
{
    const juce::ScopedLock sl(itemsLock);
    int n = countTiles();
    for (auto* g : gauges)
        if (! g->isRemoved())
            ++n;
    for (auto* f : frames)
        if (! f->isRemoved())
            ++n;
    return n;
}

juce::Rectangle<int> PluginManagerComponent::parentArea()
{
    if (auto* p = getParentComponent())
        return p->getLocalBounds();
    return getLocalBounds();
}

void PluginManagerComponent::fitToParent()
{
    const auto area = parentArea();
    resizeToFitTiles(area.getWidth(), area.getHeight());
}

void PluginManagerComponent::itemDropped(const SourceDetails& details)
{
    const int x = details.localPosition.x, y = details.localPosition.y;
    const auto type = details.description["type"].toString();
    logString("PluginManagerComponent itemDropped %s", type.toRawUTF8());

    if (type == "CameraItem" || type == "SiteItem" || type == "DisplayPlugin")
    {
        if (auto* tile = createTile("kavro"))
        {
            // setLayout comes before setBounds, so the drop square replaces any bounds the
            // description brought.
            tile->setLayout(details.description);
            tile->setBounds(dropSquare(x, y));
            tile->reservedOperation(0);
            addTile(tile);
            // followFullscreen holds what the last FullscreenChanged message said; it matters here
            // for a tile that is alone in the view.
            if (countItems() == 1 && followFullscreen)
                tile->setFullscreenFlag(fullscreenDisabled == 0);
            tile->itemDropped(details);
            tile->setSelected(true);
            tile->setLocked(false);
            tile->setTimeLock(timeLock);
            // An empty message: the selection changes, and nothing about it is sent to the
            // listeners.
            selectTile(tile, {});
            sendLayoutChanged();
        }
    }
    else if (type == "CMapPlugin")
    {
        // A 200 x 200 map centred on the drop point, as it may reach past the owner's edge.
        auto* map = new CameraMapComponent(this);
        map->restoreLayout(details.description);
        {
            const juce::ScopedLock sl(itemsLock);
            frames.add(map);
        }
        addAndMakeVisible(map);
        addActionListener(map);
        map->setBounds(x - 100, y - 100, 200, 200);
        map->setSelected(true);
        map->setLocked(false);
        sendLayoutChanged();
    }
    else if (type == "GaugePlugin" && mayAddGauge(details.description))
    {
        // A street map refused by mayAddGauge falls to the branches below, none of which takes
        // "GaugePlugin", so just the notice and the final fit remain.
        auto* gauge = new GaugeComponent(this);
        gauge->restoreLayout(details.description);
        gauge->setBounds(dropPlace(gauge->getBounds().withPosition(x, y)));
        addGauge(gauge);
        gauge->setSelected(true);
        gauge->setLocked(false);
        selectTile(gauge, {});
        sendLayoutChanged();
    }
    else if (type == "MonitorPlugin" || type == "DecoderPlugin")
    {
        if (auto* tile = createTile(type == "MonitorPlugin" ? "monitor" : "decoder"))
        {
            tile->setLayout(details.description);
            tile->setBounds(dropSquare(x, y));
            if (type == "MonitorPlugin")
                tile->reservedOperation(0);
            addTile(tile);
            if (type == "MonitorPlugin" && countItems() == 1 && followFullscreen)
                tile->setFullscreenFlag(true);
            tile->setSelected(true);
            tile->setLocked(false);
            selectTile(tile, {});
            sendLayoutChanged();
        }
    }
    else if (const auto* maker = frameMakerNamed(type))
    {
        auto* frame = maker->make(this);
        frame->restoreLayout(details.description);
        frame->setTopLeftPosition(x, y);
        {
            const juce::ScopedLock sl(itemsLock);
            frames.add(frame);
        }
        addAndMakeVisible(frame);
        addActionListener(frame);
        // The other items keep their selection: a frame is selected on its own.
        frame->setSelected(true);
        frame->setLocked(false);
        sendLayoutChanged();
    }
    // Camera maps and the other plug-in frames come with their own kinds; their drops are
    // accepted and only fit the size until then.
    fitToParent();
}

//==============================================================================
void PluginManagerComponent::restoreLayout(const juce::var& layout)
{
    // Gauges and plug-in frames are marked for deletion and made anew, while tiles are kept so
    // that an entry of the same name can take one over. The lists are copied first, because
    // removeTile calls the listeners and must not run under itemsLock.
    for (auto* g : getGaugesSnapshot())
        removeTile(g);
    {
        juce::Array<VideoComponents*> current;
        {
            const juce::ScopedLock sl(itemsLock);
            current.addArray(tiles.begin(), tiles.size());
        }
        // For the length of this method the flag means that no entry has claimed the tile yet.
        // Claiming clears it, findUnclaimedTile and claimedTileNames read it, and tiles that still
        // have it near the end are removed.
        for (auto* t : current)
            t->setCoversView(true);
        juce::Array<GuiPluginComponents*> currentFrames;
        {
            const juce::ScopedLock sl(itemsLock);
            currentFrames.addArray(frames.begin(), frames.size());
        }
        for (auto* f : currentFrames)
            removeTile(f);
    }
    // These belong to the layout before; left in place they would be saved into the new one.
    keptTileEntries.clear();
    keptFrameEntries.clear();
    keptStreetMapEntries.clear();
    streetMapNotice->setVisible(false);
    fitToParent();

    if (const auto* entries = layout["videoplugins"].getArray())
    {
        auto isTileKind = [](const juce::String& kind) { return kind == "kavro" || kind == "decoder" || kind == "monitor"; };
        auto withName = [](const juce::var& entry, const juce::String& name) {
            // A var shares its object, so setting the name without cloning would change the
            // caller's layout.
            auto named = entry.clone();
            named.getDynamicObject()->setProperty("window", name);
            return named;
        };
        // Each entry takes a tile of its own. Tiles are reused by name, so an entry whose name an
        // earlier entry has taken gets a fresh one: with two tiles of one name, both entries
        // would go to one tile and the other tile would be lost.
        juce::StringArray givenNames;
        juce::Array<juce::var> restored;
        for (const auto& entry : *entries)
        {
            const auto window = entry["window"];
            // Entries without a name and entries of other kinds pass through unchanged; the loop
            // below names the former and skips the latter.
            if (! isTileKind(entry["type"].toString()) || ! window.isString() || ! givenNames.contains(window.toString()))
            {
                if (isTileKind(entry["type"].toString()) && window.isString())
                    givenNames.add(window.toString());
                restored.add(entry);
                continue;
            }
            // The names of later entries are reserved too. With entries Lobby, Lobby, Gate the
            // second gets a name that is neither Lobby nor Gate, so the third still finds its own
            // name free.
            const auto fresh = VideoComponents::newTileName(reservedNames(*entries, givenNames), "Main");
            logString("Layout: a second tile named \"%s\" is restored as \"%s\"", window.toString().toRawUTF8(), fresh.toRawUTF8());
            givenNames.add(fresh);
            restored.add(withName(entry, fresh));
        }
        for (const auto& entry : restored)
        {
            const auto kind = entry["type"].toString();
            if (! isTileKind(kind))
                continue;
            const auto window = entry["window"];
            if (window.isString())
                if (auto* existing = findUnclaimedTile(window.toString()))
                {
                    // The tile is taken over as it stands and no longer counts as unclaimed, so a
                    // further entry cannot get it.
                    existing->setCoversView(false);
                    existing->setLayout(entry);
                    continue;
                }
            auto* tile = createTile(kind);
            if (tile == nullptr)
            {
                // A kind this build cannot make is kept as it was read, and saveLayout writes it
                // back.
                keptTileEntries.add(entry.clone());
                continue;
            }
            if (window.isString())
                tile->setLayout(entry);
            else
            {
                // An entry without a name keeps the tile's new name unless a claimed tile or an
                // entry has it.
                auto inUse = reservedNames(*entries, givenNames);
                inUse.addArray(claimedTileNames());
                const auto name = tile->getWindowName();
                const bool clash = inUse.contains(name);
                inUse.add(name);
                const auto given = clash ? VideoComponents::newTileName(inUse, "Main") : name;
                givenNames.add(given);
                tile->setLayout(withName(entry, given));
            }
            addTile(tile);
            if (kind == "kavro" && window.isString() && tile->isShowing())
                tile->grabKeyboardFocus();
        }
    }

    if (const auto* entries = layout["gaugeplugins"].getArray())
    {
        int streetMaps = 0;
        for (const auto& entry : *entries)
        {
            // The counter moves for street maps alone, since the mode is tested first. With a
            // limit of 2 and five maps in the file, two are shown, three are kept as entries, and
            // the counter ends at 5 for the notice.
            if (GaugeComponent::modeOf(entry) == GaugeComponent::streetMapMode && ++streetMaps > maxStreetMaps)
            {
                keptStreetMapEntries.add(entry.clone());
                continue;
            }
            auto* gauge = new GaugeComponent(this);
            gauge->restoreLayout(entry);
            addGauge(gauge);
        }
        if (streetMaps > maxStreetMaps)
        {
            logPrintf("Layout: %d street maps, of which this view shows the first %d, the most it makes; the other %d stay in the "
                      "layout unshown",
                      streetMaps, maxStreetMaps, streetMaps - maxStreetMaps);
            showStreetMapNotice("This layout has " + juce::String(streetMaps) + " street maps: the first " + juce::String(maxStreetMaps)
                                + " are shown, the most a view shows. The other " + juce::String(streetMaps - maxStreetMaps)
                                + " stay in the layout, not shown.");
        }
    }

    juce::Array<VideoComponents*> unclaimed;
    {
        const juce::ScopedLock sl(itemsLock);
        // Collected under the lock and removed after it, since removeTile sends messages. Waiting
        // until all tile entries are placed is what lets any of them claim an old tile by name.
        for (auto* t : tiles)
            if (t->coversView() && ! t->isRemoved())
                unclaimed.add(t);
    }
    for (auto* t : unclaimed)
        removeTile(t);

    if (const auto* entries = layout["guiplugins"].getArray())
        for (const auto& entry : *entries)
        {
            if (entry["action"].toString() != "layout")
                continue;
            if (const auto* maker = frameMakerOfType(entry["type"]))
            {
                auto* frame = maker->make(this);
                {
                    const juce::ScopedLock sl(itemsLock);
                    frames.add(frame);
                }
                addAndMakeVisible(frame);
                addActionListener(frame);
                frame->restoreLayout(entry);
                // The lock messages went to the frames there were; a new one takes the layout's
                // state as it is now, as a dropped one does.
                frame->setLocked(layoutLocked);
            }
            else if (isFrameKind((int) entry["type"]))
                keptFrameEntries.add(entry.clone());   // kinds that are not part of this build yet
        }

    fitToParent();
}

// Builds a new record from the live items and the kept entries. Items marked for deletion are
// skipped although they are still in the lists.
juce::var PluginManagerComponent::saveLayout()
{
    auto state = juce::var(new juce::DynamicObject());
    juce::Array<juce::var> video, gauges, gui;
    {
        const juce::ScopedLock sl(itemsLock);
        for (auto* t : tiles)
            if (! t->isRemoved())
            {
                juce::var record;
                t->getLayout(record);
                video.add(record);
            }
        for (auto* g : this->gauges)
            if (! g->isRemoved())
                gauges.add(g->saveLayout());
        // Kept maps follow the live ones. With a limit of 2 and five maps, deleting one shown map
        // and loading the saved layout again brings the first kept one into view.
        gauges.addArray(keptStreetMapEntries);
        for (auto* f : frames)
            if (! f->isRemoved())
                gui.add(f->saveLayout());
    }
    video.addArray(keptTileEntries);
    gui.addArray(keptFrameEntries);
    // An empty kind leaves its key out; restoreLayout treats a missing array as no entries.
    if (! video.isEmpty())
        state.getDynamicObject()->setProperty("videoplugins", video);
    if (! gauges.isEmpty())
        state.getDynamicObject()->setProperty("gaugeplugins", gauges);
    if (! gui.isEmpty())
        state.getDynamicObject()->setProperty("guiplugins", gui);
    return state;
}

// width and height are the least size; the view grows past them to the farthest right and bottom
// edge of a visible item. An area of 800 x 600 with a tile reaching to 1000 and 500 gives 1000 x
// 600.
void PluginManagerComponent::resizeToFitTiles(int width, int height)
{
    int right = 0, bottom = 0;
    {
        const juce::ScopedLock sl(itemsLock);
        for (auto* t : tiles)
        {
            if (! t->isVisible())
                continue;
            if (t->isFullscreen() || t->coversView())
            {
                // Such a tile counts as the given area and not by its own bounds, so a tile still
                // sized for a larger view does not keep the view from shrinking.
                right = juce::jmax(right, width);
                bottom = juce::jmax(bottom, height);
            }
            else
            {
                right = juce::jmax(right, t->getRight());
                bottom = juce::jmax(bottom, t->getBottom());
            }
        }
        for (auto* g : gauges)
            if (g->isVisible())
            {
                right = juce::jmax(right, g->getRight());
                bottom = juce::jmax(bottom, g->getBottom());
            }
        for (auto* f : frames)
            if (f->isVisible())
            {
                right = juce::jmax(right, f->getRight());
                bottom = juce::jmax(bottom, f->getBottom());
            }
    }
    setBounds(0, 0, juce::jmax(right, width), juce::jmax(bottom, height));
}

// Takes a tile, gauge or frame, and just marks and hides it; the object stays in its list until
// deleteRemovedItems. Until then findTile and saveLayout pass over it.
void PluginManagerComponent::removeTile(juce::Component* item)
{
    sendLayoutChanged();
    bool found = false;
    {
        const juce::ScopedLock sl(itemsLock);
        for (auto* t : tiles)
            if (t == item)
            {
                found = true;
                t->markRemoved();
            }
        for (auto* g : gauges)
            if (g == item)
            {
                found = true;
                g->setRemoved(true);
            }
        for (auto* f : frames)
            if (f == item)
            {
                found = true;
                f->markRemoved();
            }
    }
    // The item is touched only when a list still holds it: an AsyncDelete may fire after its item
    // has gone, and up to here the address has just been compared.
    if (found)
    {
        removeChildComponent(item);
        item->setVisible(false);
    }
    fitToParent();
}

// A tile drops the selection of gauges and frames and becomes the one selected tile; a null item
// clears everything. A gauge or frame clears the other gauges and frames but leaves the tiles as
// they are, and its own selected state is up to the caller. The work is done on copies of the
// lists, as setSelected runs the items' own code.
void PluginManagerComponent::selectTile(juce::Component* item, const juce::var& message)
{
    bool itemIsFrame = false;
    juce::Array<GuiPluginComponents*> currentFrames;
    juce::Array<VideoComponents*> currentTiles;
    juce::Array<GaugeComponent*> currentGauges;
    {
        const juce::ScopedLock sl(itemsLock);
        currentFrames.addArray(frames.begin(), frames.size());
        currentTiles.addArray(tiles.begin(), tiles.size());
        currentGauges.addArray(gauges.begin(), gauges.size());
    }
    for (auto* g : currentGauges)
    {
        if (g == item)
            itemIsFrame = true;
        else if (g->isSelected())
            g->setSelected(false);
    }
    for (auto* f : currentFrames)
    {
        if (f == item)
            itemIsFrame = true;
        else
            f->setSelected(false);
    }
    if (! itemIsFrame)
        for (auto* t : currentTiles)
            t->setSelected(t == item);
    if (message.getDynamicObject() != nullptr)
        listeners.call([&](Listener& l) { l.processMessage(message); });
}

// The origin is this view's own mark: when the message comes back down, actionListenerCallback
// drops it by that name.
void PluginManagerComponent::sendLayoutChanged()
{
    handleTileMessage(makeMessage("LayoutChanged", "PluginManagerComponent"));
}

// In a view 1000 wide, a drop at 950 wants to start at 850, would end at 1050, and is moved to
// 800; a drop at 50 starts at 0. With a width of 150 the start would be -50 and becomes 0.
juce::Rectangle<int> PluginManagerComponent::dropSquare(int x, int y)
{
    // Centred on the drop point and moved inside the owner; an owner smaller than the square
    // keeps its top left corner, never a negative position.
    constexpr int side = 200;
    auto place = [](int at, int extent) {
        int start = juce::jmax(at - side / 2, 0);
        if (start + side > extent)
            start = extent - side;
        return juce::jmax(start, 0);
    };
    return { place(x, getWidth()), place(y, getHeight()), side, side };
}

// In a view 640 wide, a frame 300 wide at 500 moves to 340; one 800 wide is cut to 640 and starts
// at 0. A negative position becomes 0 as well. The size is cut first, so extent - size cannot be
// negative.
juce::Rectangle<int> PluginManagerComponent::dropPlace(juce::Rectangle<int> wanted)
{
    // A frame that reached past the owner's edge hid its own controls there (a script gauge's
    // button sits in its bottom right corner): it is moved inside, and cut to the owner's size
    // where it is larger.
    auto place = [](int at, int size, int extent) { return juce::jmax(juce::jmin(at, extent - size), 0); };
    const int w = juce::jmin(wanted.getWidth(), getWidth()), h = juce::jmin(wanted.getHeight(), getHeight());
    return { place(wanted.getX(), w, getWidth()), place(wanted.getY(), h, getHeight()), w, h };
}

juce::StringArray PluginManagerComponent::liveTileNames(const VideoComponents* except)
{
    const juce::ScopedLock sl(itemsLock);
    juce::StringArray names;
    for (auto* t : tiles)
        if (t != except && ! t->isRemoved())
            names.add(t->getWindowName());
    return names;
}

// Asks for the other live tiles, so a tile does not clash with itself. Case is ignored here, so
// "lobby" clashes with "Lobby", whereas findTile and findUnclaimedTile compare exactly.
bool PluginManagerComponent::isWindowNameTaken(VideoComponents* tile, const juce::String& name)
{
    return liveTileNames(tile).contains(name, true);
}

VideoComponents* PluginManagerComponent::findUnclaimedTile(const juce::String& windowName)
{
    const juce::ScopedLock sl(itemsLock);
    for (auto* t : tiles)
        if (! t->isRemoved() && t->coversView() && t->getWindowName() == windowName)
            return t;
    return nullptr;
}

juce::StringArray PluginManagerComponent::claimedTileNames()
{
    const juce::ScopedLock sl(itemsLock);
    juce::StringArray names;
    for (auto* t : tiles)
        if (! t->isRemoved() && ! t->coversView())
            names.add(t->getWindowName());
    return names;
}

juce::StringArray PluginManagerComponent::reservedNames(const juce::Array<juce::var>& entries, const juce::StringArray& given)
{
    juce::StringArray names(given);
    for (const auto& e : entries)
        if (e["window"].isString())
            names.add(e["window"].toString());
    return names;
}

// The pointer is used after the lock is released, so it holds as long as no deletion pass comes in
// between.
VideoComponents* PluginManagerComponent::findTile(const juce::String& windowName)
{
    const juce::ScopedLock sl(itemsLock);
    // A removed tile is on its way out: it is neither reused nor found as a scope.
    for (auto* t : tiles)
        if (! t->isRemoved() && t->getWindowName() == windowName)
            return t;
    return nullptr;
}

juce::StringArray PluginManagerComponent::getTileList()
{
    const juce::ScopedLock sl(itemsLock);
    juce::StringArray names;
    for (auto* t : tiles)
        names.add(t->getWindowName());
    return names;
}

juce::StringPairArray PluginManagerComponent::getTileNames()
{
    const juce::ScopedLock sl(itemsLock);
    // Keys ignore case: two tiles named "Lobby" and "lobby" share one entry, with the id of the
    // later one.
    juce::StringPairArray names(true);
    for (auto* t : tiles)
        names.set(t->getWindowName(), t->getId());
    return names;
}

juce::StringArray PluginManagerComponent::getTileVariableNames(const juce::String& windowName)
{
    if (auto* t = findTile(windowName))
        return t->getVariableNames();
    return {};
}

void PluginManagerComponent::stopAllTiles()
{
    // Tiles marked as removed are stopped too, since they may still have sources until they are
    // deleted; restartTiles leaves them out so that they do not start again.
    for (auto* t : getTilesSnapshot())
        t->stopAllSources();
}

void PluginManagerComponent::restartTiles()
{
    for (auto* t : getTilesSnapshot())
        if (! t->isRemoved())
            t->restartSources();
}

juce::StringArray PluginManagerComponent::getScopeVariableList()
{
    return owner != nullptr ? owner->getScopeVariableList() : juce::StringArray();
}

juce::StringArray PluginManagerComponent::getScopeVariableNames(const juce::String& scope)
{
    return owner != nullptr ? owner->getScopeVariableNames(scope) : juce::StringArray();
}

juce::Value& PluginManagerComponent::getScopeVariable(const juce::String& scope, const juce::String& group, const juce::String& name)
{
    if (owner != nullptr)
        return owner->getScopeVariable(scope, group, name);
    // Pointed at a fresh Value on each call, so a value written through an earlier lookup does not
    // show up in this one. The reference returned is to the member and is re-pointed by the next
    // call.
    unownedLookup.referTo(juce::Value());
    return unownedLookup;
}

void PluginManagerComponent::logOpenGlVersion(int value)
{
    // glGetString gives null when no OpenGL context is current on the calling thread; the text is
    // then "unknown".
    const auto* version = reinterpret_cast<const char*>(juce::gl::glGetString(juce::gl::GL_VERSION));
    const juce::String text = version != nullptr ? juce::String::fromUTF8(version) : juce::String("unknown");
    logString("OpenGL %s", text.toRawUTF8());
    glInfo = value;
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        store->setVariable("OpenGL", text);
}

void PluginManagerComponent::resized()
{
    // A fullscreen tile's own bounds do not change by themselves when the view does, so its layout
    // is run again here; other tiles keep their bounds.
    for (auto* t : getTilesSnapshot())
        if (t->isFullscreen())
            t->resized();
    const auto b = getLocalBounds();
    dockListeners.call([&](VideoComponents::DockListener& l) { l.dockedWindowMoved(b); });
}

//==============================================================================
void PluginManagerComponent::tileChanged(VideoComponents* tile, const juce::var& message)
{
    // Messages this view sent itself are dropped, or they would climb to the listeners again.
    const auto origin = message["origin"].toString();
    if (origin == "PluginManagerComponent")
        return;
    const auto type = message["type"].toString();
    if (type == "DeleteComponent")
        pendingDeletes.add(new AsyncDelete(*this, tile));
    else if (type == "SelectComponent")
        selectTile(tile, message);
    else if (type == "FullscreenChanged")
        followFullscreen = (bool) message["fullscreen"];
    else if (type == "EmbeddedSourceChanged")
    {
        const auto name = tile != nullptr ? tile->getWindowName() : juce::String();
        for (size_t i = 0, n = getGaugesSnapshot().size(); i < n; ++i)
            logPrintf("embeddedDataChanged(%s)", name.toRawUTF8());
    }
    else
        handleTileMessage(message);
}

void PluginManagerComponent::onTileAudio(VideoComponents*, const void* audioHeader, const void* data, int size, int channel)
{
    listeners.call([&](Listener& l) { l.onAudioStreamUnpack(audioHeader, data, size, channel); });
}

// The frames' counterpart of tileChanged, without the fullscreen and embedded source cases, which
// climb like any other message.
void PluginManagerComponent::pluginComponentMessage(GuiPluginComponents* frame, const juce::var& message)
{
    const auto origin = message["origin"].toString();
    if (origin == "PluginManagerComponent")
        return;
    const auto type = message["type"].toString();
    if (type == "DeleteComponent")
        pendingDeletes.add(new AsyncDelete(*this, frame));
    else if (type == "SelectComponent")
        selectTile(frame, message);
    else
        handleTileMessage(message);
}

void PluginManagerComponent::gaugeFrameMessage(GaugeComponent* gauge, const juce::var& message)
{
    const auto origin = message["origin"].toString();
    if (origin == "PluginManagerComponent")
        return;
    const auto type = message["type"].toString();
    if (type == "DeleteComponent")
        pendingDeletes.add(new AsyncDelete(*this, gauge));
    else if (type == "SelectComponent")
        selectTile(gauge, message);
    else
        handleTileMessage(message);
}

void PluginManagerComponent::handleTileMessage(const juce::var& message)
{
    const auto type = message["type"].toString();
    if (type == "itemDropped")
    {
        // A palette gauge dropped on a tile: a new gauge centred on the drop point.
        if (message["action"].toString() != "GaugePlugin" || ! mayAddGauge(message["description"]))
            return;
        const int x = leadingInt(message["X"].toString()), y = leadingInt(message["Y"].toString());
        auto* gauge = new GaugeComponent(this);
        gauge->restoreLayout(message["description"]);
        // Centred: a gauge 300 x 200 dropped at 400, 300 starts at 250, 200, before dropPlace
        // moves it inside.
        gauge->setBounds(dropPlace(gauge->getBounds().withPosition(x - gauge->getWidth() / 2, y - gauge->getHeight() / 2)));
        addGauge(gauge);
        gauge->setSelected(true);
        gauge->setLocked(false);
        selectTile(gauge, {});
        sendLayoutChanged();
        // The drop ends here; what the listeners hear of it is the LayoutChanged message, which
        // passes through this same method.
        return;
    }
    if (type == "TimelineBarControlModeChange")
    {
        listeners.call([&](Listener& l) { l.processMessage(message); });
        return;
    }
    // Everything else climbs to the owner view: the console stores and saves layout changes, the
    // site database hears the tiles' requests, and the main content sends the rest back down
    // to every view, this one included. Sent down here as well, a control's command would
    // reach this layout's tiles twice (two speed steps for one press, two frames for one step).
    listeners.call([&](Listener& l) { l.processMessage(message); });
}

// Text that is no JSON object is ignored. Some types are used up here and return; the rest, after
// any state is noted, go on to the items as the original text.
void PluginManagerComponent::actionListenerCallback(const juce::String& text)
{
    const auto message = parseUntrustedJson(text);
    if (message.getDynamicObject() == nullptr)
        return;
    if (message["origin"].toString() == "PluginManagerComponent")
        return;
    const auto type = message["type"].toString();
    const auto action = message["action"].toString();

    if (type == "ScriptChange")
    {
        if (action == "pluginSelect")
            if (auto* tile = findTile(message["name"].toString()))
                selectTile(tile, {});
        return;
    }
    if (type == "AlarmScriptMessage")
    {
        if (auto* store = SysVarStoreVer2::getGlobalStore())
        {
            if (action == "activation")
                store->pushAlarmStackEntry(message["almid"].toString(), message["payload"].toString());
            else if (action == "remove")
                store->getAlarmStackEntry(2, message["almid"].toString());
        }
        return;
    }
    // With autoTile set, the first selection in an empty view makes a fullscreen tile, and the
    // message serves as its layout. The next selection finds a tile and makes none.
    if (autoTile != 0 && (type == "SelectionChange" || type == "PluginModeChange") && countTiles() == 0)
    {
        if (auto* tile = createTile("kavro"))
        {
            tile->setLayout(message);
            addTile(tile);
            tile->toFront(false);
            tile->setFullscreenFlag(true);
            tile->setLocked(false);
            tile->setSelected(true);
            tile->setTimeLock(timeLock);
        }
        // The new tile hears the selection with every other listener below.
    }
    if (type == "mysql" || type == "PapMessage")
    {
        // To every item once, as from the owner: up to the console it would only come back
        // with this owner's origin and be dropped.
        auto stamped = message.clone();
        stamped.getDynamicObject()->setProperty("origin", "PluginManagerComponent");
        sendActionMessage(juce::JSON::toString(stamped, false));
        return;
    }
    // Noted and not used up: the message still goes to the items at the end, while restoreLayout
    // reads the stored state for frames it makes later.
    if (type == "LayoutChanged" && action == "lock")
        layoutLocked = (bool) message["mode"];
    if (type == "ControlModeChange" && action == "statechange")
    {
        const auto param = message["param"];
        if ((int) param["type"] == 1 && param.hasProperty("timelock"))
        {
            // Kept for tiles that come later, by a drop or by autoTile; those present get it by
            // direct call, and the message is not sent on.
            timeLock = (int) param["timelock"];
            for (auto* t : getTilesSnapshot())
                t->setTimeLock(timeLock);
        }
        return;
    }
    sendActionMessage(text);
}

//==============================================================================
std::vector<VideoComponents*> PluginManagerComponent::getTilesSnapshot()
{
    // The copy lets callers walk the tiles and call into them without the lock. It holds plain
    // pointers, good until a deletion pass removes one of them.
    const juce::ScopedLock sl(itemsLock);
    return { tiles.begin(), tiles.end() };
}

std::vector<GaugeComponent*> PluginManagerComponent::getGaugesSnapshot()
{
    const juce::ScopedLock sl(itemsLock);
    return { gauges.begin(), gauges.end() };
}

// True as soon as one item waits for deletion; it takes itemsLock alone, so it does not wait for a
// whole deletion pass.
bool PluginManagerComponent::hasRemovedItems()
{
    const juce::ScopedLock sl(itemsLock);
    for (auto* t : tiles)
        if (t->isRemoved())
            return true;
    for (auto* g : gauges)
        if (g->isRemoved())
            return true;
    for (auto* f : frames)
        if (f->isRemoved())
            return true;
    return false;
}

// The second step after removeTile. passLock is held throughout, so two passes cannot interleave
// and the index stays good; itemsLock is held just for the moments the list itself is read or
// changed, since stopping and destroying a tile runs the tile's own code. Tiles have a loop of
// their own because the selection must be passed on.
bool PluginManagerComponent::deleteRemovedItems()
{
    const juce::ScopedLock pass(passLock);
    bool deleted = false;
    for (int i = 0;;)
    {
        VideoComponents* tile = nullptr;
        {
            const juce::ScopedLock sl(itemsLock);
            if (i >= tiles.size())
                break;
            tile = tiles[i];
        }
        if (! tile->isRemoved())
        {
            ++i;
            continue;
        }
        const bool wasSelected = tile->isSelected();
        // Done while the tile is still whole: its sources stop and the broadcaster forgets it
        // before the destructor runs.
        tile->stopAllSources();
        removeActionListener(tile);
        std::unique_ptr<VideoComponents> gone;
        VideoComponents* first = nullptr;
        {
            const juce::ScopedLock sl(itemsLock);
            // The tile leaves the list and the first live one is found under one lock, so first
            // cannot be the tile on its way out.
            gone.reset(tiles.removeAndReturn(i));
            for (auto* t : tiles)
                if (! t->isRemoved())
                {
                    first = t;
                    break;
                }
        }
        // Destroyed here and not at the end of the turn, so that the old tile is gone before
        // another one is selected. With A, B, C and a selected B removed, A becomes selected.
        gone.reset();
        deleted = true;
        if (wasSelected && first != nullptr)
            first->setSelected(true);
    }
    const auto unlisten = [this](juce::ActionListener* item) { removeActionListener(item); };
    // The call has to stand before the ||: the other way round, a deleted tile would short-circuit
    // the expression and the removed gauges would stay.
    deleted = deleteRemoved(gauges, itemsLock, unlisten) || deleted;
    deleted = deleteRemoved(frames, itemsLock, unlisten) || deleted;
    return deleted;
}

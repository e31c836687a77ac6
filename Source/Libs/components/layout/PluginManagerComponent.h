#pragma once
// The tile owner of one viewport: it holds every item of a layout (video, decoder and monitor
// tiles, gauge frames, floating plug-in frames), creates them from drops and from a viewport
// layout, sizes itself to cover them, keeps one selected and routes messages between them and
// its owner view.
//
// Items removed by the user stay in their arrays, hidden and flagged, until the viewport's frame
// pass deletes them. The arrays' structure is guarded by itemsLock, so the render thread reads
// them through snapshots while the message thread adds items.
#include "JuceIncludes.h"
#include "GaugeComponent.h"
#include "GuiPluginComponents.h"
#include "ListenerSet.h"
#include "MainViewBaseComponent.h"
#include "VideoComponents.h"
#include <functional>
#include <vector>

class PluginManagerComponent : public juce::Component,
                               public juce::DragAndDropTarget,
                               public juce::ActionBroadcaster,
                               public juce::ActionListener,
                               public GaugeComponent::Listener,
                               public GuiPluginComponents::Listener,
                               public VideoComponents::Listener
{
public:
    // Implemented by the owning viewport.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void processMessage(const juce::var& message) = 0;
        virtual void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel) = 0;
    };

    PluginManagerComponent(MainViewBaseComponent* ownerView, int autoTile);
    ~PluginManagerComponent() override;

    // Street maps one view makes at most. Each holds up to 19 x 19 tiles (90 MiB of pictures),
    // asks its tile server for each and keeps a cache folder per server; a layout's further maps
    // stay in the layout as they came, not made, and the view says so.
    static constexpr int maxStreetMaps = 8;
    // What the view tells the user about street maps it did not make; empty while it says nothing.
    juce::String getStreetMapNotice() const;

    // Drag and drop.
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    // Replaces the items by those of a viewport layout, reusing tiles by window name.
    void restoreLayout(const juce::var& layout);
    // The viewport layout of the items that are not removed, keys as restoreLayout reads them.
    juce::var saveLayout();
    // Sizes the owner so that it covers every visible item and never less than the given area.
    void resizeToFitTiles(int width, int height);
    // Hides and flags the item; the frame pass deletes it later.
    void removeTile(juce::Component* item);
    void selectTile(juce::Component* item, const juce::var& message);
    void sendLayoutChanged();

    VideoComponents* findTile(const juce::String& windowName);
    // The name for a new tile of this owner: the kind's first name in an empty owner, else the
    // lowest free "Please Rename" number.
    // (Inline: the tiles' own libraries use it without linking the owner.)
    juce::String newTileName(const char* firstName)
    {
        // Tiles a restore has not claimed yet do not make the owner non-empty; the numbered
        // names avoid every name a tile has.
        juce::StringArray names;
        bool anyClaimed = false;
        {
            const juce::ScopedLock sl(itemsLock);
            for (auto* t : tiles)
                if (! t->isRemoved())
                {
                    names.add(t->getWindowName());
                    anyClaimed = anyClaimed || ! t->coversView();
                }
        }
        return VideoComponents::newTileName(anyClaimed ? names : juce::StringArray(), firstName);
    }
    bool isWindowNameTaken(VideoComponents* tile, const juce::String& name) override;
    juce::StringArray getTileList();
    juce::StringPairArray getTileNames();
    juce::StringArray getTileVariableNames(const juce::String& windowName);
    // Tiles that a layout restore has claimed (coversView clear).
    int countTiles()
    {
        const juce::ScopedLock sl(itemsLock);
        int n = 0;
        for (auto* t : tiles)
            if (! t->coversView())
                ++n;
        return n;
    }
    int getTileCount()
    {
        const juce::ScopedLock sl(itemsLock);
        return tiles.size();
    }
    void stopAllTiles();
    // Message thread: the tiles' streams start again after the GL context was made anew.
    void restartTiles();

    // Forwarded to the owner view.
    juce::StringArray getScopeVariableList();
    juce::StringArray getScopeVariableNames(const juce::String& scope);
    juce::Value& getScopeVariable(const juce::String& scope, const juce::String& group, const juce::String& name);

    // Render thread, with the context current: logs the driver's version and publishes it.
    void logOpenGlVersion(int value);

    void resized() override;
    void paint(juce::Graphics&) override {}

    // Listener entry points of the items.
    void tileChanged(VideoComponents* tile, const juce::var& message) override;
    void onTileAudio(VideoComponents* tile, const void* audioHeader, const void* data, int size, int channel) override;
    void pluginComponentMessage(GuiPluginComponents* frame, const juce::var& message) override;
    void gaugeFrameMessage(GaugeComponent* gauge, const juce::var& message) override;
    // Messages the owner view broadcasts.
    void actionListenerCallback(const juce::String& message) override;
    void handleTileMessage(const juce::var& message);

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void addDockListener(VideoComponents::DockListener* l) { dockListeners.add(l); }
    void removeDockListener(VideoComponents::DockListener* l) { dockListeners.remove(l); }

    // What the tiles read of their owner.
    int getFullscreenDisabled() const { return fullscreenDisabled; }
    void setFullscreenDisabled(int disabled) { fullscreenDisabled = disabled; }
    bool getFollowFullscreen() const { return followFullscreen; }
    int getTimeLock() const { return timeLock; }
    int getGlInfo() const { return glInfo; }

    // The frame pass. A snapshot of the tiles for the render thread: pointers stay valid while
    // the caller holds getPassLock(), since only the pass (under that lock) deletes items.
    juce::CriticalSection& getPassLock() { return passLock; }
    std::vector<VideoComponents*> getTilesSnapshot();
    std::vector<GaugeComponent*> getGaugesSnapshot();
    // Message thread, under the pass lock: deletes every flagged item; the first remaining
    // tile takes the selection when a selected tile went. True when anything was deleted.
    bool deleteRemovedItems();
    bool hasRemovedItems();

private:
    // What a lookup without an owner returns: a value of its own each time, shared with nothing.
    juce::Value unownedLookup;
    // The tile of a "videoplugins" type; null for kinds that do not exist in this build yet
    // (decoder and monitor tiles).
    VideoComponents* createTile(const juce::String& kind);
    void addTile(VideoComponents* tile);
    void addGauge(GaugeComponent* gauge);
    // The 200 by 200 square a dropped tile takes around the drop point, inside the owner.
    juce::Rectangle<int> dropSquare(int x, int y);
    // Where a dropped gauge frame of the wanted bounds goes: wholly inside the owner.
    juce::Rectangle<int> dropPlace(juce::Rectangle<int> wanted);
    // Names of the tiles that are not removed, but for one.
    juce::StringArray liveTileNames(const VideoComponents* except);
    VideoComponents* findUnclaimedTile(const juce::String& windowName);
    // The names a fresh name of a restore must avoid: every name the layout's entries give and
    // those given so far.
    juce::StringArray claimedTileNames();
    static juce::StringArray reservedNames(const juce::Array<juce::var>& entries, const juce::StringArray& given);
    int countItems();
    // Street-map frames that are not removed.
    int countStreetMaps();
    // For a drop: true unless it is a street map and the view has all it makes (then the user
    // is told so).
    bool mayAddGauge(const juce::var& description);
    void showStreetMapNotice(const juce::String& text);
    juce::Rectangle<int> parentArea();
    void fitToParent();

    // Delays a "DeleteComponent" by 100 ms so that an item is never removed inside its own call.
    class AsyncDelete : public juce::Timer
    {
    public:
        AsyncDelete(PluginManagerComponent& o, juce::Component* i) : owner(o), item(i) { startTimer(100); }
        void timerCallback() override;

    private:
        PluginManagerComponent& owner;
        juce::Component* item;
    };

    MainViewBaseComponent* owner;
    juce::OwnedArray<VideoComponents> tiles;
    // Entries of tile kinds that do not exist in this build yet (decoder and monitor tiles).
    juce::Array<juce::var> keptTileEntries;
    juce::OwnedArray<GaugeComponent> gauges;
    // Street maps of the layout past the number a view makes: written back with the layout.
    juce::Array<juce::var> keptStreetMapEntries;
    class Notice;
    std::unique_ptr<Notice> streetMapNotice;
    // Plug-in frames of kinds that do not exist in this build yet: their layout entries are
    // kept as they came and written back with the layout.
    juce::OwnedArray<GuiPluginComponents> frames;
    juce::Array<juce::var> keptFrameEntries;
    juce::OwnedArray<AsyncDelete> pendingDeletes;
    juce::CriticalSection itemsLock;
    juce::CriticalSection passLock;
    ListenerSet<Listener> listeners;
    ListenerSet<VideoComponents::DockListener> dockListeners;
    bool followFullscreen = true;
    // The layout is locked unless the palette is open; the console says so with a "lock" message.
    bool layoutLocked = true;
    int timeLock = 1;
    int autoTile = 0;
    int fullscreenDisabled = 0;
    int glInfo = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginManagerComponent)
};

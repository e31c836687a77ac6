#pragma once
// The street map: 256 x 256 tiles of one zoom level laid edge to edge around a centre tile,
// dragged with the left button, rebuilt when the view moves or the zoom changes, with the
// site icons above the tiles. The tile pictures come from the tile cache or the tile server by
// way of the loader threads that every map shares (a layout of hundreds of maps used to start a
// thread for each). Everything runs on the message thread except the loader, which touches tiles
// only under the message-thread lock.
#include "MapIcon.h"
#include "StreetMapTile.h"
#include "StreetMapTileLoader.h"
#include "ListenerSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

// What the map needs of the gauge that holds it.
class StreetMapOwner
{
public:
    virtual ~StreetMapOwner() = default;
    // The mouse mode of the gauge's map menu (1 camera banding, 2 map scrolling).
    virtual void setMapMouseMode(int mode) = 0;
    // Passes a message on to the gauge's own listeners (on to the site database).
    virtual void sendGaugeMessage(const juce::var& message) = 0;
};

class StreetMapObject : public juce::Component,
                        public MapIcon::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void mapMouseUp(const juce::MouseEvent& e) = 0;
        virtual void mapMouseDown(const juce::MouseEvent& e) = 0;
        virtual void mapMouseDrag(const juce::MouseEvent& e) = 0;
        // Called on the loader thread.
        virtual void mapStatusChanged(const juce::String& text) = 0;
    };

    static constexpr double defaultLatitude = 53.305386;
    static constexpr double defaultLongitude = -2.538273;
    static constexpr int defaultZoomLevel = 16;
    static constexpr int scrollMode = 2;
    static constexpr int bandingMode = 1;

    // Keys in byte order: "100/5" comes before "99/5".
    struct KeyOrder
    {
        bool operator()(const juce::String& a, const juce::String& b) const { return std::strcmp(a.toRawUTF8(), b.toRawUTF8()) < 0; }
    };
    using TileStore = std::map<juce::String, std::unique_ptr<StreetMapTile>, KeyOrder>;

    explicit StreetMapObject(StreetMapOwner* owner);
    ~StreetMapObject() override;

    void restart();
    // Takes the map off the shared loader, waiting at most timeoutMs (-1: as long as it takes)
    // for a turn of the loader on this map to end.
    void stopLoader(int timeoutMs);
    // True while the shared loader works for this map (from restart to stopLoader).
    bool isThreadRunning() const;

    // The threads that load the tiles of every map, however many maps a layout holds.
    static constexpr int loaderThreads = 4;

    void centreOn(double latitude, double longitude);
    void updateCentreTile(double latitude, double longitude);
    void setHold(bool flag);

    void refreshTiles(bool keepAll, juce::String centreKey);
    bool findTile(int tileX, int tileY) const;
    juce::String findCentreTile(int tileX, int tileY);
    void processParentUpdate(const juce::var& neighbourList);
    void addOrFindTile(const juce::var& entry);

    void setServerAddress(const juce::String& address) { serverAddress = address; }
    void setServerPath(const juce::String& path) { serverPath = path; }
    const juce::String& getServerAddress() const { return serverAddress; }
    const juce::String& getServerPath() const { return serverPath; }
    // Where this map's tile server keeps its tiles in the cache (message thread, or under its lock).
    juce::File getServerCacheFolder() const;
    void setGridLines(bool flag);
    bool getGridLines() const { return gridLines; }

    void addMapIcon(const juce::String& name, juce::OwnedArray<MapIcon>& list);
    static int indexOfIcon(const juce::String& name, const juce::OwnedArray<MapIcon>& list);
    void mapIconChanged(const juce::var& message) override;

    // Tile loading (the loader thread works through these requests).
    void requestTile(const juce::String& key);
    void addRequest(const papStreetMapImageStateObject& request);
    StreetMapRequestQueue& getRequestQueue() { return requestQueue; }
    // False when the bytes are no tile picture the map takes.
    bool onMapDataLoaded(const void* data, int size, const juce::String& key, bool writeToCache);
    // The tile gets the placeholder that says the tile server cannot be reached.
    void onTileServerUnreachable(const juce::String& key);
    static juce::Image makeTextImage(const juce::String& first, const juce::String& second);

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    const TileStore& getTiles() const { return tiles; }
    StreetMapTile* tileForKey(const juce::String& key) const;
    bool isDragging() const { return dragging; }

    // Public state the gauge and the map menu read and write.
    juce::OwnedArray<MapIcon> siteIcons;
    juce::OwnedArray<MapIcon> trackedIcons;
    int mouseMode = scrollMode;
    bool hold = false;
    double trackedLongitude = defaultLongitude;
    double trackedLatitude = defaultLatitude;
    std::atomic<int> zoomLevel { defaultZoomLevel };

    // A fetched tile could not be written to the cache; called on the loader thread. The
    // default shows a warning box without waiting.
    std::function<void()> onCacheWriteFailure;

private:
    // The loader's view of the map. A member, not a base: the loader thread calls it while
    // the map's destructor waits for that thread.
    class LoaderSink : public StreetMapTileSink
    {
    public:
        explicit LoaderSink(StreetMapObject& m) : map(m) {}
        bool showLoadingPlaceholder(const juce::String& key) override { return map.showLoadingPlaceholder(key); }
        bool onMapDataLoaded(const void* data, int size, const juce::String& key, bool writeToCache) override
        {
            return map.onMapDataLoaded(data, size, key, writeToCache);
        }
        void onTileServerUnreachable(const juce::String& key) override { map.onTileServerUnreachable(key); }
        void tileLoaderStatus(const juce::String& text) override { map.tileLoaderStatus(text); }
        int tileLoaderZoomLevel() const override { return map.zoomLevel.load(); }

    private:
        StreetMapObject& map;
    };

    // This map's place in the shared loader: a turn on its request queue each time it comes
    // round. Its exit signal also ends a wait for the message-thread lock.
    class LoaderJob : public juce::ThreadPoolJob
    {
    public:
        explicit LoaderJob(StreetMapObject& m) : juce::ThreadPoolJob("loadmap"), map(m) {}
        JobStatus runJob() override;

    private:
        StreetMapObject& map;
    };

    bool showLoadingPlaceholder(const juce::String& key);
    // Stores the decoded picture (or, without one, the placeholder with the words) into the tile
    // of the key and writes the bytes to the cache when asked.
    bool storeTile(const void* data, int size, const juce::String& key, bool writeToCache, const char* missingWords);
    void tileLoaderStatus(const juce::String& text);
    static void showCacheWriteWarning();

    StreetMapTile* createTile(const streetmap::TileNeighbour& at);
    void callListeners(const std::function<void(Listener&)>& call);

    // The loader threads and the pictures every living map shares: made with the first map and
    // gone with the last, so that the threads are joined while the program still runs (never by
    // the exit's destructors) and no map is ever without them.
    struct SharedLoading;
    static std::shared_ptr<SharedLoading> sharedLoading();
    const std::shared_ptr<SharedLoading> shared;

    StreetMapOwner* owner;
    TileStore tiles;
    StreetMapRequestQueue requestQueue;
    StreetMapTileLoader loader;
    LoaderSink loaderSink { *this };
    LoaderJob loaderJob { *this };
    // The cache file of each requested tile by key, so that a turn of the loader can take a
    // picture another map has already loaded instead of asking the server again.
    std::mutex requestedFilesLock;
    std::unordered_map<juce::String, juce::String> requestedFiles;
    bool takeSharedPicture();
    juce::String serverAddress;
    juce::String serverPath;
    juce::File cacheRoot;
    juce::Point<int> centrePoint;
    bool dragging = false;
    juce::Point<int> dragAnchor;
    bool reanchorRequested = false;
    juce::StringArray removalList;
    bool gridLines = false;
    // The loader thread calls these too, so the list is one that copies itself under a lock
    // and calls without it (the framework's list may not be walked by two threads at once).
    ListenerSet<Listener> listeners;
    std::atomic<bool> beingDeleted { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StreetMapObject)
};

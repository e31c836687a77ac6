#pragma once
// The tile requests of one street map and the work of its loader thread on them: one request
// at a time, the newest request of a tile only, the picture from the cache file when there is
// one, else from the tile server over HTTP or HTTPS. The map (a window) supplies the tile side
// through StreetMapTileSink; nothing here touches the window system.
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

class StreetMapObject;
class HttpRequestObject;

// One queued tile request.
struct papStreetMapImageStateObject
{
    juce::String server;     // address at the time of the request, maybe with "http://" or "https://"
    juce::String user;       // always empty: tile servers take no login
    juce::String password;
    juce::String path;       // "/" + server path (when set) + the tile path
    juce::String key;        // tile key "x/y"
    bool fromCache = false;  // the cache file existed when the request was made
    juce::String cachePath;  // that file; empty when fromCache is false
    StreetMapObject* owner = nullptr;
};

namespace streetmap
{
// "/" + server path when it is not empty, then the tile path.
juce::String tileRequestPath(const juce::String& serverPath, const juce::String& tilePath);

// A request record for a tile; the cache file is used when it exists as a file.
papStreetMapImageStateObject makeTileRequest(const juce::String& server, const juce::String& serverPath,
                                             const juce::String& tilePath, const juce::String& key,
                                             const juce::File& cacheFile);

struct TileServerTarget
{
    juce::String host;   // host, optional port and path prefix
    bool secure = false;
};
// "https://" (in that case) makes the request secure; the scheme text is taken out of the host.
TileServerTarget tileServerTarget(const juce::String& server);
}

// The request queue, in arrival order; the loader works on the head.
class StreetMapRequestQueue
{
public:
    void add(const papStreetMapImageStateObject& request, StreetMapObject* owner);
    int size() const;
    // A copy of the head, and whether a later request has the same key (the head is then skipped).
    bool head(papStreetMapImageStateObject& out, bool& superseded) const;
    void removeHead();
    // Drops every request for the key except the head, which the loader may be working on.
    void dropQueuedExceptHead(const juce::String& key);
    std::vector<juce::String> keys() const;
    void clear();

private:
    mutable std::mutex lock;
    std::vector<papStreetMapImageStateObject> requests;
};

// What the loader asks of the map it loads for. Called on the loader thread.
class StreetMapTileSink
{
public:
    virtual ~StreetMapTileSink() = default;
    // Gives the tile its loading placeholder; false when the map no longer has the tile (or
    // its lock could not be taken because the loader is stopping).
    virtual bool showLoadingPlaceholder(const juce::String& key) = 0;
    // The tile's bytes (size 0: the server or the cache had no tile for it). False when the
    // bytes are no tile picture the map takes (whether or not the map still has the tile).
    virtual bool onMapDataLoaded(const void* data, int size, const juce::String& key, bool writeToCache) = 0;
    // The tile server gave no answer at all (not reachable, no HTTP status).
    virtual void onTileServerUnreachable(const juce::String& key) = 0;
    virtual void tileLoaderStatus(const juce::String& text) = 0;
    virtual int tileLoaderZoomLevel() const = 0;
};

class StreetMapTileLoader
{
public:
    // A tile transfer that receives nothing for this long after its first bytes is given up.
    static constexpr int stallTimeoutMs = 2000;
    static constexpr int turnWaitMs = 20;

    // One turn of the loader on the head of the queue (the caller waits turnWaitMs between turns).
    void serviceQueue(StreetMapRequestQueue& queue, StreetMapTileSink& sink);

    // Ends a transfer in flight at once (the loader thread is being stopped).
    void cancelTransfer();
    void allowTransfers();

private:
    void fetchFromServer(const papStreetMapImageStateObject& request, StreetMapTileSink& sink);

    std::mutex transferLock;
    HttpRequestObject* transfer = nullptr;   // guarded by transferLock
    std::atomic<bool> cancelled { false };
};

/*
 * Works through queued tile requests and hands the bytes to a sink, from the cache file or from
 * the tile server. makeTileRequest settles which of the two it will be, and serviceQueue handles
 * one request a call, leaving it at the head of the queue until its work is done. The queue has
 * its own lock. A second lock guards the running transfer and the cancel flag, so that another
 * thread can end a fetch; after cancelTransfer, nothing is fetched until allowTransfers is called.
 */
#include "StreetMapTileLoader.h"
#include "HttpRequestObject.h"
#include "Logging.h"
#include "StreetMapTileCache.h"

#include <cstring>

namespace
{
// A path as it goes on the wire: what a layout writes stays a path, so a '?' or '#' in it can
// never start a query or a fragment of the request.
juce::String encodedPath(const juce::String& path)
{
    // The '%' is not among these, so one in the path goes out as "%25".
    static const char* const keep = "-._~/:@!$&'()*+,;=";
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const auto* c = path.toRawUTF8(); *c != 0; ++c)
    {
        const auto byte = (unsigned char) *c;
        if (juce::CharacterFunctions::isLetterOrDigit((char) byte) && byte < 0x80)
            out += (char) byte;
        else if (std::strchr(keep, byte) != nullptr)
            out += (char) byte;
        else
        {
            // A space (0x20) becomes "%20"; a character outside ASCII gets one escape for each
            // UTF-8 byte, so "é" goes out as "%C3%A9".
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return juce::String(out);
}
}

namespace streetmap
{
juce::String tileRequestPath(const juce::String& serverPath, const juce::String& tilePath)
{
    juce::String path;
    if (serverPath.isNotEmpty())
        path = "/" + serverPath;
    if (tilePath.isNotEmpty())
        path += tilePath;
    return encodedPath(path);
}

papStreetMapImageStateObject makeTileRequest(const juce::String& server, const juce::String& serverPath,
                                             const juce::String& tilePath, const juce::String& key,
                                             const juce::File& cacheFile)
{
    papStreetMapImageStateObject r;
    r.server = server;
    r.path = tileRequestPath(serverPath, tilePath);
    r.key = key;
    // The choice is made once, when the request is built: a file that appears while the request
    // waits in the queue does not change it.
    if (cacheFile.existsAsFile())
    {
        r.fromCache = true;
        r.cachePath = cacheFile.getFullPathName();
    }
    return r;
}

TileServerTarget tileServerTarget(const juce::String& server)
{
    TileServerTarget t;
    t.secure = server.contains("https://");
    t.host = server.replace(t.secure ? "https://" : "http://", "", true);
    // A path prefix given with the address is held to a path as well.
    if (const int slash = t.host.indexOfChar('/'); slash >= 0)
        t.host = t.host.substring(0, slash) + encodedPath(t.host.substring(slash));
    return t;
}
}

void StreetMapRequestQueue::add(const papStreetMapImageStateObject& request, StreetMapObject* owner)
{
    auto copy = request;
    copy.owner = owner;
    std::lock_guard<std::mutex> held(lock);
    requests.push_back(std::move(copy));
}

int StreetMapRequestQueue::size() const
{
    std::lock_guard<std::mutex> held(lock);
    return (int) requests.size();
}

bool StreetMapRequestQueue::head(papStreetMapImageStateObject& out, bool& superseded) const
{
    std::lock_guard<std::mutex> held(lock);
    if (requests.empty())
        return false;
    // The request is copied and stays queued, so size() and keys() still count it while it is
    // being worked on.
    out = requests.front();
    superseded = false;
    // A later request for the same key makes this one needless: with the keys A, B, A the first A
    // is passed over and the last one loads the tile.
    for (size_t i = 1; i < requests.size(); ++i)
        if (requests[i].key == out.key)
            superseded = true;
    return true;
}

void StreetMapRequestQueue::removeHead()
{
    std::lock_guard<std::mutex> held(lock);
    if (! requests.empty())
        requests.erase(requests.begin());
}

void StreetMapRequestQueue::dropQueuedExceptHead(const juce::String& key)
{
    std::lock_guard<std::mutex> held(lock);
    // With fewer than two requests there is nothing behind the head, and on an empty queue begin()
    // + 1 would be out of range.
    if (requests.size() < 2)
        return;
    requests.erase(std::remove_if(requests.begin() + 1, requests.end(),
                                  [&](const papStreetMapImageStateObject& r) { return r.key == key; }),
                   requests.end());
}

std::vector<juce::String> StreetMapRequestQueue::keys() const
{
    std::lock_guard<std::mutex> held(lock);
    std::vector<juce::String> out;
    for (const auto& r : requests)
        out.push_back(r.key);
    return out;
}

void StreetMapRequestQueue::clear()
{
    std::lock_guard<std::mutex> held(lock);
    requests.clear();
}

void StreetMapTileLoader::serviceQueue(StreetMapRequestQueue& queue, StreetMapTileSink& sink)
{
    // This count includes the request about to be handled; it serves both the "remaining" text and
    // the check for the last request below.
    const int n = queue.size();
    if (n == 0)
        return;

    papStreetMapImageStateObject request;
    bool superseded = false;
    // The queue may have been cleared since its size was read, as each call takes the lock anew.
    if (! queue.head(request, superseded))
        return;

    if (! superseded)
    {
        if (request.fromCache)
        {
            juce::MemoryBlock data;
            const juce::File cached(request.cachePath);
            if (streetmap::readCachedTile(cached, data) && ! sink.onMapDataLoaded(data.getData(), (int) data.getSize(), request.key, false))
            {
                // Kept by an earlier version, which cached whatever came: the tile is asked of its
                // server next time instead of failing for good.
                logPrintf("Tile loader: the cached tile %s is no tile picture and is removed", cached.getFullPathName().toRawUTF8());
                cached.deleteFile();
            }
        }
        else
        {
            if (sink.showLoadingPlaceholder(request.key))
                sink.tileLoaderStatus("Loading Tile " + juce::String(sink.tileLoaderZoomLevel()) + "/" + request.key + ", "
                                      + juce::String(n) + " remaining");
            fetchFromServer(request, sink);
        }
    }

    // A superseded request also ends here, removed without any loading.
    queue.removeHead();
    // The status text is blanked only when this was the sole request and no other arrived while it
    // was handled.
    if (n == 1 && queue.size() == 0)
        sink.tileLoaderStatus({});
}

void StreetMapTileLoader::fetchFromServer(const papStreetMapImageStateObject& request, StreetMapTileSink& sink)
{
    const auto target = streetmap::tileServerTarget(request.server);
    auto http = std::make_unique<HttpRequestObject>(target.host, request.user, request.password, target.secure);
    auto timings = NetworkTimings::defaults();
    timings.stallMs = stallTimeoutMs;
    http->setTimings(timings);
    http->setReplyLimit(streetmap::maxTileBytes);
    {
        // The flag is tested and the transfer made known under one lock. A cancel therefore either
        // comes first and stops the fetch here, or finds the pointer and cancels the running
        // request.
        std::lock_guard<std::mutex> held(transferLock);
        if (cancelled)
            return;
        transfer = http.get();
    }

    const int size = http->fetch(request.path);
    if (size > 0)
    {
        // The bytes are passed on only when the whole reply was read, so a partial one never
        // reaches the tile or the cache.
        juce::MemoryBlock buffer((size_t) size);
        if (http->readReply(buffer.getData(), size) == size)
            sink.onMapDataLoaded(buffer.getData(), size, request.key, true);
    }
    else if (! cancelled)
    {
        // A server that answered (404, 500, an empty 200) is there but has no tile for this one.
        if (http->responseCode() == 0)
            sink.onTileServerUnreachable(request.key);
        else
            sink.onMapDataLoaded(nullptr, 0, request.key, false);
    }

    // The pointer is cleared before the request object is destroyed at the end of this method;
    // cancelTransfer could otherwise call into a deleted object.
    std::lock_guard<std::mutex> held(transferLock);
    transfer = nullptr;
}

void StreetMapTileLoader::cancelTransfer()
{
    std::lock_guard<std::mutex> held(transferLock);
    // The flag stays set after the running transfer has ended, so later fetches return before they
    // contact the server.
    cancelled = true;
    if (transfer != nullptr)
        transfer->cancel();
}

void StreetMapTileLoader::allowTransfers()
{
    std::lock_guard<std::mutex> held(transferLock);
    cancelled = false;
}

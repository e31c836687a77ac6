/*
 * Shows a draggable grid of map tiles around one centre tile and gets their pictures through a
 * loader job. The grid is built from the centre outwards: the centre tile lists its neighbours,
 * row tiles list their columns, and tiles no longer listed are removed. A new tile takes its
 * picture from the store shared by the living maps, or is queued for the loader, which runs on a
 * thread pool shared the same way. Tiles and icons belong to the message thread, so the loader
 * touches them only under a MessageManagerLock, which it is refused once its job is told to stop.
 */
#include "StreetMapObject.h"
#include "FileWrite.h"
#include "Logging.h"
#include "StreetMapSharedPictures.h"
#include "StreetMapTileCache.h"
#include "StreetMapTilePicture.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

using namespace streetmap;

// One set of decoded pictures and loader threads for all living maps, so that maps showing the
// same tiles do not each load them.
struct StreetMapObject::SharedLoading
{
    SharedTilePictures pictures;
    // After the pictures, so that its threads are joined before the pictures go.
    juce::ThreadPool pool { loaderThreads };
};

std::shared_ptr<StreetMapObject::SharedLoading> StreetMapObject::sharedLoading()
{
    // Maps are made and deleted on the message thread; the lock only keeps this honest.
    static std::mutex lock;
    // A weak pointer, so the maps alone keep the set alive: it goes with the last map, and the
    // next map made after that starts a new one.
    static std::weak_ptr<SharedLoading> living;
    const std::lock_guard<std::mutex> held(lock);
    auto loading = living.lock();
    if (loading == nullptr)
    {
        loading = std::make_shared<SharedLoading>();
        living = loading;
    }
    return loading;
}

StreetMapObject::StreetMapObject(StreetMapOwner* o)
    : onCacheWriteFailure(showCacheWriteWarning), shared(sharedLoading()), owner(o), cacheRoot(tileCacheRoot())
{
}

StreetMapObject::~StreetMapObject()
{
    // Set before anything else, so that listeners are not called on a map that is half taken down.
    beingDeleted = true;
    // Waits without a time limit, because the job uses the queue, the tiles and this map itself.
    // The wait on the message thread does not lock up with a loader that wants the message lock,
    // since telling the job to exit makes that lock give up.
    stopLoader(-1);
    tiles.clear();
    requestQueue.clear();
    trackedIcons.clear();
    siteIcons.clear();
}

void StreetMapObject::stopLoader(int timeoutMs)
{
    // A transfer in flight would hold the loader for its whole time-out.
    loader.cancelTransfer();
    shared->pool.removeJob(&loaderJob, true, timeoutMs);
}

// True as well while the job only waits in the pool for its next turn.
bool StreetMapObject::isThreadRunning() const { return shared->pool.contains(&loaderJob); }

// Worked out anew on each call, so a changed server address or path takes effect at once.
juce::File StreetMapObject::getServerCacheFolder() const
{
    return tileServerCacheFolder(cacheRoot, serverAddress, serverPath);
}

// Starts the map again at the tracked position with the present settings. A map without a size
// does nothing, as there is no middle to place a tile on, and its loader is not started.
void StreetMapObject::restart()
{
    if (getWidth() == 0 || getHeight() == 0)
        return;
    stopLoader(2000);
    // setGridLines changes only the map's own flag; tiles that exist already receive it here.
    for (auto& [key, tile] : tiles)
        tile->gridLines = gridLines;
    centreOn(trackedLatitude, trackedLongitude);
    // stopLoader cancelled the transfers, so they have to be allowed again before the job goes
    // back into the pool. The false in addJob keeps the pool from deleting the job, which is a
    // member of this map.
    loader.allowTransfers();
    shared->pool.addJob(&loaderJob, false);
}

juce::ThreadPoolJob::JobStatus StreetMapObject::LoaderJob::runJob()
{
    // An idle map gives the thread to the next map after a short pause; one with requests gets
    // one turn, then the others get theirs.
    if (map.requestQueue.size() == 0)
        juce::Thread::sleep(StreetMapTileLoader::turnWaitMs / 4);
    else if (! shouldExit() && ! map.takeSharedPicture())
        map.loader.serviceQueue(map.requestQueue, map.loaderSink);
    return shouldExit() ? jobHasFinished : jobNeedsRunningAgain;
}

// Serves the head request from the shared pictures, for the case that another map has loaded the
// tile since it was queued. True means this turn is used up; false leaves the request to the
// loader, which also deals with a superseded head.
bool StreetMapObject::takeSharedPicture()
{
    papStreetMapImageStateObject head;
    bool superseded = false;
    if (! requestQueue.head(head, superseded) || superseded)
        return false;
    juce::String file;
    {
        // requestTile fills this table on the message thread while the loader reads it here. The
        // file path depends on the zoom level, which the key of tile numbers does not, so it
        // identifies the picture.
        std::lock_guard<std::mutex> held(requestedFilesLock);
        if (const auto found = requestedFiles.find(head.key); found != requestedFiles.end())
            file = found->second;
    }
    const auto picture = file.isNotEmpty() ? shared->pictures.find(file) : juce::Image();
    if (! picture.isValid())
        return false;
    {
        const juce::MessageManagerLock held(&loaderJob);
        // The job has been told to stop. True keeps runJob from starting the loader, and the
        // request stays in the queue.
        if (! held.lockWasGained())
            return true;
        // The tile may have moved on to another zoom level since the request.
        if (auto* tile = tileForKey(head.key);
            tile != nullptr && tileCacheFile(getServerCacheFolder(), tile->zoom, tile->tileX, tile->tileY).getFullPathName() == file)
        {
            tile->textColour = juce::Colours::red;
            tile->setImage(picture);
            tile->repaint();
        }
    }
    // Done also when the tile has gone or shows something else by now, since this picture is then
    // no longer wanted.
    requestQueue.removeHead();
    return true;
}

// Null when there is no such tile. The map owns the tile, so the pointer holds only until
// refreshTiles removes it.
StreetMapTile* StreetMapObject::tileForKey(const juce::String& key) const
{
    const auto it = tiles.find(key);
    return it == tiles.end() ? nullptr : it->second.get();
}

void StreetMapObject::centreOn(double latitude, double longitude)
{
    latitude = holdLatitude(latitude);
    longitude = holdLongitude(longitude);
    const int zoom = zoomLevel;
    const auto key = tileKey(longitudeToTileIndex(zoom, longitude), latitudeToTileIndex(zoom, latitude));
    auto* tile = tileForKey(key);
    if (tile == nullptr || ! tile->centre)
        updateCentreTile(latitude, longitude);

    // Places the tile so that the position itself, not the tile's middle, lies in the middle of
    // the map. The fraction of the tile coordinate tells how far into the tile the position is:
    // for 0.25 on a map 800 wide, left is 400 less a quarter of the tile's side.
    const int left = getWidth() / 2 - (int) (std::fmod(longitudeToTileX(zoom, longitude), 1.0) * tileSize);
    const int top = getHeight() / 2 - (int) (std::fmod(latitudeToTileY(zoom, latitude), 1.0) * tileSize);
    // Looked up again, because updateCentreTile may just have made it. The refresh then moves the
    // neighbours to fit the new place.
    if (auto* t = tileForKey(key))
    {
        t->setBounds(left, top, t->getWidth(), t->getHeight());
        refreshTiles(false, key);
    }
}

void StreetMapObject::updateCentreTile(double latitude, double longitude)
{
    latitude = holdLatitude(latitude);
    longitude = holdLongitude(longitude);
    const int zoom = zoomLevel;
    const int x = longitudeToTileIndex(zoom, longitude);
    const int y = latitudeToTileIndex(zoom, latitude);

    // The tile is in the grid already, so it is only marked as centre and moved; centreOn
    // refreshes the neighbours afterwards.
    if (findTile(x, y))
    {
        const auto key = findCentreTile(x, y);
        if (auto* t = tileForKey(key))
            t->setBounds(getWidth() / 2 - t->getWidth() / 2, getHeight() / 2 - t->getHeight() / 2, t->getWidth(), t->getHeight());
        return;
    }

    // None of the old grid is wanted. The keys are collected first and erased by refreshTiles,
    // whose keepAll stops it from building neighbours around an old centre.
    for (auto& [key, tile] : tiles)
        removalList.add(key);
    refreshTiles(true, {});

    const auto key = tileKey(x, y);
    auto tile = std::make_unique<StreetMapTile>(key);
    auto* t = tile.get();
    tiles[key] = std::move(tile);
    t->setSize(tileSize, tileSize);
    t->centre = true;
    t->setBounds(getWidth() / 2 - tileSize / 2, getHeight() / 2 - tileSize / 2, tileSize, tileSize);
    // The map size, tile numbers and position have to be set before sendParentUpdate, which works
    // out the neighbours from them.
    t->setParentSize(getWidth(), getHeight());
    t->setTile(x, y, zoom);
    t->gridLines = gridLines;
    addAndMakeVisible(t);

    processParentUpdate(t->sendParentUpdate());
    // The rest of the grid was requested while it was built: the centre tile comes last.
    requestTile(key);
}

// Recentres only if the hold was on before this call. Setting it on a free map just records it;
// releasing it brings the map back to the tracked position, which may have changed meanwhile.
void StreetMapObject::setHold(bool flag)
{
    const bool was = hold;
    hold = flag;
    if (was)
        centreOn(trackedLatitude, trackedLongitude);
}

bool StreetMapObject::findTile(int tileX, int tileY) const
{
    return tiles.count(tileKey(tileX, tileY)) > 0;
}

// Moves the centre flag to the tile with these numbers or, for -1 and -1, to the tile under the
// map's middle, and returns its key. The flag is cleared on the others on the way. Without a match
// the result is empty and no tile is the centre.
juce::String StreetMapObject::findCentreTile(int tileX, int tileY)
{
    juce::String found;
    const bool byNumbers = tileX != -1 && tileY != -1;
    for (auto& [key, tile] : tiles)
    {
        tile->centre = false;
        // Left and top edges count as inside, right and bottom ones do not, so a point on the
        // border of two adjoining tiles belongs to one of them only.
        const bool isCentre = byNumbers ? (tile->tileX == tileX && tile->tileY == tileY)
                                        : (centrePoint.x >= tile->getX() && centrePoint.x < tile->getX() + tileSize
                                           && centrePoint.y >= tile->getY() && centrePoint.y < tile->getY() + tileSize);
        if (isCentre)
        {
            tile->centre = true;
            found = key;
        }
    }
    return found;
}

void StreetMapObject::refreshTiles(bool keepAll, juce::String centreKey)
{
    if (centreKey.isEmpty())
        centreKey = findCentreTile(-1, -1);
    // Without a centre no neighbours can be listed, and going on would remove the whole grid.
    if (centreKey.isEmpty() && ! keepAll)
        return;

    if (! keepAll)
    {
        // First every tile but the centre is marked for removal; then listing the neighbours
        // clears the mark on those still in the grid. What keeps its mark is removed below.
        for (auto& [key, tile] : tiles)
            if (key != centreKey)
                tile->removal = true;
        if (auto* centre = tileForKey(centreKey))
            processParentUpdate(centre->sendParentUpdate());
    }

    for (auto& [key, tile] : tiles)
        if (tile->removal)
            removalList.add(key);

    for (const auto& key : removalList)
    {
        const auto it = tiles.find(key);
        // A key may be listed twice, in which case the second finds nothing. A busy tile is passed
        // over because storeTile still uses its pointer outside the message lock.
        if (it == tiles.end() || it->second->busy)
            continue;
        // The head is left alone, as the loader may be working on it. Should its tile be gone when
        // the data arrives, storeTile finds no tile for the key and drops the picture.
        requestQueue.dropQueuedExceptHead(key);
        tiles.erase(it);
    }
    removalList.clear();
}

void StreetMapObject::processParentUpdate(const juce::var& neighbourList)
{
    // The grid may change in the middle of a drag. This makes mouseDrag take new starting points,
    // so that tiles placed here do not jump.
    reanchorRequested = true;
    if (const auto* entries = neighbourList.getProperty("tileArray", {}).getArray())
        for (const auto& entry : *entries)
            addOrFindTile(entry);
    // New tiles are added in front of the icons, so the icons are raised again. Site icons come
    // second and end up above the tracked ones.
    for (auto* icon : trackedIcons)
        icon->toFront(false);
    for (auto* icon : siteIcons)
        icon->toFront(false);
}

StreetMapTile* StreetMapObject::createTile(const TileNeighbour& at)
{
    const auto key = tileKey(at.xTile, at.yTile);
    auto tile = std::make_unique<StreetMapTile>(key);
    auto* t = tile.get();
    t->setParentSize(getWidth(), getHeight());
    t->setBounds(at.xPosition, at.yPosition, tileSize, tileSize);
    // A tile made during a drag is moved by an offset from its origin, so the origin has to be the
    // place where it was put.
    t->dragOriginX = at.xPosition;
    t->dragOriginY = at.yPosition;
    t->setTile(at.xTile, at.yTile, at.zoomLevel);
    t->gridLines = gridLines;
    t->removal = false;
    addAndMakeVisible(t);
    tiles[key] = std::move(tile);
    return t;
}

void StreetMapObject::addOrFindTile(const juce::var& entry)
{
    const auto at = neighbourFromVar(entry);
    const auto key = tileKey(at.xTile, at.yTile);
    auto* tile = tileForKey(key);
    const bool created = tile == nullptr;
    if (created)
        tile = createTile(at);
    else
    {
        tile->setBounds(at.xPosition, at.yPosition, tile->getWidth(), tile->getHeight());
        tile->removal = false;
    }

    if (at.xAxis)
    {
        // A row tile adds its column only, even when it still carries a stale centre flag
        // (a busy tile of an earlier grid); its row would lead back here without end.
        processParentUpdate(neighbourListToVar(tileNeighbours(tile->zoom, tile->tileX, tile->tileY, tile->getX(), tile->getY(),
                                                              tile->parentWidth, tile->parentHeight, false)));
    }
    // Only a new tile needs a picture. The request follows the column above, so the column's tiles
    // are queued before the row tile itself.
    if (created)
        requestTile(key);
}

void StreetMapObject::setGridLines(bool flag)
{
    gridLines = flag;
    repaint();
}

void StreetMapObject::addMapIcon(const juce::String& name, juce::OwnedArray<MapIcon>& list)
{
    auto* icon = new MapIcon(name);
    icon->setSize(MapIcon::iconSize, MapIcon::iconSize);
    icon->addListener(this);
    list.add(icon);
    // The icon stays hidden in the top left corner until it is given a position and shown. The
    // list owns it.
    addChildComponent(icon);
    icon->setVisible(false);
    icon->setTopLeftPosition(0, 0);
    icon->toFront(false);
}

int StreetMapObject::indexOfIcon(const juce::String& name, const juce::OwnedArray<MapIcon>& list)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i]->getName() == name)
            return i;
    return -1;
}

// Turns an icon's selection into a request to the site database for that site, and passes a camera
// selection on as it came. Other actions are dropped, as is everything when the map has no owner.
void StreetMapObject::mapIconChanged(const juce::var& message)
{
    const auto siteId = message.getProperty("site_id", {}).toString();
    const auto action = message.getProperty("action", {}).toString();
    if (owner == nullptr)
        return;
    if (action == "selected")
    {
        auto* m = new juce::DynamicObject();
        m->setProperty("origin", "StreetMapObject");
        m->setProperty("type", "SiteDatabase");
        m->setProperty("action", "set_camera_selection");
        m->setProperty("id", siteId);
        m->setProperty("pid", juce::String());
        m->setProperty("timeline", juce::String());
        m->setProperty("camera_alias", 0);
        owner->sendGaugeMessage(juce::var(m));
    }
    else if (action == "cameraSelect")
        owner->sendGaugeMessage(message);
}

// The tile has to be in the grid before this call, because it is found by its key and an unknown
// key is ignored.
void StreetMapObject::requestTile(const juce::String& key)
{
    auto* tile = tileForKey(key);
    if (tile == nullptr)
        return;
    const auto cacheFile = tileCacheFile(getServerCacheFolder(), tile->zoom, tile->tileX, tile->tileY);
    // Another map (or this one, before it moved) has the picture already.
    if (const auto picture = shared->pictures.find(cacheFile.getFullPathName()); picture.isValid())
    {
        tile->textColour = juce::Colours::red;
        tile->setImage(picture);
        tile->repaint();
        return;
    }
    {
        // Recorded before the request is queued, so that the loader finds the file name as soon as
        // the request reaches the head.
        std::lock_guard<std::mutex> held(requestedFilesLock);
        requestedFiles[key] = cacheFile.getFullPathName();
    }
    addRequest(makeTileRequest(serverAddress, serverPath, tile->tilePath, key, cacheFile));
}

void StreetMapObject::addRequest(const papStreetMapImageStateObject& request)
{
    requestQueue.add(request, this);
}

juce::Image StreetMapObject::makeTextImage(const juce::String& first, const juce::String& second)
{
    juce::Image image(juce::Image::ARGB, tileSize, tileSize, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::lightcyan);
    g.setColour(juce::Colours::pink);
    g.setFont(22.0f);
    // The words and the tile's key on lines of their own inside the tile, never squeezed into
    // one line that runs over its edges.
    g.drawFittedText(second.trim() + "\n" + first, 8, 8, tileSize - 16, tileSize - 16, juce::Justification::centred, 5, 1.0f);
    return image;
}

// Called from the loader. False means there is nothing to load for: the job is stopping or the
// tile has left the grid.
bool StreetMapObject::showLoadingPlaceholder(const juce::String& key)
{
    const juce::MessageManagerLock held(&loaderJob);
    if (! held.lockWasGained())
        return false;
    auto* tile = tileForKey(key);
    if (tile == nullptr)
        return false;
    tile->setImage(makeTextImage(key, " Loading.."));
    tile->textColour = juce::Colours::green;
    return true;
}

bool StreetMapObject::onMapDataLoaded(const void* data, int size, const juce::String& key, bool writeToCache)
{
    logPrintf("onMapDataLoaded %d", size);
    return storeTile(data, size, key, writeToCache, "Not Available");
}

void StreetMapObject::onTileServerUnreachable(const juce::String& key)
{
    logPrintf("onMapDataLoaded: the tile server gave no answer for tile %s", key.toRawUTF8());
    storeTile(nullptr, 0, key, false, "No connection to the map server");
}

// Decodes a reply, shows it on its tile, shares it with the other maps and writes it to the cache
// if asked. The result judges the data alone: true for a picture or for no data at all (size 0,
// shown as the missing words), false for bytes that are no picture. It is the same whether or not
// the tile still exists.
bool StreetMapObject::storeTile(const void* data, int size, const juce::String& key, bool writeToCache, const char* missingWords)
{
    juce::Image picture;
    // Decoded before the message lock is taken, so the user interface is not held up by it.
    TilePicture decoded;
    if (size > 0 && data != nullptr && decodeTilePicture(data, (size_t) size, decoded))
        picture = tilePictureToImage(decoded);
    // A reply that is no picture (an error page, a cut-short file) is not kept: the cache
    // never expires, so it would stand in for the tile for good.
    const bool usable = size > 0 && picture.isValid();
    const bool taken = size == 0 || usable;
    if (size > 0 && ! usable)
        logPrintf("onMapDataLoaded: tile %s is not a picture of at most %d x %d pixels (%d bytes), not %s", key.toRawUTF8(),
                  maxTilePictureSide, maxTilePictureSide, size, writeToCache ? "cached" : "kept in the cache");

    StreetMapTile* tile = nullptr;
    juce::File cacheFile;
    {
        const juce::MessageManagerLock held(&loaderJob);
        if (! held.lockWasGained())
            return taken;
        tile = tileForKey(key);
        if (tile == nullptr)
            return taken;
        // Keeps refreshTiles from erasing the tile while the pointer is used below without the
        // lock.
        tile->busy = true;
        tile->textColour = juce::Colours::red;
        tile->setImage(usable ? picture : makeTextImage(key, missingWords));
        cacheFile = tileCacheFile(getServerCacheFolder(), tile->zoom, tile->tileX, tile->tileY);
    }
    if (usable)
        shared->pictures.add(cacheFile.getFullPathName(), picture);

    if (usable && writeToCache)
    {
        // The folders come with the first tile that goes in them, not with the map: a layout
        // of many maps made thousands of empty folders at once, on the message thread.
        auto written = createOwnerOnlyFolder(cacheFile.getParentDirectory());
        if (written.wasOk())
            written = writeCachedTile(cacheFile, data, (size_t) size);
        // A failed write costs only the cached copy; the picture is on the tile and in the shared
        // store already.
        if (written.failed())
        {
            logPrintf("onMapDataLoaded: %s", written.getErrorMessage().toRawUTF8());
            if (onCacheWriteFailure)
                onCacheWriteFailure();
        }
    }

    {
        const juce::MessageManagerLock held(&loaderJob);
        if (held.lockWasGained())
            tile->repaint();
    }
    // Comes after the last other use of the tile, since from here on the message thread may erase
    // it.
    tile->busy = false;
    return taken;
}

void StreetMapObject::showCacheWriteWarning()
{
    // Storing runs on a loader thread, so the box is passed to the message thread. The call
    // captures nothing and does not depend on the map still being there.
    juce::MessageManager::callAsync([] {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error", "An error occurred while writing file", "Ok");
    });
}

void StreetMapObject::tileLoaderStatus(const juce::String& text)
{
    callListeners([&](Listener& l) { l.mapStatusChanged(text); });
}

void StreetMapObject::callListeners(const std::function<void(Listener&)>& call)
{
    // Last added first; a call made while the map is being deleted stops at once.
    listeners.call([&](Listener& l) {
        if (! beingDeleted)
            call(l);
    });
}

void StreetMapObject::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::lightblue);
}

void StreetMapObject::resized()
{
    for (auto& [key, tile] : tiles)
    {
        if (! tile->centre)
            continue;
        // The neighbours are placed around the tile's new place (around the old one they would
        // overlap the moved tile); their counts still follow the size it recorded before.
        tile->setBounds(getWidth() / 2 - tile->getWidth() / 2, getHeight() / 2 - tile->getHeight() / 2, tile->getWidth(), tile->getHeight());
        const auto list = tile->sendParentUpdate();
        tile->setParentSize(getWidth(), getHeight());
        processParentUpdate(list);
        // Placing the neighbours may have added tiles to the container being looped over, so the
        // loop must not go on.
        break;
    }
    centrePoint = { getWidth() / 2, getHeight() / 2 };
}

void StreetMapObject::mouseDown(const juce::MouseEvent& e)
{
    // The mode is chosen by the press and kept until the next one. Listeners hear of presses and
    // releases in both modes, but of drags only while banding.
    mouseMode = e.mods.isRightButtonDown() ? bandingMode : scrollMode;
    if (owner != nullptr)
        owner->setMapMouseMode(mouseMode);
    if (mouseMode == scrollMode)
    {
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
        // The press anchors the drag itself; only a grid change during the drag re-anchors it.
        reanchorRequested = false;
        dragAnchor = e.position.roundToInt();
        for (auto& [key, tile] : tiles)
        {
            tile->dragOriginX = tile->getX();
            tile->dragOriginY = tile->getY();
        }
        dragging = true;
    }
    callListeners([&](Listener& l) { l.mapMouseDown(e); });
}

void StreetMapObject::mouseDrag(const juce::MouseEvent& e)
{
    if (mouseMode != scrollMode)
    {
        callListeners([&](Listener& l) { l.mapMouseDrag(e); });
        return;
    }
    if (! dragging)
        return;

    const auto p = e.getPosition();
    // Leaving the map ends the drag: this last move is still made, and later ones are ignored
    // until the next press.
    if (p.x < 0 || p.y < 0 || p.x > getWidth() || p.y > getHeight())
        dragging = false;
    if (reanchorRequested)
    {
        // After a grid change the present pointer place becomes the anchor. With the pointer at
        // 300 this event moves the tiles by 0, and the next one at 310 by 10.
        dragAnchor = p;
        for (auto& [key, tile] : tiles)
        {
            tile->dragOriginX = tile->getX();
            tile->dragOriginY = tile->getY();
        }
        reanchorRequested = false;
    }
    // The offset is the whole way from the anchor, not the step since the last event, so rounding
    // cannot add up.
    for (auto& [key, tile] : tiles)
        tile->moveBy(p.x - dragAnchor.x, p.y - dragAnchor.y);
}

void StreetMapObject::mouseUp(const juce::MouseEvent& e)
{
    if (mouseMode == scrollMode)
    {
        dragging = false;
        setMouseCursor(juce::MouseCursor::NormalCursor);
        // With no key given, the tile now under the middle becomes the centre, and the grid is
        // filled up and trimmed around it before the listeners hear of the release.
        refreshTiles(false, {});
    }
    callListeners([&](Listener& l) { l.mapMouseUp(e); });
}

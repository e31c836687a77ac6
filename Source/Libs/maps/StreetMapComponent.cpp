/*
 * Hosts the street map with its zoom menu, status line and selection band, and links them to the
 * gauge host. A timer drives drawMapIcons, which places an icon for each site of the host's lists
 * and one for the position found in a bound variable, then recentres the map if the followed
 * position moved. JSON messages enter through handleMessage, and requests leave through
 * sendGaugeMessage. Settings are only stored when loaded; the variable is bound and the map
 * restarted later, by "start", "setLocked" or "reinitialiseComponent".
 */
#include "StreetMapComponent.h"
#include "Logging.h"
#include "TextBuilder.h"
#include "StreetMapTileCache.h"
#include "StreetMapTileMath.h"
#include "Utilities.h"

#include <cmath>

using namespace streetmap;

namespace
{
// A value "holds a value": not void and, for a text, not empty.
bool holdsValue(const juce::var& v)
{
    // A missing property reads as void and fails, while the number 0 and false both count as
    // values.
    return ! v.isVoid() && ! (v.isString() && v.toString().isEmpty());
}

bool isNonZeroNumber(const juce::var& v)
{
    // Numeric text such as "51.5" is refused as well as 0, so loadSettings falls back to the
    // default coordinate for either.
    return (v.isDouble() || v.isInt() || v.isInt64()) && (double) v != 0.0;
}

// The remainder of v / 1 with the sign of v, scaled to a pixel inside the tile.
int pixelInTile(double v)
{
    // The whole part of a tile coordinate names the tile and the fraction the place within it:
    // with tiles 256 pixels wide, 511.25 gives pixel 64 of tile 511.
    return (int) (std::fmod(v, 1.0) * tileSize);
}
}

void StreetMapComponent::TrackedText::referTo(const juce::Value& v)
{
    // Pointing a Value elsewhere notifies its listeners, so this one is taken off first and
    // valueChanged is called once by hand at the end. The text is emptied in between so that
    // text() cannot return the former variable's content.
    value.removeListener(this);
    {
        std::lock_guard<std::mutex> held(lock);
        current = {};
    }
    value.referTo(v);
    value.addListener(this);
    // The variable's current text counts from the binding on, not only its later changes.
    valueChanged(value);
}

juce::String StreetMapComponent::TrackedText::text() const
{
    std::lock_guard<std::mutex> held(lock);
    return current;
}

void StreetMapComponent::TrackedText::valueChanged(juce::Value& v)
{
    juce::String t;
    // The items of an array are joined into one text, because drawMapIcons parses the result as a
    // single JSON object.
    if (const auto* items = v.getValue().getArray())
    {
        TextBuilder joined;
        for (const auto& item : *items)
            joined.add(item.toString());
        t = joined.toString();
    }
    else
        t = v.getValue().toString();
    // The text is built before the lock is taken, so a caller of text() waits only for the
    // assignment.
    std::lock_guard<std::mutex> held(lock);
    current = t;
}

StreetMapComponent::StreetMapComponent(StreetMapGaugeHost& h) : host(h), sourceKey(makeRandomString())
{

    // The band is a label without text, used as a translucent rectangle; it stays hidden until a
    // press in camera banding mode.
    selectionBand = std::make_unique<juce::Label>("CameraGroup", juce::String());
    addChildComponent(*selectionBand);
    selectionBand->setBounds(220, 200, 100, 100);
    selectionBand->setColour(juce::Label::backgroundColourId, juce::Colour(0xFF800080));
    selectionBand->setAlpha(0.4f);
    selectionBand->setAlwaysOnTop(true);
    selectionBand->toFront(false);
    selectionBand->setVisible(false);

    map = std::make_unique<StreetMapObject>(this);
    addAndMakeVisible(*map);
    map->setSize(tileSize, tileSize);
    // The component has no size yet inside its constructor, so the map starts empty; resized()
    // gives it a real size once mapActive is set.
    map->setBounds(0, 0, getWidth(), getHeight());
    map->toBack();
    map->addListener(this);
    map->setServerAddress(defaultServerAddress);
    map->setServerPath({});
    map->zoomLevel = StreetMapObject::defaultZoomLevel;
    map->setGridLines(false);
    repaint();

    // The menu needs the map to exist and its zoomLevel to be set, since its constructor reads the
    // level for the tooltips. It holds a plain pointer and does not own the map.
    mapMenu = std::make_unique<MapMenu>(map.get());
    addAndMakeVisible(*mapMenu);
    mapMenu->setTopLeftPosition(2, 2);
    mapMenu->toFront(false);

    statusLabel = std::make_unique<juce::Label>("Status", juce::String());
    addChildComponent(*statusLabel);
    statusLabel->setBounds(0, 236, 300, 20);
    statusLabel->setColour(juce::Label::backgroundColourId, juce::Colour(0xFFD3D3D3));
    statusLabel->setColour(juce::Label::textColourId, juce::Colour(0xFF000000));
    statusLabel->setAlpha(0.7f);
    statusLabel->setAlwaysOnTop(true);
    statusLabel->toFront(false);

    startTimer(pollIntervalMs);
}

StreetMapComponent::~StreetMapComponent()
{
    // The timer stops first so that no tick reaches a map that is being destroyed.
    stopTimer();
    map.reset();
    statusLabel.reset();
    selectionBand.reset();
    mapMenu.reset();
}

void StreetMapComponent::loadSettings(const juce::var& settings)
{
    // A record of another type changes nothing, not even the names.
    if (settings.getProperty("type", {}).toString() != "layout")
        return;
    if (const auto id = settings.getProperty("id", {}); id.isString())
        sourceKey = id.toString();
    if (const auto window = settings.getProperty("window", {}); window.isString())
        windowName = window.toString();
    variableName = "GPS";
    if (const auto name = settings.getProperty("pluginName", {}); name.isString())
        pluginName = name.toString();
    if (map == nullptr)
        return;

    // A missing or empty address or path keeps the present one, whereas a missing zoom, position
    // or grid setting is reset to its default below.
    if (const auto v = settings.getProperty("server_address", {}); holdsValue(v))
        map->setServerAddress(v.toString());
    if (const auto v = settings.getProperty("server_path", {}); holdsValue(v))
        map->setServerPath(v.toString());
    const auto zoom = settings.getProperty("zoom_level", {});
    map->zoomLevel = holdsValue(zoom) ? holdZoomLevel((int) zoom) : StreetMapObject::defaultZoomLevel;
    // MapMenu does not watch zoomLevel, so its tooltips have to be told after the level is stored.
    mapMenu->setZoomTooltips(map->zoomLevel);
    const auto lon = settings.getProperty("lon", {});
    map->trackedLongitude = isNonZeroNumber(lon) ? holdLongitude((double) lon) : StreetMapObject::defaultLongitude;
    const auto lat = settings.getProperty("lat", {});
    map->trackedLatitude = isNonZeroNumber(lat) ? holdLatitude((double) lat) : StreetMapObject::defaultLatitude;
    const auto grid = settings.getProperty("grid_lines", {});
    map->setGridLines(holdsValue(grid) ? (bool) grid : false);
}

// Returns latitude in x and longitude in y, or -1 for both when the map has no centre tile.
juce::Point<double> StreetMapComponent::viewCentre() const
{
    for (const auto& [key, tile] : map->getTiles())
    {
        if (! tile->centre)
            continue;
        // The tile's distance from the middle of the component, counted in tiles. With a width of
        // 600 and the tile's left edge at 172, fx is (172 - 300) / 256 = -0.5, so the view centre
        // lies at tileX + 0.5.
        const float fx = (float) ((tile->getX() - getWidth() / 2) + 128 - 128.0) / 256.0f;
        const float fy = (float) ((tile->getY() - getHeight() / 2) + 128 - 128.0) / 256.0f;
        return { tileYToLatitude(map->zoomLevel, tile->tileY - fy), tileXToLongitude(map->zoomLevel, tile->tileX - fx) };
    }
    return { -1.0, -1.0 };
}

void StreetMapComponent::saveSettings(juce::DynamicObject& record)
{
    record.setProperty("id", sourceKey);
    record.setProperty("window", windowName.isEmpty() ? juce::String("Global") : windowName);
    record.setProperty("tracking", tracking);
    // An empty name is replaced in the component too, not just in the record, which is why this
    // method is not const.
    if (variableName.isEmpty())
        variableName = "GPS";
    record.setProperty("varName", variableName);
    record.setProperty("pluginName", pluginName);
    record.setProperty("Opaqueness", (double) opaqueness);
    record.setProperty("type", "layout");
    if (map == nullptr)
        return;
    record.setProperty("server_address", map->getServerAddress());
    record.setProperty("server_path", map->getServerPath());
    record.setProperty("grid_lines", map->getGridLines());
    // The middle of the visible map is saved, not the tracked position, so a scrolled map reopens
    // where it was left.
    const auto centre = viewCentre();
    record.setProperty("lat", centre.x);
    record.setProperty("lon", centre.y);
    record.setProperty("zoom_level", map->zoomLevel.load());
}

void StreetMapComponent::getDefaultBounds(juce::Rectangle<int>& bounds) const
{
    // One zero side replaces both: 0 by 300 becomes 600 by 400.
    if (bounds.getWidth() == 0 || bounds.getHeight() == 0)
        bounds.setSize(600, 400);
}

juce::var StreetMapComponent::getProperty(const juce::String& name)
{
    if (name == "WindowName")
        return windowName;
    if (name == "Tracking")
        return tracking;
    if (name == "VarName")
        return variableName;
    if (name == "pluginName")
        return pluginName;
    if (name == "Opaqueness")
        return (double) opaqueness;
    if (name == "server_address")
    {
        map->stopLoader(2000);
        return map->getServerAddress();
    }
    if (name == "server_path")
        return map->getServerPath();
    if (name == "grid_lines")
        return map->getGridLines();
    // These two give the tracked position, which can differ from the lat and lon that saveSettings
    // takes from the view. An unknown name gives an empty string.
    if (name == "lon")
        return map->trackedLongitude;
    if (name == "lat")
        return map->trackedLatitude;
    if (name == "zoom_level")
        return map->zoomLevel.load();
    if (name == "tile_count")
        return (int) map->getTiles().size();
    return juce::String();
}

// Position and zoom are passed through the hold functions before they are stored, as in
// loadSettings. Unknown names are ignored.
void StreetMapComponent::setProperty(const juce::String& name, const juce::var& value)
{
    if (name == "WindowName")
        windowName = value.toString();
    else if (name == "Tracking")
        tracking = (bool) value;
    else if (name == "pluginName")
        pluginName = value.toString();
    else if (name == "Opaqueness")
    {
        opaqueness = (float) (double) value;
        repaint();
    }
    else if (name == "server_address" || name == "server_path")
    {
        if (name == "server_address")
            map->setServerAddress(value.toString());
        else
            map->setServerPath(value.toString());
    }
    else if (name == "grid_lines")
        map->setGridLines((bool) value);
    else if (name == "lon")
        map->trackedLongitude = holdLongitude((double) value);
    else if (name == "lat")
        map->trackedLatitude = holdLatitude((double) value);
    else if (name == "zoom_level")
        map->zoomLevel = holdZoomLevel((int) value);
    else if (name == "reinitialiseComponent")
    {
        // Writing this name is a command, and its value is not read. The loader is stopped before
        // the variable is bound again, and the map restarts last, with the new binding in place.
        map->stopLoader(2000);
        bindTrackedVariable();
        map->restart();
    }
}

void StreetMapComponent::openSettingsDialog()
{
    // Map and timer stay stopped until the dialog's close sends "start".
    map->stopLoader(2000);
    logPrintf("Gauge Settings Dialogue");
    // A tick would otherwise go on moving icons and recentring the map while the dialog is open.
    stopTimer();
    map->stopLoader(2000);
    host.showSettingsDialog("Street Map Settings");
}

void StreetMapComponent::bindTrackedVariable()
{
    // The binding is made from the three names as they are now. Code that changes windowName,
    // sourceKey or variableName must get this called again, or boundText keeps following the
    // former variable.
    boundText.referTo(host.getVariable(windowName, sourceKey, variableName));
}

void StreetMapComponent::sendGaugeMessage(const juce::var& message)
{
    host.gaugeMessage(message);
}

// Dispatches on type, then on action; other combinations are ignored. drawMapIcons also calls it
// with a message of its own, to reuse the request for site details.
void StreetMapComponent::handleMessage(const juce::String& json)
{
    const auto m = parseUntrustedJson(json);
    if (! m.isObject())
        return;
    const auto type = m.getProperty("type", {}).toString();
    const auto action = m.getProperty("action", {}).toString();

    if (type == "SiteDatabase")
    {
        const auto id = m.getProperty("id", {});
        if (action == "set_camera_selection")
        {
            // The pid is kept for the next camera group request, and is stored even when the
            // message has no id to select.
            if (const auto pid = m.getProperty("pid", {}); holdsValue(pid))
                selectionPid = pid.toString();
            if (holdsValue(id))
                selectSite(id.toString());
        }
        else if (holdsValue(id))
        {
            // Any other action, or none at all, asks the host for the site's details. The answer
            // comes back as a SiteDatabase_Response message.
            auto* request = new juce::DynamicObject();
            request->setProperty("type", "SiteDatabase");
            request->setProperty("origin", "DecoderViewComponent");
            request->setProperty("action", "get_server_details_full");
            request->setProperty("site_id", id.toString());
            request->setProperty("pid", sourceKey);
            sendGaugeMessage(juce::var(request));
        }
    }
    else if (type == "SiteDatabase_Response" && action == "get_server_details_full")
    {
        const auto siteId = m.getProperty("data", {}).getProperty("site_id", {}).toString();
        // A reply for a site without an icon is dropped. Otherwise the whole message is stored,
        // not just its data part, because MapIcon::getSiteCameras looks up "data" itself.
        const int index = StreetMapObject::indexOfIcon(siteId, map->siteIcons);
        if (index >= 0)
            map->siteIcons[index]->siteData = m;
    }
    else if (type == "MapComponent")
    {
        if (action == "start")
        {
            bindTrackedVariable();
            map->restart();
            startTimer(pollIntervalMs);
        }
        else if (action == "setLocked")
            setMapActive((bool) m.getProperty("value", {}));
    }
}

// Tries the tracked icons first, then the site icons. A latitude of 0.0 means that the icon has no
// position yet, so it cannot be selected. If neither list has a match, the flags and the view stay
// as they are.
void StreetMapComponent::selectSite(const juce::String& siteId)
{
    const int tracked = StreetMapObject::indexOfIcon(siteId, map->trackedIcons);
    if (tracked >= 0 && map->trackedIcons[tracked]->latitude != 0.0)
    {
        for (auto* icon : map->trackedIcons)
        {
            icon->tracked = false;
            icon->setVisible(false);
        }
        auto* icon = map->trackedIcons[tracked];
        map->centreOn(icon->latitude, icon->longitude);
        icon->tracked = true;
        icon->setVisible(true);
        return;
    }
    for (auto* icon : map->siteIcons)
    {
        if (icon->getName() != siteId || icon->latitude == 0.0)
            continue;
        // The tracked icon gives way to the chosen site: without its flag, drawMapIcons no longer
        // follows it or updates its stored position.
        for (auto* t : map->trackedIcons)
        {
            t->tracked = false;
            t->setVisible(false);
        }
        for (auto* other : map->siteIcons)
            other->tracked = false;
        // drawMapIcons takes the position of a flagged site icon as the one to follow.
        icon->tracked = true;
        map->centreOn(icon->latitude, icon->longitude);
        return;
    }
}

void StreetMapComponent::setMapActive(bool flag)
{
    // The flag must be set before resized(), which sizes the map only while it is active. Clearing
    // it just stops later size changes; the map keeps running.
    mapActive = flag;
    if (! flag)
        return;
    resized();
    map->refreshTiles(true, {});
    bindTrackedVariable();
    map->restart();
}

void StreetMapComponent::timerCallback()
{
    if (map != nullptr)
        drawMapIcons();
}

// Works in two passes, first the sites of the host's lists, then the one position from the bound
// variable. Either may set the followed position, and the second wins. If the host has no lists to
// give, all icons stay as they are.
void StreetMapComponent::drawMapIcons()
{
    juce::StringArray ids, lats, lons;
    if (! host.getSiteFieldLists(ids, lats, lons))
        return;
    // Holds latitude in x and longitude in y; -1 in both means that nothing is followed on this
    // tick.
    juce::Point<double> followed { -1.0, -1.0 };
    const int zoom = map->zoomLevel;

    for (int i = 0; i < ids.size(); ++i)
    {
        const int index = StreetMapObject::indexOfIcon(ids[i], map->siteIcons);
        // The site database keeps whatever text was entered; the icons hold a place on the map.
        const double latitude = holdLatitude(leadingDouble(lats[i]));
        const double longitude = holdLongitude(leadingDouble(lons[i]));
        if (index < 0)
        {
            // A new icon gets its position and a request for its details, which later fill its
            // camera menu. It is placed on the map at the next tick, when its id is found.
            map->addMapIcon(ids[i], map->siteIcons);
            auto* icon = map->siteIcons.getLast();
            icon->setLatitude(latitude);
            icon->setLongitude(longitude);
            auto* request = new juce::DynamicObject();
            request->setProperty("type", "SiteDatabase");
            request->setProperty("id", ids[i]);
            handleMessage(juce::JSON::toString(juce::var(request)));
            continue;
        }
        auto* icon = map->siteIcons[index];
        icon->setLatitude(latitude);
        icon->setLongitude(longitude);
        if (icon->tracked)
            followed = { icon->latitude, icon->longitude };
        // A zero in either coordinate counts as no position, so the icon is not placed.
        if (icon->latitude == 0.0 || icon->longitude == 0.0)
            continue;
        const double tx = longitudeToTileX(zoom, icon->longitude);
        const double ty = latitudeToTileY(zoom, icon->latitude);
        // No tile under this key means that the site lies outside the present grid, and its icon
        // is hidden.
        if (auto* tile = map->tileForKey(tileKey((int) tx, (int) ty)))
        {
            if (! icon->isVisible())
                icon->setVisible(true);
            icon->setTopLeftPosition(tile->getX() + pixelInTile(tx), tile->getY() + pixelInTile(ty));
        }
        else
            icon->setVisible(false);
    }

    const auto position = parseUntrustedJson(boundText.text());
    // Empty text, or text that is not a JSON object, gives an empty id, and the tracked icon is
    // then removed below.
    const auto siteId = position.isObject() ? position.getProperty("site_id", {}).toString() : juce::String();
    if (siteId.isNotEmpty())
    {
        // Any script or device may write the variable: a run of digits reads as a huge number.
        const double latitude = holdLatitude(parseCoordinateText(position.getProperty("lat", {}).toString()));
        const double longitude = holdLongitude(parseCoordinateText(position.getProperty("long", {}).toString()));
        const int index = StreetMapObject::indexOfIcon(siteId, map->trackedIcons);
        // A live position takes over from a site chosen by hand, so the site flags are cleared.
        // Their position was already read above for this tick.
        for (auto* icon : map->siteIcons)
            icon->tracked = false;
        if (index == -1)
        {
            // Only one position is tracked at a time: a new id empties the list before its own
            // icon is added.
            while (! map->trackedIcons.isEmpty())
            {
                logPrintf("drawMapIcons: RemoveMapIcons");
                map->trackedIcons.remove(0);
            }
            map->addMapIcon(siteId, map->trackedIcons);
            logPrintf("drawMapIcons: AddMapIcon");
            auto* icon = map->trackedIcons.getLast();
            icon->colour = juce::Colour(0xFF00FF00);
            icon->iconType = 1;
            icon->tracked = true;
            icon->setLatitude(latitude);
            icon->setLongitude(longitude);
        }

        auto* icon = map->trackedIcons.getLast();
        const double tx = longitudeToTileX(zoom, longitude);
        const double ty = latitudeToTileY(zoom, latitude);
        auto* tile = map->tileForKey(tileKey((int) tx, (int) ty));
        if (tile != nullptr && tile->getX() != -1 && tile->getY() != -1)
        {
            icon->setVisible(true);
            // On hold the map stands still and the icon moves over it; otherwise the icon stays in
            // the middle and the map moves beneath it. The 8 is half the icon's size, so a view of
            // 600 by 400 puts its corner at 292, 192.
            const auto centre = map->hold ? juce::Point<int>(tile->getX() + pixelInTile(tx), tile->getY() + pixelInTile(ty))
                                          : juce::Point<int>(getWidth() / 2, getHeight() / 2);
            icon->setTopLeftPosition(centre - juce::Point<int>(8, 8));
        }
        else
            icon->setVisible(false);

        // The index is still -1 on the tick that created the icon, so following begins with the
        // next one. An icon whose flag selectSite cleared is skipped here.
        if (index != -1 && index < map->trackedIcons.size() && map->trackedIcons[index]->tracked)
        {
            followed = { latitude, longitude };
            map->trackedIcons[index]->setLatitude(latitude);
            map->trackedIcons[index]->setLongitude(longitude);
        }
    }
    else
    {
        while (! map->trackedIcons.isEmpty())
        {
            logPrintf("drawMapIcons: RemoveIcons (2)");
            map->trackedIcons.remove(0);
        }
    }

    // An unchanged position does not recentre the map, which lets the user scroll away from an
    // icon at rest. On hold the tracked position is still recorded, but the view is left alone.
    if (followed != lastFollowed && followed.x != -1.0 && followed.y != -1.0)
    {
        lastFollowed = followed;
        map->trackedLatitude = followed.x;
        map->trackedLongitude = followed.y;
        if (! map->hold)
            map->centreOn(followed.x, followed.y);
    }
}

void StreetMapComponent::mouseDown(const juce::MouseEvent& e)
{
    // The band is a child of this component, so the map's offset is added to the press point to
    // place it. In banding mode bandStart is then overwritten with the press point itself, which
    // sendCameraGroup compares with the icons.
    bandStart = map->getPosition();
    if (mapMenu->mode == MapMenu::cameraBanding)
    {
        selectionBand->setBounds(juce::Rectangle<int>(bandStart + e.getPosition(), bandStart + e.getPosition()));
        selectionBand->setVisible(true);
        bandStart = e.getPosition();
    }
    host.frameMouseDown(e);
}

void StreetMapComponent::mapMouseDown(const juce::MouseEvent& e)
{
    bandStart = map->getPosition();
    mouseDown(e);
}

void StreetMapComponent::sizeBand(const juce::MouseEvent& e)
{
    // The band grows only right and down from the press point; a drag 40 right and 15 up gives 40
    // by 0.
    const int w = juce::roundToInt(e.position.x - e.mouseDownPosition.x);
    const int h = juce::roundToInt(e.position.y - e.mouseDownPosition.y);
    selectionBand->setSize(juce::jmax(0, w), juce::jmax(0, h));
}

void StreetMapComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (mapMenu->mode == MapMenu::cameraBanding)
        sizeBand(e);
    host.frameMouseDrag(e);
}

// Unlike mouseDrag, this does not pass the drag on to the host's frame.
void StreetMapComponent::mapMouseDrag(const juce::MouseEvent& e)
{
    if (mapMenu->mode == MapMenu::cameraBanding)
        sizeBand(e);
}

void StreetMapComponent::mouseUp(const juce::MouseEvent& e)
{
    if (mapMenu->mode == MapMenu::cameraBanding)
    {
        sizeBand(e);
        const int dx = juce::roundToInt(e.position.x - e.mouseDownPosition.x);
        const int dy = juce::roundToInt(e.position.y - e.mouseDownPosition.y);
        // In banding mode the host hears of the release only if both distances are below 10, so
        // drawing a band of 40 by 30 does not reach it as a click.
        if (dx < 10 && dy < 10)
            host.frameMouseUp(e);
    }
    else
        host.frameMouseUp(e);
}

// Ends a band by requesting its cameras. After scrolling it forgets the last followed position, so
// the next tick sees a change and recentres on the followed icon unless the map is on hold.
void StreetMapComponent::mapMouseUp(const juce::MouseEvent& e)
{
    if (mapMenu->mode == MapMenu::cameraBanding)
    {
        selectionBand->setVisible(false);
        selectionBand->setBounds(0, 0, 0, 0);
        sendCameraGroup(e.getPosition());
    }
    else if (mapMenu->mode == MapMenu::mapScrolling)
        lastFollowed = { -1.0, -1.0 };
    mouseUp(e);
}

void StreetMapComponent::sendCameraGroup(juce::Point<int> release)
{
    juce::Array<MapIcon*> selected;
    // An icon must be visible and lie wholly between press and release. With a press at x 100 and
    // a release at 200, an icon at 184 is taken, as 184 + 16 = 200, and one at 185 is not.
    for (auto* icon : map->siteIcons)
        if (icon->isVisible() && icon->getX() >= bandStart.x && release.x >= icon->getX() + MapIcon::iconSize
            && icon->getY() >= bandStart.y && release.y >= icon->getY() + MapIcon::iconSize)
            selected.add(icon);
    if (selected.isEmpty())
        return;

    juce::Array<juce::var> cameraList;
    juce::StringArray ids, aliases, formats, proxies;
    for (auto* icon : selected)
    {
        // A site whose details have not arrived has no camera list and adds nothing to the
        // request.
        const auto cameras = icon->getSiteCameras().getProperty("cameraList", {});
        const auto proxy = juce::String((int) icon->siteData.getProperty("data", {}).getProperty("db_proxy", 0));
        if (const auto* list = cameras.getArray())
            for (const auto& camera : *list)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty("site_id", camera.getProperty("site_id", {}).toString());
                entry->setProperty("alias_camera_num", camera.getProperty("alias_camera_num", {}).toString());
                cameraList.add(juce::var(entry));
                // The four lists grow together, one entry for each camera, so that the
                // comma-separated texts made from them match by position.
                ids.add(camera.getProperty("site_id", {}).toString());
                aliases.add(camera.getProperty("alias_camera_num", {}).toString());
                formats.add("mp4");
                proxies.add(proxy);
            }
    }

    auto* request = new juce::DynamicObject();
    request->setProperty("origin", "StreetMapComponent");
    request->setProperty("type", "SiteDatabase");
    request->setProperty("action", "get_camera_group");
    request->setProperty("cameraList", cameraList);
    request->setProperty("id", ids.joinIntoString(","));
    request->setProperty("camera_alias_group", aliases.joinIntoString(","));
    request->setProperty("pid", selectionPid);
    // One camera is requested in "hi" resolution and without dbproxy. Two cameras send "mp4,mp4"
    // as the format and one proxy number each.
    if (cameraList.size() == 1)
    {
        request->setProperty("format", "mp4");
        request->setProperty("res", "hi");
    }
    else
    {
        request->setProperty("format", formats.joinIntoString(","));
        request->setProperty("dbproxy", proxies.joinIntoString(","));
    }
    sendGaugeMessage(juce::var(request));
}

void StreetMapComponent::mapStatusChanged(const juce::String& text)
{
    // Called on a loader thread, which never waits for the message thread here: that thread
    // may be waiting for the loader to end its turn on this map.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // The text is captured by value and the component through a SafePointer, since either
        // could be gone by the time the message thread runs this.
        juce::MessageManager::callAsync([self = juce::Component::SafePointer<StreetMapComponent>(this), text] {
            if (self != nullptr)
                self->mapStatusChanged(text);
        });
        return;
    }
    if (statusLabel == nullptr)
        return;
    statusLabel->setText(text, juce::dontSendNotification);
    statusLabel->setTooltip(text);
    // An empty text is the signal to hide the status line.
    if (text.isEmpty())
        statusLabel->setVisible(false);
    else if (! statusLabel->isVisible())
        statusLabel->setVisible(true);
}

void StreetMapComponent::paint(juce::Graphics& g)
{
    // Opaqueness affects only this background; the band and the status line have their own alpha.
    g.fillAll(juce::Colour(0xFFD3D3D3).withAlpha(opaqueness));
}

void StreetMapComponent::resized()
{
    int width = getWidth();
    int height = getHeight();
    // The local width and height are corrected along with the frame and used for the layout below.
    // With a tileSize of 256, a 200 by 100 component is laid out as 256 by 256.
    if (width < tileSize)
    {
        width = tileSize;
        height = juce::jmax(height, tileSize);
        host.resizeFrame(width, height);
    }
    if (map != nullptr)
    {
        // An inactive map keeps its old size until setMapActive(true) calls this method again.
        if (mapActive)
            map->setSize(width, height);
        statusLabel->setBounds(0, height - 20, 300, 20);
    }
}

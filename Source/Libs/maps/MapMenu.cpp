/*
 * Turns button presses into direct changes on the map: a new zoom level with the tile grid
 * rebuilt, hold or follow, and the mouse mode. buttonClicked is the single entry point and does
 * nothing without a map, so zoomTo and toggleHold use the pointer unchecked. The zoom tooltips
 * show the current level and must be refreshed by whoever changes it.
 */
#include "MapMenu.h"
#include "StreetMapObject.h"

MapMenu::MapMenu(StreetMapObject* m) : map(m)
{
    setSize(50, 90);
    for (auto* b : { &modeButton, &zoomIn, &zoomOut, &holdButton })
    {
        b->setSize(50, 30);
        b->addListener(this);
    }
    modeButton.setTooltip("Map Mode");
    holdButton.setTooltip("Hold Map Position");
    addChildComponent(modeButton);   // never shown
    addAndMakeVisible(zoomIn);
    addAndMakeVisible(zoomOut);
    addAndMakeVisible(holdButton);
    modeButton.setTopLeftPosition(0, 0);
    zoomIn.setTopLeftPosition(0, 0);
    zoomOut.setTopLeftPosition(0, 30);
    holdButton.setTopLeftPosition(0, 60);
    setZoomTooltips(map != nullptr ? map->zoomLevel.load() : StreetMapObject::defaultZoomLevel);
}

MapMenu::~MapMenu() = default;

void MapMenu::setZoomTooltips(int level)
{
    zoomIn.setTooltip("Zoom In (" + juce::String(level) + ")");
    zoomOut.setTooltip("Zoom Out (" + juce::String(level) + ")");
}

void MapMenu::buttonClicked(juce::Button* button)
{
    if (map == nullptr)
        return;
    const int level = map->zoomLevel;
    // At level 18 the clamp gives 18 again, and at 6 or below zooming out keeps the level; zoomTo
    // then returns without rebuilding the grid.
    if (button == &zoomIn)
        zoomTo(juce::jmin(level + 1, maxZoom));
    else if (button == &zoomOut)
        zoomTo(level <= minZoomOut ? level : level - 1);
    else if (button == &holdButton)
        toggleHold();
    else if (button == &modeButton)
        showModeMenu();
}

void MapMenu::zoomTo(int level)
{
    if (level == map->zoomLevel)
        return;
    // The new grid is built around the north-west corner of the former centre tile.
    double latitude = -1.0, longitude = -1.0;
    bool found = false;
    for (const auto& [key, tile] : map->getTiles())
        if (tile->centre)
        {
            latitude = tile->latitude;
            longitude = tile->longitude;
            found = true;
        }
    // The position was copied out of the tile, so no tile pointer is needed while the grid is
    // replaced.
    if (found && latitude != -1.0 && longitude != -1.0)
    {
        map->zoomLevel = level;
        map->updateCentreTile(latitude, longitude);
    }
    setZoomTooltips(level);
}

void MapMenu::toggleHold()
{
    if (map->hold)
    {
        map->setHold(false);
        // The button names what the next press does, not the present state.
        holdButton.setButtonText("Hold");
        holdButton.setTooltip("Hold Map Position");
    }
    else
    {
        map->setHold(true);
        holdButton.setButtonText("Follow");
        holdButton.setTooltip("Follow Map Icon");
    }
}

juce::PopupMenu MapMenu::buildModeMenu() const
{
    juce::PopupMenu menu;
    // Item ids are the mode values themselves, each a separate bit, so the mask ticks the current
    // one: mode 2 ticks only Map Scrolling.
    menu.addItem(cameraBanding, "Camera Banding", true, (mode & cameraBanding) != 0);
    menu.addItem(mapScrolling, "Map Scrolling", true, (mode & mapScrolling) != 0);
    menu.addItem(findServer, "Find Server", true, (mode & findServer) != 0);
    return menu;
}

void MapMenu::showModeMenu()
{
    juce::Component::SafePointer<MapMenu> self(this);
    buildModeMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&modeButton), [self](int result) {
        if (self != nullptr)
            self->handleModeResult(result);
    });
}

void MapMenu::handleModeResult(int result)
{
    // A dismissed menu returns 0 and leaves the mode unchanged.
    if (result < 1 || result > 4)
        return;
    // StreetMapComponent's mouse handlers read mode while the map has its own mouseMode, so both
    // are written together.
    mode = result;
    if (map != nullptr)
        map->mouseMode = result;
}

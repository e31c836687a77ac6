#pragma once
// Slippy-map (Web Mercator) tile numbers, tile keys and paths, and the neighbour list a tile
// hands the map to build its grid. No GUI: the grid, the loader, fuzzers and tests share it.
#include <juce_core/juce_core.h>

#include <vector>

namespace streetmap
{
constexpr int tileSize = 256;
constexpr int minZoomLevel = 0;
constexpr int maxZoomLevel = 18;

// Web Mercator's square world ends this far north and south.
constexpr double maxLatitude = 85.0511287798066;
constexpr double maxLongitude = 180.0;
// Positions and levels held to what the map can show (NaN as 0); settings, layouts and tracked
// variables may hold anything.
double holdLatitude(double latitude);
double holdLongitude(double longitude);
int holdZoomLevel(int zoom);

// Zoom is an int, 2^zoom is taken in double. Latitudes are held to the Mercator limit; tile
// numbers are not wrapped, and a tile index is held to the int range.
double longitudeToTileX(int zoom, double longitude);
double latitudeToTileY(int zoom, double latitude);
int longitudeToTileIndex(int zoom, double longitude);
int latitudeToTileIndex(int zoom, double latitude);
double tileXToLongitude(int zoom, double tileX);
double tileYToLatitude(int zoom, double tileY);

// "x/y" in decimal: the key of the map's tile store (the zoom is not part of it).
juce::String tileKey(int tileX, int tileY);
// "/zoom/x/y.png": what the loader appends to the server path.
juce::String tilePath(int zoom, int tileX, int tileY);

// A map larger than this each way builds its grid as for this size: at most 19 x 19 tiles,
// which still cover a view of 4,864 pixels around the centre tile (a 4K screen). A layout may
// make a map of any size, and each tile of the grid is a picture held and a request made.
constexpr int maxGridSide = 1536;

// Tiles on each side of a tile for a map side of `side` pixels (0 for a side of 0 or less),
// the side held to maxGridSide.
int neighbourCount(int side);

struct TileNeighbour
{
    int zoomLevel = 0;
    int xTile = 0;
    int yTile = 0;
    int xPosition = 0;
    int yPosition = 0;
    bool xAxis = false;   // a tile of the centre tile's row (its own column follows); else a column tile
};

// The neighbours of the tile at (left, top) with the map size it recorded: its column first
// (below, then above), then, for the centre tile only, its row (right, then left).
std::vector<TileNeighbour> tileNeighbours(int zoom, int tileX, int tileY, int left, int top,
                                          int recordedWidth, int recordedHeight, bool centre);

// The neighbour list as the map's message: "origin", "type", "action", "tileArray".
juce::var neighbourListToVar(const std::vector<TileNeighbour>& neighbours);
// One "tileArray" entry read back; missing keys read 0, a missing "xAxis" false.
TileNeighbour neighbourFromVar(const juce::var& entry);

// Degrees, minutes and seconds groups ("53:18:19.4", "2.538273W"); "S" or "W" anywhere makes the
// result negative; a minus sign only separates groups.
double parseCoordinateText(const juce::String& text);
}

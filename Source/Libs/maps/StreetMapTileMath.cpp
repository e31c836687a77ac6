#include "StreetMapTileMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace streetmap
{
namespace
{
constexpr double pi = 3.14159265358979323846;

double tilesAtZoom(int zoom)
{
    return std::pow(2.0, (double) zoom);
}

int wholeTile(double t)
{
    if (std::isnan(t))
        return 0;
    return (int) juce::jlimit((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), std::floor(t));
}
}

double holdLatitude(double latitude)
{
    return std::isnan(latitude) ? 0.0 : juce::jlimit(-maxLatitude, maxLatitude, latitude);
}

double holdLongitude(double longitude)
{
    return std::isnan(longitude) ? 0.0 : juce::jlimit(-maxLongitude, maxLongitude, longitude);
}

int holdZoomLevel(int zoom)
{
    return juce::jlimit(minZoomLevel, maxZoomLevel, zoom);
}

double longitudeToTileX(int zoom, double longitude)
{
    return (longitude + 180.0) / 360.0 * tilesAtZoom(zoom);
}

double latitudeToTileY(int zoom, double latitude)
{
    const double phi = holdLatitude(latitude) * pi / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / pi) / 2.0 * tilesAtZoom(zoom);
}

int longitudeToTileIndex(int zoom, double longitude)
{
    return wholeTile(longitudeToTileX(zoom, longitude));
}

int latitudeToTileIndex(int zoom, double latitude)
{
    // The Mercator limit itself may round to just outside the first or last row.
    const double lastRow = std::max(0.0, tilesAtZoom(zoom) - 1.0);
    const double y = latitudeToTileY(zoom, latitude);
    return wholeTile(std::isnan(y) ? y : juce::jlimit(0.0, lastRow, y));
}

double tileXToLongitude(int zoom, double tileX)
{
    return tileX / tilesAtZoom(zoom) * 360.0 - 180.0;
}

double tileYToLatitude(int zoom, double tileY)
{
    const double t = pi - 2.0 * pi * tileY / tilesAtZoom(zoom);
    const double sinhT = (std::exp(t) - std::exp(-t)) / 2.0;
    return std::atan(sinhT) * 180.0 / pi;
}

juce::String tileKey(int tileX, int tileY)
{
    return juce::String(tileX) + "/" + juce::String(tileY);
}

juce::String tilePath(int zoom, int tileX, int tileY)
{
    return "/" + juce::String(zoom) + "/" + juce::String(tileX) + "/" + juce::String(tileY) + ".png";
}

int neighbourCount(int side)
{
    side = std::min(side, maxGridSide);
    const int whole = side / tileSize;
    const int half = side / 2;
    const int q = half / tileSize;
    if (q > 0)
        return q + whole;
    if (q == 0)
        return half % tileSize > 0 ? 1 + whole : 0;
    return 0;
}

std::vector<TileNeighbour> tileNeighbours(int zoom, int tileX, int tileY, int left, int top,
                                          int recordedWidth, int recordedHeight, bool centre)
{
    std::vector<TileNeighbour> out;
    const int columnCount = neighbourCount(recordedHeight);
    const int rowCount = neighbourCount(recordedWidth);

    auto column = [&](int s) { out.push_back({ zoom, tileX, tileY + s, left, top + s * tileSize, false }); };
    auto row = [&](int s) { out.push_back({ zoom, tileX + s, tileY, left + s * tileSize, top, true }); };

    for (int s = 1; s <= columnCount; ++s)
        column(s);
    for (int s = -columnCount; s <= -1; ++s)
        column(s);
    if (centre)
    {
        for (int s = 1; s <= rowCount; ++s)
            row(s);
        for (int s = -rowCount; s <= -1; ++s)
            row(s);
    }
    return out;
}

juce::var neighbourListToVar(const std::vector<TileNeighbour>& neighbours)
{
    juce::Array<juce::var> entries;
    for (const auto& n : neighbours)
    {
        auto* e = new juce::DynamicObject();
        e->setProperty("zoomLevel", n.zoomLevel);
        e->setProperty("xTile", n.xTile);
        e->setProperty("yTile", n.yTile);
        e->setProperty("xPosition", n.xPosition);
        e->setProperty("yPosition", n.yPosition);
        e->setProperty(n.xAxis ? "xAxis" : "yAxis", true);
        entries.add(juce::var(e));
    }
    auto* list = new juce::DynamicObject();
    list->setProperty("origin", "StreetMapTile");
    list->setProperty("type", "parentUpdate");
    list->setProperty("action", "addTile");
    list->setProperty("tileArray", entries);
    return juce::var(list);
}

TileNeighbour neighbourFromVar(const juce::var& entry)
{
    TileNeighbour n;
    n.zoomLevel = (int) entry.getProperty("zoomLevel", 0);
    n.xTile = (int) entry.getProperty("xTile", 0);
    n.yTile = (int) entry.getProperty("yTile", 0);
    n.xPosition = (int) entry.getProperty("xPosition", 0);
    n.yPosition = (int) entry.getProperty("yPosition", 0);
    n.xAxis = (bool) entry.getProperty("xAxis", false);
    return n;
}

double parseCoordinateText(const juce::String& text)
{
    // Each group: an integer part and an optional fraction after ".".
    double groups[3] = { 0.0, 0.0, 0.0 };
    int group = 0;
    bool inFraction = false;
    bool inGroup = false;
    double fractionScale = 0.1;
    bool negative = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c == 'S' || c == 'W')
        {
            negative = true;
            continue;
        }
        if (group >= 3)
            continue;
        if (c >= '0' && c <= '9')
        {
            const int digit = (int) (c - '0');
            if (inFraction)
            {
                groups[group] += digit * fractionScale;
                fractionScale /= 10.0;
            }
            else
                groups[group] = groups[group] * 10.0 + digit;
            inGroup = true;
        }
        else if (c == '.' && ! inFraction)
        {
            inFraction = true;
            fractionScale = 0.1;
            inGroup = true;
        }
        else if (inGroup)
        {
            // Any other character ends the group it follows; runs of separators count once.
            ++group;
            inGroup = false;
            inFraction = false;
        }
    }
    const double value = groups[0] + groups[1] / 60.0 + groups[2] / 3600.0;
    return negative ? -value : value;
}
}

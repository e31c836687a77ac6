#include "StreetMapTile.h"

StreetMapTile::StreetMapTile(const juce::String& k) : key(k)
{
    setSize(streetmap::tileSize, streetmap::tileSize);
    setInterceptsMouseClicks(false, true);
}

StreetMapTile::~StreetMapTile() = default;

void StreetMapTile::setTile(int x, int y, int z)
{
    zoom = z;
    longitude = streetmap::tileXToLongitude(z, x);
    latitude = streetmap::tileYToLatitude(z, y);
    tilePath = streetmap::tilePath(z, x, y);
    tileX = x;
    tileY = y;
    key = streetmap::tileKey(x, y);
}

void StreetMapTile::setParentSize(int width, int height)
{
    parentWidth = width;
    parentHeight = height;
    tilesAcross = width / streetmap::tileSize;
    tilesDown = height / streetmap::tileSize;
}

void StreetMapTile::moveBy(int dx, int dy)
{
    setBounds(dragOriginX + dx, dragOriginY + dy, getWidth(), getHeight());
}

juce::var StreetMapTile::sendParentUpdate() const
{
    return streetmap::neighbourListToVar(
        streetmap::tileNeighbours(zoom, tileX, tileY, getX(), getY(), parentWidth, parentHeight, centre));
}

void StreetMapTile::paint(juce::Graphics& g)
{
    if (picture.isValid())
        g.drawImageAt(picture, 0, 0);

    if (gridLines)
    {
        g.setColour(textColour);
        g.setFont(12.0f);
        const auto text = key + "\n" + juce::String(latitude) + "\n" + juce::String(longitude) + "\n" + juce::String(tileX)
                          + " / " + juce::String(tileY) + "\n" + (centre ? "1" : "0");
        g.drawFittedText(text, 1, 0, getWidth(), getHeight(), juce::Justification::centred, 3, 0.0f);
        g.setColour(centre ? juce::Colours::blue : juce::Colours::red);
        g.drawRect(1, 1, getWidth() - 1, getHeight() - 1, 1);
    }
}

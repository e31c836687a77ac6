/*
 * Turns decoded pixels into an image and draws it as one map tile, with a frame and position text
 * on top when grid lines are on. setTile derives the coordinates, path and key from the tile
 * numbers; sendParentUpdate needs those numbers and the size from setParentSize to work out the
 * neighbour list.
 */
#include "StreetMapTile.h"

juce::Image tilePictureToImage(const streetmap::TilePicture& picture)
{
    // The image is not cleared first, because the loops below write every pixel.
    juce::Image image(juce::Image::ARGB, picture.width, picture.height, false);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    const uint8_t* src = picture.rgba.data();
    for (int y = 0; y < picture.height; ++y)
    {
        auto* line = pixels.getLinePointer(y);
        for (int x = 0; x < picture.width; ++x, src += 4)
        {
            auto* px = reinterpret_cast<juce::PixelARGB*>(line + x * pixels.pixelStride);
            // The source bytes run red, green, blue, alpha, while setARGB takes alpha first; an
            // ARGB image holds premultiplied colours.
            px->setARGB(src[3], src[0], src[1], src[2]);
            px->premultiply();
        }
    }
    return image;
}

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
    // Only whole tiles count: a width of 1000 gives 3 tiles of 256.
    tilesAcross = width / streetmap::tileSize;
    tilesDown = height / streetmap::tileSize;
}

void StreetMapTile::moveBy(int dx, int dy)
{
    // The offset counts from the drag origin, not from the present position, so repeated calls
    // during one drag do not add up.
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

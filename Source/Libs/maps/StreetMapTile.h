#pragma once
// One 256 x 256 tile of the street map: its slippy-map numbers, its picture and the neighbour
// list the map builds its grid from. Presses go through to the map, which does the dragging.
#include "StreetMapTileMath.h"
#include "StreetMapTilePicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// A decoded tile picture as the framework image the tile paints.
juce::Image tilePictureToImage(const streetmap::TilePicture& picture);

class StreetMapTile : public juce::Component
{
public:
    explicit StreetMapTile(const juce::String& key);
    ~StreetMapTile() override;

    void setTile(int tileX, int tileY, int zoom);
    void setImage(const juce::Image& image) { picture = image; }
    const juce::Image& getImage() const { return picture; }
    void setParentSize(int width, int height);
    void moveBy(int dx, int dy);
    juce::var sendParentUpdate() const;

    void paint(juce::Graphics& g) override;

    juce::String key;
    juce::Colour textColour { juce::Colours::red };
    bool centre = false;
    int parentWidth = 0;
    int parentHeight = 0;
    int tilesAcross = 0;
    int tilesDown = 0;
    int dragOriginX = 0;
    int dragOriginY = 0;
    std::atomic<bool> busy { false };
    bool removal = false;
    juce::String tilePath;
    int zoom = 0;
    double longitude = -1.0;
    double latitude = -1.0;
    int tileX = 0;
    int tileY = 0;
    bool gridLines = false;

private:
    juce::Image picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StreetMapTile)
};

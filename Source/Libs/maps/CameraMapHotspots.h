#pragma once
// A site's camera map without any window: the hotspot list that comes with the map details
// ("800x600,120x340x15x1,50.5x20.0x10x2": the declared size, then one circle per camera, in
// picture pixels or, with a "." anywhere in the entry, in percent of the picture), where the
// picture and its circles lie in a frame, and which circle a press hits.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace cameramap
{
struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
};

struct MapHotspot
{
    int index = 0;   // position in the list, the size entry being 0: the camera a click selects
    int mapWidth = 0, mapHeight = 0;
    uint32_t x = 0, y = 0;                   // centre in picture pixels (pixel form)
    double xPercent = 0.0, yPercent = 0.0;   // centre in percent of the picture (percent form)
    uint32_t radius = 0;
    uint32_t fourth = 0;
    // The circle's box on screen, written by placeHotspots; it may reach past the picture (or
    // the frame) on any side.
    int left = 0, top = 0, width = 0, height = 0;
    // The part of that box that lies on the picture: what a press can hit.
    Box hitBox;
};

// The hotspots of a list; none unless the size entry reads as two numbers. An empty entry
// takes its position; numbers that are not read stay 0. Percentages that are not finite
// numbers are taken as 0.
std::vector<MapHotspot> parseHotspots(const juce::String& text);

// Where the picture lies in a frame of W x H: 640 x 480 stands in for a missing picture, and
// a picture wider than 1.8 : 1 is fitted as if it were twice as high.
Box pictureArea(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight);
// The screen boxes of the circles in the picture area (nothing without a picture size), and
// their hit boxes clipped to that area. A circle in neither form keeps an empty box at the
// area's corner.
void placeHotspots(std::vector<MapHotspot>& hotspots, Box area, int pictureWidth, int pictureHeight);
// The first hotspot whose hit box holds the point strictly inside; -1 for none.
int hitHotspot(const std::vector<MapHotspot>& hotspots, int x, int y);

// A map-details reply as it may go to the log: every "pass..." value inside "data" left out.
juce::String replyForLog(const juce::var& reply);
}

#pragma once
// Pointer geometry of a video tile without any window: the rectangle the single picture is
// shown in, the percentages a point-and-go click or box gives, the rectangle a drag draws, the
// "SelectedRect" report, the zoom-reset corner and the view positions kept for presets.
#include <juce_core/juce_core.h>
#include <array>
#include <optional>
#include "TileGeometry.h"

namespace tile
{
// The rectangle a picture of width x height (pixel aspect widthAspect:heightAspect, 0 when
// unknown) is shown in, centred in a tile of tileWidth x tileHeight. Without a usable picture
// size the whole tile.
Rect pointerPictureRect (int tileWidth, int tileHeight, int width, int height, int widthAspect, int heightAspect) noexcept;

// Point and go: the release point in percent of the picture, when it lies inside it (right of
// and below its top left corner, not beyond its right and bottom edges).
std::optional<std::array<int, 2>> pointAndGoPercent (Rect picture, int x, int y) noexcept;

// Point-and-go box: the corners of a drag rectangle lying strictly inside the picture, in percent.
std::optional<std::array<int, 4>> pointAndGoBoxPercent (Rect picture, Rect box) noexcept;

// The "SelectedRect" text: the box in percent of the picture when it lies inside it (edges
// included), else the press point with width and height 0 when that lies inside, else none.
std::optional<juce::String> selectedRectText (Rect picture, Rect box, int pressX, int pressY);

// The rectangle dragged out from the press point to (x, y) in a tile of width x height.
Rect dragRectangle (int pressX, int pressY, int x, int y, int tileWidth, int tileHeight) noexcept;

// True when (x, y) lies in the top right corner square of the cell (40 x 40 at most), edges
// included.
bool inZoomResetCorner (Rect cell, int x, int y) noexcept;

// A view position as the tile applies it to a picture: the zoom is at least 1 and the pans lie
// within what that zoom can show, 0 to (zoom - 1) / zoom. Values that are no numbers are 0 (1
// for the zoom).
struct DigitalView
{
    float zoom = 1.0f, panX = 0.0f, panY = 0.0f;
};
DigitalView clampDigitalView (double zoom, double panX, double panY) noexcept;
}

#pragma once
// Geometry of the replay display that needs no drawing: where a picture goes in its segment
// when the aspect ratio is kept, and which of the 4 x 4 analytics regions a click hits.
#include "OverlayScene.h"

namespace vcrdisplay
{
// Wider than this a picture is one field of an interlaced frame and is shown at twice its height.
constexpr double singleFieldAspect = 1.8;

// The rectangle a picture of width x height takes in the viewport with its aspect kept:
// letterboxed or pillarboxed, centred. A blank segment (no size) fills the viewport.
Rect fitPicture(const Rect& viewport, int width, int height);

// Region 0..15 of the 4 x 4 grid over the area (row by row) at the point, or -1 when the
// point is outside or the area is too small to split.
int selectedRegion(const Rect& area, int x, int y);
}

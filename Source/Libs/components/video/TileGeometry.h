#pragma once
// Geometry of a video tile without any window: the multiway grids, the cell of a segment,
// the segment under a point, the shape a picture is shown with and how it is fitted into a
// cell, the separating lines, and the layout limits of live and replayed video.
#include <juce_core/juce_core.h>
#include <array>

namespace tile
{
constexpr int numLayouts = 8;
constexpr int maxSegments = 36;

struct LayoutInfo
{
    const char* name;
    int segments, columns, rows;
};

// Layout modes 0..7: "Full", "Quad", "6 Way", "9 Way", "12 Way", "16 Way", "25 Way", "36 Way".
// Any other mode is held to that range first.
int clampLayoutMode (int mode) noexcept;
const LayoutInfo& layoutInfo (int mode) noexcept;
inline int segmentCount (int mode) noexcept { return layoutInfo (mode).segments; }

// A pixel rectangle; widths and heights are never negative.
struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
    bool isEmpty() const noexcept { return w <= 0 || h <= 0; }
    bool operator== (const Rect&) const = default;
};

// Cell of segment i: width / columns by height / rows (integer division), in reading order.
// Pixels left over at the right and bottom belong to no cell. A segment outside the layout
// gives an empty rectangle.
Rect segmentCell (int mode, int width, int height, int segment) noexcept;

// The segment a drop at (x, y) lands on. Points on the leftover pixels, outside the tile or on
// a tile smaller than its grid count as the nearest cell; the result is always a segment of the
// layout.
int segmentAtPoint (int mode, int width, int height, int x, int y) noexcept;

// What the picture's shape is taken from.
struct PictureShape
{
    int width = 0, height = 0;
    int widthAspect = 0, heightAspect = 0;   // the source's pixel aspect, 0 when unknown
    bool fisheye = false;                    // dewarped view: its map size is the shape
    int mapWidth = 0, mapHeight = 0;
};

// Width / height the picture is shown with; 0 when there is no usable shape. Half-height
// pictures (wider than 1.8:1, e.g. 704 x 288) are shown with twice their height.
double pictureAspect (const PictureShape& shape) noexcept;

// The largest rectangle of that aspect centred in the area (letter- or pillar-boxed); an
// empty rectangle when the aspect is not positive.
Rect fitPicture (Rect area, double aspect) noexcept;

// The lines between the cells, in floating point (they may differ by a pixel from the integer
// cells). Layouts "25 Way" and "36 Way" have none.
struct GridLines
{
    std::array<float, 5> xs {}, ys {};
    int numXs = 0, numYs = 0;
};
GridLines gridLines (int mode, int width, int height) noexcept;

// The largest layout with at most n segments; 0 when none.
int layoutForSegmentCount (int n) noexcept;

// The live and replay segment limits a device sets (0 means no limit).
struct LiveLimits
{
    int replay = 0, hi = 0, med = 0, lo = 0;
};

// Resolution classes: 0 "lo", 1 "med", 2 "hi".
int resolutionClass (const juce::String& resolution) noexcept;
juce::String resolutionForClass (int resolutionClass);

// The resolution a tile starts with after its layout was restored: "hi" in "Full", "med" in
// "Quad", "lo" in every larger layout.
juce::String restoredResolution (int mode);

struct LayoutChoice
{
    int mode = 0;
    juce::String resolution;
};

// The layout a request for `mode` gets under the limits, and the resolution it may need to
// drop to while live.
LayoutChoice limitLayoutMode (int mode, bool playback, const LiveLimits& limits, const juce::String& resolution);

// The layout a layout switch asks for. Without clamp, asking for "16 Way" while the layout is
// "16 Way" or "25 Way" gives the next larger one, so repeating it cycles 16, 25, 36, 16.
int requestedLayoutMode (int mode, int currentMode, bool clamp) noexcept;

// The camera flags of a segment that decide where the pointer goes.
struct SegmentControl
{
    bool hasEntry = false;
    bool telemetry = false, coaxOsd = false, remoteFocus = false;
};

// False only while live and the pointer belongs to the camera's own control: OSD with the OSD
// menu on, remote focus with manual focus on, or PTZ telemetry without either.
bool usesDigitalZoom (bool live, const SegmentControl& control, bool osdMode, bool manualFocusMode) noexcept;

// The integer of a value from outside (a file, a message): numbers are held to the int range
// (a fraction is cut off, NaN gives 0), texts give their leading optional sign and digits.
int toInt (const juce::var& value) noexcept;
double toDouble (const juce::var& value) noexcept;
}

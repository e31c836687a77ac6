/*
 * Computes tile layouts, picture placement and stream limits as plain functions over one constant
 * table, with no shared mutable state. A layout mode is an index into that table and is clamped
 * before use, so callers may pass any int. A picture is placed in two steps: pictureAspect gives
 * the shape, fitPicture centres it in a cell, and an aspect of 0 carries "no shape" from one to
 * the other. The last functions turn loosely typed values into finite numbers.
 */
#include "TileGeometry.h"
#include "Utilities.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace tile
{
namespace
{
// The index is the mode, and segment counts must rise with it, since layoutForSegmentCount takes
// the first fit from the end. Segments equal columns times rows.
constexpr LayoutInfo layouts[numLayouts] = {
    { "Full", 1, 1, 1 },     { "Quad", 4, 2, 2 },     { "6 Way", 6, 3, 2 },    { "9 Way", 9, 3, 3 },
    { "12 Way", 12, 4, 3 }, { "16 Way", 16, 4, 4 }, { "25 Way", 25, 5, 5 }, { "36 Way", 36, 6, 6 },
};

// Casting a double outside the int range is undefined behaviour, so NaN, infinities and large
// values are caught before the cast.
int clampToInt (double d) noexcept
{
    if (std::isnan (d))
        return 0;
    if (d >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (d <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) d;
}
}

int clampLayoutMode (int mode) noexcept { return std::clamp (mode, 0, numLayouts - 1); }

const LayoutInfo& layoutInfo (int mode) noexcept { return layouts[clampLayoutMode (mode)]; }

Rect segmentCell (int mode, int width, int height, int segment) noexcept
{
    const auto& l = layoutInfo (mode);
    if (segment < 0 || segment >= l.segments)
        return {};
    const int cellW = std::max (width, 0) / l.columns, cellH = std::max (height, 0) / l.rows;
    // In "6 Way" at 640 x 480 cells are 213 x 240, so segment 4 is column 1, row 1, at (213, 240).
    return { (segment % l.columns) * cellW, (segment / l.columns) * cellH, cellW, cellH };
}

int segmentAtPoint (int mode, int width, int height, int x, int y) noexcept
{
    const auto& l = layoutInfo (mode);
    const int cellW = std::max (width, 0) / l.columns, cellH = std::max (height, 0) / l.rows;
    // With 213 pixel cells, x 639 divides to 3 and is clamped to column 2. The cellW test avoids
    // dividing by zero on tiny tiles.
    const int column = cellW > 0 ? std::clamp (x / cellW, 0, l.columns - 1) : 0;
    const int row = cellH > 0 ? std::clamp (y / cellH, 0, l.rows - 1) : 0;
    return std::min (row * l.columns + column, l.segments - 1);
}

double pictureAspect (const PictureShape& s) noexcept
{
    double aspect = 0.0;
    if (s.fisheye)
    {
        if (s.mapHeight > 0)
            aspect = (double) s.mapWidth / (double) s.mapHeight;
    }
    else if (s.widthAspect != 0 && s.heightAspect != 0)
    {
        // A 704 x 576 picture with aspect 12:11 is shown 528 high, giving 1.33.
        const double shownHeight = (double) s.height * (double) s.heightAspect / (double) s.widthAspect;
        if (shownHeight != 0.0)
            aspect = (double) s.width / shownHeight;
    }
    else if (s.height > 0)
    {
        double h = (double) s.height;
        // Reached only without a pixel aspect: 704 x 288 is 2.44, so the height becomes 576 and
        // the result 1.22.
        if ((double) s.width / h > 1.8)
            h *= 2.0;
        aspect = (double) s.width / h;
    }
    return std::isfinite (aspect) && aspect > 0.0 ? aspect : 0.0;
}

Rect fitPicture (Rect area, double aspect) noexcept
{
    // Written as a negated comparison so that NaN is rejected too.
    if (! (aspect > 0.0) || ! std::isfinite (aspect))
        return {};
    const int W = std::max (area.w, 0), H = std::max (area.h, 0);
    const double fittedHeight = (double) W / aspect;
    if (fittedHeight < (double) H)
    {
        const int d = (H - clampToInt (fittedHeight)) / 2;
        // For 640 x 480 and aspect 1.6 the fitted height is 400, so d is 40. Taking 2 * d from H
        // keeps both bars equal; an odd remainder makes the picture one pixel larger.
        return { area.x, area.y + d, W, std::max (H - 2 * d, 0) };
    }
    const int fittedWidth = std::min (clampToInt ((double) H * aspect), W);
    const int d = (W - fittedWidth) / 2;
    return { area.x + d, area.y, std::max (W - 2 * d, 0), H };
}

GridLines gridLines (int mode, int width, int height) noexcept
{
    GridLines g;
    mode = clampLayoutMode (mode);
    // "Full" has no inner borders. The modes left need at most 3 lines per direction, within the
    // arrays' 5.
    if (mode == 0 || mode >= 6)
        return g;
    const auto& l = layouts[mode];
    const float stepX = (float) width / (float) l.columns, stepY = (float) height / (float) l.rows;
    for (int k = 1; k < l.columns; ++k)
        g.xs[(size_t) g.numXs++] = (float) k * stepX;
    for (int k = 1; k < l.rows; ++k)
        g.ys[(size_t) g.numYs++] = (float) k * stepY;
    return g;
}

int layoutForSegmentCount (int n) noexcept
{
    for (int mode = numLayouts - 1; mode >= 0; --mode)
        if (layouts[mode].segments <= n)
            return mode;
    return 0;
}

int resolutionClass (const juce::String& resolution) noexcept
{
    if (resolution == "hi")
        return 2;
    if (resolution == "med")
        return 1;
    // Any other text, including an empty one, counts as "lo".
    return 0;
}

juce::String resolutionForClass (int c)
{
    return c >= 2 ? "hi" : c == 1 ? "med" : "lo";
}

juce::String restoredResolution (int mode)
{
    mode = clampLayoutMode (mode);
    return mode == 0 ? "hi" : mode == 1 ? "med" : "lo";
}

LayoutChoice limitLayoutMode (int mode, bool playback, const LiveLimits& limits, const juce::String& resolution)
{
    mode = clampLayoutMode (mode);
    const int n = layouts[mode].segments;
    if (playback)
    {
        // A limit of 0 or below is none.
        if (limits.replay > 0 && n > limits.replay)
            return { layoutForSegmentCount (limits.replay), resolution };
        return { mode, resolution };
    }
    // The limits are tried from hi down to lo. With hi 4, med 9, lo 16, "12 Way" is kept but drops
    // to "lo", while "25 Way" exceeds all three and becomes "Quad" at the requested resolution.
    int allowed = 2;
    if (n <= limits.hi)
        allowed = 2;
    else if (n <= limits.med)
        allowed = 1;
    else if (n <= limits.lo)
        allowed = 0;
    else if (limits.hi > 0)
        mode = layoutForSegmentCount (limits.hi);
    // The resolution is only ever lowered: a "lo" request stays "lo" even where "hi" is allowed.
    const auto chosen = resolutionClass (resolution) > allowed ? resolutionForClass (allowed) : resolution;
    return { mode, chosen };
}

int requestedLayoutMode (int mode, int currentMode, bool clamp) noexcept
{
    // From mode 7 the test fails and the requested 5 stands, which closes the cycle.
    if (! clamp && mode == 5 && (currentMode == 5 || currentMode == 6))
        mode = currentMode + 1;
    return clampLayoutMode (mode);
}

bool usesDigitalZoom (bool live, const SegmentControl& c, bool osdMode, bool manualFocusMode) noexcept
{
    if (! live || ! c.hasEntry)
        return true;
    if (c.coaxOsd && osdMode)
        return false;
    if (c.remoteFocus && manualFocusMode)
        return false;
    // A camera with telemetry and remote focus gets here with manual focus off, fails this test
    // and uses digital zoom.
    if (c.telemetry && ! c.remoteFocus && ! c.coaxOsd)
        return false;
    return true;
}

int toInt (const juce::var& v) noexcept
{
    if (v.isInt())
        return (int) v;
    // Clamped while still 64 bits wide, so 2147483648 gives 2147483647 instead of wrapping.
    if (v.isInt64())
        return (int) std::clamp<juce::int64> ((juce::int64) v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (v.isDouble())
        return clampToInt ((double) v);
    if (v.isBool())
        return (bool) v ? 1 : 0;
    if (v.isString())
        return leadingInt (v.toString());
    return 0;
}

double toDouble (const juce::var& v) noexcept
{
    if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
    {
        const double d = (double) v;
        // Infinity and NaN become 0, so callers always receive a finite number.
        return std::isfinite (d) ? d : 0.0;
    }
    if (v.isString())
    {
        const double d = leadingDouble(v.toString());
        return std::isfinite (d) ? d : 0.0;
    }
    return 0.0;
}
}

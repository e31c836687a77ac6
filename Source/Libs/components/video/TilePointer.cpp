/*
 * Works out where the picture lies in a tile and turns pointer positions into values relative to
 * it. The functions keep no state: the picture rectangle is worked out first and handed to the
 * percentage functions, which answer nothing for an empty one. Rectangles are in whole pixels.
 */
#include "TilePointer.h"
#include <algorithm>
#include <cmath>

namespace tile
{
Rect pointerPictureRect (int tileWidth, int tileHeight, int width, int height, int widthAspect, int heightAspect) noexcept
{
    const int W = std::max (tileWidth, 0), H = std::max (tileHeight, 0);
    if (width <= 0 || height <= 0)
        return { 0, 0, W, H };
    double ratio = 0.0;
    if (widthAspect != 0 && heightAspect != 0)
        ratio = (double) width / ((double) height * ((double) heightAspect / (double) widthAspect));
    else
    {
        const double plain = (double) width / (double) height;
        // Without a pixel aspect, a picture wider than 1.8:1 counts as having half its lines: 704
        // x 240 is shown as 704 / 480, while 1920 x 1080 (1.78) stays as it is.
        ratio = (double) width / (double) (plain > 1.8 ? 2 * height : height);
    }
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return { 0, 0, W, H };
    // Compared as a double first, so that a tiny ratio cannot overflow the cast. A 600 x 400
    // picture in a 300 x 300 tile gives 200 and the result { 0, 50, 300, 200 }.
    const double hd = W / ratio;
    const int h = hd < (double) H ? (int) hd : H;
    if (h < H)
    {
        const int gap = (H - h) / 2;
        return { 0, gap, W, std::max (H - 2 * gap, 0) };
    }
    const double wd = H * ratio;
    const int w = wd < (double) W ? (int) wd : W;
    const int gap = (W - w) / 2;
    return { gap, 0, std::max (W - 2 * gap, 0), H };
}

std::optional<std::array<int, 2>> pointAndGoPercent (Rect p, int x, int y) noexcept
{
    if (p.isEmpty() || ! (x > p.x && y > p.y && x <= p.x + p.w && y <= p.y + p.h))
        return std::nullopt;
    // Truncated to whole percent: in { 50, 0, 300, 200 } the point (200, 50) gives 50 and 25.
    return std::array<int, 2> { (x - p.x) * 100 / p.w, (y - p.y) * 100 / p.h };
}

std::optional<std::array<int, 4>> pointAndGoBoxPercent (Rect p, Rect b) noexcept
{
    if (p.isEmpty() || ! (b.x > p.x && b.y > p.y && b.x + b.w < p.x + p.w && b.y + b.h < p.y + p.h))
        return std::nullopt;
    // Left, top, right and bottom, not a width and height as in selectedRectText.
    return std::array<int, 4> { (b.x - p.x) * 100 / p.w, (b.y - p.y) * 100 / p.h, (b.x + b.w - p.x) * 100 / p.w,
                                (b.y + b.h - p.y) * 100 / p.h };
}

std::optional<juce::String> selectedRectText (Rect p, Rect b, int pressX, int pressY)
{
    if (p.isEmpty())
        return std::nullopt;
    auto text = [&] (double x, double y, double w, double h) {
        return juce::String::formatted ("%1.2f,%1.2f,%1.2f,%1.2f", (x - p.x) * 100.0 / p.w, (y - p.y) * 100.0 / p.h,
                                        w * 100.0 / p.w, h * 100.0 / p.h);
    };
    if (b.x >= p.x && b.y >= p.y && b.x + b.w <= p.x + p.w && b.y + b.h <= p.y + p.h)
        return text (b.x, b.y, b.w, b.h);
    if (pressX >= p.x && pressY >= p.y && pressX <= p.x + p.w && pressY <= p.y + p.h)
        return text (pressX, pressY, 0, 0);
    return std::nullopt;
}

Rect dragRectangle (int pressX, int pressY, int x, int y, int W, int H) noexcept
{
    Rect r;
    const int dx = x - pressX, dy = y - pressY;
    // Past the right edge the box ends at W - 2: with W 400, a drag from 100 to 450 gives 350 - 52
    // = 298, ending at 398.
    if (dx > 0)
    {
        r.x = pressX;
        r.w = dx;
        if (x > W)
            r.w -= (x - W) + 2;
    }
    else
    {
        r.w = std::abs (dx);
        r.x = x;
        // Past the left edge the box starts at 2 and still ends at the press point: from 100 to
        // -30 the width is 130 - 30 - 2 = 98.
        if (x < 0)
        {
            r.x = 2;
            r.w = std::abs (dx) + x - 2;
        }
    }
    if (dy > 0)
    {
        r.y = pressY;
        r.h = dy;
        if (y > H)
            r.h -= (y - H) + 2;
    }
    else
    {
        r.h = std::abs (dy);
        r.y = y;
        if (y < 0)
        {
            r.y = 2;
            r.h = std::abs (dy) + y - 2;
        }
    }
    // A press closer to the edge than the inset of 2 would otherwise give a negative size.
    r.w = std::max (r.w, 0);
    r.h = std::max (r.h, 0);
    return r;
}

bool inZoomResetCorner (Rect cell, int x, int y) noexcept
{
    const int w = std::min (cell.w, 40), h = std::min (cell.h, 40);
    const int right = cell.x + cell.w;
    return x >= right - w && x <= right && y >= cell.y && y <= cell.y + h;
}

DigitalView clampDigitalView (double zoom, double panX, double panY) noexcept
{
    DigitalView v;
    v.zoom = std::isfinite (zoom) && zoom >= 1.0 ? (float) std::min (zoom, 1000.0) : 1.0f;
    // Zoom 4 shows a quarter of the width, so the pan may reach 0.75; at zoom 1 the limit is 0 and
    // both pans become 0.
    const float limit = (v.zoom - 1.0f) / v.zoom;
    v.panX = std::isfinite (panX) ? std::clamp ((float) panX, 0.0f, limit) : 0.0f;
    v.panY = std::isfinite (panY) ? std::clamp ((float) panY, 0.0f, limit) : 0.0f;
    return v;
}
}

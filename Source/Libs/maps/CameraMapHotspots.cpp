/*
 * Turns the hotspot list of a map into circles on screen and finds the circle under a press. The
 * steps build on one another: parseHotspots reads the text, pictureArea fits the picture into the
 * frame, placeHotspots writes each circle's boxes for that area, and hitHotspot tests a point
 * against those boxes. The functions share no state beyond the vector the caller passes along, so
 * boxes go stale when the frame or picture changes until placeHotspots runs again.
 */
#include "CameraMapHotspots.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace cameramap
{
namespace
{
// Screen coordinates from wide arithmetic: held to the int range (a circle that far away is
// simply not on screen).
int screenInt(double v)
{
    // Casting NaN to int is undefined and clamping does not catch it, so it is sorted out first.
    if (! std::isfinite(v))
        return 0;
    constexpr double lo = (double) std::numeric_limits<int>::min(), hi = (double) std::numeric_limits<int>::max();
    return (int) std::trunc(juce::jlimit(lo, hi, v));
}

double finiteOrZero(double v)
{
    // The "%lf" of sscanf also accepts words such as "nan" and "inf", so a percentage can be read
    // successfully and still be unusable.
    return std::isfinite(v) ? v : 0.0;
}
}

std::vector<MapHotspot> parseHotspots(const juce::String& text)
{
    std::vector<MapHotspot> hotspots;
    juce::StringArray entries;
    // Empty tokens are kept, so positions stay tied to the cameras: in "800x600,,120x340x15x1" the
    // circle has index 2, not 1.
    entries.addTokens(text, ",", "");
    if (text.isEmpty() || entries.isEmpty())
        return hotspots;

    int mapWidth = 0, mapHeight = 0;
    if (std::sscanf(entries[0].toRawUTF8(), "%dx%d", &mapWidth, &mapHeight) != 2)
        return hotspots;

    for (int i = 1; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if (entry.isEmpty())
            continue;
        MapHotspot h;
        h.index = i;
        h.mapWidth = mapWidth;
        h.mapHeight = mapHeight;
        const std::string s = entry.toStdString();
        if (entry.containsChar('.'))
        {
            double xp = 0.0, yp = 0.0;
            // The result of sscanf is not checked: a short entry keeps zeros for what is missing
            // and still joins the list, and placeHotspots then gives it an empty box.
            unsigned int r = 0, f = 0;
            std::sscanf(s.c_str(), "%lfx%lfx%ux%u", &xp, &yp, &r, &f);
            h.xPercent = finiteOrZero(xp);
            h.yPercent = finiteOrZero(yp);
            h.radius = r;
            h.fourth = f;
        }
        else
        {
            unsigned int x = 0, y = 0, r = 0, f = 0;
            std::sscanf(s.c_str(), "%ux%ux%ux%u", &x, &y, &r, &f);
            h.x = x;
            h.y = y;
            h.radius = r;
            h.fourth = f;
        }
        hotspots.push_back(h);
    }
    return hotspots;
}

Box pictureArea(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
    {
        pictureWidth = 640;
        pictureHeight = 480;
    }
    double aspect = (double) pictureWidth / (double) pictureHeight;
    // Halving the aspect makes a 640 x 320 picture count as 1 : 1. In a 400 x 300 frame the fitted
    // height is 400, too much, so the bars go left and right: x 50, width 300.
    if (aspect > 1.8)
        aspect = (double) pictureWidth / (2.0 * (double) pictureHeight);
    Box area { 0, 0, frameWidth, frameHeight };
    const int fittedHeight = screenInt((double) frameWidth / aspect);
    if (fittedHeight < frameHeight)
    {
        area.y = (frameHeight - fittedHeight) / 2;
        // Taken from the margin, not from fittedHeight, so both bars stay equal: frame height 301
        // and fitted height 200 give y 50 and height 201.
        area.height = frameHeight - 2 * area.y;
    }
    else
    {
        area.x = (frameWidth - screenInt((double) frameHeight * aspect)) / 2;
        area.width = frameWidth - 2 * area.x;
    }
    return area;
}

void placeHotspots(std::vector<MapHotspot>& hotspots, Box area, int pictureWidth, int pictureHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return;
    // The scale comes from the picture size passed in; the size declared in the list plays no
    // part. The axes scale separately, so a circle can become an ellipse.
    const float sx = (float) area.width / (float) pictureWidth;
    const float sy = (float) area.height / (float) pictureHeight;
    for (auto& h : hotspots)
    {
        // Cleared first, so a circle that is now off the picture keeps no hit box from an earlier
        // layout.
        h.hitBox = {};
        // Signed, wide arithmetic: a circle reaching past the picture's left or top edge starts
        // left of or above it, and keeps the part of it that lies on the picture.
        if (h.x != 0 && h.y != 0 && h.radius != 0)
        {
            h.left = screenInt(((double) h.x - (double) h.radius) * (double) sx + (double) area.x);
            h.top = screenInt(((double) h.y - (double) h.radius) * (double) sy + (double) area.y);
        }
        else if (h.xPercent != 0.0 && h.yPercent != 0.0 && h.radius != 0)
        {
            h.left = screenInt(((double) pictureWidth * h.xPercent / 100.0 - (double) h.radius) * (double) sx + (double) area.x);
            h.top = screenInt(((double) pictureHeight * h.yPercent / 100.0 - (double) h.radius) * (double) sy + (double) area.y);
        }
        else
        {
            h.left = area.x;
            h.top = area.y;
            h.width = h.height = 0;
            continue;
        }
        h.width = screenInt(2.0 * (double) h.radius * (double) sx);
        h.height = screenInt(2.0 * (double) h.radius * (double) sy);

        // 64 bits, because left plus width can exceed int when both were held to its limits. With
        // area x 50 and scale 0.5, a circle at x 10 with radius 15 has left 47 and width 15; its
        // hit box runs from 50 to 62.
        const auto left = juce::jmax((int64_t) h.left, (int64_t) area.x);
        const auto top = juce::jmax((int64_t) h.top, (int64_t) area.y);
        const auto right = juce::jmin((int64_t) h.left + h.width, (int64_t) area.x + area.width);
        const auto bottom = juce::jmin((int64_t) h.top + h.height, (int64_t) area.y + area.height);
        if (right > left && bottom > top)
            h.hitBox = { (int) left, (int) top, (int) (right - left), (int) (bottom - top) };
    }
}

int hitHotspot(const std::vector<MapHotspot>& hotspots, int x, int y)
{
    for (const auto& h : hotspots)
    {
        const auto& b = h.hitBox;
        // Strict on all sides: a box at x 50 with width 12 takes 51 to 61, and an empty box takes
        // nothing. Where circles overlap, the earlier entry wins.
        if (b.x < x && (int64_t) x < (int64_t) b.x + b.width && b.y < y && (int64_t) y < (int64_t) b.y + b.height)
            return h.index;
    }
    return -1;
}

juce::String replyForLog(const juce::var& reply)
{
    // A var shares its object when copied, so only a deep clone keeps the removal below out of the
    // caller's reply.
    auto copy = reply.clone();
    if (auto* data = copy.getProperty("data", {}).getDynamicObject())
    {
        // Names are gathered first because removing a property while iterating would disturb the
        // set being walked.
        juce::StringArray secret;
        for (const auto& p : data->getProperties())
            if (p.name.toString().startsWithIgnoreCase("pass"))
                secret.add(p.name.toString());
        for (const auto& name : secret)
            data->removeProperty(name);
    }
    return juce::JSON::toString(copy, true);
}
}

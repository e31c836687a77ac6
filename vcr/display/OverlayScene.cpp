/*
 * Turns one frame's OverlayInputs into a flat list of drawing primitives in panel pixels. build is
 * the entry: it goes through the drawn segments, adding captions, activity cells, zones, drawing
 * lines and XML presentations, then the graph, the data line, status, diagnostics and the
 * selection frame. The order of the list is the order of painting. Recorded coordinates come in
 * several grids and are scaled to the picture area by the code that reads them. Nothing is drawn
 * here; the font matters only through the metrics that place the graph's texts.
 */
#include "OverlayScene.h"

#include "DisplayLog.h"
#include "Utilities.h"
#include "TextBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>

namespace vcrdisplay
{
namespace
{
// Indexed by layout number: layout 3 has 9 segments.
constexpr std::array<int, 11> segmentsPerLayout { 1, 4, 6, 9, 16, 6, 10, 13, 25, 12, 3 };

// One 0xRRGGBB colour per graph row, looked up with the same index as graphRows and the values of
// a sample.
constexpr std::array<uint32_t, graphRowCount> graphRowColours {
    0x008000, 0x0000ff, 0xa52a2a, 0xdda0dd, 0x4169e1, 0xf4a460, 0x708090, 0x00ffff
};

// Screen coordinates come from recorded data; a value far outside the int range would make
// the truncation undefined, so it is held to a range no panel reaches.
int truncCoord(double v)
{
    // The clamp below would let a NaN through, and converting one to int is undefined. Infinities
    // also become 0, not the limit.
    if (!std::isfinite(v))
        return 0;
    constexpr double limit = 1.0e6;
    return static_cast<int>(std::trunc(std::clamp(v, -limit, limit)));
}

Primitive rectPrim(const Rect& r, uint32_t colour)
{
    Primitive p;
    p.kind = Primitive::Kind::rect;
    p.rect = r;
    p.colour = colour;
    p.lineWidth = 2;
    return p;
}

// Colour 0 turns into white for text, while rectPrim keeps it as black. A maxWidth of 0 means no
// width limit.
Primitive textPrim(const juce::String& text, int x, int y, int maxWidth, uint32_t colour,
                   Primitive::Kind kind = Primitive::Kind::outlinedText)
{
    Primitive p;
    p.kind = kind;
    p.text = text;
    p.x = x;
    p.y = y;
    p.maxWidth = maxWidth;
    p.colour = colour == 0 ? white : colour;
    return p;
}

Primitive linePrim(uint32_t colour, double x1, double y1, double x2, double y2)
{
    Primitive p;
    p.kind = Primitive::Kind::line;
    p.colour = colour;
    p.lineWidth = 1;
    p.x1 = x1;
    p.y1 = y1;
    p.x2 = x2;
    p.y2 = y2;
    return p;
}

// Centres by textCharWidth per character, not by measured width: ten characters in a viewport 200
// wide at left 400 start five character widths before 500.
int centredX(const juce::String& text, int left, int width)
{
    return width / 2 + left - text.length() * textCharWidth / 2;
}

// A decimal integer with optional blanks around it and a sign, as the run-time's
// conversion takes it; anything else is a conversion failure.
bool strictInt(const juce::String& text, int& value)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return false;
    // Walked once: indexing the framework's string counts from its start at every character.
    auto p = t.getCharPointer();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (p.isEmpty())
        return false;
    // Wider than int and tested after each digit, so a long run of digits is refused before the
    // sum can overflow. The test is on the magnitude, which gives a range of -2147483647 to
    // 2147483647.
    int64_t v = 0;
    for (; !p.isEmpty(); ++p)
    {
        if (!juce::CharacterFunctions::isDigit(*p))
            return false;
        v = v * 10 + (*p - '0');
        if (v > std::numeric_limits<int>::max())
            return false;
    }
    // Written only on success; after a false return the caller's value is unchanged.
    value = static_cast<int>(negative ? -v : v);
    return true;
}

// An XML attribute read the way the presentation reader reads it: an element without
// attributes is not read at all, and a missing one on an element that has some is fatal.
struct AttributeError
{
};

// An attribute that is present but empty passes and comes back as empty text. The throw is caught
// in addXmlOverlay, so call this only beneath it.
juce::String requireAttribute(const juce::XmlElement& e, const char* name)
{
    if (!e.hasAttribute(name))
        throw AttributeError {};
    return e.getStringAttribute(name);
}

// Carries a presentation's coordinates to panel pixels, from 0 to 100 in percent scale or from 0
// to xres and yres otherwise. With an area 640 wide at left 0, 25 percent and 80 of xres 320 both
// give 160. Outside percent scale xres and yres must not be 0, which addXmlOverlay checks.
struct PresentationMap
{
    bool percent = false;
    int xres = 1, yres = 1;
    Rect area;

    double mapX(double x) const
    {
        return percent ? area.left + area.width() * x / 100.0 : area.left + x * area.width() / xres;
    }
    double mapY(double y) const
    {
        return percent ? area.top + area.height() * y / 100.0 : area.top + y * area.height() / yres;
    }

    // Four numbers "l,t,r,b": floats of at most 6 characters in percent scale, else integers.
    bool readQuad(const juce::String& text, double out[4]) const
    {
        const std::string s = text.toStdString();
        if (percent)
        {
            float f[4];
            // The width limit makes a longer number fail instead of shortening it: from 12.3456 it
            // takes 12.345, then finds a 6 where the comma must be. Text after the fourth number
            // is not looked at.
            if (std::sscanf(s.c_str(), "%6f,%6f,%6f,%6f", &f[0], &f[1], &f[2], &f[3]) != 4)
                return false;
            for (int i = 0; i < 4; ++i)
                out[i] = f[i];
            return true;
        }
        int n[4];
        if (std::sscanf(s.c_str(), "%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3]) != 4)
            return false;
        for (int i = 0; i < 4; ++i)
            out[i] = n[i];
        return true;
    }

    bool readPair(const juce::String& text, double& x, double& y) const
    {
        const std::string s = text.toStdString();
        if (percent)
        {
            float a, b;
            if (std::sscanf(s.c_str(), "%6f,%6f", &a, &b) != 2)
                return false;
            x = a;
            y = b;
            return true;
        }
        int a, b;
        if (std::sscanf(s.c_str(), "%d,%d", &a, &b) != 2)
            return false;
        x = a;
        y = b;
        return true;
    }

    // The corners are not sorted: a quad given right to left yields a Rect whose left is greater
    // than its right.
    Rect mapBounds(const double q[4]) const
    {
        return { truncCoord(mapX(q[0])), truncCoord(mapY(q[1])), truncCoord(mapX(q[2])), truncCoord(mapY(q[3])) };
    }
};

// Empty or unreadable bounds just draw nothing; unlike a missing attribute they do not end the
// presentation.
void drawBounds(const PresentationMap& map, const juce::String& bounds, uint32_t colour, std::vector<Primitive>& out)
{
    if (bounds.isEmpty())
        return;
    double q[4];
    if (map.readQuad(bounds, q))
        out.push_back(rectPrim(map.mapBounds(q), colour));
}

// Appends straight to out, so shapes added before an AttributeError stay in the list. Some
// attributes are read only because the presentation counts as broken without them.
void drawPresentation(const juce::XmlElement& presentation, const PresentationMap& map, std::vector<Primitive>& out)
{
    if (auto* object = presentation.getChildByName("object"))
    {
        if (object->getNumAttributes() > 0)
        {
            // Both must be whole numbers or the presentation is given up, though neither is drawn.
            int region = 0, count = 0;
            if (!strictInt(requireAttribute(*object, "region"), region)
                || !strictInt(requireAttribute(*object, "count"), count))
                throw AttributeError {};
            drawBounds(map, requireAttribute(*object, "bounds"), yellow, out);
        }
        if (auto* rect = object->getChildByName("rect"); rect != nullptr && rect->getNumAttributes() > 0)
            drawBounds(map, requireAttribute(*rect, "bounds"), cyan, out);
    }

    if (auto* track = presentation.getChildByName("track"))
    {
        if (track->getNumAttributes() > 0)
        {
            // All three are demanded before the box is added, so a track without its status leaves
            // no box behind.
            requireAttribute(*track, "object_id");
            const auto bounds = requireAttribute(*track, "bounds");
            requireAttribute(*track, "status");
            drawBounds(map, bounds, yellow, out);
        }
        if (auto* poly = track->getChildByName("polyline"); poly != nullptr && poly->getNumAttributes() > 0)
        {
            // The two lists are paired by position, and lists of different length draw nothing. A
            // single pair is added, but the painter draws a polyline only from two points on.
            const auto xs = splitDelimited(requireAttribute(*poly, "x"), ',');
            const auto ys = splitDelimited(requireAttribute(*poly, "y"), ',');
            if (xs.size() == ys.size() && !xs.isEmpty())
            {
                Primitive p;
                p.kind = Primitive::Kind::polyline;
                p.colour = white;
                p.lineWidth = 2;
                for (int i = 0; i < xs.size(); ++i)
                {
                    const double x = map.percent ? leadingDouble(xs[i]) : leadingInt(xs[i]);
                    const double y = map.percent ? leadingDouble(ys[i]) : leadingInt(ys[i]);
                    p.points.emplace_back(truncCoord(map.mapX(x)), truncCoord(map.mapY(y)));
                }
                out.push_back(std::move(p));
            }
        }
    }

    if (auto* tripwire = presentation.getChildByName("tripwire"))
    {
        double bounds[4] {};
        bool haveBounds = false;
        if (tripwire->getNumAttributes() > 0)
        {
            requireAttribute(*tripwire, "region");
            // Unreadable bounds are only remembered here, so the attributes of trigger and target
            // are still checked before the drawing is dropped.
            haveBounds = map.readQuad(requireAttribute(*tripwire, "bounds"), bounds);
        }
        auto* trigger = tripwire->getChildByName("trigger");
        if (trigger == nullptr)
            return;
        juce::String direction;
        if (trigger->getNumAttributes() > 0)
        {
            direction = requireAttribute(*trigger, "direction");
            requireAttribute(*trigger, "count");
        }
        auto* target = trigger->getChildByName("target");
        if (target == nullptr || target->getNumAttributes() == 0)
            return;
        requireAttribute(*target, "id");
        double ix = 0, iy = 0;
        const bool haveIntersect = map.readPair(requireAttribute(*target, "intersect"), ix, iy);
        requireAttribute(*target, "status");
        // A tripwire without readable bounds has no line to draw the arrow against.
        if (!haveIntersect || !haveBounds)
            return;

        // Swapping the ends turns the arrow to the other side of the line; the line itself is
        // drawn from the unswapped bounds.
        double x1 = bounds[0], y1 = bounds[1], x2 = bounds[2], y2 = bounds[3];
        if (direction == "out")
        {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        out.push_back(linePrim(yellow, map.mapX(bounds[0]), map.mapY(bounds[1]), map.mapX(bounds[2]), map.mapY(bounds[3])));
        const double dx = x2 - x1, dy = y2 - y1;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len <= 0.0)
            return;   // a tripwire of no length has no direction for its arrow
        // Makes the arrow 10 units long in the presentation's own grid, at right angles to the
        // line. For a line from 0,0 to 100,0 k is 10 and the tip lies at iy - 10; with direction
        // "out" dx is -100 and it lies at iy + 10.
        const double k = len / 10.0;
        OverlayScene::addArrow(yellow, map.mapX(ix), map.mapY(iy), map.mapX(ix + dy / k), map.mapY(iy - dx / k), out);
    }
}
}

// An index outside the table counts as no segments, so build adds no per-segment overlays for it.
int layoutSegmentCount(int layoutIndex)
{
    if (layoutIndex < 0 || layoutIndex >= static_cast<int>(segmentsPerLayout.size()))
        return 0;
    return segmentsPerLayout[static_cast<size_t>(layoutIndex)];
}

int drawnSegmentCount(int layoutIndex)
{
    return std::min(layoutSegmentCount(layoutIndex), maxSegments);
}

// Blanks separate items as the delimiter does, and a run of separators makes no empty items.
// Quotes are dropped but protect what they enclose: a,,"b c" "" gives a, then b c, then an empty
// item. An unclosed quote reaches to the end of the text.
juce::StringArray splitDelimited(const juce::String& text, juce::juce_wchar delimiter)
{
    juce::StringArray items;
    TextBuilder current;
    bool quoted = false, any = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"')
        {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (!quoted && (c == delimiter || c == ' '))
        {
            if (any || !current.isEmpty())
                items.add(current.toString());
            current.clear();
            any = false;
            continue;
        }
        current.add(c);
        any = true;
    }
    if (any || !current.isEmpty())
        items.add(current.toString());
    return items;
}

Rect OverlayScene::pictureArea(const OverlayInputs& in)
{
    if (in.maintainAspect)
        return in.pictureRect;
    return { 0, 0, in.panelWidth, in.panelHeight };
}

// Drawing lines and presentations scale to this area, which ends above the strips at the bottom of
// the panel; activity and zones use pictureArea. With the aspect kept, pictureRect is taken as it
// is and no strip is subtracted.
Rect OverlayScene::reducedPictureArea(const OverlayInputs& in)
{
    if (in.maintainAspect)
        return in.pictureRect;
    int h = in.panelHeight;
    if (in.embeddedStrip)
        h -= embeddedStripHeight;
    if (in.graphStrip)
        h -= graphStripHeight;
    return { 0, 0, in.panelWidth, h };
}

// The area is a grid of 16 by 16 cells, one word per row and one bit per column, with bit 15
// leftmost: 0x8001 marks the first and last columns. Higher bits are ignored.
void OverlayScene::addActivity(const OverlayInputs& in, int segment, std::vector<Primitive>& out) const
{
    const auto area = pictureArea(in);
    const double cw = area.width() / 16.0, ch = area.height() / 16.0;
    const auto& words = in.activity[static_cast<size_t>(segment)];
    for (int i = 0; i < 16; ++i)
    {
        const uint32_t word = words[static_cast<size_t>(i)];
        if (word == 0)
            continue;
        for (int j = 0; j < 16; ++j)
        {
            if ((word & (1u << (15 - j))) == 0)
                continue;
            // Leaves 2 pixels free on each side of the cell. In an area 640 wide at left 0, column
            // 1 covers 40 to 80 and its box runs from 42 to 78.
            const int left = truncCoord(j * cw + area.left + 2);
            const int top = truncCoord(i * ch + area.top + 2);
            out.push_back(rectPrim({ left, top, truncCoord(left + cw - 4), truncCoord(top + ch - 4) }, white));
        }
    }
}

// Positions are on a grid of 80 across and 64 down: in an area 640 by 512 at 0,0, position 40,32
// lands on pixel 320,256.
void OverlayScene::addZones(const OverlayInputs& in, int segment, std::vector<Primitive>& out) const
{
    const auto area = pictureArea(in);
    const double w = area.width(), h = area.height();
    for (const auto& z : in.zones[static_cast<size_t>(segment)])
    {
        if (z.c == 0 && z.d == 0)
            continue;
        out.push_back(rectPrim({ truncCoord(z.a * w / 80 + area.left), truncCoord(z.b * h / 64 + area.top),
                                 truncCoord(z.c * w / 80 + area.left), truncCoord(z.d * h / 64 + area.top) },
                               white));
    }
}

// Reads items such as c:ff0000;r:80,60,160,120, with positions on a 320 by 240 grid. In an area
// 640 by 480 at 0,0 that gives a red box from 160,120 to 320,240. An item that does not match its
// format is skipped.
void OverlayScene::addDrawingLines(const OverlayInputs& in, std::vector<Primitive>& out) const
{
    if (in.drawingLines.isEmpty())
        return;
    const auto area = reducedPictureArea(in);
    const double sx = area.width() / 320.0, sy = area.height() / 240.0;
    // Kept outside both loops: a "c" item colours the items after it, on later lines too. Until
    // the first one, boxes are black and words white.
    uint32_t colour = 0;
    for (const auto& line : in.drawingLines)
    {
        for (const auto& item : splitDelimited(line, ';'))
        {
            if (item.length() < 2)
                continue;
            const std::string rest = item.substring(1).toStdString();
            switch (juce::CharacterFunctions::toLowerCase(item[0]))
            {
                case 'c':
                {
                    unsigned value = 0;
                    if (std::sscanf(rest.c_str(), ":%x", &value) == 1)
                        colour = value & 0xffffff;
                    break;
                }
                case 'r':
                {
                    int x1, y1, x2, y2;
                    if (std::sscanf(rest.c_str(), ":%d,%d,%d,%d", &x1, &y1, &x2, &y2) == 4)
                        out.push_back(rectPrim({ truncCoord(x1 * sx + area.left), truncCoord(y1 * sy + area.top),
                                                 truncCoord(x2 * sx + area.left), truncCoord(y2 * sy + area.top) },
                                               colour));
                    break;
                }
                case 't':
                {
                    int x, y;
                    // Room for the 79 characters of the format and the closing zero. The word ends
                    // at the first blank, even in a quoted item.
                    char word[80] = {};
                    if (std::sscanf(rest.c_str(), ":%d,%d,%79s", &x, &y, word) == 3)
                        out.push_back(textPrim(textFromBytes(word, std::strlen(word)), truncCoord(x * sx + area.left),
                                               truncCoord(y * sy + area.top), 0, colour));
                    break;
                }
                default:
                    break;   // "l" and "e" items and anything unknown draw nothing
            }
        }
    }
}

// Returns false at the first broken line and leaves the remaining ones unread; build then skips
// presentations for the later segments too. A readable document that is no presentation, or has no
// attributes, is passed over.
bool OverlayScene::addXmlOverlay(const OverlayInputs& in, std::vector<Primitive>& out) const
{
    for (const auto& line : in.presentationLines)
    {
        try
        {
            auto doc = parseUntrustedXml(line);
            if (doc == nullptr)
                throw AttributeError {};
            if (!doc->hasTagName("presentation") || doc->getNumAttributes() == 0)
                continue;

            PresentationMap map;
            map.area = reducedPictureArea(in);
            // Both must be whole numbers even in percent scale, where the mapping does not use
            // them.
            if (!strictInt(requireAttribute(*doc, "xres"), map.xres) || !strictInt(requireAttribute(*doc, "yres"), map.yres))
                throw AttributeError {};
            map.percent = requireAttribute(*doc, "scale") == "percent";
            // A zero grid would divide by zero; such a presentation is as unreadable as a
            // broken number.
            if (!map.percent && (map.xres == 0 || map.yres == 0))
                throw AttributeError {};
            drawPresentation(*doc, map, out);
        }
        catch (const AttributeError&)
        {
            displayLog("DX: XML Exception Error!");
            return false;
        }
    }
    return true;
}

// Draws the shaft from x1,y1 to the tip at x2,y2, then a triangular head 10 long and 10 wide.
// theta points from the tip back along the shaft. For a shaft from 0,20 to 0,0 the head's other
// corners are -5,10 and 5,10.
void OverlayScene::addArrow(uint32_t colour, double x1, double y1, double x2, double y2, std::vector<Primitive>& out)
{
    const double theta = std::atan2(y1 - y2, x1 - x2);
    constexpr double L = 10.0;
    const double c = std::cos(theta), s = std::sin(theta);
    const double ax = x2 + L * c - L / 2 * s, ay = y2 + L * s + L / 2 * c;
    const double bx = x2 + L * c + L / 2 * s, by = y2 + L * s - L / 2 * c;
    out.push_back(linePrim(colour, x1, y1, x2, y2));
    out.push_back(linePrim(colour, x2, y2, ax, ay));
    out.push_back(linePrim(colour, ax, ay, bx, by));
    out.push_back(linePrim(colour, bx, by, x2, y2));
}

namespace
{
// Sample 0 sits 35 pixels in from the right edge and higher indices run leftward, towards x = 35
// at vsdHistoryLength.
int graphX(int wp, int i)
{
    return truncCoord((wp - 35) - (wp - 70) * static_cast<double>(i) / vsdHistoryLength);
}

// Values 0 to 100 span 130 pixels, starting 35 above the bottom: with hp 600, 0 is at 565, 50 at
// 500 and 100 at 435. Values beyond that are not clipped to the axes.
int graphY(int hp, double v)
{
    return truncCoord(hp - (130.0 * v / 100.0 + 35));
}
}

void OverlayScene::addGraph(const OverlayInputs& in, std::vector<Primitive>& out) const
{
    const int wp = in.panelWidth, hp = in.panelHeight;
    const int count = std::min(static_cast<int>(in.graphSamples.size()), vsdHistoryLength);
    // graphSamples[0] is read below, so an empty history must stop here.
    if (count == 0)
        return;
    // One polyline per row: the same segments the record-by-record lines make.
    for (int row = 0; row < graphRowCount; ++row)
    {
        if (!in.graphRows[static_cast<size_t>(row)])
            continue;
        Primitive p;
        p.kind = Primitive::Kind::polyline;
        p.colour = graphRowColours[static_cast<size_t>(row)];
        p.lineWidth = 1;
        p.points.reserve(static_cast<size_t>(count) + 1);
        // Repeats the point of sample 0, so a single sample still gives the two points the painter
        // needs.
        p.points.emplace_back(wp - 35, graphY(hp, in.graphSamples[0][static_cast<size_t>(row)]));
        for (int i = 0; i < count; ++i)
            p.points.emplace_back(graphX(wp, i), graphY(hp, in.graphSamples[static_cast<size_t>(i)][static_cast<size_t>(row)]));
        out.push_back(std::move(p));
    }
}

// Repeats the margins and the 130 pixel span of graphX and graphY; change them together, or the
// curves leave their axes.
void OverlayScene::addGraphScale(const OverlayInputs& in, std::vector<Primitive>& out) const
{
    const int wp = in.panelWidth, hp = in.panelHeight;
    Primitive axes;
    axes.kind = Primitive::Kind::polyline;
    axes.colour = white;
    axes.lineWidth = 1;
    axes.points = { { 35, hp - 165 }, { 35, hp - 35 }, { wp - 35, hp - 35 } };
    out.push_back(std::move(axes));
    for (int v = 10; v <= 100; v += 10)
        out.push_back(linePrim(white, 33, graphY(hp, v), 35, graphY(hp, v)));

    const juce::String title = "Region - " + juce::String(in.graphColumn);
    out.push_back(textPrim(title, wp / 2 - title.length() * textCharWidth / 2, hp + 17 - 200 - metrics.height / 2, wp, white));
    for (int v = 0; v <= 100; v += 20)
    {
        const juce::String label(v);
        // Right-aligned by measured width to end 3 pixels before the axis, and raised by half the
        // font height to centre on its level.
        out.push_back(textPrim(label, 35 - metrics.width(label) - 3,
                               truncCoord(hp - (130.0 * v / 100.0 + 35 + metrics.height / 2.0)), 0, white,
                               Primitive::Kind::plainText));
    }
}

// An item shows only if its switch in gpsItems is on and its text is not empty. Each brings its
// own trailing blank except the vehicle data, which comes last.
juce::String OverlayScene::embeddedDataLine(const OverlayInputs& in)
{
    juce::String line;
    const auto on = [&](int item, const juce::String& text) { return in.gpsItems[static_cast<size_t>(item)] && text.isNotEmpty(); };
    if (on(0, in.gpsTime))
        line << in.gpsTime << " ";
    if (on(1, in.latitude))
        line << "Lat: " << in.latitude << " ";
    if (on(2, in.longitude))
        line << "Long: " << in.longitude << " ";
    if (on(3, in.speed))
    {
        line << "Speed: ";
        // Taken as knots and converted for display, with sign and fraction dropped: 10.9 with
        // speedUnits 1 is 20.19 and reads 20 Km/h. An unknown unit leaves just the "Speed: "
        // label.
        const double knots = leadingDouble(in.speed);
        // A speed text that is no number (or "nan") counts as 0.
        const auto whole = [](double v) {
            return juce::String(std::isfinite(v) ? std::abs(static_cast<int64_t>(std::trunc(std::clamp(v, -1.0e12, 1.0e12)))) : 0);
        };
        switch (in.speedUnits)
        {
            case 0: line << whole(knots) << " Knots "; break;
            case 1: line << whole(knots * 1.852) << " Km/h "; break;
            case 2: line << whole(knots * 1.15078) << " Mph "; break;
            default: break;
        }
    }
    if (on(4, in.course))
        line << "Course: " << in.course << " ";
    if (on(5, in.zone))
        line << "Zone: " << in.zone << " ";
    if (on(6, in.tacho))
        line << "Tacho: " << in.tacho << " ";
    if (on(7, in.vehicleData))
        line << in.vehicleData;
    return line;
}

std::vector<Primitive> OverlayScene::build(const OverlayInputs& in)
{
    std::vector<Primitive> out;
    const int count = drawnSegmentCount(in.layoutIndex);
    bool xmlReadable = true;
    for (int i = 0; i < count; ++i)
    {
        const auto& v = in.viewports[static_cast<size_t>(i)];
        // Camera 0 means no number is shown. Others get at least two digits, so 7 reads 07.
        if (const int camera = in.segmentCamera[static_cast<size_t>(i)]; camera != 0)
            out.push_back(textPrim(juce::String::formatted("%02d", camera), v.right - 30, v.top, 0, white));
        if (const auto& name = in.segmentName[static_cast<size_t>(i)]; name.isNotEmpty())
        {
            const auto title = in.siteId.isNotEmpty() ? in.siteId + ":" + name : name;
            // With the viewport's width as the limit, the painter leaves out a title that does not
            // fit.
            out.push_back(textPrim(title, centredX(title, v.left, v.width()), v.top, v.width(), white));
        }
        if (const auto& time = in.segmentTime[static_cast<size_t>(i)]; time.isNotEmpty())
            out.push_back(textPrim(time, centredX(time, v.left, v.width()), v.bottom - bottomTextOffset, v.width(), white));
        if (in.displayActivity)
            addActivity(in, i, out);
        if (in.displayVmd)
            addZones(in, i, out);
        if (in.displayAnalytics)
            addDrawingLines(in, out);
        // One malformed presentation ends the presentations of this frame.
        if (xmlReadable)
            xmlReadable = addXmlOverlay(in, out);
    }
    if (in.graphStrip)
    {
        addGraph(in, out);
        addGraphScale(in, out);
    }
    if (in.embeddedStrip)
    {
        const auto line = embeddedDataLine(in);
        out.push_back(textPrim(line, in.panelWidth / 2 - line.length() * textCharWidth / 2, in.panelHeight - bottomTextOffset,
                               in.panelWidth, white));
    }
    if (in.statusText.isNotEmpty())
        out.push_back(textPrim(in.statusText, 10, 0, 0, white));
    if (in.diagnostics)
    {
        const juce::String lines[] = { "Fps: " + juce::String(in.decodedFrames), "CamNum: " + juce::String(in.frameCamera),
                                       "UTCOffset: " + juce::String(in.utcOffset0), "Locale: " + in.locale0,
                                       "FrmNum: " + juce::String(in.frameNumber), "CFM: " + in.cfm };
        int y = 15;
        for (const auto& l : lines)
        {
            out.push_back(textPrim(l, 0, y, 0, white));
            y += 12;
        }
    }
    // Added last so that no other overlay covers the selection frame.
    if (in.selection.placed())
        out.push_back(rectPrim(in.selection, red));
    return out;
}
}

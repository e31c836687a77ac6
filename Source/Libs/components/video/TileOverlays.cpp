/*
 * Reads overlay texts with scanf-like scanners and turns them into drawing steps or rectangles
 * placed in a target area. Each parser converts its text to UTF-8, walks it with a pointer that
 * the scanners move forward, scales the numbers from the sender's grid to the area and adds the
 * area's origin. Coordinates are limited before they become integers, so large input cannot
 * overflow the later arithmetic. Broken input costs a command, a zone or a shape, while the rest
 * of the text is still read. No state outlives a call; within parseDrawCommands the colour and the
 * last rectangle carry over from one command to the next.
 */
#include "TileOverlays.h"
#include <Utilities.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tile
{
namespace
{
void skipBlanks (const char*& p) noexcept
{
    // The cast matters for UTF-8 bytes above 127: as negative char values they would be outside
    // what isspace accepts.
    while (*p != 0 && std::isspace ((unsigned char) *p))
        ++p;
}

double held (double v) noexcept { return std::clamp (v, -maxOverlayCoordinate, maxOverlayCoordinate); }

// Converting a non-finite or too large double to int is undefined, so both are handled first. Half
// the int range leaves room for later sums: the widest difference, 1073741823 - (-1073741824), is
// exactly the largest int.
int truncated (double v) noexcept
{
    if (! std::isfinite (v))
        return 0;
    return (int) std::clamp (v, (double) std::numeric_limits<int>::min() / 2, (double) std::numeric_limits<int>::max() / 2);
}

bool expect (const char*& p, char c) noexcept
{
    if (*p != c)
        return false;
    ++p;
    return true;
}

// Takes two opposite corners in any order: (50,10) and (20,40) give x 20, y 10, width 30, height
// 30.
Rect between (int x1, int y1, int x2, int y2) noexcept
{
    return { std::min (x1, x2), std::min (y1, y2), std::abs (x2 - x1), std::abs (y2 - y1) };
}

OverlayStep rectangleStep (Rect r, juce::uint32 argb)
{
    OverlayStep s;
    s.kind = OverlayStep::Kind::rectangle;
    s.rect = r;
    s.argb = argb;
    return s;
}

// A number of a list field: what a lenient reader makes of it (0 when it is none).
double lenientNumber (const juce::String& field, bool integerOnly)
{
    const auto text = field.toStdString();
    const char* p = text.c_str();
    // Integer mode stops at the decimal point, so "12.7" counts as 12.
    if (integerOnly)
    {
        int v = 0;
        return scanInt (p, v) ? (double) v : 0.0;
    }
    double v = 0.0;
    return scanFloat (p, 0, v) ? v : 0.0;
}

// Empty pieces are kept because positions carry meaning: "a,,b" gives three pieces, and an empty
// text gives one empty piece. A separator2 of 0 means there is no second separator.
juce::StringArray splitKeepingEmpty (const juce::String& text, juce::juce_wchar separator1, juce::juce_wchar separator2 = 0)
{
    juce::StringArray out;
    auto start = text.getCharPointer();
    auto p = start;
    for (; ! p.isEmpty(); ++p)
        if (*p == separator1 || (separator2 != 0 && *p == separator2))
        {
            out.add (juce::String (start, p));
            start = p + 1;
        }
    out.add (juce::String (start, p));
    return out;
}
}

//==============================================================================
bool scanInt (const char*& p, int& out) noexcept
{
    // Scanning runs on a copy; p and out change only on success, so after a failure the caller
    // still stands where it was.
    const char* q = p;
    skipBlanks (q);
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    if (! std::isdigit ((unsigned char) *q))
        return false;
    long long v = 0;
    while (std::isdigit ((unsigned char) *q))
    {
        // Holding the value at the int maximum in each round keeps v from overflowing however many
        // digits follow. "99999999999" gives 2147483647, and all its digits are still consumed.
        v = std::min<long long> (v * 10 + (*q - '0'), (long long) std::numeric_limits<int>::max());
        ++q;
    }
    out = (int) (negative ? -v : v);
    p = q;
    return true;
}

bool scanFloat (const char*& p, int maxWidth, double& out) noexcept
{
    const char* q = p;
    skipBlanks (q);
    const int limit = maxWidth > 0 ? maxWidth : std::numeric_limits<int>::max();
    char buffer[64];
    int n = 0;
    auto take = [&] { if (n < (int) sizeof (buffer) - 1) buffer[n] = *q; ++n; ++q; };
    // Reading stops at the width limit or at 63 characters, whichever comes first; anything beyond
    // stays unread at p.
    auto room = [&] { return n < limit && n < (int) sizeof (buffer) - 1; };
    if (room() && (*q == '+' || *q == '-'))
        take();
    int digits = 0;
    while (room() && std::isdigit ((unsigned char) *q))
    {
        take();
        ++digits;
    }
    if (room() && *q == '.')
    {
        take();
        while (room() && std::isdigit ((unsigned char) *q))
        {
            take();
            ++digits;
        }
    }
    // At least one digit is needed before or after the point, so "-" and "." fail while ".5" and
    // "5." are read.
    if (digits == 0)
        return false;
    if (room() && (*q == 'e' || *q == 'E'))
    {
        // An e without digits after it is not an exponent. Position and count go back to this
        // mark, so "5em" gives 5 and leaves p at the e.
        const char* mark = q;
        const int markN = n;
        take();
        if (room() && (*q == '+' || *q == '-'))
            take();
        int exponentDigits = 0;
        while (room() && std::isdigit ((unsigned char) *q))
        {
            take();
            ++exponentDigits;
        }
        if (exponentDigits == 0)
        {
            q = mark;
            n = markN;
        }
    }
    buffer[std::min (n, (int) sizeof (buffer) - 1)] = 0;
    const double v = std::strtod (buffer, nullptr);
    // A value too large for a double, such as "1e999", counts as no number.
    if (! std::isfinite (v))
        return false;
    out = v;
    p = q;
    return true;
}

bool scanHex (const char*& p, juce::uint32& out) noexcept
{
    const char* q = p;
    skipBlanks (q);
    // The prefix is skipped only when a hex digit follows it. A bare "0x" is read as 0 and leaves
    // p at the x.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && std::isxdigit ((unsigned char) q[2]))
        q += 2;
    if (! std::isxdigit ((unsigned char) *q))
        return false;
    juce::uint64 v = 0;
    while (std::isxdigit ((unsigned char) *q))
    {
        const char c = (char) std::tolower ((unsigned char) *q++);
        v = (v << 4) | (juce::uint64) (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    // Longer numbers keep their last eight digits: "123456789" gives 0x23456789.
    out = (juce::uint32) (v & 0xffffffffu);
    p = q;
    return true;
}

// Red and blue trade places on the way to ARGB: 0xff8000 has red 0, green 0x80 and blue 0xff, and
// becomes 0xff0080ff.
juce::uint32 drawColourToArgb (juce::uint32 value) noexcept
{
    const juce::uint32 r = value & 0xffu, g = (value >> 8) & 0xffu, b = (value >> 16) & 0xffu;
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

//==============================================================================
std::vector<OverlayStep> parseDrawCommands (const juce::StringArray& lines, Rect area, int fontHeight)
{
    std::vector<OverlayStep> steps;
    // Colour and rectangle bottom are declared outside the line loop on purpose: a c or r command
    // also affects the commands of later lines.
    juce::uint32 colour = overlayBlack;
    int rectangleBottom = 0;
    const double sx = area.w / 320.0, sy = area.h / 240.0;
    const int fh = std::max (fontHeight, 0);

    for (const auto& line : lines)
    {
        const auto commands = splitKeepingEmpty (line, ';');
        int handled = 0;
        for (const auto& command : commands)
        {
            // Empty commands are skipped before the counter moves, so doubled semicolons do not
            // use up the limit.
            if (command.isEmpty() || ++handled > maxCommandsPerLine)
                continue;
            const auto letter = juce::CharacterFunctions::toLowerCase (command[0]);
            const auto utf8 = command.toStdString();
            // Starts behind the command letter, at the expected colon. The pointer refers into
            // utf8, which has to live as long as the command is being read.
            const char* p = utf8.c_str() + 1;

            if (letter == 'c')
            {
                juce::uint32 value = 0;
                // An unreadable colour leaves the previous one in force.
                if (expect (p, ':') && scanHex (p, value))
                    colour = drawColourToArgb (value);
                continue;
            }

            if (letter == 'l')
            {
                const auto fields = splitKeepingEmpty (command, ',', ':');
                std::vector<double> numbers;
                // Field 0 is the command letter, since the colon separates fields here too. A
                // field that is no number counts as 0 and keeps its place, so the x and y pairs do
                // not shift.
                for (int i = 1; i < fields.size() && (int) numbers.size() < 2 * maxPolylinePoints; ++i)
                    numbers.push_back (held (lenientNumber (fields[i], false)));
                // Three numbers make two points, with the missing last y taken as 0: "l:10,20,50"
                // runs from (10,20) to (50,0). Polyline coordinates are read as percent with or
                // without a decimal point.
                if (numbers.size() < 3)
                    continue;
                OverlayStep s;
                s.kind = OverlayStep::Kind::polyline;
                s.argb = colour;
                auto map = [&] (double u, double v) {
                    return PointF { (float) (area.x + u * area.w / 100.0), (float) (area.y + v * area.h / 100.0) };
                };
                s.points.push_back (map (numbers[0], numbers[1]));
                for (size_t k = 2; k < numbers.size(); k += 2)
                    s.points.push_back (map (numbers[k], k + 1 < numbers.size() ? numbers[k + 1] : 0.0));
                steps.push_back (std::move (s));
                continue;
            }

            if (letter != 'r' && letter != 't' && letter != 'b')
                continue;
            if (! expect (p, ':'))
                continue;
            // The first number decides for the whole command. "r:10.0,5,20,30" is all percent,
            // while "r:10,5.5,20,30" is read as integers, meets the point where a comma is
            // expected and is skipped.
            const bool percent = command.upToFirstOccurrenceOf (",", false, false).containsChar ('.');
            auto readNumber = [&] (double& v) {
                if (percent)
                    return scanFloat (p, 0, v);
                int i = 0;
                if (! scanInt (p, i))
                    return false;
                v = i;
                return true;
            };
            // In an area 640 wide, the integer 160 and the decimal 50.0 both land at 320.
            auto scaleX = [&] (double v) { return truncated (percent ? held (v) * area.w / 100.0 : held (v) * sx); };
            auto scaleY = [&] (double v) { return truncated (percent ? held (v) * area.h / 100.0 : held (v) * sy); };

            if (letter == 'r')
            {
                double v[4] {};
                if (! (readNumber (v[0]) && expect (p, ',') && readNumber (v[1]) && expect (p, ',') && readNumber (v[2])
                       && expect (p, ',') && readNumber (v[3])))
                    continue;
                const int x1 = scaleX (v[0]), y1 = scaleY (v[1]), x2 = scaleX (v[2]), y2 = scaleY (v[3]);
                // Keeps the second y as sent, which need not be the lower edge, and without the
                // area's offset, because the b command adds that itself.
                rectangleBottom = y2;
                steps.push_back (rectangleStep (between (x1 + area.x, y1 + area.y, x2 + area.x, y2 + area.y), colour));
                continue;
            }

            // t and b: x, y, then the text up to the first blank.
            double x = 0.0, y = 0.0;
            if (! (readNumber (x) && expect (p, ',') && readNumber (y) && expect (p, ',')))
                continue;
            skipBlanks (p);
            const char* end = p;
            while (*end != 0 && ! std::isspace ((unsigned char) *end))
                ++end;
            if (end == p)
                continue;
            auto text = juce::String::fromUTF8 (p, (int) (end - p));
            // The cut is made after decoding, so it counts characters and cannot split a
            // multi-byte one.
            if (text.length() > maxDrawTextLength)
                text = text.substring (0, maxDrawTextLength);

            OverlayStep s;
            s.kind = OverlayStep::Kind::text;
            s.argb = colour;
            s.lines = splitKeepingEmpty (text, '&');
            s.textX = scaleX (x) + area.x;
            if (letter == 't')
            {
                // For t the y is the top of the text, so the first baseline lies one font height
                // lower.
                s.baseline = scaleY (y) + area.y + fh;
            }
            else
            {
                // For b the text block ends half a font height above the last rectangle's bottom.
                // With bottom 100, two lines, font height 16 and area.y 0, top is 60 and the
                // baselines are 76 and 92. Before any r command the bottom is 0.
                const int top = rectangleBottom - s.lines.size() * fh - fh / 2 + area.y;
                s.baseline = top + fh;
            }
            steps.push_back (std::move (s));
        }
    }
    return steps;
}

//==============================================================================
namespace
{
// The first match settles the search: without attributes it gives null, which also hides
// everything nested in it. The result belongs to the parsed document and is valid only as long as
// that lives.
const juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child->getNumAttributes() > 0 ? child : nullptr;
    return nullptr;
}

// Maps document coordinates to the area, by percent or by the sender's picture size. In pixel mode
// xres and yres are divisors, so both must be positive before any mapping. With xres 1920 and an
// area 640 wide, 960 maps 320 pixels in.
struct Space
{
    Rect area;
    bool percent = false;
    int xres = 0, yres = 0;

    double u (double v) const { return held (v) * area.w / (percent ? 100.0 : (double) xres); }
    double v (double w) const { return held (w) * area.h / (percent ? 100.0 : (double) yres); }
    int mapX (double value) const { return area.x + truncated (u (value)); }
    int mapY (double value) const { return area.y + truncated (v (value)); }
    PointF exact (double x, double y) const { return { (float) (area.x + u (x)), (float) (area.y + v (y)) }; }
};

bool readPairs (const juce::String& text, bool percent, double* out, int count)
{
    const auto utf8 = text.toStdString();
    const char* p = utf8.c_str();
    for (int i = 0; i < count; ++i)
    {
        if (i > 0 && ! expect (p, ','))
            return false;
        // Percent numbers are read six characters wide. A longer one, such as "12.3456", leaves
        // its tail where the comma is expected, and the list fails unless it was the last number.
        if (! scanFloat (p, percent ? 6 : 0, out[i]))
            return false;
    }
    return true;
}

void addBounds (std::vector<OverlayStep>& steps, const juce::XmlElement* e, const Space& space)
{
    // Null is accepted so that the result of firstChild can be passed straight in.
    if (e == nullptr)
        return;
    const auto bounds = e->getStringAttribute ("bounds");
    double b[4] {};
    if (bounds.isEmpty() || ! readPairs (bounds, space.percent, b, 4))
        return;
    steps.push_back (rectangleStep (between (space.mapX (b[0]), space.mapY (b[1]), space.mapX (b[2]), space.mapY (b[3])), overlayCyan));
}
}

std::vector<OverlayStep> parsePresentation (const juce::String& document, Rect area)
{
    std::vector<OverlayStep> steps;
    // The device's document goes through the parser made for outside text: the framework's own
    // loops forever on some broken processing instructions.
    const auto root = parseUntrustedXml (document);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("presentation") || root->getNumAttributes() == 0)
        return steps;

    Space space;
    space.area = area;
    // Any scale other than exactly "percent" is treated as pixels and needs the picture size
    // below.
    space.percent = root->getStringAttribute ("scale") == "percent";
    space.xres = leadingInt(root->getStringAttribute ("xres"));
    space.yres = leadingInt(root->getStringAttribute ("yres"));
    // A pixel document without its picture size has no positions.
    if (! space.percent && (space.xres <= 0 || space.yres <= 0))
        return steps;

    if (const auto* object = firstChild (*root, "object"))
    {
        addBounds (steps, object, space);
        addBounds (steps, firstChild (*object, "rect"), space);
    }

    if (const auto* track = firstChild (*root, "track"))
    {
        addBounds (steps, track, space);
        if (const auto* line = firstChild (*track, "polyline"))
        {
            const auto xs = splitKeepingEmpty (line->getStringAttribute ("x"), ',');
            const auto ys = splitKeepingEmpty (line->getStringAttribute ("y"), ',');
            // Splitting an empty attribute still gives one empty piece, which would become a point
            // at 0,0; hence the separate test.
            const bool present = line->getStringAttribute ("x").isNotEmpty() && line->getStringAttribute ("y").isNotEmpty();
            // Unequal or overlong lists drop the whole track line, unlike a Draw polyline, which
            // is cut at the limit.
            if (present && xs.size() == ys.size() && xs.size() <= maxPolylinePoints)
            {
                OverlayStep s;
                s.kind = OverlayStep::Kind::polyline;
                s.argb = overlayWhite;
                for (int i = 0; i < xs.size(); ++i)
                    s.points.push_back (space.exact (lenientNumber (xs[i], ! space.percent), lenientNumber (ys[i], ! space.percent)));
                steps.push_back (std::move (s));
            }
        }
    }

    if (const auto* wire = firstChild (*root, "tripwire"))
    {
        double b[4] {};
        const auto* trigger = firstChild (*wire, "trigger");
        const auto* target = trigger != nullptr ? firstChild (*trigger, "target") : nullptr;
        double at[2] {};
        const auto intersect = target != nullptr ? target->getStringAttribute ("intersect") : juce::String();
        // The wire and its arrow are drawn together or not at all. A non-empty intersect also
        // proves that trigger is not null, which the direction lookup below relies on.
        if (readPairs (wire->getStringAttribute ("bounds"), space.percent, b, 4) && intersect.isNotEmpty()
            && readPairs (intersect, space.percent, at, 2))
        {
            OverlayStep line;
            line.kind = OverlayStep::Kind::polyline;
            line.argb = overlayCyan;
            line.points = { PointF { (float) space.mapX (b[0]), (float) space.mapY (b[1]) },
                            PointF { (float) space.mapX (b[2]), (float) space.mapY (b[3]) } };
            steps.push_back (std::move (line));

            double dx = held (b[2]) - held (b[0]), dy = held (b[3]) - held (b[1]);
            if (trigger->getStringAttribute ("direction") == "out")
            {
                dx = -dx;
                dy = -dy;
            }
            const double length = std::hypot (dx, dy);
            // Both ends in one place: a wire without a side to cross to.
            if (length > 0.0 && std::isfinite (length))
            {
                OverlayStep arrow;
                arrow.kind = OverlayStep::Kind::arrow;
                arrow.argb = overlayCyan;
                // The arrow starts at the crossing point and runs 10 document units at a right
                // angle to the wire. For a wire from (0,50) to (100,50) crossed at (50,50), dx is
                // 100 and dy 0, so it ends at (50,40), upwards on screen; "out" turns it to
                // (50,60).
                arrow.points = { space.exact (at[0], at[1]),
                                 space.exact (held (at[0]) + 10.0 * dy / length, held (at[1]) - 10.0 * dx / length) };
                steps.push_back (std::move (arrow));
            }
        }
    }
    return steps;
}

//==============================================================================
std::vector<Rect> parseVmdZones (const juce::StringArray& zones, Rect area)
{
    std::vector<Rect> out;
    const double sx = area.w / 80.0, sy = area.h / 64.0;
    for (const auto& zone : zones)
    {
        const auto utf8 = zone.toStdString();
        const char* p = utf8.c_str();
        int v[5] {};
        // The leading zone number must be present but does not affect the rectangle.
        if (! (scanInt (p, v[0]) && expect (p, ',') && scanInt (p, v[1]) && expect (p, ',') && scanInt (p, v[2])
               && expect (p, ',') && scanInt (p, v[3]) && expect (p, ',') && scanInt (p, v[4])))
            continue;
        const int x1 = std::clamp (v[1], 0, 80), y1 = std::clamp (v[2], 0, 64);
        const int x2 = std::clamp (v[3], 0, 80), y2 = std::clamp (v[4], 0, 64);
        // In a 640 x 480 area a grid cell is 8 x 7.5 pixels, so "1,10,8,20,16" gives x 80, y 60,
        // width 80, height 60.
        out.push_back (between (truncated (x1 * sx + area.x), truncated (y1 * sy + area.y), truncated (x2 * sx + area.x),
                                truncated (y2 * sy + area.y)));
    }
    return out;
}

std::array<juce::uint16, 16> parseActivityWords (const juce::String& text)
{
    std::array<juce::uint16, 16> words {};
    const auto utf8 = text.toStdString();
    const char* p = utf8.c_str();
    for (auto& word : words)
    {
        juce::uint32 v = 0;
        if (! scanHex (p, v))
            break;
        // Stored before the comma is checked, so a last word without a trailing comma still
        // counts.
        word = (juce::uint16) (v & 0xffffu);
        if (! expect (p, ','))
            break;
    }
    return words;
}

std::vector<Rect> activityBoxes (const juce::String& text, Rect area)
{
    std::vector<Rect> out;
    if (text.isEmpty())
        return out;
    const auto words = parseActivityWords (text);
    const double cw = area.w * 0.0625, ch = area.h * 0.0625;
    // Two pixels are left free on each side: in a 640 x 480 area the cells are 40 x 30 and the
    // boxes 36 x 26.
    const int bw = truncated (cw - 4.0), bh = truncated (ch - 4.0);
    // Cells too small to hold a box inside them show nothing.
    if (bw <= 0 || bh <= 0)
        return out;
    for (int i = 0; i < 16; ++i)
    {
        if (words[(size_t) i] == 0)
            continue;
        // Words are rows from the top, and the highest bit is the leftmost column: 0x8001 marks
        // columns 0 and 15.
        for (int j = 0; j < 16; ++j)
            if ((words[(size_t) i] & (0x8000u >> j)) != 0)
                out.push_back ({ truncated (j * cw + area.x + 2), truncated (i * ch + area.y + 2), bw, bh });
    }
    return out;
}

juce::StringArray parseTextInImage (const juce::String& text)
{
    juce::StringArray out;
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        if (out.size() >= maxTextInImageLines)
            break;
        const int first = line.indexOfChar (':');
        if (first < 0 || line.substring (0, first) != "Text")
            continue;
        // Only the first two colons separate, so "Text:1:Door: open" gives "Door: open".
        const int second = line.indexOfChar (first + 1, ':');
        if (second < 0)
            continue;
        out.add (line.substring (second + 1).substring (0, maxTextInImageLength));
    }
    return out;
}

std::optional<Rect> directionArrowSquare (float x, float y, float size, Rect area)
{
    if (! std::isfinite (x) || ! std::isfinite (y) || ! std::isfinite (size) || x == 0.0f || y == 0.0f || size == 0.0f)
        return std::nullopt;
    const double px = held (x) * area.w / 100.0, py = held (y) * area.h / 100.0;
    // The whole-number division comes first, so size moves in steps of 6 and anything below 6
    // shows nothing. Size 50 gives 8, which in an area 800 wide is a half side of 64 pixels. Width
    // scales both sides, which keeps the shape square.
    const double hs = (double) ((int) held (size) / 6) * area.w / 100.0;
    const int side = truncated (2.0 * hs);
    // Negative sizes end here too.
    if (side <= 0)
        return std::nullopt;
    return Rect { truncated (px - hs + area.x), truncated (py - hs + area.y), side, side };
}
}

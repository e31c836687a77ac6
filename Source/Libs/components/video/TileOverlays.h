#pragma once
// The overlay texts devices send with their pictures, read into plain drawing steps without
// any window: Draw command lines, presentation documents (analytics objects, tracks and
// tripwire crossings), motion-detection zones, the 16 x 16 activity grid, text-in-image lines
// and the squares of map direction arrows. Every number comes from a device, so counts,
// coordinates and lengths are checked here and nothing divides by a zero extent.
#include <juce_core/juce_core.h>
#include <array>
#include <optional>
#include <vector>
#include "TileGeometry.h"

namespace tile
{
constexpr juce::uint32 overlayCyan = 0xff00ffff, overlayWhite = 0xffffffff;
constexpr juce::uint32 overlayLightGrey = 0xffd3d3d3, overlayBlack = 0xff000000;

// Longest text of a Draw t or b command; a longer one is cut.
constexpr int maxDrawTextLength = 79;
// Most points of one polyline, and most commands of one Draw line; the rest is dropped.
constexpr int maxPolylinePoints = 4096;
constexpr int maxCommandsPerLine = 4096;
// Any coordinate is held within this many units of zero before it is scaled.
constexpr double maxOverlayCoordinate = 1.0e6;

struct PointF
{
    float x = 0.0f, y = 0.0f;
};

// One drawing step, in screen pixels of the area the picture was drawn in.
struct OverlayStep
{
    enum class Kind
    {
        rectangle,   // outline of rect, line thickness 1
        polyline,    // points joined in order, 1-pixel lines
        text,        // lines drawn left-aligned from (textX, baseline), one font height apart
        arrow        // a line from points[0] to points[1] with a head 10 wide and 10 long
    };
    Kind kind = Kind::rectangle;
    juce::uint32 argb = overlayBlack;
    Rect rect;
    std::vector<PointF> points;
    juce::StringArray lines;
    int textX = 0, baseline = 0;
};

// The Draw colour of a c command: red in bits 0..7, green 8..15, blue 16..23, always opaque.
juce::uint32 drawColourToArgb (juce::uint32 value) noexcept;

// Draw command lines (commands split at ";") over the area: integer coordinates in a 320 x 240
// grid, decimal ones in percent. fontHeight is the height the text steps are laid out with.
std::vector<OverlayStep> parseDrawCommands (const juce::StringArray& lines, Rect area, int fontHeight);

// One presentation document over the area; a document that does not parse, has another root
// or no usable coordinate space gives nothing. Of several children with the same name only
// the first counts, and only when it carries an attribute.
std::vector<OverlayStep> parsePresentation (const juce::String& document, Rect area);

// Motion-detection zones ("number,x1,y1,x2,y2" in an 80 x 64 grid) as rectangles; a zone that
// does not give five integers is skipped, grid values are held to the grid.
std::vector<Rect> parseVmdZones (const juce::StringArray& zones, Rect area);

// The 16 words of an activity text ("%x," each); missing words are 0, bits above 15 ignored.
std::array<juce::uint16, 16> parseActivityWords (const juce::String& text);
// The boxes of the active cells, 2 pixels inside their cells; none for an empty text.
std::vector<Rect> activityBoxes (const juce::String& text, Rect area);

// The text-in-image lines of an embedded-data text: the part after the second ":" of every
// "Text:<n>:<text>" line. At most maxTextInImageLines lines of maxTextInImageLength characters.
constexpr int maxTextInImageLines = 64;
constexpr int maxTextInImageLength = 256;
juce::StringArray parseTextInImage (const juce::String& text);

// The square a map direction arrow is drawn into: x, y in percent of the area, size as the
// arrow map gives it. Nothing for a zero or unusable x, y or size.
std::optional<Rect> directionArrowSquare (float x, float y, float size, Rect area);

// scanf-like readers used above, exposed for their tests: a number at p (leading blanks
// skipped), at most maxWidth characters of it (0: no limit). p moves past what was read.
bool scanInt (const char*& p, int& out) noexcept;
bool scanFloat (const char*& p, int maxWidth, double& out) noexcept;
bool scanHex (const char*& p, juce::uint32& out) noexcept;
}

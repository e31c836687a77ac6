#pragma once
// The gauge framework's arithmetic and text rules without any window: number fields of the
// settings pages, the docking proportions of a frame, the order of listed names, the names of
// listed files, value ranges and the speedometer's scale. The format-only build tests them.
#include <juce_core/juce_core.h>

#include <vector>

namespace gaugeformat
{
// The number a field's text begins with: leading white space, an optional sign, digits with an
// optional decimal point and exponent. Text that does not begin with a number gives 0; so does
// "0x0F" (the number ends at the x) and so do "inf" and "nan".
double leadingNumber(const juce::String& text);
// The same rounded to single precision, as the pages store it.
float leadingFloat(const juce::String& text);
// The decimal integer a text begins with (white space, optional sign, digits); 0 without one;
// held to the int range.
int leadingInteger(const juce::String& text);

// Nearest integer of a single-precision value, halves to the even neighbour (37.5 -> 38,
// 12.5 -> 12), whatever the floating-point rounding mode; held to the int range.
int roundHalfEven(float value);

struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
};
struct DockPercent
{
    int width = 0, height = 0, x = 0, y = 0;
};
// A frame's bounds relative to its tile, in whole percent (single precision, halves to even).
// False, and nothing written, when the tile has no width or no height.
bool dockPercentages(Box tile, Box frame, DockPercent& out);
// The frame's bounds on a tile of the given bounds.
Box dockedBounds(Box tile, DockPercent percent);

// Variable names: ascending, ASCII letters compared without case, every other byte by value;
// equal names keep their order.
void sortVariableNames(juce::StringArray& names);
// File names: ascending by character code, case significant (upper-case letters first).
void sortFileNames(juce::StringArray& names);
// The name a listed file shows: the text between the last path separator and the last dot
// when that dot lies more than one character after the separator, else the whole file name
// ("a.b.c" -> "a.b", ".c" -> ".c", "Track.map" -> "Track").
juce::String listedFileName(const juce::String& fullPath);

// A value range a gauge applies. A minimum above the maximum is swapped, an empty or
// non-finite span becomes (minimum, minimum + 1); each fix is named in the log with the gauge's
// name. True when the range was changed.
bool checkRange(double& minimum, double& maximum, const char* gaugeName);
// The position (0 to 1) of a value in a range; 0 for an empty range or a value that is not a
// number, held to [0, 1] otherwise.
double proportionInRange(double value, double minimum, double maximum);

// The speedometer scale of a rotary dial of the given size.
struct SpeedoSettings
{
    int startDegree = 30;
    int endDegree = 330;
    int majorTicks = 6;
    int minorTicks = 4;
    double maximum = 100.0;
    double minimum = 0.0;
};
struct ScaleTick
{
    float degree = 0.0f;
    bool major = false;
    bool numbered = false;
    double value = 0.0;   // the number of a numbered tick
};
struct SpeedoScale
{
    bool drawn = false;   // false when the outer radius is 12 or less
    float outerRadius = 0.0f, innerRadius = 0.0f, minorRadius = 0.0f, textRadius = 0.0f;
    float fontHeight = 0.0f;
    std::vector<ScaleTick> ticks;   // major ticks first (start, end, then the middle ones), then minor
};
SpeedoScale speedoScale(int width, int height, const SpeedoSettings& settings);
// Font height of the scale numbers for the smaller side of the dial.
float speedoFontHeight(int smallerSide);
// Where a scale degree lies: clockwise from straight down (0 down, 90 left, 180 up, 270 right).
void scalePoint(float degree, float radius, float cx, float cy, float& x, float& y);
// The text of a scale number: whole numbers without a fraction, others with up to two places.
juce::String scaleNumberText(double value);
}

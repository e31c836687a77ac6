/*
 * Holds the number, rounding, sorting and scale rules of the gauges as free functions that keep no
 * state between calls. The text readers walk a string character by character and stop at the first
 * one that does not fit. Both docking functions round through roundHalfEven, so stored percentages
 * and restored bounds follow one rule. speedoScale turns a dial's size and settings into radii and
 * a list of ticks in degrees; scalePoint maps such a degree to x and y.
 */
#include "GaugeFormat.h"
#include "Logging.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gaugeformat
{
namespace
{
bool isBlank(juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// Only A to Z move ('A' 65 becomes 97); bytes of 128 and above, the parts of multi-byte UTF-8
// characters, pass unchanged.
int foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Works like strcmp on folded bytes. The loop ends at the first difference or at a shared
// terminator; where one name is a prefix of the other, its zero byte is the difference, so the
// shorter name sorts first.
int compareFolded(const juce::String& a, const juce::String& b)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a.toRawUTF8());
    const auto* q = reinterpret_cast<const unsigned char*>(b.toRawUTF8());
    for (;; ++p, ++q)
    {
        const int x = foldAscii(*p), y = foldAscii(*q);
        if (x != y || x == 0)
            return x - y;
    }
}

// strcmp compares bytes as unsigned, and UTF-8 keeps code point order under that comparison.
int compareBytes(const juce::String& a, const juce::String& b)
{
    return std::strcmp(a.toRawUTF8(), b.toRawUTF8());
}
} // namespace

double leadingNumber(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (isBlank(*p))
        ++p;
    // Digits are ASCII: a plain byte string grows by doubling, where the framework's string
    // would copy itself for every digit of a long run.
    std::string number;
    if (*p == '+' || *p == '-')
        number += (char) *p++;
    bool digits = false;
    while (isDigit(*p))
    {
        number += (char) *p++;
        digits = true;
    }
    // The point counts only with a digit on at least one side: "5." gives 5 and ".5" gives 0.5,
    // while a lone "." leaves digits false and the result 0.
    if (*p == '.')
    {
        auto afterPoint = p;
        ++afterPoint;
        if (digits || isDigit(*afterPoint))
        {
            number += (char) *p++;
            while (isDigit(*p))
            {
                number += (char) *p++;
                digits = true;
            }
        }
    }
    if (! digits)
        return 0.0;
    if (*p == 'e' || *p == 'E')
    {
        // The exponent is read through a copy and a separate string, and joined to the number only
        // once a digit is found. So "3em" and "3e+" both give 3.
        auto q = p;
        ++q;
        std::string exponent("e");
        if (*q == '+' || *q == '-')
            exponent += (char) *q++;
        if (isDigit(*q))
        {
            while (isDigit(*q))
                exponent += (char) *q++;
            number += exponent;
        }
    }
    // The text built above holds only what strtod reads the same in every locale.
    const double value = std::strtod(number.c_str(), nullptr);
    // A number too large for a double, such as "1e999", comes back from strtod as infinity and is
    // turned into 0 here.
    return std::isfinite(value) ? value : 0.0;
}

float leadingFloat(const juce::String& text)
{
    const double value = leadingNumber(text);
    // Converting a double beyond the float range is undefined, so the value is clamped first:
    // "1e300" becomes the largest float.
    constexpr double limit = std::numeric_limits<float>::max();
    return (float) juce::jlimit(-limit, limit, value);
}

int leadingInteger(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    long long value = 0;
    while (isDigit(*p))
    {
        // Capped after every digit, so a long run of digits cannot overflow the long long. The cap
        // is one above the int maximum because the sign is applied later: "-2147483648" must still
        // reach the int minimum.
        value = std::min<long long>(value * 10 + (*p++ - '0'), (long long) std::numeric_limits<int>::max() + 1);
    }
    if (negative)
        value = -value;
    return (int) juce::jlimit<long long>(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

int roundHalfEven(float value)
{
    if (! std::isfinite(value))
        return 0;
    // floor goes towards minus infinity, so the fraction lies in 0 to 1 for negative values too:
    // -12.5 gives below -13 and fraction 0.5, and as -13 is odd the result is -12.
    const float below = std::floor(value);
    const float fraction = value - below;
    float result = below;
    if (fraction > 0.5f)
        result = below + 1.0f;
    else if (fraction == 0.5f)
        result = std::fmod(below, 2.0f) == 0.0f ? below : below + 1.0f;
    // The int maximum has no exact float; it would round up to 2^31, which no int holds. Clamping
    // to this value keeps the cast defined.
    constexpr float top = 2147483520.0f;   // the largest float below 2^31
    return (int) juce::jlimit(-top, top, result);
}

// The position is taken relative to the tile's corner, the size on its own. A frame 300 wide on a
// tile 800 wide gives 37.5, stored as 38.
bool dockPercentages(Box tile, Box frame, DockPercent& out)
{
    if (tile.width == 0 || tile.height == 0)
        return false;
    const float tw = (float) tile.width, th = (float) tile.height;
    out.width = roundHalfEven((float) frame.width / tw * 100.0f);
    out.height = roundHalfEven((float) frame.height / th * 100.0f);
    out.x = roundHalfEven((float) (frame.x - tile.x) / tw * 100.0f);
    out.y = roundHalfEven((float) (frame.y - tile.y) / th * 100.0f);
    return true;
}

// Reverses dockPercentages only to whole percent: 38 percent of 800 is 304, where the frame
// measured 300 before.
Box dockedBounds(Box tile, DockPercent p)
{
    auto scaled = [](int percent, int size) { return roundHalfEven((float) percent / 100.0f * (float) size); };
    return { tile.x + scaled(p.x, tile.width), tile.y + scaled(p.y, tile.height), scaled(p.width, tile.width),
             scaled(p.height, tile.height) };
}

void sortVariableNames(juce::StringArray& names)
{
    std::stable_sort(names.begin(), names.end(), [](const juce::String& a, const juce::String& b) { return compareFolded(a, b) < 0; });
}

void sortFileNames(juce::StringArray& names)
{
    std::stable_sort(names.begin(), names.end(), [](const juce::String& a, const juce::String& b) { return compareBytes(a, b) < 0; });
}

juce::String listedFileName(const juce::String& fullPath)
{
    // A missing separator gives -1, so the name then starts at index 0. A dot in a folder name
    // lies before the separator, makes the difference negative and so leaves the file name whole.
    const int separator = juce::jmax(fullPath.lastIndexOfChar('/'), fullPath.lastIndexOfChar('\\'));
    const int dot = fullPath.lastIndexOfChar('.');
    if (dot - separator > 1)
        return fullPath.substring(separator + 1, dot);
    return fullPath.substring(separator + 1);
}

bool checkRange(double& minimum, double& maximum, const char* gaugeName)
{
    bool changed = false;
    // The order of the repairs matters. The minimum is settled first because the fallback maximum
    // is built on it, and the swap comes after both: a NaN minimum with maximum -5 becomes 0 and
    // -5, then -5 to 0.
    if (! std::isfinite(minimum))
    {
        logPrintf("%s: minimum is not a number, 0 is used", gaugeName);
        minimum = 0.0;
        changed = true;
    }
    if (! std::isfinite(maximum))
    {
        logPrintf("%s: maximum is not a number, minimum + 1 is used", gaugeName);
        maximum = minimum + 1.0;
        changed = true;
    }
    if (minimum > maximum)
    {
        logPrintf("%s: minimum %g is above maximum %g, the two are swapped", gaugeName, minimum, maximum);
        std::swap(minimum, maximum);
        changed = true;
    }
    // Two finite ends can still lie too far apart: -1e308 to 1e308 has an infinite span. Equal
    // ends are caught here too, so 5 to 5 becomes 5 to 6.
    if (! (maximum - minimum > 0.0) || ! std::isfinite(maximum - minimum))
    {
        logPrintf("%s: range %g to %g has no span, %g to %g is used", gaugeName, minimum, maximum, minimum, minimum + 1.0);
        maximum = minimum + 1.0;
        // At 1e20 adding 1 changes nothing, so the minimum is moved down by a millionth of the
        // value instead, here by about 1e14.
        if (maximum == minimum)   // too large a number for a step of 1
            minimum = maximum - std::abs(maximum) * 1.0e-6 - 1.0;
        changed = true;
    }
    return changed;
}

double proportionInRange(double value, double minimum, double maximum)
{
    const double span = maximum - minimum;
    // Written as a negated comparison so that a span that is not a number also gives 0 and the
    // division never sees a zero span.
    if (! std::isfinite(value) || ! std::isfinite(span) || ! (span > 0.0))
        return 0.0;
    return juce::jlimit(0.0, 1.0, (value - minimum) / span);
}

// Each limit belongs to the step it opens, except the first: 100 still gives 12, and 101 gives 14.
float speedoFontHeight(int s)
{
    if (s > 100)
        return 14.0f;
    if (s >= 80)
        return 12.0f;
    if (s >= 70)
        return 10.0f;
    if (s >= 60)
        return 8.0f;
    if (s >= 50)
        return 6.0f;
    if (s >= 40)
        return 5.0f;
    if (s >= 30)
        return 3.0f;
    return 1.0f;
}

void scalePoint(float degree, float radius, float cx, float cy, float& x, float& y)
{
    // The added 270 degrees and the subtractions below turn the dial so that 0 points down on a y
    // axis that grows downwards. Degree 90 becomes 360, cosine 1, hence x = cx - radius, the left
    // side.
    const float a = (degree + 270.0f) * 0.017453292f;
    x = cx - std::cos(a) * radius;
    y = cy - std::sin(a) * radius;
}

juce::String scaleNumberText(double value)
{
    if (! std::isfinite(value))
        return {};
    if (value == std::floor(value) && std::abs(value) < 1.0e15)
        return juce::String((juce::int64) value);
    // Two places are printed, then trailing zeros and a bare point are dropped: 2.5 prints as 2.50
    // and ends as 2.5, and 0.001 ends as 0.
    auto text = juce::String(value, 2);
    while (text.endsWithChar('0'))
        text = text.dropLastCharacters(1);
    return text.endsWithChar('.') ? text.dropLastCharacters(1) : text;
}

SpeedoScale speedoScale(int width, int height, const SpeedoSettings& s)
{
    SpeedoScale scale;
    // Radii are measured inwards from half the smaller side: a 200 by 200 dial has r 100, with
    // outer radius 98, minor 95, inner 90 and text 80. A dial too small to draw returns with its
    // radii set but without ticks.
    const int r = std::min(width / 2, height / 2);
    scale.outerRadius = (float) (r - 2);
    scale.innerRadius = (float) (r - 10);
    scale.minorRadius = (float) (r - 5);
    scale.textRadius = (float) (r - 20);
    if (scale.outerRadius <= 12.0f)
        return scale;
    scale.drawn = true;
    scale.fontHeight = speedoFontHeight(std::min(width, height));

    const float start = (float) s.startDegree, end = (float) s.endDegree;
    scale.ticks.push_back({ start, true, true, s.minimum });
    scale.ticks.push_back({ end, true, true, s.maximum });

    if (s.majorTicks > 2 && s.majorTicks < 12)
    {
        // The nested subtraction comes to end - start. The default settings give 300 / 5 = 60
        // degrees and 20 units a step, so the middle ticks stand at 90, 150, 210 and 270 with 20,
        // 40, 60 and 80.
        const float degreeStep = (360.0f - (360.0f - end) - start) / (float) (s.majorTicks - 1);
        const double valueStep = (s.maximum - s.minimum) / (double) (s.majorTicks - 1);
        float degree = start;
        double value = s.minimum;
        auto inside = [](float d, float lo, float hi) { return d > lo && d < hi; };
        for (int k = 1; k <= s.majorTicks - 2; ++k)
        {
            degree += degreeStep;
            value += valueStep;
            // The comparisons are strict, so on a rising scale a middle tick goes without its
            // number when it falls exactly on 80, 100, 170, 190, 260 or 280.
            const bool numbered = inside(degree, start, 80.0f) || inside(degree, 80.0f, 100.0f) || inside(degree, 100.0f, 170.0f)
                                  || inside(degree, 170.0f, 190.0f) || inside(degree, 190.0f, 260.0f)
                                  || inside(degree, 260.0f, 280.0f) || inside(degree, 280.0f, end);
            scale.ticks.push_back({ degree, true, numbered, value });
        }
    }

    // A scale of one major tick, or without extent, has no step between its ticks.
    if (s.minorTicks > 0 && s.minorTicks < 10 && s.majorTicks >= 2 && end != start)
    {
        // With the defaults the step is 300 / 5 / 5 = 12 degrees and the count 25. The ticks run
        // over the whole arc, so every fifth one shares its degree with a major tick.
        const float step = (end - start) / (float) (s.majorTicks - 1) / (float) (s.minorTicks + 1);
        const float ratio = (end - start) / step;
        // The cap of 3600 bounds the list however many major ticks the settings ask for.
        const int count = std::isfinite(ratio) ? (int) std::min(std::abs(ratio), 3600.0f) : 0;
        for (int i = 1; i <= count; ++i)
            scale.ticks.push_back({ start + step * (float) i, false, false, 0.0 });
    }
    return scale;
}
}

/*
 * Turns loosely typed values into bounded numbers and computes the geometry, colours and histories
 * that gauges draw, without touching a component. Values pass through numberOf first, then through
 * a narrowing step: floatOf keeps infinities and NaN for live samples, settingOf makes settings
 * finite, integerOf saturates. The drawing helpers take sizes in pixels and tolerate faces too
 * small to draw on. State lives only in the caller's SampleRing, PairRing and GpsTrack objects. A
 * track is filled by readGpsTrack, which finds the columns, adds the rows and sets the limits that
 * trackPoint and insideLimits need.
 */
#include "GaugeKindsFormat.h"
#include "GaugeFormat.h"
#include "Utilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace gaugekinds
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

// The number a text begins with (blanks, sign, digits, point, exponent); 0 without digits.
// Unlike the settings pages' reading, an overflowing number stays an infinity: a device that
// sends 1e999 means "very large", which a gauge shows at its top end.
double leadingNumberKeepingInfinity(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (isBlank(*p))
        ++p;
    // Only characters that belong to a number are copied, so "12.5 km" leaves "12.5".
    std::string number;
    if (*p == '+' || *p == '-')
        number += (char) *p++;
    bool digits = false;
    while (isDigit(*p))
    {
        number += (char) *p++;
        digits = true;
    }
    if (*p == '.')
    {
        ++p;
        number += '.';
        while (isDigit(*p))
        {
            number += (char) *p++;
            digits = true;
        }
    }
    // A sign or a point alone is no number; "5." and ".5" are.
    if (! digits)
        return 0.0;
    if (*p == 'e' || *p == 'E')
    {
        // The exponent is read ahead on a copy and joined only when a digit follows, so "5em"
        // reads as 5 and not as a broken exponent. The length limit keeps a long run of digits
        // from growing the text.
        auto q = p;
        ++q;
        std::string exponent = "e";
        if (*q == '+' || *q == '-')
            exponent += (char) *q++;
        if (isDigit(*q))
        {
            while (isDigit(*q) && exponent.size() < 12)
                exponent += (char) *q++;
            number += exponent;
        }
    }
    // The framework's reading does not depend on the process's locale.
    return leadingDouble(juce::String(number));
}

constexpr double latitudeLimit = 90.0;
constexpr double longitudeLimit = 180.0;

double coordinateOf(const juce::String& field, double limit)
{
    // An impossible coordinate becomes 0, which the track reader treats as a missing one. The trip
    // through float rounds the rest: near 50 degrees the steps are about 0.000004 degrees.
    const double d = leadingDouble(field);
    if (! std::isfinite(d) || std::abs(d) > limit)
        return 0.0;
    return (double) (float) d;
}

juce::String fieldAt(const juce::StringArray& fields, int index)
{
    // An index of -1 stands for a column the heading did not have, and a short row may end before
    // the column; both give an empty text.
    return index >= 0 && index < fields.size() ? fields[index] : juce::String();
}
} // namespace

//==============================================================================
double numberOf(const juce::var& value)
{
    // Booleans count as 0 or 1. Whatever is neither number, boolean nor text, such as an object,
    // an array or a missing property, ends at 0 below.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    if (value.isString())
        return leadingNumberKeepingInfinity(value.toString());
    return 0.0;
}

float floatOf(const juce::var& value)
{
    const double d = numberOf(value);
    if (std::isnan(d))
        return std::numeric_limits<float>::quiet_NaN();
    // Doubles beyond the float range are turned into infinities before the cast, whose result
    // would otherwise be undefined: 1e39 becomes infinity, which clampSample later places on the
    // range's edge.
    constexpr double top = std::numeric_limits<float>::max();
    if (d > top)
        return std::numeric_limits<float>::infinity();
    if (d < -top)
        return -std::numeric_limits<float>::infinity();
    return (float) d;
}

float settingOf(const juce::var& value)
{
    const double d = numberOf(value);
    if (std::isnan(d))
        return 0.0f;
    // Unlike floatOf this never returns an infinity: 1e39 becomes the largest float, so a range
    // end stays a finite number.
    constexpr double top = std::numeric_limits<float>::max();
    return (float) juce::jlimit(-top, top, d);
}

int truncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits are tested before the cast because casting a double that does not fit an int is
    // undefined. Within them the fraction is cut towards zero, so -3.7 gives -3.
    if (value >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) value;
}

int integerOf(const juce::var& value)
{
    if (value.isInt())
        return (int) value;
    // Limited as a 64-bit integer, so a large value saturates instead of losing its upper bits.
    if (value.isInt64())
        return (int) juce::jlimit<juce::int64>(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), (juce::int64) value);
    return truncateToInt(numberOf(value));
}

double savedNumber(float value)
{
    // Infinities and NaN skip the detour through text, which is meant for plain digits.
    if (! std::isfinite(value))
        return (double) value;
    char text[32];
    // The shortest text that identifies the float is read back as a double, so 0.1f is saved as
    // 0.1 and not as 0.10000000149. to_chars writes no terminating zero, hence the byte held back
    // for it.
    const auto written = std::to_chars(text, text + sizeof(text) - 1, value);
    *written.ptr = 0;
    return leadingDouble(juce::String(text));
}

float opacityOf(double value)
{
    if (std::isnan(value))
        return 1.0f;
    return (float) juce::jlimit(0.0, 1.0, value);
}

float clampSample(float v, float low, float high)
{
    if (std::isnan(v))
        return low;
    // With a reversed range the low end wins: 7 in 10..5 gives 10. That is why this is not jlimit,
    // which expects ordered limits.
    return std::max(low, std::min(high, v));
}

float normaliseSample(float v, float low, float high)
{
    const float span = high - low;
    // Written as a negation so that a NaN span fails too. Two finite ends can still be too far
    // apart for a float, and the infinite span that results is also rejected. A regular case: 25
    // in 0..100 gives 0.25.
    if (! (span > 0.0f) || ! std::isfinite(span))
        return 0.0f;
    const float s = (clampSample(v, low, high) - low) / span;
    return std::isfinite(s) ? juce::jlimit(0.0f, 1.0f, s) : 0.0f;
}

double proportionOf(double v, double low, double high)
{
    const double span = high - low;
    // A span above 0 also guarantees low < high, which the inner jlimit relies on.
    if (! (span > 0.0) || ! std::isfinite(span) || std::isnan(v))
        return 0.0;
    return juce::jlimit(0.0, 1.0, (juce::jlimit(low, high, v) - low) / span);
}

juce::String streamNumberText(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return juce::String(text);
}

int timerPeriodMs(int ratePerSecond)
{
    // A period of 0 means no sampling. Otherwise 10 a second gives 100 ms, 3 gives 333, and rates
    // above 1000 stay at 1 ms instead of dropping to 0.
    if (ratePerSecond < 1)
        return 0;
    return std::max(1, 1000 / ratePerSecond);
}

//==============================================================================
void SampleRing::push(float sample)
{
    // next is the slot to write, which in a full ring holds the oldest sample, so each push
    // replaces that one.
    samples[(size_t) next] = sample;
    next = (next + 1) % size;
}

void SampleRing::clear()
{
    // next may stay where it is: with every slot at 0 the starting point makes no difference.
    samples.fill(0.0f);
}

float SampleRing::newest(int back) const
{
    // The remainder of a negative number is negative in C++, so the size is added and the
    // remainder taken again: with next at 0, back 0 gives -1 and then the last slot.
    const int index = (((next - 1 - back) % size) + size) % size;
    return samples[(size_t) index];
}

int graphCurveStartX(int width)
{
    // One pixel shows one sample, so the curve never starts further right than the ring has
    // samples. A width of 300 starts at 295.
    return std::min(width - 5, SampleRing::size);
}

float graphSampleY(float sample, int height)
{
    // Expects a sample already normalised to 0..1. At a height of 120, 1 lies at y 5 and 0 at y
    // 100.
    return (1.0f - sample) * (float) (height - 25) + 5.0f;
}

std::vector<FloatPoint> graphCurve(const SampleRing& ring, int width, int height)
{
    std::vector<FloatPoint> points;
    const int x0 = graphCurveStartX(width);
    // The newest sample gives this point and the next one to its left; from there each pixel is
    // one sample older, down to x 51. A width of 300 yields 245 points, a width of 56 or less only
    // this one.
    points.push_back({ (float) x0, graphSampleY(ring.newest(0), height) });
    int back = 0;
    for (int x = x0 - 1; x >= 51; --x, ++back)
        points.push_back({ (float) x, graphSampleY(ring.newest(back), height) });
    return points;
}

void PairRing::push(float x, float y)
{
    // Both arrays are written at the same index, so a pair stays together when newest reads it
    // back.
    xs[(size_t) next] = x;
    ys[(size_t) next] = y;
    next = (next + 1) % size;
}

void PairRing::clear()
{
    xs.fill(0.0f);
    ys.fill(0.0f);
}

std::pair<float, float> PairRing::newest(int back) const
{
    const int index = (((next - 1 - back) % size) + size) % size;
    return { xs[(size_t) index], ys[(size_t) index] };
}

IntPoint plotPoint(float x, float y, const PlotRanges& r, int width, int height)
{
    auto along = [](float v, float low, float high, float length) {
        const float span = high - low;
        if (! (span > 0.0f) || ! std::isfinite(span))
            return 0.0f;
        // A tiny span can make the scale infinite, and 0 times infinity is NaN, so the result is
        // checked before it is limited. A face narrower than its margins has a negative length,
        // which the limit turns into 0.
        const float at = (clampSample(v, low, high) - low) * (length / span);
        return std::isfinite(at) ? juce::jlimit(0.0f, std::max(0.0f, length), at) : 0.0f;
    };
    // 50 pixels on the left and 25 in height are left out of the plot. At 355 x 125 the area is
    // 300 x 100, and a pair at half of x and a quarter of y lands on (200, 75), as y counts
    // downwards.
    const float w = (float) (width - 55), h = (float) (height - 25);
    const float px = along(x, r.minX, r.maxX, w) + 50.0f;
    const float py = h - along(y, r.minY, r.maxY, h);
    return { (int) px, (int) py };
}

//==============================================================================
std::vector<juce::uint16> ledBits(juce::int64 mask)
{
    // Only the low 16 bits count, lowest first: a mask of 5 gives 1 and 4. A position in this list
    // is the LED's index, not its bit number.
    std::vector<juce::uint16> bits;
    for (int i = 0; i < 16; ++i)
        if ((mask >> i) & 1)
            bits.push_back((juce::uint16) (1u << i));
    return bits;
}

std::vector<bool> ledStates(int value, const std::vector<juce::uint16>& bits)
{
    // Going through unsigned keeps the bit pattern of negative values, so -1 lights every listed
    // LED.
    const auto v = (juce::uint16) ((unsigned int) value & 0xffffu);
    std::vector<bool> states;
    for (auto bit : bits)
        states.push_back((v & bit) != 0);
    return states;
}

IntBox ledSquare(int index, int count, int width, int height)
{
    if (count <= 0 || index < 0 || index >= count)
        return {};
    // Each LED sits in the middle of an equal share of the width. Four LEDs on 160 x 30 have cells
    // of 40 and a half side of 15, so the first square is at (5, 0) with a side of 30.
    const int cell = width / count;
    const int r = std::min(height, cell) / 2;
    if (cell <= 0 || r <= 0)
        return {};
    return { (index + 1) * cell - cell / 2 - r, height / 2 - r, 2 * r, 2 * r };
}

int ledAt(int x, int y, int count, int width, int height)
{
    for (int i = 0; i < count; ++i)
    {
        const auto box = ledSquare(i, count, width, height);
        if (! box.isEmpty() && box.contains(x, y))
            return i;
    }
    // The gaps between squares and a face too small for them belong to no LED.
    return -1;
}

int ledToggled(int value, juce::uint16 bit, bool on)
{
    // Only the given bit changes; the others, including those above the low 16, stay as they are.
    return on ? (value | (int) bit) : (value & ~(int) bit);
}

//==============================================================================
TargetGeometry targetGeometry(int width, int height, int rings)
{
    TargetGeometry g;
    // For 200 x 200 and 5 rings the half side is 100, outer is 90, inner is 10 and step is 20.
    const int halfSide = std::min(height / 2, width / 2);
    const float m = (float) std::min(width, height);
    g.cx = (float) (width / 2);
    g.cy = (float) (height / 2);
    g.outer = (float) halfSide - 0.05f * m;
    g.inner = 0.2f * (float) halfSide - 0.05f * m;
    // The early return leaves drawn unset, which ringsReached checks before it uses the radii. The
    // centre is filled in either way.
    if (rings < 1 || rings > 200 || ! (g.outer > 0.0f) || ! (g.outer > g.inner))
        return g;
    // One ring has no spacing of its own: it lies on the outer radius.
    g.step = (g.outer - g.inner) / (float) std::max(1, rings - 1);
    g.drawn = true;
    return g;
}

std::vector<juce::uint32> targetColours(int rings)
{
    std::vector<juce::uint32> colours;
    if (rings < 1)
        return colours;
    // 510 is two passes of 255: blue rises first, then green falls. With 5 rings the step is 102,
    // so blue runs 0, 102, 204, 255, 255 while green stays at 255 until the last ring, which has
    // 153.
    const int u = (510 / rings) & 0xff;
    int green = 255, blue = 0;
    for (int i = 0; i < rings; ++i)
    {
        colours.push_back(0xff000000u | ((juce::uint32) green << 8) | (juce::uint32) blue);
        if (blue >= 255)
            green = std::max(0, green - u);
        blue = blue + u > 255 ? 255 : blue + u;
    }
    return colours;
}

int ringsReached(float reach, const TargetGeometry& g, int rings)
{
    int reached = 0;
    if (! g.drawn || std::isnan(reach))
        return 0;
    for (int k = 1; k <= rings; ++k)
        if (reach >= g.radius(k))
            reached = k;
    return reached;
}

//==============================================================================
IncDecLayout incDecLayout(int width, int height)
{
    IncDecLayout l;
    // For 200 x 100 the margin is 5, the text box 100 x 95 at (5, 5), and the buttons are 95 x 47
    // at (105, 5) and (105, 52).
    const int e = (int) (0.05 * (double) std::min(width, height));
    l.text = { e, e, width / 2, height - (int) (0.05 * (double) height) };
    l.fontHeight = (float) l.text.height - 0.05f * (float) l.text.height;
    l.up = { l.text.width + e, e, width - l.text.width - e, l.text.height / 2 };
    l.down = { l.up.x, l.up.height + e, l.up.width, l.up.height };
    return l;
}

//==============================================================================
void GpsTrack::add(TrackPoint p)
{
    // Only every stride-th point read is stored, starting with the first, so a long log is thinned
    // evenly instead of being cut off.
    const bool keep = pointsRead % stride == 0;
    ++pointsRead;
    last = p;
    lastKept = keep;
    if (! keep)
        return;
    points.push_back(p);
    // One place stays free for the last point read, which finishTrack may add.
    if ((int) points.size() >= maxPoints)
    {
        // Dropping every second point leaves those whose number is a multiple of the doubled
        // stride, which is the rule the next calls go by. With room for 4, points 0 to 3 shrink to
        // 0 and 2, and 4 and 6 follow.
        size_t out = 0;
        for (size_t in = 0; in < points.size(); in += 2)
            points[out++] = points[in];
        points.resize(out);
        stride *= 2;
    }
}

void GpsTrack::clear()
{
    // Limits and the valid flag are not reset here; readGpsTrack sets them itself.
    points.clear();
    pointsRead = 0;
    stride = 1;
    lastKept = true;
}

void finishTrack(GpsTrack& track)
{
    // A last point that fell between two strides is appended so that the curve reaches it. Setting
    // lastKept makes a second call add nothing.
    if (! track.lastKept && track.pointsRead > 0)
    {
        track.points.push_back(track.last);
        track.lastKept = true;
    }
}

juce::String readBoundedLine(juce::InputStream& in, int maxBytes)
{
    std::string line;
    while (! in.isExhausted())
    {
        char c = 0;
        if (in.read(&c, 1) != 1)
            break;
        if (c == '\n')
            break;
        if (c == '\r')
        {
            // A lone carriage return ends a line as well. The byte after it is taken only when it
            // completes a CR LF pair; otherwise the stream steps back, since that byte begins the
            // next line.
            const auto position = in.getPosition();
            char next = 0;
            if (in.read(&next, 1) == 1 && next != '\n')
                in.setPosition(position);
            break;
        }
        // The rest of an overlong line is still read but dropped, so the next call starts at a
        // real line and memory stays bounded. The limit counts bytes, not characters.
        if ((int) line.size() < maxBytes)
            line += c;
    }
    return validUtf8Text(line.data(), line.size());
}

bool readGpsTrack(juce::InputStream& in, GpsTrack& track, const TrackLog& log)
{
    auto say = [&](const juce::String& text) {
        if (log)
            log(text);
    };
    auto readLine = [&] { return readBoundedLine(in, GpsTrack::maxLineBytes); };

    int latColumn = -1, lonColumn = -1, qualityColumn = -1;
    bool found = false;
    // The search stops after the first line that names a latitude or longitude column, but that
    // line is scanned to its end, so both can be found in it. A quality column alone does not end
    // the search, and one seen on an earlier line is remembered.
    for (int lineNumber = 0; lineNumber < 50 && ! found; ++lineNumber)
    {
        if (in.isExhausted())
            break;
        const auto line = readLine();
        say("String Read : " + line + "\n");
        if (line.contains("GPS"))
            say("GPS Found \n");
        const auto fields = splitOutsideQuotes(line, ',');
        for (int i = 0; i < fields.size(); ++i)
        {
            const auto& f = fields[i];
            const auto where = " Found at line " + juce::String(lineNumber) + ", index " + juce::String(i) + " : " + f;
            if (f.contains("latitude"))
            {
                latColumn = i;
                say("Latitude" + where);
                found = true;
            }
            if (f.contains("longitude"))
            {
                lonColumn = i;
                say("Longitude" + where);
                found = true;
            }
            if (f.contains("GPS Quality"))
            {
                qualityColumn = i;
                say("GPS Quality" + where);
            }
        }
    }
    // Nothing has been written to the track yet, so it keeps its former content on failure.
    if (! found)
        return false;

    for (int i = 0; i < 3; ++i)
        say("String Discard : " + readLine() + "\n");

    track.clear();
    TrackLimits& limits = track.limits;
    auto widen = [&](const TrackPoint& p) {
        // A zero coordinate counts as missing; taking it in would stretch the limits as far as the
        // equator or the zero meridian.
        if (p.latitude == 0.0 || p.longitude == 0.0)
            return;
        limits.minLatitude = std::min(limits.minLatitude, p.latitude);
        limits.maxLatitude = std::max(limits.maxLatitude, p.latitude);
        limits.minLongitude = std::min(limits.minLongitude, p.longitude);
        limits.maxLongitude = std::max(limits.maxLongitude, p.longitude);
    };

    auto line = readLine();
    auto fields = splitOutsideQuotes(line, ',');
    auto latText = fieldAt(fields, latColumn), lonText = fieldAt(fields, lonColumn);
    const TrackPoint first { coordinateOf(latText, latitudeLimit), coordinateOf(lonText, longitudeLimit) };
    // The first row is added without a look at its quality, and its position is what the limits
    // grow from.
    track.add(first);
    limits = { first.latitude, first.latitude, first.longitude, first.longitude };
    say("String Processed : " + line + ", Entry : 0, Lat : " + latText + " Long : " + lonText + "\n");

    // Starting at 1 lets every row through when the log has no quality column.
    int quality = 1, previousQuality = 1, zeroLines = 0;
    auto usable = [](int q) { return q >= 1 && q <= 5; };
    while (! in.isExhausted())
    {
        line = readLine();
        fields = splitOutsideQuotes(line, ',');
        if (qualityColumn >= 0)
            quality = gaugeformat::leadingInteger(fieldAt(fields, qualityColumn));
        latText = fieldAt(fields, latColumn);
        lonText = fieldAt(fields, lonColumn);
        // A row needs a usable quality on the row before it too: with qualities 1, 0, 1, 1 the
        // third row is skipped and the fourth is taken.
        if (usable(quality) && usable(previousQuality))
        {
            const TrackPoint p { coordinateOf(latText, latitudeLimit), coordinateOf(lonText, longitudeLimit) };
            // A row with both coordinates 0 is not added. One with a single 0 is added, though
            // widen ignores it, and both sorts are logged below.
            if (p.latitude != 0.0 || p.longitude != 0.0)
            {
                track.add(p);
                widen(p);
            }
            if (p.latitude == 0.0 || p.longitude == 0.0)
            {
                // A log of a vehicle parked without a fix holds such rows by the million.
                if (zeroLines < maxZeroLines)
                    say("String Processed : Entry : " + juce::String(track.pointsRead) + ", Lat : " + latText + " Long : " + lonText + "\n");
                else if (zeroLines == maxZeroLines)
                    say("String Processed : further rows with a zero coordinate are not logged\n");
                ++zeroLines;
            }
        }
        previousQuality = quality;
    }
    finishTrack(track);
    say("Last String Processed : " + line + ", Entry : " + juce::String(track.pointsRead) + ", Lat : " + latText + " Long : " + lonText + "\n");

    // The margin also gives the track of a standing vehicle a span of 0.002 degrees, so trackPoint
    // has something to divide by.
    limits.maxLatitude += 0.001;
    limits.minLatitude -= 0.001;
    limits.maxLongitude += 0.001;
    limits.minLongitude -= 0.001;
    track.valid = true;
    return true;
}

FloatPoint trackPoint(double latitude, double longitude, const TrackLimits& l, int width, int height)
{
    const double lonSpan = l.maxLongitude - l.minLongitude, latSpan = l.maxLatitude - l.minLatitude;
    // These defaults, the left and bottom edges, apply when a span is not above 0. Otherwise, on
    // 110 x 110, the middle of both spans lies at (55, 50), and the greatest latitude at y 0.
    double x = 5.0, y = (double) (height - 10);
    if (lonSpan > 0.0)
        x = (longitude - l.minLongitude) * ((double) (width - 10) / lonSpan) + 5.0;
    if (latSpan > 0.0)
        y = (double) (height - 10) - (latitude - l.minLatitude) * ((double) (height - 10) / latSpan);
    // A point far outside the limits (a row with one zero coordinate) would put the path
    // millions of pixels away, beyond what the renderer's fixed-point edges hold.
    const double margin = 100000.0;
    x = juce::jlimit(-margin, (double) width + margin, std::isfinite(x) ? x : 0.0);
    y = juce::jlimit(-margin, (double) height + margin, std::isfinite(y) ? y : 0.0);
    return { (float) x, (float) y };
}

bool insideLimits(double latitude, double longitude, const TrackLimits& l)
{
    // The edges count as inside, and a NaN coordinate fails every comparison and is outside.
    return latitude >= l.minLatitude && latitude <= l.maxLatitude && longitude >= l.minLongitude && longitude <= l.maxLongitude;
}
} // namespace gaugekinds

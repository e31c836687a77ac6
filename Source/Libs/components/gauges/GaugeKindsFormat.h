#pragma once
// The gauge kinds' arithmetic without any window: numbers read from variables, the graph's and
// the XY plot's sample rings and their mapping into the plot, the LED row, the ring target's
// geometry and colours, the up/down control's layout, and the GPS track file with its bounded
// list of points. The format-only build tests all of it.
//
// Variables hold whatever their writers put there (a device's text, a script's number, NaN or
// infinity from a division); every function here takes such values without undefined
// behaviour: a value that is no number reads as 0, infinities stay at the ends of a range,
// NaN lies at the bottom end.
#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <vector>

namespace gaugekinds
{
// Plain geometry (this part of the console has no graphics module).
struct IntBox
{
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(int px, int py) const { return px >= x && py >= y && px <= x + width && py <= y + height; }
    bool operator==(const IntBox& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
struct IntPoint
{
    int x = 0, y = 0;
    bool operator==(const IntPoint& o) const { return x == o.x && y == o.y; }
};
struct FloatPoint
{
    float x = 0.0f, y = 0.0f;
};

//==============================================================================
// The number a variable holds: numbers as they are (NaN and infinities included), bools as 0
// or 1, a text by the number it begins with (0 without one; an overflowing one gives an
// infinity), anything else 0.
double numberOf(const juce::var& value);
// The same narrowed to single precision: beyond the float range it becomes an infinity.
float floatOf(const juce::var& value);
// A setting kept in single precision: finite, held to the float range; NaN gives 0.
float settingOf(const juce::var& value);
// The whole part of the number (truncated towards zero), held to the int range; NaN gives 0.
int integerOf(const juce::var& value);
int truncateToInt(double value);
// A setting kept in single precision as the layout writes it: the double with the float's
// shortest decimal form (0.4f is written 0.4, not 0.4000000059604645).
double savedNumber(float value);
// An opacity held to 0..1; NaN gives 1.
float opacityOf(double value);

// max(low, min(high, v)), the minimum taken first; NaN gives low.
float clampSample(float v, float low, float high);
// (v - low) / (high - low) for a clamped v; 0 when the range has no positive finite span.
float normaliseSample(float v, float low, float high);
// The position of a clamped value between low and high as a proportion 0..1 (0 for a range
// without a positive finite span).
double proportionOf(double v, double low, double high);

// The text of a number as a standard stream prints a double: up to six significant digits, no
// trailing zeros ("100", "24.5", "1e+06").
juce::String streamNumberText(double value);

// Milliseconds between timer ticks for a rate per second, 0 for a rate below 1 (no timer).
int timerPeriodMs(int ratePerSecond);

//==============================================================================
// The graph's ring of normalised samples: fixed size, so a graph running for days holds the
// same memory as a new one.
class SampleRing
{
public:
    static constexpr int size = 2000;

    void push(float sample);
    // All samples to 0, the write position kept.
    void clear();
    // The sample `back` places before the newest (0 = the newest).
    float newest(int back = 0) const;
    int writeIndex() const { return next; }
    void setWriteIndex(int index) { next = ((index % size) + size) % size; }

private:
    std::array<float, size> samples {};
    int next = 0;
};

// The curve of the graph in a gauge of w x h: the x of its newest (right-most) point, the y of
// a sample, and every point from right to left.
int graphCurveStartX(int width);
float graphSampleY(float sample, int height);
std::vector<FloatPoint> graphCurve(const SampleRing& ring, int width, int height);

// The XY plot's last 20 pairs.
class PairRing
{
public:
    static constexpr int size = 20;

    void push(float x, float y);
    void clear();
    // The pair `back` places before the newest (0 = the newest).
    std::pair<float, float> newest(int back) const;
    int writeIndex() const { return next; }

private:
    std::array<float, size> xs {}, ys {};
    int next = 0;
};

struct PlotRanges
{
    float minX = 0.0f, maxX = 100.0f, minY = 0.0f, maxY = 100.0f;
};
// Where a pair lands in a plot of w x h: (maxX, maxY) at (w - 5, 0), (minX, minY) at
// (50, h - 25). An axis without a positive finite span puts every value at its low end; the
// result always lies within the plot.
IntPoint plotPoint(float x, float y, const PlotRanges& ranges, int width, int height);

//==============================================================================
// The LED row: one LED per set bit of the mask's low 16 bits, lowest first.
std::vector<juce::uint16> ledBits(juce::int64 mask);
// Whether each LED is lit by the variable's integer taken as a signed 16-bit number.
std::vector<bool> ledStates(int value, const std::vector<juce::uint16>& bits);
// The bounding square of LED i in a row of w x h with count LEDs; empty when the row is too
// narrow for its LEDs.
IntBox ledSquare(int index, int count, int width, int height);
// The LED whose square holds the point (edges included), or -1.
int ledAt(int x, int y, int count, int width, int height);
// The variable's new integer after LED i is switched on or off.
int ledToggled(int value, juce::uint16 bit, bool on);

//==============================================================================
// The ring target's geometry in a component of w x h with the given ring count: ring i has
// radius inner + i * step. Counts below 1 draw nothing; a count of 1 is one ring on the outer
// radius.
struct TargetGeometry
{
    bool drawn = false;
    float cx = 0.0f, cy = 0.0f;
    float outer = 0.0f, inner = 0.0f, step = 0.0f;
    float radius(int ring) const { return inner + (float) ring * step; }
};
TargetGeometry targetGeometry(int width, int height, int rings);
// One opaque colour per ring (ARGB): green at ring 0, through cyan towards blue.
std::vector<juce::uint32> targetColours(int rings);
// The rings 1..rings whose radius the reach q has passed: the highest such ring, 0 for none.
int ringsReached(float reach, const TargetGeometry& geometry, int rings);

//==============================================================================
// The up/down control in a component of w x h: the text box and the two buttons.
struct IncDecLayout
{
    IntBox text, up, down;
    float fontHeight = 0.0f;
};
IncDecLayout incDecLayout(int width, int height);

//==============================================================================
// A GPS log read as a track: the header line (among the first 50 lines) names the latitude,
// longitude and optional "GPS Quality" columns; three lines after it are skipped; the next line
// is the first point whatever it holds; every later line is a point while its own quality and
// that of the line before are 1 to 5 (fix qualities) and not both coordinates are 0.
//
// The points kept are bounded: past maxPoints, every second kept point goes and only every
// second later one is kept (and so on), so a track of any length takes at most maxPoints
// points, the first and the last among them. The limits are taken over every point read.
// A coordinate that is no number, or lies outside -90..90 (latitude) or -180..180
// (longitude), reads as 0. Lines longer than maxLineBytes are cut there.
struct TrackPoint
{
    double latitude = 0.0, longitude = 0.0;
};

struct TrackLimits
{
    double minLatitude = 0.0, maxLatitude = 0.0, minLongitude = 0.0, maxLongitude = 0.0;
};

struct GpsTrack
{
    static constexpr int maxPoints = 16384;
    static constexpr int maxLineBytes = 65536;

    std::vector<TrackPoint> points;   // in file order; the last point read is last
    juce::int64 pointsRead = 0;       // every point taken from the file
    TrackLimits limits;               // widened by 0.001 degrees on every side
    bool valid = false;

    // The stored points, thinned as above while they are added.
    void add(TrackPoint p);
    void clear();

private:
    int stride = 1;
    TrackPoint last;
    bool lastKept = true;

    friend void finishTrack(GpsTrack& track);
};
// Takes the last point read into the list when thinning left it out.
void finishTrack(GpsTrack& track);

// Reads a track from a stream; each log line the reading writes goes to `log` (header lines,
// skipped lines, the first and last point, points with a zero coordinate - these at most
// maxZeroLines times). False when no header line is found among the first 50 lines. The limits
// are those of the points read, widened.
using TrackLog = std::function<void(const juce::String&)>;
constexpr int maxZeroLines = 100;
bool readGpsTrack(juce::InputStream& in, GpsTrack& track, const TrackLog& log);

// A line of at most maxBytes bytes (the rest of a longer line is skipped), without its line
// end (LF, CR LF or CR); invalid UTF-8 is taken byte by byte as Latin-1.
juce::String readBoundedLine(juce::InputStream& in, int maxBytes);

// Where a point lies in a view of w x h for the limits: longitude over 5 .. w - 5, latitude
// over h - 10 .. 0. Far outside points are held within a large margin of the view, so a path
// through them stays drawable.
FloatPoint trackPoint(double latitude, double longitude, const TrackLimits& limits, int width, int height);
bool insideLimits(double latitude, double longitude, const TrackLimits& limits);
} // namespace gaugekinds

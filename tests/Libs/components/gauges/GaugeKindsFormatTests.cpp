// The gauge kinds' rules without windows: numbers read from variables, the graph's and the XY
// plot's histories and mapping, the LED row, the ring target, the up/down layout and the GPS
// track file with its bounded list of points.
#include "GaugeKindsFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace gaugekinds;

namespace
{
const float inf = std::numeric_limits<float>::infinity();
// NaN compares unequal to everything, itself included, so results that may be NaN are checked
// below with std::isnan instead of EXPECT_EQ.
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// A track file's text as a stream.
struct TextStream
{
    // The stream reads straight from block's bytes, since false asks it to keep no copy of its
    // own. Members are built in declaration order, so block has to stay declared before stream.
    explicit TextStream(const juce::String& text) : block(text.toRawUTF8(), text.getNumBytesAsUTF8()), stream(block, false) {}
    juce::MemoryBlock block;
    juce::MemoryInputStream stream;
};

// A GPS log of any length, made line by line as it is read: the header, three further lines,
// then `rows` fixes walking north-east from (50, 1), each with quality 1.
class GeneratedLog : public juce::InputStream
{
public:
    explicit GeneratedLog(juce::int64 rowCount) : rows(rowCount) {}
    // JUCE's value for an unknown length; code that reads this log has to work without knowing its
    // size in advance.
    juce::int64 getTotalLength() override { return -1; }
    // row counts the lines already made: the header, three more lines and the fixes, so rows + 4
    // in all. Both conditions are needed, because the last line may have been made but not yet
    // fully handed out, and before the first read the empty line alone would look used up.
    bool isExhausted() override { return row >= rows + 4 && offset >= line.size(); }
    // Copies one byte at a time and makes the next line once the current one is used up, so a
    // request may start or end in the middle of a line. At the end of the log it returns fewer
    // bytes than wanted, then 0.
    int read(void* dest, int wanted) override
    {
        int n = 0;
        auto* out = static_cast<char*>(dest);
        while (n < wanted)
        {
            if (offset >= line.size() && ! nextLine())
                break;
            out[n++] = line[offset++];
        }
        position += n;
        return n;
    }
    juce::int64 getPosition() override { return position; }
    // The log runs forward only: earlier lines are not kept, so a reader cannot go back.
    bool setPosition(juce::int64) override { return false; }

    // The expected position of fix i, shared by the generator and the assertions. The latitude
    // step of 0.00001 is larger than the spacing of floats near 50 (about 0.000004), so
    // neighbouring fixes stay distinct after rounding to float. The millionth fix is at about
    // (59.99999, 20.99998), still valid coordinates.
    static TrackPoint pointOf(juce::int64 i) { return { 50.0 + (double) i * 1.0e-5, 1.0 + (double) i * 2.0e-5 }; }

private:
    bool nextLine()
    {
        if (row >= rows + 4)
            return false;
        // Reset for each new line, as read() goes on from offset in whatever line is current.
        offset = 0;
        if (row == 0)
            line = "time,latitude,longitude,GPS Quality\n";
        else if (row < 4)
            line = "units,deg,deg,q\n";
        else
        {
            const auto p = pointOf(row - 4);
            char text[96];
            std::snprintf(text, sizeof text, "%lld,%.6f,%.6f,1\n", (long long) row, p.latitude, p.longitude);
            line = text;
        }
        ++row;
        return true;
    }

    juce::int64 rows, row = 0, position = 0;
    std::string line;
    size_t offset = 0;
};

// Parses a whole text with readGpsTrack and returns its result. The callback is always supplied
// and drops the lines when the caller gave no log.
bool read(const juce::String& text, GpsTrack& track, juce::StringArray* log = nullptr)
{
    TextStream s(text);
    return readGpsTrack(s.stream, track, [log](const juce::String& l) {
        if (log != nullptr)
            log->add(l);
    });
}

juce::String header()
{
    return "time,latitude,longitude,GPS Quality\nskip1\nskip2\nskip3\n";
}
} // namespace

TEST(GaugeKindsFormat, VariablesReadAsNumbersWhateverTheyHold)
{
    // Integers are cut towards zero, so -4.7 gives -4, and held at the int limits, so 2 to the
    // power 40 gives the largest int. Text is read from its leading number: "  -2.5e2xyz" is -250.
    // The word "inf" is not a number and gives 0, while "1e999" is one that overflows to infinity.
    const struct
    {
        juce::var value;
        double number;
        int integer;
    } cases[] = {
        { 12, 12.0, 12 },
        { 4.7, 4.7, 4 },
        { -4.7, -4.7, -4 },
        { true, 1.0, 1 },
        { "7", 7.0, 7 },
        { "  -2.5e2xyz", -250.0, -250 },
        { "abc", 0.0, 0 },
        { "", 0.0, 0 },
        { "inf", 0.0, 0 },
        { "1e999", std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max() },
        { "-1e999", -std::numeric_limits<double>::infinity(), std::numeric_limits<int>::min() },
        { 1.0e300, 1.0e300, std::numeric_limits<int>::max() },
        { (juce::int64) 1 << 40, (double) ((juce::int64) 1 << 40), std::numeric_limits<int>::max() },
        { juce::var(), 0.0, 0 },
        { juce::var(juce::Array<juce::var> { 1, 2 }), 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(numberOf(c.value), c.number) << c.value.toString();
        EXPECT_EQ(integerOf(c.value), c.integer) << c.value.toString();
    }
    EXPECT_TRUE(std::isnan(numberOf(std::nan(""))));
    // There is no integer for NaN, so it becomes 0 although numberOf passes it through.
    EXPECT_EQ(integerOf(std::nan("")), 0);
    EXPECT_EQ(floatOf(1.0e300), inf) << "beyond the float range";
    EXPECT_EQ(floatOf(-1.0e300), -inf);
    EXPECT_TRUE(std::isnan(floatOf(std::nan(""))));
    // Settings are finite floats, written in their shortest form.
    EXPECT_EQ(settingOf(1.0e300), std::numeric_limits<float>::max());
    // A setting has to be finite: NaN becomes 0 and values that are too large stop at the largest
    // float, unlike floatOf, which lets infinity and NaN through.
    EXPECT_EQ(settingOf(std::nan("")), 0.0f);
    // Widening 0.4f to double directly would give 0.4000000059604645; savedNumber gives the double
    // of the shortest decimal that still reads back as the same float.
    EXPECT_EQ(savedNumber(0.4f), 0.4);
    EXPECT_EQ(savedNumber(settingOf(-20.5)), -20.5);
    EXPECT_EQ(savedNumber(1.0f / 3.0f), 0.33333334);
    // NaN counts as fully opaque, so a broken opacity does not hide a gauge; other values are held
    // within 0 to 1.
    EXPECT_EQ(opacityOf(std::nan("")), 1.0f);
    EXPECT_EQ(opacityOf(5.0), 1.0f);
    EXPECT_EQ(opacityOf(-1.0), 0.0f);
}

TEST(GaugeKindsFormat, SamplesAreClampedIntoTheirRangeAndNormalised)
{
    // NaN falls to the low end, and so does any value when the minimum is above the maximum: 50 in
    // 80..20 clamps to 80. Normalising gives 0 where the span is zero, reversed or infinite, which
    // avoids a division without a usable result.
    const struct
    {
        float v, low, high, clamped, normalised;
    } cases[] = {
        { 50.0f, 0.0f, 100.0f, 50.0f, 0.5f },
        { 150.0f, 0.0f, 100.0f, 100.0f, 1.0f },
        { -5.0f, 0.0f, 100.0f, 0.0f, 0.0f },
        { inf, 0.0f, 100.0f, 100.0f, 1.0f },
        { -inf, 0.0f, 100.0f, 0.0f, 0.0f },
        { notANumber, 0.0f, 100.0f, 0.0f, 0.0f },
        { 50.0f, 80.0f, 20.0f, 80.0f, 0.0f },   // a minimum above the maximum: the bottom line
        { 50.0f, 10.0f, 10.0f, 10.0f, 0.0f },   // no span
        { 50.0f, -inf, inf, 50.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(clampSample(c.v, c.low, c.high), c.clamped) << c.v << " in " << c.low << ".." << c.high;
        EXPECT_EQ(normaliseSample(c.v, c.low, c.high), c.normalised) << c.v << " in " << c.low << ".." << c.high;
    }
    // Six significant digits, with an exponent from a million upwards, as a C++ stream prints by
    // default.
    EXPECT_EQ(streamNumberText(100.0), "100");
    EXPECT_EQ(streamNumberText(24.5), "24.5");
    EXPECT_EQ(streamNumberText(0.1234567), "0.123457");
    EXPECT_EQ(streamNumberText(1.0e6), "1e+06");
    // The period is 1000 / rate in whole milliseconds, so 3 Hz gives 333. Rates of zero or below
    // give 0, and 5000 Hz, which would divide down to 0, is held at 1.
    for (auto [rate, period] : { std::pair { 10, 100 }, { 4, 250 }, { 3, 333 }, { 0, 0 }, { -2, 0 }, { 5000, 1 } })
        EXPECT_EQ(timerPeriodMs(rate), period) << rate;
}

TEST(GaugeKindsFormat, TheGraphHistoryStaysAtItsSizeAndScrollsOnePixelASample)
{
    SampleRing ring;
    for (int i = 0; i < 100000; ++i)
        ring.push((float) (i % 1000) / 1000.0f);
    // The ring holds just its samples and one index in place. A further member, or storage on the
    // heap, would change this size.
    EXPECT_EQ(sizeof(ring), sizeof(float) * SampleRing::size + sizeof(int)) << "fixed size whatever ran through it";
    EXPECT_EQ(ring.writeIndex(), 100000 % SampleRing::size);
    EXPECT_FLOAT_EQ(ring.newest(0), 0.999f);
    EXPECT_FLOAT_EQ(ring.newest(1), 0.998f);
    // With 2000 places, the oldest sample left is number 98000, and 98000 % 1000 is 0.
    EXPECT_FLOAT_EQ(ring.newest(1999), 0.0f);
    EXPECT_FLOAT_EQ(ring.newest(2000), ring.newest(0)) << "the ring wraps";

    // A clear keeps the position: the next sample lands next to zeros.
    ring.clear();
    ring.push(1.0f);
    EXPECT_EQ(ring.writeIndex(), 100001 % SampleRing::size);
    EXPECT_EQ(ring.newest(0), 1.0f);
    EXPECT_EQ(ring.newest(1), 0.0f);

    // The curve in a 300 x 125 graph: newest at the right on the two right-most pixels, one
    // pixel further left per older sample, down to x = 51; y 5 at the top, 105 at the bottom.
    auto curve = graphCurve(ring, 300, 125);
    // One start point at x = 295, then one point for each pixel from 294 down to 51, which makes
    // 244, so 245 in all.
    ASSERT_EQ(curve.size(), 1u + (size_t) (295 - 1 - 51 + 1));
    EXPECT_EQ(curve[0].x, 295.0f);
    EXPECT_EQ(curve[0].y, 5.0f);
    EXPECT_EQ(curve[1].x, 294.0f);
    EXPECT_EQ(curve[1].y, 5.0f) << "the first line point uses the newest sample again";
    // The second newest sample is one of the zeros left by the clear, so it lies on the bottom
    // line.
    EXPECT_EQ(curve[2].y, 105.0f);
    EXPECT_EQ(curve.back().x, 51.0f);

    // Wider than the ring: the curve starts at 2000 and shows at most 1949 samples.
    EXPECT_EQ(graphCurveStartX(3000), 2000);
    // Line points run from x = 1999 down to 51, which is 1949, plus the start point.
    EXPECT_EQ(graphCurve(ring, 3000, 125).size(), 1u + 1949u);
    // Too narrow for a line: only the start point.
    EXPECT_EQ(graphCurve(ring, 55, 125).size(), 1u);
    EXPECT_EQ(graphCurve(ring, 0, 0).size(), 1u);
}

TEST(GaugeKindsFormat, TheXYPlotKeepsTwentyPairsAndMapsThemIntoThePlot)
{
    PairRing pairs;
    for (int i = 1; i <= 21; ++i)
        pairs.push((float) i, (float) -i);
    // Pairs 1 to 21 went into 20 places, so pair 21 took the place of pair 1 and the oldest one
    // left is pair 2. An age of 20 wraps round to the newest.
    EXPECT_EQ(pairs.newest(0), std::make_pair(21.0f, -21.0f));
    EXPECT_EQ(pairs.newest(19), std::make_pair(2.0f, -2.0f)) << "the 21st pair overwrote the first";
    EXPECT_EQ(pairs.newest(20), pairs.newest(0));

    // The ranges are given as lowest X, highest X, lowest Y, highest Y, and the default acts as 0
    // to 100 on both axes. In a 300 x 125 widget X maps to 50..295 and Y to 100..0, in whole
    // pixels: X = 50 gives 50 + 245 / 2 = 172. Infinite values end at the edges and NaN at the low
    // end of each axis.
    const PlotRanges r;
    const struct
    {
        float x, y;
        PlotRanges ranges;
        IntPoint at;
    } cases[] = {
        { 50.0f, 50.0f, r, { 50 + 245 / 2, 100 / 2 } },
        { 100.0f, 100.0f, r, { 295, 0 } },
        { 0.0f, 0.0f, r, { 50, 100 } },
        { inf, -inf, r, { 295, 100 } },
        { notANumber, notANumber, r, { 50, 100 } },
        { 50.0f, 50.0f, { 10.0f, 10.0f, 0.0f, 100.0f }, { 50, 50 } },        // no X span: the left edge
        { 50.0f, 50.0f, { 0.0f, 100.0f, 90.0f, 10.0f }, { 172, 100 } },      // Y reversed: the bottom
        { 1.0e30f, 1.0e30f, { -1.0e30f, 1.0e30f, 0.0f, 1.0e-30f }, { 295, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto at = plotPoint(c.x, c.y, c.ranges, 300, 125);
        EXPECT_EQ(at, c.at) << c.x << ", " << c.y << " -> " << at.x << ", " << at.y;
    }
}

TEST(GaugeKindsFormat, LedsFollowTheMaskBitsAndTheVariablesBits)
{
    // Each set bit of the mask makes one LED, lowest bit first, and the entry is the bit's value:
    // 5 is binary 101, hence 1 and 4.
    EXPECT_EQ(ledBits(5), (std::vector<juce::uint16> { 1, 4 }));
    EXPECT_EQ(ledBits(10), (std::vector<juce::uint16> { 2, 8 }));
    EXPECT_EQ(ledBits(0x10003), (std::vector<juce::uint16> { 1, 2 })) << "the low 16 bits only";
    EXPECT_TRUE(ledBits(0).empty());
    EXPECT_EQ(ledBits(-1).size(), 16u);

    const auto bits = ledBits(5);
    // One state per LED in the order of ledBits, not per bit position: 4 leaves the LED for bit 1
    // off and lights the one for bit 4.
    EXPECT_EQ(ledStates(4, bits), (std::vector<bool> { false, true }));
    EXPECT_EQ(ledStates(-1, ledBits(0xffff)), std::vector<bool>(16, true)) << "-1 lights every LED";
    EXPECT_EQ(ledStates(0x10004, bits), (std::vector<bool> { false, true }));
    // Switching an LED changes its own bit and keeps the others: 4 with bit 1 set is 5, and 5 with
    // bit 4 cleared is 1.
    EXPECT_EQ(ledToggled(4, 1, true), 5);
    EXPECT_EQ(ledToggled(5, 4, false), 1);

    // Two LEDs in a 65 x 45 row: cells of 32, radius 16, squares at x 0 and 32.
    EXPECT_EQ(ledSquare(0, 2, 65, 45), (IntBox { 0, 6, 32, 32 }));
    EXPECT_EQ(ledSquare(1, 2, 65, 45), (IntBox { 32, 6, 32, 32 }));
    EXPECT_EQ(ledAt(0, 6, 2, 65, 45), 0) << "edges count";
    EXPECT_EQ(ledAt(48, 20, 2, 65, 45), 1);
    // The X lies in the second LED's cell, but y = 2 is above its square, which begins at 6, so no
    // LED is hit.
    EXPECT_EQ(ledAt(48, 2, 2, 65, 45), -1);
    // 10 / 16 is 0 in whole pixels, so the square has no size, and a click at its corner must not
    // count as a hit either.
    EXPECT_TRUE(ledSquare(0, 16, 10, 45).isEmpty()) << "narrower than its LEDs";
    EXPECT_EQ(ledAt(0, 0, 16, 10, 45), -1);
}

TEST(GaugeKindsFormat, RingTargetsHaveTheirRadiiColoursAndReach)
{
    // 10 rings in 115 x 120: outer radius 57 - 5.75, inner 11.4 - 5.75.
    const auto g = targetGeometry(115, 120, 10);
    ASSERT_TRUE(g.drawn);
    EXPECT_EQ(g.cx, 57.0f);
    EXPECT_EQ(g.cy, 60.0f);
    EXPECT_FLOAT_EQ(g.outer, 51.25f);
    EXPECT_FLOAT_EQ(g.inner, 5.65f);
    // Ring indices start at 0 on the inner radius side, so with ten rings index 9 is already the
    // outer radius.
    EXPECT_FLOAT_EQ(g.radius(9), g.outer);
    EXPECT_EQ(ringsReached(g.radius(10) + 1.0f, g, 10), 10) << "outside the outer ring: every ring";
    EXPECT_EQ(ringsReached(1.0f, g, 10), 0) << "the centre disc";
    EXPECT_EQ(ringsReached(g.radius(6) - 0.5f, g, 10), 5) << "just inside ring 6";
    // NaN compares false with every radius, so the result for it has to be pinned down: no ring
    // reached.
    EXPECT_EQ(ringsReached(notANumber, g, 10), 0);

    const auto colours = targetColours(10);
    ASSERT_EQ(colours.size(), 10u);
    EXPECT_EQ(colours[0], 0xff00ff00u) << "green at the centre";
    // Blue rises from 0 to full over the first half, then green falls in the second. With ten
    // rings each step is 51, so the last ring still has green 0x33 and is not pure blue.
    EXPECT_EQ(colours[5], 0xff00ffffu) << "through cyan";
    EXPECT_EQ(colours[9], 0xff0033ffu) << "towards blue";
    for (int rings : { 1, 2, 3, 7, 199, 200 })
    {
        const auto ramp = targetColours(rings);
        ASSERT_EQ((int) ramp.size(), rings);
        // The shift leaves alpha and red, so 0xff00 means full alpha and zero red whatever green
        // and blue are.
        for (auto c : ramp)
            EXPECT_EQ(c >> 16, 0xff00u) << "opaque, no red, for " << rings;
    }

    // Counts the rings' spacing cannot use: nothing, or one ring on the outer radius.
    for (int rings : { 0, -5, 201 })
        EXPECT_FALSE(targetGeometry(115, 120, rings).drawn) << rings;
    const auto one = targetGeometry(115, 120, 1);
    ASSERT_TRUE(one.drawn);
    EXPECT_FLOAT_EQ(one.radius(1), one.outer);
    // An area of one pixel leaves no positive radius to draw with, even though the ring count is
    // valid.
    EXPECT_FALSE(targetGeometry(1, 1, 10).drawn);
    EXPECT_TRUE(targetColours(0).empty());
}

TEST(GaugeKindsFormat, TheUpDownControlSplitsItsArea)
{
    // The widget of a 200 x 75 gauge is 190 x 45.
    const auto l = incDecLayout(190, 45);
    // The text takes half the width, 190 / 2 = 95, after a margin of 2. The buttons share the
    // rest, 190 - 97 = 93 wide, and are 43 / 2 = 21 high each, so whole-pixel division leaves one
    // pixel row free below the down button.
    EXPECT_EQ(l.text, (IntBox { 2, 2, 95, 43 }));
    EXPECT_EQ(l.up, (IntBox { 97, 2, 93, 21 }));
    EXPECT_EQ(l.down, (IntBox { 97, 23, 93, 21 }));
    EXPECT_FLOAT_EQ(l.fontHeight, 43.0f - 0.05f * 43.0f);
    const auto none = incDecLayout(0, 0);
    EXPECT_TRUE(none.text.isEmpty());
}

TEST(GaugeKindsFormat, TrackFilesGiveTheirFixesByQuality)
{
    // The first data row becomes a point whatever its quality. After that, qualities 1 and 5 count
    // as fixes, 0 and 6 do not, and the first good row after a bad one is dropped too: in the
    // first case 51.3 is lost and 51.4 kept. Without a quality column a later row is dropped when
    // both coordinates are 0, while one zero is allowed. Header names match as part of a cell, in
    // lower case.
    const struct
    {
        const char* name;
        juce::String text;
        bool ok;
        std::vector<TrackPoint> points;
    } cases[] = {
        { "quality 1, 0, 1, 1 after the first point",
          header() + "t,51.0,-1.0,0\nt,51.1,-1.1,1\nt,51.2,-1.2,0\nt,51.3,-1.3,1\nt,51.4,-1.4,1\n", true,
          { { 51.0, -1.0 }, { 51.1, -1.1 }, { 51.4, -1.4 } } },
        { "quality 6 is no fix", header() + "t,51.0,-1.0,1\nt,51.1,-1.1,6\nt,51.2,-1.2,1\nt,51.3,-1.3,5\n", true,
          { { 51.0, -1.0 }, { 51.3, -1.3 } } },
        { "no quality column", "latitude,longitude\na\nb\nc\n51.0,-1.0\n0,0\n51.1,0\n51.2,-1.2\n", true,
          { { 51.0, -1.0 }, { 51.1, 0.0 }, { 51.2, -1.2 } } },
        { "a first point (0, 0) is kept", header() + "t,0,0,0\nt,51.1,-1.1,1\n", true, { { 0.0, 0.0 }, { 51.1, -1.1 } } },
        { "quotes protect commas", R"("a,b",x latitude,y longitude)" "\n1\n2\n3\n\"q,r\",52.5,-2.5\n", true, { { 52.5, -2.5 } } },
        { "coordinates beyond the globe read as 0", "latitude,longitude\n1\n2\n3\n51.0,-1.0\n95.0,-1.1\n51.2,1e300\nnan,-1.3\n", true,
          { { 51.0, -1.0 }, { 0.0, -1.1 }, { 51.2, 0.0 }, { 0.0, -1.3 } } },
        { "capital letters are no header", juce::String::repeatedString("Latitude,Longitude\n", 60), false, {} },
        { "an empty file", "", false, {} },
    };
    for (const auto& c : cases)
    {
        GpsTrack track;
        EXPECT_EQ(read(c.text, track), c.ok) << c.name;
        // After a failed read only the return value is checked, not what the track holds.
        if (! c.ok)
            continue;
        // Has to stop the test on a mismatch, as the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(track.points.size(), c.points.size()) << c.name;
        for (size_t i = 0; i < c.points.size(); ++i)
        {
            // Coordinates go through float on their way in, so the expected value is rounded the
            // same way; 51.1 itself would differ from the stored value.
            EXPECT_DOUBLE_EQ(track.points[i].latitude, (double) (float) c.points[i].latitude) << c.name << " point " << i;
            EXPECT_DOUBLE_EQ(track.points[i].longitude, (double) (float) c.points[i].longitude) << c.name << " point " << i;
        }
    }
}

TEST(GaugeKindsFormat, TrackLimitsCoverTheFixesWithAMargin)
{
    GpsTrack track;
    juce::StringArray log;
    ASSERT_TRUE(read(header() + "t,53.3,-2.5,1\nt,53.3,-2.4,1\nt,53.3,0,1\n", track, &log));
    // Same latitude throughout: still 0.002 degrees of range; the row with a zero longitude is
    // a point but does not widen the limits.
    EXPECT_NEAR(track.limits.maxLatitude - track.limits.minLatitude, 0.002, 1e-9);
    EXPECT_NEAR(track.limits.minLongitude, (double) -2.5f - 0.001, 1e-9);
    EXPECT_NEAR(track.limits.maxLongitude, (double) -2.4f + 0.001, 1e-9);
    EXPECT_EQ(track.points.size(), 3u);
    // Line and index count from 0 in the log, and the name found is repeated as it stands in the
    // file.
    EXPECT_TRUE(log.contains("Latitude Found at line 0, index 1 : latitude"));
    EXPECT_TRUE(log.contains("GPS Quality Found at line 0, index 3 : GPS Quality"));
    EXPECT_TRUE(log.contains("String Discard : skip2\n"));
    EXPECT_TRUE(log.contains("String Processed : t,53.3,-2.5,1, Entry : 0, Lat : 53.3 Long : -2.5\n"));
    // A row with one zero coordinate gets a message of its own, without the raw line. Its entry
    // number is 3 for the third point, whereas the first point was logged as entry 0.
    EXPECT_TRUE(log.contains("String Processed : Entry : 3, Lat : 53.3 Long : 0\n"));

    // A first point at (0, 0) puts 0, 0 inside the limits.
    GpsTrack zero;
    ASSERT_TRUE(read(header() + "t,0,0,0\nt,51.1,-1.1,1\n", zero));
    // The margin puts the limits just outside both points, so -1.1 and 0 lie strictly inside.
    EXPECT_LT(zero.limits.minLongitude, -1.1);
    EXPECT_GT(zero.limits.maxLongitude, 0.0);
    EXPECT_TRUE(insideLimits(0.0, 0.0, zero.limits));
    EXPECT_FALSE(insideLimits(60.0, 0.0, zero.limits));
}

TEST(GaugeKindsFormat, ATrackOfAnyLengthKeepsABoundedShareOfItsPoints)
{
    // Three sizes: one that fits, the first one that exceeds the bound, and one far beyond it,
    // where the list has to be thinned while reading.
    for (juce::int64 rows : { (juce::int64) 10, (juce::int64) GpsTrack::maxPoints + 1, (juce::int64) 1000000 })
    {
        GeneratedLog log(rows);
        GpsTrack track;
        int zeroLines = 0;
        // The generated coordinates are never zero, so the callback should count no
        // zero-coordinate messages, which is checked at the end of the loop.
        ASSERT_TRUE(readGpsTrack(log, track, [&](const juce::String& l) { zeroLines += l.startsWith("String Processed : Entry") ? 1 : 0; }));
        EXPECT_EQ(track.pointsRead, rows);
        EXPECT_LE((int) track.points.size(), GpsTrack::maxPoints) << rows;
        // Thinning may remove at most about half of a full list. With 10 rows the lower bound is
        // 10, so a short track keeps every point.
        EXPECT_GE((int) track.points.size(), (int) std::min<juce::int64>(rows, GpsTrack::maxPoints / 2)) << rows;
        // The route keeps its ends and its order, and the limits cover every point read.
        const auto first = GeneratedLog::pointOf(0), last = GeneratedLog::pointOf(rows - 1);
        EXPECT_DOUBLE_EQ(track.points.front().latitude, (double) (float) first.latitude);
        EXPECT_DOUBLE_EQ(track.points.back().latitude, (double) (float) last.latitude) << rows;
        // Latitude grows with each fix, so a strict increase shows that thinning neither reorders
        // nor repeats points.
        for (size_t i = 1; i < track.points.size(); ++i)
            ASSERT_GT(track.points[i].latitude, track.points[i - 1].latitude) << rows << " at " << i;
        // The limits are compared with the last fix made, not the last one kept, so points thinned
        // out still have to count. The 0.001 is the margin.
        EXPECT_NEAR(track.limits.maxLatitude, (double) (float) last.latitude + 0.001, 1e-6);
        EXPECT_NEAR(track.limits.maxLongitude, (double) (float) last.longitude + 0.001, 1e-6);
        EXPECT_EQ(zeroLines, 0);
    }
}

TEST(GaugeKindsFormat, LinesAreCutAndTheirEndsTaken)
{
    // A CR LF pair is one line end, so no empty line follows "one"; a lone CR or LF ends a line as
    // well, and the last line needs no end.
    TextStream s("one\r\ntwo\rthree\nfour");
    EXPECT_EQ(readBoundedLine(s.stream, 100), "one");
    EXPECT_EQ(readBoundedLine(s.stream, 100), "two");
    EXPECT_EQ(readBoundedLine(s.stream, 100), "three");
    EXPECT_EQ(readBoundedLine(s.stream, 100), "four");
    EXPECT_TRUE(s.stream.isExhausted());

    TextStream longLine(juce::String::repeatedString("x", 1000) + "\nnext\n");
    // The limit applies to what is returned, not to what is read: the other 990 characters are
    // consumed, otherwise they would turn up as further lines.
    EXPECT_EQ(readBoundedLine(longLine.stream, 10), "xxxxxxxxxx");
    EXPECT_EQ(readBoundedLine(longLine.stream, 10), "next") << "the rest of a long line is skipped";

    // A track whose rows with one zero coordinate run into the millions logs a bounded number
    // of them.
    juce::String zeros = header() + "t,51.0,-1.0,1\n";
    for (int i = 0; i < 500; ++i)
        zeros << "t,51.0,0,1\n";
    GpsTrack track;
    juce::StringArray log;
    ASSERT_TRUE(read(zeros, track, &log));
    int logged = 0;
    for (const auto& l : log)
        logged += l.startsWith("String Processed : Entry") ? 1 : 0;
    EXPECT_EQ(logged, maxZeroLines);
    // The cap is on the messages, not on the points: the first row and all 500 zero-longitude rows
    // are kept.
    EXPECT_EQ(track.points.size(), 501u);
}

TEST(GaugeKindsFormat, TrackPointsFillTheViewAndStayDrawable)
{
    // The order is lowest and highest latitude, then lowest and highest longitude. In a 200 x 180
    // view longitude runs from x = 5 to 195, and latitude upwards from y = 170 to 0, as pixel rows
    // count downwards.
    const TrackLimits l { 53.0, 54.0, -3.0, -2.0 };
    const auto low = trackPoint(53.0, -3.0, l, 200, 180);
    EXPECT_FLOAT_EQ(low.x, 5.0f);
    EXPECT_FLOAT_EQ(low.y, 170.0f);
    const auto high = trackPoint(54.0, -2.0, l, 200, 180);
    EXPECT_FLOAT_EQ(high.x, 195.0f);
    EXPECT_FLOAT_EQ(high.y, 0.0f);
    // The view spans 0.002 degrees, so a point 172.5 degrees away would lie about 16 million
    // pixels to the right; it is held within 100000 pixels of the view.
    const auto far = trackPoint(0.0, 170.0, { 53.3, 53.302, -2.5, -2.498 }, 200, 180);
    EXPECT_LE(far.x, 200.0f + 100000.0f) << "held near the view";
    EXPECT_GE(far.y, -100000.0f);
    // Limits that no track has filled in must still give finite coordinates, since a NaN or
    // infinite point cannot be drawn.
    const auto unset = trackPoint(1.0, 1.0, {}, 200, 180);
    EXPECT_TRUE(std::isfinite(unset.x) && std::isfinite(unset.y));
}

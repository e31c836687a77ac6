// The gauge framework's rules without windows: number fields, docking proportions, listed
// names and files, value ranges and the speedometer scale.
#include "GaugeFormat.h"

#include <gtest/gtest.h>
#include <chrono>

#include <cmath>
#include <limits>
#include <mutex>

using namespace gaugeformat;

namespace
{
// JUCE has one current logger for the whole process, so this takes its place while it lives and
// hands it back when it goes. Instances have to end in the reverse order of their making, as
// locals do. The lock is there because a message may come from another thread.
struct LogLines : juce::Logger
{
    LogLines() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& m) override
    {
        std::lock_guard<std::mutex> g(lock);
        lines.add(m);
    }
    juce::String all()
    {
        std::lock_guard<std::mutex> g(lock);
        return lines.joinIntoString("\n");
    }
    juce::Logger* previous;
    std::mutex lock;
    juce::StringArray lines;
};

juce::StringArray names(std::initializer_list<const char*> items)
{
    juce::StringArray a;
    for (auto* i : items)
        a.add(juce::String::fromUTF8(i));
    return a;
}
} // namespace

TEST(GaugeNumberFields, TheNumberATextBeginsWithAndNothingElse)
{
    // The integer column stops at the first character that is not a digit, so "2.9" gives 2 and "
    // -3e2x" gives -3 while the double reads -300. That is also why "1e999" is 0.0 as a double,
    // which it overflows, but 1 as an integer. Whole numbers beyond the int range stop at its
    // limits.
    const struct
    {
        const char* text;
        double number;
        int integer;
    } cases[] = {
        { "12.5abc", 12.5, 12 },   { "abc", 0.0, 0 },          { "0x0F", 0.0, 0 },        { "  -3e2x", -300.0, -3 },
        { "+.5", 0.5, 0 },         { "7.", 7.0, 7 },           { ".", 0.0, 0 },           { "-", 0.0, 0 },
        { "1e", 1.0, 1 },          { "1e+", 1.0, 1 },          { "2.5E-1", 0.25, 2 },     { "2.9", 2.9, 2 },
        { "inf", 0.0, 0 },         { "nan", 0.0, 0 },          { "1e999", 0.0, 1 },       { "", 0.0, 0 },
        { "\t42 ", 42.0, 42 },     { "- 5", 0.0, 0 },          { "99999999999", 99999999999.0, std::numeric_limits<int>::max() },
        { "-99999999999", -99999999999.0, std::numeric_limits<int>::min() },
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.number) << c.text;
        EXPECT_EQ(leadingInteger(c.text), c.integer) << c.text;
        EXPECT_FLOAT_EQ(leadingFloat(c.text), (float) c.number) << c.text;
    }
    // Stored in single precision: 0.1 is written as the float nearest to it.
    EXPECT_EQ((double) leadingFloat("0.1"), (double) 0.1f);
    // 1e300 fits a double but not a float, so a plain narrowing would give infinity. The test asks
    // for a finite result and leaves its value open.
    EXPECT_TRUE(std::isfinite(leadingFloat("1e300")));
}

TEST(GaugeDocking, PercentagesRoundHalvesToEvenAndFollowTheTile)
{
    // All of these but the last two are exact ties, which binary floats hold without error: 37.5
    // goes up to the even 38, 12.5 down to the even 12. The last two lie just beside a tie and
    // round to the nearer number.
    const struct
    {
        float value;
        int rounded;
    } halves[] = { { 37.5f, 38 }, { 12.5f, 12 }, { 0.5f, 0 }, { 1.5f, 2 }, { -0.5f, 0 }, { -1.5f, -2 }, { 2.4999f, 2 }, { 2.5001f, 3 } };
    for (const auto& h : halves)
        EXPECT_EQ(roundHalfEven(h.value), h.rounded) << h.value;
    // Converting NaN to an int is undefined in C++, so it has to be caught before the conversion.
    EXPECT_EQ(roundHalfEven(std::numeric_limits<float>::quiet_NaN()), 0);

    // A frame 150 wide at x offset 50 on a tile 400 wide.
    DockPercent p;
    // Both rectangles are in the same coordinates, so the tile's corner is taken off first: x is
    // (150 - 100) / 400 = 12.5%, rounded to 12, and y is (50 - 20) / 300 = 10%. The width is 150 /
    // 400 = 37.5%, rounded to 38.
    ASSERT_TRUE(dockPercentages({ 100, 20, 400, 300 }, { 150, 50, 150, 90 }, p));
    EXPECT_EQ(p.width, 38);
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.height, 30);
    EXPECT_EQ(p.y, 10);

    // The tile grows to 800: the frame keeps its proportions.
    const auto moved = dockedBounds({ 100, 20, 800, 300 }, p);
    EXPECT_EQ(moved.x, 100 + 96);
    EXPECT_EQ(moved.width, 304);
    EXPECT_EQ(moved.y, 20 + 30);
    EXPECT_EQ(moved.height, 90);

    // A tile without area gives no proportions (and divides nothing).
    DockPercent untouched { 1, 2, 3, 4 };
    EXPECT_FALSE(dockPercentages({ 0, 0, 0, 300 }, { 0, 0, 10, 10 }, untouched));
    EXPECT_FALSE(dockPercentages({ 0, 0, 300, 0 }, { 0, 0, 10, 10 }, untouched));
    EXPECT_EQ(untouched.width, 1);
    EXPECT_EQ(untouched.y, 4);
}

TEST(GaugeListedNames, VariablesIgnoreCaseAndFilesSortByCharacterCode)
{
    auto vars = names({ "b", "A", "a", "C", "_x", "a2" });
    // The place of '_' tells which way the letters are folded: its code 0x5F lies below 'a' (0x61)
    // but above 'Z' (0x5A), so it comes first when compared with lower case and would come last
    // against upper case.
    sortVariableNames(vars);
    EXPECT_EQ(vars.joinIntoString(","), "_x,A,a,a2,b,C") << "ASCII letters folded; '_' sorts by its byte below the letters";

    auto files = names({ "alpha", "Zeta", "Beta", ".c", "a.b" });
    // Here case counts: '.' (0x2E) comes before the capitals and these before the small letters,
    // so "Zeta" precedes "a.b".
    sortFileNames(files);
    EXPECT_EQ(files.joinIntoString(","), ".c,Beta,Zeta,a.b,alpha");

    // The folder and the last extension go, so "a.b.c" keeps "a.b". A dot that begins the name is
    // no extension, a dot in a folder name does not count, and a backslash ends a folder as a
    // slash does.
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        { "/home/u/scripts/a.b.c", "a.b" },   { "/home/u/scripts/.c", ".c" },       { "/home/u/Track.map", "Track" },
        { "/home/u/x.y/noext", "noext" },     { "C:\\docs\\Beta.c", "Beta" },      { "plain.c", "plain" },
        { "/s/ab.", "ab" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(listedFileName(c.path), juce::String(c.name)) << c.path;
}

TEST(GaugeRanges, UnusableRangesAreFixedAndNamedInTheLog)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Reversed ends are swapped. An unusable minimum becomes 0, and an unusable maximum becomes
    // the minimum plus 1, as 3 to infinity turns into 3 to 4. Infinity is logged as "not a number"
    // just like NaN.
    const struct
    {
        double min, max;
        bool changed;
        double fixedMin, fixedMax;
        const char* logged;
    } cases[] = {
        { 0.0, 100.0, false, 0.0, 100.0, nullptr },
        { 100.0, 0.0, true, 0.0, 100.0, "is above maximum" },
        { 5.0, 5.0, true, 5.0, 6.0, "has no span" },
        { nan, 10.0, true, 0.0, 10.0, "minimum is not a number" },
        { 3.0, inf, true, 3.0, 4.0, "maximum is not a number" },
        { -inf, nan, true, 0.0, 1.0, "not a number" },
    };
    for (const auto& c : cases)
    {
        // A new logger for each case, so that the check for an empty log is not upset by the line
        // of the case before.
        LogLines log;
        double min = c.min, max = c.max;
        EXPECT_EQ(checkRange(min, max, "TestGauge"), c.changed) << c.min << " " << c.max;
        EXPECT_DOUBLE_EQ(min, c.fixedMin);
        EXPECT_DOUBLE_EQ(max, c.fixedMax);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.all().contains(c.logged)) << log.all();
            EXPECT_TRUE(log.all().contains("TestGauge"));
        }
        else
            EXPECT_TRUE(log.lines.isEmpty());
        // What callers rely on: whatever went in, the span that comes out can be divided by.
        EXPECT_GT(max - min, 0.0);
    }

    // Values outside the range are held at its ends, 250 in 0 to 100 giving 1. NaN and an infinite
    // end give 0, so no NaN reaches the drawing.
    EXPECT_DOUBLE_EQ(proportionInRange(25.0, 0.0, 100.0), 0.25);
    EXPECT_DOUBLE_EQ(proportionInRange(250.0, 0.0, 100.0), 1.0);
    EXPECT_DOUBLE_EQ(proportionInRange(-5.0, 0.0, 100.0), 0.0);
    EXPECT_DOUBLE_EQ(proportionInRange(5.0, 5.0, 5.0), 0.0) << "an empty range divides nothing";
    EXPECT_DOUBLE_EQ(proportionInRange(nan, 0.0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(proportionInRange(1.0, 0.0, inf), 0.0);
}

TEST(SpeedometerScale, SizeDecidesWhetherAndHowLargeItIsDrawn)
{
    // The outer radius is half the smaller side less 2: 28 gives 12 and is not drawn, 30 gives 13
    // and is.
    SpeedoSettings settings;
    EXPECT_FALSE(speedoScale(28, 28, settings).drawn) << "outer radius 12";
    EXPECT_TRUE(speedoScale(30, 30, settings).drawn);
    EXPECT_FALSE(speedoScale(200, 28, settings).drawn) << "the smaller side counts";
    EXPECT_TRUE(speedoScale(28, 28, settings).ticks.empty());

    const struct
    {
        // The pairs sit on both sides of each step: 100 still gets 12 and 101 gets 14. Sizes such
        // as 101 by 300 and 79 by 200 show that the smaller side chooses the font.
        int w, h;
        float font;
    } fonts[] = { { 120, 120, 14 }, { 101, 300, 14 }, { 100, 100, 12 }, { 80, 80, 12 }, { 79, 200, 10 }, { 70, 70, 10 },
                  { 69, 69, 8 },    { 60, 60, 8 },     { 59, 59, 6 },     { 50, 50, 6 },   { 49, 49, 5 },   { 40, 40, 5 },
                  { 39, 39, 3 },    { 30, 30, 3 } };
    for (const auto& f : fonts)
        EXPECT_EQ(speedoScale(f.w, f.h, settings).fontHeight, f.font) << f.w << " x " << f.h;
    EXPECT_EQ(speedoFontHeight(29), 1.0f);

    // The smaller side is 160, so the outer radius is 80 - 2 = 78, and the others lie 8, 3 and 18
    // inside it.
    const auto scale = speedoScale(200, 160, settings);
    EXPECT_EQ(scale.outerRadius, 78.0f);
    EXPECT_EQ(scale.innerRadius, 70.0f);
    EXPECT_EQ(scale.minorRadius, 75.0f);
    EXPECT_EQ(scale.textRadius, 60.0f);
}

TEST(SpeedometerScale, TicksAndNumbersOfTheRotaryGaugesScale)
{
    SpeedoSettings settings;
    settings.minimum = 0.0;
    settings.maximum = 250.0;
    const auto scale = speedoScale(200, 200, settings);
    juce::StringArray numbered, minor;
    for (const auto& t : scale.ticks)
    {
        if (t.numbered)
            numbered.add(juce::String(juce::roundToInt(t.degree)) + "=" + scaleNumberText(t.value));
        if (! t.major)
            minor.add(juce::String(juce::roundToInt(t.degree)));
    }
    // Six major ticks make five steps of 60 degrees and 50 units. The order is part of the check:
    // both ends come first, then the ticks between them.
    EXPECT_EQ(numbered.joinIntoString(" "), "30=0 330=250 90=50 150=100 210=150 270=200");
    // Four minor ticks split a major step in five, 60 / 5 = 12 degrees, so they start at 42. Every
    // fifth falls on a major tick, which makes 5 x 5 = 25 and puts the last on 330.
    ASSERT_EQ(minor.size(), 25);
    EXPECT_EQ(minor[0], "42");
    EXPECT_EQ(minor[1], "54");
    EXPECT_EQ(minor[24], "330");

    // Tick counts at the edges of what is drawn.
    const struct
    {
        int major, minor;
        int majorDrawn, minorDrawn;
    } counts[] = {
        { 2, 4, 2, 5 },    // one major step of 300 degrees split in five
        { 12, 4, 2, 55 },  // no middle majors, but the minor step still follows 11 major steps
        { 6, 0, 6, 0 },
        { 6, 10, 6, 0 },
        { 1, 4, 2, 0 },    // no step between majors: no minors (and no division by zero)
        { 0, 3, 2, 0 },
    };
    for (const auto& c : counts)
    {
        SpeedoSettings s;
        s.majorTicks = c.major;
        s.minorTicks = c.minor;
        int majors = 0, minors = 0;
        for (const auto& t : speedoScale(200, 200, s).ticks)
            (t.major ? majors : minors)++;
        EXPECT_EQ(majors, c.majorDrawn) << c.major << "/" << c.minor;
        EXPECT_EQ(minors, c.minorDrawn) << c.major << "/" << c.minor;
    }

    // A major tick exactly on 80, 100, 170, 190, 260 or 280 degrees has no number: 30 to 330 in
    // 7 steps of 50 puts ticks on 80 and 280.
    SpeedoSettings seven;
    seven.majorTicks = 7;
    juce::StringArray unnumbered;
    for (const auto& t : speedoScale(200, 200, seven).ticks)
        if (t.major && ! t.numbered)
            unnumbered.add(juce::String(juce::roundToInt(t.degree)));
    EXPECT_EQ(unnumbered.joinIntoString(","), "80,280");

    // A scale without extent, or reversed, neither divides by zero nor draws without bound.
    SpeedoSettings flat;
    // The six major ticks, two ends and four between, all fall on 180 degrees. The minor step
    // would be zero, so there are no minor ticks.
    flat.startDegree = flat.endDegree = 180;
    EXPECT_EQ(speedoScale(200, 200, flat).ticks.size(), 2u + 4u);
    SpeedoSettings reversed;
    reversed.startDegree = 330;
    reversed.endDegree = 30;
    EXPECT_LT(speedoScale(200, 200, reversed).ticks.size(), 40u);
}

TEST(SpeedometerScale, PointsRunClockwiseFromTheBottom)
{
    // Screen y grows downwards, so 0 degrees is (100, 150), below the centre, and 90 degrees is to
    // its left. A scale from 30 to 330 therefore leaves its gap at the bottom.
    const struct
    {
        float degree;
        float x, y;
    } cases[] = { { 0.0f, 100.0f, 150.0f }, { 90.0f, 50.0f, 100.0f }, { 180.0f, 100.0f, 50.0f }, { 270.0f, 150.0f, 100.0f } };
    for (const auto& c : cases)
    {
        float x, y;
        scalePoint(c.degree, 50.0f, 100.0f, 100.0f, x, y);
        EXPECT_NEAR(x, c.x, 0.01f) << c.degree;
        EXPECT_NEAR(y, c.y, 0.01f) << c.degree;
    }
    // Numbers are rounded to two decimals and lose their trailing zeros. NaN gives an empty text.
    EXPECT_EQ(scaleNumberText(50.0), "50");
    EXPECT_EQ(scaleNumberText(-2.5), "-2.5");
    EXPECT_EQ(scaleNumberText(0.126), "0.13");
    EXPECT_EQ(scaleNumberText(std::numeric_limits<double>::quiet_NaN()), "");
}

// A field's text of a megabyte of digits reads in milliseconds: the digits were gathered in a
// string grown one at a time, a copy of it for each, which took most of a minute.
TEST(GaugeNumberFields, AMegabyteOfDigitsReadsInLinearTime)
{
    const auto digits = juce::String::repeatedString("1", 1024 * 1024);
    const auto started = std::chrono::steady_clock::now();
    // A million digits overflow a double, so the result is 0 by the same rule as for "1e999".
    const double value = leadingNumber(digits + ".5");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(value, 0.0) << "past the double range reads as nothing";
    // The limit is wide so that a slow or busy machine passes, yet far below what copying the text
    // for each digit would take.
    EXPECT_LT(took, std::chrono::seconds(10));
}

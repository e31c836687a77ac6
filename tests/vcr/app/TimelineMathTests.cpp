/*
 * Checks time and transport arithmetic with fixed numbers: columns to times and back, selection
 * marks, label times, zoom centring, range overlap and two cycling counters. The tests share no
 * state, and the functions get all they need as arguments. Tables of cases hold each input beside
 * its expected result.
 */
#include "VcrTimelineMath.h"
#include <gtest/gtest.h>

TEST(VcrTimeline, MousePositionsMapToTimesAndBack)
{
    // 879 columns over ten hours from t0.
    const int32_t t0 = 1500000000, len = 36000;
    EXPECT_EQ(timelineTimeAt(0, 879, t0, len), t0);
    EXPECT_EQ(timelineTimeAt(879, 879, t0, len), t0 + len);
    const int32_t mid = timelineTimeAt(439, 879, t0, len);
    // 439 * 36000 / 879 is 17979.5, so the tolerance accepts rounding either way.
    EXPECT_NEAR(mid - t0, 17979, 2);
    EXPECT_EQ(timelineColumnOf(mid, 879, t0, len), 438);   // truncated, one column left of the click at most
    // A time before the start is not clamped: -100 * 879 / 36000 is -2.4, cut toward zero to -2.
    EXPECT_EQ(timelineColumnOf(t0 - 100, 879, t0, len), -2);
    // Zero length here, and zero width below, would divide by zero; the answers are column 0 and
    // the start time.
    EXPECT_EQ(timelineColumnOf(t0, 879, t0, 0), 0);
    EXPECT_EQ(timelineTimeAt(10, 0, t0, len), t0);
}

TEST(VcrTimeline, SelectionMarks)
{
    // An empty selection is the one state in which a mark reports that a selection began. A start
    // mark with no later end gets 30 seconds, so 250 on 100..200 gives 250..280. An end mark
    // before the start moves both, so 50 gives 50..80.
    struct Case { VcrSelection before; bool start; int32_t click; int32_t endTime; VcrSelection after; bool began; };
    const Case cases[] = {
        { {}, true, 1000, 5000, { 1000, 1030 }, true },
        { {}, true, 4990, 5000, { 4990, 5000 }, true },    // cut to the end time
        { {}, false, 1000, 5000, { 1000, 1000 }, true },
        { { 100, 200 }, true, 250, 5000, { 250, 280 }, false },
        { { 100, 200 }, true, 150, 5000, { 150, 200 }, false },
        { { 100, 200 }, false, 50, 5000, { 50, 80 }, false },
        { { 100, 200 }, false, 300, 5000, { 100, 300 }, false },
    };
    for (const auto& c : cases)
    {
        auto s = c.before;
        const bool began = c.start ? markSelectionStart(s, c.click, c.endTime) : markSelectionEnd(s, c.click);
        EXPECT_EQ(s, c.after) << c.before.start << ".." << c.before.end << (c.start ? " start " : " end ") << c.click;
        EXPECT_EQ(began, c.began);
    }
}

TEST(VcrTimeline, LabelsSwitchToDatesAfterOneDay)
{
    EXPECT_TRUE(timelineLabels(1000, 1000 + 86400).timesOnly);
    EXPECT_FALSE(timelineLabels(1000, 1000 + 86401).timesOnly);
    // The span of 400 is cut into four steps of 100, with the last label on the end itself.
    const auto l = timelineLabels(1000, 1000 + 400);
    EXPECT_EQ(l.times[1], 1100);
    EXPECT_EQ(l.times[2], 1200);
    EXPECT_EQ(l.times[3], 1300);
    EXPECT_EQ(l.times[4], 1400);
}

TEST(VcrTimeline, ZoomWindowMovesStayInsideTheSpan)
{
    EXPECT_EQ(zoomCentreBack(0, 1000, 3600), 1000);
    // 9000 - 3600 is 5400; the case above would fall below 1000 and is held there.
    EXPECT_EQ(zoomCentreBack(9000, 1000, 3600), 5400);
    EXPECT_EQ(zoomCentreOn(0, 1000, 20000, 3600), 8200);
    // 19000 + 3600 would be 22600, so the result is held at 20000.
    EXPECT_EQ(zoomCentreOn(19000, 1000, 20000, 3600), 20000);
}

TEST(VcrTimeline, FilesOverlapARangeWithInclusiveBounds)
{
    struct Case { int32_t fs, fe, from, to; bool overlaps; };
    // Touching at a single second counts: 50..100 meets the file at 100, while 201 and 99 miss it
    // by one.
    const Case cases[] = { { 100, 200, 150, 160, true }, { 100, 200, 50, 100, true }, { 100, 200, 200, 300, true },
                           { 100, 200, 50, 300, true },  { 100, 200, 201, 300, false }, { 100, 200, 0, 99, false } };
    for (const auto& c : cases)
        EXPECT_EQ(fileOverlapsRange(c.fs, c.fe, c.from, c.to), c.overlaps) << c.from << ".." << c.to;
}

TEST(VcrTransport, WindStepsAndMultiLevelsCycle)
{
    int step = 0;
    std::vector<int> steps;
    for (int i = 0; i < 5; ++i)
        steps.push_back(step = nextWindStep(step));
    EXPECT_EQ(steps, (std::vector<int> { 2, 4, 8, 16, 2 }));
    // 3 is not a step of the cycle, yet it has a defined successor.
    EXPECT_EQ(nextWindStep(3), 16);

    std::vector<int> limited, open;
    // Both counters start from 0 and feed each result back in; the flag shortens the cycle from
    // four levels to two.
    for (int i = 0, a = 0, b = 0; i < 5; ++i)
    {
        limited.push_back(a = nextMultiLevel(a, true));
        open.push_back(b = nextMultiLevel(b, false));
    }
    EXPECT_EQ(limited, (std::vector<int> { 1, 2, 1, 2, 1 }));
    EXPECT_EQ(open, (std::vector<int> { 1, 2, 3, 4, 1 }));
}

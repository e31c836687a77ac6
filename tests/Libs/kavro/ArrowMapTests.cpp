/*
 * Checks ArrowMapObject from its text form to its queries. decodeSvars or createHotspots fills a
 * list of arrows per channel, updateHotspot stores the bounds an arrow was last drawn in, and
 * getHotspots then answers a point with the target of the arrow hit, or 0. Bounds must therefore
 * be set after the last rebuild and before a hit test. createHotspots, arrowCount and arrowAt take
 * a channel index from 0, while updateHotspot, getHotspots and getHotspotTarget take a channel
 * number from 1, with 0 read as the first channel.
 */
#include "ArrowMapObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// GoogleTest's ASSERT macros need a function returning void, so a missing arrow is recorded by
// EXPECT and the test runs on.
HotspotArrow arrow(const ArrowMapObject& map, int channelIndex, int arrowIndex)
{
    HotspotArrow a;
    EXPECT_TRUE(map.arrowAt(channelIndex, arrowIndex, a)) << channelIndex << "/" << arrowIndex;
    return a;
}
}

TEST(ArrowMap, ParsesEntriesPerChannelFromTheFirstNonEmptyValue)
{
    ArrowMapObject map;
    // Commas separate channels, * separates arrows, and x separates the fields x, y, size, angle
    // and target. The empty first value is passed over, the second is taken and the third ignored,
    // so a.x is 25.5 and not 1.
    map.decodeSvars("sw_version=1.2\r\n"
                    "map_hotspot_arrow[0]=\r\n"
                    "map_hotspot_arrow[0]=25.5x40x64x90x3*'75x40x64x270x4',,\"10x10x60x0x7\"\r\n"
                    "map_hotspot_arrow[0]=1x1x1x1x1\n");
    ASSERT_EQ(map.arrowCount(0), 2);
    const auto a = arrow(map, 0, 0);
    EXPECT_FLOAT_EQ(a.x, 25.5f);
    EXPECT_FLOAT_EQ(a.y, 40.0f);
    EXPECT_EQ(a.size, 64u);
    EXPECT_EQ(a.angle, 90u);
    EXPECT_EQ(a.target, 3u);
    EXPECT_EQ(arrow(map, 0, 1).angle, 270u);
    EXPECT_EQ(map.arrowCount(1), 0);
    ASSERT_EQ(map.arrowCount(2), 1);
    EXPECT_EQ(arrow(map, 2, 0).target, 7u);
}

TEST(ArrowMap, ALaterValueRebuildsOnlyTheChannelsItNames)
{
    ArrowMapObject map;
    map.decodeSvars("map_hotspot_arrow[0]=1x1x10x0x1,2x2x10x0x2,3x3x10x0x3");
    // The leading comma names channel 0 with nothing in it, which clears it. Channel 1 is
    // replaced, and channel 2 lies past the end of the value, so it keeps target 3.
    map.decodeSvars("map_hotspot_arrow[0]=,10x10x60x0x7");
    EXPECT_EQ(map.arrowCount(0), 0);
    ASSERT_EQ(map.arrowCount(1), 1);
    EXPECT_EQ(arrow(map, 1, 0).target, 7u);
    ASSERT_EQ(map.arrowCount(2), 1);
    EXPECT_EQ(arrow(map, 2, 0).target, 3u);

    float x = 0, y = 0, angle = 0, size = 0;
    EXPECT_TRUE(map.getHotspotTarget(0, 2, x, y, angle, size));
    EXPECT_FLOAT_EQ(size, 60.0f);
    EXPECT_FALSE(map.getHotspotTarget(0, 1, x, y, angle, size));
}

TEST(ArrowMap, PartialEntriesKeepWhatWasReadAndTargetZeroIsNeverShown)
{
    ArrowMapObject map;
    // The first entry stops after y, so its size, angle and target stay 0; the second is whole but
    // has target 0; the third has no number at all. All three still count as arrows.
    map.createHotspots(0, "12.5x30*50x50x20x45x0*junk");
    ASSERT_EQ(map.arrowCount(0), 3);
    const auto partial = arrow(map, 0, 0);
    EXPECT_FLOAT_EQ(partial.x, 12.5f);
    EXPECT_FLOAT_EQ(partial.y, 30.0f);
    EXPECT_EQ(partial.size, 0u);
    EXPECT_EQ(partial.target, 0u);
    EXPECT_EQ(arrow(map, 0, 2).x, 0.0f);

    float x = -1, y = -1, angle = -1, size = -1;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(map.getHotspotTarget(i, 1, x, y, angle, size));
    // A refused query leaves the caller's variables as they were.
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(map.getHotspots(1, 0, 0), 0u);
}

TEST(ArrowMap, ChannelNumbersOfTheQueries)
{
    ArrowMapObject map;
    map.createHotspots(0, "10x20x30x0x5");
    map.createHotspots(63, "10x20x30x0x9");
    map.createHotspots(64, "10x20x30x0x1");   // logged and ignored
    map.createHotspots(-1, "10x20x30x0x1");
    // Number 0 reaches the list at index 0 and number 64 the one at index 63. The position passed
    // must be that of the arrow, 10 and 20 here, for the bounds to be stored.
    map.updateHotspot(0, 0, 10.0f, 20.0f, { 100, 100, 50, 50 });
    map.updateHotspot(0, 64, 10.0f, 20.0f, { 0, 0, 50, 50 });

    struct Case
    {
        int channel;
        int px, py;
        unsigned hit;
    };
    const Case cases[] = {
        { 0, 125, 125, 5 }, { 1, 125, 125, 5 }, { 64, 25, 25, 9 }, { 65, 25, 25, 0 }, { -1, 125, 125, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.getHotspots(c.channel, c.px, c.py), c.hit) << c.channel;
    float x, y, angle, size;
    EXPECT_FALSE(map.getHotspotTarget(0, 65, x, y, angle, size));
}

TEST(ArrowMap, HitTestIsStrictlyInsideTheLastDrawnBounds)
{
    ArrowMapObject map;
    map.createHotspots(0, "25.5x40x64x90x3*75x40x64x270x4");
    map.updateHotspot(0, 1, 25.5f, 40.0f, { 100, 200, 64, 64 });
    map.updateHotspot(1, 1, 75.0f, 40.0f, { 130, 200, 64, 64 });   // overlaps the first
    // 25.50001f is a few float steps away from 25.5f, so this shows that positions are compared
    // exactly. Were it or the call for index 5 accepted, the point 500,500 below would hit.
    map.updateHotspot(0, 1, 25.50001f, 40.0f, { 0, 0, 1000, 1000 });   // moved arrow: ignored
    map.updateHotspot(5, 1, 25.5f, 40.0f, { 0, 0, 1000, 1000 });

    struct Case
    {
        int px, py;
        unsigned hit;
    };
    // The first arrow spans 100 to 164 across and 200 to 264 down with the edges left out, so 101
    // to 163 and 201 to 263 hit.
    const Case cases[] = {
        { 100, 230, 0 },   // on the left edge
        { 101, 230, 3 },   // one pixel inside
        { 164, 230, 4 },   // first's right edge, inside the second
        { 150, 230, 3 },   // both: list order wins
        { 150, 200, 0 },   // top edge
        { 150, 263, 3 },
        { 150, 264, 0 },
        { 500, 500, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.getHotspots(1, c.px, c.py), c.hit) << c.px << "," << c.py;
}

TEST(ArrowMap, QueriesGiveUpWhileARebuildHoldsTheLock)
{
    ArrowMapObject map;
    map.createHotspots(0, "10x20x30x0x5");
    map.updateHotspot(0, 1, 10.0f, 20.0f, { 0, 0, 100, 100 });
    ASSERT_EQ(map.getHotspots(1, 50, 50), 5u);

    // Rebuilds on another thread keep the lock busy; the queries must never block or crash.
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            map.decodeSvars("map_hotspot_arrow[0]=10x20x30x0x5*11x21x31x1x6");
        done = true;
    });
    int answered = 0;
    while (! done)
    {
        float x, y, angle, size;
        // False is a valid answer while the writer has the lock, so the values are checked only
        // after true. Arrow 0 has x 10 in each rebuild, so an answered query must give 10.
        if (map.getHotspotTarget(0, 1, x, y, angle, size))
        {
            EXPECT_FLOAT_EQ(x, 10.0f);
            ++answered;
        }
        map.updateHotspot(0, 1, 10.0f, 20.0f, { 0, 0, 10, 10 });
        map.getHotspots(1, 5, 5);
    }
    // The join comes before the checks below, so they see the list of the last rebuild with nobody
    // writing.
    writer.join();
    EXPECT_EQ(map.arrowCount(0), 2);
    // A rebuild starts again from zero bounds.
    map.decodeSvars("map_hotspot_arrow[0]=10x20x30x0x5");
    EXPECT_EQ(arrow(map, 0, 0).bounds, ArrowBounds {});
}

TEST(ArrowMap, BytesThatAreNotUtf8DoNotDerailTheParse)
{
    // Stray bytes inside and at the end of entries (seen from the fuzzer: quote handling read
    // past the end of such a text).
    const char raw[] = "map_hotspot_arrow[0]=25.5x40xx4\",,,\xdc\xdc" "1\xdc\xdc\xdc*10x10x60x0x7\xdc\r\n";
    ArrowMapObject map;
    // The size less one leaves out the literal's terminating zero. The literal is split before the
    // 1 because a hex escape would otherwise take that digit in.
    map.decodeSvars(juce::String::fromUTF8(raw, (int) sizeof(raw) - 1));
    EXPECT_EQ(map.arrowCount(0), 1);
    // Three commas lead to channel 3, where the stray bytes around the 1 still make an arrow of
    // their own and the byte after the last 7 does not spoil the target.
    ASSERT_EQ(map.arrowCount(3), 2);
    EXPECT_EQ(arrow(map, 3, 1).target, 7u);
}

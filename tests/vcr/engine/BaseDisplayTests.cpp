/*
 * Tests TModelDisplay without any drawing: text blocks go in through ParseFrameText, and the
 * stored fields, segment texts, zones and history are read back. The remaining tests change
 * layouts, strips and cameras on an 800 x 600 panel and compare the resulting viewports and
 * segment numbers. Several results depend on the order of calls, such as a date line before a time
 * line or a graph request before a change of layout.
 */
#include "BaseDisplay.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Display : TModelDisplay
{
    Display()
    {
        panelWidth = 800;
        panelHeight = 600;
    }
};

TEST(FrameText, CrLfAndLfBlocksGiveTheSameValues)
{
    Display a, b;
    const std::string lf = "Name: Gate\nDate:01-02-2026\nTime:10:11:12\nSite-Id:  SITE 7 \t\nLat:51.5\n";
    std::string crlf;
    for (char c : lf)
    {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // A length of 0 makes the parser take the text up to its terminator; the second call gives the
    // length explicitly, so both ways are compared.
    a.ParseFrameText(0, lf.c_str(), 0);
    b.ParseFrameText(0, crlf.c_str(), (int) crlf.size());
    for (int i = 0; i < ftCount; ++i)
        EXPECT_EQ(a.frameText((VcrFrameText) i), b.frameText((VcrFrameText) i)) << i;
    EXPECT_STREQ(a.segTimeText[0].text, b.segTimeText[0].text);
    // The blanks and the tab around this value are removed, whereas a name keeps its leading
    // blank, as the next test shows.
    EXPECT_EQ(a.frameText(ftSiteId), "SITE 7");
    EXPECT_EQ(a.frameText(ftLatitude), "51.5");
    EXPECT_EQ(a.copyFrameTexts().keyedLines.size(), 5u);
}

TEST(FrameText, KeysMatchInAnyCaseAndValuesKeepTheirLeadingBlank)
{
    Display d;
    d.ParseFrameText(0, "Name: Cam 1\nlocale:en-GB\n", 0);
    EXPECT_EQ(d.frameText(ftName), " Cam 1");
    EXPECT_STREQ(d.segName[0].text, " Cam 1");
    EXPECT_STREQ(d.segLocale[0].text, "en-GB");
}

TEST(FrameText, SegmentTimeTextTakesTheDateParsedSoFar)
{
    Display before, after;
    before.ParseFrameText(0, "TIME:10:00:00\nDATE:01-01-2026\n", 0);
    // The segment's time text is put together when the time line is read: time, a blank, then the
    // date known by then. A date that follows does not change it, so the blank stays at the end.
    EXPECT_STREQ(before.segTimeText[0].text, "10:00:00 ");
    after.ParseFrameText(0, "DATE:01-01-2026\nTIME:10:00:00\n", 0);
    EXPECT_STREQ(after.segTimeText[0].text, "10:00:00 01-01-2026");
}

TEST(FrameText, OnlyTheSelectedSegmentChangesTheTextData)
{
    Display d;
    d.SetLayout(1);
    // HighlightSegment counts from 1, ParseFrameText from 0.
    d.HighlightSegment(4);   // segment 3
    d.ParseFrameText(3, "SITE-ID:first\nDRAW:line\n", 0);
    ASSERT_EQ(d.frameText(ftSiteId), "first");
    // Old values are planted in segment 1, which is not selected. Its next block has neither zones
    // nor masks, yet both must be cleared, while the shared text fields keep what the selected
    // segment supplied.
    d.activityMasks[1][0] = 0xFF;
    d.motionZones[1][2] = { 1, 2, 3, 4 };
    d.ParseFrameText(1, "SITE-ID:second\nGPSTIME:12:00\n", 0);
    EXPECT_EQ(d.activityMasks[1][0], 0u);
    EXPECT_EQ(d.motionZones[1][2].c, 0);
    EXPECT_EQ(d.frameText(ftSiteId), "first");
    EXPECT_EQ(d.frameText(ftGpsTime), "");
    // Four-way layout: drawing lines and keyed lines are single-view only.
    EXPECT_TRUE(d.copyFrameTexts().drawingLines.empty());
}

TEST(FrameText, MotionZonesAndActivityWords)
{
    Display d;
    // Zones are numbered 1 to 16 and stored from index 0, so zone 17 is dropped. Activity words
    // are hexadecimal: a0 is 160, and the trailing comma adds no value.
    d.ParseFrameText(0, "VMDZONE:17,1,2,3,4\nVMDZONE:1,10,20,30,40\nACTMASK:ff,1,a0,\n", 0);
    EXPECT_EQ(d.motionZones[0][0].a, 10);
    EXPECT_EQ(d.motionZones[0][0].d, 40);
    for (int z = 1; z < 16; ++z)
        EXPECT_EQ(d.motionZones[0][z].c, 0) << z;
    EXPECT_EQ(d.activityMasks[0][0], 0xFFu);
    EXPECT_EQ(d.activityMasks[0][2], 0xA0u);
    EXPECT_EQ(d.activityMasks[0][3], 0u);
}

TEST(FrameText, VsdRowsKeepLowEightBitsAndTheHistoryStaysAt750)
{
    Display d;
    const std::string block = "VSD:M0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,300,\nVSD:EM1,ff\nVSD:EM0,-5\n"
                              "VSD: M1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,\nVSD:F,1,2,3,\n";
    d.ParseFrameText(0, block.c_str(), 0);
    VsdRecord r = d.vsdRecord(0);
    // The sixteenth value, 300, is 256 + 44, and only the low eight bits remain.
    EXPECT_EQ(r.M[0][15], 44);
    EXPECT_EQ(r.M[0][0], 1);
    EXPECT_EQ(r.M[1][0], 0);   // " M1" is no sub-key
    EXPECT_EQ(r.EM1, 0xFF);
    EXPECT_EQ(r.EM0, -5);
    EXPECT_EQ(r.F[2], 3);
    EXPECT_EQ(r.F[3], 0);

    // With the first block this makes 752 records, two more than are kept. The newest comes first,
    // so index 749 holds 751 - 749 = 2; the first block and the record with 1 have dropped out.
    for (int i = 1; i <= 751; ++i)
    {
        const std::string b = "VSD:EM2," + std::to_string(i) + "\n";
        d.ParseFrameText(0, b.c_str(), 0);
    }
    const auto history = d.copyVsdHistory();
    ASSERT_EQ(history.size(), 750u);
    EXPECT_EQ(history[0].EM2, 751);
    EXPECT_EQ(history[749].EM2, 2);
    // A block without VSD lines leaves the history alone.
    d.ParseFrameText(0, "NAME:x\n", 0);
    EXPECT_EQ(d.vsdRecord(0).EM2, 751);
}

TEST(FrameText, BadNumberStopsTheBlockButKeepsWhatCameBefore)
{
    Display d;
    // The x makes the number invalid and ends the parse, so NUMBER is not reached.
    d.ParseFrameText(0, "NAME:before\nUTCOFFSET:12x\nNUMBER:after\n", 0);
    EXPECT_EQ(d.frameText(ftName), "before");
    EXPECT_EQ(d.frameText(ftNumber), "");
    // A leading blank and a plus sign are accepted in numbers.
    d.ParseFrameText(0, "UTCOFFSET: -60\nALIAS:+7\nFRAMENUM:zz\n", 0);
    EXPECT_EQ(d.segUtcOffset[0], -60);
    EXPECT_EQ(d.segAlias[0], 7);
    EXPECT_EQ(d.frameNumber, 0);
}

TEST(FrameText, OverlongLinesAndMissingParts)
{
    Display d;
    std::string text = "NAME:" + std::string(3000, 'a') + "\nNUMBER:\n:x\nno colon\nCFM:kept\n";
    d.ParseFrameText(0, text.c_str(), 0);
    // 2042 characters plus the five of "NAME:" make 2047, the part of an overlong line that is
    // kept. The segment's own copy is cut further, to 79.
    EXPECT_EQ(d.frameText(ftName).size(), 2042u);
    EXPECT_EQ(std::string(d.segName[0].text).size(), 79u);
    EXPECT_EQ(d.frameText(ftNumber), "");
    // The empty value, the line without a key and the one without a colon do not stop the block:
    // CFM after them is still read.
    EXPECT_EQ(d.frameText(ftCfm), "kept");
    d.ParseFrameText(0, "NAME:y\n", 0);
    EXPECT_EQ(d.frameText(ftCfm), "kept");   // CFM is kept across blocks
    d.ClearFrameText();
    EXPECT_TRUE(d.copyFrameTexts().keyedLines.empty());
}

struct LayoutCase
{
    int layout;
    int segment;
    VcrRect expected;
};

TEST(DisplayModel, ViewportsOfTheLayouts)
{
    // Sizes come from integer division. Three columns of 800 / 3 = 266 end at 798, leaving two
    // pixels unused, and the large segment of layout 5 is two columns wide, 532. Layout 8 gives
    // segment 0 an empty rectangle.
    const LayoutCase cases[] = {
        { 0, 0, { 0, 0, 800, 600 } },       { 1, 3, { 400, 300, 800, 600 } },  { 2, 5, { 532, 300, 798, 600 } },
        { 4, 15, { 600, 450, 800, 600 } },  { 5, 0, { 0, 0, 532, 400 } },      { 5, 5, { 532, 400, 798, 600 } },
        { 6, 9, { 400, 300, 800, 600 } },   { 7, 12, { 600, 450, 800, 600 } }, { 9, 11, { 600, 400, 800, 600 } },
        { 10, 0, { 300, 0, 500, 150 } },    { 10, 2, { 600, 300, 800, 450 } }, { 8, 0, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        Display d;
        d.SetLayout(c.layout);
        const VcrRect r = d.viewports[c.segment];
        EXPECT_EQ(r.left, c.expected.left) << c.layout << "/" << c.segment;
        EXPECT_EQ(r.top, c.expected.top) << c.layout << "/" << c.segment;
        EXPECT_EQ(r.right, c.expected.right) << c.layout << "/" << c.segment;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.layout << "/" << c.segment;
    }
    Display d;
    // The arguments are left, top, width and height, so the bottom is 20 + 40 = 60. Layout 10 uses
    // this rectangle in place of its default.
    d.SetSegRect(1, 10, 20, 30, 40);
    d.SetLayout(10);
    EXPECT_EQ(d.viewports[1].left, 10);
    EXPECT_EQ(d.viewports[1].bottom, 60);
    d.SetLayout(4);
    EXPECT_EQ(d.SegmentCount(), 16);
    // SegmentAt counts from 1, so the last pixel gives 16 although its viewport has index 15.
    EXPECT_EQ(d.SegmentAt(799, 599), 16);
}

TEST(DisplayModel, GraphStripFollowsTheLayout)
{
    Display d;
    d.SetLayout(1);
    d.SetVsdGraph(1);
    // The request is remembered although the four-way layout shows no strip; it takes effect once
    // the single view returns, taking 200 of the 600 rows.
    EXPECT_EQ(d.graphStrip, 0);
    EXPECT_EQ(d.viewports[0].bottom, 300);
    d.SetLayout(0);
    EXPECT_EQ(d.graphStrip, 1);
    EXPECT_EQ(d.viewports[0].bottom, 400);
    d.SetEmbeddedData(1);
    // Embedded data takes another 22 rows, 400 - 22 = 378.
    EXPECT_EQ(d.viewports[0].bottom, 378);
    d.SetLayout(3);
    EXPECT_EQ(d.graphStrip, 0);
    d.SetLayout(0);
    EXPECT_EQ(d.graphStrip, 1);
}

TEST(DisplayModel, CameraSegments)
{
    Display d;
    d.SetLayout(1);
    EXPECT_EQ(d.FindCameraSegment(0, 3), 0);   // segment 0 free
    d.SetSegCamera(0, 1, false);
    d.SetSegCamera(2, 3, false);
    // Camera 3 is already shown in segment 2, so that segment is returned. Camera 9 is shown
    // nowhere and segment 0 is taken, hence -1.
    EXPECT_EQ(d.FindCameraSegment(0, 3), 2);
    EXPECT_EQ(d.FindCameraSegment(0, 9), -1);
    d.SetSegCamera(1, 0, false);
    EXPECT_EQ(d.GetSegCamera(1), 0);
    // An index out of range answers 0, the same as a segment without a camera.
    EXPECT_EQ(d.GetSegCamera(99), 0);
    d.SetStatusText(std::string(200, 'x').c_str());
    EXPECT_EQ(std::string(d.statusText.text).size(), 79u);
}
}

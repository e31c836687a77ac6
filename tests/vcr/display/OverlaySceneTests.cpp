/*
 * Checks the overlay layout as data: each scene test fills an OverlayInputs, lets OverlayScene
 * turn it into a list of Primitive values, and compares positions, colours, texts and order, with
 * nothing rendered. Some tests run the whole build, others a single add step that writes into a
 * vector passed by the caller. The geometry tests cover the fitting of pictures into viewports and
 * the mapping of clicks to regions. Expected numbers are mostly worked out from round panel sizes,
 * so a change of a margin or grid in the layout shows up here as a shifted coordinate.
 */
#include "DisplayGeometry.h"
#include "OverlayScene.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vcrdisplay;

namespace
{
using Kind = Primitive::Kind;

// Base input for most tests: segment 0 fills the panel, and whatever else a test needs is switched
// on by that test.
OverlayInputs singleView(int w = 640, int h = 480)
{
    OverlayInputs in;
    in.panelWidth = w;
    in.panelHeight = h;
    in.layoutIndex = 0;
    in.viewports[0] = { 0, 0, w, h };
    return in;
}

// Keeps the order of the list, so tests can index the result by drawing order.
std::vector<Primitive> ofKind(const std::vector<Primitive>& all, Kind kind)
{
    std::vector<Primitive> out;
    for (const auto& p : all)
        if (p.kind == kind)
            out.push_back(p);
    return out;
}

// Takes the inputs by value because it adds the line to them. The result of addXmlOverlay is
// handed out through readable when the caller passes a pointer.
std::vector<Primitive> xmlOf(const juce::String& line, bool* readable = nullptr, OverlayInputs in = singleView())
{
    in.presentationLines.add(line);
    std::vector<Primitive> out;
    const bool ok = OverlayScene().addXmlOverlay(in, out);
    if (readable != nullptr)
        *readable = ok;
    return out;
}
}

TEST(OverlayScene, SegmentTitlesCarryCameraSiteAndNameCentred)
{
    auto in = singleView(640, 480);
    in.layoutIndex = 1;
    // Clears the viewport that singleView gave segment 0, so that the three texts found below all
    // belong to segment 1.
    in.viewports = {};
    in.viewports[1] = { 320, 0, 640, 240 };
    in.segmentCamera[1] = 7;
    in.siteId = "S1";
    in.segmentName[1] = "Door";
    in.segmentTime[1] = "12:00:00 01-02-2020";
    const auto texts = ofKind(OverlayScene().build(in), Kind::outlinedText);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "07");
    EXPECT_EQ(texts[0].x, 610);
    EXPECT_EQ(texts[0].maxWidth, 0);
    EXPECT_EQ(texts[1].text, "S1:Door");
    // Centring counts 7 pixels a character: S1:Door has 7 characters, half of 49 is cut to 24, and
    // the middle at 480 less 24 gives 456.
    EXPECT_EQ(texts[1].x, 160 + 320 - 7 * 7 / 2);
    EXPECT_EQ(texts[1].y, 0);
    EXPECT_EQ(texts[1].maxWidth, 320);
    // The time stands 20 pixels above the segment's lower edge.
    EXPECT_EQ(texts[2].y, 240 - 20);
}

TEST(OverlayScene, ActivityWordsBecomeCellsOfA16By16Grid)
{
    auto in = singleView(320, 256);
    in.displayActivity = true;
    // The highest bit is the leftmost column. In the next word 0x0100 is bit 8, hence column 15 -
    // 8 = 7.
    in.activity[0][0] = 0x8001;   // left and right column of the top row
    in.activity[0][15] = 0x0100;  // column 7 of the bottom row
    std::vector<Primitive> out;
    OverlayScene().addActivity(in, 0, out);
    ASSERT_EQ(out.size(), 3u);
    // Cells are 20 x 16 pixels here and are drawn 2 pixels inside their borders, so the first runs
    // from 2 to 18 and from 2 to 14. Column 15 starts at 300 and gives 302 to 318.
    EXPECT_EQ(out[0].rect, (Rect { 2, 2, 18, 14 }));
    EXPECT_EQ(out[1].rect, (Rect { 302, 2, 318, 14 }));
    EXPECT_EQ(out[2].rect, (Rect { 142, 242, 158, 254 }));
    EXPECT_EQ(out[0].lineWidth, 2);
}

TEST(OverlayScene, ZonesMapAn80By64GridAndSkipEmptyOnes)
{
    auto in = singleView(640, 480);
    in.zones[0][0] = { 0, 0, 80, 64 };
    // Right and bottom of 0 mark an unused zone, which must yield no primitive even though left
    // and top are set.
    in.zones[0][1] = { 10, 10, 0, 0 };
    in.zones[0][2] = { 40, 32, 60, 48 };
    std::vector<Primitive> out;
    OverlayScene().addZones(in, 0, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].rect, (Rect { 0, 0, 640, 480 }));
    // One grid step is 8 pixels across and 7.5 down: 40 and 60 become 320 and 480, 32 and 48
    // become 240 and 360.
    EXPECT_EQ(out[1].rect, (Rect { 320, 240, 480, 360 }));
}

TEST(OverlayScene, DrawingLinesOnTheReducedPictureArea)
{
    // Coordinates are on a 320 x 240 grid, so they double here. The cases show that command
    // letters work in either case, that a semicolon or a space separates commands, that quotes
    // around a text are dropped, and that text is white until a colour is set. A rectangle with
    // three numbers draws nothing, and an unreadable colour such as zz leaves the previous one in
    // force.
    struct Case
    {
        const char* line;
        std::vector<Rect> rects;
        std::vector<uint32_t> rectColours;
        std::vector<std::tuple<juce::String, int, int, uint32_t>> texts;
    };
    // Panel 640 x 502 with the embedded-data strip: the reduced area is 640 x 480.
    const Case cases[] = {
        { "c:FF0000;r:0,0,320,240", { { 0, 0, 640, 480 } }, { 0xff0000 }, {} },
        { "t:10,10,Hello", {}, {}, { { "Hello", 20, 20, white } } },
        { "C:00FF00 T:160,120,\"Hi\"", {}, {}, { { "Hi", 320, 240, 0x00ff00 } } },
        { "r:1,2,3;c:zz;l:1,2;e:5;x:9", {}, {}, {} },
        { "c:0000FF;r:10,20,30,40;c:zz;r:0,0,1,1", { { 20, 40, 60, 80 }, { 0, 0, 2, 2 } }, { 0x0000ff, 0x0000ff }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        auto in = singleView(640, 502);
        // The strip takes 22 of the 502 rows; without this flag the vertical scale would not be
        // exactly 2.
        in.embeddedStrip = true;
        in.drawingLines.add(c.line);
        std::vector<Primitive> out;
        OverlayScene().addDrawingLines(in, out);
        const auto rects = ofKind(out, Kind::rect);
        const auto texts = ofKind(out, Kind::outlinedText);
        ASSERT_EQ(rects.size(), c.rects.size());
        for (size_t i = 0; i < rects.size(); ++i)
        {
            EXPECT_EQ(rects[i].rect, c.rects[i]);
            EXPECT_EQ(rects[i].colour, c.rectColours[i]);
        }
        ASSERT_EQ(texts.size(), c.texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
        {
            EXPECT_EQ(texts[i].text, std::get<0>(c.texts[i]));
            EXPECT_EQ(texts[i].x, std::get<1>(c.texts[i]));
            EXPECT_EQ(texts[i].y, std::get<2>(c.texts[i]));
            EXPECT_EQ(texts[i].colour, std::get<3>(c.texts[i]));
        }
    }
}

TEST(OverlayScene, PresentationObjectsAndTracksInBothScales)
{
    auto prims = xmlOf(R"(<presentation xres="320" yres="240" scale="percent">
        <object region="1" count="2" bounds="0,0,100,100"><rect bounds="50,50,100,100"/></object></presentation>)");
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims[0].rect, (Rect { 0, 0, 640, 480 }));
    EXPECT_EQ(prims[0].colour, yellow);
    // With the percent scale the 320 x 240 grid plays no part: 50 percent of 640 x 480 is
    // (320,240).
    EXPECT_EQ(prims[1].rect, (Rect { 320, 240, 640, 480 }));
    EXPECT_EQ(prims[1].colour, cyan);

    prims = xmlOf(R"(<presentation xres="320" yres="240" scale="units">
        <track object_id="4" bounds="32,24,64,48" status="x"><polyline x="0,160,320" y="0,120,240"/></track></presentation>)");
    ASSERT_EQ(prims.size(), 2u);
    // With units the grid sets the scale: 32 of 320 across 640 pixels is 64, and 24 of 240 across
    // 480 is 48.
    EXPECT_EQ(prims[0].rect, (Rect { 64, 48, 128, 96 }));
    EXPECT_EQ(prims[1].kind, Kind::polyline);
    EXPECT_EQ(prims[1].points, (std::vector<std::pair<int, int>> { { 0, 0 }, { 320, 240 }, { 640, 480 } }));

    // Lists of different lengths draw no polyline.
    prims = xmlOf(R"(<presentation xres="320" yres="240" scale="units">
        <track object_id="4" bounds="" status="x"><polyline x="1,2,3" y="1,2"/></track></presentation>)");
    EXPECT_TRUE(prims.empty());
}

TEST(OverlayScene, TripwireArrowStandsAtRightAnglesOnTheCrossingSide)
{
    // The wire runs level at half height, so a right-angled arrow must be vertical and x stays at
    // 320 from shaft to tip.
    const auto wire = [](const char* direction) {
        return juce::String(R"(<presentation xres="100" yres="100" scale="percent"><tripwire region="1" bounds="0,50,100,50">)")
             + "<trigger direction=\"" + direction + R"(" count="1"><target id="1" intersect="50,50" status="a"/></trigger></tripwire></presentation>)";
    };
    // The arrow starts where the target crossed the wire, at (320,240), and is 48 pixels long: up
    // to 192 for in, down to 288 for out.
    for (const auto& [direction, tipY] : { std::pair { "in", 240 - 48 }, std::pair { "out", 240 + 48 } })
    {
        SCOPED_TRACE(direction);
        const auto prims = xmlOf(wire(direction));
        ASSERT_EQ(prims.size(), 5u);   // the wire, then the arrow's shaft and three head lines
        EXPECT_DOUBLE_EQ(prims[0].x1, 0);
        EXPECT_DOUBLE_EQ(prims[0].y1, 240);
        EXPECT_DOUBLE_EQ(prims[0].x2, 640);
        EXPECT_DOUBLE_EQ(prims[1].x1, 320);
        EXPECT_DOUBLE_EQ(prims[1].y1, 240);
        EXPECT_DOUBLE_EQ(prims[1].x2, 320);
        EXPECT_DOUBLE_EQ(prims[1].y2, tipY);
        EXPECT_EQ(prims[1].colour, yellow);
    }
}

TEST(OverlayScene, MalformedPresentationsStopTheFramesPresentations)
{
    // readable is the expected result of addXmlOverlay: false ends the reading of the frame's
    // presentations, true lets it go on to the next line, even if this one drew nothing.
    struct Case
    {
        const char* xml;
        bool readable;
    };
    const Case cases[] = {
        { "<presentation xres=\"320\" yres=\"240\"", false },                          // does not parse
        { "<presentation xres=\"320\" yres=\"240\"/>", false },                        // no scale
        { "<presentation xres=\"3x\" yres=\"240\" scale=\"units\"/>", false },         // not an integer
        { "<presentation xres=\"0\" yres=\"240\" scale=\"units\"/>", false },          // zero grid
        { "<presentation xres=\"320\" yres=\"240\" scale=\"u\"><object bounds=\"1,2,3,4\"/></presentation>", false },
        { "<presentation/>", true },                                                   // no attributes: next line
        { "<other xres=\"1\"/>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        auto in = singleView();
        in.presentationLines.add(c.xml);
        // A good line follows each case. Its one rectangle appears if reading went on and is
        // missing if the case stopped it, which is why the count below is 1 or 0.
        in.presentationLines.add(R"(<presentation xres="1" yres="1" scale="percent"><object region="1" count="1" bounds="0,0,10,10"/></presentation>)");
        std::vector<Primitive> out;
        EXPECT_EQ(OverlayScene().addXmlOverlay(in, out), c.readable);
        EXPECT_EQ(out.size(), c.readable ? 1u : 0u);
    }
}

TEST(OverlayScene, EmbeddedDataLineFollowsItemsAndSpeedUnits)
{
    OverlayInputs in;
    in.speed = "10";
    in.latitude = "51.5";
    // An empty value leaves out its label as well, here and in the full line further down.
    in.longitude = "";
    in.vehicleData = "V";
    // Speed comes in knots and the converted value is cut, not rounded: 10 knots are 18.52 km/h
    // and show as 18, or about 11.5 mph and show as 11. Unit 3 has no conversion and leaves the
    // label alone.
    const std::pair<int, const char*> units[] = { { 0, "Speed: 10 Knots " }, { 1, "Speed: 18 Km/h " },
                                                  { 2, "Speed: 11 Mph " }, { 3, "Speed: " } };
    for (const auto& [u, speedText] : units)
    {
        in.speedUnits = u;
        // vehicleData is set but absent from this line, as the default items do not include it; it
        // appears once all the items are switched on.
        EXPECT_EQ(OverlayScene::embeddedDataLine(in), juce::String("Lat: 51.5 ") + speedText);
    }
    in.gpsItems = { true, true, true, true, true, true, true, true };
    in.speedUnits = 1;
    // The sign is dropped, so -10 knots also show as 18 Km/h.
    in.speed = "-10";
    in.gpsTime = "T";
    in.tacho = "9";
    EXPECT_EQ(OverlayScene::embeddedDataLine(in), "T Lat: 51.5 Speed: 18 Km/h Tacho: 9 V");
    // A speed that is no number shows as 0.
    for (const char* bad : { "nan", "inf", "x" })
    {
        // Many number parsers accept nan and inf, and converting either to an integer is undefined
        // in C++, so they are tested beside plain text.
        in.speed = bad;
        EXPECT_EQ(OverlayScene::embeddedDataLine(in), "T Lat: 51.5 Speed: 0 Km/h Tacho: 9 V") << bad;
    }
}

TEST(OverlayScene, GraphOfAZeroHistoryIsEightFlatLinesOnTheBaseline)
{
    auto in = singleView(800, 600);
    in.graphStrip = true;
    in.graphSamples.assign(vsdHistoryLength, {});
    std::vector<Primitive> out;
    OverlayScene().addGraph(in, out);
    ASSERT_EQ(out.size(), 8u);
    for (const auto& p : out)
    {
        // A line has one point more than the history has samples, because it starts with an extra
        // point at the right edge.
        ASSERT_EQ(p.points.size(), vsdHistoryLength + 1u);
        for (const auto& pt : p.points)
            EXPECT_EQ(pt.second, 600 - 35);
        EXPECT_EQ(p.points.front().first, 800 - 35);
        // The plot is 730 pixels wide between margins of 35. The oldest sample stops one step
        // short of the left margin: 765 - 729.03 = 35.97, cut to 35.
        EXPECT_EQ(p.points.back().first, static_cast<int>((800 - 35) - (800 - 70) * 749.0 / 750));
    }
    EXPECT_EQ(out[2].colour, 0xa52a2au);

    in.graphSamples[0][0] = 100;
    in.graphRows[1] = false;
    // Emptied so that the count covers the second call alone.
    out.clear();
    OverlayScene().addGraph(in, out);
    EXPECT_EQ(out.size(), 7u);
    // Sample 0 is the newest and lands in points[1], after the extra starting point. A value of
    // 100 rises 130 pixels, from 565 to 435.
    EXPECT_EQ(out[0].points[1].second, 600 - 165);
}

TEST(OverlayScene, FrameOrderEndsWithStatusDiagnosticsAndSelection)
{
    auto in = singleView(640, 480);
    in.statusText = "PAUSE";
    in.diagnostics = true;
    in.decodedFrames = 25;
    in.cfm = "c";
    in.selection = { 1, 1, 320, 240 };
    const auto all = OverlayScene().build(in);
    // One status text, six diagnostic lines and the selection frame. No segment texts are set, so
    // none come before them.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[0].text, "PAUSE");
    EXPECT_EQ(all[0].x, 10);
    EXPECT_EQ(all[1].text, "Fps: 25");
    EXPECT_EQ(all[1].y, 15);
    EXPECT_EQ(all[6].text, "CFM: c");
    EXPECT_EQ(all[6].y, 75);
    // The selection has to be last, since later primitives are drawn over earlier ones.
    EXPECT_EQ(all[7].kind, Kind::rect);
    EXPECT_EQ(all[7].colour, red);
}

TEST(DisplayGeometry, PicturesKeepTheirAspectInTheViewport)
{
    struct Case
    {
        Rect viewport;
        int w, h;
        Rect expected;
    };
    const Case cases[] = {
        { { 0, 0, 704, 576 }, 704, 288, { 0, 0, 704, 576 } },       // one field: shown at twice its height
        { { 0, 0, 1000, 576 }, 704, 576, { 148, 0, 852, 576 } },     // pillarbox
        { { 0, 0, 720, 800 }, 720, 400, { 0, 200, 720, 600 } },      // exactly 1.8 is not doubled
        { { 10, 20, 330, 260 }, 0, 0, { 10, 20, 330, 260 } },        // blank segment fills the viewport
    };
    // A picture wider than 1.8 to 1 counts as one field and has its height doubled: 704 x 288 is
    // 2.44 and becomes 704 x 576. The remaining space is halved on both sides, so 704 in a width
    // of 1000 leaves 148 left and right.
    for (const auto& c : cases)
        EXPECT_EQ(fitPicture(c.viewport, c.w, c.h), c.expected);
    // A very wide picture is doubled once, not again on every frame.
    EXPECT_EQ(fitPicture({ 0, 0, 400, 400 }, 400, 100), fitPicture(fitPicture({ 0, 0, 400, 400 }, 400, 100), 400, 100));
}

TEST(DisplayGeometry, ClicksMapToTheSixteenRegions)
{
    const Rect area { 0, 0, 800, 600 };
    const std::tuple<int, int, int> cases[] = { { 0, 0, 0 }, { 799, 10, 3 }, { 800, 600, 15 }, { 10, 600, 12 },
                                                { 400, 300, 10 }, { 801, 10, -1 } };
    // Regions count row by row in a four by four grid of 200 x 150 cells: (400,300) is column 2 of
    // row 2, so 2 * 4 + 2 = 10. The far edge still belongs to the last cell, as (800,600) gives
    // 15, while one pixel beyond gives -1.
    for (const auto& [x, y, region] : cases)
        EXPECT_EQ(selectedRegion(area, x, y), region) << x << "," << y;
    // A width of 3 split by four gives cells of 0 pixels, so there is no region to return.
    EXPECT_EQ(selectedRegion({ 0, 0, 3, 600 }, 1, 1), -1);
}

// A recording's presentation of a megabyte of digits or separators is read in milliseconds:
// its numbers were read by counting from the start of the text at every character, and its
// lists grew a character at a time, each taking most of a minute.
TEST(OverlayScene, MegabyteAttributesAreReadInLinearTime)
{
    // Leading zeros before a final 1 keep the number valid, so the object must still be drawn and
    // the whole text has to be read.
    const auto zeros = juce::String::repeatedString("0", 1024 * 1024);
    // Holds 524288 separators and therefore one item more than that.
    const auto commas = juce::String::repeatedString("1,", 512 * 1024) + "1";
    const auto started = std::chrono::steady_clock::now();
    const auto prims = xmlOf(R"(<presentation xres="320" yres="240" scale="percent"><object region=")" + zeros + R"(1" count="2" bounds="0,0,100,100"/></presentation>)");
    const auto items = splitDelimited(commas, ',');
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(prims.size(), 1u);
    EXPECT_EQ(items.size(), 512 * 1024 + 1);
    // The limit is far above the linear time, so a slow machine passes, yet low enough to catch
    // reading that takes quadratic time.
    EXPECT_LT(took, std::chrono::seconds(10));
}

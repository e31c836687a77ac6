// The overlay texts of a device read into drawing steps, and the pointer geometry of the single
// picture, without any window.
#include <TileOverlays.h>
#include <TilePointer.h>
#include <gtest/gtest.h>
#include <chrono>

using namespace tile;

namespace
{
const Rect area640 { 0, 0, 640, 480 };

// Turns a step into one line of text, so that a test can compare whole lists and a failure prints
// readable. Rectangles and text positions are written as they are, but points are rounded to one
// decimal, so differences in a point below that do not show. Text lines are joined with "|", which
// keeps the split at "&" visible.
juce::String describe (const OverlayStep& s)
{
    juce::String out;
    out << juce::String::toHexString ((int) s.argb) << " ";
    switch (s.kind)
    {
        case OverlayStep::Kind::rectangle:
            out << "rect " << s.rect.x << "," << s.rect.y << "," << s.rect.w << "," << s.rect.h;
            break;
        case OverlayStep::Kind::polyline:
        case OverlayStep::Kind::arrow:
            out << (s.kind == OverlayStep::Kind::arrow ? "arrow" : "line");
            for (const auto& p : s.points)
                out << " " << juce::String (p.x, 1) << "," << juce::String (p.y, 1);
            break;
        case OverlayStep::Kind::text:
            out << "text " << s.textX << "," << s.baseline << " " << s.lines.joinIntoString ("|");
            break;
    }
    return out;
}

juce::StringArray describeAll (const std::vector<OverlayStep>& steps)
{
    juce::StringArray out;
    for (const auto& s : steps)
        out.add (describe (s));
    return out;
}
}

TEST (DrawCommands, DrawTheDevicesShapesInTheGridOrInPercent)
{
    // The input is one line of commands; expected holds one description per step, in drawing
    // order, and an empty list means that nothing is drawn.
    struct Case
    {
        const char* input;
        juce::StringArray expected;
    };
    // Font height 12 throughout.
    const Case cases[] = {
        { "c:ff;r:10,10,50,40", { "ffff0000 rect 20,20,80,60" } },
        { "c:ff0000;r:10,10,50,40", { "ff0000ff rect 20,20,80,60" } },
        { "r:10.0,10,50,40", { "ff000000 rect 64,48,256,144" } },
        { "r:50,40,10,10", { "ff000000 rect 20,20,80,60" } },
        { "R:10,10,50,40", { "ff000000 rect 20,20,80,60" } },
        { "t:10,20,Gate&Open", { "ff000000 text 20,52 Gate|Open" } },
        { "t:10,20,Gate Open", { "ff000000 text 20,52 Gate" } },
        { "c:8080ff;t:5.0,5.0,Min:20.1C&Max:30.4C", { "ffff8080 text 32,36 Min:20.1C|Max:30.4C" } },
        // No rectangle yet: the block of one line ends half a font height above the top edge.
        { "b:10,200,Hi", { "ff000000 text 20,-6 Hi" } },
        // After a rectangle it ends above that rectangle's bottom (80 before the offset).
        { "r:10,10,50,40;b:10,200,Hi&There", { "ff000000 rect 20,20,80,60", "ff000000 text 20,62 Hi|There" } },
        { "l:10,10,20,20,30", { "ff000000 line 64.0,48.0 128.0,96.0 192.0,0.0" } },
        // Broken commands draw nothing and leave the colour alone; the rest of the line is drawn.
        { "c:zz;r:1,2,3;r:10,10,50,40", { "ff000000 rect 20,20,80,60" } },
        // Unknown letters are skipped; a scan stops where the first field said integers end.
        { "x:1,2;;q;r:10,10,50,40.5", { "ff000000 rect 20,20,80,60" } },
        { "t:10,20,", {} },
        { "l:10,20", {} },
        { "l:a,b,c", { "ff000000 line 0.0,0.0 0.0,0.0" } },
    };
    // On the 640x480 area a grid unit is two pixels: r:10,10,50,40 has corners 20,20 and 100,80,
    // so it is 80 by 60. A decimal point in the first field means percent: 10 and 50 percent of
    // 640 are 64 and 320, a width of 256. Colours carry red in the lowest byte, so ff becomes
    // ffff0000. A "t" baseline lies one font height below its y, 20 * 2 + 12 = 52. For "b" under a
    // bottom of 80, two lines start at 80 - 6 - 12 = 62.
    for (const auto& c : cases)
        EXPECT_EQ (describeAll (parseDrawCommands (juce::StringArray (c.input), area640, 12)), c.expected) << c.input;
}

TEST (DrawCommands, ColourLastsAcrossLinesOfOneCallAndAreaOffsetsApply)
{
    // The colour stands in one string and the rectangle in the next, so the colour has to outlive
    // its line. At 320x240 a grid unit is one pixel, which leaves just the offset 100,50 to be
    // added.
    juce::StringArray lines { "c:00ff00", "r:0,0,160,120" };
    const auto steps = parseDrawCommands (lines, { 100, 50, 320, 240 }, 10);
    ASSERT_EQ (steps.size(), 1u);
    EXPECT_EQ (describe (steps[0]), "ff00ff00 rect 100,50,160,120");
}

TEST (DrawCommands, DeviceNumbersAreHeldAndTextsCut)
{
    // The text is 200 characters long, so the length check below holds just while the limit is no
    // greater than that.
    const juce::String longText = juce::String::repeatedString ("A", 200);
    const auto steps = parseDrawCommands (juce::StringArray ("t:1,1," + longText), area640, 12);
    ASSERT_EQ (steps.size(), 1u);
    EXPECT_EQ (steps[0].lines[0].length(), maxDrawTextLength);

    // Numbers far outside any picture stay finite integers.
    const auto huge = parseDrawCommands (juce::StringArray ("r:99999999999,-99999999999,1e300,5;l:1e308,1e308,-1e308"), area640, 12);
    for (const auto& s : huge)
    {
        EXPECT_GE (s.rect.w, 0);
        for (const auto& p : s.points)
            EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
    }
    // A zero area gives steps of zero size, never a division.
    for (const auto& s : parseDrawCommands (juce::StringArray ("r:10,10,50,40;l:1,2,3,4"), {}, 12))
        EXPECT_EQ (s.rect.w, 0);
}

//==============================================================================
TEST (Presentation, ObjectsTracksAndTripwires)
{
    // The picture is 320x240 in a 640x480 area, so its pixels are doubled: bounds 10,10,50,40
    // become 20,20 with a size of 80 by 60. The rect inside the object gives a step of its own,
    // after its parent's. The polyline comes out white while the boxes are cyan, and the text
    // element leaves no step.
    const char* pixel = R"(<presentation xres="320" yres="240" scale="pixel">
        <object region="1" bounds="10,10,50,40"><rect bounds="20,20,30,30"/></object>
        <track object_id="4" bounds="100,100,120,140"><polyline x="0,160,320" y="0,120,240"/></track>
        <text>not drawn</text>
        <tripwire region="2" bounds="0,120,320,120"><trigger direction="in"><target intersect="160,120"/></trigger></tripwire>
      </presentation>)";
    EXPECT_EQ (describeAll (parsePresentation (pixel, area640)),
               (juce::StringArray { "ff00ffff rect 20,20,80,60", "ff00ffff rect 40,40,20,20", "ff00ffff rect 200,200,40,80",
                                    "ffffffff line 0.0,0.0 320.0,240.0 640.0,480.0", "ff00ffff line 0.0,240.0 640.0,240.0",
                                    "ff00ffff arrow 320.0,240.0 320.0,220.0" }));

    // "out" turns the crossing arrow to the other side of the wire.
    const char* out = R"(<PRESENTATION scale="percent"><TripWire bounds="0,50,100,50"><trigger direction="out">
                         <target intersect="50,50"/></trigger></TripWire></PRESENTATION>)";
    // The arrow is ten units of the document's scale long: 10 percent of 480 is 48, so it ends at
    // 288, where ten doubled pixels gave 20 above. The mixed case of the element names shows that
    // they are matched without regard to case.
    EXPECT_EQ (describeAll (parsePresentation (out, area640)),
               (juce::StringArray { "ff00ffff line 0.0,240.0 640.0,240.0", "ff00ffff arrow 320.0,240.0 320.0,288.0" }));
}

TEST (Presentation, BrokenOrUnplaceableDocumentsDrawNothingOfThemselves)
{
    struct Case
    {
        const char* document;
        juce::StringArray expected;
    };
    // Edges are cut to whole pixels before the size is taken: with bounds 1,1,2,2 in percent, x
    // runs from 6.4 to 12.8, cut to 6 and 12, and y from 4.8 to 9.6, cut to 4 and 9, giving 6 by
    // 5. In that last case the polyline has two x but one y and is left out, while the track's box
    // stays. The backslash in "<?\?>" keeps the characters from being read as a trigraph; the
    // parser sees two question marks.
    const Case cases[] = {
        { "<presentation", {} },
        { "<other scale=\"percent\"><object bounds=\"1,1,2,2\"/></other>", {} },
        { "<presentation><object bounds=\"1,1,2,2\"/></presentation>", {} },                 // root without attributes
        { "<presentation scale=\"pixel\" xres=\"0\" yres=\"240\"><object bounds=\"1,1,2,2\"/></presentation>", {} },
        // A broken processing instruction is refused (the framework's own parser never returned).
        { "<presentation scale=\"percent\"><?\?><object bounds=\"1,1,2,2\"/></presentation>", {} },
        // A picture size past the number range is held to it, not overflowed.
        { "<presentation xres=\"99999999999999999999999\" yres=\"99999999999999999999999\"><object bounds=\"1,1,2,2\"/></presentation>",
          { "ff00ffff rect 0,0,0,0" } },
        // More than six characters of a percent number do not parse.
        { "<presentation scale=\"percent\"><object bounds=\"12.3456,1,2,2\"/></presentation>", {} },
        { "<presentation scale=\"percent\"><object bounds=\"10,10,20,20\"/><object bounds=\"0,0,1,1\"/></presentation>",
          { "ff00ffff rect 64,48,64,48" } },
        // A zero-length wire draws the wire only; no target intersect, nothing.
        { "<presentation scale=\"percent\"><tripwire bounds=\"50,50,50,50\"><trigger direction=\"in\"><target intersect=\"50,50\"/>"
          "</trigger></tripwire></presentation>",
          { "ff00ffff line 320.0,240.0 320.0,240.0" } },
        { "<presentation scale=\"percent\"><tripwire bounds=\"0,0,10,10\"><trigger direction=\"in\"/></tripwire></presentation>", {} },
        { "<presentation scale=\"percent\"><track bounds=\"1,1,2,2\"><polyline x=\"1,2\" y=\"1\"/></track></presentation>",
          { "ff00ffff rect 6,4,6,5" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describeAll (parsePresentation (c.document, area640)), c.expected) << c.document;
}

//==============================================================================
TEST (MotionAndActivity, ZonesAndBoxesLandOnTheirCells)
{
    // Zones are two corners on a grid of 80 by 64 cells, after a leading number. The second has
    // its corners swapped and the fourth reaches past the grid on both sides; both still cover the
    // area. The one with too few numbers and the "x" are skipped, which leaves three.
    const auto zones = parseVmdZones ({ "1,0,0,80,64", "2,80,64,0,0", "3,10,8", "4,-5,-5,200,200", "x" }, area640);
    ASSERT_EQ (zones.size(), 3u);
    EXPECT_EQ (zones[0], (Rect { 0, 0, 640, 480 }));
    EXPECT_EQ (zones[1], (Rect { 0, 0, 640, 480 }));
    EXPECT_EQ (zones[2], (Rect { 0, 0, 640, 480 }));

    struct Case
    {
        const char* text;
        std::vector<Rect> boxes;
    };
    // Each field is a row of 16 cells in hex, with the highest bit leftmost. A cell is 640/16 = 40
    // by 480/16 = 30 pixels and the box is inset by 2 on every side, hence 36 by 26. Bit 0 is
    // column 15, at 15 * 40 + 2 = 602; the third row starts at 2 * 30 + 2 = 62. In 18000 the bit
    // above the sixteenth is ignored, and an unreadable first field ends the reading, so the 8000
    // after it shows nothing.
    const Case cases[] = {
        { "8000,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,", { { 2, 2, 36, 26 } } },
        { "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,", { { 602, 2, 36, 26 } } },
        { "18000,", { { 2, 2, 36, 26 } } },
        { "0,0,c000", { { 2, 62, 36, 26 }, { 42, 62, 36, 26 } } },
        { "", {} },
        { "zz,8000,", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (activityBoxes (c.text, area640), c.boxes) << c.text;
    // Cells too small for a box inside them, and a zero area, show nothing.
    EXPECT_TRUE (activityBoxes ("ffff,ffff,", { 0, 0, 32, 32 }).empty());
    EXPECT_TRUE (activityBoxes ("ffff,", {}).empty());
}

TEST (TextInImage, LinesAfterTheSecondColon)
{
    // The text begins after the second colon and may hold more colons. A line without a second
    // colon, or whose first word is not exactly "Text", is dropped, but the field between the
    // colons may be empty.
    EXPECT_EQ (parseTextInImage ("Text:1:a:b\nText:1\nText2:1:x\ntext:1:y\nText::empty-number\r\nOther"),
               (juce::StringArray { "a:b", "empty-number" }));
    juce::String many;
    // A hundred lines of 400 characters go past both limits, so the count and the length are
    // checked together.
    for (int i = 0; i < 100; ++i)
        many << "Text:" << i << ":" << juce::String::repeatedString ("x", 400) << "\n";
    const auto lines = parseTextInImage (many);
    EXPECT_EQ (lines.size(), maxTextInImageLines);
    EXPECT_EQ (lines[0].length(), maxTextInImageLength);
}

TEST (DirectionArrows, SquareFollowsSizeAndPosition)
{
    // The square is centred on the position and its side is the width times the size over 300: 640
    // * 60 / 300 = 128, so it starts at 320 - 64 = 256 and 240 - 64 = 176. In the last case the
    // side is 200 * 12 / 300 = 8 around 120,30. A size of 5, a position on the left edge and NaN
    // give no square.
    EXPECT_EQ (directionArrowSquare (50.0f, 50.0f, 60.0f, area640), (Rect { 256, 176, 128, 128 }));
    EXPECT_FALSE (directionArrowSquare (50.0f, 50.0f, 5.0f, area640));
    EXPECT_FALSE (directionArrowSquare (0.0f, 50.0f, 60.0f, area640));
    EXPECT_FALSE (directionArrowSquare (50.0f, 50.0f, std::numeric_limits<float>::quiet_NaN(), area640));
    EXPECT_EQ (directionArrowSquare (10.0f, 10.0f, 12.0f, { 100, 20, 200, 100 }), (Rect { 116, 26, 8, 8 }));
}

//==============================================================================
TEST (PointerGeometry, PictureRectanglePointAndGoAndSelection)
{
    // A 4:3 picture in a wide tile is pillar-boxed; a half-height picture is shown doubled.
    EXPECT_EQ (pointerPictureRect (800, 480, 640, 480, 0, 0), (Rect { 80, 0, 640, 480 }));
    // The bars are half of what is left over: a tile 640 high around a picture of 480 leaves 80
    // above and below. A picture size of zero gives the whole tile.
    EXPECT_EQ (pointerPictureRect (640, 640, 640, 480, 0, 0), (Rect { 0, 80, 640, 480 }));
    EXPECT_EQ (pointerPictureRect (704, 576, 704, 288, 0, 0), (Rect { 0, 0, 704, 576 }));
    EXPECT_EQ (pointerPictureRect (640, 480, 0, 0, 0, 0), (Rect { 0, 0, 640, 480 }));

    const Rect picture { 80, 0, 640, 480 };
    // Percentages count from the picture, not the tile: (400 - 80) / 640 is 50. The right and
    // bottom edges still belong to the picture and give 100, but a point on the left edge gives
    // nothing.
    EXPECT_EQ (pointAndGoPercent (picture, 400, 240), (std::array<int, 2> { 50, 50 }));
    EXPECT_EQ (pointAndGoPercent (picture, 720, 480), (std::array<int, 2> { 100, 100 }));
    EXPECT_FALSE (pointAndGoPercent (picture, 80, 10));
    EXPECT_FALSE (pointAndGoPercent (picture, 721, 10));
    EXPECT_FALSE (pointAndGoPercent ({}, 1, 1));

    // The box comes in as position and size and goes out as two corners: its right edge is 240 +
    // 320 = 560, and (560 - 80) / 640 is 75 percent.
    EXPECT_EQ (pointAndGoBoxPercent (picture, { 240, 120, 320, 240 }), (std::array<int, 4> { 25, 25, 75, 75 }));
    EXPECT_FALSE (pointAndGoBoxPercent (picture, { 80, 120, 320, 240 }));

    EXPECT_EQ (selectedRectText (picture, { 80, 0, 640, 480 }, 80, 0), juce::String ("0.00,0.00,100.00,100.00"));
    // This selection starts at 60, left of the picture at 80, so the point decides: (240 - 80) /
    // 640 and 120 / 480 are both 25 percent, with zero size. If the point is outside as well,
    // there is no text.
    EXPECT_EQ (selectedRectText (picture, { 60, 0, 640, 480 }, 240, 120), juce::String ("25.00,25.00,0.00,0.00"));
    EXPECT_FALSE (selectedRectText (picture, { 60, 0, 640, 480 }, 10, 10));
}

TEST (PointerGeometry, DragRectangleStaysInTheTile)
{
    EXPECT_EQ (dragRectangle (100, 100, 200, 150, 640, 480), (Rect { 100, 100, 100, 50 }));
    EXPECT_EQ (dragRectangle (200, 150, 100, 100, 640, 480), (Rect { 100, 100, 100, 50 }));
    // Both ends are held two pixels inside the tile: 700 becomes 638, which leaves a width of 38.
    // Dragged from 2000 to 3000, both ends land on 638 and the width is 0.
    EXPECT_EQ (dragRectangle (600, 100, 700, 150, 640, 480), (Rect { 600, 100, 38, 50 }));
    EXPECT_EQ (dragRectangle (100, 100, -20, 150, 640, 480), (Rect { 2, 100, 98, 50 }));
    EXPECT_EQ (dragRectangle (2000, 100, 3000, 150, 640, 480).w, 0);
}

TEST (PointerGeometry, ZoomResetCornerAndStoredViews)
{
    const Rect cell { 320, 240, 320, 240 };
    // The corner is the top right 40 by 40 pixels of the cell, edges included: x from 640 - 40 =
    // 600 and y up to 240 + 40 = 280. In a cell smaller than that, even its bottom left point
    // counts.
    EXPECT_TRUE (inZoomResetCorner (cell, 600, 240));
    EXPECT_TRUE (inZoomResetCorner (cell, 640, 280));
    EXPECT_FALSE (inZoomResetCorner (cell, 599, 250));
    EXPECT_FALSE (inZoomResetCorner (cell, 620, 281));
    EXPECT_TRUE (inZoomResetCorner ({ 0, 0, 20, 10 }, 0, 10));

    struct Case
    {
        double z, x, y;
        DigitalView expected;
    };
    // The pan can go up to 1 - 1/zoom, so that the view does not leave the picture: at zoom 2 the
    // limit is 0.5 and 0.9 is cut to it. A zoom below 1 becomes 1, where the limit is 0, and NaN
    // ends the same way.
    const Case cases[] = {
        { 1.5, 0.1, -0.2, { 1.5f, 0.1f, 0.0f } },
        { 2.0, 0.9, 0.25, { 2.0f, 0.5f, 0.25f } },
        { 0.5, 0.3, 0.3, { 1.0f, 0.0f, 0.0f } },
        { std::nan (""), std::nan (""), 1.0, { 1.0f, 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        const auto v = clampDigitalView (c.z, c.x, c.y);
        EXPECT_FLOAT_EQ (v.zoom, c.expected.zoom);
        EXPECT_FLOAT_EQ (v.panX, c.expected.panX);
        EXPECT_FLOAT_EQ (v.panY, c.expected.panY);
    }
}

TEST (Scanners, ReadLikeTheDevicesWriter)
{
    const char* p = " 12,";
    int i = 0;
    EXPECT_TRUE (scanInt (p, i));
    EXPECT_EQ (i, 12);
    EXPECT_EQ (*p, ',');
    double d = 0;
    // The limit counts characters, the point included: six of them are "12.345", and the pointer
    // is left on the 6. The calls with a limit of 0 read without one.
    p = "12.3456";
    EXPECT_TRUE (scanFloat (p, 6, d));
    EXPECT_DOUBLE_EQ (d, 12.345);
    EXPECT_EQ (*p, '6');
    p = "-.5e";
    EXPECT_TRUE (scanFloat (p, 0, d));
    EXPECT_DOUBLE_EQ (d, -0.5);
    EXPECT_EQ (*p, 'e');
    p = ".";
    EXPECT_FALSE (scanFloat (p, 0, d));
    juce::uint32 h = 0;
    // Ten hex digits are more than 32 bits hold. With every digit an f the result is the same
    // whether the value is held at the maximum or loses its upper digits, so this does not pin
    // down which.
    p = "0xFFffFFffFF,";
    EXPECT_TRUE (scanHex (p, h));
    EXPECT_EQ (h, 0xffffffffu);
}

// A device's draw line of a megabyte of separators is read in milliseconds: every piece was
// found by counting from the start of the line again.
TEST (DrawCommands, AMegabyteOfSeparatorsIsReadInLinearTime)
{
    // The separators make about a million empty pieces; counting from the start for each would
    // take some 5 * 10^11 character steps. The polyline after them has over half a million numbers
    // and gives the single step, as a colour draws nothing. The bound of ten seconds is wide, to
    // tell linear from quadratic on a slow machine too.
    const auto line = "c:ff0000" + juce::String::repeatedString (";", 1024 * 1024) + "l:" + juce::String::repeatedString ("1,", 512 * 1024) + "1";
    const auto started = std::chrono::steady_clock::now();
    const auto steps = parseDrawCommands (juce::StringArray (line), area640, 12);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ (steps.size(), 1u);
    EXPECT_LT (took, std::chrono::seconds (10));
}

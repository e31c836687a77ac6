// The video view's window-free parts: grid geometry, picture fitting, layout limits, the stored
// state of a tile, its requests and status record, and the sorting of its messages.
#include <TileGeometry.h>
#include <TileMessages.h>
#include <TileState.h>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using juce::var;
using namespace tile;

namespace
{
// Builds a JSON object whose keys keep the order given here, which the tests on key order and
// exact text rely on. The var shares ownership of the new object, so nobody deletes it by hand.
var object (std::initializer_list<std::pair<const char*, var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty (k, v);
    return var (o);
}

// Text that cannot be parsed gives a void var, not an error, which is how the cases with broken
// input reach the code under test.
var parse (const char* json) { return juce::JSON::parse (juce::String (json)); }

// Puts everything on one line, so that results can be compared with one literal. Object vars are
// compared through this text because var's own comparison tests for the same object, not the same
// content.
juce::String json (const var& v) { return juce::JSON::toString (v, true); }

// Lists the keys in stored order, so a test also notices a key that moved. Anything but an object
// gives an empty list.
juce::StringArray keysOf (const var& v)
{
    juce::StringArray keys;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

}

namespace tile
{
// Lets googletest print a Rect readably when a check fails. It is found through the namespace of
// its argument, so it has to stay in tile and not in the unnamed namespace above.
void PrintTo (const Rect& r, std::ostream* os) { *os << "(" << r.x << "," << r.y << "," << r.w << "," << r.h << ")"; }
}

TEST (TileGeometry, LayoutTableAndCells)
{
    // The three tables are indexed by layout mode and hold eight entries each, while the loop runs
    // to numLayouts. A new layout needs a new entry in all of them.
    const int segments[] = { 1, 4, 6, 9, 12, 16, 25, 36 };
    const int columns[] = { 1, 2, 3, 3, 4, 4, 5, 6 };
    const char* names[] = { "Full", "Quad", "6 Way", "9 Way", "12 Way", "16 Way", "25 Way", "36 Way" };
    for (int mode = 0; mode < numLayouts; ++mode)
    {
        EXPECT_EQ (segmentCount (mode), segments[mode]);
        EXPECT_EQ (layoutInfo (mode).columns, columns[mode]);
        EXPECT_STREQ (layoutInfo (mode).name, names[mode]);
    }
    EXPECT_EQ (segmentCount (-3), 1) << "modes out of range are held to 0..7";
    EXPECT_EQ (segmentCount (99), 36);

    struct Case
    {
        int mode, w, h, segment;
        Rect cell;
    };
    // Cells use whole-number division and are counted row by row. The 6-way layout has 3 columns
    // and 2 rows, so 1000 x 601 gives cells of 333 x 300, and segment 4 is row 1, column 1, at
    // (333, 300). A negative width counts as 0, which leaves a cell with height but no width.
    const Case cases[] = {
        { 0, 640, 480, 0, { 0, 0, 640, 480 } },
        { 2, 1000, 601, 4, { 333, 300, 333, 300 } },   // leftover pixels belong to no cell
        { 1, 101, 51, 3, { 50, 25, 50, 25 } },
        { 7, 600, 360, 35, { 500, 300, 100, 60 } },
        { 1, 640, 480, 4, {} },                          // not a segment of the layout
        { 1, 640, 480, -1, {} },
        { 7, 5, 5, 8, { 0, 0, 0, 0 } },                  // a tile smaller than its grid
        { 1, -20, 100, 1, { 0, 0, 0, 50 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (segmentCell (c.mode, c.w, c.h, c.segment), c.cell) << "mode " << c.mode << " segment " << c.segment;
}

TEST (TileGeometry, SegmentUnderADropPoint)
{
    struct Case
    {
        int mode, w, h, x, y, expected;
    };
    // The row and column are each held to the grid before they are combined. With cells 333 wide,
    // x = 999 gives column 3; unheld, 0 * 3 + 3 would name the first segment of the next row
    // instead of segment 2. Cells of zero size must not be divided by and give segment 0.
    const Case cases[] = {
        { 2, 300, 100, 10, 99, 3 },      // below the last row's top: row 1
        { 2, 300, 100, 299, 99, 5 },
        { 2, 1000, 601, 999, 10, 2 },    // on the leftover column: the last column, not the next row
        { 2, 1000, 601, 10, 600, 3 },    // on the leftover row: the last row
        { 0, 640, 480, 600, 400, 0 },
        { 1, 640, 480, -50, -50, 0 },    // outside the tile
        { 7, 3, 3, 2, 2, 0 },            // cells of zero size
        { 7, 0, 0, 100, 100, 0 },
        { 5, 400, 400, 399, 399, 15 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (segmentAtPoint (c.mode, c.w, c.h, c.x, c.y), c.expected) << "mode " << c.mode << " at " << c.x << "," << c.y;
}

// Checks the picture's shape and its fit together: pictureAspect() turns the shape into width over
// height, and fitPicture() centres the largest such rectangle in the area, rounding sizes down.
TEST (TileGeometry, PicturesKeepTheirShapeInTheirCell)
{
    struct Case
    {
        const char* what;
        // The values after width and height are the pixel aspect as two numbers, the fisheye flag,
        // and the width and height of the fisheye map. Those left out of a row are zero.
        PictureShape shape;
        Rect area, expected;
    };
    // The PAL row has aspect 704 / 576 = 1.222, so 480 high gives 586 wide and (640 - 586) / 2 =
    // 27 on the left. With 4:3 pixels, 720 * 4 / (576 * 3) = 1.667, so 800 wide gives 480 high and
    // 60 above. A shape without a usable aspect gives an empty Rect, while a picture that merely
    // rounds to nothing keeps its centred position.
    const Case cases[] = {
        { "half-height PAL shown as 704 x 576", { 704, 288 }, { 0, 0, 640, 480 }, { 27, 0, 586, 480 } },
        { "wide picture letter-boxed", { 1920, 1080 }, { 0, 0, 1000, 1000 }, { 0, 219, 1000, 562 } },
        { "offset area", { 1920, 1080 }, { 100, 50, 1000, 1000 }, { 100, 269, 1000, 562 } },
        { "pixel aspect 4:3 on a 720 x 576 picture", { 720, 576, 4, 3 }, { 0, 0, 800, 600 }, { 0, 60, 800, 480 } },
        { "fisheye uses the map size", { 1280, 720, 0, 0, true, 500, 500 }, { 0, 0, 800, 400 }, { 200, 0, 400, 400 } },
        { "exact fit", { 640, 480 }, { 0, 0, 640, 480 }, { 0, 0, 640, 480 } },
        { "no height", { 640, 0 }, { 0, 0, 640, 480 }, {} },
        { "fisheye without a map", { 640, 480, 0, 0, true, 0, 0 }, { 0, 0, 640, 480 }, {} },
        { "zero-sized cell", { 640, 480 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 } },
        { "tall sliver in a wide cell", { 1, 60000 }, { 0, 0, 1000, 100 }, { 500, 0, 0, 100 } },
        { "huge width", { std::numeric_limits<int>::max(), 1 }, { 0, 0, 640, 480 }, { 0, 240, 640, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fitPicture (c.area, pictureAspect (c.shape)), c.expected) << c.what;

    // NaN is false in every ordered comparison, so a plain test for zero or less would let it
    // through. Infinity and negative values must end in the same empty Rect.
    EXPECT_EQ (fitPicture ({ 0, 0, 640, 480 }, std::nan ("")), Rect {});
    EXPECT_EQ (fitPicture ({ 0, 0, 640, 480 }, -1.0), Rect {});
    EXPECT_EQ (fitPicture ({ 0, 0, 640, 480 }, std::numeric_limits<double>::infinity()), Rect {});
}

TEST (TileGeometry, GridLinesFollowTheLayout)
{
    struct Case
    {
        int mode;
        // Only the inner lines are listed, one fewer than the columns and rows: 12-way has 4
        // columns and 3 rows, so 3 xs and 2 ys. The positions are exact fractions, such as 213.33,
        // not the whole-pixel edges of the cells. The two largest layouts have no lines.
        std::vector<float> xs, ys;
    };
    const Case cases[] = {
        { 0, {}, {} },
        { 1, { 320.0f }, { 240.0f } },
        { 2, { 640.0f / 3.0f, 1280.0f / 3.0f }, { 240.0f } },
        { 3, { 640.0f / 3.0f, 1280.0f / 3.0f }, { 160.0f, 320.0f } },
        { 4, { 160.0f, 320.0f, 480.0f }, { 160.0f, 320.0f } },
        { 5, { 160.0f, 320.0f, 480.0f }, { 120.0f, 240.0f, 360.0f } },
        { 6, {}, {} },
        { 7, {}, {} },
    };
    for (const auto& c : cases)
    {
        const auto g = gridLines (c.mode, 640, 480);
        // The counts are asserted first because the loops below index the result by the expected
        // sizes; with a wrong count they would compare entries that were never filled.
        ASSERT_EQ (g.numXs, (int) c.xs.size()) << "mode " << c.mode;
        ASSERT_EQ (g.numYs, (int) c.ys.size()) << "mode " << c.mode;
        for (size_t i = 0; i < c.xs.size(); ++i)
            EXPECT_FLOAT_EQ (g.xs[i], c.xs[i]) << "mode " << c.mode;
        for (size_t i = 0; i < c.ys.size(); ++i)
            EXPECT_FLOAT_EQ (g.ys[i], c.ys[i]) << "mode " << c.mode;
    }
}

// Limits are numbers of segments. A live view drops its resolution step by step until the layout
// is allowed and gives up the layout only when no resolution allows it; a replay has one limit,
// which reduces the layout alone.
TEST (TileGeometry, LayoutLimitsOfLiveAndReplayedVideo)
{
    struct Case
    {
        const char* what;
        int mode;
        bool playback;
        // In order: the replay limit, then the live limits for hi, med and lo. Zero or less means
        // that there is no limit.
        LiveLimits limits;
        const char* resolution;
        int expectedMode;
        const char* expectedResolution;
    };
    // With live limits 6, 9 and 16, the 9-way layout exceeds 6 but fits 9, so it runs in med. 25
    // segments exceed even 16, so the view falls back to 6-way in hi. A resolution already lower
    // than needed is never raised. A replay limit of 4 turns 9-way into the quad.
    const Case cases[] = {
        { "no limits", 7, false, {}, "hi", 7, "hi" },
        { "9-way needs med", 3, false, { 0, 6, 9, 16 }, "hi", 3, "med" },
        { "16-way needs lo", 5, false, { 0, 6, 9, 16 }, "hi", 5, "lo" },
        { "25-way above every limit", 6, false, { 0, 6, 9, 16 }, "hi", 2, "hi" },
        { "already lower stays", 3, false, { 0, 6, 9, 16 }, "lo", 3, "lo" },
        { "within the high limit", 1, false, { 0, 6, 9, 16 }, "med", 1, "med" },
        { "replay limit", 3, true, { 4, 0, 0, 0 }, "hi", 1, "hi" },
        { "replay within its limit", 1, true, { 4, 0, 0, 0 }, "hi", 1, "hi" },
        { "replay ignores the live limits", 7, true, { 0, 1, 1, 1 }, "hi", 7, "hi" },
        { "a negative replay limit is none", 3, true, { -5, 0, 0, 0 }, "hi", 3, "hi" },
        { "a negative live limit is none", 7, false, { 0, -1, 0, 0 }, "hi", 7, "hi" },
    };
    for (const auto& c : cases)
    {
        const auto choice = limitLayoutMode (c.mode, c.playback, c.limits, c.resolution);
        EXPECT_EQ (choice.mode, c.expectedMode) << c.what;
        EXPECT_EQ (choice.resolution, juce::String (c.expectedResolution)) << c.what;
    }

    // Picks the largest layout that the count can fill: 8 gives 6-way (mode 2), and 15 gives
    // 12-way (mode 4). Fewer than 4 give the single view, and more than 36 stay at mode 7.
    const int counts[][2] = { { 0, 0 }, { 1, 0 }, { 3, 0 }, { 4, 1 }, { 8, 2 }, { 9, 3 }, { 15, 4 }, { 16, 5 }, { 35, 6 }, { 36, 7 }, { 1000, 7 } };
    for (const auto& c : counts)
        EXPECT_EQ (layoutForSegmentCount (c[0]), c[1]) << c[0] << " segments";

    // Asking for 16-way again cycles through the larger layouts and back.
    int mode = 3;
    std::vector<int> seen;
    // Each result is passed back as the current mode, as repeated clicks would do: from 3 the
    // request gives 5, then 6, then 7, and then 5 again.
    for (int i = 0; i < 4; ++i)
        seen.push_back (mode = requestedLayoutMode (5, mode, false));
    EXPECT_EQ (seen, (std::vector<int> { 5, 6, 7, 5 }));
    EXPECT_EQ (requestedLayoutMode (5, 5, true), 5) << "clamped requests do not cycle";
    EXPECT_EQ (requestedLayoutMode (12, 0, true), 7);
    EXPECT_EQ (requestedLayoutMode (12, 0, false), 7) << "an unclamped mode out of range is still held to the table";
    EXPECT_EQ (requestedLayoutMode (-4, 3, false), 0);

    // The resolution follows from the layout mode alone: hi for the single view, med for the quad,
    // and lo for anything larger.
    EXPECT_EQ (restoredResolution (0), juce::String ("hi"));
    EXPECT_EQ (restoredResolution (1), juce::String ("med"));
    EXPECT_EQ (restoredResolution (5), juce::String ("lo"));
}

// True means that the pointer drives the digital zoom, false that it drives the camera. Replayed
// video has no camera to move, so it zooms whatever the controls say.
TEST (TileGeometry, PointerBelongsToTheCameraOrToTheZoom)
{
    struct Case
    {
        bool live;
        // In order: a camera is present, it has telemetry, it has an on-screen menu, it has remote
        // focus. The two flags after it tell whether that menu and the focus mode are switched on
        // now.
        SegmentControl control;
        bool osd, focus, expected;
    };
    // A menu takes precedence over telemetry: a camera with both leaves the pointer to the zoom
    // until its menu is on. Remote focus gives the pointer to the camera once the focus mode is
    // on.
    const Case cases[] = {
        { true, {}, false, false, true },                              // empty segment
        { true, { true }, false, false, true },                        // camera without control
        { true, { true, true, false, false }, false, false, false },   // PTZ telemetry
        { false, { true, true, false, false }, false, false, true },   // replay: always zoom
        { true, { true, false, true, false }, false, false, true },    // OSD camera, menu off
        { true, { true, false, true, false }, true, false, false },
        { true, { true, false, false, true }, false, true, false },    // remote focus on
        { true, { true, true, true, false }, false, false, true },     // telemetry with OSD, menu off
        { true, { true, true, false, true }, false, true, false },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (usesDigitalZoom (c.live, c.control, c.osd, c.focus), c.expected) << "case " << i;
    }
}

// Layouts and messages may hold a number of any size or type. Converting a double outside the int
// range with a plain cast is undefined in C++, so toInt() has to hold the value to the limits
// first.
TEST (TileGeometry, NumbersFromOutsideNeverOverflow)
{
    struct Case
    {
        var value;
        int expected;
    };
    // Fractions are cut towards zero, so -7.9 gives -7. Texts are read up to the first character
    // that is not a digit, so "12abc" gives 12. NaN, objects and void give 0. In the shifted value
    // the cast applies to the 1 before the shift, which makes it a 64-bit shift.
    const Case cases[] = {
        { var (42), 42 },
        { var (-7.9), -7 },
        { var (1.0e300), std::numeric_limits<int>::max() },
        { var (-1.0e300), std::numeric_limits<int>::min() },
        { var (std::nan ("")), 0 },
        { var ((juce::int64) 1 << 40), std::numeric_limits<int>::max() },
        { var ("12abc"), 12 },
        { var ("  -3"), -3 },
        { var ("99999999999999999999"), std::numeric_limits<int>::max() },
        { var ("-99999999999999999999"), std::numeric_limits<int>::min() },
        { var ("abc"), 0 },
        { var (true), 1 },
        { var(), 0 },
        { object ({ { "a", 1 } }), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toInt (c.value), c.expected) << json (c.value);
}

//==============================================================================
TEST (TileState, EveryStoredKeyRoundTrips)
{
    TileOptions o;
    o.layoutMode = 5;
    o.append = "&fps=5";
    o.preserve = true;
    o.thermopileHigh = 250;
    o.thermopileLow = -40;
    o.smokeExclude = o.smokeSelected = o.smokeEroded = true;
    o.smokeOverlay = 1;
    o.thermopile = 2;
    o.scaldraOverlays = true;
    // The stored resolution is med although mode 5 on its own would restore lo, so finding med
    // after loading shows that it came from these details.
    o.savedConnectionDetails = parse (R"({"mode": 5, "res": "med", "cameraList": [{"site_id": "A", "alias_camera_num": 3, "ptz": null}]})");
    o.displayAct = o.displayVmd = o.displayVsd = o.displayTxtInImg = true;
    o.displayTimedateOverlays = false;
    o.displayCameraDirectionArrows = o.resetEZoom = true;

    // The object already holds the host's keys. Writing must add to them and not replace them, so
    // id and window come first in the list below.
    auto state = object ({ { "id", "TILE42" }, { "window", "Main" } });
    writeTileState (o, state);
    EXPECT_EQ (keysOf (state).joinIntoString (","),
               "id,window,mode,append,preserve,ThermopileMax,ThermopileMin,SmokeExclude,SmokeSelected,SmokeEroded,SmokeOverlay,"
               "Thermopile,ScaldraOverlays,savedConnectionDetails,displayAct,displayVmd,displayVsd,displayTxtInImg,"
               "displayTimedateOverlays,displayCameraDirectionArrows,resetEZoom");

    // Through the file's text, as a layout is saved and loaded.
    const auto reloaded = juce::JSON::parse (juce::JSON::toString (state));
    TileOptions back;
    const auto result = readTileState (reloaded, back);
    EXPECT_EQ (result.pid, juce::String ("TILE42"));
    // Set because preserve is on and a saved object came with the state; it tells the caller to
    // ask for the stored cameras again.
    EXPECT_TRUE (result.requestSavedCameras);
    EXPECT_EQ (back.layoutMode, 5);
    EXPECT_EQ (back.resolution, juce::String ("med")) << "the preserved resolution";
    EXPECT_EQ (back.append, o.append);
    EXPECT_TRUE (back.preserve);
    EXPECT_EQ (back.thermopileHigh, 250);
    EXPECT_EQ (back.thermopileLow, -40);
    EXPECT_TRUE (back.smokeExclude && back.smokeSelected && back.smokeEroded);
    EXPECT_EQ (back.smokeOverlay, 1);
    EXPECT_EQ (back.thermopile, 2);
    EXPECT_TRUE (back.scaldraOverlays);
    EXPECT_EQ (json (back.savedConnectionDetails), json (o.savedConnectionDetails));
    EXPECT_TRUE (back.displayAct && back.displayVmd && back.displayVsd && back.displayTxtInImg);
    EXPECT_FALSE (back.displayTimedateOverlays);
    EXPECT_TRUE (back.displayCameraDirectionArrows && back.resetEZoom);

    // Both objects start empty, so their texts differ only if an option was changed by loading.
    // The id is absent from both, as it is not part of the options.
    auto again = object ({}), first = object ({});
    writeTileState (back, again);
    writeTileState (o, first);
    EXPECT_EQ (json (again), json (first)) << "a second save writes what was loaded";

    // A state that is not an object has nowhere to put the keys and must come back unchanged.
    var notAnObject ("text");
    writeTileState (o, notAnObject);
    EXPECT_EQ (notAnObject, var ("text"));
}

TEST (TileState, RestoreRulesAndKeysOfTheWrongType)
{
    struct Case
    {
        const char* state;
        int mode;
        const char* resolution;
    };
    // The mode is converted and held to 0..7 before the resolution is derived from it. So 9
    // becomes 7 and lo, 1e400 overflows to the largest int and also becomes 7, 2.7 is cut to 2,
    // and an array counts as 0 and gives hi.
    const Case modes[] = {
        { R"({"mode": 9})", 7, "lo" },       { R"({"mode": -2})", 0, "hi" },       { R"({"mode": 1})", 1, "med" },
        { R"({})", 0, "hi" },                { R"({"mode": "3"})", 3, "lo" },     { R"({"mode": 1e400})", 7, "lo" },
        { R"({"mode": [1, 2]})", 0, "hi" }, { R"({"mode": 2.7})", 2, "lo" },     { R"("just text")", 0, "hi" },
    };
    for (const auto& c : modes)
    {
        TileOptions o;
        readTileState (parse (c.state), o);
        EXPECT_EQ (o.layoutMode, c.mode) << c.state;
        EXPECT_EQ (o.resolution, juce::String (c.resolution)) << c.state;
    }

    TileOptions o;
    // These values are set before reading so that keeping a value can be told from resetting it.
    // The rules differ between keys: the append, the limits and the labels keep their value, while
    // the activity overlay is switched off when its key is absent.
    o.append = "&keep=1";
    o.thermopileHigh = 280;
    o.displayTimedateOverlays = true;
    o.displayAct = true;
    readTileState (parse (R"({"append": 17, "ThermopileMax": null, "id": 5})"), o);
    EXPECT_EQ (o.append, juce::String ("&keep=1")) << "an append that is not a text is ignored";
    EXPECT_EQ (o.thermopileHigh, 280) << "absent or null limits keep their value";
    EXPECT_TRUE (o.displayTimedateOverlays) << "labels stay on without the key";
    EXPECT_FALSE (o.displayAct) << "the activity overlay goes off without the key";

    TileOptions limits;
    // Numbers given as text are accepted, so "150" becomes 150. An overlay value of 7 is held to
    // 1, and a text without digits counts as 0.
    readTileState (parse (R"({"ThermopileMax": 250, "ThermopileMin": "150", "SmokeOverlay": 7, "Thermopile": "x"})"), limits);
    EXPECT_EQ (limits.thermopileHigh, 250);
    EXPECT_EQ (limits.thermopileLow, 150);
    EXPECT_EQ (limits.smokeOverlay, 1) << "the smoke overlay is on or off";
    EXPECT_EQ (limits.thermopile, 0);

    // Preserved details: kept without a saved object, taken with one, dropped without preserve.
    TileOptions p;
    // This one object passes through all the reads below, so each step starts from the details
    // that the step before left behind. Their order matters.
    p.savedConnectionDetails = parse (R"({"mode": 1, "res": "med", "cameraList": []})");
    // Details kept from earlier do not ask for cameras; only details arriving with the state do.
    // The layout then comes from the state's own mode key.
    auto r = readTileState (parse (R"({"preserve": true, "mode": 3})"), p);
    EXPECT_FALSE (r.requestSavedCameras);
    EXPECT_EQ (p.savedConnectionDetails["mode"], var (1)) << "the previous details stay";
    EXPECT_EQ (p.layoutMode, 3);
    r = readTileState (parse (R"({"preserve": true, "savedConnectionDetails": "not an object"})"), p);
    EXPECT_FALSE (r.requestSavedCameras);
    // Mode 44 is held to 7. The unknown resolution is replaced by the one that belongs to that
    // layout, which is lo.
    r = readTileState (parse (R"({"preserve": true, "savedConnectionDetails": {"mode": 44, "res": "ultra"}})"), p);
    EXPECT_TRUE (r.requestSavedCameras);
    EXPECT_EQ (p.layoutMode, 7);
    EXPECT_EQ (p.resolution, juce::String ("lo")) << "an unknown stored resolution is not handed to the devices";
    // 1e999 parses to infinity, for which JSON has no spelling. The steps below save and reload it
    // to make sure that the layout it gave, 7, survives the trip through text.
    readTileState (parse (R"({"preserve": true, "savedConnectionDetails": {"mode": 1e999, "res": "med"}})"), p);
    ASSERT_EQ (p.layoutMode, 7);
    auto written = var (new juce::DynamicObject());
    writeTileState (p, written);
    TileOptions again;
    readTileState (juce::JSON::parse (juce::JSON::toString (written)), again);
    EXPECT_EQ (again.layoutMode, 7) << "a stored mode past the number range comes back as the layout it gave";
    EXPECT_EQ (again.resolution, juce::String ("med"));
    // Without preserve the details are dropped, even when the same state brings a new object
    // along.
    readTileState (parse (R"({"preserve": false, "savedConnectionDetails": {"mode": 1}})"), p);
    EXPECT_TRUE (p.savedConnectionDetails.isVoid());
}

// Follows one set of cameras through the texts built from it: the stored connections, the state
// for scripts, single requests, and the group request sent when a layout loads.
TEST (TileState, StoredConnectionsStateAndRequests)
{
    // Indexed by segment. Segments 1, 3 and 4 are left void on purpose, to show that gaps keep
    // their place.
    std::array<var, maxSegments> entries;
    entries[0] = object ({ { "site_id", "S1" }, { "alias_camera_num", 3 }, { "ptz", object ({ { "preset", 0 }, { "z", 2.0 } }) }, { "user", "u" } });
    entries[2] = object ({ { "site_id", "S2" }, { "alias_camera_num", 1 } });
    // Lies beyond the four segments of the quad, so it must not turn up in any list built for that
    // layout.
    entries[5] = object ({ { "site_id", "S9" }, { "alias_camera_num", 9 } });

    // Only site, alias and ptz are copied, so the user key of segment 0 must not appear. Empty
    // segments are written with nulls, which keeps the position in the list equal to the segment
    // number.
    const auto stored = buildStoredConnections (1, "med", entries);
    EXPECT_EQ (juce::JSON::toString (stored, true),
               R"({"mode": 1, "res": "med", "cameraList": [{"site_id": "S1", "alias_camera_num": 3, "ptz": {"preset": 0, "z": 2.0}}, )"
               R"({"site_id": null, "alias_camera_num": null, "ptz": null}, {"site_id": "S2", "alias_camera_num": 1, "ptz": null}, )"
               R"({"site_id": null, "alias_camera_num": null, "ptz": null}]})");

    juce::DynamicObject state;
    fillStateVar (state, "PID", 0, -1, "hi", {});
    // The state lives on the stack, and a var deletes its object with the last reference, so a
    // heap copy is printed instead. With no active segment, -1, the camera keys are present but
    // null.
    EXPECT_EQ (juce::JSON::toString (var (state.clone().get()), true),
               R"({"pid": "PID", "mode": 0, "active_segment": -1, "res": "hi", "cameraList": [{"site_id": null, "alias_camera_num": null}], "site_id": null, "alias_camera_num": null})");

    juce::DynamicObject active;
    fillStateVar (active, "PID", 1, 2, "med", entries);
    EXPECT_EQ (active.getProperty ("site_id"), var ("S2")) << "the active segment's camera";
    EXPECT_EQ (active.getProperty ("alias_camera_num"), var (1));
    EXPECT_EQ (active.getProperty ("cameraList").size(), 4);

    struct Case
    {
        const char* what;
        // A utc or timeline of 0 leaves its key out. A mode of -1 means that none was given, so
        // the current mode decides the count; an active segment of -1 means that none is active.
        int cameraAlias, utc, timeline, mode, currentMode, active;
        const char* expected;
    };
    // The number of segments chooses the action. Without a mode, the current quad gives 4 and a
    // list; a given mode 0 has one segment, so a single camera is requested and mode 0 is still
    // sent. A given 5 overrides the current 0 and asks for 16, and 40 is held to 7 and asks for
    // 36.
    const Case cases[] = {
        { "quad without an active segment asks for a list", 3, 0, 0, -1, 1, -1,
          R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera_list", "camera_alias": 3, "count": 4, "id": "S1", "pid": "P#1"})" },
        { "an active segment asks for one camera", 3, 0, 0, -1, 1, 2,
          R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera", "camera_alias": 3, "id": "S1", "pid": "P#1"})" },
        { "a given layout mode goes with the request", 3, 0, 0, 0, 1, -1,
          R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera", "camera_alias": 3, "mode": 0, "id": "S1", "pid": "P#1"})" },
        { "time and timeline", 1, 1700000000, 1699990000, 5, 0, -1,
          R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera_list", "camera_alias": 1, "count": 16, "utc": 1700000000, "timeline": 1699990000, "mode": 5, "id": "S1", "pid": "P#1"})" },
        { "a mode out of range is held to the table", 1, 0, 0, 40, 0, -1,
          R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera_list", "camera_alias": 1, "count": 36, "mode": 7, "id": "S1", "pid": "P#1"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (buildCameraRequest ("S1", c.cameraAlias, c.utc, c.timeline, c.mode, c.currentMode, c.active, "P#1"), true),
                   juce::String (c.expected))
            << c.what;

    EXPECT_TRUE (buildCameraGroupOnLoad (parse (R"({"cameraList": []})"), "P").isVoid());
    EXPECT_TRUE (buildCameraGroupOnLoad (parse (R"({"cameraList": "A"})"), "P").isVoid());
    EXPECT_TRUE (buildCameraGroupOnLoad (parse (R"({"cameraList": [{"site_id": null}, {"site_id": ""}]})"), "P").isVoid())
        << "no stored camera, nothing to ask for";
    // Segments without a camera keep their places as "empty".
    const auto onLoad = buildCameraGroupOnLoad (stored, "P#4");
    // The ids, aliases and presets are three parallel lists with one place for each segment. The
    // gaps, "empty" in the ids, nothing between the commas in the aliases and null in the presets,
    // keep them aligned, so a camera returns to its own segment.
    EXPECT_EQ (juce::JSON::toString (onLoad, true),
               R"({"type": "AsyncCommand", "origin": "StreamVideo", "action": "onload", "delay": "200", "cmd": {"type": "SiteDatabase", )"
               R"("origin": "StreamVideo", "action": "get_camera_group", "id": "S1,empty,S2,empty", "camera_alias_group": "3,,1,", )"
               R"("camera_preset_group": [{"preset": 0, "z": 2.0}, null, null, null], "pid": "P#4"}})");
}

// Camera n sets bit n - 1 when its site matches the device. The return value counts the cameras
// that were accepted.
TEST (TileState, SequenceMaskOfAMultiChannelDevice)
{
    std::array<var, maxSegments> entries;
    entries[0] = object ({ { "site_id", "D" }, { "phys_camera_num", 3 } });
    entries[1] = object ({ { "site_id", "D" }, { "phys_camera_num", 5 } });
    entries[2] = object ({ { "site_id", "E" }, { "phys_camera_num", 1 } });
    entries[3] = object ({ { "site_id", "D" }, { "phys_camera_num", 64 } });
    entries[4] = object ({ { "site_id", "D" }, { "phys_camera_num", 0 } });
    entries[5] = object ({ { "site_id", "D" }, { "phys_camera_num", 65 } });

    juce::uint64 mask = 0;
    EXPECT_EQ (buildSequenceMask ("D", 2, entries, mask), 2);
    // Cameras 3 and 5 set bits 2 and 4, which is 4 + 16 = 0x14. The mask is set to zero before
    // each call, so each check sees the bits of one call only.
    EXPECT_EQ (mask, 0x14u);
    mask = 0;
    EXPECT_EQ (buildSequenceMask ("D", 6, entries, mask), 3) << "camera numbers outside 1..64 set no bit";
    // Camera 64 sets the top bit of the 64-bit mask. Cameras 0 and 65 would need a shift outside
    // the type's width, which is undefined, so they have to be refused.
    EXPECT_EQ (mask, 0x8000000000000014ull);
    mask = 0;
    // An empty device id matches nothing.
    EXPECT_EQ (buildSequenceMask ("", 6, entries, mask), 0);
    // A count beyond the table must stop at its end; it finds the same three cameras.
    EXPECT_EQ (buildSequenceMask ("D", 400, entries, mask), 3);
}

TEST (TileState, StatusRecordOfTheSegments)
{
    TileStatus s;
    s.options.layoutMode = 7;
    s.options.append = "&x=1";
    s.playbackState = "Play";
    s.timeline = 1700000000;
    s.offset = 3600;
    // In order: site, title, alias, whether the segment has a source, and its error text. An empty
    // error text is reported as "Connected"; otherwise the text itself becomes the status.
    s.segments[0] = { var ("S1"), var ("Front Gate"), var (1), true, "" };
    s.segments[1] = { var ("S1"), var ("Car Park"), var (2), true, "Connection timeout" };
    const auto status = buildTileStatus (s);
    EXPECT_EQ (keysOf (status).joinIntoString (","),
               "displayMode,displayAct,displayVmd,displayVsd,displayTxtInImg,displayTimedateOverlays,append,state,resolution,timeline,"
               "timeline_offset,ThermopileMax,ThermopileMin,SmokeExclude,SmokeSelected,SmokeEroded,SmokeOverlay,Thermopile,segment_details");
    const auto* details = status["segment_details"].getArray();
    ASSERT_NE (details, nullptr);
    // The list has one entry for every segment of the 36-way layout, not just for the two that
    // were filled.
    EXPECT_EQ (details->size(), 36);
    EXPECT_EQ ((*details)[0]["status"], var ("Connected"));
    EXPECT_EQ ((*details)[1]["status"], var ("Connection timeout"));
    EXPECT_FALSE ((*details)[2].hasProperty ("status")) << "a segment without a source has no status";
    EXPECT_EQ (keysOf ((*details)[0]).joinIntoString (","), "site_id,title,alias_camera_num,status");
}

//==============================================================================
TEST (TileMessages, RouterTakesTheFirstTestThatMatches)
{
    struct Case
    {
        const char* message;
        Route route;
    };
    // A message of the view's own origin is recognised first, even if its type and pid look like a
    // reply. With the latest request at 7, P#7 is current and P#6 is stale, while PX#7 belongs to
    // another tile because the part before the # must match completely. DisplayOptions from the
    // main content is routed by origin, and the same type without an origin by type.
    const Case cases[] = {
        { R"({"type": "SiteDatabase_Response", "origin": "StreamVideo", "pid": "P"})", Route::ownMessage },
        { R"({"type": "PluginModeChange", "origin": "MainContentComponent"})", Route::pluginModeChange },
        { R"({"type": "SelectionChange", "origin": "MainContentComponent"})", Route::selectionChange },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "P"})", Route::siteDatabaseReply },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "ignore"})", Route::siteDatabaseReply },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "P#7"})", Route::siteDatabaseReply },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "P#6"})", Route::staleReply },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "Q"})", Route::unhandled },
        { R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "pid": "PX#7"})", Route::unhandled },
        { R"({"type": "ControlModeChange", "origin": "MainContentComponent"})", Route::controlModeChange },
        { R"({"type": "TimelineBarControlModeChange"})", Route::controlModeChange },
        { R"({"type": "Status"})", Route::status },
        { R"({"type": "DisplayOptions", "origin": "MainContentComponent"})", Route::fromMainContent },
        { R"({"type": "ConnectionStatus", "origin": "MonitorMainContentComponent"})", Route::fromMainContent },
        { R"({"type": "ScriptChange", "origin": "MainContentComponent"})", Route::fromMainContent },
        { R"({"type": "ConnectionStatus", "origin": "Script"})", Route::connectionStatus },
        { R"({"type": "DisplayOptions"})", Route::displayOptions },
        { R"({"type": "ScriptChange"})", Route::scriptChange },
        { R"({"type": "SomethingElse"})", Route::unhandled },
        { R"(not json at all)", Route::unhandled },
        { R"([1, 2, 3])", Route::unhandled },
        { R"({"type": 17, "origin": ["StreamVideo"]})", Route::unhandled },
    };
    for (const auto& c : cases)
        EXPECT_EQ (routeMessage (parse (c.message), "P", 7), c.route) << c.message;
}

TEST (TileMessages, ReplyTagsTellTheLatestRequestFromEarlierOnes)
{
    struct Case
    {
        const char* replyPid;
        ReplyMatch expected;
    };
    // The latest request is number 12. A bare id and "ignore" count as current. Only a whole,
    // readable number after the # can make a reply stale: no digits, trailing letters or a number
    // too large for an int make it another tile's reply.
    const Case cases[] = {
        { "ignore", ReplyMatch::current }, { "TILE", ReplyMatch::current },    { "TILE#12", ReplyMatch::current },
        { "TILE#11", ReplyMatch::stale },  { "TILE#0", ReplyMatch::stale },    { "TILE#", ReplyMatch::otherTile },
        { "TILE#1x", ReplyMatch::otherTile }, { "TILE#99999999999", ReplyMatch::otherTile }, { "OTHER#12", ReplyMatch::otherTile },
        { "TIL", ReplyMatch::otherTile },  { "", ReplyMatch::otherTile },
    };
    for (const auto& c : cases)
        EXPECT_EQ (matchReplyPid (c.replyPid, "TILE", 12), c.expected) << c.replyPid;

    EXPECT_EQ (taggedPid ("TILE", 12), juce::String ("TILE#12"));
    // This test looks only at the id and not at the number, so the old reply TILE#3 passes here
    // and is sorted out later by matchReplyPid().
    EXPECT_TRUE (isReplyForTile ("TILE#3", "TILE")) << "the host passes every reply of its view on";
    EXPECT_TRUE (isReplyForTile ("TILE", "TILE"));
    EXPECT_TRUE (isReplyForTile ("ignore", "TILE"));
    EXPECT_FALSE (isReplyForTile ("TILEX", "TILE"));
}

TEST (TileMessages, SelectionsAndReplies)
{
    struct Case
    {
        const char* message;
        SelectionAction action;
    };
    // Clicking and dragging a camera lead to the same action, as do playlist and event selections.
    // A group request is forwarded only for one particular origin, and an action that is not a
    // text selects nothing.
    const Case selections[] = {
        { R"({"action": "disconnect"})", SelectionAction::disconnect },
        { R"({"action": "cameraSelect"})", SelectionAction::cameraSelect },
        { R"({"action": "cameraDrag"})", SelectionAction::cameraSelect },
        { R"({"action": "cameraCustomSelect"})", SelectionAction::cameraCustomSelect },
        { R"({"action": "playlist_select"})", SelectionAction::timeSelect },
        { R"({"action": "event_select"})", SelectionAction::timeSelect },
        { R"({"action": "get_camera_group", "origin": "KavroHD"})", SelectionAction::forwardGroupRequest },
        { R"({"action": "get_camera_group", "origin": "Other"})", SelectionAction::none },
        { R"({"action": 5})", SelectionAction::none },
    };
    for (const auto& c : selections)
        EXPECT_EQ (classifySelection (parse (c.message)), c.action) << c.message;

    struct Disconnect
    {
        const char* message;
        bool active, applies;
    };
    // Without selected_only each segment is disconnected. With it, the flag has to agree with
    // whether the segment is active: true reaches the active one and leaves the others, and false
    // leaves the active one alone.
    const Disconnect disconnects[] = {
        { R"({"action": "disconnect"})", false, true },
        { R"({"action": "disconnect", "selected_only": true})", true, true },
        { R"({"action": "disconnect", "selected_only": true})", false, false },
        { R"({"action": "disconnect", "selected_only": false})", true, false },
        { R"({"action": "disconnect", "selected_only": "false"})", false, true },
    };
    for (const auto& c : disconnects)
        EXPECT_EQ (disconnectApplies (parse (c.message), c.active), c.applies) << c.message << " active " << c.active;

    // A list and a group of cameras are handled alike. An action without a handler is reported as
    // ignored.
    const std::pair<const char*, ReplyAction> replies[] = {
        { "get_camera", ReplyAction::camera },     { "get_camera_list", ReplyAction::cameraGroup },
        { "get_camera_group", ReplyAction::cameraGroup }, { "download", ReplyAction::download },
        { "retrieve", ReplyAction::retrieve },     { "ptz_goto_position", ReplyAction::ptzGotoPosition },
        { "server_add", ReplyAction::ignored },
    };
    for (const auto& [action, expected] : replies)
        EXPECT_EQ (classifyReply (object ({ { "action", action } })), expected) << action;

    EXPECT_EQ (replyCameras (parse (R"({"data": {"cameraList": []}})")), nullptr);
    EXPECT_EQ (replyCameras (parse (R"({"data": {"cameraList": {"a": 1}}})")), nullptr);
    EXPECT_EQ (replyCameras (parse (R"({"data": "text"})")), nullptr);
    EXPECT_EQ (replyCameras (parse (R"({})")), nullptr);
    // Only the list itself is checked, not its entries: a list holding just a null is returned, so
    // whoever walks it must expect entries that are not objects.
    ASSERT_NE (replyCameras (parse (R"({"data": {"cameraList": [null]}})")), nullptr);
}

// Unlike loading a state, where an absent displayAct switches the overlay off, a message changes
// only the options whose keys it carries.
TEST (TileMessages, DisplayOptionsChangeOnlyWhatTheyCarry)
{
    TileOptions o;
    o.displayAct = true;
    o.append = "&a";
    // The result tells whether the message carried any option; the type key alone does not count.
    EXPECT_FALSE (applyDisplayOptions (parse (R"({"type": "DisplayOptions"})"), o));
    EXPECT_TRUE (o.displayAct);
    EXPECT_EQ (o.append, juce::String ("&a"));

    // The thermopile limits have other key names here than in the stored state. They go through
    // the same tolerant conversion: the text "-50" becomes -50 and 9e99 is held to the largest
    // int. A 0 switches the labels off.
    EXPECT_TRUE (applyDisplayOptions (parse (R"({"displayAct": false, "displayVsd": true, "thermopile_fc_enabled": 2,
        "thermopile_fc_low_limit": "-50", "thermopile_fc_high_limit": 9e99, "append": "&b", "displayTimedateOverlays": 0})"), o));
    EXPECT_FALSE (o.displayAct);
    EXPECT_TRUE (o.displayVsd);
    EXPECT_FALSE (o.displayTimedateOverlays);
    EXPECT_EQ (o.thermopile, 2);
    EXPECT_EQ (o.thermopileLow, -50);
    EXPECT_EQ (o.thermopileHigh, std::numeric_limits<int>::max());
    EXPECT_EQ (o.append, juce::String ("&b"));
}

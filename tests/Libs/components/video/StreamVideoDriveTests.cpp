// The video view driven as an operator drives it, in a window under the X display: presses,
// double clicks, drags, wheel turns and the soft keys' PTZ keys, presets of both kinds, the
// controls' transport, time, resolution, audio and event commands, the pop-up menu's items and
// the property page, each checked at the sources and in the requests the view sends up.
#include "DriveTestSupport.h"
#include <StreamVideoEdit.h>

using namespace tiletest;
using juce::var;

namespace
{
// Builds an event for handlers that are called directly, without the window. The one point serves
// both as the position and as the mouse-down position, with one click and no drag flagged, so a
// handler that needs the start of a drag must have kept it from an earlier press.
juce::MouseEvent eventAt (juce::Component& c, int x, int y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Builds the message that the playback controls send. There are two actions: the outer one says
// what kind of message it is, "change" by default, while an "action" inside param names the button
// pressed. The numeric type inside param selects the group of commands, for example 0 for
// transport and 5 for events.
juce::var control (int type, std::initializer_list<std::pair<const char*, juce::var>> param, const char* action = "change")
{
    auto p = object ({ { "type", type } });
    // The pairs are set after the type, so a pair named "type" would replace the number given as
    // the first argument.
    for (const auto& [k, v] : param)
        p.getDynamicObject()->setProperty (k, v);
    return object ({ { "type", "ControlModeChange" }, { "origin", "PlaybackControlComponent" }, { "action", action }, { "param", p } });
}

// The camera numbers run one ahead of the segment indexes: segment 0 shows camera 1 and segment 3
// shows camera 4. The tests that use this grid rely on that offset.
juce::Array<juce::var> fourCameras()
{
    return { camera ("S1", "c1", 1), camera ("S1", "c2", 2), camera ("S1", "c3", 3), camera ("S1", "c4", 4) };
}
}

//==============================================================================
TEST_F (DriveTest, PressesChooseAndDropTheActiveSegmentOfAGrid)
{
    // Layout 1 is the 2 x 2 grid. The view is 640 x 480, so each cell is 320 x 240 and the point
    // (500, 400) falls in column 1, row 1, which is segment 1 * 2 + 1 = 3.
    showCameras (1, fourCameras());
    PointerWindow window (*view);

    window.click ({ 500, 400 });
    ASSERT_TRUE (flushMessages());
    EXPECT_EQ (view->getActiveSegment(), 3);
    auto selection = host.last ("SiteDatabase", "set_camera_selection");
    EXPECT_EQ (selection["id"].toString(), "S1");
    EXPECT_EQ ((int) selection["camera_alias"], 4);

    // The same segment again deselects it and selects the site without a camera.
    window.click ({ 500, 400 });
    EXPECT_EQ (view->getActiveSegment(), -1);
    EXPECT_EQ ((int) host.last ("SiteDatabase", "set_camera_selection")["camera_alias"], 0);

    // A host that is neither selected nor locked lets no press change the segment.
    window.noSelect = true;
    host.clear();
    window.click ({ 100, 100 });
    EXPECT_EQ (view->getActiveSegment(), -1);

    // A press below the view's bottom edge does nothing at all.
    host.clear();
    // The event goes straight to the handler because y = 481 lies outside a view 480 pixels high,
    // where a press through the window would not reach it.
    view->mouseDown (eventAt (*view, 100, 481), false);
    EXPECT_EQ (view->getActiveSegment(), -1);
    EXPECT_TRUE (host.all().isEmpty());
}

// The double click swaps two segment entries rather than copying one, and the second double click
// swaps them back. This is why both ends of the swap are checked each time.
TEST_F (DriveTest, DoubleClickShowsOneSegmentFullAndBack)
{
    juce::Array<juce::var> nine;
    // The temporary string behind toRawUTF8 lives only until the end of the full expression, so
    // the pointer may be used during the call to camera but not kept after it.
    for (int i = 1; i <= 9; ++i)
        nine.add (camera ("S1", ("c" + juce::String (i)).toRawUTF8(), i));
    showCameras (3, nine);
    PointerWindow window (*view);

    // Segment 5 of the 3 x 3 grid: column 2, row 1.
    window.doubleClick ({ 500, 200 });
    // A cell is 640 / 3 = 213 wide and 480 / 3 = 160 high, so (500, 200) is column 2, row 1:
    // segment 1 * 3 + 2 = 5, which showed camera 6. Layout 0 is the single picture.
    EXPECT_EQ (view->getLayoutMode(), 0);
    EXPECT_EQ ((int) view->getSegmentEntry (0)["alias_camera_num"], 6);
    // Camera 1 is parked in the entry that camera 6 left, so no camera is lost while one picture
    // fills the view.
    EXPECT_EQ ((int) view->getSegmentEntry (5)["alias_camera_num"], 1);
    // The layout to go back to is remembered here; the next double click depends on it.
    EXPECT_EQ (view->getPreviousLayoutMode(), 3);

    window.doubleClick ({ 100, 100 });
    EXPECT_EQ (view->getLayoutMode(), 3);
    EXPECT_EQ ((int) view->getSegmentEntry (0)["alias_camera_num"], 1);
    EXPECT_EQ ((int) view->getSegmentEntry (5)["alias_camera_num"], 6);

    // After any other layout change a double click in the single picture does nothing.
    view->setLayoutMode (0, false);
    window.doubleClick ({ 100, 100 });
    EXPECT_EQ (view->getLayoutMode(), 0);
}

// The rectangle is written to the tile variable "SelectedRect" as left, top, width and height, in
// percent of the picture and not of the view, so the black bars of a letter-boxed picture do not
// count.
TEST_F (DriveTest, ShiftDragReportsTheRectangleInPercentOfThePicture)
{
    showCameras (0, { camera ("S1", "c1", 1) });
    view->setInteractive (true);
    drive->source (0)->showPicture (1, 640, 360);   // letter-boxed: the picture is 0, 60, 640, 360
    PointerWindow window (*view);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    struct Case
    {
        juce::Point<int> from, to;
        const char* expected;
    };
    // The second case worked through: left is 160 / 640 = 25 %, top is (150 - 60) / 360 = 25 %,
    // width is 320 / 640 = 50 % and height is 180 / 360 = 50 %. The third drags the other way and
    // must give the same corners. In the fourth, y = 470 is below the picture's edge at 420, so
    // width and height become zero.
    const Case cases[] = {
        { { 0, 60 }, { 640, 420 }, "0.00,0.00,100.00,100.00" },
        { { 160, 150 }, { 480, 330 }, "25.00,25.00,50.00,50.00" },
        { { 480, 330 }, { 160, 150 }, "25.00,25.00,50.00,50.00" },
        // Leaving the picture reports the press point alone.
        { { 320, 240 }, { 320, 470 }, "50.00,50.00,0.00,0.00" },
    };
    for (const auto& c : cases)
    {
        window.drag (c.from, c.to, shift);
        EXPECT_EQ (view->getTileVariables()->getVariableValue ("SelectedRect").toString(), c.expected) << c.from.toString();
        EXPECT_TRUE (view->getDragRectangle().isEmpty()) << "the rectangle ends with the release";
    }
    // While dragging, a locked view shows the rectangle.
    window.press ({ 100, 100 }, shift);
    // This event carries neither the shift key nor the press point, so both the kind of drag and
    // its start come from what the view stored at the press. The size is 200 - 100 by 150 - 100.
    // The button is not released first, since a release empties the rectangle.
    view->mouseDrag (eventAt (*view, 200, 150));
    EXPECT_EQ (view->getDragRectangle(), (tile::Rect { 100, 100, 100, 50 }));
}

// The commands give their positions in percent. No picture size has been reported here, so the
// picture counts as the whole view and the centre (320, 240) is 50, 50.
TEST_F (DriveTest, PointAndGoReachesALivePtzCameraOnly)
{
    showCameras (0, { ptzCamera ("c1", 1) });
    view->setInteractive (true);
    PointerWindow window (*view);
    auto* source = drive->source (0);
    // If this segment used the digital zoom, the clicks below would act on the electronic view and
    // the test would fail for a reason unrelated to pointing, so it is checked first.
    ASSERT_FALSE (view->usesDigitalZoom (0)) << json (view->getSegmentEntry (0)) << view->getPlaybackState();

    window.click ({ 320, 240 });
    EXPECT_EQ (source->callsTo ("pointAndGo"), juce::StringArray ("pointAndGo(50,50)")) << source->calls().joinIntoString (" ") << drive->created();

    // A 2 x 2 drag is a click; a larger one a box.
    source->clearCalls();
    window.drag ({ 320, 240 }, { 322, 242 });
    EXPECT_EQ (source->callsTo ("pointAndGo"), juce::StringArray ("pointAndGo(50,50)"));
    source->clearCalls();
    // The box is sent as two corners, not as a corner and a size: 160 / 640 = 25, 120 / 480 = 25,
    // 480 / 640 = 75 and 360 / 480 = 75. Shift drags report a width and height instead.
    window.drag ({ 160, 120 }, { 480, 360 });
    // callsTo matches the beginning of a call, so "pointAndGo" finds the box form as well. The
    // count of zero for recorded video below therefore rules out both forms.
    EXPECT_EQ (source->callsTo ("pointAndGo"), juce::StringArray ("pointAndGoBox(25,25,75,75)"));

    // Recorded video is zoomed, not steered.
    deliver (control (0, { { "action", "Play" } }));
    source->clearCalls();
    window.click ({ 320, 240 });
    window.drag ({ 160, 120 }, { 480, 360 });
    EXPECT_EQ (source->count ("pointAndGo"), 0);
}

// A double click moves the camera and its source to segment 0. Sources are looked up by the order
// of their creation, so the fourth camera is still source 3 after the swap, and commands for
// segment 0 must arrive there.
TEST_F (DriveTest, AfterADoubleClickPointAndGoSteersTheCameraShown)
{
    showCameras (1, { ptzCamera ("c1", 1), ptzCamera ("c2", 2), ptzCamera ("c3", 3), ptzCamera ("c4", 4) });
    // Creation order equals segment order only if exactly one source was made for each camera; the
    // indexes used below depend on it.
    ASSERT_EQ (drive->created(), 4);
    // The fourth camera's picture is wider: letter-boxed at (0, 60, 640, 360) when it fills the view.
    drive->source (3)->showPicture (4, 640, 360);
    view->setInteractive (true);
    PointerWindow window (*view);
    window.doubleClick ({ 480, 360 });
    ASSERT_EQ (view->getLayoutMode(), 0);
    ASSERT_EQ ((int) view->getSegmentEntry (0)["alias_camera_num"], 4);
    // Whatever the double click itself caused is dropped, so that only the following click and
    // drag are counted.
    for (int i = 0; i < 4; ++i)
        drive->source (i)->clearCalls();

    // The y value tells the two scales apart: in the picture it is (96 - 60) / 360 = 10 %, while
    // in the whole view it would be 96 / 480 = 20 %.
    window.click ({ 320, 96 });
    EXPECT_EQ (drive->source (3)->callsTo ("pointAndGo"), juce::StringArray ("pointAndGo(50,10)")) << "in percent of the picture shown";
    // In the picture's own scale, 150 becomes (150 - 60) / 360 = 25 % and 330 becomes (330 - 60) /
    // 360 = 75 %.
    window.drag ({ 160, 150 }, { 480, 330 });
    EXPECT_EQ (drive->source (3)->callsTo ("pointAndGoBox"), juce::StringArray ("pointAndGoBox(25,25,75,75)"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (drive->source (i)->count ("pointAndGo"), 0) << "camera " << i + 1 << " is not shown";
}

// A wheel turn becomes one electronic move at the source and one "ptz_store_position" request to
// the site database, so that the position shown is known outside the view.
TEST_F (DriveTest, WheelZoomsElectronicallyAndReportsTheView)
{
    showCameras (0, { camera ("S1", "c1", 1) });
    PointerWindow window (*view);
    auto* source = drive->source (0);

    window.wheel ({ 320, 240 }, 0.5f);
    window.wheel ({ 320, 240 }, 0.0f);   // no delta: the last command again
    window.wheel ({ 320, 240 }, -0.5f);
    // The arguments are the camera number, the segment, the command and the speed. Command 9 zooms
    // in and 10 zooms out, and the wheel sends speed 0. The turn without a delta repeats the 9
    // before it.
    EXPECT_EQ (source->callsTo ("moveDigitalPtz"),
               (juce::StringArray { "moveDigitalPtz(1,0,9,0)", "moveDigitalPtz(1,0,9,0)", "moveDigitalPtz(1,0,10,0)" }));
    // The turn with no delta also repeats its command, so it is reported too: three turns, three
    // requests.
    const auto stores = requests ("ptz_store_position");
    ASSERT_EQ (stores.size(), 3);
    // The comparison is of text, so the order of the keys and the form of the numbers count: 0.0
    // and 0 are different here. Preset 0 with "save" false marks the present view rather than a
    // numbered preset.
    EXPECT_EQ (json (stores[0]["param"]), R"({"type": "ptz", "action": "store", "preset": 0, "x": 0.0, "y": 0.0, "z": 1.0, "save": false})");
    EXPECT_EQ (stores[0]["id"].toString(), "S1");
    EXPECT_EQ ((int) stores[0]["camera_alias"], 1);
    EXPECT_EQ (stores[0]["pid"].toString(), "TILE1");
    EXPECT_TRUE (view->getSegmentEntry (0)["ptz"].isObject());

    // A PTZ camera's wheel belongs to nobody in the single picture.
    host.clear();
    source->clearCalls();
    showCameras (0, { ptzCamera ("c9", 9) });
    window.wheel ({ 320, 240 }, 0.5f);
    // Showing another camera may make a new source and destroy the old one, so every index is
    // looked at and a null entry is skipped.
    for (int i = 0; i < drive->created(); ++i)
    {
        if (auto* s = drive->source (i))
        {
            EXPECT_EQ (s->count ("moveDigitalPtz"), 0);
        }
    }
}

// The corner square takes the press before segment selection sees it. Its edge is 640 - 40 = 600,
// so x = 599 is an ordinary click and x = 600 is a reset.
TEST_F (DriveTest, ZoomedPictureResetsAtItsTopRightCorner)
{
    showCameras (1, fourCameras());
    auto* source = drive->source (3);
    // The zoom is kept per camera number and segment, so both must be given as the view uses them.
    source->setDigitalZoom (4, 3, 2.0f);   // segment 3 shows camera 4
    PointerWindow window (*view);

    // One pixel left of the 40 x 40 square of cell 3 (320, 240, 320, 240): nothing.
    window.click ({ 599, 250 });
    EXPECT_FLOAT_EQ (source->getDigitalZoom (4, 3), 2.0f);
    EXPECT_TRUE (requests ("ptz_store_position").isEmpty());

    // The ordinary click above chose segment 3 and sent a selection. Both are cleared, so that a
    // selection request seen below could only have come from the second press.
    view->setActiveSegment (-1);
    host.clear();
    window.click ({ 600, 250 });
    EXPECT_FLOAT_EQ (source->getDigitalZoom (4, 3), 1.0f);
    // The reset is reported just like a zoom step, with z back at 1.0 and the number of the camera
    // in the clicked cell, although no segment is active.
    const auto stores = requests ("ptz_store_position");
    ASSERT_EQ (stores.size(), 1);
    EXPECT_EQ ((int) stores[0]["camera_alias"], 4);
    EXPECT_EQ (json (stores[0]["param"]), R"({"type": "ptz", "action": "store", "preset": 0, "x": 0.0, "y": 0.0, "z": 1.0, "save": false})");
    EXPECT_TRUE (requests ("set_camera_selection").isEmpty()) << "the press was taken by the reset";
}

// An electronic move has no camera motor to keep it going, so the view repeats the command from
// its timer while the key is held.
TEST_F (DriveTest, HeldZoomKeyRepeatsOnTheTimerUntilReleased)
{
    // The single picture: its moves act on segment 0 though no segment is active.
    showCameras (0, { camera ("S1", "c1", 1) });
    auto* source = drive->source (0);
    // The second argument is 1 for a key that goes down and 0 for its release; the third is the
    // speed, which arrives as the last argument of each move.
    view->sendPtzState ("zoomIn", 1, 5);
    EXPECT_EQ (view->getElectronicPtzCommand(), 9);
    // Waiting for three moves proves the repetition, as the press alone could account for one.
    ASSERT_TRUE (pumpUntil ([&] { return source->count ("moveDigitalPtz(1,0,9,5)") >= 3; }));
    EXPECT_GE (requests ("ptz_store_position").size(), 3);

    view->sendPtzState ("zoomIn", 0, 5);
    EXPECT_EQ (view->getElectronicPtzCommand(), 0);
    // The release clears the command at once, but the timer may stop only afterwards, so the test
    // waits for that before it counts the moves.
    ASSERT_TRUE (pumpUntil ([&] { return ! view->isTimerRunning(); }));
    const int moves = source->count ("moveDigitalPtz");
    // Pending messages are run so that a late tick would show up as an extra move in the next
    // check.
    ASSERT_TRUE (flushMessages());
    EXPECT_EQ (source->count ("moveDigitalPtz"), moves);

    // A held move stops by itself once the camera has gone.
    view->sendPtzMovement (3, 4);
    ASSERT_TRUE (pumpUntil ([&] { return source->count ("moveDigitalPtz(1,0,3,4)") >= 1; }));
    // No release is sent before the camera goes. The timer has to notice by itself that the
    // segment is empty. The test asks only the view from here on, as the source may have been
    // destroyed.
    deliver (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "disconnect" } }));
    ASSERT_TRUE (pumpUntil ([&] { return ! view->isTimerRunning(); }));
}

// The same view calls have two targets. A camera with telemetry gets them as telemetry calls, once
// for each call and without the timer; other cameras are moved electronically inside their
// picture.
TEST_F (DriveTest, PtzCommandsGoToTelemetryOrTheElectronicView)
{
    showCameras (0, { ptzCamera ("c1", 1) });
    auto* source = drive->source (0);

    view->sendPtzMovement (3, 7);
    view->sendPtzMovement (0, 0);
    view->sendPtzState ("zoomIn", 1, 15);
    view->sendPtzState ("zoomIn", 0, 15);
    // Segment -1 leaves the choice to the view, which takes the one picture here. The store goes
    // to the camera, while the segment's entry keeps the number with zeros for x, y and z.
    view->processPresetCommand (object ({ { "type", 3 }, { "group", "presets" }, { "action", "store" }, { "preset", 5 } }), -1);
    EXPECT_EQ (json (view->getSegmentEntry (0)["ptz"]), R"({"preset": 5, "x": 0, "y": 0, "z": 0})");
    view->processPresetCommand (object ({ { "type", 3 }, { "group", "presets" }, { "action", "goto" }, { "preset", 0 } }), -1);
    EXPECT_EQ ((int) view->getSegmentEntry (0)["ptz"]["preset"], 0) << "a goto 0 still sets the segment's position";
    view->processPresetCommand (object ({ { "type", 3 }, { "group", "hashcmd" }, { "preset", 2 } }), -1);
    // The calls are compared in order. The move (0,0) is passed on, as it is what stops the
    // camera. The aux flag is the reverse of the key state: a press sends 0 and a release 1. The
    // goto to preset 0 is absent, because it changes the entry without reaching the camera.
    EXPECT_EQ (source->calls(), (juce::StringArray { "telemetryMove(3,7)", "telemetryMove(0,0)", "telemetryAux(zoomIn,0)",
                                                      "telemetryAux(zoomIn,1)", "telemetryPreset(store,5)", "telemetrySwitch(2)" }));
    EXPECT_FALSE (view->isTimerRunning());

    // In a grid, hash commands do nothing, and nothing goes while no segment is active.
    showCameras (1, { ptzCamera ("c1", 1), ptzCamera ("c2", 2) });
    // Sources are made in segment order, so the last one created belongs to segment 1.
    auto* grid = drive->source (drive->created() - 1);
    view->sendPtzMovement (1, 3);
    view->setActiveSegment (1);
    view->processPresetCommand (object ({ { "type", 3 }, { "group", "hashcmd" }, { "preset", 2 } }), -1);
    view->sendPtzMovement (1, 3);
    // Only the second of the two equal moves arrived: the first was sent while no segment was
    // active, and the hash command between them was dropped because this is a grid.
    EXPECT_EQ (grid->calls(), juce::StringArray ("telemetryMove(1,3)"));

    // OSD and manual focus cameras: the pointer goes to telemetry only while their mode is on.
    auto osdCamera = camera ("S1", "c7", 7);
    // Telemetry alone does not make the pointer steer this camera. It also needs the mode that
    // item 20 switches, and the toggle returns the new state: true when it goes on, false when it
    // goes off.
    osdCamera.getDynamicObject()->setProperty ("telemetry", true);
    osdCamera.getDynamicObject()->setProperty ("coax_osd", true);
    showCameras (0, { osdCamera });
    EXPECT_TRUE (view->usesDigitalZoom (0));
    EXPECT_TRUE (view->applyDisplayToggle (20));
    EXPECT_FALSE (view->usesDigitalZoom (0));
    EXPECT_FALSE (view->applyDisplayToggle (20));
}

//==============================================================================
TEST_F (DriveTest, ElectronicPresetsGoThroughTheSiteDatabase)
{
    showCameras (0, { camera ("S1", "c1", 1) });
    auto* source = drive->source (0);
    source->setDigitalZoom (1, 0, 2.0f);
    source->setDigitalPanX (1, 0, 0.25f);

    view->sendPresetCommand ("store", 3, -1);
    auto store = host.last ("SiteDatabase", "ptz_store_position");
    // A numbered store takes the zoom and pan from the source at that moment. Unlike the report of
    // the present view, it has no "save" key.
    EXPECT_EQ (json (store["param"]), R"({"type": "ptz", "action": "store", "preset": 3, "x": 0.25, "y": 0.0, "z": 2.0})");
    EXPECT_EQ ((int) view->getSegmentEntry (0)["ptz"]["preset"], 3);

    host.clear();
    // Only store and goto have a counterpart for electronic presets; a clear sends nothing at all.
    view->sendPresetCommand ("clear", 3, -1);
    EXPECT_TRUE (host.all().isEmpty());

    view->sendPresetCommand ("goto", 4, -1);
    const auto gotoRequest = host.last ("SiteDatabase", "ptz_goto_position");
    // A goto only asks. The position is held by the site database, so the picture does not move
    // until the reply arrives, and "pid" is what lets the reply find this tile again.
    EXPECT_EQ (json (gotoRequest), R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "ptz_goto_position", "id": "S1", "camera_alias": 1, "preset": 4, "pid": "TILE1"})");

    // The reply moves the view there; a pan beyond what the zoom can show is held to it.
    source->clearCalls();
    host.clear();
    deliver (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "ptz_goto_position" },
                       { "pid", "TILE1" }, { "data", object ({ { "x", 0.1 }, { "y", -0.2 }, { "z", 1.5 } }) } }));
    // The zoom is set first, since the pan that can be shown depends on it. The x of 0.1 fits at
    // zoom 1.5 and passes unchanged; the y of -0.2 is below the lowest value and becomes 0.
    EXPECT_EQ (source->calls(), (juce::StringArray { "setDigitalZoom(1,0,1.5)", "setDigitalPanX(1,0,0.1)", "setDigitalPanY(1,0,0)" }));
    store = host.last ("SiteDatabase", "ptz_store_position");
    // The view reached is reported as preset 0, not as the preset 4 that was asked for, so the
    // report does not take that preset's place.
    EXPECT_EQ ((int) store["param"]["preset"], 0);
    EXPECT_FALSE ((bool) store["param"]["save"]);
    EXPECT_FLOAT_EQ ((float) store["param"]["z"], 1.5f);

    // A reply without data, or for another tile, changes nothing.
    source->clearCalls();
    deliver (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "ptz_goto_position" }, { "pid", "TILE1" } }));
    deliver (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "ptz_goto_position" },
                       { "pid", "OTHER" }, { "data", object ({ { "x", 0.1 }, { "y", 0.1 }, { "z", 3.0 } }) } }));
    EXPECT_TRUE (source->calls().isEmpty());
}

// The camera list can carry a position for each camera. A camera with telemetry is sent to its
// preset; a plain one has its electronic view set instead.
TEST_F (DriveTest, ConnectingACameraGoesToItsStoredPreset)
{
    auto ptz = ptzCamera ("c1", 1);
    ptz.getDynamicObject()->setProperty ("ptz", object ({ { "preset", 4 } }));
    auto plain = camera ("S1", "c2", 2);
    plain.getDynamicObject()->setProperty ("ptz", object ({ { "preset", 4 } }));
    // The grid must be in place before the list is answered, or the second camera would have no
    // segment to be connected in.
    view->setLayoutMode (1, false);
    selectAndAnswer ("get_camera_list", array ({ ptz, plain }));
    EXPECT_EQ (drive->source (0)->count ("telemetryPreset(goto,4)"), 1);
    EXPECT_EQ (drive->source (1)->count ("telemetryPreset"), 0);
    // A stored position that is only a preset number leaves the picture whole, not zoomed to nothing.
    EXPECT_EQ (drive->source (1)->callsTo ("setDigitalZoom"), juce::StringArray ("setDigitalZoom(2,1,1)"));
    // The stored object has no z, and a missing value reads as 0 when it is converted to a number.
    // The view must take that as the whole picture, which is zoom 1.
    EXPECT_FLOAT_EQ (drive->source (1)->getDigitalZoom (2, 1), 1.0f);
}

// Several segments are connected from one answer and none is active, so every preset must be tied
// to the segment it belongs to and not to the active or the first one.
TEST_F (DriveTest, EachSegmentsPresetsStayWithItsOwnCamera)
{
    auto first = ptzCamera ("c1", 1);
    first.getDynamicObject()->setProperty ("ptz", object ({ { "preset", 4 } }));
    auto second = ptzCamera ("c2", 2);
    second.getDynamicObject()->setProperty ("ptz", object ({ { "preset", 7 } }));
    view->setLayoutMode (1, false);
    selectAndAnswer ("get_camera_list", array ({ first, second, camera ("S1", "c3", 3), camera ("S1", "c4", 4) }));
    ASSERT_EQ (drive->created(), 4);
    EXPECT_EQ (drive->source (0)->callsTo ("telemetryPreset"), juce::StringArray ("telemetryPreset(goto,4)"));
    EXPECT_EQ (drive->source (1)->callsTo ("telemetryPreset"), juce::StringArray ("telemetryPreset(goto,7)"));
    EXPECT_EQ ((int) view->getSegmentEntry (0)["ptz"]["preset"], 4) << "the second camera's preset is not written into the first's entry";
    EXPECT_EQ ((int) view->getSegmentEntry (1)["ptz"]["preset"], 7);

    // An electronic preset of a segment that is not the active one: asked for and applied there.
    ASSERT_EQ (view->getActiveSegment(), -1);
    host.clear();
    // The third argument names the segment, so the request goes out for camera 3 although no
    // segment is active.
    view->sendPresetCommand ("goto", 5, 2);
    const auto asked = host.last ("SiteDatabase", "ptz_goto_position");
    EXPECT_EQ ((int) asked["camera_alias"], 3);
    for (int i = 0; i < 4; ++i)
        drive->source (i)->clearCalls();
    // The reply carries the tile but neither a segment nor a camera number. The view must remember
    // which segment asked, or the position would land in segment 0.
    deliver (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "ptz_goto_position" },
                       { "pid", "TILE1" }, { "data", object ({ { "x", 0.0 }, { "y", 0.0 }, { "z", 2.0 } }) } }));
    EXPECT_EQ (drive->source (2)->callsTo ("setDigitalZoom"), juce::StringArray ("setDigitalZoom(3,2,2)"));
    // The shorter text covers the zoom and both pans together.
    EXPECT_EQ (drive->source (0)->count ("setDigital"), 0);
    EXPECT_FLOAT_EQ ((float) view->getSegmentEntry (2)["ptz"]["z"], 2.0f);
    EXPECT_EQ ((int) view->getSegmentEntry (0)["ptz"]["preset"], 4);
    const auto stored = host.last ("SiteDatabase", "ptz_store_position");
    EXPECT_EQ ((int) stored["camera_alias"], 3) << "the view reached is recorded for that camera";
}

//==============================================================================
TEST_F (DriveTest, TransportFollowsTheTimeLock)
{
    showCameras (1, fourCameras());
    for (int i = 0; i < 4; ++i)
        drive->source (i)->clearCalls();

    // Locked (the default): every source; "Rwnd" asks each for its next speed every time.
    deliver (control (0, { { "action", "Rwnd" } }));
    deliver (control (0, { { "action", "Rwnd" } }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (drive->source (i)->count ("rewind("), 2) << i;
    // The state is the text of the last transport action, so it can be compared with the button's
    // name.
    EXPECT_EQ (view->getPlaybackState(), "Rwnd");

    // A resumed wind names its speed (a step from 2 to 256): every source winds at it and keeps
    // it as its speed; any other number is the next step again.
    for (int i = 0; i < 4; ++i)
        drive->source (i)->clearCalls();
    deliver (control (0, { { "action", "FFwd" }, { "speed", 16 } }));
    // 3 is not one of the doubling steps, so it is ignored as a speed: the rewind still runs, but
    // setRewindSpeed must not be called.
    deliver (control (0, { { "action", "Rwnd" }, { "speed", 3 } }));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (drive->source (i)->callsTo ("setFastForwardSpeed"), juce::StringArray ("setFastForwardSpeed(16)")) << i;
        // The call has more than one argument and only the speed matters here, so the text is cut
        // at the first comma before it is compared.
        EXPECT_EQ (drive->source (i)->callsTo ("fastForward").joinIntoString (" ").upToFirstOccurrenceOf (",", false, false), "fastForward(16") << i;
        EXPECT_TRUE (drive->source (i)->callsTo ("setRewindSpeed").isEmpty()) << i;
    }

    // Unlocked with an active segment: only that one. Without one: all again.
    deliver (control (1, { { "timelock", 0 } }, "statechange"));
    // Type 1 with the outer action "statechange" only sets the lock. With the default "change",
    // the same type is a jump in time, as used later in this test.
    EXPECT_EQ (view->getTimeLock(), 0);
    view->setActiveSegment (2);
    for (int i = 0; i < 4; ++i)
        drive->source (i)->clearCalls();
    deliver (control (0, { { "action", "Pause" } }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (drive->source (i)->count ("pause"), i == 2 ? 1 : 0) << i;
    view->setActiveSegment (-1);
    deliver (control (0, { { "action", "FAdv" } }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (drive->source (i)->count ("frameAdvance"), 1) << i;

    // "Play" takes every locked source to the tile's timeline, not only the first.
    view->setActiveTile (true);
    // A source reports its picture time through a status message, and the view of the active tile
    // takes it as the tile's timeline. The other three sources report nothing, so the time they
    // are played from must come from the tile.
    drive->source (0)->report (object ({ { "type", "Status" }, { "timeline", 1700000042 }, { "offset", 0 }, { "sstate", "Pause" } }));
    // The report is handled through the message loop. A "Play" delivered before it got through
    // would find no timeline.
    ASSERT_TRUE (pumpUntil ([&] { return ! host.of ("Status").isEmpty(); }));
    deliver (control (0, { { "action", "Play" } }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (drive->source (i)->callsTo ("play"), juce::StringArray ("play(1700000042)")) << i;

    // Goto: the utc when given, else the local time; with its own time lock.
    deliver (control (1, { { "utc", 1700000000 }, { "timelock", 1 } }));
    // This message names no lock, yet the call ends in 1: the lock set by the message before it
    // stays in force.
    deliver (control (1, { { "localtime", 1600000000 } }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (drive->source (i)->callsTo ("goto"), (juce::StringArray { "gotoUtc(1700000000,1)", "gotoTime(1600000000,1)" })) << i;
}

// The limit applies to recorded video only, so the 16-way layout survives the connection and is
// reduced at the first "Play".
TEST_F (DriveTest, PlayGotoAndTheReplayLimit)
{
    juce::Array<juce::var> sixteen;
    for (int i = 1; i <= 16; ++i)
        sixteen.add (camera ("S1", ("c" + juce::String (i)).toRawUTF8(), i));
    showCameras (5, sixteen, { { "max_replay_multiway_segs", 4 } });
    EXPECT_EQ (view->getLayoutMode(), 5);
    auto* first = drive->source (0);
    // The active source's picture time becomes the tile's timeline.
    view->setActiveTile (true);
    first->report (object ({ { "type", "Status" }, { "timeline", 1700000123 }, { "offset", 0 }, { "sstate", "Live" } }));
    // The timeline must have reached the view before "Play" uses it, and the status passed upwards
    // is the sign that it has.
    ASSERT_TRUE (pumpUntil ([&] { return ! host.of ("Status").isEmpty(); }));
    first->clearCalls();

    deliver (control (0, { { "action", "Play" } }));
    EXPECT_EQ (view->getLayoutMode(), 1) << "a 16-way tile with a replay limit of 4 becomes Quad";
    EXPECT_EQ (first->callsTo ("play"), juce::StringArray ("play(1700000123)"));
    // A device already playing is asked to play on, not to jump to the timeline.
    deliver (control (0, { { "action", "Play" } }));
    deliver (control (0, { { "action", "GotoUTC" } }));
    // The first play starts from live and carries the timeline; the second finds the device
    // already playing and carries 0, which means no jump.
    EXPECT_EQ (first->callsTo ("play"), (juce::StringArray { "play(1700000123)", "play(0)" }));
    EXPECT_EQ (first->callsTo ("gotoUtc"), juce::StringArray ("gotoUtc(1700000123,1)")) << "utc 0 takes the tile's timeline";
    deliver (control (0, { { "action", "Live" } }));
    EXPECT_EQ (first->count ("live"), 1);
    EXPECT_EQ (view->getPlaybackState(), "Live");
}

TEST_F (DriveTest, ResolutionAndAudioChannel)
{
    showCameras (1, fourCameras());
    deliver (control (2, { { "action", "btnLo" } }));
    EXPECT_EQ (view->getResolution(), "lo");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (drive->source (i)->callsTo ("setResolution"), juce::StringArray ("setResolution(lo)"));
    view->setActiveSegment (1);
    // The time lock still has its default here, yet only the active segment changes. Resolution
    // and audio follow the active segment and go to all sources only when there is none, as the
    // "btnLo" above does.
    deliver (control (2, { { "action", "btnMed" } }));
    // For type 4 the inner "action" is a number, the audio channel itself, and not a button name.
    deliver (control (4, { { "action", 2 } }));
    EXPECT_EQ (drive->source (1)->callsTo ("setResolution").joinIntoString (" "), "setResolution(lo) setResolution(med)");
    EXPECT_EQ (drive->source (0)->callsTo ("setResolution").size(), 1);
    EXPECT_EQ (drive->source (1)->callsTo ("setAudioChannel"), juce::StringArray ("setAudioChannel(2)"));
    EXPECT_EQ (drive->source (0)->count ("setAudioChannel"), 0);
}

// Paging works from the earliest and latest times of the list last received: "prev" continues
// before the earliest and "next" after the latest. Until a list has arrived both are -1.
TEST_F (DriveTest, EventListsPageThirtyAtATime)
{
    showCameras (0, { camera ("S1", "c1", 1) });
    auto* source = drive->source (0);
    view->setActiveTile (true);

    deliver (control (5, { { "action", "next" } }));
    deliver (control (5, { { "action", "retrieve" }, { "time", 1700000000 }, { "offset", 60 }, { "almmask", "0000000F" },
                           { "genmask", "00000000000000FF" } }));
    // The source's list update sets the bounds the paging continues from.
    source->report (object ({ { "type", "EventsChange" }, { "action", "listupdate" }, { "earliesttime", 1699990000 },
                              { "latesttime", 1700001000 } }));
    ASSERT_TRUE (pumpUntil ([&] { return ! host.of ("EventsChange", "listupdate").isEmpty(); }));
    deliver (control (5, { { "action", "prev" } }));
    deliver (control (5, { { "action", "next" } }));

    // The requests are in the order sent: the "next" without bounds, the retrieve with its time
    // and masks, then "prev" and "next" with the new bounds.
    const auto events = source->eventRequests();
    ASSERT_EQ (events.size(), 4);
    EXPECT_EQ (json (events[0]), R"({"cgitype": "events", "direction": 1, "eventNumberOfEvents": 30, "eventLatestTime": -1, "eventEarliestTime": -1})");
    EXPECT_EQ (json (events[1]),
               R"({"cgitype": "events", "eventTime": 1700000000, "eventOffset": 60, "direction": 0, "eventNumberOfEvents": 30, "eventLatestTime": -1, "eventEarliestTime": -1, "almmask": "0000000F", "genmask": "00000000000000FF"})");
    EXPECT_EQ ((int) events[2]["eventEarliestTime"], 1699990000);
    EXPECT_EQ ((int) events[3]["eventLatestTime"], 1700001000);

    // Before any picture time was reported the control sends 0: the events up to now.
    const auto before = juce::Time::currentTimeMillis() / 1000;
    // The current time is read before and after the command, because the clock may move on to the
    // next second in between; any value within the two is right.
    deliver (control (5, { { "action", "retrieve" }, { "time", 0 }, { "offset", 3600 } }));
    const auto after = juce::Time::currentTimeMillis() / 1000;
    ASSERT_EQ (source->eventRequests().size(), 5);
    const auto asked = (juce::int64) source->eventRequests()[4]["eventTime"];
    EXPECT_TRUE (asked >= before && asked <= after) << asked << " not in " << before << ".." << after;

    // A filtered search and a download ask the site database for the site's details instead.
    host.clear();
    deliver (control (5, { { "action", "retrieve" }, { "filtered", true }, { "time", 5 }, { "offset", 6 } }));
    deliver (control (5, { { "action", "download" }, { "time", 7 }, { "offset", 8 } }));
    // The request repeats the control's time and offset and adds the site, tile and camera, so
    // that the reply can be matched to this tile.
    EXPECT_EQ (json (host.last ("SiteDatabase", "retrieve")),
               R"({"type": "SiteDatabase", "action": "retrieve", "origin": "StreamVideo", "id": "S1", "pid": "TILE1", "time": 5, "offset": 6, "camera_alias": 1})");
    EXPECT_EQ ((int) host.last ("SiteDatabase", "download")["time"], 7);
    // The count is still 5, so neither command reached the source as a direct event request.
    EXPECT_EQ (source->eventRequests().size(), 5);

    // Recorded files have no event list to page through.
    showCameras (0, { camera ("S1", "r1", 1) }, { { "servtype", 1 } });
    auto* replay = drive->source (drive->created() - 1);
    // The test for an empty list means something only if this really is the source for recorded
    // files, so its kind is checked first.
    ASSERT_EQ (replay->getName(), "vcr");
    deliver (control (5, { { "action", "retrieve" }, { "time", 5 } }));
    deliver (control (5, { { "action", "next" } }));
    EXPECT_TRUE (replay->eventRequests().isEmpty());
}

TEST_F (DriveTest, SearchAndDownloadRepliesOpenTheirDialogs)
{
    showCameras (0, { camera ("S1", "c1", 1) });
    std::atomic<int> searches { 0 }, downloads { 0 };
    VideoObject* searched = nullptr;
    // The makers belong to the class, not to this view, and their lambdas refer to local
    // variables. They are therefore set back to empty before the test returns.
    StreamVideo::setEventSearchDialogMaker ([&] (VideoObject* s, const juce::var& reply) {
        ++searches;
        searched = s;
        EXPECT_EQ ((int) reply["time"], 5);
        auto c = std::make_unique<juce::Component>();
        c->setSize (200, 100);
        return c;
    });
    StreamVideo::setDownloadDialogMaker ([&] (VideoObject*, const juce::var&) {
        ++downloads;
        auto c = std::make_unique<juce::Component>();
        c->setSize (200, 100);
        return c;
    });
    // Finds an open window by its exact title among all top-level windows of the process, and
    // returns null when there is none, which is also how the test sees that a dialog has closed.
    auto windowTitled = [] (const juce::String& title) -> juce::TopLevelWindow* {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w != nullptr && w->getName() == title)
                return w;
        return nullptr;
    };
    for (const char* action : { "retrieve", "download" })
        deliver (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", action }, { "pid", "TILE1" },
                           { "time", 5 }, { "data", object ({ { "site_id", "S1" } }) } }));
    // The dialogs open through the message loop, so both are waited for, and only then are the
    // makers' counters read.
    ASSERT_TRUE (pumpUntil ([&] { return windowTitled ("Event Search") != nullptr && windowTitled ("Select Download Time & Date") != nullptr; }));
    EXPECT_EQ (searches.load(), 1);
    EXPECT_EQ (downloads.load(), 1);
    EXPECT_EQ (searched, drive->source (0));
    for (auto* title : { "Event Search", "Select Download Time & Date" })
        if (auto* w = dynamic_cast<juce::DialogWindow*> (windowTitled (title)))
        {
            EXPECT_FALSE (w->isResizable());
            EXPECT_TRUE (w->isUsingNativeTitleBar());
        }
    // Leaving the modal state closes the window later, when messages are run; the last wait of the
    // test is for this one.
    windowTitled ("Select Download Time & Date")->exitModalState (0);

    // The search works on its source: when another camera takes the segment the dialog goes
    // before the source does.
    showCameras (0, { camera ("S1", "c2", 2) });
    ASSERT_TRUE (pumpUntil ([&] { return drive->source (0) == nullptr; }));
    // Nothing is pumped between the end of the source and this check. A dialog closed only
    // afterwards would still be found here, holding a pointer to a source that is gone.
    EXPECT_EQ (windowTitled ("Event Search"), nullptr);
    StreamVideo::setEventSearchDialogMaker ({});
    StreamVideo::setDownloadDialogMaker ({});
    ASSERT_TRUE (pumpUntil ([&] { return windowTitled ("Select Download Time & Date") == nullptr; }));
}

//==============================================================================
TEST_F (DriveTest, MenuItemsFollowTheLayoutAndTheCamera)
{
    // Turns the menu into one line of text: number and title for each item, " *" after a ticked
    // one and "-" for a separator. A wrong order, a missing item or a wrong tick then shows in a
    // single comparison.
    auto items = [this] {
        // The host's own items come first.
        juce::PopupMenu menu;
        menu.addItem (99, "Host");
        view->showContextMenu (menu);
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                out.add ("-");
            else
                out.add (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : ""));
        }
        // Drops the host's own entry, which is first because the view appends to the menu it is
        // given.
        out.remove (0);
        return out.joinIntoString ("|");
    };
    EXPECT_EQ (items(), "18 Reset EZoom|10 Display Overlay *|11 Display Activity|12 Display VMD|13 Display Analytics|"
                        "15 Display TextInImage|16 Display Map Arrows");
    view->setLayoutMode (1, false);
    // In the 2 x 2 grid only the overlay switch is left of the display items, and in the 3 x 3
    // grid below that goes too. "Reset EZoom" stays in each layout tried.
    EXPECT_EQ (items(), "18 Reset EZoom|10 Display Overlay *");
    view->applyEditSettings ("preserve", true);
    EXPECT_EQ (items(), "-|19 Update Stored Connections|-|18 Reset EZoom|10 Display Overlay *");
    view->setLayoutMode (3, false);
    EXPECT_EQ (items(), "-|19 Update Stored Connections|-|18 Reset EZoom");

    view->applyEditSettings ("preserve", false);
    // With both features present only the OSD item is offered. Manual focus appears only for a
    // camera that has no OSD, as the next camera shows.
    auto both = camera ("S1", "c1", 1);
    both.getDynamicObject()->setProperty ("coax_osd", true);
    both.getDynamicObject()->setProperty ("remote_focus", true);
    showCameras (0, { both });
    EXPECT_TRUE (items().endsWith ("|-|20 OSD Menu"));
    auto focus = camera ("S1", "c2", 2);
    focus.getDynamicObject()->setProperty ("remote_focus", true);
    showCameras (0, { focus });
    view->applyDisplayToggle (21);
    EXPECT_TRUE (items().endsWith ("|-|21 Manual Focus(zoom) *"));
}

// Both ways to switch an option are paired here: applyDisplayToggle returns the new value, and
// toggleDisplayOption must undo it. Each option is back at its first value when the loop goes on.
TEST_F (DriveTest, EveryMenuItemChangesItsOption)
{
    showCameras (0, { camera ("S1", "c1", 1) });
    struct Case
    {
        int code;
        std::function<bool()> flag;
    };
    const Case cases[] = {
        { 10, [this] { return view->getOptions().displayTimedateOverlays; } },
        { 11, [this] { return view->getOptions().displayAct; } },
        { 12, [this] { return view->getOptions().displayVmd; } },
        { 13, [this] { return view->getOptions().displayVsd; } },
        { 15, [this] { return view->getOptions().displayTxtInImg; } },
        { 16, [this] { return view->getOptions().displayCameraDirectionArrows; } },
        { 18, [this] { return view->getOptions().resetEZoom; } },
        { 20, [this] { return view->isOsdMode(); } },
        { 21, [this] { return view->isManualFocusMode(); } },
    };
    for (const auto& c : cases)
    {
        const bool before = c.flag();
        EXPECT_EQ (view->applyDisplayToggle (c.code), ! before) << c.code;
        EXPECT_EQ (c.flag(), ! before) << c.code;
        view->toggleDisplayOption (c.code);
        EXPECT_EQ (c.flag(), before) << c.code << " twice restores it";
    }
    // The options are what the layout keeps.
    view->applyDisplayToggle (12);
    // A var made from a new DynamicObject holds a reference to it, so the properties that
    // saveState adds can be read back from the same variable.
    auto saved = var (new juce::DynamicObject());
    view->saveState (saved);
    EXPECT_TRUE ((bool) saved["displayVmd"]) << json (saved);

    // 19 stores the connections and tells the layout; 14 is no item.
    const auto before = json (view->getOptions().savedConnectionDetails);
    host.clear();
    view->toggleDisplayOption (19);
    EXPECT_EQ (host.of ("LayoutChanged").size(), 1);
    // The saved details are searched as text for the site that is connected now, which proves that
    // item 19 took them from the live segments.
    EXPECT_TRUE (json (view->getOptions().savedConnectionDetails).contains ("\"site_id\": \"S1\""));
    EXPECT_NE (json (view->getOptions().savedConnectionDetails), before);
    // The whole saved state is compared before and after, so a change to any saved option by the
    // unused code 14 would be noticed.
    auto all = var (new juce::DynamicObject());
    view->saveState (all);
    view->toggleDisplayOption (14);
    auto again = var (new juce::DynamicObject());
    view->saveState (again);
    EXPECT_EQ (json (again), json (all));
}

//==============================================================================
TEST_F (DriveTest, PropertyPageSendsItsSettingsToTheView)
{
    showCameras (0, { camera ("S1", "c1", 1) });
    auto* source = drive->source (0);
    auto* page = dynamic_cast<StreamVideoEdit*> (view->getEditor());
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->getWidth(), 300);
    EXPECT_EQ (page->getHeight(), 380);
    page->resized();
    EXPECT_EQ (page->getOverlayGroup().getBounds(), juce::Rectangle<int> (0, 162, 300, 192));
    EXPECT_EQ (page->getMaximumSlider().getBounds(), juce::Rectangle<int> (16, 306, 268, 24));

    EXPECT_EQ ((int) view->fillEditSettings ("ThermopileMax"), 0) << "no \"tMax\" variable yet";

    // A slider at 25 degrees sends 250 tenths; the view keeps 25 in "tMin".
    source->clearCalls();
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // results can be checked without running the message loop.
    page->getMinimumSlider().setValue (25.0, juce::sendNotificationSync);
    EXPECT_EQ (view->getTileVariables()->getVariableValue ("tMin").toString(), "25");
    EXPECT_EQ ((int) view->fillEditSettings ("ThermopileMin"), 250);
    EXPECT_EQ (view->getOptions().thermopileLow, 250);
    // The limits travel as a pair, so moving the lower slider sends the upper limit of 300 along
    // with it.
    EXPECT_EQ (source->callsTo ("setThermopileLimits").strings.getLast(), "setThermopileLimits(250,300)");

    // Stored 255 tenths shows 26 whole degrees and is saved as 260.
    page->loadSettings (object ({ { "ThermopileMin", 255 }, { "ThermopileMax", 400 }, { "Thermopile", 7 }, { "ScaldraOverlays", false },
                                  { "append", "&x=1" }, { "SmokeEroded", true } }));
    // 255 tenths is 25.5 degrees, which a slider with whole steps shows as 26. Loading and saving
    // a page unchanged can therefore alter a stored limit by up to half a degree.
    EXPECT_DOUBLE_EQ (page->getMinimumSlider().getValue(), 26.0);
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE (page->getThermopileButton (k).getToggleState()) << "no button has the value 7";
    EXPECT_FALSE (page->getOverlayGroup().isEnabled());
    EXPECT_FALSE (page->getSmokeToggle (2).isEnabled());
    EXPECT_FALSE (page->getMinimumSlider().isEnabled());
    page->saveSettings();
    EXPECT_EQ ((int) view->fillEditSettings ("ThermopileMin"), 260);
    EXPECT_EQ ((int) view->fillEditSettings ("ThermopileMax"), 400);
    // The loaded value 7 matched none of the three buttons, so none is on, and saving in that
    // state writes 0.
    EXPECT_EQ ((int) view->fillEditSettings ("Thermopile"), 0);
    EXPECT_TRUE ((bool) view->fillEditSettings ("SmokeEroded")) << "disabled controls are still saved";
    EXPECT_EQ (view->fillEditSettings ("append").toString(), "&x=1");

    // Overlay controls send at once; the overlays toggle only enables them.
    page->getOverlaysToggle().triggerClick();
    // triggerClick only posts the click, so its effect has to be waited for.
    ASSERT_TRUE (pumpUntil ([&] { return page->getOverlayGroup().isEnabled(); }));
    // The switch has changed the page but not yet the view, which learns of it when the page is
    // saved.
    EXPECT_FALSE ((bool) view->fillEditSettings ("ScaldraOverlays"));
    source->clearCalls();
    page->getThermopileButton (2).triggerClick();
    page->getSmokeToggle (3).triggerClick();
    // The two clicks were posted in this order, so once the smoke setting has arrived the
    // thermopile button has been handled too.
    ASSERT_TRUE (pumpUntil ([&] { return (int) view->fillEditSettings ("SmokeOverlay") == 1; }));
    EXPECT_EQ ((int) view->fillEditSettings ("Thermopile"), 2);
    EXPECT_TRUE (source->callsTo ("setMaskOverlayMode").contains ("setMaskOverlayMode(2)"));
    EXPECT_EQ (source->callsTo ("setSmokeOverlayMode").strings.getLast(), "setSmokeOverlayMode(1)");

    // The page fills itself from the view, also through the view's properties.
    view->setProperty ("append", "&res=cif");
    // Reads the view's present values into the controls, the opposite direction to saveSettings.
    page->setSettings();
    EXPECT_EQ (page->getAppendEditor().getText(), "&res=cif");
    // An unknown property name gives an empty value rather than an error.
    EXPECT_EQ (view->getProperty ("nothing"), var());
}

// Pointer input and PTZ of the video view: segment choice, double click, electronic zoom by
// wheel and keys on the view's 50 ms timer, point and go by click and drag, the rectangle
// report, map arrows, the camera's telemetry, presets of both kinds, and the text-in-image
// items of the picture stream.
#include "StreamVideo.h"
#include <Utilities.h>
#include "CrashLog.h"
#include "Logging.h"
#include "SysVarStoreVer2.h"
#include "TileOverlays.h"
#include "TilePointer.h"

namespace
{
bool hasValue (const juce::var& v) { return ! v.isVoid() && ! v.isUndefined(); }

int intOf (const juce::var& v) { return tile::toInt (v); }

// The returned var owns the object by reference counting, so nobody deletes it. Copies of the var
// share the object: a property set through one copy shows in all of them.
juce::var newObject (std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : items)
        o->setProperty (key, value);
    return juce::var (o);
}

// A property that is present but void counts as missing, and so does any key asked of something
// that is not an object.
bool has (const juce::var& object, const juce::Identifier& key)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key) && hasValue (o->getProperty (key));
}
}

//==============================================================================
bool StreamVideo::usesDigitalZoom (int segment) const
{
    // An index out of range counts as digital zoom, so callers that test this before driving the
    // camera send it nothing.
    if (segment < 0 || segment >= tile::maxSegments)
        return true;
    return tile::usesDigitalZoom (playbackState == "Live", segmentControl (segment), osdMode.load(), manualFocusMode.load());
}

// The single picture is segment 0's. The tile may hold other sources too (after a double click
// the grid's other cameras wait for the way back), so the first of the list need not be the
// camera shown.
tile::Rect StreamVideo::singlePictureRect()
{
    auto* first = sourceOfSegment (0);
    // Without a camera the idle picture's size stands in, so clicks are still measured against
    // what is on screen.
    if (first == nullptr)
        return tile::pointerPictureRect (getWidth(), getHeight(), idlePicture.getWidth(), idlePicture.getHeight(), 0, 0);
    const int camera = intOf (entries[0]["alias_camera_num"]);
    return tile::pointerPictureRect (getWidth(), getHeight(), first->getWidth (camera), first->getHeight (camera),
                                     first->getWidthAspect (camera), first->getHeightAspect (camera));
}

// Describes the view as it is now, in the form storePresetPosition takes. Preset 0 stands for the
// current position and not a numbered one. A fisheye camera gives its own zoom and angles and
// never gets the "save" mark.
juce::var StreamVideo::currentViewPosition (VideoObject& s, int camera, int view, bool markUnsaved)
{
    auto position = newObject ({ { "preset", 0 } });
    auto* o = position.getDynamicObject();
    if (s.getFisheyeMode (camera) != 0)
    {
        o->setProperty ("z", s.getFishZoom (camera, view));
        o->setProperty ("x", s.getFishPanH (camera, view));
        o->setProperty ("y", s.getFishPanV (camera, view));
    }
    else
    {
        o->setProperty ("z", s.getDigitalZoom (camera, view));
        o->setProperty ("x", s.getDigitalPanX (camera, view));
        o->setProperty ("y", s.getDigitalPanY (camera, view));
        if (markUnsaved)
            o->setProperty ("save", false);
    }
    return position;
}

//==============================================================================
void StreamVideo::mouseDown (const juce::MouseEvent& e, bool noSelect)
{
    try
    {
        if (e.y > getHeight())
            return;
        const int mode = layoutMode.load();
        const int seg = tile::segmentAtPoint (mode, getWidth(), getHeight(), e.x, e.y);
        // Shift starts the rectangle report. The press counts as consumed, so mouseUp does not
        // steer the camera, while boxSelect lets mouseDrag go on in spite of that.
        if (e.mods.isShiftDown())
        {
            pressConsumed = true;
            boxSelect = true;
        }
        // Tested before the selection changes, so resetting the zoom leaves the active segment as
        // it was.
        if (usesDigitalZoom (seg) && resetZoomAtCorner (e.x, e.y))
        {
            pressConsumed = true;
            return;
        }
        if (mode != 0 || noSelect)
            pressConsumed = true;
        // Clears the last drag. mouseUp goes by these sizes to tell a click from a box, so old
        // values would turn a click into a box.
        dragX = dragY = dragW = dragH = 0;
        pressX = juce::roundToInt (e.mouseDownPosition.x);
        pressY = juce::roundToInt (e.mouseDownPosition.y);

        // The first click on a grid segment makes it active and selects its camera. A click on the
        // segment already active falls through to the code below, which deselects it and reports
        // camera 0.
        if (mode != 0 && ! noSelect && seg != activeSegment.load())
        {
            activeSegment = seg;
            const auto entry = entries[(size_t) seg];
            setCameraSelection (entry["site_id"].toString(), intOf (entry["alias_camera_num"]), 0);
            repaintRequest = true;
            return;
        }
        activeSegment = -1;
        repaintRequest = true;
        const auto first = entries[0];
        if (mode == 0 && displayCameraDirectionArrows.load())
        {
            setCameraSelection (first["site_id"].toString(), intOf (first["alias_camera_num"]), 0);
            if (auto* s = sourceOfSegment (0))
            {
                // A nonzero answer is the camera the arrow under the pointer leads to; zero means
                // that no arrow was hit.
                const int target = s->getHotspots (intOf (first["alias_camera_num"]), e.x, e.y);
                if (target != 0)
                    sendCameraSelect (first["site_id"].toString(), target, 0, getTimeVal(), -1);
            }
        }
        else
        {
            setCameraSelection (first["site_id"].toString(), 0, 0);
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::mouseDown")
}

// Returns true only if a zoom was really reset, which mouseDown takes as the whole meaning of the
// click. The single picture is segment 0, so no segment is looked up by position there. A camera
// that is not zoomed gives false, and its corner behaves like the rest of the picture.
bool StreamVideo::resetZoomAtCorner (int x, int y)
{
    const int mode = layoutMode.load();
    const int seg = mode == 0 ? 0 : tile::segmentAtPoint (mode, getWidth(), getHeight(), x, y);
    auto* s = sourceOfSegment (seg);
    if (s == nullptr)
        return false;
    const int camera = intOf (entries[(size_t) seg]["alias_camera_num"]);
    if (s->getDigitalZoom (camera, seg) <= 1.0f)
        return false;
    if (! tile::inZoomResetCorner (tile::segmentCell (mode, getWidth(), getHeight(), seg), x, y))
        return false;
    s->setDigitalZoom (camera, seg, 1.0f);
    // The position handed on has its pans at zero too and is marked as not to be saved.
    storePresetPosition (newObject ({ { "preset", 0 }, { "z", 1.0 }, { "x", 0.0 }, { "y", 0.0 }, { "save", false } }), seg);
    repaintRequest = true;
    return true;
}

void StreamVideo::mouseDrag (const juce::MouseEvent& e)
{
    if (layoutMode.load() != 0 || ! locked || e.y > getHeight())
        return;
    // A consumed press draws no rectangle, except when it was consumed for the rectangle report.
    if (pressConsumed && ! boxSelect)
        return;
    const auto r = tile::dragRectangle (pressX, pressY, juce::roundToInt (e.position.x), juce::roundToInt (e.position.y), getWidth(),
                                        getHeight());
    dragX = r.x;
    dragY = r.y;
    dragW = r.w;
    dragH = r.h;
    repaintRequest = true;
}

void StreamVideo::mouseUp (const juce::MouseEvent& e)
{
    try
    {
        // Steers the camera only for a press that nothing else has used, without the right button,
        // in the single picture and with a live source present.
        if (! pressConsumed && ! e.mods.isRightButtonDown() && layoutMode.load() == 0 && ! liveSources().empty())
        {
            // Up to 2 pixels of movement still count as a click: 2 x 1 is a point, 3 x 0 is a box.
            if (dragW.load() > 2 || dragH.load() > 2)
                processPointAndGoBox();
            else
                processPointAndGo (e);
        }
        if (boxSelect)
        {
            processDrawBox (e);
            boxSelect = false;
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::mouseUp")
    pressConsumed = false;
    // Stands after the catch, so the state is cleared even when a handler throws. It must also
    // follow processPointAndGoBox and processDrawBox, which both read the rectangle.
    dragX = dragY = dragW = dragH = 0;
    repaintRequest = true;
}

// Turns the click into a position relative to the picture shown, so the size of the view does not
// matter to the camera. The position is logged even when digital zoom is in force and nothing is
// sent.
void StreamVideo::processPointAndGo (const juce::MouseEvent& e)
{
    try
    {
        const auto percent = tile::pointAndGoPercent (singlePictureRect(), e.x, e.y);
        if (! percent)
            return;
        logPrintf ("%ld %ld", (long) (*percent)[0], (long) (*percent)[1]);
        if (! usesDigitalZoom (0))
            if (auto* s = sourceOfSegment (0))
                s->pointAndGo ((*percent)[0], (*percent)[1]);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::processPointAndGo")
}

void StreamVideo::processPointAndGoBox()
{
    try
    {
        // Takes the rectangle left by mouseDrag, measured against the same picture area as a
        // single click.
        const auto percent = tile::pointAndGoBoxPercent (singlePictureRect(), getDragRectangle());
        if (! percent)
            return;
        const auto& p = *percent;
        logPrintf ("%ld %ld - %ld %ld", (long) p[0], (long) p[1], (long) p[2], (long) p[3]);
        if (! usesDigitalZoom (0))
            if (auto* s = sourceOfSegment (0))
                s->pointAndGoBox (p[0], p[1], p[2], p[3]);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::processPointAndGoBox")
}

void StreamVideo::processDrawBox (const juce::MouseEvent&)
{
    try
    {
        // The variable keeps its previous value when the drag yields no text.
        if (const auto text = tile::selectedRectText (singlePictureRect(), getDragRectangle(), pressX, pressY))
            tileVariables->setVariable ("SelectedRect", *text);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::processDrawBox")
}

void StreamVideo::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int mode = layoutMode.load();
    const int seg = tile::segmentAtPoint (mode, getWidth(), getHeight(), e.x, e.y);
    // Entry and source change places under one lock, so painting never sees a camera's entry
    // beside another camera's source.
    auto swapWithFirst = [this] (int other) {
        const std::lock_guard<std::mutex> guard (stateLock);
        std::swap (entries[0], entries[(size_t) other]);
        std::swap (segmentSources[0], segmentSources[(size_t) other]);
    };
    if (mode != 0)
    {
        // Double-clicking segment 2 of a grid swaps segments 0 and 2 and shows the single picture.
        // The next double click brings the layout back and swaps the same pair again, which
        // restores the order.
        doubleClickedSegment = seg;
        swapWithFirst (seg);
        previousLayoutMode = mode;
        storeLayoutMode (0);
    }
    else if (previousLayoutMode != 8)
    {
        storeLayoutMode (previousLayoutMode);
        previousLayoutMode = 8;
        swapWithFirst (doubleClickedSegment);
    }
    else
        return;
    // The entries have moved under the active segment: it would now name another camera (in the
    // full view one out of sight). As after a click in the single picture, none is active, and
    // the PTZ, preset, drop and event commands act on segment 0, the camera shown.
    activeSegment = -1;
    repaintRequest = true;
}

void StreamVideo::mouseMove (const juce::MouseEvent& e)
{
    try
    {
        // Arrows exist in the single picture only. While the pointer is over one,
        // drawDirectionArrows paints them more opaque.
        if (layoutMode.load() == 0 && displayCameraDirectionArrows.load())
            if (auto* s = sourceOfSegment (0))
                if (s->getHotspots (intOf (entries[0]["alias_camera_num"]), e.x, e.y) != 0)
                {
                    pointerOverArrow = true;
                    repaintRequest = true;
                    return;
                }
        pointerOverArrow = false;
    }
    BT_CATCH_AND_REPORT ("StreamVideo::mouseMove")
}

void StreamVideo::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    try
    {
        pressX = juce::roundToInt (e.position.x);
        pressY = juce::roundToInt (e.position.y);
        int seg = 0;
        // The single picture zooms segment 0. Otherwise the wheel acts on the active segment, and
        // only if that one has an entry and uses digital zoom.
        if (! (layoutMode.load() == 0 && hasValue (entries[0]) && usesDigitalZoom (0)))
        {
            seg = activeSegment.load();
            if (seg < 0 || ! usesDigitalZoom (seg) || ! hasValue (entries[(size_t) seg]))
                return;
        }
        const auto entry = entries[(size_t) seg];
        auto* s = findVideoObject (entry, false);
        if (s == nullptr)
            return;
        // Turning down gives 10 and turning up 9, the same codes processZoomMovement uses for
        // zooming out and in. Each wheel event makes one step here, without the timer.
        if (wheel.deltaY < 0)
            ptzCommand = 10;
        else if (wheel.deltaY > 0)
            ptzCommand = 9;
        const int camera = intOf (entry["alias_camera_num"]);
        s->moveDigitalPtz (camera, seg, ptzCommand, (int) ptzSpeed);
        if (ptzCommand == 0)
            return;
        const auto position = currentViewPosition (*s, camera, seg, true);
        if (auto* o = entry.getDynamicObject())
        {
            // The entry is a copy of the var but shares its object with the table that painting
            // reads, hence the lock. It is released before storePresetPosition, which calls out of
            // the view.
            const std::lock_guard<std::mutex> guard (stateLock);
            o->setProperty ("ptz", position);
        }
        storePresetPosition (position, seg);
        repaintRequest = true;
    }
    BT_CATCH_AND_REPORT ("StreamVideo::mouseWheelMove")
}

//==============================================================================
void StreamVideo::sendPtzState (const juce::String& action, int flag, int speed)
{
    // The state is reversed: a held key is sent as 0 and a released one as 1. For "zoomIn", flag 1
    // gives state 0 and starts the zoom; flag 0 gives state 1 and stops it.
    const bool pressed = flag != 0;
    processPresetCommand (newObject ({ { "type", 3 }, { "group", "aux" }, { "action", action }, { "state", pressed ? 0 : 1 },
                                       { "speed", speed } }),
                          -1);
}

void StreamVideo::sendPtzMovement (int movement, int speed)
{
    processPresetCommand (newObject ({ { "type", 3 }, { "group", "movement" }, { "speed", speed }, { "action", movement } }), -1);
}

// The one way in for movement, aux and preset commands. It picks the segment, then either moves
// the picture inside the view or sends telemetry to the camera, never both.
void StreamVideo::processPresetCommand (const juce::var& command, int segment)
{
    try
    {
        const auto actionText = command["action"].toString();
        const int actionNumber = intOf (command["action"]);
        const int speed = intOf (command["speed"]);
        const auto group = command["group"].toString();
        // The state may come as a number or as the text "true".
        const bool state = intOf (command["state"]) != 0 || command["state"].toString() == "true";
        const int preset = intOf (command["preset"]);
        const int mode = layoutMode.load();
        // Meant for the active segment while none is: nothing to act on.
        if (segment < 0 && mode != 0 && activeSegment.load() < 0)
            return;
        // A negative segment means the active one, or segment 0 in the single picture. Too high an
        // index is held to the last segment.
        const int seg = segment >= 0 ? juce::jmin (segment, tile::maxSegments - 1) : juce::jmax (activeSegment.load(), 0);
        const auto entry = entries[(size_t) seg];
        auto* s = findVideoObject (entry, false);
        if (s == nullptr)
            return;
        const int camera = intOf (entry["alias_camera_num"]);

        // A fisheye camera is always moved inside the view. On this path every group other than
        // presets goes to processZoomMovement, which knows movement and aux.
        if (usesDigitalZoom (seg) || s->getFisheyeMode (camera) != 0)
        {
            if (group == "presets")
                processDigitalPreset (actionText, preset, seg);
            else
                processZoomMovement (group, actionText, state, speed);
            return;
        }
        if (group == "movement")
            s->telemetryMove (actionNumber, speed);
        else if (group == "aux")
            s->telemetryAux (actionText, state ? 1 : 0);
        else if (group == "presets")
        {
            // The segment the command is for: a camera connected to another segment than the
            // active one goes to its own stored preset, and that segment's entry keeps it.
            if (actionText == "goto" || actionText == "store")
                setSegmentPtz (newObject ({ { "preset", preset } }), seg);
            // Preset 0 stands for the current position, so it is noted in the entry but not sent
            // to the camera.
            if (preset != 0)
                s->telemetryPreset (actionText, preset);
        }
        else if (group == "hashcmd" && mode == 0)
            s->telemetrySwitch (preset);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::processPresetCommand")
}

// Only notes the command and its speed; timerCallback makes the moves, one every 50 ms, until the
// command becomes 0. For aux, "zoomIn" with state false gives 9, and the same action with state
// true gives 0.
void StreamVideo::processZoomMovement (const juce::String& group, const juce::String& action, bool state, int speed)
{
    ptzSpeed = (float) speed;
    if (group == "movement")
        ptzCommand = leadingInt(action);
    else if (group == "aux")
        ptzCommand = action == "zoomIn" && ! state ? 9 : action == "zoomOut" && ! state ? 10 : 0;
    // Started for command 0 as well: the next tick sees the 0 and stops the timer.
    startTimer (50);
}

void StreamVideo::timerCallback()
{
    try
    {
        // The single picture has no active segment: its moves act on segment 0.
        const int seg = layoutMode.load() == 0 ? 0 : activeSegment.load();
        // Without an active segment the entry is void, which ends in the stop below and avoids
        // indexing the table with -1.
        const auto entry = seg >= 0 ? entries[(size_t) seg] : juce::var();
        auto* s = hasValue (entry) ? findVideoObject (entry, false) : nullptr;
        // Nothing left to move: the camera went or the segment was deselected.
        if (s == nullptr)
        {
            stopTimer();
            return;
        }
        const int camera = intOf (entry["alias_camera_num"]);
        if (ptzCommand == 0)
        {
            stopTimer();
        }
        else
        {
            // Every tick notes the new position in the entry and passes it on, so both are up to
            // date whenever the key is released.
            s->moveDigitalPtz (camera, seg, ptzCommand, (int) ptzSpeed);
            const auto position = currentViewPosition (*s, camera, seg, true);
            if (auto* o = entry.getDynamicObject())
            {
                const std::lock_guard<std::mutex> guard (stateLock);
                o->setProperty ("ptz", position);
            }
            storePresetPosition (position, seg);
        }
        repaintRequest = true;
    }
    BT_CATCH_AND_REPORT ("StreamVideo::timerCallback")
}

//==============================================================================
void StreamVideo::sendPresetCommand (const juce::String& action, int preset, int segment)
{
    processPresetCommand (newObject ({ { "type", 3 }, { "group", "presets" }, { "action", action }, { "preset", preset } }), segment);
}

// Stored presets of a digitally zoomed view are positions kept outside the camera: "goto" asks for
// one and "store" hands over the present view. Other actions are ignored.
void StreamVideo::processDigitalPreset (const juce::String& action, int preset, int segment)
{
    if (action == "goto")
    {
        gotoPresetPosition (preset, segment);
        return;
    }
    if (action != "store")
        return;
    const int seg = presetSegment (segment);
    const auto entry = entries[(size_t) seg];
    auto* s = findVideoObject (entry, false);
    if (s == nullptr)
        return;
    auto position = currentViewPosition (*s, intOf (entry["alias_camera_num"]), seg, false);
    // Replaces the 0 of the current position with the preset's number. No "save" property was
    // asked for above, so none is sent with it.
    position.getDynamicObject()->setProperty ("preset", preset);
    if (auto* o = entry.getDynamicObject())
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        o->setProperty ("ptz", position);
    }
    storePresetPosition (position, seg);
}

// Only asks for the position; the view moves when applyStoredPosition gets the answer.
void StreamVideo::gotoPresetPosition (int preset, int segment)
{
    const int seg = presetSegment (segment);
    const auto entry = entries[(size_t) seg];
    if (findVideoObject (entry, false) == nullptr)
        return;
    // The segment is queued because applyStoredPosition takes it from here and not from the reply,
    // so answers are matched to requests in order. It is queued before the call, so an answer
    // given during the call already finds it.
    presetPositionRequests.push_back (seg);
    // Requests that are never answered cannot pile up: past 64 the oldest is forgotten.
    while (presetPositionRequests.size() > 64)
        presetPositionRequests.pop_front();
    callViewChanged (newObject ({ { "type", "SiteDatabase" }, { "origin", "StreamVideo" }, { "action", "ptz_goto_position" },
                                  { "id", entry["site_id"] }, { "camera_alias", entry["alias_camera_num"] }, { "preset", preset },
                                  { "pid", pid } }));
}

// Reports a position to the site database through callViewChanged. The segment is held to the
// table's range, and a segment without a source reports nothing.
void StreamVideo::storePresetPosition (const juce::var& position, int segment)
{
    const auto entry = entries[(size_t) juce::jlimit (0, tile::maxSegments - 1, segment)];
    if (findVideoObject (entry, false) == nullptr)
        return;
    auto param = newObject ({ { "type", "ptz" }, { "action", "store" }, { "preset", position["preset"] }, { "x", position["x"] },
                              { "y", position["y"] }, { "z", position["z"] } });
    // The mark is passed on only where the position carries one; leaving it out is not the same as
    // sending false.
    if (has (position, "save"))
        param.getDynamicObject()->setProperty ("save", position["save"]);
    callViewChanged (newObject ({ { "type", "SiteDatabase" }, { "origin", "StreamVideo" }, { "action", "ptz_store_position" },
                                  { "id", entry["site_id"] }, { "camera_alias", entry["alias_camera_num"] }, { "pid", pid },
                                  { "param", param } }));
}

void StreamVideo::applyStoredPosition (const juce::var& reply)
{
    try
    {
        // With no request waiting it stays -1, and presetSegment then picks the active segment or
        // 0.
        int asked = -1;
        if (! presetPositionRequests.empty())
        {
            asked = presetPositionRequests.front();
            // Taken off before the data is looked at, so an empty answer also uses up its request
            // and the following ones stay matched.
            presetPositionRequests.pop_front();
        }
        const auto data = reply["data"];
        if (! data.isObject() || data.getDynamicObject()->getProperties().isEmpty())
            return;
        const int seg = presetSegment (asked);
        const auto entry = entries[(size_t) seg];
        auto* s = findVideoObject (entry, false);
        if (s == nullptr)
            return;
        // The entry keeps the values as they arrived, including the preset number; the limits
        // below apply to what the source is given.
        setSegmentPtz (data, seg);
        const int camera = intOf (entry["alias_camera_num"]);
        const bool fisheye = s->getFisheyeMode (camera) != 0;
        if (fisheye)
        {
            // The fisheye view takes its zoom, pan and tilt angles as they are.
            s->setDigitalPanX (camera, seg, (float) tile::toDouble (data["x"]));
            s->setDigitalPanY (camera, seg, (float) tile::toDouble (data["y"]));
            s->setDigitalZoom (camera, seg, (float) tile::toDouble (data["z"]));
        }
        else
        {
            // A stored position may come from another picture size or be edited by hand: the
            // zoom goes first so that the pans are held to what it can show.
            const auto v = tile::clampDigitalView (tile::toDouble (data["z"]), tile::toDouble (data["x"]), tile::toDouble (data["y"]));
            s->setDigitalZoom (camera, seg, v.zoom);
            s->setDigitalPanX (camera, seg, v.panX);
            s->setDigitalPanY (camera, seg, v.panY);
        }
        auto position = newObject ({ { "preset", 0 } });
        auto* o = position.getDynamicObject();
        // For a flat picture the values are read back from the source, so what is reported is the
        // view really set. A fisheye view reports the stored values unchanged.
        o->setProperty ("z", fisheye ? data["z"] : juce::var (s->getDigitalZoom (camera, seg)));
        o->setProperty ("x", fisheye ? data["x"] : juce::var (s->getDigitalPanX (camera, seg)));
        o->setProperty ("y", fisheye ? data["y"] : juce::var (s->getDigitalPanY (camera, seg)));
        if (! fisheye)
            o->setProperty ("save", false);
        storePresetPosition (position, seg);
        repaintRequest = true;
    }
    BT_CATCH_AND_REPORT ("StreamVideo::applyStoredPosition")
}

// With segment 2 active, -1 gives 2; with none active it gives 0. An index past the end gives the
// last segment, so the result can index the table directly.
int StreamVideo::presetSegment (int segment) const
{
    return segment >= 0 ? juce::jmin (segment, tile::maxSegments - 1) : juce::jmax (activeSegment.load(), 0);
}

void StreamVideo::setSegmentPtz (const juce::var& position, int segment)
{
    const auto entry = entries[(size_t) presetSegment (segment)];
    auto* o = entry.getDynamicObject();
    if (o == nullptr)
        return;
    // A new object is filled before the lock is taken and then put in place in one step, so
    // painting sees either the old position or the complete new one. Missing coordinates become 0,
    // as for a preset given by number alone.
    auto ptz = newObject ({ { "preset", position["preset"] } });
    for (const char* key : { "x", "y", "z" })
        ptz.getDynamicObject()->setProperty (key, has (position, key) ? position[key] : juce::var (0));
    const std::lock_guard<std::mutex> guard (stateLock);
    o->setProperty ("ptz", ptz);
}

//==============================================================================
void StreamVideo::processTextInImage (const juce::String& text)
{
    try
    {
        // Painting calls this with the stateLock held; the variable is written on the message thread.
        txtInImgLines = tile::parseTextInImage (text);
        // Lines are compared as one text, so a frame that repeats the last text wakes nobody.
        const auto joined = txtInImgLines.joinIntoString ("\n");
        if (joined != paintedTxtInImg)
        {
            paintedTxtInImg = joined;
            txtInImgChanged = true;
            pending.triggerAsyncUpdate();
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::processTextInImage")
}

// Returns a copy made under the lock, so the caller may keep it while painting goes on. It must
// not be called from painting, which already holds this mutex.
juce::StringArray StreamVideo::getTextInImageLines() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return txtInImgLines;
}

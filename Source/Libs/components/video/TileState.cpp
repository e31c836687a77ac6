/*
 * Converts between a tile's options and the juce::var objects used for layouts, camera requests
 * and status reports. Saving goes through writeTileState and restoring through readTileState,
 * which also says whether the cameras of preserved connection details should be asked for again.
 * Those details have the shape buildStoredConnections gives them, and buildCameraGroupOnLoad turns
 * them into a request. Camera lists are positional: the index in the list is the segment, so empty
 * segments keep an entry. The functions hold no state of their own.
 */
#include "TileState.h"
#include <Utilities.h>

namespace tile
{
namespace
{
juce::var newObject() { return juce::var (new juce::DynamicObject()); }

// Changes the object the var refers to, so other vars that share it see the new property too. Does
// nothing when the var holds no object.
void set (juce::var& o, const juce::Identifier& key, const juce::var& value)
{
    if (auto* d = o.getDynamicObject())
        d->setProperty (key, value);
}

// A stored null counts as absent, as a missing key does, so the option it belongs to keeps its
// value in readTileState.
bool present (const juce::var& state, const juce::Identifier& key)
{
    const auto* o = state.getDynamicObject();
    return o != nullptr && ! o->getProperty (key).isVoid() && ! o->getProperty (key).isUndefined();
}

// Gives a void var when the state is no object or lacks the key, so callers can go on to test or
// convert the result without a check of their own.
juce::var get (const juce::var& state, const juce::Identifier& key)
{
    const auto* o = state.getDynamicObject();
    return o != nullptr ? o->getProperty (key) : juce::var();
}

// Reads a flag that may be stored as a bool, a number or a text. A text counts as set when
// leadingInt finds a number other than 0 in it or when it reads "true" in any case, spaces around
// it ignored. Arrays, objects and absent values are false.
bool flag (const juce::var& state, const juce::Identifier& key)
{
    const auto v = get (state, key);
    if (v.isString())
        return leadingInt (v.toString()) != 0 || v.toString().trim().equalsIgnoreCase ("true");
    if (v.isArray() || v.isObject() || v.isMethod() || v.isBinaryData())
        return false;
    return v.isVoid() || v.isUndefined() ? false : toDouble (v) != 0.0;
}

bool isResolution (const juce::String& r) { return r == "hi" || r == "med" || r == "lo"; }

// Adds an entry for an empty segment as well, with void values, since a later reader takes the
// position in the list as the segment. The count from segmentCount must not exceed maxSegments,
// because entries is indexed with it directly.
juce::var segmentCameraList (int layoutMode, const std::array<juce::var, maxSegments>& entries, bool withPtz)
{
    juce::Array<juce::var> cameras;
    const int count = segmentCount (layoutMode);
    for (int i = 0; i < count; ++i)
    {
        auto camera = newObject();
        set (camera, "site_id", get (entries[(size_t) i], "site_id"));
        set (camera, "alias_camera_num", get (entries[(size_t) i], "alias_camera_num"));
        if (withPtz)
            set (camera, "ptz", get (entries[(size_t) i], "ptz"));
        cameras.add (camera);
    }
    return cameras;
}
}

void writeTileState (const TileOptions& o, juce::var& state)
{
    if (state.getDynamicObject() == nullptr)
        return;
    set (state, "mode", o.layoutMode);
    set (state, "append", o.append);
    set (state, "preserve", o.preserve);
    set (state, "ThermopileMax", o.thermopileHigh);
    set (state, "ThermopileMin", o.thermopileLow);
    set (state, "SmokeExclude", o.smokeExclude);
    set (state, "SmokeSelected", o.smokeSelected);
    set (state, "SmokeEroded", o.smokeEroded);
    set (state, "SmokeOverlay", o.smokeOverlay);
    set (state, "Thermopile", o.thermopile);
    set (state, "ScaldraOverlays", o.scaldraOverlays);
    // Cloned because a var only refers to its object: without the copy, a later change to the
    // options' details would also change the saved state.
    set (state, "savedConnectionDetails", o.savedConnectionDetails.clone());
    set (state, "displayAct", o.displayAct);
    set (state, "displayVmd", o.displayVmd);
    set (state, "displayVsd", o.displayVsd);
    set (state, "displayTxtInImg", o.displayTxtInImg);
    set (state, "displayTimedateOverlays", o.displayTimedateOverlays);
    set (state, "displayCameraDirectionArrows", o.displayCameraDirectionArrows);
    set (state, "resetEZoom", o.resetEZoom);
}

// Reads the outer layout first, then the options, and lets preserved connection details override
// layout and resolution at the end. Keys tested with present keep the option's earlier value when
// absent; the display flags read without that test become false.
RestoreResult readTileState (const juce::var& state, TileOptions& o)
{
    RestoreResult result;
    o.layoutMode = clampLayoutMode (toInt (get (state, "mode")));
    // Depends on the layout mode just read, so it has to follow it.
    o.resolution = restoredResolution (o.layoutMode);
    if (get (state, "append").isString())
        o.append = get (state, "append").toString();
    o.preserve = present (state, "preserve") && flag (state, "preserve");
    if (get (state, "id").isString())
        result.pid = get (state, "id").toString();

    o.displayAct = flag (state, "displayAct");
    o.displayVmd = flag (state, "displayVmd");
    o.displayVsd = flag (state, "displayVsd");
    o.displayTxtInImg = flag (state, "displayTxtInImg");
    // This option starts out true, so an absent key must not be read as false.
    if (present (state, "displayTimedateOverlays"))
        o.displayTimedateOverlays = flag (state, "displayTimedateOverlays");
    o.displayCameraDirectionArrows = flag (state, "displayCameraDirectionArrows");
    o.resetEZoom = flag (state, "resetEZoom");

    if (present (state, "ThermopileMax"))
        o.thermopileHigh = toInt (get (state, "ThermopileMax"));
    if (present (state, "ThermopileMin"))
        o.thermopileLow = toInt (get (state, "ThermopileMin"));
    if (present (state, "SmokeExclude"))
        o.smokeExclude = flag (state, "SmokeExclude");
    if (present (state, "SmokeSelected"))
        o.smokeSelected = flag (state, "SmokeSelected");
    if (present (state, "SmokeEroded"))
        o.smokeEroded = flag (state, "SmokeEroded");
    // Held to 0 or 1 whatever number is stored: a stored 5 becomes 1.
    if (present (state, "SmokeOverlay"))
        o.smokeOverlay = flag (state, "SmokeOverlay") ? 1 : 0;
    if (present (state, "Thermopile"))
        o.thermopile = toInt (get (state, "Thermopile"));
    if (present (state, "ScaldraOverlays"))
        o.scaldraOverlays = flag (state, "ScaldraOverlays");

    if (o.preserve)
    {
        const auto saved = get (state, "savedConnectionDetails");
        if (saved.getDynamicObject() != nullptr)
        {
            // Cloned so that writing the mode below leaves the caller's state object as it was.
            o.savedConnectionDetails = saved.clone();
            // The layout in the preserved details wins over the one read above: with an outer mode
            // of 1 and a saved mode of 4 and "lo", the tile comes back in mode 4 at "lo".
            o.layoutMode = clampLayoutMode (toInt (get (saved, "mode")));
            const auto res = get (saved, "res").toString();
            o.resolution = isResolution (res) ? res : restoredResolution (o.layoutMode);
            // The kept copy carries the layout in use: a stored mode the file writer cannot
            // write back (a number past the double range is saved as null) would come back
            // as another layout at the next start.
            set (o.savedConnectionDetails, "mode", o.layoutMode);
            result.requestSavedCameras = true;
        }
    }
    else
    {
        // Without preserve, details left from an earlier restore are dropped, so the next save
        // does not write them out again.
        o.savedConnectionDetails = juce::var();
    }
    return result;
}

// Includes each segment's "ptz" value, which buildCameraGroupOnLoad later sends as the camera
// presets. fillStateVar leaves it out.
juce::var buildStoredConnections (int layoutMode, const juce::String& resolution, const std::array<juce::var, maxSegments>& entries)
{
    auto details = newObject();
    set (details, "mode", clampLayoutMode (layoutMode));
    set (details, "res", resolution);
    set (details, "cameraList", segmentCameraList (layoutMode, entries, true));
    return details;
}

void fillStateVar (juce::DynamicObject& target, const juce::String& pid, int layoutMode, int activeSegment,
                   const juce::String& resolution, const std::array<juce::var, maxSegments>& entries)
{
    target.setProperty ("pid", pid);
    target.setProperty ("mode", layoutMode);
    // Reported as given, so a negative number still tells the reader that no segment is active,
    // although the camera below is then taken from segment 0.
    target.setProperty ("active_segment", activeSegment);
    target.setProperty ("res", resolution);
    target.setProperty ("cameraList", segmentCameraList (layoutMode, entries, false));
    // The camera of the active segment (the first without one), which the key bar asks again.
    const auto& current = entries[(size_t) juce::jlimit (0, maxSegments - 1, activeSegment)];
    target.setProperty ("site_id", get (current, "site_id"));
    target.setProperty ("alias_camera_num", get (current, "alias_camera_num"));
}

// Example: layoutMode -1 with a current mode of 2 and no active segment asks for "get_camera_list"
// with the count for mode 2 and sends no "mode". With segment 0 active the same call asks for
// "get_camera".
juce::var buildCameraRequest (const juce::String& siteId, int cameraAlias, int utc, int timeline, int layoutMode,
                              int currentLayoutMode, int activeSegment, const juce::String& pid)
{
    const int m = clampLayoutMode (layoutMode == -1 ? currentLayoutMode : layoutMode);
    const bool list = m != 0 && activeSegment < 0;
    auto r = newObject();
    set (r, "type", "SiteDatabase");
    set (r, "origin", "StreamVideo");
    set (r, "action", list ? "get_camera_list" : "get_camera");
    set (r, "camera_alias", cameraAlias);
    if (list)
        set (r, "count", segmentCount (m));
    if (utc != 0)
        set (r, "utc", utc);
    if (timeline != 0)
        set (r, "timeline", timeline);
    // Sent only when the caller named a layout, so a request that follows the current one does not
    // carry a mode.
    if (layoutMode != -1)
        set (r, "mode", m);
    set (r, "id", siteId);
    set (r, "pid", pid);
    return r;
}

juce::var buildCameraSelection (const juce::String& siteId, int cameraAlias, int timeline, const juce::String& pid, const juce::String& title,
                                int physCamera)
{
    auto r = newObject();
    set (r, "origin", "StreamVideo");
    set (r, "type", "SiteDatabase");
    set (r, "action", "set_camera_selection");
    set (r, "id", siteId);
    set (r, "pid", pid);
    // Written even when 0, unlike in buildCameraRequest, and so are an empty title and camera
    // number 0.
    set (r, "timeline", timeline);
    set (r, "camera_alias", cameraAlias);
    set (r, "title", title);
    set (r, "phys_camera_num", physCamera);
    return r;
}

// The comma-separated texts and the mode go in as given; nothing is split, counted or clamped
// here.
juce::var buildCameraGroupRequest (const juce::String& ids, const juce::String& cameras, int mode, const juce::String& pid)
{
    auto r = newObject();
    set (r, "type", "SiteDatabase");
    set (r, "origin", "StreamVideo");
    set (r, "action", "get_camera_group");
    set (r, "id", ids);
    set (r, "camera_alias_group", cameras);
    set (r, "pid", pid);
    set (r, "mode", mode);
    return r;
}

juce::var buildCameraGroupOnLoad (const juce::var& savedDetails, const juce::String& pid)
{
    // The pointer outlives the temporary var because savedDetails still refers to the same array.
    const auto* list = get (savedDetails, "cameraList").getArray();
    if (list == nullptr || list->isEmpty())
        return {};
    // A segment that showed no camera is asked for as "empty": the site database keeps its place
    // in the answer with a void entry, where an empty id would leave nothing and move every
    // later camera one segment up.
    juce::StringArray ids, cameras;
    juce::Array<juce::var> presets;
    bool anyCamera = false;
    // Fills three lists in step, one entry per segment. When the first segment is empty and the
    // second shows camera 3 of site "A", the ids join to "empty,A" and the cameras to ",3".
    for (const auto& camera : *list)
    {
        const auto siteId = get (camera, "site_id").toString();
        anyCamera = anyCamera || siteId.isNotEmpty();
        ids.add (siteId.isNotEmpty() ? siteId : juce::String ("empty"));
        cameras.add (get (camera, "alias_camera_num").toString());
        presets.add (get (camera, "ptz"));
    }
    // Entries alone are not enough: when no segment has a site id, there is nothing to ask for.
    if (! anyCamera)
        return {};
    auto request = newObject();
    set (request, "type", "SiteDatabase");
    set (request, "origin", "StreamVideo");
    set (request, "action", "get_camera_group");
    set (request, "id", ids.joinIntoString (","));
    set (request, "camera_alias_group", cameras.joinIntoString (","));
    set (request, "camera_preset_group", presets);
    set (request, "pid", pid);

    // The request itself travels as a nested object under "cmd".
    auto wrapped = newObject();
    set (wrapped, "type", "AsyncCommand");
    set (wrapped, "origin", "StreamVideo");
    set (wrapped, "action", "onload");
    set (wrapped, "delay", "200");
    set (wrapped, "cmd", request);
    return wrapped;
}

juce::var buildTileStatus (const TileStatus& s)
{
    const auto& o = s.options;
    auto status = newObject();
    set (status, "displayMode", o.layoutMode);
    set (status, "displayAct", o.displayAct);
    set (status, "displayVmd", o.displayVmd);
    set (status, "displayVsd", o.displayVsd);
    set (status, "displayTxtInImg", o.displayTxtInImg);
    set (status, "displayTimedateOverlays", o.displayTimedateOverlays);
    set (status, "append", o.append);
    set (status, "state", s.playbackState);
    set (status, "resolution", o.resolution);
    set (status, "timeline", s.timeline);
    set (status, "timeline_offset", s.offset);
    set (status, "ThermopileMax", o.thermopileHigh);
    set (status, "ThermopileMin", o.thermopileLow);
    set (status, "SmokeExclude", o.smokeExclude);
    set (status, "SmokeSelected", o.smokeSelected);
    set (status, "SmokeEroded", o.smokeEroded);
    set (status, "SmokeOverlay", o.smokeOverlay);
    set (status, "Thermopile", o.thermopile);

    juce::Array<juce::var> segments;
    // Only the segments the layout shows are reported, though the array holds maxSegments of them.
    const int count = segmentCount (o.layoutMode);
    for (int i = 0; i < count; ++i)
    {
        const auto& seg = s.segments[(size_t) i];
        auto d = newObject();
        set (d, "site_id", seg.siteId);
        set (d, "title", seg.title);
        set (d, "alias_camera_num", seg.aliasCamera);
        // A segment without a source gets no "status" key at all, which sets it apart from a
        // source that has no text yet and reads as "Connected".
        if (seg.hasSource)
            set (d, "status", seg.connectionState.isEmpty() ? juce::String ("Connected") : seg.connectionState);
        segments.add (d);
    }
    set (status, "segment_details", segments);
    return status;
}
}

namespace tile
{
// Adds bits to the mask and never clears it, so masks can be gathered over several calls; the
// caller must start from a set value. The result counts segments, not bits: two segments showing
// camera 5 set bit 4 once and return 2.
int buildSequenceMask (const juce::String& siteId, int count, const std::array<juce::var, maxSegments>& entries,
                       juce::uint64& mask)
{
    if (siteId.isEmpty())
        return 0;
    int n = 0;
    count = juce::jlimit (0, maxSegments, count);
    for (int i = 0; i < count; ++i)
    {
        const auto& entry = entries[(size_t) i];
        if (entry.getDynamicObject() == nullptr || get (entry, "site_id").toString() != siteId)
            continue;
        const int camera = toInt (get (entry, "phys_camera_num"));
        // A camera number outside 1..64 names no bit of the mask.
        if (camera < 1 || camera > 64)
            continue;
        // The 1 is widened to 64 bits before the shift, since camera 33 and up needs bits that a
        // 32-bit int does not have.
        mask |= juce::uint64 (1) << (camera - 1);
        ++n;
    }
    return n;
}
}

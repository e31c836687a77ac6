#pragma once
// What a video tile keeps in its layout, and the records it describes itself and asks for
// cameras with. Plain values and free functions: no window, no source, so the reading of a
// layout's tile object can be fuzzed on its own.
#include <juce_core/juce_core.h>
#include <array>
#include "TileGeometry.h"

namespace tile
{
// The tile's options as the layout stores them.
struct TileOptions
{
    int layoutMode = 0;
    juce::String resolution { "hi" };   // not stored itself: follows the layout on restore
    juce::String append;
    bool preserve = false;
    int thermopileHigh = 300, thermopileLow = 100;   // tenths of a degree
    bool smokeExclude = false, smokeSelected = false, smokeEroded = false;
    int smokeOverlay = 0;
    int thermopile = 0;
    bool scaldraOverlays = false;
    juce::var savedConnectionDetails;
    bool displayAct = false, displayVmd = false, displayVsd = false, displayTxtInImg = false;
    bool displayTimedateOverlays = true;
    bool displayCameraDirectionArrows = false;
    bool resetEZoom = false;
};

// Writes the stored keys, in their order, into the state object; nothing when it holds none.
void writeTileState (const TileOptions& options, juce::var& state);

struct RestoreResult
{
    juce::String pid;                 // "id" when it was a text, else empty
    bool requestSavedCameras = false; // preserved connection details came with the state
};

// Applies a layout's tile object to the options. Keys of the wrong type read as absent or as
// their default, a layout mode out of range is held to 0..7, a stored resolution other than
// "hi", "med" or "lo" is ignored; the options that are not in the object keep their values
// where the layout leaves them so ("append", "displayTimedateOverlays", the thermopile and smoke
// keys, preserved details without a "savedConnectionDetails" key).
RestoreResult readTileState (const juce::var& state, TileOptions& options);

// {"mode", "res", "cameraList": [{"site_id", "alias_camera_num", "ptz"}, ...]}, one camera per
// segment of the layout.
juce::var buildStoredConnections (int layoutMode, const juce::String& resolution, const std::array<juce::var, maxSegments>& entries);

// "pid", "mode", "active_segment", "res" and "cameraList" ({"site_id", "alias_camera_num"} per
// segment of the layout) set on the target, then "site_id" and "alias_camera_num" of the active
// segment (segment 0 when none is active).
void fillStateVar (juce::DynamicObject& target, const juce::String& pid, int layoutMode, int activeSegment,
                   const juce::String& resolution, const std::array<juce::var, maxSegments>& entries);

// The camera request: "get_camera_list" (with "count") for a multiway layout without an active
// segment, else "get_camera"; layoutMode -1 means the current one; utc and timeline 0 mean none.
juce::var buildCameraRequest (const juce::String& siteId, int cameraAlias, int utc, int timeline, int layoutMode,
                              int currentLayoutMode, int activeSegment, const juce::String& pid);

// The request that selects a camera in the site database (no reply is read). The camera's title
// and physical number go with it for a playlist that records the choices.
juce::var buildCameraSelection (const juce::String& siteId, int cameraAlias, int timeline, const juce::String& pid,
                                const juce::String& title = {}, int physCamera = 0);

// The request for a group of cameras: ids and cameras as the site database splits them.
juce::var buildCameraGroupRequest (const juce::String& ids, const juce::String& cameras, int mode, const juce::String& pid);

// The group request for the cameras of preserved connection details, wrapped so that the main
// content sends it once the layout has loaded; void when the details name no camera.
juce::var buildCameraGroupOnLoad (const juce::var& savedDetails, const juce::String& pid);

// One segment as the status text of the tile reports it.
struct SegmentStatus
{
    juce::var siteId, title, aliasCamera;
    bool hasSource = false;
    juce::String connectionState;   // the source's text; "Connected" when it has none
};

struct TileStatus
{
    TileOptions options;
    juce::String playbackState { "Live" };
    int timeline = 0, offset = 0;
    std::array<SegmentStatus, maxSegments> segments;
};

// The status object published as "decoder_layout" and "<tile name>_layout".
juce::var buildTileStatus (const TileStatus& status);
}

namespace tile
{
// One bit (camera - 1) a segment of the layout shows of that site, by its "phys_camera_num"
// (cameras 1 to 64; bits 0-31 in the low word). Returns how many segments set a bit; 0 for an
// empty site id.
int buildSequenceMask (const juce::String& siteId, int count, const std::array<juce::var, maxSegments>& entries,
                       juce::uint64& mask);
}

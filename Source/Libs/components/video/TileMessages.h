#pragma once
// How a video tile sorts the messages it receives, and the request tags of its camera
// requests. Plain functions over the message object; the tile acts on the results.
#include <juce_core/juce_core.h>
#include "TileState.h"

namespace tile
{
// Where the tile's message handler sends a message; the tests run in the order of the values.
enum class Route
{
    ownMessage,          // sent by a tile: dropped
    pluginModeChange,
    selectionChange,
    siteDatabaseReply,   // a reply to this tile, or to every tile ("ignore")
    staleReply,          // a reply to one of this tile's earlier camera requests: dropped
    controlModeChange,   // also "TimelineBarControlModeChange"
    status,              // dropped
    fromMainContent,     // dropped
    connectionStatus,
    displayOptions,
    scriptChange,
    unhandled            // logged
};

// Camera requests carry the tile's pid with the number of the request ("<pid>#<n>"), so that
// the reply to an earlier selection can be told from the reply to the latest one.
juce::String taggedPid (const juce::String& pid, juce::uint32 requestNumber);

enum class ReplyMatch
{
    otherTile,
    current,   // "ignore", the plain pid, or the tag of the latest camera request
    stale      // the tag of an earlier camera request of this tile
};
ReplyMatch matchReplyPid (const juce::String& replyPid, const juce::String& pid, juce::uint32 latestRequest);

// True when a reply's pid addresses the tile of that pid (plain or tagged) or every tile; the
// host tile passes such replies on to its view.
bool isReplyForTile (const juce::String& replyPid, const juce::String& pid);

Route routeMessage (const juce::var& message, const juce::String& pid, juce::uint32 latestRequest);

enum class SelectionAction
{
    disconnect,
    cameraSelect,         // "cameraSelect", "cameraDrag"
    cameraCustomSelect,
    timeSelect,           // "playlist_select", "event_select"
    forwardGroupRequest,  // "get_camera_group" from "KavroHD"
    none
};
SelectionAction classifySelection (const juce::var& message);

// "disconnect": true when this tile disconnects ("selected_only" true only disconnects the
// active tile, false none).
bool disconnectApplies (const juce::var& message, bool activeTile);

enum class ReplyAction
{
    camera,        // "get_camera"
    cameraGroup,   // "get_camera_list", "get_camera_group"
    download,
    retrieve,
    ptzGotoPosition,
    ignored
};
ReplyAction classifyReply (const juce::var& reply);

// The camera list of a reply when it has at least one camera, else null.
const juce::Array<juce::var>* replyCameras (const juce::var& reply);

// "DisplayOptions": each key that is present changes its option. True when anything changed.
bool applyDisplayOptions (const juce::var& message, TileOptions& options);
}

/*
 * Sorts a tile's incoming messages into enum values and copies display options out of them. A
 * handler would first ask routeMessage for the route, then pass the same message to the function
 * for that route: selections to classifySelection and disconnectApplies, database replies to
 * classifyReply and replyCameras, options to applyDisplayOptions. Nothing is kept between calls,
 * so the caller supplies the pid, the latest request number and the active flag. Fields are read
 * through small helpers that turn a missing key or a message that is no object into an empty value
 * instead of an error.
 */
#include "TileMessages.h"
#include <Utilities.h>

namespace tile
{
namespace
{
juce::var get (const juce::var& m, const juce::Identifier& key)
{
    const auto* o = m.getDynamicObject();
    return o != nullptr ? o->getProperty (key) : juce::var();
}

juce::String text (const juce::var& m, const juce::Identifier& key) { return get (m, key).toString(); }

// A void or undefined value counts as absent, so an option sent without a value keeps its current
// setting.
bool present (const juce::var& m, const juce::Identifier& key)
{
    const auto v = get (m, key);
    return ! v.isVoid() && ! v.isUndefined();
}

// Strings are tested first because "true" has no number in it. Objects and arrays are false, and
// what remains is true when its number is not zero.
bool asBool (const juce::var& v)
{
    if (v.isString())
        return leadingInt (v.toString()) != 0 || v.toString().trim().equalsIgnoreCase ("true");
    if (v.isObject() || v.isArray())
        return false;
    return toDouble (v) != 0.0;
}

constexpr juce::juce_wchar tagSeparator = '#';
}

juce::String taggedPid (const juce::String& pid, juce::uint32 requestNumber)
{
    return pid + juce::String::charToString (tagSeparator) + juce::String (requestNumber);
}

// The separator is part of the compared prefix, so pid "12" does not claim a reply tagged "123#4".
// With pid "12" and latest request 5, "12#5" is current, "12#4" is stale and "12#x" belongs to
// another tile.
ReplyMatch matchReplyPid (const juce::String& replyPid, const juce::String& pid, juce::uint32 latestRequest)
{
    if (replyPid == "ignore" || replyPid == pid)
        return ReplyMatch::current;
    const auto prefix = pid + juce::String::charToString (tagSeparator);
    if (! replyPid.startsWith (prefix))
        return ReplyMatch::otherTile;
    const auto number = replyPid.substring (prefix.length());
    // Ten digits are enough for the largest 32-bit request number, 4294967295.
    if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 10)
        return ReplyMatch::otherTile;
    return (juce::uint32) leadingInt64(number) == latestRequest ? ReplyMatch::current : ReplyMatch::stale;
}

bool isReplyForTile (const juce::String& replyPid, const juce::String& pid)
{
    // The request number 0 is only a filler: current and stale replies both count as addressed to
    // the tile.
    return matchReplyPid (replyPid, pid, 0) != ReplyMatch::otherTile;
}

Route routeMessage (const juce::var& m, const juce::String& pid, juce::uint32 latestRequest)
{
    const auto type = text (m, "type");
    const auto origin = text (m, "origin");
    // The origin is tested before any type, so a tile's own SelectionChange is dropped rather than
    // acted on.
    if (origin == "StreamVideo")
        return Route::ownMessage;
    if (type == "PluginModeChange")
        return Route::pluginModeChange;
    if (type == "SelectionChange")
        return Route::selectionChange;
    if (type == "SiteDatabase_Response")
    {
        // A reply for another tile matches neither case and falls through; it then ends as
        // fromMainContent or unhandled, depending on its origin.
        const auto match = matchReplyPid (text (m, "pid"), pid, latestRequest);
        if (match == ReplyMatch::current)
            return Route::siteDatabaseReply;
        if (match == ReplyMatch::stale)
            return Route::staleReply;
    }
    if (type == "ControlModeChange" || type == "TimelineBarControlModeChange")
        return Route::controlModeChange;
    if (type == "Status")
        return Route::status;
    if (origin == "MainContentComponent" || origin == "MonitorMainContentComponent")
        return Route::fromMainContent;
    if (type == "ConnectionStatus")
        return Route::connectionStatus;
    if (type == "DisplayOptions")
        return Route::displayOptions;
    if (type == "ScriptChange")
        return Route::scriptChange;
    return Route::unhandled;
}

SelectionAction classifySelection (const juce::var& m)
{
    const auto action = text (m, "action");
    if (action == "disconnect")
        return SelectionAction::disconnect;
    if (action == "cameraSelect" || action == "cameraDrag")
        return SelectionAction::cameraSelect;
    if (action == "cameraCustomSelect")
        return SelectionAction::cameraCustomSelect;
    if (action == "playlist_select" || action == "event_select")
        return SelectionAction::timeSelect;
    // From any other origin this action gives none.
    if (action == "get_camera_group" && text (m, "origin") == "KavroHD")
        return SelectionAction::forwardGroupRequest;
    return SelectionAction::none;
}

bool disconnectApplies (const juce::var& m, bool activeTile)
{
    const auto selectedOnly = get (m, "selected_only");
    // A missing or non-boolean flag means the disconnect is meant for all tiles, active or not.
    if (! selectedOnly.isBool())
        return true;
    return (bool) selectedOnly && activeTile;
}

ReplyAction classifyReply (const juce::var& reply)
{
    const auto action = text (reply, "action");
    if (action == "get_camera")
        return ReplyAction::camera;
    if (action == "get_camera_list" || action == "get_camera_group")
        return ReplyAction::cameraGroup;
    if (action == "download")
        return ReplyAction::download;
    if (action == "retrieve")
        return ReplyAction::retrieve;
    if (action == "ptz_goto_position")
        return ReplyAction::ptzGotoPosition;
    return ReplyAction::ignored;
}

// The returned pointer refers to the array held inside the reply, so the reply must stay alive and
// keep its list while the pointer is used.
const juce::Array<juce::var>* replyCameras (const juce::var& reply)
{
    const auto data = get (reply, "data");
    if (data.getDynamicObject() == nullptr)
        return nullptr;
    const auto* list = get (data, "cameraList").getArray();
    return list != nullptr && ! list->isEmpty() ? list : nullptr;
}

bool applyDisplayOptions (const juce::var& m, TileOptions& o)
{
    bool changed = false;
    auto setFlag = [&] (const char* key, bool& target) {
        if (present (m, key))
        {
            target = asBool (get (m, key));
            // Set because the key was there, even when the new value equals the old one.
            changed = true;
        }
    };
    auto setInt = [&] (const char* key, int& target) {
        if (present (m, key))
        {
            target = toInt (get (m, key));
            changed = true;
        }
    };
    setFlag ("displayAct", o.displayAct);
    setFlag ("displayVmd", o.displayVmd);
    setFlag ("displayTimedateOverlays", o.displayTimedateOverlays);
    setFlag ("displayVsd", o.displayVsd);
    setInt ("thermopile_fc_enabled", o.thermopile);
    setInt ("thermopile_fc_low_limit", o.thermopileLow);
    setInt ("thermopile_fc_high_limit", o.thermopileHigh);
    setFlag ("displayTxtInImg", o.displayTxtInImg);
    if (present (m, "append"))
    {
        o.append = text (m, "append");
        changed = true;
    }
    return changed;
}
}

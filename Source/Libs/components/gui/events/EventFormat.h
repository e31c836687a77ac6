#pragma once
// What the event plug-ins and the event search dialog read and write without a window: the
// event records of the event list and their cells, the messages of the event list, the event
// search control and the event filter, and the requests and geometry of the event search
// dialog. The components in this folder and the dialog are thin shells over these functions.
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace events
{
//==============================================================================
// Event records of the event list.

// A list longer than this is cut there (the rest is named in the log); a device never lists
// that many events for one request.
constexpr int maximumListLength = 100000;

// The record of one event, made from a list item (or from an "add" message itself):
// "utc", "offset", "overlap", "phys_camera_num", "alias_camera_num", "ctitle", "alarmText",
// "duration", "archive", "site_id", "id", "timeline". Integers that are missing, not numbers or
// not digit texts read as 0, texts that are missing as empty text; keys not listed are dropped.
juce::var makeRecord (const juce::var& item, int overlap, int timeline);

// The "Date" cell: "%H:%M:%S <date pattern>" of utc + offset as a UTC calendar time; empty for
// 0 and for a time before 1970 (no calendar time exists for it on every system).
juce::String dateCellText (int64_t utc, int64_t offset, const juce::String& datePattern);
// "ctitle - alias" when the alias is not 0, else the title alone.
juce::String cameraCellText (const juce::var& record);
// "yes" when "archive" is not 0.
juce::String videoCellText (const juce::var& record);

// {"type" "SelectionChange", "origin" "EventsComponent", "action" "event_select", "id",
// "site_id", "utc" (utc - overlap), "offset", "phys_camera_num", "alias_camera_num",
// "timeline", "ctitle", "alarmText", "duration"}; void for an event of no camera of the site
// (alias 0), which selects nothing.
juce::var eventSelectMessage (const juce::var& record);
// {"type" "EventlistChange", "state" "GotEvents" | "Empty"}.
juce::var listStateMessage (bool gotEvents);
// {"type" "PlaylistChange", "origin" "EventsPropertyComponent", "action" "eventcopy", "events"}.
juce::var copyToPlaylistMessage (const juce::Array<juce::var>& records);

// What a message that reaches the event list does to it.
enum class ListChange
{
    none,
    replace,   // "EventsChange" "listupdate" with an array "list"
    add,       // "EventsCallbackChange" "add"
    clear      // "EventsCallbackChange" "clear", a "disconnect", a "cameraSelect" of another site
};
ListChange classifyListMessage (const juce::var& message, const juce::String& listedSite);

// The overlap setting from a property value: a number, or a text's leading decimal number (none
// gives 0); no range check.
int overlapFromValue (const juce::var& value);

//==============================================================================
// The event search control and the event filter.

// Bits of the filter mask per filter action; filtAll clears every bit.
uint32_t filterBitsOf (const juce::String& action);

struct SearchFilter
{
    uint64_t mask = 0;
    bool system = false, vmd = false, zone = false;

    // A "param" of the filter's message: {"action", "state"}. Unknown actions change nothing.
    void apply (const juce::var& param);
};

// The "param" of a button of the event search control.
enum class SearchButton
{
    exportDownload,
    search,
    retrieve,
    previous,
    next
};
juce::var searchParam (SearchButton button, int statusTime, int statusOffset, const SearchFilter& filter);

// The filter's toggles in the order "All", "System", "VMD", "Zone", "Person", "Vehicle",
// "Unknown", "General".
constexpr int numFilterToggles = 8;
const juce::StringArray& filterActions();
// The "param" a press of toggle i sends (the toggle's state after the click).
juce::var filterParam (int toggle, bool state);
// The toggles after a filter message came back ("All" on exactly when no kind is on); false
// when the message names no toggle.
bool applyFilterMessage (const juce::var& param, std::array<bool, numFilterToggles>& toggles);

//==============================================================================
// The event search dialog.

struct SearchWindow
{
    int64_t start = 0, end = 0;   // device times (UTC + offset), seconds since 1970
};
// "time" (UTC), or now when "time" is 0, on the device's clock; the start a minute earlier.
SearchWindow initialWindow (int64_t time, int64_t offset, int64_t now);

// The dialog's kinds of event: alarm, system, VMD, GPS, general.
struct EventKinds
{
    bool alarm = false, system = false, vmd = false, gps = false, general = false;
};

struct SearchFields
{
    juce::String cameras;   // the cameras field
    juce::String text;      // the text-in-image field
    EventKinds kinds;
};

// parseCommaMask of cameras 1 to 32 in lower-case hex without leading zeros.
juce::String cameraMaskText (const juce::String& cameras);

juce::var buildEventsRequest (const SearchWindow& window, int timeOffset, const SearchFields& fields);
// Direction 1 "Next", 0 "Prev"; the bounds of the last list update (UTC, -1 before any).
juce::var buildPageRequest (int direction, const SearchWindow& window, int timeOffset, int earliestTime, int latestTime,
                            const SearchFields& fields);

using ActivityGrid = std::array<uint32_t, 16>;   // top row first; column c is bit 0x8000 >> c
juce::String activityMask (uint32_t cameraBit, const ActivityGrid& grid);
juce::var buildActivityRequest (int selectedCamera, const SearchWindow& window, int timeOffset, const ActivityGrid& grid);

// "/display_pic.cgi?cam=%d&res=lo&fields=1&id=%d".
juce::String previewPath (int cameraAlias, int randomId);

struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
    bool operator== (const Box& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
struct Cell
{
    int row = -1, column = -1;
    bool valid() const { return row >= 0 && column >= 0; }
};
// The picture's place inside the area: its aspect kept (640 by 480 for a zero side, the height
// doubled for field pictures wider than 1.8), centred along the side that is cut.
Box fitPicture (Box area, int pictureWidth, int pictureHeight);
// The grid cell under the point (right and bottom edges excluded), or none.
Cell gridCellAt (Box picture, int x, int y);
// A cell's own rectangle, and the outline drawn for it (2 pixels in, 4 smaller).
Box gridCellBounds (Box picture, int row, int column);
Box gridCellOutline (Box picture, int row, int column);

// Progress of a search as the status line shows it.
struct SearchProgress
{
    int count = 0;
    int earliestTime = -1, latestTime = -1;
    // The status text after the message, or void when it changes nothing shown.
    juce::var apply (const juce::var& message);
};
}

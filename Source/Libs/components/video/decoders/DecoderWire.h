#pragma once
// What the console says to the hardware decoders and reads back from them, as plain data and
// free functions (no GUI): the first-generation decoder's variable replies, window assignments
// and playback verbs; the window grids of both generations; the HD decoder's layout reply; the
// telemetry keyboard's key codes as the decoder views read them.
#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace decoderwire
{
// The first-generation decoder numbers its windows output by output.
constexpr int windowsPerOutput = 32;
// Windows of one output that the console keeps.
constexpr int tableWindows = 16;
// Windows of the HD decoder.
constexpr int hdWindows = 36;

//------------------------------------------------------------------------------------------------
// Variables of the first-generation decoder

// "/variable.cgi?variable=" + name.
juce::String variablePath(const juce::String& name);
// The value in a variable reply: its fifth line (a line feed inside double quotes does not
// split), trimmed; a reply of fewer than five lines is the value as a whole.
juce::String variableValue(const juce::String& reply);
// Leading decimal digits as a number; 0 when the text does not start with a digit.
int leadingInt(const juce::String& text);
// True when the text (trimmed) is a plain non-negative decimal number the console can use.
bool isPlainNumber(const juce::String& text);

// The layout names of one configuration out of the decoder's comma-separated list: tokens
// perConfig x active up to perConfig x (active + 1), lower case, without double quotes; a
// missing token is an empty name.
juce::StringArray layoutNamesOfConfig(const juce::String& layoutNameText, int perConfig, int activeConfig);

//------------------------------------------------------------------------------------------------
// Playback

struct PlaybackMode
{
    juce::String verb;        // "control=" of replay streams
    juce::String modeWord;    // "LIVE", "PLAY", "STOP", "FRWD", "FADV"
    juce::String stateName;   // "Play", "GotoUTC", "Pause", "Rwnd", "FAdv", "FRwd", "FFwd" or empty
};
// Modes 0 live (also 2, 4 and anything above 9), 1 play, 3 pause, 5 rewind, 6 fast forward,
// 7 and 8 single steps back and forward (with a dummy that defeats the decoder's cache),
// 9 play from a time.
PlaybackMode playbackModeFor(int mode, juce::Random& random);

//------------------------------------------------------------------------------------------------
// Window assignments of one output

struct Window
{
    juce::String siteId;
    juce::String host;   // empty: the window shows nothing
    int camera = 1;
    juce::String resolution;
    juce::String format;
    int audio = 0;
    juce::String user, menuPassword, videoPassword;   // kept for the view; never sent
    juce::String title;
    juce::String lastSegmentTime { "0" };
    int dbProxy = 0;
};

struct OutputState
{
    int outputIndex = 0;
    int layoutIndex = 0;
    int windowsInLayout = 1;
    std::array<Window, tableWindows> windows;
    juce::String replayId;
    juce::String playbackVerb { "live" };
    int playbackMode = 0;
    int speed = 0;
    juce::int64 startTime = 0;

    int firstWindow() const { return outputIndex * windowsPerOutput; }
};

// "layouts[" + output index + "]=" + layout index.
juce::String layoutsParameter(const OutputState& state);
// Every window of the output emptied on the decoder.
juce::String emptyAssignment(const OutputState& state);
// The live assignment of the windows of the layout; windows beyond it lose host and title.
juce::String liveAssignment(OutputState& state);
// The replay assignment; a missing replay id is drawn first, the start time is used once.
juce::String replayAssignment(OutputState& state, juce::Random& random);
// The host of a stream as the decoder is told it: scheme kept, any "user:password@" dropped,
// so that no credential of a video server travels to the decoder inside a stream URL.
juce::String streamHost(const juce::String& host);
// The host without any "user:password@" part, unescaped (for messages inside the console).
juce::String hostWithoutUserInfo(const juce::String& host);

// The "last_seg_display_time" reply: one UTC time per decoder window. Fills the window times of
// the output and answers true; false (nothing changed) for a list too short for the output or
// with a value that is not a time.
bool parseSegmentTimes(const juce::String& value, OutputState& state);
// The playback position after a segment-time reply: the start time when one is set, now for
// live, else the time of the last window that shows something and has a time; unchanged with none.
juce::int64 timelineAfterSegments(const OutputState& state, int extra, juce::int64 timeline, juce::int64 nowUtc);

// Layout name and window count of a display mode (0 full ... 5 and above 16way).
struct LayoutChoice
{
    const char* name;
    int windows;
};
LayoutChoice layoutForDisplayMode(int displayMode);
int layoutIndexOf(const juce::StringArray& names, const juce::String& name);

//------------------------------------------------------------------------------------------------
// Window grids

struct GridShape
{
    int windows, columns, rows;
};
// First generation: modes 0 to 5; HD: modes 0 to 7. A mode outside the table reads its nearest row.
GridShape v1Grid(int displayMode);
GridShape hdGrid(int displayMode);

// The drawn grid area of a view: 5 % side margins, 7 % top, 79 % height.
struct GridArea
{
    int left, right, top, height;
};
GridArea gridArea(int width, int height);

// First generation: the window under a point, mapped over the whole view (last window for an
// index past the count); -1 when the view is smaller than its grid or the point lies outside it.
int v1WindowAt(int width, int height, int displayMode, int x, int y);
// HD: the window under a point of the drawn grid, -1 outside it.
int hdWindowAt(int width, int height, int displayMode, int x, int y);

//------------------------------------------------------------------------------------------------
// The HD decoder's layout reply ("/console_layout.cgi")

struct HdLayout
{
    std::optional<int> displayMode;
    std::optional<bool> displayAct, displayVmd, displayVsd, displayTxtInImg, displayTimedateOverlays;
    std::optional<int> thermopile;
    std::optional<juce::String> state, resolution;
    std::optional<int> timeline, timelineOffset;
    std::array<juce::var, hdWindows> segments;   // void: an empty window
};
// Checks every field; a reply that is not a JSON object, or whose fields have the wrong kind or
// range, gives nothing and the reason in error. A window of "segment_details" that is not
// readable (a null or empty "site_id", as a console writes an empty window, or fields of the
// wrong kind) is an empty window (void); the other windows are still taken.
std::optional<HdLayout> parseHdLayout(const juce::String& replyText, juce::String& error);
// True when a window of a layout reply is taken as it is: an object whose "site_id", if present,
// is a non-empty text or an integer, and whose "alias_camera_num", if set and not null, is a
// camera number 0 to 9999 (also as decimal text).
bool isReadableWindow(const juce::var& segment);

//------------------------------------------------------------------------------------------------
// Telemetry keyboard codes as the first-generation view acts on them

struct KeyCode
{
    int key = 0;     // 12-bit key
    int speed = 0;   // the low four bits of a speed key (0xF00 to 0xFFF reported going up)
    bool down = false;
};
KeyCode decodeKeyCode(int code);
}

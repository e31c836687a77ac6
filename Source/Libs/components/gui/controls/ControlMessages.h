#pragma once
// What the control plug-ins read and write without a window: their common settings, the frame
// layout record and the docked panel's placement record, the "ControlModeChange" messages they
// send, and the rules by which they follow the tiles' "Status" messages. The components in this
// folder are thin shells over these functions.
#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>
#include <optional>

namespace controls
{
//==============================================================================
// Settings every control content keeps, saved as {"window", "Opaqueness", "tracking"}.
struct CommonSettings
{
    juce::String windowName { "Global" };
    double opacity = 1.0;
    bool tracking = false;
};

// Takes each of "window", "tracking" and "Opaqueness" that the object holds; an absent key (or a
// settings value that is no object) leaves its field as it was. A non-finite opacity is ignored,
// any other is held to 0..1.
void loadCommonSettings (const juce::var& settings, CommonSettings& target);
// {"window" (never empty: "Global"), "Opaqueness", "tracking"}, in this order.
juce::var saveCommonSettings (const CommonSettings& settings);
// The properties of the settings dialog: "WindowName", "Tracking", "Opaqueness"; void for others.
juce::var getCommonProperty (const CommonSettings& settings, const juce::String& name);
// Returns true when the name was one of the three.
bool setCommonProperty (CommonSettings& settings, const juce::String& name, const juce::var& value);

//==============================================================================
// A frame's layout record: {"id", "type", "action" "layout", "x", "y", "width", "height"[, "settings"]}.
juce::var frameRecord (const juce::String& id, int layoutType, int x, int y, int width, int height, const juce::var& settings);

struct FramePlacement
{
    bool isLayout = false;   // "action" was "layout"
    std::optional<juce::String> id;
    int x = 0, y = 0, width = 0, height = 0;
};
// Missing or mistyped keys read as 0; a record that is no layout record places at (0, 0).
FramePlacement readFramePlacement (const juce::var& record);

// A docked panel's placement: {"layout" "layout", "x", "y", "w", "h", "visible"}.
juce::var panelRecord (int x, int y, int width, int height, bool visible);
struct PanelPlacement
{
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
};
// Nothing unless "layout" is the string "layout"; a width or height below 1 takes the default.
std::optional<PanelPlacement> readPanelPlacement (const juce::var& record, int defaultWidth, int defaultHeight);

//==============================================================================
// {"type" "ControlModeChange", "origin", "action", "param"}.
juce::var controlMessage (const juce::String& origin, const juce::String& action, const juce::var& param);
// {"type", "origin"}: "LayoutChanged", "DeleteComponent", "SelectComponent".
juce::var plainMessage (const juce::String& type, const juce::String& origin);
// A text of a message key; an integer value gives its decimal digits.
juce::String textOf (const juce::var& message, const juce::Identifier& key);
// An integer of a message key: numbers truncated, digit texts read, anything else 0.
int64_t integerOf (const juce::var& message, const juce::Identifier& key);

//==============================================================================
// Playback.
namespace playback
{
// The transport buttons that the state of the tiles shows.
enum class Button
{
    live,
    rewind,
    frameRewind,
    play,
    pause,
    fastForward,
    frameAdvance
};
constexpr int numButtons = 7;

struct ButtonState
{
    bool visible = true;
    bool on = false;
    bool enabled = true;
};
using Layout = std::array<ButtonState, numButtons>;

// A decoder's state number as its name: 1, 4, 7, 8 "STOP", 2 "PLAY", 5 "RWND", 6 "FFWD",
// 10, 11 "GOTO", anything else (3, 9 and all others) "LIVE".
juce::String stateName (int64_t number);
// The name that a "Status" message's "state" stands for: digits only (or nothing) go through
// stateName, any other text is taken as it is (case kept).
juce::String stateOfStatus (const juce::var& status);
// The buttons for a state name, compared exactly.
Layout layoutFor (const juce::String& name);
// The states that show a still picture: "PAUSE", "STOP", "FADV", "FRWD".
bool isPausedState (const juce::String& name);
// What a capture answer resumes for the state and wind speed in use when the capture began:
// {"type" 0, "action" "Rwnd" | "FFwd", "speed"} for "RWND" and "FFWD" (the speed only from 2
// on), void for a paused state (the tiles stay where they are), {"type" 0, "action" "Play"}
// for every other one.
juce::var resumeParam (const juce::String& state, int speed);
// {"type" 0, "action"[, "state"]}.
juce::var param (const juce::String& action, const juce::var& state = {});
}

//==============================================================================
// Pan and tilt.
namespace ptz
{
constexpr int minSpeed = 0, maxSpeed = 15, initialSpeed = 7;
// {"type" 3, "group" "movement", "speed", "action"}: the speed is truncated and held to 0..15,
// the direction (1 north to 8 north-west, clockwise; 0 stop) held to 0..8.
juce::var movementParam (int direction, double speed);
}

//==============================================================================
// The preset keypad: up to three digits, sent one second after the last key.
namespace presets
{
// The device's numbered switch commands (the hash commands) run from 0 to 4; the device link
// drops any other number without a word, so the keypad refuses it where the operator sees it.
constexpr int maxHashCommand = 4;
constexpr int entryTimeoutMs = 1000;

class Keypad
{
public:
    enum class Key
    {
        digit,
        store,
        hash
    };
    // Every key starts the one-second wait again: a pending Store or Hash lasts only for the
    // entry it was pressed for, or until the wait runs out without digits.
    void press (Key key, int digit = 0);

    struct Command
    {
        juce::var param;      // void when nothing is sent
        juce::String error;   // why nothing was sent, for the operator
    };
    // The entry as it goes out; the keypad is idle again afterwards, with no mode pending.
    Command expire();

    const juce::String& getDisplay() const { return display; }
    const juce::String& getEntry() const { return entry; }
    bool isStorePending() const { return mode == Mode::store; }
    bool isHashPending() const { return mode == Mode::hash; }

private:
    // Store wins over Hash: once Store is pressed the entry is a store, whatever follows.
    enum class Mode
    {
        none,
        store,
        hash
    };
    void showEntry();

    juce::String entry, display { "Presets" };
    Mode mode = Mode::none;
};
}

//==============================================================================
// Goto: times are seconds from 1970 broken down without a time zone (the device's wall clock).
namespace gotoTime
{
// timeline + offset on the signed 32-bit scale, or nothing when it leaves that scale or is
// not after 1970 (such a picture time cannot be shown or sent back).
std::optional<int32_t> shownTimeOf (int64_t timeline, int64_t offset);
// "hh:mm:ss".
juce::String timeText (int32_t seconds);
// By "%d-%m-%Y" or "%m-%d-%Y".
juce::String dateText (int32_t seconds, const juce::String& pattern);
// Why a chosen time cannot be a recording's time, or empty when it may be: times before 1970
// and times later than the device's present time (its UTC now plus its offset, with a few
// minutes of grace for clocks that differ) hold no recording.
juce::String checkRecordedTime (int64_t chosen, int64_t nowUtc, std::optional<int64_t> deviceOffset,
                                const juce::String& datePattern);
constexpr int clockGraceSeconds = 300;
// Offsets run from UTC-12 to UTC+14; without a report the latest one is allowed.
constexpr int maxDeviceOffset = 14 * 3600;
// {"type" 1, "localtime" (decimal text), "timelock"}.
juce::var gotoParam (int32_t localTime, bool timeLock);
juce::var timeLockParam (bool timeLock);
}

//==============================================================================
namespace resolution
{
// Camera segments of a tile's display mode 0..7: 1, 4, 6, 9, 12, 16, 25, 36. A mode outside
// the table counts as its nearest end.
int segmentsOf (int64_t displayMode);
// A limit of 0 means none.
bool exceedsLimit (int64_t limit, int64_t displayMode);
// "hi", "med" and "lo" as 0, 1, 2; -1 for anything else.
int buttonOfResolution (const juce::String& resolution);
// {"type" 2, "action" "btnHi" | "btnMed" | "btnLo"}.
juce::var param (int button);
}

//==============================================================================
namespace audio
{
// "4" for both channels, "1", "2", "0" for none.
juce::String channelCode (bool one, bool two);
juce::var channelParam (bool one, bool two);
juce::var challengeParam (bool start, const juce::String& host);
}

//==============================================================================
namespace aux
{
enum class Kind
{
    hold,     // a press and a release
    toggle,   // one click flips it
    single    // one click
};
struct Command
{
    const char* name;     // the button's component name
    const char* action;   // what goes out as "action"
    Kind kind;
    int row, column;      // 0-based
    int joinedEdges;      // the framework's connected-edge flags
};
// In the order of the grid, row by row.
const std::array<Command, 12>& commands();
const Command* commandNamed (const juce::String& name);
// {"type" 3, "group" "aux", "action", "state"}.
juce::var param (const juce::String& action, bool state);
}

//==============================================================================
// Integer geometry the layouts share: (size - margin) / divisor in float or double, truncated.
int truncatedCell (int size, double margin, double divisor);
}

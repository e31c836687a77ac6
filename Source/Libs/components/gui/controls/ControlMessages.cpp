/*
 * Converts between the controls' plain values and the JSON-like objects they exchange, without
 * touching any component. Readers go through textOf and integerOf, which accept whatever type a
 * key holds, and then limit the result before narrowing it. Writers go through object, while the
 * small rule sets for playback, presets, times and resolution decide what is shown or sent. Apart
 * from the keypad, which keeps an entry and a mode between calls, the functions hold no changing
 * state.
 */
#include "ControlMessages.h"
#include <Utilities.h>
#include <cmath>
#include <ctime>
#include <limits>

namespace controls
{
namespace
{
juce::DynamicObject* objectOf (const juce::var& v) { return v.getDynamicObject(); }

// A key that holds null counts as absent, because JSON null is read as a void var. A value that is
// no object has no keys at all.
bool present (const juce::var& object, const juce::Identifier& key)
{
    auto* o = objectOf (object);
    if (o == nullptr || ! o->hasProperty (key))
        return false;
    const auto& v = o->getProperty (key);
    return ! v.isVoid() && ! v.isUndefined();
}

// True for empty text as well, which stateOfStatus relies on.
bool isDigitsOnly (const juce::String& text)
{
    return text.containsOnly ("0123456789");
}

// The returned var takes over the reference-counted object. Properties keep the order in which
// they are set, so the lists below also fix the key order of the written JSON.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : items)
        o->setProperty (key, value);
    return juce::var (o);
}

// Uses the UTC breakdown because the seconds already count the device's wall clock; a local-time
// conversion would shift them a second time. The caller-owned struct avoids the shared buffer of
// plain gmtime.
std::tm breakDown (int32_t seconds)
{
    const std::time_t t = (std::time_t) seconds;
    std::tm fields {};
    gmtime_r (&t, &fields);
    return fields;
}
}

//==============================================================================
void loadCommonSettings (const juce::var& settings, CommonSettings& target)
{
    if (present (settings, "window"))
        target.windowName = settings["window"].toString();
    if (present (settings, "tracking"))
        target.tracking = (bool) settings["tracking"];
    if (present (settings, "Opaqueness"))
    {
        const double value = (double) settings["Opaqueness"];
        // Tested before limiting because NaN fails every comparison and would pass through jlimit
        // unchanged.
        if (std::isfinite (value))
            target.opacity = juce::jlimit (0.0, 1.0, value);
    }
}

juce::var saveCommonSettings (const CommonSettings& settings)
{
    return object ({ { "window", settings.windowName.isEmpty() ? juce::String ("Global") : settings.windowName },
                     { "Opaqueness", settings.opacity },
                     { "tracking", settings.tracking } });
}

juce::var getCommonProperty (const CommonSettings& settings, const juce::String& name)
{
    if (name == "WindowName")
        return settings.windowName;
    if (name == "Tracking")
        return settings.tracking;
    if (name == "Opaqueness")
        return settings.opacity;
    return {};
}

bool setCommonProperty (CommonSettings& settings, const juce::String& name, const juce::var& value)
{
    if (name == "WindowName")
        settings.windowName = value.toString();
    else if (name == "Tracking")
        settings.tracking = (bool) value;
    else if (name == "Opaqueness")
    {
        const double v = (double) value;
        // A non-finite number keeps the old opacity, yet the function still returns true because
        // the name was known.
        settings.opacity = std::isfinite (v) ? juce::jlimit (0.0, 1.0, v) : settings.opacity;
    }
    else
        return false;
    return true;
}

//==============================================================================
juce::var frameRecord (const juce::String& id, int layoutType, int x, int y, int width, int height, const juce::var& settings)
{
    auto record = object ({ { "id", id },
                            { "type", layoutType },
                            { "action", "layout" },
                            { "x", x },
                            { "y", y },
                            { "width", width },
                            { "height", height } });
    // Without settings the key is left out altogether rather than written as null.
    if (! settings.isVoid())
        record.getDynamicObject()->setProperty ("settings", settings);
    return record;
}

FramePlacement readFramePlacement (const juce::var& record)
{
    FramePlacement p;
    if (textOf (record, "action") != "layout")
        return p;
    p.isLayout = true;
    // The id stays unset unless it is a string, so a caller can tell a missing id from an empty
    // one.
    if (record["id"].isString())
        p.id = record["id"].toString();
    const auto coordinate = [&] (const char* key) {
        // Limited while still 64 bits wide, so the cast to int cannot wrap: 5000000000 becomes
        // 1000000.
        return (int) juce::jlimit ((int64_t) -1000000, (int64_t) 1000000, integerOf (record, key));
    };
    p.x = coordinate ("x");
    p.y = coordinate ("y");
    // A negative size becomes 0, whereas x and y may stay negative.
    p.width = juce::jmax (0, coordinate ("width"));
    p.height = juce::jmax (0, coordinate ("height"));
    return p;
}

juce::var panelRecord (int x, int y, int width, int height, bool visible)
{
    return object ({ { "layout", "layout" }, { "x", x }, { "y", y }, { "w", width }, { "h", height }, { "visible", visible } });
}

std::optional<PanelPlacement> readPanelPlacement (const juce::var& record, int defaultWidth, int defaultHeight)
{
    const auto layout = record["layout"];
    if (! layout.isString() || layout.toString() != "layout")
        return std::nullopt;
    const auto coordinate = [&] (const char* key) {
        return (int) juce::jlimit ((int64_t) -1000000, (int64_t) 1000000, integerOf (record, key));
    };
    PanelPlacement p;
    p.x = coordinate ("x");
    p.y = coordinate ("y");
    p.width = coordinate ("w");
    p.height = coordinate ("h");
    // Also covers a missing or unreadable width, which integerOf gives as 0.
    if (p.width < 1)
        p.width = defaultWidth;
    if (p.height < 1)
        p.height = defaultHeight;
    p.visible = (bool) record["visible"];
    return p;
}

//==============================================================================
juce::var controlMessage (const juce::String& origin, const juce::String& action, const juce::var& param)
{
    return object ({ { "type", "ControlModeChange" }, { "origin", origin }, { "action", action }, { "param", param } });
}

juce::var plainMessage (const juce::String& type, const juce::String& origin)
{
    return object ({ { "type", type }, { "origin", origin } });
}

juce::String textOf (const juce::var& message, const juce::Identifier& key)
{
    const auto v = message[key];
    // Lets a state sent as the number 2 and one sent as the text "2" take the same path
    // afterwards.
    if (v.isInt() || v.isInt64())
        return juce::String ((juce::int64) v);
    // These would otherwise turn into filler text such as "undefined" or "[Array]" and be mistaken
    // for content.
    if (v.isVoid() || v.isUndefined() || v.isObject() || v.isArray())
        return {};
    return v.toString();
}

int64_t integerOf (const juce::var& message, const juce::Identifier& key)
{
    const auto v = message[key];
    if (v.isInt() || v.isInt64() || v.isBool())
        return (juce::int64) v;
    if (v.isDouble())
    {
        const double d = (double) v;
        if (! std::isfinite (d))
            return 0;
        // Casting a double beyond the 64-bit range is undefined, so the limits stay just inside
        // it: 1e30 gives 9000000000000000000, while -12.9 is simply cut to -12.
        return (int64_t) juce::jlimit (-9.0e18, 9.0e18, d);
    }
    if (v.isString())
        return leadingInt64(v.toString().trim());
    return 0;
}

//==============================================================================
namespace playback
{
juce::String stateName (int64_t n)
{
    switch (n)
    {
        case 1: case 4: case 7: case 8: return "STOP";
        case 2: return "PLAY";
        case 5: return "RWND";
        case 6: return "FFWD";
        case 10: case 11: return "GOTO";
        default: return "LIVE";
    }
}

juce::String stateOfStatus (const juce::var& status)
{
    const auto text = textOf (status, "state");
    // Empty text counts as 0 and so as "LIVE". Up to 18 digits always fit in 64 bits; longer runs
    // become -1, which stateName also answers with "LIVE". The text "2" gives "PLAY".
    if (isDigitsOnly (text))
        return stateName (text.isEmpty() ? 0 : (text.length() > 18 ? -1 : leadingInt64(text)));
    return text;
}

// The array is indexed in the order of the Button enum, so the columns must follow it. Exactly one
// of play and pause is visible in each row, and the live button stays visible and enabled
// throughout, lit only for "LIVE".
Layout layoutFor (const juce::String& name)
{
    // Columns: live, rewind, frame rewind, play, pause, fast forward, frame advance.
    const auto row = [] (bool liveOn, ButtonState rewind, ButtonState frameRewind, ButtonState play, ButtonState pause,
                         ButtonState fastForward, ButtonState frameAdvance) {
        return Layout { ButtonState { true, liveOn, true }, rewind, frameRewind, play, pause, fastForward, frameAdvance };
    };
    const ButtonState shownOff { true, false, true }, shownOn { true, true, true }, hiddenOff { false, false, true };
    // The only row with a disabled button: fast forward can be seen but not pressed while the
    // picture is live.
    if (name == "LIVE")
        return row (true, shownOff, hiddenOff, hiddenOff, shownOff, { true, false, false }, hiddenOff);
    if (name == "PLAY" || name == "GOTO" || name == "GOTOUTC")
        return row (false, shownOff, hiddenOff, hiddenOff, shownOn, shownOff, hiddenOff);
    if (name == "PAUSE" || name == "STOP" || name == "FADV" || name == "FRWD")
        return row (false, hiddenOff, shownOn, shownOff, hiddenOff, hiddenOff, shownOn);
    if (name == "FFWD")
        return row (false, shownOff, hiddenOff, shownOff, hiddenOff, shownOn, hiddenOff);
    // Reached by "RWND" and by every name not matched above; the comparison is exact, so "play" in
    // lower case also lands here.
    return row (false, shownOn, hiddenOff, shownOff, hiddenOff, shownOff, hiddenOff);
}

// The same four names share one row in layoutFor; a new paused state has to be added in both
// places.
bool isPausedState (const juce::String& name)
{
    return name == "PAUSE" || name == "STOP" || name == "FADV" || name == "FRWD";
}

juce::var resumeParam (const juce::String& state, int speed)
{
    if (isPausedState (state))
        return {};
    if (state != "RWND" && state != "FFWD")
        return param ("Play");
    auto p = param (state == "RWND" ? "Rwnd" : "FFwd");
    // "RWND" at speed 4 gives "Rwnd" with "speed" 4; at speed 1 the key is left out.
    if (speed >= 2)
        p.getDynamicObject()->setProperty ("speed", speed);
    return p;
}

juce::var param (const juce::String& action, const juce::var& state)
{
    auto p = object ({ { "type", 0 }, { "action", action } });
    // Only a void state is dropped; false is a real value and goes out.
    if (! state.isVoid())
        p.getDynamicObject()->setProperty ("state", state);
    return p;
}
}

//==============================================================================
namespace ptz
{
juce::var movementParam (int direction, double speed)
{
    // 7.9 becomes 7, 20 becomes 15 and -3 becomes 0. NaN and infinity fall back to the initial
    // speed, since NaN cannot be limited or cast.
    const int s = std::isfinite (speed) ? (int) juce::jlimit ((double) minSpeed, (double) maxSpeed, speed) : initialSpeed;
    return object ({ { "type", 3 }, { "group", "movement" }, { "speed", s }, { "action", juce::jlimit (0, 8, direction) } });
}
}

//==============================================================================
namespace presets
{
// Changes the entry or the mode and refreshes the display, but sends nothing. The caller has to
// run the wait and call expire when it ends. Store or Hash may come before or after the digits,
// because the mode is kept apart from the entry.
void Keypad::press (Key key, int digit)
{
    switch (key)
    {
        case Key::digit:
            entry << juce::String (juce::jlimit (0, 9, digit));
            // Drops the oldest digit: 1, 2, 3, 4 leaves "234".
            if (entry.length() > 3)
                entry = entry.substring (entry.length() - 3);
            break;
        case Key::store:
            mode = Mode::store;
            break;
        case Key::hash:
            // Hash cannot replace a pending Store, but Store replaces a pending Hash.
            if (mode != Mode::store)
                mode = Mode::hash;
            break;
    }
    showEntry();
}

// The display names the pending mode as long as it lasts, so the operator sees that the digits
// will store or switch rather than recall.
void Keypad::showEntry()
{
    // After 1 and 2 the display reads "12", and pressing Store makes it "Store 12". With neither
    // digits nor a mode it falls back to "Presets".
    const juce::String prefix = mode == Mode::store ? "Store" : mode == Mode::hash ? "Hash" : "";
    display = entry.isEmpty() ? (prefix.isEmpty() ? juce::String ("Presets") : prefix)
                              : (prefix.isEmpty() ? entry : prefix + " " + entry);
}

// Decides by the mode in force when the wait ends, so the digits 1 and 2 followed by Store give
// action "store" with preset "12". The result holds a param, an error or neither, never both.
Keypad::Command Keypad::expire()
{
    Command c;
    const auto used = mode;
    // Cleared before any return, so a Store or Hash pressed without digits cannot carry over to
    // the next entry.
    mode = Mode::none;
    if (entry.isEmpty())
    {
        display = "Presets";
        return c;
    }
    juce::String group = "presets", action;
    if (used == Mode::store)
        action = "store";
    else if (used == Mode::hash)
        group = "hashcmd";
    else
        action = "goto";

    // Needed only for the range check; at most three digits keep it below 1000. The message
    // carries the entry as typed, so "007" keeps its zeros.
    const int number = leadingInt(entry);
    if (group == "hashcmd" && number > maxHashCommand)
    {
        c.error = "Hash command " + juce::String (number) + " is out of range (0 to " + juce::String (maxHashCommand) + ")";
        // Hash with 7 sends nothing and leaves "Hash 0-4" on the display until a later key or
        // expiry replaces it.
        display = "Hash 0-" + juce::String (maxHashCommand);
    }
    else
    {
        c.param = object ({ { "type", 3 }, { "group", group }, { "preset", entry }, { "action", action } });
        display = "Presets";
    }
    // Refused entries are cleared too, so the next digit starts afresh.
    entry.clear();
    return c;
}
}

//==============================================================================
namespace gotoTime
{
std::optional<int32_t> shownTimeOf (int64_t timeline, int64_t offset)
{
    // Added in 64 bits so that a sum past the 32-bit range is noticed before narrowing: 2147483647
    // plus 3600 gives nothing.
    const int64_t t = timeline + offset;
    if (t <= 0 || t > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return (int32_t) t;
}

juce::String timeText (int32_t seconds)
{
    const auto f = breakDown (seconds);
    return juce::String::formatted ("%02d:%02d:%02d", f.tm_hour, f.tm_min, f.tm_sec);
}

juce::String dateText (int32_t seconds, const juce::String& pattern)
{
    const auto f = breakDown (seconds);
    char buffer[19] = {};
    // strftime returns 0 when the text does not fit, and the buffer's content is then unspecified.
    // The 19 bytes hold 18 characters and the terminator, while a date such as "01-01-1970" needs
    // 10.
    if (std::strftime (buffer, sizeof (buffer), pattern.toRawUTF8(), &f) == 0)
        return {};
    return juce::String (buffer);
}

juce::String checkRecordedTime (int64_t chosen, int64_t nowUtc, std::optional<int64_t> deviceOffset, const juce::String& datePattern)
{
    if (chosen < 0)
        return "Nothing is recorded before 1970";
    // With nowUtc 1000000 and an offset of 3600 the latest time is 1003900: that second is
    // accepted and 1003901 refused. Without an offset the limit moves to 1050700. A reported
    // offset is held to 14 hours either way, so a wild value cannot stretch the limit.
    const int64_t latest = nowUtc + (deviceOffset ? juce::jlimit ((int64_t) -maxDeviceOffset, (int64_t) maxDeviceOffset, *deviceOffset)
                                                  : (int64_t) maxDeviceOffset)
                           + clockGraceSeconds;
    if (chosen > latest)
    {
        // Only the text is held to 32 bits; the comparison above used the full value.
        const auto shown = (int32_t) juce::jmin (chosen, (int64_t) std::numeric_limits<int32_t>::max());
        return "Nothing is recorded yet at " + timeText (shown) + " " + dateText (shown, datePattern)
               + ": that is later than the device's present time";
    }
    return {};
}

juce::var gotoParam (int32_t localTime, bool timeLock)
{
    // The time travels as text and the lock as a boolean.
    return object ({ { "type", 1 }, { "localtime", juce::String (localTime) }, { "timelock", timeLock } });
}

juce::var timeLockParam (bool timeLock)
{
    return object ({ { "type", 1 }, { "timelock", timeLock } });
}
}

//==============================================================================
namespace resolution
{
int segmentsOf (int64_t displayMode)
{
    static constexpr int segments[] = { 1, 4, 6, 9, 12, 16, 25, 36 };
    // Limiting the mode also keeps the index inside the table: -1 reads 1 segment and 9 reads 36.
    return segments[(size_t) juce::jlimit ((int64_t) 0, (int64_t) 7, displayMode)];
}

bool exceedsLimit (int64_t limit, int64_t displayMode)
{
    // A layout of exactly the limit is allowed: with limit 9, mode 3 (9 segments) passes and mode
    // 4 (12 segments) exceeds it.
    return limit != 0 && limit < segmentsOf (displayMode);
}

int buttonOfResolution (const juce::String& r)
{
    if (r == "hi")
        return 0;
    if (r == "med")
        return 1;
    if (r == "lo")
        return 2;
    // Check for this before calling param, which would limit -1 to 0 and ask for "btnHi".
    return -1;
}

juce::var param (int button)
{
    static const char* const actions[] = { "btnHi", "btnMed", "btnLo" };
    return object ({ { "type", 2 }, { "action", actions[juce::jlimit (0, 2, button)] } });
}
}

//==============================================================================
namespace audio
{
// The result is a code, not a sum of channel numbers: both channels together give "4", not "3".
juce::String channelCode (bool one, bool two)
{
    if (one && two)
        return "4";
    if (one)
        return "1";
    if (two)
        return "2";
    return "0";
}

juce::var channelParam (bool one, bool two)
{
    return object ({ { "type", 4 }, { "action", channelCode (one, two) } });
}

juce::var challengeParam (bool start, const juce::String& host)
{
    return object ({ { "type", "challenge" }, { "action", start ? "start" : "stop" }, { "host", host } });
}
}

//==============================================================================
namespace aux
{
const std::array<Command, 12>& commands()
{
    // Built once and kept for the whole run, so pointers into it stay valid. The last number adds
    // up JUCE's edge flags (left 1, right 2, top 4, bottom 8): "zin" in the top left corner has
    // 10, joined to its right and lower neighbours. Moving an entry to another cell means changing
    // its row, column and edges together.
    static const std::array<Command, 12> table { {
        { "zin", "zoomIn", Kind::hold, 0, 0, 10 },
        { "near", "focusOut", Kind::hold, 0, 1, 11 },
        { "irisopen", "irisOpen", Kind::hold, 0, 2, 9 },
        { "zout", "zoomOut", Kind::hold, 1, 0, 14 },
        { "far", "focusIn", Kind::hold, 1, 1, 15 },
        { "irisclose", "irisClose", Kind::hold, 1, 2, 13 },
        { "wash", "washer", Kind::hold, 2, 0, 14 },
        { "wipe", "wiper", Kind::toggle, 2, 1, 15 },
        { "patrol", "patrol", Kind::single, 2, 2, 13 },
        { "lamps", "lamp", Kind::toggle, 3, 0, 6 },
        { "aux", "aux", Kind::single, 3, 1, 7 },
        { "apan", "autoPan", Kind::single, 3, 2, 5 },
    } };
    return table;
}

// Matches the component name, not the action: "near" is found, "focusOut" is not.
const Command* commandNamed (const juce::String& name)
{
    for (const auto& c : commands())
        if (name == c.name)
            return &c;
    return nullptr;
}

juce::var param (const juce::String& action, bool state)
{
    return object ({ { "type", 3 }, { "group", "aux" }, { "action", action }, { "state", state } });
}
}

int truncatedCell (int size, double margin, double divisor)
{
    // The cast cuts toward zero: (96 - 22.5) / 4 is 18.375 and gives 18. A size below the margin
    // gives zero or a negative cell, and the divisor must not be 0.
    return (int) (((double) size - margin) / divisor);
}
}

// The control plug-ins' settings, records and messages, and the rules by which they follow the
// tiles, without a window.
#include "ControlMessages.h"
#include <gtest/gtest.h>
#include <vector>

namespace
{
// juce::JSON::parse gives a void var for malformed text instead of failing, so a typo in a case's
// literal reaches the code under test as "no object" and shows up only as an unexpected result.
juce::var parse (const char* text) { return juce::JSON::parse (juce::String (text)); }
// Written on one line with the properties in the order they were set, so comparing the text pins
// key order, spacing and value types as well as the values.
juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }
}

// Loading and saving treat an empty window name differently: loading keeps "" as it was given,
// while saving writes "Global" in its place.
TEST (ControlSettings, LoadTakesOnlyThePresentKeysAndSaveNeverWritesAnEmptyWindow)
{
    const struct
    {
        const char* settings;
        const char* window;
        // The opacities in this table have exact binary forms, so EXPECT_DOUBLE_EQ holds even if a
        // value passes through a float on its way.
        double opacity;
        bool tracking;
    } cases[] = {
        { R"({})", "Global", 1.0f, false },
        { R"({"window": "North"})", "North", 1.0f, false },
        { R"({"Opaqueness": 0.5, "tracking": true})", "Global", 0.5f, true },
        { R"({"window": "", "Opaqueness": 0})", "", 0.0f, false },
        { R"({"Opaqueness": 7})", "Global", 1.0f, false },       // held to 0..1
        { R"({"Opaqueness": "0.25"})", "Global", 0.25f, false }, // a number written as text
        { R"({"window": null, "tracking": null})", "Global", 1.0f, false },
    };
    for (const auto& c : cases)
    {
        // Fresh settings for each case: a key that is absent or null has to leave the default,
        // which a value left over from the previous case would hide.
        controls::CommonSettings s;
        controls::loadCommonSettings (parse (c.settings), s);
        EXPECT_EQ (s.windowName, c.window) << c.settings;
        EXPECT_DOUBLE_EQ (s.opacity, c.opacity) << c.settings;
        EXPECT_EQ (s.tracking, c.tracking) << c.settings;
    }
    controls::CommonSettings s;
    // A var that is text and not an object counts as having no keys, so the defaults stay.
    controls::loadCommonSettings (juce::var ("not an object"), s);
    EXPECT_EQ (s.windowName, "Global");

    // An empty name can be in the settings at the time of saving, and the other two values differ
    // from their defaults to show that they are written as they stand.
    s.windowName = "";
    s.opacity = 0.75;
    s.tracking = true;
    EXPECT_EQ (json (controls::saveCommonSettings (s)), R"({"window": "Global", "Opaqueness": 0.75, "tracking": true})");
}

// Properties go by names of their own, which differ from the saved keys: the window is
// "WindowName" here but "window" in the JSON. A setter tells by its result whether it knew the
// name.
TEST (ControlSettings, PropertiesAreTheThreeCommonSettingsOnly)
{
    controls::CommonSettings s;
    EXPECT_TRUE (controls::setCommonProperty (s, "WindowName", "Second"));
    EXPECT_TRUE (controls::setCommonProperty (s, "Tracking", true));
    EXPECT_TRUE (controls::setCommonProperty (s, "Opaqueness", 0.35));
    // The saved key is no property name, so it is refused, and the next line shows that "Third"
    // did not replace "Second".
    EXPECT_FALSE (controls::setCommonProperty (s, "window", "Third"));
    EXPECT_EQ (controls::getCommonProperty (s, "WindowName"), juce::var ("Second"));
    EXPECT_EQ (controls::getCommonProperty (s, "Tracking"), juce::var (true));
    // 0.35 has no exact binary form, so the tolerance leaves room for a float in between.
    EXPECT_NEAR ((double) controls::getCommonProperty (s, "Opaqueness"), 0.35, 1e-6);
    // An unknown name reads as void, which a caller can tell apart from false, 0 or an empty text.
    EXPECT_TRUE (controls::getCommonProperty (s, "Speed").isVoid());
}

TEST (ControlRecords, FrameRecordsAreWrittenInTheirOrderAndReadWithDefaults)
{
    EXPECT_EQ (json (controls::frameRecord ("Ab12cd", 17, 5, 6, 150, 48, parse (R"({"window": "Global"})"))),
               R"({"id": "Ab12cd", "type": 17, "action": "layout", "x": 5, "y": 6, "width": 150, "height": 48, "settings": {"window": "Global"}})");
    // Void settings leave the key out altogether; it is not written as null.
    EXPECT_FALSE (controls::frameRecord ("x", 25, 0, 0, 1, 1, {}).hasProperty ("settings"));

    const struct
    {
        const char* record;
        bool layout;
        // An id counts only when it is text: the number 12 in the second case gives no id, yet the
        // rest of that record is still read.
        const char* id;   // null: none
        // Expected after clamping: positions are held to a million either way, so 1e300 becomes
        // 1000000 and -5e9 becomes -1000000. A width of -4 becomes 0 and a height of 2.9 loses its
        // fraction. A record with another action yields zeros even where it names a place.
        int x, y, w, h;
    } cases[] = {
        { R"({"action": "layout", "id": "k", "x": 3, "y": 4, "width": 0, "height": 300})", true, "k", 3, 4, 0, 300 },
        { R"({"action": "layout", "id": 12, "x": "7"})", true, nullptr, 7, 0, 0, 0 },
        { R"({"action": "drop", "id": "k", "x": 3, "y": 4, "width": 90, "height": 90})", false, nullptr, 0, 0, 0, 0 },
        { R"({"action": "layout", "x": 1e300, "y": -5e9, "width": -4, "height": 2.9})", true, nullptr, 1000000, -1000000, 0, 2 },
        { R"([1, 2])", false, nullptr, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto p = controls::readFramePlacement (parse (c.record));
        EXPECT_EQ (p.isLayout, c.layout) << c.record;
        EXPECT_EQ (p.id.has_value(), c.id != nullptr) << c.record;
        // The check before this one doesn't end the test when it fails, so p.id is tested again
        // before it is dereferenced.
        if (c.id != nullptr && p.id)
        {
            EXPECT_EQ (*p.id, c.id);
        }
        // Compared as one list, so a failure prints all four numbers together.
        EXPECT_EQ (std::vector<int> ({ p.x, p.y, p.width, p.height }), std::vector<int> ({ c.x, c.y, c.w, c.h })) << c.record;
    }
}

// The last two arguments of readPanelPlacement are the sizes to fall back on. They replace a width
// or height that is absent, zero or negative, while a missing or different layout mark rejects the
// whole record.
TEST (ControlRecords, PanelPlacementsNeedTheirLayoutMarkAndFillMissingSizes)
{
    EXPECT_EQ (json (controls::panelRecord (1, 2, 150, 48, true)), R"({"layout": "layout", "x": 1, "y": 2, "w": 150, "h": 48, "visible": true})");
    EXPECT_FALSE (controls::readPanelPlacement (parse (R"({"layout": "other", "x": 1})"), 150, 48));
    EXPECT_FALSE (controls::readPanelPlacement (parse (R"({"x": 1})"), 150, 48));
    // Each size falls back on its own: the width of 0 becomes 150 while the height of 60 stays.
    const auto p = controls::readPanelPlacement (parse (R"({"layout": "layout", "x": 4, "y": 5, "w": 0, "h": 60, "visible": true})"), 150, 48);
    ASSERT_TRUE (p);
    EXPECT_EQ (std::vector<int> ({ p->x, p->y, p->width, p->height }), std::vector<int> ({ 4, 5, 150, 60 }));
    EXPECT_TRUE (p->visible);
    // With no "visible" key the panel is hidden, and the height of -3 gives way to 48.
    const auto hidden = controls::readPanelPlacement (parse (R"({"layout": "layout", "h": -3})"), 150, 48);
    ASSERT_TRUE (hidden);
    EXPECT_EQ (hidden->height, 48);
    EXPECT_FALSE (hidden->visible);
}

//==============================================================================
TEST (PlaybackRules, StatusStatesNameTheirButtonLayout)
{
    namespace pb = controls::playback;
    // Digits are read as a state number whether they come as a number or as text, and an absent,
    // empty or absurdly long one ends as "LIVE". Other text passes through unchanged, case
    // included, and so does "-1".
    const struct
    {
        const char* status;
        const char* name;
    } cases[] = {
        { R"({"type": "Status"})", "LIVE" },
        { R"({"state": ""})", "LIVE" },
        { R"({"state": "12"})", "LIVE" },
        { R"({"state": 2})", "PLAY" },
        { R"({"state": "7"})", "STOP" },
        { R"({"state": "5"})", "RWND" },
        { R"({"state": "11"})", "GOTO" },
        { R"({"state": "99999999999999999999999"})", "LIVE" },
        { R"({"state": "-1"})", "-1" },
        { R"({"state": "Play"})", "Play" },
        { R"({"state": "PAUSE"})", "PAUSE" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (pb::stateOfStatus (parse (c.status)), c.name) << c.status;

    // live, rewind, frame rewind, play, pause, fast forward, frame advance: shown, on, enabled.
    const auto row = [] (const juce::String& name) {
        // One cell per button: S or h for shown or hidden, 1 or 0 for lit or not, and an x when
        // disabled. "S0x" is thus a visible, unlit button that can't be pressed.
        juce::String s;
        for (const auto& b : pb::layoutFor (name))
            s << (b.visible ? "S" : "h") << (b.on ? "1" : "0") << (b.enabled ? "" : "x") << " ";
        // Drops the space left after the last cell.
        return s.trim();
    };
    EXPECT_EQ (row ("LIVE"), "S1 S0 h0 h0 S0 S0x h0");
    EXPECT_EQ (row ("PLAY"), "S0 S0 h0 h0 S1 S0 h0");
    // GOTOUTC is compared with the row for PLAY, not with a text of its own, so the two layouts
    // must change together.
    EXPECT_EQ (row ("GOTOUTC"), row ("PLAY"));
    EXPECT_EQ (row ("PAUSE"), "S0 h0 S1 S0 h0 h0 S1");
    EXPECT_EQ (row ("FRWD"), row ("PAUSE"));
    EXPECT_EQ (row ("FFWD"), "S0 S0 h0 S0 h0 S1 h0");
    EXPECT_EQ (row ("RWND"), "S0 S1 h0 S0 h0 S0 h0");
    // stateOfStatus hands "Play" on as it came, so such a name does reach layoutFor. It gets the
    // same row as RWND, not the one for PLAY.
    EXPECT_EQ (row ("Play"), row ("RWND")) << "names are compared exactly";

    // A capture resumes the transport as it was: the wind at its speed, paused tiles stay paused.
    const struct
    {
        const char* state;
        // A speed of 1 is left out of the param, as in the third case; 8 and 256 are sent.
        int speed;
        const char* resumed;   // "" for nothing sent
    } resumes[] = {
        { "RWND", 8, R"({"type": 0, "action": "Rwnd", "speed": 8})" },
        { "FFWD", 256, R"({"type": 0, "action": "FFwd", "speed": 256})" },
        { "RWND", 1, R"({"type": 0, "action": "Rwnd"})" },
        { "PLAY", 1, R"({"type": 0, "action": "Play"})" },
        { "GOTOUTC", 1, R"({"type": 0, "action": "Play"})" },
        { "PAUSE", 1, "" },
        { "STOP", 1, "" },
        { "FADV", 1, "" },
        { "FRWD", 1, "" },
    };
    for (const auto& r : resumes)
    {
        const auto p = pb::resumeParam (r.state, r.speed);
        // A void param means that nothing is to be sent. It is turned into "" here so the table
        // can state that case as plain text.
        EXPECT_EQ (p.isVoid() ? juce::String() : json (p), juce::String (r.resumed)) << r.state << " x" << r.speed;
    }
}

TEST (PtzRules, MovementCarriesAWholeSpeedWithinTheSliderRange)
{
    EXPECT_EQ (json (controls::ptz::movementParam (1, 7.0)), R"({"type": 3, "group": "movement", "speed": 7, "action": 1})");
    // The fraction is dropped, not rounded: 15.9 gives 15. Below the range, -3 becomes 0, and an
    // action of 9 is held to 8.
    EXPECT_EQ ((int) controls::ptz::movementParam (0, 15.9)["speed"], 15);
    EXPECT_EQ ((int) controls::ptz::movementParam (0, -3.0)["speed"], 0);
    EXPECT_EQ ((int) controls::ptz::movementParam (9, 3.0)["action"], 8);
}

//==============================================================================
TEST (PresetKeypad, EntriesBecomeCommandsAfterTheirWait)
{
    using Key = controls::presets::Keypad::Key;
    // One event and what must be true right after it. The display is checked after every step, the
    // param only after a '.'.
    struct Step
    {
        char key;   // a digit, 'S' Store, 'H' Hash, '.' the wait runs out
        const char* display;
        const char* sent;   // the param after '.', "" for nothing
    };
    const struct
    {
        const char* name;
        // Only the last three digits count: 1, 2, 3, 4 leaves "234". They stay text, so "007" is
        // sent with its zeros. The hash limit goes by the number instead, which is why "005" is
        // refused as 5.
        std::vector<Step> steps;
    } cases[] = {
        { "three digits kept", { { '1', "1", "" }, { '2', "12", "" }, { '3', "123", "" }, { '4', "234", "" },
                                 { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "234", "action": "goto"})" } } },
        { "leading zeros", { { '0', "0", "" }, { '0', "00", "" }, { '7', "007", "" },
                             { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "007", "action": "goto"})" } } },
        { "zero alone", { { '0', "0", "" }, { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "0", "action": "goto"})" } } },
        { "store first", { { 'S', "Store", "" }, { '5', "Store 5", "" },
                           { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "5", "action": "store"})" } } },
        // A mode pressed by mistake ends with the wait: the next digits recall, they store nothing.
        { "store alone ends with the wait", { { 'S', "Store", "" }, { '.', "Presets", "" }, { '2', "2", "" },
                                              { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "2", "action": "goto"})" } } },
        { "hash alone ends with the wait", { { 'H', "Hash", "" }, { '.', "Presets", "" }, { '3', "3", "" },
                                             { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "3", "action": "goto"})" } } },
        { "store after digits", { { '4', "4", "" }, { '2', "42", "" }, { 'S', "Store 42", "" },
                                  { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "42", "action": "store"})" } } },
        // Both modes end with the entry they were pressed for; the next recall is a recall.
        { "store wins, both end with the entry", { { 'S', "Store", "" }, { 'H', "Store", "" }, { '3', "Store 3", "" },
                                                   { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "3", "action": "store"})" },
                                                   { '2', "2", "" },
                                                   { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "2", "action": "goto"})" } } },
        { "hash then store stores", { { 'H', "Hash", "" }, { 'S', "Store", "" }, { '1', "Store 1", "" },
                                      { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "1", "action": "store"})" } } },
        { "a hash beyond the device's switches", { { 'H', "Hash", "" }, { '9', "Hash 9", "" }, { '.', "Hash 0-4", "" },
                                                  { '9', "9", "" },
                                                  { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "9", "action": "goto"})" } } },
        { "a refused hash is used up", { { 'H', "Hash", "" }, { '0', "Hash 0", "" }, { '0', "Hash 00", "" }, { '5', "Hash 005", "" },
                                         { '.', "Hash 0-4", "" }, { '5', "5", "" },
                                         { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "5", "action": "goto"})" } } },
        { "the last switch", { { 'H', "Hash", "" }, { '4', "Hash 4", "" },
                               { '.', "Presets", R"({"type": 3, "group": "hashcmd", "preset": "4", "action": ""})" } } },
        { "presets up to three digits", { { '9', "9", "" }, { '9', "99", "" }, { '9', "999", "" },
                                          { '.', "Presets", R"({"type": 3, "group": "presets", "preset": "999", "action": "goto"})" } } },
    };
    for (const auto& c : cases)
    {
        // A new keypad per case, but one keypad for all its steps, so the entries after a first
        // '.' show what the earlier entry left behind.
        controls::presets::Keypad k;
        for (const auto& s : c.steps)
        {
            if (s.key == '.')
            {
                // expire() ends the entry as well as returning its command, so it is called once
                // per wait and before the display is read.
                const auto command = k.expire();
                EXPECT_EQ (command.param.isVoid() ? juce::String() : json (command.param), juce::String (s.sent)) << c.name;
                // Among the '.' steps only the refusal text "Hash 0-4" starts this way. Displays
                // such as "Hash 005" belong to digit steps, which never get here.
                EXPECT_EQ (command.error.isNotEmpty(), juce::String (s.display).startsWith ("Hash 0")) << c.name << ": refusals say why";
            }
            else if (s.key == 'S')
                k.press (Key::store);
            else if (s.key == 'H')
                k.press (Key::hash);
            else
                k.press (Key::digit, s.key - '0');
            EXPECT_EQ (k.getDisplay(), s.display) << c.name << " after " << s.key;
        }
        // Each case ends with a '.', so by now both modes must be off, whether the entry was sent,
        // refused or empty.
        EXPECT_FALSE (k.isStorePending() || k.isHashPending()) << c.name << ": no mode outlives its entry";
    }
}

//==============================================================================
TEST (GotoRules, PictureTimesAreShownOnTheDeviceWallClock)
{
    namespace gt = controls::gotoTime;
    // 86400 + 3600 = 90000, one day and one hour after the start of 1970. The offset is already
    // inside the shown value, so the texts must be formatted without adding this machine's own
    // time zone.
    const auto shown = gt::shownTimeOf (86400, 3600);
    ASSERT_TRUE (shown);
    EXPECT_EQ (*shown, 90000);
    EXPECT_EQ (gt::timeText (*shown), "01:00:00");
    EXPECT_EQ (gt::dateText (*shown, "%d-%m-%Y"), "02-01-1970");
    EXPECT_EQ (gt::dateText (*shown, "%m-%d-%Y"), "01-02-1970");
    // The largest 32-bit signed value must still format correctly.
    EXPECT_EQ (gt::dateText (2147483647, "%d-%m-%Y"), "19-01-2038");
    EXPECT_EQ (gt::timeText (2147483647), "03:14:07");

    // The sum decides, not the picture's time alone: 100 - 3600 is below zero.
    EXPECT_FALSE (gt::shownTimeOf (100, -3600)) << "before 1970";
    // One second more than a 32-bit int holds gives no value instead of wrapping round to a
    // negative time.
    EXPECT_FALSE (gt::shownTimeOf (2147483647, 1)) << "past the 32-bit scale";
    EXPECT_FALSE (gt::shownTimeOf (-5000000000LL, 0));

    // The time travels as text, and a negative one passes through: gotoParam doesn't check the
    // range, so that has to happen before it is called.
    EXPECT_EQ (json (gt::gotoParam (-86400, false)), R"({"type": 1, "localtime": "-86400", "timelock": false})");
    EXPECT_EQ (json (gt::timeLockParam (true)), R"({"type": 1, "timelock": true})");
}

TEST (GotoRules, TimesNoRecordingCanHoldAreRefused)
{
    namespace gt = controls::gotoTime;
    // A fixed present, so the outcome doesn't depend on when the test runs.
    const int64_t now = 1700000000;
    const struct
    {
        // On the device's wall clock, so it is measured against now + offset + grace, that last
        // second included. With an offset of -18000 the device's present is five hours behind now,
        // and now + 600 is already 18600 seconds ahead of it.
        int64_t chosen;
        // Empty while the device has reported no offset. The check is then more lenient: 13 hours
        // ahead passes, a full day does not.
        std::optional<int64_t> offset;
        bool refused;
    } cases[] = {
        { now - 86400, 3600, false },
        { now + 3600 + gt::clockGraceSeconds, 3600, false },     // the device's clock, with grace
        { now + 3600 + gt::clockGraceSeconds + 1, 3600, true },
        { now - 18000 + 60, -18000, false },
        { now + 600, -18000, true },                              // a device behind UTC
        { now + 13 * 3600, std::nullopt, false },                 // no report: the latest zone
        { now + 86400, std::nullopt, true },
        { -1, 0, true },
        { 0, 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (gt::checkRecordedTime (c.chosen, now, c.offset, "%d-%m-%Y").isNotEmpty(), c.refused) << c.chosen - now;
    // The refusal names the chosen time in the date format that was passed in; with an offset of 0
    // the text is plain UTC.
    EXPECT_EQ (gt::checkRecordedTime (1800000000, now, 0, "%d-%m-%Y"),
               "Nothing is recorded yet at 08:00:00 15-01-2027: that is later than the device's present time");
}

//==============================================================================
TEST (ResolutionRules, LiveLimitsApplyByTheTilesSegments)
{
    namespace r = controls::resolution;
    const struct
    {
        // The mode is a layout code, not a number of segments: mode 5 is over a limit of 9 but
        // within 16, and mode 6 is over 16. A limit of 0 means no limit. Modes outside the usual
        // range still get an answer: 99 fits 36 but not 25, and -4 fits a limit of 1.
        int64_t limit, mode;
        bool exceeds;
    } cases[] = {
        { 16, 5, false }, { 9, 5, true }, { 16, 6, true }, { 9, 3, false }, { 0, 7, false },
        { 1, 0, false },  { 1, 1, true }, { 36, 99, false }, { 25, 99, true }, { 1, -4, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (r::exceedsLimit (c.limit, c.mode), c.exceeds) << c.limit << " " << c.mode;
    EXPECT_EQ (r::buttonOfResolution ("med"), 1);
    // Names are matched with their case, and -1 means that no button stands for the resolution, so
    // callers must check before using it as an index.
    EXPECT_EQ (r::buttonOfResolution ("MED"), -1);
    EXPECT_EQ (json (r::param (2)), R"({"type": 2, "action": "btnLo"})");
}

TEST (AudioRules, ChannelCodesAndChallenges)
{
    namespace a = controls::audio;
    // Both channels together have a code of their own, "4", and not the sum of "1" and "2".
    EXPECT_EQ (a::channelCode (true, true), "4");
    EXPECT_EQ (a::channelCode (true, false), "1");
    EXPECT_EQ (a::channelCode (false, true), "2");
    EXPECT_EQ (a::channelCode (false, false), "0");
    EXPECT_EQ (json (a::channelParam (false, true)), R"({"type": 4, "action": "2"})");
    // The type is a word here, where the channel param has the number 4.
    EXPECT_EQ (json (a::challengeParam (true, "10.0.0.9")), R"({"type": "challenge", "action": "start", "host": "10.0.0.9"})");
}

TEST (AuxRules, TheGridIsJoinedIntoOneBlock)
{
    // Every edge a button shares with a neighbour is joined, and no other.
    for (const auto& c : controls::aux::commands())
    {
        // Worked out from the button's place in a grid of 3 columns and 4 rows, with the values of
        // JUCE's connected-edge flags: 1 left, 2 right, 4 top, 8 bottom. The top left button gets
        // 2 + 8 = 10, the middle one of the bottom row 1 + 2 + 4 = 7.
        int expected = 0;
        expected |= c.column > 0 ? 1 : 0;
        expected |= c.column < 2 ? 2 : 0;
        expected |= c.row > 0 ? 4 : 0;
        expected |= c.row < 3 ? 8 : 0;
        EXPECT_EQ (c.joinedEdges, expected) << c.name;
    }
    // Stops the test here if the name is unknown, since the next line dereferences the result.
    ASSERT_NE (controls::aux::commandNamed ("near"), nullptr);
    // Near goes with focusOut and far with focusIn, a pairing that is easily swapped by mistake.
    EXPECT_STREQ (controls::aux::commandNamed ("near")->action, "focusOut");
    EXPECT_STREQ (controls::aux::commandNamed ("far")->action, "focusIn");
    // An unknown name gives a null pointer, so a caller has to check before it reads the action.
    EXPECT_EQ (controls::aux::commandNamed ("zoom"), nullptr);
}

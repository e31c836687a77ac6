/*
 * Turns the state of one decoder output into request paths, and turns replies, mouse points and
 * key codes into checked plain values; nothing here does network traffic. A playback verb and
 * window records kept in OutputState go through liveAssignment or replayAssignment, which ask a
 * stream builder for each window of the layout and also update the state. A stream address travels
 * as a quoted value inside the decoder's own query, so its ampersands are written %26 and the
 * quotes around it %22. Segment times read by parseSegmentTimes are kept in the same state, where
 * timelineAfterSegments picks them up.
 */
#include "DecoderWire.h"
#include "Utilities.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace decoderwire
{
namespace
{
// Characters that may stand as they are inside a value of the decoder's own query; everything
// else is percent-encoded so that no text from a site record can add or end a parameter.
bool plainInValue(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '/' || c == '-'
           || c == '_' || c == '~' || c == '[' || c == ']';
}

// Works on UTF-8 bytes, so é becomes %C3%A9. The percent sign is encoded too, so pass raw text: an
// already escaped %26 would come out as %2526.
juce::String escapeValue(const juce::String& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    const auto utf8 = text.toStdString();
    // The byte must be unsigned: as a negative char, c >> 4 would index before the start of hex.
    for (unsigned char c : utf8)
    {
        if (c < 0x80 && plainInValue((juce::juce_wchar) c))
        {
            out += (char) c;
        }
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return juce::String(out);
}

// Trims twice because blanks may stand outside and inside the quotes: a token of blank, quote,
// blank, 12, quote gives 12.
juce::String unquoted(const juce::String& token)
{
    return token.trim().removeCharacters("\"").trim();
}

// Audio goes only with the first window of a one-window layout. The result starts with its own
// %26, so callers append it directly, and an empty result adds nothing.
juce::String audioParameter(const OutputState& state, int window)
{
    if (window != 0 || state.windowsInLayout != 1 || state.windows[0].audio == 0)
        return {};
    return "%26audmode=inline%26audio=" + juce::String(state.windows[0].audio);
}

// The window's own resolution counts only when it fills the output; a layout of 4 windows uses
// "med" and one of 6 uses "lo".
juce::String liveResolution(const OutputState& state, const Window& w)
{
    if (state.windowsInLayout == 1)
        return w.resolution;
    return state.windowsInLayout <= 4 ? "med" : "lo";
}

// An empty host gives an empty stream, which fullAssignment writes as an empty quoted value for
// that window.
juce::String liveStream(const OutputState& state, int index)
{
    const auto& w = state.windows[(size_t) index];
    if (w.host.isEmpty())
        return {};
    const auto format = w.format.isEmpty() ? juce::String("mp4") : w.format;
    // Host, resolution and format are free text and need escapeValue. A bare ampersand here would
    // end the connections parameter, and the decoder would read the rest as parameters of its own.
    return streamHost(w.host) + "/display_pic.cgi?cam=" + juce::String(w.camera) + "%26dbproxy=" + juce::String(w.dbProxy) + "%26res="
           + escapeValue(liveResolution(state, w)) + "%26format=" + escapeValue(format) + "%26xml=1%26txmode=binary" + audioParameter(state, index);
}

juce::String replayStream(const OutputState& state, int index)
{
    const auto& w = state.windows[(size_t) index];
    if (w.host.isEmpty())
        return {};
    // The verb goes in unescaped because playbackModeFor may have put %26 parameters into it;
    // escaping again would break them.
    juce::String s = streamHost(w.host) + "/replay_pic.cgi?cam=" + juce::String(w.camera) + "%26txmode=binary%26xml=1%26dbproxy="
                     + juce::String(w.dbProxy) + "%26id=" + escapeValue(state.replayId) + "%26control=" + state.playbackVerb;
    // The "stop" verb comes without a fields parameter, while the play, rewind and forward verbs
    // bring theirs.
    if (state.playbackVerb == "stop")
        s << "%26fields=1";
    s << "%26ffmult=" << state.speed;
    // Single steps (modes 7 and 8) send no time even when a start time is set; a start time of 0
    // means none.
    if (state.playbackMode != 7 && state.playbackMode != 8 && state.startTime != 0)
        s << "%26time=" << juce::String(state.startTime);
    return s + audioParameter(state, index);
}

// Names all 16 table windows in each request, so going from 16 windows to 4 also empties the other
// 12. Window numbers run across outputs: window 2 of output 1 is 1 * 32 + 2 = 34. The state
// changes as well: windows past the layout lose host and title, so they must be filled again
// before a larger layout can show them.
template <typename StreamOf>
juce::String fullAssignment(OutputState& state, StreamOf streamOf)
{
    // Keeps the indexes within the 16-entry window array, whatever count the state holds.
    const int inLayout = juce::jlimit(0, tableWindows, state.windowsInLayout);
    juce::String s = "/blank.var?" + layoutsParameter(state);
    for (int w = 0; w < inLayout; ++w)
        s << "&connections[" << (state.firstWindow() + w) << "]=%22" << streamOf(w) << "%22";
    for (int w = inLayout; w < tableWindows; ++w)
    {
        s << "&connections[" << (state.firstWindow() + w) << "]=%22%22";
        state.windows[(size_t) w].host.clear();
        state.windows[(size_t) w].title.clear();
    }
    // Cleared only after the streams are built, since replayStream reads it; the next assignment
    // then does not jump back to the same time.
    state.startTime = 0;
    return s;
}
}

juce::String variablePath(const juce::String& name)
{
    return "/variable.cgi?variable=" + name;
}

juce::String variableValue(const juce::String& reply)
{
    const auto lines = splitOutsideQuotes(reply, '\n');
    if (lines.size() < 5)
        return reply.trim();
    return lines[4].trim();
}

int leadingInt(const juce::String& text)
{
    juce::int64 value = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit(*p); ++p)
    {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value is at most 2147483647 before the next step and the
        // 64-bit sum cannot overflow. Longer numbers stop at the int maximum instead of wrapping.
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return (int) value;
}

bool isPlainNumber(const juce::String& text)
{
    const auto t = text.trim();
    // Any 18-digit number fits in 64 bits, which not every 19-digit one does. Signs and decimal
    // points are refused.
    return t.isNotEmpty() && t.length() <= 18 && t.containsOnly("0123456789");
}

juce::StringArray layoutNamesOfConfig(const juce::String& layoutNameText, int perConfig, int activeConfig)
{
    juce::StringArray names;
    if (perConfig <= 0 || activeConfig < 0)
        return names;
    juce::StringArray tokens;
    tokens.addTokens(layoutNameText, ",", "");
    // With 4 names per configuration and configuration 2 active, tokens 8 to 11 are taken. The
    // product is formed in 64 bits so that large counts from a reply cannot overflow.
    const juce::int64 from = (juce::int64) perConfig * activeConfig;
    for (juce::int64 i = from; i < from + perConfig; ++i)
    {
        // Missing tokens still add an entry, so the result has perConfig names and a name's
        // position stays its layout index.
        const auto token = i < tokens.size() ? tokens[(int) i] : juce::String();
        names.add(token.toLowerCase().removeCharacters("\""));
    }
    return names;
}

PlaybackMode playbackModeFor(int mode, juce::Random& random)
{
    switch (mode)
    {
        case 1: return { "play%26fields=0", "PLAY", "Play" };
        case 3: return { "stop", "STOP", "Pause" };
        case 5: return { "rwnd%26fields=0", "PLAY", "Rwnd" };
        case 6: return { "ffwd%26fields=0", "PLAY", "FAdv" };
        case 7: return { "rwnd%26fields=1%26dummy=" + juce::String(random.nextInt(999999)), "FRWD", "FRwd" };
        case 8: return { "ffwd%26fields=1%26pframes=1%26dummy=" + juce::String(random.nextInt(999999)), "FADV", "FFwd" };
        case 9: return { "play%26fields=0", "PLAY", "GotoUTC" };
        default: return { "live", "LIVE", {} };
    }
}

juce::String layoutsParameter(const OutputState& state)
{
    return "layouts[" + juce::String(state.outputIndex) + "]=" + juce::String(state.layoutIndex);
}

// Uses one connections entry with a list of 16 empty values that starts at the output's first
// window. The state is left alone, so its hosts survive and a later assignment can restore the
// picture.
juce::String emptyAssignment(const OutputState& state)
{
    juce::StringArray pairs;
    for (int i = 0; i < tableWindows; ++i)
        pairs.add("%22%22");
    return "/blank.var?" + layoutsParameter(state) + "&connections[" + juce::String(state.firstWindow()) + "]=" + pairs.joinIntoString(",");
}

juce::String liveAssignment(OutputState& state)
{
    state.playbackVerb = "live";
    return fullAssignment(state, [&](int w) { return liveStream(state, w); });
}

juce::String replayAssignment(OutputState& state, juce::Random& random)
{
    // The id is drawn once and kept in the state, so all windows of the output, and later
    // requests, share it until it is cleared.
    if (state.replayId.isEmpty())
        state.replayId = juce::String(random.nextInt());
    return fullAssignment(state, [&](int w) { return replayStream(state, w); });
}

juce::String streamHost(const juce::String& host)
{
    // The user part must go before escaping: escapeValue turns the @ sign into %40, and
    // hostWithoutUserInfo would no longer find it.
    return escapeValue(hostWithoutUserInfo(host));
}

juce::String hostWithoutUserInfo(const juce::String& host)
{
    juce::String scheme, rest = host.trim();
    if (const int at = rest.indexOf("://"); at >= 0)
    {
        scheme = rest.substring(0, at + 3);
        rest = rest.substring(at + 3);
    }
    const int slash = rest.indexOfChar('/');
    const auto authority = slash >= 0 ? rest.substring(0, slash) : rest;
    const auto path = slash >= 0 ? rest.substring(slash) : juce::String();
    // The last @ counts, so a password that itself contains one is dropped whole.
    const int userInfoEnd = authority.lastIndexOfChar('@');
    const auto hostPort = userInfoEnd >= 0 ? authority.substring(userInfoEnd + 1) : authority;
    return scheme + hostPort + path;
}

bool parseSegmentTimes(const juce::String& value, OutputState& state)
{
    juce::StringArray tokens;
    tokens.addTokens(value, ",", "\"");
    const int first = state.firstWindow();
    // Asks for the output's full block of 32 entries although 16 are read: output 1 needs at least
    // 64 tokens.
    if (tokens.size() < first + windowsPerOutput)
        return false;
    // Checks all values before storing the first, so a bad entry cannot leave a mix of old and new
    // times.
    for (int w = 0; w < tableWindows; ++w)
        if (! isPlainNumber(unquoted(tokens[first + w])))
            return false;
    for (int w = 0; w < tableWindows; ++w)
        state.windows[(size_t) w].lastSegmentTime = unquoted(tokens[first + w]);
    return true;
}

juce::int64 timelineAfterSegments(const OutputState& state, int extra, juce::int64 timeline, juce::int64 nowUtc)
{
    if (state.startTime != 0)
        return state.startTime;
    if (extra == 0)
        return nowUtc;
    // Runs to the end on purpose, so the last match wins: shown windows with times 100, 0 and 250
    // give 250.
    for (const auto& w : state.windows)
        if (w.host.isNotEmpty() && w.lastSegmentTime != "0" && w.lastSegmentTime.isNotEmpty())
            timeline = leadingInt64(w.lastSegmentTime);
    return timeline;
}

LayoutChoice layoutForDisplayMode(int displayMode)
{
    switch (displayMode)
    {
        case 0: return { "full", 1 };
        case 1: return { "quad", 4 };
        case 2: return { "6way", 6 };
        case 3: return { "9way", 9 };
        case 4: return { "12way", 12 };
        default: return { "16way", 16 };
    }
}

// Ignores case and gives -1 for an unknown name; check for that before storing the result as
// layoutIndex, which layoutsParameter writes out as it is.
int layoutIndexOf(const juce::StringArray& names, const juce::String& name)
{
    return names.indexOf(name, true);
}

GridShape v1Grid(int displayMode)
{
    // Each row reads windows, columns, rows: mode 2 is 6 windows in 3 columns and 2 rows.
    static constexpr GridShape table[] = { { 1, 1, 1 }, { 4, 2, 2 }, { 6, 3, 2 }, { 9, 3, 3 }, { 12, 4, 3 }, { 16, 4, 4 } };
    return table[juce::jlimit(0, 5, displayMode)];
}

GridShape hdGrid(int displayMode)
{
    static constexpr GridShape table[] = { { 1, 1, 1 }, { 4, 2, 2 }, { 6, 3, 2 }, { 9, 3, 3 }, { 12, 4, 3 }, { 16, 4, 4 }, { 25, 5, 5 }, { 36, 6, 6 } };
    return table[juce::jlimit(0, 7, displayMode)];
}

GridArea gridArea(int width, int height)
{
    // Fractions are cut off. A view of 1000 by 500 gives left 50, right 950, top 35 and height
    // 395.
    const int left = (int) (width * 0.05);
    return { left, width - left, (int) (height * 0.07), (int) (height * 0.79) };
}

int v1WindowAt(int width, int height, int displayMode, int x, int y)
{
    const auto g = v1Grid(displayMode);
    const int cellW = width / g.columns, cellH = height / g.rows;
    // A view narrower than its column count has a cell width of 0, which would be a division by
    // zero below.
    if (cellW <= 0 || cellH <= 0 || x < 0 || y < 0)
        return -1;
    // Whole-pixel cells leave a remainder at the right and bottom, which goes to the last column
    // and row: width 100 with 3 columns has cells of 33, so x = 99 gives 3 and is held to 2.
    const int row = std::min(y / cellH, g.rows - 1);
    const int column = std::min(x / cellW, g.columns - 1);
    return std::min(row * g.columns + column, g.windows - 1);
}

int hdWindowAt(int width, int height, int displayMode, int x, int y)
{
    const auto a = gridArea(width, height);
    // Points exactly on the right and bottom edges still count as inside; the limits on row and
    // column below bring them into the last cell.
    if (y < a.top || y > a.top + a.height || x < a.left || x > a.right)
        return -1;
    const auto g = hdGrid(displayMode);
    const int cellW = (a.right - a.left) / g.columns, cellH = a.height / g.rows;
    if (cellW <= 0 || cellH <= 0)
        return -1;
    // In a view of 1000 by 500 in mode 1 the cells are 450 by 197, so point (600, 300) lies in row
    // 1, column 1, which is window 3.
    const int row = std::min((y - a.top) / cellH, g.rows - 1);
    const int column = std::min((x - a.left) / cellW, g.columns - 1);
    return std::min(row * g.columns + column, g.windows - 1);
}

namespace
{
// Takes whole numbers in any numeric form, so 3.0 passes and 3.5 does not; booleans and texts are
// refused. The output is written only on success.
bool intField(const juce::var& v, int lo, int hi, int& out)
{
    if (v.isInt() || v.isInt64() || v.isDouble())
    {
        const double d = (double) v;
        // The range first: a huge or NaN number must never reach the integer conversion.
        if (! (d >= lo && d <= hi) || d != std::floor(d))
            return false;
        out = (int) d;
        return true;
    }
    return false;
}

// Accepts true and false as well as the numbers 0 and 1.
bool boolField(const juce::var& v, bool& out)
{
    if (v.isBool())
    {
        out = (bool) v;
        return true;
    }
    int n = 0;
    if (! intField(v, 0, 1, n))
        return false;
    out = n != 0;
    return true;
}
}

// A field the reply leaves out stays an empty optional, so the caller can tell "not sent" from 0
// or false. The first bad field ends the parse without a partial layout, and error is written only
// on failure.
std::optional<HdLayout> parseHdLayout(const juce::String& replyText, juce::String& error)
{
    juce::var parsed;
    if (parseUntrustedJson(replyText, parsed, 16).failed() || parsed.getDynamicObject() == nullptr)
    {
        error = "not a JSON object";
        return std::nullopt;
    }
    auto* o = parsed.getDynamicObject();
    HdLayout layout;
    auto fail = [&](const char* key) {
        error = juce::String("bad \"") + key + "\"";
        return std::nullopt;
    };

    // The take helpers answer false only for a field that is present but bad; an absent one counts
    // as success and leaves its target empty.
    auto takeInt = [&](const char* key, int lo, int hi, std::optional<int>& into) {
        if (! o->hasProperty(key))
            return true;
        int n = 0;
        if (! intField(o->getProperty(key), lo, hi, n))
            return false;
        into = n;
        return true;
    };
    auto takeBool = [&](const char* key, std::optional<bool>& into) {
        if (! o->hasProperty(key))
            return true;
        bool b = false;
        if (! boolField(o->getProperty(key), b))
            return false;
        into = b;
        return true;
    };
    auto takeText = [&](const char* key, std::optional<juce::String>& into) {
        if (! o->hasProperty(key))
            return true;
        const auto& v = o->getProperty(key);
        if (! v.isString() || v.toString().length() > 64)
            return false;
        into = v.toString();
        return true;
    };

    constexpr int maxInt = std::numeric_limits<int>::max(), minInt = std::numeric_limits<int>::min();
    if (! takeInt("displayMode", 0, 7, layout.displayMode))
        return fail("displayMode");
    if (! takeBool("displayAct", layout.displayAct))
        return fail("displayAct");
    if (! takeBool("displayVmd", layout.displayVmd))
        return fail("displayVmd");
    if (! takeBool("displayVsd", layout.displayVsd))
        return fail("displayVsd");
    if (! takeBool("displayTxtInImg", layout.displayTxtInImg))
        return fail("displayTxtInImg");
    if (! takeBool("displayTimedateOverlays", layout.displayTimedateOverlays))
        return fail("displayTimedateOverlays");
    if (! takeInt("thermopile_fc_enabled", 0, 2, layout.thermopile))
        return fail("thermopile_fc_enabled");
    // A console answers with the key of its own tile status.
    if (! layout.thermopile && ! takeInt("Thermopile", 0, 2, layout.thermopile))
        return fail("Thermopile");
    if (! takeText("state", layout.state))
        return fail("state");
    if (! takeText("resolution", layout.resolution))
        return fail("resolution");
    if (! takeInt("timeline", minInt, maxInt, layout.timeline))
        return fail("timeline");
    if (! takeInt("timeline_offset", minInt, maxInt, layout.timelineOffset))
        return fail("timeline_offset");

    if (o->hasProperty("segment_details"))
    {
        const auto* segments = o->getProperty("segment_details").getArray();
        if (segments == nullptr)
            return fail("segment_details");
        // A console writes an empty window with null fields; a window that cannot be read costs
        // that window only, the rest of the layout is still followed.
        for (int i = 0; i < std::min(segments->size(), hdWindows); ++i)
            if (isReadableWindow(segments->getReference(i)))
                layout.segments[(size_t) i] = segments->getReference(i);
    }
    return layout;
}

bool isReadableWindow(const juce::var& segment)
{
    auto* so = segment.getDynamicObject();
    if (so == nullptr)
        return false;
    const auto& site = so->getProperty("site_id");
    const bool siteNamed = (site.isString() && site.toString().isNotEmpty()) || site.isInt() || site.isInt64();
    // A missing "site_id" passes, but one that is present as null or empty text makes the window
    // unreadable.
    if (so->hasProperty("site_id") && ! siteNamed)
        return false;
    const auto& alias = so->getProperty("alias_camera_num");
    int camera = 0;
    if (alias.isVoid() || alias.isUndefined() || intField(alias, 0, 9999, camera))
        return true;
    // Camera numbers may come as text: "12" passes and "12000" does not. leadingInt stops at the
    // int maximum, so a very long number fails the limit instead of wrapping into range.
    return alias.isString() && isPlainNumber(alias.toString()) && leadingInt(alias.toString()) <= 9999;
}

KeyCode decodeKeyCode(int code)
{
    KeyCode k;
    k.down = (code & 0x8000) != 0;
    // Only codes without the 0x8000 bit carry a speed: 0xF35 gives key 0xF30 and speed 5, while
    // 0x8F35 gives key 0xF35, down, with speed 0.
    if (! k.down && code >= 0xF00 && code <= 0xFFF)
    {
        k.key = code & 0xFF0;
        k.speed = code & 0xF;
    }
    else
        k.key = code & 0xFFF;
    return k;
}
}

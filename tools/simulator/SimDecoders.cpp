/*
 * Simulates two generations of video decoders behind one request interface. Device requests go
 * through reply, which changes or reads a single State: the first generation through variables and
 * indexed query keys, the HD one through JSON messages and a layout reply. Requests under
 * /sim/decoder go through control, which lets a test inspect, override or reset that same State.
 * The entry points take the State's lock and its own methods do not, so these must be called with
 * the lock held. An empty optional means that the request was not answered here.
 */
#include "SimDecoders.h"
#include "Utilities.h"

#include "TileGeometry.h"
#include "TileState.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <vector>

namespace sim
{
namespace
{
// Windows of both outputs share one flat numbering, 2 * 32 = 64 entries, so valid window numbers
// run from 0 to 63.
constexpr int outputs = 2;
constexpr int windowsPerOutput = 32;
// Equals the largest entry of the table below, so the segment list has room for any display mode
// and needs no resizing on a mode change.
constexpr int hdWindows = 36;
// Indexed by display mode: mode 1 shows 4 windows, mode 5 shows 16.
constexpr int hdWindowCounts[] = { 1, 4, 6, 9, 12, 16, 25, 36 };

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Finds the first "key=" item after the question mark and returns its text without
// percent-decoding. For "cam?id=2&time=100" the key "time" gives "100". A missing key and an empty
// value both return an empty string.
std::string queryValue(const std::string& url, const std::string& key)
{
    const auto q = url.find('?');
    if (q == std::string::npos)
        return {};
    std::stringstream in(url.substr(q + 1));
    std::string item;
    // The key must stand at the start of an item, so "uptime=5" is not taken for "time".
    while (std::getline(in, item, '&'))
        if (item.rfind(key + "=", 0) == 0)
            return item.substr(key.size() + 1);
    return {};
}

// "name[3]" -> 3; -1 when the key is not of that form.
int indexOf(const std::string& key, const std::string& name)
{
    if (key.rfind(name + "[", 0) != 0 || key.back() != ']')
        return -1;
    // For "layouts[3]" the name has 7 characters and the key 10, so one character is taken from
    // position 8. The check above guarantees both brackets, so the length cannot go below zero.
    const auto digits = key.substr(name.size() + 1, key.size() - name.size() - 2);
    // At most four digits keeps std::stoi from throwing on overflow. Values up to 9999 pass, so
    // range checks are left to the code that uses the index.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 4)
        return -1;
    return std::stoi(digits);
}

juce::var object()
{
    return juce::var(new juce::DynamicObject());
}
}

struct SimDecoders::State
{
    // Guards all fields below. It is not recursive, and the methods of State rely on the caller
    // holding it.
    std::mutex lock;

    // First generation
    std::map<std::string, std::string> variables;
    std::map<int, int> layouts;                // output -> layout index
    std::vector<std::string> connections;      // decoder window -> stream url ("" empty)
    std::vector<long long> segmentTimes;       // decoder window -> UTC seconds of its last segment

    // HD
    int displayMode = 0;
    // -1 until a console message picks a window; the number is stored unchecked and tested where
    // it is used.
    int activeSegment = -1;
    bool displayAct = false, displayVmd = false, displayVsd = false, displayTxtInImg = false, displayTimedateOverlays = false;
    int thermopile = 0;
    std::string playState = "LIVE";
    std::string resolution = "hi";
    long long timeline = 0;
    int timelineOffset = 0;
    // One entry for each possible HD window; a void value marks an empty one.
    std::vector<juce::var> segments;
    std::vector<int> keys;
    // When set, it replaces the generated console layout reply as it stands.
    std::optional<std::string> rawLayout;

    // Start-up and reset share one path, so a new field also needs its initial value in reset().
    State() { reset(); }

    void reset()
    {
        // Assigning the whole map also drops variables added through the control path, including
        // an override of the segment times.
        variables = {
            { "vo_active_config[0]", "0" },
            { "vo_active_config[1]", "0" },
            { "vo_name[0]", "Standard" },
            { "vo_name[1]", "Night" },
            { "vo_max_layouts_per_config", "6" },
            { "vo_layout_name", "\"full\",\"quad\",\"6way\",\"9way\",\"12way\",\"16way\",full,quad,9way,16way,,"},
        };
        layouts.clear();
        connections.assign((size_t) (outputs * windowsPerOutput), {});
        segmentTimes.assign((size_t) (outputs * windowsPerOutput), 0);
        displayMode = 0;
        activeSegment = -1;
        displayAct = displayVmd = displayVsd = displayTxtInImg = displayTimedateOverlays = false;
        thermopile = 0;
        playState = "LIVE";
        resolution = "hi";
        timeline = 0;
        timelineOffset = 0;
        segments.assign(hdWindows, juce::var());
        keys.clear();
        rawLayout.reset();
    }

    // The decoder's variable reply: four lines about the variable, then its value.
    static std::string variableReply(const std::string& name, const std::string& value)
    {
        return "Variable: " + name + "\r\nType: text\r\nIndex: 0\r\nStatus: OK\r\n" + value + "\r\n";
    }

    // One number per window in window order, joined by commas; an empty window keeps its place as
    // 0.
    std::string segmentTimeList() const
    {
        std::string s;
        for (size_t i = 0; i < segmentTimes.size(); ++i)
            s += (i > 0 ? "," : "") + std::to_string(segmentTimes[i]);
        return s;
    }

    // Connects one window from a form value, or clears a block of windows. URL and segment time
    // are changed together, so an empty window has time 0.
    void assign(int window, const std::string& value)
    {
        // The index comes from a query key and can be as high as 9999, so numbers outside the list
        // are ignored here.
        if (window < 0 || window >= (int) connections.size())
            return;
        // An empty form lists sixteen empty pairs under the output's first window.
        if (value.find(',') != std::string::npos && value.find_first_not_of("\",") == std::string::npos)
        {
            // The block stops at the end of the list: starting at window 50 it clears 50 to 63,
            // not 65.
            for (int w = window; w < std::min(window + 16, (int) connections.size()); ++w)
            {
                connections[(size_t) w].clear();
                segmentTimes[(size_t) w] = 0;
            }
            return;
        }
        std::string url = value;
        // Strips one surrounding pair of quotes. The value "" in quotes becomes empty and so
        // clears the window, while a lone quote is too short to match.
        if (url.size() >= 2 && url.front() == '"' && url.back() == '"')
            url = url.substr(1, url.size() - 2);
        connections[(size_t) window] = url;
        // A recorded stream names its time in the URL and keeps it; a stream without one counts as
        // live and gets the present time.
        if (url.empty())
            segmentTimes[(size_t) window] = 0;
        else if (const auto time = queryValue(url, "time"); ! time.empty())
            segmentTimes[(size_t) window] = std::atoll(time.c_str());
        else
            segmentTimes[(size_t) window] = nowSeconds();
    }

    // The clamp keeps the index within the table's eight entries.
    int windowCount() const { return hdWindowCounts[std::clamp(displayMode, 0, 7)]; }

    // Applies one console message by its type and action. Messages that match no branch change
    // nothing, and a disconnect empties all windows, not just the active one.
    void applyHdMessage(const juce::var& m)
    {
        const auto type = m["type"].toString();
        const auto action = m["action"].toString();
        if (type == "PluginModeChange" && action == "change")
        {
            // The "pap" client sets the mode directly. For others, mode 5 works as a cycling key:
            // from 5 it goes to 6, from 6 to 7, and from 7 back to 5, so repeated requests show
            // 16, 25, 36 and again 16 windows.
            const int mode = (int) m["mode"];
            if (m["client"].toString() == "pap")
                displayMode = std::clamp(mode, 0, 7);
            else if (mode == 5 && (displayMode == 5 || displayMode == 6))
                displayMode += 1;
            else
                displayMode = std::clamp(mode, 0, 7);
            // Windows that the new mode no longer shows are emptied, so their cameras do not
            // reappear when the layout grows again. Mode 1 clears windows 4 to 35.
            for (int i = windowCount(); i < hdWindows; ++i)
                segments[(size_t) i] = juce::var();
        }
        else if (type == "PluginModeChange" && action == "activeSegment")
            activeSegment = (int) m["activeSegment"];
        else if (type == "SelectionChange" && (action == "cameraSelect" || action == "playlist_select" || action == "event_select"))
        {
            // Falls back to window 0 when no window is active or the active one is not shown:
            // active segment 10 in mode 1, with 4 windows, selects window 0.
            const int w = activeSegment >= 0 && activeSegment < windowCount() ? activeSegment : 0;
            auto s = object();
            s.getDynamicObject()->setProperty("site_id", m["site_id"].toString());
            s.getDynamicObject()->setProperty("alias_camera_num", (int) m["alias_camera_num"]);
            segments[(size_t) w] = s;
            // A missing utc reads as 0, and the timeline then keeps its earlier value.
            if ((int) m["utc"] != 0)
                timeline = (int) m["utc"];
        }
        else if (type == "SelectionChange" && action == "disconnect")
            segments.assign(hdWindows, juce::var());
        else if (type == "DisplayOptions")
        {
            // Each message gives the full set of options: a field left out reads as false and
            // switches its option off.
            displayAct = (bool) m["displayAct"];
            displayVmd = (bool) m["displayVmd"];
            displayVsd = (bool) m["displayVsd"];
            displayTxtInImg = (bool) m["displayTxtInImg"];
            displayTimedateOverlays = (bool) m["displayTimedateOverlays"];
            thermopile = std::clamp((int) m["thermopile_fc_enabled"], 0, 2);
        }
        else if (type == "ControlModeChange" && (int) m["param"]["type"] == 0)
            playState = m["param"]["action"].toString().toUpperCase().toStdString();
        else if (type == "usbTelemKbd")
            keys.push_back((int) m["uvk_code"]);
    }

    // The reply of a console's "/console_layout.cgi": written by the console's own tile status,
    // so that an empty window comes with the null fields a console sends.
    juce::var hdLayout() const
    {
        tile::TileStatus status;
        auto& o = status.options;
        o.layoutMode = displayMode;
        o.displayAct = displayAct;
        o.displayVmd = displayVmd;
        o.displayVsd = displayVsd;
        o.displayTxtInImg = displayTxtInImg;
        o.displayTimedateOverlays = displayTimedateOverlays;
        o.thermopile = thermopile;
        o.resolution = juce::String(resolution);
        status.playbackState = juce::String(playState);
        status.timeline = (int) timeline;
        status.offset = timelineOffset;
        // Bounded by the shown windows and by the tile status's own capacity, whichever is
        // smaller, so the writes stay inside its segment list.
        for (int i = 0; i < std::min(windowCount(), tile::maxSegments); ++i)
        {
            // Reading a property of a void entry gives a void value, so empty windows need no
            // branch of their own; hasSource is what tells them apart.
            const auto& segment = segments[(size_t) i];
            auto& s = status.segments[(size_t) i];
            s.siteId = segment["site_id"];
            s.title = segment["title"];
            s.aliasCamera = segment["alias_camera_num"];
            s.hasSource = segment.isObject();
        }
        return tile::buildTileStatus(status);
    }

    // The complete state for a test to inspect, both generations in one object. Reading it changes
    // nothing.
    juce::var whole() const
    {
        auto o = object();
        auto* d = o.getDynamicObject();
        auto v1 = object();
        auto layoutObject = object();
        for (const auto& [output, index] : layouts)
            layoutObject.getDynamicObject()->setProperty(juce::String(output), index);
        v1.getDynamicObject()->setProperty("layouts", layoutObject);
        auto connectionObject = object();
        // Only connected windows are listed, with the window number as key, so a missing key means
        // an empty window.
        for (size_t w = 0; w < connections.size(); ++w)
            if (! connections[w].empty())
                connectionObject.getDynamicObject()->setProperty(juce::String((int) w), juce::String(connections[w]));
        v1.getDynamicObject()->setProperty("connections", connectionObject);
        d->setProperty("v1", v1);
        auto hd = hdLayout();
        // The active segment, this thermopile field and the key list are added here, on top of the
        // object built by hdLayout; the console's own layout reply goes out without these
        // additions.
        hd.getDynamicObject()->setProperty("activeSegment", activeSegment);
        hd.getDynamicObject()->setProperty("thermopile_fc_enabled", thermopile);
        juce::Array<juce::var> keyList;
        for (int k : keys)
            keyList.add(k);
        hd.getDynamicObject()->setProperty("keys", keyList);
        d->setProperty("hd", hd);
        return o;
    }
};

SimDecoders::SimDecoders() : state(std::make_unique<State>()) {}
// Defined here, where State is a complete type, because the unique_ptr needs that to delete it.
SimDecoders::~SimDecoders() = default;

void SimDecoders::reset()
{
    std::lock_guard<std::mutex> held(state->lock);
    // Resets the fields in place. Replacing the State object instead would destroy the mutex while
    // it is held.
    state->reset();
}

// Answers as the device would. An empty result covers a path not handled here, a variable request
// without a name and an unknown variable.
std::optional<DeviceQueryReply> SimDecoders::reply(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                                                   const std::string& body)
{
    std::lock_guard<std::mutex> held(state->lock);
    auto& s = *state;
    if (path == "/variable.cgi")
    {
        const auto it = query.find("variable");
        if (it == query.end())
            return std::nullopt;
        const auto& name = it->second;
        // A value set through the control path stands in for the decoder's own times.
        if (name == "last_seg_display_time" && s.variables.count(name) == 0)
            return DeviceQueryReply { 200, "text/plain", State::variableReply(name, s.segmentTimeList()) };
        if (const auto v = s.variables.find(name); v != s.variables.end())
            return DeviceQueryReply { 200, "text/plain", State::variableReply(name, v->second) };
        return std::nullopt;
    }
    if (path == "/blank.var")
    {
        // Keys come in the map's text order, so connections[10] is applied before connections[2].
        // Keys of another form are skipped and the reply is still OK.
        for (const auto& [key, value] : query)
        {
            if (const int output = indexOf(key, "layouts"); output >= 0)
                s.layouts[output] = std::atoi(value.c_str());
            else if (const int window = indexOf(key, "connections"); window >= 0)
                s.assign(window, value);
        }
        return DeviceQueryReply { 200, "text/plain", "OK\r\n" };
    }
    if (path == "/console_layout.cgi")
    {
        if (s.rawLayout)
            return DeviceQueryReply { 200, "application/json", *s.rawLayout };
        return DeviceQueryReply { 200, "application/json", juce::JSON::toString(s.hdLayout(), false).toStdString() };
    }
    if (path == "/console_control.cgi" && method == "POST")
    {
        // The bounded reader, as the console reads what it is sent: the framework's parser
        // descends once per nested value and a deep body would end the device.
        juce::var message;
        // A body that fails to parse or is not an object leaves the state as it was; the status
        // sent back is the same.
        if (parseUntrustedJson(juce::String::fromUTF8(body.data(), (int) body.size()), message).wasOk() && message.isObject())
            s.applyHdMessage(message);
        // As a console's control server answers a command: the status alone, no text.
        return DeviceQueryReply { 200, "text/plain", "" };
    }
    return std::nullopt;
}

std::optional<DeviceQueryReply> SimDecoders::control(const std::string& path, const std::map<std::string, std::string>& query, const std::string& body)
{
    // Checked before locking, so requests meant for others pass without waiting. Once the prefix
    // matches, the request is answered here, at worst with the 404 at the end.
    if (path.rfind("/sim/decoder", 0) != 0)
        return std::nullopt;
    std::lock_guard<std::mutex> held(state->lock);
    auto& s = *state;
    // A missing key reads as an empty string, so a variable request without "value" stores an
    // empty value.
    auto get = [&](const char* key) {
        const auto it = query.find(key);
        return it != query.end() ? it->second : std::string();
    };
    if (path == "/sim/decoder")
        return DeviceQueryReply { 200, "application/json", juce::JSON::toString(s.whole(), true).toStdString() };
    if (path == "/sim/decoder/variable")
    {
        // Adds or overwrites. Setting last_seg_display_time this way hides the computed list until
        // the next reset.
        s.variables[get("name")] = get("value");
        return DeviceQueryReply { 200, "text/plain", "ok\n" };
    }
    if (path == "/sim/decoder/layout")
    {
        // Clearing wins over any new text, and the body wins over the "raw" parameter. With
        // neither given, the override is set to an empty text, which still replaces the generated
        // layout.
        if (get("clear") == "1")
            s.rawLayout.reset();
        else
            s.rawLayout = ! body.empty() ? body : get("raw");
        return DeviceQueryReply { 200, "text/plain", "ok\n" };
    }
    if (path == "/sim/decoder/reset")
    {
        // Calls the State's own reset, since SimDecoders::reset would try to take the mutex
        // already held here.
        s.reset();
        return DeviceQueryReply { 200, "text/plain", "ok\n" };
    }
    return DeviceQueryReply { 404, "text/plain", "unknown decoder control path\n" };
}
}

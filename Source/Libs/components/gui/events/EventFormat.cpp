/*
 * Converts between device data, the messages the event views exchange and the requests sent to a
 * device. Values from outside pass through tolerant readers first, so a missing or mistyped field
 * becomes 0 or empty text instead of an error. Device times are UTC while a search window is on
 * the device's clock, so the offset is added when a window is made and taken off when a request is
 * built. Filter choices are kept as toggles and bits and turned into hexadecimal mask texts when a
 * request needs them. Apart from SearchProgress, SearchFilter and the toggle array, which change
 * as messages arrive, the functions work from their arguments alone.
 */
#include "EventFormat.h"
#include "Utilities.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace events
{
namespace
{
// The var takes over the new object by reference counting, so nothing here deletes it.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty (k, v);
    return juce::var (o);
}

// Does nothing when the var holds no object.
void set (juce::var& o, const char* key, const juce::var& value)
{
    if (auto* d = o.getDynamicObject())
        d->setProperty (key, value);
}


// Device input: a number is truncated and held to 32 bits, a text is read by its leading
// decimal number, anything else is 0.
int integerOf (const juce::var& v)
{
    if (v.isInt())
        return (int) v;
    // Limited before the cast, so 5000000000 becomes 2147483647 instead of wrapping round to
    // another number.
    if (v.isInt64())
        return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), (juce::int64) v);
    if (v.isDouble())
    {
        const double d = (double) v;
        // NaN and the infinities become 0; a finite number is limited and then cut towards zero,
        // so -3.9 gives -3.
        if (! std::isfinite (d))
            return 0;
        return (int) juce::jlimit<double> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), d);
    }
    if (v.isBool())
        return (bool) v ? 1 : 0;
    if (v.isString())
        return leadingInt (v.toString());
    return 0;
}

// Objects, arrays and absent values give empty text, while a number gives its digits, so an id
// sent as 12 and one sent as "12" compare equal.
juce::String textOf (const juce::var& v)
{
    if (v.isVoid() || v.isUndefined() || v.isObject() || v.isArray() || v.isMethod() || v.isBinaryData())
        return {};
    return v.toString();
}

// Text counts as true when it is "true" in any case or begins with a number other than 0, so
// "TRUE" and "1" are true and "0" is false.
bool boolOf (const juce::var& v)
{
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        return (bool) v;
    if (v.isString())
        return v.toString().equalsIgnoreCase ("true") || leadingInt (v.toString()) != 0;
    return false;
}

juce::String hexLower (uint64_t value)
{
    return juce::String::toHexString ((juce::int64) value).toLowerCase();
}

constexpr const char* allMask32 = "FFFFFFFF";
constexpr const char* allMask64 = "FFFFFFFFFFFFFFFF";
constexpr const char* generalMask = "FFFF0000";
constexpr const char* noMatchingRecords = "No matching records";
// The last second a four-digit year can show.
constexpr int64_t lastCalendarSecond = 253402300799;

void addKindMasks (juce::var& request, const EventKinds& kinds)
{
    // A kind that is not wanted gets no key at all, rather than a mask of zero.
    if (kinds.alarm)
        set (request, "almmask", allMask32);
    if (kinds.system)
        set (request, "sysmask", allMask64);
    if (kinds.vmd)
        set (request, "vmdmask", allMask64);
    if (kinds.gps)
        set (request, "gpsmask", allMask64);
    if (kinds.general)
        set (request, "genmask", generalMask);
}

void addFieldMasks (juce::var& request, const SearchFields& fields)
{
    const auto cameras = fields.cameras.trim();
    // A text search covers the named cameras, or all of them if none are named; without a search
    // text the text mask is "00". Cameras made up of blanks count as none, but the search text
    // itself is not trimmed.
    if (fields.text.isEmpty())
        set (request, "textmask", "00");
    else
        set (request, "textmask", cameras.isEmpty() ? juce::String (allMask32) : cameraMaskText (cameras));
    if (fields.text.isNotEmpty())
        set (request, "text", fields.text);
    if (cameras.isNotEmpty())
        set (request, "cammask", cameraMaskText (cameras));
    addKindMasks (request, fields.kinds);
}
}

//==============================================================================
juce::var makeRecord (const juce::var& item, int overlap, int timeline)
{
    // The device's "title" is stored as "alarmText". The overlap and timeline are stored with the
    // record because eventSelectMessage needs them when the event is chosen later.
    auto* r = new juce::DynamicObject();
    r->setProperty ("utc", integerOf (item["utc"]));
    r->setProperty ("offset", integerOf (item["offset"]));
    r->setProperty ("overlap", overlap);
    r->setProperty ("phys_camera_num", integerOf (item["phys_camera_num"]));
    r->setProperty ("alias_camera_num", integerOf (item["alias_camera_num"]));
    r->setProperty ("ctitle", textOf (item["ctitle"]));
    r->setProperty ("alarmText", textOf (item["title"]));
    r->setProperty ("duration", integerOf (item["duration"]));
    r->setProperty ("archive", integerOf (item["archive"]));
    r->setProperty ("site_id", textOf (item["site_id"]));
    r->setProperty ("id", textOf (item["id"]));
    r->setProperty ("timeline", timeline);
    return juce::var (r);
}

juce::String dateCellText (int64_t utc, int64_t offset, const juce::String& datePattern)
{
    // The offset is added first and the sum is then formatted as if it were UTC, so the time zone
    // of this computer plays no part: utc 86400 with offset -3600 gives 82800, shown as 23:00:00
    // on 1 January 1970. Sums of zero or less, or past the year 9999, leave the cell empty.
    const int64_t t = utc + offset;
    if (t <= 0 || t > lastCalendarSecond)
        return {};
    const std::time_t moment = (std::time_t) t;
    std::tm fields {};
    if (gmtime_r (&moment, &fields) == nullptr)
        return {};
    char time[40] = {}, date[40] = {};
    std::strftime (time, sizeof (time), "%H:%M:%S", &fields);
    std::strftime (date, sizeof (date), datePattern.toRawUTF8(), &fields);
    return juce::String (time) + " " + juce::String (date);
}

juce::String cameraCellText (const juce::var& record)
{
    const auto title = record["ctitle"].toString();
    const int alias = integerOf (record["alias_camera_num"]);
    // Title "Gate" with alias 4 reads "Gate - 4"; alias 0 leaves the title alone.
    return alias != 0 ? title + " - " + juce::String (alias) : title;
}

juce::String videoCellText (const juce::var& record)
{
    return integerOf (record["archive"]) != 0 ? "yes" : "no";
}

// The time sent is moved back by the overlap, so an event at 1000 with an overlap of 10 asks for
// 990. A record without a physical camera number sends 1, and one without an alias gives a void
// var, which callers have to check for.
juce::var eventSelectMessage (const juce::var& record)
{
    const int phys = integerOf (record["phys_camera_num"]);
    const int alias = integerOf (record["alias_camera_num"]);
    // The receivers select the site's camera of that number; a system event has none.
    if (alias == 0)
        return {};
    return object ({ { "type", "SelectionChange" },
                     { "origin", "EventsComponent" },
                     { "action", "event_select" },
                     { "id", textOf (record["id"]) },
                     { "site_id", textOf (record["site_id"]) },
                     { "utc", integerOf (record["utc"]) - integerOf (record["overlap"]) },
                     { "offset", integerOf (record["offset"]) },
                     { "phys_camera_num", phys != 0 ? phys : 1 },
                     { "alias_camera_num", alias },
                     { "timeline", integerOf (record["timeline"]) },
                     // What a playlist that records the choices makes its clip of, as it does of
                     // a copied event.
                     { "ctitle", textOf (record["ctitle"]) },
                     { "alarmText", textOf (record["alarmText"]) },
                     { "duration", integerOf (record["duration"]) } });
}

juce::var listStateMessage (bool gotEvents)
{
    return object ({ { "type", "EventlistChange" }, { "state", gotEvents ? "GotEvents" : "Empty" } });
}

juce::var copyToPlaylistMessage (const juce::Array<juce::var>& records)
{
    return object ({ { "type", "PlaylistChange" },
                     { "origin", "EventsPropertyComponent" },
                     { "action", "eventcopy" },
                     { "events", juce::var (records) } });
}

ListChange classifyListMessage (const juce::var& message, const juce::String& listedSite)
{
    const auto type = message["type"].toString();
    const auto action = message["action"].toString();
    // A list update replaces the list if it really carries an array; otherwise it is ignored and
    // the present list stays.
    if (type == "EventsChange")
        return action == "listupdate" && message["list"].isArray() ? ListChange::replace : ListChange::none;
    if (type == "EventsCallbackChange")
        return action == "add" ? ListChange::add : action == "clear" ? ListChange::clear : ListChange::none;
    if (type == "SelectionChange")
    {
        if (action == "disconnect")
            return ListChange::clear;
        // Choosing another camera of the listed site keeps the list; a camera of a different site
        // clears it.
        if (action == "cameraSelect" && textOf (message["site_id"]) != listedSite)
            return ListChange::clear;
    }
    return ListChange::none;
}

int overlapFromValue (const juce::var& value)
{
    if (value.isString())
        return leadingInt (value.toString());
    return integerOf (value);
}

//==============================================================================
uint32_t filterBitsOf (const juce::String& action)
{
    // The bits of the kinds do not overlap: the general mask leaves out 0x100000, 0x200000 and
    // 0x400000, which belong to vehicle, person and unknown. Switching one kind off therefore
    // leaves the others on. An unknown action gives 0, which SearchFilter::apply takes as nothing
    // to do.
    if (action == "filtZone")
        return 0x1;
    if (action == "filtVMD")
        return 0x2;
    if (action == "filtSystem")
        return 0x8;
    if (action == "filtGeneral")
        return 0xFF8F0000;
    if (action == "filtVehicle")
        return 0x100000;
    if (action == "filtPerson")
        return 0x200000;
    if (action == "filtUnknown")
        return 0x400000;
    return 0;
}

void SearchFilter::apply (const juce::var& param)
{
    const auto action = param["action"].toString();
    const bool state = boolOf (param["state"]);
    if (action == "filtAll")
    {
        // All means no restriction, so everything is cleared and the message's state is not looked
        // at.
        mask = 0;
        system = vmd = zone = false;
        return;
    }
    const uint32_t bits = filterBitsOf (action);
    if (bits == 0)
        return;
    if (action == "filtSystem")
        system = state;
    else if (action == "filtVMD")
        vmd = state;
    else if (action == "filtZone")
        zone = state;
    // Person and vehicle together give 0x300000, and switching person off leaves 0x100000. The
    // bits are widened before they are inverted, so that the inverse spans the whole 64-bit mask.
    if (state)
        mask |= bits;
    else
        mask &= ~(uint64_t) bits;
    mask &= 0xFFFFFFFFu;
}

juce::var searchParam (SearchButton button, int statusTime, int statusOffset, const SearchFilter& filter)
{
    // Indexed by the value of the button, so the order must follow SearchButton. Two buttons send
    // "retrieve"; the search button is told apart by "filtered".
    static const char* const actions[] = { "download", "retrieve", "retrieve", "prev", "next" };
    auto param = object ({ { "type", 5 }, { "action", actions[(int) button] } });
    if (button == SearchButton::search)
        set (param, "filtered", true);
    if (button == SearchButton::exportDownload || button == SearchButton::search || button == SearchButton::retrieve)
    {
        set (param, "time", juce::String (statusTime));
        set (param, "offset", juce::String (statusOffset));
    }
    // Zone, system and vmd show up twice, as a mask of their own and as a bit in the general mask:
    // with just zone on, the request has almmask FFFFFFFF and genmask 1.
    if (button == SearchButton::retrieve || button == SearchButton::previous || button == SearchButton::next)
    {
        if (filter.zone)
            set (param, "almmask", allMask32);
        if (filter.system)
            set (param, "sysmask", allMask64);
        if (filter.vmd)
            set (param, "vmdmask", allMask64);
        if (filter.mask != 0)
            set (param, "genmask", hexLower (filter.mask));
    }
    return param;
}

const juce::StringArray& filterActions()
{
    // A toggle's number is its position here, and position 0 has to stay "filtAll", which
    // filterParam and applyFilterMessage treat apart from the rest.
    static const juce::StringArray names { "filtAll", "filtSystem", "filtVMD", "filtZone", "filtPerson", "filtVehicle", "filtUnknown", "filtGeneral" };
    return names;
}

juce::var filterParam (int toggle, bool state)
{
    auto param = object ({ { "type", 5 }, { "action", filterActions()[toggle] } });
    // The all toggle is sent without a state, since the receiving side does not read one for it.
    if (toggle != 0)
        set (param, "state", state);
    return param;
}

bool applyFilterMessage (const juce::var& param, std::array<bool, numFilterToggles>& toggles)
{
    const int index = filterActions().indexOf (param["action"].toString());
    // An unknown action leaves the toggles untouched, and false tells the caller so.
    if (index < 0)
        return false;
    if (index == 0)
    {
        toggles.fill (false);
        toggles[0] = true;
        return true;
    }
    toggles[(size_t) index] = boolOf (param["state"]);
    bool anyKind = false;
    for (int i = 1; i < numFilterToggles; ++i)
        anyKind = anyKind || toggles[(size_t) i];
    // All is on exactly when no single kind is: switching off the last kind turns it back on, and
    // switching on any kind turns it off.
    toggles[0] = ! anyKind;
    return true;
}

//==============================================================================
SearchWindow initialWindow (int64_t time, int64_t offset, int64_t now)
{
    SearchWindow w;
    // A reply without a picture time means now; both are UTC, and the window is on the device's
    // clock, which every request takes the offset off again.
    w.end = (time != 0 ? time : now) + offset;
    // The window is the minute before the end: time 1000 with offset 3600 gives 4540 to 4600.
    w.start = w.end - 60;
    return w;
}

juce::String cameraMaskText (const juce::String& cameras)
{
    return juce::String::toHexString ((juce::int64) parseCommaMask (cameras, true)).toLowerCase();
}

juce::var buildEventsRequest (const SearchWindow& window, int timeOffset, const SearchFields& fields)
{
    // The start goes back to UTC, while the range is a difference and needs no offset: the window
    // 4540 to 4600 with offset 3600 asks for 940 and a range of 60.
    auto request = object ({ { "cgitype", "events" },
                             { "eventTime", (int) (window.start - timeOffset) },
                             { "range", (int) (window.end - window.start) },
                             { "direction", 1 },
                             { "eventNumberOfEvents", 30 },
                             { "eventLatestTime", -1 },
                             { "eventEarliestTime", -1 } });
    addFieldMasks (request, fields);
    return request;
}

juce::var buildPageRequest (int direction, const SearchWindow& window, int timeOffset, int earliestTime, int latestTime,
                            const SearchFields& fields)
{
    const bool next = direction != 0;
    // The next page continues from the latest time listed and the previous page from the earliest;
    // the time that does not apply is sent as -1.
    auto request = object ({ { "cgitype", "events" },
                             { "direction", next ? 1 : 0 },
                             { "eventNumberOfEvents", 30 },
                             { "eventLatestTime", next ? latestTime : -1 },
                             { "eventEarliestTime", next ? -1 : earliestTime } });
    // The range is what remains between the listed events and the edge of the window. For the
    // window 4540 to 4600 with offset 3600, a latest time of 970 leaves 30 for the next page, and
    // an earliest time of 950 leaves 10 for the previous one. If nothing remains, the key is left
    // out and no zero or negative range is sent.
    const int64_t range = next ? window.end - latestTime - timeOffset : earliestTime + timeOffset - window.start;
    if (range > 0)
        set (request, "range", (int) range);
    addFieldMasks (request, fields);
    return request;
}

juce::String activityMask (uint32_t cameraBit, const ActivityGrid& grid)
{
    juce::String out;
    // Bit 0 stands for camera 1, so 0x4 starts with "cam3,". The grid rows follow in hexadecimal
    // without leading zeros, each with its own comma, so the text ends in a comma too.
    for (int i = 0; i < 32; ++i)
    {
        if ((cameraBit & (1u << i)) == 0)
            continue;
        out << "cam" << (i + 1) << ",";
        for (const auto row : grid)
            out << juce::String::toHexString ((int) row).toLowerCase() << ",";
    }
    return out;
}

juce::var buildActivityRequest (int selectedCamera, const SearchWindow& window, int timeOffset, const ActivityGrid& grid)
{
    // A source that has no camera selected answers 0: the device's first camera then.
    const int n = juce::jmax (1, selectedCamera);
    // Numbers above 32 wrap round, which keeps the shift below the width of the type: camera 33
    // uses the bit of camera 1.
    const uint32_t bit = 1u << ((n - 1) % 32);
    return object ({ { "cgitype", "activity" },
                     { "direction", 1 },
                     { "eventNumberOfEvents", 30 },
                     { "eventTime", (int) (window.start - timeOffset) },
                     { "range", (int) (window.end - window.start) },
                     { "cammask", hexLower (bit) },
                     { "actmask", activityMask (bit, grid) },
                     { "extra", "&dwell=5&state=on" } });
}

juce::String previewPath (int cameraAlias, int randomId)
{
    return "/display_pic.cgi?cam=" + juce::String (cameraAlias) + "&res=lo&fields=1&id=" + juce::String (randomId);
}

//==============================================================================
Box fitPicture (Box area, int pictureWidth, int pictureHeight)
{
    double w = pictureWidth, h = pictureHeight;
    // A picture of unknown size is laid out as 640 by 480, which also keeps the divisions below
    // away from zero.
    if (pictureWidth <= 0 || pictureHeight <= 0)
    {
        w = 640;
        h = 480;
    }
    if (w / h > 1.8)
        h *= 2;   // one field of an interlaced picture
    const double aspect = w / h;
    Box out = area;
    // The side that runs out first decides, and the picture is centred along the other. A 720 by
    // 240 field counts as 720 by 480, aspect 1.5; in a 300 by 300 area it becomes 300 by 200,
    // moved down by 50.
    if ((double) area.width / aspect < (double) area.height)
    {
        const int height = (int) ((double) area.width / aspect);
        out.y += (area.height - height) / 2;
        out.height = height;
    }
    else
    {
        const int width = (int) ((double) area.height * aspect);
        out.x += (area.width - width) / 2;
        out.width = width;
    }
    return out;
}

Box gridCellBounds (Box picture, int row, int column)
{
    // Positions are worked out from the fractional cell size, so rounding does not add up across
    // the grid. A picture 100 wide has cells of 6.25: columns 3 and 4 start at 18 and 25, both 6
    // wide.
    const float cw = (float) picture.width / 16.0f, ch = (float) picture.height / 16.0f;
    return { (int) ((float) picture.x + (float) column * cw), (int) ((float) picture.y + (float) row * ch), (int) cw, (int) ch };
}

Box gridCellOutline (Box picture, int row, int column)
{
    const float cw = (float) picture.width / 16.0f, ch = (float) picture.height / 16.0f;
    const auto cell = gridCellBounds (picture, row, column);
    return { cell.x + 2, cell.y + 2, (int) (cw - 4.0f), (int) (ch - 4.0f) };
}

Cell gridCellAt (Box picture, int x, int y)
{
    // Tests the same bounds that gridCellBounds gives for drawing. Rounding can leave a pixel
    // between two cells, such as x 24 in a picture 100 wide at x 0; it gives the default Cell, as
    // a point outside does.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
        {
            const auto b = gridCellBounds (picture, r, c);
            if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height)
                return { r, c };
        }
    return {};
}

//==============================================================================
juce::var SearchProgress::apply (const juce::var& message)
{
    const auto type = message["type"].toString();
    const auto action = message["action"].toString();
    if (type == "EventsCallbackChange")
    {
        if (action == "add")
        {
            // The list worker names the empty answer under "title"; both spellings count.
            if (message["Title"].toString() == noMatchingRecords || message["title"].toString() == noMatchingRecords)
                return {};
            // Counts one event for each "add", so a clear, two adds and a finish end in "Total
            // Events Found 2". A void result means that there is no new text to show.
            ++count;
            return "Searching Events Found " + juce::String (count);
        }
        if (action == "clear")
        {
            count = 0;
            return juce::String ("Searching Please Wait");
        }
        if (action == "finished")
            return "Total Events Found " + juce::String (count);
        return {};
    }
    if (type == "EventsChange" && action == "listupdate")
    {
        // Remembers the ends of the listed page, in the device's UTC, without producing a text.
        latestTime = integerOf (message["latesttime"]);
        earliestTime = integerOf (message["earliesttime"]);
    }
    return {};
}
}

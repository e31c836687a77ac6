/*
 * Keeps the playlist: a list of clips ordered by local start, filled by copied events, opened
 * files and live capture, and played back row by row. Messages enter through handleMessage(),
 * which changes the list or the capture and playback state and reports through the sender.
 * Incoming status times drive two things: while playing they move the selection from clip to clip,
 * otherwise they give a waiting captured clip its start. One captured clip is open at a time,
 * found by captureUid, and it gets its duration when the next one is captured or the capture mode
 * changes. Clips are shared objects, so changing one found in the list changes the list itself.
 */
#include "PlaylistModel.h"

#include "Logging.h"
#include "Utilities.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
// handleMessage() drops messages with this origin, so a selection sent by sendPlaylistSelect() has
// no effect here if it comes back. The other messages carry the origin below and are not filtered.
constexpr const char* ownOrigin = "PlaylistComponent";
constexpr const char* senderOrigin = "PlaylistPropertyComponent";

int asInt(const juce::var& v)
{
    if (v.isString())
        return leadingInt(v.toString());
    if (v.isDouble())
    {
        const double d = (double) v;
        // Out-of-range numbers from a file must not become undefined conversions.
        if (! (d > -2147483649.0 && d < 2147483648.0))
            return 0;
        return (int) d;
    }
    if (v.isInt64())
        return (int) (juce::int64) v;
    return (int) v;
}

// In 64 bits: numbers from a playlist file may be anything a 32-bit integer holds.
juce::int64 startOf(const juce::var& clip)
{
    return (juce::int64) asInt(clip["utc"]) + asInt(clip["offset"]);
}
}

PlaylistModel::PlaylistModel(Sender send, Table* t) : sender(std::move(send)), table(t), model(new juce::DynamicObject())
{
    // A void list stands for an empty playlist. Readers test for an array first, and setEvents()
    // and addEvent() make one when needed.
    model->setProperty("list", juce::var());
}

int PlaylistModel::size() const
{
    const auto* a = getList().getArray();
    return a != nullptr ? a->size() : 0;
}

// Gives a void value for a row outside the list, including the -1 that stands for no selection, so
// callers can test the result instead of the row.
juce::var PlaylistModel::getEntry(int row) const
{
    const auto* a = getList().getArray();
    return a != nullptr && row >= 0 && row < a->size() ? a->getReference(row) : juce::var();
}

void PlaylistModel::sendGotEvents()
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "PlaylistChange");
    m->setProperty("origin", senderOrigin);
    m->setProperty("action", "events");
    m->setProperty("state", "GotEvents");
    send(m);
}

// Takes over the message. A new DynamicObject has no references yet: the var made here owns it,
// and without a sender it has to be deleted by hand or it would leak.
void PlaylistModel::send(juce::DynamicObject* message)
{
    if (sender)
        sender(juce::var(message));
    else
        delete message;
}

void PlaylistModel::refreshTable()
{
    if (table != nullptr)
        table->refresh();
}

void PlaylistModel::sendPlaylistChange(const juce::String& action)
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "PlaylistChange");
    m->setProperty("origin", senderOrigin);
    m->setProperty("action", action);
    send(m);
}

void PlaylistModel::actionListenerCallback(const juce::String& message)
{
    juce::var parsed;
    if (parseUntrustedJson(message, parsed).failed())
        return;
    handleMessage(parsed);
}

void PlaylistModel::handleMessage(const juce::var& message)
{
    if (! message.isObject() || message["origin"].toString() == ownOrigin)
        return;
    const auto type = message["type"].toString();
    const auto action = message["action"].toString();
    if (type == "PlaylistChange")
    {
        // An "update" counts only during capture and stops playback; an "eventcopy" is taken at
        // any time and leaves playback alone.
        if (action == "update" && captureOn)
        {
            playing = false;
            if (const auto* events = message["events"].getArray())
                setEvents(*events);
            sendGotEvents();
        }
        else if (action == "eventcopy")
        {
            if (const auto* events = message["events"].getArray())
                setEvents(*events);
            sendGotEvents();
        }
        if (action == "open_playlist")
        {
            playing = false;
            // Emptied first, so that setEvents() builds a new array instead of merging into the
            // old one. Whoever still holds the old array keeps its clips.
            model->setProperty("list", juce::var());
            // Kept for a later "playlistArchive", which sends it along as the folder.
            currentDir = message["currentDir"].toString();
            if (const auto* list = message["list"].getArray())
                setEvents(*list);
        }
    }
    else if (type == "ControlModeChange")
        handleCommand(message["param"]);
    else if (type == "SelectionChange")
    {
        if (action == "cameraSelect" && captureOn)
        {
            Choice choice;
            choice.title = message["title"].toString();
            choice.details = juce::String("Camera selection");
            captureSelection(message, choice);
        }
        else if (action == "event_select" && captureOn)
        {
            // The tiles go to the event's time: the clip starts where they show it. The list's
            // "No matching records" row is no event.
            if (asInt(message["utc"]) > 0 && message["site_id"].toString().isNotEmpty())
            {
                // The camera and the event's text as a copy of the event to the playlist has them.
                Choice choice;
                choice.start = asInt(message["utc"]);
                choice.offset = asInt(message["offset"]);
                choice.title = message["ctitle"].toString();
                const auto alarmText = message["alarmText"].toString();
                const auto details = message["details"].toString();
                if (alarmText.isNotEmpty())
                    choice.details = alarmText;
                else if (details.isNotEmpty())
                    choice.details = details;
                // An event longer than capturedClipSeconds keeps at least its own length, even if
                // the operator moves on sooner.
                choice.minimumSeconds = std::max(capturedClipSeconds, asInt(message["duration"]));
                captureSelection(message, choice);
            }
        }
        else if (action == "disconnect")
        {
            playing = false;
            if (table != nullptr)
            {
                const int row = table->firstSelectedRow();
                if (row >= 0)
                    table->deselectRow(row);
            }
            // Sent whether or not something was playing.
            sendPlaylistChange("PlaylistCaptureEnd");
        }
    }
    else if (type == "Status" && (captureOn || playing))
        handleStatus(message);
    else if (type == "SiteDatabase" && action == "set_camera_selection" && captureOn && message["origin"].toString() == "StreamVideo")
        captureTileSelection(message);
}

// Builds a new clip from the keys the playlist uses, with numbers and texts converted, so the
// sender's event object is neither shared nor changed. An event without an action becomes an
// "eventcopy".
juce::var PlaylistModel::clipFromEvent(const juce::var& e)
{
    auto* clip = new juce::DynamicObject();
    const auto action = e["action"].toString();
    clip->setProperty("action", action.isNotEmpty() ? action : juce::String("eventcopy"));
    clip->setProperty("utc", asInt(e["utc"]));
    clip->setProperty("offset", asInt(e["offset"]));
    clip->setProperty("id", e["id"].toString());
    // An object var may still carry no dynamic object (a null object in the list).
    const auto* object = e.getDynamicObject();
    // "siteId" wins over "site_id" when it is present and not void, even if its text is empty.
    const bool hasSiteId = object != nullptr && object->hasProperty("siteId") && ! e["siteId"].isVoid();
    clip->setProperty("site_id", hasSiteId ? e["siteId"].toString() : e["site_id"].toString());
    clip->setProperty("phys_camera_num", asInt(e["phys_camera_num"]));
    clip->setProperty("alias_camera_num", asInt(e["alias_camera_num"]));
    const int overlap = asInt(e["overlap"]);
    // The overlap is stored without its sign: -5 becomes 5. The smallest int has no positive
    // counterpart and std::abs would overflow on it, so it becomes the largest int.
    clip->setProperty("overlap", overlap == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(overlap));
    clip->setProperty("ctitle", e["ctitle"].toString());
    const auto alarmText = e["alarmText"].toString();
    const auto details = e["details"].toString();
    // The alarm text goes before the details; with neither, the clip has no "details" property.
    if (alarmText.isNotEmpty())
        clip->setProperty("details", alarmText);
    else if (details.isNotEmpty())
        clip->setProperty("details", details);
    clip->setProperty("duration", asInt(e["duration"]));
    return juce::var(clip);
}

void PlaylistModel::setEvents(const juce::Array<juce::var>& events)
{
    logPrintf("setEvents %d", events.size());
    auto list = getList();
    if (! list.isArray())
        list = juce::var(juce::Array<juce::var>());
    auto* clips = list.getArray();
    // With 3 free places and 5 events, the first 3 are taken and 2 are left out. The lower bound
    // of 0 covers a list that is already longer, as restoreList() does not check the length.
    const int room = std::max(0, maximumEntries - clips->size());
    const int taken = std::min(room, events.size());
    if (taken < events.size())
        logPrintf("setEvents: the playlist holds at most %d clips; %d of the %d are left out", maximumEntries,
                  events.size() - taken, events.size());

    // The order and durations that adding the clips one after another gives, in one sort: a clip
    // goes after every clip that starts no later; one put before a later clip makes the clip
    // before it last until it starts. In the final order that is: a clip added after the clip
    // before it, at a time when a later-starting clip was there, sets that clip's duration.
    struct Placed
    {
        juce::var clip;
        juce::int64 start;
        int arrival;          // -1 for the clips already in the list
        bool beforeALater;    // a clip starting later was in the list when this one came
    };
    std::vector<Placed> placed;
    placed.reserve((size_t) (clips->size() + taken));
    auto latest = std::numeric_limits<juce::int64>::min();
    for (const auto& c : *clips)
    {
        placed.push_back({ c, startOf(c), -1, false });
        latest = std::max(latest, placed.back().start);
    }
    for (int i = 0; i < taken; ++i)
    {
        auto clip = clipFromEvent(events.getReference(i));
        const auto start = startOf(clip);
        // Compared with the latest start seen so far. An equal start does not count as later,
        // because the new clip then goes behind that one.
        placed.push_back({ clip, start, i, ! placed.empty() && latest > start });
        latest = std::max(latest, start);
    }
    // Has to be stable: clips with equal starts keep the order in which they came, as adding them
    // one by one would give.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
    juce::Array<juce::var> ordered;
    ordered.ensureStorageAllocated((int) placed.size());
    for (size_t i = 0; i < placed.size(); ++i)
    {
        // With clips at 100 and 300, an event at 200 sorts between them and sets the first clip's
        // duration to 100. If events at 200 and then 100 join a clip at 300, the one at 100 keeps
        // its duration: it came after its neighbour, so the arrival test fails.
        if (i > 0 && placed[i].arrival >= 0 && placed[i].beforeALater && placed[i - 1].arrival < placed[i].arrival)
            if (auto* o = placed[i - 1].clip.getDynamicObject())
                o->setProperty("duration", (int) (placed[i].start - placed[i - 1].start));
        ordered.add(placed[i].clip);
    }
    // The list object stays the one every holder shares.
    clips->swapWith(ordered);
    // Needed when the array was made above; a list that was there already is just set again.
    model->setProperty("list", list);
    refreshTable();
    sendGotEvents();
}

// Takes the given array itself, without copying or converting its clips. A void or empty list is
// ignored and the present one stays.
void PlaylistModel::restoreList(const juce::var& list)
{
    if (! list.isArray() || list.getArray()->isEmpty())
        return;
    model->setProperty("list", list);
    refreshTable();
    sendGotEvents();
}

// Places one clip by the same rule as setEvents(), but leaves refreshing the table and reporting
// to the caller. The entry is shared, not copied, so later changes to the captured clip show in
// the list.
void PlaylistModel::addEvent(const juce::var& entry)
{
    const auto start = startOf(entry);
    logPrintf("addEvent %d %d", asInt(entry["utc"]), asInt(entry["offset"]));
    auto list = getList();
    if (! list.isArray())
        list = juce::var(juce::Array<juce::var>());
    auto* clips = list.getArray();
    int at = -1;
    // Looks for the first clip that starts strictly later, so a clip with an equal start stays
    // ahead of the new one.
    for (int i = 0; i < clips->size(); ++i)
        if (startOf(clips->getReference(i)) > start)
        {
            at = i;
            break;
        }
    if (at >= 0)
    {
        // The clip before now lasts until the new one starts: one at 100 lasting 500 gets 150 when
        // a clip at 250 comes in. Appending at the end changes no duration.
        if (at > 0)
        {
            auto& before = clips->getReference(at - 1);
            if (auto* o = before.getDynamicObject())
                o->setProperty("duration", (int) (start - startOf(before)));
        }
        clips->insert(at, entry);
    }
    else
        clips->add(entry);
    model->setProperty("list", list);
}

void PlaylistModel::handleStatus(const juce::var& message)
{
    if (message["action"].toString() != "change")
        return;
    // Stored before either branch, because closing a captured clip measures its length up to this
    // time.
    lastTimeline = asInt(message["timeline"]);
    lastOffset = asInt(message["offset"]);
    if (playing)
    {
        advancePlayback(lastTimeline);
        return;
    }
    if (captureOn && captureUid.isNotEmpty())
    {
        // Finds the open clip only while its utc is 0, that is, when it was captured before a time
        // was known. Once a nonzero time is stored, later statuses no longer move its start.
        auto clip = findCaptured(true);
        if (auto* o = clip.getDynamicObject())
        {
            o->setProperty("utc", lastTimeline);
            o->setProperty("offset", lastOffset);
            refreshTable();
        }
    }
}

// The id is set by captureSelection(); clipFromEvent() does not carry it over. The returned value
// refers to the clip in the list, so callers edit it directly.
juce::var PlaylistModel::findCaptured(bool requireNoStart) const
{
    if (const auto* clips = getList().getArray())
        for (const auto& clip : *clips)
            if (clip["temp_uId"].toString() == captureUid && (! requireNoStart || asInt(clip["utc"]) == 0))
                return clip;
    return {};
}

void PlaylistModel::handleCommand(const juce::var& param)
{
    // A command of another type stops playback and does nothing else.
    if (asInt(param["type"]) != 6)
    {
        playing = false;
        return;
    }
    const auto action = param["action"].toString();
    if (action == "playlistClear")
    {
        playing = false;
        // The open clip goes with the list, so nothing may try to close it later.
        captureUid.clear();
        model->setProperty("list", juce::var());
        refreshTable();
        auto* m = new juce::DynamicObject();
        m->setProperty("type", "PlaylistChange");
        m->setProperty("origin", senderOrigin);
        m->setProperty("action", "events");
        m->setProperty("state", "Empty");
        send(m);
    }
    else if (action == "playlistArchive")
    {
        playing = false;
        if (size() > 0)
        {
            auto* m = new juce::DynamicObject();
            m->setProperty("type", "SiteDatabase");
            m->setProperty("origin", senderOrigin);
            m->setProperty("action", "export_playlist");
            m->setProperty("mode", 1);
            m->setProperty("currentDir", currentDir);
            // The message shares the list with the model rather than copying it. An empty playlist
            // sends nothing.
            m->setProperty("list", getList());
            send(m);
        }
    }
    else if (action == "playlistChange")
    {
        playing = false;
        captureOn = (bool) param["enable"];
        // Must come before the times are reset: a clip from 1000 with the last time 1060 gets 60
        // seconds, but measured against 0 it would shrink to its least length.
        if (size() > 0 && captureUid.isNotEmpty())
            closeCaptureEntry(lastTimeline);
        if (captureOn)
        {
            // With both at 0, a camera chosen before the next status gets no start yet;
            // handleStatus() fills it in.
            lastTimeline = 0;
            lastOffset = 0;
        }
        else
        {
            captureUid.clear();
            if (size() > 0)
                sendGotEvents();
        }
    }
    else if (action == "playlistPlay")
        startPlayback(param);
}

// A segment chosen in a tile is a camera selection as much as one in the site tree: the tile
// tells the site database which camera it shows and from when.
void PlaylistModel::captureTileSelection(const juce::var& message)
{
    // In this message "id" names the site, unlike in a clip, where it is copied from the event.
    const auto siteId = message["id"].toString();
    const int camera = asInt(message["camera_alias"]);
    if (siteId.isEmpty() || camera <= 0)
        return;   // a segment deselected
    const int timeline = asInt(message["timeline"]);
    // A selection in the site tree, on a map or in the event list is told again by the tile once
    // its camera came, and a segment chosen again shows the camera being recorded: the open clip
    // goes on, and takes the tile's time when it still waits for its start.
    const auto open = findCaptured(false);
    const auto title = message["title"].toString();
    if (open.isObject() && open["site_id"].toString() == siteId && asInt(open["alias_camera_num"]) == camera)
    {
        auto* o = open.getDynamicObject();
        // A start already known is kept, and so is a title below; the tile only fills gaps.
        if (asInt(open["utc"]) == 0 && timeline != 0)
            o->setProperty("utc", timeline);
        if (open["ctitle"].toString().isEmpty() && title.isNotEmpty())
            o->setProperty("ctitle", title);
        refreshTable();
        return;
    }
    // Holds just the keys that captureSelection() reads. It has no "id", so the clip gets none.
    auto* selection = new juce::DynamicObject();
    selection->setProperty("site_id", siteId);
    selection->setProperty("alias_camera_num", camera);
    selection->setProperty("phys_camera_num", asInt(message["phys_camera_num"]));
    Choice choice;
    choice.start = timeline;
    choice.title = title;
    choice.details = juce::String("Camera selection");
    captureSelection(juce::var(selection), choice);
}

// Closes the open clip and opens a new one. The message has to hold a dynamic object, since it is
// used without a test.
void PlaylistModel::captureSelection(const juce::var& message, const Choice& choice)
{
    const int start = choice.start;
    const auto offset = choice.offset;
    playing = false;
    const auto uid = makeRandomString();
    auto* clip = new juce::DynamicObject();
    clip->setProperty("action", "select");
    clip->setProperty("temp_uId", uid);
    if (message.getDynamicObject()->hasProperty("id"))
        clip->setProperty("id", message["id"]);
    clip->setProperty("site_id", message["site_id"].toString());
    // A start of 0 means none is known: the last seen time is taken instead. If that is 0 as well,
    // the clip waits for the next status.
    clip->setProperty("utc", start != 0 ? start : lastTimeline);
    clip->setProperty("offset", offset.value_or(lastOffset));
    clip->setProperty("overlap", overlap);
    clip->setProperty("phys_camera_num", asInt(message["phys_camera_num"]));
    clip->setProperty("alias_camera_num", asInt(message["alias_camera_num"]));
    clip->setProperty("ctitle", choice.title);
    if (choice.details.has_value())
        clip->setProperty("details", *choice.details);
    // Stays 0 until closeCaptureEntry() measures it or a clip inserted behind it sets it.
    clip->setProperty("duration", 0);
    const juce::var entry(clip);
    // The old clip has to be closed while captureUid and captureMinimum are still its own, as both
    // are used to find and measure it. It also comes before addEvent(), which may then set the
    // duration of the clip before the new one.
    if (captureUid.isNotEmpty())
        closeCaptureEntry(lastTimeline);
    captureUid = uid;
    captureMinimum = choice.minimumSeconds;
    logPrintf("Capture: clip %s of %s camera %d \"%s\" from %d", uid.toRawUTF8(), clip->getProperty("site_id").toString().toRawUTF8(),
              asInt(clip->getProperty("alias_camera_num")), choice.title.toRawUTF8(), asInt(clip->getProperty("utc")));
    addEvent(entry);
    refreshTable();
    sendGotEvents();
}

void PlaylistModel::closeCaptureEntry(int timeline)
{
    auto clip = findCaptured(false);
    auto* o = clip.getDynamicObject();
    if (o == nullptr)
        return;
    // It lasts until now (where the tiles were last seen), but at least its least length: a
    // clip of an earlier event ends before it starts, and two choices in one second leave none.
    const int utc = asInt(clip["utc"]);
    // For a clip from 1000 with a minimum of 10, a last time of 1045 gives 45, while 1004 and 900
    // both give 10. Without a start the difference would be the whole clock time, so the minimum
    // is taken.
    const int duration = utc == 0 ? captureMinimum : (int) std::clamp<juce::int64>((juce::int64) timeline - utc, captureMinimum, INT32_MAX);
    o->setProperty("duration", duration);
    logPrintf("%d %d %d %s", duration, asInt(clip["utc"]), timeline, captureUid.toRawUTF8());
}

void PlaylistModel::sendPlaylistSelect(int row)
{
    const auto clip = getEntry(row);
    if (! clip.isObject())
        return;
    const int phys = asInt(clip["phys_camera_num"]);
    const int alias = asInt(clip["alias_camera_num"]);
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "SelectionChange");
    m->setProperty("origin", ownOrigin);
    m->setProperty("action", "playlist_select");
    m->setProperty("id", clip["id"].toString());
    m->setProperty("site_id", clip["site_id"].toString());
    // Replay is asked for earlier by the overlap: a clip at 1000 with an overlap of 5 sends "utc"
    // 995, while "timeline" stays 1000.
    m->setProperty("utc", (int) ((juce::int64) asInt(clip["utc"]) - asInt(clip["overlap"])));
    m->setProperty("timeline", asInt(clip["utc"]));
    m->setProperty("offset", asInt(clip["offset"]));
    // A camera number of 0 is sent as 1, here and in the next line.
    m->setProperty("phys_camera_num", phys != 0 ? phys : 1);
    m->setProperty("alias_camera_num", alias != 0 ? alias : 1);
    send(m);
}

void PlaylistModel::startPlayback(const juce::var& param)
{
    logPrintf("processPlay");
    // The play command sets the capture mode too, before the test for playing, so it takes effect
    // even when playback is not started.
    captureOn = (bool) param["enable"];
    playing = (bool) param["play"];
    if (! playing)
        return;
    if (table != nullptr)
    {
        // From the clip the operator chose, else from the first.
        const int chosen = table->firstSelectedRow();
        // Deselected first, so that playRow() selects anew even when it is the same row.
        if (chosen >= 0)
            table->deselectRow(chosen);
        if (size() > 0)
            playRow(chosen >= 0 && chosen < size() ? chosen : 0);
    }
    // Sent even when there is no table or no clip to select.
    sendPlaylistChange("PlaylistCaptureStart");
}

void PlaylistModel::playRow(int row)
{
    // Reset before selecting, so that times still coming from the previous clip are not taken for
    // this one. The table must exist; callers have made sure of it.
    clipReached = false;
    table->selectRow(row);
}

// Follows one clip in two stages: wait until the reported time lies inside it, then wait until the
// time passes its end.
void PlaylistModel::advancePlayback(int timeline)
{
    const int row = table != nullptr ? table->firstSelectedRow() : -1;
    const int count = size();
    if (count == 0 || row < 0 || row >= count)
        return;
    const auto clip = getEntry(row);
    const auto end = (juce::int64) asInt(clip["utc"]) + asInt(clip["duration"]);
    if (! clipReached)
    {
        // A device may start a replay a little before the time asked for.
        constexpr int startSlackSeconds = 5;
        // A clip at 1000 lasting 60 with an overlap of 10 is reached at a time from 985 to 1060.
        // Until then a time outside that span is ignored; otherwise a late status of another clip
        // could skip this one at once.
        const auto start = (juce::int64) asInt(clip["utc"]) - asInt(clip["overlap"]) - startSlackSeconds;
        clipReached = timeline >= start && timeline <= end;
        return;
    }
    // The end itself still belongs to the clip: with an end of 1060, the next row is selected at
    // 1061.
    if ((juce::int64) timeline > end)
    {
        if (row + 1 < count)
            playRow(row + 1);
        else
        {
            // After the last clip playback ends by itself, with the same message that a disconnect
            // sends.
            playing = false;
            table->deselectRow(row);
            sendPlaylistChange("PlaylistCaptureEnd");
        }
    }
}

void PlaylistModel::applyEntryEdit(int utc, int duration, int overlapSeconds)
{
    // Without a table or a selection the row is -1, getEntry() gives a void value and nothing is
    // changed.
    const int row = table != nullptr ? table->firstSelectedRow() : -1;
    auto clip = getEntry(row);
    auto* o = clip.getDynamicObject();
    if (o == nullptr)
        return;
    // Written into the shared clip object, so the list need not be set again.
    o->setProperty("utc", utc);
    o->setProperty("duration", duration);
    o->setProperty("overlap", overlapSeconds);
    refreshTable();
}

// The controls' commands on the video view: transport modes, going to a time, the time lock
// that moves every source of the view together, resolution, audio channel, presets, and the
// event lists with the event search and download dialogs that follow them.
#include "StreamVideo.h"
#include <Utilities.h>
#include "CrashLog.h"
#include "Logging.h"

namespace
{
bool hasValue (const juce::var& v) { return ! v.isVoid() && ! v.isUndefined(); }

// Anything that is not an object gives false, and so does a key whose value is void, so callers
// can test an optional field without checking the message's shape first.
bool has (const juce::var& object, const juce::Identifier& key)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key) && hasValue (o->getProperty (key));
}

int intOf (const juce::var& v) { return tile::toInt (v); }

// Text is true when it reads "true" in any letter case or when leadingInt finds a non-zero number
// in it, so " TRUE " and "1" both pass. Objects and arrays are false; the rest goes by its number.
bool boolOf (const juce::var& v)
{
    if (v.isString())
        return v.toString().trim().equalsIgnoreCase ("true") || leadingInt (v.toString()) != 0;
    if (v.isObject() || v.isArray())
        return false;
    return tile::toDouble (v) != 0.0;
}

// Both makers share one lock, to be held for reading as well as for setting them.
struct DialogMakers
{
    std::mutex lock;
    StreamVideo::DialogMaker eventSearch, download;
};

DialogMakers& dialogMakers()
{
    // Built on the first call, so a maker can be registered even while other static objects are
    // still being set up.
    static DialogMakers makers;
    return makers;
}

// The window takes over the content and deletes itself once dismissed. A caller that keeps the
// returned pointer therefore needs one that clears itself when the component goes.
juce::Component* showDialog (std::unique_ptr<juce::Component> content, const juce::String& title, bool escapeCloses)
{
    juce::DialogWindow::LaunchOptions o;
    o.dialogTitle = title;
    o.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    o.content.setOwned (content.release());
    o.escapeKeyTriggersCloseButton = escapeCloses;
    o.useNativeTitleBar = true;
    o.resizable = false;
    return o.launchAsync();
}
}

// The maker is kept once for the whole program, not per view. While none is set, openEventSearch
// only logs and returns.
void StreamVideo::setEventSearchDialogMaker (DialogMaker maker)
{
    auto& m = dialogMakers();
    const std::lock_guard<std::mutex> guard (m.lock);
    m.eventSearch = std::move (maker);
}

void StreamVideo::setDownloadDialogMaker (DialogMaker maker)
{
    auto& m = dialogMakers();
    const std::lock_guard<std::mutex> guard (m.lock);
    m.download = std::move (maker);
}

//==============================================================================
void StreamVideo::processControlModeChange (const juce::var& message)
{
    const auto param = message["param"];
    if (message["action"].toString() == "statechange")
    {
        // A state change just records the time lock, and only when the message carries one; no
        // source is moved and the commands below are not run.
        if (intOf (param["type"]) == 1 && has (param, "timelock"))
            timeLock = intOf (param["timelock"]);
        return;
    }
    switch (intOf (param["type"]))
    {
        case 0:
            processPlaybackControl (param);
            break;
        case 1:
            processTimeControl (param);
            break;
        case 2:
            processResolutionControl (param);
            break;
        case 3:
            processPresetCommand (param, -1);
            break;
        case 4:
            audioChannel = intOf (param["action"]);
            // A negative active segment means no single tile is chosen, so the command goes to
            // each live source. The channel is stored first, whether or not a source is there to
            // take it.
            if (activeSegment.load() < 0)
            {
                for (auto* s : liveSources())
                    s->setAudioChannel (audioChannel);
            }
            else if (auto* s = activeSource())
            {
                s->setAudioChannel (audioChannel);
            }
            break;
        case 5:
            processEvents (param);
            break;
        default:
            break;
    }
}

void StreamVideo::processPlaybackControl (const juce::var& param)
{
    const auto mode = param["action"].toString();
    // A wind resumed at the speed it had: one of the speed steps (2 to 256), else the next step.
    const int asked = has (param, "speed") ? intOf (param["speed"]) : 0;
    // A power of two shares no bits with the number below it: 64 & 63 is 0, so 64 is kept, while
    // 48 & 47 is 32, so 48 becomes 0. A missing speed also ends as 0.
    const int windSpeed = asked >= 2 && asked <= 256 && (asked & (asked - 1)) == 0 ? asked : 0;
    // With the time lock on, a command for one selected tile still goes to all live sources, which
    // keeps them in step.
    if (activeSegment.load() < 0 || timeLock != 0)
    {
        // Every source starts from the state the command found: "Play" sends the first source to
        // the timeline and the others along with it, not on from wherever they are.
        const auto stateBefore = playbackState;
        for (auto* s : liveSources())
        {
            setPlaybackState (stateBefore);
            applyPlaybackMode (s, mode, 0, windSpeed);
        }
        // Without any source the mode still becomes the playback state.
        if (liveSources().empty())
            applyPlaybackMode (nullptr, mode, 0);
    }
    else
    {
        applyPlaybackMode (activeSource(), mode, 0, windSpeed);
    }
    publishSegmentDetails();
}

void StreamVideo::applyReplayLimit()
{
    // A limit of zero or less means no limit. With a limit of 4 and nine segments showing, the
    // layout for 4 is looked up and taken only if its mode number is below the present one.
    if (limits.replay > 0 && tile::segmentCount (layoutMode.load()) > limits.replay)
    {
        const int smaller = tile::layoutForSegmentCount (limits.replay);
        if (smaller < layoutMode.load())
            setLayoutMode (smaller, false);
    }
}

void StreamVideo::processTimeControl (const juce::var& param)
{
    const int localTime = intOf (param["localtime"]);
    const int utc = intOf (param["utc"]);
    // The presence of the field decides, not its value, so a utc of 0 is still used instead of the
    // local time.
    const bool utcGiven = has (param, "utc");
    if (has (param, "timelock"))
        timeLock = intOf (param["timelock"]);
    // Only 0 is raised to 1; another value already set stays as it is.
    if (playbackFlag == 0)
        playbackFlag = 1;
    // Any change of layout comes before the sources are looked up, so the move goes to those that
    // remain afterwards.
    applyReplayLimit();

    auto moveTo = [&] (VideoObject* s) {
        if (s == nullptr)
            return;
        if (utcGiven)
            s->gotoUtc (utc, 1);
        else
            s->gotoTime (localTime, 1);
    };
    // With no tile chosen every source moves, whatever the time lock says; the lock matters only
    // once a segment is active.
    if (activeSegment.load() < 0)
    {
        for (auto* s : liveSources())
            moveTo (s);
        return;
    }
    logPrintf ("Timelock %d", timeLock);
    if (timeLock != 0)
        for (auto* s : liveSources())
            moveTo (s);
    else
        moveTo (activeSource());
}

void StreamVideo::processResolutionControl (const juce::var& param)
{
    const auto action = param["action"].toString();
    // Every action other than the two named ones, a missing one included, selects "hi".
    const juce::String value = action == "btnMed" ? "med" : action == "btnLo" ? "lo" : "hi";
    // The view's own option changes even when just the active source is switched below.
    options.resolution = value;
    if (activeSegment.load() < 0)
    {
        for (auto* s : liveSources())
            s->setResolution (value);
    }
    else if (auto* s = activeSource())
    {
        s->setResolution (value);
    }
}

void StreamVideo::processEvents (const juce::var& param)
{
    logString ("StreamVideo::processEvents ");
    // With no active segment the index -1 is raised to 0, so the first entry is used.
    const auto entry = entries[(size_t) juce::jmax (activeSegment.load(), 0)];
    requestEvents (findVideoObject (entry, false), param);
}

// Builds the query for one page of the event list. Sources of another kind, null and unknown
// actions are dropped without a request.
void StreamVideo::requestEvents (VideoObject* source, const juce::var& param)
{
    if (source == nullptr || source->getName() != "kavro")
        return;
    const auto action = param["action"].toString();
    auto* request = new juce::DynamicObject();
    // The var holds the reference to the object from here on, so the early returns below free it.
    juce::var requestVar (request);
    request->setProperty ("cgitype", "events");
    if (action == "retrieve")
    {
        const int time = intOf (param["time"]), eventOffset = intOf (param["offset"]);
        // A new retrieval forgets the time range of the old list, from which "prev" and "next"
        // take their starting point.
        earliestEventTime = latestEventTime = -1;
        if (boolOf (param["filtered"]))
        {
            requestDownloadDetails (param);
            return;
        }
        // Before any tile reported a picture time the control sends 0: the latest events then,
        // not those before 1970.
        request->setProperty ("eventTime", time != 0 ? (juce::int64) time : (juce::int64) currentTimeSeconds64());
        request->setProperty ("eventOffset", eventOffset);
        request->setProperty ("direction", 0);
        request->setProperty ("eventNumberOfEvents", 30);
        request->setProperty ("eventLatestTime", -1);
        request->setProperty ("eventEarliestTime", -1);
    }
    else if (action == "prev")
    {
        // Paging back passes the earliest known time and leaves the other bound at -1; "next"
        // mirrors this. With a list running from 1000 to 2000, "prev" sends earliest 1000 and
        // "next" sends latest 2000.
        request->setProperty ("direction", 0);
        request->setProperty ("eventNumberOfEvents", 30);
        request->setProperty ("eventLatestTime", -1);
        request->setProperty ("eventEarliestTime", earliestEventTime);
    }
    else if (action == "next")
    {
        request->setProperty ("direction", 1);
        request->setProperty ("eventNumberOfEvents", 30);
        request->setProperty ("eventLatestTime", latestEventTime);
        request->setProperty ("eventEarliestTime", -1);
    }
    else if (action == "download")
    {
        requestDownloadDetails (param);
        return;
    }
    else
    {
        return;
    }
    // A mask missing from the command is left out of the request rather than sent as 0.
    for (const char* mask : { "almmask", "sysmask", "vmdmask", "genmask" })
        if (has (param, mask))
            request->setProperty (mask, param[mask]);
    source->getEvents (requestVar);
}

// Opens no dialog itself: it sends the site, camera and time out through callViewChanged, with the
// action unchanged so that "retrieve" and "download" can be told apart.
void StreamVideo::requestDownloadDetails (const juce::var& param)
{
    const auto entry = entries[(size_t) juce::jmax (activeSegment.load(), 0)];
    auto* m = new juce::DynamicObject();
    m->setProperty ("type", "SiteDatabase");
    m->setProperty ("action", param["action"]);
    m->setProperty ("origin", "StreamVideo");
    m->setProperty ("id", entry["site_id"]);
    m->setProperty ("pid", pid);
    m->setProperty ("time", param["time"]);
    m->setProperty ("offset", param["offset"]);
    m->setProperty ("camera_alias", entry["alias_camera_num"]);
    callViewChanged (juce::var (m));
}

void StreamVideo::openEventSearch (const juce::var& reply)
{
    try
    {
        earliestEventTime = latestEventTime = -1;
        auto* source = findVideoObject (entries[(size_t) juce::jmax (activeSegment.load(), 0)], false);
        if (source == nullptr)
            return;
        DialogMaker maker;
        {
            auto& m = dialogMakers();
            const std::lock_guard<std::mutex> guard (m.lock);
            // The maker is copied under the lock and called after its release, because a maker
            // that registered another one while the lock was held would deadlock.
            maker = m.eventSearch;
        }
        if (! maker)
        {
            logPrintf ("StreamVideo: no event search dialog in this program");
            return;
        }
        if (auto content = maker (source, reply))
        {
            // The previous search closes only once new content exists, so a maker that returns
            // nothing leaves it open. The source is stored after this call, which clears it.
            closeEventSearchOf (eventSearchSource);
            eventSearchWindow = showDialog (std::move (content), "Event Search", true);
            eventSearchSource = source;
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::openEventSearch")
}

// Does nothing unless the open search belongs to this source, so it can be called for any source.
void StreamVideo::closeEventSearchOf (VideoObject* source)
{
    if (source == nullptr || source != eventSearchSource)
        return;
    // Cleared before the window is deleted, so a second call arriving during the deletion stops at
    // the test above. If the user has already closed the window, the pointer below is null and
    // nothing is deleted.
    eventSearchSource = nullptr;
    // Deleted at once: the window owns the dialog, which stops its own work on the source.
    std::unique_ptr<juce::Component> window (eventSearchWindow.getComponent());
    eventSearchWindow = nullptr;
}

// No source is handed to the maker and the window is not remembered, so closeEventSearchOf does
// not affect it. Escape does not close it either.
void StreamVideo::openDownloadTimeDialog (const juce::var& reply)
{
    try
    {
        DialogMaker maker;
        {
            auto& m = dialogMakers();
            const std::lock_guard<std::mutex> guard (m.lock);
            maker = m.download;
        }
        if (! maker)
        {
            logPrintf ("StreamVideo: no download dialog in this program");
            return;
        }
        if (auto content = maker (nullptr, reply))
            showDialog (std::move (content), "Select Download Time & Date", false);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::openDownloadTimeDialog")
}

// The video view's messages: the handler of what the layout broadcasts, the site database's
// camera replies and the selections that ask for them, and the reports of the sources.
#include "StreamVideo.h"
#include <algorithm>
#include "CrashLog.h"
#include "Logging.h"
#include "SysVarStoreVer2.h"
#include "TileMessages.h"
#include "Utilities.h"

namespace
{
bool hasValue (const juce::var& v) { return ! v.isVoid() && ! v.isUndefined(); }

// True only for an object that holds the key with a real value. A key stored with a void value
// counts as missing, and so does any key of a text, a number or an array.
bool has (const juce::var& object, const juce::Identifier& key)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key) && hasValue (o->getProperty (key));
}

int intOf (const juce::var& v) { return tile::toInt (v); }

juce::var newMessage (std::initializer_list<std::pair<const char*, juce::var>> items)
{
    // The returned var holds a counted reference to the new object, so nobody has to delete it.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : items)
        o->setProperty (key, value);
    return juce::var (o);
}
}

//==============================================================================
void StreamVideo::actionListenerCallback (const juce::String& message)
{
    routeMessage (parseUntrustedJson (message));
}

void StreamVideo::postVar (const juce::var& message)
{
    // The tile's own parts (the timeline bar) post the JSON text of their message.
    const auto parsed = message.isString() ? parseUntrustedJson (message.toString()) : message;
    // While the time lock is on, the message is not acted on here but handed to the view's
    // listeners.
    if (timeLock == 0)
        routeMessage (parsed);
    else
        callViewChanged (parsed);
}

// All incoming messages pass through here, and an exception in any handler is reported at the end
// instead of reaching the sender. Answers to live camera requests are picked out before the
// general routing, which would drop them as stale once requestNumber has moved on.
void StreamVideo::routeMessage (const juce::var& message)
{
    try
    {
        // The answer to a recording's request for its live camera is taken even when other
        // requests followed it (each recording of the view makes one).
        if (message["type"].toString() == "SiteDatabase_Response"
            && liveCameraRequests.find (message["pid"].toString()) != liveCameraRequests.end())
        {
            processSiteDatabaseReply (message);
            return;
        }
        switch (tile::routeMessage (message, pid, requestNumber))
        {
            case tile::Route::ownMessage:
            case tile::Route::status:
            case tile::Route::fromMainContent:
                break;
            case tile::Route::pluginModeChange:
                processPluginModeChange (message);
                break;
            case tile::Route::selectionChange:
                // The handler gets a deep copy because forwarding a group request writes a new pid
                // into the message's data. JUCE objects are shared by reference, so without the
                // copy the sender's message would change too.
                processSelectionChange (message.clone());
                break;
            case tile::Route::siteDatabaseReply:
                processSiteDatabaseReply (message);
                break;
            case tile::Route::staleReply:
                logPrintf ("StreamVideo: %s reply for an earlier request dropped (%s)", message["action"].toString().toRawUTF8(),
                           message["pid"].toString().toRawUTF8());
                break;
            case tile::Route::controlModeChange:
                processControlModeChange (message);
                break;
            case tile::Route::connectionStatus:
                // Only the active tile answers, so a status question broadcast to several tiles
                // does not get a reply from each.
                if (message["action"].toString() == "status" && activeTile.load())
                    sendStatusReply();
                break;
            case tile::Route::displayOptions:
                processDisplayOptions (message);
                break;
            case tile::Route::scriptChange:
            {
                const auto action = message["action"].toString();
                if (action == "cameraSelect")
                    processSelectionChange (message.clone());
                else if (action == "asyncCommand")
                    processAsyncCommand (message);
                break;
            }
            case tile::Route::unhandled:
                logString ("StreamVideo:: %s", message["type"].toString().toRawUTF8());
                // A site's update notice has no route of its own, but it can change the
                // certificate mark on segments that stayed empty.
                if (message["type"].toString() == "SiteDatabaseChanged" && message["action"].toString() == "server_update")
                    noteSiteQueried (message);
                break;
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::actionListenerCallback")
}

void StreamVideo::processPluginModeChange (const juce::var& message)
{
    const auto action = message["action"].toString();
    if (action == "change")
        setLayoutMode (intOf (message["mode"]), message["client"].toString() == "pap");
    else if (action == "activeSegment")
        setActiveSegment (intOf (message["activeSegment"]));
    // Sent for any action, also one that matched neither branch above.
    sendActionMessage();
}

void StreamVideo::processDisplayOptions (const juce::var& message)
{
    if (hasValue (message["thermopile_fc_low_limit"]))
        logPrintf ("thermopile_fc_low_limit %d", intOf (message["thermopile_fc_low_limit"]));
    // The message is applied to a copy. When applyDisplayOptions returns false, the view's own
    // options stay as they were and nothing is repainted or published.
    auto o = getOptions();
    if (! tile::applyDisplayOptions (message, o))
        return;
    options = o;
    syncPaintFlags();
    repaintRequest = true;
    publishSegmentDetails();
}

void StreamVideo::sendStatusReply()
{
    auto reply = newMessage ({ { "origin", "StreamVideo" }, { "type", "StreamVideo" }, { "action", "status" } });
    // The object is passed by reference so that the view's state is added to the same reply that
    // carries the type and action.
    getStateVar (*reply.getDynamicObject());
    callViewChanged (reply);
}

void StreamVideo::processAsyncCommand (const juce::var& message)
{
    logPrintf ("StreamVideo: processAsyncCommand %s", message["url"].toString().toRawUTF8());
    // The request goes to the camera's device with its login: only a path on that device will do
    // ("@host/..." after the device's name would send the login to another host).
    if (! message["url"].toString().startsWithChar ('/'))
    {
        logPrintf ("StreamVideo: asyncCommand refused, its URL is no path on the device");
        return;
    }
    // activeSegment is negative when no segment is active; the first segment then stands in, as it
    // does in the other handlers here, and the index stays valid.
    const auto entry = entries[(size_t) juce::jmax (activeSegment.load(), 0)];
    if (entry.getDynamicObject() == nullptr)
        return;
    // The lookup can find no source, and then the command is dropped. The source gets its own deep
    // copy, so it shares no objects with the broadcast message.
    if (auto* s = findVideoObject (entry, false))
        s->processAsyncCommand (message.clone());
}

void StreamVideo::sendActionMessage()
{
    callViewChanged (newMessage ({ { "type", "ActionMessage" }, { "origin", "StreamVideo" } }));
}

void StreamVideo::sendLayoutChanged()
{
    callViewChanged (newMessage ({ { "type", "LayoutChanged" }, { "origin", "StreamVideo" }, { "action", "changed" },
                                   { "mode", layoutMode.load() } }));
}

//==============================================================================
juce::String StreamVideo::nextRequestPid() { return tile::taggedPid (pid, ++requestNumber); }

// Sends the request for one camera and returns the pid it went out with, so that the caller can
// recognise the answer.
juce::String StreamVideo::sendCameraSelect (const juce::String& siteId, int cameraAlias, int utc, int timelineValue, int mode)
{
    // Taking a new pid raises requestNumber, which is what lets the routing tell replies to
    // earlier requests from the one now awaited.
    const auto requestPid = nextRequestPid();
    const auto request = tile::buildCameraRequest (siteId, cameraAlias, utc, timelineValue, mode, layoutMode.load(),
                                                   activeSegment.load(), requestPid);
    logPrintf ("sendCameraSelect %s %d", siteId.toRawUTF8(), cameraAlias);
    callViewChanged (request);
    return requestPid;
}

juce::String StreamVideo::timeModeOf (const juce::var& reply) const
{
    // Only the reply to the remembered playlist request plays. The test for an empty string
    // matters: without it, a reply with no pid would equal an unset playFromRequest and start
    // playing.
    return playFromRequest.isNotEmpty() && reply["pid"].toString() == playFromRequest ? "PlayUTC" : "GotoUTC";
}

void StreamVideo::setCameraSelection (const juce::String& siteId, int cameraNumber, int timelineValue)
{
    // A timeline value of 0 stands for "not given" and is replaced by the view's present time.
    if (timelineValue == 0)
        timelineValue = getTimeVal();
    juce::String title;
    int phys = 0;
    // The title and physical number come from the first segment that shows this camera. Camera
    // number 0 never matches, so the selection then goes out with an empty title and a physical
    // number of 0.
    for (const auto& entry : entries)
        if (cameraNumber != 0 && entry["site_id"].toString() == siteId && intOf (entry["alias_camera_num"]) == cameraNumber)
        {
            title = entry["title"].toString();
            phys = intOf (entry["phys_camera_num"]);
            break;
        }
    callViewChanged (tile::buildCameraSelection (siteId, cameraNumber, timelineValue, pid, title, phys));
}

void StreamVideo::requestCameraGroup (const juce::String& ids, const juce::String& cameraGroup, int mode)
{
    callViewChanged (tile::buildCameraGroupRequest (ids, cameraGroup, mode, nextRequestPid()));
}

// Asks the site database for the cameras of a saved layout. The request's pid and the saved list
// are both kept, the first to recognise the answer and the second to tell which camera each
// segment was meant to show.
void StreamVideo::requestCameraGroupOnLoad (const juce::var& saved)
{
    const auto* list = saved["cameraList"].getArray();
    if (list == nullptr || list->isEmpty())
        return;
    const auto requestPid = nextRequestPid();
    const auto wrapped = tile::buildCameraGroupOnLoad (saved, requestPid);
    // When no request could be built, the fields of an earlier request stay untouched.
    if (! hasValue (wrapped))
        return;
    // Both fields are set before the request goes out, so an answer that came during the call
    // would already be recognised.
    storedCamerasRequest = requestPid;
    storedCameras = saved["cameraList"];
    callViewChanged (wrapped);
}

// A stored camera the site database no longer has (a site deleted, or a temporary server, which
// is not kept from one run to the next) would otherwise leave its segment empty or say the
// connection timed out, with nothing in the log.
void StreamVideo::noteStoredCamerasNotFound (const juce::Array<juce::var>* cameras, const juce::var& reply)
{
    const auto* stored = storedCameras.getArray();
    if (stored == nullptr)
        return;
    const auto* refused = reply["certificate_refused"].getArray();
    // Stored cameras beyond the present layout are not looked at: with nine stored and four
    // segments, only the first four are checked.
    const int count = juce::jmin (stored->size(), tile::segmentCount (layoutMode.load()));
    for (int i = 0; i < count; ++i)
    {
        const auto& wanted = stored->getReference (i);
        const auto siteId = wanted["site_id"].toString();
        // A stored item without a site id asked for no camera, so there is nothing to miss.
        if (siteId.isEmpty())
            continue;
        // The reply is matched by position: its item i answers stored item i, and an object there
        // means the camera was found. With no list at all (cameras is null), each stored camera
        // that has a site id counts as not found.
        if (cameras != nullptr && i < cameras->size() && cameras->getReference (i).isObject())
            continue;
        logPrintf ("StreamVideo: segment %d: camera %d of site %s is not in the site database", i + 1,
                   intOf (wanted["alias_camera_num"]), siteId.toRawUTF8());
        // The segment has to be marked empty for later notices to reach it, because
        // noteSiteQueried passes over segments that are not.
        setSegmentEmpty (i, true);
        if (refused != nullptr && refused->contains (siteId))
            markCertificateRefused (i, true);
    }
}

// Sets or clears the mark; only setting it is logged, and only when a stored camera exists to name
// the site.
void StreamVideo::markCertificateRefused (int segment, bool refused)
{
    const auto* stored = storedCameras.getArray();
    if (refused && stored != nullptr && segment < stored->size())
        logPrintf ("StreamVideo: segment %d: the cameras of site %s could not be read, its certificate was refused", segment + 1,
                   stored->getReference (segment)["site_id"].toString().toRawUTF8());
    {
        // The lock is held just for the write, so logging and the repaint request stay outside it.
        // The clamp keeps an out-of-range segment number inside the array.
        const std::lock_guard<std::mutex> guard (stateLock);
        certificateRefusedSegments[(size_t) juce::jlimit (0, tile::maxSegments - 1, segment)] = refused;
    }
    repaintRequest = true;
}

void StreamVideo::noteSiteQueried (const juce::var& notice)
{
    const auto* stored = storedCameras.getArray();
    // A notice that does not say whether the certificate was refused leaves the marks as they are.
    // So does one that arrives before any saved layout was requested, since the sites are compared
    // with the stored cameras.
    if (stored == nullptr || ! has (notice, "certificate_refused"))
        return;
    const bool refused = (bool) notice["certificate_refused"];
    const auto id = notice["id"].toString(), siteId = notice["site_id"].toString();
    const int count = juce::jmin (stored->size(), tile::segmentCount (layoutMode.load()));
    for (int i = 0; i < count; ++i)
    {
        const auto wanted = stored->getReference (i)["site_id"].toString();
        // The site may be named by either of the notice's two ids. Only an empty segment whose
        // mark differs from the notice is changed, so a repeated notice neither logs nor repaints
        // again, while one with the refusal gone clears the mark.
        if (wanted.isEmpty() || (wanted != id && wanted != siteId) || ! isSegmentEmpty (i) || isSegmentCertificateRefused (i) == refused)
            continue;
        markCertificateRefused (i, refused);
    }
}

void StreamVideo::processSelectionChange (const juce::var& message)
{
    logPrintf ("StreamVideo: processSelectionChange %s %d", message["site_id"].toString().toRawUTF8(),
               intOf (message["alias_camera_num"]));
    switch (tile::classifySelection (message))
    {
        case tile::SelectionAction::disconnect:
            if (tile::disconnectApplies (message, activeTile.load()))
                disconnectAll();
            break;
        case tile::SelectionAction::cameraSelect:
            // The 0 is the utc argument, as a plain camera selection names no time, and -1 is
            // passed when the message has no mode, which keeps that case apart from a real mode 0.
            sendCameraSelect (message["site_id"].toString(), intOf (message["alias_camera_num"]), 0,
                              intOf (message["timeline"]), has (message, "mode") ? intOf (message["mode"]) : -1);
            break;
        case tile::SelectionAction::cameraCustomSelect:
            requestCameraGroup (message["ids"].toString(), message["cameras"].toString(), intOf (message["mode"]));
            break;
        case tile::SelectionAction::timeSelect:
        {
            // The pid is remembered for a playlist alone, and timeModeOf later gives "PlayUTC" for
            // the reply that carries it. Any other time selection clears the memory, so a late
            // playlist reply would get "GotoUTC".
            const auto requestPid = sendCameraSelect (message["site_id"].toString(), intOf (message["alias_camera_num"]),
                                                      intOf (message["utc"]), intOf (message["timeline"]), -1);
            // An event's time is shown held; a playlist's clips play one after the other.
            playFromRequest = message["action"].toString() == "playlist_select" ? requestPid : juce::String();
            break;
        }
        case tile::SelectionAction::forwardGroupRequest:
        {
            const auto data = message["data"];
            // Data that is no object is not forwarded. The pid is replaced in place, which also
            // alters the message this data belongs to; routeMessage passes a clone for that
            // reason.
            if (auto* o = data.getDynamicObject())
            {
                o->setProperty ("pid", "ignore");
                callViewChanged (data);
            }
            break;
        }
        case tile::SelectionAction::none:
            break;
    }
}

void StreamVideo::processSiteDatabaseReply (const juce::var& reply)
{
    switch (tile::classifyReply (reply))
    {
        case tile::ReplyAction::camera:
            processCameraReply (reply);
            break;
        case tile::ReplyAction::cameraGroup:
            processCameraGroupReply (reply);
            break;
        case tile::ReplyAction::download:
            openDownloadTimeDialog (reply);
            break;
        case tile::ReplyAction::retrieve:
            openEventSearch (reply);
            break;
        case tile::ReplyAction::ptzGotoPosition:
            applyStoredPosition (reply);
            break;
        case tile::ReplyAction::ignored:
            break;
    }
}

void StreamVideo::sendLayoutNotification (const juce::var& reply, bool withPreventFlag)
{
    auto note = newMessage ({ { "origin", "VideoViewComponent" }, { "type", "StreamVideo" }, { "action", "change" } });
    // Only a true boolean counts: the text "true" or the number 1 does not set the flag. The
    // reply's prevent_camera_select goes out under the name prevent_monitor_select.
    if (withPreventFlag && reply["prevent_camera_select"].isBool() && (bool) reply["prevent_camera_select"])
        note.getDynamicObject()->setProperty ("prevent_monitor_select", true);
    getStateVar (*note.getDynamicObject());
    callViewChanged (note);
}

// Puts the cameras of a group reply into the layout's segments. The order matters: first the
// layout mode, then the segments, then the release of unused sources, then the playback state, and
// last the selection and details that are reported to the listeners.
void StreamVideo::processCameraGroupReply (const juce::var& reply)
{
    const auto replyText = juce::JSON::toString (reply, true);
    if (has (reply, "mode"))
    {
        // Must come first, because the number of segments filled below is read from the new layout
        // mode.
        setLayoutMode (intOf (reply["mode"]), reply["client"].toString() == "pap");
        sendLayoutNotification (reply, true);
    }
    const bool storedCamerasAnswer = storedCamerasRequest.isNotEmpty() && reply["pid"].toString() == storedCamerasRequest;
    // Cleared as soon as it is answered, so no second reply is taken for it. The stored list
    // itself stays, since noteSiteQueried still needs it for later notices.
    if (storedCamerasAnswer)
        storedCamerasRequest.clear();
    const auto* cameras = tile::replyCameras (reply);
    if (cameras == nullptr)
    {
        // With no camera list only the active segment, or the first if none is active, is marked
        // empty. For a saved layout the call below then marks each stored camera that is missing.
        setSegmentEmpty (juce::jmax (activeSegment.load(), 0), true);
        if (storedCamerasAnswer)
            noteStoredCamerasNotFound (nullptr, reply);
        return;
    }
    // Both modes belong to the camera shown before, so they end when new cameras arrive.
    osdMode = false;
    manualFocusMode = false;
    const auto data = reply["data"];
    const int legacy = has (data, "connection_legacy") ? intOf (data["connection_legacy"]) : 0;
    // The channels of such a device are halted before any segment gets its new camera; the live
    // sources are gathered again below and brought to the tile's state together.
    if (legacy != 0)
        for (auto* s : liveSources())
            s->halt();
    // False under a time lock or for a multi-channel device. addVideoObject is then told not to
    // apply the state segment by segment, and bringSourcesToTileState does it for all of them
    // afterwards.
    const bool applyHere = timeLock == 0 && legacy == 0;
    const int count = tile::segmentCount (layoutMode.load());
    // Runs over the layout's segments, not the reply's cameras. With four segments and three
    // cameras, segment index 3 still goes through addVideoObject but skips the preset step, which
    // would read past the list.
    for (int i = 0; i < count; ++i)
    {
        addVideoObject (reply, i, i, applyHere);
        if (i < cameras->size())
        {
            const auto& camera = cameras->getReference (i);
            const int preset = intOf (camera["goto_preset"]);
            // A missing preset reads as 0 and moves nothing.
            if (preset > 0)
                if (auto* s = findVideoObject (camera, false))
                    s->telemetryPreset ("goto", preset);
        }
    }
    // Sources the new cameras no longer need stop before the others are told where to play.
    releaseUnusedSources();
    // Comes after the loop, so the empty marks for cameras that were not found are set last.
    if (storedCamerasAnswer)
        noteStoredCamerasNotFound (cameras, reply);
    if (timeLock != 0 || legacy != 0)
    {
        logPrintf ("%s", replyText.toRawUTF8());
        // A multi-channel device's sources were all halted above.
        std::vector<VideoObject*> placed;
        // One source can serve several segments, so without the legacy device each is collected
        // once; segments that have none are left out.
        if (legacy != 0)
            placed = liveSources();
        else
            for (int i = 0; i < count; ++i)
                if (auto* s = getSegmentSource (i); s != nullptr && std::find (placed.begin(), placed.end(), s) == placed.end())
                    placed.push_back (s);
        bringSourcesToTileState (reply, placed);
    }
    // There are three cases. The flag present and false reports the first segment's camera,
    // present and true reports no selection at all, and missing reports the camera named in the
    // reply's data.
    if (has (reply, "prevent_camera_select"))
    {
        if (! (bool) reply["prevent_camera_select"])
            setCameraSelection (entries[0]["site_id"].toString(), intOf (entries[0]["alias_camera_num"]), intOf (data["timeline"]));
    }
    else
    {
        setCameraSelection (data["site_id"].toString(), intOf (data["alias_camera_num"]), intOf (data["timeline"]));
    }
    repaintRequest = true;
    publishSegmentDetails();
}

// Handles the reply for a single camera. It belongs either to a segment's earlier request for its
// live camera, found by its pid, or to the active segment.
void StreamVideo::processCameraReply (const juce::var& reply)
{
    const auto live = liveCameraRequests.find (reply["pid"].toString());
    const bool forLiveCamera = live != liveCameraRequests.end();
    int seg = juce::jmax (activeSegment.load(), 0);
    if (forLiveCamera)
    {
        // The segment number is copied out before the erase, which makes the iterator invalid;
        // forLiveCamera was worked out above for the same reason. Removing the pid means each
        // request is answered once.
        seg = live->second;
        liveCameraRequests.erase (live);
        // The recording's own site answered: there is no device of that site to go back to.
        if (tile::replyCameras (reply) == nullptr || intOf (reply["data"]["servtype"]) == 1)
        {
            const auto entry = getSegmentEntry (seg);
            logPrintf ("StreamVideo: segment %d plays a local recording (%s camera %d), which has no live camera", seg + 1,
                       entry["site_id"].toString().toRawUTF8(), intOf (entry["alias_camera_num"]));
            // Returns before the layout, the modes or the segment's source are touched, so the
            // segment gets the notice and nothing else changes.
            setSegmentNotice (seg, "No live camera");
            return;
        }
    }
    if (has (reply, "mode"))
    {
        setLayoutMode (intOf (reply["mode"]), false);
        sendLayoutNotification (reply, false);
    }
    if (tile::replyCameras (reply) == nullptr)
    {
        setSegmentEmpty (seg, true);
        return;
    }
    osdMode = false;
    manualFocusMode = false;
    // The reply's camera 0 goes to the chosen segment, unlike a group reply, where camera i goes
    // to segment i. Under a time lock the state is not applied here but by bringSourcesToTileState
    // below.
    addVideoObject (reply, seg, 0, timeLock == 0);
    // As with a group reply, sources no longer needed go before the new one is told where to play.
    releaseUnusedSources();
    if (timeLock != 0)
        bringSourcesToTileState (reply, { getSegmentSource (seg) });
    const auto data = reply["data"];
    setCameraSelection (entries[(size_t) seg]["site_id"].toString(), intOf (entries[(size_t) seg]["alias_camera_num"]),
                        intOf (data["timeline"]));
    repaintRequest = true;
    publishSegmentDetails();
}

//==============================================================================
// Source reports arrive on the sources' threads: only a copy of what they carry crosses to the
// message thread, where the view's fields and its listeners are touched.
void StreamVideo::videoObjectMessage (const juce::String& identifier, const juce::var& message)
{
    // Tested here to spare the copy, and again in handleSourceMessage, because the tile can stop
    // being active before the queued call runs.
    if (! activeTile.load())
        return;
    // The call captures the token by value and not the view, so it can run after the view has
    // gone: token->view is then null and the message is dropped.
    juce::MessageManager::callAsync ([token = alive, identifier, copy = message.clone()]() mutable {
        if (token->view != nullptr)
            token->view->handleSourceMessage (identifier, std::move (copy));
    });
}

void StreamVideo::audioDataReceived (const juce::String& identifier, const AudioBlockHeader* header,
                                     const juce::uint8* samples, int length, int audioChannel)
{
    if (! activeTile.load() || header == nullptr || samples == nullptr || length <= 0)
        return;
    // Header and samples are copied into one buffer, with the samples starting
    // AudioBlockHeader::size bytes in, because the queued call runs after this method has returned
    // and cannot rely on the source's pointers. handleSourceAudio splits the buffer at the same
    // offset.
    std::vector<juce::uint8> block ((size_t) AudioBlockHeader::size + (size_t) length);
    std::memcpy (block.data(), header, sizeof (AudioBlockHeader));
    std::memcpy (block.data() + AudioBlockHeader::size, samples, (size_t) length);
    juce::MessageManager::callAsync ([token = alive, identifier, block = std::move (block), length, audioChannel] {
        if (token->view != nullptr)
            token->view->handleSourceAudio (identifier, block, length, audioChannel);
    });
}

// Passes on only what the active segment's source reports, or the first segment's when none is
// active; reports from the other segments are dropped.
void StreamVideo::handleSourceMessage (const juce::String& identifier, juce::var message)
{
    if (! activeTile.load())
        return;
    const auto entry = entries[(size_t) juce::jmax (activeSegment.load(), 0)];
    if (entry.getDynamicObject() == nullptr)
        return;
    const bool legacy = (bool) entry["connection_legacy"];
    // Sources of a multi-channel device report longer names that share their first six characters,
    // and those are compared with the entry's uid: "abc12301" is taken as "abc123".
    const auto reported = legacy ? identifier.substring (0, 6) : identifier;
    if (reported != entry["uid"].toString())
        return;
    const auto type = message["type"].toString();
    if (type == "Status")
    {
        timeline = intOf (message["timeline"]);
        offset = intOf (message["offset"]);
        setPlaybackState (message["sstate"].toString());
        // The message is the clone made in videoObjectMessage, so the view can add its own fields
        // without changing the object the source holds.
        if (auto* o = message.getDynamicObject())
        {
            o->setProperty ("displayMode", layoutMode.load());
            o->setProperty ("max_live_multiway_hi", limits.hi);
            o->setProperty ("max_live_multiway_med", limits.med);
        }
        publishSegmentDetails();
    }
    else if (type == "EventsChange" && message["action"].toString() == "listupdate")
    {
        latestEventTime = intOf (message["latesttime"]);
        earliestEventTime = intOf (message["earliesttime"]);
    }
    // Reports of other types also get here and are forwarded unchanged; the branches above only
    // store or add to what two of them carry.
    callViewChanged (message);
}

void StreamVideo::handleSourceAudio (const juce::String& identifier, const std::vector<juce::uint8>& block, int length,
                                     int audioChannelValue)
{
    if (! activeTile.load())
        return;
    const auto entry = entries[(size_t) juce::jmax (activeSegment.load(), 0)];
    // Without this test the sound of several segments would reach the listeners mixed; only the
    // camera whose uid matches is heard.
    if (entry.getDynamicObject() == nullptr || identifier != entry["uid"].toString())
        return;
    callViewAudio (block.data(), block.data() + AudioBlockHeader::size, length, audioChannelValue);
}

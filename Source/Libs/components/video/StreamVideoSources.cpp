// The sources of a video view: creating them from the site database's camera replies, finding
// them again for a segment, releasing the ones no segment needs, and the transport calls made
// when cameras arrive.
#include "StreamVideo.h"
#include <Utilities.h>
#include "CrashLog.h"
#include "KavroObject.h"
#include "Logging.h"
#include "ReplayObject.h"
#include "SysVarStoreVer2.h"
#include <cmath>

namespace
{
// Void and undefined alone count as no value: a zero, a false or an empty text still passes here.
// Where an empty text should also count as absent, present() is the test to use.
bool hasValue (const juce::var& v) { return ! v.isVoid() && ! v.isUndefined(); }

// "present": neither void nor an empty text.
bool present (const juce::var& v) { return hasValue (v) && ! (v.isString() && v.toString().isEmpty()); }

// A key that exists but holds a void value counts as missing, so callers that choose between a
// camera's own field and the reply's common one fall back to the common one. Anything that is not
// an object has no keys at all.
bool has (const juce::var& object, const juce::Identifier& key)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key) && hasValue (o->getProperty (key));
}

int intOf (const juce::var& v) { return tile::toInt (v); }

bool boolOf (const juce::var& v)
{
    // Flags may come as text, number or boolean. For text, "1" and " TRUE " are true and "0" is
    // false; an object or array is false; the rest is true when its number is not zero.
    if (v.isString())
        return leadingInt (v.toString()) != 0 || v.toString().trim().equalsIgnoreCase ("true");
    if (v.isObject() || v.isArray())
        return false;
    return tile::toDouble (v) != 0.0;
}

class DefaultFactory : public TileSourceFactory
{
public:
    // Gives an empty pointer for a kind outside the three cases, which adoptSource() accepts and
    // the create methods pass on as null. The text "vcr" is also what applyPlaybackMode() and
    // bringSourcesToTileState() compare getName() with to tell a recording from a camera.
    std::unique_ptr<VideoObject> createSource (Kind kind, bool multiChannel) override
    {
        switch (kind)
        {
            case Kind::device:
                return std::make_unique<KavroObject> ("kavro", multiChannel);
            case Kind::multicast:
                return std::make_unique<KavroObject> ("multicast", multiChannel);
            case Kind::replay:
            {
                auto r = std::make_unique<ReplayObject> ("vcr");
                r->setMultiChannel (multiChannel);
                return r;
            }
        }
        return {};
    }
};
}

std::shared_ptr<TileSourceFactory> makeDefaultTileSourceFactory() { return std::make_shared<DefaultFactory>(); }

//==============================================================================
juce::String StreamVideo::requestText (const juce::var& data) const
{
    // A missing "append_all" adds nothing. The pieces are joined as they are, so each must bring
    // its own "&": "&a=1" with both options on and no "append_all" gives
    // "&a=1&svars=on&overlay=pbm".
    auto text = options.append + data["append_all"].toString();
    if (options.displayCameraDirectionArrows)
        text << "&svars=on";
    if (options.scaldraOverlays)
        text << "&overlay=pbm";
    return text;
}

// The list owns the source from here on. The pointer returned is only borrowed and stays good
// until releaseUnusedSources() takes the slot out, so it must not be deleted or kept beyond that.
VideoObject* StreamVideo::adoptSource (std::unique_ptr<VideoObject> source)
{
    if (source == nullptr)
        return nullptr;
    auto slot = std::make_unique<SourceSlot>();
    slot->source = std::move (source);
    auto* s = slot->source.get();
    // The render pass in removeDeadVideoObjects() walks this list under the same lock, and
    // push_back may move the vector's storage while it does.
    const std::lock_guard<std::mutex> guard (stateLock);
    sources.push_back (std::move (slot));
    return s;
}

// Puts a camera's stored digital zoom and pan on the source and records the same position for the
// segment. markUnsaved is set when a source already in use is given the camera, and clear when the
// source has just been created.
void StreamVideo::applyStoredView (VideoObject& source, const juce::var& entry, int segment, bool markUnsaved)
{
    const auto ptz = entry["ptz"];
    // A position without a zoom (a preset number alone) or with one that shows nothing keeps
    // the whole picture.
    const double stored = tile::toDouble (ptz["z"]);
    // A stored 2.5 is used as it is, while 0, a negative number, NaN or infinity becomes 1. With
    // resetEZoom on the result is 1 whatever was stored.
    const float zoom = options.resetEZoom || ! std::isfinite (stored) || stored <= 0.0 ? 1.0f : (float) stored;
    const int camera = intOf (entry["alias_camera_num"]);
    source.setDigitalZoom (camera, segment, zoom);
    source.setDigitalPanX (camera, segment, (float) tile::toDouble (ptz["x"]));
    source.setDigitalPanY (camera, segment, (float) tile::toDouble (ptz["y"]));
    auto* position = new juce::DynamicObject();
    position->setProperty ("preset", 0);
    // The zoom recorded is the one applied, not the one stored, so after a fallback the segment's
    // position says 1 as the picture does.
    position->setProperty ("z", zoom);
    position->setProperty ("x", ptz["x"]);
    position->setProperty ("y", ptz["y"]);
    // The "save" property is added only to hold false, and only while the camera's fisheye mode is
    // 0. In the other cases it is left out altogether.
    if (markUnsaved && source.getFisheyeMode (camera) == 0)
        position->setProperty ("save", false);
    storePresetPosition (juce::var (position), segment);
}

// Puts one camera of a reply into one segment, reusing a source that already serves the camera and
// creating one otherwise. It must run on the message thread, because findVideoObject() reads the
// source list without the lock. With applyMode off the source is set up but the playback mode is
// left to the caller.
void StreamVideo::addVideoObject (const juce::var& message, int segment, int cameraIndex, bool applyMode)
{
    const auto data = message["data"];
    const int legacy = present (data["connection_legacy"]) ? intOf (data["connection_legacy"]) : 0;
    // Each reply replaces all four limits. One that is missing or an empty text becomes 0, and for
    // replay 0 means no limit, as applyPlaybackMode() acts only on a value above 0.
    auto limitOf = [&] (const char* key) { return present (data[key]) ? intOf (data[key]) : 0; };
    limits.replay = limitOf ("max_replay_multiway_segs");
    limits.hi = limitOf ("max_live_multiway_hi");
    limits.med = limitOf ("max_live_multiway_med");
    limits.lo = limitOf ("max_live_multiway_lo");

    const int seg = juce::jlimit (0, tile::maxSegments - 1, segment);
    const auto* cameraList = data["cameraList"].getArray();
    // An index outside the reply's list empties the segment, so it does not go on showing its
    // former camera under the new reply.
    if (cameraList == nullptr || cameraIndex < 0 || cameraList->size() <= cameraIndex)
    {
        setSegment (seg, {}, nullptr);
        return;
    }
    const auto entry = cameraList->getReference (cameraIndex);
    // A void entry holds a segment's place in the answer (a segment asked for as "empty", a site
    // or camera the site database does not have): the segment stays empty, and no connection to
    // an address nobody gave is made.
    if (! entry.isObject())
    {
        setSegment (seg, {}, nullptr);
        return;
    }
    // No source is given yet; setSegmentSource() supplies it further down, once one has been found
    // or created.
    setSegment (seg, entry, nullptr);
    if (isSegmentEmpty (seg))
        setSegmentEmpty (seg, false);

    VideoObject* p = findVideoObject (entry, false);
    if (p == nullptr)
    {
        try
        {
            logPrintf ("addVideoObject new connection %s", entry["site_id"].toString().toRawUTF8());
            int id = 0, ff = 0, rw = 0;
            // In layout mode 0 a new connection takes over the request id and wind speeds of the
            // first source of the same site, so that playback carries on. They are used only if a
            // device source is created and the id is not 0.
            if (layoutMode.load() == 0)
                if (auto* q = findVideoObject (entry, true))
                {
                    id = q->getRequestId();
                    ff = q->getFastForwardSpeed();
                    rw = q->getRewindSpeed();
                    // Speeds of 2 and more are halved in whole numbers: 8 becomes 4 and 3 becomes
                    // 1, while 1 and 0 stay as they are.
                    if (ff >= 2)
                        ff /= 2;
                    if (rw >= 2)
                        rw /= 2;
                }
            VideoObject* created = nullptr;
            // 2 means multicast and 1 a recording. Any other value, a missing one included, makes
            // a device connection.
            const int servtype = intOf (data["servtype"]);
            if (servtype == 2)
            {
                created = createMulticastObject (data, cameraIndex);
            }
            else if (servtype == 1)
            {
                created = createReplayObject (data, cameraIndex, seg);
                // A recording has no live picture. If the state stayed "Live", the call to
                // applyPlaybackMode() below would take its live branch and ask for the live camera
                // in place of the recording just opened.
                if (playbackState == "Live")
                {
                    setPlaybackState ("Play");
                    lastPlaybackMode = "Play";
                }
            }
            else
            {
                created = createKavroObject (data, cameraIndex, seg);
                if (created != nullptr && id != 0)
                {
                    logPrintf ("update playback id %d", id);
                    created->setRequestId (id);
                    created->setFastForwardSpeed (ff);
                    created->setRewindSpeed (rw);
                }
            }
            // Done before the null check, so that a failed creation is also passed on to the
            // segment.
            setSegmentSource (seg, created);
            if (created == nullptr)
                return;
            if (applyMode)
            {
                // A time in the message decides both the mode and the place to play from, even a
                // time of 0, since has() asks only for a value. Without one the new source joins
                // the state the tile is in.
                if (has (message, "utc"))
                    applyPlaybackMode (created, timeModeOf (message), intOf (message["utc"]));
                else
                    applyPlaybackMode (created, playbackState, 0);
            }
            if (hasValue (entry["ptz"]) && created->getConnectionKind() == 1)
                sendPresetCommand ("goto", intOf (entry["ptz"]["preset"]), seg);
        }
        BT_CATCH_AND_REPORT ("StreamVideo::addVideoObject")
        return;
    }

    try
    {
        logPrintf ("addVideoObject legacy mode or update existing %s %s", entry["site_id"].toString().toRawUTF8(),
                   p->getSiteId().toRawUTF8());
        setEntryUid (entry, p->getIdentifier());
        // The camera's own address wins over the reply's common one. The host is set only when it
        // differs from the one in use.
        if (has (entry, "url") && entry["url"].toString() != p->getHost())
            p->setHost (entry["url"].toString());
        else if (! has (entry, "url") && data["url"].toString() != p->getHost())
            p->setHost (data["url"].toString());
        // User and password are taken as a pair from the same place. A camera that names a user
        // never gets the reply's common password, even if its own is missing.
        if (has (entry, "user"))
        {
            p->setUsername (entry["user"].toString());
            p->setPassword (entry["pass_video"].toString());
        }
        else
        {
            p->setUsername (data["user"].toString());
            p->setPassword (data["pass_video"].toString());
        }
        p->setHttps (intOf (has (entry, "connection_https") ? entry["connection_https"] : data["connection_https"]));
        p->setConnectionKind (boolOf (entry["telemetry"]), boolOf (entry["coax_osd"]), boolOf (entry["remote_focus"]));
        p->setAppendString (requestText (data));
        p->setResolution (options.resolution);

        bool sequence = false;
        if (legacy != 0)
        {
            juce::uint64 mask = 0;
            // A copy taken under the lock, so the mask is worked out from one consistent set of
            // segments without holding the lock during the calls on the source.
            std::array<juce::var, tile::maxSegments> table;
            {
                const std::lock_guard<std::mutex> guard (stateLock);
                table = entries;
            }
            const int n = tile::buildSequenceMask (p->getSiteId(), tile::segmentCount (layoutMode.load()), table, mask);
            // With two or more of the site's cameras on show, one connection carries them as a
            // sequence; with a single one the plain camera selection below is used.
            if (n >= 2)
            {
                // The 64-bit mask goes over as two 32-bit halves, low one first:
                // 0x0000000100000002 is sent as 2 and 1. The step through uint32 keeps the bits as
                // they are when the top one is set.
                p->selectSequence ((int) (juce::uint32) (mask & 0xffffffffu), (int) (juce::uint32) (mask >> 32));
                sequence = true;
            }
        }
        if (! sequence)
        {
            p->selectCamera (intOf (entry["phys_camera_num"]));
            p->setCamera (intOf (entry["alias_camera_num"]));
        }
        if (hasValue (entry["ptz"]))
            applyStoredView (*p, entry, seg, true);
        setSegmentSource (seg, p);
        if (applyMode)
        {
            // Unlike a new source, one already running is left alone when the message has no time,
            // so its stream is not started again. Only a failed connection is given the tile's
            // state once more.
            if (has (message, "utc"))
                applyPlaybackMode (p, timeModeOf (message), intOf (message["utc"]));
            else if (p->isConnectionFailed())
                applyPlaybackMode (p, playbackState, 0);
        }
        if (hasValue (entry["ptz"]) && p->getConnectionKind() == 1)
            sendPresetCommand ("goto", intOf (entry["ptz"]["preset"]), seg);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::addVideoObject")
}

// Makes and sets up a device connection for one camera of the reply. Null comes back for an index
// outside the list or when the factory gives nothing. Once adopted, the source belongs to the
// list, and the caller still has to put it into its segment.
VideoObject* StreamVideo::createKavroObject (const juce::var& data, int cameraIndex, int segment)
{
    const auto* list = data["cameraList"].getArray();
    if (list == nullptr || list->isEmpty() || cameraIndex < 0 || cameraIndex >= list->size())
        return nullptr;
    const auto entry = list->getReference (cameraIndex);
    VideoObject* k = nullptr;
    try
    {
        // Decides how the source is found later: a multi-channel one is matched by the first six
        // characters of the camera id, any other by the full id and the camera number.
        const bool multiChannel = intOf (data["connection_legacy"]) != 0;
        k = adoptSource (factory->createSource (TileSourceFactory::Kind::device, multiChannel));
        if (k == nullptr)
            return nullptr;
        k->addListener (this);
        const bool entryUser = has (entry, "user");
        // A camera with its own address may belong to another site than the reply's, so site id
        // and host come from the entry. Its passwords come from the entry only if it names a user;
        // otherwise user and passwords are the reply's.
        if (has (entry, "url"))
        {
            k->setSiteId (entry["site_id"].toString());
            k->setHost (entry["url"].toString());
            k->setUsername (entryUser ? entry["user"].toString() : data["user"].toString());
            k->setPassword (entryUser ? entry["pass_video"].toString() : data["pass_video"].toString());
            k->setMenuPassword (entryUser ? entry["pass_menu"].toString() : data["pass_menu"].toString());
        }
        else
        {
            // findVideoObjectLocked() compares this id with the entry's "site_id", so the two must
            // agree for the source to be found again.
            k->setSiteId (data["site_id"].toString());
            k->setHost (data["url"].toString());
            k->setUsername (data["user"].toString());
            k->setPassword (data["pass_video"].toString());
            k->setDownloadPassword (data["pass_download"].toString());
            k->setMenuPassword (data["pass_menu"].toString());
        }
        // present() is used here and not has(), so an empty text in the entry also falls back to
        // the reply's value.
        k->setDbProxy (present (entry["db_proxy"]) ? intOf (entry["db_proxy"]) : intOf (data["db_proxy"]));
        k->selectCamera (intOf (entry["phys_camera_num"]));
        k->setCamera (intOf (entry["alias_camera_num"]));
        k->setConnectionKind (boolOf (entry["telemetry"]), boolOf (entry["coax_osd"]), boolOf (entry["remote_focus"]));
        k->setAppendString (requestText (data));
        // A camera of a group that spans sites carries its own site's scheme with its address.
        k->setHttps (intOf (has (entry, "connection_https") ? entry["connection_https"] : data["connection_https"]));
        k->setPauseMode (intOf (data["pause_mode"]));
        k->setAudioChannel (audioChannel);
        k->setResolution (options.resolution);
        k->setIdentifier (entry["id"].toString());
        k->setThermopileLimits (thermopileLow.load(), thermopileHigh.load());
        k->setMaskOverlayMode (options.thermopile);
        k->setSmokeOverlayMode (options.smokeOverlay);
        const auto ptz = entry["ptz"];
        // An object without properties counts as no stored view. Passing it on would set the pan
        // and record a position for the segment from values nobody gave.
        if (hasValue (ptz) && ! (ptz.getDynamicObject() != nullptr && ptz.getDynamicObject()->getProperties().isEmpty()))
            applyStoredView (*k, entry, segment, false);
        setEntryUid (entry, k->getIdentifier());
    }
    BT_CATCH_AND_REPORT ("StreamVideo::createKavroObject")
    return k;
}

// The group address, port and parameters come from the entry's own "data" object. No host, user or
// password is set, and no stored view is applied.
VideoObject* StreamVideo::createMulticastObject (const juce::var& data, int cameraIndex)
{
    const auto* list = data["cameraList"].getArray();
    if (list == nullptr || list->isEmpty() || cameraIndex < 0 || cameraIndex >= list->size())
        return nullptr;
    const auto entry = list->getReference (cameraIndex);
    VideoObject* m = nullptr;
    try
    {
        const auto group = entry["data"]["join"].toString();
        const int port = intOf (entry["data"]["port"]);
        logPrintf ("multicast join %s port %d", group.toRawUTF8(), port);
        m = adoptSource (factory->createSource (TileSourceFactory::Kind::multicast, false));
        if (m == nullptr)
            return nullptr;
        m->addListener (this);
        m->setSiteId (data["site_id"].toString());
        m->setCamera (intOf (entry["alias_camera_num"]));
        m->setIdentifier (entry["id"].toString());
        if (const auto* attribs = entry["data"]["attribs"].getArray())
        {
            juce::StringArray lines;
            for (const auto& a : *attribs)
                lines.add (a.toString());
            // One "name=value" parameter a line.
            m->setMulticastParameter (lines.joinIntoString ("\n"));
        }
        // Comes after the listener, camera and parameters are set, so the source is fully
        // described when it joins.
        m->joinMulticast (group, port);
        setEntryUid (entry, m->getIdentifier());
    }
    BT_CATCH_AND_REPORT ("StreamVideo::createMulticastObject")
    return m;
}

// Makes a source for recorded files. Without a "files" list the source is still created and
// returned, but nothing is opened and no event list is announced.
VideoObject* StreamVideo::createReplayObject (const juce::var& data, int cameraIndex, int segment)
{
    juce::ignoreUnused (segment);
    const auto* list = data["cameraList"].getArray();
    if (list == nullptr || list->isEmpty() || cameraIndex < 0 || cameraIndex >= list->size())
        return nullptr;
    const auto entry = list->getReference (cameraIndex);
    VideoObject* r = nullptr;
    try
    {
        r = adoptSource (factory->createSource (TileSourceFactory::Kind::replay, intOf (data["connection_legacy"]) != 0));
        if (r == nullptr)
            return nullptr;
        r->addListener (this);
        r->setSiteId (data["site_id"].toString());
        r->selectCamera (intOf (entry["phys_camera_num"]));
        r->setHttps (intOf (data["connection_https"]));
        r->setCamera (intOf (entry["alias_camera_num"]));
        r->setAudioChannel (audioChannel);
        r->setIdentifier (entry["id"].toString());
        r->setThermopileLimits (thermopileLow.load(), thermopileHigh.load());
        r->setMaskOverlayMode (options.thermopile);
        r->setSmokeOverlayMode (options.smokeOverlay);
        if (const auto* files = data["files"].getArray())
        {
            // The files must be opened first: the records announced below are read back from this
            // source.
            r->openFileList (*files);
            juce::StringArray records;
            r->readDatabaseSection (records);
            juce::Array<juce::var> recordList;
            for (const auto& record : records)
                recordList.add (record);
            auto* m = new juce::DynamicObject();
            m->setProperty ("type", "EventsChange");
            m->setProperty ("origin", "StreamVideo");
            m->setProperty ("action", "listupdate");
            m->setProperty ("list", recordList);
            m->setProperty ("timeline", intOf (data["timeline"]));
            callViewChanged (juce::var (m));
        }
        setEntryUid (entry, r->getIdentifier());
    }
    BT_CATCH_AND_REPORT ("StreamVideo::createReplayObject")
    return r;
}

//==============================================================================
VideoObject* StreamVideo::findVideoObjectLocked (const juce::var& entry, bool siteOnly) const
{
    // An empty segment's entry matches no source, so callers may pass any segment's entry without
    // checking it.
    if (! hasValue (entry))
        return nullptr;
    const auto siteId = entry["site_id"].toString();
    const auto id = entry["id"].toString();
    const int camera = intOf (entry["alias_camera_num"]);
    for (const auto& slot : sources)
    {
        auto* s = slot->source.get();
        // A flagged source is on its way out even if it still sits in the list. Passing over it
        // makes a camera asked for again get a new connection and not one about to be destroyed.
        if (slot->retiring || s->getFlag() || s->getSiteId() != siteId)
            continue;
        if (siteOnly)
            return s;
        // One multi-channel source serves several cameras of a device, so only the first six
        // characters of the id count: "ABC12304" and "ABC12307" both find the source "ABC123".
        if (s->isMultiChannel())
        {
            if (s->getIdentifier() == id.substring (0, 6))
                return s;
        }
        else if (s->getIdentifier() == id && s->getCamera() == camera)
        {
            return s;
        }
    }
    return nullptr;
}

VideoObject* StreamVideo::findVideoObject (const juce::var& entry, bool siteOnly)
{
    // The message thread is the only writer of the list, so it reads it without the lock.
    return findVideoObjectLocked (entry, siteOnly);
}

// Asks the segments' entries and not segmentSources, so a source counts as used as soon as a
// segment holds its camera, even before the pointer is set. One matching entry is enough; the log
// line is written only when none is found.
bool StreamVideo::isVideoObjectInUse (VideoObject* s)
{
    if (s == nullptr)
        return false;
    const auto siteId = s->getSiteId();
    const auto id = s->getIdentifier();
    const bool multi = s->isMultiChannel();
    for (const auto& entry : entries)
    {
        if (! hasValue (entry))
            continue;
        if (multi ? entry["id"].toString().substring (0, 6) == id
                  : entry["site_id"].toString() == siteId && entry["id"].toString() == id)
            return true;
    }
    logPrintf ("Kill %s %d", siteId.toRawUTF8(), s->getCamera());
    return false;
}

// The render side's pass over the sources: it takes in new frames, frees the textures of retiring
// sources, and returns true when the picture must be drawn again. It deletes nothing itself, since
// that is left to releaseUnusedSources().
bool StreamVideo::removeDeadVideoObjects()
{
    // Reads and clears the request in one step, so one made by another thread during this pass is
    // kept for the next.
    bool result = repaintRequest.exchange (false);
    bool wantsRelease = false;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        for (auto& slot : sources)
        {
            auto* s = slot->source.get();
            try
            {
                if (slot->retiring)
                {
                    // Released on the message thread; its textures belong to this context.
                    if (! slot->texturesReleased.load())
                    {
                        // Marked as released only after the call has returned. If the call throws,
                        // the mark stays off and the next pass tries again.
                        s->updateTexturesAndData();
                        slot->texturesReleased = true;
                    }
                    wantsRelease = true;
                    continue;
                }
                // Set before the frames are fetched, because from here on the source may own
                // textures and must not be destroyed until a later pass has released them.
                slot->rendered = true;
                if (s->getFlag())
                    wantsRelease = true;
                if (s->checkForNewFrames())
                    result = true;
            }
            BT_CATCH_AND_REPORT ("StreamVideo::removeDeadVideoObjects")
        }
    }
    if (wantsRelease)
    {
        // The flag is set before the update is triggered, so the callback on the message thread
        // finds it. Several triggers before that callback runs are merged into one.
        releaseWanted = true;
        pending.triggerAsyncUpdate();
    }
    return result;
}

// Releases in stages: flag and stop what no segment uses, detach the flagged sources and mark them
// retiring, then destroy those whose textures are gone. A source that was drawn therefore usually
// needs a second call, after a render pass in between.
void StreamVideo::releaseUnusedSources()
{
    std::vector<std::unique_ptr<VideoObject>> dead;
    try
    {
        for (auto* s : liveSources())
            if (! isVideoObjectInUse (s))
            {
                s->setFlag();
                s->stop();
            }

        for (auto* s : liveSources())
        {
            // Covers the sources flagged just above and also those flagged by restartSources() or
            // disconnectAll(), whether or not an entry still names them.
            if (! s->getFlag())
                continue;
            s->removeListener (this);
            s->stopStreaming();
            const std::lock_guard<std::mutex> guard (stateLock);
            // The loop does not stop at the first hit, because one source can fill several
            // segments and a pointer left behind would outlive it.
            for (int i = 0; i < tile::maxSegments; ++i)
                if (segmentSources[(size_t) i] == s)
                {
                    segmentSources[(size_t) i] = nullptr;
                    emptySegments[(size_t) i] = false;
                }
            for (auto& slot : sources)
                if (slot->source.get() == s)
                    slot->retiring = true;
        }

        const std::lock_guard<std::mutex> guard (stateLock);
        for (auto it = sources.begin(); it != sources.end();)
        {
            auto& slot = **it;
            // A source never drawn has no textures and can go at once. One with rendered true and
            // texturesReleased false stays in the list until removeDeadVideoObjects() has freed
            // them and asked for another release.
            if (slot.retiring && (! slot.rendered.load() || slot.texturesReleased.load()))
            {
                // Only the source is moved out; erasing the slot under the lock then destroys
                // nothing heavy.
                dead.push_back (std::move (slot.source));
                it = sources.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::releaseUnusedSources")
    for (const auto& s : dead)
        closeEventSearchOf (s.get());
    // Outside the lock: a source's destructor joins its threads.
    while (! dead.empty())
        dead.pop_back();
}

// Returns a snapshot, so callers may flag or retire sources while they go through it. Flagged
// sources are included until they are retiring, which releaseUnusedSources() relies on to find
// them. It takes no lock and is meant for the message thread.
std::vector<VideoObject*> StreamVideo::liveSources() const
{
    std::vector<VideoObject*> list;
    for (const auto& slot : sources)
        if (! slot->retiring)
            list.push_back (slot->source.get());
    return list;
}

void StreamVideo::stopAllSources()
{
    // Held over the whole walk, as this can also run on the render thread. The sources stay in the
    // list afterwards, retiring ones included.
    const std::lock_guard<std::mutex> guard (stateLock);
    try
    {
        for (auto& slot : sources)
            slot->source->stop();
        for (auto& slot : sources)
            slot->source->stopStreaming();
        // On the render thread the textures go now, while their context is current.
        if (juce::OpenGLContext::getCurrentContext() != nullptr)
            for (auto& slot : sources)
                if (slot->rendered.load() && ! slot->texturesReleased.exchange (true))
                    slot->source->updateTexturesAndData();
    }
    BT_CATCH_AND_REPORT ("StreamVideo::stopAllSources")
}

void StreamVideo::restartSources()
{
    // The stopped sources go and the segments' cameras are asked for again, as when a layout
    // is loaded; the segments keep their cameras meanwhile.
    std::array<juce::var, tile::maxSegments> table;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        table = entries;
    }
    // Worked out from the copy before anything is released; it is the request that brings the
    // cameras back.
    const auto saved = tile::buildStoredConnections (layoutMode.load(), options.resolution, table);
    // The entries still name these cameras, so without the flag releaseUnusedSources() would keep
    // the sources as used. The flag also stops findVideoObject() from handing a stopped source to
    // the reply.
    for (auto* s : liveSources())
        s->setFlag();
    releaseUnusedSources();
    requestCameraGroupOnLoad (saved);
    repaintRequest = true;
}

void StreamVideo::disconnectAll()
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        for (int i = 0; i < tile::maxSegments; ++i)
        {
            // With the entries gone no source counts as used any more, and the pointers go in the
            // same locked step, so the render side never sees a segment that is half cleared.
            entries[(size_t) i] = juce::var();
            segmentSources[(size_t) i] = nullptr;
            emptySegments[(size_t) i] = false;
            segmentNotices[(size_t) i].clear();
        }
    }
    // Forgets which segments were waiting for an answer, so a late one cannot fill a segment
    // emptied here.
    liveCameraRequests.clear();
    storedCamerasRequest.clear();
    for (auto* s : liveSources())
    {
        s->stop();
        s->leaveMulticast();
        // Only flagged here. The release itself follows on the message thread, through the update
        // triggered at the end.
        s->setFlag();
    }
    setPlaybackState ("Live");
    lastPlaybackMode = "Live";
    playbackFlag = 0;
    limits = {};
    earliestEventTime = latestEventTime = -1;
    repaintRequest = true;
    // Replies to requests made before now are for cameras no longer wanted.
    ++requestNumber;

    auto* m = new juce::DynamicObject();
    m->setProperty ("type", "ButtonsChange");
    m->setProperty ("origin", "StreamVideo");
    m->setProperty ("action", "reset");
    callViewChanged (juce::var (m));
    clearGpsVariable();
    releaseWanted = true;
    pending.triggerAsyncUpdate();
}

//==============================================================================
void StreamVideo::applyPlaybackMode (VideoObject* source, const juce::String& mode, int utc, int windSpeed)
{
    // Kept to see further down whether the live limits changed the resolution.
    const auto resolutionBefore = options.resolution;
    // A null source is allowed: then only the tile's own state is changed, at the end.
    if (source != nullptr)
    {
        if (mode == "Live")
        {
            playbackFlag = 0;
            // The live limits may call for a smaller layout, another resolution or both. A smaller
            // layout goes through setLayoutMode(); if only the resolution changed, it is handed to
            // the sources directly.
            const auto choice = tile::limitLayoutMode (layoutMode.load(), false, limits, options.resolution);
            options.resolution = choice.resolution;
            if (choice.mode < layoutMode.load())
                setLayoutMode (choice.mode, false);
            else if (options.resolution != resolutionBefore)
                applyLayoutToSources (options.resolution);
            if (source->getName() != "vcr")
                source->live();
            else
                askForLiveCamera (*source);
        }
        else
        {
            playbackFlag = 1;
            // With a limit of 4 and more than four segments on show, the layout for four segments
            // is taken, but only if its mode number is below the current one. A limit of 0
            // switches this off.
            if (limits.replay > 0 && tile::segmentCount (layoutMode.load()) > limits.replay)
            {
                const int smaller = tile::layoutForSegmentCount (limits.replay);
                if (smaller < layoutMode.load())
                    setLayoutMode (smaller, false);
            }
            const bool replay = source->getName() == "vcr";
            const int camera = source->getCamera();
            if (mode == "Play")
            {
                if (replay)
                {
                    // A recording plays on from the timeline only while getTimeVal() is below
                    // getCurrentTime(): 100 against 200 plays, 200 against 200 does not. Otherwise
                    // the camera is asked for again at the current time.
                    if (source->getTimeVal (camera) < source->getCurrentTime (camera))
                        source->play (timeline);
                    else
                        sendCameraSelect (source->getSiteId(), camera, source->getCurrentTime (camera), 0, -1);
                }
                else
                {
                    // playbackState still holds the state before this call, so 0 is passed if the
                    // tile was already playing and the timeline if it comes from another state.
                    source->play (playbackState == "Play" ? 0 : timeline);
                }
            }
            else if (mode == "Pause")
                source->pause();
            else if (mode == "Rwnd")
            {
                // A speed given by the caller is stored in the source and used. 0 means none was
                // given, and the source's own next speed is taken. Fast forward below works the
                // same way.
                if (windSpeed != 0)
                    source->setRewindSpeed (windSpeed);
                source->rewind (windSpeed != 0 ? windSpeed : source->nextRewindSpeed(), timeline);
            }
            else if (mode == "FFwd")
            {
                if (windSpeed != 0)
                    source->setFastForwardSpeed (windSpeed);
                source->fastForward (windSpeed != 0 ? windSpeed : source->nextFastForwardSpeed(), timeline);
            }
            else if (mode == "FAdv")
                source->frameAdvance();
            else if (mode == "FRwd")
                source->frameReverse();
            else if (mode == "GotoUTC")
                source->gotoUtc (utc != 0 ? utc : timeline, 1);
            else if (mode == "PlayUTC")
            {
                // A recording's replay takes no time to play from: it goes there and plays on.
                if (replay)
                    source->gotoUtc (utc != 0 ? utc : timeline, 1);
                else
                    source->play (utc != 0 ? utc : timeline);
            }
        }
    }
    // A clip played from its time is playing like any other replay.
    const juce::String shown = mode == "PlayUTC" ? "Play" : mode;
    if (source != nullptr)
    {
        // isLiveAlready() reads this record to decide whether a source needs to be asked for its
        // stream again.
        if (auto* slot = slotOf (source))
            slot->lastMode = shown;
        // For a recording "Live" only sends a request, and the segment still shows the recording,
        // so its notice stays until something else replaces it.
        if (! (mode == "Live" && source->getName() == "vcr"))
            clearNoticesOf (source);
    }
    // Set last, because the "Play" branch above depends on the former state.
    setPlaybackState (shown);
    lastPlaybackMode = shown;
}

// The slot returned belongs to the list and goes when the source is released. Retiring sources are
// found too; an unknown one gives null.
StreamVideo::SourceSlot* StreamVideo::slotOf (VideoObject* source) const
{
    for (const auto& slot : sources)
        if (slot->source.get() == source)
            return slot.get();
    return nullptr;
}

// The last mode asked for is what counts, not the picture on show. A failed connection is never
// live already, so it gets asked again.
bool StreamVideo::isLiveAlready (VideoObject& source) const
{
    const auto* slot = slotOf (&source);
    return slot != nullptr && slot->lastMode == "Live" && ! source.isConnectionFailed();
}

void StreamVideo::askForLiveCamera (VideoObject& replay)
{
    int segment = -1;
    // Takes the first visible segment that shows the recording. If none does, nothing is
    // requested.
    for (int i = 0; i < tile::segmentCount (layoutMode.load()) && segment < 0; ++i)
        if (segmentSources[(size_t) i] == &replay)
            segment = i;
    if (segment < 0)
        return;
    // Asked for that segment alone: with no segment selected the request would otherwise be for
    // a list filling every segment.
    const auto requestPid = nextRequestPid();
    const auto request = tile::buildCameraRequest (replay.getSiteId(), replay.getCamera(), 0, 0, -1, layoutMode.load(), segment,
                                                   requestPid);
    // Noted before the request goes out, so that even an answer arriving during the call finds its
    // segment.
    liveCameraRequests[requestPid] = segment;
    logPrintf ("sendCameraSelect %s %d", replay.getSiteId().toRawUTF8(), replay.getCamera());
    callViewChanged (request);
}

// After a camera reply with the time lock on. A time in the reply moves every source there.
// Without one only the sources the reply put into segments take the tile's state: the other
// segments keep what they show (a drop changes only the segment it lands on), a source already
// live is not asked for its stream again, and a recording is never sent back for a live camera
// by the answer to that request.
void StreamVideo::bringSourcesToTileState (const juce::var& reply, const std::vector<VideoObject*>& placed)
{
    if (has (reply, "utc"))
    {
        for (auto* s : liveSources())
            applyPlaybackMode (s, timeModeOf (reply), intOf (reply["utc"]));
        return;
    }
    // A copy, since applyPlaybackMode() takes the mode by reference and changes playbackState
    // while this loop is running.
    const auto mode = playbackState;
    for (auto* s : placed)
    {
        if (s == nullptr || (mode == "Live" && (s->getName() == "vcr" || isLiveAlready (*s))))
            continue;
        applyPlaybackMode (s, mode, 0);
    }
}

// A number out of range lands on the nearest segment, and an empty text removes the notice.
void StreamVideo::setSegmentNotice (int segment, const juce::String& text)
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        segmentNotices[(size_t) juce::jlimit (0, tile::maxSegments - 1, segment)] = text;
    }
    repaintRequest = true;
}

void StreamVideo::clearNoticesOf (VideoObject* source)
{
    // A redraw is asked for only if a notice was really removed, as this runs on nearly every
    // change of mode.
    bool cleared = false;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        for (int i = 0; i < tile::maxSegments; ++i)
            if (segmentSources[(size_t) i] == source && segmentNotices[(size_t) i].isNotEmpty())
            {
                segmentNotices[(size_t) i].clear();
                cleared = true;
            }
    }
    if (cleared)
        repaintRequest = true;
}

void StreamVideo::applyLayoutToSources (const juce::String& resolution)
{
    const int count = tile::segmentCount (layoutMode.load());
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        // Segments beyond the layout lose their cameras: going from nine segments to four empties
        // numbers 4 to 8. Sources that no remaining entry names are released through the update
        // triggered at the end.
        for (int i = count; i < tile::maxSegments; ++i)
        {
            entries[(size_t) i] = juce::var();
            segmentSources[(size_t) i] = nullptr;
            emptySegments[(size_t) i] = false;
        }
    }
    try
    {
        for (int i = 0; i < count; ++i)
        {
            const auto entry = entries[(size_t) i];
            auto* s = findVideoObject (entry, false);
            if (s == nullptr)
                continue;
            // Fewer segments may leave fewer cameras on the shared connection, so its mask is
            // built anew, and a single camera left over goes back to plain selection.
            if (s->isMultiChannel())
            {
                juce::uint64 mask = 0;
                const int k = tile::buildSequenceMask (s->getSiteId(), count, entries, mask);
                if (k > 1)
                {
                    s->selectSequence ((int) (juce::uint32) (mask & 0xffffffffu), (int) (juce::uint32) (mask >> 32));
                }
                else
                {
                    s->selectCamera (intOf (entry["phys_camera_num"]));
                    s->setCamera (intOf (entry["alias_camera_num"]));
                }
            }
            // An empty text means the resolution is to stay as each source has it.
            if (resolution.isNotEmpty())
                s->setResolution (resolution);
        }
        const auto first = entries[0];
        // Segment 0 exists in every layout, so its stored position is recorded again after the
        // change. An entry without a position object leaves the recorded one alone.
        if (hasValue (first) && first["ptz"].isObject())
        {
            auto* position = new juce::DynamicObject();
            position->setProperty ("preset", 0);
            position->setProperty ("z", first["ptz"]["z"]);
            position->setProperty ("x", first["ptz"]["x"]);
            position->setProperty ("y", first["ptz"]["y"]);
            storePresetPosition (juce::var (position), 0);
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::applyLayoutToSources")
    releaseWanted = true;
    // The release runs later on the message thread and not inside this call, so callers can go on
    // using the source they hold until they return.
    pending.triggerAsyncUpdate();
}

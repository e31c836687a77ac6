// The video view's life, its stored state and the small operations the host tile calls.
#include "StreamVideo.h"
#include <Utilities.h>
#include "StreamVideoEdit.h"
#include "CrashLog.h"
#include "Logging.h"
#include "SysVarStoreVer2.h"
#include "TileMessages.h"
#include "TilePictures.h"
#include "VideoTexture.h"

juce::Image makeDirectionArrowPicture();

StreamVideo::StreamVideo (const juce::String& pidToUse) : StreamVideo (pidToUse, makeDefaultTileSourceFactory()) {}

StreamVideo::StreamVideo (const juce::String& pidToUse, std::shared_ptr<TileSourceFactory> sourceFactory)
    : factory (sourceFactory != nullptr ? std::move (sourceFactory) : makeDefaultTileSourceFactory()),
      alive (std::make_shared<Alive>()),
      pid (pidToUse)
{
    alive->view = this;
    textureDrawer = [] (juce::Graphics& g, const VideoTextureInfo& info, juce::Rectangle<int> r) {
        drawVideoTexture (g, info, r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::RectanglePlacement::stretchToFit);
    };

    idlePicture = tilepictures::idlePicture();
    timedOutPicture = tilepictures::timedOutPicture();
    certificatePicture = tilepictures::certificateRefusedPicture();
    ptzIcon = tilepictures::ptzIcon();
    osdIcon = tilepictures::osdIcon();
    focusIcon = tilepictures::focusIcon();
    zoomIcon = tilepictures::zoomIcon();
    arrowPicture = makeDirectionArrowPicture();

    tileVariables = std::make_unique<SysVarStoreVer2>();
    actmask.referTo (tileVariables->getVariable ("Actmask"));
    vmdzone.referTo (tileVariables->getVariable ("Vmdzone"));
    draw.referTo (tileVariables->getVariable ("Draw"));
    presentation.referTo (tileVariables->getVariable ("Presentation"));
    camAppend.referTo (tileVariables->getVariable ("CamAppend"));

    setInterceptsMouseClicks (false, false);
    editor = std::make_unique<StreamVideoEdit> (this);
    publishSegmentDetails();
}

StreamVideo::~StreamVideo()
{
    stopTimer();
    closeEventSearchOf (eventSearchSource);
    editor.reset();
    alive->view = nullptr;
    pending.cancelPendingUpdate();
    std::vector<std::unique_ptr<SourceSlot>> owned;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        owned.swap (sources);
        segmentSources.fill (nullptr);
    }
    for (auto& slot : owned)
        slot->source->removeListener (this);
    // The last source first; each stops its stream in its own destructor.
    while (! owned.empty())
        owned.pop_back();
    // The overlay texts follow variables of the store: let go of them before it goes.
    for (auto* v : { &actmask, &vmdzone, &draw, &presentation, &camAppend })
        v->referTo (juce::Value());
    tileVariables.reset();
}

void StreamVideo::setName (const juce::String& newName)
{
    VideoViewBase::setName (newName);
    publishSegmentDetails();
}

void StreamVideo::setTextureDrawer (TextureDrawer drawer)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    textureDrawer = std::move (drawer);
}

//==============================================================================
tile::TileOptions StreamVideo::getOptions() const
{
    auto o = options;
    o.layoutMode = layoutMode.load();
    o.thermopileLow = thermopileLow.load();
    o.thermopileHigh = thermopileHigh.load();
    return o;
}

void StreamVideo::storeLayoutMode (int mode)
{
    mode = tile::clampLayoutMode (mode);
    options.layoutMode = mode;
    layoutMode = mode;
    layoutIndex = mode;
}

void StreamVideo::setPlaybackState (const juce::String& state)
{
    playbackState = state;
    livePlayback = state == "Live";
}

void StreamVideo::syncPaintFlags()
{
    displayTimedateOverlays = options.displayTimedateOverlays;
    displayCameraDirectionArrows = options.displayCameraDirectionArrows;
    displayAct = options.displayAct;
    displayVmd = options.displayVmd;
    displayVsd = options.displayVsd;
    displayTxtInImg = options.displayTxtInImg;
    thermopileLow = options.thermopileLow;
    thermopileHigh = options.thermopileHigh;
}

void StreamVideo::readThermopileLimits()
{
    // Scripts set the limits in whole degrees through "tMin" and "tMax"; while a variable holds
    // nothing the limit stays what the layout, the page or the display options made it.
    auto read = [this] (const char* name, std::atomic<int>& limit) {
        const auto value = tileVariables->getVariableValue (name);
        if (value.isVoid() || value.toString().trim().isEmpty())
            return;
        limit = 10 * leadingInt (value.toString());
    };
    read ("tMax", thermopileHigh);
    read ("tMin", thermopileLow);
}

void StreamVideo::saveState (juce::var& state)
{
    try
    {
        readThermopileLimits();
        if (state.getDynamicObject() == nullptr)
            return;
        tile::writeTileState (getOptions(), state);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::saveState")
}

void StreamVideo::restoreState (const juce::var& state)
{
    try
    {
        auto o = getOptions();
        const auto result = tile::readTileState (state, o);
        if (result.pid.isNotEmpty())
            pid = result.pid;
        options = o;
        storeLayoutMode (o.layoutMode);
        syncPaintFlags();
        tileVariables->setVariable ("tMax", o.thermopileHigh / 10);
        tileVariables->setVariable ("tMin", o.thermopileLow / 10);
        if (o.resetEZoom)
            for (auto* s : liveSources())
                s->resetDigitalZoom();
        if (result.requestSavedCameras)
            requestCameraGroupOnLoad (o.savedConnectionDetails);
        activeSegment = -1;
        applyLayoutToSources ({});
        publishSegmentDetails();
    }
    BT_CATCH_AND_REPORT ("StreamVideo::restoreState")
}

void StreamVideo::updateStoredConnections()
{
    options.savedConnectionDetails = tile::buildStoredConnections (layoutMode.load(), options.resolution, entries);
    sendLayoutChanged();
}

void StreamVideo::getStateVar (juce::DynamicObject& target)
{
    tile::fillStateVar (target, pid, layoutMode.load(), activeSegment.load(), options.resolution, entries);
}

//==============================================================================
void StreamVideo::setActiveSegment (int segment)
{
    if (segment < -1 || segment >= tile::segmentCount (layoutMode.load()))
    {
        logPrintf ("StreamVideo: active segment %d is not a segment of the layout", segment);
        return;
    }
    activeSegment = segment;
}

void StreamVideo::setLayoutMode (int mode, bool clamp)
{
    try
    {
        const int requested = tile::requestedLayoutMode (mode, layoutMode.load(), clamp);
        const auto choice = tile::limitLayoutMode (requested, playbackFlag != 0, limits, options.resolution);
        options.resolution = choice.resolution;
        storeLayoutMode (choice.mode);
        activeSegment = -1;
        repaintRequest = true;
        previousLayoutMode = 8;
        applyLayoutToSources (options.resolution);
        sendLayoutChanged();
        publishSegmentDetails();
    }
    BT_CATCH_AND_REPORT ("StreamVideo::setLayoutMode")
}

void StreamVideo::setActiveTile (bool active)
{
    if (active)
    {
        auto* m = new juce::DynamicObject();
        m->setProperty ("origin", "StreamVideo");
        m->setProperty ("type", "StreamVideo");
        m->setProperty ("action", "change");
        m->setProperty ("windowName", viewName);
        getStateVar (*m);
        callViewChanged (juce::var (m));
        activeTile = true;
    }
    else
    {
        activeSegment = -1;
        activeTile = false;
    }
}

void StreamVideo::setSelected (bool selected)
{
    // The render pass may select the first tile from its own thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        setActiveTile (selected);
        return;
    }
    if (! selected)
    {
        activeSegment = -1;
        activeTile = false;
    }
    juce::MessageManager::callAsync ([token = alive, selected] {
        if (token->view != nullptr)
            token->view->setActiveTile (selected);
    });
}

void StreamVideo::setInteractive (bool interactive)
{
    locked = interactive;
    setInterceptsMouseClicks (interactive, interactive);
}

void StreamVideo::setTimeLock (int value) { timeLock = value; }

//==============================================================================
bool StreamVideo::isInterestedInItem (const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto type = details.description["type"].toString();
    return type == "CameraItem" || type == "SiteItem" || type == "DisplayPlugin" || type == "GaugePlugin";
}

void StreamVideo::itemDropped (const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto& description = details.description;
    const int x = details.localPosition.x, y = details.localPosition.y;
    const int mode = layoutMode.load();
    const int s = tile::segmentAtPoint (mode, getWidth(), getHeight(), x, y);
    if (mode != 0 && s != activeSegment.load())
        activeSegment = s;

    const auto type = description["type"].toString();
    if (type == "CameraItem" || type == "SiteItem")
    {
        processSelectionChange (description.clone());
    }
    else if (type == "GaugePlugin")
    {
        auto* m = new juce::DynamicObject();
        m->setProperty ("origin", "StreamVideo");
        m->setProperty ("type", "itemDropped");
        m->setProperty ("action", "GaugePlugin");
        m->setProperty ("X", x);
        m->setProperty ("Y", y);
        m->setProperty ("description", description);
        callViewChanged (juce::var (m));
    }
    else if (type == "DisplayPlugin")
    {
        setLayoutMode (tile::toInt (description["mode"]), false);
    }
}

//==============================================================================
juce::StringArray StreamVideo::getVariableNames()
{
    return tileVariables != nullptr ? tileVariables->getVariableNames() : juce::StringArray();
}

juce::Value& StreamVideo::getVariable (const juce::String&, const juce::String& name)
{
    return tileVariables->getVariable (name);
}

void StreamVideo::clearGpsVariable() { tileVariables->setVariable ("GPS", juce::String()); }

VideoObject* StreamVideo::sourceOfSegment (int segment)
{
    if (segment < 0 || segment >= tile::maxSegments)
        return nullptr;
    if (auto* s = segmentSources[(size_t) segment])
        return s;
    return findVideoObject (entries[(size_t) segment], false);
}

VideoObject* StreamVideo::activeSource()
{
    const int mode = layoutMode.load(), active = activeSegment.load();
    return sourceOfSegment (mode != 0 && active >= 0 ? active : 0);
}

namespace
{
int activePhysicalCamera (const std::array<juce::var, tile::maxSegments>& entries, int active)
{
    return tile::toInt (entries[(size_t) juce::jlimit (0, tile::maxSegments - 1, active)]["phys_camera_num"]);
}
}

int StreamVideo::getTimelineStart()
{
    auto* s = activeSource();
    return s != nullptr ? s->getTimelineStart (activePhysicalCamera (entries, activeSegment.load())) : 0;
}

int StreamVideo::getCurrentTime()
{
    auto* s = activeSource();
    return s != nullptr ? s->getCurrentTime (activePhysicalCamera (entries, activeSegment.load())) : 0;
}

int StreamVideo::getTimeVal()
{
    auto* s = activeSource();
    return s != nullptr ? s->getTimeVal (activePhysicalCamera (entries, activeSegment.load())) : 0;
}

juce::String StreamVideo::getTimelineStartText()
{
    auto* s = activeSource();
    return s != nullptr ? s->getTimelineStartText (activePhysicalCamera (entries, activeSegment.load())) : juce::String();
}

juce::String StreamVideo::getCurrentTimeText()
{
    auto* s = activeSource();
    return s != nullptr ? s->getCurrentTimeText (activePhysicalCamera (entries, activeSegment.load())) : juce::String();
}

//==============================================================================
juce::var StreamVideo::getSegmentEntry (int segment) const
{
    return segment >= 0 && segment < tile::maxSegments ? entries[(size_t) segment] : juce::var();
}

VideoObject* StreamVideo::getSegmentSource (int segment) const
{
    return segment >= 0 && segment < tile::maxSegments ? segmentSources[(size_t) segment] : nullptr;
}

bool StreamVideo::isSegmentEmpty (int segment) const
{
    return segment >= 0 && segment < tile::maxSegments && emptySegments[(size_t) segment];
}

bool StreamVideo::isSegmentCertificateRefused (int segment) const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return segment >= 0 && segment < tile::maxSegments && emptySegments[(size_t) segment]
           && certificateRefusedSegments[(size_t) segment];
}

int StreamVideo::getNumSources() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return (int) sources.size();
}

void StreamVideo::setSegment (int segment, const juce::var& entry, VideoObject* source)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    entries[(size_t) segment] = entry;
    if (segmentSources[(size_t) segment] != source)
        segmentNotices[(size_t) segment].clear();
    segmentSources[(size_t) segment] = source;
}

void StreamVideo::setSegmentSource (int segment, VideoObject* source)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    if (segmentSources[(size_t) segment] != source)
        segmentNotices[(size_t) segment].clear();
    segmentSources[(size_t) segment] = source;
}

juce::String StreamVideo::getSegmentNotice (int segment) const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return segment >= 0 && segment < tile::maxSegments ? segmentNotices[(size_t) segment] : juce::String();
}

void StreamVideo::setSegmentEmpty (int segment, bool empty)
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        const auto at = (size_t) juce::jlimit (0, tile::maxSegments - 1, segment);
        emptySegments[at] = empty;
        certificateRefusedSegments[at] = false;
    }
    repaintRequest = true;
}


void StreamVideo::setEntryUid (const juce::var& entry, const juce::String& uid)
{
    if (auto* o = entry.getDynamicObject())
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        o->setProperty ("uid", uid);
    }
}

//==============================================================================
void StreamVideo::handlePending()
{
    if (releaseWanted.exchange (false))
        releaseUnusedSources();
    if (txtInImgChanged.exchange (false))
    {
        juce::String text;
        {
            const std::lock_guard<std::mutex> guard (stateLock);
            text = paintedTxtInImg;
        }
        tileVariables->setVariable ("TxtInImg", text);
    }
    if (statusChanged.exchange (false))
        publishSegmentDetails();
    if (channelChanged.exchange (false))
    {
        juce::var channel;
        int pps = 0;
        {
            const std::lock_guard<std::mutex> guard (stateLock);
            channel = paintedChannel;
            pps = paintedPps;
        }
        tileVariables->setVariable ("Channel", channel);
        tileVariables->setVariable ("PPS", pps);
    }
}

void StreamVideo::publishSegmentDetails()
{
    try
    {
        tile::TileStatus status;
        status.options = getOptions();
        status.playbackState = playbackState;
        status.timeline = timeline;
        status.offset = offset;
        const int count = tile::segmentCount (layoutMode.load());
        for (int i = 0; i < count; ++i)
        {
            auto& seg = status.segments[(size_t) i];
            const auto& entry = entries[(size_t) i];
            seg.siteId = entry["site_id"];
            seg.title = entry["title"];
            seg.aliasCamera = entry["alias_camera_num"];
            if (auto* s = sourceOfSegment (i))
            {
                seg.hasSource = true;
                seg.connectionState = s->getConnectionStateText();
            }
        }
        auto* global = SysVarStoreVer2::getGlobalStore();
        if (global == nullptr)
            return;
        const auto text = juce::JSON::toString (tile::buildTileStatus (status), false);
        if (text + viewName == lastPublishedStatus)
            return;
        lastPublishedStatus = text + viewName;
        global->setVariable ("decoder_layout", text);
        global->setVariable (viewName + "_layout", text);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::publishSegmentDetails")
}

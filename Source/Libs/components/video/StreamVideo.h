#pragma once
// The video view of a video tile: one picture ("Full") or a grid of 4 to 36, each from a video
// source (a device stream, a multicast-fed device connection or a replay of recorded files).
// It asks the site database for cameras, turns the replies into sources, answers the messages
// of the controls and paints pictures, outlines, icons and labels.
//
// Threads: everything runs on the message thread except painting and the repaint check
// (updateSources), which the viewport's render thread calls, and the sources' callbacks, which
// arrive on their stream threads and are handed to the message thread before they touch the
// view. The segment table and the source list are changed on the message thread under
// stateLock; painting and the repaint check hold the same lock while they walk them. Sources
// are released on the message thread; a source whose textures live on the render thread's
// context is first visited once more by the repaint check, which frees them there.
#include "JuceIncludes.h"
#include "StringValue.h"
#include "TileGeometry.h"
#include "TileState.h"
#include "VideoObject.h"
#include "VideoTextureInfo.h"
#include "VideoViewBase.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class SysVarStoreVer2;
class StreamVideoEdit;

// Makes the sources of a tile, so that tests can give it sources of their own.
class TileSourceFactory
{
public:
    enum class Kind
    {
        device,      // named "kavro"
        multicast,   // named "multicast"
        replay       // named "vcr"
    };
    virtual ~TileSourceFactory() = default;
    // multiChannel: one stream carries several cameras of the device.
    virtual std::unique_ptr<VideoObject> createSource (Kind kind, bool multiChannel) = 0;
};

// Device connections and replay sources of the console.
std::shared_ptr<TileSourceFactory> makeDefaultTileSourceFactory();

class StreamVideo : public VideoViewBase,
                    public VideoObject::Listener,
                    public juce::Timer
{
public:
    explicit StreamVideo (const juce::String& pid);
    StreamVideo (const juce::String& pid, std::shared_ptr<TileSourceFactory> sourceFactory);
    ~StreamVideo() override;

    // Draws one video texture into the picture's rectangle. The default is the GL renderer's
    // video-texture call, which draws nothing into an Image; tests paint with their own.
    using TextureDrawer = std::function<void (juce::Graphics&, const VideoTextureInfo&, juce::Rectangle<int>)>;
    void setTextureDrawer (TextureDrawer drawer);

    //==========================================================================
    // VideoViewBase
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    void mouseDown (const juce::MouseEvent& e, bool mayChangeSelection) override;
    void restoreState (const juce::var& state) override;
    void saveState (juce::var& state) override;
    void showContextMenu (juce::PopupMenu& menu) override;
    void toggleDisplayOption (int code) override;
    bool isInterestedInItem (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& details) override;
    void setLayoutMode (int mode) override { setLayoutMode (mode, false); }
    // The status is published under the name too.
    void setName (const juce::String& newName) override;
    void setSelected (bool selected) override;
    void setInteractive (bool interactive) override;
    void setTimeLock (int timeLock) override;
    void stopAllSources() override;
    void restartSources() override;
    bool updateSources() override { return removeDeadVideoObjects(); }
    juce::StringArray getVariableNames() override;
    juce::Value& getVariable (const juce::String& group, const juce::String& name) override;
    juce::var getProperty (const juce::String& name) override;
    void setProperty (const juce::String& name, const juce::var& value) override;
    juce::Component* getEditor() override;
    void getCameraState() override { updateStoredConnections(); }
    void postVar (const juce::var& message) override;
    int getLayoutMode() override { return layoutMode.load(); }
    int getTimelineStart() override;
    int getCurrentTime() override;
    int getTimeVal() override;
    juce::String getTimelineStartText() override;
    juce::String getCurrentTimeText() override;

    // The message handler (JSON text of a message object).
    void actionListenerCallback (const juce::String& message) override;

    //==========================================================================
    // What the host tile, its bars and the layout ask of the view.
    const juce::String& getPid() const noexcept { return pid; }
    int getActiveSegment() const noexcept { return activeSegment.load(); }
    // -1 or a segment of the layout; anything else is ignored.
    void setActiveSegment (int segment);
    void setLayoutMode (int mode, bool clamp);
    void setActiveTile (bool active);
    bool isActiveTile() const noexcept { return activeTile.load(); }
    void getStateVar (juce::DynamicObject& target);
    // mode -1: the current layout; utc and timeline 0: none.
    // Returns the request's pid, which its reply carries.
    juce::String sendCameraSelect (const juce::String& siteId, int cameraAlias, int utc, int timeline, int mode);
    // How a reply's time is shown: a playlist's clip plays from it, any other time is held.
    juce::String timeModeOf (const juce::var& reply) const;
    // The soft keys' PTZ keys: a direction 1, 3, 5 or 7 (0 stops) with a speed 0-15, and
    // "zoomIn" or "zoomOut" pressed (flag 1) or released (flag 0).
    void sendPtzMovement (int direction, int speed);
    void sendPtzState (const juce::String& command, int flag, int speed);
    void updateStoredConnections();

    //==========================================================================
    // Pointer and PTZ. A segment below 0 means the active one (segment 0 when none is).
    // True: the pointer and PTZ commands of the segment zoom and pan the picture; false: they
    // go to the camera's telemetry.
    bool usesDigitalZoom (int segment) const;
    bool resetZoomAtCorner (int x, int y);
    void processPresetCommand (const juce::var& command, int segment);
    void processZoomMovement (const juce::String& group, const juce::String& action, bool state, int speed);
    int getElectronicPtzCommand() const noexcept { return ptzCommand; }
    // The rectangle being dragged out on a locked single picture (empty when none).
    tile::Rect getDragRectangle() const noexcept { return { dragX.load(), dragY.load(), dragW.load(), dragH.load() }; }
    bool isPointerOverArrow() const noexcept { return pointerOverArrow.load(); }
    int getPreviousLayoutMode() const noexcept { return previousLayoutMode; }

    // Presets: telemetry presets live in the camera, electronic ones in the site database.
    // A segment of -1 is the active one (the first while none is active).
    void sendPresetCommand (const juce::String& action, int preset, int segment);
    void processDigitalPreset (const juce::String& action, int preset, int segment = -1);
    void gotoPresetPosition (int preset, int segment = -1);
    void storePresetPosition (const juce::var& position, int segment);
    void applyStoredPosition (const juce::var& reply);
    void setSegmentPtz (const juce::var& position, int segment = -1);

    // Context menu and display options: the new state of the flag the code names (false for a
    // code that names none).
    bool applyDisplayToggle (int code);
    bool isOsdMode() const noexcept { return osdMode.load(); }
    bool isManualFocusMode() const noexcept { return manualFocusMode.load(); }
    // The settings the property page reads and writes, by name.
    juce::var fillEditSettings (const juce::String& name);
    void applyEditSettings (const juce::String& name, const juce::var& value);
    juce::StringArray getTextInImageLines() const;

    // The event search and download dialogs, made by the program that has them; without one
    // the tile only logs that it cannot open it.
    using DialogMaker = std::function<std::unique_ptr<juce::Component> (VideoObject* source, const juce::var& reply)>;
    static void setEventSearchDialogMaker (DialogMaker maker);
    static void setDownloadDialogMaker (DialogMaker maker);
    void disconnectAll();

    juce::String getResolution() const { return options.resolution; }
    juce::String getPlaybackState() const { return playbackState; }
    int getTimeLock() const noexcept { return timeLock; }
    tile::TileOptions getOptions() const;
    tile::LiveLimits getLiveLimits() const noexcept { return limits; }
    SysVarStoreVer2* getTileVariables() const noexcept { return tileVariables.get(); }
    juce::String getCamAppendText() const { return camAppend.getText(); }

    // The segment table as the message thread sees it.
    juce::var getSegmentEntry (int segment) const;
    VideoObject* getSegmentSource (int segment) const;
    bool isSegmentEmpty (int segment) const;
    // An empty segment whose camera's site could not be read because the console refused its
    // device's HTTPS certificate: it says so instead of that the camera is not found.
    bool isSegmentCertificateRefused (int segment) const;
    // Sources that serve segments or wait for their release.
    int getNumSources() const;
    // What the segment tells the operator about its source ("No live camera"), empty for nothing.
    juce::String getSegmentNotice (int segment) const;

    //==========================================================================
    // Sources of the segments.
    void addVideoObject (const juce::var& message, int segment, int cameraIndex, bool applyMode);
    VideoObject* findVideoObject (const juce::var& entry, bool siteOnly);
    bool isVideoObjectInUse (VideoObject* source);
    // The repaint check of the render pass: frees the textures of released sources, asks the
    // others for new pictures (uploading them) and says whether the view needs painting.
    bool removeDeadVideoObjects();
    // Stops and releases the sources no segment needs (message thread).
    void releaseUnusedSources();
    // windSpeed: for "Rwnd" and "FFwd", a multiplier to wind at (a resume after a capture)
    // instead of the source's next speed step; 0 for the next step.
    void applyPlaybackMode (VideoObject* source, const juce::String& mode, int utc, int windSpeed = 0);
    void applyLayoutToSources (const juce::String& resolution);
    void publishSegmentDetails();

    //==========================================================================
    // VideoObject::Listener: the source's threads.
    void audioDataReceived (const juce::String& identifier, const AudioBlockHeader* header, const juce::uint8* samples,
                            int length, int audioChannel) override;
    void packetReceived (StreamPacket*) override {}
    void videoObjectMessage (const juce::String& identifier, const juce::var& message) override;

    void timerCallback() override;

private:
    struct SourceSlot
    {
        std::unique_ptr<VideoObject> source;
        bool retiring = false;                     // released; waits for its textures to go
        std::atomic<bool> rendered { false };      // the render pass has uploaded for it
        std::atomic<bool> texturesReleased { false };
        juce::String lastMode;                     // the transport mode the view last gave it
    };

    // Set to null by the destructor; callbacks posted from other threads check it first.
    struct Alive
    {
        StreamVideo* view = nullptr;
    };

    class Pending : public juce::AsyncUpdater
    {
    public:
        explicit Pending (StreamVideo& v) : view (v) {}
        void handleAsyncUpdate() override { view.handlePending(); }

    private:
        StreamVideo& view;
    };

    void handlePending();
    // The thermopile limits from the tile's "tMin" and "tMax", where they are set.
    void readThermopileLimits();
    void routeMessage (const juce::var& message);
    void processPluginModeChange (const juce::var& message);
    void processSelectionChange (const juce::var& message);
    void processSiteDatabaseReply (const juce::var& reply);
    void processCameraGroupReply (const juce::var& reply);
    int presetSegment (int segment) const;
    void noteStoredCamerasNotFound (const juce::Array<juce::var>* cameras, const juce::var& reply);
    // A site's query answered (a "SiteDatabaseChanged" notice of "server_update"): segments whose
    // stored camera of that site was not found say whether its certificate was refused.
    void noteSiteQueried (const juce::var& notice);
    void markCertificateRefused (int segment, bool refused);
    void processCameraReply (const juce::var& reply);
    void processControlModeChange (const juce::var& message);
    void processDisplayOptions (const juce::var& message);
    void processAsyncCommand (const juce::var& message);
    void sendStatusReply();
    void sendLayoutNotification (const juce::var& reply, bool withPreventFlag);
    void setCameraSelection (const juce::String& siteId, int cameraNumber, int timeline);
    void requestCameraGroup (const juce::String& ids, const juce::String& cameraGroup, int mode);
    void requestCameraGroupOnLoad (const juce::var& saved);
    juce::String nextRequestPid();
    void sendActionMessage();
    void sendLayoutChanged();
    void handleSourceMessage (const juce::String& identifier, juce::var message);
    void handleSourceAudio (const juce::String& identifier, const std::vector<juce::uint8>& block, int length, int audioChannel);
    void processTextInImage (const juce::String& text);
    void processPlaybackControl (const juce::var& param);
    void processTimeControl (const juce::var& param);
    void processResolutionControl (const juce::var& param);
    void processEvents (const juce::var& param);
    void requestEvents (VideoObject* source, const juce::var& param);
    void requestDownloadDetails (const juce::var& param);
    void openEventSearch (const juce::var& reply);
    void openDownloadTimeDialog (const juce::var& reply);
    // The event search dialog works on its source: it goes before the source does.
    void closeEventSearchOf (VideoObject* source);
    void applyReplayLimit();
    // A recording's way back to live: its camera asked for by the recording's site id, answered
    // for the segment that shows it. A device of that site id gives its live camera; the
    // recording's own site answers with the recording, which then has no live camera.
    void askForLiveCamera (VideoObject& replay);
    // After a camera reply with the time lock on.
    void bringSourcesToTileState (const juce::var& reply, const std::vector<VideoObject*>& placed);
    bool isLiveAlready (VideoObject& source) const;
    SourceSlot* slotOf (VideoObject* source) const;
    void setSegmentNotice (int segment, const juce::String& text);
    void clearNoticesOf (VideoObject* source);
    void processDrawBox (const juce::MouseEvent& e);
    void processPointAndGo (const juce::MouseEvent& e);
    void processPointAndGoBox();
    tile::Rect singlePictureRect();
    juce::var currentViewPosition (VideoObject& source, int camera, int view, bool markUnsaved);
    void clearGpsVariable();
    void applyStoredView (VideoObject& source, const juce::var& entry, int segment, bool markUnsaved);

    VideoObject* createKavroObject (const juce::var& data, int cameraIndex, int segment);
    VideoObject* createMulticastObject (const juce::var& data, int cameraIndex);
    VideoObject* createReplayObject (const juce::var& data, int cameraIndex, int segment);
    VideoObject* adoptSource (std::unique_ptr<VideoObject> source);
    juce::String requestText (const juce::var& data) const;
    std::vector<VideoObject*> liveSources() const;
    VideoObject* sourceOfSegment (int segment);   // cached, else looked up
    VideoObject* activeSource();

    // Segment table writes (message thread, under stateLock).
    void setSegment (int segment, const juce::var& entry, VideoObject* source);
    void setSegmentSource (int segment, VideoObject* source);
    void setSegmentEmpty (int segment, bool empty);
    void setEntryUid (const juce::var& entry, const juce::String& uid);

    void storeLayoutMode (int mode);
    void setPlaybackState (const juce::String& state);
    void syncPaintFlags();

    // Painting (the caller holds stateLock).
    bool paintDisplay (juce::Graphics& g);
    void displayImage (juce::Graphics& g, int segment);
    void drawOutlines (juce::Graphics& g);
    void drawOutlinedText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                           juce::Justification justification);
    void drawOverlays (juce::Graphics& g, juce::Rectangle<int> picture);
    void drawSegmentVsd (juce::Graphics& g, juce::Rectangle<int> picture, int segment);
    void drawDirectionArrows (juce::Graphics& g, juce::Rectangle<int> picture);
    void drawVsd (juce::Graphics& g, const juce::StringArray& lines, int x, int y, int width, int height);
    void drawPresentation (juce::Graphics& g, int x, int y, int width, int height);
    void drawVmdZones (juce::Graphics& g, int x, int y, int width, int height);
    void drawActBoxes (juce::Graphics& g, int x, int y, int width, int height);
    void drawTxtInImg (juce::Graphics& g, int x, int y, int width, int height);
    void updatePbmStats (VideoObject* reference);
    bool drawSegmentPicture (juce::Graphics& g, VideoObject& source, int camera, int view, tile::Rect area,
                             juce::Rectangle<int>& picture);
    VideoObject* findVideoObjectLocked (const juce::var& entry, bool siteOnly) const;
    VideoObject* paintSourceOfSegment (int segment) const;
    tile::SegmentControl segmentControl (int segment) const;
    void notePaintedStatus (const juce::String& signature, const juce::var& channel, int pps);

    const std::shared_ptr<TileSourceFactory> factory;
    std::shared_ptr<Alive> alive;
    juce::String pid;

    std::unique_ptr<SysVarStoreVer2> tileVariables;
    StringValue actmask, vmdzone, draw, presentation, camAppend;

    // Message-thread state.
    tile::TileOptions options;
    tile::LiveLimits limits;
    juce::String playbackState { "Live" }, lastPlaybackMode { "Live" };
    int playbackFlag = 0;
    int timeLock = 1;
    int audioChannel = 0;
    int timeline = 0, offset = 0;
    int earliestEventTime = -1, latestEventTime = -1;
    int previousLayoutMode = 8;
    bool locked = false;

    // Pointer gestures (message thread): a press starts one, its release ends it.
    int pressX = 0, pressY = 0;
    bool pressConsumed = false, boxSelect = false;
    int doubleClickedSegment = 0;
    int ptzCommand = 0;       // 0 none, 9 zoom in, 10 zoom out, else a movement code
    float ptzSpeed = 0.0f;
    std::atomic<bool> pointerOverArrow { false };
    std::unique_ptr<StreamVideoEdit> editor;
    juce::Component::SafePointer<juce::Component> eventSearchWindow;
    VideoObject* eventSearchSource = nullptr;
    juce::uint32 requestNumber = 0;
    // Camera requests made for a recording's live camera, by pid: the segment each answers for.
    std::map<juce::String, int> liveCameraRequests;
    // The segments of the stored positions asked for, oldest first: the site database answers
    // them in turn, and each answer goes to the segment whose camera it was asked for.
    std::deque<int> presetPositionRequests;
    // The request for the stored cameras of a restored view, and those cameras: a camera its
    // answer lacks is named in the log and its segment shows the camera is not there.
    juce::String storedCamerasRequest;
    // The last request for a playlist's clip: its camera plays from the clip's time on, so that
    // the playlist hears the times it waits for to go on to the next clip.
    juce::String playFromRequest;
    juce::var storedCameras;
    juce::String lastPublishedStatus;

    // Read by painting and the render pass.
    std::atomic<int> layoutMode { 0 };
    std::atomic<int> activeSegment { -1 };
    std::atomic<bool> activeTile { false };
    std::atomic<bool> repaintRequest { false };
    std::atomic<bool> displayTimedateOverlays { true }, displayCameraDirectionArrows { false };
    std::atomic<bool> displayAct { false }, displayVmd { false }, displayVsd { false }, displayTxtInImg { false };
    std::atomic<bool> osdMode { false }, manualFocusMode { false };
    std::atomic<bool> livePlayback { true };
    std::atomic<int> thermopileLow { 100 }, thermopileHigh { 300 };
    std::atomic<int> dragX { 0 }, dragY { 0 }, dragW { 0 }, dragH { 0 };

    // Segment table and sources: written on the message thread under the lock.
    mutable std::mutex stateLock;
    std::array<juce::var, tile::maxSegments> entries;
    std::array<VideoObject*, tile::maxSegments> segmentSources {};
    std::array<bool, tile::maxSegments> emptySegments {};
    std::array<bool, tile::maxSegments> certificateRefusedSegments {};
    std::array<juce::String, tile::maxSegments> segmentNotices;
    std::vector<std::unique_ptr<SourceSlot>> sources;

    // Painting's own records, under stateLock; the message thread picks them up.
    juce::String paintedStatus;
    juce::var paintedChannel;
    int paintedPps = 0;
    std::atomic<bool> statusChanged { false }, channelChanged { false }, releaseWanted { false };
    // Text-in-image lines of the last paint, and the "TxtInImg" text waiting for the message thread.
    juce::StringArray txtInImgLines;
    juce::String paintedTxtInImg;
    std::atomic<bool> txtInImgChanged { false };

    // Labels drawn into pictures of their own (painting only, under stateLock).
    struct Label
    {
        juce::Image image;
        juce::uint32 lastPaint = 0;
    };
    void forgetUnusedLabels();
    std::unordered_map<juce::String, Label> labelCache;
    juce::uint32 paintCount = 0;

    TextureDrawer textureDrawer;
    juce::Image idlePicture, timedOutPicture, certificatePicture, ptzIcon, osdIcon, focusIcon, zoomIcon, arrowPicture;
    Pending pending { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamVideo)
};

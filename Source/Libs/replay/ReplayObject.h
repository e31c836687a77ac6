#pragma once
#include "ChannelPicture.h"
#include "HeaderFields.h"
#include "ReplayCursor.h"
#include "VideoObject.h"
#include <JuceIncludes.h>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class SysVarStoreVer2;
class ArrowMapObject;
struct AVFrame;

// The video source that plays recorded files (".par", ".idx" with its ".vid") in a tile
// the way a live device is played. Its thread walks the file list through the cursor,
// paces the frames by their recorded times, decodes pictures into the per-camera
// channel records and reports "Status" to the listeners.
//
// Threads: transport, setters and loading run on the caller's (message) thread and
// only write plain fields before waking the replay thread; pictures and texts of a
// channel are written under its lock on the replay thread; the render thread uploads
// them after a successful try-lock.
class ReplayObject : public VideoObject,
                     private juce::Thread
{
public:
    // Transport modes of the replay thread.
    enum Mode
    {
        modeInitial = 0,
        modeStopped = 1,
        modePlay = 2,
        modeNone = 3,
        modePaused = 4,
        modeRewind = 5,
        modeFastForward = 6,
        modeFrameReverse = 7,
        modeFrameAdvance = 8,
        modeFrameGoto = 9,
        modeGotoLocal = 10,
        modeGotoUtc = 11,
        modeRestart = 12,
    };

    // Where a frame came from: only partitions carry MPEG-4, H.264 and text records.
    enum SourceKind
    {
        sourcePair = 1,
        sourcePartition = 2,
    };

    // One frame as the replay thread hands it to processFrame.
    struct FrameDescriptor
    {
        int type = 0;
        int camera = 0;              // 0-63
        int sourceKind = sourcePartition;
        juce::uint32 clock = 0;      // ms by which the picture is due; 0: show at once
        int aux = 0;
        juce::uint32 maskLow = 0, maskHigh = 0;
        int audioChannel = 0;
        bool skip = false;           // read and processed, not shown
        bool singleStep = false;
    };

    explicit ReplayObject (const juce::String& name = "vcr");
    ~ReplayObject() override;

    // The listeners are the video source's, not the thread's.
    using VideoObject::addListener;
    using VideoObject::removeListener;

    //==========================================================================
    // VideoObject
    juce::String getName() override;
    void stopStreaming() override;
    void updateTexturesAndData() override;
    bool checkForNewFrames() override;
    void setFlag() override;
    bool getFlag() override;
    void sendStatus (int channelIndex) override;
    void setIdentifier (const juce::String& identifier) override;
    juce::String getIdentifier() override;
    void setSiteId (const juce::String& siteId) override;
    juce::String getSiteId() override;
    bool isConnectionFailed() override { return false; }
    bool isNotStreaming() override { return true; }
    juce::String getConnectionStateText() override { return {}; }
    int getConnectionState() override { return 1; }
    int getTextureID (int key) override;
    std::shared_ptr<const kavro::ArgbImage> getPmOverlay (int key, int index) override;
    int getTextureMode (int key) override;
    int getFisheyeMode (int key) override;
    int setFisheyeMode (int key, int mode) override;
    float getDigitalZoom (int key, int n) override;
    void setDigitalZoom (int key, int n, float zoom) override;
    void resetDigitalZoom() override;
    float getDigitalPanX (int key, int n) override;
    void setDigitalPanX (int key, int n, float value) override;
    float getDigitalPanY (int key, int n) override;
    void setDigitalPanY (int key, int n, float value) override;
    void moveDigitalPtz (int key, int n, int command, int speed) override;
    int getWidth (int key) override;
    int getHeight (int key) override;
    int getFishMapWidth (int key) override;
    int getFishMapHeight (int key) override;
    int getFishMapCenterX (int key) override;
    int getFishMapCenterY (int key) override;
    float getFishMapRadius (int key) override;
    int getFishMapMode (int key) override;
    float getFishZoom (int key, int n) override;
    float getFishPanH (int key, int n) override;
    float getFishPanV (int key, int n) override;
    bool getFishIsDisabled (int key, int n) override;
    int getWidthAspect (int key) override;
    int getHeightAspect (int key) override;
    int getFramesPerSecond (int key) override;
    float getfullHeight (int key) override;
    float getfullWidthProportion (int key) override;
    float getfullHeightProportion (int key) override;
    juce::String getTitle (int key) override;
    juce::String getTime (int key) override;
    juce::String getPlayMode() override;
    juce::int64 getSequenceMask() override;
    bool toggleChannel (int key) override;
    bool getHotspotTarget (int arrowIndex, int channel, float& x, float& y, float& angle, float& size) override;
    void updateHotspot (int arrowIndex, int channel, float x, float y, const juce::Rectangle<int>& area) override;
    int getHotspots (int channel, int px, int py) override;
    void setHost (const juce::String&) override {}
    juce::String getHost() override { return {}; }
    juce::String getUsername() override { return {}; }
    juce::String getPassword() override { return {}; }
    int getSelectedCamera() override { return 1; }
    void setAudioChannel (int channel) override { audioChannel = channel; }
    bool isMultiChannel() override { return multiChannel.load() != 0; }
    void setHttps (int value) override { editor = value; }
    int getHttps() override { return editor.load(); }
    void setCamera (int value) override { camera = value; }
    int getCamera() override { return camera.load(); }
    juce::StringArray getVsdData (int key) override;
    void setPauseMode (int) override {}
    void setResolution (const juce::String&) override {}
    void selectSequence (int low, int high) override;
    void selectCamera (int camera) override;
    void setUsername (const juce::String&) override {}
    void setPassword (const juce::String&) override {}
    void setDownloadPassword (const juce::String&) override {}
    void setAppendString (const juce::String&) override {}
    void setMulticastParameter (const juce::String&) override {}
    void setReplayHandle (void*) override {}
    void setDbProxy (int) override {}
    void setFormat (const juce::String&) override {}
    int setOption79 (int) override { return 0; }
    int setAllowRedirect (int) override { return 0; }
    void setMaskOverlayMode (int mode) override { maskOverlayMode = mode; }
    void setSmokeOverlayMode (int mode) override { smokeOverlayMode = mode; }
    void setThermopileLimits (int low, int high) override { thermoLow = low; thermoHigh = high; }
    void setConnectionKind (bool, bool, bool) override {}
    int getConnectionKind() override { return 0; }
    void setSystemVariables (int) override {}
    void setRequestId (int) override {}
    int getRequestId() override { return 0; }
    void setMenuPassword (const juce::String&) override {}
    juce::String getMenuPassword() override { return {}; }
    void setString91 (const juce::String&) override {}
    juce::String getString91() override { return {}; }
    int processMonitorMessage (const juce::var&) override { return 0; }
    juce::String getLayoutNames() override { return {}; }
    int getReplayFlag (int) override { return 0; }
    void replayNoOperation (int) override {}
    int leaveMulticast() override { return 0; }
    int joinMulticast (const juce::String&, int) override { return 0; }
    void monitor() override {}
    void live() override { play (0); }
    void play (int utc) override;
    void halt() override { stop(); }
    void stop() override;
    void pause() override;
    void freeze() override {}
    void rewind (int speed, int utc) override;
    void fastForward (int speed, int utc) override;
    void frameReverse() override;
    void frameAdvance() override;
    void frameGoto() override;
    void gotoTime (int localTime, int pause) override;
    void gotoUtc (int utc, int pause) override;
    int gotoFrameNumber (int) override { return 0; }
    int openFileList (const juce::Array<juce::var>& files) override;
    int appendFiles (const juce::Array<juce::var>& files) override;
    void buildCameraList (juce::StringArray& cameras) override;
    void replayCommandA (int, int, int) override {}
    void replayCommandB (int) override {}
    void getEvents (juce::var) override {}
    // Each event of the partitions' database sections, as the JSON text of one object.
    void readDatabaseSection (juce::StringArray& records) override;
    // The paths of the loaded files, in list order.
    void listReplayItems (juce::StringArray& items) override;
    int getTimelineStart (int) override { return (int) timelineStart.load(); }
    int getCurrentTime (int) override { return (int) timelineEnd.load(); }
    juce::String getTimelineStartText (int key) override;
    juce::String getCurrentTimeText (int key) override;
    int getTimeVal (int) override { return (int) frameTime.load(); }
    int getTimeValoffset (int) override { return utcOffset.load(); }
    // Cameras 1-32 seen in the last three seconds of replay.
    int getReplayCounter() override { return (int) (juce::uint32) liveMask.load(); }
    void telemetryMove (int, int) override {}
    void telemetryAux (const juce::String&, int) override {}
    void telemetrySwitch (int) override {}
    void telemetryPreset (const juce::String&, int) override {}
    void pointAndGo (int, int) override {}
    void pointAndGoBox (int, int, int, int) override {}
    int nextRewindSpeed() override;
    int nextFastForwardSpeed() override;
    int getRewindSpeed() override { return rewindSpeed.load(); }
    int getFastForwardSpeed() override { return fastForwardSpeed.load(); }
    void setRewindSpeed (int speed) override { rewindSpeed = speed; }
    void setFastForwardSpeed (int speed) override { fastForwardSpeed = speed; }
    juce::String getEmbeddedData (int key) override;
    void processEmbeddedData (SysVarStoreVer2* store, int key, const juce::String& suffix) override;
    // A thermal statistics request on record 0, as the live source evaluates it.
    void getPbmStats (const juce::String& request) override;
    void processAsyncCommand (const juce::var&) override {}

    // A new empty texture for one channel (render thread). Without the GL module
    // (format-only builds) there is none and pictures stay in their buffers.
    virtual Texture* createTexture();

    //==========================================================================
    // Replay only
    void setSkipType3Frames (bool skip) { skipType3 = skip ? 1 : 0; }
    void setMultiChannel (bool on) { multiChannel = on ? 1 : 0; }
    // The application's analytics overlay settings (word, selection, mode): whether the
    // bitmap blocks recorded with MPEG-4 pictures are decoded.
    void setAnalyticsSettings (int word, int selection, int overlayMode);
    // Moves on by one recorded second while paused; the seek result, -1 when not paused.
    int stepSecond (int camera);
    // The names of the transport modes as the Status message carries them.
    static juce::String modeName (int mode);
    int getMode() const noexcept { return mode.load(); }
    SysVarStoreVer2& getSysVars() noexcept { return *sysVars; }
    KavroChannel& getChannel (int index) { return *channels[(size_t) juce::jlimit (0, maxChannels - 1, index)]; }
    bool decodeFailed (int index) const { return channelDecodeFailed[(size_t) juce::jlimit (0, maxChannels - 1, index)].load(); }

    // Handles one frame by its type (replay thread; tests call it directly).
    void processFrame (const FrameDescriptor& frame, juce::uint8* data, int length);
    // Applies an xml text of camera titles and lens data ("info" with "cameraList").
    void readLensInfo (const juce::String& xml, int camera);

private:
    void run() override;
    void runCycle();
    void runOn() { wakeEvent.signal(); }
    void wake() { wakeEvent.signal(); }
    void cyclePlay();
    void cycleWind (bool forward);
    void cycleFrameStep (bool forward);
    void cycleGoto();
    int readCurrentFrame (int& length);
    bool currentFileOpen();
    FrameDescriptor makeDescriptor (juce::uint32 clock, bool singleStep);
    void show (const FrameDescriptor& frame);
    void endOfData (bool rewindReader);

    int loadFiles (const juce::Array<juce::var>& files, bool replace);
    void storeText (int channel, const juce::uint8* text, size_t length, bool skip);
    void copyHeaderValues (int channel, const kavro::PictureHeader& header);
    void decodeChannelFrame (int channel, const juce::uint8* data, int size, int type, const FrameDescriptor& frame,
                             bool waitForClock);
    void storeChannelPicture (int channel, const AVFrame* picture, juce::uint32 clock);
    void handleTextRecord (const FrameDescriptor& frame, const kavro::PictureHeader& header, const juce::uint8* data,
                           int length);
    void handleLayoutText (const juce::uint8* data, int length);
    void handleAudio (const FrameDescriptor& frame, const juce::uint8* data, int length);
    void decodeHotspots (const juce::String& text);
    void takePendingSvars();
    void setAllFirstFrames();
    void clearLastShown();
    void setModeText (const juce::String& text);
    juce::String formatTimeText (juce::int64 t, int milliseconds, bool withMilliseconds) const;
    bool analyticsAllowed() const;
    KavroChannel* channelForKey (int key);
    bool waitUntil (juce::uint32 clock);

    const juce::String name;
    std::array<std::unique_ptr<KavroChannel>, maxChannels> channels;
    std::array<std::atomic<bool>, maxChannels> channelDecodeFailed {};
    // Size and pixel class of each channel's stored picture, for the getters of other
    // threads (the record's own fields are guarded by its lock).
    std::array<std::atomic<int>, maxChannels> shownWidth {}, shownHeight {}, shownClass {};
    std::unique_ptr<SysVarStoreVer2> sysVars;
    std::unique_ptr<ArrowMapObject> hotspots;   // null where the arrow map is not built
    std::mutex svarsLock;
    juce::String pendingSvars;                  // parameter text found by the last jump
    juce::WaitableEvent wakeEvent { true };

    mutable std::mutex textLock;   // identifier, siteId, modeText
    juce::String identifier, siteId, modeText { "Stop" };
    std::atomic<int> multiChannel { 0 }, editor { 0 }, camera { 0 };
    std::atomic<bool> flag { false };

    // The file list and its cursor: the replay thread holds the lock for each cycle's
    // cursor work, loading and seeking from other threads take it too.
    std::recursive_mutex cursorLock;
    ReplayCursor cursor;
    std::vector<juce::uint64> fileMasks;
    std::vector<juce::uint8> frameBuffer;

    std::atomic<int> mode { modeInitial };
    std::atomic<juce::uint32> timelineStart { 0 }, timelineEnd { 0 };
    std::atomic<juce::uint64> fileCameraMask { 0 };

    // Current frame (written by the replay thread, read by the getters).
    std::atomic<int> frameType { 0 }, frameCamera { 64 }, frameAux { 0 }, frameMs { 0 }, clockStep { 0 };
    std::atomic<juce::uint32> frameTime { 0 };
    std::atomic<int> utcOffset { 0 };
    // Header fields out of range are named once per source.
    kavro::FieldReports fieldReports;

    // Pacing
    std::atomic<juce::uint32> playClock { 0 }, speedRefTime { 0 };
    std::atomic<int> resync { 0 }, speed { 1 };
    std::array<std::atomic<juce::uint32>, maxChannels> lastShown {}, cameraDeadline {};
    std::atomic<juce::uint64> liveMask { 0 };
    std::array<std::atomic<juce::uint8>, maxChannels> firstFrame {};

    // Selection
    std::atomic<juce::uint64> selectedMask { 0 };
    std::atomic<int> audioChannel { 0 };
    std::atomic<int> gotoTarget { 0 }, playAfterGoto { 0 };
    std::atomic<int> rewindSpeed { 1 }, fastForwardSpeed { 1 };
    std::atomic<int> showMilliseconds { 0 }, skipType3 { 0 };
    std::atomic<int> maskOverlayMode { 0 }, smokeOverlayMode { 0 };
    std::atomic<int> thermoLow { 100 }, thermoHigh { 300 };
    std::atomic<int> analyticsWord { 0 }, analyticsSelection { -1 }, analyticsMode { 0 };

    juce::String timeFormat { "%H:%M:%S" };
    juce::String dateFormat;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReplayObject)
};

#pragma once
#include "ChannelPicture.h"
#include "ChannelPictureBuiltin.h"
#include "HeaderFields.h"
#include "VideoObject.h"
#include <NetworkObject.h>
#include <MulticastObject.h>
#include <AsyncCgiCommand.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CodecObject;
class TelemetryLink;
class ArrowMapObject;
struct AVFrame;

// One live connection to one device: the stream reader, up to 64 channel records with
// their decoders, pictures and textures, transport control and the "Status" report.
// Threads: packets arrive on the stream reader thread, textures are uploaded on the
// render thread, setters and transport run on the message thread. The object owns its reader
// and joins its threads before anything else of it goes; a class that overrides what those
// threads call (packetArrived, onNetworkChangeEvent, getPlayMode, …) calls stopStreaming in its
// own destructor, as the reader would otherwise call into a half-destroyed object.
class KavroObject : public VideoObject,
                    public NetworkObject::Listener,
                    public MulticastObject::Listener,
                    public AsyncCgiCommand::Listener
{
public:
    // "kavro" for a device stream, "multicast" for a multicast receiver instead of the stream
    // reader. Multi-channel: one stream carries several cameras and per-channel lookups search
    // by camera number.
    explicit KavroObject (const juce::String& name = "kavro", bool multiChannel = false);
    ~KavroObject() override;

    void setMultiChannel (bool on) noexcept { multiChannel = on; }

    // After stopStreaming, for a stream asked for again: a new stream reader, which the
    // connection setters and a transport call then point at the device.
    void restartReader();
    // Render thread, with the context the textures were made in current (one that is
    // closing): every channel's texture goes now, as no texture name means the same picture
    // in the next context.
    void releaseTextures();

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
    bool isConnectionFailed() override;
    bool isNotStreaming() override;
    juce::String getConnectionStateText() override;
    int getConnectionState() override;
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
    void noteShownArea (int key, int width, int height, bool zoomed) override;
    bool getShownPictureSize (int key, int& width, int& height) override;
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
    void setHost (const juce::String& address) override;
    juce::String getHost() override;
    juce::String getUsername() override;
    juce::String getPassword() override;
    int getSelectedCamera() override;
    void setAudioChannel (int channel) override;
    bool isMultiChannel() override;
    void setHttps (int https) override;
    int getHttps() override;
    void setCamera (int camera) override;
    int getCamera() override;
    juce::StringArray getVsdData (int key) override;
    void setPauseMode (int mode) override;
    void setResolution (const juce::String& resolution) override;
    void selectSequence (int low, int high) override;
    void selectCamera (int camera) override;
    void setUsername (const juce::String& user) override;
    void setPassword (const juce::String& password) override;
    void setDownloadPassword (const juce::String& password) override;
    void setAppendString (const juce::String& text) override;
    void setMulticastParameter (const juce::String& configuration) override;
    void setReplayHandle (void* handle) override;
    void setDbProxy (int dbProxy) override;
    void setFormat (const juce::String& format) override;
    int setOption79 (int value) override;
    int setAllowRedirect (int allow) override;
    void setMaskOverlayMode (int mode) override;
    void setSmokeOverlayMode (int mode) override;
    void setThermopileLimits (int low, int high) override;
    void setConnectionKind (bool telemetry, bool coaxOsd, bool remoteFocus) override;
    int getConnectionKind() override;
    void setSystemVariables (int on) override;
    void setRequestId (int id) override;
    int getRequestId() override;
    void setMenuPassword (const juce::String& password) override;
    juce::String getMenuPassword() override;
    void setString91 (const juce::String& text) override;
    juce::String getString91() override;
    int processMonitorMessage (const juce::var& message) override;
    juce::String getLayoutNames() override;
    int getReplayFlag (int which) override;
    void replayNoOperation (int value) override;
    int leaveMulticast() override;
    int joinMulticast (const juce::String& group, int port) override;
    void monitor() override;
    void live() override;
    void play (int utc) override;
    void halt() override;
    void stop() override;
    void pause() override;
    void freeze() override;
    void rewind (int speed, int utc) override;
    void fastForward (int speed, int utc) override;
    void frameReverse() override;
    void frameAdvance() override;
    void frameGoto() override;
    void gotoTime (int localTime, int pause) override;
    void gotoUtc (int utc, int pause) override;
    int gotoFrameNumber (int frame) override;
    int openFileList (const juce::Array<juce::var>& files) override;
    int appendFiles (const juce::Array<juce::var>& files) override;
    void buildCameraList (juce::StringArray& cameras) override;
    void replayCommandA (int a, int b, int c) override;
    void replayCommandB (int a) override;
    void getEvents (juce::var request) override;
    void readDatabaseSection (juce::StringArray& records) override;
    void listReplayItems (juce::StringArray& items) override;
    int getTimelineStart (int key) override;
    int getCurrentTime (int key) override;
    juce::String getTimelineStartText (int key) override;
    juce::String getCurrentTimeText (int key) override;
    int getTimeVal (int key) override;
    int getTimeValoffset (int key) override;
    int getReplayCounter() override;
    void telemetryMove (int command, int speed) override;
    void telemetryAux (const juce::String& action, int on) override;
    void telemetrySwitch (int on) override;
    void telemetryPreset (const juce::String& action, int number) override;
    void pointAndGo (int x, int y) override;
    void pointAndGoBox (int x1, int y1, int x2, int y2) override;
    int nextRewindSpeed() override;
    int nextFastForwardSpeed() override;
    int getRewindSpeed() override;
    int getFastForwardSpeed() override;
    void setRewindSpeed (int speed) override;
    void setFastForwardSpeed (int speed) override;
    juce::String getEmbeddedData (int key) override;
    void processEmbeddedData (SysVarStoreVer2* store, int key, const juce::String& suffix) override;
    void getPbmStats (const juce::String& request) override;
    void processAsyncCommand (const juce::var& command) override;

    // A new empty texture for one channel; render thread only. Without the GL module
    // (format-only builds) there is none and pictures stay in their buffers.
    virtual Texture* createTexture();

    //==========================================================================
    // NetworkObject::Listener and MulticastObject::Listener (their packet threads)
    void packetArrived (StreamPacket* packet) override;
    void onNetworkChangeEvent() override;
    // The JPEG pacing rest the last stored picture asked for (stream reader's packet thread).
    int takePacingDelayMs() override;
    // AsyncCgiCommand::Listener (command worker thread): passes the command's messages on.
    void commandFinished (const juce::var& message) override { asyncCgiFinished (message); }
    void asyncCgiFinished (const juce::var& message);

    // Handles one packet by its type (stream reader thread).
    void Update (StreamPacket* packet);
    void processXML (const juce::String& text, int channel);
    void processJSON (const juce::String& text, int channel);

    // Picture pipeline steps (packet thread).
    void checkFormatChange (int channel, const kavro::PictureHeader& header);
    void presentFrame (StreamPacket* packet, const kavro::PictureHeader& header);
    void decodePicture (int channel, const juce::uint8* data, int size, int packetType, int skip);
    void storePicture (int channel, const AVFrame* frame);
    // Stores a decoded picture in the channel buffer, reduced for a small view (under the lock).
    void storeDecoded (KavroChannel& c, const AVFrame* frame);
    // The connection notice on the first channel, from the one decode every connection shares.
    void showNotice();
    ConnectionNotice noticeForState();
    // Whether the reader timed out on a paused or stepped stream, whose silence is expected.
    bool heldStreamWentQuiet();
    // Every transport operation clears the pacing of all channels (message thread).
    void resetChannelTiming();

    // Transport helpers used by the "Status" message.
    juce::String getControl();
    juce::String getModeName();
    juce::String getResolution();

    // Channel record access for the texture upload, tests and benchmarks.
    KavroChannel& getChannel (int index) { return *channels[(size_t) juce::jlimit (0, maxChannels - 1, index)]; }
    NetworkObject* getNetworkObject() noexcept { return reader.load(); }
    MulticastObject* getMulticastObject() noexcept { return multicast.get(); }
    // The owned telemetry link and arrow map (tests and the owner's checks; may be null).
    TelemetryLink* getTelemetryLink() noexcept { return telemetry.get(); }
    ArrowMapObject* getArrowMap() noexcept { return arrowMap.get(); }
    // The connection-changed flag set by the stream reader's reports.
    bool hasConnectionChanged() const noexcept { return connectionChanged.load(); }

    // Text of a time t as "time date" (UTC broken-down, "%H:%M:%S" and the date order).
    juce::String formatTimeText (int t) const;

private:
    KavroChannel& channelForKey (int key);
    KavroChannel* matchingChannel (int key);
    void applyHeaderSteps (int channel, const kavro::PictureHeader& header, const juce::uint8* text, size_t textLength);
    // Picture time and UTC offset of a header, each only when in range.
    void takeHeaderTime (KavroChannel& c, const kavro::PictureHeader& header);
    void storeChannelText (int channel, const juce::uint8* text, size_t length);
    void videoPath (StreamPacket* packet);
    void jpegPathA (StreamPacket* packet);
    void jpegPathB (StreamPacket* packet);
    void audioPath (StreamPacket* packet);
    void textPath (StreamPacket* packet);
    void bitmapPath (StreamPacket* packet);
    void textBlockPath (StreamPacket* packet);
    void applyLens (KavroChannel& c, const juce::String& type, const juce::String& pitch,
                    const juce::String& ratio, const juce::String& centre);
    void livePacing (KavroChannel& c, const kavro::PictureHeader& h, bool setMissingDeadline);
    // Deadline of the JPEG pacing rest that the stream reader takes after the delivery (0: none).
    std::atomic<juce::uint32> pacingDeadline { 0 };
    void beginTransport (const juce::String& mode, bool keepRewind, bool keepFastForward);
    void pruneFinishedCommands();
    void startCommand (const juce::var& request);

    // The stream reader, in one place (TransportControl.cpp).
    void createReader();
    void destroyReader();
    bool hasReader() const noexcept { return reader.load() != nullptr; }
    // A stream reader or a multicast receiver: per-channel texts are looked up by key then.
    bool hasSource() const noexcept { return hasReader() || multicast != nullptr; }
    int readerState() const;
    // Runs fn on the telemetry link (owner's threads only), first pointing it at the host
    // again when the stream reader reported a change since the last command.
    void withTelemetry (const std::function<void (TelemetryLink&)>& fn);

    const juce::String name;
    std::atomic<bool> multiChannel;
    // Owned stream reader; `reader` is what other threads look at, cleared before the
    // reader is destroyed so nothing reaches it while its thread is being joined.
    std::unique_ptr<NetworkObject> network;
    std::atomic<NetworkObject*> reader { nullptr };
    // The notice the first channel shows last (as a ConnectionNotice), -1 before any.
    std::atomic<int> lastNotice { -1 };
    // The first channel shows the notice instead of a picture of the stream.
    std::atomic<bool> noticeShown { false };
    std::mutex readerLock;   // serialises requests handed to the reader
    std::array<std::unique_ptr<KavroChannel>, maxChannels> channels;
    // Owned multicast receiver of a "multicast" source; made in the constructor, destroyed
    // in the destructor (it keeps running through stopStreaming).
    std::unique_ptr<MulticastObject> multicast;

    // PTZ commands to the device. The link has no lock of its own and its transport choice
    // blocks, so the reader thread never touches it: a connection change only raises
    // telemetryHostChanged, and the next telemetry call re-points the link.
    std::unique_ptr<TelemetryLink> telemetry;
    std::mutex telemetryLock;
    std::atomic<bool> telemetryHostChanged { false };
    // Map arrows: filled on the reader thread, queried on the message thread (own lock).
    std::unique_ptr<ArrowMapObject> arrowMap;

    mutable std::mutex configLock;   // the texts below
    juce::String identifier, siteId, host, username, password, downloadPassword, menuPassword, string91;
    juce::String playMode;
    // The last transport was a go-to that shows one picture: the stream stands as a paused one
    // does, though the device was asked to play (its command stays "PLAY").
    std::atomic<bool> heldGoto { false };

    std::atomic<int> https { 0 }, dbProxy { 0 }, pauseMode { 0 }, camera { 0 }, selectedCamera { 1 };
    std::atomic<int> audioChannel { 0 };
    std::atomic<int> rewindSpeed { 1 }, fastForwardSpeed { 1 };
    std::atomic<bool> flag { false };
    std::atomic<bool> connectionChanged { false };
    std::atomic<int> maskOverlayMode { 0 }, smokeOverlayMode { 0 };
    std::atomic<int> thermoLow { 100 }, thermoHigh { 300 };
    std::atomic<int> connectionKind { 0 }, option79 { 0 };
    std::atomic<int> lastCurrentTime { 0 };
    std::atomic<int> eventEarliest { -1 }, eventLatest { -1 };

    // Header fields out of range are named once per connection (packet thread).
    kavro::FieldReports fieldReports;

    juce::String timeFormat { "%H:%M:%S" };
    juce::String dateFormat;

    std::mutex commandLock;
    std::vector<std::unique_ptr<AsyncCgiCommand>> commands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroObject)
};

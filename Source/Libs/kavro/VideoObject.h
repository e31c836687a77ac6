#pragma once
#include <JuceIncludes.h>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace kavro
{
struct StreamPacket;
}
using kavro::StreamPacket;
class SysVarStoreVer2;
class Texture;

namespace kavro
{
struct ArgbImage;
}

namespace juce
{
template <typename ValueType> class Rectangle;
}

// Header of one device audio block (packet type 4), seven 32-bit words in host order;
// the samples start at 28 + offset bytes into the block.
struct AudioBlockHeader
{
    static constexpr juce::uint32 magicValue = 0x00ABCDEF;
    static constexpr int size = 28;

    juce::uint32 magic;
    juce::uint32 audioType;
    juce::uint32 channel;
    juce::uint32 offset;
    juce::uint32 count;
    juce::uint32 reserved[2];
};

// The abstract video source behind every picture of the console: a device stream
// (KavroObject) or a replay of recorded files. Tiles, monitor views and the render
// thread talk to their sources only through this interface.
//
// Per-channel operations take the channel key (the camera number) first; digital-view
// operations also take a sub-view index 0..35 (the segment of a multiway tile).
class VideoObject
{
public:
    // Callbacks arrive on the source's threads: audio and picture packets and the
    // per-picture "Status" message on the packet thread, the forced "Status" after a
    // connection change on the stream reader thread, command results on a worker thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void audioDataReceived (const juce::String& identifier, const AudioBlockHeader* header,
                                        const juce::uint8* samples, int length, int audioChannel) = 0;
        virtual void packetReceived (StreamPacket* packet) = 0;
        virtual void videoObjectMessage (const juce::String& identifier, const juce::var& message) = 0;
    };

    static constexpr int maxChannels = 64;
    static constexpr int maxSubViews = 36;

    VideoObject() = default;
    virtual ~VideoObject();

    virtual juce::String getName() = 0;
    virtual void stopStreaming() = 0;
    virtual void updateTexturesAndData() = 0;
    virtual bool checkForNewFrames() = 0;
    virtual void setFlag() = 0;
    virtual bool getFlag() = 0;
    virtual void sendStatus (int channelIndex) = 0;
    virtual void setIdentifier (const juce::String& identifier) = 0;
    virtual juce::String getIdentifier() = 0;
    virtual void setSiteId (const juce::String& siteId) = 0;
    virtual juce::String getSiteId() = 0;
    virtual bool isConnectionFailed() = 0;
    virtual bool isNotStreaming() = 0;
    virtual juce::String getConnectionStateText() = 0;
    virtual int getConnectionState() = 0;
    virtual int getTextureID (int key) = 0;
    virtual std::shared_ptr<const kavro::ArgbImage> getPmOverlay (int key, int index) = 0;
    virtual int getTextureMode (int key) = 0;
    virtual int getFisheyeMode (int key) = 0;
    virtual int setFisheyeMode (int key, int mode) = 0;
    virtual float getDigitalZoom (int key, int n) = 0;
    virtual void setDigitalZoom (int key, int n, float zoom) = 0;
    virtual void resetDigitalZoom() = 0;
    virtual float getDigitalPanX (int key, int n) = 0;
    virtual void setDigitalPanX (int key, int n, float value) = 0;
    virtual float getDigitalPanY (int key, int n) = 0;
    virtual void setDigitalPanY (int key, int n, float value) = 0;
    virtual void moveDigitalPtz (int key, int n, int command, int speed) = 0;
    // Render thread, as a view draws the channel's picture: the area it covers in physical
    // pixels, and whether the view zooms into it. A source may then keep the picture no larger
    // than that needs.
    virtual void noteShownArea (int key, int width, int height, bool zoomed) { juce::ignoreUnused (key, width, height, zoomed); }
    // Render thread: true, with the texture's size, when the source converted the picture for
    // the area its views show it at (opaque packed pixels); false when the texture holds
    // anything else.
    virtual bool getShownPictureSize (int key, int& width, int& height) { juce::ignoreUnused (key, width, height); return false; }
    virtual int getWidth (int key) = 0;
    virtual int getHeight (int key) = 0;
    virtual int getFishMapWidth (int key) = 0;
    virtual int getFishMapHeight (int key) = 0;
    virtual int getFishMapCenterX (int key) = 0;
    virtual int getFishMapCenterY (int key) = 0;
    virtual float getFishMapRadius (int key) = 0;
    virtual int getFishMapMode (int key) = 0;
    virtual float getFishZoom (int key, int n) = 0;
    virtual float getFishPanH (int key, int n) = 0;
    virtual float getFishPanV (int key, int n) = 0;
    virtual bool getFishIsDisabled (int key, int n) = 0;
    virtual int getWidthAspect (int key) = 0;
    virtual int getHeightAspect (int key) = 0;
    virtual int getFramesPerSecond (int key) = 0;
    virtual float getfullHeight (int key) = 0;
    virtual float getfullWidthProportion (int key) = 0;
    virtual float getfullHeightProportion (int key) = 0;
    virtual juce::String getTitle (int key) = 0;
    virtual juce::String getTime (int key) = 0;
    virtual juce::String getPlayMode() = 0;
    virtual juce::int64 getSequenceMask() = 0;
    virtual bool toggleChannel (int key) = 0;
    virtual bool getHotspotTarget (int arrowIndex, int channel, float& x, float& y, float& angle, float& size) = 0;
    virtual void updateHotspot (int arrowIndex, int channel, float x, float y, const juce::Rectangle<int>& area) = 0;
    virtual int getHotspots (int channel, int px, int py) = 0;
    virtual void setHost (const juce::String& address) = 0;
    virtual juce::String getHost() = 0;
    virtual juce::String getUsername() = 0;
    virtual juce::String getPassword() = 0;
    virtual int getSelectedCamera() = 0;
    virtual void setAudioChannel (int channel) = 0;
    virtual bool isMultiChannel() = 0;
    virtual void setHttps (int https) = 0;
    virtual int getHttps() = 0;
    virtual void setCamera (int camera) = 0;
    virtual int getCamera() = 0;
    virtual juce::StringArray getVsdData (int key) = 0;
    virtual void setPauseMode (int mode) = 0;
    virtual void setResolution (const juce::String& resolution) = 0;
    virtual void selectSequence (int low, int high) = 0;
    virtual void selectCamera (int camera) = 0;
    virtual void setUsername (const juce::String& user) = 0;
    virtual void setPassword (const juce::String& password) = 0;
    virtual void setDownloadPassword (const juce::String& password) = 0;
    virtual void setAppendString (const juce::String& text) = 0;
    virtual void setMulticastParameter (const juce::String& configuration) = 0;
    virtual void setReplayHandle (void* handle) = 0;
    virtual void setDbProxy (int dbProxy) = 0;
    virtual void setFormat (const juce::String& format) = 0;
    virtual int setOption79 (int value) = 0;
    virtual int setAllowRedirect (int allow) = 0;
    virtual void setMaskOverlayMode (int mode) = 0;
    virtual void setSmokeOverlayMode (int mode) = 0;
    virtual void setThermopileLimits (int low, int high) = 0;
    virtual void setConnectionKind (bool telemetry, bool coaxOsd, bool remoteFocus) = 0;
    virtual int getConnectionKind() = 0;
    virtual void setSystemVariables (int on) = 0;
    virtual void setRequestId (int id) = 0;
    virtual int getRequestId() = 0;
    virtual void setMenuPassword (const juce::String& password) = 0;
    virtual juce::String getMenuPassword() = 0;
    virtual void setString91 (const juce::String& text) = 0;
    virtual juce::String getString91() = 0;
    virtual int processMonitorMessage (const juce::var& message) = 0;
    virtual juce::String getLayoutNames() = 0;
    virtual int getReplayFlag (int which) = 0;
    virtual void replayNoOperation (int value) = 0;
    virtual int leaveMulticast() = 0;
    virtual int joinMulticast (const juce::String& group, int port) = 0;
    virtual void monitor() = 0;
    virtual void live() = 0;
    virtual void play (int utc) = 0;
    virtual void halt() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void freeze() = 0;
    virtual void rewind (int speed, int utc) = 0;
    virtual void fastForward (int speed, int utc) = 0;
    virtual void frameReverse() = 0;
    virtual void frameAdvance() = 0;
    virtual void frameGoto() = 0;
    virtual void gotoTime (int localTime, int pause) = 0;
    virtual void gotoUtc (int utc, int pause) = 0;
    virtual int gotoFrameNumber (int frame) = 0;
    virtual int openFileList (const juce::Array<juce::var>& files) = 0;
    virtual int appendFiles (const juce::Array<juce::var>& files) = 0;
    virtual void buildCameraList (juce::StringArray& cameras) = 0;
    virtual void replayCommandA (int a, int b, int c) = 0;
    virtual void replayCommandB (int a) = 0;
    virtual void getEvents (juce::var request) = 0;
    virtual void readDatabaseSection (juce::StringArray& records) = 0;
    virtual void listReplayItems (juce::StringArray& items) = 0;
    virtual int getTimelineStart (int key) = 0;
    virtual int getCurrentTime (int key) = 0;
    virtual juce::String getTimelineStartText (int key) = 0;
    virtual juce::String getCurrentTimeText (int key) = 0;
    virtual int getTimeVal (int key) = 0;
    virtual int getTimeValoffset (int key) = 0;
    virtual int getReplayCounter() = 0;
    virtual void telemetryMove (int command, int speed) = 0;
    virtual void telemetryAux (const juce::String& action, int on) = 0;
    virtual void telemetrySwitch (int on) = 0;
    virtual void telemetryPreset (const juce::String& action, int number) = 0;
    virtual void pointAndGo (int x, int y) = 0;
    virtual void pointAndGoBox (int x1, int y1, int x2, int y2) = 0;
    virtual int nextRewindSpeed() = 0;
    virtual int nextFastForwardSpeed() = 0;
    virtual int getRewindSpeed() = 0;
    virtual int getFastForwardSpeed() = 0;
    virtual void setRewindSpeed (int speed) = 0;
    virtual void setFastForwardSpeed (int speed) = 0;
    virtual juce::String getEmbeddedData (int key) = 0;
    virtual void processEmbeddedData (SysVarStoreVer2* store, int key, const juce::String& suffix) = 0;
    virtual void getPbmStats (const juce::String& request) = 0;
    virtual void processAsyncCommand (const juce::var& command) = 0;

    // Listener list. It is locked: callbacks run on the source's threads while the
    // message thread adds and removes listeners. removeListener waits for a walk in
    // progress on another thread, so a listener may be deleted once it returns; a
    // listener may also remove itself (or others) from inside its callback.
    // Callbacks therefore must not block on the thread that removes listeners.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    int getNumListeners() const;

protected:
    // Calls every listener from the last registered to the first; a listener removed
    // during the walk is not called any more, none is called twice.
    template <typename Callback>
    void callListeners (Callback&& callback)
    {
        std::lock_guard<std::recursive_mutex> guard (listenerLock);
        const auto snapshot = listeners;
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
            if (std::find (listeners.begin(), listeners.end(), *it) != listeners.end())
                callback (**it);
    }

private:
    mutable std::recursive_mutex listenerLock;
    std::vector<Listener*> listeners;
};

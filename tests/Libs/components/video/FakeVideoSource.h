/*
 * Stands in for a video source and its factory so that a view can be driven without a real stream.
 * The factory makes a source, lets onCreate prepare it, lists it and hands ownership to the
 * caller, keeping a raw pointer that the source's destructor turns to null through destroyed.
 * Inside a source, single numbers and flags are atomics, while texts, the log and the zoom and pan
 * values share one mutex. That mutex is not recursive and record takes it, so a setter logs first
 * and locks afterwards to store. The factory must outlive the sources that point to it.
 */
#pragma once
// A video source for tests of the video view: it records every setter and command it gets (as
// "name(arg,...)" texts), answers the getters from fields the test sets, and tells its factory
// when and on which thread it is destroyed. Getters and the record are safe from the render
// thread while the message thread calls setters.
#include <StreamVideo.h>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tiletest
{
class FakeFactory;

// Some setters store what they log, so their getters give it back; those in the last group just
// log, and their getters keep a fixed answer. A test that needs a value from that group has to
// override the getter, as DriveSource does for the arrow map.
class FakeSource : public VideoObject
{
public:
    // The owner may be null, as DriveSource passes it; the destruction is then reported to no
    // FakeFactory.
    FakeSource (juce::String sourceName, bool multi, FakeFactory* owner);
    ~FakeSource() override;

    // --- What the test sets ---------------------------------------------------------------
    std::atomic<int> textureId { 0 }, width { 0 }, height { 0 }, widthAspect { 0 }, heightAspect { 0 };
    std::atomic<int> fisheye { 0 }, framesPerSecond { 0 }, connectionKind { 0 }, timeVal { 0 }, currentTime { 0 };
    // A new source answers isNotStreaming with true until the test clears notStreaming; no setter
    // or play command here changes it.
    std::atomic<bool> connectionFailed { false }, notStreaming { true }, newFrames { false };
    // checks counts the calls of checkForNewFrames. uploadsAfterRelease counts texture updates
    // that came after stopStreaming, so a view that stops using a source once it has released it
    // leaves this at 0.
    std::atomic<int> checks { 0 }, uploadsAfterRelease { 0 };
    std::atomic<int> textureMode { 1 };
    std::atomic<int> shownPictureWidth { 0 }, shownPictureHeight { 0 };   // a picture converted for its place
    std::atomic<float> fullHeight { 1.0f }, fullWidthProportion { 1.0f }, fullHeightProportion { 1.0f };

    // Replaces all four texts under one lock. The two defaulted ones are overwritten too: setTexts
    // ("A", "B") empties the state text and the play mode. Use setState to change the state alone.
    void setTexts (juce::String newTitle, juce::String newTime, juce::String newState = {}, juce::String newPlayMode = {})
    {
        const std::lock_guard<std::mutex> g (lock);
        title = std::move (newTitle);
        time = std::move (newTime);
        stateText = std::move (newState);
        playMode = std::move (newPlayMode);
    }
    void setState (juce::String newState)
    {
        const std::lock_guard<std::mutex> g (lock);
        stateText = std::move (newState);
    }
    void setRecords (juce::StringArray r)
    {
        const std::lock_guard<std::mutex> g (lock);
        records = std::move (r);
    }
    // A picture of that size on texture `id`.
    void showPicture (int id, int w, int h)
    {
        width = w;
        height = h;
        // The texture id is stored last, so a render thread that reads the new id and then asks
        // for the size does not get the size from before this call.
        textureId = id;
    }

    // --- What the view did ----------------------------------------------------------------
    juce::StringArray calls() const
    {
        // Returns a copy, so the caller can walk it without the lock while other threads go on
        // logging.
        const std::lock_guard<std::mutex> g (lock);
        return log;
    }
    // Calls whose text starts with the prefix.
    juce::StringArray callsTo (const juce::String& prefix) const
    {
        // Filters the copy from calls, so the lock is not held during the search. The prefix is
        // plain text: "stop" matches both "stop()" and "stopStreaming()", while "stop(" matches
        // just the first.
        juce::StringArray out;
        for (const auto& c : calls())
            if (c.startsWith (prefix))
                out.add (c);
        return out;
    }
    int count (const juce::String& prefix) const { return callsTo (prefix).size(); }
    // Empties the log alone. Stored values, the check and upload counters and the released state
    // stay as they are, so a test can forget the calls of its setup and keep their effect.
    void clearCalls()
    {
        const std::lock_guard<std::mutex> g (lock);
        log.clear();
    }
    // Constant after construction, so getName reads it without the lock.
    const juce::String name;

    // --- VideoObject ------------------------------------------------------------------------
    juce::String getName() override { return name; }
    // The release is final for this object: nothing sets released back to false, and later updates
    // are counted instead of refused.
    void stopStreaming() override { record ("stopStreaming"); released = true; }
    void updateTexturesAndData() override
    {
        if (released.load())
            ++uploadsAfterRelease;
    }
    bool checkForNewFrames() override
    {
        ++checks;
        // Reads and clears in one step, so one setting of newFrames gives one true answer even
        // when two threads ask at once.
        return newFrames.exchange (false);
    }
    // Nothing here lowers the flag again; getFlag stays true from the first call on.
    void setFlag() override { record ("setFlag"); flag = true; }
    bool getFlag() override { return flag.load(); }
    void setIdentifier (const juce::String& id) override
    {
        // Logged before the lock is taken, because record locks the same mutex and would deadlock
        // under the guard below. The setters that follow keep this order.
        record ("setIdentifier", id);
        const std::lock_guard<std::mutex> g (lock);
        identifier = id;
    }
    juce::String getIdentifier() override
    {
        const std::lock_guard<std::mutex> g (lock);
        // A multichannel source gives back just the first six characters: "ABCDEF02" is stored
        // whole but read as "ABCDEF". The log still shows the full text.
        return multiChannel ? identifier.substring (0, 6) : identifier;
    }
    void setSiteId (const juce::String& id) override
    {
        record ("setSiteId", id);
        const std::lock_guard<std::mutex> g (lock);
        siteId = id;
    }
    juce::String getSiteId() override
    {
        const std::lock_guard<std::mutex> g (lock);
        return siteId;
    }
    bool isConnectionFailed() override { return connectionFailed.load(); }
    bool isNotStreaming() override { return notStreaming.load(); }
    juce::String getConnectionStateText() override
    {
        const std::lock_guard<std::mutex> g (lock);
        return stateText;
    }
    // Follows connectionFailed alone; notStreaming and the state text have no influence on it, so
    // a test sets those separately.
    int getConnectionState() override { return connectionFailed.load() ? 9 : 5; }
    void noteShownArea (int key, int w, int h, bool zoomed) override
    {
        // A false zoomed adds an empty last part, which keeps its comma: (1, 640, 480, false) is
        // logged as "noteShownArea(1,640,480,)" and with true as
        // "noteShownArea(1,640,480,zoomed)".
        record ("noteShownArea", juce::String (key), juce::String (w), juce::String (h), zoomed ? "zoomed" : "");
    }
    int getTextureID (int) override { return textureId.load(); }
    int getTextureMode (int) override { return textureMode.load(); }
    bool getShownPictureSize (int, int& w, int& h) override
    {
        // Both outputs are written even when the answer is false. The width alone decides: with
        // the default 0 there is no converted picture.
        w = shownPictureWidth.load();
        h = shownPictureHeight.load();
        return w > 0;
    }
    int getFisheyeMode (int) override { return fisheye.load(); }
    // Works on a copy from view, which locks for itself. Zoom and the two pans are read by
    // separate calls, so a reader on another thread can see a new zoom together with an old pan.
    float getDigitalZoom (int key, int n) override { return view (key, n).zoom; }
    void setDigitalZoom (int key, int n, float zoom) override
    {
        record ("setDigitalZoom", juce::String (key), juce::String (n), juce::String (zoom));
        const std::lock_guard<std::mutex> g (lock);
        // The index operator creates the entry on first use with zoom 1 and pans 0, so setting one
        // of the three values leaves the others at their defaults or at what was set before.
        views[{ key, n }].zoom = zoom;
    }
    float getDigitalPanX (int key, int n) override { return view (key, n).x; }
    void setDigitalPanX (int key, int n, float value) override
    {
        record ("setDigitalPanX", juce::String (key), juce::String (n), juce::String (value));
        const std::lock_guard<std::mutex> g (lock);
        views[{ key, n }].x = value;
    }
    float getDigitalPanY (int key, int n) override { return view (key, n).y; }
    void setDigitalPanY (int key, int n, float value) override
    {
        record ("setDigitalPanY", juce::String (key), juce::String (n), juce::String (value));
        const std::lock_guard<std::mutex> g (lock);
        views[{ key, n }].y = value;
    }
    int getWidth (int) override { return width.load(); }
    int getHeight (int) override { return height.load(); }
    int getWidthAspect (int) override { return widthAspect.load(); }
    int getHeightAspect (int) override { return heightAspect.load(); }
    int getFramesPerSecond (int) override { return framesPerSecond.load(); }
    float getfullHeight (int) override { return fullHeight.load(); }
    float getfullWidthProportion (int) override { return fullWidthProportion.load(); }
    float getfullHeightProportion (int) override { return fullHeightProportion.load(); }
    juce::String getTitle (int) override
    {
        const std::lock_guard<std::mutex> g (lock);
        return title;
    }
    juce::String getTime (int) override
    {
        const std::lock_guard<std::mutex> g (lock);
        return time;
    }
    juce::String getPlayMode() override
    {
        const std::lock_guard<std::mutex> g (lock);
        return playMode;
    }
    void setHost (const juce::String& address) override
    {
        record ("setHost", address);
        const std::lock_guard<std::mutex> g (lock);
        host = address;
    }
    juce::String getHost() override
    {
        const std::lock_guard<std::mutex> g (lock);
        return host;
    }
    bool isMultiChannel() override { return multiChannel; }
    // Logs and then stores for getCamera. The similar selectCamera below just logs and leaves this
    // value alone.
    void setCamera (int c) override { record ("setCamera", juce::String (c)); camera = c; }
    int getCamera() override { return camera.load(); }
    int getConnectionKind() override { return connectionKind.load(); }
    void setConnectionKind (bool telemetry, bool coaxOsd, bool remoteFocus) override
    {
        record ("setConnectionKind", juce::String ((int) telemetry), juce::String ((int) coaxOsd), juce::String ((int) remoteFocus));
        // The first true flag in the order telemetry, remoteFocus, coaxOsd wins, which is not the
        // order of the parameters: (false, true, true) gives 2, and all false gives 0. The test
        // can also set connectionKind directly, and the last write counts.
        connectionKind = telemetry ? 1 : remoteFocus ? 2 : coaxOsd ? 3 : 0;
    }
    void setRequestId (int id) override { record ("setRequestId", juce::String (id)); requestId = id; }
    int getRequestId() override { return requestId.load(); }
    int getRewindSpeed() override { return rewindSpeed.load(); }
    int getFastForwardSpeed() override { return fastForwardSpeed.load(); }
    void setRewindSpeed (int s) override { record ("setRewindSpeed", juce::String (s)); rewindSpeed = s; }
    void setFastForwardSpeed (int s) override { record ("setFastForwardSpeed", juce::String (s)); fastForwardSpeed = s; }
    // Returns the current speed without stepping it, so repeated calls give the same number until
    // setRewindSpeed changes it. The fast-forward counterpart below does the same.
    int nextRewindSpeed() override { return rewindSpeed.load(); }
    int nextFastForwardSpeed() override { return fastForwardSpeed.load(); }
    void readDatabaseSection (juce::StringArray& out) override
    {
        const std::lock_guard<std::mutex> g (lock);
        // Replaces what the caller's array held instead of adding to it; without a setRecords call
        // the array comes back empty.
        out = records;
    }
    int getTimeVal (int) override { return timeVal.load(); }
    int getCurrentTime (int) override { return currentTime.load(); }
    juce::String getEmbeddedData (int) override { return {}; }
    // Keeps just the suffix of the latest call, for lastEmbeddedSuffix. The store pointer is not
    // touched, so it may be null, and the call does not appear in the log.
    void processEmbeddedData (SysVarStoreVer2*, int, const juce::String& suffix) override
    {
        const std::lock_guard<std::mutex> g (lock);
        lastSuffix = suffix;
    }
    juce::String lastEmbeddedSuffix() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return lastSuffix;
    }

    // Hands a report to the listeners as the source's own threads do.
    void report (const juce::var& message) { callListeners ([&] (Listener& l) { l.videoObjectMessage (getIdentifier(), message); }); }
    // Listeners get pointers to the caller's header and samples, not copies made here, so both
    // must stay alive while the listeners use them. As in report, getIdentifier has let go of the
    // lock before the listener runs, so a listener can call the source's getters; a multichannel
    // source reports its shortened identifier.
    void reportAudio (const AudioBlockHeader& header, const std::vector<juce::uint8>& samples, int audioChannel)
    {
        callListeners ([&] (Listener& l) { l.audioDataReceived (getIdentifier(), &header, samples.data(), (int) samples.size(), audioChannel); });
    }

    // --- Everything else: recorded or answered with nothing -----------------------------------
    void sendStatus (int channelIndex) override { record ("sendStatus", juce::String (channelIndex)); }
    std::shared_ptr<const kavro::ArgbImage> getPmOverlay (int, int) override { return {}; }
    int setFisheyeMode (int key, int mode) override { record ("setFisheyeMode", juce::String (key), juce::String (mode)); return 0; }
    // Just logged: the stored zoom and pans are not put back, so getDigitalZoom still returns the
    // last value set. A test that expects a reset looks for this call in the log.
    void resetDigitalZoom() override { record ("resetDigitalZoom"); }
    void moveDigitalPtz (int key, int n, int command, int speed) override { record ("moveDigitalPtz", juce::String (key), juce::String (n), juce::String (command), juce::String (speed)); }
    int getFishMapWidth (int) override { return 0; }
    int getFishMapHeight (int) override { return 0; }
    int getFishMapCenterX (int) override { return 0; }
    int getFishMapCenterY (int) override { return 0; }
    float getFishMapRadius (int) override { return 0.0f; }
    int getFishMapMode (int) override { return 0; }
    float getFishZoom (int, int) override { return 0.0f; }
    float getFishPanH (int, int) override { return 0.0f; }
    float getFishPanV (int, int) override { return 0.0f; }
    bool getFishIsDisabled (int, int) override { return false; }
    juce::int64 getSequenceMask() override { return 0; }
    // The answer is false whatever was toggled before, as no channel state is kept.
    bool toggleChannel (int key) override { record ("toggleChannel", juce::String (key)); return false; }
    bool getHotspotTarget (int, int, float&, float&, float&, float&) override { return false; }
    // The "*" marks an argument whose value is left out of the log, here the rectangle; the other
    // methods that log "*" use it the same way. A test can then match the call without knowing the
    // exact area.
    void updateHotspot (int arrowIndex, int channel, float x, float y, const juce::Rectangle<int>& area) override { record ("updateHotspot", juce::String (arrowIndex), juce::String (channel), juce::String (x), juce::String (y), juce::String ("*")); }
    int getHotspots (int, int, int) override { return 0; }
    juce::String getUsername() override { return {}; }
    juce::String getPassword() override { return {}; }
    int getSelectedCamera() override { return 0; }
    void setAudioChannel (int channel) override { record ("setAudioChannel", juce::String (channel)); }
    void setHttps (int https) override { record ("setHttps", juce::String (https)); }
    int getHttps() override { return 0; }
    juce::StringArray getVsdData (int) override { return {}; }
    void setPauseMode (int mode) override { record ("setPauseMode", juce::String (mode)); }
    void setResolution (const juce::String& resolution) override { record ("setResolution", resolution); }
    void selectSequence (int low, int high) override { record ("selectSequence", juce::String (low), juce::String (high)); }
    void selectCamera (int camera) override { record ("selectCamera", juce::String (camera)); }
    // Logged but not stored: getUsername stays empty afterwards. The same holds for the passwords
    // and setString91.
    void setUsername (const juce::String& user) override { record ("setUsername", user); }
    void setPassword (const juce::String& password) override { record ("setPassword", password); }
    void setDownloadPassword (const juce::String& password) override { record ("setDownloadPassword", password); }
    void setAppendString (const juce::String& text) override { record ("setAppendString", text); }
    void setMulticastParameter (const juce::String& configuration) override { record ("setMulticastParameter", configuration); }
    void setReplayHandle (void* handle) override { record ("setReplayHandle", juce::String ("*")); }
    void setDbProxy (int dbProxy) override { record ("setDbProxy", juce::String (dbProxy)); }
    void setFormat (const juce::String& format) override { record ("setFormat", format); }
    int setOption79 (int value) override { record ("setOption79", juce::String (value)); return 0; }
    int setAllowRedirect (int allow) override { record ("setAllowRedirect", juce::String (allow)); return 0; }
    void setMaskOverlayMode (int mode) override { record ("setMaskOverlayMode", juce::String (mode)); }
    void setSmokeOverlayMode (int mode) override { record ("setSmokeOverlayMode", juce::String (mode)); }
    void setThermopileLimits (int low, int high) override { record ("setThermopileLimits", juce::String (low), juce::String (high)); }
    void setSystemVariables (int on) override { record ("setSystemVariables", juce::String (on)); }
    void setMenuPassword (const juce::String& password) override { record ("setMenuPassword", password); }
    juce::String getMenuPassword() override { return {}; }
    void setString91 (const juce::String& text) override { record ("setString91", text); }
    juce::String getString91() override { return {}; }
    int processMonitorMessage (const juce::var& message) override { record ("processMonitorMessage", juce::String ("*")); return 0; }
    juce::String getLayoutNames() override { return {}; }
    int getReplayFlag (int) override { return 0; }
    void replayNoOperation (int value) override { record ("replayNoOperation", juce::String (value)); }
    int leaveMulticast() override { record ("leaveMulticast"); return 0; }
    int joinMulticast (const juce::String& group, int port) override { record ("joinMulticast", group, juce::String (port)); return 0; }
    void monitor() override { record ("monitor"); }
    void live() override { record ("live"); }
    void play (int utc) override { record ("play", juce::String (utc)); }
    void halt() override { record ("halt"); }
    void stop() override { record ("stop"); }
    void pause() override { record ("pause"); }
    void freeze() override { record ("freeze"); }
    void rewind (int speed, int utc) override { record ("rewind", juce::String (speed), juce::String (utc)); }
    void fastForward (int speed, int utc) override { record ("fastForward", juce::String (speed), juce::String (utc)); }
    void frameReverse() override { record ("frameReverse"); }
    void frameAdvance() override { record ("frameAdvance"); }
    void frameGoto() override { record ("frameGoto"); }
    void gotoTime (int localTime, int pause) override { record ("gotoTime", juce::String (localTime), juce::String (pause)); }
    void gotoUtc (int utc, int pause) override { record ("gotoUtc", juce::String (utc), juce::String (pause)); }
    int gotoFrameNumber (int frame) override { record ("gotoFrameNumber", juce::String (frame)); return 0; }
    // Logs the number of files, not their names: a list of three gives "openFileList(3)".
    // appendFiles logs no number.
    int openFileList (const juce::Array<juce::var>& files) override { record ("openFileList", juce::String (files.size())); return 0; }
    int appendFiles (const juce::Array<juce::var>& files) override { record ("appendFiles", juce::String ("*")); return 0; }
    void buildCameraList (juce::StringArray&) override { record ("buildCameraList"); }
    void replayCommandA (int a, int b, int c) override { record ("replayCommandA", juce::String (a), juce::String (b), juce::String (c)); }
    void replayCommandB (int a) override { record ("replayCommandB", juce::String (a)); }
    // The request itself is dropped and just the call is logged; DriveSource overrides this to
    // keep requests whole.
    void getEvents (juce::var) override { record ("getEvents"); }
    void listReplayItems (juce::StringArray&) override { record ("listReplayItems"); }
    int getTimelineStart (int) override { return 0; }
    juce::String getTimelineStartText (int) override { return {}; }
    juce::String getCurrentTimeText (int) override { return {}; }
    int getTimeValoffset (int) override { return 0; }
    int getReplayCounter() override { return 0; }
    void telemetryMove (int command, int speed) override { record ("telemetryMove", juce::String (command), juce::String (speed)); }
    void telemetryAux (const juce::String& action, int on) override { record ("telemetryAux", action, juce::String (on)); }
    void telemetrySwitch (int on) override { record ("telemetrySwitch", juce::String (on)); }
    void telemetryPreset (const juce::String& action, int number) override { record ("telemetryPreset", action, juce::String (number)); }
    void pointAndGo (int x, int y) override { record ("pointAndGo", juce::String (x), juce::String (y)); }
    void pointAndGoBox (int x1, int y1, int x2, int y2) override { record ("pointAndGoBox", juce::String (x1), juce::String (y1), juce::String (x2), juce::String (y2)); }
    void getPbmStats (const juce::String& request) override { record ("getPbmStats", request); }
    // Logs the "url" property alone. A command without one is logged with empty brackets, so it
    // still counts as a call.
    void processAsyncCommand (const juce::var& command) override { record ("processAsyncCommand", command["url"].toString()); }

private:
    // The digital zoom and pan of one pair of key and n. The defaults are what the getters return
    // for a pair that was never set: no enlargement and no shift.
    struct View
    {
        float zoom = 1.0f, x = 0.0f, y = 0.0f;
    };
    // Copies the entry under the lock, so the caller holds no reference into the map while another
    // thread changes it.
    View view (int key, int n)
    {
        const std::lock_guard<std::mutex> g (lock);
        auto it = views.find ({ key, n });
        // A missing pair is answered with defaults and not added, so reading leaves the map
        // unchanged.
        return it != views.end() ? it->second : View {};
    }
    // Turns each argument into text and appends one log entry: record ("setCamera", "3") gives
    // "setCamera(3)", and no arguments give "live()". An empty text as the sole argument looks the
    // same as none. Entries stand in the order in which the threads got the lock.
    template <typename... Args>
    void record (const char* what, const Args&... args)
    {
        juce::StringArray parts;
        (parts.add (juce::String (args)), ...);
        // Taken after the texts are built, which keeps the locked part short. The caller must not
        // hold this mutex already.
        const std::lock_guard<std::mutex> g (lock);
        log.add (juce::String (what) + "(" + parts.joinIntoString (",") + ")");
    }

    // Not owned, and used in the destructor alone.
    FakeFactory* const factory;
    const bool multiChannel;
    // Guards the log, the texts, the records and the views below. Mutable so that const readers
    // such as calls can lock it.
    mutable std::mutex lock;
    juce::StringArray log, records;
    juce::String identifier, siteId, host, title, time, stateText, playMode, lastSuffix;
    // Keyed by the pair of key and n, so each pair has its own zoom and pan.
    std::map<std::pair<int, int>, View> views;
    std::atomic<bool> flag { false }, released { false };
    std::atomic<int> camera { 0 }, requestId { 0 }, rewindSpeed { 1 }, fastForwardSpeed { 1 };
};

// Makes FakeSources and keeps track of them: which were made, which still exist, and on which
// thread each was destroyed.
class FakeFactory : public TileSourceFactory
{
public:
    // One entry for each source made. Entries are never removed, so an index names the same source
    // for the whole test, in the order of creation.
    struct Made
    {
        Kind kind;
        bool multiChannel;
        FakeSource* source;   // null once destroyed
    };

    std::unique_ptr<VideoObject> createSource (Kind kind, bool multiChannel) override
    {
        // A kind that is neither device nor multicast becomes "vcr". The name is how a test can
        // tell from a source alone which kind was asked for.
        const char* name = kind == Kind::device ? "kavro" : kind == Kind::multicast ? "multicast" : "vcr";
        auto s = std::make_unique<FakeSource> (name, multiChannel, this);
        // Runs before the lock is taken and before the source is listed, so the callback may call
        // the factory's own methods without deadlock. While the first source is being prepared,
        // created still returns 0, which is the index that source is about to get.
        if (onCreate)
            onCreate (*s);
        const std::lock_guard<std::mutex> g (lock);
        // A plain pointer for the test to look through; the returned unique_ptr is the owner.
        made.push_back ({ kind, multiChannel, s.get() });
        return s;
    }

    // Counts destroyed sources too, unlike alive: after three are made and one is destroyed,
    // created gives 3 and alive 2.
    int created() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return (int) made.size();
    }
    int alive() const
    {
        const std::lock_guard<std::mutex> g (lock);
        int n = 0;
        for (const auto& m : made)
            n += m.source != nullptr ? 1 : 0;
        return n;
    }
    // Returns a copy of the entry as it is now; a source destroyed later does not become null in
    // that copy. An index out of range throws std::out_of_range, and a negative one does too,
    // since the cast makes it huge.
    Made at (int i) const
    {
        const std::lock_guard<std::mutex> g (lock);
        return made.at ((size_t) i);
    }
    // Null for a source that was destroyed. A pointer obtained here does not keep the source
    // alive, so ask again after a step that may release it.
    FakeSource* source (int i) const { return at (i).source; }
    // One id for each destruction, in the order of destruction and not of creation, with repeats
    // when several ended on one thread.
    std::vector<std::thread::id> destroyedOn() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return threads;
    }

    // Called from the source's destructor, so it runs on the thread that destroys the source. The
    // pointer is just compared here, not followed.
    void destroyed (FakeSource* s)
    {
        const std::lock_guard<std::mutex> g (lock);
        for (auto& m : made)
            if (m.source == s)
                m.source = nullptr;
        // Added under the same lock as the null above, so alive and destroyedOn agree once this
        // call has returned.
        threads.push_back (std::this_thread::get_id());
    }

    // Optional. Set it before the view asks for sources, since createSource reads it without the
    // lock; it is the place to give a source its picture or texts before the view sees it.
    std::function<void (FakeSource&)> onCreate;

private:
    mutable std::mutex lock;
    std::vector<Made> made;
    std::vector<std::thread::id> threads;
};

// Defined down here with the destructor, inline because several test files may include this
// header.
inline FakeSource::FakeSource (juce::String sourceName, bool multi, FakeFactory* owner)
    : name (std::move (sourceName)), factory (owner), multiChannel (multi)
{
}

// Has to follow FakeFactory, whose full definition the call to destroyed needs; above it the class
// is just declared.
inline FakeSource::~FakeSource()
{
    // The members still exist at this point, as they are destroyed after the body, so the factory
    // forgets the source before its memory goes away.
    if (factory != nullptr)
        factory->destroyed (this);
}
}

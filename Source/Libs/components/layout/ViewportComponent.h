#pragma once
#include <vector>
// The main view that shows one layout: a scrollable viewport over the layout's tile owner, an
// OpenGL context attached to itself and the renderer that polls the tiles once per frame.
// Through the renderer it also records the drawn picture into a video file and saves single
// frames as JPEG snapshots.
//
// Threads: the frame pass, the read-back hooks and newOpenGLContextCreated run on the render
// thread; it only polls the tiles (under the tile owner's pass lock) and asks the message thread
// to repaint tiles with new pictures and to delete removed items, so it never waits for the
// message thread (which may itself be waiting for the render thread while a context detaches).
#include "JuceIncludes.h"
#include "MainViewBaseComponent.h"
#include "PluginManagerComponent.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

class CaptureThreadObject;
class ViewportComponent;

class ViewportRenderer : public juce::OpenGLRenderer
{
public:
    explicit ViewportRenderer(ViewportComponent& owner);
    ~ViewportRenderer() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    // renderOpenGL only uploads the tiles' pictures: nothing of it shows.
    bool componentsCoverTheFrame() const override { return true; }
    bool isCaptureActive() const override { return captureActive; }
    bool isSnapshotRequested() const override { return snapshotRequested; }
    bool captureFrame(std::unique_ptr<juce::uint8[]>& pixels, juce::Rectangle<int> area) override;
    bool saveSnapshot(std::unique_ptr<juce::uint8[]>& pixels, juce::Rectangle<int> area) override;
    void openGLContextClosing() override;
    void frameRendered(const FrameTimes& times) override;

    // Where the render thread's time went in one frame, in milliseconds.
    struct FrameRecord
    {
        double waiting = 0, uploading = 0, painting = 0, presenting = 0;
        double total() const { return waiting + uploading + painting + presenting; }
    };
    // The frames rendered since the last clear (at most the latest few thousand), oldest first.
    std::vector<FrameRecord> recentFrames() const;
    void clearRecentFrames();

    void startCapture();
    void requestStop() { stopRequested = true; }
    void requestSnapshot() { snapshotRequested = true; }
    void setCaptureAudio(bool on) { captureAudio = on; }
    bool getCaptureAudio() const { return captureAudio; }
    void setFileName(const juce::String& name);
    juce::String getFileName() const;
    // Render thread and message thread: queues an audio block while a recording runs.
    void queueAudio(const void* audioHeader, const void* data, int size, int channel);
    bool isRecording() const;

    // The snapshot picture of a read-back frame: rows flipped upright, alpha forced opaque.
    static juce::Image snapshotImage(const juce::uint8* pixels, juce::Rectangle<int> area);

    std::atomic<bool> captureActive { false };
    std::atomic<bool> snapshotRequested { false };

private:
    ViewportComponent& viewport;
    // Removed tiles whose sources the render thread has stopped (render thread only): their
    // textures go while this thread's context is current, before the message thread deletes them.
    std::vector<VideoComponents*> stoppedRemovedTiles;
    mutable std::mutex captureLock;   // the capture thread object and the file name
    std::unique_ptr<CaptureThreadObject> captureThread;
    std::atomic<juce::uint32> startTimeMs { 0 };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> tilesStopped { false };   // by a context that closed
    std::atomic<bool> captureAudio { false };
    juce::String fileName;
    juce::String recordingFile;   // the file of the recording under way (render thread)
    mutable std::mutex framesLock;   // the frame records
    std::vector<FrameRecord> frames;
    size_t nextFrame = 0;   // where the next record goes once the ring is full
};

class ViewportComponent : public MainViewBaseComponent,
                          public PluginManagerComponent::Listener,
                          private juce::AsyncUpdater
{
public:
    // 1 for the main window's viewports, 0 for a desktop window's (passed to the tile owner).
    explicit ViewportComponent(int autoTile, int fullscreenDisabled = 0);
    ~ViewportComponent() override;

    // Up the tree: messages and audio from the tiles go to the owner view unchanged.
    void processMessage(const juce::var& message) override;
    void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel) override;
    void saveState(juce::var& state) override;
    void loadState(const juce::var& state) override;

    juce::StringArray getTileList() override;
    juce::StringPairArray getTileNames() override;
    juce::StringArray getTileVariableNames(const juce::String& windowName) override;
    ScopeTile* findScope(const juce::String& windowName) override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    bool setCaptureState(bool start, int mode);
    void setCaptureAudio(bool on) { renderer->setCaptureAudio(on); }
    int getCaptureMode() const { return captureMode; }
    void setCaptureMode(int mode) { captureMode = mode; }
    void stopAllTiles();
    // The deleting half of the frame pass, on the message thread.
    void purgeRemoved();
    void logOpenGlVersion();

    // The capture and snapshot messages; everything else goes on to the tile owner.
    void actionListenerCallback(const juce::String& message) override;

    PluginManagerComponent& getPluginManager() { return *pluginManager; }
    ViewportRenderer& getRenderer() { return *renderer; }
    juce::OpenGLContext& getContext() { return context; }

    // Called by the renderer on the render thread: these tiles have new pictures.
    void requestRepaint(const std::vector<VideoComponents*>& tiles, bool purge);
    // Called by the renderer on the render thread: a new context replaced one that closed, so
    // the tiles' streams start again (on the message thread).
    void requestTileRestart();
    // Test seam for the file dialogs: called instead of a dialog with its title and filter; an
    // empty file means the user cancelled.
    using FileChoice = std::function<juce::File(const juce::String& title, const juce::String& filter)>;
    static void setFileChoice(FileChoice choice);
    // Test seam for the message that tells the operator a capture failed: called instead of
    // the message box.
    using ProblemReport = std::function<void(const juce::String& title, const juce::String& text)>;
    static void setProblemReport(ProblemReport report);

    // Render thread: the recorder of a requested capture could not be opened, or (whileWriting)
    // its file could not be written.
    void captureFailed(const juce::String& file, const juce::String& reason, bool whileWriting = false);
    // Render thread: a snapshot the operator asked for could not be written; the operator is
    // told on the message thread.
    void snapshotFailed(const juce::String& file, const juce::String& reason);

private:
    void handleAsyncUpdate() override;
    void chooseFile(const juce::String& title, const juce::String& filter, std::function<void(const juce::File&)> then);
    void reply(const juce::String& action, const juce::var& state, const juce::String& button);
    void reportCaptureFailure(const juce::String& file, const juce::String& reason, bool whileWriting = false);

    juce::OpenGLContext context;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<PluginManagerComponent> pluginManager;
    std::unique_ptr<ViewportRenderer> renderer;
    std::unique_ptr<juce::FileChooser> chooser;
    int captureMode = 0;
    int fullscreenDisabled = 0;
    std::mutex repaintLock;
    std::set<VideoComponents*> tilesToRepaint;
    std::atomic<bool> restartWanted { false };
    struct FailedCapture
    {
        juce::String file, reason;
        bool whileWriting = false;
    };
    std::vector<FailedCapture> failedCaptures;
    std::vector<std::pair<juce::String, juce::String>> failedSnapshots;  // file and reason
    juce::var captureRequestState;   // the "state" of the screen capture's start request

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ViewportComponent)
};

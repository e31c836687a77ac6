#pragma once
// TDXRenderThread: the replay display's compositor. Decoded pictures are copied into one
// image per segment on the decoder's thread; every 40 ms (80 ms in the larger layouts) the
// thread composes background, segments, overlays and the overlay picture on a back image,
// hands it to the video panel and, while a recording runs, to the display recording.
#include "DisplayGeometry.h"
#include "DisplayRecording.h"
#include "OverlayPainter.h"
#include "OverlayScene.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace vcrdisplay
{
constexpr int renderPeriodMs = 40;
constexpr int renderPeriodLargeLayoutMs = 80;   // layout index above 2
constexpr int maxPictureSide = 8192;

// The window of the display: where composed frames are shown.
class DisplaySurfaceTarget
{
public:
    virtual ~DisplaySurfaceTarget() = default;
    // Called on the render thread with the finished frame; the image is reused for the next
    // frame, so a target that keeps it makes its own copy.
    virtual void presentFrame(const juce::Image& frame) = 0;
};

// What the thread reads of the display and its model.
class RenderModelSource
{
public:
    virtual ~RenderModelSource() = default;
    virtual int renderLayoutIndex() = 0;
    virtual int renderPanelWidth() = 0;
    virtual int renderPanelHeight() = 0;
    virtual void setRenderPanelSize(int width, int height) = 0;
    virtual bool renderMaintainAspect() = 0;
    virtual Rect renderViewport(int segment) = 0;
    virtual int64_t renderFrameTime() = 0;
    // The model's state for the overlays of one frame; the picture rectangle is filled in by
    // the thread afterwards.
    virtual void collectOverlayInputs(OverlayInputs& in) = 0;
    // A blanked segment loses its name and time text.
    virtual void clearSegmentTexts(int segment) = 0;
};

// A planar picture from the decoder: 4:2:0 (pixel formats 0 and 12) or full-range 4:2:2 (13).
struct YuvPlanes
{
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int lineSize = 0;         // of the luma plane
    int chromaLineSize = 0;   // 0: half the luma line size
    int pixelFormat = 0;
};

class TDXRenderThread : private juce::Thread
{
public:
    // Sets up the surfaces for the target (on the calling thread) and starts the thread.
    TDXRenderThread(RenderModelSource& display, DisplaySurfaceTarget* window, int width, int height, bool autoStart = true);
    ~TDXRenderThread() override;

    int InitDirectDraw(DisplaySurfaceTarget* window, int width, int height);
    bool IsRgbOnly() const { return rgbOnly; }

    // 0 on success, 1 when nothing is set up or the picture cannot be taken.
    int UploadRgb(int segment, int width, int height, const uint8_t* bgr);
    int UploadYuv(int segment, int width, int height, const YuvPlanes& planes);
    int ClearImage(int segment);
    int SetBackground(int width, int height, const uint8_t* bgr);
    // Black pixels of the overlay are transparent; a null picture is all black.
    int SetOverlay(int width, int height, const uint8_t* bgr);

    // The shown picture as a JPEG file; 0 written, 1 failed.
    int SaveSnapshot(const juce::String& file);
    int GetSelectedRegion(int x, int y);

    int StartRecording(const juce::String& file, int64_t start, int length);
    int StopRecording();
    void SetRecordingKind(int kind) { recording.setRecordingKind(kind); }
    int IsRecording() const { return recording.isRecording() ? 1 : 0; }
    juce::String TakeRecordingFailure() { return recording.takeFailure(); }

    void Stop();

    // One pass of the loop body: surface size, composition, presentation, recording step.
    // The thread calls it on its schedule; tests and benchmarks call it directly.
    void composeFrame(uint32_t nowMs);
    // A copy of the back image as last composed (null before the set-up).
    juce::Image copyBackImage();
    Rect pictureRectangle() const;
    int framesComposed() const { return composedFrames.load(); }
    bool isInitialised() const { return initialised.load(); }

private:
    void run() override;
    void updateSurface(int width, int height);
    void clearDisplay(juce::Graphics& g);
    void drawSegments(juce::Graphics& g);
    void drawTextOverlay(juce::Graphics& g);
    // Runs one drawing step; false, with "DX: Display Exception Error!" logged, when it throws.
    bool guardedStep(const std::function<void()>& step);

    RenderModelSource& display;
    DisplaySurfaceTarget* window = nullptr;
    std::atomic<bool> initialised { false };
    bool rgbOnly = true;

    juce::Image& spareSurface(int segment, int width, int height);
    void showSpare(int segment, int width, int height);

    std::mutex uploadLocks[maxSegments];    // one upload of a segment at a time (decoder and message thread)
    std::mutex segmentLocks[maxSegments];   // held by the render thread while it draws the segment
    juce::Image segmentImages[maxSegments];
    juce::Image spareImages[maxSegments];
    int segmentWidths[maxSegments] = {}, segmentHeights[maxSegments] = {};
    std::mutex backgroundLock, overlayLock;
    juce::Image background, overlay;

    // The back image is replaced on a size change and read by the snapshot and recording.
    mutable std::mutex backLock;
    juce::Image back;
    int rememberedWidth = 0, rememberedHeight = 0;
    Rect pictureRect;

    OverlayPainter painter;
    OverlayScene scene;
    OverlayInputs inputs;
    DisplayRecording recording;
    std::atomic<int> composedFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE(TDXRenderThread)
};
}

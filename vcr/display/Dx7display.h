#pragma once
// TDX3D7: the replay tool's display. It keeps the display model (TBaseDisplay), places and
// hit-tests the segments, keeps the stored pictures and the selection, and puts everything
// on the video panel through its render thread.
#include "BaseDisplay.h"
#include "TDXRenderThread.h"

#include <memory>

class WaveOutDevice;

class TDX3D7 : public TBaseDisplay, private vcrdisplay::RenderModelSource
{
public:
    // window: where the composed frames go (the video panel, a VideoPanelComponent). The
    // audio player plays through the given device; without one it drops every packet.
    TDX3D7(vcrdisplay::DisplaySurfaceTarget* window, int width, int height, std::unique_ptr<WaveOutDevice> audioDevice);
    // The same with the system's audio device.
    TDX3D7(vcrdisplay::DisplaySurfaceTarget* window, int width, int height);
    // The window as a handle made by windowHandle.
    TDX3D7(void* window, int width, int height, std::unique_ptr<WaveOutDevice> audioDevice)
        : TDX3D7(static_cast<vcrdisplay::DisplaySurfaceTarget*>(window), width, height, std::move(audioDevice))
    {
    }
    TDX3D7(void* window, int width, int height) : TDX3D7(static_cast<vcrdisplay::DisplaySurfaceTarget*>(window), width, height) {}
    ~TDX3D7() override;

    // A window handle given as void* is the panel's DisplaySurfaceTarget*; from a panel
    // pointer call the typed overload, which converts to the right base.
    static void* windowHandle(vcrdisplay::DisplaySurfaceTarget* target) { return target; }
    int SetOutputWindow(vcrdisplay::DisplaySurfaceTarget* window, int width, int height);

    int SetOutputWindow(void* window, int width, int height) override;
    int ShowRgbPicture(int segment, int width, int height, const uint8_t* bgr) override;
    int ShowYuvPicture(int segment, const VcrYuvPicture& picture) override;
    int Resize(int width, int height) override;
    int SetLayout(int index) override;
    int SetSegViewport(int segment, int x, int y, int width, int height) override;
    int SelectAt(int x, int y) override;
    int SelectedSegment() override;
    int HighlightSegment(int n) override;
    int SegmentAt(int x, int y) override;
    bool IsRgbOnly() override { return rgbOnly; }
    int QueryState() override { return 0; }
    void ShowIdlePicture(int segment) override;
    void ShowSecondPicture(int segment) override;
    void ShowThirdPicture(int segment) override;
    void SetIdlePicture(const uint8_t* rgb, int width, int height) override;
    void SetSecondPicture(const uint8_t* rgb, int width, int height) override;
    void SetBackgroundPicture(const uint8_t* rgb, int width, int height) override;
    int SetSegRect(int segment, int x, int y, int width, int height) override;
    void SetOverlayPicture(const uint8_t* rgb, int width, int height) override;
    void SetThirdPicture(const uint8_t* rgb, int width, int height) override;
    int SaveSnapshot(const std::string& file) override;
    int StartRecording(const std::string& file, int start, int length) override;
    int StopRecording() override;
    int SetRecordingKind(int kind) override;
    int IsRecording() override;
    std::string TakeRecordingFailure() override;

    VcrRect selectionRect() const { return selection; }
    vcrdisplay::TDXRenderThread* renderThread() const { return render.get(); }

private:
    int renderLayoutIndex() override { return layoutIndex; }
    int renderPanelWidth() override { return panelWidth; }
    int renderPanelHeight() override { return panelHeight; }
    void setRenderPanelSize(int width, int height) override;
    bool renderMaintainAspect() override { return maintainAspect != 0; }
    vcrdisplay::Rect renderViewport(int segment) override;
    int64_t renderFrameTime() override { return frameSeconds; }
    void collectOverlayInputs(vcrdisplay::OverlayInputs& in) override;
    void clearSegmentTexts(int segment) override;

    void selectViewport(int segment);

    VcrRect selection;
    std::unique_ptr<vcrdisplay::TDXRenderThread> render;
    std::unique_ptr<MMAudio> audio;
};

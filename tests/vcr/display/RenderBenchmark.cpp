// Composition of one 16-segment frame (pictures stretched into a 4 x 4 layout, camera
// numbers, names and times, a selection frame, the status text) against a plain blit of an
// image of the panel's size in the same run ("ratio_to_blit" = blit time / frame time).
#include "TDXRenderThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace vcrdisplay;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int panelW = 1280, panelH = 720;

struct SixteenWay : RenderModelSource
{
    std::array<Rect, maxSegments> viewports {};
    OverlayInputs overlay;

    SixteenWay()
    {
        // Integer division gives segments of 320 x 180 that tile 1280 x 720 with nothing left
        // over. Segment 5 gets x = 1 * 320 and y = 1 * 180, so its rectangle is { 320, 180, 640,
        // 360 }.
        const int w = panelW / 4, h = panelH / 4;
        for (int i = 0; i < maxSegments; ++i)
        {
            const int x = (i % 4) * w, y = (i / 4) * h;
            viewports[static_cast<size_t>(i)] = { x, y, x + w, y + h };
            overlay.segmentCamera[static_cast<size_t>(i)] = i + 1;
            overlay.segmentName[static_cast<size_t>(i)] = "Camera " + juce::String(i + 1);
            overlay.segmentTime[static_cast<size_t>(i)] = "12:34:56 31-12-2026";
        }
        overlay.statusText = "Play";
        // Copied after the loop has filled the viewports; earlier it would be an empty rectangle.
        overlay.selection = viewports[5];
    }
    int renderLayoutIndex() override { return 4; }
    int renderPanelWidth() override { return panelW; }
    int renderPanelHeight() override { return panelH; }
    void setRenderPanelSize(int, int) override {}
    bool renderMaintainAspect() override { return false; }
    Rect renderViewport(int s) override { return viewports[static_cast<size_t>(s)]; }
    int64_t renderFrameTime() override { return 0; }
    // The stored overlay is copied whole first and the geometry written over it, because the
    // constructor fills in only the texts, the cameras and the selection.
    void collectOverlayInputs(OverlayInputs& in) override
    {
        in = overlay;
        in.panelWidth = panelW;
        in.panelHeight = panelH;
        in.layoutIndex = 4;
        in.viewports = viewports;
    }
    void clearSegmentTexts(int) override {}
};

// Drops the frame, so the measured time holds composition and no screen work.
struct NoTarget : DisplaySurfaceTarget
{
    void presentFrame(const juce::Image&) override {}
};

void BM_SixteenSegmentFrame(benchmark::State& state)
{
    SixteenWay model;
    NoTarget target;
    // With false as the last argument the frames come from the explicit composeFrame calls below.
    TDXRenderThread render(model, &target, panelW, panelH, false);
    // Three bytes a pixel. Cutting i * 7 down to a byte gives a varying pattern, so the pictures
    // are not one flat colour.
    std::vector<uint8_t> picture(352 * 288 * 3);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 7);
    for (int s = 0; s < maxSegments; ++s)
        render.UploadRgb(s, 352, 288, picture.data());

    juce::Image source(juce::Image::ARGB, panelW, panelH, true, juce::SoftwareImageType());
    juce::Image dest(juce::Image::ARGB, panelW, panelH, true, juce::SoftwareImageType());
    double blitSeconds = 0, frameSeconds = 0;
    uint32_t now = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        {
            juce::Graphics g(dest);
            g.drawImageAt(source, 0, 0);
        }
        const auto t1 = Clock::now();
        render.composeFrame(now += 40);
        const auto t2 = Clock::now();
        blitSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double frame = std::chrono::duration<double>(t2 - t1).count();
        frameSeconds += frame;
        // UseManualTime makes this value the reported one, which keeps the blit in the same
        // iteration out of the result.
        state.SetIterationTime(frame);
    }
    // A blit of 1 ms against a frame of 4 ms gives 0.25; higher is better. The test for zero
    // avoids dividing by an empty sum.
    state.counters["ratio_to_blit"] = frameSeconds > 0 ? blitSeconds / frameSeconds : 0.0;
}
BENCHMARK(BM_SixteenSegmentFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
}

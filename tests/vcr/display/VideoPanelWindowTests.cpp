// The video panel in a real window: frames the render thread composes reach the screen.
#include "TestSupport.h"
#include "VideoPanelComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>


using namespace vcrdisplay;

namespace
{
// A fixed single view of 320 x 240. It holds no state that changes, so the render thread and the
// test thread can both use it without a lock.
struct SingleView : RenderModelSource
{
    int renderLayoutIndex() override { return 0; }
    int renderPanelWidth() override { return 320; }
    int renderPanelHeight() override { return 240; }
    void setRenderPanelSize(int, int) override {}
    bool renderMaintainAspect() override { return false; }
    Rect renderViewport(int s) override { return s == 0 ? Rect { 0, 0, 320, 240 } : Rect {}; }
    int64_t renderFrameTime() override { return 0; }
    void collectOverlayInputs(OverlayInputs& in) override
    {
        in.panelWidth = 320;
        in.panelHeight = 240;
        in.viewports[0] = { 0, 0, 320, 240 };
    }
    void clearSegmentTexts(int) override {}
};

std::vector<uint8_t> solid(uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> p(64 * 48 * 3);
    for (size_t i = 0; i < p.size(); i += 3)
    {
        p[i] = b;
        p[i + 1] = g;
        p[i + 2] = r;
    }
    return p;
}

// Waits for the window to show the wanted mean brightness, serving the message loop meanwhile.
bool windowShows(const std::filesystem::path& png, const std::function<bool(double)>& luma)
{
    // Allows 20 seconds, because painting depends on the X server and on the machine's load; a
    // good picture ends the wait early.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // JUCE paints windows from its message loop. This test runs on that thread, so without
        // serving the loop no composed frame would ever be painted.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        testsupport::PictureStats stats;
        // The order matters: stats is read only once the screenshot and its evaluation have
        // succeeded. The width test rejects captures smaller than the panel.
        if (testsupport::saveWindowScreenshot("VcrDisplayPanelTest", png) && testsupport::pictureStats(png, stats)
            && stats.width >= 320 && luma(stats.meanLuma))
            return true;
    }
    return false;
}
}

TEST(VideoPanelWindow, ComposedFramesReachTheWindow)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no DISPLAY: the panel needs an X server (CI runs Xvfb)";
    const testsupport::WindowAtoms atoms;
    // Declared before the panel and so destroyed after it, since components need JUCE to be
    // running.
    juce::ScopedJuceInitialiser_GUI framework;
    testsupport::TempDir dir("vcrpanel");
    SingleView model;
    VideoPanelComponent panel;
    panel.setSize(320, 240);
    // The name becomes the window title, by which windowShows finds the window; the two strings
    // must stay equal.
    panel.setName("VcrDisplayPanelTest");
    panel.setTopLeftPosition(40, 40);
    panel.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    panel.setVisible(true);
    {
        // The inner scope ends the render thread before the panel it presents to is taken off the
        // desktop.
        TDXRenderThread render(model, &panel, 320, 240);
        const auto white = solid(255, 255, 255);
        render.UploadRgb(0, 64, 48, white.data());
        EXPECT_TRUE(windowShows(dir / "white.png", [](double l) { return l > 200; })) << "white picture shown";
        const auto blue = solid(255, 0, 0);
        render.UploadRgb(0, 64, 48, blue.data());
        // Pure blue has a brightness of about 0.114 * 255 = 29. The upper limit rules out the
        // white picture before it, the lower one a black window.
        EXPECT_TRUE(windowShows(dir / "blue.png", [](double l) { return l > 10 && l < 60; })) << "next picture shown";
        EXPECT_GT(panel.framesPresented(), 2);
    }
    panel.removeFromDesktop();
}

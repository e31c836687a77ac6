#pragma once
// A real GL context for tests: one window under the X server of DISPLAY, and jobs run on
// its render thread while the test's thread pumps the message loop.
#include <JuceIncludes.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace gltest
{
// Keeps the window-manager atoms of a bare X server alive for the test's lifetime (see
// GlTestHarness.cpp); null without a display.
std::shared_ptr<void> internWindowManagerAtoms();

class GlWindow : public juce::Component, public juce::OpenGLRenderer
{
public:
    GlWindow()
    {
        setName ("gl test window");
        setSize (64, 64);
        context.setRenderer (this);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (*this);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    ~GlWindow() override { context.detach(); }

    // Runs the job on the render thread; false when the context did not render in time.
    bool run (std::function<void()> job, int timeoutMs = 10000)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            pending = std::move (job);
            done = false;
        }
        context.triggerRepaint();
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            if (! done)
                context.triggerRepaint();
        }
        return done;
    }

    void newOpenGLContextCreated() override {}
    void openGLContextClosing() override {}
    void renderOpenGL() override
    {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> l (lock);
            job = std::move (pending);
            pending = nullptr;
        }
        if (job)
        {
            job();
            done = true;
        }
    }

    juce::OpenGLContext context;

private:
    std::mutex lock;
    std::function<void()> pending;
    std::atomic<bool> done { false };
};

// An RGBA picture read back from a frame buffer, rows top-down as the renderer's target.
struct Readback
{
    int width = 0, height = 0;
    std::vector<juce::uint8> rgba;

    const juce::uint8* at (int x, int y) const { return rgba.data() + ((size_t) y * (size_t) width + (size_t) x) * 4; }
    int r (int x, int y) const { return at (x, y)[0]; }
    int g (int x, int y) const { return at (x, y)[1]; }
    int b (int x, int y) const { return at (x, y)[2]; }
};

inline Readback readFrameBuffer (juce::OpenGLFrameBuffer& fb)
{
    using namespace juce::gl;
    Readback out;
    out.width = fb.getWidth();
    out.height = fb.getHeight();
    std::vector<juce::uint8> raw ((size_t) out.width * (size_t) out.height * 4);
    fb.makeCurrentRenderingTarget();
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    fb.releaseAsRenderingTarget();
    // GL rows run bottom-up; the renderer's row 0 is the top one.
    out.rgba.resize (raw.size());
    const size_t row = (size_t) out.width * 4;
    for (int y = 0; y < out.height; ++y)
        std::memcpy (out.rgba.data() + (size_t) y * row, raw.data() + (size_t) (out.height - 1 - y) * row, row);
    return out;
}

// On the render thread: what paint draws into a frame buffer of w × h cleared to black,
// read back.
template <typename Paint>
Readback paintedFrame (juce::OpenGLContext& context, int w, int h, Paint&& paint)
{
    juce::OpenGLFrameBuffer fb;
    fb.initialise (context, w, h);
    fb.clear (juce::Colours::black);
    {
        auto gc = juce::createOpenGLGraphicsContext (context, fb);
        juce::Graphics g (*gc);
        paint (g);
    }
    return readFrameBuffer (fb);
}

inline Readback paintedFrame (juce::OpenGLContext& context, juce::Component& component, int w, int h)
{
    return paintedFrame (context, w, h, [&] (juce::Graphics& g) { component.paint (g); });
}
}

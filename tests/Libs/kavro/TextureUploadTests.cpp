// JuceTexture on a real GL context (Xvfb + Mesa): the uploaded texture holds the
// channel buffer row for row, 1.5·H rows for 4:2:0 pictures and 2·H for 4:2:2.
#include "KavroTestSource.h"
#include "TestSupport.h"
#include <ChannelPictureTexture.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

using namespace juce::gl;
using namespace kavrotest;

namespace
{
// Runs one piece of work on the render thread, where the GL context is current, and lets the
// message thread see when it is finished.
class GlProbe : public juce::Component, public juce::OpenGLRenderer
{
public:
    explicit GlProbe (std::function<void()> onRender) : work (std::move (onRender))
    {
        setSize (64, 64);
        context.setRenderer (this);
        context.setContinuousRepainting (false);
        // Attaching only registers the component; the context is created once it is showing in a
        // window, which the test arranges later.
        context.attachTo (*this);
    }
    // Detaching here ends the rendering while work and done still exist; as members they are
    // destroyed before context.
    ~GlProbe() override { context.detach(); }
    void newOpenGLContextCreated() override {}
    void renderOpenGL() override
    {
        // A window can be painted more than once, but the work must add just one result. The flag
        // is set after the work, so whoever sees it true can read that result.
        if (! done)
        {
            work();
            done = true;
        }
    }
    void openGLContextClosing() override {}

    juce::OpenGLContext context;
    std::function<void()> work;
    std::atomic<bool> done { false };
};

// Reads a single-byte texture back (desktop GL has glGetTexImage).
std::vector<juce::uint8> readBack (int id, int width, int height)
{
    std::vector<juce::uint8> out ((size_t) width * (size_t) height);
    glBindTexture (GL_TEXTURE_2D, (GLuint) id);
    // The default alignment of 4 pads rows whose width is not a multiple of four, which would
    // overrun the width * height bytes of out.
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glGetTexImage (GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, out.data());
    glBindTexture (GL_TEXTURE_2D, 0);
    return out;
}
}

TEST (KavroTextureUpload, ChannelPicturesReachTheGpuIntact)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no DISPLAY: the texture upload needs an X server (CI runs Xvfb)";

    testsupport::WindowAtoms atoms;
    // Declared before k and the probes, so JUCE's GUI side is shut down only after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    KavroObject k;   // the real texture factory
    auto& c = k.getChannel (0);

    // Filled on the render thread and checked later on the test's own thread, where an ASSERT can
    // end the test. An id of 0 means that no texture was made.
    struct Result
    {
        int id = 0, width = 0, height = 0;
        std::vector<juce::uint8> pixels;
        juce::String error;
    };
    std::vector<Result> results;

    auto storeAndUpload = [&] (int w, int h, int pixelFormat)
    {
        AVFrame* f = av_frame_alloc();
        f->width = w;
        f->height = h;
        f->format = pixelFormat;
        av_frame_get_buffer (f, 0);
        // The value x + y differs between neighbouring rows and columns, so a shifted picture
        // shows. It peaks at 63 + 47 = 110 and fits a byte. Rows are stepped by linesize, which
        // may be wider than the picture.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[0][y * f->linesize[0] + x] = (uint8_t) (x + y);
        const int chromaRows = pixelFormat == AV_PIX_FMT_YUV422P ? h : h / 2;
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < chromaRows; ++y)
                std::memset (f->data[p] + y * f->linesize[p], p == 1 ? 70 : 180, (size_t) f->linesize[p]);
        k.storePicture (0, f);
        // The frame is given up before the upload, so the texture must be filled from what the
        // channel kept.
        av_frame_free (&f);

        auto probe = std::make_unique<GlProbe> ([&] {
            Result r;
            k.checkForNewFrames();
            // Channel numbers start at 1 here, while storePicture and getChannel count from 0.
            r.id = k.getTextureID (1);
            if (auto* t = c.texture.get())
            {
                r.width = t->getWidth();
                r.height = t->getHeight();
                if (r.id != 0)
                    r.pixels = readBack (r.id, r.width, r.height);
            }
            else
                r.error = "no texture object";
            // Textures belong to this context: give them up before it goes.
            c.texture.reset();
            results.push_back (std::move (r));
        });
        probe->setName ("kavro texture probe");
        probe->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        probe->setVisible (true);
        probe->context.triggerRepaint();
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        // Window creation and painting need the message loop, so it is run in 20 ms slices instead
        // of blocking on done.
        while (! probe->done && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // Read before the probe is destroyed, as the flag goes with it.
        const bool rendered = probe->done;
        probe.reset();
        return rendered;
    };

    ASSERT_TRUE (storeAndUpload (64, 48, AV_PIX_FMT_YUV420P)) << "the GL context did not render within 10 s on this display";
    // The same channel now gets another size and format, in a new context.
    ASSERT_TRUE (storeAndUpload (32, 16, AV_PIX_FMT_YUV422P));
    ASSERT_EQ (results.size(), 2u);

    const auto& a = results[0];
    ASSERT_TRUE (a.error.isEmpty()) << a.error;
    ASSERT_NE (a.id, 0);
    EXPECT_EQ (a.width, 64);
    // 48 rows of Y plus 24 rows' worth of chroma make 72.
    EXPECT_EQ (a.height, 72) << "4:2:0 uploads 1.5 x H rows";
    ASSERT_EQ (a.pixels.size(), 64u * 72);
    EXPECT_EQ (a.pixels[5 * 64 + 7], 12);            // Y plane
    // U takes 32 x 24 = 768 bytes, which is 12 rows of 64, so it fills rows 48 to 59 and V starts
    // at row 60.
    EXPECT_EQ (a.pixels[48 * 64 + 3], 70);           // U plane
    EXPECT_EQ (a.pixels[60 * 64 + 3], 180);         // V plane: after 32 x 24 bytes of U

    const auto& b = results[1];
    EXPECT_EQ (b.width, 32);
    EXPECT_EQ (b.height, 32) << "4:2:2 uploads 2 x H rows";
    ASSERT_EQ (b.pixels.size(), 32u * 32);
    // U is 16 x 16 = 256 bytes, or 8 rows of 32, after 16 rows of Y. This byte lies in its last
    // row, 23; the next check reads the final byte of V.
    EXPECT_EQ (b.pixels[16 * 32 + 32 * 7 + 1], 70);
    EXPECT_EQ (b.pixels[31 * 32 + 31], 180);
}

// One 1080p 4:2:0 frame per step: channel texture upload plus the YUV program's draw into
// a 1920 x 1080 frame buffer, against a plain glTexSubImage2D of the same bytes measured
// in the same GL job. Needs DISPLAY (Xvfb + Mesa renders with llvmpipe).
#include "GlTestHarness.h"
#include <ChannelPictureTexture.h>
#include <VideoTexture.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>

using namespace juce::gl;

namespace
{
struct GlSession
{
    // Members are built in this order and destroyed in reverse, so the window goes while JUCE is
    // still initialised and the atoms outlive both.
    std::shared_ptr<void> atoms = gltest::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    gltest::GlWindow window;
};

GlSession* session()
{
    // Built on the first call and reused by later ones; without DISPLAY it stays null and the
    // benchmark reports an error instead.
    static std::unique_ptr<GlSession> s = std::getenv ("DISPLAY") != nullptr ? std::make_unique<GlSession>() : nullptr;
    return s.get();
}

void BM_UploadAndDraw1080p (benchmark::State& state)
{
    auto* s = session();
    if (s == nullptr)
    {
        state.SkipWithError ("no DISPLAY: the benchmark needs an X server");
        return;
    }
    constexpr int w = 1920, h = 1080, frames = 10;
    // Full-size luma plus two quarter-size chroma planes: 1920 x 1080 x 3 / 2 = 3,110,400 bytes.
    std::vector<juce::uint8> bytes ((size_t) w * h * 3 / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (juce::uint8) (i * 31 + (i >> 11));

    double ratio = 0.0;
    for (auto _ : state)
    {
        double ours = 0.0, plain = 0.0;
        const bool ran = s->window.run ([&] {
            using clock = std::chrono::steady_clock;
            juce::OpenGLFrameBuffer fb;
            fb.initialise (s->window.context, w, h);
            JuceTexture texture;
            texture.loadYUV (bytes.data(), w, h, 1);   // first upload allocates
            // Waits for the allocating upload to finish, so its cost stays out of the timed loop.
            glFinish();

            auto start = clock::now();
            for (int f = 0; f < frames; ++f)
            {
                bytes[(size_t) f] ^= 1;   // a new picture each frame
                texture.loadYUV (bytes.data(), w, h, 1);
                VideoTextureInfo info;
                info.textureId = (std::uint32_t) texture.getTextureID();
                info.width = w;
                info.height = h;
                info.yuvMode = videotexturemode::yuv420;
                // The picture's share of the texture height, taken from the texture itself so that
                // it holds for whatever height that has.
                info.imgHeight = info.fullHeightProportion = (float) h / (float) texture.getHeight();
                auto gc = juce::createOpenGLGraphicsContext (s->window.context, fb);
                juce::Graphics g (*gc);
                drawVideoTexture (g, info, 0, 0, w, h, juce::RectanglePlacement::stretchToFit);
            }
            // GL calls may return before their work is done; finishing inside the timed span
            // counts the work, and the division gives seconds per frame.
            glFinish();
            ours = std::chrono::duration<double> (clock::now() - start).count() / frames;

            GLuint plainId = 0;
            glGenTextures (1, &plainId);
            glBindTexture (GL_TEXTURE_2D, plainId);
            glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
            // One byte per texel and 1080 x 3 / 2 = 1620 rows make the same byte count as the
            // planar picture. Allocation is again finished before the clock starts.
            glTexImage2D (GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h * 3 / 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
            glFinish();
            start = clock::now();
            for (int f = 0; f < frames; ++f)
            {
                bytes[(size_t) f] ^= 1;
                glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, w, h * 3 / 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
            }
            glFinish();
            plain = std::chrono::duration<double> (clock::now() - start).count() / frames;
            glBindTexture (GL_TEXTURE_2D, 0);
            glDeleteTextures (1, &plainId);
        }, 60000);
        if (! ran)
        {
            state.SkipWithError ("the GL context did not render");
            return;
        }
        // Only the upload and draw time is reported, not the context wait or the plain upload.
        state.SetIterationTime (ours);
        // Overwritten by each iteration, so the ratio counter shows the last one; a zero plain
        // time gives 0 instead of a division by zero.
        ratio = plain > 0.0 ? ours / plain : 0.0;
        state.counters["plain_upload_ms"] = plain * 1000.0;
    }
    state.counters["ratio_to_plain_upload"] = ratio;
}
}

// Manual time makes the library use the seconds set by the loop; 5 iterations of 10 frames time 50
// frames each way.
BENCHMARK (BM_UploadAndDraw1080p)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

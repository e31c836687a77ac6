// The video view painting real video textures on a GL context (Xvfb + Mesa): each segment's
// picture goes through the renderer's YUV program into its fitted rectangle, and the letter-box
// bars stay black.
#include "GlTestHarness.h"
#include "TileTestSupport.h"
#include <ChannelPicture.h>
#include <ChannelPictureTexture.h>
#include <cstdlib>

using namespace tiletest;
using juce::var;

namespace
{
struct Yuv
{
    int y, u, v;
};

// The conversion the YUV program applies (video range), bytes to bytes.
juce::Colour expectedColour (Yuv c)
{
    const double ys = 1.1643 * (c.y / 255.0 - 0.0625), us = c.u / 255.0 - 0.5, vs = c.v / 255.0 - 0.5;
    auto toByte = [] (double v) { return (juce::uint8) std::lround (std::clamp (v, 0.0, 1.0) * 255.0); };
    return juce::Colour (toByte (ys + 1.5958 * vs), toByte (ys - 0.39173 * us - 0.81290 * vs), toByte (ys + 2.017 * us));
}

// One uniform 4:2:0 picture: Y plane, then U and V planes of half width and height.
std::vector<juce::uint8> planarPicture (int w, int h, Yuv c)
{
    std::vector<juce::uint8> bytes ((size_t) (w * h + 2 * (w / 2) * (h / 2)));
    std::fill (bytes.begin(), bytes.begin() + w * h, (juce::uint8) c.y);
    std::fill (bytes.begin() + w * h, bytes.begin() + w * h + (w / 2) * (h / 2), (juce::uint8) c.u);
    std::fill (bytes.begin() + w * h + (w / 2) * (h / 2), bytes.end(), (juce::uint8) c.v);
    return bytes;
}

// A 4:2:0 picture of four uniform quarters (top left, top right, bottom left, bottom right).
std::vector<juce::uint8> quarteredPicture (int w, int h, const Yuv (&c)[4])
{
    std::vector<juce::uint8> bytes ((size_t) (w * h + 2 * (w / 2) * (h / 2)));
    auto quarter = [&] (int x, int y, int pw, int ph) { return (y >= ph / 2 ? 2 : 0) + (x >= pw / 2 ? 1 : 0); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bytes[(size_t) (y * w + x)] = (juce::uint8) c[quarter (x, y, w, h)].y;
    auto* u = bytes.data() + w * h;
    auto* v = u + (w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
        {
            u[y * (w / 2) + x] = (juce::uint8) c[quarter (x, y, w / 2, h / 2)].u;
            v[y * (w / 2) + x] = (juce::uint8) c[quarter (x, y, w / 2, h / 2)].v;
        }
    return bytes;
}

class GlPaintTest : public ViewTest
{
protected:
    static void SetUpTestSuite()
    {
        ViewTest::SetUpTestSuite();
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        atoms = gltest::internWindowManagerAtoms();
        window = std::make_unique<gltest::GlWindow>();
        rendering = window->run ([] {});
    }

    static void TearDownTestSuite()
    {
        window.reset();
        atoms.reset();
        ViewTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no DISPLAY: video textures need an X server (CI runs Xvfb)";
        if (! rendering)
            FAIL() << "the GL context did not render within 10 s on this display";
        ViewTest::SetUp();
    }

    static inline std::shared_ptr<void> atoms;
    static inline std::unique_ptr<gltest::GlWindow> window;
    static inline bool rendering = false;
};
}

TEST_F (GlPaintTest, EverySegmentDrawsItsTextureInItsFittedCell)
{
    const int w = 320, h = 240, picW = 64, picH = 36;
    const Yuv colours[] = { { 180, 90, 200 }, { 80, 170, 100 }, { 140, 128, 128 }, { 60, 200, 60 } };

    view->setLayoutMode (1, false);
    juce::Array<var> cameras;
    for (int i = 0; i < 4; ++i)
        cameras.add (camera ("S1", (juce::String ("G-") + juce::String (i)).toRawUTF8(), i + 1));
    deliver (reply ("get_camera_list", "ignore", cameras));
    ASSERT_EQ (factory->created(), 4);

    std::vector<std::unique_ptr<JuceTexture>> textures;
    gltest::Readback out;
    ASSERT_TRUE (window->run ([&] {
        for (int i = 0; i < 4; ++i)
        {
            auto t = std::make_unique<JuceTexture>();
            const auto bytes = planarPicture (picW, picH, colours[i]);
            t->loadYUV (bytes.data(), picW, picH, 0);
            auto* s = factory->source (i);
            s->setTexts ({}, {});
            s->textureMode = videotexturemode::yuv420;
            s->fullHeight = (float) picH / (float) t->getHeight();
            s->fullWidthProportion = (float) picW / (float) t->getWidth();
            s->fullHeightProportion = (float) picH / (float) t->getHeight();
            s->showPicture (t->getTextureID(), picW, picH);
            textures.push_back (std::move (t));
        }
        view->setSize (w, h);
        out = gltest::paintedFrame (window->context, *view, w, h);
        textures.clear();
    }));

    for (int i = 0; i < 4; ++i)
    {
        const auto cell = tile::segmentCell (1, w, h, i);
        const auto picture = tile::fitPicture (cell, (double) picW / (double) picH);
        const auto want = expectedColour (colours[i]);
        const int cx = picture.x + picture.w / 2, cy = picture.y + picture.h / 2;
        EXPECT_NEAR (out.r (cx, cy), want.getRed(), 6) << "segment " << i;
        EXPECT_NEAR (out.g (cx, cy), want.getGreen(), 6) << "segment " << i;
        EXPECT_NEAR (out.b (cx, cy), want.getBlue(), 6) << "segment " << i;
        // The bar above the picture stays black (the 16:9 picture is shorter than its cell).
        ASSERT_GT (picture.y, cell.y + 2);
        const int barY = cell.y + 1, barX = cell.x + cell.w / 3;
        EXPECT_LT (out.r (barX, barY) + out.g (barX, barY) + out.b (barX, barY), 30) << "segment " << i;
    }
}

// Where a software rasteriser draws, a source converts its picture for the size it is shown
// at and the view draws that texel for texel: the same colours in the same places as the
// planar program gives, at that size and (drawn bilinearly) at another.
TEST_F (GlPaintTest, APictureConvertedForItsPlaceShowsWhatThePlanesShow)
{
    const int picW = 320, picH = 180, convertedW = 160, convertedH = 90;
    const Yuv colours[4] = { { 180, 90, 200 }, { 80, 170, 100 }, { 140, 128, 128 }, { 60, 200, 60 } };
    KavroChannel channel;
    channel.pictureBuffer = quarteredPicture (picW, picH, colours);
    channel.pictureWidth = picW;
    channel.pictureHeight = picH;
    channel.pixelClass = pixelclass::yuv420;
    ASSERT_TRUE (channelpipeline::makeShownPicture (channel, channelpipeline::storedPlanes (channel), convertedW, convertedH));

    view->setLayoutMode (0, false);
    juce::Array<var> cameras;
    cameras.add (camera ("S1", "G-0", 1));
    deliver (reply ("get_camera_list", "ignore", cameras));
    ASSERT_EQ (factory->created(), 1);
    auto* s = factory->source (0);
    s->setTexts ({}, {});

    // The view drawn once from the planes and once from the converted picture, each size.
    auto paint = [&] (int viewW, int viewH, bool converted) {
        gltest::Readback out;
        EXPECT_TRUE (window->run ([&] {
            JuceTexture t;
            if (converted)
            {
                t.loadShownPicture (channel.shownPicture.data(), convertedW, convertedH);
                s->textureMode = videotexturemode::packed;
                s->shownPictureWidth = convertedW;
                s->shownPictureHeight = convertedH;
                s->fullHeight = 1.0f;
                s->fullHeightProportion = 1.0f;
            }
            else
            {
                t.loadYUV (channel.pictureBuffer.data(), picW, picH, pixelclass::yuv420);
                s->textureMode = videotexturemode::yuv420;
                s->shownPictureWidth = s->shownPictureHeight = 0;
                s->fullHeight = (float) picH / (float) t.getHeight();
                s->fullHeightProportion = (float) picH / (float) t.getHeight();
            }
            s->fullWidthProportion = 1.0f;
            s->showPicture (t.getTextureID(), picW, picH);
            view->setSize (viewW, viewH);
            out = gltest::paintedFrame (window->context, *view, viewW, viewH);
            s->showPicture (0, picW, picH);
        }));
        return out;
    };

    struct Size
    {
        int w, h;
    };
    for (const Size size : { Size { convertedW, convertedH }, Size { 240, 135 } })
    {
        SCOPED_TRACE (juce::String (size.w) + "x" + juce::String (size.h));
        const auto planes = paint (size.w, size.h, false), converted = paint (size.w, size.h, true);
        ASSERT_EQ (converted.width, size.w);
        // Every pixel of each quarter but the four rows and columns along the quarters' edges,
        // where the two filters may blend their neighbours differently, and along the view's.
        // The conversion centres chroma on 128 where the program takes 127.5: a level or two.
        int compared = 0;
        for (int y = 2; y < size.h - 2; ++y)
            for (int x = 2; x < size.w - 2; ++x)
            {
                if (std::abs (2 * x + 1 - size.w) <= 8 || std::abs (2 * y + 1 - size.h) <= 8)
                    continue;
                const auto want = expectedColour (colours[(y >= size.h / 2 ? 2 : 0) + (x >= size.w / 2 ? 1 : 0)]);
                ASSERT_NEAR (converted.r (x, y), want.getRed(), 4) << x << "," << y;
                ASSERT_NEAR (converted.g (x, y), want.getGreen(), 4) << x << "," << y;
                ASSERT_NEAR (converted.b (x, y), want.getBlue(), 4) << x << "," << y;
                ASSERT_NEAR (converted.r (x, y), planes.r (x, y), 5) << x << "," << y;
                ASSERT_NEAR (converted.g (x, y), planes.g (x, y), 5) << x << "," << y;
                ASSERT_NEAR (converted.b (x, y), planes.b (x, y), 5) << x << "," << y;
                ++compared;
            }
        EXPECT_GT (compared, size.w * size.h * 3 / 4);
    }
}

TEST_F (GlPaintTest, StoppingOnTheRenderThreadFreesTheTexturesThere)
{
    view->setLayoutMode (1, false);
    juce::Array<var> cameras;
    for (int i = 0; i < 4; ++i)
        cameras.add (camera ("S1", (juce::String ("G-") + juce::String (i)).toRawUTF8(), i + 1));
    deliver (reply ("get_camera_list", "ignore", cameras));
    ASSERT_TRUE (window->run ([&] { view->updateSources(); }));
    ASSERT_TRUE (window->run ([&] { view->stopAllSources(); }));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (factory->source (i)->count ("stopStreaming"), 1);
        EXPECT_EQ (factory->source (i)->uploadsAfterRelease.load(), 1) << "segment " << i;
    }
    // Off the render thread there is no context to free them in.
    view->stopAllSources();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (factory->source (i)->uploadsAfterRelease.load(), 1);
}

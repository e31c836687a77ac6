// Video textures drawn by the GL renderer on a real context (Xvfb + Mesa): pictures are
// uploaded with the channel texture class, drawn through Graphics into a frame buffer and
// read back; colours are checked against the video-range conversion, positions against
// the placement and the fisheye lens model.
#include "GlTestHarness.h"
#include <ChannelPictureTexture.h>
#include <VideoTexture.h>
#include <VideoTextureShaders.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

using namespace juce::gl;
using gltest::Readback;

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Rgb
{
    int r, g, b;
};

// The conversion the YUV programs apply, from bytes to bytes.
Rgb expectedRgb (int y, int u, int v)
{
    const double ys = 1.1643 * (y / 255.0 - 0.0625), us = u / 255.0 - 0.5, vs = v / 255.0 - 0.5;
    auto toByte = [] (double c) { return (int) std::lround (std::clamp (c, 0.0, 1.0) * 255.0); };
    return { toByte (ys + 1.5958 * vs), toByte (ys - 0.39173 * us - 0.81290 * vs), toByte (ys + 2.017 * us) };
}

// A channel buffer: Y plane, then U and V of half width and half (4:2:0) or full (4:2:2) height.
struct PlanarPicture
{
    int width, height, mode;
    std::vector<juce::uint8> bytes;

    int chromaRows() const { return mode == videotexturemode::yuv422 ? height : height / 2; }
    juce::uint8* y (int x, int row) { return bytes.data() + row * width + x; }
    juce::uint8* u (int x, int row) { return bytes.data() + width * height + row * (width / 2) + x; }
    juce::uint8* v (int x, int row) { return u (0, 0) + (width / 2) * chromaRows() + row * (width / 2) + x; }
};

PlanarPicture makePlanar (int w, int h, int mode, const std::function<int (int, int)>& yAt,
                          const std::function<int (int, int)>& uAt, const std::function<int (int, int)>& vAt)
{
    PlanarPicture p { w, h, mode, {} };
    p.bytes.resize ((size_t) (w * h + 2 * (w / 2) * p.chromaRows()));
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            *p.y (x, row) = (juce::uint8) yAt (x, row);
    // Chroma functions get coordinates in picture pixels of the chroma sample's top-left.
    const int rowStep = mode == videotexturemode::yuv422 ? 1 : 2;
    for (int row = 0; row < p.chromaRows(); ++row)
        for (int x = 0; x < w / 2; ++x)
        {
            *p.u (x, row) = (juce::uint8) uAt (x * 2, row * rowStep);
            *p.v (x, row) = (juce::uint8) vAt (x * 2, row * rowStep);
        }
    return p;
}

VideoTextureInfo planarInfo (JuceTexture& texture, const PlanarPicture& p)
{
    VideoTextureInfo info;
    info.textureId = (std::uint32_t) texture.getTextureID();
    info.width = p.width;
    info.height = p.height;
    info.yuvMode = p.mode;
    info.imgHeight = (float) p.height / (float) texture.getHeight();
    info.fullWidthProportion = (float) p.width / (float) texture.getWidth();
    info.fullHeightProportion = (float) p.height / (float) texture.getHeight();
    return info;
}

class VideoTextureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        atoms = gltest::internWindowManagerAtoms();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        window = std::make_unique<gltest::GlWindow>();
        rendering = window->run ([] {});
    }

    static void TearDownTestSuite()
    {
        window.reset();
        gui.reset();
        atoms.reset();
    }

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no DISPLAY: video textures need an X server (CI runs Xvfb)";
        // The display is there: a context that does not render is a fault, not a missing machine part.
        ASSERT_TRUE (rendering) << "the GL context did not render within 10 s on this display";
    }

    // Clears a frame buffer to opaque black, paints into it through the GL renderer and
    // reads it back, all on the render thread.
    static Readback paintOnGl (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                               const std::function<void()>& upload = {}, const std::function<void()>& release = {})
    {
        Readback out;
        const bool ran = window->run ([&] {
            if (upload)
                upload();
            out = gltest::paintedFrame (window->context, w, h, paint);
            if (release)
                release();
        });
        EXPECT_TRUE (ran);
        return out;
    }

    static Readback drawPlanar (const PlanarPicture& p, int fbW, int fbH,
                                const std::function<void (juce::Graphics&, const VideoTextureInfo&)>& paint)
    {
        std::unique_ptr<JuceTexture> texture;
        VideoTextureInfo info;
        return paintOnGl (
            fbW, fbH, [&] (juce::Graphics& g) { paint (g, info); },
            [&] {
                texture = std::make_unique<JuceTexture>();
                texture->loadYUV (p.bytes.data(), p.width, p.height, p.mode);
                info = planarInfo (*texture, p);
            },
            [&] { texture.reset(); });
    }

    static inline std::shared_ptr<void> atoms;
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    static inline std::unique_ptr<gltest::GlWindow> window;
    static inline bool rendering = false;
};

void expectColour (const Readback& px, int x, int y, Rgb want, int tolerance, const std::string& what)
{
    EXPECT_NEAR (px.r (x, y), want.r, tolerance) << what << " red at " << x << "," << y;
    EXPECT_NEAR (px.g (x, y), want.g, tolerance) << what << " green at " << x << "," << y;
    EXPECT_NEAR (px.b (x, y), want.b, tolerance) << what << " blue at " << x << "," << y;
}

// Quadrants of distinct luma, chroma split left/right (U) and top/bottom (V).
const int quadrantY[2][2] = { { 200, 60 }, { 120, 30 } };   // [bottom][right]
int quadY (int x, int y, int w, int h) { return quadrantY[y >= h / 2][x >= w / 2]; }
int quadU (int x, int w) { return x >= w / 2 ? 160 : 90; }
int quadV (int y, int h) { return y >= h / 2 ? 70 : 200; }
}

TEST_F (VideoTextureTest, ProgramsCompileAndLinkWithEveryUniform)
{
    struct Program
    {
        const char* name;
        const char* vertex;
        const char* fragment;
        std::vector<const char*> uniforms;
    };
    const std::vector<Program> programs {
        { "YUV", videotexture::yuvVertexShader, videotexture::yuvFragmentShader,
          { "imageTexture", "digitalZ", "matrix", "imageLimits", "yuvMode", "imgHeight", "screenBounds" } },
        { "packed", videotexture::packedVertexShader, videotexture::packedFragmentShader,
          { "imageTexture", "digitalZ", "matrix", "imageLimits", "screenBounds" } },
        { "fisheye", videotexture::fisheyeVertexShader, videotexture::fisheyeFragmentShader,
          { "imageTexture", "matrix", "imageLimits", "uPtz", "uFisheye", "uMap", "yuvMode", "imgHeight", "screenBounds" } },
    };
    for (const auto& p : programs)
    {
        juce::String error;
        std::vector<int> locations;
        ASSERT_TRUE (window->run ([&] {
            juce::OpenGLShaderProgram program (window->context);
            if (! program.addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (p.vertex))
                || ! program.addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (p.fragment))
                || ! program.link())
                error = program.getLastError();
            else
                for (auto* u : p.uniforms)
                    locations.push_back (program.getUniformIDFromName (u));
        }));
        EXPECT_TRUE (error.isEmpty()) << p.name << ": " << error;
        for (size_t i = 0; i < locations.size(); ++i)
            EXPECT_GE (locations[i], 0) << p.name << " lacks uniform " << p.uniforms[i];
    }
}

TEST_F (VideoTextureTest, PlanarPicturesShowTheirColoursInPlace)
{
    // 32 x 16 pictures stretched over 64 x 32: each quadrant's centre shows its conversion.
    for (int mode : { videotexturemode::yuv420, videotexturemode::yuv422 })
    {
        const int w = 32, h = 16;
        auto p = makePlanar (
            w, h, mode, [&] (int x, int y) { return quadY (x, y, w, h); }, [&] (int x, int) { return quadU (x, w); },
            [&] (int, int y) { return quadV (y, h); });
        const auto px = drawPlanar (p, 64, 32, [&] (juce::Graphics& g, const VideoTextureInfo& info) {
            drawVideoTexture (g, info, 0, 0, 64, 32, juce::RectanglePlacement::stretchToFit);
        });
        ASSERT_EQ (px.width, 64);
        const std::string what = mode == videotexturemode::yuv420 ? "4:2:0" : "4:2:2";
        for (int by = 0; by < 2; ++by)
            for (int rx = 0; rx < 2; ++rx)
            {
                const int sx = 16 + 32 * rx, sy = 8 + 16 * by;
                expectColour (px, sx, sy, expectedRgb (quadrantY[by][rx], rx ? 160 : 90, by ? 70 : 200), 3, what);
            }
    }
}

TEST_F (VideoTextureTest, MidGreyComesOutAtTheVideoRangeLevel)
{
    auto p = makePlanar (
        16, 16, videotexturemode::yuv420, [] (int, int) { return 128; }, [] (int, int) { return 128; },
        [] (int, int) { return 128; });
    const auto px = drawPlanar (p, 16, 16, [] (juce::Graphics& g, const VideoTextureInfo& info) {
        drawVideoTexture (g, info, 0, 0, 16, 16, juce::RectanglePlacement::stretchToFit);
    });
    // 1.1643 x (128/255 - 0.0625) = 0.5117 of full scale on all three channels.
    for (auto c : { px.r (8, 8), px.g (8, 8), px.b (8, 8) })
        EXPECT_NEAR (c, 130, 2);
}

TEST_F (VideoTextureTest, DigitalZoomMagnifiesAboutTheTopLeftAndPansInPictureShares)
{
    // Luma quadrants only (neutral chroma), 32 x 16 drawn over 64 x 32.
    const int w = 32, h = 16;
    auto p = makePlanar (
        w, h, videotexturemode::yuv420, [&] (int x, int y) { return quadY (x, y, w, h); }, [] (int, int) { return 128; },
        [] (int, int) { return 128; });
    struct Case
    {
        float zoom, panX, panY;
        int sampleX, sampleY;   // in the 64 x 32 target, away from quadrant and plane edges
        int quadBottom, quadRight;
    };
    const Case cases[] = {
        { 1.0f, 0.5f, 0.5f, 48, 24, 1, 1 },   // zoom 1 ignores the pan
        { 0.5f, 0.5f, 0.0f, 16, 8, 0, 0 },    // as does a zoom below 1
        { 2.0f, 0.0f, 0.0f, 40, 20, 0, 0 },   // the whole target shows the picture's top-left quarter
        { 2.0f, 0.5f, 0.5f, 8, 4, 1, 1 },
        { 2.0f, 0.5f, 0.0f, 8, 8, 0, 1 },     // half a picture to the right
        { 2.0f, 0.0f, 0.5f, 8, 4, 1, 0 },     // half a picture down
    };
    for (const auto& c : cases)
    {
        const auto px = drawPlanar (p, 64, 32, [&] (juce::Graphics& g, const VideoTextureInfo& base) {
            auto info = base;
            info.digitalZoom = c.zoom;
            info.digitalPanX = c.panX;
            info.digitalPanY = c.panY;
            drawVideoTexture (g, info, 0, 0, 64, 32, juce::RectanglePlacement::stretchToFit);
        });
        expectColour (px, c.sampleX, c.sampleY, expectedRgb (quadrantY[c.quadBottom][c.quadRight], 128, 128), 3,
                      "zoom " + std::to_string (c.zoom) + " pan " + std::to_string (c.panX) + "," + std::to_string (c.panY));
    }
}

TEST_F (VideoTextureTest, PackedPicturesAreReadFlippedWithTheirOwnColours)
{
    // 4 x 4 BGRA bytes: rows 0-1 red, rows 2-3 blue. Packed textures are read with 1 - y,
    // so the buffer's first rows land at the bottom of the drawn area.
    std::vector<juce::uint8> bytes;
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x)
        {
            const bool red = row < 2;
            bytes.insert (bytes.end(), { (juce::uint8) (red ? 0 : 255), 0, (juce::uint8) (red ? 255 : 0), 255 });
        }
    std::unique_ptr<JuceTexture> texture;
    VideoTextureInfo info;
    const auto px = paintOnGl (
        16, 16, [&] (juce::Graphics& g) { drawVideoTexture (g, info, 0, 0, 16, 16, juce::RectanglePlacement::stretchToFit); },
        [&] {
            texture = std::make_unique<JuceTexture>();
            texture->loadARGB (bytes.data(), 4, 4);
            info.textureId = (std::uint32_t) texture->getTextureID();
            info.width = info.height = 4;
            info.yuvMode = videotexturemode::packed;
        },
        [&] { texture.reset(); });
    expectColour (px, 8, 2, { 0, 0, 255 }, 2, "top");
    expectColour (px, 8, 13, { 255, 0, 0 }, 2, "bottom");
}

TEST_F (VideoTextureTest, QuadPlacementClippingAndEarlierFills)
{
    const int w = 16, h = 16;
    auto p = makePlanar (
        w, h, videotexturemode::yuv420, [] (int, int) { return 235; }, [] (int, int) { return 128; },
        [] (int, int) { return 128; });
    const Rgb white = expectedRgb (235, 128, 128);
    const Rgb black { 0, 0, 0 };

    // Truncation: a picture placed at x = 10.9 covers pixel 10 but not 9.
    auto px = drawPlanar (p, 64, 32, [] (juce::Graphics& g, const VideoTextureInfo& info) {
        g.addTransform (juce::AffineTransform::translation (0.9f, 0.0f));
        drawVideoTexture (g, info, 10, 0, 16, 16, juce::RectanglePlacement::stretchToFit);
    });
    expectColour (px, 10, 8, white, 3, "truncated start");
    expectColour (px, 9, 8, black, 0, "left of the quad");

    // A picture partly outside the target keeps its mapping: only the visible part shows.
    px = drawPlanar (p, 64, 32, [] (juce::Graphics& g, const VideoTextureInfo& info) {
        drawVideoTexture (g, info, -8, 0, 16, 16, juce::RectanglePlacement::stretchToFit);
    });
    expectColour (px, 0, 8, white, 3, "partly outside");
    expectColour (px, 7, 8, white, 3, "partly outside");
    expectColour (px, 8, 8, black, 0, "beyond its right edge");

    // Nothing is drawn for an empty rectangle, a transparent colour or an empty clip.
    const std::function<void (juce::Graphics&, const VideoTextureInfo&)> nothing[] = {
        [] (juce::Graphics& g, const VideoTextureInfo& info) {
            drawVideoTexture (g, info, 0, 0, 0, 16, juce::RectanglePlacement::stretchToFit);
        },
        [] (juce::Graphics& g, const VideoTextureInfo& info) {
            g.setColour (juce::Colours::transparentBlack);
            drawVideoTexture (g, info, 0, 0, 16, 16, juce::RectanglePlacement::stretchToFit);
        },
        [] (juce::Graphics& g, const VideoTextureInfo& info) {
            g.reduceClipRegion (40, 0, 8, 8);
            g.excludeClipRegion ({ 40, 0, 8, 8 });
            drawVideoTexture (g, info, 0, 0, 16, 16, juce::RectanglePlacement::stretchToFit);
        },
    };
    for (size_t i = 0; i < std::size (nothing); ++i)
    {
        px = drawPlanar (p, 64, 32, nothing[i]);
        expectColour (px, 8, 8, black, 0, "case " + std::to_string (i) + " draws nothing");
    }

    // Fills before and after the picture keep their own shader.
    px = drawPlanar (p, 64, 32, [] (juce::Graphics& g, const VideoTextureInfo& info) {
        g.setColour (juce::Colours::red);
        g.fillRect (40, 0, 8, 8);
        drawVideoTexture (g, info, 0, 0, 16, 16, juce::RectanglePlacement::stretchToFit);
        g.setColour (juce::Colour (0xff00ff00));
        g.fillRect (40, 16, 8, 8);
    });
    expectColour (px, 44, 4, { 255, 0, 0 }, 0, "fill before");
    expectColour (px, 8, 8, white, 3, "picture");
    expectColour (px, 44, 20, { 0, 255, 0 }, 0, "fill after");
}

TEST (VideoTextureSoftware, ImageSnapshotsAcceptTheCallAndStayUnchanged)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Image image (juce::Image::ARGB, 16, 16, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colours::blue);
    {
        juce::Graphics g (image);
        VideoTextureInfo info;
        info.textureId = 1;
        info.width = info.height = 16;
        info.yuvMode = videotexturemode::yuv420;
        drawVideoTexture (g, info, 0, 0, 16, 16, juce::RectanglePlacement::stretchToFit);
    }
    for (auto [x, y] : { std::pair { 0, 0 }, { 8, 8 }, { 15, 15 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colours::blue);
}

namespace
{
// Where a dewarped map pixel looks in the picture for the view straight along the lens
// axis (pan 0, tilt pi/2) without the around mode: an equidistant lens puts the ray at
// angle theta from the axis at radius R·2θ/π, in the direction of the map offset.
juce::Point<double> axialView (double mapX, double mapY, int mapW, int mapH, int picW, int picH, double zoom, double lensRatio)
{
    const double s = 1024.0 * picW * zoom / (mapW * 1920.0);
    const double qx = (mapX - mapW / 2.0) * s, qy = (mapY - mapH / 2.0) * s;
    const double rs = std::min (picW, picH) * lensRatio / 2.0;
    const double rho = std::hypot (qx, qy);
    const double k = rho == 0.0 ? 0.0 : rs * (2.0 / pi) * std::atan (rho / rs) / rho;
    return { picW / 2.0 + qx * k, picH / 2.0 + qy * k };
}
}

TEST_F (VideoTextureTest, FisheyeFollowsTheLensModel)
{
    // Luma rising one step per picture column: the level names the picture column that a
    // map pixel samples. V differs from U so a wrong chroma layout shows. Both layouts.
    const int picW = 256, picH = 256, mapW = 128, mapH = 128;
    struct Case
    {
        float zoom, lensRatio;
        int mapX, mapY;
    };
    const Case cases[] = { { 1.0f, 1.0f, 96, 63 }, { 1.0f, 1.0f, 20, 63 }, { 2.0f, 1.0f, 96, 63 },
                           { 1.0f, 0.8f, 110, 40 }, { 1.5f, 1.0f, 64, 100 } };
    for (int mode : { videotexturemode::yuv420, videotexturemode::yuv422 })
    {
        auto p = makePlanar (
            picW, picH, mode, [] (int x, int) { return x; }, [] (int, int) { return 128; }, [] (int, int) { return 170; });
        for (const auto& c : cases)
        {
            const auto px = drawPlanar (p, mapW, mapH, [&] (juce::Graphics& g, const VideoTextureInfo& base) {
                auto info = base;
                info.fisheye = true;
                info.mapWidth = mapW;
                info.mapHeight = mapH;
                info.lensRatio = c.lensRatio;
                info.fisheyeZoom = c.zoom;
                info.panH = 0.0f;
                info.panV = (float) (pi / 2);
                drawVideoTexture (g, info, 0, 0, mapW, mapH, juce::RectanglePlacement::stretchToFit);
            });
            const auto at = axialView (c.mapX + 0.5, c.mapY + 0.5, mapW, mapH, picW, picH, c.zoom, c.lensRatio);
            // Linear filtering between texels whose value is their column: x - 0.5.
            const int luma = (int) std::lround (at.x - 0.5);
            const auto want = expectedRgb (luma, 128, 170);
            EXPECT_NEAR (px.r (c.mapX, c.mapY), want.r, 3) << "layout " << mode << " red";
            EXPECT_NEAR (px.g (c.mapX, c.mapY), want.g, 3)
                << "layout " << mode << " zoom " << c.zoom << " lens " << c.lensRatio << " map " << c.mapX << ","
                << c.mapY << " -> picture x " << at.x;
        }
    }
}

TEST_F (VideoTextureTest, FisheyeModesTurnAndMirrorTheView)
{
    const int picW = 256, picH = 256, mapW = 128, mapH = 128;
    const int lumaOf[2][2] = { { 40, 100 }, { 160, 220 } };   // [bottom][right] of the picture
    auto p = makePlanar (
        picW, picH, videotexturemode::yuv420, [&] (int x, int y) { return lumaOf[y >= picH / 2][x >= picW / 2]; },
        [] (int, int) { return 128; }, [] (int, int) { return 128; });
    // Which picture quadrant each map quadrant shows, as "bottom,right" pairs in the order
    // map top-left, top-right, bottom-left, bottom-right.
    struct Case
    {
        int mode;
        int lensX, lensY;
        int shows[4][2];
    };
    const Case cases[] = {
        { 0, 0, 0, { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } } },   // plain: straight through
        { 2, 0, 0, { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } } },   // flip alone changes nothing
        { 1, 0, 0, { { 1, 0 }, { 0, 0 }, { 1, 1 }, { 0, 1 } } },   // around: no rotation by the pan
        { 3, 0, 0, { { 0, 1 }, { 1, 1 }, { 0, 0 }, { 1, 0 } } },   // around and flip: mirrored through the centre
    };
    const int samples[4][2] = { { 32, 32 }, { 96, 32 }, { 32, 96 }, { 96, 96 } };
    auto draw = [&] (int mode, int lensX, int lensY) {
        return drawPlanar (p, mapW, mapH, [&] (juce::Graphics& g, const VideoTextureInfo& base) {
            auto info = base;
            info.fisheye = true;
            info.mapWidth = mapW;
            info.mapHeight = mapH;
            info.fisheyeMode = mode;
            info.lensCentreX = lensX;
            info.lensCentreY = lensY;
            info.panV = (float) (pi / 2);
            drawVideoTexture (g, info, 0, 0, mapW, mapH, juce::RectanglePlacement::stretchToFit);
        });
    };
    for (const auto& c : cases)
    {
        const auto px = draw (c.mode, c.lensX, c.lensY);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (px.g (samples[i][0], samples[i][1]), expectedRgb (lumaOf[c.shows[i][0]][c.shows[i][1]], 128, 128).g, 3)
                << "mode " << c.mode << " map quadrant " << i;
    }
    // The lens centre moved a quarter picture right and down: the map centre looks there.
    const auto px = draw (0, 2500, 2500);
    EXPECT_NEAR (px.g (64, 64), expectedRgb (lumaOf[1][1], 128, 128).g, 3);
}

namespace
{
// A component painted by its attached OpenGLContext, drawing a channel texture in paint()
// the way a video tile does, and reading the component buffer back right after the draw.
class PaintingComponent : public juce::Component, public juce::OpenGLRenderer
{
public:
    PaintingComponent()
    {
        setSize (64, 32);
        context.setRenderer (this);
        context.setContinuousRepainting (false);
        context.attachTo (*this);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }
    ~PaintingComponent() override { context.detach(); }

    void newOpenGLContextCreated() override
    {
        // Top half white, bottom half black, neutral chroma.
        auto p = makePlanar (
            16, 16, videotexturemode::yuv420, [] (int, int y) { return y < 8 ? 235 : 16; }, [] (int, int) { return 128; },
            [] (int, int) { return 128; });
        texture = std::make_unique<JuceTexture>();
        texture->loadYUV (p.bytes.data(), p.width, p.height, p.mode);
        info = planarInfo (*texture, p);
    }
    void renderOpenGL() override {}
    void openGLContextClosing() override { texture.reset(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        if (texture == nullptr)
            return;
        drawVideoTexture (g, info, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::stretchToFit);
        const int h = (int) std::lround (getHeight() * context.getRenderingScale());
        unsigned char top[4] = {}, bottom[4] = {};
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (8, h - 1 - 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
        glReadPixels (8, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
        topGreen = top[1];
        bottomGreen = bottom[1];
        painted = true;
    }

    juce::OpenGLContext context;
    std::unique_ptr<JuceTexture> texture;
    VideoTextureInfo info;
    std::atomic<bool> painted { false };
    std::atomic<int> topGreen { -1 }, bottomGreen { -1 };
};
}

TEST (VideoTexturePaint, ComponentPaintDrawsTheTextureThroughTheContextRenderer)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no DISPLAY: video textures need an X server (CI runs Xvfb)";
    auto atoms = gltest::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    PaintingComponent c;
    // A paint need not cover the whole component buffer (a loaded display can hand out a
    // partial one), so paint again until the picture is read back in place or time runs out.
    const auto inPlace = [&c] { return std::abs (c.topGreen.load() - expectedRgb (235, 128, 128).g) <= 3
                                       && std::abs (c.bottomGreen.load() - expectedRgb (16, 128, 128).g) <= 3; };
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! (c.painted && inPlace()) && juce::Time::getMillisecondCounter() < deadline)
    {
        c.repaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    ASSERT_TRUE (c.painted) << "the GL context did not paint within 10 s on this display";
    EXPECT_NEAR (c.topGreen.load(), expectedRgb (235, 128, 128).g, 3) << "picture's top at the component's top";
    EXPECT_NEAR (c.bottomGreen.load(), expectedRgb (16, 128, 128).g, 3);
}

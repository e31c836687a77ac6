// The video view painting real video textures on a GL context (Xvfb + Mesa): each segment's
// picture goes through the renderer's YUV program into its fitted rectangle, and the letter-box
// bars stay black.
#include "GlTestHarness.h"
#include "TileTestSupport.h"
#include <ChannelPicture.h>
#include <ChannelPictureTexture.h>
#include <VideoTexture.h>
#include <cstdlib>
#if BT_TILE_GL_REPLAY
 #include <ReplayFixtures.h>
 #include <ReplayObject.h>
 #include <TestSupport.h>
#endif

using namespace tiletest;
using juce::var;

namespace
{
// One colour as plane bytes, 0 to 255 each. The picture builders fill their planes from it and
// expectedColour turns the same value into the screen colour to look for, so input and expectation
// come from a single entry.
struct Yuv
{
    int y, u, v;
};

// The conversion the YUV program applies (video range), bytes to bytes.
juce::Colour expectedColour (Yuv c)
{
    // Luma loses its offset of 0.0625 and is stretched by 1.1643, while chroma is centred on 0.5,
    // which is byte 127.5. For { 180, 90, 200 } this gives ys = 0.749, us = -0.147 and vs = 0.284,
    // and the result is red 255, green 147, blue 115.
    const double ys = 1.1643 * (c.y / 255.0 - 0.0625), us = c.u / 255.0 - 0.5, vs = c.v / 255.0 - 0.5;
    // The clamp has to come before the cast: red in the example above is 1.203, which would round
    // to 307 and wrap to 51 as a byte.
    auto toByte = [] (double v) { return (juce::uint8) std::lround (std::clamp (v, 0.0, 1.0) * 255.0); };
    return juce::Colour (toByte (ys + 1.5958 * vs), toByte (ys - 0.39173 * us - 0.81290 * vs), toByte (ys + 2.017 * us));
}

// One uniform 4:2:0 picture: Y plane, then U and V planes of half width and height.
std::vector<juce::uint8> planarPicture (int w, int h, Yuv c)
{
    // Width and height must be even, since the halves are integer divisions. A 64 x 36 picture
    // takes 2304 luma bytes and two planes of 32 x 18 = 576, 3456 in all.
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
    // Gives the index into c for a position in a plane of pw x ph. The plane's own size is passed
    // in, so luma and chroma split at the same place: in a 320 x 180 picture, luma (200, 100) and
    // its chroma sample (100, 50) in 160 x 90 both give 3.
    auto quarter = [&] (int x, int y, int pw, int ph) { return (y >= ph / 2 ? 2 : 0) + (x >= pw / 2 ? 1 : 0); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bytes[(size_t) (y * w + x)] = (juce::uint8) c[quarter (x, y, w, h)].y;
    // The planes lie back to back without row padding, so U starts right after w * h luma bytes
    // and V right after U.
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

// Fixture that keeps one window and its GL context for the whole suite. Tests hand GL work to
// window->run and read the results it wrote through captured references once it returns; textures
// must be created and freed inside such jobs.
class GlPaintTest : public ViewTest
{
protected:
    // This hides the base class's static function of the same name, so the base version has to be
    // called by hand, here and in TearDownTestSuite. Without a display it returns early, leaving
    // the window null and rendering false.
    static void SetUpTestSuite()
    {
        ViewTest::SetUpTestSuite();
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        atoms = gltest::internWindowManagerAtoms();
        window = std::make_unique<gltest::GlWindow>();
        // An empty job is enough to learn whether the render thread runs at all; SetUp turns the
        // answer into a failure for each test.
        rendering = window->run ([] {});
    }

    static void TearDownTestSuite()
    {
        // Taken down in reverse order of creation: the window goes while the atoms are still held.
        // Both resets do nothing when no display was found.
        window.reset();
        atoms.reset();
        ViewTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        // No display skips the test, while a display on which nothing renders fails it. Both
        // macros return from here, so the base SetUp and the test body are not run in either case.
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
    // Four colours far enough apart that a segment drawing its neighbour's texture fails the
    // check: they come out near (255, 147, 115), (31, 80, 160), (145, 144, 145) and (0, 78, 198).
    const Yuv colours[] = { { 180, 90, 200 }, { 80, 170, 100 }, { 140, 128, 128 }, { 60, 200, 60 } };

    view->setLayoutMode (1, false);
    juce::Array<var> cameras;
    for (int i = 0; i < 4; ++i)
        cameras.add (camera ("S1", (juce::String ("G-") + juce::String (i)).toRawUTF8(), i + 1));
    deliver (reply ("get_camera_list", "ignore", cameras));
    // The loop in the render job indexes the sources 0 to 3, so it must not start unless the reply
    // has created all four.
    ASSERT_EQ (factory->created(), 4);

    // Declared outside the job so that the textures outlive the loop that makes them: the sources
    // hold only texture ids, which must stay valid until the frame is painted.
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
            // The share of the texture that the picture covers, as a texture may be larger than
            // its picture. If 36 rows sat in a texture 64 high, the height share would be 36 / 64
            // = 0.5625.
            s->fullWidthProportion = (float) picW / (float) t->getWidth();
            s->fullHeightProportion = (float) picH / (float) t->getHeight();
            s->showPicture (t->getTextureID(), picW, picH);
            textures.push_back (std::move (t));
        }
        view->setSize (w, h);
        out = gltest::paintedFrame (window->context, *view, w, h);
        // Freed before the job ends, while the GL context is still there; left to the vector's
        // destructor, they would be deleted on the test's thread.
        textures.clear();
    }));

    for (int i = 0; i < 4; ++i)
    {
        const auto cell = tile::segmentCell (1, w, h, i);
        const auto picture = tile::fitPicture (cell, (double) picW / (double) picH);
        const auto want = expectedColour (colours[i]);
        // The middle of the fitted picture is sampled, away from its edges, where filtering could
        // mix in the black bar.
        const int cx = picture.x + picture.w / 2, cy = picture.y + picture.h / 2;
        EXPECT_NEAR (out.r (cx, cy), want.getRed(), 6) << "segment " << i;
        EXPECT_NEAR (out.g (cx, cy), want.getGreen(), 6) << "segment " << i;
        EXPECT_NEAR (out.b (cx, cy), want.getBlue(), 6) << "segment " << i;
        // The bar above the picture stays black (the 16:9 picture is shorter than its cell).
        ASSERT_GT (picture.y, cell.y + 2);
        // One row below the cell's top edge, which the assertion above has shown to lie inside the
        // bar. The three channels together may reach 29 of 765, so nearly black passes.
        const int barY = cell.y + 1, barX = cell.x + cell.w / 3;
        EXPECT_LT (out.r (barX, barY) + out.g (barX, barY) + out.b (barX, barY), 30) << "segment " << i;
    }
}

// Where a software rasteriser draws, a source converts its picture for the size it is shown
// at and the view draws that texel for texel: the same colours in the same places as the
// planar program gives, at that size and (drawn bilinearly) at another.
TEST_F (GlPaintTest, APictureConvertedForItsPlaceShowsWhatThePlanesShow)
{
    // The converted size is exactly half the picture in both directions, so the quarter edges fall
    // on whole pixels in both.
    const int picW = 320, picH = 180, convertedW = 160, convertedH = 90;
    const Yuv colours[4] = { { 180, 90, 200 }, { 80, 170, 100 }, { 140, 128, 128 }, { 60, 200, 60 } };
    KavroChannel channel;
    channel.pictureBuffer = quarteredPicture (picW, picH, colours);
    channel.pictureWidth = picW;
    channel.pictureHeight = picH;
    channel.pixelClass = pixelclass::yuv420;
    // Fills channel.shownPicture from the stored planes at the converted size; the packed branch
    // of paint below uploads those bytes.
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
        // The lambda returns a value, so it can only use EXPECT macros; an ASSERT needs a function
        // returning void.
        gltest::Readback out;
        EXPECT_TRUE (window->run ([&] {
            // Lives only for this job, so its destructor runs on the render thread. That is why
            // the source is given texture id 0 after the painting: it would otherwise keep the id
            // of a deleted texture.
            JuceTexture t;
            if (converted)
            {
                t.loadShownPicture (channel.shownPicture.data(), convertedW, convertedH);
                s->textureMode = videotexturemode::packed;
                // The same source serves all four paints, so each branch sets every field that the
                // other one changes. Leaving out the zeros in the planes branch would carry the
                // converted size over into the next planar paint.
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
            // The original picture size is given in both cases, even when the texture holds 160 x
            // 90, so the two paints start from the same picture dimensions.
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
    // Both sizes are 16:9 like the picture, so it can fill the view without bars. The first
    // matches the converted picture pixel for pixel, the second enlarges it 1.5 times.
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
                // Twice the distance from the pixel's centre to the middle line, which keeps the
                // sum in integers. At width 160 it skips columns 76 to 83, four on each side; at
                // the odd height 135 it skips rows 63 to 71, nine around row 67.
                if (std::abs (2 * x + 1 - size.w) <= 8 || std::abs (2 * y + 1 - size.h) <= 8)
                    continue;
                // For height 135 the division rounds down to 67, which does no harm because that
                // row lies in the skipped band.
                const auto want = expectedColour (colours[(y >= size.h / 2 ? 2 : 0) + (x >= size.w / 2 ? 1 : 0)]);
                ASSERT_NEAR (converted.r (x, y), want.getRed(), 4) << x << "," << y;
                ASSERT_NEAR (converted.g (x, y), want.getGreen(), 4) << x << "," << y;
                ASSERT_NEAR (converted.b (x, y), want.getBlue(), 4) << x << "," << y;
                ASSERT_NEAR (converted.r (x, y), planes.r (x, y), 5) << x << "," << y;
                ASSERT_NEAR (converted.g (x, y), planes.g (x, y), 5) << x << "," << y;
                ASSERT_NEAR (converted.b (x, y), planes.b (x, y), 5) << x << "," << y;
                ++compared;
            }
        // Guards against a loop that skips too much and passes on few pixels. At 160 x 90 it
        // compares 148 * 78 = 11544 pixels against a floor of 10800, at 240 x 135 228 * 122 =
        // 27816 against 24300.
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
    // A job of its own after the update, so the sources are stopped in a later pass of the render
    // thread than the one that updated them.
    ASSERT_TRUE (window->run ([&] { view->stopAllSources(); }));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (factory->source (i)->count ("stopStreaming"), 1);
        EXPECT_EQ (factory->source (i)->uploadsAfterRelease.load(), 1) << "segment " << i;
    }
    // Off the render thread there is no context to free them in.
    view->stopAllSources();
    // The count must still be 1 after the second stop, which was called from the test's own
    // thread.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (factory->source (i)->uploadsAfterRelease.load(), 1);
}

#if BT_TILE_GL_REPLAY
// A recording replayed in a tile of its own, from partition files written by the recorder's
// writer: the operator's wheel and held direction keys reach the replay source, and what the
// tile then draws carries the source's zoom and fisheye view.
TEST_F (GlPaintTest, TheWheelAndTheKeysZoomARecordingAndTurnItsFisheyeView)
{
    using namespace replayfixtures;
    const uint32_t start = utc (2026, 3, 1, 12, 0, 0);
    const auto pictures = encodeVideo (AV_CODEC_ID_MJPEG, 320, 240, 3);
    // Writes one recording and returns the paths of its files. An empty lens leaves out the camera
    // description, which makes the plain recording; name keeps the two recordings apart within the
    // shared directory.
    auto recording = [&] (const testsupport::TempDir& dir, const char* name, const std::string& lens) {
        std::vector<RecordToWrite> records;
        if (! lens.empty())
        {
            // The camera description a recorder writes among the pictures.
            PictureSpec spec;
            spec.frameType = 9;
            spec.time = start;
            const std::string xml = "<info><cameraList><camera><id>1</id><lens>" + lens + "</lens></camera></cameraList></info>";
            records.push_back ({ pictureRecord (spec, Bytes (xml.begin(), xml.end())), start, 0, 12 });
        }
        // The three pictures share the start second and differ in their offsets of 0, 100 and 200.
        for (int i = 0; i < 3; ++i)
            records.push_back (pictureToWrite (0, start, (uint32_t) i * 100, pictures[(size_t) i].data, 1, 0, 320, 240));
        juce::Array<var> files;
        for (const auto& f : writePartition (dir / name, records))
            files.add (juce::String (f.string()));
        return files;
    };

    struct Shown
    {
        VideoTextureInfo info;
        gltest::Readback frame;
    };
    auto play = [&] (StreamVideo& tile, const juce::Array<var>& files) -> ReplayObject* {
        // The selection has to come first: it makes the tile send the request whose pid the reply
        // below must carry. The files in that reply are what the replay source plays.
        tile.actionListenerCallback (json (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" },
                                                     { "action", "cameraSelect" }, { "site_id", "R" }, { "alias_camera_num", 1 } })));
        tile.actionListenerCallback (json (reply ("get_camera", lastRequestPid(), array ({ camera ("R", "r1", 1) }),
                                                  { { "site_id", "R" }, { "servtype", 1 }, { "files", var (files) } })));
        auto* replay = dynamic_cast<ReplayObject*> (tile.getSegmentSource (0));
        // Only an EXPECT is possible in a lambda that returns a value, so a null result is passed
        // back and the callers assert on it before using it.
        EXPECT_NE (replay, nullptr);
        if (replay != nullptr)
        {
            // Waits until the replay has stopped and has a picture width, so the first draw has
            // something to show.
            EXPECT_TRUE (pumpUntil ([&] { return replay->getMode() == ReplayObject::modeStopped && replay->getWidth (1) > 0; }));
        }
        return replay;
    };
    // One frame of the tile's render thread: the sources' new pictures and moves, then the paint.
    auto draw = [&] (StreamVideo& tile) {
        Shown shown;
        EXPECT_TRUE (window->run ([&] {
            // The drawer notes what the tile asks for and still draws it, so one pass yields both
            // the values and the pixels. It writes to this call's shown, so a tile must be painted
            // through draw, which installs a fresh drawer each time.
            tile.setTextureDrawer ([&shown] (juce::Graphics& g, const VideoTextureInfo& info, juce::Rectangle<int> r) {
                shown.info = info;
                drawVideoTexture (g, info, r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::RectanglePlacement::stretchToFit);
            });
            // Must precede the paint, or the frame would show the state from before the latest
            // picture or move.
            tile.updateSources();
            shown.frame = gltest::paintedFrame (window->context, tile, 320, 240);
        }));
        return shown;
    };
    auto wheel = [] (StreamVideo& tile, float deltaY) {
        const juce::Point<float> at (160.0f, 120.0f);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure, 0.0f,
                                  0.0f, 0.0f, 0.0f, &tile, &tile, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        tile.mouseWheelMove (e, details);
    };
    // Counts changed samples on a grid of every fourth pixel, 80 x 60 = 4800 for these frames. A
    // sample counts when red and green together move by more than 24; blue is not looked at. The
    // second frame must be at least as large as the first.
    auto differs = [] (const gltest::Readback& a, const gltest::Readback& b) {
        int changed = 0;
        for (int y = 0; y < a.height; y += 4)
            for (int x = 0; x < a.width; x += 4)
                changed += std::abs (a.r (x, y) - b.r (x, y)) + std::abs (a.g (x, y) - b.g (x, y)) > 24 ? 1 : 0;
        return changed;
    };

    testsupport::TempDir dir ("gl-replay");
    {
        SCOPED_TRACE ("a plain recording");
        factory = nullptr;   // the view's own sources: a real replay
        auto tile = makeView ("PLAIN");
        tile->setSize (320, 240);
        auto* replay = play (*tile, recording (dir, "plain", {}));
        ASSERT_NE (replay, nullptr);
        const auto before = draw (*tile);
        EXPECT_FLOAT_EQ (before.info.digitalZoom, 1.0f);

        wheel (*tile, 0.5f);
        EXPECT_NEAR (replay->getDigitalZoom (1, 0), 1.1f, 1e-6);
        const auto zoomed = draw (*tile);
        EXPECT_NEAR (zoomed.info.digitalZoom, 1.1f, 1e-6);
        // The zoom keeps the middle in place: at 1.1 the view shows 1 / 1.1 = 0.909 of the
        // picture, and half of the remaining 0.091 is the offset, about 0.045 on each axis.
        EXPECT_NEAR (zoomed.info.digitalPanX, 0.1f / 1.1f * 0.5f, 1e-6);
        EXPECT_NEAR (zoomed.info.digitalPanY, 0.1f / 1.1f * 0.5f, 1e-6);
        EXPECT_FALSE (zoomed.info.fisheye);
        EXPECT_GT (differs (before.frame, zoomed.frame), 50) << "the picture is drawn magnified";

        // Stopped on the render thread, the replay frees its texture there, in its context.
        const auto texture = (GLuint) replay->getTextureID (1);
        // glIsTexture also answers false for 0, so without this check the test below would pass
        // with no texture ever made.
        ASSERT_NE (texture, 0u);
        EXPECT_TRUE (window->run ([&] { tile->stopAllSources(); }));
        bool freed = false;
        // Asked inside a job because the query needs the GL context to be current, and in a later
        // one than the stop, so the deletion is over by then.
        EXPECT_TRUE (window->run ([&] { freed = juce::gl::glIsTexture (texture) == juce::gl::GL_FALSE; }));
        EXPECT_TRUE (freed);
    }
    {
        SCOPED_TRACE ("a fisheye recording");
        auto tile = makeView ("FISHEYE");
        tile->setSize (320, 240);
        // Differs from the plain recording only in its lens description, which is what makes the
        // same wheel step change the fisheye view here instead of the digital zoom.
        auto* replay = play (*tile, recording (dir, "fisheye", "<lensType>FishEye</lensType><lensPitch>90</lensPitch>"));
        ASSERT_NE (replay, nullptr);
        const auto before = draw (*tile);
        EXPECT_FALSE (before.info.fisheye) << "dewarped from the first move on";

        // A wheel step in narrows the dewarped view.
        wheel (*tile, 0.5f);
        const auto narrower = draw (*tile);
        ASSERT_TRUE (narrower.info.fisheye);
        EXPECT_EQ (narrower.info.mapWidth, 320);
        EXPECT_EQ (narrower.info.mapHeight, 180);
        EXPECT_EQ (narrower.info.fisheyeMode, 1);
        EXPECT_LT (narrower.info.fisheyeZoom, 1.0f);
        EXPECT_FLOAT_EQ (narrower.info.fisheyeZoom, replay->getFishZoom (1, 0));

        // A held direction key turns it on the tile's timer until it is let go.
        const float pan = replay->getFishPanH (1, 0);
        tile->sendPtzMovement (3, 5);
        Shown turned;
        // Pumping messages lets the tile's timer fire, and each check draws a frame, so the loop
        // ends on the first drawn frame whose pan has dropped by more than 0.05. That frame is
        // kept for the comparisons below.
        ASSERT_TRUE (pumpUntil ([&] {
            turned = draw (*tile);
            return turned.info.panH < pan - 0.05f;
        }));
        EXPECT_FLOAT_EQ (turned.info.panH, replay->getFishPanH (1, 0));
        EXPECT_FLOAT_EQ (turned.info.panV, replay->getFishPanV (1, 0));
        EXPECT_GT (differs (narrower.frame, turned.frame), 50) << "the dewarped picture turns";
        tile->sendPtzMovement (0, 5);
        // The release must end the timer too; waiting for it here means no further turn arrives
        // while the sources are being stopped.
        ASSERT_TRUE (pumpUntil ([&] { return ! tile->isTimerRunning(); }));
        // Stopped on the render thread before the tile goes out of scope, so that the replay's
        // texture is freed in its context.
        EXPECT_TRUE (window->run ([&] { tile->stopAllSources(); }));
    }
}
#endif

/*
 * Drives TDXRenderThread through a fake model and a target that notes when frames are presented,
 * then judges the composed image by reading back its pixels. The usual path is to set layout and
 * viewports on the model, upload a blue-green-red picture, call composeFrame with an invented time
 * and look at copyBackImage. Tests that pass false as the last constructor argument compose by
 * hand on their own thread. Those that leave it out let the renderer run on its own schedule, so
 * they wait with a time limit and read shared results under a lock.
 */
#include "DisplayLog.h"
#include "TDXRenderThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

using namespace vcrdisplay;

namespace
{
// The model side of the display, as plain fields.
struct FakeDisplay : RenderModelSource
{
    // Atomic so that a self-running renderer can read it while the test writes. The plain fields
    // have no such protection, so a test sets them before it starts such a renderer.
    std::atomic<int> layout { 0 };
    int width = 320, height = 240;
    bool aspect = false;
    std::array<Rect, maxSegments> viewports {};
    int64_t frameTime = 0;
    OverlayInputs overlay;
    // Starts at -1 because 0 is a real segment; a test can then tell a call for segment 0 from no
    // call.
    int clearedTexts = -1;
    // The drawing step that throws: 0 none, 1 the segments, 2 the overlays.
    std::atomic<int> failingStep { 0 };

    int renderLayoutIndex() override { return layout; }
    int renderPanelWidth() override { return width; }
    int renderPanelHeight() override { return height; }
    void setRenderPanelSize(int w, int h) override { width = w; height = h; }
    bool renderMaintainAspect() override { return aspect; }
    Rect renderViewport(int s) override
    {
        // The viewport is asked for while the segments are drawn, so throwing here makes that step
        // fail, whereas collectOverlayInputs makes the overlay step fail.
        if (failingStep == 1)
            throw std::runtime_error("viewport");
        return viewports[static_cast<size_t>(s)];
    }
    int64_t renderFrameTime() override { return frameTime; }
    // Copies the prepared overlay first and then the live geometry over it. A test therefore sets
    // only texts and selection in overlay; sizes, layout or viewports put there would be
    // overwritten.
    void collectOverlayInputs(OverlayInputs& in) override
    {
        if (failingStep == 2)
            throw std::bad_alloc();
        in = overlay;
        in.panelWidth = width;
        in.panelHeight = height;
        in.layoutIndex = layout;
        in.maintainAspect = aspect;
        in.viewports = viewports;
    }
    void clearSegmentTexts(int s) override { clearedTexts = s; }

    // Works from width and height as they are at the call, so a test that changes the panel size
    // must do so first. At 320 x 240 segment 3 becomes { 160, 120, 320, 240 }. Clearing the array
    // first leaves no rectangle from an earlier layout.
    void fourWay()
    {
        layout = 1;
        viewports = {};
        viewports[0] = { 0, 0, width / 2, height / 2 };
        viewports[1] = { width / 2, 0, width, height / 2 };
        viewports[2] = { 0, height / 2, width / 2, height };
        viewports[3] = { width / 2, height / 2, width, height };
    }
    void single() { layout = 0; viewports = {}; viewports[0] = { 0, 0, width, height }; }
};

// Notes the time of each presented frame. presentFrame can run on the render thread while the test
// looks at the list, hence the lock; tests that compose by hand read it without one, since
// everything then happens on one thread.
struct CountingTarget : DisplaySurfaceTarget
{
    std::mutex lock;
    std::vector<uint32_t> times;
    void presentFrame(const juce::Image&) override
    {
        const std::lock_guard<std::mutex> held(lock);
        times.push_back(juce::Time::getMillisecondCounter());
    }
};

// Packed rows of three bytes in the order blue, green, red, with no padding at the line ends. Pure
// red is stored as 0, 0, 255.
std::vector<uint8_t> solidBgr(int w, int h, juce::Colour c)
{
    std::vector<uint8_t> p(static_cast<size_t>(w * h * 3));
    for (size_t i = 0; i < p.size(); i += 3)
    {
        p[i] = c.getBlue();
        p[i + 1] = c.getGreen();
        p[i + 2] = c.getRed();
    }
    return p;
}

// Compares the three channels separately and ignores alpha. The tolerance leaves room for rounding
// when pictures are scaled and, in the snapshot tests, for JPEG losses.
bool near(juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
        && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

int countPixels(const juce::Image& img, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& pred)
{
    int n = 0;
    // Clipped to the image so that no pixel outside it is read; an area wholly outside counts 0.
    area = area.getIntersection(img.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += pred(img.getPixelAt(x, y)) ? 1 : 0;
    return n;
}

// Each channel must exceed 200, so the blended edge pixels of drawn text may not count. The tests
// therefore ask for a modest minimum of white pixels and not for an exact number.
bool isWhite(juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; }

// The renderer is a local of each test body and holds on to model and target, so these must
// outlive it, which members of the fixture do. Each test gets a new fixture and starts from the
// default model.
class RenderThreadTest : public ::testing::Test
{
protected:
    FakeDisplay model;
    CountingTarget target;
};
}

TEST_F(RenderThreadTest, SegmentsArePlacedByTheirViewports)
{
    model.fourWay();
    TDXRenderThread r(model, &target, model.width, model.height, false);
    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::yellow };
    for (int s = 0; s < 4; ++s)
    {
        const auto pic = solidBgr(64, 48, colours[s]);
        ASSERT_EQ(r.UploadRgb(s, 64, 48, pic.data()), 0);
    }
    r.composeFrame(1000);
    const auto img = r.copyBackImage();
    ASSERT_EQ(img.getWidth(), 320);
    // The four points are the segment centres: segment 0 covers 160 x 120, so its middle is (80,
    // 60). Staying away from the borders keeps scaling effects out of the comparison.
    EXPECT_TRUE(near(img.getPixelAt(80, 60), colours[0]));
    EXPECT_TRUE(near(img.getPixelAt(240, 60), colours[1]));
    EXPECT_TRUE(near(img.getPixelAt(80, 180), colours[2]));
    EXPECT_TRUE(near(img.getPixelAt(240, 180), colours[3]));
    // One composeFrame call presents one frame, on the calling thread, so the list can be read at
    // once.
    EXPECT_EQ(target.times.size(), 1u);

    // Pictures of one size alternate between two surfaces: each frame shows the newest.
    for (const auto& c : { juce::Colours::white, juce::Colours::magenta, juce::Colours::cyan })
    {
        const auto pic = solidBgr(64, 48, c);
        ASSERT_EQ(r.UploadRgb(0, 64, 48, pic.data()), 0);
        r.composeFrame(1000);
        EXPECT_TRUE(near(r.copyBackImage().getPixelAt(80, 60), c));
    }

    // A segment beyond the layout's count is not drawn; a blanked segment is black.
    model.layout = 0;
    // The viewports are still those of the four-way layout. Segment 0 is blanked within its
    // quarter, and (240, 180), yellow before, must now be black because segment 3 lies beyond a
    // single-view layout.
    ASSERT_EQ(r.ClearImage(0), 0);
    EXPECT_EQ(model.clearedTexts, 0);
    r.composeFrame(1040);
    const auto single = r.copyBackImage();
    EXPECT_TRUE(near(single.getPixelAt(80, 60), juce::Colours::black));
    EXPECT_TRUE(near(single.getPixelAt(240, 180), juce::Colours::black));
}

TEST_F(RenderThreadTest, MaintainAspectPillarboxesAndDoublesSingleFields)
{
    model.width = 1000;
    model.height = 576;
    model.single();
    model.aspect = true;
    TDXRenderThread r(model, &target, model.width, model.height, false);
    const auto pic = solidBgr(704, 576, juce::Colours::red);
    r.UploadRgb(0, 704, 576, pic.data());
    r.composeFrame(0);
    // A 704 x 576 picture fits the 1000 x 576 panel at full height, leaving 1000 - 704 = 296
    // columns. Half of that on each side puts the picture from 148 to 148 + 704 = 852.
    EXPECT_EQ(r.pictureRectangle(), (Rect { 148, 0, 852, 576 }));
    auto img = r.copyBackImage();
    EXPECT_TRUE(near(img.getPixelAt(140, 300), juce::Colours::black));
    EXPECT_TRUE(near(img.getPixelAt(160, 300), juce::Colours::red));

    const auto field = solidBgr(704, 288, juce::Colours::lime);
    // Changing the model is enough: the next composeFrame picks up the new panel size, as the
    // image width of 704 checked below shows. The viewport has to be changed with it.
    model.width = 704;
    model.viewports[0] = { 0, 0, 704, 576 };
    r.UploadRgb(0, 704, 288, field.data());
    r.composeFrame(40);
    EXPECT_EQ(r.pictureRectangle(), (Rect { 0, 0, 704, 576 }));
    img = r.copyBackImage();
    EXPECT_EQ(img.getWidth(), 704);
    // Rows near the top and bottom prove the doubling. A field of 288 lines shown undoubled in a
    // height of 576 would leave 144 black rows above and below, and rows 5 and 570 would lie in
    // them.
    EXPECT_TRUE(near(img.getPixelAt(352, 5), juce::Colours::lime));
    EXPECT_TRUE(near(img.getPixelAt(352, 570), juce::Colours::lime));
}

TEST_F(RenderThreadTest, OverlaysAppearOverThePictures)
{
    model.fourWay();
    TDXRenderThread r(model, &target, model.width, model.height, false);
    for (int s = 0; s < 4; ++s)
    {
        // A dark blue that passes neither the white nor the red test, so the pixels counted later
        // can only come from the overlays.
        const auto pic = solidBgr(32, 32, juce::Colour(40, 40, 120));
        r.UploadRgb(s, 32, 32, pic.data());
    }
    r.composeFrame(0);
    const auto plain = r.copyBackImage();
    const juce::Rectangle<int> statusArea(8, 0, 60, 18), nameArea(0, 0, 160, 18);
    // Baseline without texts; without it the count after setting the status text would prove
    // nothing.
    EXPECT_EQ(countPixels(plain, statusArea, isWhite), 0);

    model.overlay.statusText = "PAUSE";
    model.overlay.segmentName[1] = "Gate";
    model.overlay.segmentName[2] = "A name far too wide for its segment of one hundred and sixty pixels";
    model.overlay.selection = { 1, 1, 160, 120 };
    r.composeFrame(40);
    const auto img = r.copyBackImage();
    EXPECT_GT(countPixels(img, statusArea, isWhite), 15) << "status text";
    // Index 1 is the second segment, x 160 to 320. Its middle is x 240, inside the sampled columns
    // 220 to 270.
    EXPECT_GT(countPixels(img, { 220, 0, 50, 18 }, isWhite), 10) << "name centred in segment 2";
    EXPECT_EQ(countPixels(img, { 0, 120, 160, 18 }, isWhite), 0) << "a name as wide as its segment is left out";
    const auto isRed = [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; };
    // The selection ends at y 120 and the strip covers rows 118 to 121, 40 pixels wide. More than
    // 40 red pixels means more than one full row of the strip. The area checked next lies inside
    // segment 3, away from the frame.
    EXPECT_GT(countPixels(img, { 100, 118, 40, 4 }, isRed), 40) << "red frame of the selected segment";
    EXPECT_EQ(countPixels(img, { 200, 150, 60, 40 }, isRed), 0);
}

TEST_F(RenderThreadTest, BackgroundUnderAndKeyedOverlayPictureOver)
{
    model.single();
    TDXRenderThread r(model, &target, model.width, model.height, false);
    // No picture is uploaded in this test, so the background shows through the whole view. A 16 x
    // 16 background seen at (100, 100) also shows that it is stretched.
    const auto bg = solidBgr(16, 16, juce::Colours::blue);
    ASSERT_EQ(r.SetBackground(16, 16, bg.data()), 0);
    r.composeFrame(0);
    EXPECT_TRUE(near(r.copyBackImage().getPixelAt(100, 100), juce::Colours::blue));

    // The overlay's left half is black (transparent), its right half green.
    std::vector<uint8_t> ov(static_cast<size_t>(32 * 16 * 3), 0);
    // The + 1 picks the green byte of a pixel: for x = 16, y = 0 the index is 16 * 3 + 1 = 49.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            ov[static_cast<size_t>((y * 32 + x) * 3 + 1)] = 255;
    ASSERT_EQ(r.SetOverlay(32, 16, ov.data()), 0);
    r.composeFrame(40);
    const auto img = r.copyBackImage();
    // Stretched from 32 to 320 columns, the overlay changes from black to green at x 160, so 60
    // falls in the keyed half and 260 in the opaque one.
    EXPECT_TRUE(near(img.getPixelAt(60, 120), juce::Colours::blue));
    EXPECT_TRUE(near(img.getPixelAt(260, 120), juce::Colours::lime));
    // A null overlay is all black, so it hides nothing.
    ASSERT_EQ(r.SetOverlay(8, 8, nullptr), 0);
    r.composeFrame(80);
    EXPECT_TRUE(near(r.copyBackImage().getPixelAt(260, 120), juce::Colours::blue));
}

TEST_F(RenderThreadTest, UploadsAndSetUpFailures)
{
    model.single();
    // Without a target the object can still be built but stays uninitialised, and its calls answer
    // with their failure values.
    TDXRenderThread none(model, nullptr, 320, 240, false);
    const auto pic = solidBgr(8, 8, juce::Colours::red);
    EXPECT_FALSE(none.isInitialised());
    EXPECT_EQ(none.UploadRgb(0, 8, 8, pic.data()), 1);
    EXPECT_EQ(none.ClearImage(0), 1);
    EXPECT_EQ(none.SaveSnapshot("x.jpg"), 1);
    // The codes run the other way here: StartRecording answers 0 for failure and 1 for a started
    // recording, while uploads, ClearImage and SaveSnapshot answer 0 for success.
    EXPECT_EQ(none.StartRecording("x.avi", 0, 10), 0);

    TDXRenderThread r(model, &target, 320, 240, false);
    EXPECT_TRUE(r.IsRgbOnly());
    // Valid segments are 0 to 15, so 16 and -1 test both ends. The same picture is accepted at the
    // end, which pins each refusal on the one argument that was changed.
    EXPECT_EQ(r.UploadRgb(16, 8, 8, pic.data()), 1);
    EXPECT_EQ(r.UploadRgb(-1, 8, 8, pic.data()), 1);
    EXPECT_EQ(r.UploadRgb(0, 0, 8, pic.data()), 1);
    EXPECT_EQ(r.UploadRgb(0, 8, 8, nullptr), 1);
    EXPECT_EQ(r.UploadRgb(0, 8, 8, pic.data()), 0);
}

TEST_F(RenderThreadTest, PlanarPicturesAreConverted)
{
    model.single();
    TDXRenderThread r(model, &target, 64, 48, false);
    // Mid grey in 4:2:0 and full-range 4:2:2, at a width that is no multiple of the
    // converter's block size too.
    std::vector<uint8_t> y(80 * 48, 128), u(80 * 48, 128), v(80 * 48, 128);
    // 64 is a multiple of the usual block sizes; 70 leaves six pixels over for blocks of 8, 16 or
    // 32, so the end of each line is covered as well.
    for (const int width : { 64, 70 })
        for (const int format : { 0, 12, 13 })
        {
            SCOPED_TRACE(testing::Message() << width << " format " << format);
            // Lines are 80 bytes long, more than either width, so a converter that ignored the
            // line length would go wrong. A chroma line length of 0 is accepted, unlike the too
            // small value tried below.
            YuvPlanes planes { y.data(), u.data(), v.data(), 80, 0, format };
            ASSERT_EQ(r.UploadYuv(0, width, 48, planes), 0);
            r.composeFrame(0);
            const auto c = r.copyBackImage().getPixelAt(32, 24);
            // Luma 128 becomes about 130 when limited range is expanded, (128 - 16) * 255 / 219,
            // and stays 128 in full range, so 20 covers both. Chroma 128 is neutral, so red and
            // blue must nearly agree.
            EXPECT_NEAR(c.getRed(), 128, 20);
            EXPECT_NEAR(c.getRed(), c.getBlue(), 4);
        }
    // A line of 32 bytes cannot hold 64 luma samples, so the upload must be refused before
    // anything is read past the line.
    YuvPlanes shortLines { y.data(), u.data(), v.data(), 32, 0, 0 };
    EXPECT_EQ(r.UploadYuv(0, 64, 48, shortLines), 1);
    // With chroma at half the width, 64 pixels need 32 chroma bytes a line and 16 is too few.
    YuvPlanes shortChroma { y.data(), u.data(), v.data(), 80, 16, 0 };
    EXPECT_EQ(r.UploadYuv(0, 64, 48, shortChroma), 1);
}

TEST_F(RenderThreadTest, SnapshotIsAJpegOfTheShownPicture)
{
    testsupport::TempDir dir("vcrsnap");
    model.single();
    TDXRenderThread r(model, &target, 320, 240, false);
    const auto pic = solidBgr(32, 24, juce::Colour(200, 30, 30));
    r.UploadRgb(0, 32, 24, pic.data());
    r.composeFrame(0);
    const auto file = dir / "snap.jpg";
    ASSERT_EQ(r.SaveSnapshot(file.string()), 0);
    const auto img = juce::ImageFileFormat::loadFrom(juce::File(file.string()));
    ASSERT_TRUE(img.isValid());
    // The snapshot has the size of the composed surface, not that of the 32 x 24 upload.
    EXPECT_EQ(img.getWidth(), 320);
    EXPECT_EQ(img.getHeight(), 240);
    // The wider tolerance of 12 allows for JPEG being lossy.
    EXPECT_TRUE(near(img.getPixelAt(160, 120), juce::Colour(200, 30, 30), 12));
    EXPECT_EQ(r.SaveSnapshot((dir / "missing" / "snap.jpg").string()), 1);
}

// Root writes wherever it likes, so the failing write is made by a file size limit, which
// binds root as well.
TEST_F(RenderThreadTest, ASnapshotThatCannotBeWrittenLeavesTheFileItWasToReplace)
{
    testsupport::TempDir dir("vcrsnapfail");
    model.single();
    TDXRenderThread r(model, &target, 320, 240, false);
    const auto red = solidBgr(32, 24, juce::Colour(200, 30, 30));
    r.UploadRgb(0, 32, 24, red.data());
    r.composeFrame(0);
    const juce::File file((dir / "snap.jpg").string());
    ASSERT_EQ(r.SaveSnapshot(file.getFullPathName()), 0);
    // The exact bytes are kept, since comparing them later also reveals a partly overwritten file
    // that would still load as a picture.
    juce::MemoryBlock before;
    ASSERT_TRUE(file.loadFileAsData(before));

    const auto blue = solidBgr(32, 24, juce::Colour(30, 30, 200));
    r.UploadRgb(0, 32, 24, blue.data());
    r.composeFrame(40);
    {
        rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the file size limit raises SIGXFSZ, which by default ends the process.
        // Ignored, the signal lets the write fail with an error that SaveSnapshot can report.
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered; the hard limit stays, so that a process without
        // privileges can raise the soft one again. A JPEG of this size does not fit into 100
        // bytes.
        small.rlim_cur = 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int result = r.SaveSnapshot(file.getFullPathName());
        // The limit and the signal handling belong to the whole process, so both are put back
        // before the result is checked and before anything else writes a file.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousSignal);
        EXPECT_EQ(result, 1) << "the failed write is answered as a failure";
    }
    juce::MemoryBlock after;
    ASSERT_TRUE(file.loadFileAsData(after));
    EXPECT_TRUE(after == before) << "the old picture is kept whole";
    // The one entry counted is snap.jpg itself.
    EXPECT_EQ(juce::File(dir.path().string()).getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary file is left beside it";

    // Under a plain file no folder can be made, for root too.
    EXPECT_EQ(r.SaveSnapshot(file.getChildFile("snap.jpg").getFullPathName()), 1);
    // A confirmed overwrite that can be written replaces the picture.
    ASSERT_EQ(r.SaveSnapshot(file.getFullPathName()), 0);
    const auto img = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(img.isValid());
    // Nothing was uploaded or composed after the failure, so the blue seen here is the frame that
    // could not be written before.
    EXPECT_TRUE(near(img.getPixelAt(160, 120), juce::Colour(30, 30, 200), 12));
}

TEST_F(RenderThreadTest, SelectedRegionUsesThePictureAreaWhenAspectIsKept)
{
    model.width = 1000;
    model.height = 576;
    model.single();
    TDXRenderThread r(model, &target, model.width, model.height, false);
    // Without aspect keeping the whole panel counts, so its opposite corners give the first and
    // the last of the 16 regions.
    EXPECT_EQ(r.GetSelectedRegion(999, 575), 15);
    EXPECT_EQ(r.GetSelectedRegion(0, 0), 0);
    model.aspect = true;
    const auto pic = solidBgr(704, 576, juce::Colours::red);
    r.UploadRgb(0, 704, 576, pic.data());
    r.composeFrame(0);
    // The picture spans x 148 to 852, as computed in the aspect test. x 100 lies in the black bar
    // and belongs to no region, while x 148 is the first column that does.
    EXPECT_EQ(r.GetSelectedRegion(100, 10), -1) << "left of the pillarboxed picture";
    EXPECT_EQ(r.GetSelectedRegion(148, 10), 0);
    // 852 and 576 are one past the last picture pixel, yet the point still counts as the last
    // region: the right and bottom edges are inclusive here.
    EXPECT_EQ(r.GetSelectedRegion(852, 576), 15);
}

TEST_F(RenderThreadTest, RecordingKeepsTheSurfaceSizeUntilItEnds)
{
    testsupport::TempDir dir("vcrrec");
    // Both dimensions are odd on purpose, so the recorder must also cope with sizes that are not
    // multiples of two.
    model.width = 801;
    model.height = 601;
    model.single();
    TDXRenderThread r(model, &target, model.width, model.height, false);
    r.SetRecordingKind(1);
    const auto file = dir / "rec.avi";
    ASSERT_EQ(r.StartRecording(file.string(), 0, 600), 1);
    EXPECT_EQ(r.IsRecording(), 1);
    uint32_t now = 10000;
    for (int i = 0; i < 10; ++i, now += 40)
        r.composeFrame(now);
    // The panel shrinks while the recording runs. The surface must stay at 801 through all ten
    // frames that follow, since the file was begun with that size.
    model.width = 500;
    model.height = 400;
    for (int i = 0; i < 10; ++i, now += 40)
        r.composeFrame(now);
    EXPECT_EQ(r.copyBackImage().getWidth(), 801) << "the recorded surface keeps its size";
    r.StopRecording();
    // The end of a recording is seen through composed frames: after StopRecording the test
    // composes one frame 200 ms on and then expects IsRecording to be 0. The frame after that
    // takes the new panel size of 500.
    now += 200;
    r.composeFrame(now);
    EXPECT_EQ(r.IsRecording(), 0);
    r.composeFrame(now + 40);
    EXPECT_EQ(r.copyBackImage().getWidth(), 500);
    // A rough floor showing that data reached the file; the format itself is not examined.
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

TEST_F(RenderThreadTest, FramePeriodIs40MsAnd80MsInLargerLayouts)
{
    model.single();
    for (const auto& [layout, period] : { std::pair { 0, 40 }, std::pair { 3, 80 } })
    {
        SCOPED_TRACE(layout);
        CountingTarget counter;
        model.layout = layout;
        {
            // Without the last argument the renderer composes on its own thread. The inner scope
            // ends it before the times are evaluated, and counter is declared outside because it
            // must outlive it.
            TDXRenderThread r(model, &counter, 160, 120);
            // The period is measured over a number of frames, however long a loaded machine takes.
            EXPECT_TRUE(testsupport::waitFor(
                [&] {
                    const std::lock_guard<std::mutex> held(counter.lock);
                    // Sixteen frames give 15 intervals, about 600 ms at a period of 40 and 1200 ms
                    // at 80.
                    return counter.times.size() >= 16;
                },
                std::chrono::seconds(20)));
        }
        const std::lock_guard<std::mutex> held(counter.lock);
        // If the wait ran out of time the list may be short. Stopping here keeps front and back
        // off an empty list and the division away from zero.
        ASSERT_GE(counter.times.size(), 5u);
        // The loop keeps a fixed deadline, so the mean period holds even when single frames
        // come late on a loaded machine.
        const double mean = static_cast<double>(counter.times.back() - counter.times.front()) / (counter.times.size() - 1);
        // The limits are 30 to 64 ms for a period of 40 and 60 to 128 ms for 80. Neither range
        // contains the other period, so mixing up the two fails the test.
        EXPECT_GT(mean, period * 0.75);
        EXPECT_LT(mean, period * 1.6);
    }
}

namespace
{
// The sink is a plain function that carries no context, so the lines have to be kept at namespace
// scope. The lock is needed because the render thread can log while the test counts.
std::mutex renderLogLock;
std::vector<std::string> renderLogLines;
void keepRenderLogLine(const char* line)
{
    const std::lock_guard<std::mutex> held(renderLogLock);
    renderLogLines.emplace_back(line);
}
// Counts whole lines equal to text, not lines containing it. The list is never emptied, so a
// caller has to compare with a count taken earlier.
int renderLogCount(const std::string& text)
{
    const std::lock_guard<std::mutex> held(renderLogLock);
    return static_cast<int>(std::count(renderLogLines.begin(), renderLogLines.end(), text));
}
}

// A drawing step that throws is logged and skipped: the thread lives on, a frame whose overlays
// failed is not shown, and the next good frame is.
TEST_F(RenderThreadTest, AFailingDrawingStepIsLoggedAndTheNextFrameIsShown)
{
    setDisplayLogSink(keepRenderLogLine);
    model.single();
    const auto red = solidBgr(32, 24, juce::Colours::red);
    struct Case { int step; bool shown; bool segmentDrawn; } cases[] = {
        { 1, true, false },    // the segments fail: the overlays and the screen copy still run
        { 2, false, true },    // the overlays fail: the frame is not copied to the screen
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step);
        CountingTarget counter;
        TDXRenderThread r(model, &counter, model.width, model.height, false);
        ASSERT_EQ(r.UploadRgb(0, 32, 24, red.data()), 0);
        // Taken for each case, because the lines of the case before are still in the list.
        const int before = renderLogCount("DX: Display Exception Error!");
        model.failingStep = c.step;
        r.composeFrame(1000);
        EXPECT_EQ(renderLogCount("DX: Display Exception Error!"), before + 1);
        EXPECT_EQ(counter.times.size(), c.shown ? 1u : 0u);
        // After a failed overlay step the red segment is already in the composed image, although
        // that frame was not presented. After a failed segment step the picture is missing.
        EXPECT_EQ(near(r.copyBackImage().getPixelAt(160, 120), juce::Colours::red), c.segmentDrawn);

        model.failingStep = 0;
        r.composeFrame(1040);
        // The good frame adds one presentation to what the failing one left: 1 + 1 after a segment
        // failure, 0 + 1 after an overlay failure.
        EXPECT_EQ(counter.times.size(), c.shown ? 2u : 1u);
        EXPECT_TRUE(near(r.copyBackImage().getPixelAt(160, 120), juce::Colours::red));
    }

    // On its own schedule the thread keeps composing through failing frames.
    model.failingStep = 2;
    CountingTarget counter;
    {
        TDXRenderThread running(model, &counter, model.width, model.height);
        // framesComposed also counts frames whose overlays failed, so reaching 3 shows that the
        // loop survived several exceptions.
        EXPECT_TRUE(testsupport::waitFor([&] { return running.framesComposed() >= 3; }, std::chrono::seconds(20)));
        model.failingStep = 0;
        // Failing overlays keep frames off the target, so the first entry in times can only come
        // after failingStep was set back to 0.
        EXPECT_TRUE(testsupport::waitFor(
            [&] {
                const std::lock_guard<std::mutex> held(counter.lock);
                return !counter.times.empty();
            },
            std::chrono::seconds(20)));
    }
    // Done after the running renderer has left its scope, so its lines still reach the list and
    // later tests start without this sink.
    setDisplayLogSink(nullptr);
}

/*
 * Exercises a TDX3D7 display against a target that just counts presented frames, so no real window
 * is needed. Presses, layouts and resizes are checked through return values and the display's own
 * fields; pictures and texts are checked by composing a frame by hand and sampling pixels of the
 * copied back image. The lifecycle tests build their own display instead of using the fixture,
 * since they decide when it is destroyed or when it gets its target. Segment numbers returned for
 * presses are 1-based with 0 for none, while the viewport, name and mask arrays count from 0.
 */
#include "Dx7display.h"
#include "DebugPrint.h"
#include "MMAudio.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using vcrdisplay::DisplaySurfaceTarget;

namespace
{
// The counter is atomic because tests poll it while a running display presents frames.
struct NullTarget : DisplaySurfaceTarget
{
    std::atomic<int> frames { 0 };
    void presentFrame(const juce::Image&) override { ++frames; }
};

class Dx7DisplayTest : public ::testing::Test
{
protected:
    // Must stay above display: members are destroyed in reverse order, so the display goes first
    // and its pointer to the target is valid to the end.
    NullTarget target;
    std::unique_ptr<TDX3D7> display = std::make_unique<TDX3D7>(&target, 640, 480, nullptr);
};

bool sameRect(const VcrRect& a, const VcrRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}

TEST_F(Dx7DisplayTest, SelectionInAFourWayLayout)
{
    EXPECT_EQ(display->SetLayout(1), 4);
    // Segment 3 (1-based 4) spans 320..640 x 240..480.
    EXPECT_EQ(display->SelectAt(400, 300), 4);
    EXPECT_EQ(display->SelectedSegment(), 4);
    EXPECT_EQ(display->SelectAt(410, 310), 0) << "a second press clears it";
    EXPECT_EQ(display->SelectedSegment(), 0);
    EXPECT_EQ(display->SelectAt(400, 300), 4);
    EXPECT_EQ(display->SelectAt(400, 100), 2) << "a press elsewhere moves the selection";
    // Segment 2 starts at y 0, so its top becomes 1, while its left edge at 320 stays as it is.
    EXPECT_TRUE(sameRect(display->selectionRect(), { 320, 1, 640, 240 }));
    EXPECT_EQ(display->SelectAt(10, 10), 1);
    EXPECT_TRUE(sameRect(display->selectionRect(), { 1, 1, 320, 240 })) << "left and top are lifted to 1";
    EXPECT_EQ(display->SegmentAt(320, 100), 1) << "a shared border belongs to the lower segment";
    EXPECT_EQ(display->SelectAt(5000, 5000), 0);
    // SelectAt gives 0 both for a miss and for a cleared selection; SelectedSegment tells the two
    // apart.
    EXPECT_EQ(display->SelectedSegment(), 1) << "a press outside leaves the selection";
}

TEST_F(Dx7DisplayTest, SingleViewPressesClearTheSelectionAndPickGraphRegions)
{
    display->SetLayout(1);
    display->SelectAt(10, 10);
    display->SetLayout(0);
    EXPECT_EQ(display->SegmentAt(10, 10), 0);
    display->SetVsdGraph(1);
    // With the graph strip the picture is 640 x 280; its lower right corner is region 15.
    EXPECT_EQ(display->SelectAt(639, 279), 0);
    // The picture is split four by four, here into cells of 160 x 70: (639,279) lies in column 3
    // of row 3, and 3 * 4 + 3 = 15.
    EXPECT_EQ(display->graphColumn, 15);
    EXPECT_EQ(display->SelectAt(1, 1), 0);
    EXPECT_EQ(display->graphColumn, 0);
    EXPECT_EQ(display->SelectedSegment(), 0);
}

TEST_F(Dx7DisplayTest, LayoutChangesMoveTheGraphStrip)
{
    display->SetLayout(0);
    display->SetVsdGraph(1);
    // The strip takes the lowest 200 of the 480 rows.
    EXPECT_EQ(display->viewports[0].bottom, 280);
    display->SetLayout(1);
    EXPECT_EQ(display->graphStrip, 0);
    // The strip's setting is parked here while several segments are shown, and the return to
    // layout 0 below restores it without another SetVsdGraph call.
    EXPECT_EQ(display->rememberedGraphStrip, 1);
    EXPECT_EQ(display->viewports[2].bottom, 480) << "a multi-segment layout keeps the whole panel";
    display->SetLayout(0);
    EXPECT_EQ(display->graphStrip, 1);
    EXPECT_EQ(display->viewports[0].bottom, 280);
}

TEST_F(Dx7DisplayTest, ResizeKeepsTheSelectionOnItsSegment)
{
    display->SetLayout(1);
    ASSERT_EQ(display->SelectAt(400, 300), 4);
    display->Resize(800, 600);
    EXPECT_EQ(display->panelWidth, 800);
    // The rectangle follows the segment to its new quadrant of 800 x 600; neither 400 nor 300 is
    // near the edge, so nothing is lifted to 1.
    EXPECT_TRUE(sameRect(display->selectionRect(), { 400, 300, 800, 600 }));
    EXPECT_EQ(display->SelectedSegment(), 4);
}

TEST_F(Dx7DisplayTest, ResizeDuringARecordingKeepsThePanelSize)
{
    testsupport::TempDir dir("vcrdisp");
    display->SetRecordingKind(1);
    ASSERT_EQ(display->StartRecording((dir / "r.avi").string(), 0, 600), 1);
    EXPECT_NE(display->IsRecording(), 0);
    display->Resize(800, 600);
    EXPECT_EQ(display->panelWidth, 640);
    display->StopRecording();
    // The end of a recording is awaited, not assumed, when StopRecording returns. It also has to
    // come before the body ends, since dir is destroyed there while the fixture's display lives
    // on.
    ASSERT_TRUE(testsupport::waitFor([&] { return display->IsRecording() == 0; }, std::chrono::seconds(5)));
    display->Resize(800, 600);
    EXPECT_EQ(display->panelWidth, 800);
}

TEST_F(Dx7DisplayTest, StoredPicturesReachTheSegments)
{
    // Three bytes per pixel, 32 x 24, which has the same 4:3 shape as a 320 x 240 segment and so
    // leaves no bars.
    std::vector<uint8_t> idle(32 * 24 * 3, 0);
    for (size_t i = 2; i < idle.size(); i += 3)
        idle[i] = 220;   // red, stored blue first
    display->SetIdlePicture(idle.data(), 32, 24);
    display->SetLayout(1);
    display->segName[2].copy("Yard");
    display->ShowThirdPicture(2);   // no third picture: the segment is blanked
    EXPECT_STREQ(display->segName[2].text, "");
    display->renderThread()->composeFrame(0);
    const auto img = display->renderThread()->copyBackImage();
    // (160,120) is the middle of segment 0, still showing the idle picture; (160,360) is the
    // middle of the blanked segment 2. The limits of 200 and 10 leave room for scaling.
    EXPECT_GT(img.getPixelAt(160, 120).getRed(), 200);
    EXPECT_LT(img.getPixelAt(160, 360).getRed(), 10);

    // Idle pictures clear the segment's texts and motion data.
    display->segName[1].copy("Door");
    // Set to a nonzero value first, so that the zero found below proves the clearing.
    display->activityMasks[1][0] = 1;
    display->ShowIdlePicture(1);
    EXPECT_STREQ(display->segName[1].text, "");
    EXPECT_EQ(display->activityMasks[1][0], 0u);
}

TEST_F(Dx7DisplayTest, ZeroViewportsWriteNoDebugLine)
{
    std::mutex lock;
    std::vector<std::string> lines;
    // The sink receives other debug lines too, so those not starting with SetSegViewport are
    // dropped, and the lock covers calls from another thread.
    setVcrDebugSink([&](const std::string& line) {
        const std::lock_guard<std::mutex> held(lock);
        if (line.rfind("SetSegViewport", 0) == 0)
            lines.push_back(line);
    });
    display->SetSegViewport(3, 10, 20, 30, 40);
    display->SetSegViewport(3, 0, 0, 0, 0);
    // The sink refers to the local lock and lines, so it has to be removed before they go out of
    // scope.
    setVcrDebugSink({});
    EXPECT_EQ(lines, std::vector<std::string> { "SetSegViewport 3 (10,20,30,40)" });
    // The zero rectangle was stored although it was not logged: right is 0, no longer 30.
    EXPECT_EQ(display->viewports[3].right, 0);
}

TEST_F(Dx7DisplayTest, FrameTextsAppearOnTheDisplay)
{
    display->SetLayout(0);
    const char block[] = "NAME:Gate\nTIME:12:00:00\nDATE:01-02-2020\nSITE-ID:S1\nDRAW:c:FF0000;r:0,0,320,240\n";
    display->ParseFrameText(0, block, 0);
    display->displayAnalytics = 1;
    display->renderThread()->composeFrame(0);
    const auto img = display->renderThread()->copyBackImage();
    int white = 0, red = 0;
    // The title is centred near x 320 at the top. Red frame pixels have little green and are not
    // counted as white.
    for (int y = 0; y < 20; ++y)
        for (int x = 250; x < 390; ++x)
            white += img.getPixelAt(x, y).getGreen() > 200 ? 1 : 0;
    // The 320 x 240 drawing grid is doubled to the panel, which puts the frame's right edge in the
    // last column, 639.
    for (int y = 0; y < 480; ++y)
        red += img.getPixelAt(639, y).getRed() > 200 && img.getPixelAt(639, y).getGreen() < 60 ? 1 : 0;
    EXPECT_GT(white, 20) << "title S1:Gate";
    EXPECT_GT(red, 300) << "red frame of the drawing line";
}

TEST(Dx7DisplayLifecycle, DestroyingTheDisplayEndsARunningRecording)
{
    testsupport::TempDir dir("vcrdisp");
    NullTarget target;
    const auto file = dir / "w.wmv";
    {
        TDX3D7 display(&target, 320, 240, nullptr);
        EXPECT_NE(display.audioPlayer, nullptr);
        display.SetRecordingKind(0);
        ASSERT_EQ(display.StartRecording(file.string(), 0, 600), 1);
        // Waiting for several frames gives the recording some content before the scope closes and
        // destroys the display in mid-recording.
        ASSERT_TRUE(testsupport::waitFor([&] { return target.frames.load() > 8; }, std::chrono::seconds(10)));
    }
    // Read after the display is gone, when the file must be complete, and while dir still exists.
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

TEST(Dx7DisplayLifecycle, WithoutAWindowTheModelWorksUntilOneIsGiven)
{
    NullTarget target;
    TDX3D7 display(static_cast<DisplaySurfaceTarget*>(nullptr), 0, 0, nullptr);
    EXPECT_EQ(display.SetLayout(1), 4);
    EXPECT_FALSE(display.renderThread()->isInitialised());
    // A start without a window gives 0, where a successful one gives 1.
    EXPECT_EQ(display.StartRecording("unused.avi", 0, 10), 0);
    EXPECT_EQ(display.SaveSnapshot("unused.jpg"), 1);

    // The window handle as the main form passes it.
    EXPECT_EQ(display.SetOutputWindow(TDX3D7::windowHandle(&target), 320, 240), 0);
    EXPECT_EQ(display.panelWidth, 320);
    // The four-way layout chosen before there was a window is applied to the new size: segment 3
    // ends at the right edge.
    EXPECT_EQ(display.viewports[3].right, 320);
    ASSERT_TRUE(testsupport::waitFor([&] { return target.frames.load() > 2; }, std::chrono::seconds(10)));
}

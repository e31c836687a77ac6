/*
 * Drives the real main, control, export, capture and about forms over the real replay engine,
 * calling their click handlers directly and comparing status text, button states and engine
 * values. Forms builds and connects one set of them, with a TModelDisplay as the display;
 * FormsTest supplies a temporary folder tree, a settings file and the fixed start time t0. The
 * engine works on a thread of its own and some results arrive through the JUCE message loop, so
 * the tests pump that loop until a condition holds. Sets made in one test share the settings file:
 * a set saves when it is destroyed, and the next one loads those values.
 */
#include "AboutBox.h"
#include "CaptureDialog.h"
#include "ControlForm.h"
#include "DebugPrint.h"
#include "ExportDialog.h"
#include "JuceTestSupport.h"
#include "MainForm.h"
#include "Replay.h"
#include "TestSupport.h"
#include "VcrAppFixtures.h"
#include "VcrDates.h"
#include "VcrMedia.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

using vcrappfixtures::CameraRun;
using vcrappfixtures::writeRecording;

namespace
{
// Timers and posted callbacks run only while the message loop runs, and the test itself occupies
// the message thread. Sleeping instead would leave the forms frozen.
void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Tests the condition, then lets the loop run for 20 ms, until the timeout is over. The check
// after the loop counts a condition that became true during the last round, and one with a timeout
// of zero.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;
        pump(20);
    }
    return condition();
}

// Runs the message loop until the messages posted so far have been dispatched, and those they
// posted in turn, down to the given depth: each round posts a message of its own and waits for it.
bool dispatchPosted(int depth = 3)
{
    // Messages are dispatched in the order they were posted. The first marker is reached after all
    // that was waiting, the second after whatever those messages posted, and so on, so three
    // rounds cover three generations.
    for (int round = 0; round < depth; ++round)
    {
        // The flag is shared with the callback by value, because after a timeout the callback may
        // still run when this function has already returned.
        auto reached = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([reached] { *reached = true; });
        if (! pumpUntil([reached] { return *reached; }, 5000))
            return false;
    }
    return true;
}

// The engine's debug lines while it lives (made before the forms, gone after them).
struct EngineLines
{
    EngineLines()
    {
        // The sink can be called from the engine's thread while a test counts on the message
        // thread, so both sides take the lock.
        setVcrDebugSink([this](const std::string& line) {
            std::lock_guard<std::mutex> held(lock);
            lines.push_back(line);
        });
    }
    // The sink holds this, so it has to be replaced before the object goes away.
    ~EngineLines() { setVcrDebugSink({}); }
    // Counts lines that contain the text; a line with several matches counts once. Tests compare
    // counts from before and after an action.
    int count(const std::string& part)
    {
        std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// The real forms over the real engine; the display keeps only the model.
struct Forms
{
    // Members are initialised in the order of their declaration below: main first, since the other
    // forms refer to it, then control, which takes both dialogs as well. The display comes from a
    // factory, which is how TModelDisplay takes the place of a drawing display.
    explicit Forms(const juce::File& programFile, const juce::File& settings, std::vector<std::string> args = {})
        : main([](juce::Component&) { return std::make_unique<TModelDisplay>(); }),
          exportForm(main), captureForm(main), control(main, exportForm, captureForm, programFile, settings),
          about(vcrFileVersion())
    {
        control.setAboutBox(&about);
        exportForm.setControlForm(&control);
        // Comes after the forms have been introduced to each other, because start applies settings
        // and arguments and, on exported media, already loads and plays recordings. Its outcome is
        // kept, so a test can check a refused argument.
        result = control.start(args);
    }

    std::string status() { return main.display().statusText.str(); }

    TDisp main;
    TParExport exportForm;
    TScreenCapture captureForm;
    TVcrControl control;
    TfrmAboutBox about;
    juce::Result result = juce::Result::ok();
};

struct FormsTest : ::testing::Test
{
    testsupport::WindowAtoms atoms;
    // JUCE has to be initialised before the first component is made and shut down after the last.
    // The sets of forms are locals of the test bodies, so they are gone before this member is
    // destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    testsupport::TempDir dir { "vcrforms" };
    juce::File root { dir.path().string() };
    juce::File program = root.getChildFile("prog/VCR");
    juce::File settings = root.getChildFile("config/VcrControl.settings");
    // 26 December 2017, 14:05:00 UTC. The typed and shown times in the tests are offsets from it:
    // "14:05:09" is t0 + 9.
    const uint32_t t0 = replayfixtures::utc(2017, 12, 26, 14, 5, 0);

    // Only the folder is made. There is no program file and no settings file, so the first set of
    // forms in a test starts with the default preferences.
    void SetUp() override { program.getParentDirectory().createDirectory(); }

    // Each call is a new run of the application on the same program path and settings file. A set
    // has to be destroyed before a later one can see what it saved.
    std::unique_ptr<Forms> forms(std::vector<std::string> args = {}) { return std::make_unique<Forms>(program, settings, args); }

    // Writes name + ".par" below the temporary folder, so "day/a" becomes day/a.par. A run gives a
    // camera counted from 0, its start time and its length in seconds; camera 1 here is camera 2
    // on the forms.
    juce::File recording(const std::string& name, const std::vector<CameraRun>& runs)
    {
        return juce::File(writeRecording(dir.path() / name, runs).string());
    }

    // The viewports are indexed from 0 while the forms number segments from 1, so index 2 is the
    // centre of segment 3.
    static juce::Point<int> centreOf(const TBaseDisplay& d, int segment)
    {
        const auto& r = d.viewports[segment];
        return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
    }
};
}

TEST_F(FormsTest, AtStartEverySegmentShowsItsCameraAndTheEngineHasCameraOne)
{
    auto f = forms();
    ASSERT_TRUE(f->result.wasOk());
    for (int s = 1; s <= 16; ++s)
        EXPECT_EQ(f->main.SegmentCamera(s), s);
    // Segment 0, the value that stands for "none selected", also answers with a camera instead of
    // failing.
    EXPECT_EQ(f->main.SegmentCamera(0), 1);
    EXPECT_EQ(f->main.replay()->SelectedCamera(), 1);
    // Nothing has been loaded yet, so there is nothing to play.
    EXPECT_FALSE(f->control.spcmdPlay.isEnabled());
    EXPECT_TRUE(f->control.isDocked());
    EXPECT_GE(f->main.getWidth(), 950);
    EXPECT_GE(f->main.getHeight(), 700);
}

TEST_F(FormsTest, CamerasGoToTheSelectedSegmentOnlyAndDoubleClicksEnlargeAndReturn)
{
    auto f = forms();
    auto& m = f->main;
    f->control.SetMultiLevel(1);   // four segments
    ASSERT_EQ(m.display().SegmentCount(), 4);
    m.SelectCamera(7);
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(m.SegmentCamera(s), s);   // no segment clicked: nothing changes

    const auto p3 = centreOf(m.display(), 2);
    m.videoMouseDown(p3.x, p3.y);
    ASSERT_EQ(m.SelectedSegment(), 3);
    m.SelectCamera(7);
    EXPECT_EQ(m.SegmentCamera(3), 7);
    // Bits are camera numbers minus one. The segments now hold cameras 1, 2, 7 and 4, so bit 2 of
    // the replaced camera 3 is gone and bit 6 is set. The engine is asked only for cameras that
    // are on screen.
    EXPECT_EQ(m.replay()->CameraMask(), (uint64_t) ((1u << 0) | (1u << 1) | (1u << 6) | (1u << 3)));
    // This mask covers the selected segment alone: camera 7, bit 6.
    EXPECT_EQ(m.DisplayedCameraMask(), 1u << 6);

    // Nine-way: double-click segment 2, then double-click again to return.
    f->control.SetMultiLevel(3);
    m.ResetSegments(0);
    const auto p2 = centreOf(m.display(), 1);
    // A real double click delivers a press first, and it is the press that picks the segment to
    // enlarge. Level 0 is the single picture, which then shows camera 2 as its segment 1.
    m.videoMouseDown(p2.x, p2.y);
    m.videoDoubleClick();
    EXPECT_EQ(m.LayoutLevel(), 0);
    EXPECT_EQ(m.SegmentCamera(1), 2);
    m.videoMouseDown(10, 10);
    m.videoDoubleClick();
    EXPECT_EQ(m.LayoutLevel(), 3);
    EXPECT_EQ(m.SegmentCamera(1), 1);
    // The press that came with the second double click left the selection alone.
    m.videoMouseDown(p2.x, p2.y);
    // Segment 2 was still selected from the first double click, and pressing a selected segment
    // again clears the selection to 0. Had the press at (10, 10) selected segment 1, this one
    // would have selected segment 2 instead.
    EXPECT_EQ(m.SelectedSegment(), 0);
}

TEST_F(FormsTest, SegmentsFillWithTheRecordedCameras)
{
    // The recorded cameras 1, 4 and 8 are bits 1, 4 and 8 of the file's mask and appear as cameras
    // 2, 5 and 9. They fill the first three segments in that order, and segments 4 to 16 keep the
    // camera of their own number.
    const auto file = recording("three", { { 1, t0, 4 }, { 4, t0, 4 }, { 8, t0, 4 } });
    auto f = forms();
    ASSERT_NE(f->main.LoadParFile(file.getFullPathName()), 0);
    EXPECT_EQ(f->main.CameraMaskOfFile(), (1u << 1) | (1u << 4) | (1u << 8));
    f->main.SetMaxSeg(0);
    EXPECT_EQ(f->main.SegmentCamera(1), 2);
    EXPECT_EQ(f->main.SegmentCamera(2), 5);
    EXPECT_EQ(f->main.SegmentCamera(3), 9);
    for (int s = 4; s <= 16; ++s)
        EXPECT_EQ(f->main.SegmentCamera(s), s);
    // The engine's selected camera follows segment 1, so it is no longer camera 1, which this file
    // does not contain.
    EXPECT_EQ(f->main.replay()->SelectedCamera(), 2);
}

TEST_F(FormsTest, WindButtonsStepTheirSpeedAndPlayPausesAWind)
{
    // Winding from the middle of a long recording: without a file (or at either end of one) the
    // engine leaves the wind by itself, at a time of its own.
    const auto file = recording("wind", { { 0, t0, 120, 1 } });
    auto f = forms();
    ASSERT_NE(f->main.LoadParFile(file.getFullPathName()), 0);
    auto& c = f->control;
    // The recording runs from 14:05:00 to 14:07:00, so this is its middle, with about a minute to
    // wind in either direction.
    c.mskGotoTime.setText("14:06:00");
    c.mskGotoDate.setText("26-12-17");
    c.cmdGotoClick();
    // The goto is carried out by the engine in its own time. Winding before it lands would start
    // near the beginning, where a rewind soon ends by itself.
    ASSERT_TRUE(pumpUntil([&] { return f->main.CurrentTime() >= (int) t0 + 55; }, 5000));
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i)
    {
        c.spcmdRewindClick();
        texts.push_back(f->status());
    }
    // Each click doubles the speed up to x16, and the next one starts again at x2.
    EXPECT_EQ(texts, (std::vector<std::string> { "RWND x2", "RWND x4", "RWND x8", "RWND x16", "RWND x2" }));
    // The fifth click left x2, so two more lead to x8.
    c.spcmdRewindClick();
    c.spcmdRewindClick();
    EXPECT_EQ(c.spcmdRewind.getHint(), "Rewind x8");
    // Changing direction resets the other button: its hint returns to x2 and its tag to 0, so the
    // next rewind starts slowly again.
    c.spcmdForwardClick();
    EXPECT_EQ(f->status(), "FFWD x2");
    EXPECT_EQ(c.spcmdRewind.getHint(), "Rewind x2");
    EXPECT_EQ(c.spcmdRewind.tag, 0);
    EXPECT_EQ(f->main.ReplayMode(), replayFastForward);

    c.spcmdPlayClick();   // winding: pause
    EXPECT_EQ(f->status(), "PAUSE");
    EXPECT_EQ(f->main.ReplayMode(), replayPause);
    EXPECT_EQ(c.spcmdForward.tag, 0);
    c.spcmdPlayClick();   // paused: play forward
    EXPECT_EQ(f->status(), "Play");
    EXPECT_EQ(f->main.ReplayMode(), replayPlay);
    c.spcmdFrameReviewClick();
    EXPECT_EQ(f->status(), "FRWND");
}

TEST_F(FormsTest, MultiCyclesByTheLimitAndFullShowsTheSelectedSegmentsCamera)
{
    auto f = forms();
    auto& c = f->control;
    // Clicks five times and notes the number of segments after each click, one more than the
    // longest cycle has steps, so the return to the start is seen too.
    auto counts = [&] {
        std::vector<int> n;
        for (int i = 0; i < 5; ++i)
        {
            c.spcmdMultiClick();
            n.push_back(f->main.display().SegmentCount());
        }
        return n;
    };
    // With the limit on the cycle has two steps, 4 and 6. With it off, 9 and 16 follow.
    EXPECT_EQ(counts(), (std::vector<int> { 4, 6, 4, 6, 4 }));
    c.menuItemClicked(miRemoveLimit);   // limit off
    EXPECT_TRUE(f->main.menuState().isTicked(miRemoveLimit));
    // The count above ended with four segments, from where the next click would lead to six. Going
    // back to the single picture first makes the second count start at 4.
    c.spcmdFullClick();
    EXPECT_EQ(counts(), (std::vector<int> { 4, 6, 9, 16, 4 }));
    c.menuItemClicked(miRemoveLimit);   // and on again
    // The menu item removes the limit, so tick and preference are opposites: unticked again means
    // multiLimit 1.
    EXPECT_EQ(c.preferences().multiLimit, 1);

    // Four-way with segment 3 selected: Full shows segment 3's camera alone.
    f->main.ResetSegments(0);
    const auto p3 = centreOf(f->main.display(), 2);
    f->main.videoMouseDown(p3.x, p3.y);
    // Segment 3 still has its own camera 3, which moves to segment 1, the only one left in the
    // single picture.
    c.spcmdFullClick();
    EXPECT_EQ(f->main.LayoutLevel(), 0);
    EXPECT_EQ(f->main.SegmentCamera(1), 3);
}

TEST_F(FormsTest, CameraButtonsFollowTheBankAndTheMasks)
{
    auto f = forms();
    auto& c = f->control;
    c.sbAltClick();
    // Button index 3 is camera 4 in the first bank and camera 20 in the second. The bank button
    // names the bank it leads to, not the one in use.
    EXPECT_EQ(c.sbCam[3].getButtonText(), "20");
    EXPECT_EQ(c.sbAlt.getButtonText(), "1-16");
    const uint32_t bit20 = 1u << 19, bit21 = 1u << 20, bit22 = 1u << 21;
    // The first mask decides which buttons are enabled, the second gives red text and the third
    // green. Camera 20 is in all three and turns red, camera 21 is in the first and third and
    // turns green, and camera 22 is in none and stays disabled.
    c.UpdateCameraButtons(bit20 | bit21, bit20, bit20 | bit21);
    EXPECT_TRUE(c.sbCam[3].isEnabled());
    EXPECT_EQ(c.sbCam[3].findColour(juce::TextButton::textColourOffId), juce::Colour(255, 0, 0));   // shown wins over active
    EXPECT_EQ(c.sbCam[4].findColour(juce::TextButton::textColourOffId), juce::Colour(0, 187, 0));
    EXPECT_FALSE(c.sbCam[5].isEnabled());
    // Present in the first mask only: enabled, with plain black text.
    c.UpdateCameraButtons(bit22, 0, 0);
    EXPECT_EQ(c.sbCam[5].findColour(juce::TextButton::textColourOffId), juce::Colours::black);
    // The click passes the button's index, and the bank in use turns it into camera 20 for both
    // the segment and the engine.
    c.sbCamClick(3);
    EXPECT_EQ(f->main.SegmentCamera(1), 20);
    EXPECT_EQ(f->main.replay()->SelectedCamera(), 20);
    c.sbAltClick();
    EXPECT_EQ(c.sbCam[3].getButtonText(), "4");
}

TEST_F(FormsTest, AudioItemsTickAloneAndUntickTogether)
{
    auto f = forms();
    auto& menus = f->main.menuState();
    f->control.menuItemClicked(miAud2);
    EXPECT_TRUE(menus.isTicked(miAud2));
    EXPECT_EQ(f->main.replay()->AudioSelection(), 2);
    // Choosing another item replaces the tick and the engine's selection, 2 becoming 4. Choosing
    // the ticked item again switches the sound off: no tick is left and the selection is 0.
    f->control.menuItemClicked(miAudStereo);
    EXPECT_FALSE(menus.isTicked(miAud2));
    EXPECT_EQ(f->main.replay()->AudioSelection(), 4);
    f->control.menuItemClicked(miAudStereo);
    for (int item : { miAud1, miAud2, miAudStereo, miAssociatedAudio })
        EXPECT_FALSE(menus.isTicked(item));
    EXPECT_EQ(f->main.replay()->AudioSelection(), 0);
}

TEST_F(FormsTest, FirstRunPreferencesAndCommandLineOverrides)
{
    {
        // The set ends with this block, and its preferences are saved then. The next set therefore
        // starts from a settings file instead of from defaults.
        auto f = forms();
        auto& m = f->main.menuState();
        for (int item : { miMaintainAspect, miGpsLat, miGpsLong, miGpsSpeed, miKnots, miWmv, miDdmmyy })
            EXPECT_TRUE(m.isTicked(item)) << item;
        for (int item : { miRemoveLimit, miEmbedded, miAvi, miYymmdd, miGpsTacho })
            EXPECT_FALSE(m.isTicked(item)) << item;
        EXPECT_EQ(f->main.display().maintainAspect, 1);
    }
    {
        auto f = forms({ "Aspect=0", "DateFormat=2", "aspect=1", "VSD=1", "Embedded=1" });
        auto& m = f->main.menuState();
        // The later "aspect=1" in lower case does not override "Aspect=0", and "VSD=1" leaves the
        // analytics item unticked.
        EXPECT_FALSE(m.isTicked(miMaintainAspect));
        EXPECT_TRUE(m.isTicked(miYymmdd));
        EXPECT_FALSE(m.isTicked(miDdmmyy));
        EXPECT_FALSE(m.isTicked(miAnalytics));
        // One date format reaches every place that shows or reads a date: the goto field's mask
        // and label, the display's text, and both dialogs. Changing how it is applied means
        // keeping these together.
        EXPECT_EQ(f->control.gotoDateMask, "!00-00-00;1;_");
        EXPECT_EQ(f->control.lblGotoDate.getText(), "yy-mm-dd");
        EXPECT_EQ(f->main.display().dateFormat.str(), "%Y-%m-%d");
        EXPECT_EQ(f->captureForm.dateFormat, 2);
        EXPECT_EQ(f->exportForm.lblStartDate.getText(), "yy-mm-dd");
    }
    // Arguments are saved with the other preferences at the end of an ordinary run.
    auto f = forms();
    // This set got no arguments, so Embedded=1 and DateFormat=2 can only come from what the
    // previous one saved.
    EXPECT_TRUE(f->main.menuState().isTicked(miEmbedded));
    EXPECT_EQ(f->control.preferences().dateFormat, 2);
    // A value that is not a number is an error returned by start; the constructor still completes
    // and the result carries the failure.
    EXPECT_TRUE(forms({ "Aspect=x" })->result.failed());
}

TEST_F(FormsTest, GotoMovesTheEngineToTheTypedShownTime)
{
    const auto file = recording("goto", { { 0, t0, 20 } });
    EngineLines engine;
    auto f = forms();
    ASSERT_NE(f->main.LoadParFile(file.getFullPathName()), 0);
    auto& c = f->control;
    c.mskGotoTime.setText("14:05:09");
    // An empty date field still contains the separators of its mask, so it has to be recognised as
    // "no date" rather than parsed.
    c.mskGotoDate.setText("  -  -  ");
    c.cmdGotoClick();
    // The engine logs a goto as it is asked for one.
    EXPECT_EQ(engine.count("TReplay: Goto"), 0);
    // CurrentTime is also 0 while a goto is still under way, so this value alone would prove
    // little; the missing log line above shows that none was requested.
    EXPECT_EQ(f->main.CurrentTime(), 0);   // no date entered: no goto
    c.mskGotoDate.setText("26-12-17");
    c.cmdGotoClick();
    // The engine lands on the time or the first picture it can show after it.
    EXPECT_TRUE(pumpUntil([&] { return f->main.CurrentTime() != 0; }, 5000));
    // The typed 14:05:09 is t0 + 9. Two seconds of slack allow for the first picture that can be
    // shown after it.
    EXPECT_GE(f->main.CurrentTime(), (int) t0 + 9);
    EXPECT_LE(f->main.CurrentTime(), (int) t0 + 11);
}

TEST_F(FormsTest, AFolderOpensAndPlaysAndBecomesTheStartingFolder)
{
    const auto folder = root.getChildFile("day");
    // Three recordings that follow each other without a gap, one of them in a subfolder; the file
    // count of 3 below shows that subfolders are searched.
    recording("day/a", { { 0, t0, 6 } });
    recording("day/b", { { 1, t0 + 6, 6 } });
    recording("day/sub/c", { { 0, t0 + 12, 6 } });
    auto f = forms();
    f->control.folderChosen(folder);
    EXPECT_EQ(f->control.lastFolder, folder.getFullPathName());
    EXPECT_EQ(f->main.replay()->FileCount(), 3);
    EXPECT_TRUE(f->control.spcmdPlay.isEnabled());
    EXPECT_TRUE(f->control.spcmdExport.isEnabled());
    EXPECT_FALSE(f->control.Timelinebar.isEnabled());   // only recorder drives enable the overview
    EXPECT_EQ(f->main.ReplayMode(), replayPlay);
    EXPECT_EQ(f->status(), "Play");
    EXPECT_EQ(f->main.StartTime(), (int) t0);
    // Three chosen files make their folder the next starting folder.
    auto g = forms();
    g->control.openFilesChosen({ folder.getChildFile("a.par"), folder.getChildFile("b.par"),
                                 folder.getChildFile("sub/c.par") });
    // The files lie in "day", "day" and "day/sub", and the starting folder becomes "day", not the
    // folder of the last file.
    EXPECT_EQ(g->control.lastFolder, folder.getFullPathName());
    // An empty list is what a cancelled file choice amounts to.
    g->control.openFilesChosen({});
    EXPECT_EQ(g->status(), "LOADING CANCELED");
    // A folder without recordings leaves the controls off.
    root.getChildFile("none").createDirectory();
    auto h = forms();
    h->control.folderChosen(root.getChildFile("none"));
    EXPECT_FALSE(h->control.spcmdPlay.isEnabled());
}

TEST_F(FormsTest, ExportedMediaPlaysAtStartAndKeepsTheRegistryUntouched)
{
    // The layout that marks exported media: AUTORUN.INF at the top, recordings in DLOAD and the
    // program's path inside Player. VCR itself is not created, as only its path matters here.
    const auto media = root.getChildFile("media");
    media.getChildFile("AUTORUN.INF").create();
    recording("media/DLOAD/x", { { 0, t0, 6 } });
    media.getChildFile("Player").createDirectory();
    // Built directly because forms() would pass the ordinary program path. The constructor's start
    // call finds the media and loads it, so the recording plays before any handler is called.
    Forms f(media.getChildFile("Player/VCR"), settings);
    EXPECT_TRUE(f.control.runsFromExportedMedia());
    EXPECT_EQ(f.main.ReplayMode(), replayPlay);
    EXPECT_TRUE(f.control.spcmdPlay.isEnabled());
    // A player on exported media does not export again, and marking a start time, which would
    // otherwise begin a selection, must not enable the button either.
    EXPECT_FALSE(f.control.spcmdExport.isEnabled());
    EXPECT_FALSE(f.main.menuState().isEnabled(miDriveA));
    EXPECT_FALSE(f.main.menuState().isEnabled(miDriveB));
    // They move the zoom window over the overview, which only a drive's import shows.
    EXPECT_FALSE(f.control.SelectionRwd.isEnabled());
    EXPECT_FALSE(f.control.SelectionAdv.isEnabled());
    f.control.clickTime = (int32_t) t0 + 1;
    f.control.MarkStartClick();
    EXPECT_FALSE(f.control.spcmdExport.isEnabled());
    f.control.SetEmbedded(1);
}

TEST_F(FormsTest, ExportedMediaWithAnEmptyDloadDoesNotFallBackToArch)
{
    const auto media = root.getChildFile("media");
    media.getChildFile("AUTORUN.INF").create();
    media.getChildFile("DLOAD").createDirectory();
    // A recording that would be found if an empty DLOAD led on to the ARCH folder. A file count of
    // 0 shows that the search stops at DLOAD.
    recording("media/ARCH/x", { { 0, t0, 6 } });
    media.getChildFile("Player").createDirectory();
    Forms f(media.getChildFile("Player/VCR"), settings);
    EXPECT_TRUE(f.control.runsFromExportedMedia());
    EXPECT_FALSE(f.control.spcmdPlay.isEnabled());
    EXPECT_EQ(f.main.replay()->FileCount(), 0);
}

TEST_F(FormsTest, SettingsAreSavedAtTheEndOfAnOrdinaryRunOnly)
{
    {
        const auto media = root.getChildFile("media");
        media.getChildFile("AUTORUN.INF").create();
        media.getChildFile("Player").createDirectory();
        Forms f(media.getChildFile("Player/VCR"), settings);
        // A changed preference gives this run something to save; the file must be missing even
        // after the set is destroyed at the end of the block.
        f.control.SetEmbedded(1);
    }
    EXPECT_FALSE(settings.exists());
    {
        auto f = forms();
        // Both choices differ from the defaults, which are knots and no tacho, so finding them
        // again below cannot be a coincidence.
        f->control.menuItemClicked(miMph);
        f->control.menuItemClicked(miGpsTacho);
        f->control.exportFolder = root.getChildFile("exports").getFullPathName();
        recording("seen/a", { { 0, t0, 2 } });
        f->control.folderChosen(root.getChildFile("seen"));
    }
    auto f = forms();
    EXPECT_EQ(f->control.lastFolder, root.getChildFile("seen").getFullPathName());
    EXPECT_EQ(f->control.exportFolder, root.getChildFile("exports").getFullPathName());
    // This folder was not set in the earlier run, so it is the program's own folder.
    EXPECT_EQ(f->control.captureFolder, program.getParentDirectory().getFullPathName());
    EXPECT_TRUE(f->main.menuState().isTicked(miMph));
    // The speed units exclude each other: the saved mph has to remove the default tick from knots.
    EXPECT_FALSE(f->main.menuState().isTicked(miKnots));
    EXPECT_TRUE(f->main.menuState().isTicked(miGpsTacho));
    EXPECT_EQ(f->main.display().gpsItems[6], 1);
}

TEST_F(FormsTest, MarksMakeTheSelectionThatTheStatusBarAndExportButtonShow)
{
    const auto file = recording("marks", { { 0, t0, 20 } });
    auto f = forms();
    f->control.openFilesChosen({ file });
    auto& c = f->control;
    // The mark handlers read clickTime, the time that was clicked on a timeline. Setting it by
    // hand replaces the click, so the marks are exactly t0 + 2 and t0 + 8.
    c.clickTime = (int32_t) t0 + 2;
    c.MarkStartClick();
    c.clickTime = (int32_t) t0 + 8;
    c.MarkEndClick();
    EXPECT_EQ(c.selection, (VcrSelection { (int32_t) t0 + 2, (int32_t) t0 + 8 }));
    // Called by hand instead of waiting for the timer. It brings the status bar and the export
    // button up to date with the selection: picture 16 with one, 17 without.
    c.TimelineTimer();
    EXPECT_EQ(c.statusPanels[0].getText(), "Selected: 14:05:02 26-12-17 - 14:05:08 26-12-17");
    EXPECT_EQ(c.spcmdExport.getPicture(), 16);
    juce::StringArray files;
    // The range from 2 to 8 seconds lies inside the only file, which runs for 20, so that file is
    // listed once.
    c.FilesInRange(c.selection.start, c.selection.end, files);
    EXPECT_EQ(files, juce::StringArray { file.getFullPathName() });
    c.ClearClick();
    c.TimelineTimer();
    EXPECT_EQ(c.spcmdExport.getPicture(), 17);
    EXPECT_TRUE(c.statusPanels[0].getText().isEmpty());
}

TEST_F(FormsTest, TimelinesShowTheRecordingAndAZoomClickPlaysFromThere)
{
    const auto file = recording("zoom", { { 0, t0, 40 } });
    auto f = forms();
    f->control.openFilesChosen({ file });
    auto& c = f->control;
    ASSERT_FALSE(c.zoomGraph.empty());
    EXPECT_GT(std::count_if(c.zoomGraph.begin(), c.zoomGraph.end(), [](uint8_t v) { return v >= 6; }), 800);
    // The overview of opened files stays blank.
    const auto& pic = c.ZoomTimeline.picture;
    ASSERT_TRUE(pic.isValid());
    // The bottom row of the zoom picture is green where there is a recording; the same spot on the
    // overview stays black.
    EXPECT_EQ(pic.getPixelAt(100, pic.getHeight() - 1), juce::Colour(0, 128, 0));
    EXPECT_EQ(c.Timelinebar.picture.getPixelAt(100, c.Timelinebar.picture.getHeight() - 1), juce::Colours::black);

    const int x = c.ZoomTimeline.getWidth() / 2;
    // Converts the pixel to a time the way a click is read: the middle of a 40 second recording is
    // t0 + 20, with a second allowed for rounding.
    const int clicked = f->main.ZoomStart() + timelineTimeAt(x, c.ZoomTimeline.getWidth(), 0, f->main.ZoomEnd() - f->main.ZoomStart());
    EXPECT_NEAR(clicked - (int) t0, 20, 1);
    c.zoomTimelineMouseDown(x, true, false);
    EXPECT_TRUE(pumpUntil([&] { return std::abs(f->main.CurrentTime() - clicked) <= 1; }, 5000))
        << f->main.CurrentTime() - (int) t0;
    // The click also fills in the goto fields, with the clicked time and not with that of the
    // picture found.
    EXPECT_EQ(c.mskGotoTime.getText(), formatUtc("%H:%M:%S", clicked));
    EXPECT_EQ(c.mskGotoDate.getText(), "26-12-17");
}

TEST_F(FormsTest, RecorderDrivesAreImportedFromAnyFolderOfTheDisk)
{
    replayfixtures::DiskSpec spec;
    spec.start = t0;
    // The disk's master index stands in its "video" folder beside the partition folders.
    replayfixtures::makeRecorderDisk(dir.path() / "diskE", spec);
    std::filesystem::rename(dir.path() / "diskE" / "vidctrl.dat", dir.path() / "diskE" / "video" / "vidctrl.dat");
    // The chosen folder lies two levels below the disk's top folder and holds nothing itself, so
    // the import has to climb up to diskE to find the index.
    root.getChildFile("diskE/some/folder").createDirectory();
    auto f = forms();
    EXPECT_FALSE(f->main.menuState().isEnabled(miDriveB));
    f->control.driveChosen(root.getChildFile("diskE/some/folder"), false);
    ASSERT_TRUE(f->control.spcmdPlay.isEnabled()) << "master index not imported";
    EXPECT_TRUE(f->main.menuState().isEnabled(miDriveB));
    EXPECT_TRUE(f->control.Timelinebar.isEnabled());
    EXPECT_NE(f->main.ReplayMode(), replayPlay);   // a drive import does not start playing
    // A folder of a disk without an index is ignored.
    root.getChildFile("plain").createDirectory();
    auto g = forms();
    g->control.driveChosen(root.getChildFile("plain"), false);
    EXPECT_FALSE(g->control.spcmdPlay.isEnabled());
}

TEST_F(FormsTest, GotoFieldsFollowThePictureOnlyWhilePlaying)
{
    const auto file = recording("follow", { { 0, t0, 30 } });
    EngineLines engine;
    auto f = forms();
    auto& c = f->control;
    c.openFilesChosen({ file });
    // The fields are filled from the time of the current picture, so a first picture has to be
    // there before the timer handler is called.
    ASSERT_TRUE(pumpUntil([&] { return f->main.CurrentTime() != 0; }, 5000));
    c.TimelineTimer();
    EXPECT_EQ(c.mskGotoDate.getText(), "26-12-17");
    EXPECT_TRUE(c.mskGotoTime.getText().startsWith("14:05:"));
    EXPECT_FALSE(c.cmdGoto.isEnabled());
    // The play button shows what a press would do: picture 2 and "Pause" while playing, picture 0
    // while paused.
    EXPECT_EQ(c.spcmdPlay.getPicture(), 2);
    EXPECT_EQ(c.spcmdPlay.getHint(), "Pause");
    EXPECT_EQ(c.statusPanels[1].getText(), file.getFullPathName());

    // Taken before the press, as the log may already hold pauses; only a higher count belongs to
    // this one.
    const int pauses = engine.count("TReplay: Pause");
    c.spcmdPlayClick();
    ASSERT_TRUE(pumpUntil([&] { return f->main.ReplayMode() == replayPause; }, 3000));
    // The engine's thread logs the pause once it has shown its last picture.
    ASSERT_TRUE(pumpUntil([&] { return engine.count("TReplay: Pause") > pauses; }, 3000));
    // Stands for a time the user is typing. If the timer handler still copied the picture's time
    // while paused, this entry would be lost before Goto could use it.
    c.mskGotoTime.setText("01:02:03", false);
    c.TimelineTimer();
    EXPECT_EQ(c.mskGotoTime.getText(), "01:02:03");
    EXPECT_TRUE(c.cmdGoto.isEnabled());
    EXPECT_EQ(c.spcmdPlay.getPicture(), 0);
    EXPECT_EQ(f->status(), "Paused");
}

TEST_F(FormsTest, ACaptureThatCannotStartReportsItsError)
{
    auto f = forms();
    auto& c = f->control;
    auto& cap = f->captureForm;
    // Fills the dialog's fields as if it had been accepted, without showing it;
    // captureDialogClosed then does what follows an accepted dialog.
    cap.extension = ".avi";
    cap.accepted = true;
    cap.path = root.getChildFile("x.avi").getFullPathName();
    cap.start = cap.end = (int) t0;   // the end does not lie after the start
    // Picture 13 belongs to the time the dialog is open. The handler has to put 12 back even when
    // the capture fails.
    c.spcmdRecord.setPicture(13);
    c.captureDialogClosed();
    EXPECT_EQ(c.statusPanels[0].getText(), "Error Saving Avi");
    EXPECT_EQ(c.spcmdRecord.getPicture(), 12);
    // The error stays and hides the selection text until it is cleared.
    c.selection = { (int32_t) t0, (int32_t) t0 + 5 };
    c.TimelineTimer();
    EXPECT_EQ(c.statusPanels[0].getText(), "Error Saving Avi");
    // A selection is set, yet the button keeps the picture for "no selection" for as long as the
    // error is displayed.
    EXPECT_EQ(c.spcmdExport.getPicture(), 17);
    // Closing the dialog without accepting it starts no capture and clears the old error.
    cap.accepted = false;
    c.captureDialogClosed();
    EXPECT_TRUE(c.statusPanels[0].getText().isEmpty());
}

TEST_F(FormsTest, DockedWindowsOnlyGrowOrStayLarge)
{
    auto f = forms();
    auto& m = f->main;
    // The opening size is read rather than assumed, since it is only known to be at least 950 by
    // 700.
    const int w = m.getWidth(), h = m.getHeight();
    EXPECT_FALSE(m.canResizeTo(900, 700, false));
    EXPECT_TRUE(m.canResizeTo(w + 10, h, false));
    EXPECT_TRUE(m.canResizeTo(949, 600, false));
    EXPECT_FALSE(m.canResizeTo(w + 10, h + 10, true));   // never while recording
}

TEST_F(FormsTest, UndockingGivesTheVideoPanelTheDockAreaAndDockingTakesItBack)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    auto f = forms();
    const int docked = f->main.videoPanel().getHeight();
    f->control.undock();
    EXPECT_FALSE(f->control.isDocked());
    // The panel gains the height of the control form plus 15 pixels, and docking must take back
    // exactly as much, or the panel would drift with each change.
    EXPECT_EQ(f->main.videoPanel().getHeight(), docked + TVcrControl::clientHeight + 15);
    f->control.dock();
    EXPECT_TRUE(f->control.isDocked());
    EXPECT_EQ(f->main.videoPanel().getHeight(), docked);
}

TEST_F(FormsTest, RecordAndExportWithoutASelectionOfferTheirDefaultRanges)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    const auto file = recording("ranges", { { 0, t0, 20 } });
    auto f = forms();
    auto& c = f->control;
    c.openFilesChosen({ file });
    ASSERT_TRUE(pumpUntil([&] { return f->main.CurrentTime() != 0; }, 5000));
    c.TimelineTimer();

    // Opens the dialog and returns while it is still modal, so its preset fields can be read at
    // once.
    c.spcmdRecordMouseDown();
    const int now = f->captureForm.start;
    EXPECT_NEAR(now, f->main.CurrentTime(), 1);
    // Without a selection a capture starts at the current picture and is offered 600 seconds, even
    // though this recording is only 20 seconds long.
    EXPECT_EQ(f->captureForm.end, now + 600);
    EXPECT_EQ(f->captureForm.extension, ".wmv");
    EXPECT_EQ(c.statusPanels[0].getText(), "Select Wmv...");
    EXPECT_EQ(c.spcmdRecord.getPicture(), 13);
    EXPECT_EQ(f->main.ReplayMode(), replayPause);   // paused while the dialog is open
    auto* window = f->captureForm.findParentComponentOfClass<juce::DialogWindow>();
    ASSERT_NE(window, nullptr);
    // Ends the dialog without accepting it. The form hears of this through the message loop, so
    // the picture is awaited instead of checked directly.
    window->exitModalState(0);
    ASSERT_TRUE(pumpUntil([&] { return c.spcmdRecord.getPicture() == 12; }, 3000));
    EXPECT_EQ(f->main.ReplayMode(), replayPlay);   // and playing again after it

    c.spcmdExportClick();
    // Without a selection an export covers the whole of what is loaded.
    EXPECT_EQ(f->exportForm.start, f->main.StartTime());
    EXPECT_EQ(f->exportForm.end, f->main.EndTime());
    // The current preferences, written as the arguments that start accepts, with a leading space
    // because the text is appended to the player's name in AUTORUN.INF.
    EXPECT_EQ(f->exportForm.playerSettings, " Aspect=1 Embedded=0 DateFormat=0 SpeedUnits=0 CaptureType=0");
    auto* exportWindow = f->exportForm.findParentComponentOfClass<juce::DialogWindow>();
    ASSERT_NE(exportWindow, nullptr);
    // While an export runs the dialog cannot be closed; after Cancel it can.
    f->exportForm.cmdExport.setVisible(false);
    f->exportForm.cmdCancel.setVisible(true);
    exportWindow->closeButtonPressed();
    // A wrongly accepted close would take effect through posted messages, so these are dispatched
    // before the dialog is found to be still open.
    ASSERT_TRUE(dispatchPosted());
    EXPECT_TRUE(exportWindow->isCurrentlyModal());
    f->exportForm.cmdCancelClick();
    exportWindow->closeButtonPressed();
    EXPECT_TRUE(pumpUntil([&] { return f->exportForm.findParentComponentOfClass<juce::DialogWindow>() == nullptr; }, 2000));
}

// A folder with files the reader cannot take among its recordings (an empty one, two gigabytes
// of zeros) plays the recordings it can read and names the others in a box: each of them had
// the start time 0, sorted first and failed to open, and nothing of the folder played.
TEST_F(FormsTest, AFolderPlaysWhatItCanReadAndNamesTheRestOnScreen)
{
    const auto folder = root.getChildFile("export");
    recording("export/a", { { 0, t0, 4 } });
    recording("export/b", { { 0, t0 + 4, 4 } });
    folder.getChildFile("empty.PAR").create();
    const auto zeros = std::filesystem::path(folder.getChildFile("zeros.PAR").getFullPathName().toStdString());
    std::ofstream(zeros).close();
    // Extends the file without writing its contents, so on common Linux file systems it takes
    // hardly any disk space. The cast comes before the shift because 2 << 30 is 2147483648, one
    // more than a 32-bit int can hold.
    std::filesystem::resize_file(zeros, (uintmax_t) 2 << 30);
    auto f = forms();
    f->control.folderChosen(folder);
    EXPECT_TRUE(f->control.spcmdPlay.isEnabled());
    EXPECT_EQ(f->main.ReplayMode(), replayPlay);
    // Unreadable files must not count towards the range: with their start time of 0 they would
    // move its beginning away from t0.
    EXPECT_EQ(f->main.StartTime(), (int) t0);
    juce::AlertWindow* box = nullptr;
    // The box is looked up again after each round of the loop, and the pointer is kept as soon as
    // there is one.
    ASSERT_TRUE(pumpUntil([&] { return (box = testsupport::alertTitled("VCR")) != nullptr; }, 5000));
    const auto said = box->getDescription();
    EXPECT_TRUE(said.contains("These recordings cannot be read and are not played")) << said;
    EXPECT_TRUE(said.contains(folder.getChildFile("empty.PAR").getFullPathName())) << said;
    EXPECT_TRUE(said.contains(folder.getChildFile("zeros.PAR").getFullPathName())) << said;
    EXPECT_FALSE(said.contains("a.par")) << said;
    // Both readable recordings play, one after the other.
    EXPECT_TRUE(pumpUntil([&] { return f->main.CurrentTime() >= (int) t0 + 5; }, 20000)) << f->main.CurrentTime();
    // The box has been open all this time, so the recordings above played behind it. It is
    // answered here so that it does not outlive the test.
    EXPECT_TRUE(testsupport::answerAlert("VCR", "OK"));
}

// The frame steps are there as soon as the engine pauses, not a second later at the form's next
// state update, and each press shows the next or the earlier picture while paused.
TEST_F(FormsTest, TheFrameStepsStepAsSoonAsPlaybackIsPaused)
{
    const auto file = recording("steps", { { 0, t0, 30 } });
    auto f = forms();
    auto& c = f->control;
    c.openFilesChosen({ file });
    ASSERT_TRUE(pumpUntil([&] { return f->main.CurrentTime() >= (int) t0 + 2; }, 10000));
    EXPECT_FALSE(c.spcmdFrameAdvance.isEnabled()) << "not while playing";
    c.spcmdPlayClick();
    // Checked without pumping the loop: the handler itself has to change the mode and enable the
    // frame buttons, with no help from the timer.
    ASSERT_EQ(f->main.ReplayMode(), replayPause);
    EXPECT_TRUE(c.spcmdFrameAdvance.isEnabled());
    EXPECT_TRUE(c.spcmdFrameReview.isEnabled());
    EXPECT_EQ(c.spcmdPlay.getHint(), "Play");

    // The cast holds because Forms creates its display as a TModelDisplay.
    auto& model = static_cast<TModelDisplay&>(f->main.display());
    // The steps are measured in entry indexes, and a negative one means there is no current entry
    // to count from.
    ASSERT_TRUE(pumpUntil([&] { return f->main.replay()->CurrentEntryIndex() >= 0; }, 5000));
    const auto press = [&](PictureButton& button) {
        const int shown = model.pictures(0).rgbCount;
        // triggerClick only posts the click, so the step happens later in the loop. A new picture
        // together with a return to pause shows that it is complete; reading the index earlier
        // could give the old one.
        button.triggerClick();
        return pumpUntil([&] { return model.pictures(0).rgbCount > shown && f->main.ReplayMode() == replayPause; }, 5000);
    };
    // Each advance moves exactly one entry, from before to before + 1 and before + 2. For the step
    // back only an earlier entry is required, not the one directly before.
    const int before = f->main.replay()->CurrentEntryIndex();
    ASSERT_TRUE(press(c.spcmdFrameAdvance));
    EXPECT_EQ(f->main.replay()->CurrentEntryIndex(), before + 1);
    ASSERT_TRUE(press(c.spcmdFrameAdvance));
    EXPECT_EQ(f->main.replay()->CurrentEntryIndex(), before + 2);
    ASSERT_TRUE(press(c.spcmdFrameReview));
    EXPECT_LT(f->main.replay()->CurrentEntryIndex(), before + 2);
}

/*
 * Drives the capture, export and about dialogs and the main display without a user. A dialog test
 * sets the input members, calls FormShow to fill the fields, edits them, calls the click handler
 * and then reads the status and results. The DialogsTest fixture supplies JUCE, a temporary folder
 * and the display that the capture and export dialogs work on. Change notices, alerts and export
 * progress arrive while the message loop runs, so the tests wait for them with pumpUntil. The
 * export tests open recordings on the display first, since the dialog takes its files from there.
 */
#include "AboutBox.h"
#include "CaptureDialog.h"
#include "ControlForm.h"
#include "ExportDialog.h"
#include "MainForm.h"
#include "Replay.h"
#include "JuceTestSupport.h"
#include "TestSupport.h"
#include "VcrAppFixtures.h"
#include "VcrMedia.h"
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Members are built in this order and destroyed in reverse: JUCE has to be up before the display
// is made and stay up until it is gone, and root takes its path from dir.
struct DialogsTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    testsupport::TempDir dir { "vcrdialogs" };
    juce::File root { dir.path().string() };
    TDisp main { [](juce::Component&) { return std::make_unique<TModelDisplay>(); } };
    // 14:05:09 on 3 April 2016 (shown time; recordings here have no offset).
    const int t = (int) replayfixtures::utc(2016, 4, 3, 14, 5, 9);
};

// Runs the message loop in slices of 20 ms until the condition holds or the time is up, and
// answers whether it holds. The condition is tested before the first slice, so one that is already
// true returns without pumping, and once more at the end, so a change made by the last slice still
// counts.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end && ! condition())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return condition();
}
}

TEST_F(DialogsTest, CaptureProposesAStampedNameAndReadsTypedDates)
{
    // FormShow composes the proposal from the prefix, the start as time then date, and the
    // extension: 14:05:09 on 03-04-16 becomes 140509-030416. The end is 600 s later, hence
    // 14:15:09.
    TScreenCapture c(main);
    c.extension = ".avi";
    c.start = t;
    c.end = t + 600;
    c.namePrefix = "SITE";
    c.FormShow();
    EXPECT_EQ(c.ExportFolder.getText(), "SITE-140509-030416.avi");
    EXPECT_EQ(c.mskEndTime.getText(), "14:15:09");
    // With no prefix the word Capture takes its place. FormShow has to run again, as the name is
    // composed there.
    c.namePrefix = {};
    c.FormShow();
    EXPECT_EQ(c.ExportFolder.getText(), "Capture-140509-030416.avi");

    // Changing only the end answers 0; the start moves with its fields.
    c.mskEndTime.setText("14:20:00", false);
    // The fields were set without a change notice, so ValidateTimes itself has to read them. It
    // answers 1 when the start has moved, as the later calls show.
    EXPECT_EQ(c.ValidateTimes(), 0);
    EXPECT_EQ(c.end, (int) replayfixtures::utc(2016, 4, 3, 14, 20, 0));
    EXPECT_EQ(c.start, t);

    // From here dates are read month first; 02-29-16 would be refused day first, as there is no
    // month 29.
    c.SetDateFormat(1);
    c.mskStartTime.setText("00:00:00", false);
    c.mskStartDate.setText("02-29-16", false);
    c.mskEndTime.setText("01:00:00", false);
    c.mskEndDate.setText("02-29-16", false);
    EXPECT_EQ(c.ValidateTimes(), 1);
    EXPECT_EQ(c.start, (int) replayfixtures::utc(2016, 2, 29, 0, 0, 0));
    // Only the start date changes, so the end stays at 29 February 2016 and the range now spans
    // almost sixteen years. The year 00 is read as 2000.
    c.mskStartDate.setText("03-01-00", false);
    EXPECT_EQ(c.ValidateTimes(), 1);
    EXPECT_EQ(c.start, (int) replayfixtures::utc(2000, 3, 1, 0, 0, 0));
}

TEST_F(DialogsTest, TheProposedCaptureNameFollowsTheChosenStartUntilTheUserNamesTheFile)
{
    TScreenCapture c(main);
    c.destinationFolder = root.getFullPathName();
    c.extension = ".avi";
    c.start = t;
    c.end = t + 600;
    c.FormShow();
    ASSERT_EQ(c.ExportFolder.getText(), "Capture-140509-030416.avi");
    const struct
    {
        const char* typedName;   // null: the user leaves the proposal
        const char* time;
        const char* date;
        const char* name;
    } steps[] = {
        { nullptr, "15:30:00", "03-04-16", "Capture-153000-030416.avi" },
        { nullptr, "15:30:00", "05-04-16", "Capture-153000-050416.avi" },
        { "Gate.avi", "09:00:00", "05-04-16", "Gate.avi" },
    };
    // The steps share one dialog and build on each other: the first changes only the time, the
    // second only the date. Once Gate.avi is typed, a new start must leave the name alone. That
    // name matches from the outset, so the last step's start is proved by the check after Capture.
    for (const auto& step : steps)
    {
        if (step.typedName != nullptr)
            c.ExportFolder.setText(step.typedName, false);
        // As typed: each edit's change notice reads the start pair.
        c.mskStartTime.setText(step.time, true);
        c.mskStartDate.setText(step.date, true);
        const auto label = juce::String(step.time) + " " + step.date;
        ASSERT_TRUE(pumpUntil([&] { return c.ExportFolder.getText() == step.name; }, 5000)) << label << ": " << c.ExportFolder.getText();
    }
    c.cmdCaptureClick();
    ASSERT_TRUE(c.accepted);
    EXPECT_EQ(c.path, root.getChildFile("Gate.avi").getFullPathName());
    EXPECT_EQ(c.start, (int) replayfixtures::utc(2016, 4, 5, 9, 0, 0));
}

TEST_F(DialogsTest, CaptureReadsTypedStartsByTheirSeparatorsAndRefusesWhatDoesNotRead)
{
    // Marks rows that must be refused; the real starts in the table are all positive, so -1 cannot
    // be mistaken for one.
    constexpr int64_t unreadable = -1;
    struct Case
    {
        const char* time;
        const char* date;
        int64_t start;
    };
    // Dates are read day first, so 4/3/16 is 4 March. 14:5 and 3-4 lack a third part, 14:05:09:1
    // has a fourth, and 25:00:00 has readable numbers but is no time of day; the dialog refuses
    // all of these in the same way.
    const Case cases[] = {
        { "1:05:09", "03-04-16", replayfixtures::utc(2016, 4, 3, 1, 5, 9) },
        { "14:5:09", "03-04-16", replayfixtures::utc(2016, 4, 3, 14, 5, 9) },
        { "14:20:00", "3-4-16", replayfixtures::utc(2016, 4, 3, 14, 20, 0) },
        { "14:20:00", "4/3/16", replayfixtures::utc(2016, 3, 4, 14, 20, 0) },
        { "14:5", "03-04-16", unreadable },
        { "14:05:09:1", "03-04-16", unreadable },
        { "14:20:00", "3-4", unreadable },
        { "25:00:00", "03-04-16", unreadable },
    };
    for (const auto& c : cases)
    {
        // A new dialog for each row keeps the status and start of one row from passing the checks
        // of the next.
        TScreenCapture dialog(main);
        dialog.destinationFolder = root.getFullPathName();
        dialog.start = t + 30;   // shown as 14:05:39, unlike every typed start
        dialog.end = t + 600;
        dialog.FormShow();
        const auto label = juce::String(c.time) + " " + c.date;

        // As typed: the edit's change notice reads the start pair.
        dialog.mskStartDate.setText(c.date, false);
        // The date went in silently, so the one notice sent here reads the finished pair and not a
        // new time beside the old date.
        dialog.mskStartTime.setText(c.time, true);
        if (c.start != unreadable)
        {
            ASSERT_TRUE(pumpUntil([&] { return dialog.start == (int) c.start; }, 5000)) << label << ": start " << dialog.start;
            EXPECT_TRUE(dialog.status.getText().isEmpty()) << label;
        }
        else
        {
            ASSERT_TRUE(pumpUntil([&] { return dialog.status.getText().startsWith("Error: Start"); }, 5000)) << label;
            EXPECT_EQ(dialog.start, t + 30) << label << ": nothing is applied";
        }

        // Capture must come to the same answer as the change notice did: a refused start blocks it
        // and leaves the earlier start in place.
        dialog.cmdCaptureClick();
        EXPECT_EQ(dialog.accepted, c.start != unreadable) << label;
        EXPECT_EQ(dialog.start, c.start != unreadable ? (int) c.start : t + 30) << label;
        if (c.start == unreadable)
        {
            // The message repeats the typed time, so the user can see which text was refused.
            EXPECT_TRUE(dialog.status.getText().contains(c.time)) << dialog.status.getText();
        }
    }

    // An end that does not read is refused on Capture as well.
    TScreenCapture dialog(main);
    dialog.destinationFolder = root.getFullPathName();
    dialog.start = t;
    dialog.end = t + 600;
    dialog.FormShow();
    // No notice is sent and no loop runs, so the refusal below has to come from Capture reading
    // the end fields itself.
    dialog.mskEndTime.setText("1:2", false);
    dialog.cmdCaptureClick();
    EXPECT_FALSE(dialog.accepted);
    EXPECT_TRUE(dialog.status.getText().startsWith("Error: End")) << dialog.status.getText();
    EXPECT_EQ(dialog.end, t + 600);
}

TEST_F(DialogsTest, CaptureKeepsTheFullFrameRateTickAcrossShows)
{
    TScreenCapture dialog(main);
    dialog.destinationFolder = root.getFullPathName();
    dialog.start = t;
    dialog.end = t + 60;
    dialog.FormShow();
    EXPECT_FALSE(dialog.fullRateBox.getToggleState());
    // Ticked without a notification, so the result can only come from Capture reading the box.
    dialog.fullRateBox.setToggleState(true, juce::dontSendNotification);
    dialog.cmdCaptureClick();
    ASSERT_TRUE(dialog.accepted);
    EXPECT_TRUE(dialog.fullRate);

    // Showing the dialog again clears the results, accepted and fullRate, but leaves the tick box
    // as it was. A caller therefore has to read the results before the next FormShow.
    dialog.FormShow();
    EXPECT_TRUE(dialog.fullRateBox.getToggleState()) << "the tick stays for the next capture";
    EXPECT_FALSE(dialog.fullRate) << "the result waits for the next Capture";
    EXPECT_FALSE(dialog.accepted);
    dialog.cmdCaptureClick();
    EXPECT_TRUE(dialog.fullRate);
}

TEST_F(DialogsTest, CaptureNeedsANameAndKeepsItInsideTheDestination)
{
    TScreenCapture c(main);
    // The folder does not exist yet; finding it after the accepted Capture shows that the dialog
    // made it.
    c.destinationFolder = root.getChildFile("caps").getFullPathName();
    c.extension = ".wmv";
    c.start = t;
    c.end = t + 60;
    c.FormShow();
    c.ExportFolder.setText("", false);
    c.cmdCaptureClick();
    EXPECT_EQ(c.status.getText(), "Error: Please Specify Capture Filename");
    EXPECT_FALSE(c.accepted);
    // The refused click left the dialog usable, so the test goes on without another FormShow. The
    // parent steps in this name must not lead out of caps: the resulting path has to lie directly
    // in that folder.
    c.ExportFolder.setText("../../elsewhere.wmv", false);
    c.cmdCaptureClick();
    EXPECT_TRUE(c.accepted);
    EXPECT_TRUE(root.getChildFile("caps").isDirectory());
    EXPECT_EQ(juce::File(c.path).getParentDirectory(), root.getChildFile("caps"));
}

TEST_F(DialogsTest, AFailedSnapshotIsToldToTheUser)
{
    struct NoSnapshotDisplay : TModelDisplay
    {
        // Zero means saved, so 1 makes each snapshot on this display fail.
        int SaveSnapshot(const std::string&) override { return 1; }
    };
    TDisp failing { [](juce::Component&) { return std::make_unique<NoSnapshotDisplay>(); } };
    const auto path = root.getChildFile("shot.jpg").getFullPathName();
    EXPECT_NE(failing.SaveSnapshot(path), 0);
    ASSERT_TRUE(pumpUntil([] { return testsupport::alertTitled("VCR") != nullptr; }, 5000));
    EXPECT_TRUE(testsupport::alertTitled("VCR")->getDescription().contains("The snapshot could not be saved as " + path + "."))
        << testsupport::alertTitled("VCR")->getDescription();
    // The alert has to be closed here, or the check after the successful snapshot would find this
    // one.
    ASSERT_TRUE(testsupport::answerAlert("VCR", "OK"));

    EXPECT_EQ(main.SaveSnapshot(path), 0);
    EXPECT_EQ(testsupport::alertTitled("VCR"), nullptr) << "a saved snapshot is not reported";
}

TEST_F(DialogsTest, ExportWritesSelfPlayingMediaOfTheRangesFiles)
{
    const uint32_t s = replayfixtures::utc(2016, 4, 3, 14, 0, 0);
    for (int i = 0; i < 3; ++i)
        vcrappfixtures::writeRecording(dir.path() / "rec" / ("p" + std::to_string(i)), { { 0, s + (uint32_t) i * 10, 10, 2 } });
    // A file outside the range.
    vcrappfixtures::writeRecording(dir.path() / "rec" / "late", { { 0, s + 3600, 10, 2 } });
    // A nonzero answer means recordings were opened; without them the export would have nothing to
    // copy.
    ASSERT_NE(main.OpenParFiles(root.getChildFile("rec"), false), 0);
    const auto program = root.getChildFile("prog");
    program.createDirectory();
    ASSERT_TRUE(program.getChildFile("VCR").replaceWithText("player"));

    TParExport e(main);
    e.programFolder = program.getFullPathName();
    e.destinationRoot = root.getChildFile("out").getFullPathName();
    root.getChildFile("out").createDirectory();
    // The slash must not survive into the folder name, or the export could land outside
    // destinationRoot. It becomes an underscore, giving .._SITE.
    e.namePrefix = "../SITE";
    e.start = (int) s;
    // The recordings are stamped s, s + 10 and s + 20, all within the 25 s range, while the late
    // one at s + 3600 is outside; so three files are expected in DLOAD.
    e.end = (int) s + 25;
    e.playerSettings = " Aspect=1 Embedded=0 DateFormat=0 SpeedUnits=0 CaptureType=0";
    e.FormShow();
    EXPECT_EQ(e.ExportFolder.getText(), ".._SITE-140000-030416");
    e.cmdExportClick();
    // The export goes on after the click returns, and its status changes while the loop runs. The
    // files are examined only after the finishing text, when they are complete.
    ASSERT_TRUE(pumpUntil([&] { return e.status.getText() == "Finished Export"; }, 10000)) << e.status.getText();
    EXPECT_FALSE(e.exporting());
    EXPECT_EQ(e.progressValue(), 100);
    const auto media = root.getChildFile("out/.._SITE-140000-030416");
    EXPECT_EQ(listPartitionFiles(media.getChildFile("DLOAD"), false).size(), 3);
    EXPECT_EQ(media.getChildFile("Player/VCR").loadFileAsString(), "player");
    EXPECT_TRUE(media.getChildFile("AUTORUN.INF").loadFileAsString().contains("open=Player/VCR Aspect=1 Embedded=0"));

    // No folder name: nothing is made.
    e.ExportFolder.setText("", false);
    e.cmdExportClick();
    EXPECT_EQ(e.status.getText(), "Error: Please Specify Destination Folder");
    EXPECT_FALSE(e.exporting());
}

// Writing the media never holds the dialog: with the player file held by a lease (as a file
// server holds a file a client has open), so that opening it waits until the test lets go,
// Export and Cancel both come back at once; the stopped export finishes the file it was copying
// and copies no recording, and the next export runs to its end.
TEST_F(DialogsTest, ExportAndCancelComeBackWhileTheMediumIsBusy)
{
    const uint32_t s = replayfixtures::utc(2016, 4, 3, 14, 0, 0);
    for (int i = 0; i < 2; ++i)
        vcrappfixtures::writeRecording(dir.path() / "rec" / ("p" + std::to_string(i)), { { 0, s + (uint32_t) i * 10, 10, 2 } });
    ASSERT_NE(main.OpenParFiles(root.getChildFile("rec"), false), 0);
    const auto program = root.getChildFile("prog");
    program.createDirectory();
    const auto player = program.getChildFile("VCR");

    // Lets the file go once released (or after 10 s, so that a dialog that waits on it fails
    // instead of hanging).
    struct Holder
    {
        testsupport::LeasedFile lease;
        std::mutex lock;
        std::condition_variable go;
        bool released = false;
        // Written by the feeder thread and read by the test thread without the lock, hence atomic.
        std::atomic<bool> let { false };
        // Declared last because the thread starts during construction and uses the members above,
        // which must exist by then.
        std::thread thread;
        explicit Holder(const juce::File& file)
            : lease(file.getFullPathName().toStdString(), "player"), thread([this] {
                  {
                      std::unique_lock<std::mutex> l(lock);
                      // The predicate covers both a wake without cause and a release that came
                      // before the wait began.
                      go.wait_for(l, std::chrono::seconds(10), [this] { return released; });
                  }
                  // Set before the lease goes, so a dialog call that had waited for the file would
                  // return with let already true, and the checks after Export and Cancel would
                  // catch it.
                  let = true;
                  lease.release();
              })
        {
        }
        void release()
        {
            {
                // Changed under the lock so that the waiting thread cannot miss it between testing
                // released and going to sleep.
                const std::lock_guard<std::mutex> l(lock);
                released = true;
            }
            go.notify_all();
        }
        // Releasing twice does no harm, so this also serves a test that stopped early. The join is
        // required, as destroying a thread that is still joinable ends the program.
        ~Holder()
        {
            release();
            thread.join();
        }
    } feeder(player);
    // Without the lease nothing would hold up the copy, and the checks below would prove nothing.
    ASSERT_TRUE(feeder.lease.ok());

    TParExport e(main);
    e.programFolder = program.getFullPathName();
    e.destinationRoot = root.getChildFile("out").getFullPathName();
    root.getChildFile("out").createDirectory();
    e.start = (int) s;
    e.end = (int) s + 25;
    e.FormShow();
    // Taken after FormShow, which fills in the proposed folder name.
    const auto media = root.getChildFile("out").getChildFile(e.ExportFolder.getText());

    e.cmdExportClick();
    EXPECT_FALSE(feeder.let) << "Export waited for the medium";
    EXPECT_TRUE(e.exporting());
    // The tree and AUTORUN.INF are written; the player copy waits for the file.
    ASSERT_TRUE(pumpUntil([&] { return media.getChildFile("AUTORUN.INF").existsAsFile() && feeder.lease.waitedFor(); }, 10000));
    e.cmdCancelClick();
    EXPECT_FALSE(feeder.let) << "Cancel waited for the medium";
    // The dialog counts as idle at once, although the stopped copy is still waiting for the player
    // file.
    EXPECT_FALSE(e.exporting());

    feeder.release();
    ASSERT_TRUE(pumpUntil([&] { return media.getChildFile("Player/VCR").loadFileAsString() == "player"; }, 10000));
    // The stopped export ends without copying a recording or saying it finished.
    pumpUntil([&] { return false; }, 200);
    EXPECT_EQ(listPartitionFiles(media.getChildFile("DLOAD"), false).size(), 0u);
    EXPECT_NE(e.status.getText(), "Finished Export");

    ASSERT_TRUE(player.deleteFile());
    // Different text, so the player left by the stopped export cannot pass for the new copy. The
    // folder name is unchanged, so this export writes into the same media folder.
    ASSERT_TRUE(player.replaceWithText("player2"));
    e.cmdExportClick();
    ASSERT_TRUE(pumpUntil([&] { return e.status.getText() == "Finished Export"; }, 10000)) << e.status.getText();
    EXPECT_EQ(listPartitionFiles(media.getChildFile("DLOAD"), false).size(), 2u);
    EXPECT_EQ(media.getChildFile("Player/VCR").loadFileAsString(), "player2");
}

TEST_F(DialogsTest, AboutBoxShowsTheBuildVersionAndSizesItself)
{
    TfrmAboutBox a(vcrFileVersion());
    EXPECT_EQ(a.caption, "About Kavro VCR");
    EXPECT_EQ(a.ProductName.getText(), "Kavro VCR");
    EXPECT_EQ(a.Version.getText(), "v1.0.7.2");
    // The texts above are there once the box is constructed, but the size is checked only after
    // FormShow. It comes to 225 + 16 + 6 = 247 wide and 8 + 121 + 75 = 204 high.
    a.FormShow();
    EXPECT_EQ(a.getWidth(), 225 + 2 * 8 + 6);
    EXPECT_EQ(a.getHeight(), 8 + 121 + 3 * 25);
    // An empty version must leave the label empty, without a lone v.
    EXPECT_TRUE(TfrmAboutBox("").Version.getText().isEmpty());
}

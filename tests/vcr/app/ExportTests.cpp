/*
 * Runs the export against real files in a temporary directory: prepareExportMedia builds the media
 * folder with player and AUTORUN.INF, then a CopyThread copies recordings into its DLOAD folder.
 * ExportFixture supplies a small program folder and a destination, and Reports gathers the
 * thread's callbacks under a mutex so that a test can block until the export has finished or
 * ended. Several tests prepare the media themselves before they start the thread; the last two
 * fixture tests hand the preparation to the thread as a callable. The closing test calls
 * copyFileReplacing directly, without a thread.
 */
#include "VcrExport.h"
#include "VcrMedia.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Collects what a copy thread reports; the dialog would carry these to the message thread.
struct Reports
{
    // Guards the fields below, which the copy thread writes while the test waits. The two flags
    // differ: finished comes with the final status text, while ended is also set for an export
    // that was stopped or could not be prepared.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> progress;
    juce::StringArray statuses;
    juce::String finalStatus;
    bool finished = false;
    bool ended = false;

    // The four lambdas are matched to the members of Callbacks by position, and each captures
    // this. A Reports must therefore outlive its CopyThread, which is why the tests declare it
    // first: locals are destroyed in reverse order.
    CopyThread::Callbacks callbacks()
    {
        return {
            [this](const juce::String& s) { std::lock_guard g(lock); statuses.add(s); },
            [this](int p) { std::lock_guard g(lock); progress.push_back(p); },
            [this](const juce::String& s) {
                std::lock_guard g(lock);
                finalStatus = s;
                finished = true;
                changed.notify_all();
            },
            [this] {
                std::lock_guard g(lock);
                ended = true;
                changed.notify_all();
            },
        };
    }
    bool waitEnded()
    {
        std::unique_lock g(lock);
        // The predicate covers a callback that came before the wait began as well as a spurious
        // wakeup. If the flag is still unset after 20 seconds the result is false, and the ASSERT
        // around the call fails.
        return changed.wait_for(g, std::chrono::seconds(20), [this] { return ended; });
    }
    bool waitFinished()
    {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::seconds(20), [this] { return finished; });
    }
};

// Creates the parent folders, replaces an existing file and returns the same File, so a call can
// stand inside a list of sources. The tests tell copies apart by their byte counts, not by their
// contents.
juce::File makeFile(const juce::File& f, size_t bytes, char fill = 'p')
{
    f.getParentDirectory().createDirectory();
    juce::MemoryBlock block(bytes);
    block.fillWith((uint8_t) fill);
    f.replaceWithData(block.getData(), block.getSize());
    return f;
}

struct ExportFixture : ::testing::Test
{
    // These members are initialised from top to bottom and each builds on the one before: root on
    // dir, program and exportPath on root. Changing their order would build paths from a member
    // that does not exist yet.
    testsupport::TempDir dir { "export" };
    juce::File root { dir.path().string() };
    juce::File program = root.getChildFile("prog");
    juce::File exportPath = root.getChildFile("dest/Site-140509-030416");

    void SetUp() override
    {
        // The program folder holds one executable and a single library, so a test can also see how
        // a library that is absent is treated. Only "dest" is made here; the export folder below
        // it is left to prepareExportMedia.
        makeFile(program.getChildFile("VCR"), 4000, 'v');
        program.getChildFile("VCR").setExecutePermission(true);
        makeFile(program.getChildFile("libavcodec.so"), 100, 'c');
        root.getChildFile("dest").createDirectory();
    }
};
}

TEST_F(ExportFixture, MediaTreeIsBuiltAndAnEarlierExportIsReplaced)
{
    // Leftovers of an earlier export, one in each folder. The old AUTORUN.INF is longer than the
    // text that replaces it, so overwriting without truncating would leave a tail and fail the
    // exact comparison below.
    makeFile(exportPath.getChildFile("Player/old.bin"), 10);
    makeFile(exportPath.getChildFile("DLOAD/old.par"), 10);
    makeFile(exportPath.getChildFile("AUTORUN.INF"), 500);

    ASSERT_TRUE(prepareExportMedia(exportPath, program, " Aspect=1 Embedded=0").wasOk());
    EXPECT_FALSE(exportPath.getChildFile("Player/old.bin").exists());
    EXPECT_FALSE(exportPath.getChildFile("DLOAD/old.par").exists());
    EXPECT_TRUE(exportPath.getChildFile("DLOAD").isDirectory());
    EXPECT_EQ(exportPath.getChildFile("Player/VCR").getSize(), 4000);
    // The player is started from the media, so its copy has to keep the execute permission set in
    // SetUp; equal size alone would not show that.
    EXPECT_EQ(::access(exportPath.getChildFile("Player/VCR").getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_EQ(exportPath.getChildFile("Player/libavcodec.so").getSize(), 100);
    // The program folder has no libavutil.so, and the preparation still succeeds without it.
    EXPECT_FALSE(exportPath.getChildFile("Player/libavutil.so").exists());

    juce::MemoryBlock autorun;
    ASSERT_TRUE(exportPath.getChildFile("AUTORUN.INF").loadFileAsData(autorun));
    // The settings text follows "Player/VCR" directly, so the space between them has to come from
    // the caller's string, which starts with one.
    EXPECT_EQ(autorun.toString(), "[autorun]\r\nopen=Player/VCR Aspect=1 Embedded=0\r\nicon=Player/favicon.ico\r\n"
                                  "action=Start ShellRun-CD\r\n");
    // The media is what the player recognises when it starts from it.
    EXPECT_EQ(findExportedMediaRoot(exportPath.getChildFile("Player")), exportPath);
}

TEST_F(ExportFixture, ExportFolderIsMadeOnlyAtItsLastLevel)
{
    // "gone" does not exist, so "gone/x" would need two new levels. The call fails and must not
    // leave the upper level behind.
    EXPECT_TRUE(prepareExportMedia(root.getChildFile("gone/x"), program, "").failed());
    EXPECT_FALSE(root.getChildFile("gone").exists());
}

TEST_F(ExportFixture, ThreeFilesAdvanceTheBarAndFinish)
{
    ASSERT_TRUE(prepareExportMedia(exportPath, program, "").wasOk());
    // The size argument is evaluated before the file is added, so the three sources get 5000, 5001
    // and 5002 bytes. The last size identifies three.par at the end.
    juce::StringArray files;
    for (auto name : { "a/cam.par", "b/two.par", "c/three.par" })
        files.add(makeFile(root.getChildFile("src").getChildFile(name), 5000 + files.size()).getFullPathName());
    Reports reports;
    CopyThread thread(files, exportPath, reports.callbacks());
    ASSERT_TRUE(reports.waitFinished());
    // One report per file, as a percentage rounded up: 1 of 3 is 33.3 and gives 34, 2 of 3 is 66.7
    // and gives 67, and the last file gives 100.
    EXPECT_EQ(reports.progress, (std::vector<int> { 34, 67, 100 }));
    EXPECT_EQ(reports.finalStatus, "Finished Export");
    EXPECT_EQ(reports.statuses[1], "Copying two.par");
    EXPECT_EQ(exportPath.getChildFile("DLOAD/three.par").getSize(), 5002);
}

TEST_F(ExportFixture, AnEmptyRangeFinishesAtOnceAndManyFilesAreAllCopied)
{
    ASSERT_TRUE(prepareExportMedia(exportPath, program, "").wasOk());
    {
        // The inner scope ends the first thread before the second one writes to the same media
        // folder. With no files the export still counts as finished, but no percentage is
        // reported.
        Reports reports;
        CopyThread thread({}, exportPath, reports.callbacks());
        ASSERT_TRUE(reports.waitFinished());
        EXPECT_EQ(reports.finalStatus, "Finished Export");
        EXPECT_TRUE(reports.progress.empty());
    }
    juce::StringArray files;
    for (int i = 0; i < 150; ++i)
        files.add(makeFile(root.getChildFile("many/f" + juce::String(i) + ".par"), 64).getFullPathName());
    Reports reports;
    CopyThread thread(files, exportPath, reports.callbacks());
    ASSERT_TRUE(reports.waitFinished());
    EXPECT_EQ(reports.finalStatus, "Finished Export");
    // The counter and the folder are checked separately: the counter alone would not reveal two
    // copies that landed on one name.
    EXPECT_EQ(thread.copiedCount(), 150);
    EXPECT_EQ(listPartitionFiles(exportPath.getChildFile("DLOAD"), false).size(), 150);
}

TEST_F(ExportFixture, SameNamesFromDifferentFoldersAreAllKept)
{
    ASSERT_TRUE(prepareExportMedia(exportPath, program, "").wasOk());
    // DLOAD is flat, so both sources want the name rec.par. The sizes show who gets it: the first
    // in the list (11 bytes) keeps it and the second (22 bytes) becomes rec_1.par.
    juce::StringArray files { makeFile(root.getChildFile("d1/rec.par"), 11).getFullPathName(),
                              makeFile(root.getChildFile("d2/rec.par"), 22).getFullPathName() };
    Reports reports;
    CopyThread thread(files, exportPath, reports.callbacks());
    ASSERT_TRUE(reports.waitFinished());
    EXPECT_EQ(exportPath.getChildFile("DLOAD/rec.par").getSize(), 11);
    EXPECT_EQ(exportPath.getChildFile("DLOAD/rec_1.par").getSize(), 22);
}

TEST_F(ExportFixture, MissingSourcesAndAFullTargetAreReportedAndTheRestIsCopied)
{
    ASSERT_TRUE(prepareExportMedia(exportPath, program, "").wasOk());
    // A write that runs out of room: the temporary copy of "full.par" lands on /dev/full.
    ASSERT_EQ(::symlink("/dev/full", exportPath.getChildFile("DLOAD/.full.par.part").getFullPathName().toRawUTF8()), 0);
    // A target name taken by a folder that is not empty cannot be replaced.
    makeFile(exportPath.getChildFile("DLOAD/blocked.par/inside"), 1);
    // In list order: a missing source, a full target, a blocked target name and a good file. The
    // good one comes last, so its arrival proves that the thread went on after three failures.
    juce::StringArray files { root.getChildFile("nowhere.par").getFullPathName(),
                              makeFile(root.getChildFile("s/full.par"), 70000).getFullPathName(),
                              makeFile(root.getChildFile("s/blocked.par"), 5).getFullPathName(),
                              makeFile(root.getChildFile("s/fine.par"), 300).getFullPathName() };
    Reports reports;
    CopyThread thread(files, exportPath, reports.callbacks());
    ASSERT_TRUE(reports.waitFinished());
    EXPECT_EQ(reports.finalStatus, "Export Error: 3 of 4 files not copied");
    EXPECT_EQ(thread.failedCount(), 3);
    EXPECT_FALSE(exportPath.getChildFile("DLOAD/full.par").exists());
    // exists() follows a link, and /dev/full is there, so a false result means that the temporary
    // link itself was removed after the failed write.
    EXPECT_FALSE(exportPath.getChildFile("DLOAD/.full.par.part").exists());
    EXPECT_EQ(exportPath.getChildFile("DLOAD/fine.par").getSize(), 300);
}

TEST_F(ExportFixture, AFullMediumAndAnUnusableTargetAreReported)
{
    ASSERT_TRUE(prepareExportMedia(exportPath, program, "").wasOk());
    const auto dload = exportPath.getChildFile("DLOAD");
    // The copy's temporary file leads to a device that is always full.
    ASSERT_EQ(::symlink("/dev/full", dload.getChildFile(".a.par.part").getFullPathName().toRawUTF8()), 0);
    Reports reports;
    {
        CopyThread thread({ makeFile(root.getChildFile("s/a.par"), 10).getFullPathName() }, exportPath, reports.callbacks());
        ASSERT_TRUE(reports.waitFinished());
    }
    // A single failed file also ends in the finished callback, with the error as its final text,
    // so waitFinished is the right wait here too.
    EXPECT_EQ(reports.finalStatus, "Export Error: 1 of 1 files not copied");
    EXPECT_FALSE(dload.getChildFile("a.par").exists());

    // A target below a regular file makes the export fail before any copy.
    const auto plain = root.getChildFile("plain");
    // "plain" is a regular file, so no folder can be created below it.
    ASSERT_TRUE(plain.replaceWithText("not a folder"));
    EXPECT_TRUE(prepareExportMedia(plain.getChildFile("media"), program, "").failed());
}

TEST_F(ExportFixture, CancelKeepsWhatWasCopiedAndNeverFinishes)
{
    ASSERT_TRUE(prepareExportMedia(exportPath, program, "").wasOk());
    juce::StringArray files;
    // 400 files of 256 KiB make 100 MiB, meant to keep the thread busy long enough for the stop to
    // arrive in the middle.
    for (int i = 0; i < 400; ++i)
        files.add(makeFile(root.getChildFile("big/f" + juce::String(i) + ".par"), 256 * 1024).getFullPathName());
    Reports reports;
    int copied = 0;
    {
        CopyThread thread(files, exportPath, reports.callbacks());
        testsupport::waitFor([&] { return thread.copiedCount() >= 3; }, std::chrono::seconds(10));
        // Leaving the scope stops the thread the way Cancel does.
    }
    // The thread object is gone by now, so the copies are counted on disk. This also catches a
    // timeout of the wait above, whose result is not checked there.
    copied = listPartitionFiles(exportPath.getChildFile("DLOAD"), false).size();
    EXPECT_FALSE(reports.finished);
    EXPECT_GE(copied, 3);
    EXPECT_LT(copied, 400);
    // Every copy present is whole: the one in progress was finished first.
    for (const auto& f : listPartitionFiles(exportPath.getChildFile("DLOAD"), false))
        EXPECT_EQ(f.getSize(), 256 * 1024);
}

// The tree and the player are made on the copy thread when the dialog hands them over: a
// failure there is reported as an export error, nothing is copied and the export never
// finishes.
TEST_F(ExportFixture, AFailedPreparationIsReportedAndNothingIsCopied)
{
    const juce::StringArray files { makeFile(root.getChildFile("rec/a.par"), 100).getFullPathName() };
    // Two levels are missing, so the preparation passed to the thread fails. The callable refers
    // to this local, which therefore has to be declared before the thread.
    const auto gone = root.getChildFile("gone/x");
    Reports reports;
    CopyThread thread(files, gone, reports.callbacks(), [&] { return prepareExportMedia(gone, program, ""); });
    // A failed preparation never reaches the finished callback, so waitFinished would only run
    // into its timeout. The ended callback is the one to wait for.
    ASSERT_TRUE(reports.waitEnded());
    const std::lock_guard g(reports.lock);
    EXPECT_FALSE(reports.finished);
    ASSERT_EQ(reports.statuses.size(), 1);
    EXPECT_TRUE(reports.statuses[0].startsWith("Export Error: cannot create ")) << reports.statuses[0];
    EXPECT_TRUE(reports.progress.empty());
    EXPECT_EQ(thread.copiedCount(), 0);
    EXPECT_FALSE(gone.exists());
}

// A new export waits, on its own thread, for a stopped one to finish the file it copies before
// it replaces the folders; then it runs to its end.
TEST_F(ExportFixture, AStoppedExportEndsBeforeTheNextOneReplacesTheFolders)
{
    juce::StringArray files;
    for (int i = 0; i < 200; ++i)
        files.add(makeFile(root.getChildFile("big/f" + juce::String(i) + ".par"), 256 * 1024).getFullPathName());
    // Both exports use this callable on the same folder. Run too early by the second, it would
    // delete DLOAD while the first still writes to it.
    auto prepare = [&] { return prepareExportMedia(exportPath, program, ""); };
    Reports first, second;
    auto stopped = std::make_unique<CopyThread>(files, exportPath, first.callbacks(), prepare);
    testsupport::waitFor([&] { return stopped->copiedCount() >= 2; }, std::chrono::seconds(10));
    stopped->requestStop();
    // Moving the unique_ptr hands over ownership without touching the CopyThread object, so the
    // first thread can go on with its current file while the next export takes charge of it.
    std::vector<std::unique_ptr<CopyThread>> earlier;
    earlier.push_back(std::move(stopped));
    {
        // The two sources are among those the first export has been copying. Had its folders not
        // been replaced, the media would hold more than these two files.
        CopyThread next(juce::StringArray { files[0], files[1] }, exportPath, second.callbacks(), prepare, std::move(earlier));
        ASSERT_TRUE(second.waitFinished());
        EXPECT_EQ(second.finalStatus, "Finished Export");
    }
    ASSERT_TRUE(first.waitEnded());
    EXPECT_FALSE(first.finished);
    // Only the new export's files are on the media, each whole.
    const auto copied = listPartitionFiles(exportPath.getChildFile("DLOAD"), false);
    EXPECT_EQ(copied.size(), 2);
    for (const auto& f : copied)
        EXPECT_EQ(f.getSize(), 256 * 1024);
}

// A copy onto the medium takes regular files only: a named pipe held the copy until another
// program opened it, and a link to /dev/zero would fill the medium.
TEST(ExportCopy, ANamedPipeOrADeviceIsNotCopied)
{
    testsupport::TempDir dir("exportkinds");
    testsupport::HeldPipes pipes;
    ASSERT_TRUE(pipes.make(dir / "pipe.par"));
    std::filesystem::create_symlink("/dev/zero", dir / "zero.par");
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : { "pipe.par", "zero.par" })
    {
        const auto target = juce::File(juce::String((dir / (std::string(name) + ".copy")).string()));
        const auto r = copyFileReplacing(juce::File(juce::String((dir / name).string())), target);
        EXPECT_TRUE(r.getErrorMessage().contains("it is not a regular file")) << name << ": " << r.getErrorMessage();
        EXPECT_FALSE(target.exists()) << name;
    }
    // A correct refusal that comes only after a long wait on the pipe counts as a failure as well.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

/*
 * Copies sources to a folder standing in for a drive and checks what lands there, what is refused
 * and what the user is told. CopyRun drives the whole job on its thread and collects its
 * callbacks, while other tests call DriveCopy::copySource directly for one source and look at its
 * Result. Each source goes under dload, except a folder named player, whose contents go into the
 * destination itself. A failed Result does not mean that nothing was copied: for a folder it also
 * names the entries that were passed over while the rest went through.
 */
#include "DriveCopy.h"
#include "ExportTestFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::readFile;

namespace
{
juce::String str(const fs::path& p)
{
    return juce::String(p.string());
}

// Runs one copy run to its end and records what the dialog would show.
struct CopyRun
{
    // Guards the fields the callbacks fill in, since the test thread looks at them while the job
    // is running.
    std::mutex lock;
    std::vector<std::string> statuses;
    int spaceUpdates = 0;
    bool finished = false, cancelled = false;
    // Starts at -1 so that a run that never finished cannot pass for one without failures.
    int failures = -1;
    std::function<void(const std::string&, ExportToDriveJob&)> onStatus;

    void run(const fs::path& destination, const std::vector<fs::path>& sources)
    {
        juce::StringArray paths;
        for (auto& s : sources)
            paths.add(str(s));
        // The job is constructed from the callbacks, and the status callback needs the job, so the
        // pointer is captured by reference and filled in once the job exists.
        ExportToDriveJob* self = nullptr;
        ExportToDriveJob::Callbacks callbacks;
        callbacks.status = [this, &self](const juce::String& s) {
            std::lock_guard<std::mutex> g(lock);
            statuses.push_back(s.toStdString());
            // Runs with the lock held. A callback that caused another status on this same thread
            // before returning would lock the non-recursive mutex twice.
            if (onStatus)
                onStatus(s.toStdString(), *self);
        };
        callbacks.space = [this](const juce::String& s) {
            std::lock_guard<std::mutex> g(lock);
            if (s.startsWith("Space remaining on destination drive: "))
                ++spaceUpdates;
        };
        callbacks.finished = [this](bool wasCancelled, int failed) {
            std::lock_guard<std::mutex> g(lock);
            finished = true;
            cancelled = wasCancelled;
            failures = failed;
        };
        ExportToDriveJob job("video export", str(destination), paths, callbacks);
        // Must come before the thread starts, because the first status may arrive at once and
        // passes *self on.
        self = &job;
        job.startThread();
        job.requestStart();
        // The job is a local variable, so the function has to wait for the finished callback
        // before it leaves and destroys the job. The predicate takes the lock for each look at the
        // flag.
        ASSERT_TRUE(testsupport::waitFor([this] {
            std::lock_guard<std::mutex> g(lock);
            return finished;
        }, std::chrono::seconds(30)));
    }
    std::string last()
    {
        std::lock_guard<std::mutex> g(lock);
        return statuses.empty() ? "" : statuses.back();
    }
};
}

TEST(DriveCopy, SourcesLandInTheDriveLayout)
{
    TempDir dir("drivecopy");
    writeTestFile(dir / "bin/player/Vcr", "tool");
    writeTestFile(dir / "bin/player/lib/codec.so", "codec");
    // The capital letter is the point of this source: it must be treated as an ordinary folder and
    // not as the player.
    writeTestFile(dir / "rec/Player/x.par", "x");
    writeTestFile(dir / "rec/cam1/sub/y.par", "y");
    writeTestFile(dir / "rec/a.par", "first");
    writeTestFile(dir / "other/a.par", "second");
    const auto dest = dir / "usb";
    fs::create_directories(dest);

    CopyRun run;
    // The order counts: the two a.par files share one target, and the one given last has to be the
    // one that stays.
    run.run(dest, { dir / "bin/player", dir / "rec/Player", dir / "rec/cam1", dir / "rec/a.par", dir / "other/a.par" });
    EXPECT_FALSE(run.cancelled);
    EXPECT_EQ(run.failures, 0);
    EXPECT_EQ(run.last(), "Finished Copying Files.");
    EXPECT_EQ(run.statuses.front(), "Copying Folder 'player'...");
    // There is one status per source, in the order given, so index 3 is the fourth source, the
    // first of the two a.par files.
    EXPECT_EQ(run.statuses[3], "Copying File 'a.par'...");

    EXPECT_EQ(readFile(dest / "Vcr"), "tool") << "the player's files go into the destination itself";
    EXPECT_EQ(readFile(dest / "lib/codec.so"), "codec");
    EXPECT_FALSE(fs::exists(dest / "AUTORUN.INF"));
    EXPECT_EQ(readFile(dest / "dload/Player/x.par"), "x") << "only a folder named exactly player is unpacked";
    EXPECT_EQ(readFile(dest / "dload/cam1/sub/y.par"), "y");
    EXPECT_EQ(readFile(dest / "dload/a.par"), "second") << "the later source of one name wins";
    // Looks through the whole tree, so a temporary file left beside a copy at some deeper level is
    // found too.
    for (auto& e : fs::recursive_directory_iterator(dest))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// A folder taken whole holds a link back up and a folder nobody may read: the copy followed the
// link and copied the tree into itself level after level. Links are not followed; the link and
// the locked folder are failures the user is told of, and everything readable is copied. The
// copy runs as an ordinary user, for whom the locked folder really is shut.
TEST(DriveCopy, AFolderIsCopiedWithoutFollowingLinksAndPastFoldersItCannotRead)
{
    TempDir dir("drivecopylinks");
    writeTestFile(dir / "rec/cam1/a.par", "a");
    writeTestFile(dir / "rec/cam1/sub/b.par", "b");
    // The target is relative to the folder holding the link, so up leads to rec, which contains
    // cam1 again. Following it would give up/cam1/up/cam1 and so on.
    fs::create_directory_symlink("..", dir / "rec/cam1/up");
    const auto locked = dir / "rec/cam1/locked";
    testsupport::makeUnreadableFolder(locked);
    const auto dest = dir / "usb";
    fs::create_directories(dest);
    // The copy below runs as another user, who needs write permission here to create dload.
    fs::permissions(dest, fs::perms::all);

    juce::Result r = juce::Result::ok();
    testsupport::runAsOrdinaryUser([&] { r = DriveCopy::copySource(juce::File(str(dest)), str(dir / "rec/cam1"), {}); });
    // The permissions come back before the checks, so a failed ASSERT cannot leave the folder
    // locked.
    fs::permissions(locked, fs::perms::owner_all);

    EXPECT_EQ(readFile(dest / "dload/cam1/a.par"), "a");
    EXPECT_EQ(readFile(dest / "dload/cam1/sub/b.par"), "b");
    // symlink_status looks at the entry itself, so a link copied as a link would be found as well,
    // even one leading nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "dload/cam1/up"))) << "the link was followed";
    ASSERT_TRUE(r.failed());
    // Both failures come in one message. Each is searched for on its own, so the test does not
    // depend on the order in which the folder was read.
    EXPECT_TRUE(r.getErrorMessage().contains(str(dir / "rec/cam1/up") + ": symbolic link, not followed")) << r.getErrorMessage();
    EXPECT_TRUE(r.getErrorMessage().contains(str(locked) + ": cannot be read")) << r.getErrorMessage();
}

// A folder taken whole that holds the console's folder: the downloads are copied, the console's
// own files (site database with the sites' logins, settings) are not, and the user is told.
TEST(DriveCopy, AFolderIsCopiedWithoutTheConsolesOwnFiles)
{
    TempDir dir("drivecopyown");
    writeTestFile(dir / "docs/console/tarnwell.json", "{}");
    writeTestFile(dir / "docs/console/SITE-1/clip.par", "clip");
    const auto dest = dir / "usb";
    fs::create_directories(dest);
    const ExportedMedia::PrivateFiles own { juce::File(str(dir / "docs/console")), juce::File(str(dir / "config")) };
    // The console's folder is given as a whole, but its SITE-1 sub-folder is still copied; just
    // the file directly inside it is held back.
    const auto r = DriveCopy::copySource(juce::File(str(dest)), str(dir / "docs"), {}, own);
    EXPECT_EQ(readFile(dest / "dload/docs/console/SITE-1/clip.par"), "clip");
    EXPECT_FALSE(fs::exists(dest / "dload/docs/console/tarnwell.json"));
    // Compared in full, so the file held back must be the one thing reported. The recording beside
    // it was copied although the Result carries a message.
    EXPECT_EQ(r.getErrorMessage(), str(dir / "docs/console/tarnwell.json") + ": the console's own file, never exported with a folder");
}

// A source folder that is a link is not copied, in words: through one to the documents
// folder the console's own files went onto the drive.
TEST(DriveCopy, ASourceFolderThatIsALinkIsNotCopied)
{
    TempDir dir("drivecopylink");
    writeTestFile(dir / "docs/console/tarnwell.json", "{}");
    writeTestFile(dir / "docs/clip.par", "clip");
    fs::create_directory_symlink(dir / "docs", dir / "docs-link");
    const auto dest = dir / "usb";
    fs::create_directories(dest);
    const ExportedMedia::PrivateFiles own { juce::File(str(dir / "docs/console")), juce::File(str(dir / "config")) };
    const auto r = DriveCopy::copySource(juce::File(str(dest)), str(dir / "docs-link"), {}, own);
    // The message names the link and the folder it leads to, so the user can choose that folder
    // instead, where the rule about the console's own files applies.
    EXPECT_EQ(r.getErrorMessage(), str(dir / "docs-link") + ": symbolic link, not followed (it leads to " + str(dir / "docs")
                                       + "; choose that folder to export what it holds)");
    EXPECT_FALSE(fs::exists(dest / "dload/docs-link"));
}

TEST(DriveCopy, RunsWithNothingOrOnlyThePlayer)
{
    TempDir dir("drivecopy0");
    const auto dest = dir / "usb";
    fs::create_directories(dest);
    {
        CopyRun run;
        run.run(dest, {});
        // With no sources the closing status is the only one: there is no copying line and no
        // count of failures.
        EXPECT_EQ(run.statuses, std::vector<std::string> { "Finished Copying Files." });
    }
    writeTestFile(dir / "player/Vcr", "tool");
    CopyRun run;
    run.run(dest, { dir / "player" });
    EXPECT_TRUE(fs::is_directory(dest / "dload")) << "dload is made even for the player alone";
    EXPECT_EQ(readFile(dest / "Vcr"), "tool");
}

TEST(DriveCopy, CancelFinishesTheSourceInProgressAndSkipsTheRest)
{
    TempDir dir("drivecancel");
    std::vector<fs::path> sources;
    for (const char* name : { "a", "b", "c", "d", "e" })
    {
        // Each file is filled with its own letter, so a copy with the wrong or an incomplete
        // content would show.
        writeTestFile(dir / "rec" / (std::string(name) + ".par"), std::string(200000, name[0]));
        sources.push_back(dir / "rec" / (std::string(name) + ".par"));
    }
    const auto dest = dir / "usb";
    fs::create_directories(dest);

    CopyRun run;
    // The cancel is requested as the third source is announced, before its copy is checked. a, b
    // and c are therefore finished, and d and e are never begun.
    run.onStatus = [](const std::string& s, ExportToDriveJob& job) {
        if (s == "Copying File 'c.par'...")
            job.requestCancel();
    };
    run.run(dest, sources);
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(readFile(dest / "dload/c.par"), std::string(200000, 'c')) << "the source in progress is completed";
    EXPECT_FALSE(fs::exists(dest / "dload/d.par"));
    EXPECT_FALSE(fs::exists(dest / "dload/e.par"));
    // The index below is the size minus 2, and with fewer than two entries that unsigned
    // subtraction would wrap around to a huge number.
    ASSERT_GE(run.statuses.size(), 2u);
    EXPECT_EQ(run.statuses[run.statuses.size() - 2], "Cancelling file copy, please wait...");
    EXPECT_EQ(run.last(), "Copying Files Cancelled");
}

TEST(DriveCopy, FailuresAreReportedAndLeaveNoFileUnderItsFinalName)
{
    TempDir dir("drivefail");
    writeTestFile(dir / "rec/big.par", std::string(3 << 20, 'b'));
    writeTestFile(dir / "rec/small.par", "s");
    const auto dest = dir / "usb";
    fs::create_directories(dest);

    {
        CopyRun run;
        // Lives until the end of the block and so covers the whole run. The limit of 1 MiB stops
        // the 3 MiB file, while the single byte of small.par still gets through.
        DiskFullAfter full(1 << 20);
        run.run(dest, { dir / "rec/big.par", dir / "rec/missing.par", dir / "rec/small.par" });
        // One failure for the file that does not fit and one for the source that does not exist.
        // The job counts them and goes on to small.par.
        EXPECT_EQ(run.failures, 2);
        EXPECT_EQ(run.last(), "Finished Copying Files. 2 items could not be copied.");
    }
    EXPECT_FALSE(fs::exists(dest / "dload/big.par")) << "a full target keeps no partial copy";
    for (auto& e : fs::directory_iterator(dest / "dload"))
        EXPECT_EQ(e.path().extension(), ".par") << "no temporary file is left: " << e.path();
    EXPECT_EQ(readFile(dest / "dload/small.par"), "s") << "the run goes on with the next source";

    // A link back up inside a copied folder ends with a failure instead of nesting for ever.
    writeTestFile(dir / "loop/a.par", "a");
    // The link leads to the folder that holds it, so each level followed would show the same
    // contents once more.
    fs::create_directory_symlink(dir / "loop", dir / "loop/again");
    const auto looped = DriveCopy::copySource(juce::File(juce::String((dest).string())), juce::String((dir / "loop").string()));
    EXPECT_TRUE(looped.failed());
    EXPECT_EQ(readFile(dest / "dload/loop/a.par"), "a");

    // A destination that cannot hold a folder.
    writeTestFile(dir / "file-not-folder", "x");
    // The destination is a regular file, so dload cannot be created below it, whatever rights the
    // user has.
    const auto r = DriveCopy::copySource(juce::File(str(dir / "file-not-folder")), str(dir / "rec/small.par"));
    EXPECT_TRUE(r.failed());
}

TEST(DriveCopy, ProgressReachesTheSourceSize)
{
    TempDir dir("driveprogress");
    writeTestFile(dir / "cam/a.par", std::string(3 << 20, 'a'));
    writeTestFile(dir / "cam/b.par", std::string(1000, 'b'));
    uint64_t lastDone = 0, lastTotal = 0;
    // The usb folder is not made beforehand, so the copy has to create its destination. Progress
    // is counted over the whole folder and not per file: the total is 3145728 + 1000 = 3146728
    // bytes.
    const auto r = DriveCopy::copySource(juce::File(str(dir / "usb")), str(dir / "cam"), [&](uint64_t done, uint64_t total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    });
    ASSERT_TRUE(r.wasOk()) << r.getErrorMessage();
    EXPECT_EQ(lastTotal, (3u << 20) + 1000u);
    EXPECT_EQ(lastDone, lastTotal);
}

// A copy to a drive takes regular files only: a named pipe held the copy until another program
// opened it, and a link to /dev/zero filled the drive.
TEST(DriveCopy, ANamedPipeOrADeviceIsNotCopied)
{
    TempDir dir("drivecopykinds");
    testsupport::HeldPipes pipes;
    ASSERT_TRUE(pipes.make(dir / "rec/pipe.par"));
    // Unlike a linked folder, a link to a file is judged by what it leads to, here a device that
    // never runs out of data. The expected message is therefore the one about regular files.
    fs::create_symlink("/dev/zero", dir / "rec/zero.par");
    const auto dest = dir / "usb";
    fs::create_directories(dest);
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : { "pipe.par", "zero.par" })
    {
        const auto r = DriveCopy::copySource(juce::File(str(dest)), str(dir / "rec" / name), {});
        EXPECT_TRUE(r.getErrorMessage().contains(": it is not a regular file")) << name << ": " << r.getErrorMessage();
        EXPECT_FALSE(fs::exists(dest / "dload" / name)) << name;
    }
    // A copy that waited on the pipe or kept reading the device would not get here in time, so the
    // limit covers both sources together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

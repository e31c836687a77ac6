#include "DiscBurner.h"
#include "ExportTestFiles.h"
#include "IsoReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace
{
// A drive that takes the image as a real one would: it reads the whole stream while it reports
// the writer's stages.
struct StandInRecorder : DiscRecorder
{
    // These are the answers the drive gives: opens for initialize, grants for exclusive access,
    // canWrite for isRecorderSupported. The defaults, with medium type 6 and the dialog's default
    // kind of DVD, describe an attempt that succeeds, so a test changes just the answer it is
    // about.
    bool opens = true, grants = true, canWrite = true;
    int mediaType = 6;
    uint32_t writeResult = 0;
    // While this is empty the drive burns without reading the image at all. Set it to have the
    // image written to that path between the writing and the finalization reports.
    fs::path burnedImage;
    bool closeMediaSeen = false, ejected = false;
    int releases = 0, writes = 0;

    bool initialize(const juce::String& id) override
    {
        uniqueId = id;
        return opens;
    }
    juce::String getProductId() const override { return "Stand-in"; }
    int getCurrentPhysicalMediaType() override { return mediaType; }
    juce::Array<int> getSupportedMediaTypes() override { return { 2, 3, 6, 7 }; }
    bool isRecorderSupported() override { return canWrite; }
    // The assignment doubles as the return value: the call is recorded and reported as a success
    // in one step.
    bool ejectMedia() override { return ejected = true; }
    bool releaseExclusiveAccess() override
    {
        // A count and not a flag, so that releasing twice shows up as 2 where the tests expect
        // exactly 1.
        ++releases;
        return true;
    }
    uint32_t writeImage(DiscImage& image, bool closeMedia, const std::atomic<bool>&, const std::function<void(const DiscWriteProgress&)>& progress) override
    {
        ++writes;
        closeMediaSeen = closeMedia;
        // Both stages carry the same numbers on purpose. The listener is expected to receive none
        // of them for the first stage, and to receive the block address 40 and the free buffer 3
        // for the second, so the choice of fields by stage is made on the way to the listener.
        for (int action : { DiscMedia::initializingHardware, DiscMedia::writingData })
        {
            DiscWriteProgress p;
            p.action = action;
            p.sectorCount = 100;
            p.lastWrittenLba = 40;
            // The used buffer is left at its default. With 8 in total and 3 free a calculated
            // value would be 5, while the test expects 0, which shows that the reported field is
            // passed on and not worked out from the other two.
            p.totalSystemBuffer = 8;
            p.freeSystemBuffer = 3;
            p.elapsedSeconds = 2;
            progress(p);
        }
        if (! burnedImage.empty())
        {
            // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
            // compile in a function that returns a number.
            EXPECT_TRUE(image.writeToFile(juce::File(juce::String(burnedImage.string()))).wasOk());
        }
        DiscWriteProgress end;
        end.action = DiscMedia::finalization;
        // The count of 100 is set so that its absence can be tested: the message for this stage
        // must arrive with a sectorCount of 0.
        end.sectorCount = 100;
        progress(end);
        return writeResult;
    }

protected:
    bool grabExclusiveAccess(const juce::String&) override { return grants; }
};

// Plays both parts a BurnThread talks to: the dialog it asks for settings and the listener it
// reports to. Each test must keep it alive longer than the thread, since the thread works on
// references to it and to the nodes it owns.
struct StandInDialog : BurnThread::Dialog, DiscFormatDataEvent::Listener
{
    juce::String recorder = "/dev/sr0";
    bool noRecorder = false;
    std::atomic<bool> cancel { false };
    MediaKind kind = MediaKind::dvd;
    bool layout = true, closeMedia = true, eject = false;
    juce::String volume = "EXPORT";
    juce::OwnedArray<FileBaseObject> nodes;
    // Called with the lock held, on the thread that sends the status. It may set cancel, but it
    // must not call last(), which would lock the same non-recursive mutex again.
    std::function<void(const juce::String&)> onStatus;

    std::mutex lock;
    juce::StringArray statuses;
    juce::Array<juce::var> progress;
    // Counts just the calls that turn burning off. It is atomic because it is raised outside the
    // lock.
    std::atomic<int> burningOff { 0 };

    juce::String selectedRecorder() override { return recorder; }
    bool noRecorderFound() override { return noRecorder; }
    const std::atomic<bool>& cancelRequested() override { return cancel; }
    MediaKind mediaKind() override { return kind; }
    bool exportLayout() override { return layout; }
    juce::OwnedArray<FileBaseObject>& files() override { return nodes; }
    juce::String volumeName() override { return volume; }
    bool closeMediaWanted() override { return closeMedia; }
    bool ejectWhenFinished() override { return eject; }
    void setBurning(bool burning) override
    {
        if (! burning)
            ++burningOff;
    }
    void burnStatusChanged(const juce::var& m) override
    {
        std::lock_guard<std::mutex> g(lock);
        // Two kinds of message arrive here and the origin tells them apart: the thread's own texts
        // go to statuses, and what comes from the writer goes to progress as it is.
        if (m["origin"].toString() == "BurnThread")
        {
            statuses.add(m["msg"].toString());
            if (onStatus)
                onStatus(m["msg"].toString());
        }
        else
            progress.add(m);
    }
    juce::String last()
    {
        std::lock_guard<std::mutex> g(lock);
        return statuses.isEmpty() ? "<none>" : statuses[statuses.size() - 1];
    }
};

// Runs one burn attempt to its end.
void runBurn(StandInDialog& dialog, StandInRecorder* recorder)
{
    // Takes ownership at once, so the recorder is also deleted when the attempt ends before the
    // factory is called. Callers must not touch their raw pointer after this function.
    std::unique_ptr<StandInRecorder> owned(recorder);
    {
        // Constructing the thread is all it takes to start the burn. The factory moves the
        // recorder out, so it can hand it over once; a second call would give a null pointer.
        BurnThread thread(dialog, &dialog, [&owned]() -> std::unique_ptr<DiscRecorder> { return std::move(owned); });
        ASSERT_TRUE(thread.waitForThreadToExit(30000));
    }
    // Checked after the inner block has destroyed the thread, so a call made during its
    // destruction would be counted as well.
    EXPECT_EQ(dialog.burningOff.load(), 1) << "the dialog is told the burn ended, once";
}
}

TEST(DiscBurner, BurnsTheImageAndReportsEveryStage)
{
    TempDir dir("burn");
    writeTestFile(dir / "player/Vcr", "tool");
    writeTestFile(dir / "rec/a.par", "recording");
    StandInDialog dialog;
    dialog.eject = true;
    dialog.nodes.add(new TreeObject(juce::String((dir / "player").string())));
    dialog.nodes.add(new FileObject(juce::String((dir / "rec/a.par").string())));
    // The thread owns the recorder for its run; what it saw is kept as it goes.
    struct Seen
    {
        bool close = false, eject = false;
        int releases = 0;
    } seen;
    struct Spy : StandInRecorder
    {
        Seen* seen = nullptr;
        // The recorder is gone by the time the test makes its checks, so its destructor copies the
        // results out. That needs seen to outlive the recorder, and seen has to be set before the
        // burn because the pointer is used unconditionally.
        ~Spy() override
        {
            seen->close = closeMediaSeen;
            seen->eject = ejected;
            seen->releases = releases;
        }
    };
    auto* spy = new Spy();
    spy->seen = &seen;
    spy->burnedImage = dir / "burned.iso";
    runBurn(dialog, spy);

    EXPECT_EQ(dialog.statuses.joinIntoString("|"),
              "Creating File System...|Adding \"player\" to file system...|Adding \"a.par\" to file system...|Burn Complete...");
    EXPECT_TRUE(seen.close);
    EXPECT_TRUE(seen.eject);
    EXPECT_EQ(seen.releases, 1);

    // Three messages: two from the loop in writeImage and one for finalization. ASSERT stops the
    // test here because the lines below index into the array.
    ASSERT_EQ(dialog.progress.size(), 3);
    // The whole message is compared as one line of text, so a further property or another order of
    // properties fails too. That is how the test shows the sector numbers are dropped at this
    // stage.
    EXPECT_EQ(juce::JSON::toString(dialog.progress[0], true),
              R"({"type": "BurnStatusChange", "origin": "DiscFormatDataEvent", "action": "burnstatus", "currentBurnAction": 2})");
    EXPECT_EQ((int) dialog.progress[1]["lastWrittenLba"], 40);
    EXPECT_EQ((int) dialog.progress[1]["usedSystemBuffer"], 0) << "used is what the writer reported";
    EXPECT_EQ((int) dialog.progress[1]["freeSystemBuffer"], 3);
    EXPECT_EQ((int) dialog.progress[2]["currentBurnAction"], 5);
    EXPECT_EQ((int) dialog.progress[2]["sectorCount"], 0) << "finalizing carries times only";

    const auto iso = readIsoImage((dir / "burned.iso").string());
    ASSERT_TRUE(iso.error.empty()) << iso.error;
    EXPECT_EQ(iso.fileText(iso.joliet.at("dload/a.par")), "recording");
    EXPECT_EQ(iso.fileText(iso.joliet.at("player/Vcr")), "tool");
}

// Starts each case from a dialog and a drive that would succeed, changes one or two answers and
// checks three results: the last status, whether the image reached writeImage, and whether
// exclusive access was given back.
TEST(DiscBurner, OutcomesOfOneAttempt)
{
    TempDir dir("burncases");
    writeTestFile(dir / "a.par", "a");
    struct Case
    {
        const char* name;
        std::function<void(StandInDialog&, StandInRecorder&)> setup;
        const char* finalStatus;
        bool writes, releases;
    };
    // The two flags show how far an attempt got. A wrong medium ends with no write but one
    // release, so the medium is checked after access is granted and before writing. A cancel
    // before the start has neither, and a cancel during the build has the release alone. The
    // medium depends on the kind chosen: type 8 is refused for a DVD, while type 11 is taken for a
    // dual layer one.
    const Case cases[] = {
        { "no medium", [](auto&, auto& r) { r.mediaType = 0; }, "Unknown Media Type...", false, true },
        { "CD-R for a DVD", [](auto& d, auto& r) { d.kind = MediaKind::dvd; r.mediaType = 2; }, "Incorrect Media Type Seleted...", false, true },
        { "CD-RW for a CD", [](auto& d, auto& r) { d.kind = MediaKind::cd; r.mediaType = 3; }, "Burn Complete...", true, true },
        { "DVD+R DL for a DVD", [](auto& d, auto& r) { d.kind = MediaKind::dvd; r.mediaType = 8; }, "Incorrect Media Type Seleted...", false, true },
        { "DVD-R DL for dual layer", [](auto& d, auto& r) { d.kind = MediaKind::dualLayerDvd; r.mediaType = 11; }, "Burn Complete...", true, true },
        { "random-access disk", [](auto& d, auto& r) { d.kind = MediaKind::cd; r.mediaType = 12; }, "Burn Complete...", true, true },
        { "Blu-ray for a CD", [](auto& d, auto& r) { d.kind = MediaKind::cd; r.mediaType = 18; }, "Burn Complete...", true, true },
        { "medium not blank", [](auto&, auto& r) { r.writeResult = DiscMedia::mediaNotBlank; }, "Writing Failed! (MEDIA_NOT_BLANK)", true, true },
        { "medium refused", [](auto&, auto& r) { r.writeResult = DiscMedia::mediaNotSupportedOrNotBlank; }, "Writing Failed! (MEDIA_NOT_SUPPORTED / NOT BLANK)", true, true },
        { "other write failure", [](auto&, auto& r) { r.writeResult = 0x80004005; }, "Writing Failed! Error:0x80004005", true, true },
        { "access refused", [](auto&, auto& r) { r.grants = false; }, "", false, false },
        { "reader only", [](auto&, auto& r) { r.canWrite = false; }, "Recorder not supported", false, true },
        { "recorder gone", [](auto&, auto& r) { r.opens = false; }, "No disc recorder found...", false, false },
        { "no drive at all", [](auto& d, auto&) { d.recorder.clear(); d.noRecorder = true; }, "No disc recorder found...", false, false },
        { "nothing chosen", [](auto& d, auto&) { d.recorder.clear(); }, "<none>", false, false },
        { "cancel before start", [](auto& d, auto&) { d.cancel = true; }, "Burn Cancel...", false, false },
        { "cancel while building", [](auto& d, auto&) { d.onStatus = [&d](const juce::String& s) { if (s.startsWith("Adding")) d.cancel = true; }; },
          "CreateMediaFileSystem error...", false, true },
    };
    for (const auto& c : cases)
    {
        StandInDialog dialog;
        dialog.nodes.add(new FileObject(juce::String((dir / "a.par").string())));
        struct Counted : StandInRecorder
        {
            int* writesOut = nullptr;
            int* releasesOut = nullptr;
            ~Counted() override
            {
                *writesOut = writes;
                *releasesOut = releases;
            }
        };
        int writes = 0, releases = 0;
        auto* recorder = new Counted();
        // Both pointers must be set before the recorder is handed over, as its destructor writes
        // through them without a check.
        recorder->writesOut = &writes;
        recorder->releasesOut = &releases;
        // Runs last before the burn, while the recorder still belongs to this loop.
        c.setup(dialog, *recorder);
        runBurn(dialog, recorder);
        EXPECT_EQ(dialog.last(), juce::String(c.finalStatus)) << c.name;
        EXPECT_EQ(writes > 0, c.writes) << c.name;
        EXPECT_EQ(releases, c.releases ? 1 : 0) << c.name << ": exclusive access is released on every path that got it";
        if (juce::String(c.name) == "cancel while building")
        {
            // The failed build sends its own status after this one, so the cancel text is not the
            // last and is looked up in the whole list.
            EXPECT_TRUE(dialog.statuses.contains("User Canceled!"));
        }
    }
}

TEST(DiscBurner, ClientNamesForExclusiveAccess)
{
    // Letters, digits, spaces and the marks - . : ; _ , pass, alone or mixed. An empty name, a
    // slash, a control character and anything outside ASCII are refused.
    const struct { const char* name; bool ok; } cases[] = {
        { "tarnwell thread", true }, { "a", true }, { "A-b.c:d;e_f,g 9", true }, { "", false },
        { "bad/name", false }, { "tab\tname", false }, { "\xc3\xa9t\xc3\xa9", false },
    };
    // fromUTF8 is needed for the last case, because the plain String constructor expects ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(DiscRecorder::isValidClientName(juce::String::fromUTF8(c.name)), c.ok) << c.name;
    // The limit sits between these two lengths: 63 characters pass and 64 do not.
    EXPECT_TRUE(DiscRecorder::isValidClientName(juce::String::repeatedString("x", 63)));
    EXPECT_FALSE(DiscRecorder::isValidClientName(juce::String::repeatedString("x", 64)));
}

TEST(DiscBurner, SystemWithoutADriveSaysSo)
{
    DiscMaster master;
    // The result depends on the machine. GTEST_SKIP leaves the test here, so with a drive present
    // the burn attempt below is not made either.
    if (master.initialize())
        GTEST_SKIP() << "this machine has an optical drive (" << master.getDisplayName(0) << ")";
    EXPECT_EQ(master.getCount(), 0);
    EXPECT_EQ(master.getItem(0), "");

    // A recorder address that names no drive: the system recorder cannot open it.
    StandInDialog dialog;
    dialog.recorder = "/dev/no-such-recorder";
    {
        // Without a factory argument the thread makes its own recorder, which is how this test
        // reaches the system one.
        BurnThread thread(dialog, &dialog);
        ASSERT_TRUE(thread.waitForThreadToExit(60000));
    }
    EXPECT_EQ(dialog.last(), "No disc recorder found...");
    EXPECT_EQ(dialog.burningOff.load(), 1);
}

// The system recorder itself, on libburn's "stdio:" pseudo-drive: a file that takes the disc
// as a blank medium would. The image is written through libburn's writer and read back.
TEST(DiscBurner, SystemRecorderWritesTheImageToAStdioDrive)
{
    TempDir dir("stdioburn");
    writeTestFile(dir / "player/Vcr", "replay tool");
    // 300000 bytes need 147 sectors of 2048 bytes with the last one partly filled, so the
    // comparison further down also covers data over many blocks and the exact file length.
    writeTestFile(dir / "rec/cam1/Gate.par", std::string(300000, 'g'));
    juce::OwnedArray<FileBaseObject> nodes;
    nodes.add(new TreeObject(juce::String((dir / "player").string())));
    nodes.add(new TreeObject(juce::String((dir / "rec").string())));
    DiscImageRequest request;
    request.volumeName = "EXPORT";
    request.exportLayout = true;
    request.nodes = &nodes;
    auto image = createFileSystemImage(request);
    ASSERT_NE(image, nullptr);

    const auto disc = dir / "disc.iso";
    auto recorder = makeSystemDiscRecorder();
    ASSERT_TRUE(recorder->initialize(juce::String("stdio:" + disc.string()))) << "libburn result " << recorder->lastResult;
    EXPECT_EQ(recorder->getVolumePath(0), juce::String("stdio:" + disc.string()));
    EXPECT_TRUE(recorder->acquireExclusiveAccess("Export test"));

    juce::Array<int> actions;
    int64_t lastSectorCount = 0;
    const std::atomic<bool> noCancel { false };
    const auto result = recorder->writeImage(*image, true, noCancel, [&](const DiscWriteProgress& p) {
        // Progress comes many times for one stage. Adding an action only when it differs from the
        // previous one keeps a short list whose last entry is the final stage.
        if (actions.isEmpty() || actions.getLast() != p.action)
            actions.add(p.action);
        if (p.sectorCount > 0)
            lastSectorCount = p.sectorCount;
    });
    EXPECT_EQ(result, 0u);
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.getLast(), (int) DiscMedia::completed);
    EXPECT_TRUE(recorder->releaseExclusiveAccess());
    recorder.reset();

    const auto iso = readIsoImage(disc.string());
    ASSERT_TRUE(iso.error.empty()) << iso.error;
    EXPECT_EQ(iso.fileText(iso.joliet.at("player/Vcr")), "replay tool");
    EXPECT_EQ(iso.fileText(iso.joliet.at("dload/rec/cam1/Gate.par")), std::string(300000, 'g'));
    if (lastSectorCount > 0)
    {
        // The file may be up to 16 sectors shorter than the count reported. With 200 sectors it
        // must hold at least 184 of them, which is 376832 bytes.
        EXPECT_GE((int64_t) fs::file_size(disc), lastSectorCount * 2048 - 2048 * 16);
    }
}

// The system recorder on a "stdio:" pseudo-drive that is a pipe read slowly, as a slow drive
// takes its data: a cancel during the write reaches libburn's writer, which stops after its
// block, and the write ends as cancelled long before the disc would be full.
TEST(DiscBurner, SystemRecorderEndsACancelledWriteThroughLibburn)
{
    TempDir dir("stdiocancel");
    // The reader takes at most 64 KiB and then sleeps 10 ms, so 24 MiB need at least 384 reads, or
    // nearly four seconds. The cancel goes out after a little over 1 MiB, when most of the
    // recording is still to come.
    constexpr size_t recordingBytes = 24 * 1024 * 1024;
    writeTestFile(dir / "rec/Gate.par", std::string(recordingBytes, 'g'));
    juce::OwnedArray<FileBaseObject> nodes;
    nodes.add(new TreeObject(juce::String((dir / "rec").string())));
    DiscImageRequest request;
    request.volumeName = "EXPORT";
    request.nodes = &nodes;
    auto image = createFileSystemImage(request);
    ASSERT_NE(image, nullptr);

    const auto pipe = dir / "drive.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<int64_t> taken { 0 };
    std::atomic<bool> readerDone { false };
    // Opening a pipe for reading waits for a writer, so this needs a thread of its own, running
    // before the recorder opens the other end. The loop ends when read returns 0, once each
    // writing end is closed.
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        std::vector<char> block(64 * 1024);
        for (ssize_t n; fd >= 0 && (n = ::read(fd, block.data(), block.size())) > 0;)
        {
            taken += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));   // about 6 MB/s
        }
        if (fd >= 0)
            ::close(fd);
        readerDone = true;
    });

    auto recorder = makeSystemDiscRecorder();
    ASSERT_TRUE(recorder->initialize(juce::String("stdio:" + pipe.string()))) << "libburn result " << recorder->lastResult;
    std::atomic<bool> cancel { false };
    std::atomic<int64_t> cancelledAt { 0 }, endedAt { 0 };
    std::atomic<uint32_t> result { 1 };
    // writeImage returns only when the write is over, so it runs on its own thread while the test
    // watches the pipe and sets the flag.
    std::thread writer([&] {
        result = recorder->writeImage(*image, true, cancel, [](const DiscWriteProgress&) {});
        endedAt = juce::Time::getMillisecondCounter();
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return taken.load() > 1024 * 1024; }, std::chrono::seconds(30))) << "the write is under way";
    // Taken before the flag is set, so the measured time covers the whole reaction to the cancel.
    cancelledAt = juce::Time::getMillisecondCounter();
    cancel = true;
    writer.join();
    EXPECT_EQ(result.load(), DiscMedia::userCancelled);
    EXPECT_LT(endedAt.load() - cancelledAt.load(), 2000) << "the write stops soon after the cancel";
    EXPECT_TRUE(recorder->releaseExclusiveAccess());
    recorder.reset();
    // Waiting on the flag first puts a limit of ten seconds on this step; join alone would wait
    // without end if the pipe stayed open.
    ASSERT_TRUE(testsupport::waitFor([&] { return readerDone.load(); }, std::chrono::seconds(10))) << "libburn closed the drive";
    reader.join();
    // The image holds the recording plus its file system, so a full write would pass more than
    // recordingBytes through the pipe.
    EXPECT_LT(taken.load(), (int64_t) recordingBytes) << "the disc was not written to its end";
}

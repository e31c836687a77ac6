#include "BaseDisplay.h"
#include "KavroCodec.h"
#include "PartitionFile.h"
#include "Replay.h"
#include "TestSupport.h"
#include "VcrFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace vcrfixtures;

namespace
{
constexpr uint32_t t0 = 1767225600;

class ReplayRig : public ::testing::Test
{
protected:
    ReplayRig() : replay(nullptr, false)
    {
        replay.SetDecodeFunction(std::ref(recorder));
        replay.SetStatusCallback([this](int, const std::string& text) {
            std::lock_guard<std::mutex> l(statusLock);
            statuses.push_back(text);
        });
        replay.SelectCamera(1);
    }

    std::string file(const std::string& name, const std::vector<Frame>& frames)
    {
        return writeFrames(dir / name, frames).string();
    }

    bool waitMode(int mode, int timeoutMs = 10000)
    {
        return waitUntil([&] { return replay.Mode() == mode; }, timeoutMs);
    }

    bool sawStatus(const std::string& s)
    {
        std::lock_guard<std::mutex> l(statusLock);
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }

    // Waits for the engine to pause, then for the given number of decode calls.
    std::vector<Decoded> pausedCalls(size_t atLeast)
    {
        EXPECT_TRUE(waitUntil([&] { return recorder.count() >= atLeast && replay.Mode() == replayPause; }, 10000));
        return recorder.calls();
    }

    DebugLines lines;
    testsupport::TempDir dir { "vcrreplay" };
    RecordingDecoder recorder;
    std::mutex statusLock;
    std::vector<std::string> statuses;
    TReplay replay;
};

TEST_F(ReplayRig, FilesLoadedInAnyOrderPlayInStartOrder)
{
    const auto a = file("a", cameraRun(0, t0, 3, 200));
    const auto b = file("b", cameraRun(0, t0 + 10, 3, 200, 3));
    const auto c = file("c", cameraRun(0, t0 + 20, 3, 200, 6));
    ASSERT_EQ(replay.LoadParFiles({ c, a, b }), 1);
    EXPECT_EQ(replay.File(0).path, a);
    EXPECT_EQ(replay.File(2).path, c);
    EXPECT_EQ(replay.OverallStart(), (int) t0);
    EXPECT_EQ(replay.OverallEnd(), (int) t0 + 20);

    replay.Play(false);
    ASSERT_TRUE(waitMode(replayStop));
    ASSERT_TRUE(waitUntil([&] { return sawStatus("Replay : Stop"); }, 2000));
    const auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 9u);
    for (size_t i = 1; i < calls.size(); ++i)
    {
        const int64_t prev = (int64_t) calls[i - 1].seconds * 1000 + calls[i - 1].ms;
        const int64_t cur = (int64_t) calls[i].seconds * 1000 + calls[i].ms;
        EXPECT_GT(cur, prev) << i;
        // Within a file the due clock runs with the recording; a gap over 5 s is not waited out.
        const int32_t dueStep = vcrClockDiff(calls[i].descriptor.dueClock, calls[i - 1].descriptor.dueClock);
        EXPECT_EQ(dueStep, cur - prev > 5000 ? 0 : (int) (cur - prev)) << i;
    }
    EXPECT_TRUE(lines.contains("TReplay: Stop"));
}

TEST_F(ReplayRig, EarlierEntryIsShownAtOnceAndAFarDueClockIsPulledBack)
{
    std::vector<Frame> frames;
    int index = 0;
    for (uint32_t s : { 0u, 1u, 2u, 8u, 7u, 9u })   // written out of time order
        frames.push_back(Frame { 0, t0 + s, 0, Frame::mpeg4, index++ });
    ASSERT_EQ(replay.LoadParFile(file("p", frames)), 1);
    replay.Play(false);
    ASSERT_TRUE(waitMode(replayStop));
    const auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 6u);
    // Steps of 1 s run with the recording; a gap over 5 s and an earlier entry count 0.
    const int expected[] = { 1000, 1000, 0, 0, 2000 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(vcrClockDiff(calls[(size_t) i + 1].descriptor.dueClock, calls[(size_t) i].descriptor.dueClock),
                  expected[i]) << i;
    EXPECT_FALSE(lines.contains("time adjust required"));

    // Steps of 4 s (not waited here) run more than 5 s ahead of the clock: the engine
    // logs it and continues from now.
    ASSERT_EQ(replay.LoadParFile(file("q", cameraRun(0, t0, 4, 4000))), 1);
    const size_t before = recorder.count();
    replay.Play(false);
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= before + 4 && replay.Mode() == replayStop; }, 5000));
    EXPECT_TRUE(lines.contains("TReplay: time adjust required"));
    const auto after = recorder.calls();
    EXPECT_EQ(vcrClockDiff(after[before + 1].descriptor.dueClock, after[before].descriptor.dueClock), 4000);
    EXPECT_LT(std::abs(vcrClockDiff(after[before + 2].descriptor.dueClock, after[before + 2].calledAt)), 1000);
}

TEST_F(ReplayRig, NoResynchronisationWhileTheDisplayRecords)
{
    replay.SetRecordingQuery([] { return true; });
    ASSERT_EQ(replay.LoadParFile(file("q", cameraRun(0, t0, 4, 4000))), 1);
    replay.Play(false);
    ASSERT_TRUE(waitMode(replayStop));
    EXPECT_FALSE(lines.contains("time adjust required"));
}

TEST_F(ReplayRig, RewindShowsOneKeyFramePerSecondPacedBySpeed)
{
    // A key frame every second (every 5th frame, 200 ms apart), 16 s of recording.
    ASSERT_EQ(replay.LoadParFile(file("w", cameraRun(0, t0, 80, 200))), 1);
    ASSERT_EQ(replay.GotoFile((int) t0 + 15), 0);
    pausedCalls(1);
    const size_t start = recorder.count();
    replay.Rewind(4);
    ASSERT_TRUE(waitMode(replayStop));
    auto calls = recorder.calls();
    calls.erase(calls.begin(), calls.begin() + (long) start);
    ASSERT_GE(calls.size(), 5u);
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].descriptor.kind, vcrKindVideoKey) << i;
    for (size_t i = 1; i < calls.size(); ++i)
    {
        const int64_t gap = (int64_t) (calls[i - 1].seconds - calls[i].seconds) * 1000 + calls[i - 1].ms - calls[i].ms;
        EXPECT_GE(gap, 1000) << i;
    }
    const int64_t recorded = ((int64_t) calls.front().seconds - calls.back().seconds) * 1000
                             + calls.front().ms - calls.back().ms;
    const int32_t paced = vcrClockDiff(calls.back().descriptor.dueClock, calls.front().descriptor.dueClock);
    // 250 ms per second of recording at speed 4, to within one advance at either end.
    EXPECT_NEAR(paced, recorded / 4, 500);
}

TEST_F(ReplayRig, FrameReviewStepsBackToTheKeyFrameAndStopsAtTheStart)
{
    ASSERT_EQ(replay.LoadParFile(file("r", cameraRun(0, t0, 12, 200))), 1);
    ASSERT_EQ(replay.GotoFile((int) t0 + 1), 0);   // key frame 5 at t0 + 1.0
    auto calls = pausedCalls(1);
    EXPECT_EQ(calls.back().seconds, t0 + 1);
    EXPECT_EQ(calls.back().ms, 0);
    for (int i = 0; i < 2; ++i)
    {
        const size_t n = recorder.count();
        replay.FrameAdvance();
        pausedCalls(n + 1);
    }
    calls = recorder.calls();
    EXPECT_EQ(calls.back().descriptor.kind, vcrKindVideoDelta);
    EXPECT_EQ(calls.back().descriptor.showMilliseconds, 1);
    EXPECT_EQ(calls.back().ms, 400);

    size_t n = recorder.count();
    replay.FrameReview();
    calls = pausedCalls(n + 1);
    EXPECT_EQ(calls.back().descriptor.kind, vcrKindVideoKey);
    EXPECT_EQ(calls.back().seconds, t0 + 1);
    EXPECT_EQ(calls.back().ms, 0);

    n = recorder.count();
    replay.FrameReview();   // back to the first key frame, the first entry
    calls = pausedCalls(n + 1);
    EXPECT_EQ(calls.back().seconds, t0);
    replay.FrameReview();
    ASSERT_TRUE(waitUntil([&] { return sawStatus("Replay : Error"); }, 5000));
    EXPECT_EQ(replay.Mode(), replayPause);
}

// A file that went missing after loading is passed over: the continuous modes go on to the
// file after it and end at the end of the recordings, and the missing one is named. When the
// file they are in goes too, they pause with an error as the frame steps do, instead of trying
// again and again at full speed.
TEST_F(ReplayRig, ContinuousModesPassOverAFileThatCannotBeOpened)
{
    struct Case { const char* name; bool backwards; std::function<void(TReplay&)> start; };
    const Case cases[] = {
        { "play", false, [](TReplay& r) { r.Play(false); } },
        { "fast forward", false, [](TReplay& r) { r.FastForward(8); } },
        { "reverse", true, [](TReplay& r) { r.Play(true); } },
        { "rewind", true, [](TReplay& r) { r.Rewind(8); } },
    };
    int run = 0;
    for (const auto& c : cases)
    {
        const auto tag = std::to_string(run++);
        // Two seconds each: winding shows a key frame of each second.
        const auto a = file("a" + tag, cameraRun(0, t0, 10, 200));
        const auto b = file("b" + tag, cameraRun(0, t0 + 10, 10, 200));
        const auto z = file("z" + tag, cameraRun(0, t0 + 20, 10, 200));
        ASSERT_EQ(replay.LoadParFiles({ a, b, z }), 1) << c.name;
        if (c.backwards)
        {
            ASSERT_EQ(replay.GotoFile((int) t0 + 20), 0) << c.name;
            ASSERT_TRUE(waitMode(replayPause)) << c.name;
        }
        std::filesystem::remove(b);
        {
            std::lock_guard<std::mutex> l(statusLock);
            statuses.clear();
        }
        const size_t before = recorder.count();
        c.start(replay);
        ASSERT_TRUE(waitUntil([&] { return sawStatus("Replay : Stop"); }, 5000)) << c.name;
        EXPECT_EQ(replay.Mode(), replayStop) << c.name;
        const auto calls = recorder.calls();
        ASSERT_GT(calls.size(), before) << c.name;
        // The last picture shown is of the file past the missing one.
        EXPECT_EQ(calls.back().seconds / 10, (c.backwards ? t0 : t0 + 20) / 10) << c.name;
        const auto unreadable = replay.TakeUnreadableFiles();
        ASSERT_EQ(unreadable.size(), 1u) << c.name;
        EXPECT_EQ(unreadable[0].rfind(b + ": Unable to open " + b, 0), 0u) << c.name << ": " << unreadable[0];
        EXPECT_EQ(replay.OverallStart(), (int) t0) << c.name;
    }

    const auto a = file("a", cameraRun(0, t0, 4, 200));
    const auto b = file("b", cameraRun(0, t0 + 10, 4, 200));
    ASSERT_EQ(replay.LoadParFiles({ a, b }), 1);
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    {
        std::lock_guard<std::mutex> l(statusLock);
        statuses.clear();
    }
    replay.Play(false);
    ASSERT_TRUE(waitUntil([&] { return sawStatus("Replay : Error"); }, 5000));
    EXPECT_EQ(replay.Mode(), replayPause);
    EXPECT_TRUE(lines.contains("TReplay: the next file cannot be opened"));
    replay.Stop();
    ASSERT_TRUE(waitMode(replayStop));
}

namespace
{
// The bytes this process has read so far (every thread, every file).
uint64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}
}

// A folder of recordings with files the reader cannot take among them (empty, two gigabytes
// of zeros, a text, a partition cut short in its index) plays every partition it can read, in
// time order, and names the others. Each had the start time 0 of a file without a header, was
// sorted first, failed to open, and nothing of the folder played. The file of zeros is judged
// by its first bytes.
TEST_F(ReplayRig, AFolderPlaysEveryFileItCanReadAndNamesTheOthers)
{
    const auto first = file("first", cameraRun(0, t0, 5, 200));
    const auto last = file("last", cameraRun(0, t0 + 20, 5, 200));
    const auto cutSource = file("cut-source", cameraRun(0, t0 + 10, 5, 200));
    std::unique_ptr<PartitionFile, void (*)(PartitionFile*)> probe(partition_new(), partition_free);
    probe->name = cutSource;
    ASSERT_EQ(partition_open(probe.get()), 0);
    const uint32_t indexAt = probe->section(sectionIndex)->offset;
    partition_close(probe.get());
    const auto cut = (dir / "cut.par").string();
    std::filesystem::copy_file(cutSource, cut);
    std::filesystem::resize_file(cut, indexAt + 8);
    std::filesystem::remove(cutSource);
    const auto empty = (dir / "empty.par").string();
    std::ofstream(empty).close();
    const auto zeros = (dir / "zeros.par").string();
    std::ofstream(zeros).close();
    std::filesystem::resize_file(zeros, (uintmax_t) 2 << 30);
    const auto text = (dir / "notes.par").string();
    std::ofstream(text) << "not a recording\n";

    const auto readBefore = bytesRead();
    ASSERT_EQ(replay.LoadParFiles({ empty, last, zeros, cut, text, first }), 1);
    EXPECT_LT(bytesRead() - readBefore, 1u << 20) << "bytes read to load";
    EXPECT_EQ(replay.FileCount(), 3);
    EXPECT_EQ(replay.File(0).path, first);
    EXPECT_EQ(replay.OverallStart(), (int) t0);
    auto named = replay.TakeUnreadableFiles();
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[0], empty + ": Invalid Partition Header");
    EXPECT_EQ(named[1], zeros + ": Invalid Partition Header");
    EXPECT_EQ(named[2], text + ": Invalid Partition Header");

    replay.Play(false);
    ASSERT_TRUE(waitMode(replayStop));
    const auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 10u) << "both readable files, the cut one passed over";
    EXPECT_EQ(calls.front().seconds, t0);
    EXPECT_EQ(calls.back().seconds, t0 + 20);
    named = replay.TakeUnreadableFiles();
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].rfind(cut + ": ", 0), 0u) << named[0];
    // Its time no longer counts as recorded: the timeline shows nothing there.
    std::vector<std::string> inRange;
    replay.ListFilesInRange((int) t0 + 9, (int) t0 + 12, inRange);
    EXPECT_TRUE(inRange.empty());

    // None readable: the load fails and names them all.
    EXPECT_EQ(replay.LoadParFiles({ empty, zeros }), 0);
    EXPECT_EQ(replay.TakeUnreadableFiles().size(), 2u);
}

TEST_F(ReplayRig, SeekLandsOnTheNearestKeyFrame)
{
    // Key frames at +0 and +2 s in the first file; the second file starts 10 s later.
    const auto a = file("a", cameraRun(0, t0, 8, 400));
    const auto b = file("b", cameraRun(0, t0 + 10, 8, 400));
    ASSERT_EQ(replay.LoadParFiles({ a, b }), 1);
    struct Case
    {
        int time;
        uint32_t seconds;
        std::string path;
    } cases[] = {
        { (int) t0 + 1, t0, a },           // equally far from +0 and +2: the earlier
        { (int) t0 + 2, t0 + 2, a },
        { (int) t0 + 5, t0 + 10, b },      // between files: the next file's first candidate
        { (int) t0 + 30, 0, {} },          // after everything
    };
    for (const auto& c : cases)
    {
        const int r = replay.Seek(c.time, 0, 0);
        if (c.path.empty())
        {
            EXPECT_EQ(r, replayErrOpen) << c.time - (int) t0;
            continue;
        }
        EXPECT_EQ(r, 0) << c.time - (int) t0;
        EXPECT_EQ(replay.CurrentTime(), (int) c.seconds) << c.time - (int) t0;
        EXPECT_EQ(replay.OpenFilePath(), c.path) << c.time - (int) t0;
    }
    EXPECT_EQ(replay.GotoFile((int) t0 + 100), replayErrOpen);
    EXPECT_TRUE(lines.contains("error"));
}

TEST_F(ReplayRig, FrameGotoCameraOnlyWhenPaused)
{
    std::vector<Frame> frames = cameraRun(0, t0, 10, 400);
    for (auto f : cameraRun(1, t0, 10, 400))
    {
        f.ms += 100;
        frames.push_back(f);
    }
    std::sort(frames.begin(), frames.end(), [](const Frame& x, const Frame& y) {
        return x.time * 1000 + x.ms < y.time * 1000 + y.ms;
    });
    ASSERT_EQ(replay.LoadParFile(file("g", frames)), 1);
    replay.SelectSeq(0x3);
    EXPECT_EQ(replay.FrameGotoCamera(2), -1);
    ASSERT_EQ(replay.GotoFile((int) t0), 0);
    pausedCalls(1);
    const size_t n = recorder.count();
    EXPECT_EQ(replay.FrameGotoCamera(2), 0);
    const auto calls = pausedCalls(n + 1);
    // Camera 2's key frames are at +0.1 s and +2.1 s: +0.1 s is nearer to one second on.
    EXPECT_EQ(calls.back().camera, 2);
    EXPECT_EQ(calls.back().seconds, t0);
    EXPECT_EQ(calls.back().ms, 100);
}

TEST_F(ReplayRig, GraphZoomWidthAndCells)
{
    const auto ten = file("ten", { Frame { 0, t0 }, Frame { 0, t0 + 36000, 0, Frame::mpeg4, 5 } });
    ASSERT_EQ(replay.LoadParFile(ten), 1);
    std::vector<uint8_t> cells(100, 0xEE);
    replay.GetGraph(cells.data(), 100, 0, (int) t0 + 18000);
    EXPECT_EQ(replay.ZoomHalfWidth(), 3600);
    EXPECT_EQ(replay.ZoomStart(), (int) t0 + 14400);
    EXPECT_EQ(replay.ZoomEnd(), (int) t0 + 21600);
    EXPECT_EQ(cells[0], graphSource1);
    EXPECT_EQ(cells[50], graphInZoom);
    replay.GetGraph(cells.data(), 100, 1, 0);
    EXPECT_EQ(cells[0], graphZoomNewFile1);
    EXPECT_EQ(cells[1], graphZoomSource1);

    const auto four = file("four", { Frame { 0, t0 }, Frame { 0, t0 + 14400, 0, Frame::mpeg4, 5 } });
    ASSERT_EQ(replay.LoadParFile(four), 1);
    replay.GetGraph(cells.data(), 100, 0, 0);
    EXPECT_EQ(replay.ZoomHalfWidth(), 1800);
    EXPECT_EQ(replay.ZoomStart(), (int) t0);
    EXPECT_EQ(replay.ZoomEnd(), (int) t0 + 3600);
    replay.GetGraph(cells.data(), 100, 2, 0);
    EXPECT_EQ(replay.ZoomEnd(), (int) t0 + 14400);
}

TEST_F(ReplayRig, FileQueriesAndLoadFailures)
{
    const auto a = file("a", cameraRun(0, t0, 3, 500));
    auto frames = cameraRun(2, t0 + 100, 3, 500);
    const auto b = file("b", frames);
    ASSERT_EQ(replay.LoadParFiles({ a, b }), 1);
    EXPECT_EQ(replay.CameraMaskOfFile(), 0x1u);
    std::vector<std::string> list;
    replay.ListFilesInRange((int) t0 + 1, (int) t0 + 50, list);
    EXPECT_EQ(list, std::vector<std::string>({ a }));
    replay.ListFilesInRange((int) t0 + 50, (int) t0 + 200, list);
    EXPECT_EQ(list, std::vector<std::string>({ b }));
    replay.ListFilesInRange((int) t0 - 10, (int) t0 + 200, list);
    EXPECT_EQ(list.size(), 2u);

    EXPECT_EQ(replay.LoadParFile((dir / "missing.par").string()), 0);
    EXPECT_TRUE(lines.contains("TReplay: Parfile Error"));
    EXPECT_EQ(replay.OpenFilePath(), "");
    EXPECT_EQ(replay.CameraMaskOfFile(), 0u);
    // Playing without an open file shows nothing: the engine pauses and reports the error.
    replay.Play(false);
    ASSERT_TRUE(waitUntil([&] { return sawStatus("Replay : Error"); }, 5000));
    EXPECT_EQ(recorder.count(), 0u);
    replay.Stop();
}

// A partition that cannot be opened names what is wrong with it in the log.
TEST_F(ReplayRig, AFileThatCannotBeOpenedSaysWhyInTheLog)
{
    const auto good = file("good", cameraRun(0, t0, 3, 500));
    std::unique_ptr<PartitionFile, void (*)(PartitionFile*)> probe(partition_new(), partition_free);
    probe->name = good;
    ASSERT_EQ(partition_open(probe.get()), 0);
    ASSERT_NE(probe->section(sectionData), nullptr);
    ASSERT_NE(probe->section(sectionIndex), nullptr);
    const uint32_t dataAt = probe->section(sectionData)->offset, indexAt = probe->section(sectionIndex)->offset;
    partition_close(probe.get());

    // A copy of the good file with one byte changed.
    const auto damaged = [&](const char* name, uint32_t at) {
        const auto path = dir / name;
        std::filesystem::copy_file(good, path);
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.put('?');
        return path.string();
    };
    struct Case { std::string path, says; };
    const Case cases[] = {
        { (dir / "missing.par").string(), "Unable to open " + (dir / "missing.par").string() },
        { damaged("header", 0), "Invalid Partition Header" },
        { damaged("data", dataAt), "Invalid data header magic" },
        { damaged("index", indexAt), "Invalid index header magic" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(replay.LoadParFile(c.path), 0) << c.says;
        EXPECT_TRUE(lines.contains(c.says)) << c.says;
    }
    EXPECT_EQ(replay.LoadParFile(good), 1) << "the reader opens the next file as before";
}

TEST_F(ReplayRig, MasterIndexOfARecorderDisk)
{
    replayfixtures::DiskSpec one;
    one.start = t0;
    replayfixtures::makeRecorderDisk(dir / "disk1", one);
    replayfixtures::DiskSpec two;
    two.start = t0 + 1000;
    two.files = 2;
    replayfixtures::makeRecorderDisk(dir / "disk2", two);
    ASSERT_EQ(replay.ImportMasterIndex((dir / "disk1" / "vidctrl.dat").string()), 1);
    EXPECT_EQ(replay.FileCount(), 3);
    EXPECT_EQ(replay.File(0).source, 1);
    EXPECT_EQ(replay.OverallStart(), (int) t0);
    ASSERT_EQ(replay.AppendMasterIndex((dir / "disk2" / "vidctrl.dat").string()), 1);
    EXPECT_EQ(replay.FileCount(), 5);
    EXPECT_EQ(replay.File(4).source, 2);
    EXPECT_EQ(replay.ImportMasterIndex((dir / "none" / "vidctrl.dat").string()), 0);
    EXPECT_EQ(replay.FileCount(), 5);
    replay.Play(false);
    ASSERT_TRUE(waitMode(replayStop, 20000));
    EXPECT_GT(recorder.count(), 10u);
}

TEST(ReplayEngine, CameraMaskText)
{
    const std::pair<const char*, uint64_t> cases[] = {
        { "  1f", 0x1F },
        { "00000002FFFFFFFF", 0x2FFFFFFFFull },
        { "123456789abcdef01", 0x123456789ABCDEF0ull },   // only 16 digits taken
        { "", 0 },
        { "zz", 0 },
    };
    for (auto [text, mask] : cases)
        EXPECT_EQ(ParseCameraMask(text), mask) << text;
    EXPECT_EQ(vcrKindFromFlags(0x2000), vcrKindVideoKey);
    EXPECT_EQ(vcrKindFromFlags(0x4000), vcrKindVideoDelta);
    EXPECT_EQ(vcrKindFromFlags(0x2), vcrKindAudio);
    EXPECT_EQ(vcrKindFromFlags(0x80), vcrKindLayout);
    EXPECT_EQ(vcrKindFromFlags(0x20000), vcrKindXmlInfo);
    EXPECT_EQ(vcrKindFromFlags(0x10000), vcrKindText);
    EXPECT_EQ(vcrKindFromFlags(0x200000), vcrKindData18);
    EXPECT_EQ(vcrKindFromFlags(0), vcrKindPicture);
}

// The whole road: engine, decode path and display model with real decoders.
TEST(ReplayEndToEnd, PlaysMixedRecordingIntoTheSegmentsAtRecordingPace)
{
    testsupport::TempDir dir("vcre2e");
    std::vector<Frame> frames;
    for (int i = 0; i < 15; ++i)
    {
        const uint32_t ms = (uint32_t) i * 100;
        Frame m { 0, t0 + ms / 1000, ms % 1000, Frame::mpeg4, i };
        Frame j { 1, t0 + ms / 1000, ms % 1000 + 10, Frame::jpeg, 0 };
        Frame h { 2, t0 + ms / 1000, ms % 1000 + 20, Frame::h264, i % 10 };
        Frame a { 0, t0 + ms / 1000, ms % 1000 + 30, Frame::audio, 0 };
        frames.insert(frames.end(), { m, j, h, a });
    }
    frames.insert(frames.begin() + 1, Frame { 0, t0, 5, Frame::layout, 0, {}, "ViewerLayout.Layout=Four Way" });
    const auto path = writeFrames(dir / "mixed", frames);

    TModelDisplay display;
    display.SetOutputWindow(nullptr, 640, 480);
    for (int s = 0; s < 16; ++s)
        display.SetSegCamera(s, s + 1, true);
    {
        TDecode decode(&display, 0, 0);
        TReplay replay(&decode, false);
        replay.SelectSeq(0x7);
        ASSERT_EQ(replay.LoadParFile(path.string()), 1);
        const uint32_t started = vcrNowMs();
        replay.Play(false);
        ASSERT_TRUE(waitUntil([&] { return replay.Mode() == replayStop; }, 20000));
        const int32_t took = vcrClockDiff(vcrNowMs(), started);
        EXPECT_GE(took, 1200);   // 1.4 s of recording
        EXPECT_LT(took, 8000);
        EXPECT_EQ(display.GetLayout(), 1);
    }
    for (int s = 0; s < 3; ++s)
    {
        const auto p = display.pictures(s);
        EXPECT_GE(p.rgbCount - p.idleCount, 10) << s;
        EXPECT_EQ(p.width, 64) << s;
    }
    EXPECT_EQ(display.pictures(3).rgbCount, 0);
}
}

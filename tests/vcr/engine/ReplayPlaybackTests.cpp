#include "BaseDisplay.h"
#include "KavroCodec.h"
#include "Replay.h"
#include "TestSupport.h"
#include "VcrFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace vcrfixtures;

namespace
{
constexpr uint32_t t0 = 1767225600;

// Engine, decode thread and display model with real decoders, as the main form builds them.
struct Player
{
    DebugLines lines;
    testsupport::TempDir dir { "vcrplay" };
    TModelDisplay display;
    std::unique_ptr<TDecode> decode;
    std::unique_ptr<TReplay> replay;

    Player()
    {
        display.SetOutputWindow(nullptr, 640, 480);
        for (int s = 0; s < 16; ++s)
            display.SetSegCamera(s, s + 1, false);
        decode = std::make_unique<TDecode>(&display, 0, 0);
        replay = std::make_unique<TReplay>(decode.get(), false);
        replay->SelectCamera(1);
    }
    ~Player()
    {
        replay.reset();
        decode.reset();
    }
    int decoded(int segment) const
    {
        const auto p = display.pictures(segment);
        return p.rgbCount - p.idleCount;
    }
    bool waitMode(int mode, int ms = 10000)
    {
        return waitUntil([&] { return replay->Mode() == mode; }, ms);
    }
};

TEST(ReplayPlayback, FrameAdvanceAppliesALayoutRecordOnTheWay)
{
    Player p;
    std::vector<Frame> frames = cameraRun(0, t0, 3, 200);
    frames.insert(frames.begin() + 1, Frame { 0, t0, 100, Frame::layout, 0, {}, "ViewerLayout.Layout=Nine Way," });
    const auto path = writeFrames(p.dir / "adv", frames);
    ASSERT_EQ(p.replay->LoadParFile(path.string()), 1);
    ASSERT_EQ(p.replay->GotoFile((int) t0), 0);
    ASSERT_TRUE(waitUntil([&] { return p.decoded(0) == 1 && p.replay->Mode() == replayPause; }, 5000));
    EXPECT_EQ(p.display.GetLayout(), 0);
    p.replay->FrameAdvance();   // sets mode 8 at once; the engine pauses again when done
    ASSERT_TRUE(p.waitMode(replayPause));
    EXPECT_EQ(p.display.GetLayout(), 3);
    EXPECT_EQ(p.replay->CurrentTime(), (int) t0);
    EXPECT_TRUE(p.lines.contains("LAYOUT"));
    // The time text carries milliseconds in frame advance.
    EXPECT_NE(std::string(p.display.segTimeText[0].text).find(".200"), std::string::npos);
}

TEST(ReplayPlayback, ReverseStopsAtTheStartShowingKeyFramesOnly)
{
    Player p;
    const auto path = writeFrames(p.dir / "rev", cameraRun(0, t0, 15, 100));
    ASSERT_EQ(p.replay->LoadParFile(path.string()), 1);
    ASSERT_EQ(p.replay->GotoFile((int) t0 + 1), 0);   // key frame 10
    ASSERT_TRUE(waitUntil([&] { return p.decoded(0) == 1 && p.replay->Mode() == replayPause; }, 5000));
    p.replay->Play(true);
    ASSERT_TRUE(p.waitMode(replayStop, 20000));
    // Key frames 5 and 0 are shown on the way back.
    EXPECT_EQ(p.decoded(0), 3);
    EXPECT_EQ(p.replay->CurrentTime(), (int) t0);
}

TEST(ReplayPlayback, GotoCommandSeeksAndPlays)
{
    Player p;
    const auto path = writeFrames(p.dir / "goto", cameraRun(0, t0, 20, 100));
    ASSERT_EQ(p.replay->LoadParFile(path.string()), 1);
    p.replay->Goto((int) t0 + 1, true);
    ASSERT_TRUE(p.waitMode(replayStop, 10000));
    // Play starts after the key frame at +1 s with fresh sequence headers: the delta
    // frames before the next key frame (+1.5 s) are dropped, then five pictures follow.
    EXPECT_EQ(p.decoded(0), 5);
    p.replay->Goto((int) t0 + 500, false);
    ASSERT_TRUE(p.waitMode(replayStop, 5000));
}

// A goto shows the picture it lands on in the layout of the last layout record before it, with
// the layout indexes that play gives the same records.
TEST(ReplayPlayback, AGotoTakesTheLayoutOfTheRecordBeforeItsPicture)
{
    Player p;
    struct Case
    {
        const char* text;
        uint32_t ms;   // of the layout record after t0; the goto lands on the key frame at +1 s
        int layout;
    } cases[] = {
        { "ViewerLayout.Layout=Nine Way,", 100, 3 },
        { "ViewerLayout.Layout=Four Way", 100, 1 },
        { "ViewerLayout.Layout=Sixteen Way", 100, 4 },
        { "ViewerLayout.Layout=Nine Way", 1500, 0 },   // after the picture: the layout stays
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text + std::string(" at ") + std::to_string(c.ms));
        std::vector<Frame> frames = cameraRun(0, t0, 10, 200);   // key frames at +0 and +1 s
        const auto at = std::find_if(frames.begin(), frames.end(),
                                     [&](const Frame& f) { return (f.time - t0) * 1000 + f.ms > c.ms; });
        frames.insert(at, Frame { 0, t0 + c.ms / 1000, c.ms % 1000, Frame::layout, 0, {}, c.text });
        const auto path = writeFrames(p.dir / ("layout" + std::to_string(n++)), frames);
        p.replay->Stop();
        p.display.SetLayout(0);
        ASSERT_EQ(p.replay->LoadParFile(path.string()), 1);
        const int before = p.decoded(0);
        ASSERT_EQ(p.replay->GotoFile((int) t0 + 1), 0);
        ASSERT_TRUE(waitUntil([&] { return p.decoded(0) > before && p.replay->Mode() == replayPause; }, 10000));
        EXPECT_EQ(p.replay->CurrentTime(), (int) t0 + 1);
        EXPECT_EQ(p.display.GetLayout(), c.layout);
    }
}

TEST(ReplayPlayback, HiddenCamerasKeepThePaceAndTheActiveMaskFollowsTheEntries)
{
    Player p;
    std::vector<Frame> frames;
    for (int i = 0; i < 10; ++i)
    {
        frames.push_back(Frame { 0, t0 + (uint32_t) (i / 10), (uint32_t) (i % 10) * 100, Frame::mpeg4, i });
        frames.push_back(Frame { 1, t0 + (uint32_t) (i / 10), (uint32_t) (i % 10) * 100 + 50, Frame::mpeg4, i });
    }
    const auto path = writeFrames(p.dir / "two", frames);
    ASSERT_EQ(p.replay->LoadParFile(path.string()), 1);
    p.replay->SelectCamera(2);
    const uint32_t started = vcrNowMs();
    p.replay->Play(false);
    ASSERT_TRUE(waitUntil([&] { return (p.replay->ActiveCameras() & 0x3) == 0x3; }, 5000));
    ASSERT_TRUE(p.waitMode(replayStop));
    EXPECT_GE(vcrClockDiff(vcrNowMs(), started), 800);   // 0.95 s of recording
    EXPECT_EQ(p.display.GetSegCamera(0), 2);
    EXPECT_EQ(p.decoded(0), 10);
    EXPECT_EQ(p.decoded(1), 0);
}

TEST(ReplayPlayback, FullRateCaptureWritesTheSelectedCamera)
{
    Player p;
    const auto path = writeFrames(p.dir / "cap", cameraRun(0, t0, 30, 100));
    ASSERT_EQ(p.replay->LoadParFile(path.string()), 1);
    const auto out = p.dir / "capture.avi";
    EXPECT_EQ(p.replay->StartCaptureToFile(out.string(), (int) t0, 2), 1);
    EXPECT_TRUE(p.replay->IsCapturing());
    p.replay->Play(false);
    ASSERT_TRUE(p.waitMode(replayStop, 20000));
    p.replay->StopCaptureToFile();
    EXPECT_FALSE(p.replay->IsCapturing());
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(p.lines.contains("TReplay: StartCaptureToFile pps 15"));

    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, out.string().c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(fmt, nullptr);
    int videoPackets = 0;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) == 0)
    {
        if (fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        {
            ++videoPackets;
            EXPECT_EQ(fmt->streams[pkt->stream_index]->codecpar->width, 64);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    // Two seconds of the recording at 10 pictures a second.
    EXPECT_GE(videoPackets, 18);
    EXPECT_LE(videoPackets, 20);
}

// A full-rate capture whose file cannot be made, or not written whole (a full disc, here a file
// size limit), ends and says why once: both ended in silence, the first trying again at every
// picture, the second leaving a file that does not play.
TEST(ReplayPlayback, AFullRateCaptureThatCannotBeWrittenSaysWhy)
{
    for (const bool full : { false, true })
    {
        SCOPED_TRACE(full ? "a full disc" : "no folder");
        Player p;
        const auto path = writeFrames(p.dir / "cap", cameraRun(0, t0, 30, 100));
        ASSERT_EQ(p.replay->LoadParFile(path.string()), 1);
        const auto out = full ? p.dir / "capture.avi" : p.dir / "gone" / "capture.avi";
        std::optional<testsupport::FileSizeLimit> limit;
        if (full)
            limit.emplace(1024);
        EXPECT_EQ(p.replay->StartCaptureToFile(out.string(), (int) t0, 2), 1);
        p.replay->Play(false);
        ASSERT_TRUE(p.waitMode(replayStop, 20000));
        p.replay->StopCaptureToFile();
        limit.reset();
        EXPECT_FALSE(p.replay->IsCapturing());
        EXPECT_FALSE(p.replay->TakeCaptureFailure().empty()) << "the capture ended as a whole one";
        EXPECT_TRUE(p.replay->TakeCaptureFailure().empty()) << "said once";
    }
    // With room, nothing is said.
    Player p;
    const auto path = writeFrames(p.dir / "cap", cameraRun(0, t0, 30, 100));
    ASSERT_EQ(p.replay->LoadParFile(path.string()), 1);
    EXPECT_EQ(p.replay->StartCaptureToFile((p.dir / "whole.avi").string(), (int) t0, 2), 1);
    p.replay->Play(false);
    ASSERT_TRUE(p.waitMode(replayStop, 20000));
    p.replay->StopCaptureToFile();
    EXPECT_TRUE(p.replay->TakeCaptureFailure().empty());
}

TEST(ReplayPlayback, DecodeThreadShowsTheIdlePictureUntilTheFirstFrame)
{
    TModelDisplay display;
    display.SetOutputWindow(nullptr, 320, 240);
    std::vector<uint8_t> idle(8 * 8 * 3, 0x40);
    display.SetIdlePicture(idle.data(), 8, 8);
    TDecode decode(&display, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return display.pictures(0).idleCount >= 2; }, 3000));
    Frame f;
    const Bytes r = toRecord(f).bytes;
    FrameDescriptor d;
    d.kind = vcrKindVideoKey;
    d.cameraMaskLow = 1;
    decode.DecodeFrame(r.data(), (int) r.size(), d);
    EXPECT_EQ(decode.State(), 1);
    const int idleNow = display.pictures(0).idleCount;

    // A decoder made now that never gets a frame shows its idle picture every half second, as
    // the first did: once it has shown two, the first one's next idle time has long passed.
    TModelDisplay clockDisplay;
    clockDisplay.SetOutputWindow(nullptr, 320, 240);
    clockDisplay.SetIdlePicture(idle.data(), 8, 8);
    TDecode clock(&clockDisplay, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return clockDisplay.pictures(0).idleCount >= 2; }, 5000));
    EXPECT_EQ(display.pictures(0).idleCount, idleNow);
}
}

/*
 * Drives DisplayRecording with made-up pictures and a made-up clock, then reads the finished files
 * back through libavformat and libavcodec to compare codec, size, frame positions and colour. Most
 * tests follow one order: choose the kind, start, step, stop, then step once more, because the
 * file closes inside a step and not in the stop call. Each step takes two times: the clock in
 * milliseconds paces the writes, while the frame time decides when the requested length is
 * reached.
 */
#include "DisplayRecording.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <fstream>
#include <optional>
#include <vector>

using namespace vcrdisplay;

namespace
{
// A frame of one colour, 32 bits a pixel with blue in the lowest byte.
struct SolidFrame
{
    SolidFrame(int w, int h, uint8_t r, uint8_t g, uint8_t b) : width(w), height(h), pixels(static_cast<size_t>(w * h * 4))
    {
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = b;
            pixels[i + 1] = g;
            pixels[i + 2] = r;
            pixels[i + 3] = 255;
        }
    }
    // Hands out a pointer into pixels, so the SolidFrame has to stay alive while the view is used.
    // Rows are packed, hence the stride of width * 4.
    FrameView view() const { return { pixels.data(), width, height, width * 4 }; }
    int width, height;
    std::vector<uint8_t> pixels;
};

// What readBack found in a file. The defaults remain for whatever could not be read.
struct FileInfo
{
    // Stays false when the file cannot be opened or holds no video stream.
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    uint32_t tag = 0;
    int width = 0, height = 0;
    double frameRate = 0;
    std::vector<int64_t> pts;   // of non-empty packets, in frame periods
    int firstR = -1, firstG = -1, firstB = -1;   // centre pixel of the first decoded frame
};

// Walks the packets in file order, notes the position of each one that has data and decodes it,
// but keeps the colour of the first picture only. A file that cannot be read gives a default
// FileInfo, not a test failure, so the callers check opened or the contents themselves.
FileInfo readBack(const std::filesystem::path& file)
{
    FileInfo info;
    AVFormatContext* fmt = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&fmt, file.string().c_str(), nullptr, nullptr) < 0)
        return info;
    avformat_find_stream_info(fmt, nullptr);
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (si < 0)
    {
        avformat_close_input(&fmt);
        return info;
    }
    info.opened = true;
    AVStream* st = fmt->streams[si];
    info.codec = st->codecpar->codec_id;
    info.tag = st->codecpar->codec_tag;
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    // The average rate is 0 when the container does not tell it; the stream's base rate is used
    // then.
    const AVRational rate = st->avg_frame_rate.num != 0 ? st->avg_frame_rate : st->r_frame_rate;
    info.frameRate = av_q2d(rate);

    const AVCodec* codec = avcodec_find_decoder(info.codec);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet can yield no picture or several, so this drains the decoder after each packet and
    // once more after the flush.
    const auto takeFrames = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0)
        {
            // The -1 default also marks that no picture has been converted yet.
            if (info.firstR < 0)
            {
                uint8_t rgb[3];
                uint8_t* dst[1] = { rgb };
                int dstStride[1] = { 3 };
                // Source and target have the same size, so this only changes the pixel format and
                // does not blend neighbouring pixels.
                SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                                 frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                // Padded: the converter may write whole vector blocks past a row's end.
                std::vector<uint8_t> all(static_cast<size_t>(frame->width * (frame->height + 1) * 3 + 256));
                dst[0] = all.data();
                dstStride[0] = frame->width * 3;
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                sws_freeContext(sws);
                // Row height / 2, column width / 2, three bytes a pixel: for 320 x 240 that is
                // (120 * 320 + 160) * 3 = 115680.
                const size_t c = static_cast<size_t>((frame->height / 2 * frame->width + frame->width / 2) * 3);
                info.firstR = all[c];
                info.firstG = all[c + 1];
                info.firstB = all[c + 2];
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0)
    {
        // Empty packets carry no picture. Leaving them out keeps a gap visible as a missing number
        // in pts.
        if (pkt->stream_index == si && pkt->size > 0)
        {
            // Packets may come without a presentation time; the decoding time stands in for it.
            const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            // Converts to whole frame periods: at five frames a second, 400 ms becomes 2.
            info.pts.push_back(av_rescale_q(t, st->time_base, AVRational { 1, recordingFrameRate }));
            avcodec_send_packet(dec, pkt);
            takeFrames();
        }
        av_packet_unref(pkt);
    }
    // A null packet tells the decoder that the input has ended, so it releases pictures it still
    // holds back.
    avcodec_send_packet(dec, nullptr);
    takeFrames();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return info;
}

// Runs the render loop's recording step every period ms from t0 until the clock passes endMs.
void runSteps(DisplayRecording& rec, const FrameView& frame, int periodMs, uint32_t t0, uint32_t endMs, int64_t frameTime = 1000)
{
    // The end is inclusive, so equal t0 and endMs make exactly one step. The tests use that for
    // the closing step.
    for (uint32_t t = t0; t <= endMs; t += static_cast<uint32_t>(periodMs))
        rec.step(frame, frameTime, t);
}
}

TEST(DisplayRecording, AviIsMpeg4TaggedXvidAtFiveFramesASecond)
{
    testsupport::TempDir dir("vcrrec");
    const auto file = dir / "display.avi";
    SolidFrame red(321, 241, 230, 20, 20);   // odd sizes: the last column and row are not recorded
    DisplayRecording rec;
    rec.setRecordingKind(1);
    // The recording starts at frame time 1000, which runSteps passes by default at every step, so
    // the length of 600 is never reached and only the stop ends it.
    ASSERT_EQ(rec.startRecording(file.string(), 1000, 600, red.width, red.height), 1);
    EXPECT_TRUE(rec.isRecording());
    runSteps(rec, red.view(), 40, 10000, 10000 + 1990);   // writes at 0, 200, ... 1800 ms
    EXPECT_EQ(rec.stopRecording(), 1);
    EXPECT_TRUE(rec.isRecording()) << "the file closes only at the next write step";
    runSteps(rec, red.view(), 40, 12000, 12000);
    EXPECT_FALSE(rec.isRecording());

    const auto info = readBack(file);
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.codec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(info.tag, static_cast<uint32_t>(MKTAG('X', 'V', 'I', 'D')));
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_NEAR(info.frameRate, 5.0, 0.01);
    // Ten writes while recording, plus one in the step that closes the file.
    ASSERT_EQ(info.pts.size(), 11u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(info.pts[i], static_cast<int64_t>(i));
    // The encoding is lossy, so colours are compared with a tolerance.
    EXPECT_NEAR(info.firstR, 230, 12);   // blue-first input arrives as the right colour
    EXPECT_NEAR(info.firstG, 20, 12);
    EXPECT_NEAR(info.firstB, 20, 12);
}

TEST(DisplayRecording, AviIndexesFollowTheClockAndWmvTimesTheFrameCount)
{
    // With the 80 ms render period writes come 240 ms apart: the AVI keeps the wall-clock
    // positions (index 5 stays empty), the WMV advances 200 ms per written frame.
    testsupport::TempDir dir("vcrrec");
    SolidFrame grey(160, 120, 128, 128, 128);
    for (const int kind : { 1, recordingKindWmv })
    {
        SCOPED_TRACE(kind);
        const auto file = dir / (kind == recordingKindWmv ? "d.wmv" : "d.avi");
        DisplayRecording rec;
        rec.setRecordingKind(kind);
        ASSERT_EQ(rec.startRecording(file.string(), 0, 600, grey.width, grey.height), 1);
        // Steps fall every 80 ms, and the first one at least 200 ms after a write is 240 ms later.
        // That makes eight writes, at 0, 240, ... 1680 ms.
        runSteps(rec, grey.view(), 80, 5000, 5000 + 7 * 240, 0);
        rec.stopRecording();
        runSteps(rec, grey.view(), 80, 7000, 7000, 0);
        ASSERT_FALSE(rec.isRecording());
        const auto info = readBack(file);
        ASSERT_TRUE(info.opened);
        if (kind == recordingKindWmv)
        {
            EXPECT_EQ(info.codec, AV_CODEC_ID_WMV2);
            // Eight writes and the closing one.
            ASSERT_EQ(info.pts.size(), 9u);
            // Measured from the first packet, so an offset at the start of the file does not
            // matter.
            for (size_t i = 0; i < info.pts.size(); ++i)
                EXPECT_EQ(info.pts[i] - info.pts[0], static_cast<int64_t>(i));
        }
        else
        {
            // Position is elapsed time / 200, cut to a whole number: 960 ms gives 4 and 1200 ms
            // gives 6, so 5 is skipped.
            const std::vector<int64_t> expected { 0, 1, 2, 3, 4, 6, 7, 8 };
            ASSERT_GE(info.pts.size(), expected.size());
            EXPECT_EQ(std::vector<int64_t>(info.pts.begin(), info.pts.begin() + 8), expected);
        }
    }
}

TEST(DisplayRecording, EndsByItselfWhenTheLengthIsReached)
{
    testsupport::TempDir dir("vcrrec");
    SolidFrame f(64, 48, 0, 0, 200);
    for (const int kind : { 1, recordingKindWmv })
    {
        DisplayRecording rec;
        rec.setRecordingKind(kind);
        const auto file = dir / (kind == recordingKindWmv ? "l.wmv" : "l.avi");
        ASSERT_EQ(rec.startRecording(file.string(), 5000, 600, f.width, f.height), 1);
        // The end is at 5000 + 600 = 5600, so 5599 is still inside and its picture is written.
        rec.step(f.view(), 5599, 100);
        EXPECT_TRUE(rec.isRecording());
        rec.step(f.view(), 5600, 150);   // inside the 200 ms period: not a write step yet
        EXPECT_TRUE(rec.isRecording());
        rec.step(f.view(), 5600, 300);
        EXPECT_FALSE(rec.isRecording()) << kind;
        // The pictures of clocks 100 and 300: the step that reaches the end still writes before it
        // closes the file, without any call to stopRecording.
        EXPECT_EQ(readBack(file).pts.size(), 2u);
    }
}

TEST(DisplayRecording, KindChangesOnlyWhileIdleAndFilesAreReplaced)
{
    testsupport::TempDir dir("vcrrec");
    const auto file = dir / "replace.avi";
    {
        std::ofstream old(file);
        old << "not a video";
    }
    SolidFrame f(64, 48, 10, 200, 10);
    DisplayRecording rec;
    rec.setRecordingKind(1);
    ASSERT_EQ(rec.startRecording(file.string(), 0, 600, f.width, f.height), 1);
    // Has no effect on the running recording: the kind still reads 1 and the file below is still
    // MPEG-4.
    rec.setRecordingKind(recordingKindWmv);
    EXPECT_EQ(rec.recordingKind(), 1);
    EXPECT_EQ(rec.startRecording((dir / "second.avi").string(), 0, 600, f.width, f.height), 0) << "one recording at a time";
    // The refused second start must leave the first recording able to go on and close normally.
    rec.step(f.view(), 0, 0);
    rec.stopRecording();
    rec.step(f.view(), 0, 200);
    EXPECT_FALSE(rec.isRecording());
    EXPECT_EQ(readBack(file).codec, AV_CODEC_ID_MPEG4);

    // Nothing to record into: a zero-sized surface or an unwritable path starts nothing.
    EXPECT_EQ(rec.startRecording((dir / "z.avi").string(), 0, 600, 1, 1), 0);
    // The folder "missing" was never created, so the file cannot be opened.
    EXPECT_EQ(rec.startRecording((dir / "missing" / "x.avi").string(), 0, 600, 64, 48), 0);
    EXPECT_FALSE(rec.isRecording());
}

// A recording that cannot start (no picture to record, a size the encoder refuses) leaves a
// file of the name it was given as it was.
TEST(DisplayRecording, AStartThatFailsLeavesTheFileOfItsNameAsItWas)
{
    testsupport::TempDir dir("vcrrecfail");
    struct Case
    {
        int kind;
        int width, height;
    };
    // Sizes are rounded down to even numbers, so 1 x 1 leaves no picture for either kind. The
    // third case has a picture, but one too wide for the encoder.
    const Case cases[] = { { 1, 1, 1 }, { recordingKindWmv, 1, 1 }, { 1, 16384, 16 } };
    const std::string earlier = "a recording made before";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.width << " x " << c.height);
        const auto file = dir / "kept.avi";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the start is tried. Each case writes it anew.
        std::ofstream(file, std::ios::binary) << earlier;
        DisplayRecording rec;
        rec.setRecordingKind(c.kind);
        EXPECT_EQ(rec.startRecording(file.string(), 0, 600, c.width, c.height), 0);
        EXPECT_FALSE(rec.isRecording());
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), earlier);
    }
}

// A recording whose file fills the disc (here a file size limit far below what its frames of
// noise take) says why once it has ended, of either kind: it ended like any other, the file cut
// short. A whole one says nothing.
TEST(DisplayRecording, ARecordingThatCannotBeWrittenWholeSaysWhy)
{
    testsupport::TempDir dir("vcrrecfull");
    SolidFrame noise(320, 240, 0, 0, 0);
    // Fills the picture with a scrambled pattern that compresses badly but is the same on every
    // run. Byte 1, for example, is 2654435761 >> 13 = 324027, whose low eight bits are 187.
    for (size_t i = 0; i < noise.pixels.size(); ++i)
        noise.pixels[i] = (uint8_t) ((i * 2654435761u) >> 13);
    for (const int kind : { 1, recordingKindWmv })
        for (const bool full : { true, false })
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (full ? ", full disc" : ", room"));
            DisplayRecording rec;
            rec.setRecordingKind(kind);
            const auto file = dir / (std::string(full ? "full" : "room") + (kind == recordingKindWmv ? ".wmv" : ".avi"));
            // Held in an optional so that the limit can be lifted within the round.
            std::optional<testsupport::FileSizeLimit> limit;
            if (full)
                limit.emplace(16 * 1024);
            ASSERT_EQ(rec.startRecording(file.string(), 5000, 600, noise.width, noise.height), 1);
            // Steps are 200 ms apart, so each is due for a write. The frame time only climbs from
            // 5000 to 5003, far from the end at 5600, so the length does not end the recording.
            for (uint32_t t = 0; t < 20; ++t)
                rec.step(noise.view(), 5000 + (int64_t) t / 5, 100 + t * 200);
            rec.stopRecording();
            rec.step(noise.view(), 5010, 100 + 20 * 200);
            // Lifted after the closing step, so that finishing the file meets the limit too, and
            // before the next round, which needs room.
            limit.reset();
            EXPECT_FALSE(rec.isRecording());
            // Taking the message also clears it, which the second call below relies on.
            const auto failure = rec.takeFailure();
            if (full)
                EXPECT_TRUE(failure.isNotEmpty()) << "a cut file ended as a whole one";
            else
                EXPECT_TRUE(failure.isEmpty()) << failure;
            EXPECT_TRUE(rec.takeFailure().isEmpty()) << "said once";
        }
}

// The user picks the other kind while a recording runs: that one ends as it began, and the
// next recording is of the kind picked (its file is named for it).
TEST(DisplayRecording, AKindPickedDuringARecordingIsTheNextRecordingsKind)
{
    testsupport::TempDir dir("vcrrecnext");
    // Reads the first four bytes, which tell the container whatever the file is called. A shorter
    // file leaves zeros in the string and so fails the comparison.
    auto header = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes(4, '\0');
        in.read(bytes.data(), 4);
        return bytes;
    };
    const std::string riff = "RIFF", asf("\x30\x26\xB2\x75", 4);
    struct Case
    {
        int first, picked;
        const char *firstName, *nextName;
        // These refer to riff and asf above, which have to outlive the table.
        const std::string &firstHeader, &nextHeader;
    };
    const Case cases[] = {
        { 1, recordingKindWmv, "first.avi", "next.wmv", riff, asf },
        { recordingKindWmv, 1, "first.wmv", "next.avi", asf, riff },
    };
    SolidFrame f(64, 48, 10, 200, 10);
    for (const auto& c : cases)
    {
        DisplayRecording rec;
        rec.setRecordingKind(c.first);
        ASSERT_EQ(rec.startRecording((dir / c.firstName).string(), 0, 600, f.width, f.height), 1);
        rec.step(f.view(), 0, 0);
        // Picked between two writes, so the next step has to go on in the kind the file was
        // started with.
        rec.setRecordingKind(c.picked);
        rec.step(f.view(), 0, 200);
        rec.stopRecording();
        rec.step(f.view(), 0, 400);
        ASSERT_FALSE(rec.isRecording()) << c.firstName;
        EXPECT_EQ(header(dir / c.firstName), c.firstHeader) << c.firstName << " ends as it began";

        ASSERT_EQ(rec.startRecording((dir / c.nextName).string(), 0, 600, f.width, f.height), 1);
        // No kind was set since the first recording ended: the pick made while it ran was kept and
        // took effect at this start.
        EXPECT_EQ(rec.recordingKind(), c.picked);
        // The clock runs on from the first recording, 200 ms after its last step at 400.
        rec.step(f.view(), 0, 600);
        rec.stopRecording();
        rec.step(f.view(), 0, 800);
        ASSERT_FALSE(rec.isRecording()) << c.nextName;
        EXPECT_EQ(header(dir / c.nextName), c.nextHeader) << c.nextName;
        // A right header alone could belong to a file without pictures, so at least one packet
        // with data is required.
        EXPECT_GT(readBack(dir / c.nextName).pts.size(), 0u) << c.nextName;
    }
}

TEST(DisplayRecording, FramesOfAnotherSizeAreSkipped)
{
    testsupport::TempDir dir("vcrrec");
    const auto file = dir / "size.wmv";
    SolidFrame f(64, 48, 1, 2, 3), other(96, 48, 1, 2, 3);
    DisplayRecording rec;
    rec.setRecordingKind(recordingKindWmv);
    ASSERT_EQ(rec.startRecording(file.string(), 0, 600, 64, 48), 1);
    // The width differs from the 64 given at the start, so this picture is dropped and the
    // recording goes on.
    rec.step(other.view(), 0, 0);
    rec.step(f.view(), 0, 200);
    rec.stopRecording();
    rec.step(f.view(), 0, 400);
    // The pictures of clocks 200 and 400, the latter written by the closing step.
    EXPECT_EQ(rec.wmvFramesWritten(), 2);
    EXPECT_EQ(readBack(file).pts.size(), 2u);
}

TEST(DisplayRecording, BothFormatsTakePanelSizesThatAreNotBlockMultiples)
{
    testsupport::TempDir dir("vcrrec");
    // 803 x 601 is odd both ways and is recorded as 802 x 600. 330 x 186 is even and keeps its
    // size, but neither side is a multiple of 16.
    for (const int kind : { 1, recordingKindWmv })
        for (const auto& [w, h] : { std::pair { 803, 601 }, std::pair { 330, 186 } })
        {
            SCOPED_TRACE(testing::Message() << kind << " " << w << "x" << h);
            const auto file = dir / (std::to_string(w) + (kind == recordingKindWmv ? ".wmv" : ".avi"));
            SolidFrame f(w, h, 90, 90, 90);
            DisplayRecording rec;
            rec.setRecordingKind(kind);
            ASSERT_EQ(rec.startRecording(file.string(), 0, 600, w, h), 1);
            rec.step(f.view(), 0, 0);
            rec.step(f.view(), 0, 200);
            rec.stopRecording();
            rec.step(f.view(), 0, 400);
            const auto info = readBack(file);
            // Clearing the lowest bit rounds down to an even number.
            EXPECT_EQ(info.width, w & ~1);
            EXPECT_EQ(info.height, h & ~1);
            // Clocks 0 and 200, and the closing step at 400.
            EXPECT_EQ(info.pts.size(), 3u);
            EXPECT_NEAR(info.firstG, 90, 12);
        }
}

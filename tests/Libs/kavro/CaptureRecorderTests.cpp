/*
 * Pushes made-up pictures and sound through the recorder, closes the file, then decodes it again
 * with libav and compares what comes out with what went in. The synthetic frame is red above and
 * blue below, so one decoded picture shows whether the colours, the row order and the scaling
 * survived. Tests that read a file back keep the recorder in an inner scope, because the container
 * is complete only after the close. Other tests check return values and counters directly: failed
 * opens, reads past a small frame, audio pairing and the recording thread's queue.
 */
#include "CaptureRecorder.h"

#include <GuardedMemory.h>
#include <TestSupport.h>
#include <PaddedRows.h>
#include <gtest/gtest.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace
{
// A rendered frame as the renderer reads it back: BGRA, rows bottom-up, the converter's slack
// after them. Upright, the top half is red and the bottom half blue.
std::unique_ptr<uint8_t[]> renderedFrame(int w, int h)
{
    auto p = std::make_unique<uint8_t[]>((size_t) w * (size_t) h * 4 + PaddedRows::readSlack);
    for (int row = 0; row < h; ++row)
    {
        // For h = 240, rows 120 to 239 are red. They are stored last and shown at the top.
        const bool upperHalf = row >= h / 2;   // bottom-up: high rows are at the top
        for (int x = 0; x < w; ++x)
        {
            uint8_t* px = p.get() + ((size_t) row * (size_t) w + (size_t) x) * 4;
            px[0] = upperHalf ? 0 : 255;   // blue
            px[1] = 0;
            px[2] = upperHalf ? 255 : 0;   // red
            px[3] = 255;
        }
    }
    return p;
}

// The defaults describe a file that could not be opened, so a failed decode shows up as opened ==
// false with no frames.
struct Decoded
{
    bool opened = false;
    std::string container;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    int videoFrames = 0;
    bool hasAudio = false;
    int64_t audioSamples = 0;
    // RGB of the first frame at the top and bottom centre.
    uint8_t top[3] = {}, bottom[3] = {};
};

// Reads every packet of the file, hands it to the decoder of its stream and gathers the totals in
// one Decoded. If the open fails, libav has already freed the context, so the early return has
// nothing to close.
Decoded decodeFile(const std::filesystem::path& file)
{
    Decoded d;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0)
        return d;
    d.opened = avformat_find_stream_info(in, nullptr) >= 0;
    d.container = in->iformat->name;
    // One slot per stream, so a packet's stream_index finds its decoder directly. A stream whose
    // codec libav cannot decode keeps a null slot, and its packets are skipped.
    std::vector<AVCodecContext*> decoders(in->nb_streams, nullptr);
    for (unsigned i = 0; i < in->nb_streams; ++i)
    {
        const auto* par = in->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (codec == nullptr)
            continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], par);
        avcodec_open2(decoders[i], codec, nullptr);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            d.videoCodec = par->codec_id;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            d.hasAudio = true;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes frames until libav reports that it needs more input or has reached the end; both are
    // negative results. One AVFrame serves all streams, since avcodec_receive_frame releases its
    // old contents on each call.
    auto drain = [&](AVCodecContext* dec) {
        while (avcodec_receive_frame(dec, frame) >= 0)
        {
            if (dec->codec_type == AVMEDIA_TYPE_AUDIO)
            {
                // nb_samples counts per channel, so a second of stereo at 44100 Hz adds 44100, not
                // 88200.
                d.audioSamples += frame->nb_samples;
                continue;
            }
            // Every picture is counted, but only the first is converted and sampled.
            if (d.videoFrames++ == 0)
            {
                d.width = frame->width;
                d.height = frame->height;
                std::vector<uint8_t> rgb((size_t) frame->width * (size_t) frame->height * 3);
                SwsContext* sws = sws_getContext(frame->width, frame->height, (AVPixelFormat) frame->format, frame->width,
                                                 frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* dst[4] = { rgb.data(), nullptr, nullptr, nullptr };
                const int dstStride[4] = { frame->width * 3, 0, 0, 0 };
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                sws_freeContext(sws);
                // The samples are taken four rows in from the edges. In a 320x240 picture cx is
                // 160, the top sample starts at byte (4 * 320 + 160) * 3 = 4320 and the bottom one
                // lies in row 236. The picture must be at least five rows high for both rows to
                // exist.
                const size_t cx = (size_t) frame->width / 2;
                std::memcpy(d.top, &rgb[(4 * (size_t) frame->width + cx) * 3], 3);
                std::memcpy(d.bottom, &rgb[(((size_t) frame->height - 4) * (size_t) frame->width + cx) * 3], 3);
            }
        }
    };
    while (av_read_frame(in, pkt) >= 0)
    {
        if (auto* dec = decoders[(size_t) pkt->stream_index]; dec != nullptr && avcodec_send_packet(dec, pkt) >= 0)
            drain(dec);
        av_packet_unref(pkt);
    }
    for (auto* dec : decoders)
        if (dec != nullptr)
        {
            // A null packet switches the decoder to draining. Without it, pictures still held for
            // reordering or delay would be missing from the count.
            avcodec_send_packet(dec, nullptr);
            drain(dec);
            avcodec_free_context(&dec);
        }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&in);
    return d;
}

// The limits are loose because the colours have been through YUV and a lossy codec, which shift
// pure 255 and 0 a little.
bool isRed(const uint8_t* rgb) { return rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60; }
bool isBlue(const uint8_t* rgb) { return rgb[2] > 200 && rgb[0] < 60 && rgb[1] < 60; }

// Fields not set here stay zero.
AudioBlockHeader audioHeader(uint32_t type, uint32_t channel)
{
    AudioBlockHeader h {};
    h.magic = AudioBlockHeader::magicValue;
    h.audioType = type;
    h.channel = channel;
    return h;
}

// A 16-bit PCM tone at 8000 Hz (audio type 100).
std::vector<uint8_t> pcmBlock(int samples)
{
    std::vector<uint8_t> b((size_t) samples * 2);
    for (int i = 0; i < samples; ++i)
    {
        // A phase step of 0.3 gives a period of about 21 samples, roughly 382 Hz when played at
        // 8000 samples a second. Sample 1 is 2364, or 0x093C, and is stored low byte first as 3C
        // 09.
        const auto v = (int16_t) (8000.0 * std::sin(i * 0.3));
        b[2 * (size_t) i] = (uint8_t) (v & 0xff);
        b[2 * (size_t) i + 1] = (uint8_t) ((v >> 8) & 0xff);
    }
    return b;
}
}

TEST(CaptureRecorder, ContainerAndCodecFollowTheFileName)
{
    struct Case
    {
        const char* name;
        AVCodecID codec;
        AVPixelFormat pixels;
        const char* container;
    };
    // The container column is the name libav's demuxer reports, which for MP4 is a whole family of
    // names. The last row pins the fallback: an unknown extension is recorded as AVI with MPEG-4.
    const Case cases[] = {
        { "view.mp4", AV_CODEC_ID_H264, AV_PIX_FMT_NV12, "mov,mp4,m4a,3gp,3g2,mj2" },
        { "view.avi", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, "avi" },
        { "view.notacontainer", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, "avi" },
    };
    testsupport::TempDir dir;
    for (const auto& c : cases)
    {
        const auto file = dir / c.name;
        {
            CaptureObject capture;
            ASSERT_TRUE(capture.open(file.string(), 320, 240, false, 30)) << c.name;
            EXPECT_EQ(capture.videoCodecId(), (int) c.codec) << c.name;
            EXPECT_EQ(capture.videoPixelFormat(), (int) c.pixels) << c.name;
            const auto frame = renderedFrame(320, 240);
            // At 30 frames a second a period is 33.3 ms, so steps of 34 ms put the ten frames in
            // periods 0 to 9 and none is dropped as a repeat. Starting at 1000 shows that time
            // counts from the first frame, not from zero.
            for (int i = 0; i < 10; ++i)
                capture.writeVideoFrame(frame.get(), 320, 240, 1000 + i * 34);
            capture.close();
            EXPECT_FALSE(capture.isOpen());
        }
        const auto d = decodeFile(file);
        ASSERT_TRUE(d.opened) << c.name;
        EXPECT_EQ(d.container, c.container) << c.name;
        EXPECT_EQ(d.videoCodec, c.codec) << c.name;
        // The encoder's held-back frames are drained when the file closes.
        EXPECT_EQ(d.videoFrames, 10) << c.name;
        EXPECT_EQ(d.width, 320);
        EXPECT_TRUE(isRed(d.top)) << c.name << " top " << (int) d.top[0] << "," << (int) d.top[1] << "," << (int) d.top[2];
        EXPECT_TRUE(isBlue(d.bottom)) << c.name;
    }
}

TEST(CaptureRecorder, OpenFailuresAreReported)
{
    testsupport::TempDir dir;
    CaptureObject capture;
    EXPECT_FALSE(capture.open("", 320, 240, false, 30));
    // The recorder does not create the missing folder. The same object is used for both attempts
    // and must still be closed after them.
    EXPECT_FALSE(capture.open((dir / "missing-folder" / "view.avi").string(), 320, 240, false, 30));
    EXPECT_FALSE(capture.isOpen());
    // Writing to a recorder that never opened must be refused with false, for pictures and sound
    // alike.
    const auto frame = renderedFrame(16, 16);
    EXPECT_FALSE(capture.writeVideoFrame(frame.get(), 16, 16, 0));
    AudioBlockHeader h = audioHeader(100, 1);
    const auto pcm = pcmBlock(10);
    EXPECT_FALSE(capture.writeAudio(h, pcm.data(), (unsigned) pcm.size(), 1));
}

TEST(CaptureRecorder, FramesWithinOneFramePeriodAreWrittenOnce)
{
    testsupport::TempDir dir;
    const auto file = dir / "timing.avi";
    {
        CaptureObject capture;
        ASSERT_TRUE(capture.open(file.string(), 160, 120, false, 30));
        const auto frame = renderedFrame(160, 120);
        // 1/30 s periods from the first frame: 0, 0, 1, 1, 2, 4, back to 3.
        for (const int64_t t : { 5000, 5010, 5040, 5060, 5070, 5140, 5105 })
            capture.writeVideoFrame(frame.get(), 160, 120, t);
        capture.close();
    }
    // Periods 0, 1, 2 and 4 are written. The second frames of 0 and 1 are repeats, and the one for
    // period 3 comes after 4 is already in the file, where time may not run backwards.
    EXPECT_EQ(decodeFile(file).videoFrames, 4);
}

TEST(CaptureRecorder, FramesOfAnotherSizeAreScaledToTheRecording)
{
    testsupport::TempDir dir;
    const auto file = dir / "scaled.mp4";
    {
        CaptureObject capture;
        ASSERT_TRUE(capture.open(file.string(), 720, 576, false, 30));
        // The shapes differ, 16:9 against 5:4, and the frame is stretched to fill. Keeping its
        // proportions would make it 405 rows high with bars of about 85 rows above and below, and
        // the samples four rows from the edges would not be red and blue.
        const auto frame = renderedFrame(1280, 720);
        for (int i = 0; i < 3; ++i)
            capture.writeVideoFrame(frame.get(), 1280, 720, i * 40);
        capture.close();
    }
    const auto d = decodeFile(file);
    EXPECT_EQ(d.videoFrames, 3);
    EXPECT_EQ(d.width, 720);
    EXPECT_EQ(d.height, 576);
    EXPECT_TRUE(isRed(d.top));
    EXPECT_TRUE(isBlue(d.bottom));
}

namespace
{
// The watch calls a plain function with a single argument, so everything one write needs travels
// in this struct.
struct FrameWrite
{
    CaptureObject* capture;
    const uint8_t* pixels;
    int width, height;
    int64_t time;
};
void writeFrame(FrameWrite& w) { w.capture->writeVideoFrame(w.pixels, w.width, w.height, w.time); }
}

// The converter reads the rows bottom-up and a block past the end of the first it takes, the
// buffer's last: what the renderer reads back has that slack after it, and nothing further is read.
TEST(CaptureRecorder, SmallFramesAreReadNoFurtherThanTheirSlack)
{
    testsupport::TempDir dir;
    CaptureObject capture;
    ASSERT_TRUE(capture.open((dir / "small.avi").string(), 64, 48, false, 30));
    testsupport::FenceWatch watch;
    int64_t time = 0;
    // Small even sizes, each scaled up to the 64x48 recording, except that no height reaches 48.
    // Different widths end their rows at different places within a vector block.
    for (const int h : { 2, 6 })
        for (int w = 2; w <= 64; w += 2)
        {
            const size_t n = (size_t) w * (size_t) h * 4;
            // The fence starts right after the pixels and their slack, so a read one byte further
            // faults instead of passing unnoticed.
            testsupport::FencedBytes pixels(n, PaddedRows::readSlack);
            ASSERT_NE(pixels.data(), nullptr);
            std::memset(pixels.data(), 200, n);
            // The clock runs on across both loops. Steps of 40 ms exceed the 33.3 ms period, so no
            // frame counts as a repeat of the one before.
            FrameWrite write { &capture, pixels.data(), w, h, time += 40 };
            EXPECT_TRUE(watch.runsWithoutFault(writeFrame, write)) << w << "x" << h << ": read beyond the slack";
        }
    capture.close();
}

TEST(CaptureRecorder, WithAudioVideoWaitsForTheFirstAudio)
{
    testsupport::TempDir dir;
    const auto file = dir / "sound.avi";
    int64_t received = 0;
    {
        CaptureObject capture;
        ASSERT_TRUE(capture.open(file.string(), 160, 120, true, 30));
        ASSERT_TRUE(capture.hasAudioStream());
        const auto frame = renderedFrame(160, 120);
        // No sound has arrived yet, so these two frames are refused and must not appear in the
        // file. The ten decoded frames below are those from i = 2 to 11.
        EXPECT_FALSE(capture.writeVideoFrame(frame.get(), 160, 120, 0));
        EXPECT_FALSE(capture.writeVideoFrame(frame.get(), 160, 120, 40));
        const auto pcm = pcmBlock(8000);   // one second at 8000 Hz
        const auto header = audioHeader(100, 1);
        EXPECT_TRUE(capture.writeAudio(header, pcm.data(), (unsigned) pcm.size(), 1));
        for (int i = 2; i < 12; ++i)
            capture.writeVideoFrame(frame.get(), 160, 120, i * 40);
        received = capture.audioSamplesReceived();
        capture.close();
    }
    EXPECT_EQ(received, 8000);
    const auto d = decodeFile(file);
    EXPECT_TRUE(d.hasAudio);
    EXPECT_EQ(d.videoFrames, 10);
    // One second resampled to 44100 Hz; the encoder's priming may add a frame.
    EXPECT_GE(d.audioSamples, 44100 - 1152);
    // The accepted range is 42948 to 46404 samples, since encoders work in whole blocks and cannot
    // hit 44100 exactly.
    EXPECT_LE(d.audioSamples, 44100 + 2 * 1152);
}

TEST(CaptureRecorder, StereoListeningPairsChannelOneWithChannelTwo)
{
    testsupport::TempDir dir;
    CaptureObject capture;
    ASSERT_TRUE(capture.open((dir / "stereo.mp4").string(), 160, 120, true, 30));
    ASSERT_TRUE(capture.hasAudioStream());
    // After the 4 header bytes come 500 bytes of two 4-bit samples each, which gives the 1000
    // samples expected below.
    std::vector<uint8_t> adpcm(4 + 500, 0x17);
    adpcm[0] = 0x01;
    adpcm[1] = 0x00;
    adpcm[2] = 5;
    // The block for channel 1 is accepted but held back: the count stays at 0 until its partner
    // arrives.
    EXPECT_TRUE(capture.writeAudio(audioHeader(6, 1), adpcm.data(), (unsigned) adpcm.size(), 4));
    EXPECT_EQ(capture.audioSamplesReceived(), 0);
    EXPECT_TRUE(capture.writeAudio(audioHeader(6, 3), adpcm.data(), (unsigned) adpcm.size(), 4));
    EXPECT_EQ(capture.audioSamplesReceived(), 0);
    // Channel 34 completes the pair where channel 3 did not. The count rises by 1000, not 2000,
    // because it is per channel.
    EXPECT_TRUE(capture.writeAudio(audioHeader(6, 34), adpcm.data(), (unsigned) adpcm.size(), 4));
    EXPECT_EQ(capture.audioSamplesReceived(), 1000);
    // A block too short for its ADPCM header is refused.
    EXPECT_FALSE(capture.writeAudio(audioHeader(6, 2), adpcm.data(), 3, 4));
}

TEST(CaptureRecorder, ThreadRecordsQueuedFramesAndRefusesAFourthWaitingOne)
{
    testsupport::TempDir dir;
    const auto file = dir / "thread.mp4";
    {
        CaptureThreadObject recorder;
        ASSERT_TRUE(recorder.startRecording(file.string(), 1280, 720, false, 30));
        int refused = 0;
        std::vector<std::unique_ptr<uint8_t[]>> frames;
        // All frames are rendered before the first is queued. Rendering between the calls would
        // give the thread time to empty its queue, and perhaps nothing would be refused.
        for (int i = 0; i < 12; ++i)
            frames.push_back(renderedFrame(1280, 720));
        for (auto& pixels : frames)
        {
            // The pointer is passed by reference: an accepted frame is moved out and leaves it
            // null, while a refused one stays with the caller.
            if (! recorder.queueVideoFrame(pixels, 1280, 720))
            {
                ++refused;
                EXPECT_NE(pixels, nullptr);   // still the caller's
            }
            else
                EXPECT_EQ(pixels, nullptr);
            EXPECT_LE(recorder.waitingFrames(), CaptureThreadObject::maxWaitingFrames);
        }
        EXPECT_GT(refused, 0);
        ASSERT_TRUE(recorder.waitUntilIdle(20000));

        // Frames a frame period apart all reach the file.
        for (int i = 0; i < 6; ++i)
        {
            // queueVideoFrame takes no time argument, so real time has to pass: 40 ms is longer
            // than the 33.3 ms period. Waiting for idle after each frame also keeps the queue from
            // refusing any.
            juce::Thread::sleep(40);
            auto pixels = renderedFrame(1280, 720);
            EXPECT_TRUE(recorder.queueVideoFrame(pixels, 1280, 720));
            ASSERT_TRUE(recorder.waitUntilIdle(20000));
        }
        recorder.stopRecording();
        // After the stop, queued items are freed unwritten.
        auto late = renderedFrame(1280, 720);
        // The queue still takes the frame and empties the pointer, so true here does not mean that
        // the picture was recorded.
        EXPECT_TRUE(recorder.queueVideoFrame(late, 1280, 720));
        ASSERT_TRUE(recorder.waitUntilIdle(20000));
    }
    const auto d = decodeFile(file);
    ASSERT_TRUE(d.opened);
    // At least one frame of the burst and the six spaced ones must be there. How many of the burst
    // share a period depends on the speed of the machine, so only a range can be checked.
    EXPECT_GE(d.videoFrames, 7);
    EXPECT_LE(d.videoFrames, 7 + 12);
    EXPECT_TRUE(isRed(d.top));
}

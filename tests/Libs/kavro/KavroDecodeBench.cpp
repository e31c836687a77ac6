// Decode-and-store through a channel of the device connection against FFmpeg's own
// decode of the same packets (same decoder settings), and the per-frame cost of the
// channel lock hand-off between the packet thread and the render thread. Times are
// wall-clock: the decoder may run threads of its own.
#include "KavroTestSource.h"
#include <TimedDecoder.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace kavrotest;

namespace
{
struct Clip
{
    int codecId, width, height, pixelFormat, packetType;
    ClipPattern pattern;
    std::vector<Bytes> packets;
};

Clip& clip (int which)
{
    static Clip clips[] = {
        { AV_CODEC_ID_H264, 1920, 1080, AV_PIX_FMT_YUV420P, 10, ClipPattern::stripes, {} },
        { AV_CODEC_ID_MJPEG, 1280, 720, AV_PIX_FMT_YUVJ420P, 1, ClipPattern::stripes, {} },
        { AV_CODEC_ID_H264, 1920, 1080, AV_PIX_FMT_YUV420P, 10, ClipPattern::texturedMotion, {} },
    };
    Clip& c = clips[which];
    if (c.packets.empty())
        c.packets = encodeClip (c.codecId, c.width, c.height, 50, c.pixelFormat, 25, c.pattern);
    return c;
}

// FFmpeg alone: one decoder with the settings CodecObject uses (low delay, frame threads
// where the decoder offers them; low delay keeps FFmpeg on one thread), every packet
// decoded and its picture received.
class ReferenceDecoder
{
public:
    explicit ReferenceDecoder (int codecId)
    {
        const AVCodec* decoder = avcodec_find_decoder ((AVCodecID) codecId);
        ctx = avcodec_alloc_context3 (decoder);
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx->thread_count = 1;
        if ((decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0)
        {
            ctx->thread_count = 4;
            ctx->thread_type = FF_THREAD_FRAME;
        }
        avcodec_open2 (ctx, decoder, nullptr);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
    }
    ~ReferenceDecoder()
    {
        av_packet_free (&packet);
        av_frame_free (&frame);
        avcodec_free_context (&ctx);
    }
    void decode (const Clip& c)
    {
        for (auto& p : c.packets)
        {
            packet->data = const_cast<uint8_t*> (p.data());
            packet->size = (int) p.size();
            avcodec_send_packet (ctx, packet);
            while (avcodec_receive_frame (ctx, frame) == 0)
                benchmark::DoNotOptimize (frame->data[0]);
        }
    }

private:
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

// The connection: decode through the channel's CodecObject and store under the channel lock.
void channelDecode (TestKavro& k, const Clip& c)
{
    for (auto& p : c.packets)
        k.decodePicture (0, p.data(), (int) p.size(), c.packetType, 0);
    benchmark::DoNotOptimize (k.getChannel (0).pictureBuffer.data());
}

void ffmpegDecode (benchmark::State& state)
{
    Clip& c = clip ((int) state.range (0));
    ReferenceDecoder reference (c.codecId);
    for (auto _ : state)
        reference.decode (c);
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) c.packets.size());
}

void channelDecodeAndStore (benchmark::State& state)
{
    Clip& c = clip ((int) state.range (0));
    juce::Logger::setCurrentLogger (nullptr);
    TestKavro k;
    for (auto _ : state)
        channelDecode (k, c);
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) c.packets.size());
}

// Both sides in turn within every iteration, so that load from elsewhere on the machine
// falls on both alike. "ratio" compares the summed times, "ratioBest" the fastest pass
// of each; the reported time is that of one pair of passes.
void pairedRatio (benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    Clip& c = clip ((int) state.range (0));
    juce::Logger::setCurrentLogger (nullptr);
    ReferenceDecoder reference (c.codecId);
    TestKavro k;
    double referenceSum = 0, channelSum = 0, referenceBest = 1e300, channelBest = 1e300;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        reference.decode (c);
        const auto t1 = clock::now();
        channelDecode (k, c);
        const auto t2 = clock::now();
        const double r = std::chrono::duration<double> (t1 - t0).count();
        const double ch = std::chrono::duration<double> (t2 - t1).count();
        referenceSum += r;
        channelSum += ch;
        referenceBest = std::min (referenceBest, r);
        channelBest = std::min (channelBest, ch);
    }
    if (referenceSum > 0)
    {
        state.counters["ratio"] = channelSum / referenceSum;
        state.counters["ratioBest"] = channelBest / referenceBest;
    }
}

// The hand-off alone on a small picture: store under the lock, then the render side's
// try-lock and upload of the flagged picture (into a texture that only copies).
void lockHandOff (benchmark::State& state)
{
    TestKavro k;
    k.updateTexturesAndData();
    AVFrame* f = av_frame_alloc();
    f->width = 16;
    f->height = 16;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer (f, 0);
    for (auto _ : state)
    {
        k.storePicture (0, f);
        k.updateTexturesAndData();
    }
    av_frame_free (&f);
    state.SetItemsProcessed ((int64_t) state.iterations());
}

// Storing a decoded 1080p picture for a view that shows it in 480 x 270 (reduced by 4)
// against storing it whole (the plain copy), in turn within every iteration.
void storeReducedAgainstWhole (benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    AVFrame* f = av_frame_alloc();
    f->width = 1920;
    f->height = 1080;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer (f, 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p == 0 ? 1080 : 540); ++y)
            for (int x = 0; x < (p == 0 ? 1920 : 960); ++x)
                f->data[p][y * f->linesize[p] + x] = (uint8_t) (x * 7 + y * 3 + p);
    TestKavro whole, reduced;
    reduced.noteShownArea (1, 480, 270, false);
    double wholeSum = 0, reducedSum = 0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        whole.storePicture (0, f);
        const auto t1 = clock::now();
        reduced.storePicture (0, f);
        const auto t2 = clock::now();
        wholeSum += std::chrono::duration<double> (t1 - t0).count();
        reducedSum += std::chrono::duration<double> (t2 - t1).count();
    }
    if (reduced.getChannel (0).pictureWidth != 480)
        state.SkipWithError ("the picture was not reduced");
    if (wholeSum > 0)
    {
        state.counters["whole_ms"] = wholeSum * 1000.0 / (double) state.iterations();
        state.counters["reduced_ms"] = reducedSum * 1000.0 / (double) state.iterations();
        state.counters["ratio"] = reducedSum / wholeSum;
    }
    av_frame_free (&f);
}
}

// Arguments: 0 = 1080p H.264 stripes, 1 = 720p JPEG stripes, 2 = 1080p H.264 textured
// motion. Ratio = channelDecodeAndStore / ffmpegDecode per argument (aim: at most 1.15).
BENCHMARK (ffmpegDecode)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (channelDecodeAndStore)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (pairedRatio)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (lockHandOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (storeReducedAgainstWhole)->Unit (benchmark::kMillisecond)->UseRealTime();

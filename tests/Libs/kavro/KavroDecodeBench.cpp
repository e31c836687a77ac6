// Decode-and-store through a channel of the device connection against FFmpeg's own
// decode of the same packets (same decoder settings), and the per-frame cost of the
// channel lock hand-off between the packet thread and the render thread.
#include "KavroTestSource.h"
#include <TimedDecoder.h>
#include <benchmark/benchmark.h>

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
    std::vector<Bytes> packets;
};

Clip& clip (int which)
{
    static Clip h264 { AV_CODEC_ID_H264, 1920, 1080, AV_PIX_FMT_YUV420P, 10, {} };
    static Clip jpeg { AV_CODEC_ID_MJPEG, 1280, 720, AV_PIX_FMT_YUVJ420P, 1, {} };
    Clip& c = which == 0 ? h264 : jpeg;
    if (c.packets.empty())
        c.packets = encodeClip (c.codecId, c.width, c.height, 50, c.pixelFormat, 25);
    return c;
}

// FFmpeg alone: one decoder with the settings CodecObject uses, every packet decoded.
void ffmpegDecode (benchmark::State& state)
{
    Clip& c = clip ((int) state.range (0));
    const AVCodec* decoder = avcodec_find_decoder ((AVCodecID) c.codecId);
    AVCodecContext* ctx = avcodec_alloc_context3 (decoder);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx->thread_count = 1;
    avcodec_open2 (ctx, decoder, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state)
        for (auto& p : c.packets)
        {
            packet->data = p.data();
            packet->size = (int) p.size();
            avcodec_send_packet (ctx, packet);
            while (avcodec_receive_frame (ctx, frame) == 0)
                benchmark::DoNotOptimize (frame->data[0]);
        }
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) c.packets.size());
    av_packet_free (&packet);
    av_frame_free (&frame);
    avcodec_free_context (&ctx);
}

// The connection: decode through the channel's CodecObject and store under the channel lock.
void channelDecodeAndStore (benchmark::State& state)
{
    Clip& c = clip ((int) state.range (0));
    juce::Logger::setCurrentLogger (nullptr);
    TestKavro k;
    for (auto _ : state)
        for (auto& p : c.packets)
            k.decodePicture (0, p.data(), (int) p.size(), c.packetType, 0);
    benchmark::DoNotOptimize (k.getChannel (0).pictureBuffer.data());
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) c.packets.size());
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
}

// Arguments: 0 = 1080p H.264, 1 = 720p JPEG. Ratio = channelDecodeAndStore / ffmpegDecode
// per argument (aim: at most 1.15).
BENCHMARK (ffmpegDecode)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (channelDecodeAndStore)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (lockHandOff)->Unit (benchmark::kMicrosecond);

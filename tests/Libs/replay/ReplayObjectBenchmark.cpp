// Replay decode-and-store: MPEG-4 pictures with their picture headers through the replay
// source's frame processor (split, text, decode, copy into the channel under its lock),
// against FFmpeg's own decode of the same packets in the same run. "ratio" is the replay
// path's time per picture over the plain decode's; the overhead of the source is ratio - 1.
#include "ReplayFixtures.h"
#include "ReplayObject.h"
#include <benchmark/benchmark.h>
#include <chrono>

using namespace replayfixtures;

namespace
{
// At the 25 pictures per second assumed below, 50 pictures cover two recorded seconds.
constexpr int width = 640, height = 480, pictures = 50;

struct Stream
{
    std::vector<EncodedFrame> frames;
    std::vector<Bytes> records;
};

// Encodes on the first call and keeps the result for the rest of the program, so both decoders
// read identical packets and the encoding cost falls outside the timed loop.
const Stream& stream()
{
    static const Stream s = [] {
        Stream out;
        out.frames = encodeVideo(AV_CODEC_ID_MPEG4, width, height, pictures);
        for (size_t i = 0; i < out.frames.size(); ++i)
        {
            PictureSpec spec;
            spec.camera = 1;
            spec.frameType = frameTypeFor(AV_CODEC_ID_MPEG4, out.frames[i].key);
            // Integer division gives the second and the remainder gives 40 ms steps: picture 30
            // lies at second 1, 200 ms.
            spec.time = 1700000000 + (uint32_t) i / 25;
            spec.milliseconds = (uint32_t) (i % 25) * 40;
            spec.width = width;
            spec.height = height;
            spec.comment = "Speed:10\r\nDraw:line 1,2,3,4\r\n";
            out.records.push_back(pictureRecord(spec, out.frames[i].data));
        }
        return out;
    }();
    return s;
}

// The reference: one open FFmpeg decoder fed the same packets (padded copies made once).
struct PlainDecoder
{
    PlainDecoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
        context = avcodec_alloc_context3(codec);
        avcodec_open2(context, codec, nullptr);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        for (const auto& f : stream().frames)
        {
            // FFmpeg's bitstream readers may read past the end of a packet, so zero padding must
            // follow the data; the true length is kept beside it and goes into packet->size.
            Bytes padded = f.data;
            padded.resize(f.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            packets.push_back({ std::move(padded), (int) f.data.size() });
        }
    }
    ~PlainDecoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    double run()
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& [bytes, size] : packets)
        {
            packet->data = bytes.data();
            packet->size = size;
            // A packet may yield no picture or several, so the decoder is drained after each send
            // before the next packet goes in.
            if (avcodec_send_packet(context, packet) == 0)
                while (avcodec_receive_frame(context, frame) == 0)
                {
                    benchmark::DoNotOptimize(frame->data[0][0]);
                    av_frame_unref(frame);
                }
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<std::pair<Bytes, int>> packets;
};

void BM_ReplayDecodeAndStore(benchmark::State& state)
{
    const auto& s = stream();
    ReplayObject replay;
    ReplayObject::FrameDescriptor d;
    d.camera = 0;
    d.maskLow = 1;
    // processFrame takes a mutable pointer while the shared stream is const, hence copies made
    // before the timing starts.
    std::vector<Bytes> copies = s.records;
    PlainDecoder plain;
    double replaySeconds = 0, plainSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < copies.size(); ++i)
        {
            // The record type must match the picture: 2 for a key picture, 3 for one that builds
            // on earlier ones.
            d.type = s.frames[i].key ? 2 : 3;
            replay.processFrame(d, copies[i].data(), (int) copies[i].size());
        }
        replaySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The reference runs with the benchmark clock paused, so the reported time is the replay
        // path alone. Alternating the two in every iteration exposes both to the same machine
        // load.
        state.PauseTiming();
        plainSeconds += plain.run();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t) copies.size());
    // Both sums cover the same number of pictures, so their quotient is also the ratio per
    // picture: 1.2 s against 1.0 s gives 1.2.
    state.counters["ratio"] = plainSeconds > 0 ? replaySeconds / plainSeconds : 0.0;
    state.counters["decode_failed"] = replay.decodeFailed(0) ? 1 : 0;
}
BENCHMARK(BM_ReplayDecodeAndStore)->Unit(benchmark::kMillisecond);
}

// The frame road of the replay engine (partition read, dispatch, decode, colour
// conversion into the display model) against a plain FFmpeg decode of the same frames.
#include "BaseDisplay.h"
#include "KavroCodec.h"
#include "PartitionFile.h"
#include "Replay.h"
#include "TestSupport.h"
#include "VcrFixtures.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace vcrfixtures;

namespace
{
// Both benchmarks count on this length: it sizes the recording and the plain decode's inner loop,
// so one iteration covers the same number of frames on each side and the two times can be divided.
constexpr int frameCount = 40;

struct Recording
{
    // Held as a member beside the path, so the directory object lives as long as the recording
    // that points into it.
    testsupport::TempDir dir { "vcrbench" };
    std::string path;
    Recording()
    {
        // A step of 40 ms puts frame 25 at the start of the next second and the last frame, 39, at
        // 1560 ms.
        path = writeFrames(dir / "bench", cameraRun(0, 1767225600, frameCount, 40)).string();
    }
};

Recording& recording()
{
    // Built on the first call, which BM_EngineFrameRoad makes before its timed loop, so encoding
    // and writing are not measured. Later runs of the benchmark reuse the same file.
    static Recording r;
    return r;
}

// Reference: the same MPEG-4 packets through one decoder, no file, no conversion.
void BM_PlainDecode(benchmark::State& state)
{
    const auto& frames = mpeg4Frames();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // One thread keeps the reference a single-threaded cost and avoids the output delay of frame
    // threading.
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state)
    {
        for (int i = 0; i < frameCount; ++i)
        {
            auto& data = const_cast<Bytes&>(frames[(size_t) i % frames.size()].data);
            pkt->data = data.data();
            pkt->size = (int) data.size();
            avcodec_send_packet(ctx, pkt);
            // The decoder is drained after each packet so that it can accept the next one.
            while (avcodec_receive_frame(ctx, frame) == 0)
                benchmark::DoNotOptimize(frame->data[0][0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

// The engine's road: each entry read from the partition and handed to TDecode::DecodeFrame.
void BM_EngineFrameRoad(benchmark::State& state)
{
    TModelDisplay display;
    display.SetOutputWindow(nullptr, 640, 480);
    TDecode decode(&display, 0, 0);
    PartitionFile* p = partition_new();
    p->name = recording().path;
    partition_open(p);
    std::vector<uint8_t> buffer(replayFrameBufferBytes);
    for (auto _ : state)
    {
        for (int i = 0; i < p->entryCount(); ++i)
        {
            // The read call below gets no entry number, so the entry must be selected here first.
            p->currentEntry = i;
            int camera = 0, flags = 0;
            p->ops->get(p->entry(i), 0, &camera, nullptr, nullptr, nullptr, &flags, nullptr);
            const int n = partition_read_entry(p, buffer.data(), buffer.size());
            FrameDescriptor d;
            d.kind = vcrKindFromFlags((uint32_t) flags);
            d.entryCamera = camera & 0xFF;
            d.cameraMaskLow = 1;
            decode.DecodeFrame(buffer.data(), n, d);
        }
    }
    // The entry count comes from the partition, so this has to run before partition_free.
    state.SetItemsProcessed(state.iterations() * p->entryCount());
    partition_free(p);
}

// GetAdjustedRealTime reports in the benchmark's own unit. Both registrations must use the same
// one, or the ratio printed by main would be off by the unit factor.
BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFrameRoad)->Unit(benchmark::kMillisecond);
}

// Reports the road's cost as a ratio to the plain decode measured in the same run.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    struct Reporter : benchmark::ConsoleReporter
    {
        // Zero stands for a benchmark that has not reported, for example because a command line
        // filter left it out.
        double plain = 0, road = 0;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            for (const auto& r : runs)
            {
                const double perIteration = r.GetAdjustedRealTime();
                // Matched as a prefix, since the library can append suffixes to the registered
                // name.
                if (r.benchmark_name().find("BM_PlainDecode") == 0)
                    plain = perIteration;
                else if (r.benchmark_name().find("BM_EngineFrameRoad") == 0)
                    road = perIteration;
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Without a plain time there is nothing to divide by. With 2.0 ms plain and 3.0 ms for the
    // road, the line shows 1.50.
    if (reporter.plain > 0)
        std::printf("engine frame road / plain decode: %.2f\n", reporter.road / reporter.plain);
    benchmark::Shutdown();
    return 0;
}

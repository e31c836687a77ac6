// Framing speed: a 64 MiB captured binary stream and a server-push stream, framed packet by
// packet with every picture header and comment parsed, and a server-push stream whose part
// headers never end, against memcpy of the same bytes in the same run ("ratio_to_memcpy" =
// memcpy time / framing time).
#include "JpegHeader.h"
#include "PictureHeader.h"
#include "StreamFraming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace kavro;

namespace
{
// Lower bound for each capture: the loops add whole packets or rounds until it is reached, so the
// real size is a little above.
constexpr size_t captureSize = 64u << 20;
using Clock = std::chrono::steady_clock;

// The caller sets the lengths that are not known yet once the comment text has been built; the
// header may be written out only after that.
PictureHeader sampleHeader(int camera, uint32_t textLength, uint32_t pictureSize)
{
    PictureHeader h = makeClearedHeader();
    h.magic = pictureHeaderMagic;
    h.cameraNumber = camera;
    h.format = 7;
    h.textLength = textLength;
    h.pictureSize = pictureSize;
    h.qFactor = 50;
    h.time = 1700000000 + (uint32_t) camera;
    h.width = 1920;
    h.height = 1080;
    setHeaderText(h.title, "Camera");
    return h;
}

void appendBytes(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

void appendNoise(std::vector<uint8_t>& out, size_t n, std::mt19937& rng)
{
    // An offset and not a pointer, as the resize below may move the storage.
    const size_t at = out.size();
    out.resize(at + n);
    for (size_t i = 0; i < n; i += 4)
    {
        const uint32_t r = rng();
        // The last copy takes what is left: for 4001 bytes, one byte at position 4000.
        std::memcpy(out.data() + at + i, &r, std::min<size_t>(4, n - i));
    }
}

const std::vector<uint8_t>& binaryCapture()
{
    static const std::vector<uint8_t> capture = [] {
        std::vector<uint8_t> out;
        // Room for the last packet to run past captureSize, so that filling the buffer does not
        // move 64 MiB to new storage.
        out.reserve(captureSize + (1 << 20));
        // A fixed seed gives the same bytes in every run, which keeps results comparable.
        std::mt19937 rng(7);
        for (int n = 0; out.size() < captureSize; ++n)
        {
            // Every eighth packet is a small one of type 4, so the framing also meets packets that
            // the picture parser skips. Cameras 8 and 16 therefore do not occur.
            if (n % 8 == 7)
            {
                const uint32_t audioLength = 1028;
                const auto head = makeBinaryPacketHeader(4, 0, audioLength);
                appendBytes(out, head.data(), head.size());
                appendNoise(out, audioLength, rng);
                continue;
            }
            const int camera = n % 16 + 1;
            PictureHeader h = sampleHeader(camera, 0, 4000 + (uint32_t) (rng() % 60000));
            // The text is built first because its size goes into the header and into the packet
            // length. With either one wrong, the reader would lose its place in the stream.
            const std::string text = buildCommentBlock(h, "Alias: 3\r\n");
            h.textLength = (uint32_t) text.size();
            const uint32_t length = (uint32_t) (pictureHeaderSize + text.size() + h.pictureSize);
            // The packet header counts cameras from 0, the picture header from 1.
            const auto head = makeBinaryPacketHeader(10, camera - 1, length);
            appendBytes(out, head.data(), head.size());
            const auto wire = writePictureHeader(h, true);
            appendBytes(out, wire.data(), wire.size());
            appendBytes(out, text.data(), text.size());
            appendNoise(out, h.pictureSize, rng);
        }
        return out;
    }();
    return capture;
}

const std::vector<uint8_t>& mimeCapture()
{
    static const std::vector<uint8_t> capture = [] {
        std::vector<uint8_t> out;
        out.reserve(captureSize + (1 << 20));
        std::mt19937 rng(11);
        for (int n = 0; out.size() < captureSize; ++n)
        {
            PictureHeader h = sampleHeader(n % 16 + 1, 0, 0);
            h.format = 1;
            uint8_t jpegHeader[jpegHeaderCapacity];
            const int headerLength = buildJpegHeader(jpegHeader, h);
            std::vector<uint8_t> jpeg(jpegHeader, jpegHeader + headerLength);
            appendNoise(jpeg, 4000 + rng() % 60000, rng);
            // The end-of-image marker, which closes the noise off as a JPEG.
            jpeg.push_back(0xFF);
            jpeg.push_back(0xD9);
            const std::string withComment = insertCommentSegment(jpeg, buildCommentBlock(h, "Alias: 3\r\n"));
            // Made after the comment was inserted, since the announced length must include it.
            const std::string partHeader = makeMimePartHeader("image/jpeg", withComment.size());
            appendBytes(out, partHeader.data(), partHeader.size());
            appendBytes(out, withComment.data(), withComment.size());
        }
        return out;
    }();
    return capture;
}

// A server-push stream whose part headers go on without end: each part is preceded by a header
// line of a megabyte and a header of a thousand lines, which the framing must refuse and read
// past at the pace of the stream, holding no more of them than a header can have.
const std::vector<uint8_t>& endlessHeaderCapture()
{
    static const std::vector<uint8_t> capture = [] {
        std::vector<uint8_t> out;
        // A round here is more than a mebibyte, so the spare room is larger than in the other
        // captures.
        out.reserve(captureSize + (4 << 20));
        const std::string boundary = makeMimeBoundaryLine() + "x\r\n";
        std::string lines;
        for (int i = 0; i < 1000; ++i)
            lines += "X-Note: " + std::to_string(i) + "\r\n";
        const std::string longLine(1 << 20, 'a');
        // The pictures are under 2 % of the bytes. Nearly all the time measured goes into the
        // refused headers.
        const std::vector<uint8_t> payload(20000, 0x44);
        while (out.size() < captureSize)
        {
            appendBytes(out, boundary.data(), boundary.size());
            appendBytes(out, longLine.data(), longLine.size());
            appendBytes(out, "\r\n", 2);
            appendBytes(out, boundary.data(), boundary.size());
            appendBytes(out, lines.data(), lines.size());
            const auto part = makeMimePartHeader("image/jpeg", payload.size());
            appendBytes(out, part.data(), part.size());
            appendBytes(out, payload.data(), payload.size());
        }
        return out;
    }();
    return capture;
}

// Times a memcpy and a full framing pass in each iteration, so both see the same state of the
// machine. The capture arrives as a finished reference, so building it stays outside the timing.
template <typename ParsePacket>
void runFraming(benchmark::State& state, const std::vector<uint8_t>& capture, int kind, ParsePacket parse)
{
    // Filled with zeros here, so the first memcpy does not pay for touching new pages.
    std::vector<uint8_t> sink(capture.size());
    double memcpySeconds = 0, framingSeconds = 0;
    int64_t packets = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        std::memcpy(sink.data(), capture.data(), capture.size());
        // Keeps the compiler from dropping a copy whose result nobody reads.
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        // A new source for each iteration, since the loop reads it to its end.
        SpanStreamSource source(capture);
        // The loop ends with the source and not with the first empty result, so a read that gives
        // no packet does not cut the pass short.
        while (! source.stopped())
            if (auto packet = readStreamPacket(kind, &source))
            {
                parse(*packet);
                ++packets;
            }
        const auto t2 = Clock::now();
        memcpySeconds += std::chrono::duration<double>(t1 - t0).count();
        const double framing = std::chrono::duration<double>(t2 - t1).count();
        framingSeconds += framing;
        // Only the framing counts as iteration time. This works together with UseManualTime at the
        // registrations below.
        state.SetIterationTime(framing);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t) capture.size());
    // The sum over all iterations is divided by their number, so the counter shows packets in one
    // pass.
    state.counters["packets"] = benchmark::Counter((double) packets, benchmark::Counter::kAvgIterations);
    // Built from the sums, not from the ratio of single iterations. 0.5 means that framing took
    // twice as long as copying.
    state.counters["ratio_to_memcpy"] = framingSeconds > 0 ? memcpySeconds / framingSeconds : 0.0;
}

void BM_BinaryFraming(benchmark::State& state)
{
    runFraming(state, binaryCapture(), streamKindBinary, [](StreamPacket& p) {
        if (p.type != 10)
            return;
        if (auto frame = splitPictureFrame(p.payload()))
        {
            // A copy, because parsing the comment writes its values into the header.
            PictureHeader h = frame->header;
            std::string extra;
            parseImageCommentBlock(reinterpret_cast<const char*>(frame->text.data()), frame->text.size(), h, &extra);
            benchmark::DoNotOptimize(h);
        }
    });
}

void BM_ServerPushFraming(benchmark::State& state)
{
    runFraming(state, mimeCapture(), streamKindMime, [](StreamPacket& p) {
        PictureHeader h;
        std::string extra;
        // The parse works on the whole part and finds the comment inside the JPEG itself. Passing
        // its result on keeps the call from being optimised away.
        benchmark::DoNotOptimize(parseImageComment(p.data.get(), h, (size_t) p.length, &extra));
    });
}
}

void BM_ServerPushEndlessHeaders(benchmark::State& state)
{
    // The packet is not parsed, so the figure shows the cost of getting past the headers alone.
    runFraming(state, endlessHeaderCapture(), streamKindMime, [](StreamPacket& p) { benchmark::DoNotOptimize(p.length); });
}

// MinTime is in seconds and is measured on the manual time, so the memcpy passes make a run last
// somewhat longer.
BENCHMARK(BM_BinaryFraming)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ServerPushFraming)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ServerPushEndlessHeaders)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

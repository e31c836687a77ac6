#include "MulticastRtp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

// Reassembles one picture sent as RTP datagrams (H.264 fragments, or MPEG-4 packets with a
// marker on the last) and compares the time with a plain memcpy of the same payload bytes
// into a buffer: the reassembly should stay close to the copy it has to make anyway.
static std::vector<std::vector<uint8_t>> pictureDatagrams(int payloadType, int pictureBytes, int datagramPayload)
{
    std::vector<std::vector<uint8_t>> out;
    uint16_t sequence = 1;
    for (int done = 0; done < pictureBytes; done += datagramPayload, ++sequence)
    {
        const int n = std::min(datagramPayload, pictureBytes - done);
        const bool last = done + n >= pictureBytes;
        std::vector<uint8_t> d = { 0x80, (uint8_t) ((last ? 0x80 : 0) | payloadType), (uint8_t) (sequence >> 8),
                                   (uint8_t) sequence, 0, 0, 0, 0, 1, 2, 3, 4 };
        if (payloadType == rtpPayloadH264)
            d.insert(d.end(), { (uint8_t) (0x60 | 28), (uint8_t) ((done == 0 ? 0x80 : 0) | (last ? 0x40 : 0) | 5) });
        else if (done == 0)
            d.insert(d.end(), { 0, 0, 1, 0xB6 });
        d.resize(d.size() + (size_t) n, 0x5A);
        out.push_back(std::move(d));
    }
    return out;
}

static void BM_MulticastReassemblyVsMemcpy(benchmark::State& state)
{
    const int payloadType = (int) state.range(0);
    const int pictureBytes = (int) state.range(1);
    const auto datagrams = pictureDatagrams(payloadType, pictureBytes, 1400);
    size_t datagramBytes = 0;
    for (const auto& d : datagrams)
        datagramBytes += d.size();
    std::vector<uint8_t> target(datagramBytes);
    RtpReassembler reassembler;
    double reassemblySeconds = 0, memcpySeconds = 0;
    int64_t packetBytes = 0;
    uint16_t base = 0;

    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<kavro::StreamPacket> packet;
        for (const auto& d : datagrams)
        {
            auto copy = d;
            const auto sequence = (uint16_t) (((d[2] << 8) | d[3]) + base);
            copy[2] = (uint8_t) (sequence >> 8);
            copy[3] = (uint8_t) sequence;
            if (auto p = reassembler.reassemble(copy.data(), (int) copy.size(), false))
                packet = std::move(p);
        }
        benchmark::DoNotOptimize(packet.get());
        packetBytes += packet != nullptr ? packet->length : 0;
        auto t1 = std::chrono::steady_clock::now();
        size_t at = 0;
        for (const auto& d : datagrams)
        {
            auto copy = d;
            if (copy.size() <= (size_t) rtpHeaderSize)
                continue;
            const size_t n = copy.size() - (size_t) rtpHeaderSize;
            std::memcpy(target.data() + at, copy.data() + rtpHeaderSize, n);
            at += n;
            benchmark::ClobberMemory();
        }
        auto result = kavro::StreamPacket::allocate(2, 6, at);
        std::memcpy(result->data.get(), target.data(), at);
        benchmark::DoNotOptimize(result.get());
        auto t2 = std::chrono::steady_clock::now();
        base = (uint16_t) (base + datagrams.size());

        reassemblySeconds += std::chrono::duration<double>(t1 - t0).count();
        memcpySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.SetBytesProcessed((int64_t) state.iterations() * pictureBytes);
    state.counters["ratio_to_memcpy"] = memcpySeconds / reassemblySeconds;
    // Every round must come out as one whole picture, or the ratio means nothing.
    state.counters["picture_bytes"] = (double) packetBytes / (double) state.iterations();
}
// A small and a large picture of each codec.
BENCHMARK(BM_MulticastReassemblyVsMemcpy)->Args({ rtpPayloadMpeg4, 20000 })->Args({ rtpPayloadMpeg4, 400000 })
    ->Args({ rtpPayloadH264, 20000 })->Args({ rtpPayloadH264, 400000 });

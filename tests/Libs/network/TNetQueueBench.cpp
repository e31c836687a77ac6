#include "TNetQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

// Reads a stream of received blocks through the queue in parser-sized pieces and compares
// the time with a plain memcpy of the same bytes in the same pieces.
static void BM_TNetQueueReadVsMemcpy(benchmark::State& state)
{
    const int blockSize = (int) state.range(0);
    const int readSize = (int) state.range(1);
    constexpr int blocksPerRound = 256;
    const size_t total = (size_t) blockSize * blocksPerRound;

    std::vector<uint8_t> source(total, 0x5A), target((size_t) readSize);
    TNetQueue q;
    double queueSeconds = 0, memcpySeconds = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < blocksPerRound; ++i)
            q.push(source.data() + (size_t) i * (size_t) blockSize, blockSize);
        state.ResumeTiming();

        auto t0 = std::chrono::steady_clock::now();
        for (size_t done = 0; done < total; done += (size_t) readSize)
            q.read(target.data(), (int) std::min((size_t) readSize, total - done));
        benchmark::DoNotOptimize(target.data());
        auto t1 = std::chrono::steady_clock::now();
        for (size_t done = 0; done < total; done += (size_t) readSize)
        {
            std::memcpy(target.data(), source.data() + done, std::min((size_t) readSize, total - done));
            benchmark::ClobberMemory();
        }
        auto t2 = std::chrono::steady_clock::now();

        queueSeconds += std::chrono::duration<double>(t1 - t0).count();
        memcpySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) total);
    state.counters["queue_MBps"] = (double) state.iterations() * (double) total / queueSeconds / 1e6;
    state.counters["memcpy_MBps"] = (double) state.iterations() * (double) total / memcpySeconds / 1e6;
    state.counters["ratio_to_memcpy"] = memcpySeconds / queueSeconds;
}
// Read sizes: a packet header, a typical picture, a whole block.
BENCHMARK(BM_TNetQueueReadVsMemcpy)->Args({ 16384, 168 })->Args({ 16384, 4096 })->Args({ 65536, 65536 });

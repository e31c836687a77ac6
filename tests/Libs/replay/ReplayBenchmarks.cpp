// Replay cursor speed.
//  - Sequential read of a partition set through the cursor, against plain read() of the
//    same record bytes in the same run ("ratio" = cursor throughput / read() throughput).
//    The set's size in MiB comes from BT_REPLAY_BENCH_MB (default 256; 1024 for 1 GiB).
//  - Jump to a random time in sets of 250, 1000 and 4000 partitions (50 records each):
//    the cost should stay flat (at most log n) as the number of records grows.
#include "PartitionFile.h"
#include "ReplayCursor.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>

using namespace replayfixtures;

namespace
{
struct PartitionSet
{
    std::unique_ptr<testsupport::TempDir> dir;
    std::vector<ReplayFileEntry> files;
    std::vector<uint64_t> usedBytes;   // bytes up to the end of each file's data section
    uint64_t recordBytes = 0;
    uint32_t start = 0, end = 0;
};

Bytes benchPicture()
{
    // A real 640x480 JPEG, padded with its own bytes to about 64 KiB of picture data.
    const auto frame = encodeVideo(AV_CODEC_ID_MJPEG, 640, 480, 1)[0].data;
    Bytes data = frame;
    while (data.size() < 60000)
        data.insert(data.end(), frame.begin(), frame.end());
    data.resize(60000);
    return data;
}

PartitionSet makeSet(int fileCount, int recordsPerFile, const Bytes& picture, int preallocMb)
{
    PartitionSet set;
    set.dir = std::make_unique<testsupport::TempDir>("bench");
    const int saved = partition_get_prealloc_mb();
    partition_set_prealloc_mb(preallocMb);
    uint32_t t = 1600000000;
    set.start = t;
    for (int f = 0; f < fileCount; ++f)
    {
        const auto base = set.dir->path() / ("p" + std::to_string(f));
        PartitionFile* w = partition_write_initialise(base.string().c_str());
        partition_step_write_file(w, 0);
        ReplayFileEntry e;
        e.start = t;
        for (int r = 0; r < recordsPerFile; ++r, ++t)
        {
            auto rec = pictureToWrite(r % 4, t, 0, picture, 1, 0).bytes;
            if (partition_write_data(w, rec.data(), (int) rec.size(), t, r % 4, 0) < 0)
                break;
            set.recordBytes += rec.size();
        }
        e.end = t - 1;
        partition_input_write_index(w);
        partition_write_header(w, 0);
        set.usedBytes.push_back(w->dataOffset + w->sections[0].size);
        if (w->fileNumber != 0)
            std::abort();   // the sizes above keep each file's records in one partition
        partition_free(w);
        e.path = base.string() + ".par";
        set.files.push_back(e);
        t += 5;   // a gap between files
    }
    set.end = t;
    partition_set_prealloc_mb(saved);
    return set;
}

int benchMegabytes()
{
    const char* env = std::getenv("BT_REPLAY_BENCH_MB");
    const int mb = env != nullptr ? std::atoi(env) : 256;
    return mb > 0 ? mb : 256;
}

const PartitionSet& sequentialSet()
{
    static const PartitionSet set = [] {
        const Bytes picture = benchPicture();
        const uint64_t total = (uint64_t) benchMegabytes() * 1024 * 1024;
        const int perFile = 700;   // about 42 MiB of records in a 50 MiB partition
        const uint64_t perFileBytes = (uint64_t) perFile * (picture.size() + 168);
        const int files = (int) std::max<uint64_t>(1, (total + perFileBytes - 1) / perFileBytes);
        return makeSet(files, perFile, picture, 50);
    }();
    return set;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SequentialReadRatio(benchmark::State& state)
{
    const auto& set = sequentialSet();
    std::vector<uint8_t> buffer(replayFrameBufferSize);
    std::vector<uint8_t> chunk(1 << 20);
    double cursorTime = 0, readTime = 0;
    uint64_t cursorBytes = 0, readBytes = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < set.files.size(); ++i)
        {
            const int fd = ::open(set.files[i].path.c_str(), O_RDONLY);
            uint64_t left = set.usedBytes[i];
            while (left > 0)
            {
                const ssize_t n = ::read(fd, chunk.data(), std::min<uint64_t>(left, chunk.size()));
                if (n <= 0)
                    break;
                left -= (uint64_t) n;
                readBytes += (uint64_t) n;
            }
            ::close(fd);
        }
        auto t1 = std::chrono::steady_clock::now();
        ReplayCursor cursor;
        cursor.setFiles(set.files);
        cursor.openFile(0);
        while (cursor.step(1, ~0u, ~0u) == 0)
        {
            const int n = cursor.readFrame(buffer.data(), buffer.size());
            benchmark::DoNotOptimize(buffer[0]);
            cursorBytes += n > 0 ? (uint64_t) n : 0;
        }
        auto t2 = std::chrono::steady_clock::now();
        readTime += seconds(t1 - t0);
        cursorTime += seconds(t2 - t1);
    }
    const double cursorRate = (double) cursorBytes / cursorTime, readRate = (double) readBytes / readTime;
    state.counters["set_MiB"] = (double) set.recordBytes / (1024.0 * 1024.0);
    state.counters["cursor_MiBps"] = cursorRate / (1024.0 * 1024.0);
    state.counters["read_MiBps"] = readRate / (1024.0 * 1024.0);
    state.counters["ratio"] = cursorRate / readRate;
}
BENCHMARK(BM_SequentialReadRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JumpToTime(benchmark::State& state)
{
    static std::map<int, PartitionSet> sets;
    static const Bytes small(2000, 0x42);
    const int files = (int) state.range(0);
    if (!sets.count(files))
        sets.emplace(files, makeSet(files, 50, small, 5));
    const auto& set = sets.at(files);
    ReplayCursor cursor;
    cursor.setFiles(set.files);
    std::mt19937 random(42);
    std::uniform_int_distribution<uint32_t> time(set.start, set.end);
    for (auto _ : state)
    {
        const int rc = cursor.gotoTime(time(random), 0);
        benchmark::DoNotOptimize(rc);
    }
    state.SetComplexityN((int64_t) files * 50);
    state.counters["records"] = (double) files * 50;
}
BENCHMARK(BM_JumpToTime)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oLogN);
}

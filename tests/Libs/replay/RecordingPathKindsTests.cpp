// The readers of recording files take regular files only: a named pipe in a recording folder
// held the reader until another program opened it, and a master index that is a link to
// /dev/zero was read until memory ran out.
#include "FileRead.h"
#include "IdxFile.h"
#include "ParImport.h"
#include "PartitionFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(RecordingFiles, ReadersRefuseNamedPipesAndDevicesAtOnce)
{
    testsupport::TempDir dir("recordingkinds");
    std::vector<std::string> pipes;
    const auto makePipe = [&](const fs::path& p) {
        fs::create_directories(p.parent_path());
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
        pipes.push_back(p.string());
    };
    const auto makeZero = [&](const fs::path& p) {
        fs::create_directories(p.parent_path());
        fs::create_symlink("/dev/zero", p);
    };
    // Lets a reader held by a pipe go after a while, so that such a fault ends the test.
    std::atomic<bool> done { false };
    std::thread release([&] {
        while (! done.load())
        {
            testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(20));
            for (const auto& p : pipes)
                ::close(::open(p.c_str(), O_WRONLY | O_NONBLOCK));
        }
    });

    struct Case
    {
        const char* name;
        std::function<bool()> refused;
    };
    makePipe(dir / "pipe.par");
    makeZero(dir / "zero.par");
    makePipe(dir / "pair/a.idx");
    makePipe(dir / "disk-pipe/vidctrl.dat");
    makeZero(dir / "disk-zero/vidctrl.dat");
    const auto partitionOpen = [&](const char* name) {
        auto* p = partition_new();
        p->name = (dir / name).string();
        const int result = partition_open(p);
        partition_free(p);
        return result != 0;
    };
    const Case cases[] = {
        { "partition_open on a pipe", [&] { return partitionOpen("pipe.par"); } },
        { "partition_open on /dev/zero", [&] { return partitionOpen("zero.par"); } },
        { "partition_peek on a pipe", [&] { return partition_peek((dir / "pipe.par").c_str(), nullptr, nullptr, nullptr) != 0; } },
        { "an index that is a pipe",
          [&] {
              IdxPair pair;
              pair.idxName = (dir / "pair/a.idx").string();
              pair.vidName = (dir / "pair/a.vid").string();
              idxfile_open(pair);
              return ! pair.open;
          } },
        { "a master index that is a pipe",
          [&] { return ParImport().AppendMasterIndex(juce::File(juce::String((dir / "disk-pipe").string()))).isEmpty(); } },
        { "a master index that is /dev/zero",
          [&] { return ParImport().AppendMasterIndex(juce::File(juce::String((dir / "disk-zero").string()))).isEmpty(); } },
    };
    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.refused()) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    }
    done = true;
    release.join();
}

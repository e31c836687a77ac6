/*
 * Writes partitions into a fresh temporary folder through the partition calls, then checks the
 * writer's state in memory, the bytes on disk and what a reader gets back. A Writer takes a base
 * path without the suffix; partition_step_write_file must then succeed before records are
 * accepted, and finish() completes the file that is open at that point. The helpers free their
 * PartitionFile when they leave scope, and each test declares its TempDir first, so the folder
 * outlives them.
 */
#include "Logging.h"
#include "PartitionFile.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace replayfixtures;

namespace
{
// The camera is zero-based here and in Writer::write but one-based inside the record: camera 63 is
// stored as 64.
Bytes smallPicture(int camera0, uint32_t time, size_t dataBytes = 32)
{
    PictureSpec s;
    s.camera = camera0 + 1;
    s.frameType = 1;
    s.time = time;
    return pictureRecord(s, Bytes(dataBytes, 0x5A));
}

struct Writer
{
    explicit Writer(const std::filesystem::path& base) : p(partition_write_initialise(base.string().c_str())) {}
    ~Writer() { partition_free(p); }
    // Taking the record by value gives the call a mutable buffer of its own and leaves the
    // caller's bytes alone. A result above 0 means written, -1 means refused.
    int write(Bytes record, uint32_t time, int camera, int kind = 1)
    {
        return partition_write_data(p, record.data(), (int) record.size(), time, camera, kind);
    }
    // The index goes out before the header. A failed ASSERT ends only this helper, so the calling
    // test records the failure but runs on.
    void finish()
    {
        ASSERT_EQ(partition_input_write_index(p), 0);
        ASSERT_GT(partition_write_header(p, 1), 0);
    }
    PartitionFile* p;
};

struct OpenedFile
{
    explicit OpenedFile(const std::filesystem::path& f)
    {
        p->name = f.string();
        result = partition_open(p);
    }
    ~OpenedFile() { partition_free(p); }
    // The default initialisers run before the constructor body, so p exists by the time its name
    // is set and is freed whether or not the open succeeds.
    PartitionFile* p = partition_new();
    int result = 0;
};

struct PreallocGuard
{
    // The old value is read before the new one is set, and the destructor puts it back even when a
    // failed ASSERT leaves the test early.
    explicit PreallocGuard(int mb) : saved(partition_get_prealloc_mb()) { partition_set_prealloc_mb(mb); }
    ~PreallocGuard() { partition_set_prealloc_mb(saved); }
    int saved;
};
}

TEST(PartitionWriter, InitialLayout)
{
    testsupport::TempDir dir("init");
    Writer w(dir / "a");
    ASSERT_NE(w.p, nullptr);
    EXPECT_EQ(w.p->header.kind, 4u);
    EXPECT_EQ(w.p->header.sectionCount, 2u);
    EXPECT_EQ(w.p->sections[0].type, 1u);
    // The data section starts after the 28-byte file header and two 12-byte table entries: 28 + 24
    // = 52. Its size of 224 is the data header alone, with no records yet.
    EXPECT_EQ(w.p->sections[0].offset, 52u);
    EXPECT_EQ(w.p->sections[0].size, 224u);
    EXPECT_EQ(w.p->sections[1].type, 2u);
    EXPECT_EQ(w.p->indexHeader.entrySize, 64u);
    EXPECT_EQ(w.p->indexHeader.kind, 5u);
    EXPECT_EQ(w.p->maxEntries, 10000);
    // Initialising only fills the structures in memory; the file appears on disk with
    // partition_step_write_file.
    EXPECT_FALSE(w.p->isOpen());
    EXPECT_FALSE(std::filesystem::exists(dir / "a.par"));
}

// Until the index is written and the header points at it, a reader sees a partition
// without records, never a partial one.
TEST(PartitionWriter, UnfinishedFileReadsAsEmpty)
{
    testsupport::TempDir dir("half");
    Writer w(dir / "live");
    ASSERT_EQ(partition_step_write_file(w.p, 0), 0);
    for (uint32_t t = 0; t < 20; ++t)
        ASSERT_GT(w.write(smallPicture(0, 1000 + t), 1000 + t, 0), 0);
    {
        OpenedFile r(dir / "live.par");
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.p->entryCount(), 0);
        // Asking for entry 0 by hand shows that even the first record, already in the data
        // section, cannot be reached without an index.
        r.p->currentEntry = 0;
        Bytes buf(replayFrameBufferSize);
        EXPECT_EQ(partition_read_entry(r.p, buf.data(), buf.size()), partitionErrMissing);
    }
    w.finish();
    OpenedFile r(dir / "live.par");
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.p->entryCount(), 20);
    EXPECT_EQ(r.p->header.startTime, 1000u);
    EXPECT_EQ(r.p->header.endTime, 1019u);
    // Recorded video is the site's: owner-only, as the console's other files.
    EXPECT_EQ(std::filesystem::status(dir / "live.par").permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(PartitionWriter, TenThousandRecordsAFileThenAFollowOn)
{
    testsupport::TempDir dir("split");
    Writer w(dir / "dl");
    ASSERT_EQ(partition_step_write_file(w.p, 0), 0);
    std::vector<int> capacities;
    for (int i = 0; i < 10001; ++i)
    {
        // Only the last record, i = 10000, uses camera 5, so the masks checked below tell which
        // file it went to.
        ASSERT_GT(w.write(smallPicture(i == 10000 ? 5 : 0, 5000 + (uint32_t) i), 5000 + (uint32_t) i, i == 10000 ? 5 : 0), 0)
            << i;
        // The index grows on the write that fills it, not on the one after: 2499 entries leave the
        // capacity at 2500, the 2500th makes it 5000. At 10000 it stops, because maxEntries is
        // reached.
        if (i == 2498 || i == 2499 || i == 4999 || i == 7499 || i == 9999)
            capacities.push_back(w.p->indexCapacity);
    }
    // Entry 2500 grows the index from 2500 to 5000, then 7500 and 10000.
    EXPECT_EQ(capacities, std::vector<int>({ 2500, 5000, 7500, 10000, 10000 }));
    EXPECT_EQ(w.p->fileNumber, 1);
    w.finish();

    OpenedFile first(dir / "dl.par");
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.p->entryCount(), 10000);
    EXPECT_EQ(first.p->header.endTime, 5000u + 9999u);
    OpenedFile second(dir / "dl_001.par");
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(second.p->entryCount(), 1);
    EXPECT_EQ(second.p->header.startTime, 15000u);
    EXPECT_EQ(second.p->dataHeader.recordCount, 1u);
    // The follow-on file names only its own camera.
    EXPECT_EQ(partition_video_camera_mask(second.p->dataHeader), 1ull << 5);
    EXPECT_EQ(partition_video_camera_mask(first.p->dataHeader), 1ull);
}

TEST(PartitionWriter, RecordThatDoesNotFitOpensNextFile)
{
    testsupport::TempDir dir("full");
    // Set before the Writer exists, so the 5 MiB limit already holds when its file is set up.
    PreallocGuard guard(5);
    Writer w(dir / "big");
    ASSERT_EQ(partition_step_write_file(w.p, 0), 0);
    const size_t mib = 1024 * 1024;
    // Each payload is 200 bytes short of 1 MiB. Four records fit beside the headers, while the
    // fifth goes to big_001.par.
    for (int i = 0; i < 5; ++i)
        ASSERT_GT(w.write(smallPicture(1, 100 + (uint32_t) i, mib - 200), 100 + (uint32_t) i, 1), 0);
    EXPECT_EQ(w.p->fileNumber, 1);
    w.finish();
    OpenedFile first(dir / "big.par");
    OpenedFile second(dir / "big_001.par");
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(first.p->entryCount(), 4);
    EXPECT_EQ(second.p->entryCount(), 1);
    // The file keeps its full preallocated size although it holds only four records.
    EXPECT_EQ(std::filesystem::file_size(dir / "big.par"), 5 * mib);
    // The first file was finished when the writer moved on: its index follows its last record.
    EXPECT_EQ(first.p->sections[1].offset, 52u + first.p->sections[0].size);
}

TEST(PartitionWriter, IndexWrittenTwiceWhenHeaderAlsoWritesIt)
{
    testsupport::TempDir dir("twice");
    Writer w(dir / "t");
    ASSERT_EQ(partition_step_write_file(w.p, 0), 0);
    for (uint32_t t = 0; t < 3; ++t)
        w.write(smallPicture(0, t + 1), t + 1, 0);
    ASSERT_EQ(partition_input_write_index(w.p), 0);
    const uint32_t firstCopy = w.p->sections[1].offset;
    // The result counts the file header, section table and data header, 276 bytes, and leaves out
    // the index copy written by the same call.
    EXPECT_EQ(partition_write_header(w.p, 1), 28 + 24 + 224);
    const uint32_t secondCopy = w.p->sections[1].offset;
    // One copy is a 24-byte index header and three 64-byte entries, 216 bytes, so the second copy
    // starts right behind the first.
    EXPECT_EQ(secondCopy, firstCopy + 24 + 3 * 64);
    const Bytes file = readAll(dir / "t.par");
    // Byte 44 is the offset field of the second table entry: 28 + 12 + 4. Readers therefore follow
    // the later copy.
    EXPECT_EQ(le32(file, 44), secondCopy);
    EXPECT_EQ(std::memcmp(file.data() + firstCopy, "IDX", 4), 0);
    EXPECT_EQ(std::memcmp(file.data() + secondCopy, "IDX", 4), 0);
}

TEST(PartitionWriter, KindAndCameraMasks)
{
    testsupport::TempDir dir("mask");
    Writer w(dir / "m");
    ASSERT_EQ(partition_step_write_file(w.p, 0), 0);
    ASSERT_GT(w.write(textRecord(4, 10, 0, "[LAYOUT]\n"), 10, 3, 8), 0);
    ASSERT_GT(w.write(smallPicture(63, 11), 11, 63, 2), 0);
    EXPECT_EQ(w.p->dataHeader.cameraMasks[8][0], 1u << 3);
    // Masks are held per kind in 32-bit words: camera 63 lands in word 1, bit 63 - 32 = 31.
    EXPECT_EQ(w.p->dataHeader.cameraMasks[2][1], 1u << 31);
    EXPECT_EQ(w.p->dataHeader.kindMask, (1u << 8) | (1u << 2));
    EXPECT_EQ(w.p->dataHeader.firstTime, 10u);
    EXPECT_EQ(w.p->dataHeader.lastTime, 11u);
}

TEST(PartitionWriter, RefusesRecordsItCannotIndex)
{
    testsupport::TempDir dir("bad");
    Writer w(dir / "b");
    ASSERT_EQ(partition_step_write_file(w.p, 0), 0);
    Bytes lying = smallPicture(0, 1);
    putLe32(lying, 20, 100000);   // data length past the record
    EXPECT_EQ(w.write(lying, 1, 0), -1);
    Bytes unknown(64, 0x11);
    EXPECT_EQ(w.write(unknown, 1, 0), -1);
    EXPECT_NE(getLastLogLine().indexOf("not indexable"), -1);
    // Camera 64 and, on the next line, kind 24 are each one past the last accepted value.
    EXPECT_EQ(w.write(smallPicture(0, 1), 1, 64), -1);
    EXPECT_EQ(w.write(smallPicture(0, 1), 1, 0, 24), -1);
    // A refused record must leave both the count and the data size untouched, or the next good
    // record would be indexed at the wrong place.
    EXPECT_EQ(w.p->indexHeader.count, 0u);
    EXPECT_EQ(w.p->sections[0].size, 224u);
    ASSERT_GT(w.write(smallPicture(0, 2), 2, 0), 0);
    w.finish();
    OpenedFile r(dir / "b.par");
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.p->entryCount(), 1);
}

TEST(PartitionWriter, FailuresLeaveNoFileOpen)
{
    testsupport::TempDir dir("fail");
    Writer w(dir / "missing-folder" / "x");
    EXPECT_EQ(partition_step_write_file(w.p, 0), -1);
    EXPECT_NE(getLastLogLine().indexOf("failed fopen"), -1);
    EXPECT_FALSE(w.p->isOpen());
    EXPECT_EQ(w.write(smallPicture(0, 1), 1, 0), -1);

    Writer n(dir / "noprealloc");
    n.p->preallocate = false;
    ASSERT_EQ(partition_step_write_file(n.p, 0), 0);
    // Opening succeeds without preallocation, but the first record then needs space the file does
    // not have, and the write fails instead of growing it.
    EXPECT_EQ(n.write(smallPicture(0, 1), 1, 0), -1);
    EXPECT_NE(getLastLogLine().indexOf("Attempt to extend partition"), -1);
}

/*
 * Checks the partition format from both sides: files made by the writer are compared at fixed byte
 * offsets and read back, and hand-assembled files give the reader older index kinds, damaged
 * headers and optional sections. Most reads go through a small owner of a PartitionFile, which
 * must be given a name and opened before its entries are read. partition_peek is tested beside it
 * as the quick path that takes times and cameras from the headers alone. The tests at the end
 * cover the text helpers, which work on memory without a file.
 */
#include "Logging.h"
#include "PartitionFile.h"
#include "RawPartition.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <set>

using namespace replayfixtures;
namespace raw = rawpartition;

namespace
{
// Owns one PartitionFile for the length of a test. Opening is a separate step, so that tests can
// check the code a refused file returns and can change the name for a second attempt.
struct Reader
{
    explicit Reader(const std::filesystem::path& file)
    {
        p->name = file.string();
    }
    // Runs after a failed open too, so partition_free has to cope with an object that has no open
    // file.
    ~Reader() { partition_free(p); }
    int open() { return partition_open(p); }
    // Returns the bytes of one entry and keeps the raw result in lastResult. An empty return can
    // mean an error or nothing read, and lastResult tells which.
    Bytes read(int entry)
    {
        // The entry to read is a field of the object and not an argument, so it has to be set
        // before the call.
        p->currentEntry = entry;
        Bytes buffer(replayFrameBufferSize);
        const int n = partition_read_entry(p, buffer.data(), buffer.size());
        lastResult = n;
        // A negative result is an error code; casting it to size_t would ask for a huge buffer, so
        // it is turned into 0 first.
        buffer.resize(n > 0 ? (size_t) n : 0);
        return buffer;
    }
    // Set by its initializer, which runs before the constructor body stores the file name through
    // it.
    PartitionFile* p = partition_new();
    int lastResult = 0;
};

struct KindCase
{
    const char* name;
    AVCodecID codec;
};

// Lets the round trip run once for each codec, as the codec decides the frame types and record
// kinds that reach the file.
class PartitionRoundTrip : public ::testing::TestWithParam<KindCase>
{
};
}

// The writer's layout, byte by byte, and the reader giving back every record; the
// pictures read back still decode.
TEST_P(PartitionRoundTrip, WriterLayoutAndReaderAgree)
{
    testsupport::TempDir dir("par");
    const auto codec = GetParam().codec;
    const auto frames = encodeVideo(codec, 96, 64, 6);
    ASSERT_GE(frames.size(), 6u);
    const uint32_t t0 = utc(2020, 5, 17, 8, 0, 0);

    std::vector<RecordToWrite> records;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // Cameras alternate between 0 and 40, so the masks need their upper 32 bits. Times rise by
        // one second and milliseconds by 100, and each comment carries its own frame number, so a
        // mixed-up index entry shows.
        auto r = pictureToWrite((int) (i % 2) * 40, t0 + (uint32_t) i, (uint32_t) (i * 100),
                                frames[i].data, frameTypeFor(codec, frames[i].key), recordKindFor(codec, frames[i].key),
                                96, 64, "Version: 00.03\r\nFrameNum: 0000000" + std::to_string(i) + "\r\n");
        records.push_back(r);
    }
    // The helpers count cameras from 1 and the writer from 0: channel 1 belongs to camera 0, and
    // the text record of camera 3 to camera 2.
    records.push_back({ audioRecord(1, t0 + 6, 0, Bytes(320, 7)), t0 + 6, 0, 4 });
    records.push_back({ textRecord(3, t0 + 7, 0, "[LAYOUT]\nViewerLayout.Layout=Four Way\n"), t0 + 7, 2, 8 });

    const auto files = writePartition(dir / "rec", records);
    ASSERT_EQ(files.size(), 1u);
    const Bytes file = readAll(files[0]);
    ASSERT_EQ(file.size(), 50u * 1024 * 1024);   // preallocated

    size_t dataBytes = 0;
    for (const auto& r : records)
        dataBytes += r.bytes.size();
    // The fixed sizes add up as follows. 52 is the file header of 28 bytes plus two table entries
    // of 12, and 224 is the data header of 32 bytes plus 24 camera masks of 8. The index has a
    // header of 24 bytes and entries of 64.
    const size_t n = records.size();
    // The downloader's order writes the index, then the header with the index again:
    // the table points at the second copy, right behind the first.
    const size_t indexAt = 52 + 224 + dataBytes + 24 + 64 * n;

    // File header and section table.
    EXPECT_EQ(std::memcmp(file.data(), "PAR\0", 4), 0);
    EXPECT_EQ(le32(file, 4), 4u);
    EXPECT_EQ(le32(file, 8), t0);
    EXPECT_EQ(le32(file, 12), t0 + 7);
    EXPECT_EQ(le32(file, 16), 0u);
    EXPECT_EQ(le32(file, 20), 0u);
    EXPECT_EQ(le32(file, 24), 2u);
    // A table entry is three words: section type, offset from the start of the file, and length.
    // The data section comes first, and the index entry starts at 40.
    EXPECT_EQ(le32(file, 28), 1u);
    EXPECT_EQ(le32(file, 32), 52u);
    EXPECT_EQ(le32(file, 36), 224u + dataBytes);
    EXPECT_EQ(le32(file, 40), 2u);
    EXPECT_EQ(le32(file, 44), indexAt);
    EXPECT_EQ(le32(file, 48), 24u + 64u * n);

    // Data header.
    EXPECT_EQ(std::memcmp(file.data() + 52, "DAT\0", 4), 0);
    EXPECT_EQ(le32(file, 56), n);
    EXPECT_EQ(le32(file, 64), t0);
    EXPECT_EQ(le32(file, 68), t0 + 7);
    const int keyKind = recordKindFor(codec, true), otherKind = recordKindFor(codec, false);
    // One bit for each record kind present. The OR stays right when a codec uses the same kind for
    // key and other pictures.
    EXPECT_EQ(le32(file, 72), (1u << keyKind) | (1u << otherKind) | (1u << 4) | (1u << 8));
    EXPECT_EQ(le32(file, 76), 0u);
    EXPECT_EQ(le32(file, 80), 24u);
    // Cameras 0 and 40 across the picture kinds: 40 sits in the high word as bit 8.
    uint64_t pictureCameras = 0;
    // The masks start at 84, which is 52 + 32, with the low word first. The kinds are merged
    // because cameras 0 and 40 may fall into different ones.
    for (int k : { keyKind, otherKind })
        pictureCameras |= (uint64_t) le32(file, 84 + 8 * (size_t) k) | ((uint64_t) le32(file, 88 + 8 * (size_t) k) << 32);
    EXPECT_EQ(pictureCameras, 1ull | (1ull << 40));
    EXPECT_EQ(le32(file, 84 + 8 * 8), 1u << 2);   // text record, camera 2

    // Records back to back, the text record with its header now big-endian.
    size_t at = 52 + 224;
    for (size_t i = 0; i < n; ++i)
    {
        Bytes expected = records[i].bytes;
        // Five words of 4 bytes, 20 bytes in all, are turned round; the text behind them must stay
        // as it was.
        if (records[i].kind == 8)
            for (int w = 0; w < 5; ++w)
                std::reverse(expected.begin() + 4 * w, expected.begin() + 4 * w + 4);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + (long) at)) << "record " << i;
        at += expected.size();
    }

    // Index header and entries.
    EXPECT_EQ(std::memcmp(file.data() + indexAt, "IDX\0", 4), 0);
    EXPECT_EQ(le32(file, indexAt + 4), n);
    EXPECT_EQ(le32(file, indexAt + 8), 64u);
    EXPECT_EQ(le32(file, indexAt + 16), 5u);
    EXPECT_EQ(le32(file, indexAt + 20), 0u);
    // Offsets in the index count from the start of the data section and not of the file, so the
    // first record is at 224 here although it lies at 276 in the file.
    uint32_t offset = 224;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t e = indexAt + 24 + 64 * i;
        EXPECT_EQ(le32(file, e), offset);
        EXPECT_EQ(le32(file, e + 4), records[i].bytes.size());
        EXPECT_EQ(le32(file, e + 8), records[i].time);
        offset += (uint32_t) records[i].bytes.size();
    }
    EXPECT_EQ(le32(file, indexAt + 24 + 12), 0u);
    // The second record belongs to camera 40, which is stored as a plain number and not as a bit.
    EXPECT_EQ(le32(file, indexAt + 24 + 64 + 12), 40u);
    // The milliseconds take two bytes at 60 in the entry; the second record was given 1 * 100.
    EXPECT_EQ(le16(file, indexAt + 24 + 64 + 60), 100);
    // The number is taken out of the picture's comment, where the fourth record says 00000003.
    EXPECT_EQ(le32(file, indexAt + 24 + 64 * 3 + 56), 3u);   // FrameNum
    EXPECT_EQ(le32(file, indexAt + 24 + 64 * 6 + 16), 2u);   // audio
    EXPECT_EQ(le32(file, indexAt + 24 + 64 * 7 + 16), 0x80u);   // text

    // Reader.
    Reader reader(files[0]);
    ASSERT_EQ(reader.open(), 0);
    EXPECT_EQ(reader.p->entryCount(), (int) n);
    // After opening, the file position is at the first record, behind the table and the data
    // header.
    EXPECT_EQ(reader.p->position, 52 + 224);
    std::vector<Bytes> packets;
    for (size_t i = 0; i < n; ++i)
    {
        const Bytes got = reader.read((int) i);
        ASSERT_EQ(got.size(), records[i].bytes.size()) << i;
        if (i < frames.size())
        {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), records[i].bytes.begin()));
            // The word at 16 holds the length of the comment, which lies between the 168-byte
            // picture header and the coded data. The decoder must get just the data.
            const uint32_t comment = le32(got, 16);
            packets.emplace_back(got.begin() + 168 + comment, got.end());
        }
    }
    // Decoding the packets in one run shows that they came back in order, since later pictures may
    // depend on earlier ones.
    const auto decoded = decodeVideo(codec, packets);
    EXPECT_EQ(decoded.frames, (int) frames.size());
    EXPECT_EQ(decoded.width, 96);
    EXPECT_EQ(decoded.height, 64);

    uint32_t start = 0, end = 0;
    uint64_t mask = 0;
    ASSERT_EQ(partition_peek(files[0].string().c_str(), &start, &end, &mask), 0);
    EXPECT_EQ(start, t0);
    EXPECT_EQ(end, t0 + 7);
    // Camera 2 is missing although it has a text record: the mask covers picture kinds.
    EXPECT_EQ(mask, 1ull | (1ull << 40));
}

// The name function makes the codec visible in the test's name. Google Test accepts just letters,
// digits and underscores there, which the three names respect.
INSTANTIATE_TEST_SUITE_P(FrameKinds, PartitionRoundTrip,
                         ::testing::Values(KindCase { "Jpeg", AV_CODEC_ID_MJPEG }, KindCase { "Mpeg4", AV_CODEC_ID_MPEG4 },
                                           KindCase { "H264", AV_CODEC_ID_H264 }),
                         [](const auto& info) { return std::string(info.param.name); });

// Files of the older index kinds, assembled by hand, read through the same reader.
TEST(PartitionReader, ReadsEveryIndexKind)
{
    testsupport::TempDir dir("kinds");
    // Length and fill byte differ from record to record, so reading with a neighbour's offset or
    // size cannot pass.
    const std::vector<Bytes> recs = { Bytes(30, 1), Bytes(40, 2), Bytes(50, 3) };
    std::vector<uint32_t> offsets;
    const Bytes data = raw::dataSection(recs, &offsets);
    struct Case
    {
        uint32_t kind, entrySize;
    };
    // Kind 1 comes twice, the second time with 24 bytes instead of 16. The reader must step by the
    // size stored in the header and not by the usual size of the kind.
    for (const auto& c : { Case { 1, 16 }, Case { 2, 52 }, Case { 3, 20 }, Case { 4, 56 }, Case { 5, 64 }, Case { 1, 24 } })
    {
        std::vector<Bytes> entries;
        for (size_t i = 0; i < recs.size(); ++i)
        {
            Bytes e(c.entrySize, 0);
            // Offset, size and time lie at 0, 4 and 8 in all five kinds; what differs is the
            // camera field below.
            raw::put32(e, 0, offsets[i]);
            raw::put32(e, 4, (uint32_t) recs[i].size());
            raw::put32(e, 8, 100 + (uint32_t) i);
            // Kind 5 keeps the camera in four bytes at 12, kinds 2 and 4 in two bytes at 14, and
            // kinds 1 and 3 in a single byte at 14.
            if (c.kind == 5)
                raw::put32(e, 12, (uint32_t) i);
            else if (c.kind == 2 || c.kind == 4)
                raw::put16(e, 14, (uint16_t) i);
            else
                e[14] = (uint8_t) i;
            entries.push_back(e);
        }
        const auto file = dir / ("k" + std::to_string(c.kind) + "_" + std::to_string(c.entrySize) + ".par");
        writeAll(file, raw::assemble(3, { { sectionData, data }, { sectionIndex, raw::indexSection(c.kind, c.entrySize, entries, 7) } }));
        Reader r(file);
        ASSERT_EQ(r.open(), 0) << c.kind;
        ASSERT_EQ(r.p->entryCount(), 3);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(r.read(i), recs[(size_t) i]) << "kind " << c.kind << " entry " << i;
            int cam = -1;
            // Asks for the camera alone and passes null for the other outputs.
            r.p->ops->get(r.p->entry(i), 0, &cam, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(cam, i);
        }
    }
}

TEST(PartitionReader, IndexOrderKeptForKind4AndSortedOtherwise)
{
    testsupport::TempDir dir("order");
    // The first byte of a record tells which one it is, so the order of reading can be compared as
    // a list of four numbers.
    const std::vector<Bytes> recs = { Bytes(10, 1), Bytes(10, 2), Bytes(10, 3), Bytes(10, 4) };
    std::vector<uint32_t> off;
    const Bytes data = raw::dataSection(recs, &off);
    // Times 30, 10, 20, 10 (ms 500): a stable sort gives 10, 10.500, 20, 30.
    const std::vector<Bytes> entries = {
        raw::kind1Entry(off[0], 10, 30, 0, 0, 0), raw::kind1Entry(off[1], 10, 10, 0, 0, 0),
        raw::kind1Entry(off[2], 10, 20, 0, 0, 0), raw::kind1Entry(off[3], 10, 10, 500, 0, 0)
    };
    // The value goes into the file header through assemble, while the index section stays at kind
    // 1 in both files. It is therefore the file's number, not the index kind, that turns sorting
    // off.
    for (uint32_t kind : { 4u, 1u })
    {
        const auto file = dir / ("p" + std::to_string(kind) + ".par");
        writeAll(file, raw::assemble(kind, { { sectionData, data }, { sectionIndex, raw::indexSection(1, 16, entries) } }));
        Reader r(file);
        ASSERT_EQ(r.open(), 0);
        std::vector<int> firstBytes;
        for (int i = 0; i < 4; ++i)
            firstBytes.push_back(r.read(i).at(0));
        // Sorted by time, the second record (10) comes first, then the fourth (10.500), the third
        // (20) and the first (30).
        EXPECT_EQ(firstBytes, kind == 4 ? std::vector<int>({ 1, 2, 3, 4 }) : std::vector<int>({ 2, 4, 3, 1 }));
    }
}

TEST(PartitionReader, FirstListedSectionWinsAndLongRecordsAreCut)
{
    testsupport::TempDir dir("two");
    // Larger than replayFrameLimit. The bytes count upwards, so a cut at the front or a shifted
    // start would not match.
    Bytes big(600000, 0);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (uint8_t) i;
    std::vector<uint32_t> off;
    const Bytes first = raw::dataSection({ big }, &off);
    // Just as long as the first section but filled with another value, so the same offset would
    // also read well from the wrong one.
    const Bytes second = raw::dataSection({ Bytes(600000, 0xEE) });
    const Bytes index = raw::indexSection(1, 16, { raw::kind1Entry(off[0], (uint32_t) big.size(), 1, 0, 0, 0) });
    const auto file = dir / "two.par";
    writeAll(file, raw::assemble(4, { { sectionData, first }, { sectionIndex, index }, { sectionData, second } }));
    Reader r(file);
    ASSERT_EQ(r.open(), 0);
    const Bytes got = r.read(0);
    // A record that is too long is not an error: the result is its first replayFrameLimit bytes.
    ASSERT_EQ(got.size(), (size_t) replayFrameLimit);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin()));
}

TEST(PartitionReader, ReadFailureCodes)
{
    testsupport::TempDir dir("codes");
    std::vector<uint32_t> off;
    const Bytes data = raw::dataSection({ Bytes(100, 9) }, &off);
    const Bytes index = raw::indexSection(1, 16, { raw::kind1Entry(off[0], 100, 1, 0, 0, 0),
                                                   raw::kind1Entry(900000, 10, 2, 0, 0, 0) });

    // No file open.
    PartitionFile* closed = partition_new();
    Bytes buffer(replayFrameBufferSize);
    // An object that was never opened gives 0 and not an error code.
    EXPECT_EQ(partition_read_entry(closed, buffer.data(), buffer.size()), 0);
    partition_free(closed);
    partition_free(nullptr);

    const auto good = dir / "good.par";
    writeAll(good, raw::assemble(4, { { sectionData, data }, { sectionIndex, index } }));
    Reader r(good);
    ASSERT_EQ(r.open(), 0);
    // There are two entries, so -1 and 2 are the nearest numbers outside the valid range on either
    // side.
    r.read(-1);
    EXPECT_EQ(r.lastResult, partitionErrRange);
    r.read(2);
    EXPECT_EQ(r.lastResult, partitionErrRange);
    r.read(1);   // offset far past the file
    EXPECT_EQ(r.lastResult, partitionErrMissing);
    r.p->flags |= partitionFlagNoRead;
    r.read(0);
    EXPECT_EQ(r.lastResult, partitionErrIo);
    // The position is set before the read is tried, so it has moved even though the read failed.
    // The expected value adds the section's place in the file, 52, to the offset from the index.
    EXPECT_EQ(r.p->position, (int64_t) (52 + off[0]));

    const auto noIndex = dir / "noindex.par";
    writeAll(noIndex, raw::assemble(4, { { sectionData, data } }));
    Reader n(noIndex);
    ASSERT_EQ(n.open(), 0);
    // A file without an index still opens. Reading entry 0 then reports a missing record and not a
    // number out of range, unlike in the file with an index.
    EXPECT_EQ(n.p->entryCount(), 0);
    n.read(0);
    EXPECT_EQ(n.lastResult, partitionErrMissing);

    // The index lies before the data here, so cutting the file cuts the record: a short read.
    Bytes front = raw::assemble(4, { { sectionIndex, index }, { sectionData, data } });
    // Takes the last 10 bytes of the 100-byte record. The headers and the index are whole, so the
    // open succeeds and the read is what fails.
    front.resize(front.size() - 10);
    const auto cut = dir / "cut.par";
    writeAll(cut, front);
    Reader c(cut);
    ASSERT_EQ(c.open(), 0);
    c.read(0);
    EXPECT_EQ(c.lastResult, partitionErrIo);
}

// Broken files are refused by open with -1 and never read past their end (ASan checks it).
TEST(PartitionReader, OpenRefusesBrokenFiles)
{
    testsupport::TempDir dir("broken");
    std::vector<uint32_t> off;
    const Bytes data = raw::dataSection({ Bytes(64, 1) }, &off);
    const Bytes index = raw::indexSection(1, 16, { raw::kind1Entry(off[0], 64, 1, 0, 0, 0) });
    const Bytes good = raw::assemble(4, { { sectionData, data }, { sectionIndex, index },
                                          { sectionXml, raw::optionalSection("DNI", "<a/>") } });
    // Three table entries put the first section at 28 + 3 * 12 = 64, and the others follow without
    // gaps. The changes below rely on these places.
    const size_t dataAt = 28 + 36, indexAt = dataAt + data.size(), xmlAt = indexAt + index.size();

    // Works on a fresh copy of the good file, so a case has its own damage and nothing left from
    // another.
    auto mutate = [&](const std::function<void(Bytes&)>& f) {
        Bytes b = good;
        f(b);
        return b;
    };
    // Several values are chosen to overflow 32 bits. A count of 0x10000000 times the 16-byte entry
    // is exactly 2^32, which would wrap to 0, and a skip of 0xFFFFFFF0 plus the 24-byte header
    // would wrap to 8. The size checks have to be done in a wider type.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        { "empty", {} },
        { "header cut", Bytes(good.begin(), good.begin() + 20) },
        { "table cut", Bytes(good.begin(), good.begin() + 40) },
        { "data header cut", Bytes(good.begin(), good.begin() + (long) dataAt + 100) },
        { "index cut", Bytes(good.begin(), good.begin() + (long) indexAt + 30) },
        { "bad PAR magic", mutate([](Bytes& b) { b[0] = 'X'; }) },
        { "bad DAT magic", mutate([&](Bytes& b) { b[dataAt + 3] = 1; }) },
        { "bad IDX magic", mutate([&](Bytes& b) { b[indexAt] = 'J'; }) },
        { "index kind 0", mutate([&](Bytes& b) { raw::put32(b, indexAt + 16, 0); }) },
        { "index kind 6", mutate([&](Bytes& b) { raw::put32(b, indexAt + 16, 6); }) },
        { "stride below the kind", mutate([&](Bytes& b) { raw::put32(b, indexAt + 8, 8); }) },
        { "count past the file", mutate([&](Bytes& b) { raw::put32(b, indexAt + 4, 0x10000000); }) },
        { "skip past the file", mutate([&](Bytes& b) { raw::put32(b, indexAt + 20, 0xFFFFFFF0); }) },
        { "huge section count", mutate([](Bytes& b) { raw::put32(b, 24, 0x7FFFFFFF); }) },
        { "data offset past the file", mutate([](Bytes& b) { raw::put32(b, 32, 0xFFFFFF00); }) },
        { "index offset past the file", mutate([](Bytes& b) { raw::put32(b, 44, 0xFFFFFF00); }) },
        { "text header with wrong magic", mutate([&](Bytes& b) {
              raw::put32(b, 52, sectionText);   // the xml entry now claims to be text
              b[xmlAt] = 'Q';
          }) },
    };
    for (const auto& [name, bytes] : cases)
    {
        const auto file = dir / "case.par";
        writeAll(file, bytes);
        Reader r(file);
        EXPECT_EQ(r.open(), partitionErrIo) << name;
        // A refused file must not stay open, or later calls on the object would work with
        // half-read headers.
        EXPECT_FALSE(r.p->isOpen()) << name;
        uint32_t s, e;
        uint64_t m;
        // The quick look reads only the header, the table and the data header.
        static const std::set<std::string> peekFails = { "empty", "header cut", "table cut", "data header cut",
                                                         "bad PAR magic", "bad DAT magic", "huge section count",
                                                         "data offset past the file" };
        // Damage in the index or the text section is outside what the quick look reads, so those
        // files still give 0 here while open refuses them.
        EXPECT_EQ(partition_peek(file.string().c_str(), &s, &e, &m), peekFails.count(name) ? -1 : 0) << name;
    }

    // A short xml header only clears the copy; the object stays usable for another open.
    const auto file = dir / "xmlshort.par";
    // Keeps 10 bytes of the XML section, fewer than its header needs.
    writeAll(file, Bytes(good.begin(), good.begin() + (long) xmlAt + 10));
    Reader r(file);
    ASSERT_EQ(r.open(), 0);
    EXPECT_EQ(r.p->xmlHeader.payloadLength, 0u);
    EXPECT_EQ(partition_read_xml(r.p, nullptr, -1), 0);
    // Uses the object that was just open, so a second open must not leave the first file's state
    // in place when it fails.
    r.p->name = (dir / "missing.par").string();
    EXPECT_EQ(r.open(), partitionErrIo);
    EXPECT_EQ(partition_peek((dir / "missing.par").string().c_str(), nullptr, nullptr, nullptr), -1);
}

TEST(PartitionReader, DatabaseAndXmlSections)
{
    testsupport::TempDir dir("dbf");
    const std::string xml = "<root><info><siteId>S1</siteId></info></root>";
    const std::string dbf = "database-image-bytes";
    const auto file = dir / "sections.par";
    writeAll(file, raw::assemble(4, { { sectionData, raw::dataSection({}) },
                                      { sectionDatabase, raw::optionalSection("DBF", dbf, 5) },
                                      { sectionXml, raw::optionalSection("DNI", xml) } }));
    Reader r(file);
    ASSERT_EQ(r.open(), 0);
    // A null buffer with size -1 asks for the length, so a caller can allocate before reading.
    EXPECT_EQ(partition_read_xml(r.p, nullptr, -1), (int) xml.size());
    std::vector<char> buf(100, 0);
    EXPECT_EQ(partition_read_xml(r.p, buf.data(), 100), (int) xml.size());
    // Built with the returned length, because the text is taken as counted bytes and not up to a
    // terminator.
    EXPECT_EQ(std::string(buf.data(), xml.size()), xml);
    // A smaller buffer is filled and its size returned; the 12 bytes left over are not reported.
    EXPECT_EQ(partition_read_dbf(r.p, buf.data(), 8), 8);
    EXPECT_EQ(std::string(buf.data(), 8), "database");
    // Unlike the XML call, this one has no length query: a null buffer or a size of 0 is an
    // argument error.
    EXPECT_EQ(partition_read_dbf(r.p, nullptr, 8), partitionErrArgument);
    EXPECT_EQ(partition_read_dbf(r.p, buf.data(), 0), partitionErrArgument);

    // No section at all: -5 and a log line; an entry with offset 0 counts as absent but
    // keeps its place, so the read says -8.
    const auto none = dir / "none.par";
    writeAll(none, raw::assemble(4, { { sectionData, raw::dataSection({}) },
                                      { sectionXml, raw::optionalSection("DNI", xml), true, false } }));
    Reader n(none);
    ASSERT_EQ(n.open(), 0);
    EXPECT_EQ(partition_read_dbf(n.p, buf.data(), 10), partitionErrOptional);
    EXPECT_NE(getLastLogLine().indexOf("partition_read_dbf, failed, no dbf section in file"), -1);
    EXPECT_EQ(partition_read_xml(n.p, buf.data(), 10), partitionErrArgument);

    // A payload running past the file: -1.
    Bytes cut = raw::assemble(4, { { sectionData, raw::dataSection({}) }, { sectionDatabase, raw::optionalSection("DBF", dbf) } });
    // The header still promises 20 bytes and 16 are left. Although the buffer has room for them,
    // the result is an error and not a short count.
    cut.resize(cut.size() - 4);
    writeAll(none, cut);
    Reader c(none);
    ASSERT_EQ(c.open(), 0);
    EXPECT_EQ(partition_read_dbf(c.p, buf.data(), 100), partitionErrIo);
}

TEST(PartitionReader, PeekCountsVideoKindsByMaskCount)
{
    testsupport::TempDir dir("peek");
    // Builds a file with the given mask count and returns the cameras that partition_peek finds.
    // Kind k gets camera k as its bit, so the result shows which kinds were taken.
    auto withMasks = [&](uint32_t maskCount) {
        Bytes data = raw::dataSection({}, nullptr, maskCount);
        for (int k : { 0, 3, 4, 10, 11 })
            raw::put32(data, 32 + 8 * (size_t) k, 1u << k);
        raw::put32(data, 36 + 8 * 11, 1);   // camera 32 in kind 11
        const auto file = dir / "m.par";
        writeAll(file, raw::assemble(4, { { sectionData, data } }, 100, 200));
        uint32_t s = 0, e = 0;
        uint64_t m = 0;
        EXPECT_EQ(partition_peek(file.string().c_str(), &s, &e, &m), 0);
        EXPECT_EQ(s, 100u);
        EXPECT_EQ(e, 200u);
        return m;
    };
    EXPECT_EQ(withMasks(24), 0x1ull | 0x8 | 0x400 | 0x800 | (1ull << 32));   // kind 4 (audio) is not video
    // The count acts as the highest kind that is taken: 10 still includes kind 10 and drops 11,
    // and 0 leaves kind 0.
    EXPECT_EQ(withMasks(10), 0x1ull | 0x8 | 0x400);
    EXPECT_EQ(withMasks(0), 0x1ull);
    EXPECT_EQ(withMasks(0xFFFFFFFF), 0ull);   // a negative count takes no mask

    const auto noData = dir / "nodata.par";
    writeAll(noData, raw::assemble(4, {}, 5, 6));
    // Starts at a value other than 0 to show that the mask is written even when the file has no
    // data section. The null time outputs are left out.
    uint64_t m = 99;
    EXPECT_EQ(partition_peek(noData.string().c_str(), nullptr, nullptr, &m), 0);
    EXPECT_EQ(m, 0u);
}

TEST(PartitionReader, FindParam)
{
    // Room for 128 characters and the terminator, the most that find_param writes in the tests
    // below.
    char value[129];
    // The first place where the key occurs is inside "ViewerLayout", and no '=' follows it. The
    // search ends there, although a later "Layout" is followed by one, so callers have to pass the
    // full key.
    EXPECT_EQ(find_param("Layout", "ViewerLayout.Layout=Four Way\n", value), 0);
    EXPECT_NE(getLastLogLine().indexOf("find_param, no '=' in string"), -1);
    EXPECT_EQ(find_param("ViewerLayout.Layout", "x=1\nViewerLayout.Layout=Four Way\nnext=2", value), 8);
    EXPECT_STREQ(value, "Four Way");
    // A slash between the key and '=' is passed over and does not become part of the value.
    EXPECT_EQ(find_param("Key", "Key/=slashed", value), 7);
    EXPECT_STREQ(value, "slashed");
    EXPECT_EQ(find_param("Absent", "Key=1", value), 0);
    // An empty value and an absent key both return 0, so the result alone does not tell them
    // apart.
    EXPECT_EQ(find_param("Key", "Key=", value), 0);
    EXPECT_STREQ(value, "");
    const std::string longText = "Long=" + std::string(200, 'v');
    // The result is the number of characters stored, 128, and not the 200 of the value.
    EXPECT_EQ(find_param("Long", longText.c_str(), value), 128);
    EXPECT_EQ(std::string(value), std::string(128, 'v'));
}

TEST(PartitionReader, ParameterRecordText)
{
    PictureSpec s;
    s.comment = "";
    // The byte 0xC3 is outside ASCII and comes back as a space, while the line break is kept
    // because it separates the parameters.
    Bytes data = { 'A', '=', '1', 0xC3, '\n', 'B', '=', '2' };
    const Bytes record = pictureRecord(s, data);
    EXPECT_EQ(partition_record_text(record.data(), record.size()), "A=1 \nB=2");
    // With an empty comment the text starts at 168, so a length of 170 leaves two characters. The
    // length passed in wins over the one in the header.
    EXPECT_EQ(partition_record_text(record.data(), 170), "A=");   // bounded by what was read
    Bytes old = record;
    // The first word marks the kind of header. With another value there the fields cannot be
    // relied on, and the result is empty text.
    putLe32(old, 0, 0xDECADE10);
    EXPECT_EQ(partition_record_text(old.data(), old.size()), "");
}

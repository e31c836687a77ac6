/*
 * Checks how an .idx/.vid pair is peeked at, opened and read through the idxfile functions. Each
 * test writes a pair with idxpair::write, whose pictures have big-endian header words, and then
 * compares what comes back with the entries it wrote. Peeking needs just the index file, while
 * reading frames needs an opened pair whose current field selects the entry. Usable entries stop
 * before the last one that is later than its predecessors, and the edge cases and refused records
 * build on that rule.
 */
#include "IdxFile.h"
#include "IdxPairFixture.h"
#include "PartitionFile.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace replayfixtures;

namespace
{
// The fixed comment is 16 bytes long, so a record takes 168 + 16 + bytes in all. The tests rely on
// that sum to recognise a picture by its size.
Bytes picture(int camera, uint32_t time, uint16_t width, uint16_t height, size_t bytes)
{
    PictureSpec s;
    s.camera = camera;
    s.time = time;
    s.width = width;
    s.height = height;
    s.comment = "Version: 00.03\r\n";
    return pictureRecord(s, Bytes(bytes, 0x33));
}
}

TEST(IdxFile, UsableEntriesEndBeforeTheLastLaterEntry)
{
    testsupport::TempDir dir("idx");
    // Times 100, 103, 101, 105, 0 ...: the last later-timed entry is 3, so 0-2 are usable.
    std::vector<idxpair::Entry> entries = {
        { picture(1, 100, 64, 48, 10), 100, 0, 0, 1 },
        { picture(2, 103, 64, 48, 11), 103, 0, 1, 1 },
        { picture(1, 101, 64, 48, 12), 101, 0, 0, 1 },
        { picture(3, 105, 64, 48, 13), 105, 0, 2, 1 },
    };
    idxpair::write(dir / "A.idx", dir / "A.vid", entries);
    uint32_t start = 0, end = 0;
    uint64_t mask = 0;
    int count = 0;
    ASSERT_EQ(idxfile_peek((dir / "A.idx").string().c_str(), &start, &end, &mask, &count), 0);
    EXPECT_EQ(start, 100u);
    // The end time comes from entry 3 although that entry is not counted as usable.
    EXPECT_EQ(end, 105u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(mask, 0b11u);   // camera 2 sits in the entry that is not counted

    IdxPair pair;
    pair.idxName = (dir / "A.idx").string();
    pair.vidName = (dir / "A.vid").string();
    EXPECT_EQ(idxfile_open(pair), 1);
    ASSERT_TRUE(pair.open);
    EXPECT_EQ(pair.usable, 3);
    // No entry is selected after opening; the caller sets current before reading.
    EXPECT_EQ(pair.current, -1);
    // Sorted by time: 100, 101, 103.
    std::vector<int> sizes;
    // The pair's own current field is the cursor: both calls in the loop take their entry from it.
    for (pair.current = 0; pair.current < 3; ++pair.current)
    {
        int cam, len, s, ms, fl;
        idxfile_get(pair, &cam, &len, &s, &ms, &fl);
        // This index format stores no length, so the frame size is known only once the record has
        // been read.
        EXPECT_EQ(len, 0);
        Bytes buf(replayFrameBufferSize);
        const int n = idxfile_read_frame(pair, false, buf.data(), buf.size());
        ASSERT_GT(n, 168);
        // Taking off the 168-byte header and 16-byte comment leaves the picture data. Its size
        // identifies the entry, so the list shows the order after sorting.
        sizes.push_back(n - 168 - 16);
        // Width 64 is 0x0040; left in the file's byte order it would read as 0x4000, or 16384.
        EXPECT_EQ(le16(buf, 122), 64);   // width back in host order
        EXPECT_EQ(le16(buf, 124), 48);
    }
    EXPECT_EQ(sizes, std::vector<int>({ 10, 12, 11 }));
    pair.current = 3;
    // Index 3 equals the usable count and so lies past the end, which gives offset 0.
    EXPECT_EQ(idxfile_get(pair, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
}

TEST(IdxFile, EdgeCases)
{
    testsupport::TempDir dir("idxedge");
    // Only times equal to the first: no usable entries.
    idxpair::write(dir / "same.idx", dir / "same.vid",
                   { { picture(1, 50, 8, 8, 1), 50, 0, 0, 1 }, { picture(1, 50, 8, 8, 1), 50, 0, 0, 1 } });
    // Starting from -1 and 7 shows that peeking writes both outputs even when nothing is usable.
    int count = -1;
    uint64_t mask = 7;
    ASSERT_EQ(idxfile_peek((dir / "same.idx").string().c_str(), nullptr, nullptr, &mask, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mask, 0u);

    // Camera 0 with flags 0 adds nothing to the mask; cameras 64 and above are ignored.
    idxpair::write(dir / "m.idx", dir / "m.vid",
                   { { {}, 10, 0, 0, 0 }, { {}, 11, 0, 70, 1 }, { {}, 12, 0, 33, 0 }, { {}, 20, 0, 0, 0 } });
    ASSERT_EQ(idxfile_peek((dir / "m.idx").string().c_str(), nullptr, nullptr, &mask, &count), 0);
    EXPECT_EQ(count, 3);
    // Camera 33 sets its bit although its flags are 0, unlike camera 0. Camera 70 has no bit in a
    // 64-bit mask.
    EXPECT_EQ(mask, 1ull << 33);

    // A missing .vid leaves the pair closed; reads say -3.
    idxpair::write(dir / "novid.idx", dir / "novid.vid", { { picture(1, 1, 8, 8, 1), 1, 0, 0, 1 } });
    std::filesystem::remove(dir / "novid.vid");
    IdxPair pair;
    pair.idxName = (dir / "novid.idx").string();
    pair.vidName = (dir / "novid.vid").string();
    // The return value is 1 here just as after a successful open, so a caller has to look at open.
    EXPECT_EQ(idxfile_open(pair), 1);
    EXPECT_FALSE(pair.open);
    Bytes buf(1024);
    EXPECT_EQ(idxfile_read_frame(pair, false, buf.data(), buf.size()), idxErrNotOpen);
    EXPECT_EQ(idxfile_peek((dir / "absent.idx").string().c_str(), nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(IdxFile, ReadRefusesBadRecords)
{
    testsupport::TempDir dir("idxbad");
    Bytes huge = picture(1, 2, 8, 8, 10);
    // Only the length field changes; the record still carries 10 data bytes.
    putLe32(huge, 20, 600000);   // longer than the frame buffer
    // The empty entry at time 9 is the last later one, which makes the four before it usable.
    idxpair::write(dir / "b.idx", dir / "b.vid",
                   { { audioRecord(1, 1, 0, Bytes(40, 1), Bytes(8, 2)), 1, 0, 0, 2 },
                     { huge, 2, 0, 0, 1 },
                     { Bytes(200, 0x77), 3, 0, 0, 1 },
                     { picture(1, 4, 8, 8, 10), 4, 0, 0, 1 },
                     { {}, 9, 0, 0, 0 } });
    IdxPair pair;
    pair.idxName = (dir / "b.idx").string();
    pair.vidName = (dir / "b.vid").string();
    idxfile_open(pair);
    ASSERT_TRUE(pair.open);
    ASSERT_EQ(pair.usable, 4);
    Bytes buf(replayFrameBufferSize);
    pair.current = 0;
    // An audio record is a 28-byte header plus its two blocks, 40 + 8 = 48. The same entry is
    // refused next, when a picture is asked for.
    EXPECT_EQ(idxfile_read_frame(pair, true, buf.data(), buf.size()), 28 + 48);
    EXPECT_EQ(idxfile_read_frame(pair, false, buf.data(), buf.size()), idxErrMagic);   // not a picture
    pair.current = 1;
    EXPECT_EQ(idxfile_read_frame(pair, false, buf.data(), buf.size()), idxErrMagic);
    pair.current = 2;
    // Long enough for a picture header, but it does not start with a picture's marker.
    EXPECT_EQ(idxfile_read_frame(pair, false, buf.data(), buf.size()), idxErrMagic);
    pair.current = 3;
    EXPECT_EQ(idxfile_read_frame(pair, false, buf.data(), buf.size()), 168 + 16 + 10);
    // The record needs 194 bytes, so a limit of 100 refuses it instead of returning a shortened
    // frame.
    EXPECT_EQ(idxfile_read_frame(pair, false, buf.data(), 100), idxErrMagic);   // buffer too small
}

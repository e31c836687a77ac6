#include "IdxPairFixture.h"
#include "ReplayCursor.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace replayfixtures;

namespace
{
const Bytes& jpegData()
{
    static const Bytes data = encodeVideo(AV_CODEC_ID_MJPEG, 64, 48, 1)[0].data;
    return data;
}

RecordToWrite jpeg(int camera0, uint32_t time, uint32_t ms = 0)
{
    return pictureToWrite(camera0, time, ms, jpegData(), 1, 0);
}

ReplayFileEntry partitionEntry(const std::filesystem::path& file, uint32_t start, uint32_t end)
{
    ReplayFileEntry e;
    e.path = file.string();
    e.start = start;
    e.end = end;
    return e;
}

struct Visit
{
    int file, camera;
    uint32_t seconds;
    int ms, kind;
    bool operator==(const Visit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Visit& v)
{
    return os << "{file " << v.file << " cam " << v.camera << " t " << v.seconds << "." << v.ms << " kind " << v.kind << "}";
}

Visit here(const ReplayCursor& c) { return { c.currentFile, c.camera, c.seconds, c.milliseconds, c.kind }; }

// Three files: A (cameras 0 and 1, with a layout text), a gap, B (cameras 1 and 2), and an
// .idx/.vid pair C (camera 0).
class CursorSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<RecordToWrite> a;
        a.push_back({ textRecord(1, 1000, 0, "[LAYOUT]\nViewerLayout.Layout=Four Way\n"), 1000, 0, 8 });
        for (uint32_t t = 1000; t < 1005; ++t)
        {
            a.push_back(jpeg(0, t));
            a.push_back(jpeg(1, t));   // equal times on two cameras
        }
        writePartition(dir / "A", a);
        std::vector<RecordToWrite> b;
        for (uint32_t t = 1020; t < 1024; ++t)
        {
            b.push_back(jpeg(1, t, 500));
            b.push_back(jpeg(2, t, 500));
        }
        writePartition(dir / "B", b);
        std::vector<idxpair::Entry> c;
        for (uint32_t t = 1030; t < 1034; ++t)
            c.push_back({ jpeg(0, t).bytes, t, 0, 0, 0x1 });
        c.push_back({ {}, 1040, 0, 0, 0 });   // end marker, not usable
        idxpair::write(dir / "C.idx", dir / "C.vid", c);

        ReplayFileEntry pair;
        pair.isPair = true;
        pair.path = pair.idxPath = (dir / "C.idx").string();
        pair.vidPath = (dir / "C.vid").string();
        pair.start = 1030;
        pair.end = 1040;
        cursor.setFiles({ partitionEntry(dir / "A.par", 1000, 1004), partitionEntry(dir / "B.par", 1020, 1023), pair });
    }

    std::vector<Visit> walk(int delta, uint64_t mask, int* lastCode)
    {
        std::vector<Visit> visits;
        for (int i = 0; i < 100; ++i)
        {
            const int code = cursor.step(delta, (uint32_t) mask, (uint32_t) (mask >> 32));
            *lastCode = code;
            if (code != 0)
                break;
            visits.push_back(here(cursor));
        }
        return visits;
    }

    testsupport::TempDir dir { "cursor" };
    ReplayCursor cursor;
};
}

TEST_F(CursorSet, WalksForwardAcrossFilesAndCameras)
{
    ASSERT_EQ(cursor.openFile(0), 0);
    int code = 0;
    const auto all = walk(1, ~0ull, &code);
    EXPECT_EQ(code, cursorErrEnd);
    ASSERT_EQ(all.size(), 1u + 10u + 8u + 4u);
    EXPECT_EQ(all.front(), (Visit { 0, 0, 1000, 0, cursorText }));
    EXPECT_EQ(all[1], (Visit { 0, 0, 1000, 0, cursorPicture }));
    EXPECT_EQ(all[2], (Visit { 0, 1, 1000, 0, cursorPicture }));
    EXPECT_EQ(all[11], (Visit { 1, 1, 1020, 500, cursorPicture }));
    EXPECT_EQ(all[19], (Visit { 2, 0, 1030, 0, cursorMarked }));   // pair entries carry flags 0x1
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LE((uint64_t) all[i - 1].seconds * 1000 + all[i - 1].ms, (uint64_t) all[i].seconds * 1000 + all[i].ms);
    // Past the last entry of the last file the cursor stays on that entry.
    EXPECT_EQ(cursor.currentFile, 2);
    EXPECT_EQ(cursor.currentEntry(), 3);
    EXPECT_EQ(cursor.step(1, ~0u, ~0u), cursorErrEnd);
    EXPECT_EQ(cursor.currentEntry(), 3);
}

TEST_F(CursorSet, CameraMaskSkipsOtherCamerasButNotText)
{
    ASSERT_EQ(cursor.openFile(0), 0);
    int code = 0;
    const auto cam1 = walk(1, 1ull << 1, &code);
    ASSERT_EQ(cam1.size(), 1u + 5u + 4u);
    EXPECT_EQ(cam1[0].kind, cursorText);
    for (size_t i = 1; i < cam1.size(); ++i)
        EXPECT_EQ(cam1[i].camera, 1) << cam1[i];
    // The last step walked into the pair, found no camera-1 picture and ran out of files.
    EXPECT_EQ(code, cursorErrEnd);
}

TEST_F(CursorSet, MaskWithoutCamerasStopsAfterAHundredEntries)
{
    std::vector<RecordToWrite> many;
    for (uint32_t i = 0; i < 250; ++i)
        many.push_back(jpeg(0, 5000 + i));
    writePartition(dir / "M", many);
    cursor.setFiles({ partitionEntry(dir / "M.par", 5000, 5249) });
    ASSERT_EQ(cursor.openFile(0), 0);
    EXPECT_EQ(cursor.step(1, 0, 0), 0);
    EXPECT_EQ(cursor.currentEntry(), 99);
    EXPECT_EQ(cursor.step(1, 0, 0), 0);
    EXPECT_EQ(cursor.currentEntry(), 199);
}

TEST_F(CursorSet, WalksBackwardsToTheStart)
{
    ASSERT_EQ(cursor.gotoTime(1033, 0), 0);
    EXPECT_EQ(cursor.currentFile, 2);
    int code = 0;
    const auto back = walk(-1, ~0ull, &code);
    EXPECT_EQ(code, cursorErrEnd);
    ASSERT_EQ(back.size(), 3u + 8u + 11u);
    EXPECT_EQ(back.back(), (Visit { 0, 0, 1000, 0, cursorText }));
    EXPECT_EQ(cursor.currentEntry(), 0);
    EXPECT_EQ(cursor.currentFile, 0);
}

TEST_F(CursorSet, JumpsToTimes)
{
    // Inside a file, for one camera (camera number + 1).
    ASSERT_EQ(cursor.gotoTime(1003, 2), 0);
    EXPECT_EQ(here(cursor), (Visit { 0, 1, 1003, 0, cursorPicture }));
    EXPECT_EQ(cursor.layoutMode, 1);   // "Four Way" from the file's text record
    // Equal times on two cameras: any camera gives the first one.
    ASSERT_EQ(cursor.gotoTime(1002, 0), 0);
    EXPECT_EQ(here(cursor), (Visit { 0, 0, 1002, 0, cursorPicture }));
    // In the gap between two files: the first entry of the later file.
    ASSERT_EQ(cursor.gotoTime(1010, 0), 0);
    EXPECT_EQ(here(cursor), (Visit { 1, 1, 1020, 500, cursorPicture }));
    EXPECT_EQ(cursor.currentEntry(), 0);
    // Equally far from two pictures (1021.500 and 1022.500 around 1022.000): the earlier wins.
    ASSERT_EQ(cursor.gotoTime(1022, 3), 0);
    EXPECT_EQ(here(cursor), (Visit { 1, 2, 1021, 500, cursorPicture }));
    // Into the pair; layout mode -1 there.
    ASSERT_EQ(cursor.gotoTime(1032, 1), 0);
    EXPECT_EQ(cursor.currentFile, 2);
    EXPECT_EQ(cursor.seconds, 1032u);
    EXPECT_EQ(cursor.layoutMode, -1);
    Bytes buffer(replayFrameBufferSize);
    EXPECT_EQ(cursor.readFrame(buffer.data(), buffer.size()), (int) jpeg(0, 0).bytes.size());
    // Before everything: the first file's start; after everything: -7.
    ASSERT_EQ(cursor.gotoTime(10, 0), 0);
    EXPECT_EQ(cursor.seconds, 1000u);
    EXPECT_EQ(cursor.gotoTime(2000, 0), cursorErrEnd);
    // A camera with no pictures in the file found.
    EXPECT_EQ(cursor.gotoTime(1001, 10), cursorErrEnd);
}

TEST_F(CursorSet, MissingFileGivesOpenError)
{
    cursor.setFiles({ partitionEntry(dir / "A.par", 1000, 1004), partitionEntry(dir / "gone.par", 1005, 1009) });
    ASSERT_EQ(cursor.gotoTime(1004, 0), 0);
    EXPECT_EQ(cursor.gotoTime(1006, 0), cursorErrEnd);   // cannot open it and nothing starts later
    ASSERT_EQ(cursor.gotoTime(1004, 2), 0);
    EXPECT_EQ(cursor.step(1, ~0u, ~0u), cursorErrOpen);
}

TEST(ReplayCursor, PlayClockAndParameterText)
{
    testsupport::TempDir dir("clock");
    std::vector<RecordToWrite> r;
    r.push_back(jpeg(0, 100, 0));
    r.push_back(jpeg(0, 100, 400));
    PictureSpec p;
    p.frameType = 11;   // parameter record
    p.time = 101;
    r.push_back({ pictureRecord(p, Bytes { 'G', 'P', 'S', '=', '1' }), 101, 0, 0 });
    r.push_back(jpeg(0, 101, 200));
    r.push_back(jpeg(0, 120, 0));
    writePartition(dir / "P", r);
    ReplayCursor c;
    c.setFiles({ partitionEntry(dir / "P.par", 100, 120) });
    ASSERT_EQ(c.gotoTime(101, 1), 0);
    EXPECT_EQ(c.pendingParameterText, "GPS=1");
    EXPECT_EQ(c.milliseconds, 200);
    EXPECT_EQ(c.clockIncrement, 0);
    ASSERT_EQ(c.step(1, 1, 0), 0);
    EXPECT_EQ(c.clockIncrement, 0);   // 18.8 s later: beyond the 5 s limit
    ASSERT_EQ(c.gotoTime(100, 1), 0);
    ASSERT_EQ(c.step(1, 1, 0), 0);
    EXPECT_EQ(c.clockIncrement, 400);
    ASSERT_EQ(c.step(1, 1, 0), 0);
    EXPECT_EQ(c.kind, cursorParameters);
    EXPECT_EQ(c.clockIncrement, 600);
}

// MPEG-4 recorded without sequence headers, read through the cursor after a jump:
// dependent pictures before the first key picture are dropped, the key picture gets a
// header, and everything read decodes.
TEST(ReplayCursor, ReadsMpeg4WithSynthesisedHeaders)
{
    testsupport::TempDir dir("mp4");
    Bytes extradata;
    const auto frames = encodeVideo(AV_CODEC_ID_MPEG4, 160, 120, 10, true, &extradata);   // keys at 0 and 5
    std::vector<RecordToWrite> r;
    for (size_t i = 0; i < frames.size(); ++i)
        r.push_back(pictureToWrite(4, 300 + (uint32_t) i, 0, frames[i].data, frameTypeFor(AV_CODEC_ID_MPEG4, frames[i].key),
                                   recordKindFor(AV_CODEC_ID_MPEG4, frames[i].key), 160, 120));
    writePartition(dir / "V", r);
    ReplayCursor c;
    c.setFiles({ partitionEntry(dir / "V.par", 300, 309) });
    ASSERT_EQ(c.gotoTime(306, 5), 0);
    EXPECT_EQ(c.seconds, 305u);   // the key picture nearest the time
    EXPECT_EQ(c.kind, cursorMpeg4Key);
    Bytes buffer(replayFrameBufferSize);
    std::vector<Bytes> packets;
    int read = 0;
    do
    {
        read = c.readFrame(buffer.data(), buffer.size());
        ASSERT_GT(read, 0);
        packets.emplace_back(buffer.begin() + 168 + (long) le32(buffer, 16), buffer.begin() + read);
    } while (c.step(1, 1u << 4, 0) == 0);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(decodeVideo(AV_CODEC_ID_MPEG4, packets).frames, 5);

    // A jump then a step onto a dependent picture of a camera that waits: the read drops it.
    ASSERT_EQ(c.gotoTime(300, 5), 0);
    c.setCurrentEntry(1);
    c.step(0, 1u << 4, 0);
    EXPECT_EQ(c.kind, cursorMpeg4);
    EXPECT_EQ(c.readFrame(buffer.data(), buffer.size()), 0);
}

/*
 * Checks the operations that index_ops_new supplies for the five index kinds, and the builder and
 * sorter that belong to kind 5. Entries are laid out by hand as little-endian bytes, so the
 * offsets in these tests spell out each format. The reading tests decode such entries, while the
 * building tests turn picture, audio and text records into 64-byte entries. Building can modify
 * the record it is given, and the insertion test treats the last entry of an array as the new one.
 */
#include "IndexKinds.h"
#include "ReplayFixtures.h"
#include <gtest/gtest.h>
#include <cstring>

using namespace replayfixtures;

namespace
{
// The -1 defaults make an output that was never written stand out from a real zero.
struct Fields
{
    uint32_t offset = 0;
    int camera = -1, length = -1, seconds = -1, ms = -1, flags = -1;
    uint8_t extra[40] = {};
};

// Asks for every output at once. The mode changes only what lands in extra: activity data for 0, a
// 32-bit number for 1.
Fields getAll(const IndexKindOps& ops, const Bytes& e, int mode = 0)
{
    Fields f;
    f.offset = ops.get(e.data(), mode, &f.camera, &f.length, &f.seconds, &f.ms, &f.flags, f.extra);
    return f;
}

Bytes entryBytes(size_t size) { return Bytes(size, 0); }

// Stores the low byte first and does not check the range, so the buffer must reach at least at + 2
// bytes.
void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = (uint8_t) v;
    b[at + 1] = (uint8_t) (v >> 8);
}
}

TEST(IndexKinds, OnlyKindsOneToFiveHaveOperations)
{
    for (int kind : { -1, 0, 6, 255 })
        EXPECT_EQ(index_ops_new(kind), nullptr) << kind;
    for (int kind = 1; kind <= 5; ++kind)
    {
        auto ops = index_ops_new(kind);
        ASSERT_NE(ops, nullptr);
        EXPECT_NE(ops->get, nullptr);
        EXPECT_NE(ops->compare, nullptr);
        EXPECT_NE(ops->fixup, nullptr);
        // Kinds 1 to 4 leave these three pointers null, so a caller must test them before calling
        // through them.
        EXPECT_EQ(ops->build != nullptr, kind == 5);
        EXPECT_EQ(ops->insertLast != nullptr, kind == 5);
        EXPECT_EQ(ops->entrySize != nullptr, kind == 5);
    }
    EXPECT_EQ(index_ops_new(5)->entrySize(), 64);
}

TEST(IndexKinds, GetReadsEachLayout)
{
    // Kind 1: byte camera and byte flags.
    Bytes k1 = entryBytes(16);
    putLe32(k1, 0, 0x1234);
    putLe32(k1, 4, 999);
    putLe32(k1, 8, 1000000);
    put16(k1, 12, 250);
    k1[14] = 7;
    k1[15] = 0x81;
    auto f = getAll(*index_ops_new(1), k1);
    EXPECT_EQ(f.offset, 0x1234u);
    EXPECT_EQ(f.length, 999);
    EXPECT_EQ(f.seconds, 1000000);
    EXPECT_EQ(f.ms, 250);
    EXPECT_EQ(f.camera, 7);
    EXPECT_EQ(f.flags, 0x81);

    // Kind 3: camera group in bits 8-15 of the camera, 16-bit flags.
    Bytes k3 = entryBytes(20);
    k3[14] = 5;
    put16(k3, 16, 2);
    put16(k3, 18, 0x4321);
    f = getAll(*index_ops_new(3), k3);
    // Group 2 adds 2 * 256, so camera 5 is reported as 517.
    EXPECT_EQ(f.camera, 5 + (2 << 8));
    EXPECT_EQ(f.flags, 0x4321);

    // Kinds 2 and 4: camera in the low six bits, flag bits 8-9 from bits 6-7.
    Bytes k4 = entryBytes(56);
    // The word is 0xA5A1. Its low byte 0xA1 holds camera 33 (0x21) and the bits 2 above it; its
    // high byte is 0xA5, and the flags combine to 0x2A5.
    put16(k4, 14, (uint16_t) (0x3F & 33) | (0x2 << 6) | (0xA5 << 8));
    // Distinct values, 0x100 to 0x10F, reveal a word that is copied to the wrong place.
    for (int w = 0; w < 16; ++w)
        put16(k4, 16 + 2 * (size_t) w, (uint16_t) (0x100 + w));
    put16(k4, 48, 0xBEEF);
    putLe32(k4, 52, 4242);
    for (int kind : { 2, 4 })
    {
        f = getAll(*index_ops_new(kind), k4);
        EXPECT_EQ(f.camera, 33);
        EXPECT_EQ(f.flags, 0xA5 | (0x2 << 8));
        // Mode 0: the UTC offset word, then the activity words.
        EXPECT_EQ(f.extra[0] | (f.extra[1] << 8), 0xBEEF);
        EXPECT_EQ(f.extra[2] | (f.extra[3] << 8), 0x100);
        // The offset word takes the first two bytes, so activity word 15 starts at 2 + 2 * 15 =
        // 32.
        EXPECT_EQ(f.extra[32] | (f.extra[33] << 8), 0x10F);
        f = getAll(*index_ops_new(kind), k4, 1);
        // Kind 4 takes the number from offset 52. Kind 2 yields 0 from the very same bytes.
        EXPECT_EQ(le32(Bytes(f.extra, f.extra + 4), 0), kind == 4 ? 4242u : 0u);
    }

    // Kind 5, with null outputs skipped.
    Bytes k5 = entryBytes(64);
    putLe32(k5, 0, 77);
    putLe32(k5, 4, 1234);
    putLe32(k5, 8, 55);
    putLe32(k5, 12, 40);
    putLe32(k5, 16, 0x2000);
    put16(k5, 20, 60);
    put16(k5, 22, 0xAAAA);
    putLe32(k5, 56, 31337);
    put16(k5, 60, 999);
    auto ops5 = index_ops_new(5);
    f = getAll(*ops5, k5);
    EXPECT_EQ(f.offset, 77u);
    EXPECT_EQ(f.length, 1234);
    EXPECT_EQ(f.seconds, 55);
    EXPECT_EQ(f.camera, 40);
    EXPECT_EQ(f.flags, 0x2000);
    EXPECT_EQ(f.ms, 999);
    EXPECT_EQ(f.extra[0], 60);
    EXPECT_EQ(f.extra[2], 0xAA);
    // The offset is the return value, so it can be fetched without any output pointer.
    EXPECT_EQ(ops5->get(k5.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 77u);
    f = getAll(*ops5, k5, 1);
    EXPECT_EQ(le32(Bytes(f.extra, f.extra + 4), 0), 31337u);
}

TEST(IndexKinds, CompareOrdersByTime)
{
    auto old = index_ops_new(1);
    auto five = index_ops_new(5);
    // Both helpers put seconds at offset 8, but milliseconds sit at 12 in the old layout and at 60
    // in kind 5.
    auto mk1 = [](uint32_t s, uint16_t ms) {
        Bytes e(16, 0);
        putLe32(e, 8, s);
        put16(e, 12, ms);
        return e;
    };
    auto mk5 = [](uint32_t s, uint16_t ms) {
        Bytes e(64, 0);
        putLe32(e, 8, s);
        put16(e, 60, ms);
        return e;
    };
    // Old kinds: milliseconds count modulo 1000, the result is the difference in ms.
    EXPECT_EQ(old->compare(mk1(10, 1500).data(), mk1(10, 200).data()), 300);
    EXPECT_EQ(old->compare(mk1(9, 0).data(), mk1(10, 0).data()), -1000);
    EXPECT_EQ(old->compare(mk1(10, 5).data(), mk1(10, 5).data()), 0);
    // Kind 5: exactly -1, 0 or 1; seconds compare signed.
    EXPECT_EQ(five->compare(mk5(10, 5).data(), mk5(10, 5).data()), 0);
    EXPECT_EQ(five->compare(mk5(10, 4).data(), mk5(10, 5).data()), -1);
    EXPECT_EQ(five->compare(mk5(11, 0).data(), mk5(10, 999).data()), 1);
    // As a signed number 0xFFFFFFFF is -1, which sorts before 0.
    EXPECT_EQ(five->compare(mk5(0xFFFFFFFF, 0).data(), mk5(0, 0).data()), -1);
}

TEST(IndexKinds, BuildsKind5EntryFromPicture)
{
    PictureSpec s;
    s.camera = 3;
    s.frameType = 5;
    s.time = 1425373500;
    s.milliseconds = 12345;
    s.status = 0x8 | 0x800 | 0x20 | 0x200;
    s.utcOffset = 0x12345678;
    s.alarmText = "DOOR";
    // Groups start 10 characters after "Actmask:" and follow each other every 7.
    s.comment = "Version: 00.03\r\nFrameNum: 00001234\r\nActmask:  000F   1234   ABCD   ffff\r\n";
    const Bytes data(101, 0x55);
    Bytes record = pictureRecord(s, data);
    // The 0xEE filling shows at the end which bytes the builder left alone.
    Bytes entry(64, 0xEE);
    ASSERT_EQ(index_kind5_from_frame(record.data(), record.size(), entry.data(), 4096), 0);
    EXPECT_EQ(le32(entry, 0), 4096u);
    EXPECT_EQ(le32(entry, 4), 168u + s.comment.size() + 101u);
    EXPECT_EQ(le32(entry, 8), s.time);
    // Records count cameras from 1 and kind 5 entries from 0, so camera 3 becomes 2.
    EXPECT_EQ(le32(entry, 12), 2u);
    // The value is 0x13109. Frame type 5 contributes 0x2000, and the status bits 0x20 and 0x200
    // move up three places to 0x100 and 0x1000.
    EXPECT_EQ(le32(entry, 16), 0x1u | 0x8u | 0x10000u | 0x2000u | (0x20u << 3) | (0x200u << 3));
    // The field has 16 bits, so only the low half of the offset 0x12345678 is kept.
    EXPECT_EQ(le16(entry, 20), 0x5678);
    EXPECT_EQ(le16(entry, 22), 0x000F);
    EXPECT_EQ(le16(entry, 24), 0x1234);
    EXPECT_EQ(le16(entry, 26), 0xABCD);
    // Lower-case digits are not hexadecimal to the builder: 'f' - 'A' + 10 = 47 each.
    EXPECT_EQ(le16(entry, 28), (uint16_t) ((((47 * 16 + 47) * 16 + 47) * 16) + 47));
    EXPECT_EQ(le16(entry, 30), 0);   // the comment ends before the fifth group
    // The frame number is parsed from the comment as decimal digits, leading zeros dropped.
    EXPECT_EQ(le32(entry, 56), 1234u);
    // 12345 is reduced modulo 1000 while the seconds stay exactly as the picture gave them.
    EXPECT_EQ(le16(entry, 60), 345);
    EXPECT_EQ(entry[54], 0xEE);      // bytes the builder never writes
    EXPECT_EQ(entry[62], 0xEE);
}

TEST(IndexKinds, PictureFlagTable)
{
    // Several frame types share a flag, and types 0, 1, 6 and 18 set none. With no status bits in
    // play the comparison is exact, so an extra bit would fail too.
    const std::pair<int, uint32_t> cases[] = {
        { 3, 0x20 }, { 2, 0x40 }, { 5, 0x2000 }, { 7, 0x2000 }, { 19, 0x2000 }, { 21, 0x2000 },
        { 4, 0x4000 }, { 8, 0x4000 }, { 20, 0x4000 }, { 22, 0x4000 }, { 9, 0x20000 }, { 10, 0x20000 },
        { 11, 0x40000 }, { 12, 0x40000 }, { 13, 0x80000 }, { 14, 0x100000 }, { 15, 0x200000 },
        { 16, 0x200000 }, { 17, 0x200000 }, { 0, 0 }, { 1, 0 }, { 6, 0 }, { 18, 0 },
    };
    for (const auto& [type, flags] : cases)
    {
        PictureSpec s;
        s.frameType = type;
        Bytes record = pictureRecord(s, Bytes(10, 1));
        Bytes entry(64, 0);
        ASSERT_EQ(index_kind5_from_frame(record.data(), record.size(), entry.data(), 0), 0);
        EXPECT_EQ(le32(entry, 16), flags) << "frame type " << type;
    }
}

TEST(IndexKinds, BuildsAudioAndTextEntries)
{
    Bytes audio = audioRecord(4, 500, 2750, Bytes(100, 1), Bytes(20, 2));
    Bytes entry(64, 0);
    ASSERT_EQ(index_kind5_from_frame(audio.data(), audio.size(), entry.data(), 9), 0);
    // 28 header bytes plus blocks of 100 and 20 bytes.
    EXPECT_EQ(le32(entry, 4), 148u);
    EXPECT_EQ(le32(entry, 12), 3u);
    EXPECT_EQ(le32(entry, 16), 2u);
    // 2750 keeps only its remainder, 750.
    EXPECT_EQ(le16(entry, 60), 750);

    Bytes text = textRecord(2, 600, 10, "[LAYOUT]\nViewerLayout.Layout=Single\n");
    // A copy is needed because the builder swaps the header words inside the record itself.
    const Bytes before = text;
    ASSERT_EQ(index_kind5_from_frame(text.data(), text.size(), entry.data(), 10), 0);
    EXPECT_EQ(le32(entry, 4), (uint32_t) text.size());
    EXPECT_EQ(le32(entry, 12), 1u);
    EXPECT_EQ(le32(entry, 16), 0x80u);
    // The record's header is now big-endian, the text untouched.
    EXPECT_EQ(text[0], 0xFE);
    EXPECT_EQ(text[1], 0xDC);
    EXPECT_EQ(text[2], 0xBA);
    EXPECT_EQ(text[3], 0x98);
    // The second header word holds camera 2, whose low byte now comes last.
    EXPECT_EQ(text[7], 2);
    // The header is 20 bytes long, and everything after it must match the copy.
    EXPECT_TRUE(std::equal(text.begin() + 20, text.end(), before.begin() + 20));
}

TEST(IndexKinds, RefusesRecordsWhoseLengthsRunPastThem)
{
    PictureSpec s;
    s.comment = "abc";
    Bytes record = pictureRecord(s, Bytes(50, 1));
    Bytes entry(64, 0);
    // One missing byte is enough: the lengths in the header must fit within the size passed in.
    EXPECT_EQ(index_kind5_from_frame(record.data(), record.size() - 1, entry.data(), 0), -1);
    // 100 bytes do not even hold the 168-byte picture header.
    EXPECT_EQ(index_kind5_from_frame(record.data(), 100, entry.data(), 0), -1);
    Bytes audio = audioRecord(1, 1, 1, Bytes(10, 0));
    EXPECT_EQ(index_kind5_from_frame(audio.data(), audio.size() - 1, entry.data(), 0), -1);
    Bytes text = textRecord(1, 1, 1, "x");
    // A total length of 10 cannot cover the 20 header bytes, although the buffer itself is large
    // enough.
    putLe32(text, 8, 10);   // shorter than its own header
    EXPECT_EQ(index_kind5_from_frame(text.data(), text.size(), entry.data(), 0), -1);
    Bytes unknown(40, 0x42);
    EXPECT_EQ(index_kind5_from_frame(unknown.data(), unknown.size(), entry.data(), 0), -1);
}

TEST(IndexKinds, TrailerLengths)
{
    // Extension trailer: at the data length + 64 with the low five bits cleared.
    PictureSpec s;
    // This status bit announces the extension trailer, so its length has to be included in the
    // entry.
    s.status = 0x10;
    const Bytes data(70, 3);
    // 70 + 64 = 134, and clearing the low five bits gives 128. That leaves a gap of 128 - 70 = 58
    // bytes, then a 4-byte length and 12 bytes of content, 74 in all.
    Bytes trailer((size_t) ((70 + 64) & ~31) - 70 + 4 + 12, 0);
    // 74 - 16 = 58, so the length field falls exactly at the computed position.
    putLe32(trailer, trailer.size() - 16, 12);
    Bytes record = pictureRecord(s, data, trailer);
    Bytes entry(64, 0);
    ASSERT_EQ(index_kind5_from_frame(record.data(), record.size(), entry.data(), 0), 0);
    EXPECT_EQ(le32(entry, 4), (uint32_t) record.size());

    // Bitmap-block table after the data padded to 4 bytes; a broken one clears the flag.
    PictureSpec b;
    b.status = 0x10000;
    // Eight bytes for total size and block count, eight for the two block lengths, then blocks of
    // 6 and 5 bytes: 27 in all.
    Bytes table(8 + 8 + 6 + 5, 0);
    putLe32(table, 0, (uint32_t) table.size());
    putLe32(table, 4, 2);
    putLe32(table, 8, 6);
    putLe32(table, 12, 5);
    std::memcpy(table.data() + 16, "P4 1 1", 6);
    std::memcpy(table.data() + 22, "P5 1 ", 5);
    Bytes pad(2, 0);   // 10 data bytes pad to 12
    pad.insert(pad.end(), table.begin(), table.end());
    Bytes withTable = pictureRecord(b, Bytes(10, 1), pad);
    ASSERT_EQ(index_kind5_from_frame(withTable.data(), withTable.size(), entry.data(), 0), 0);
    EXPECT_EQ(le32(entry, 4), (uint32_t) withTable.size());
    // A valid table leaves the status bit in the record as it was.
    EXPECT_EQ(le32(withTable, 40), 0x10000u);

    // Header 168, padded data 12, then 22 bytes into the table, where the second block begins.
    withTable[168 + 12 + 22] = 'X';   // second block no longer "P5"
    ASSERT_EQ(index_kind5_from_frame(withTable.data(), withTable.size(), entry.data(), 0), 0);
    // The table is no longer counted, but the two padding bytes still are.
    EXPECT_EQ(le32(entry, 4), 168u + 12u);
    // The status is cleared in the record itself, so the record agrees with the shorter length in
    // the entry.
    EXPECT_EQ(le32(withTable, 40), 0u);
}

TEST(IndexKinds, InsertLastKeepsTimeOrder)
{
    // The tag occupies the offset field, which plays no part in the ordering, and so identifies
    // each entry after the move.
    auto mk = [](uint32_t s, uint16_t ms, uint32_t tag) {
        Bytes e(64, 0);
        putLe32(e, 0, tag);
        putLe32(e, 8, s);
        put16(e, 60, ms);
        return e;
    };
    // Joins the entries into one array, as the sorter expects, and returns the tags in their new
    // order. All entries but the last must already be in time order; the count includes the new
    // one.
    auto run = [&](std::vector<Bytes> in) {
        Bytes all;
        for (auto& e : in)
            all.insert(all.end(), e.begin(), e.end());
        index_kind5_insert(all.data(), (int) in.size());
        std::vector<uint32_t> tags;
        for (size_t i = 0; i < in.size(); ++i)
            tags.push_back(le32(all, i * 64));
        return tags;
    };
    using V = std::vector<uint32_t>;
    EXPECT_EQ(run({ mk(5, 0, 1) }), V({ 1 }));
    EXPECT_EQ(run({ mk(5, 0, 1), mk(6, 0, 2), mk(1, 0, 3) }), V({ 3, 1, 2 }));        // older than all: front
    EXPECT_EQ(run({ mk(5, 0, 1), mk(6, 0, 2), mk(6, 0, 3) }), V({ 1, 2, 3 }));        // equal to last: stays
    EXPECT_EQ(run({ mk(5, 0, 1), mk(6, 0, 2), mk(7, 0, 3), mk(6, 0, 4) }), V({ 1, 2, 4, 3 }));   // after equals
    // With equal seconds the milliseconds decide, so 20 goes between 10 and 30.
    EXPECT_EQ(run({ mk(5, 10, 1), mk(5, 30, 2), mk(5, 20, 3) }), V({ 1, 3, 2 }));
}

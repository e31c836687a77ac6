#include "IndexKinds.h"
#include "ByteOrder.h"
#include "RecordLayout.h"
#include "Logging.h"
#include <cstring>

using namespace replaybytes;
using namespace recordlayout;

namespace
{
constexpr int maxBitmapBlocks = 32;

template <typename T>
void setIf(T* out, T value)
{
    if (out != nullptr)
        *out = value;
}

// ---- kinds 1 to 4 -------------------------------------------------------------

int compareOldKinds(const uint8_t* a, const uint8_t* b)
{
    return index_compare_ms(getLE32(a + 8), getLE16(a + 12), getLE32(b + 8), getLE16(b + 12));
}

void commonOldFields(const uint8_t* e, int* length, int* seconds, int* milliseconds)
{
    setIf(length, (int) getLE32(e + 4));
    setIf(seconds, (int) getLE32(e + 8));
    setIf(milliseconds, (int) getLE16(e + 12));
}

uint32_t getKind1(const uint8_t* e, int, int* camera, int* length, int* seconds, int* milliseconds,
                  int* flags, void*)
{
    commonOldFields(e, length, seconds, milliseconds);
    setIf(camera, (int) e[14]);
    setIf(flags, (int) e[15]);
    return getLE32(e);
}

uint32_t getKind3(const uint8_t* e, int, int* camera, int* length, int* seconds, int* milliseconds,
                  int* flags, void*)
{
    commonOldFields(e, length, seconds, milliseconds);
    setIf(camera, (int) e[14] + ((int) getLE16(e + 16) << 8));
    setIf(flags, (int) getLE16(e + 18));
    return getLE32(e);
}

uint32_t getKind2or4(const uint8_t* e, int mode, int* camera, int* length, int* seconds, int* milliseconds,
                     int* flags, void* extra, bool hasFrameNumber)
{
    commonOldFields(e, length, seconds, milliseconds);
    const uint16_t w = getLE16(e + 14);
    setIf(camera, (int) (w & 0x3F));
    setIf(flags, (int) ((w >> 8) | (((w >> 6) & 0x3) << 8)));
    if (extra != nullptr)
    {
        auto* out = static_cast<uint8_t*>(extra);
        if (mode == 0)
        {
            // Same 34-byte layout as kind 5: the UTC offset word, then the 16 activity words.
            std::memcpy(out, e + 48, 2);
            std::memcpy(out + 2, e + 16, 32);
        }
        else if (mode == 1)
        {
            putLE32(out, hasFrameNumber ? getLE32(e + 52) : 0u);
        }
    }
    return getLE32(e);
}

uint32_t getKind2(const uint8_t* e, int mode, int* camera, int* length, int* seconds, int* milliseconds,
                  int* flags, void* extra)
{
    return getKind2or4(e, mode, camera, length, seconds, milliseconds, flags, extra, false);
}

uint32_t getKind4(const uint8_t* e, int mode, int* camera, int* length, int* seconds, int* milliseconds,
                  int* flags, void* extra)
{
    return getKind2or4(e, mode, camera, length, seconds, milliseconds, flags, extra, true);
}

void fixupNothing(uint8_t*) {}

// ---- kind 5 ---------------------------------------------------------------------

uint32_t getKind5(const uint8_t* e, int mode, int* camera, int* length, int* seconds, int* milliseconds,
                  int* flags, void* extra)
{
    setIf(length, (int) getLE32(e + 4));
    setIf(seconds, (int) getLE32(e + 8));
    setIf(camera, (int) getLE32(e + 12));
    setIf(flags, (int) getLE32(e + 16));
    setIf(milliseconds, (int) getLE16(e + 60));
    if (extra != nullptr)
    {
        auto* out = static_cast<uint8_t*>(extra);
        if (mode == 0)
            std::memcpy(out, e + 20, 34);
        else if (mode == 1)
            std::memcpy(out, e + 56, 4);
    }
    return getLE32(e);
}

int compareKind5(const uint8_t* a, const uint8_t* b)
{
    const auto sa = (int32_t) getLE32(a + 8), sb = (int32_t) getLE32(b + 8);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    const auto ma = getLE16(a + 60), mb = getLE16(b + 60);
    if (ma != mb)
        return ma < mb ? -1 : 1;
    return 0;
}

int kind5Size() { return kind5EntrySize; }

uint32_t kind5Flags(int frameType, uint32_t headerFlags, bool alarm)
{
    uint32_t f = 0;
    if (alarm)
        f |= 0x1;
    if (headerFlags & 0x8)
        f |= 0x8;
    if (headerFlags & 0x800)
        f |= 0x10000;
    f |= (headerFlags & 0x3E0) << 3;
    switch (frameType)
    {
        case 3: f |= 0x20; break;
        case 2: f |= 0x40; break;
        case 5: case 7: case 19: case 21: f |= 0x2000; break;
        case 4: case 8: case 20: case 22: f |= 0x4000; break;
        case 9: case 10: f |= 0x20000; break;
        case 11: case 12: f |= 0x40000; break;
        case 13: f |= 0x80000; break;
        case 14: f |= 0x100000; break;
        case 15: case 16: case 17: f |= 0x200000; break;
        default: break;
    }
    return f;
}

// Finds `key` inside text[0, length); returns its position or -1.
long findKey(const uint8_t* text, size_t length, const char* key)
{
    const size_t k = std::strlen(key);
    if (length < k)
        return -1;
    for (size_t i = 0; i + k <= length; ++i)
        if (std::memcmp(text + i, key, k) == 0)
            return (long) i;
    return -1;
}

// Hexadecimal digits as recorders write them (upper case); other characters give
// whatever the plain arithmetic gives, as the recorders' own readers do.
uint16_t hexGroup(const uint8_t* p)
{
    uint16_t v = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int c = p[i];
        const int d = c >= 'A' ? c - 'A' + 10 : c - '0';
        v = (uint16_t) ((v << 4) + d);
    }
    return v;
}

void readActivity(const uint8_t* comment, size_t length, uint8_t* entry)
{
    std::memset(entry + 22, 0, 32);
    const long at = findKey(comment, length, "Actmask:");
    if (at < 0)
        return;
    for (int g = 0; g < 16; ++g)
    {
        const size_t pos = (size_t) at + 10 + 7 * (size_t) g;
        if (pos + 4 > length)
            break;
        putLE16(entry + 22 + 2 * g, hexGroup(comment + pos));
    }
}

uint32_t readFrameNumber(const uint8_t* comment, size_t length)
{
    const long at = findKey(comment, length, "FrameNum:");
    if (at < 0)
        return 0;
    uint32_t n = 0;
    for (size_t i = 0; i < 8; ++i)
    {
        const size_t pos = (size_t) at + 10 + i;
        if (pos >= length || comment[pos] < '0' || comment[pos] > '9')
            break;
        n = n * 10 + (uint32_t) (comment[pos] - '0');
    }
    return n;
}

int buildPicture(uint8_t* record, size_t recordLength, uint8_t* entry, uint32_t offset)
{
    if (recordLength < (size_t) pictureHeaderSize)
        return -1;
    const uint64_t commentLength = getLE32(record + picCommentLength);
    const uint64_t dataLength = getLE32(record + picDataLength);
    uint32_t headerFlags = getLE32(record + picFlags);
    const uint64_t dataStart = pictureHeaderSize + commentLength;
    uint64_t length = dataStart + dataLength;
    if (length > recordLength)
        return -1;

    if (headerFlags & picFlagExtension)
    {
        const uint64_t pos = dataStart + ((dataLength + 64) & ~(uint64_t) 0x1F);
        if (pos + 4 > recordLength)
            return -1;
        length = pos + 4 + getLE32(record + pos);
    }
    else if (headerFlags & picFlagBitmapBlocks)
    {
        const uint64_t padded = dataStart + ((dataLength + 3) & ~(uint64_t) 3);
        uint32_t tableSize = 0;
        if (padded <= recordLength)
            tableSize = index_bitmap_table_size(record, record + padded, recordLength - (size_t) padded);
        if (tableSize == 0)
        {
            headerFlags &= ~picFlagBitmapBlocks;
            putLE32(record + picFlags, headerFlags);
        }
        length = padded + tableSize;
    }
    if (length > recordLength)
        return -1;

    putLE32(entry, offset);
    putLE32(entry + 4, (uint32_t) length);
    putLE32(entry + 8, getLE32(record + picTime));
    putLE32(entry + 12, getLE32(record + picCamera) - 1);
    putLE32(entry + 16, kind5Flags((int) getLE32(record + picFrameType), headerFlags, record[picAlarmText] != 0));
    putLE16(entry + 20, (uint16_t) getLE32(record + picUtcOffset));
    readActivity(record + pictureHeaderSize, (size_t) commentLength, entry);
    putLE32(entry + 56, readFrameNumber(record + pictureHeaderSize, (size_t) commentLength));
    putLE16(entry + 60, (uint16_t) (getLE32(record + picMilliseconds) % 1000));
    return 0;
}

int buildAudio(const uint8_t* record, size_t recordLength, uint8_t* entry, uint32_t offset)
{
    if (recordLength < (size_t) audioHeaderSize)
        return -1;
    const uint64_t length = (uint64_t) audioHeaderSize + getLE32(record + audLength1) + getLE32(record + audLength2);
    if (length > recordLength)
        return -1;
    putLE32(entry, offset);
    putLE32(entry + 4, (uint32_t) length);
    putLE32(entry + 8, getLE32(record + audTime));
    putLE32(entry + 12, getLE32(record + audCamera) - 1);
    putLE32(entry + 16, indexFlagAudio);
    std::memset(entry + 22, 0, 32);
    putLE16(entry + 60, (uint16_t) (getLE32(record + audMilliseconds) % 1000));
    return 0;
}

int buildText(uint8_t* record, size_t recordLength, uint8_t* entry, uint32_t offset)
{
    if (recordLength < (size_t) textHeaderSize)
        return -1;
    // The length word counts header and text, as the downloads write it; the index
    // length is that word, so a read through the index ends with the record.
    const uint32_t length = getLE32(record + txtLength);
    if (length < (uint32_t) textHeaderSize || length > recordLength)
        return -1;
    putLE32(entry, offset);
    putLE32(entry + 4, length);
    putLE32(entry + 8, getLE32(record + txtTime));
    putLE32(entry + 12, (getLE32(record + txtCamera) - 1) & 0xFF);
    putLE32(entry + 16, indexFlagText);
    putLE16(entry + 60, (uint16_t) (getLE32(record + txtMilliseconds) % 1000));
    for (int w = 0; w < 5; ++w)
        putBE32(record + 4 * w, getLE32(record + 4 * w));
    return 0;
}
}

int index_compare_ms(uint32_t aSeconds, uint32_t aMs, uint32_t bSeconds, uint32_t bMs)
{
    // Wrapping 32-bit arithmetic, as the recorders compute it.
    const uint32_t d = (aSeconds - bSeconds) * 1000u + (aMs % 1000u) - (bMs % 1000u);
    return (int) (int32_t) d;
}

uint32_t index_bitmap_table_size(uint8_t* pictureHeader, const uint8_t* table, size_t available)
{
    (void) pictureHeader;
    if (available < 8)
        return 0;
    const uint32_t total = getLE32(table);
    const uint32_t count = getLE32(table + 4);
    if (count == 0 || count > (uint32_t) maxBitmapBlocks || total > available)
        return 0;
    const uint64_t sizesEnd = 8 + 4 * (uint64_t) count;
    if (sizesEnd > total)
        return 0;
    uint64_t pos = sizesEnd;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t size = getLE32(table + 8 + 4 * i);
        if (size < 2 || pos + size > total)
            return 0;
        if (table[pos] != 'P' || (table[pos + 1] != '4' && table[pos + 1] != '5'))
            return 0;
        pos += size;
    }
    return pos == total ? total : 0;
}

int index_kind5_from_frame(uint8_t* record, size_t recordLength, uint8_t* entry, uint32_t offset)
{
    if (recordLength < 4)
        return -1;
    const uint32_t magic = getLE32(record);
    if (isPictureMagic(magic))
        return buildPicture(record, recordLength, entry, offset);
    if (magic == audioMagic)
        return buildAudio(record, recordLength, entry, offset);
    if (magic == textMagic)
        return buildText(record, recordLength, entry, offset);
    logPrintf("IDXACT3: Unknown data type -> version = 0x%08X\n", magic);
    return -1;
}

void index_kind5_insert(uint8_t* entries, int count)
{
    if (count < 2)
        return;
    uint8_t* last = entries + (size_t) (count - 1) * kind5EntrySize;
    if (compareKind5(last, last - kind5EntrySize) >= 0)
        return;
    int pos = count - 2;   // the new entry is earlier than this one
    while (pos > 0 && compareKind5(last, entries + (size_t) (pos - 1) * kind5EntrySize) < 0)
        --pos;
    uint8_t saved[kind5EntrySize];
    std::memcpy(saved, last, kind5EntrySize);
    std::memmove(entries + (size_t) (pos + 1) * kind5EntrySize, entries + (size_t) pos * kind5EntrySize,
                 (size_t) (count - 1 - pos) * kind5EntrySize);
    std::memcpy(entries + (size_t) pos * kind5EntrySize, saved, kind5EntrySize);
}

IndexKindOpsPtr index_ops_new(int kind)
{
    auto ops = std::make_unique<IndexKindOps>();
    ops->kind = kind;
    ops->fixup = fixupNothing;
    switch (kind)
    {
        case 1:
            ops->get = getKind1;
            ops->compare = compareOldKinds;
            ops->usedBytes = 16;
            break;
        case 2:
            ops->get = getKind2;
            ops->compare = compareOldKinds;
            ops->usedBytes = 50;
            break;
        case 3:
            ops->get = getKind3;
            ops->compare = compareOldKinds;
            ops->usedBytes = 20;
            break;
        case 4:
            ops->get = getKind4;
            ops->compare = compareOldKinds;
            ops->usedBytes = 56;
            break;
        case 5:
            ops->build = index_kind5_from_frame;
            ops->get = getKind5;
            ops->compare = compareKind5;
            ops->entrySize = kind5Size;
            ops->insertLast = index_kind5_insert;
            ops->usedBytes = kind5EntrySize;
            break;
        default:
            return nullptr;
    }
    return ops;
}

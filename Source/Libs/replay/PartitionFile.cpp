/*
 * Reads partition files: a fixed header, a section table, and the data, index, text, database and
 * xml sections found through it. partition_open decodes the headers and loads the whole index into
 * memory, after which a caller sets currentEntry and calls partition_read_entry for one record.
 * partition_peek gets the times and camera mask without a PartitionFile or the index. Offsets from
 * the file are widened to 64 bits and compared with the file size before reading. Errors come back
 * as partitionErr codes, and openFailure tells why a file could not be opened. The encode
 * functions write the little-endian layout that the decode functions read.
 */
#include "PartitionFile.h"
#include "ByteOrder.h"
#include "FileRead.h"
#include "FileIo.h"
#include "RecordLayout.h"
#include "Logging.h"
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace replaybytes;
using namespace replayio;

namespace
{
// These marks are compared over all four bytes, the closing zero included, so a longer word with
// the same first three letters does not pass.
constexpr char parMagic[4] = { 'P', 'A', 'R', 0 };
constexpr char datMagic[4] = { 'D', 'A', 'T', 0 };
constexpr char idxMagic[4] = { 'I', 'D', 'X', 0 };
constexpr char txtMagic[4] = { 'T', 'X', 'T', 0 };
constexpr char dbfMagic[4] = { 'D', 'B', 'F', 0 };
constexpr char xmlMagic[4] = { 'D', 'N', 'I', 0 };
// No recorder writes entries this wide; a larger stride is a broken header.
constexpr uint32_t maxEntrySize = 4096;

// The caller must supply count whole entries at `in`. The three values at bytes 0, 4 and 8 fill
// PartitionSectionEntry in the order it declares its fields; assign() drops what an earlier file
// left in `out`.
void decodeSections(const uint8_t* in, uint32_t count, std::vector<PartitionSectionEntry>& out)
{
    out.assign(count, {});
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* e = in + (size_t) i * partitionSectionEntrySize;
        out[i] = { getLE32(e), getLE32(e + 4), getLE32(e + 8) };
    }
}

// False, with the reason in `why` when the caller wants it.
bool failsBecause(const char** why, const char* reason)
{
    if (why != nullptr)
        *why = reason;
    return false;
}

// A header that starts beyond the end of the file cannot be reached; one that starts inside
// it but does not fit is cut short.
bool readHeaderAt(int fd, int64_t fileSize, uint64_t offset, uint8_t* raw, size_t size, const char** why, const char* seekFailure,
                  const char* readFailure)
{
    // With a file of 100 bytes, offset 101 gives the seek reason, while a 20-byte header at 95
    // gives the read reason. Offset 100 passes this test and fails the next one.
    if (fileSize < 0 || offset > (uint64_t) fileSize)
        return failsBecause(why, seekFailure);
    if (!fits(fileSize, offset, size) || !readAt(fd, raw, size, (int64_t) offset))
        return failsBecause(why, readFailure);
    return true;
}

// The fixed file header; false when the file is too short for it or is no partition.
bool readFileHeader(int fd, int64_t fileSize, PartitionFileHeader& h, const char** why = nullptr)
{
    uint8_t raw[partitionFileHeaderSize];
    // The mark is checked before decoding, so `h` keeps its former content when this fails.
    if (!fits(fileSize, 0, sizeof raw) || !readAt(fd, raw, sizeof raw, 0) || std::memcmp(raw, parMagic, 4) != 0)
        return failsBecause(why, "Invalid Partition Header");
    partition_decode_header(raw, h);
    return true;
}

// The section table after the file header; `sections` is left alone when it does not fit.
bool readSectionTable(int fd, int64_t fileSize, uint32_t count, std::vector<PartitionSectionEntry>& sections, const char** why = nullptr)
{
    // The product is formed in 64 bits because a large count could wrap in 32. Checking it against
    // the file size comes before the allocation, so a damaged count cannot ask for more memory
    // than the file has bytes.
    const uint64_t tableBytes = (uint64_t) count * partitionSectionEntrySize;
    if (!fits(fileSize, partitionFileHeaderSize, tableBytes))
        return failsBecause(why, "Unable to read table entries");
    std::vector<uint8_t> table((size_t) tableBytes);
    if (tableBytes > 0 && !readAt(fd, table.data(), table.size(), partitionFileHeaderSize))
        return failsBecause(why, "Unable to read table entries");
    decodeSections(table.data(), count, sections);
    return true;
}

// Leaves `h` unchanged unless the whole header was read and carries the data mark. Both
// partition_open and partition_peek use it, so they accept the same headers.
bool readDataHeader(int fd, int64_t fileSize, uint64_t offset, PartitionDataHeader& h, const char** why = nullptr)
{
    uint8_t raw[partitionDataHeaderSize];
    if (!readHeaderAt(fd, fileSize, offset, raw, sizeof raw, why, "Unable to seek to data section", "Unable to read to data header"))
        return false;
    if (std::memcmp(raw, datMagic, 4) != 0)
        return failsBecause(why, "Invalid data header magic");
    partition_decode_data_header(raw, h);
    return true;
}

// Closes the descriptor and records the reason; returning the error code lets partition_open leave
// in one statement. Fields decoded before the failure are not cleared here.
int failOpen(PartitionFile* p, const char* why)
{
    partition_close(p);
    p->openFailure = why != nullptr ? why : "Unable to open partition";
    return partitionErrIo;
}

// The reasons an optional section's header gives for failing an open.
struct SectionReasons
{
    const char* seek;
    const char* read;
    const char* magic;
};

// Reads the 20-byte header of a text, database or xml section. A missing or
// zero-sized entry clears the copy; `tolerateShort` clears instead of failing.
bool readOptionalHeader(PartitionFile* p, int type, const char* magic, PartitionSectionHeader& out, bool tolerateShort,
                        const SectionReasons& reasons, const char** why)
{
    // Cleared first, so a reopened PartitionFile cannot keep the payload length of the previous
    // file. A length of 0 later makes readSectionPayload report an empty payload.
    out = {};
    const auto* s = p->section(type);
    if (s == nullptr || s->offset == 0 || s->size == 0)
        return true;
    uint8_t raw[partitionSectionHeaderSize];
    // tolerateShort covers a header that cannot be reached or read in full. A header that was read
    // but has the wrong mark fails in every case.
    if (!readHeaderAt(p->fd, p->fileSize, s->offset, raw, sizeof raw, why, reasons.seek, reasons.read))
        return tolerateShort;
    if (std::memcmp(raw, magic, 4) != 0)
        return failsBecause(why, reasons.magic);
    partition_decode_section_header(raw, out);
    return true;
}

// A null `ops` is what partition_read_entry tests to learn that there is no index to use, so it
// goes together with the entries.
void dropIndex(PartitionFile* p)
{
    p->indexHeader.count = 0;
    p->entries.clear();
    p->ops.reset();
}

// Loads, converts and orders the index. A partition without an index still opens, but with no
// entries. On a false result `p` may be left with partly filled entries, which partition_open
// clears through dropIndex.
bool loadIndex(PartitionFile* p, const char** why)
{
    const auto* s = p->section(sectionIndex);
    if (s == nullptr || s->offset == 0 || s->size == 0)
    {
        dropIndex(p);
        return true;
    }
    uint8_t raw[partitionIndexHeaderSize];
    if (!readHeaderAt(p->fd, p->fileSize, s->offset, raw, sizeof raw, why, "Unable to seek to index section", "Unable to read to index header"))
        return false;
    if (std::memcmp(raw, idxMagic, 4) != 0)
        return failsBecause(why, "Invalid index header magic");
    PartitionIndexHeader ih;
    partition_decode_index_header(raw, ih);
    dropIndex(p);
    auto ops = index_ops_new((int) ih.kind);
    // The lower limit keeps the fields that `ops` works with inside one entry; wider entries are
    // allowed and the stride follows the file. The null test must stand first because usedBytes is
    // read through `ops`.
    if (ops == nullptr || ih.entrySize < (uint32_t) ops->usedBytes || ih.entrySize > maxEntrySize)
        return failsBecause(why, "Invalid index header");
    const uint64_t first = (uint64_t) s->offset + partitionIndexHeaderSize + ih.skip;
    const uint64_t bytes = (uint64_t) ih.count * ih.entrySize;
    if (first > (uint64_t) p->fileSize)
        return failsBecause(why, "Unable to seek to index start");
    // Entries are addressed by int, here and in partition_sort_index, so a count beyond INT32_MAX
    // is refused before the cast. The size test comes before the resize below, so memory is
    // bounded by the file's length.
    if (ih.count > (uint32_t) INT32_MAX || !fits(p->fileSize, first, bytes))
        return failsBecause(why, "Unable to read index entries");
    p->entries.resize((size_t) bytes);
    if (bytes > 0 && !readAt(p->fd, p->entries.data(), (size_t) bytes, (int64_t) first))
        return failsBecause(why, "Unable to read index entries");
    p->indexHeader = ih;
    // Every entry goes through fixup before compare sees it, so this loop must stay ahead of the
    // sort.
    for (uint32_t i = 0; i < ih.count; ++i)
        ops->fixup(p->entry((int) i));
    // Files whose kind says they are sorted skip the sort and are taken in the order they were
    // stored.
    if (p->header.kind != partitionKindSorted)
        partition_sort_index(p->entries.data(), (int) ih.count, (int) ih.entrySize, ops->compare);
    // Handed over last, so a non-null p->ops means the index was read, fixed up and ordered in
    // full.
    p->ops = std::move(ops);
    return true;
}

// Shared by the xml and database readers. Returns the number of bytes copied, the payload size
// when length is -1, or an error code. `what` is used for the log lines alone.
int readSectionPayload(PartitionFile* p, int type, const PartitionSectionHeader& h, char* buffer, int length,
                       const char* what)
{
    if (p == nullptr || p->section(type) == nullptr)
    {
        logPrintf("PARTITION: partition_read_%s, failed, no %s section in file\n", what, what);
        return partitionErrOptional;
    }
    // The size query needs no buffer. It is capped at INT32_MAX because the result is an int and
    // larger values would turn negative, looking like errors.
    if (length == -1)
        return (int) std::min<uint32_t>(h.payloadLength, INT32_MAX);
    if (buffer == nullptr || length <= 0 || h.payloadLength == 0)
        return partitionErrArgument;
    // The payload follows the section header and a gap: a section at 1000 with a 20-byte header
    // and a gap of 12 starts its payload at 1032. The sum is made in 64 bits because each part may
    // be near the 32-bit limit.
    const uint64_t start = (uint64_t) p->section(type)->offset + partitionSectionHeaderSize + h.gapLength;
    if (!p->isOpen() || p->fileSize < 0 || start > (uint64_t) p->fileSize)
    {
        logPrintf("PARTITION: partition_read_%s, fseek %d returns %d\n", what, (int) start, -1);
        return partitionErrSeek;
    }
    // A buffer smaller than the payload gets its first bytes. No terminating zero is added, so
    // callers must go by the returned count.
    const auto count = (size_t) std::min<uint64_t>(h.payloadLength, (uint64_t) length);
    if (!fits(p->fileSize, start, count) || !readAt(p->fd, buffer, count, (int64_t) start))
    {
        logPrintf("PARTITION: failed to read %s %d (%d)\n", what, (int) count, (int) h.payloadLength);
        // After a failed read the position is the start of the payload; after a good one it is
        // just behind the last byte copied.
        p->position = (int64_t) start;
        return partitionErrIo;
    }
    p->position = (int64_t) (start + count);
    return (int) count;
}
}

PartitionFile::~PartitionFile()
{
    // Makes deleting an open partition enough to release its descriptor; partition_close sets -1
    // so that it is not closed a second time here.
    if (fd >= 0)
        ::close(fd);
}

// ---- byte images ----------------------------------------------------------------

void partition_encode_header(const PartitionFileHeader& h, uint8_t* out)
{
    // `out` must have room for 28 bytes: the mark and six 32-bit values. partition_decode_header
    // reads the same offsets, so a change to one must be made in the other.
    std::memcpy(out, h.magic, 4);
    putLE32(out + 4, h.kind);
    putLE32(out + 8, h.startTime);
    putLE32(out + 12, h.endTime);
    putLE32(out + 16, h.unused16);
    putLE32(out + 20, h.reservedLength);
    putLE32(out + 24, h.sectionCount);
}

void partition_decode_header(const uint8_t* in, PartitionFileHeader& h)
{
    std::memcpy(h.magic, in, 4);
    h.kind = getLE32(in + 4);
    h.startTime = getLE32(in + 8);
    h.endTime = getLE32(in + 12);
    h.unused16 = getLE32(in + 16);
    h.reservedLength = getLE32(in + 20);
    h.sectionCount = getLE32(in + 24);
}

void partition_encode_data_header(const PartitionDataHeader& h, uint8_t* out)
{
    std::memcpy(out, h.magic, 4);
    putLE32(out + 4, h.recordCount);
    putLE32(out + 8, h.unused8);
    putLE32(out + 12, h.firstTime);
    putLE32(out + 16, h.lastTime);
    putLE32(out + 20, h.kindMask);
    putLE32(out + 24, h.extraLength);
    putLE32(out + 28, h.maskCount);
    // The masks start at byte 32 and take 8 bytes each, low word first: mask 2 lies at 48 and 52.
    // All partitionKindMaskCount of them are written whatever maskCount says, so the header has a
    // fixed size.
    for (int k = 0; k < partitionKindMaskCount; ++k)
    {
        putLE32(out + 32 + 8 * k, h.cameraMasks[k][0]);
        putLE32(out + 36 + 8 * k, h.cameraMasks[k][1]);
    }
}

void partition_decode_data_header(const uint8_t* in, PartitionDataHeader& h)
{
    std::memcpy(h.magic, in, 4);
    h.recordCount = getLE32(in + 4);
    h.unused8 = getLE32(in + 8);
    h.firstTime = getLE32(in + 12);
    h.lastTime = getLE32(in + 16);
    h.kindMask = getLE32(in + 20);
    h.extraLength = getLE32(in + 24);
    h.maskCount = getLE32(in + 28);
    // Reads the full set regardless of maskCount; partition_video_camera_mask is where that count
    // is applied.
    for (int k = 0; k < partitionKindMaskCount; ++k)
    {
        h.cameraMasks[k][0] = getLE32(in + 32 + 8 * k);
        h.cameraMasks[k][1] = getLE32(in + 36 + 8 * k);
    }
}

void partition_encode_index_header(const PartitionIndexHeader& h, uint8_t* out)
{
    std::memcpy(out, h.magic, 4);
    putLE32(out + 4, h.count);
    putLE32(out + 8, h.entrySize);
    putLE32(out + 12, h.unused12);
    putLE32(out + 16, h.kind);
    putLE32(out + 20, h.skip);
}

// Decodes without judging: loadIndex checks the kind, entry size and count before they are used.
void partition_decode_index_header(const uint8_t* in, PartitionIndexHeader& h)
{
    std::memcpy(h.magic, in, 4);
    h.count = getLE32(in + 4);
    h.entrySize = getLE32(in + 8);
    h.unused12 = getLE32(in + 12);
    h.kind = getLE32(in + 16);
    h.skip = getLE32(in + 20);
}

void partition_decode_section_header(const uint8_t* in, PartitionSectionHeader& h)
{
    std::memcpy(h.magic, in, 4);
    h.payloadLength = getLE32(in + 4);
    h.zero8 = getLE32(in + 8);
    h.zero12 = getLE32(in + 12);
    h.gapLength = getLE32(in + 16);
}

void partition_encode_section_header(const PartitionSectionHeader& h, uint8_t* out)
{
    std::memcpy(out, h.magic, 4);
    putLE32(out + 4, h.payloadLength);
    putLE32(out + 8, h.zero8);
    putLE32(out + 12, h.zero12);
    putLE32(out + 16, h.gapLength);
}

// Joins the camera masks of several kinds into one 64-bit mask. The first word gives bits 0 to 31
// and the second bits 32 to 63, so the lowest bit of the second word is camera 33 in the numbering
// ParImport uses. A maskCount of 2^31 or more turns negative in the cast and adds no cameras.
uint64_t partition_video_camera_mask(const PartitionDataHeader& h)
{
    const auto count = (int32_t) h.maskCount;
    uint64_t mask = 0;
    for (int k : { 0, 1, 2, 3, 10, 11 })
        if (count >= k)
            mask |= (uint64_t) h.cameraMasks[k][0] | ((uint64_t) h.cameraMasks[k][1] << 32);
    return mask;
}

// ---- reader -----------------------------------------------------------------------

PartitionFile* partition_new()
{
    // Returns null instead of throwing when memory runs out, and partition_open answers a null
    // pointer with an argument error.
    return new (std::nothrow) PartitionFile();
}

// Gives up the descriptor but keeps the decoded headers and the index. Calling it twice does no
// harm because the descriptor is then -1; `p` itself must not be null.
void partition_close(PartitionFile* p)
{
    if (p->fd >= 0)
        ::close(p->fd);
    p->fd = -1;
}

void partition_free(PartitionFile* p)
{
    delete p;
}

// Opens the file called p->name, which the caller sets beforehand. An object may be used again:
// the earlier file is closed first, even if the new one then fails to open. Returns 0, or an error
// code.
int partition_open(PartitionFile* p)
{
    if (p == nullptr)
        return partitionErrArgument;
    partition_close(p);
    p->openFailure.clear();
    const char* why = nullptr;
    RegularFile opened;
    if (const auto result = opened.open(p->name.c_str()); result.failed())
    {
        p->openFailure = "Unable to open " + p->name + ": " + result.getErrorMessage().toStdString();
        return partitionErrIo;
    }
    // Ownership of the descriptor passes from `opened` to `p` here, so from this point a failure
    // has to go through failOpen to close it.
    p->fd = opened.release();
    p->fileSize = sizeOf(p->fd);
    if (!readFileHeader(p->fd, p->fileSize, p->header, &why)
        || !readSectionTable(p->fd, p->fileSize, p->header.sectionCount, p->sections, &why))
        return failOpen(p, why);

    // Walk from the last entry so that the first listed entry of a type wins.
    std::fill(std::begin(p->sectionPosition), std::end(p->sectionPosition), -1);
    // The type comes from the file and is used as an array index, so types outside the known range
    // are skipped and not rejected.
    for (int i = (int) p->sections.size() - 1; i >= 0; --i)
        if (p->sections[(size_t) i].type >= sectionData && p->sections[(size_t) i].type <= sectionXml)
            p->sectionPosition[p->sections[(size_t) i].type] = i;

    // Reset before the lookup, because a file without a data section still opens and must not show
    // the previous file's values.
    p->dataOffset = 0;
    p->dataHeader = {};
    if (const auto* d = p->section(sectionData))
    {
        p->dataOffset = d->offset;
        if (!readDataHeader(p->fd, p->fileSize, d->offset, p->dataHeader, &why))
            return failOpen(p, why);
    }

    static constexpr SectionReasons text { "Unable to seek to text section", "Unable to read to text header", "Invalid text header magic" };
    static constexpr SectionReasons database { "Unable to seek to database section", "Unable to read to database header",
                                               "Invalid database header magic" };
    static constexpr SectionReasons xml { "Unable to seek to xml section", "Unable to read to xml header", "Invalid xml header magic" };
    // The xml section alone may be cut off without failing the open; its header then stays
    // cleared, and partition_read_xml reports a size of 0.
    if (!readOptionalHeader(p, sectionText, txtMagic, p->textHeader, false, text, &why)
        || !readOptionalHeader(p, sectionDatabase, dbfMagic, p->databaseHeader, false, database, &why)
        || !readOptionalHeader(p, sectionXml, xmlMagic, p->xmlHeader, true, xml, &why))
        return failOpen(p, why);

    if (!loadIndex(p, &why))
    {
        dropIndex(p);
        return failOpen(p, why);
    }

    p->position = p->section(sectionData) != nullptr
                      ? (int64_t) p->dataOffset + partitionDataHeaderSize + p->dataHeader.extraLength
                      : 0;
    // No entry is selected after opening: partition_read_entry returns partitionErrRange until the
    // caller sets currentEntry.
    p->flags &= ~partitionFlagNoRead;
    p->currentEntry = -1;
    return 0;
}

// Reads the time range and camera mask from the headers alone. Each output pointer may be null.
// The times are stored before the section table is read, so on an error they may already be set,
// and callers should use them only after a result of 0.
int partition_peek(const char* path, uint32_t* start, uint32_t* end, uint64_t* cameraMask)
{
    if (path == nullptr)
        return partitionErrIo;
    RegularFile opened;
    if (opened.open(path).failed())
        return partitionErrIo;
    const int fd = opened.release();
    struct Closer
    {
        // Closes the descriptor on every return below, since release() has taken that duty from
        // `opened`.
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    const int64_t size = sizeOf(fd);

    PartitionFileHeader h;
    if (!readFileHeader(fd, size, h))
        return partitionErrIo;
    if (start != nullptr)
        *start = h.startTime;
    if (end != nullptr)
        *end = h.endTime;
    if (cameraMask != nullptr)
        *cameraMask = 0;

    std::vector<PartitionSectionEntry> sections;
    if (!readSectionTable(fd, size, h.sectionCount, sections))
        return partitionErrIo;
    // Stops at the first data section, the same one partition_open would use. Without one the
    // result is still 0, with an empty mask.
    for (const auto& s : sections)
    {
        if (s.type != sectionData)
            continue;
        PartitionDataHeader dh;
        if (!readDataHeader(fd, size, s.offset, dh))
            return partitionErrIo;
        if (cameraMask != nullptr)
            *cameraMask = partition_video_camera_mask(dh);
        break;
    }
    return 0;
}

// Reads the record selected by currentEntry and returns the number of bytes stored, which may be
// less than the record's length. A null or closed partition gives 0, other failures an error code.
int partition_read_entry(PartitionFile* p, uint8_t* buffer, size_t capacity)
{
    if (p == nullptr || !p->isOpen())
        return 0;
    const auto* data = p->section(sectionData);
    if (data == nullptr || p->section(sectionIndex) == nullptr || p->ops == nullptr)
        return partitionErrMissing;
    if (p->currentEntry < 0 || p->currentEntry >= p->entryCount())
        return partitionErrRange;

    int length = 0;
    // The index gives offsets relative to the data section, hence the addition of dataOffset
    // below.
    const uint32_t offset = p->ops->get(p->entry(p->currentEntry), 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr);
    const uint64_t start = (uint64_t) p->dataOffset + offset;
    // A record ends with the data section when its size is known; one that starts
    // outside it, or outside the file, is unreadable. A record cut by the end of the
    // file is a short read.
    const uint64_t fileEnd = p->fileSize >= 0 ? (uint64_t) p->fileSize : 0;
    const uint64_t limit = data->size > 0 ? (uint64_t) p->dataOffset + data->size : fileEnd;
    if (length < 0 || start >= limit || start >= fileEnd)
        return partitionErrMissing;
    uint64_t count = std::min<uint64_t>((uint64_t) length, (uint64_t) replayFrameLimit);
    // With the data section at 1000 and 500 bytes long, a record at offset 450 with length 100
    // starts at 1450 and is limited to 50 bytes. Callers notice this by comparing the count with
    // the length in the index.
    count = std::min<uint64_t>({ count, (uint64_t) capacity, limit - start });

    // With this flag set the position moves to the record but nothing is read and an error is
    // returned; partition_open clears the flag.
    if (p->flags & partitionFlagNoRead)
    {
        p->position = (int64_t) start;
        return partitionErrIo;
    }
    if (buffer == nullptr)
        return partitionErrArgument;
    if (count > 0 && !readAt(p->fd, buffer, (size_t) count, (int64_t) start))
    {
        p->position = (int64_t) start;
        return partitionErrIo;
    }
    p->position = (int64_t) (start + count);
    return (int) count;
}

int partition_read_dbf(PartitionFile* p, char* buffer, int length)
{
    // The header argument is evaluated before readSectionPayload can test `p`, so a null `p` needs
    // an empty header in its place.
    return readSectionPayload(p, sectionDatabase, p != nullptr ? p->databaseHeader : PartitionSectionHeader {},
                              buffer, length, "dbf");
}

int partition_read_xml(PartitionFile* p, char* buffer, int length)
{
    return readSectionPayload(p, sectionXml, p != nullptr ? p->xmlHeader : PartitionSectionHeader {}, buffer,
                              length, "xml");
}

// Sorts the raw entries in place, moving whole strides so that bytes compare does not look at
// travel along. `entries` must hold count * entrySize bytes.
void partition_sort_index(uint8_t* entries, int count, int entrySize, int (*compare)(const uint8_t*, const uint8_t*))
{
    // A stable merge sort: the order a neighbour-swapping sort gives (a pair is
    // swapped only when the first is later), in n log n for indexes of any length.
    if (entries == nullptr || compare == nullptr || count < 2 || entrySize <= 0)
        return;
    const auto stride = (size_t) entrySize;
    std::vector<uint8_t> scratch((size_t) count * stride);
    uint8_t* from = entries;
    uint8_t* to = scratch.data();
    for (size_t width = 1; width < (size_t) count; width *= 2)
    {
        for (size_t lo = 0; lo < (size_t) count; lo += 2 * width)
        {
            // Both ends are clipped to count: with 5 entries and width 2, the last round has lo 4
            // and mid and hi 5, so the single entry is copied over unchanged.
            const size_t mid = std::min(lo + width, (size_t) count);
            const size_t hi = std::min(lo + 2 * width, (size_t) count);
            size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi)
            {
                // The right entry is taken only when the left one is strictly later. Taking it on
                // equality too would reverse equal entries and lose the stability.
                if (compare(from + a * stride, from + b * stride) > 0)
                    std::memcpy(to + (out++) * stride, from + (b++) * stride, stride);
                else
                    std::memcpy(to + (out++) * stride, from + (a++) * stride, stride);
            }
            if (a < mid)
                std::memcpy(to + out * stride, from + a * stride, (mid - a) * stride);
            out += mid - a;
            if (b < hi)
                std::memcpy(to + out * stride, from + b * stride, (hi - b) * stride);
        }
        // The buffers change roles after each pass. Five entries need widths 1, 2 and 4, so three
        // swaps leave the result in `scratch`, and the copy below brings it back.
        std::swap(from, to);
    }
    if (from != entries)
        std::memcpy(entries, from, (size_t) count * stride);
}

// Copies the text after "name=" or "name/=" up to the line end and returns its length:
// "Gate=North\n" gives "North" and 5. `value` must have room for 129 bytes, 128 characters and the
// terminator. Only the first occurrence of the name is tried, and without an equals sign behind it
// `value` is not written.
int find_param(const char* name, const char* text, char* value)
{
    if (name == nullptr || text == nullptr || value == nullptr || *name == 0)
        return 0;
    const char* at = std::strstr(text, name);
    if (at == nullptr)
        return 0;
    const char* p = at + std::strlen(name);
    if (*p == '=')
        ++p;
    else if (p[0] == '/' && p[1] == '=')
        p += 2;
    else
    {
        logPrintf("find_param, no '=' in string\n");
        return 0;
    }
    int n = 0;
    while (n < 128 && p[n] != 0 && p[n] != '\n')
    {
        value[n] = p[n];
        ++n;
    }
    value[n] = 0;
    return n;
}

std::string partition_record_text(const uint8_t* record, size_t length)
{
    using namespace recordlayout;
    if (record == nullptr || length <= 8 || length < (size_t) pictureHeaderSize || getLE32(record) != pictureMagic)
        return {};
    // The length stored in the record is limited to the bytes present after the header, which the
    // test above has shown to fit.
    const size_t count = std::min<size_t>(getLE32(record + picDataLength), length - pictureHeaderSize);
    std::string text(reinterpret_cast<const char*>(record + pictureHeaderSize), count);
    for (auto& c : text)
        if ((unsigned char) c >= 0x80)
            c = ' ';
    return text;
}

/*
 * Writes records one after another into a numbered series of partition files, going on to the next
 * file when the current one is full. partition_write_initialise sets up the state in memory, and
 * partition_step_write_file must then open the first file before partition_write_data accepts a
 * record. Records go straight to disk while their index entries gather in p->entries; the index
 * lands behind the last record when a step closes the file or partition_write_header is asked for
 * it. The last file gets its index from that header call, then may be trimmed, and the series ends
 * in partition_commit_written or partition_remove_written. All these steps share one PartitionFile
 * and are not locked against each other.
 */
#include "PartitionFile.h"
#include "ByteOrder.h"
#include "FileIo.h"
#include "Logging.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <thread>
#include <unistd.h>

using replayio::sizeOf;
using replayio::writeAt;

namespace
{
constexpr int maxTableEntries = 6;
constexpr int allocationAttempts = 3;

// Process-wide: the preallocation size in MiB and the largest index buffer so far.
std::atomic<int> preallocMb { 50 };
std::atomic<size_t> largestIndexBuffer { 0 };

std::string fileNameFor(const PartitionFile* p, int number)
{
    if (number == 0)
        return p->baseName + ".par";
    // Sixteen bytes hold the longest suffix a positive int gives: an underscore, ten digits,
    // ".par" and the terminator. The width of three is a minimum, so 7 gives "_007.par" and 1000
    // gives "_1000.par".
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d.par", number);
    return p->baseName + suffix;
}

// The name a file is written under: its own, or the temporary one of a staged writer.
std::string writtenNameFor(const PartitionFile* p, int number)
{
    const auto name = fileNameFor(p, number);
    if (! p->staged)
        return name;
    // The dot belongs before the last path component, not before the whole path: "/a/b.par"
    // becomes "/a/.b.par.part". Staying in the same folder also keeps the later rename within one
    // file system, which rename() requires.
    const auto slash = name.find_last_of('/');
    const auto folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const auto leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    return folder + "." + leaf + ".part";
}

// Writable counterpart of PartitionFile::section. The pointer goes into p->sections, so it holds
// only while that vector is not resized; a step to the next file edits the entries in place.
PartitionSectionEntry* tableEntry(PartitionFile* p, int type)
{
    return p->sectionPosition[type] >= 0 ? &p->sections[(size_t) p->sectionPosition[type]] : nullptr;
}

// Bytes of the file not yet spoken for, counting the index as if it were written now although it
// is still in memory. This reserve is what lets the index fit behind the last record. A new 5 MiB
// file with no reserved or extra bytes has 5242880 - (28 + 24 + 224 + 24) = 5242580 left. The
// result can be negative, hence the signed type.
int64_t freeSpace(const PartitionFile* p)
{
    int64_t used = partitionFileHeaderSize + (int64_t) partitionSectionEntrySize * (int64_t) p->sections.size()
                   + p->header.reservedLength;
    // The data section's size already includes its 224-byte header and the extra bytes, so neither
    // is added separately.
    if (const auto* d = p->section(sectionData))
        used += d->size;
    used += partitionIndexHeaderSize + (int64_t) p->indexHeader.entrySize * p->indexHeader.count + p->indexHeader.skip;
    const std::pair<int, const PartitionSectionHeader*> optional[] = {
        { sectionText, &p->textHeader }, { sectionDatabase, &p->databaseHeader }, { sectionXml, &p->xmlHeader }
    };
    for (const auto& [type, h] : optional)
        if (p->section(type) != nullptr)
            used += (int64_t) p->usedLength[type] + partitionSectionHeaderSize + h->gapLength + h->payloadLength;
    return p->fileSize - used;
}

// Makes sure the slot for entry number `count` exists. With a maximum of 10000 the buffer grows
// 2500, 5000, 7500, 10000, each time when one free slot is left: at count 2499 it goes to 5000.
// Growing moves the buffer, so entry pointers taken earlier become invalid. Returns 0, or -1 when
// memory stays short.
int check_index_alloc(PartitionFile* p)
{
    const int count = (int) p->indexHeader.count;
    const int max = p->maxEntries;
    if (!p->entries.empty() && !(count + 1 == p->indexCapacity && p->indexCapacity < max))
        return 0;
    // An empty buffer with a capacity already set means the last close freed it. The same capacity
    // is then allocated again rather than the next larger one.
    int capacity = p->indexCapacity;
    if (!p->entries.empty() || capacity == 0)
    {
        if (capacity == 0)
            capacity = max / 4;
        else if (capacity < max / 2)
            capacity = max / 2;
        else if (capacity < 3 * (max / 4))
            capacity = 3 * (max / 4);
        else
            capacity = max;
    }
    const size_t bytes = (size_t) capacity * p->indexHeader.entrySize;
    // A failed allocation is retried after five seconds, so the caller can be held up for about
    // ten seconds before it gets -1. The old buffer and capacity stay untouched until the new one
    // is filled.
    for (int attempt = 0; attempt < allocationAttempts; ++attempt)
    {
        try
        {
            std::vector<uint8_t> grown(bytes, 0);
            const size_t keep = std::min(p->entries.size(), (size_t) count * p->indexHeader.entrySize);
            std::copy_n(p->entries.begin(), keep, grown.begin());
            p->entries = std::move(grown);
            p->indexCapacity = capacity;
            // A failed exchange reloads `largest`, so the loop ends as soon as another thread has
            // stored a value at least as big.
            size_t largest = largestIndexBuffer.load();
            while (bytes > largest && !largestIndexBuffer.compare_exchange_weak(largest, bytes)) {}
            return 0;
        }
        catch (const std::bad_alloc&)
        {
            logPrintf("PARTITION: check_index_alloc, Failed malloc index_data, size %d\n", (int) bytes);
            if (attempt + 1 < allocationAttempts)
                std::this_thread::sleep_for(std::chrono::seconds(5));
        }
    }
    logPrintf("PARTITION: check_index_alloc, Failed p_calloc index_data, size %d (%dx%d) : abort!!!\n", (int) bytes,
              (int) p->indexHeader.entrySize, max);
    return -1;
}

int write_other_sections(PartitionFile*)
{
    return 0;   // the writer creates no text, database or xml section
}

// Finishes the current file before a step. The index goes first because writing it fills in the
// table entry that the header then stores. Nothing is returned: a failure is logged, a failed
// write also stays in lastWriteError, and the file is closed either way.
void closeWriteFile(PartitionFile* p)
{
    logPrintf("FSIMAGEP:partition_close_write_file(), file_no = %d, flags = %d\n", p->fileNumber, (int) p->flags);
    if (p->flags & partitionFlagDirty)
    {
        int rc = partition_input_write_index(p);
        if (rc < 0)
            logPrintf("PARTITION: partition_input_write_index() returned error %d\n", rc);
        else if ((rc = write_other_sections(p)) < 0)
            logPrintf("PARTITION: write_other_sections() returned error %d\n", rc);
        else if ((rc = partition_write_header(p, 0)) < 0)
            logPrintf("PARTITION: partition_write_header() returned error %d\n", rc);
    }
    ::fdatasync(p->fd);
    partition_close(p);
    if (!p->entries.empty())
    {
        if (p->flags & partitionFlagKeepIndex)
        {
            logPrintf("PARTITION: partition_close_write_file() reuse index buffer! flags = %d, file_no = %d\n",
                      (int) p->flags, p->fileNumber);
            // A kept buffer is zeroed, so the next file starts with the same blank entries a new
            // allocation would give.
            std::fill(p->entries.begin(), p->entries.end(), 0);
        }
        else
        {
            logPrintf("PARTITION: partition_close_write_file() freeing index buffer! file_no = %d\n", p->fileNumber);
            // Swapping with an empty vector releases the memory, which clear() would not do. The
            // empty buffer also tells check_index_alloc to allocate again.
            std::vector<uint8_t>().swap(p->entries);
        }
    }
}
}

// Stored as given; the next partition_step_write_file limits it and stores the result. After
// setting 200, the getter answers 200 until that step and 50 from then on.
void partition_set_prealloc_mb(int mb) { preallocMb = mb; }
int partition_get_prealloc_mb() { return preallocMb; }

// Opens no file and leaves fd at -1. Returns null when the index operations or the object cannot
// be had; a null base name counts as an empty one.
PartitionFile* partition_write_initialise(const char* baseName)
{
    auto ops = index_ops_new(5);
    if (ops == nullptr)
    {
        logPrintf("FSIMAGEP: partition_write_initialise idx_init returned NULL\n");
        return nullptr;
    }
    auto* p = partition_new();
    if (p == nullptr)
    {
        logPrintf("PARTITION: partition_write_initialise failed calloc\n");
        return nullptr;
    }
    p->baseName = std::string(baseName != nullptr ? baseName : "").substr(0, 511);
    std::memcpy(p->header.magic, "PAR", 4);
    // Marks the index as already in time order, so partition_write_data appends entries without
    // sorting. The caller therefore has to deliver records in time order.
    p->header.kind = partitionKindSorted;
    p->header.sectionCount = 2;
    p->sections = { { sectionData, partitionFileHeaderSize + 2 * partitionSectionEntrySize, partitionDataHeaderSize },
                    { sectionIndex, 0, 0 } };
    p->sectionPosition[sectionData] = 0;
    p->sectionPosition[sectionIndex] = 1;
    p->dataOffset = p->sections[0].offset;
    std::memcpy(p->dataHeader.magic, "DAT", 4);
    p->dataHeader.maskCount = partitionKindMaskCount;
    std::memcpy(p->indexHeader.magic, "IDX", 4);
    // The entry size has to be read before `ops` is moved into the partition below, which leaves
    // the local pointer null.
    p->indexHeader.entrySize = (uint32_t) ops->entrySize();
    p->indexHeader.kind = 5;
    p->ops = std::move(ops);
    p->maxEntries = 10000;
    p->preallocate = true;
    return p;
}

// Finishes the open file, if there is one, and starts the file numbered fileNumber + increment; an
// increment of 0 on a new writer opens "<base>.par". An existing file of the written name is
// truncated. Returns 0, or -1 with no file open.
int partition_step_write_file(PartitionFile* p, int increment)
{
    if (p == nullptr)
        return -1;
    const int next = p->fileNumber + increment;
    logPrintf("PARTITION: partition_step_write_file %d => %d\n", p->fileNumber, next);
    if (p->isOpen())
        closeWriteFile(p);
    // Advanced before the open, so that after a failure partition_remove_written still covers this
    // number.
    p->fileNumber = next;
    p->fileSize = 0;

    const int mb = std::clamp(preallocMb.load(), 5, 50);
    preallocMb = mb;
    p->name = writtenNameFor(p, next);
    p->fd = ::open(p->name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (p->fd < 0)
    {
        p->lastWriteError = errno;
        logPrintf("PARTITION: partition_step_write_file, failed fopen (%s)\n", p->name.c_str());
        return -1;
    }
    if (p->preallocate)
    {
        const int64_t want = (int64_t) mb * 1024 * 1024;
        int64_t size = sizeOf(p->fd);
        if (size < 0)
        {
            p->lastWriteError = errno;
            logPrintf("PARTITION: failed fstat(%s)\n", p->name.c_str());
            partition_close(p);
            return -1;
        }
        if (size < want)
        {
            logPrintf("PARTITION: extending %s\n", p->name.c_str());
            const uint8_t zero = 0;
            errno = 0;
            // One byte at the last position gives the file its full length, and the gap before it
            // reads as zeros. File systems with sparse files reserve no blocks for the gap, so a
            // later record write can still run out of space.
            const bool extended = writeAt(p->fd, &zero, 1, want - 1);
            // Saved at once because the size query may change errno. A write that fell short
            // without setting it is reported as ENOSPC.
            const int extendError = errno;
            size = sizeOf(p->fd);
            if (! extended || size < want)
            {
                p->lastWriteError = extendError != 0 ? extendError : ENOSPC;
                logPrintf("PARTITION: error extending %s %d\n", p->name.c_str(), (int) size);
                partition_close(p);
                return -1;
            }
            logPrintf("PARTITION: extended %d\n", (int) size);
        }
        p->fileSize = size;
    }

    // Of the old flags only the request to keep the index buffer survives. The first-record flag
    // makes the next write set the start time, and the dirty flag makes the close write index and
    // header.
    p->flags = (p->flags & partitionFlagKeepIndex) | partitionFlagFirstRecord | partitionFlagDirty;
    // A new file describes only its own records: times, kinds and cameras start afresh.
    const auto extra = p->dataHeader.extraLength;
    p->dataHeader = {};
    std::memcpy(p->dataHeader.magic, "DAT", 4);
    p->dataHeader.extraLength = extra;
    p->dataHeader.maskCount = partitionKindMaskCount;
    p->header.startTime = p->header.endTime = 0;
    p->indexHeader.count = 0;
    // The types stay, but offsets and sizes start at zero. Until an index is written, the header
    // on disk therefore shows an index of size 0.
    for (auto& s : p->sections)
        s = { s.type, 0, 0 };
    std::fill(std::begin(p->usedLength), std::end(p->usedLength), 0u);
    if (auto* d = tableEntry(p, sectionData))
    {
        // With two sections the data section starts at 28 + 2 * 12 = 52. With no extra bytes the
        // first record lands at 52 + 224 = 276.
        d->offset = partitionFileHeaderSize + partitionSectionEntrySize * (uint32_t) p->sections.size();
        d->size = partitionDataHeaderSize + extra;
        p->dataOffset = d->offset;
    }
    p->position = (int64_t) p->dataOffset + partitionDataHeaderSize + extra;
    if (partition_write_header(p, 0) < 0)
    {
        partition_close(p);
        return -1;
    }
    return 0;
}

// Appends one record and returns its length, or -1. Counters and masks change only after the
// record has been written, so a failed call leaves its offset and index slot to the next record.
int partition_write_data(PartitionFile* p, void* record, int length, uint32_t time, int camera, int kind)
{
    if (p == nullptr)
        return -1;
    auto* data = tableEntry(p, sectionData);
    if (data == nullptr || tableEntry(p, sectionIndex) == nullptr)
    {
        logPrintf("partition_write_data aborted, data section = %d, index section = %d\n",
                  p->sectionPosition[sectionData], p->sectionPosition[sectionIndex]);
        return -1;
    }
    // The limits on camera and kind keep the mask indexing in bounds and the shift by `kind`
    // defined: there are 24 kinds and two 32-bit words of cameras for each.
    if (!p->isOpen() || record == nullptr || length <= 0 || camera < 0 || camera > 63 || kind < 0
        || kind >= partitionKindMaskCount)
    {
        logPrintf("PARTITION: partition_write_data, bad record (length %d, camera %d, kind %d)\n", length, camera, kind);
        return -1;
    }

    // A file is full at maxEntries records, or when the record plus one more index entry no longer
    // fits.
    if ((int) p->indexHeader.count >= p->maxEntries
        || freeSpace(p) < (int64_t) length + (int64_t) p->indexHeader.entrySize)
    {
        if (!p->preallocate)
        {
            p->lastWriteError = ENOSPC;
            logPrintf("PARTITION: Attempt to extend partition\n");
            return -1;
        }
        if (partition_step_write_file(p, 1) < 0)
        {
            logPrintf("PARTITION: partition_step_write_file failed\n");
            return -1;
        }
        data = tableEntry(p, sectionData);
        // A record too large even for an empty file is refused here. The step has already happened
        // by then, so the new file stays open without records.
        if (freeSpace(p) < (int64_t) length + (int64_t) p->indexHeader.entrySize)
        {
            p->lastWriteError = ENOSPC;
            logPrintf("PARTITION: Attempt to extend partition\n");
            return -1;
        }
    }
    // Has to follow a possible step, which resets the count and may have freed the buffer, and
    // come before the entry pointer is taken.
    if (check_index_alloc(p) < 0)
    {
        p->lastWriteError = ENOMEM;
        return -1;
    }

    const uint32_t count = p->indexHeader.count;
    uint8_t* entry = p->entry((int) count);
    // Offsets in the index count from the start of the data section, header included: the first
    // record has 224 when there are no extra bytes, not its file position 276.
    const uint32_t offset = data->size;
    if (p->ops->build(static_cast<uint8_t*>(record), (size_t) length, entry, offset) < 0)
    {
        std::memset(entry, 0, p->indexHeader.entrySize);
        logPrintf("PARTITION: partition_write_data, record not indexable (length %d)\n", length);
        return -1;
    }
    // The record goes to disk before the index counts it.
    errno = 0;
    if (!writeAt(p->fd, record, (size_t) length, (int64_t) p->dataOffset + offset))
    {
        p->lastWriteError = errno != 0 ? errno : EIO;
        std::memset(entry, 0, p->indexHeader.entrySize);
        logPrintf("PARTITION: partition_write_data, file_write(%p,%d,%p) error\n", record, length, (void*) p);
        return -1;
    }

    const uint32_t kindBit = 1u << kind;
    if (p->flags & partitionFlagFirstRecord)
    {
        p->dataHeader.firstTime = time;
        p->dataHeader.kindMask = kindBit;
        p->header.startTime = time;
        p->flags &= ~partitionFlagFirstRecord;
    }
    // End and last time come from the record written last, not from the greatest time seen, which
    // is another reason for time order.
    p->header.endTime = time;
    p->dataHeader.lastTime = time;
    p->dataHeader.kindMask |= kindBit;
    p->dataHeader.recordCount++;
    p->indexHeader.count = count + 1;
    if (p->header.kind != partitionKindSorted)
        p->ops->insertLast(p->entries.data(), (int) p->indexHeader.count);
    data->size += (uint32_t) length;
    p->position = (int64_t) p->dataOffset + data->size;
    // Camera 37 sets bit 5 of the second word, since 37 & 31 is 5.
    p->dataHeader.cameraMasks[kind][camera < 32 ? 0 : 1] |= 1u << (camera & 31);
    return length;
}

// Writes the index header and all entries as one block and records its place in the section table.
// That table reaches the disk only with the next partition_write_header, so calling this alone
// does not make the index findable.
int partition_input_write_index(PartitionFile* p)
{
    if (p == nullptr || !p->isOpen())
        return -1;
    auto* index = tableEntry(p, sectionIndex);
    if (index == nullptr)
        return -1;
    p->indexHeader.skip = 0;
    const size_t entryBytes = (size_t) p->indexHeader.entrySize * p->indexHeader.count;
    int64_t at = p->position;
    if (!p->preallocate)
    {
        // Without preallocation the index is placed flush with the end given by fileSize, or
        // behind the last record when that position is not positive.
        at = p->fileSize - (int64_t) (partitionIndexHeaderSize + entryBytes);
        if (at <= 0)
            at = p->position;
    }
    std::vector<uint8_t> image(partitionIndexHeaderSize + entryBytes);
    partition_encode_index_header(p->indexHeader, image.data());
    if (entryBytes > 0)
        std::memcpy(image.data() + partitionIndexHeaderSize, p->entries.data(), entryBytes);
    errno = 0;
    if (!writeAt(p->fd, image.data(), image.size(), at))
    {
        p->lastWriteError = errno != 0 ? errno : EIO;
        logPrintf("PARTITION: partition_input_write_index, file_write(%p,%u,%p) error\n", (void*) p,
                  (unsigned) image.size(), (void*) p);
        return -1;
    }
    index->offset = (uint32_t) at;
    index->size = (uint32_t) image.size();
    p->position = at + (int64_t) image.size();
    return 0;
}

// Writes file header, section table and data header as one block at offset 0, for two sections 28
// + 24 + 224 = 276 bytes. This relies on the data section starting right behind the table, as
// partition_step_write_file sets it; the records after it are not touched. With `withIndex` set,
// the index is written first.
int partition_write_header(PartitionFile* p, int withIndex)
{
    if (p == nullptr || !p->isOpen())
        return -1;
    const int64_t resume = p->position;
    if (withIndex && partition_input_write_index(p) < 0)
        return -1;
    // Whatever the new header points at must be on disk before the header is.
    ::fdatasync(p->fd);

    const int entries = std::min<int>((int) p->sections.size(), maxTableEntries);
    p->header.sectionCount = (uint32_t) p->sections.size();
    const bool hasData = p->section(sectionData) != nullptr;
    std::vector<uint8_t> image(partitionFileHeaderSize + (size_t) entries * partitionSectionEntrySize
                               + (hasData ? partitionDataHeaderSize : 0));
    partition_encode_header(p->header, image.data());
    for (int i = 0; i < entries; ++i)
    {
        uint8_t* e = image.data() + partitionFileHeaderSize + i * partitionSectionEntrySize;
        replaybytes::putLE32(e, p->sections[(size_t) i].type);
        replaybytes::putLE32(e + 4, p->sections[(size_t) i].offset);
        replaybytes::putLE32(e + 8, p->sections[(size_t) i].size);
    }
    if (hasData)
        partition_encode_data_header(p->dataHeader, image.data() + partitionFileHeaderSize
                                                        + (size_t) entries * partitionSectionEntrySize);
    errno = 0;
    if (!writeAt(p->fd, image.data(), image.size(), 0))
    {
        p->lastWriteError = errno != 0 ? errno : EIO;
        logPrintf("PARTITION: partition_write_header, (header) fwrite returns %d\n", -1);
        return -1;
    }
    // A disc that fills up may only say so when the written pages are flushed.
    if (::fdatasync(p->fd) != 0 && errno != EINVAL)
    {
        // EINVAL does not count as a failure, because fdatasync gives it for descriptors that
        // cannot be synchronised at all.
        p->lastWriteError = errno;
        logPrintf("PARTITION: partition_write_header, fdatasync error %d\n", errno);
        return -1;
    }
    // Back to the end of the records. A later index, such as the one the close writes for a file
    // still marked dirty, then replaces this one instead of being placed behind it.
    if (withIndex)
        p->position = resume;
    return partitionFileHeaderSize + partitionSectionEntrySize * (int) p->sections.size()
           + (hasData ? partitionDataHeaderSize : partitionFileHeaderSize);
}

// Needs the final index to be written already, since an unwritten one has offset and size 0 and
// does not count. With data ending at 10276 and a 2024-byte index behind it, the file is cut to
// 12300 bytes. The header stores no file length and needs no update.
int partition_trim_to_content(PartitionFile* p)
{
    if (p == nullptr || !p->isOpen())
        return -1;
    int64_t end = partitionFileHeaderSize + (int64_t) partitionSectionEntrySize * (int64_t) p->sections.size();
    for (const auto& s : p->sections)
        end = std::max(end, (int64_t) s.offset + (int64_t) s.size);
    if (end >= p->fileSize)
        return 0;
    if (::ftruncate(p->fd, (off_t) end) != 0)
    {
        logPrintf("PARTITION: partition_trim_to_content(%s) failed: %s\n", p->name.c_str(), std::strerror(errno));
        return -1;
    }
    p->fileSize = end;
    return 0;
}

// Closes without writing index or header, as the file is about to go. Names that cannot be
// removed, for instance because they do not exist, are passed over without a message.
void partition_remove_written(PartitionFile* p)
{
    if (p == nullptr)
        return;
    if (p->isOpen())
        partition_close(p);
    for (int number = 0; number <= p->fileNumber; ++number)
    {
        const auto name = writtenNameFor(p, number);
        if (::unlink(name.c_str()) == 0)
            logPrintf("PARTITION: removed %s\n", name.c_str());
    }
}

// The close here writes no index, so partition_write_header with the index must have succeeded
// before. A writer that is not staged has nothing to rename and gets 0.
int partition_commit_written(PartitionFile* p, bool replaceExisting)
{
    if (p == nullptr)
        return -1;
    if (p->isOpen())
        partition_close(p);
    if (! p->staged)
        return 0;
    // All names are checked before the first rename, so a clash on a later number cannot leave the
    // series half renamed.
    if (! replaceExisting)
        for (int number = 0; number <= p->fileNumber; ++number)
            if (::access(fileNameFor(p, number).c_str(), F_OK) == 0)
            {
                logPrintf("PARTITION: %s is there already, kept\n", fileNameFor(p, number).c_str());
                partition_remove_written(p);
                return 1;
            }
    // rename() replaces a file that already has the target name, which is how existing files are
    // overwritten when that is allowed.
    for (int number = 0; number <= p->fileNumber; ++number)
    {
        const auto from = writtenNameFor(p, number), to = fileNameFor(p, number);
        if (::rename(from.c_str(), to.c_str()) != 0)
        {
            p->lastWriteError = errno;
            logPrintf("PARTITION: cannot name %s: %s\n", to.c_str(), std::strerror(errno));
            // Files renamed before the failure keep their own names. If number 2 of 0 to 3 fails,
            // 0 and 1 stay and the temporary files of 2 and 3 are deleted.
            for (int rest = number; rest <= p->fileNumber; ++rest)
                ::unlink(writtenNameFor(p, rest).c_str());
            return -1;
        }
    }
    return 0;
}

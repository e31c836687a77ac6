#pragma once
#include "IndexKinds.h"
#include <cstdint>
#include <string>
#include <vector>

// Partition files (".par"): a 28-byte file header, a section table, a data section
// with the records back to back, an index section with one entry per record and
// optional text, database and xml sections. Integers are little-endian.
//
// Results follow one rule: a byte count or 0 on success, a small negative code on
// failure (partitionErr*). Every offset, length and count taken from a file is
// checked against the file size before it is used.

constexpr int partitionErrIo = -1;        // open, read or format failure
constexpr int partitionErrSeek = -2;
constexpr int partitionErrRange = -3;     // entry number out of range
constexpr int partitionErrMissing = -4;   // no data or index section, or an unreadable entry
constexpr int partitionErrOptional = -5;  // no database or xml section
constexpr int partitionErrArgument = -8;  // bad buffer or empty payload

constexpr int partitionFileHeaderSize = 28;
constexpr int partitionSectionEntrySize = 12;
constexpr int partitionDataHeaderSize = 224;
constexpr int partitionSectionHeaderSize = 20;
constexpr int partitionIndexHeaderSize = 24;
constexpr int partitionKindMaskCount = 24;
constexpr uint32_t partitionKindSorted = 4;   // the index is already in time order

// The largest record a read returns (the size of the replay frame buffer), and the
// room a frame buffer keeps behind it for an inserted MPEG-4 sequence header.
constexpr int replayFrameLimit = 524288;
constexpr int replayFrameSlack = 1024;
constexpr int replayFrameBufferSize = replayFrameLimit + replayFrameSlack;

enum PartitionSectionType
{
    sectionData = 1,
    sectionIndex = 2,
    sectionText = 3,
    sectionDatabase = 4,
    sectionXml = 5,
};

// State flags.
constexpr uint32_t partitionFlagFirstRecord = 0x1;   // writer: nothing written to this file yet
constexpr uint32_t partitionFlagDirty = 0x2;         // writer: index and header not yet written
constexpr uint32_t partitionFlagNoRead = 0x8;        // reads only store the position
constexpr uint32_t partitionFlagKeepIndex = 0x20;    // the entry buffer is kept and reused

struct PartitionFileHeader
{
    char magic[4] = {};
    uint32_t kind = 0;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    uint32_t unused16 = 0;
    uint32_t reservedLength = 0;
    uint32_t sectionCount = 0;
};

struct PartitionSectionEntry
{
    uint32_t type = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct PartitionDataHeader
{
    char magic[4] = {};
    uint32_t recordCount = 0;
    uint32_t unused8 = 0;
    uint32_t firstTime = 0;
    uint32_t lastTime = 0;
    uint32_t kindMask = 0;
    uint32_t extraLength = 0;
    uint32_t maskCount = 0;
    uint32_t cameraMasks[partitionKindMaskCount][2] = {};   // per record kind: cameras 0-31, 32-63
};

struct PartitionSectionHeader   // text ("TXT"), database ("DBF") and xml ("DNI")
{
    char magic[4] = {};
    uint32_t payloadLength = 0;
    uint32_t zero8 = 0;
    uint32_t zero12 = 0;
    uint32_t gapLength = 0;
};

struct PartitionIndexHeader
{
    char magic[4] = {};
    uint32_t count = 0;
    uint32_t entrySize = 0;
    uint32_t unused12 = 0;
    uint32_t kind = 0;
    uint32_t skip = 0;
};

struct PartitionFile
{
    PartitionFile() = default;
    ~PartitionFile();
    PartitionFile(const PartitionFile&) = delete;
    PartitionFile& operator=(const PartitionFile&) = delete;

    int fd = -1;
    int64_t fileSize = -1;
    int currentEntry = -1;
    std::string name;   // at most 511 characters are used
    // Why the last partition_open failed ("Invalid Partition Header", "Unable to open " and the
    // path, ...); empty after a good open. The reader logs nothing itself: the program that
    // opened the file decides whether to.
    std::string openFailure;

    PartitionFileHeader header;
    std::vector<PartitionSectionEntry> sections;
    PartitionDataHeader dataHeader;
    PartitionSectionHeader textHeader, databaseHeader, xmlHeader;
    PartitionIndexHeader indexHeader;
    int sectionPosition[6] = { -1, -1, -1, -1, -1, -1 };   // by section type; -1 for none
    uint32_t dataOffset = 0;
    int64_t position = 0;

    IndexKindOpsPtr ops;
    std::vector<uint8_t> entries;
    uint32_t flags = 0;

    // Writer state.
    std::string baseName;
    int fileNumber = 0;
    int indexCapacity = 0;
    int maxEntries = 10000;
    bool preallocate = false;
    // Files are written under temporary names ("." + the file's name + ".part") and take their
    // own names at partition_commit_written (set before the first file is opened).
    bool staged = false;
    uint32_t usedLength[6] = {};
    // errno of the last write that did not reach the disc (a full or failing disc, a file size
    // limit, no memory for the index); 0 while none failed. A record the writer refuses as
    // malformed leaves it at 0.
    int lastWriteError = 0;

    bool isOpen() const { return fd >= 0; }
    int entryCount() const { return ops != nullptr ? (int) indexHeader.count : 0; }
    const uint8_t* entry(int n) const { return entries.data() + (size_t) n * indexHeader.entrySize; }
    uint8_t* entry(int n) { return entries.data() + (size_t) n * indexHeader.entrySize; }
    const PartitionSectionEntry* section(int type) const
    {
        return sectionPosition[type] >= 0 ? &sections[(size_t) sectionPosition[type]] : nullptr;
    }
};

class ReplayCursor;

PartitionFile* partition_new();
void partition_free(PartitionFile* p);
int partition_open(PartitionFile* p);
void partition_close(PartitionFile* p);
int partition_peek(const char* path, uint32_t* start, uint32_t* end, uint64_t* cameraMask);
// Reads the current entry's record of the cursor's partition into `buffer`, which
// holds `capacity` bytes (replayFrameBufferSize for MPEG-4 header insertion).
int partition_read_frame(ReplayCursor& cursor, uint8_t* buffer, size_t capacity);
// The same read without a cursor (no MPEG-4 header insertion).
int partition_read_entry(PartitionFile* p, uint8_t* buffer, size_t capacity);
int partition_read_dbf(PartitionFile* p, char* buffer, int length);
int partition_read_xml(PartitionFile* p, char* buffer, int length);
void partition_sort_index(uint8_t* entries, int count, int entrySize, int (*compare)(const uint8_t*, const uint8_t*));
int find_param(const char* name, const char* text, char* value);
// A parameter record's text: the data bytes after the picture header, bytes of
// 0x80 and above replaced by blanks; empty for other records.
std::string partition_record_text(const uint8_t* record, size_t length);

// Byte images of the fixed structures (little-endian), used by reader and writer.
void partition_encode_header(const PartitionFileHeader& h, uint8_t* out);
void partition_decode_header(const uint8_t* in, PartitionFileHeader& h);
void partition_encode_data_header(const PartitionDataHeader& h, uint8_t* out);
void partition_decode_data_header(const uint8_t* in, PartitionDataHeader& h);
void partition_encode_index_header(const PartitionIndexHeader& h, uint8_t* out);
void partition_decode_index_header(const uint8_t* in, PartitionIndexHeader& h);
void partition_decode_section_header(const uint8_t* in, PartitionSectionHeader& h);
void partition_encode_section_header(const PartitionSectionHeader& h, uint8_t* out);
// OR of the video kinds' camera masks (0-3, 10, 11) as the quick look counts them.
uint64_t partition_video_camera_mask(const PartitionDataHeader& h);

// Writer (downloads). Files are "<base>.par", then "<base>_001.par", ...
PartitionFile* partition_write_initialise(const char* baseName);
int partition_step_write_file(PartitionFile* p, int increment);
int partition_write_data(PartitionFile* p, void* record, int length, uint32_t time, int camera, int kind);
int partition_input_write_index(PartitionFile* p);
int partition_write_header(PartitionFile* p, int withIndex);
// Gives back the preallocated space after the furthest section of a finished file, so that the
// file is as long as what it holds (a copy or a disc then takes that, not the preallocation).
// 0, or -1 when the file could not be shortened (it then stays as it was, still readable).
int partition_trim_to_content(PartitionFile* p);
// Closes the writer's file and deletes every file it made ("<base>.par" up to the current
// "<base>_NNN.par", or their temporary names when staged): what a download that failed or was
// cancelled leaves must not look whole.
void partition_remove_written(PartitionFile* p);
// Of a staged writer whose last file is finished (index and header written): closes it and
// gives every file it made its own name. With replaceExisting false, nothing is renamed when a
// file of one of those names is there already; the temporary files go instead and 1 is the
// answer. 0 when the files took their names; -1 (lastWriteError set, the temporary files that
// are left removed) when a rename failed.
int partition_commit_written(PartitionFile* p, bool replaceExisting);
// The preallocation size of new files in MiB (kept within 5..50 on use).
void partition_set_prealloc_mb(int mb);
int partition_get_prealloc_mb();

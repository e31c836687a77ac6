#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// The five index entry layouts of a partition's index section. Everything outside
// this file reads entries only through an IndexKindOps table.

constexpr int kind5EntrySize = 64;

// Kind-5 record flags of non-picture records.
constexpr uint32_t indexFlagAudio = 0x2;
constexpr uint32_t indexFlagText = 0x80;

struct IndexKindOps
{
    // Fills one kind-5 entry from a stored record of recordLength bytes.
    // Returns 0, or -1 when the record is of an unknown type or its own lengths
    // run past recordLength (the entry is then left as it was).
    int (*build)(uint8_t* record, size_t recordLength, uint8_t* entry, uint32_t offset) = nullptr;
    // Reads an entry's fields; every output may be null. Returns the record offset.
    uint32_t (*get)(const uint8_t* entry, int mode, int* camera, int* length, int* seconds,
                    int* milliseconds, int* flags, void* extra) = nullptr;
    // Negative when a is earlier than b, positive when later, 0 when equal.
    int (*compare)(const uint8_t* a, const uint8_t* b) = nullptr;
    void (*fixup)(uint8_t* entry) = nullptr;
    int (*entrySize)() = nullptr;
    // Moves the last of count entries to its place in time order.
    void (*insertLast)(uint8_t* entries, int count) = nullptr;

    int kind = 0;
    // Bytes of an entry the kind reads; an index whose stride is smaller is refused.
    int usedBytes = 0;
};

using IndexKindOpsPtr = std::unique_ptr<IndexKindOps>;

// The operations of kind 1 to 5, or null for any other kind.
IndexKindOpsPtr index_ops_new(int kind);

// Kind-5 builder and order keeping, also reachable through the table.
int index_kind5_from_frame(uint8_t* record, size_t recordLength, uint8_t* entry, uint32_t offset);
void index_kind5_insert(uint8_t* entries, int count);

// The comparator of kinds 1 to 4 (and of the .idx file): a signed 32-bit
// (a.s - b.s) * 1000 + (a.ms mod 1000) - (b.ms mod 1000).
int index_compare_ms(uint32_t aSeconds, uint32_t aMs, uint32_t bSeconds, uint32_t bMs);

// Total size of a bitmap-block table at `table` with `available` bytes behind it:
// the table's size when it is whole and valid, else 0.
uint32_t index_bitmap_table_size(uint8_t* pictureHeader, const uint8_t* table, size_t available);

#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The index and video file pair of older recorders: ".idx", a fixed table of
// 10922 entries of 12 bytes, and ".vid", the records back to back.

constexpr int idxEntryCount = 10922;
constexpr int idxEntrySize = 12;
constexpr int idxTableSize = idxEntryCount * idxEntrySize;   // 131064 bytes

constexpr int idxErrMagic = -1;
constexpr int idxErrNotOpen = -3;

struct IdxPair
{
    IdxPair() = default;
    ~IdxPair();
    IdxPair(const IdxPair&) = delete;
    IdxPair& operator=(const IdxPair&) = delete;

    std::string idxName, vidName;   // at most 511 characters each are used
    int idxFd = -1, vidFd = -1;
    std::vector<uint8_t> table;     // idxTableSize bytes once loaded
    int usable = 0;
    int current = -1;
    bool open = false;

    const uint8_t* entry(int n) const { return table.data() + (size_t) n * idxEntrySize; }
};

// Opens the pair named in `pair`; the pair counts as open only with `pair.open` set.
int idxfile_open(IdxPair& pair);
void idxfile_close(IdxPair& pair);
// Fields of the current entry; returns its .vid offset, or 0 past the usable entries.
uint32_t idxfile_get(const IdxPair& pair, int* camera, int* length, int* seconds, int* milliseconds, int* flags);
// Fields of entry n (no range check beyond the table).
uint32_t idxfile_get_entry(const IdxPair& pair, int n, int* camera, int* seconds, int* milliseconds, int* flags);
// Reads the current entry's record; `audio` for the audio cursor kind.
int idxfile_read_frame(IdxPair& pair, bool audio, uint8_t* buffer, size_t capacity);
int idxfile_peek(const char* idxPath, uint32_t* start, uint32_t* end, uint64_t* cameraMask, int* count);
// Number of usable entries of a loaded table (entries 0 to n-1), sorting them in place.
int idxfile_usable_entries(std::vector<uint8_t>& table);

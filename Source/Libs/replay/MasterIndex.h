#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The master index "vidctrl.dat" of a recorder disk: a parameters block and one
// record per partition file. New style: 64-byte blocks with comma-separated values;
// old style: one line per record. Record i names "DIR%05d/VID%05d.PAR" (i / 64, i).

constexpr int masterIndexBlockSize = 64;
constexpr int masterIndexFilesPerDirectory = 64;

struct MasterIndexRecord
{
    int number = 0;   // position in the index, 0-based
    long start = 0;
    long end = 0;
    uint64_t cameraMask = 0;
};

struct MasterIndex
{
    bool newStyle = false;
    int fileCount = 0, fileSize = 0, fileNumber = 0, lastWritten = 0, indexSize = 0, version = 0;
    // Records with a start and an end time, in index order; a malformed record ends the list.
    std::vector<MasterIndexRecord> records;
    bool complete = false;   // every announced record was read
};

// Parses the bytes of a master index; `name` appears in the log lines. False when
// the parameters cannot be read (then no records).
bool parseMasterIndex(const uint8_t* data, size_t size, const char* name, MasterIndex& out);

// The relative path of record `number`: "DIR%05d/VID%05d.PAR".
std::string masterIndexRelativePath(int number);

#pragma once
#include "IdxFile.h"
#include "Mpeg4Header.h"
#include "PartitionFile.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A position in a list of recording files (partitions and .idx/.vid pairs), walked
// as one continuous recording in time order.

constexpr int cursorErrOpen = -3;
constexpr int cursorErrEnd = -7;

// Cursor kinds of the current record, from its index flags.
enum CursorKind
{
    cursorPicture = 0,
    cursorMpeg4Key = 2,
    cursorMpeg4 = 3,
    cursorAudio = 4,
    cursorText = 8,
    cursorKind12 = 12,
    cursorParameters = 15,
    cursorKind16 = 16,
    cursorKind17 = 17,
    cursorKind18 = 18,
    cursorMarked = 24,
};

int cursorKindFromFlags(uint32_t flags);

struct ReplayFileEntry
{
    bool isPair = false;
    std::string path;      // the partition, or the .idx file of a pair
    std::string idxPath;
    std::string vidPath;
    uint32_t start = 0;
    uint32_t end = 0;
    int usableCount = 0;   // pairs: usable index entries
};

class ReplayCursor
{
public:
    ReplayCursor();
    ~ReplayCursor();
    ReplayCursor(const ReplayCursor&) = delete;
    ReplayCursor& operator=(const ReplayCursor&) = delete;

    // Replaces the file list (ascending start time expected; any order works, slower).
    void setFiles(std::vector<ReplayFileEntry> files);
    const std::vector<ReplayFileEntry>& files() const { return fileList; }

    // Opens file `index` of the list and places the cursor before its first entry.
    int openFile(int index);
    // Moves by `delta` entries until a record passes the 64-bit camera mask
    // (non-picture records always pass); at most 100 entries a call.
    int step(int delta, uint32_t maskLow, uint32_t maskHigh);
    // Jumps to the picture nearest `time`; `camera` 0 for any, else camera number + 1.
    int gotoTime(uint32_t time, int camera);
    // Reads the current record into `buffer` of `capacity` bytes (replayFrameBufferSize).
    int readFrame(uint8_t* buffer, size_t capacity);

    int entryCount() const;
    int currentEntry() const;
    void setCurrentEntry(int n);

    int currentFile = -1;
    bool currentIsPair = false;
    PartitionFile& partition() { return *reader; }
    IdxPair pair;
    Mp4CameraStates mp4;

    // The current record.
    int kind = 0;
    int camera = 0;          // 0-63
    int cameraGroup = 0;
    int flagBits = 0;        // flags bits 8-10
    int flagsHigh = 0;       // flags >> 11
    uint32_t flags = 0;
    uint32_t seconds = 0;
    int milliseconds = 0;
    int clockIncrement = 0;  // play-clock step in ms

    int layoutMode = -1;
    std::string pendingParameterText;

private:
    bool entryFields(int n, int* cameraOut, uint32_t* secondsOut, int* msOut, uint32_t* flagsOut) const;
    void deriveCurrent();
    int findFileContaining(uint32_t time) const;
    int findFileStartingFrom(uint32_t time) const;
    int scanForTime(uint32_t target, int wantedCamera);

    std::vector<ReplayFileEntry> fileList;
    std::vector<uint32_t> prefixMaxEnd;
    bool sortedByStart = true;
    std::unique_ptr<PartitionFile, void (*)(PartitionFile*)> reader;
    std::vector<uint8_t> scratch;
    bool clockStarted = false;
    uint64_t clockReference = 0;
};

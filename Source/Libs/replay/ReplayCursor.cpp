/*
 * Walks a list of recordings as one run of index entries and describes the entry it stands on.
 * setFiles takes the list, openFile puts either the partition reader or the pair reader on one
 * file, and step and gotoTime then move, crossing file borders as needed. Both end in
 * deriveCurrent when they succeed, which sets kind, camera, time and clock step from the index
 * entry. readFrame relies on that kind, so a move must come before a read. Nothing here takes a
 * lock, so callers on several threads must take turns.
 */
#include "ReplayCursor.h"
#include "ByteOrder.h"
#include "RecordLayout.h"
#include <algorithm>
#include <cstdlib>

namespace
{
constexpr int maxStepsPerCall = 100;
constexpr uint32_t alwaysStopFlags = 0x92 | 0x360000;   // audio, text and the other non-picture records
constexpr uint32_t notCandidateFlags = 0xF40DE;         // dependent pictures and non-picture records
constexpr uint32_t parameterFlag = 0x40000;
constexpr int maxClockStepMs = 5000;
}

// The tests run from the top and the first match wins, so the order decides for entries with
// several bits. Flags 0x2002 give cursorMpeg4Key and not cursorAudio, and 0x6000 gives the key
// kind because 0x2020 is asked first.
int cursorKindFromFlags(uint32_t f)
{
    if (f & 0x6060)
        return (f & 0x2020) ? cursorMpeg4Key : cursorMpeg4;
    if (f & 0x2)
        return cursorAudio;
    if (f & 0x80)
        return cursorText;
    if (f & 0x20000)
        return cursorKind12;
    if (f & 0x40000)
        return cursorParameters;
    if (f & (0x1 | 0x4 | 0x8 | 0x10 | 0x10000))
        return cursorMarked;
    if (f & 0x80000)
        return cursorKind16;
    if (f & 0x100000)
        return cursorKind17;
    if (f & 0x200000)
        return cursorKind18;
    return cursorPicture;
}

// Reads the entry the partition stands on and, for the MPEG-4 kinds, has a VOL header inserted
// into the same buffer, so the length grows: 5000 bytes with 30 inserted return 5030. The capacity
// must leave room for this. A failed insertion yields 0, so the picture is not handed on without
// its header.
int partition_read_frame(ReplayCursor& cursor, uint8_t* buffer, size_t capacity)
{
    const int n = partition_read_entry(&cursor.partition(), buffer, capacity);
    if (n <= 0 || (cursor.kind != cursorMpeg4Key && cursor.kind != cursorMpeg4))
        return n;
    const int inserted = mp4_insert_vol_header(cursor.mp4, buffer, (size_t) n, capacity);
    return inserted < 0 ? 0 : n + inserted;
}

ReplayCursor::ReplayCursor() : reader(partition_new(), partition_free) {}

ReplayCursor::~ReplayCursor() = default;

void ReplayCursor::setFiles(std::vector<ReplayFileEntry> files)
{
    partition_close(reader.get());
    idxfile_close(pair);
    currentFile = -1;
    fileList = std::move(files);
    // Holds the largest end among the files up to each index, so it never falls and can be
    // searched by halves even where a long file outlasts the next: ends 50, 40, 90 give 50, 50,
    // 90.
    prefixMaxEnd.resize(fileList.size());
    sortedByStart = true;
    uint32_t maxEnd = 0;
    for (size_t i = 0; i < fileList.size(); ++i)
    {
        maxEnd = std::max(maxEnd, fileList[i].end);
        prefixMaxEnd[i] = maxEnd;
        if (i > 0 && fileList[i].start < fileList[i - 1].start)
            sortedByStart = false;
    }
}

int ReplayCursor::openFile(int index)
{
    if (index < 0 || index >= (int) fileList.size())
        return cursorErrOpen;
    const auto& f = fileList[(size_t) index];
    if (index == currentFile && (f.isPair ? pair.open : reader->isOpen()))
    {
        setCurrentEntry(-1);
        return 0;
    }
    partition_close(reader.get());
    idxfile_close(pair);
    // Set before the open is tried, so after a failure the next forward step goes on from this
    // file: it counts zero entries and is passed over.
    currentFile = index;
    currentIsPair = f.isPair;
    if (f.isPair)
    {
        pair.idxName = f.idxPath.empty() ? f.path : f.idxPath;
        pair.vidName = f.vidPath;
        idxfile_open(pair);
        return pair.open ? 0 : cursorErrOpen;
    }
    reader->name = f.path;
    return partition_open(reader.get()) == 0 ? 0 : cursorErrOpen;
}

int ReplayCursor::entryCount() const
{
    if (currentIsPair)
        return pair.open ? pair.usable : 0;
    return reader->isOpen() ? reader->entryCount() : 0;
}

int ReplayCursor::currentEntry() const
{
    return currentIsPair ? pair.current : reader->currentEntry;
}

void ReplayCursor::setCurrentEntry(int n)
{
    if (currentIsPair)
        pair.current = n;
    else
        reader->currentEntry = n;
}

bool ReplayCursor::entryFields(int n, int* cameraOut, uint32_t* secondsOut, int* msOut, uint32_t* flagsOut) const
{
    if (n < 0 || n >= entryCount())
        return false;
    int cam = 0, s = 0, ms = 0, fl = 0;
    if (currentIsPair)
        idxfile_get_entry(pair, n, &cam, &s, &ms, &fl);
    else
    {
        int length = 0;
        reader->ops->get(reader->entry(n), 0, &cam, &length, &s, &ms, &fl, nullptr);
    }
    *cameraOut = cam;
    *secondsOut = (uint32_t) s;
    *msOut = ms;
    *flagsOut = (uint32_t) fl;
    return true;
}

void ReplayCursor::deriveCurrent()
{
    int cam = 0, ms = 0;
    uint32_t s = 0, fl = 0;
    if (!entryFields(currentEntry(), &cam, &s, &ms, &fl))
        return;
    flags = fl;
    kind = cursorKindFromFlags(fl);
    camera = cam & 0x3F;
    cameraGroup = (cam >> 8) & 0xFF;
    flagBits = (int) ((fl >> 8) & 0x7);
    flagsHigh = (int) (fl >> 11);
    seconds = s;
    milliseconds = ms;

    const uint64_t now = (uint64_t) s * 1000 + (uint64_t) (ms % 1000);
    if (!clockStarted)
    {
        clockStarted = true;
        clockReference = now;
        clockIncrement = 0;
    }
    else if (kind != cursorAudio && !(kind == cursorKind12 && currentEntry() == 0))
    {
        // The distance is taken without sign, so playing backwards steps the clock as well. From
        // 100250 to 100290 ms gives 40, while a gap of more than 5000 ms gives 0, so a pause in
        // the recording adds no step.
        const uint64_t d = now > clockReference ? now - clockReference : clockReference - now;
        clockIncrement = d <= (uint64_t) maxClockStepMs ? (int) d : 0;
        clockReference = now;
    }
}

int ReplayCursor::step(int delta, uint32_t maskLow, uint32_t maskHigh)
{
    if (currentFile < 0 || fileList.empty())
        return cursorErrOpen;
    const uint64_t mask = (uint64_t) maskLow | ((uint64_t) maskHigh << 32);
    int code = 0;
    for (int i = 0; i < maxStepsPerCall; ++i)
    {
        int e = currentEntry() + delta;
        // A loop rather than a single test, because a file may hold no entries: 0 is then still
        // past its end and the next file is opened. What is left of delta at a border is dropped;
        // the walk resumes at the first entry.
        while (code == 0 && e >= entryCount() && delta >= 0)
        {
            if (currentFile + 1 >= (int) fileList.size())
            {
                e = entryCount() - 1;
                code = cursorErrEnd;
            }
            else if (openFile(currentFile + 1) < 0)
                code = cursorErrOpen;
            else
                e = 0;
        }
        while (code == 0 && e < 0 && delta < 0)
        {
            if (currentFile <= 0)
            {
                e = 0;
                code = cursorErrEnd;
            }
            else if (openFile(currentFile - 1) < 0)
                code = cursorErrOpen;
            else
                e = entryCount() - 1;
        }
        if (code == cursorErrOpen)
        {
            setCurrentEntry(-1);
            return code;
        }
        setCurrentEntry(e);
        int cam = 0, ms = 0;
        uint32_t s = 0, fl = 0;
        const bool readable = entryFields(e, &cam, &s, &ms, &fl);
        if (code != 0)
            break;
        if (!readable)
            continue;
        if (fl & alwaysStopFlags)
            break;
        const int c = cam & 0xFF;
        if (c < 64 && ((mask >> c) & 1))
            break;
    }
    // Also reached after 100 entries without a match; the cursor then stands on the last one
    // tried, 0 is returned and the next call searches on.
    deriveCurrent();
    return code;
}

int ReplayCursor::findFileContaining(uint32_t time) const
{
    if (!sortedByStart)
    {
        for (size_t i = 0; i < fileList.size(); ++i)
            if (fileList[i].start <= time && time <= fileList[i].end)
                return (int) i;
        return -1;
    }
    // The first file whose end reaches the time is the first that can hold it.
    const auto it = std::lower_bound(prefixMaxEnd.begin(), prefixMaxEnd.end(), time);
    if (it == prefixMaxEnd.end())
        return -1;
    // The file found raised the maximum itself, so its own end reaches the time. If it starts
    // later than the time, so do the files after it, and none holds the time.
    const auto i = (size_t) (it - prefixMaxEnd.begin());
    return fileList[i].start <= time ? (int) i : -1;
}

int ReplayCursor::findFileStartingFrom(uint32_t time) const
{
    if (!sortedByStart)
    {
        for (size_t i = 0; i < fileList.size(); ++i)
            if (fileList[i].start >= time)
                return (int) i;
        return -1;
    }
    const auto it = std::lower_bound(fileList.begin(), fileList.end(), time,
                                     [](const ReplayFileEntry& f, uint32_t t) { return f.start < t; });
    return it == fileList.end() ? -1 : (int) (it - fileList.begin());
}

// Visits the open file's entries in order and keeps the candidate nearest the target. Text and
// parameter records of a partition are read on the way, so that the layout and text in force at
// the chosen picture are known; each one passed costs a read.
int ReplayCursor::scanForTime(uint32_t target, int wantedCamera)
{
    int mode = currentIsPair ? -1 : layoutMode;
    std::string pending = pendingParameterText;
    int64_t best = -1;
    int found = -1;
    const int count = entryCount();
    for (int e = 0; e < count; ++e)
    {
        int cam = 0, ms = 0;
        uint32_t s = 0, fl = 0;
        if (!entryFields(e, &cam, &s, &ms, &fl))
            continue;
        if (!currentIsPair && (fl & (indexFlagText | parameterFlag)))
        {
            scratch.resize(replayFrameBufferSize);
            reader->currentEntry = e;
            const int n = partition_read_entry(reader.get(), scratch.data(), scratch.size());
            if (n > 0 && (fl & indexFlagText))
            {
                const size_t skip = std::min<size_t>((size_t) n, recordlayout::textHeaderSize);
                const std::string text(reinterpret_cast<const char*>(scratch.data()) + skip, (size_t) n - skip);
                char value[130];
                if (find_param("ViewerLayout.Layout", text.c_str(), value) > 0)
                {
                    const std::string v(value);
                    if (v == "Single")
                        mode = 0;
                    else if (v == "Four Way")
                        mode = 1;
                    else if (v == "Nine Way")
                        mode = 5;
                    else if (v == "Sixteen Way")
                        mode = 7;
                }
            }
            else if (n > 0)
                pending = partition_record_text(scratch.data(), (size_t) n);
        }
        if ((wantedCamera != 0 && (cam & 0xFF) + 1 != wantedCamera) || (fl & notCandidateFlags))
            continue;
        const int64_t d = (int64_t) target * 1000 - ((int64_t) s * 1000 + ms);
        const int64_t ad = std::llabs(d);
        // Among equally near pictures before the target the last wins. For a target of 100 s,
        // pictures at 99.0, 99.9 and 100.3 s are 1000, 100 and 300 ms off, so the second is kept
        // and the third ends the scan.
        if (found < 0 || ad < best || (ad == best && d > 0) || target == 0)
        {
            found = e;
            best = ad;
            layoutMode = mode;
            pendingParameterText = pending;
        }
        if (d < 0)
            break;
    }
    // Reading text records moved the reader's position, so it is set here in any case; -1 leaves
    // it before the first entry.
    setCurrentEntry(found);
    if (found < 0)
        return cursorErrEnd;
    deriveCurrent();
    return 0;
}

int ReplayCursor::gotoTime(uint32_t time, int wantedCamera)
{
    mp4.seek();
    clockStarted = false;
    uint32_t target = time;
    int index = findFileContaining(time);
    if (index < 0 || openFile(index) < 0)
    {
        index = findFileStartingFrom(time);
        if (index < 0)
            return cursorErrEnd;
        if (openFile(index) < 0)
            return cursorErrOpen;
        target = fileList[(size_t) index].start;
    }
    return scanForTime(target, wantedCamera);
}

int ReplayCursor::readFrame(uint8_t* buffer, size_t capacity)
{
    if (currentFile < 0)
        return 0;
    if (currentIsPair)
        return idxfile_read_frame(pair, kind == cursorAudio, buffer, capacity);
    return partition_read_frame(*this, buffer, capacity);
}

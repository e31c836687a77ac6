/*
 * Steps through the entries of a list of partition files on a thread of its own and hands the
 * chosen records to a decode function. A command sets mode and wakes the thread where there is
 * work; Execute then runs one step of that mode, and the step wakes the thread again while more is
 * to come. Seek and stepEntry move the cursor (open file, current entry and the entry fields)
 * under cursorLock, readFrame fills frameBuffer, and decode sends it on. During forward play
 * CaptureFrame can also write the pictures to a file, under captureLock.
 */
#include "Replay.h"

#include <utility>
#include "DebugPrint.h"
#include "FileRead.h"
#include "FrameDecryption.h"
#include "KavroCodec.h"
#include "MasterIndex.h"
#include "ReplayCapture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
// An entry with any of these flag bits is no place for a seek to land. Measured against
// vcrKindFromFlags, the set holds the audio, layout and XML bits, and also 0x40 and 0x4000, which
// by themselves mark a delta picture that cannot be decoded without its predecessors.
constexpr uint32_t candidateExcluded = 0xF40DE;
// Used for two things: a recorded gap longer than this is not waited out, and a due clock further
// ahead of the present than this is pulled back.
constexpr int32_t resyncLimitMs = 5000;
constexpr size_t maxMasterIndexBytes = 16 * 1024 * 1024;

uint32_t le32(const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) v;
    p[1] = (uint8_t) (v >> 8);
    p[2] = (uint8_t) (v >> 16);
    p[3] = (uint8_t) (v >> 24);
}

// The milliseconds are taken modulo 1000, so an odd field cannot run into the seconds: 10 s and
// 1250 ms give 10250.
int64_t msOf(int64_t seconds, int milliseconds) { return seconds * 1000 + (milliseconds % 1000); }

// Layout index of a layout record's "ViewerLayout.Layout" value, -1 when it has none.
int layoutOfRecord(const uint8_t* record, int length)
{
    if (length <= 20)
        return -1;
    // The text begins at byte 20 and need not end in a zero; strnlen keeps the search inside the
    // record.
    std::string text(reinterpret_cast<const char*>(record) + 20, strnlen(reinterpret_cast<const char*>(record) + 20, (size_t) length - 20));
    char value[130] = {};
    if (find_param("ViewerLayout.Layout", text.c_str(), value) <= 0)
        return -1;
    std::string v = value;
    // Only the part before the first comma names the layout, so "Four Way,2" counts as "Four Way"
    // and gives 1.
    const size_t comma = v.find(',');
    if (comma != std::string::npos)
        v.resize(comma);
    if (v == "Single")
        return 0;
    if (v == "Four Way")
        return 1;
    if (v == "Nine Way")
        return 3;
    // A name not listed above still counts as a layout and gives 4; only a missing value gives -1.
    return 4;
}
}

// The first matching group wins, so the order of the tests is part of the rule. Flags 0x60 give a
// key picture, because a bit of 0x2020 is set; 0x40 alone gives a delta; 0x82 gives audio, because
// audio is tested before layout. Flags with none of the tested bits, zero included, give
// vcrKindPicture.
int vcrKindFromFlags(uint32_t flags)
{
    if (flags & 0x6060)
        return (flags & 0x2020) ? vcrKindVideoKey : vcrKindVideoDelta;
    if (flags & 0x02)
        return vcrKindAudio;
    if (flags & 0x80)
        return vcrKindLayout;
    if (flags & 0x20000)
        return vcrKindXmlInfo;
    if (flags & 0x40000)
        return vcrKindData15;
    if (flags & (0x01 | 0x04 | 0x08 | 0x10 | 0x10000))
        return vcrKindText;
    if (flags & 0x80000)
        return vcrKindData16;
    if (flags & 0x100000)
        return vcrKindData17;
    if (flags & 0x200000)
        return vcrKindData18;
    return vcrKindPicture;
}

// Reads up to 16 hexadecimal digits after leading white space and stops at the first other
// character: "1F,3" gives 0x1F. Null or text without a leading digit gives 0, which selects no
// camera. Sixteen digits fill 64 bits exactly, so the conversion cannot overflow.
uint64_t ParseCameraMask(const char* text)
{
    if (text == nullptr)
        return 0;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    std::string digits;
    for (int i = 0; i < 16 && text[i] != 0; ++i)
    {
        // The cast is needed because isxdigit is undefined for negative values, which a plain char
        // can have.
        if (!std::isxdigit((unsigned char) text[i]))
            break;
        digits.push_back(text[i]);
    }
    if (digits.empty())
        return 0;
    return std::strtoull(digits.c_str(), nullptr, 16);
}

//==============================================================================

TReplay::TReplay(TDecode* d, bool suspended) : decoder(d), reader(partition_new(), partition_free)
{
    vcrDebugPrint("TReplay: TReplay");
    // Without a decoder the function stays empty and decode answers the present offset. The
    // decoder is held as a plain pointer here and in the query below, so it must outlive the
    // replay thread.
    if (decoder != nullptr)
        decodeFunction = [d](const uint8_t* frame, int length, const FrameDescriptor& fd) {
            return d->DecodeFrame(frame, length, fd);
        };
    recordingQuery = [d] { return d != nullptr && d->IsDisplayRecording() != 0; };
    sequenceStates.seek();
    if (!suspended)
        Resume();
}

TReplay::~TReplay()
{
    vcrDebugPrint("TReplay: ~TReplay");
    // The thread has to end first: it uses the reader, the file list and the capture that are
    // taken down next.
    Terminate();
    StopCaptureToFile();
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    if (reader != nullptr)
        partition_close(reader.get());
    files.clear();
}

void TReplay::Resume()
{
    // started is not cleared by Terminate, so a replay that was terminated cannot be resumed.
    if (started)
        return;
    started = true;
    thread = std::thread([this] { Execute(); });
}

// Waits for the replay thread to finish its present step. It must not be called from that thread,
// for example from the status callback, nor with cursorLock held, since the step may be waiting
// for that lock.
void TReplay::Terminate()
{
    if (!started || !thread.joinable())
        return;
    vcrDebugPrint("TReplay: Terminate");
    terminateRequest = true;
    wake();
    thread.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vcrDebugPrint("TReplay: Terminate Exit");
}

// wakeSet is a flag, not a count: several wakes before the thread looks make one step. It stays
// set until the thread takes it, so a wake that arrives while a step is running is not lost.
void TReplay::wake()
{
    {
        // Setting the flag under the lock keeps it from falling between the waiter's test and its
        // sleep.
        std::lock_guard<std::mutex> l(wakeLock);
        wakeSet = true;
    }
    wakeEvent.notify_all();
}

void TReplay::waitForWake()
{
    std::unique_lock<std::mutex> l(wakeLock);
    wakeEvent.wait(l, [this] { return wakeSet || terminateRequest; });
    wakeSet = false;
}

void TReplay::report(int code, const char* text)
{
    // The callback runs on the replay thread with callbackLock held, so it must not call
    // SetStatusCallback; the lock is not recursive.
    std::lock_guard<std::mutex> l(callbackLock);
    if (statusCallback)
        statusCallback(code, text);
}

void TReplay::SetStatusCallback(StatusCallback callback)
{
    std::lock_guard<std::mutex> l(callbackLock);
    statusCallback = std::move(callback);
}

// This setter and the next store without a lock what the replay thread reads. Set both before
// Resume, which is what constructing the replay suspended allows.
void TReplay::SetRecordingQuery(std::function<bool()> query) { recordingQuery = std::move(query); }
void TReplay::SetDecodeFunction(DecodeFunction f) { decodeFunction = std::move(f); }

void TReplay::setAllSequenceFlags() { pendingSequenceFlags = ~0ull; }

// Only leaves a request; readFrame collects the bits on the replay thread and marks the cameras as
// waiting. Cameras count from 1 here, so camera 1 is bit 0, and a number outside 1 to 64 is
// ignored.
void TReplay::setSequenceFlag(int camera)
{
    if (camera >= 1 && camera <= 64)
        pendingSequenceFlags |= 1ull << (camera - 1);
}

// ---- loading ----------------------------------------------------------------------

void TReplay::resetCursorTimes()
{
    // Zero seconds means that no entry has been visited yet; stepEntry then takes over the entry's
    // time without counting a gap.
    entrySeconds = 0;
    entryMilliseconds = 0;
    timeOffset = 0;
}

// Resets the cursor's time and the UTC offset as well as the range. openFileAt calls
// computeOverallRange alone, so that losing one file during replay leaves the cursor's time as it
// is.
void TReplay::ComputeRange()
{
    computeOverallRange();
    resetCursorTimes();
}

void TReplay::computeOverallRange()
{
    // Zero stands for "not set yet", and files with a zero time or marked unreadable are left out.
    // Files of 100 to 200 and 150 to 400 give 100 to 400; with no usable file the range is 0 to 0.
    int start = 0, end = 0;
    for (const auto& f : files)
    {
        if (f.start == 0 || f.end == 0 || f.unreadable)
            continue;
        if (start == 0 || f.start < start)
            start = f.start;
        if (end == 0 || f.end > end)
            end = f.end;
    }
    overallStart = start;
    overallEnd = end;
}

// Bubble sort by start time that ends after the first pass without a swap. The strict comparison
// keeps files with equal starts in list order. Stepping to a neighbour, seeking forward and
// GetGraph rely on this order.
void TReplay::SortByTime()
{
    const size_t n = files.size();
    for (size_t pass = 0; pass < n; ++pass)
    {
        bool swapped = false;
        for (size_t i = 0; i + 1 < n; ++i)
            if (files[i + 1].start < files[i].start)
            {
                std::swap(files[i], files[i + 1]);
                swapped = true;
            }
        if (!swapped)
            break;
    }
}

// Makes the file at index the open one; call it with cursorLock held. On success the entry index
// is -1, so a step of +1 lands on entry 0. On failure currentFile keeps its old value, but unless
// the index was out of range the reader is closed, and the caller has to open something else.
int TReplay::openFileAt(int index)
{
    if (index < 0 || index >= (int) files.size())
        return -1;
    auto& file = files[(size_t) index];
    if (file.unreadable)
    {
        partition_close(reader.get());
        return -1;
    }
    reader->name = file.path;
    if (partition_open(reader.get()) != 0)
    {
        vcrDebugPrint("%s", reader->openFailure.c_str());
        partition_close(reader.get());
        // A file whose header reads but whose index does not (cut short, overwritten): it is
        // passed over from now on, and its time no longer counts as recorded.
        file.unreadable = true;
        noteUnreadable(file.path, reader->openFailure);
        computeOverallRange();
        return -1;
    }
    currentFile = index;
    reader->currentEntry = -1;
    return 0;
}

int TReplay::openFirstReadable()
{
    for (int i = 0; i < (int) files.size(); ++i)
        if (openFileAt(i) == 0)
            return 0;
    return -1;
}

// Opens the nearest file that can be read in the given direction. Answers 0 when one opened,
// replayErrEnd when there is none, and replayErrOpen when even the starting file could not be
// opened again.
int TReplay::openNeighbour(int direction)
{
    const int from = currentFile;
    bool tried = false;
    for (int i = from + direction; i >= 0 && i < (int) files.size(); i += direction)
    {
        if (files[(size_t) i].unreadable)
            continue;
        tried = true;
        if (openFileAt(i) == 0)
            return 0;
    }
    // A failed attempt has closed the reader, so the starting file is opened again. Files already
    // known as unreadable do not count as tried, and then the reader is still on its file and
    // needs nothing.
    if (tried && openFileAt(from) != 0)
        return replayErrOpen;
    return replayErrEnd;
}

void TReplay::noteUnreadable(const std::string& path, const std::string& why)
{
    vcrDebugPrint("TReplay: %s cannot be read (%s); it is left out", path.c_str(), why.c_str());
    unreadableFiles.push_back(path + ": " + why);
}

std::vector<std::string> TReplay::TakeUnreadableFiles()
{
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    // The list is handed over and emptied in one step, so a file is reported once.
    return std::exchange(unreadableFiles, {});
}

int TReplay::loadList(const std::vector<std::string>& paths, bool sort)
{
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    files.clear();
    for (const auto& p : paths)
    {
        ReplayFileEntry528 e;
        // A path is cut to 511 characters.
        e.path = p.substr(0, 511);
        uint32_t start = 0, end = 0;
        // Only the headers are read: a file of zeros fails at its first 28 bytes, however long.
        if (partition_peek(e.path.c_str(), &start, &end, nullptr) != 0)
        {
            // With no time of its own it would sort first and stop the whole list from opening.
            reader->name = e.path;
            // The peek gives no reason for its failure. The file is opened only to obtain the text
            // in openFailure and closed again.
            partition_open(reader.get());
            noteUnreadable(e.path, reader->openFailure.empty() ? "not a partition" : reader->openFailure);
            partition_close(reader.get());
            continue;
        }
        e.start = (int32_t) start;
        e.end = (int32_t) end;
        files.push_back(std::move(e));
    }
    if (sort)
    {
        vcrDebugPrint("TReplay: Parfiles loading");
        SortByTime();
        vcrDebugPrint("TReplay: Sorting by timedate");
    }
    ComputeRange();
    sequenceStates.seek();
    currentFile = 0;
    // A file may pass the header check above and still fail here; openFileAt then marks it, and
    // the next one in the list is tried. Only when none opens does loading answer 0.
    if (openFirstReadable() != 0)
    {
        vcrDebugPrint("TReplay: Parfile Error");
        return 0;
    }
    vcrDebugPrint(sort ? "TReplay: Parfiles loaded" : "TReplay: Parfile loaded");
    return 1;
}

int TReplay::LoadParFile(const std::string& path) { return loadList({ path }, false); }

int TReplay::LoadParFiles(const std::vector<std::string>& paths) { return loadList(paths, true); }

int TReplay::readMasterIndex(const std::string& path, bool append)
{
    namespace fs = std::filesystem;
    // A regular file of the size an index has: a named pipe would hold the reader until another
    // program opened it, a link to a device would never end.
    juce::MemoryBlock bytes;
    if (const auto read = readRegularFile(juce::File(juce::String::fromUTF8(path.c_str())), bytes, (juce::int64) maxMasterIndexBytes);
        read.failed())
    {
        vcrDebugPrint("TReplay: Unable to open master index %s: %s", path.c_str(), read.getErrorMessage().toRawUTF8());
        return 0;
    }
    // Reading and parsing come before the lock and before any change to the list: an index that
    // fails here leaves the loaded files as they were.
    MasterIndex parsed;
    if (!parseMasterIndex(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize(), path.c_str(), parsed))
        return 0;

    // The index stands in the disk's "video" folder or at its root; partitions are
    // below <disk>/video either way.
    fs::path base = fs::path(path).parent_path();
    std::string leaf = base.filename().string();
    std::transform(leaf.begin(), leaf.end(), leaf.begin(), [](unsigned char c) { return (char) std::tolower(c); });
    // An index in /disk/Video and one in /disk both give /disk as the drive, because the folder
    // name is compared in lower case. The partition paths are built from it with "video" added.
    const fs::path drive = leaf == "video" ? base.parent_path() : base;

    std::lock_guard<std::recursive_mutex> l(cursorLock);
    if (!append)
        files.clear();
    for (const auto& r : parsed.records)
    {
        // A record without a start or an end time has no place in the range or the order and is
        // passed over.
        if (r.start == 0 || r.end == 0)
            continue;
        ReplayFileEntry528 e;
        e.path = (drive / "video" / masterIndexRelativePath(r.number)).string().substr(0, 511);
        e.start = (int32_t) r.start;
        e.end = (int32_t) r.end;
        // Keeps imported and appended files apart; GetGraph draws source 2 in its own values.
        e.source = append ? 2 : 1;
        e.masterIndexPosition = r.number;
        files.push_back(std::move(e));
    }
    ComputeRange();
    // The records of an incomplete index stay in the list with their range, but they are neither
    // sorted nor opened, and the answer is 0.
    if (!parsed.complete)
        return 0;
    SortByTime();
    sequenceStates.seek();
    if (openFirstReadable() != 0)
    {
        vcrDebugPrint("TReplay: Parfile Error");
        return 0;
    }
    return 1;
}

int TReplay::AppendMasterIndex(const std::string& path) { return readMasterIndex(path, true); }
int TReplay::ImportMasterIndex(const std::string& path) { return readMasterIndex(path, false); }

// ---- commands ---------------------------------------------------------------------

void TReplay::Play(bool reverse)
{
    vcrDebugPrint("TReplay: Play");
    speed = 1;
    // Zero tells the next step to take the present time as the start of the due clock. Keeping the
    // old value would make the pictures due at times that belong to the earlier run.
    dueClock = 0;
    mode = reverse ? replayReverse : replayPlay;
    setAllSequenceFlags();
    wake();
}

// Does not wake the thread. A step that is running and wakes the thread again leads to the stop
// being reported; a sleeping thread reports nothing.
void TReplay::Stop()
{
    mode = replayStop;
    dueClock = 0;
}

void TReplay::Pause()
{
    mode = replayPause;
    dueClock = 0;
    wake();
}

void TReplay::Rewind(int s)
{
    vcrDebugPrint("TReplay: Rewind");
    // runWind divides by the speed, so it is at least 1.
    speed = std::max(1, s);
    mode = replayRewind;
    dueClock = 0;
    // These flags ask runWind to start its time marks afresh. The marks themselves are changed
    // only on the replay thread.
    restart = true;
    windShownClear = true;
    setAllSequenceFlags();
    wake();
}

void TReplay::FastForward(int s)
{
    vcrDebugPrint("TReplay: FastForward");
    speed = std::max(1, s);
    mode = replayFastForward;
    dueClock = 0;
    restart = true;
    windShownClear = true;
    setAllSequenceFlags();
    wake();
}

void TReplay::FrameReview()
{
    vcrDebugPrint("TReplay: FrameReview");
    mode = replayFrameReview;
    dueClock = 0;
    setAllSequenceFlags();
    wake();
}

void TReplay::FrameAdvance()
{
    vcrDebugPrint("TReplay: FrameAdvance");
    mode = replayFrameAdvance;
    dueClock = 0;
    wake();
}

void TReplay::FrameGoto()
{
    vcrDebugPrint("TReplay: FrameGoto");
    mode = replayFrameGoto;
    dueClock = 0;
    setAllSequenceFlags();
    // Zero makes the first step of runFrameGoto stay on the entry where the cursor stands, so the
    // entry a seek has found is itself the first candidate.
    frameGotoProgress = 0;
    wake();
}

// Only stores the request; the seek is made by runGoto on the replay thread. GotoFile, in
// contrast, seeks on the caller's thread and answers the result.
void TReplay::Goto(int time, bool thenPlay)
{
    vcrDebugPrint("TReplay: Goto (%d)", time);
    gotoTime = time;
    gotoThenPlay = thenPlay;
    mode = replayGotoShown;
    frameGotoProgress = 0;
    wake();
}

int TReplay::GotoFile(int shownTime)
{
    // Taken before Stop overwrites it, because the old mode decides below how the replay goes on.
    const int was = mode;
    Stop();
    setAllSequenceFlags();
    vcrDebugPrint("TReplay: Goto (%d)", shownTime);
    // The caller gives the time as displayed, while files and entries hold recorded time: with an
    // offset of 3600, a shown time of 7200 seeks 3600.
    const int r = Seek(shownTime - timeOffset, 0, 0);
    dueClock = 0;
    if (r != 0)
    {
        vcrDebugPrint("TReplay: Goto (%d) error", shownTime);
        return r;
    }
    // A replay that stood still shows one picture and pauses. One that was running goes on with
    // forward play at speed 1, even if it was reversing or winding. After a failed seek it stays
    // stopped.
    if (was == replayStop || was == replayStop0 || was == replayPause)
        FrameGoto();
    else
        Play(false);
    return r;
}

int TReplay::FrameGotoCamera(int camera)
{
    dueClock = 0;
    setAllSequenceFlags();
    // Works only from pause. The search begins one second after the present entry and accepts only
    // the given camera, counted from 1; 0 accepts any camera.
    if (mode != replayPause)
        return -1;
    const int r = Seek(entrySeconds + 1, 0, camera);
    if (r == 0)
        FrameGoto();
    return r;
}

int TReplay::SelectCamera(int camera)
{
    vcrDebugPrint("TReplay: Selecting camera %d", camera);
    uint64_t mask = 0;
    FlushCodecs();
    // Camera numbers start at 1: camera 5 gives the mask 0x10. A number outside 1 to 64 gives an
    // empty mask, so no camera is selected.
    setSequenceFlag(camera);
    if (camera >= 1 && camera <= 64)
        mask |= 1ull << (camera - 1);
    cameraMask = mask;
    selectedCamera = camera;
    vcrDebugPrint("TReplay: Seqmask %x", (unsigned) (mask & 0xFFFFFFFFu));
    return 0;
}

int TReplay::SelectSeq(uint32_t m)
{
    vcrDebugPrint("TReplay: Selecting seq %x", m);
    FlushCodecs();
    setAllSequenceFlags();
    // The 32-bit argument clears the upper half of the mask, so cameras 33 to 64 are deselected.
    // selectedCamera keeps its value.
    cameraMask = m;
    return 0;
}

void TReplay::FlushCodecs()
{
    if (decoder != nullptr)
        decoder->FlushCodecs();
}

// ---- queries ----------------------------------------------------------------------

std::string TReplay::OpenFilePath() const
{
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    return reader != nullptr && reader->isOpen() ? reader->name : std::string();
}

int TReplay::CurrentEntryIndex() const
{
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    return reader != nullptr ? reader->currentEntry : -1;
}

uint32_t TReplay::CameraMaskOfFile() const
{
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    if (reader == nullptr || !reader->isOpen() || reader->section(sectionData) == nullptr)
        return 0;
    const auto& h = reader->dataHeader;
    uint32_t mask = 0;
    // Only these records of the header contribute, each with its first word, and a record is read
    // only when the header's count reaches it and it lies inside the array.
    for (int record : { 0, 1, 2, 3, 10, 11 })
        if ((int) h.maskCount >= record && record < partitionKindMaskCount)
            mask |= h.cameraMasks[record][0];
    return mask;
}

void TReplay::ListFilesInRange(int from, int to, std::vector<std::string>& list) const
{
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    list.clear();
    for (const auto& f : files)
    {
        if (f.unreadable)
            continue;
        // A file is listed when it overlaps the range, and touching ends count: for 100 to 200, a
        // file of 50 to 100 is listed. The files' order is kept.
        const bool startInside = f.start >= from && f.start <= to;
        const bool holdsFrom = f.start <= from && from <= f.end;
        const bool holdsTo = f.start <= to && to <= f.end;
        if (startInside || holdsFrom || holdsTo)
            list.push_back(f.path);
    }
}

// Fills one value per cell, so buffer must hold cells bytes. Modes 0 and 2 draw the whole range
// and also compute and store the zoom window. Any other mode draws the stored window and therefore
// needs an earlier call with 0 or 2.
void TReplay::GetGraph(uint8_t* buffer, int cells, int graphMode, int centre)
{
    if (buffer == nullptr || cells <= 0)
        return;
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    int from = 0, to = 0;
    if (graphMode == 0 || graphMode == 2)
    {
        from = overallStart;
        to = overallEnd;
        const int span = to - from;
        // From eight hours (28800 s) on, the window reaches an hour to each side of its centre. A
        // shorter range takes an eighth per side: 8000 s gives 1000 s, a window of a quarter of
        // the range.
        const int half = span >= 28800 ? 3600 : span / 8;
        zoomHalf = half;
        int zs = 0, ze = 0;
        if (centre != 0)
        {
            zs = centre - half;
            ze = centre + half;
            // A window that sticks out at one end is moved inside and keeps its width: for a range
            // from 0 to 8000 with half 1000, a centre of 500 gives 0 to 2000 rather than 0 to
            // 1500.
            if (zs < from)
            {
                zs = from;
                ze = std::min(from + 2 * half, to);
            }
            if (ze > to)
            {
                ze = to;
                zs = std::max(to - 2 * half, from);
            }
        }
        else
        {
            zs = from;
            ze = std::min(from + 2 * half, to);
            if (graphMode == 2)
            {
                zs = from;
                ze = to;
            }
        }
        zoomStart = zs;
        zoomEnd = ze;
    }
    else
    {
        from = zoomStart;
        to = zoomEnd;
    }
    const int span = to - from;
    const double perCell = (double) span / (double) cells;
    vcrDebugPrint("TReplay: Graph (%d %d) %d %f", from, to, span, perCell);

    const int half = zoomHalf;
    const bool zoomSet = zoomStart != 0 || zoomEnd != 0;
    int searchFrom = 0, previous = -1;
    for (int i = 0; i < cells; ++i)
    {
        const int t = from + (int) ((double) i * perCell);
        int found = -1;
        // The search resumes at the file found last, because times rise from cell to cell and the
        // files are sorted by start. Where files overlap, the earlier one in the list keeps the
        // cell while it covers the time.
        for (int f = searchFrom; f < (int) files.size(); ++f)
            if (! files[(size_t) f].unreadable && files[(size_t) f].start <= t && t <= files[(size_t) f].end)
            {
                found = f;
                break;
            }
        // True in the first cell of each file found, which lets the zoomed graph mark where a new
        // file begins. Mode 0 does not use it.
        const bool newFile = found >= 0 && found != previous;
        // A window as wide as the drawn range would mark every cell, so it is marked only when it
        // is narrower.
        const bool inZoom = zoomSet && t >= zoomStart && t <= zoomEnd && 2 * half < span;
        uint8_t v = graphEmpty;
        if (found < 0)
            v = (graphMode == 0 && inZoom) ? graphEmptyInZoom : graphEmpty;
        else
        {
            const int source = files[(size_t) found].source;
            if (graphMode == 0)
                v = inZoom ? graphInZoom : (source == 2 ? graphSource2 : graphSource1);
            else if (newFile)
                v = source == 2 ? graphZoomNewFile2 : graphZoomNewFile1;
            else
                v = source == 2 ? graphZoomSource2 : graphZoomSource1;
            searchFrom = found;
            previous = found;
        }
        buffer[i] = v;
    }
}

// ---- cursor -----------------------------------------------------------------------

int TReplay::stepEntry(int direction)
{
    // Moves the cursor by direction, over file borders if need be, and loads the entry fields; a
    // direction of 0 loads the present entry again. The caller holds cursorLock. A negative result
    // means that the fields still describe the entry before.
    if (reader == nullptr || !reader->isOpen())
        return replayErrNoFile;
    int index = reader->currentEntry + direction;
    if (index < 0)
    {
        const int r = openNeighbour(-1);
        if (r == replayErrOpen)
            return replayErrOpen;
        if (r == replayErrEnd)
        {
            // openNeighbour may have opened this file again, which leaves the index at -1. Setting
            // it to a border entry gives later steps a defined place to start from; the far end
            // below does the same.
            reader->currentEntry = 0;
            return replayErrEnd;
        }
        // The reader is on the previous file now, so this is that file's last entry.
        index = reader->entryCount() - 1;
    }
    else if (index >= reader->entryCount())
    {
        const int r = openNeighbour(+1);
        if (r == replayErrOpen)
            return replayErrOpen;
        if (r == replayErrEnd)
        {
            reader->currentEntry = std::max(0, reader->entryCount() - 1);
            return replayErrEnd;
        }
        index = 0;
    }
    const int count = reader->entryCount();
    if (count <= 0)
    {
        // An empty file: the next step in the same direction goes on to its neighbour.
        reader->currentEntry = direction < 0 ? 0 : -1;
        return partitionErrMissing;
    }
    index = std::clamp(index, 0, count - 1);
    reader->currentEntry = index;

    int cameraWord = 0, length = 0, seconds = 0, ms = 0, flags = 0;
    reader->ops->get(reader->entry(index), 0, &cameraWord, &length, &seconds, &ms, &flags, nullptr);
    // The low byte is the camera counted from 0, the next byte the view: 0x0203 is camera index 3
    // and view 2. Commands count cameras from 1, hence the +1 and -1 where the two meet.
    entryCamera = cameraWord & 0xFF;
    entryView = (cameraWord >> 8) & 0xFF;
    entryFlags = (uint32_t) flags;
    entryKind = vcrKindFromFlags((uint32_t) flags);

    // The first entry after loading has no predecessor and so no gap. An XML record at the head of
    // a file also gives no gap and leaves the cursor's time alone, so the next gap is measured
    // from the last entry before it.
    if (entrySeconds == 0)
    {
        step = 0;
        dueClock = 0;
        entrySeconds = seconds;
        entryMilliseconds = ms;
    }
    else if (index == 0 && entryKind == vcrKindXmlInfo)
        step = 0;
    else
    {
        // The recorded time since the previous entry: from 100 s 900 ms to 101 s 100 ms is 200. It
        // is negative when stepping backwards or into a file that overlaps the last one; the
        // callers deal with that.
        step = (int) (msOf(seconds, ms) - msOf(entrySeconds, entryMilliseconds));
        entrySeconds = seconds;
        entryMilliseconds = ms;
    }
    return 0;
}

int TReplay::readFrame()
{
    // Reads the current entry into frameBuffer, deciphers it if needed and adds a sequence header
    // where one is called for. Answers the length, or 0 when there is nothing to decode. The
    // caller holds cursorLock and has loaded the entry fields by a step.
    if (reader == nullptr || !reader->isOpen() || frameBuffer.empty())
        return 0;
    // Taken and cleared in one operation: a request made from another thread after this point is
    // kept for the next frame. The bits collected are stored in sequenceStates, so they outlast a
    // read that fails below.
    const uint64_t pending = pendingSequenceFlags.exchange(0);
    for (int c = 0; c < mp4CameraCount; ++c)
        if (pending & (1ull << c))
            sequenceStates.camera[c].waiting = true;

    uint8_t* buffer = frameBuffer.data();
    // The slack behind the largest record leaves room for an inserted sequence header.
    const size_t capacity = frameBuffer.size();
    int n = partition_read_entry(reader.get(), buffer, capacity - (size_t) replayFrameSlack);
    if (n <= 0)
        return 0;
    if ((size_t) n >= kavro::pictureHeaderSize && le32(buffer) == kavro::pictureHeaderMagic)
    {
        kavro::PictureHeader header;
        kavro::readPictureHeader({ buffer, (size_t) n }, header, false);
        // Computed in 64 bits, so a huge text length from the file cannot wrap around and pass the
        // test below.
        const uint64_t dataStart = kavro::pictureHeaderSize + (uint64_t) header.textLength;
        if (FrameIsEnciphered(header) && dataStart <= (uint64_t) n)
        {
            // The size in the header is not relied on beyond what was read: with 1000 bytes read,
            // data from 200 on and a stated size of 5000, 800 bytes are deciphered.
            const int payload = (int) std::min<uint64_t>(header.pictureSize, (uint64_t) n - dataStart);
            const int deciphered = DecryptFrame(header, buffer + dataStart, payload, nullptr);
            // The deciphered length can differ from the stored one, so the header in the buffer is
            // corrected for those who read the picture size from it later.
            putLe32(buffer + offsetof(kavro::PictureHeader, pictureSize), (uint32_t) deciphered);
        }
        if (entryKind == vcrKindVideoKey || entryKind == vcrKindVideoDelta)
        {
            const int cam = header.cameraNumber;
            if (cam >= 1 && cam <= replayCameraCount)
                lastWidth[cam - 1] = header.width;
            // The insertion may use the whole buffer, including the slack kept back from the read,
            // and n grows by what was inserted. A negative result drops the frame.
            const int inserted = mp4_insert_vol_header(sequenceStates, buffer, (size_t) n, capacity);
            if (inserted < 0)
                return 0;
            n += inserted;
        }
    }
    return n;
}

int TReplay::decode(int length, uint32_t due, int showMs, int layoutPlusOne)
{
    FrameDescriptor d;
    d.kind = entryKind;
    d.audioSelection = audioSelection;
    d.entryCamera = entryCamera;
    d.viewByte = entryView;
    d.dueClock = due;
    d.showMilliseconds = showMs;
    d.layoutPlusOne = layoutPlusOne;
    // Loaded once, so both halves handed on come from the same selection even if a command changes
    // the mask meanwhile.
    const uint64_t mask = cameraMask;
    d.cameraMaskLow = (uint32_t) mask;
    d.cameraMaskHigh = (uint32_t) (mask >> 32);
    if (!decodeFunction)
        return timeOffset;
    return decodeFunction(frameBuffer.data(), length, d);
}

bool TReplay::cameraSelected(int entryCam) const
{
    // The camera index counts from 0. The range test comes first because a shift by 64 or more is
    // undefined.
    return entryCam >= 0 && entryCam < 64 && (cameraMask.load() & (1ull << entryCam)) != 0;
}

int TReplay::Seek(int time, int milliseconds, int camera)
{
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    return seekLocked(time, milliseconds, camera);
}

int TReplay::scanFile(int64_t target, int camera)
{
    // Answers the entry of the open file nearest to target, or -1 when none qualifies. camera
    // counts from 1, with 0 for any. gotoLayout is set to the last layout read before the chosen
    // entry, so that the picture can be shown in the arrangement of its time.
    const int count = reader->entryCount();
    std::vector<uint8_t> scratch;
    int layoutRead = -1;
    int best = -1;
    int64_t bestAbs = 0;
    for (int i = 0; i < count; ++i)
    {
        int cameraWord = 0, length = 0, seconds = 0, ms = 0, flags = 0;
        reader->ops->get(reader->entry(i), 0, &cameraWord, &length, &seconds, &ms, &flags, nullptr);
        if (flags & 0x80)
        {
            scratch.assign(65536, 0);
            // The read works on the reader's current entry, so the index is moved for the read and
            // put back afterwards.
            const int saved = reader->currentEntry;
            reader->currentEntry = i;
            const int n = partition_read_entry(reader.get(), scratch.data(), scratch.size() - 1);
            reader->currentEntry = saved;
            if (n > 0)
            {
                const int layout = layoutOfRecord(scratch.data(), n);
                if (layout >= 0)
                    layoutRead = layout;
            }
        }
        const int cam = cameraWord & 0xFF;
        if (!(camera == 0 || camera == cam + 1) || ((uint32_t) flags & candidateExcluded) != 0)
            continue;
        const int64_t d = target - msOf(seconds, ms);
        const int64_t a = d < 0 ? -d : d;
        // The nearest entry wins. At equal distance a later entry takes over only if it still lies
        // before the target: for a target of 10000, entries at 9800 and 10200 leave the one at
        // 9800 chosen. A target of 0 takes the first candidate.
        if (target == 0 || best < 0 || a < bestAbs || (a == bestAbs && d > 0))
        {
            best = i;
            bestAbs = a;
            gotoLayout = layoutRead;
        }
        // Entries are taken to be in time order, so once a candidate lies past the target, those
        // after it can only be further away.
        if (d < 0)
            break;
    }
    return best;
}

int TReplay::seekLocked(int time, int milliseconds, int camera)
{
    gotoLayout = -1;
    int64_t target = msOf(time, milliseconds);
    int best = -1;
    const int previous = currentFile;
    bool holdingFile = false, failedToOpen = false;
    // The first file that holds the time and can be read, else the first after it; an
    // unreadable one is passed over as if it held nothing.
    for (int i = 0; i < (int) files.size() && ! holdingFile; ++i)
    {
        const auto& f = files[(size_t) i];
        if (f.unreadable || f.start > time || time > f.end)
            continue;
        // A file that fails to open has been marked unreadable by now, and the loop goes on to
        // another that holds the time.
        holdingFile = openFileAt(i) == 0;
        failedToOpen = failedToOpen || ! holdingFile;
    }
    if (holdingFile)
        best = scanFile(target, camera);
    else
    {
        for (int i = 0; i < (int) files.size() && best < 0; ++i)
        {
            if (files[(size_t) i].unreadable || files[(size_t) i].start < time)
                continue;
            if (openFileAt(i) != 0)
            {
                failedToOpen = true;
                continue;
            }
            // No file holds the time, so the target becomes the start of the next file. With files
            // of 100 to 200 and 300 to 400, a seek to 250 opens the second and looks for 300 s.
            target = msOf(files[(size_t) i].start, 0);
            best = scanFile(target, camera);
        }
    }
    if (best < 0)
    {
        // The reader stays on a file it can step through.
        if (! reader->isOpen())
            openFileAt(previous);
        return failedToOpen ? replayErrEnd : replayErrOpen;
    }

    reader->currentEntry = best;
    int cameraWord = 0, length = 0, seconds = 0, ms = 0, flags = 0;
    reader->ops->get(reader->entry(best), 0, &cameraWord, &length, &seconds, &ms, &flags, nullptr);
    entryCamera = cameraWord & 0xFF;
    entryView = (cameraWord >> 8) & 0xFF;
    entryFlags = (uint32_t) flags;
    entryKind = vcrKindFromFlags((uint32_t) flags);
    entrySeconds = seconds;
    entryMilliseconds = ms;
    // A jump is not a gap to be waited out; the next step is measured from this entry.
    step = 0;
    return 0;
}

// ---- the thread -------------------------------------------------------------------

void TReplay::Execute()
{
    vcrDebugPrint("TReplay: Execute");
    // The buffer exists only while the thread runs. readFrame answers 0 when it is empty.
    frameBuffer.assign((size_t) replayFrameBufferBytes, 0);
    std::fill(std::begin(seenUntil), std::end(seenUntil), 0u);
    for (;;)
    {
        // Each pass makes one step of the mode in force at that moment, so a command takes effect
        // between two entries.
        waitForWake();
        if (terminateRequest)
            break;
        const uint32_t now = vcrNowMs();
        const int cam = entryCamera;
        // Marks the camera of the latest entry as active for three seconds. Times are compared
        // through vcrClockDiff because a 32-bit millisecond clock wraps; a zero in seenUntil means
        // that the camera has not been seen.
        if (cam >= 0 && cam < replayCameraCount)
            seenUntil[cam] = now + 3000;
        uint32_t active = 0;
        for (int c = 0; c < replayCameraCount; ++c)
            if (seenUntil[c] != 0 && vcrClockDiff(seenUntil[c], now) > 0)
                active |= 1u << c;
        activeCameras = active;

        switch ((int) mode)
        {
            case replayStop0:
            case replayStop:
                vcrDebugPrint("TReplay: Stop");
                report(0, "Replay : Stop");
                break;
            case replayPlay: runPlay(); break;
            case replayReverse: runReverse(); break;
            case replayPause: vcrDebugPrint("TReplay: Pause"); break;
            case replayRewind: runWind(false); break;
            case replayFastForward: runWind(true); break;
            case replayFrameReview: runFrameReview(); break;
            case replayFrameAdvance: runFrameAdvance(); break;
            case replayFrameGoto: runFrameGoto(); break;
            case replayGotoShown: runGoto(true); break;
            case replayGotoRecording: runGoto(false); break;
            default: break;
        }
    }
    frameBuffer.clear();
    frameBuffer.shrink_to_fit();
}

// Play, reverse and the wind modes step through files without waiting: a file that cannot be
// opened would be tried again at once, for ever. They pause and report as the frame steps do.
// An empty file is no error: the next step goes on to its neighbour.
bool TReplay::pauseOnStepError(int stepResult)
{
    // Only these two results would repeat at once and without end. For others, such as an empty
    // file, the answer is false and the caller wakes the thread for the next step.
    if (stepResult != replayErrOpen && stepResult != replayErrNoFile)
        return false;
    vcrDebugPrint("TReplay: the next file cannot be opened");
    mode = replayPause;
    report(1, "Replay : Error");
    return true;
}

void TReplay::runPlay()
{
    int n = 0;
    {
        // The lock covers the step and the read but not the decoding. Decoding can wait until the
        // picture is due, and seeks and queries from other threads would be held up for that time.
        std::lock_guard<std::recursive_mutex> l(cursorLock);
        const int r = stepEntry(+1);
        if (r == replayErrEnd)
        {
            vcrDebugPrint("TReplay: Stop");
            mode = replayStop;
            report(0, "Replay : Stop");
            return;
        }
        if (r < 0)
        {
            if (! pauseOnStepError(r))
                wake();
            return;
        }
        const uint32_t now = vcrNowMs();
        if (dueClock == 0)
        {
            dueClock = now;
            step = 0;
        }
        int s = step;
        // Gaps up to 5 s are kept in real time: 3000 ms are waited, while 6000 ms or a step back
        // in time count as none, so unrecorded stretches are skipped.
        if (s > resyncLimitMs || s < 0)
            s = 0;
        dueClock = dueClock + (uint32_t) s;
        const bool recording = recordingQuery && recordingQuery();
        // While capturing or recording, the due clock may run ahead of the present and is left
        // alone. Otherwise a lead over 5 s, say 7000 ms, is dropped and the entry is due now.
        if (!capturing && !recording)
        {
            const int32_t ahead = vcrClockDiff(dueClock, now);
            if (ahead > resyncLimitMs)
            {
                vcrDebugPrint("TReplay: time adjust required %d", ahead);
                dueClock = now;
            }
        }
        n = readFrame();
    }
    // An entry that yields no data is passed over at once.
    if (n <= 0)
    {
        wake();
        return;
    }
    if (capturing)
    {
        // The end is judged by recorded time, not by the wall clock: a start of 1000 and a
        // duration of 60 end the capture at the first entry from 1060 on, which is no longer
        // written.
        if (entrySeconds - captureStart >= captureDuration || captureStopRequested)
            StopCaptureToFile();
        else
            CaptureFrame(n);
        // Audio is not passed to the decoder on this path.
        if (entryKind == vcrKindAudio)
        {
            wake();
            return;
        }
    }
    // The offset answered for an audio entry is not taken over; timeOffset follows the other kinds
    // only.
    const int off = decode(n, dueClock, 0, 0);
    if (entryKind != vcrKindAudio)
        timeOffset = off;
    wake();
}

void TReplay::runReverse()
{
    int n = 0;
    {
        std::lock_guard<std::recursive_mutex> l(cursorLock);
        const int r = stepEntry(-1);
        if (r == replayErrEnd)
        {
            vcrDebugPrint("TReplay: Stop");
            mode = replayStop;
            report(0, "Replay : Stop");
            return;
        }
        if (r < 0)
        {
            if (! pauseOnStepError(r))
                wake();
            return;
        }
        const uint32_t now = vcrNowMs();
        if (dueClock == 0)
        {
            dueClock = now;
            step = 0;
        }
        // Backwards the recorded gap is normally negative, so an entry stepped over adds a fixed
        // 500 ms to the due clock instead, whether it is shown or not. The check below keeps the
        // sum from running more than 5 s ahead.
        int s = step;
        if (s < 0 || s > resyncLimitMs)
            s = 500;
        dueClock = dueClock + (uint32_t) s;
        if (vcrClockDiff(dueClock, now) > resyncLimitMs)
            dueClock = now;
        // Only pictures that decode by themselves are read; a delta picture would need those
        // before it, which come later in this direction. For other kinds n stays 0 and the thread
        // steps on.
        if (entryKind == vcrKindPicture || entryKind == vcrKindVideoKey)
            n = readFrame();
    }
    if (n > 0)
        timeOffset = decode(n, dueClock, 0, 0);
    wake();
}

void TReplay::runWind(bool forward)
{
    if (windShownClear.exchange(false))
        std::fill(std::begin(windShown), std::end(windShown), 0);
    int n = 0;
    {
        std::lock_guard<std::recursive_mutex> l(cursorLock);
        const int r = stepEntry(forward ? +1 : -1);
        if (r == replayErrEnd)
        {
            vcrDebugPrint("TReplay: Stop");
            mode = replayStop;
            report(0, "Replay : Stop");
            return;
        }
        if (r < 0)
        {
            if (! pauseOnStepError(r))
                wake();
            return;
        }
        const int64_t t = (int64_t) entrySeconds * 1000 + entryMilliseconds;
        const int64_t s = forward ? 1000 : -1000;
        const uint32_t now = vcrNowMs();
        if (dueClock == 0 || restart)
        {
            restart = false;
            dueClock = now;
            // The next whole second of recorded time at which the due clock moves on, counted in
            // the direction of the wind.
            windTarget = t + s;
        }
        const int c = entryCamera;
        bool show = false;
        if (c >= 0 && c < replayCameraCount)
        {
            int64_t& shown = windShown[c];
            // windShown holds the time from which this camera may show its next picture, and 0
            // until its first entry. Winding forward, a picture at 20000 ms blocks the camera
            // until an entry at 21000 or later; in rewind, until one at 19000 or earlier.
            const bool reached = forward ? t >= shown : t <= shown;
            if (shown == 0)
            {
                shown = t + s;
                show = true;
            }
            else if (reached && (entryKind == vcrKindVideoKey || entryKind == vcrKindPicture))
            {
                shown = t + s;
                show = true;
            }
        }
        if (!show)
        {
            const bool reachedTarget = forward ? t >= windTarget : t <= windTarget;
            if (reachedTarget)
            {
                windTarget = t + s;
                // A recorded second lasts 1000 / speed milliseconds on screen: at speed 4 the
                // clock moves by 250. A gap of many seconds counts as one, because the target is
                // set anew from the present entry.
                dueClock = dueClock + (uint32_t) (1000 / std::max(1, (int) speed));
            }
            wake();
            return;
        }
        if (entryKind == vcrKindPicture || entryKind == vcrKindVideoKey)
        {
            // The entries between two shown pictures were skipped, so the camera's stream starts
            // afresh. The flag has to be set before readFrame, which collects it.
            setSequenceFlag(c + 1);
            n = readFrame();
        }
    }
    if (n > 0)
        timeOffset = decode(n, dueClock, 0, 0);
    wake();
}

void TReplay::runFrameReview()
{
    int n = 0;
    {
        std::lock_guard<std::recursive_mutex> l(cursorLock);
        // Here any failed step ends the search, the end of the files and an empty file included,
        // and the replay pauses with an error.
        if (stepEntry(-1) < 0)
        {
            mode = replayPause;
            report(1, "Replay : Error");
            return;
        }
        n = readFrame();
    }
    if (n <= 0)
    {
        wake();
        return;
    }
    // Goes back until a picture of a selected camera that decodes by itself. Other entries leave
    // the mode unchanged, so the wake below leads to another step back; switching to pause without
    // a wake ends the search.
    if ((entryKind == vcrKindPicture || entryKind == vcrKindVideoKey) && cameraSelected(entryCamera))
    {
        timeOffset = decode(n, vcrNowMs(), 1, 0);
        mode = replayPause;
        report(0, "Replay : Ok");
        return;
    }
    wake();
}

void TReplay::runFrameAdvance()
{
    int n = 0;
    {
        std::lock_guard<std::recursive_mutex> l(cursorLock);
        if (stepEntry(+1) < 0)
        {
            mode = replayPause;
            report(1, "Replay : Error");
            return;
        }
        n = readFrame();
    }
    if (n <= 0)
    {
        wake();
        return;
    }
    const int k = entryKind;
    // Forward, delta pictures count as well, so one call moves on by a single picture of the
    // selected cameras.
    if ((k == vcrKindPicture || k == vcrKindVideoKey || k == vcrKindVideoDelta) && cameraSelected(entryCamera))
    {
        timeOffset = decode(n, vcrNowMs(), 1, 0);
        mode = replayPause;
        report(0, "Replay : Ok");
        return;
    }
    // A layout change on the way is applied, so the picture found next appears in the arrangement
    // that belongs to it.
    if (k == vcrKindLayout)
        timeOffset = decode(n, vcrNowMs(), 1, 0);
    wake();
}

void TReplay::runFrameGoto()
{
    int n = 0;
    {
        std::lock_guard<std::recursive_mutex> l(cursorLock);
        // The step is 0 at first, to try the entry under the cursor, and 1 once that entry has
        // turned out not to be a selected picture.
        if (stepEntry(frameGotoProgress) < 0)
        {
            mode = replayPause;
            report(1, "Replay : Error");
            return;
        }
        n = readFrame();
    }
    if (n <= 0)
    {
        // Re-reading an entry that yields nothing would never end: move on.
        frameGotoProgress = 1;
        wake();
        return;
    }
    const int k = entryKind;
    const bool picture = k == vcrKindPicture || k == vcrKindVideoKey || k == vcrKindVideoDelta;
    if (picture && cameraSelected(entryCamera))
    {
        // Passed as index plus one, so that 0 can mean no layout: "Single" is index 0 and goes out
        // as 1.
        const int layout = gotoLayout >= 0 ? gotoLayout + 1 : 0;
        timeOffset = decode(n, vcrNowMs(), 0, layout);
        mode = replayPause;
        report(0, "Replay : Ok");
        wake();
        return;
    }
    frameGotoProgress = 1;
    if (k == vcrKindLayout)
        timeOffset = decode(n, vcrNowMs(), 0, 0);
    wake();
}

void TReplay::runGoto(bool shown)
{
    dueClock = 0;
    setAllSequenceFlags();
    // A shown time contains the UTC offset, which is taken off to get the recorded time; a time
    // given in the recording's own terms is used as it stands.
    const int target = shown ? gotoTime - timeOffset : (int) gotoTime;
    if (Seek(target, 0, 0) != 0)
    {
        mode = replayStop;
        report(0, "Replay : Stop");
        return;
    }
    // Without the play request nothing wakes the thread again: the cursor rests on the entry found
    // and no picture is decoded.
    if (gotoThenPlay)
        Play(false);
    report(0, "Replay : Ok");
}

// ---- full-rate capture ------------------------------------------------------------

int TReplay::StartCaptureToFile(const std::string& path, int start, int duration)
{
    // Only prepares the capture. The file is opened by CaptureFrame at the first decoded picture,
    // because its width and height are not known earlier.
    std::lock_guard<std::mutex> l(captureLock);
    captureStart = start;
    captureDuration = duration;
    if (capture == nullptr)
    {
        capture = std::make_unique<TReplayCapture>();
        vcrDebugPrint("TReplay: StartCaptureToFile %s", path.c_str());
    }
    capturePath = path;
    captureStopRequested = false;
    // Set last: runPlay tests it without captureLock and then reads the start and duration, which
    // must be in place by then.
    capturing = true;
    return 1;
}

// Has no effect on a file when no capture exists, so the destructor can call it in every case. The
// answer is 1 even if closing failed; the reason is kept for TakeCaptureFailure.
int TReplay::StopCaptureToFile()
{
    std::lock_guard<std::mutex> l(captureLock);
    captureStart = 0;
    captureDuration = 0;
    capturing = false;
    captureStopRequested = false;
    if (capture != nullptr)
    {
        if (const auto error = capture->close(); ! error.empty())
        {
            vcrDebugPrint("TReplay: the capture %s is not whole: %s", capturePath.c_str(), error.c_str());
            captureFailure = error;
        }
        vcrDebugPrint("TReplay: StopCaptureToFile");
        capture.reset();
    }
    return 1;
}

std::string TReplay::TakeCaptureFailure()
{
    std::lock_guard<std::mutex> l(captureLock);
    return std::exchange(captureFailure, {});
}

void TReplay::CaptureFrame(int length)
{
    // Taken before cursorLock, which measureCaptureRate needs further down. Code that holds
    // cursorLock must therefore not ask for captureLock, or two threads could block each other.
    std::lock_guard<std::mutex> l(captureLock);
    // A stop from another thread may have removed the capture since runPlay tested the flag.
    if (capture == nullptr)
        return;
    const int k = entryKind;
    const int cam = entryCamera;
    bool skip = false;
    if (k == vcrKindAudio)
    {
        const int sel = audioSelection;
        if (sel == vcrAudioNone || sel == vcrAudioShownCamera)
            skip = true;
        else if (sel == vcrAudioBoth)
            skip = false;
        else
            skip = (cam % 32) != sel - 1;
    }
    else
        skip = !cameraSelected(cam);
    if (skip)
        return;
    // Audio is not written into the capture file; only pictures are decoded.
    if (k != vcrKindPicture && k != vcrKindVideoKey && k != vcrKindVideoDelta)
        return;
    if (!capture->decodeFrame(frameBuffer.data(), length, k))
        return;
    const int w = capture->pictureWidth();
    int h = capture->pictureHeight();
    // A picture wider than 1.8 times its height is taken to have half its lines: 704 by 240
    // becomes 704 by 480, while 1920 by 1080, at about 1.78, stays. The test for a height above 0
    // protects the division.
    if (h > 0 && (double) w / (double) h > 1.8)
        h *= 2;
    if (!capture->isOpen())
    {
        // The rate has to be known when the file is opened, so it is measured once, at the first
        // picture.
        const int pps = measureCaptureRate();
        vcrDebugPrint("TReplay: StartCaptureToFile pps %d", pps);
        if (!capture->open(capturePath, w, h, pps))
        {
            // Nothing can record: the capture ends and says why, instead of trying at every frame.
            captureFailure = "the file cannot be made";
            capturing = false;
            capture.reset();
            return;
        }
    }
    // Pictures carry their recorded time, so the speed at which the replay runs does not alter the
    // timing.
    capture->writePicture(msOf(entrySeconds, entryMilliseconds));
    if (const auto error = capture->writeError(); ! error.empty())
    {
        // A full disc: the recording ends here.
        vcrDebugPrint("TReplay: the capture %s could not be written: %s", capturePath.c_str(), error.c_str());
        capture->close();
        capture.reset();
        captureFailure = error;
        capturing = false;
    }
}

int TReplay::measureCaptureRate()
{
    std::lock_guard<std::recursive_mutex> l(cursorLock);
    // The measurement moves the same cursor that play uses, so file and entry are noted here and
    // put back at the end; otherwise play would go on from the last file counted.
    const int savedFile = currentFile;
    const int savedEntry = reader->currentEntry;
    const int start = captureStart, duration = captureDuration;
    const int wanted = selectedCamera;
    int count = 0, first = 0, latest = 0;
    for (int f = std::max(0, currentFile); f < (int) files.size(); ++f)
    {
        const auto& e = files[(size_t) f];
        // Leaves out files that start after the captured period. Files before the present one are
        // not looked at.
        if (!(e.start <= start || (e.start >= start && e.start <= start + duration)))
            continue;
        if (openFileAt(f) != 0)
            continue;
        for (int i = 0; i < reader->entryCount(); ++i)
        {
            int cameraWord = 0, seconds = 0, flags = 0;
            reader->ops->get(reader->entry(i), 0, &cameraWord, nullptr, &seconds, nullptr, &flags, nullptr);
            const int k = vcrKindFromFlags((uint32_t) flags);
            if ((cameraWord & 0xFF) + 1 != wanted || k == vcrKindAudio)
                continue;
            if (count == 0)
                first = seconds;
            latest = seconds;
            ++count;
        }
    }
    openFileAt(savedFile);
    // After the reopening, which resets the entry index to -1.
    reader->currentEntry = savedEntry;
    // All counted pictures within one second: the count itself is the best rate known.
    const int seconds = latest - first;
    // 300 entries from second 1000 to second 1020 give 300 / 20 = 15. The limits turn a count of 0
    // into 1 and cap the rate at 60.
    const int rate = seconds > 0 ? count / seconds : count;
    return std::clamp(rate, 1, 60);
}

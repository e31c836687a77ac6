#pragma once
// TReplay: the replay engine. A worker thread walks the index entries of a list of
// partition files in the commanded direction and hands each frame to be shown to
// TDecode::DecodeFrame, which paces it.
//
// Threads:
// - user-interface thread: construction, loads (LoadParFile, LoadParFiles, the master
//   index readers), commands (Play ... SelectSeq), GotoFile, FrameGotoCamera, queries,
//   GetGraph, ListFilesInRange, capture start and stop. Loads and seeks share the reader
//   with the running thread: the caller stops the engine (Stop) before loading.
// - the engine's own thread: Execute, the steps, frame reads, the decode path.
// Commands write single atomic fields and set the wake event.

#include "FrameDescriptor.h"
#include "PartitionFile.h"
#include "Mpeg4Header.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TDecode;
class TReplayCapture;

constexpr int replayFrameBufferBytes = 1048576;
constexpr int replayCameraCount = 32;

enum ReplayMode : int32_t
{
    replayStop0 = 0,
    replayStop = 1,
    replayPlay = 2,
    replayReverse = 3,
    replayPause = 4,
    replayRewind = 5,
    replayFastForward = 6,
    replayFrameReview = 7,
    replayFrameAdvance = 8,
    replayFrameGoto = 9,
    replayGotoShown = 10,
    replayGotoRecording = 11,
};

// Step and seek results.
constexpr int replayErrNoFile = -1;
constexpr int replayErrOpen = -3;    // step: a file could not be opened; seek: nothing qualifies
constexpr int replayErrEnd = -7;     // step: start or end of recordings; seek: open failure

struct ReplayFileEntry528
{
    std::string path;   // at most 511 characters kept
    int32_t start = 0;
    int32_t end = 0;
    int32_t source = 1;
    int32_t masterIndexPosition = 0;
    bool unreadable = false;   // found so when it was to be opened: passed over from then on
};

// Graph cell values.
enum ReplayGraphCell : uint8_t
{
    graphEmpty = 0,
    graphSource1 = 1,
    graphSource2 = 2,
    graphInZoom = 3,
    graphEmptyInZoom = 4,
    graphZoomSource1 = 6,
    graphZoomSource2 = 7,
    graphZoomNewFile1 = 8,
    graphZoomNewFile2 = 9,
};

// "%x" text of a 64-bit camera mask: leading blanks skipped, at most 16 digits.
uint64_t ParseCameraMask(const char* text);

class TReplay
{
public:
    using StatusCallback = std::function<void(int code, const std::string& text)>;
    // The decode path; TDecode::DecodeFrame unless a test puts another one in.
    using DecodeFunction = std::function<int(const uint8_t* frame, int length, const FrameDescriptor&)>;

    TReplay(TDecode* decoder, bool suspended);
    ~TReplay();
    TReplay(const TReplay&) = delete;
    TReplay& operator=(const TReplay&) = delete;

    void Terminate();
    // Starts a thread created suspended.
    void Resume();

    // Loads: 1 on success, 0 when no file can be opened. A file that is no partition the reader
    // can take (empty, cut short, another kind of file) is left out; one found unreadable only
    // when it is to be played is passed over. Both are named by TakeUnreadableFiles.
    int LoadParFile(const std::string& path);
    int LoadParFiles(const std::vector<std::string>& paths);
    // Recorder drive master index ("vidctrl.dat"); 1 when at least one file was added.
    int AppendMasterIndex(const std::string& path);
    int ImportMasterIndex(const std::string& path);
    void SortByTime();
    void ComputeRange();

    // Commands.
    void Play(bool reverse);
    void Stop();
    void Pause();
    void Rewind(int speed);
    void FastForward(int speed);
    void FrameReview();
    void FrameAdvance();
    void FrameGoto();
    void Goto(int time, bool thenPlay);
    int GotoFile(int shownTime);
    int FrameGotoCamera(int camera);
    int SelectCamera(int camera);
    int SelectSeq(uint32_t mask);
    void SetAudioSelection(int value) { audioSelection = value; }
    void FlushCodecs();

    // Queries.
    int OverallStart() const { return overallStart; }
    int OverallEnd() const { return overallEnd; }
    int CurrentTime() const { return entrySeconds; }
    int TimeOffset() const { return timeOffset; }
    uint32_t ActiveCameras() const { return activeCameras; }
    int Mode() const { return mode; }
    int ZoomStart() const { return zoomStart; }
    int ZoomEnd() const { return zoomEnd; }
    int ZoomHalfWidth() const { return zoomHalf; }
    bool IsCapturing() const { return capturing; }
    std::string OpenFilePath() const;
    uint32_t CameraMaskOfFile() const;
    void ListFilesInRange(int from, int to, std::vector<std::string>& list) const;
    void GetGraph(uint8_t* buffer, int cells, int mode, int centre);
    int AudioSelection() const { return audioSelection; }
    int SelectedCamera() const { return selectedCamera; }
    uint64_t CameraMask() const { return cameraMask; }
    int FileCount() const { return (int) files.size(); }
    const ReplayFileEntry528& File(int i) const { return files[(size_t) i]; }
    int CurrentFileIndex() const { return currentFile; }
    int CurrentEntryIndex() const;

    // Full-rate capture of the selected camera into a video file.
    int StartCaptureToFile(const std::string& path, int start, int duration);
    void RequestStopCapture() { captureStopRequested = true; }
    int StopCaptureToFile();
    // Why the last capture could not be written (its file could not be made, or not whole), once.
    std::string TakeCaptureFailure();
    // The files found unreadable since the last call, each as "path: why".
    std::vector<std::string> TakeUnreadableFiles();

    void SetStatusCallback(StatusCallback callback);
    // The display's recording state (IsRecording), consulted by play's clock adjustment.
    void SetRecordingQuery(std::function<bool()> query);
    void SetDecodeFunction(DecodeFunction f);

    // One seek on the caller's thread: 0, replayErrOpen (nothing qualifies) or replayErrEnd.
    int Seek(int time, int milliseconds, int camera);

private:
    void Execute();
    void waitForWake();
    void wake();
    void report(int code, const char* text);
    int stepEntry(int direction);
    int openFileAt(int index);
    int openFirstReadable();
    // Opens the next readable file from the current one in the direction: 0, or replayErrEnd
    // with the reader back on the current file when none is left, replayErrOpen when that
    // cannot be opened again either.
    int openNeighbour(int direction);
    void noteUnreadable(const std::string& path, const std::string& why);
    void computeOverallRange();
    int readFrame();
    int decode(int length, uint32_t due, int showMs, int layoutPlusOne);
    void setAllSequenceFlags();
    bool cameraSelected(int entryCam) const;
    void setSequenceFlag(int camera);
    int seekLocked(int time, int milliseconds, int camera);
    int scanFile(int64_t target, int camera);
    void resetCursorTimes();
    int loadList(const std::vector<std::string>& paths, bool sort);
    int readMasterIndex(const std::string& path, bool append);
    bool pauseOnStepError(int stepResult);
    void runPlay();
    void runReverse();
    void runWind(bool forward);
    void runFrameReview();
    void runFrameAdvance();
    void runFrameGoto();
    void runGoto(bool shown);
    void CaptureFrame(int length);
    int measureCaptureRate();

    TDecode* decoder = nullptr;
    DecodeFunction decodeFunction;
    std::function<bool()> recordingQuery;
    StatusCallback statusCallback;
    std::mutex callbackLock;

    // Cursor.
    std::atomic<int> overallStart { 0 }, overallEnd { 0 };
    std::unique_ptr<PartitionFile, void (*)(PartitionFile*)> reader;
    std::vector<ReplayFileEntry528> files;
    int currentFile = 0;
    uint16_t lastWidth[replayCameraCount] = {};
    Mp4CameraStates sequenceStates;
    std::atomic<uint64_t> pendingSequenceFlags { 0 };   // cameras whose next key frame gets a header
    mutable std::recursive_mutex cursorLock;             // reader and file list: steps vs. loads and seeks
    std::atomic<int> entryKind { 0 };
    std::atomic<int> entryCamera { 0 };
    std::atomic<int> entryView { 0 };
    std::atomic<uint32_t> entryFlags { 0 };
    std::atomic<int> timeOffset { 0 };
    std::atomic<int> entrySeconds { 0 };
    std::atomic<int> entryMilliseconds { 0 };
    int step = 0;
    std::atomic<bool> restart { false };
    std::atomic<uint32_t> dueClock { 0 };
    int64_t windTarget = 0;
    std::atomic<int> gotoLayout { -1 };

    // Engine state.
    std::atomic<int> mode { replayStop };
    std::mutex wakeLock;
    std::condition_variable wakeEvent;
    bool wakeSet = false;
    std::atomic<bool> terminateRequest { false };
    std::atomic<uint32_t> activeCameras { 0 };
    uint32_t seenUntil[replayCameraCount] = {};
    int64_t windShown[replayCameraCount] = {};
    std::atomic<bool> windShownClear { false };
    std::atomic<uint64_t> cameraMask { 0 };
    std::atomic<int> speed { 1 };
    std::atomic<int> audioSelection { 0 };
    std::atomic<int> frameGotoProgress { 0 };
    std::atomic<int> gotoTime { 0 };
    std::atomic<bool> gotoThenPlay { false };
    std::atomic<bool> capturing { false }, captureStopRequested { false };
    std::atomic<int> captureStart { 0 }, captureDuration { 0 };
    std::atomic<int> zoomStart { 0 }, zoomEnd { 0 }, zoomHalf { 3600 };
    std::vector<std::string> unreadableFiles;   // under cursorLock, until taken
    std::mutex captureLock;   // the capture object: started and stopped by either thread
    std::unique_ptr<TReplayCapture> capture;
    std::string capturePath;
    std::string captureFailure;   // under captureLock
    std::atomic<int> selectedCamera { 0 };
    std::vector<uint8_t> frameBuffer;
    std::thread thread;
    bool started = false;
};

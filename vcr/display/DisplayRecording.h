#pragma once
// Recording of the composed display into a video file at 5 frames a second: an AVI with an
// MPEG-4 Part 2 stream tagged "XVID", or a WMV (ASF container, Windows Media video). The
// render thread hands every composed frame to step(); the class decides which frames are
// written, with which presentation time, and when the recording ends by itself.
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vcrdisplay
{
constexpr int recordingFrameRate = 5;
constexpr int recordingFramePeriodMs = 1000 / recordingFrameRate;
constexpr int recordingKindWmv = 0;   // any other kind is AVI
constexpr int64_t wmvBitRate = 1799000;
constexpr int wmvKeyFrameSpacingFrames = 6 * recordingFrameRate;   // 6 s between key frames

// 32-bit pixels, blue in the lowest byte, rows top to bottom `stride` bytes apart.
struct FrameView
{
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0;
};

// One encoded video file. Frames are converted from 32-bit BGRX to the encoder's format.
class VideoFileWriter
{
public:
    enum class Container
    {
        avi,
        wmv
    };

    VideoFileWriter();
    ~VideoFileWriter();

    // Width and height must be even and positive. False (with a log line) when the file or
    // the encoder cannot be set up; nothing is left open then.
    bool open(const juce::String& file, Container container, int width, int height);
    // pts counts frame periods of 1/5 s and must grow. False when encoding or writing fails.
    bool writeFrame(const FrameView& frame, int64_t pts);
    // Flushes the encoder and finishes the file.
    void close();
    // The first write of the file that failed, or the file found shorter than written when it
    // was closed (a full disc); empty for a whole file.
    juce::String writeError() const;
    bool isOpen() const { return context != nullptr; }
    int width() const { return frameWidth; }
    int height() const { return frameHeight; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    void* context = nullptr;
    int frameWidth = 0, frameHeight = 0;

    JUCE_DECLARE_NON_COPYABLE(VideoFileWriter)
};

class DisplayRecording
{
public:
    DisplayRecording();
    ~DisplayRecording();

    // The kind of the next recording: a kind chosen while one runs waits for the next start,
    // and the running one ends as it began.
    void setRecordingKind(int kind);
    // The kind of the running recording, or of the next one while none runs.
    int recordingKind() const { return kind; }

    // start is a frame time in UTC seconds, length in seconds. The frame size is the
    // surface's, rounded down to even. Answers 1 started, 0 not started.
    int startRecording(const juce::String& file, int64_t start, int length, int surfaceWidth, int surfaceHeight);
    // The file closes at the next write step.
    int stopRecording();
    bool isRecording() const { return aviRunning.load() || wmvRunning.load(); }

    // After each composed frame, with the frame, the display's frame time (UTC seconds) and
    // the millisecond clock.
    void step(const FrameView& frame, int64_t frameTime, uint32_t nowMs);

    // Ends a running recording of either kind (the render thread's destruction).
    void closeAll();

    int aviFrameIndex() const { return frameIndex; }
    // Why the last recording that ended is no whole file, once (empty when it is); any thread.
    juce::String takeFailure();
    int wmvFramesWritten() const { return frameCounter; }

private:
    bool saveToAvi(const juce::String& file, int width, int height);
    bool startWmv(const juce::String& file, int width, int height);
    bool writeAviFrame(const FrameView& frame, uint32_t nowMs);
    bool writeWmvFrame(const FrameView& frame);
    void closeAvi();
    void releaseMemory();
    void noteWriterEnd();
    juce::String failure;   // under writerLock

    std::mutex writerLock;   // start, writes and close come from two threads
    VideoFileWriter writer;
    int kind = 1;         // of the running recording; both kinds are used on the UI thread only
    int chosenKind = 1;   // for the next start
    int64_t start = 0;
    int length = 0;
    int recordWidth = 0, recordHeight = 0;

    std::atomic<bool> aviRunning { false }, aviStopRequest { false };
    int frameIndex = 0;
    int lastWrittenIndex = -1;
    uint32_t firstFrameTime = 0;
    bool firstFrameWritten = false;

    std::atomic<bool> wmvRunning { false }, wmvStopRequest { false };
    int64_t sampleTimeMs = 0;
    int frameCounter = 0;

    bool deadlinesStarted = false;
    uint32_t writeDeadline = 0, secondDeadline = 0;
    int writtenThisSecond = 0;

    JUCE_DECLARE_NON_COPYABLE(DisplayRecording)
};
}

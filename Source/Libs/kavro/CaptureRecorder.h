#pragma once
// Recording of a view: the renderer queues each drawn frame (and the view queues its device
// audio) and the "CaptureThreadObject" thread writes them through a CaptureObject. At most
// three video frames wait; a slow encoder makes the renderer drop frames, never wait.
#include "CaptureRecorderFile.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct CaptureItem
{
    enum Kind
    {
        videoFrame = 0,
        audioBlock = 1
    };
    int kind = videoFrame;
    std::unique_ptr<uint8_t[]> pixels;   // BGRA, rows bottom-up, PaddedRows::readSlack after them
    int width = 0, height = 0;
    AudioBlockHeader header {};
    std::unique_ptr<uint8_t[]> data;
    unsigned length = 0;
    int listenMode = 0;
    uint32_t time = 0;   // monotonic ms when queued
};

class CaptureFrameQueue
{
public:
    static constexpr int waitSliceMs = 50;

    void push(std::unique_ptr<CaptureItem> item);
    // 1 with the oldest item; -1 once the queue is closed (waiting in 50 ms slices meanwhile).
    int pop(std::unique_ptr<CaptureItem>& item);
    void close();
    int videoCount() const;
    int count() const;

private:
    mutable std::mutex lock;
    std::condition_variable event;
    std::deque<std::unique_ptr<CaptureItem>> items;
    int videoItems = 0;
    bool stopped = false;
};

class CaptureThreadObject : public juce::Thread
{
public:
    static constexpr int maxWaitingFrames = 3;

    CaptureThreadObject();
    ~CaptureThreadObject() override;

    bool startRecording(const juce::String& file, int width, int height, bool audio, int fps);
    // Why the last start failed.
    juce::String getStartError() const;
    // The first write of the recording that failed; empty while it is written whole.
    juce::String getWriteError() const;
    // Takes the pixels (as CaptureObject::writeVideoFrame reads them) when the frame is queued; a
    // refused frame's pixels stay with the caller.
    bool queueVideoFrame(std::unique_ptr<uint8_t[]>& pixels, int width, int height);
    bool queueAudio(const AudioBlockHeader& header, const uint8_t* bytes, unsigned length, int listenMode);
    void stopRecording();

    void setAudioEnabled(bool on) { audioEnabled = on; }
    int waitingFrames() const { return queue->videoCount(); }
    int packetsWritten() const { return packets.load(); }
    // Waits (up to the time given) until the thread has taken every queued item.
    bool waitUntilIdle(int timeoutMs) const;

private:
    void run() override;

    std::unique_ptr<CaptureFrameQueue> queue;
    std::unique_ptr<CaptureObject> capture;
    juce::CriticalSection recordingLock;
    std::atomic<bool> stopped { false };
    std::atomic<bool> audioEnabled { false };
    std::atomic<int> packets { 0 };
    std::atomic<int> outstanding { 0 };   // queued or being written

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CaptureThreadObject)
};

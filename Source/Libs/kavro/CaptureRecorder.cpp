/*
 * Moves recorded frames and audio blocks from the calling threads to one writer thread.
 * queueVideoFrame and queueAudio wrap their data in a CaptureItem and push it; run pops the items
 * in order and passes them to the CaptureObject. recordingLock keeps starting, stopping and
 * writing apart, while the queue has its own lock, so queueing never waits for an encoder. The
 * outstanding count spans both stages, which is what waitUntilIdle watches.
 */
#include "CaptureRecorder.h"
#include "Logging.h"

#include <chrono>
#include <cstring>

void CaptureFrameQueue::push(std::unique_ptr<CaptureItem> item)
{
    {
        const std::lock_guard<std::mutex> held(lock);
        stopped = false;
        if (item->kind == CaptureItem::videoFrame)
            ++videoItems;
        items.push_back(std::move(item));
    }
    event.notify_one();
}

// Items left in a closed queue are still handed out; -1 comes only once it is empty. While it is
// open and empty the call does not return.
int CaptureFrameQueue::pop(std::unique_ptr<CaptureItem>& item)
{
    std::unique_lock<std::mutex> held(lock);
    while (items.empty())
    {
        if (stopped)
            return -1;
        event.wait_for(held, std::chrono::milliseconds(waitSliceMs));
    }
    item = std::move(items.front());
    items.pop_front();
    if (item->kind == CaptureItem::videoFrame)
        --videoItems;
    return 1;
}

void CaptureFrameQueue::close()
{
    {
        const std::lock_guard<std::mutex> held(lock);
        stopped = true;
    }
    event.notify_all();
}

int CaptureFrameQueue::videoCount() const
{
    const std::lock_guard<std::mutex> held(lock);
    return videoItems;
}

int CaptureFrameQueue::count() const
{
    const std::lock_guard<std::mutex> held(lock);
    return (int) items.size();
}

CaptureThreadObject::CaptureThreadObject()
    : juce::Thread("CaptureThreadObject"),
      queue(std::make_unique<CaptureFrameQueue>()),
      capture(std::make_unique<CaptureObject>())
{
    startThread();
}

CaptureThreadObject::~CaptureThreadObject()
{
    // The order matters: with the queue closed first, run would get -1 again and again without a
    // pause until the flag was set. Items still queued are discarded, and the queue is freed only
    // after the thread has left it.
    signalThreadShouldExit();
    queue->close();
    waitForThreadToExit(-1);
    queue.reset();
    const juce::ScopedLock held(recordingLock);
    capture.reset();
}

bool CaptureThreadObject::startRecording(const juce::String& file, int width, int height, bool audio, int fps)
{
    const juce::ScopedLock held(recordingLock);
    stopped = false;
    const bool ok = capture->open(file, width, height, audio, fps);
    audioEnabled = audio;
    return ok;
}

juce::String CaptureThreadObject::getWriteError() const
{
    const juce::ScopedLock held(recordingLock);
    return capture != nullptr ? capture->getWriteError() : juce::String();
}

juce::String CaptureThreadObject::getStartError() const
{
    const juce::ScopedLock held(recordingLock);
    return capture != nullptr ? capture->getOpenError() : juce::String();
}

bool CaptureThreadObject::queueVideoFrame(std::unique_ptr<uint8_t[]>& pixels, int width, int height)
{
    if (queue->videoCount() >= maxWaitingFrames)
    {
        logPrintf("Capture slow droping frame");
        return false;
    }
    auto item = std::make_unique<CaptureItem>();
    item->kind = CaptureItem::videoFrame;
    item->width = width;
    item->height = height;
    item->time = juce::Time::getMillisecondCounter();
    item->pixels = std::move(pixels);
    // Counted before the push: the thread could otherwise take the item and decrement first, and
    // waitUntilIdle would see zero too early.
    ++outstanding;
    queue->push(std::move(item));
    return true;
}

bool CaptureThreadObject::queueAudio(const AudioBlockHeader& header, const uint8_t* bytes, unsigned length, int listenMode)
{
    auto item = std::make_unique<CaptureItem>();
    item->kind = CaptureItem::audioBlock;
    item->header = header;
    item->length = bytes != nullptr ? length : 0;
    // The item outlives this call, so it gets its own copy of the bytes. Audio has no limit on
    // waiting items, unlike video.
    item->data = std::make_unique<uint8_t[]>(item->length + 1);
    if (item->length > 0)
        std::memcpy(item->data.get(), bytes, item->length);
    item->listenMode = listenMode;
    item->time = juce::Time::getMillisecondCounter();
    ++outstanding;
    queue->push(std::move(item));
    return true;
}

// Waits for a write in progress. Items still queued are then taken and dropped, so call
// waitUntilIdle first to keep them.
void CaptureThreadObject::stopRecording()
{
    const juce::ScopedLock held(recordingLock);
    stopped = true;
    capture->close();
}

bool CaptureThreadObject::waitUntilIdle(int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (uint32_t) timeoutMs;
    while (outstanding.load() > 0)
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}

void CaptureThreadObject::run()
{
    logPrintf("CaptureThreadObject run");
    int packetsThisSecond = 0;
    auto nextSecond = juce::Time::getMillisecondCounter() + 1000;
    while (! threadShouldExit())
    {
        std::unique_ptr<CaptureItem> item;
        if (queue->pop(item) == 1 && item != nullptr)
        {
            // Held for the whole write, so the recording cannot be closed or reopened under the
            // encoder.
            const juce::ScopedLock held(recordingLock);
            if (! stopped && capture != nullptr)
            {
                if (item->kind == CaptureItem::videoFrame)
                {
                    if (capture->writeVideoFrame(item->pixels.get(), item->width, item->height, item->time))
                    {
                        ++packets;
                        ++packetsThisSecond;
                    }
                }
                else if (audioEnabled && ! capture->writeAudio(item->header, item->data.get(), item->length, item->listenMode))
                    logPrintf("Audio Codec not ready");
            }
        }
        // Also for items dropped after a stop, else waitUntilIdle would run into its timeout.
        if (item != nullptr)
            --outstanding;
        item.reset();
        const auto now = juce::Time::getMillisecondCounter();
        // Reached only after pop returns, so nothing is logged while no items come. The 50 ms of
        // slack lets a line out from 950 ms on.
        if (now + 50 >= nextSecond)
        {
            logPrintf("pps %d", packetsThisSecond);
            packetsThisSecond = 0;
            nextSecond = now + 1000;
        }
    }
    logPrintf("CaptureThreadObject exit");
}

#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// One received chunk. The buffer is one byte longer than the chunk so text parsers
// may put a terminator behind the data.
struct NetBlock
{
    NetBlock() = default;
    explicit NetBlock(int32_t length);
    NetBlock(const void* bytes, int32_t length);

    std::unique_ptr<uint8_t[]> data;
    int32_t length = 0;
};

// The hand-over point between a network transfer (producer) and the parser of its bytes
// (consumer). A third, controlling thread may stop, close or clear the queue.
//
// The consumer owns the block it is reading from: clear() only marks it stale and the
// consumer drops it at its next step, so a block is never freed under a copy in progress.
// The queue is bounded; a producer that finds it full waits for room (back-pressure) until
// the consumer is released by stopReading(), close() or clear(), after which the oldest
// queued blocks make way instead. Queues fed by datagrams choose drop-oldest from the start.
class TNetQueue
{
public:
    enum class Overflow
    {
        backPressure,
        dropOldest
    };

    static constexpr int64_t defaultCapacityBytes = 64 * 1024 * 1024;
    static constexpr int waitSliceMs = 50;

    explicit TNetQueue(int64_t capacityBytes = defaultCapacityBytes, Overflow overflow = Overflow::backPressure);
    ~TNetQueue();

    TNetQueue(const TNetQueue&) = delete;
    TNetQueue& operator=(const TNetQueue&) = delete;

    // Appends a block and reopens a stopped or closed queue. Blocks only while the queue is full.
    void push(std::unique_ptr<NetBlock> block);
    void push(const void* bytes, int32_t length);

    enum class PushResult
    {
        queued,
        abandoned,   // the producer's own reason to give up came first
        stalled      // the consumer made no room for stallMs
    };
    // As push, but the wait of a full queue also ends when `abandon` says so (asked every
    // wait slice: a new command or a stop for the transfer) or when the consumer has taken
    // nothing for stallMs; the block is then not queued.
    PushResult pushUnless(std::unique_ptr<NetBlock> block, const std::function<bool()>& abandon, int stallMs);

    // 1 with the oldest block, or -1 (closed, or empty while waiting is off).
    int pop(std::unique_ptr<NetBlock>& block);

    // Consumer side.
    int readSome(void* buffer, int n);
    int read(void* buffer, int n);
    // Up to LF (CR dropped, bytes held to 7 bits), or the first maxLength bytes of a longer
    // line, whose rest stays queued.
    std::string readLine(size_t maxLength = std::string::npos);

    // Controlling side.
    void clear();
    void stopReading();
    void close();
    void setNoWait();

    int64_t pendingBytes() const;
    int64_t blockCount() const;
    // Whether an empty queue makes a read wait (off once the producer has ended), and whether
    // reading was stopped (stopReading, close, clear) since the last push.
    bool isWaitingForData() const { return waitForData.load(); }
    bool isReadingAborted() const { return abortRead.load(); }
    int lastError() const { return lastErrorCode.load(); }

    // Bytes thrown away because the queue was full (drop-oldest, or a released consumer).
    int64_t droppedBytes() const { return dropped.load(); }
    int64_t capacity() const { return capacityBytes; }

private:
    int popLocked(std::unique_lock<std::mutex>& held, std::unique_ptr<NetBlock>& block);
    void dropStaleCurrent();
    int fetchNextBlock();
    int copyFromCurrent(uint8_t* out, int n);
    void dropOldestLocked(int64_t roomNeeded);
    void wakeEveryone();

    const int64_t capacityBytes;
    const Overflow overflowPolicy;

    // Consumer-owned current block.
    std::unique_ptr<NetBlock> current;
    int readPos = 0;
    int endPos = 0;
    std::atomic<uint64_t> currentGeneration { 0 };
    std::atomic<int64_t> currentRemaining { 0 };

    // Guarded by lock; clearGeneration changes only under it too.
    mutable std::mutex lock;
    std::condition_variable dataEvent;
    std::condition_variable spaceEvent;
    std::deque<std::unique_ptr<NetBlock>> list;
    int64_t blocks = 0;
    int64_t bytes = 0;

    std::atomic<bool> closed { false };
    std::atomic<bool> waitForData { true };
    std::atomic<bool> abortRead { false };
    std::atomic<int> lastErrorCode { 0 };
    std::atomic<uint64_t> clearGeneration { 0 };
    std::atomic<uint64_t> releaseGeneration { 0 };
    std::atomic<int64_t> dropped { 0 };

    JUCE_LEAK_DETECTOR(TNetQueue)
};

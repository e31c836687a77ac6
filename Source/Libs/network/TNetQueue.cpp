#include "TNetQueue.h"
#include "Logging.h"

#include <algorithm>
#include <chrono>
#include <cstring>

NetBlock::NetBlock(int32_t len)
    : data(new uint8_t[(size_t) std::max<int32_t>(len, 0) + 1]),
      length(std::max<int32_t>(len, 0))
{
    data[(size_t) length] = 0;
}

NetBlock::NetBlock(const void* bytes, int32_t len) : NetBlock(len)
{
    if (length > 0)
        std::memcpy(data.get(), bytes, (size_t) length);
}

TNetQueue::TNetQueue(int64_t capacity, Overflow overflow)
    : capacityBytes(std::max<int64_t>(capacity, 1)), overflowPolicy(overflow)
{
    logPrintf("new TNetQueue");
    logPrintf("new TNetQueue finished");
}

TNetQueue::~TNetQueue()
{
    logPrintf("~TNetQueue");
    waitForData = false;
    abortRead = true;
    closed = true;
    wakeEveryone();
    {
        std::lock_guard<std::mutex> held(lock);
        list.clear();
        blocks = 0;
        bytes = 0;
    }
    current.reset();
    logPrintf("~TNetQueue Finished");
}

void TNetQueue::wakeEveryone()
{
    std::lock_guard<std::mutex> held(lock);
    dataEvent.notify_all();
    spaceEvent.notify_all();
}

void TNetQueue::dropOldestLocked(int64_t roomNeeded)
{
    while (! list.empty() && bytes + roomNeeded > capacityBytes)
    {
        const auto len = list.front()->length;
        list.pop_front();
        --blocks;
        bytes -= len;
        dropped += len;
    }
}

void TNetQueue::push(std::unique_ptr<NetBlock> block)
{
    pushUnless(std::move(block), nullptr, -1);
}

TNetQueue::PushResult TNetQueue::pushUnless(std::unique_ptr<NetBlock> block, const std::function<bool()>& abandon, int stallMs)
{
    if (block == nullptr)
        return PushResult::queued;

    const int64_t len = block->length;
    std::unique_lock<std::mutex> held(lock);

    if (overflowPolicy == Overflow::dropOldest)
    {
        dropOldestLocked(len);
    }
    else
    {
        // Wait for the consumer to make room; a consumer that was stopped, closed or cleared
        // will not come back for these bytes, so then the oldest ones go instead.
        const auto generation = releaseGeneration.load();
        auto lastRoom = std::chrono::steady_clock::now();
        int64_t lastBytes = bytes;
        while (bytes > 0 && bytes + len > capacityBytes)
        {
            if (releaseGeneration.load() != generation || closed.load() || ! waitForData.load())
            {
                dropOldestLocked(len);
                break;
            }
            if (abandon != nullptr)
            {
                held.unlock();
                const bool giveUp = abandon();
                held.lock();
                if (giveUp)
                    return PushResult::abandoned;
            }
            const auto now = std::chrono::steady_clock::now();
            if (bytes < lastBytes)
            {
                lastBytes = bytes;
                lastRoom = now;
            }
            else if (stallMs >= 0 && now - lastRoom >= std::chrono::milliseconds(stallMs))
                return PushResult::stalled;
            spaceEvent.wait_for(held, std::chrono::milliseconds(waitSliceMs));
        }
    }

    waitForData = true;
    abortRead = false;
    closed = false;
    list.push_back(std::move(block));
    ++blocks;
    bytes += len;
    dataEvent.notify_all();
    return PushResult::queued;
}

void TNetQueue::push(const void* data, int32_t length)
{
    push(std::make_unique<NetBlock>(data, length));
}

int TNetQueue::popLocked(std::unique_lock<std::mutex>& held, std::unique_ptr<NetBlock>& block)
{
    while (list.empty() && waitForData.load())
    {
        if (closed.load())
            return -1;
        dataEvent.wait_for(held, std::chrono::milliseconds(waitSliceMs));
        if (closed.load())
            return -1;
    }
    if (list.empty())
        return -1;

    block = std::move(list.front());
    list.pop_front();
    --blocks;
    bytes -= block->length;
    spaceEvent.notify_all();
    return 1;
}

int TNetQueue::pop(std::unique_ptr<NetBlock>& block)
{
    std::unique_lock<std::mutex> held(lock);
    return popLocked(held, block);
}

void TNetQueue::dropStaleCurrent()
{
    const auto generation = clearGeneration.load();
    if (currentGeneration.load() != generation)
    {
        current.reset();
        readPos = endPos = 0;
        currentRemaining = 0;
        currentGeneration = generation;
    }
}

int TNetQueue::fetchNextBlock()
{
    current.reset();
    readPos = endPos = 0;
    currentRemaining = 0;

    std::unique_ptr<NetBlock> next;
    std::unique_lock<std::mutex> held(lock);
    if (popLocked(held, next) < 0)
        return -1;
    // Taken under the lock, so a clear() that comes after this pop marks this block stale.
    currentGeneration = clearGeneration.load();
    held.unlock();

    current = std::move(next);
    readPos = 0;
    endPos = current->length;
    currentRemaining = endPos;
    return 1;
}

int TNetQueue::copyFromCurrent(uint8_t* out, int n)
{
    const int count = std::min(n, endPos - readPos);
    if (count > 0)
    {
        std::memcpy(out, current->data.get() + readPos, (size_t) count);
        readPos += count;
        currentRemaining = endPos - readPos;
    }
    return count;
}

int TNetQueue::readSome(void* buffer, int n)
{
    lastErrorCode = 0;
    if (closed.load())
    {
        lastErrorCode = -1;
        return -1;
    }
    if (n <= 0)
        return 0;

    dropStaleCurrent();
    if (current == nullptr || readPos >= endPos)
    {
        if (fetchNextBlock() < 0)
        {
            lastErrorCode = -1;
            return -1;
        }
    }
    return copyFromCurrent(static_cast<uint8_t*>(buffer), n);
}

int TNetQueue::read(void* buffer, int n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int copied = 0;
    while (copied < n)
    {
        const int step = readSome(out + copied, n - copied);
        if (step < 0)
        {
            lastErrorCode = -1;
            return -1;
        }
        copied += step;
        if (abortRead.load())
        {
            lastErrorCode = -1;
            return -1;
        }
    }
    return n < 0 ? -1 : n;
}

std::string TNetQueue::readLine(size_t maxLength)
{
    std::string line;
    while (line.size() < maxLength)
    {
        uint8_t byte = 0;
        const int step = readSome(&byte, 1);
        if (step == 1)
        {
            if (byte == 0x0A)
                return line;
            if (byte != 0x0D)
                line.push_back((char) (byte & 0x7F));
        }
        if (abortRead.load())
        {
            lastErrorCode = -1;
            return line;
        }
        if (step < 0)
            return line;
    }
    return line;
}

void TNetQueue::clear()
{
    abortRead = true;
    waitForData = false;

    std::deque<std::unique_ptr<NetBlock>> doomed;
    {
        std::lock_guard<std::mutex> held(lock);
        // The consumer drops its current block itself at its next step.
        ++clearGeneration;
        ++releaseGeneration;
        doomed.swap(list);
        blocks = 0;
        bytes = 0;
        dataEvent.notify_all();
        spaceEvent.notify_all();
    }
}

void TNetQueue::stopReading()
{
    abortRead = true;
    waitForData = false;
    ++releaseGeneration;
    wakeEveryone();
}

void TNetQueue::close()
{
    abortRead = true;
    closed = true;
    ++releaseGeneration;
    wakeEveryone();
}

void TNetQueue::setNoWait()
{
    waitForData = false;
    wakeEveryone();
}

int64_t TNetQueue::pendingBytes() const
{
    std::lock_guard<std::mutex> held(lock);
    const bool currentValid = currentGeneration.load() == clearGeneration.load();
    return (currentValid ? currentRemaining.load() : 0) + bytes;
}

int64_t TNetQueue::blockCount() const
{
    std::lock_guard<std::mutex> held(lock);
    return blocks;
}

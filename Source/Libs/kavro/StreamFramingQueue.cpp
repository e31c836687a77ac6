#include "StreamFramingQueue.h"
#include "TNetQueue.h"

#include <chrono>
#include <climits>
#include <thread>

namespace kavro
{
bool NetQueueStreamSource::read(uint8_t* out, size_t n)
{
    if (n > (size_t) INT_MAX)
        return false;
    return queue.read(out, (int) n) == (int) n;
}

bool NetQueueStreamSource::readLine(std::string& line)
{
    line = queue.readLine(maxStreamLine);
    return queue.lastError() == 0;
}

int64_t NetQueueStreamSource::queuedBytes() const { return queue.pendingBytes(); }

bool NetQueueStreamSource::bodyEnded() const
{
    // The transfer has ended (no more waiting for data) and was not stopped for a new request.
    return ! queue.isWaitingForData() && ! queue.isReadingAborted() && queue.pendingBytes() == 0;
}

void NetQueueStreamSource::waitForData(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::unique_ptr<StreamPacket> readStreamPacket(int streamKind, TNetQueue* queue, const std::string& origin)
{
    if (queue == nullptr)
        return nullptr;
    NetQueueStreamSource source(*queue, origin);
    return readStreamPacket(streamKind, &source);
}

int parseMimePartHeader(MimePartHeader& part, TNetQueue* queue)
{
    if (queue == nullptr)
    {
        part = MimePartHeader();
        return mimeHeaderStopped;
    }
    NetQueueStreamSource source(*queue);
    return parseMimePartHeader(part, &source);
}
}

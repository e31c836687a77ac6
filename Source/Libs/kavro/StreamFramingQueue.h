#pragma once
// The stream framing over the network layer's block queue: what the stream reader thread calls.

#include "StreamFraming.h"

class TNetQueue;

namespace kavro
{
class NetQueueStreamSource : public StreamSource
{
public:
    explicit NetQueueStreamSource(TNetQueue& q) : queue(q) {}
    bool read(uint8_t* out, size_t n) override;
    bool readLine(std::string& line) override;
    int64_t queuedBytes() const override;
    bool stopped() const override { return false; }   // the queue's read and readLine report a stop themselves
    bool bodyEnded() const override;
    void waitForData(int milliseconds) override;

private:
    TNetQueue& queue;
};

// Blocks in the queue until one packet is framed or the queue is stopped; nothing without a queue.
std::unique_ptr<StreamPacket> readStreamPacket(int streamKind, TNetQueue* queue);
int parseMimePartHeader(MimePartHeader& part, TNetQueue* queue);
}

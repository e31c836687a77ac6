#pragma once
// The stream framing over the network layer's block queue: what the stream reader thread calls.

#include "StreamFraming.h"

#include <string>
#include <utility>

class TNetQueue;

namespace kavro
{
class NetQueueStreamSource : public StreamSource
{
public:
    explicit NetQueueStreamSource(TNetQueue& q, std::string from = {}) : queue(q), sender(std::move(from)) {}
    bool read(uint8_t* out, size_t n) override;
    bool readLine(std::string& line) override;
    int64_t queuedBytes() const override;
    bool stopped() const override { return false; }   // the queue's read and readLine report a stop themselves
    bool bodyEnded() const override;
    void waitForData(int milliseconds) override;
    std::string_view origin() const override { return sender; }

private:
    TNetQueue& queue;
    const std::string sender;
};

// Blocks in the queue until one packet is framed or the queue is stopped; nothing without a queue.
// The origin (the device's host and port) names the sender in the log.
std::unique_ptr<StreamPacket> readStreamPacket(int streamKind, TNetQueue* queue, const std::string& origin = {});
int parseMimePartHeader(MimePartHeader& part, TNetQueue* queue);
}

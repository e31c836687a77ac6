#pragma once
// Framing of a device stream body into packets: MIME server push, binary packets with a
// 6-byte header, one whole JPEG, or nothing. The parsers read from a StreamSource so the
// same code runs over the network queue (StreamFramingQueue.h), a captured byte span,
// a fuzzer's input or a benchmark buffer.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kavro
{
enum StreamKind : int
{
    streamKindMime = 0,
    streamKindBinary = 2,
    streamKindJpeg = 4,
    streamKindComp = 5,
    streamKindMulticast = 6
};

constexpr uint32_t maxStreamPacketLength = 0x400000;
constexpr size_t streamPacketSpare = 32;   // zeroed bytes after every payload
constexpr size_t binaryPacketHeaderSize = 6;
constexpr int binaryPacketTypeLimit = 24;   // types 0..23
constexpr int binaryPacketChannelLimit = 64;   // channels 0..63
constexpr int mimeHeaderBad = -204;
// The longest line the framing takes (the rest of a longer line is read as lines of its own),
// and the most lines a part header may have: a device's headers have a few short lines.
constexpr size_t maxStreamLine = 8192;
constexpr int maxMimeHeaderLines = 64;
constexpr int mimeHeaderStopped = -1;

// Packet types this layer gives meaning to.
constexpr int packetTypeJpeg = 1;
constexpr int packetTypeAudio = 4;
constexpr int packetTypeOther = 23;

// The Content-type of the response chooses the framing.
int streamKindFromContentType(std::string_view contentType);

struct StreamPacket
{
    int32_t type = 0;
    int32_t streamKind = 0;
    int32_t length = 0;
    int32_t channel = 0;
    int32_t channelNumber = 0;
    uint32_t time = 0;
    int32_t dataInfo = 0;
    int32_t queuedBytes = 0;
    int32_t queuedBlocks = 0;
    std::unique_ptr<uint8_t[]> data;   // length bytes, then streamPacketSpare zero bytes

    std::span<uint8_t> payload() { return { data.get(), (size_t) length }; }
    std::span<const uint8_t> payload() const { return { data.get(), (size_t) length }; }

    // A packet of `length` payload bytes (uninitialised) followed by the cleared spare bytes.
    static std::unique_ptr<StreamPacket> allocate(int32_t type, int32_t streamKind, size_t length);
};

// Where the framing reads its bytes. Lines follow the network queue's rule: up to LF or
// maxStreamLine bytes, every CR byte dropped and every other byte reduced to 7 bits.
class StreamSource
{
public:
    virtual ~StreamSource() = default;
    // Exactly n bytes, or false (stopped, closed, not enough data).
    virtual bool read(uint8_t* out, size_t n) = 0;
    // False when the source stopped before a line ended.
    virtual bool readLine(std::string& line) = 0;
    virtual int64_t queuedBytes() const = 0;
    virtual bool stopped() const = 0;
    // True once the body has ended normally (the reply is over and all of it was read);
    // false while more may come and when reading was stopped for a new request.
    virtual bool bodyEnded() const = 0;
    // Waits once for data to arrive (whole-JPEG bodies); a span has nothing to wait for.
    virtual void waitForData(int milliseconds) {}
    // Who sends the bytes (a device's host and port), for the log: a stream's damage is logged
    // once per kind and sender every few seconds, with the count held back.
    virtual std::string_view origin() const { return {}; }
};

// A source over bytes held in memory (captures, tests, fuzzers, benchmarks).
class SpanStreamSource : public StreamSource
{
public:
    explicit SpanStreamSource(std::span<const uint8_t> bytes) : data(bytes) {}
    bool read(uint8_t* out, size_t n) override;
    bool readLine(std::string& line) override;
    int64_t queuedBytes() const override { return (int64_t) (data.size() - pos); }
    bool stopped() const override { return pos >= data.size(); }
    bool bodyEnded() const override { return pos >= data.size(); }
    size_t position() const { return pos; }

private:
    std::span<const uint8_t> data;
    size_t pos = 0;
};

struct MimePartHeader
{
    int type = -1;                 // -1 while no Content-type line was seen
    int64_t contentLength = -1;    // -1 while no Content-length line was seen
    std::string text;              // the header lines, each followed by LF
};

// Reads one part header. 0 when complete, mimeHeaderStopped (-1) without a source or when it
// stopped, mimeHeaderBad (-204) for a missing or damaged boundary, a header of more than
// maxMimeHeaderLines lines or with a line of maxStreamLine bytes, or a Content-length that is
// missing, not above 0 or above maxStreamPacketLength.
int parseMimePartHeader(MimePartHeader& part, StreamSource* source);

// Reads exactly one packet with the framing of streamKind; nothing when the source is absent
// or stopped, the header is bad, or the packet is one that is dropped. A binary stream that is
// out of step (a header that fails the type, channel and length checks, or a picture packet
// without the picture header) is read on a byte at a time until a picture packet's header
// lines up again, and that packet is returned. A whole-JPEG body is read until the reply ends;
// an "image/comp" body is not shown: it is read to its end and dropped.
std::unique_ptr<StreamPacket> readStreamPacket(int streamKind, StreamSource* source);

// Binary streams of this process that went out of step, and those found in step again.
int64_t binaryFramingLosses();
int64_t binaryFramingRecoveries();

// True for a server-push boundary line (as the line reader delivers it).
bool isMimeBoundaryLine(std::string_view line);

//==============================================================================
// Writers (device simulator, tests, benchmarks).

std::array<uint8_t, binaryPacketHeaderSize> makeBinaryPacketHeader(int type, int channel, uint32_t length);
// The boundary line a device writes, with its LF.
std::string makeMimeBoundaryLine(std::string_view id = "0123456789");
// Boundary line, status line, Content-type, Content-length and the empty line; the payload follows.
std::string makeMimePartHeader(std::string_view contentType, size_t contentLength, std::string_view boundaryId = "0123456789");
}

#include "StreamFraming.h"
#include "Logging.h"
#include "PictureHeader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace kavro
{
namespace
{
// A device that answers with endless damage would otherwise write a line per bad part.
LogThrottle& framingLog()
{
    static LogThrottle throttle;
    return throttle;
}

std::string framingKind(const char* format, const StreamSource& source)
{
    return std::string(format) + '\n' + std::string(source.origin());
}

std::string originText(const StreamSource& source)
{
    return source.origin().empty() ? std::string("the stream") : std::string(source.origin());
}
}

#define BT_FRAMING_LOG(source, format, ...) \
    logThrottled(framingLog(), framingKind(format, source), format " [%s]" __VA_OPT__(,) __VA_ARGS__, originText(source).c_str())

namespace
{
constexpr std::string_view boundarySuffix = ":Server-Push:Boundary-String)1qaz";
constexpr size_t minBoundaryLine = 40;
constexpr size_t boundaryIdStart = 7;

// The line reader's rule applied to a literal, so damaged-boundary patterns match the lines
// exactly as they arrive.
std::string asLineBytes(std::string_view raw)
{
    std::string out;
    for (char c : raw)
        if ((uint8_t) c != 0x0D)
            out.push_back((char) ((uint8_t) c & 0x7F));
    return out;
}

const std::vector<std::string>& boundaryPrefixes()
{
    static const std::vector<std::string> prefixes = {
        asLineBytes("--0plm("),
        // Damaged forms of the same start, as some devices send them.
        asLineBytes("\xC3\x8D\x10\x2D\x30\x70\x6C\x6D\x28"),
        asLineBytes("\xC3\x8D\xC3\x8D\x10\x30\x70\x6C\x6D\x28"),
        asLineBytes("\xC3\x8D\xC3\x8D\xC3\x8D\x10\x70\x6C\x6D\x28"),
        asLineBytes("\xC3\x8D\xC3\x8D\xC3\x8D\xC3\x8D\x10\x6C\x6D\x28"),
        asLineBytes("\xC3\x8D\xC3\x8D\xC3\x8D\xC3\x8D\xC3\x8D\x10\x6D\x28"),
        asLineBytes("/r--0plm("),
    };
    return prefixes;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

uint32_t readBE32(const uint8_t* p) { return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3]; }

bool hasPictureHeader(int type)
{
    switch (type)
    {
        case 0: case 2: case 3: case 6: case 10: case 11: case 20: case 21: case 22: case 23:
            return true;
        default:
            return false;
    }
}

int mimeTypeOf(std::string_view value)
{
    if (value == "image/jpeg") return 1;
    if (value.starts_with("image/zump4")) return 3;
    if (value == "text/plain") return 24;
    if (value == "data/layout") return 8;
    if (value == "text/xml") return 12;
    if (value.starts_with("audio/adpcm")) return 4;
    if (value == "image/pbm") return 14;
    if (value.starts_with("image/zuh264")) return 11;
    return packetTypeOther;
}

// atoi-like: leading blanks, sign, digits; saturates.
int64_t decimalValue(std::string_view s)
{
    size_t p = 0;
    while (p < s.size() && isSpace(s[p]))
        ++p;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        negative = s[p++] == '-';
    int64_t v = 0;
    for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p)
        v = std::min<int64_t>(v * 10 + (s[p] - '0'), (int64_t) 1 << 40);
    return negative ? -v : v;
}

std::atomic<int64_t> framingLosses { 0 }, framingRecoveries { 0 };

bool passesHeaderChecks(const uint8_t* head)
{
    const uint32_t length = readBE32(head + 2);
    return length != 0 && length <= maxStreamPacketLength && head[0] < binaryPacketTypeLimit && head[1] < binaryPacketChannelLimit;
}

// Packets whose payload starts with the picture header, so that the first payload bytes say
// whether the 6 bytes before them were a real packet header.
bool isPicturePacket(int type)
{
    switch (type)
    {
        case 0: case 2: case 3: case 10: case 11: case 20: case 21: case 22: case 23:
            return true;
        default:
            return false;
    }
}

bool startsWithPictureHeader(const uint8_t* payload)
{
    const uint32_t magic = readBE32(payload);
    return magic == pictureHeaderMagic || magic == pictureHeaderMagicOld;
}

// A header with its first payload bytes that belongs to the stream: it passes the checks and,
// for a picture, carries the picture header.
bool isPacketStart(const uint8_t* head, const uint8_t* payload)
{
    if (! passesHeaderChecks(head))
        return false;
    const int type = head[0];
    if (! isPicturePacket(type))
        return true;
    return readBE32(head + 2) >= pictureHeaderSize && startsWithPictureHeader(payload);
}

// Reads the rest of a packet whose header and first payload bytes are known, and puts the
// payload into host order.
std::unique_ptr<StreamPacket> finishBinaryPacket(StreamSource& source, const uint8_t* head, const uint8_t* start, size_t startBytes)
{
    const int type = head[0];
    const uint32_t length = readBE32(head + 2);
    auto packet = StreamPacket::allocate(type, streamKindBinary, length);
    packet->channel = head[1];
    const size_t known = std::min<size_t>(startBytes, length);
    if (known > 0)
        std::memcpy(packet->data.get(), start, known);
    if (length > known && ! source.read(packet->data.get() + known, length - known))
        return nullptr;

    if (hasPictureHeader(type))
    {
        if (length > pictureHeaderSize)
            swapPictureHeaderBytes(packet->data.get());
    }
    else if (type == packetTypeAudio)
    {
        if (length > 28)
            for (int i = 0; i < 7; ++i)
                std::reverse(packet->data.get() + i * 4, packet->data.get() + i * 4 + 4);
    }
    else if (type == 5 || type == 16)
        return nullptr;   // read to keep the stream in step, but not used
    return packet;
}

// The stream is out of step (a byte lost or added on the way, a length field that was wrong):
// moves on a byte at a time until a header and the picture header after it line up again, and
// reads that packet. `pending` holds the bytes already read past the last good packet.
std::unique_ptr<StreamPacket> findFramingAgain(StreamSource& source, std::vector<uint8_t> pending)
{
    ++framingLosses;
    constexpr size_t window = binaryPacketHeaderSize + 4;
    uint64_t skipped = 0;
    for (;;)
    {
        while (pending.size() < window)
        {
            uint8_t b = 0;
            if (! source.read(&b, 1))
                return nullptr;
            pending.push_back(b);
        }
        if (isPacketStart(pending.data(), pending.data() + binaryPacketHeaderSize) && isPicturePacket(pending[0]))
        {
            ++framingRecoveries;
            BT_FRAMING_LOG(source, "readStreamPacket: stream framing found again after %llu bytes", (unsigned long long) skipped);
            uint8_t head[binaryPacketHeaderSize];
            std::memcpy(head, pending.data(), sizeof(head));
            return finishBinaryPacket(source, head, pending.data() + binaryPacketHeaderSize, pending.size() - binaryPacketHeaderSize);
        }
        pending.erase(pending.begin());
        ++skipped;
    }
}

std::unique_ptr<StreamPacket> readBinaryPacket(StreamSource& source)
{
    uint8_t head[binaryPacketHeaderSize];
    if (! source.read(head, sizeof(head)))
        return nullptr;
    const int type = head[0];
    const int channel = head[1];
    const uint32_t length = readBE32(head + 2);
    if (! passesHeaderChecks(head))
    {
        BT_FRAMING_LOG(source, "readStreamPacket: bad binary header type %d channel %d length %u", type, channel, length);
        return findFramingAgain(source, { head + 1, head + sizeof(head) });
    }
    if (! isPicturePacket(type) || length < 4)
        return finishBinaryPacket(source, head, nullptr, 0);

    // A header that only looks like one (bytes out of step that pass the checks) would take up
    // to the packet limit of the stream as its body: a picture shows itself by its first bytes.
    uint8_t start[4];
    if (! source.read(start, sizeof(start)))
        return nullptr;
    if (length < pictureHeaderSize || ! startsWithPictureHeader(start))
    {
        BT_FRAMING_LOG(source, "readStreamPacket: binary packet type %d of %u bytes without a picture header", type, length);
        std::vector<uint8_t> pending(head + 1, head + sizeof(head));
        pending.insert(pending.end(), start, start + sizeof(start));
        return findFramingAgain(source, std::move(pending));
    }
    return finishBinaryPacket(source, head, start, sizeof(start));
}

std::unique_ptr<StreamPacket> readMimePacket(int streamKind, StreamSource& source)
{
    MimePartHeader part;
    if (parseMimePartHeader(part, &source) != 0)
        return nullptr;
    auto packet = StreamPacket::allocate(part.type, streamKind, (size_t) part.contentLength);
    if (! source.read(packet->data.get(), (size_t) part.contentLength))
        return nullptr;
    if (part.type < 0)
    {
        BT_FRAMING_LOG(source, "readStreamPacket: part without Content-type dropped (%d bytes)", (int) part.contentLength);
        return nullptr;
    }
    return packet;
}

std::unique_ptr<StreamPacket> readWholeJpeg(StreamSource& source)
{
    // The whole body is the picture, however far apart its chunks arrive: it is read until the
    // reply ends. A read that is stopped (a new request) drops what was read.
    std::vector<uint8_t> bytes;
    for (;;)
    {
        const int64_t queued = source.queuedBytes();
        if (queued <= 0 && source.bodyEnded())
            break;
        const size_t want = queued > 0 ? (size_t) queued : 1;   // one byte: waits for the next chunk
        if ((int64_t) bytes.size() + (int64_t) want > (int64_t) maxStreamPacketLength)
        {
            BT_FRAMING_LOG(source, "readStreamPacket: picture body above %u bytes dropped", maxStreamPacketLength);
            return nullptr;
        }
        const size_t at = bytes.size();
        bytes.resize(at + want);
        if (! source.read(bytes.data() + at, want))
        {
            bytes.resize(at);
            if (source.bodyEnded())
                break;
            return nullptr;
        }
    }
    if (bytes.empty())
    {
        source.waitForData(100);   // the reply is over: nothing to read until the next one
        return nullptr;
    }
    auto packet = StreamPacket::allocate(packetTypeJpeg, streamKindJpeg, bytes.size());
    std::memcpy(packet->data.get(), bytes.data(), bytes.size());
    return packet;
}

// Nothing of an "image/comp" body is shown. It is read and dropped as it comes, so that the
// queue drains and the end of the reply (or a new request) is seen as with any other body.
std::unique_ptr<StreamPacket> dropUnusedBody(StreamSource& source)
{
    uint8_t chunk[16384];
    int64_t dropped = 0;
    for (;;)
    {
        const int64_t queued = source.queuedBytes();
        if (queued <= 0 && source.bodyEnded())
            break;
        const size_t want = queued > 0 ? (size_t) std::min<int64_t>(queued, (int64_t) sizeof chunk) : 1;
        if (! source.read(chunk, want))
            break;
        if (dropped == 0)
            BT_FRAMING_LOG(source, "readStreamPacket: an image/comp body is not shown; its bytes are dropped");
        dropped += (int64_t) want;
    }
    if (dropped == 0)
        source.waitForData(100);
    return nullptr;
}
}

int streamKindFromContentType(std::string_view contentType)
{
    if (contentType.starts_with("multipart/x-mixed-replace;")) return streamKindMime;
    if (contentType.starts_with("video/zuhbinary")) return streamKindBinary;
    if (contentType.starts_with("image/jpeg")) return streamKindJpeg;
    if (contentType.starts_with("image/comp")) return streamKindComp;
    return streamKindMime;
}

std::unique_ptr<StreamPacket> StreamPacket::allocate(int32_t type, int32_t streamKind, size_t length)
{
    auto packet = std::make_unique<StreamPacket>();
    packet->type = type;
    packet->streamKind = streamKind;
    packet->length = (int32_t) length;
    packet->data = std::make_unique_for_overwrite<uint8_t[]>(length + streamPacketSpare);
    std::memset(packet->data.get() + length, 0, streamPacketSpare);
    return packet;
}

bool SpanStreamSource::read(uint8_t* out, size_t n)
{
    if (n > data.size() - pos)
    {
        pos = data.size();
        return false;
    }
    std::memcpy(out, data.data() + pos, n);
    pos += n;
    return true;
}

bool SpanStreamSource::readLine(std::string& line)
{
    line.clear();
    while (pos < data.size() && line.size() < maxStreamLine)
    {
        const uint8_t b = data[pos++];
        if (b == 0x0A)
            return true;
        if (b != 0x0D)
            line.push_back((char) (b & 0x7F));
    }
    return line.size() >= maxStreamLine;
}

bool isMimeBoundaryLine(std::string_view line)
{
    if (line.size() < minBoundaryLine)
        return false;
    const auto& prefixes = boundaryPrefixes();
    if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return line.starts_with(p); }))
        return false;
    size_t colon = boundaryIdStart;
    while (colon < line.size() && line[colon] != ':')
    {
        if (isSpace(line[colon]))
            return false;
        ++colon;
    }
    return line.substr(colon).starts_with(boundarySuffix);
}

int parseMimePartHeader(MimePartHeader& part, StreamSource* source)
{
    part = MimePartHeader();
    if (source == nullptr)
        return mimeHeaderStopped;

    enum { beforePart, statusLine, headerLines } state = beforePart;
    std::string line;
    int lines = 0;
    for (;;)
    {
        if (source->stopped() || ! source->readLine(line))
            return mimeHeaderStopped;
        // A header that goes on and on is no part header: its lines would be kept without end.
        if (line.size() >= maxStreamLine || (state == headerLines && ++lines > maxMimeHeaderLines))
        {
            BT_FRAMING_LOG(*source, "parseMimePartHeader: header too long (%d lines, %d characters)", lines, (int) line.size());
            return mimeHeaderBad;
        }

        switch (state)
        {
            case beforePart:
                if (line.empty())
                    continue;
                if (line.starts_with("HTTP"))
                {
                    state = headerLines;   // the response's own status line is the one status line
                    continue;
                }
                if (! isMimeBoundaryLine(line))
                {
                    BT_FRAMING_LOG(*source, "parseMimePartHeader: no boundary (%d characters)", (int) line.size());
                    return mimeHeaderBad;
                }
                state = statusLine;
                continue;

            case statusLine:
                state = headerLines;
                continue;

            case headerLines:
                break;
        }

        if (line.empty())
            break;
        part.text += line;
        part.text += '\n';

        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string_view name(line.data(), colon);
        size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
            ++v;
        const std::string_view value(line.data() + v, line.size() - v);
        if (name == "Content-length")
            part.contentLength = decimalValue(value);
        else if (name == "Content-type")
            part.type = mimeTypeOf(value);
    }

    if (part.contentLength <= 0 || part.contentLength > (int64_t) maxStreamPacketLength)
    {
        BT_FRAMING_LOG(*source, "parseMimePartHeader: bad Content-length %lld", (long long) part.contentLength);
        return mimeHeaderBad;
    }
    return 0;
}

int64_t binaryFramingLosses() { return framingLosses.load(); }
int64_t binaryFramingRecoveries() { return framingRecoveries.load(); }

std::unique_ptr<StreamPacket> readStreamPacket(int streamKind, StreamSource* source)
{
    if (source == nullptr)
        return nullptr;
    switch (streamKind)
    {
        case streamKindBinary:
            return readBinaryPacket(*source);
        case streamKindJpeg:
            return readWholeJpeg(*source);
        case streamKindComp:
            return dropUnusedBody(*source);
        default:
            return readMimePacket(streamKind, *source);
    }
}

std::array<uint8_t, binaryPacketHeaderSize> makeBinaryPacketHeader(int type, int channel, uint32_t length)
{
    return { (uint8_t) type, (uint8_t) channel, (uint8_t) (length >> 24), (uint8_t) (length >> 16),
             (uint8_t) (length >> 8), (uint8_t) length };
}

std::string makeMimeBoundaryLine(std::string_view id)
{
    std::string line = "--0plm(";
    line += id;
    line += boundarySuffix;
    line += "\r\n";
    return line;
}

std::string makeMimePartHeader(std::string_view contentType, size_t contentLength, std::string_view boundaryId)
{
    std::string header = makeMimeBoundaryLine(boundaryId);
    header += "HTTP/1.0 200 OK\r\n";
    header += "Content-type: ";
    header += contentType;
    header += "\r\nContent-length: " + std::to_string(contentLength) + "\r\n\r\n";
    return header;
}
}

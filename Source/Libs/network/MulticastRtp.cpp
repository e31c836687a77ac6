#include "MulticastRtp.h"

#include "Logging.h"
#include "Mpeg4Header.h"

#include <cstring>
#include <string>

namespace
{
constexpr uint8_t startCode[4] = { 0, 0, 1, 0xB0 };
constexpr uint8_t nalStartCode[4] = { 0, 0, 0, 1 };

bool isRtpVersion2(const uint8_t* data, int length)
{
    return data != nullptr && length >= rtpHeaderSize && (data[0] & 0xC0) == 0x80;
}

int rtpHeaderLength(const uint8_t* data)
{
    return rtpHeaderSize + 4 * (data[0] & 0x0F);
}

bool startsWithSequenceHeader(const uint8_t* payload, int length)
{
    return length >= 4 && std::memcmp(payload, startCode, 4) == 0;
}

bool isIntraFrameStart(const uint8_t* payload, int length)
{
    const int kind = mpeg4FrameKind(payload, length);
    return kind == 3 || kind == 5;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}

MulticastStart classifyMulticastStart(const uint8_t* data, int length)
{
    if (length <= 15 || ! isRtpVersion2(data, length))
        return MulticastStart::none;
    const int header = rtpHeaderLength(data);
    if (header >= length)
        return MulticastStart::none;
    const uint8_t* payload = data + header;
    const int payloadLength = length - header;
    switch (data[1] & 0x7F)
    {
        case rtpPayloadMpeg4:
            if (startsWithSequenceHeader(payload, payloadLength))
                return MulticastStart::mpeg4SequenceHeader;
            return isIntraFrameStart(payload, payloadLength) ? MulticastStart::mpeg4IntraFrame : MulticastStart::none;
        case rtpPayloadH264:
            return MulticastStart::h264;
        default:
            return MulticastStart::none;
    }
}

void RtpReassembler::reset()
{
    haveLastSequence = false;
    lastSequence = 0;
    resync = false;
    nextFrameFirstSequence = 0;
    assembled = 0;
}

bool RtpReassembler::append(const uint8_t* bytes, size_t n)
{
    if (assembled + n >= multicastReassemblyCapacity)
        return false;
    if (n > 0)
        std::memcpy(buffer.get() + assembled, bytes, n);
    assembled += n;
    return true;
}

void RtpReassembler::restartWithStartCode()
{
    assembled = 0;
    append(nalStartCode, sizeof(nalStartCode));
}

std::unique_ptr<kavro::StreamPacket> RtpReassembler::reassemble(const uint8_t* data, int length, bool insertConfiguration)
{
    if (buffer == nullptr)
        buffer = std::make_unique<uint8_t[]>(multicastReassemblyCapacity);
    if (! isRtpVersion2(data, length))
        return nullptr;
    const int header = rtpHeaderLength(data);
    if (header > length)
        return nullptr;

    const int payloadType = data[1] & 0x7F;
    const bool marker = (data[1] & 0x80) != 0;
    const auto sequence = (uint16_t) ((data[2] << 8) | data[3]);
    const uint8_t* payload = data + header;
    const auto payloadLength = (size_t) (length - header);
    int complete = 0;

    if (payloadType == rtpPayloadMpeg4)
    {
        // Whether this packet opens a frame is decided before the marker moves the mark on,
        // so frames of a single packet can end a resync too.
        const bool opensFrame = sequence == nextFrameFirstSequence;
        if (marker)
        {
            nextFrameFirstSequence = (uint16_t) (sequence + 1);
            complete = multicastPacketTypeMpeg4;
        }
        if (resync && opensFrame)
        {
            if (startsWithSequenceHeader(payload, (int) payloadLength))
            {
                logPrintf("multicast_dec start streaming vos found");
                resync = false;
                assembled = 0;
            }
            else if (isIntraFrameStart(payload, (int) payloadLength))
            {
                logPrintf("multicast_dec start streaming iframe found");
                resync = false;
                assembled = 0;
                insertConfiguration = true;
            }
        }

        bool dropped = false;
        if (! haveLastSequence)
        {
            haveLastSequence = true;
            lastSequence = sequence;
        }
        else
        {
            const auto ahead = (uint16_t) (sequence - lastSequence);
            if (ahead == 0 || ahead >= 32768)
                dropped = true;
            else if (ahead == 1)
                lastSequence = sequence;
            else
            {
                logPrintf("multicast_dec seq error got %d wanted %d", (int) sequence, (int) (uint16_t) (lastSequence + 1));
                resync = true;
                lastSequence = sequence;
            }
        }

        if (insertConfiguration)
        {
            logPrintf("multicast_dec insert vos");
            if (! append(configuration.data(), configuration.size()))
                resync = true;
        }
        if (! resync && ! dropped && ! append(payload, payloadLength))
            resync = true;
    }
    else if (payloadType == rtpPayloadH264)
    {
        if (payloadLength < 1)
            return nullptr;
        const uint8_t nalHeader = payload[0];
        const int nalType = nalHeader & 0x1F;
        if (nalType >= 1 && nalType <= 23)
        {
            restartWithStartCode();
            resync = false;
            if (append(payload, payloadLength))
                complete = multicastPacketTypeH264;
            else
                resync = true;
        }
        else if (nalType == 24)
        {
            logPrintf("multicast_dec 24 marker");
        }
        else if ((nalType == 28 || nalType == 29) && payloadLength >= 2)
        {
            const uint8_t fragmentHeader = payload[1];
            const uint8_t* fragment = payload + 2;
            const size_t fragmentLength = payloadLength - 2;
            if ((fragmentHeader & 0x80) != 0)
            {
                restartWithStartCode();
                resync = false;
                const auto rebuilt = (uint8_t) ((nalHeader & 0xE0) | (fragmentHeader & 0x1F));
                append(&rebuilt, 1);
                if (! append(fragment, fragmentLength))
                    resync = true;
            }
            else if (! append(fragment, fragmentLength))
                resync = true;
            else if ((fragmentHeader & 0x40) != 0)
                complete = multicastPacketTypeH264;
        }
    }

    if (complete == 0)
        return nullptr;
    if (resync)
    {
        assembled = 0;
        return nullptr;
    }
    auto packet = kavro::StreamPacket::allocate(complete, kavro::streamKindMulticast, assembled);
    if (assembled > 0)
        std::memcpy(packet->data.get(), buffer.get(), assembled);
    assembled = 0;
    return packet;
}

bool parseMulticastConfig(const juce::StringArray& lines, std::vector<uint8_t>& bytes)
{
    // Byte-wise on the UTF-8 text: the value is plain ASCII and the lines come from a device.
    std::string value;
    for (const auto& entry : lines)
    {
        const auto line = entry.toStdString();
        if (line.empty())
            continue;
        const auto at = line.find("config");
        if (at == std::string::npos)
            continue;
        size_t start = at + 6;
        if (line.compare(start, 1, "=") == 0)
            start += 1;
        else if (line.compare(start, 2, "/=") == 0)
            start += 2;
        else
        {
            logPrintf("find_param, no '=' in string\n");
            continue;
        }
        value = line.substr(start, std::min(line.find('\r', start), line.size()) - start).substr(0, 128);
        if (! value.empty())
            break;
    }
    if (value.empty())
        return false;

    logPrintf("multi_dec vos %s", value.c_str());
    bytes.clear();
    // A pair that is not two hexadecimal digits ends the bytes: what follows is another
    // parameter, not configuration.
    for (size_t i = 0; i + 1 < value.size(); i += 2)
    {
        const int high = hexValue(value[i]);
        const int low = hexValue(value[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back((uint8_t) (high * 16 + low));
    }
    return true;
}

std::vector<uint8_t> buildReceiverReport(const juce::String& cname)
{
    const auto* name = cname.toRawUTF8();
    const size_t nameLength = std::min<size_t>(std::strlen(name), 255);
    // Items end with one zero byte, then zero bytes up to a multiple of 4 from the SDES start.
    const size_t sdesLength = (4 + 4 + 2 + nameLength + 1 + 3) / 4 * 4;
    std::vector<uint8_t> out(8 + sdesLength, 0);
    const uint8_t fixed[] = { 0x80, 0xC9, 0x00, 0x01, 0xF3, 0xDB, 0xB0, 0x6C, 0x81, 0xCA, 0x00, 0x00,
                              0xF3, 0xDB, 0xB0, 0x6C, 0x01, (uint8_t) nameLength };
    std::memcpy(out.data(), fixed, sizeof(fixed));
    std::memcpy(out.data() + sizeof(fixed), name, nameLength);
    const auto words = (uint16_t) (sdesLength / 4 - 1);
    out[10] = (uint8_t) (words >> 8);
    out[11] = (uint8_t) (words & 0xFF);
    return out;
}

#include "PictureHeader.h"
#include "JpegHeader.h"
#include "Logging.h"
#include "TextScan.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

namespace kavro
{
namespace
{
using textscan::isBlank;
using textscan::scanInt;
using textscan::scanInts;

constexpr size_t word32Offsets[] = { 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 160, 164 };
constexpr size_t word16Offsets[] = { 118, 120, 122, 124, 126, 128 };
constexpr size_t maxCommentLine = 511;

void swapBytes(uint8_t* p, size_t n) { std::reverse(p, p + n); }

uint16_t readBE16(const uint8_t* p) { return (uint16_t) ((p[0] << 8) | p[1]); }
void writeBE16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t) (v >> 8);
    p[1] = (uint8_t) v;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "%X": optional sign and 0x prefix, then hex digits; saturates at 32 bits.
bool scanHex(std::string_view s, uint32_t& out)
{
    size_t p = 0;
    while (p < s.size() && isBlank(s[p]))
        ++p;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        negative = s[p++] == '-';
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (p + 2 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X') && digit(s[p + 2]) >= 0)
        p += 2;
    if (p >= s.size() || digit(s[p]) < 0)
        return false;
    uint64_t value = 0;
    for (; p < s.size() && digit(s[p]) >= 0; ++p)
        value = std::min<uint64_t>(value * 16 + (uint64_t) digit(s[p]), 0xFFFFFFFFull);
    out = negative ? (uint32_t) (0u - (uint32_t) value) : (uint32_t) value;
    return true;
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2 ? 1 : 0;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = (int) (doy - (153 * mp + 2) / 5 + 1);
    m = (int) (mp < 10 ? mp + 3 : mp - 9);
    y = (int) (yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string oneLine(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}
}

PictureHeader makeClearedHeader()
{
    PictureHeader header;
    std::memset(&header, 0, sizeof(header));
    return header;
}

void swapPictureHeaderBytes(uint8_t* bytes)
{
    // Network order to host order: a byte reversal on little-endian hosts, nothing on big-endian ones.
    if constexpr (std::endian::native == std::endian::little)
    {
        for (auto offset : word32Offsets)
            swapBytes(bytes + offset, 4);
        for (auto offset : word16Offsets)
            swapBytes(bytes + offset, 2);
    }
}

void swapPictureHeader(PictureHeader& header)
{
    uint8_t bytes[pictureHeaderSize];
    std::memcpy(bytes, &header, pictureHeaderSize);
    swapPictureHeaderBytes(bytes);
    std::memcpy(&header, bytes, pictureHeaderSize);
}

bool readPictureHeader(std::span<const uint8_t> bytes, PictureHeader& header, bool bigEndian)
{
    if (bytes.size() < pictureHeaderSize)
        return false;
    std::memcpy(&header, bytes.data(), pictureHeaderSize);
    if (bigEndian)
        swapPictureHeader(header);
    return true;
}

std::array<uint8_t, pictureHeaderSize> writePictureHeader(const PictureHeader& header, bool bigEndian)
{
    std::array<uint8_t, pictureHeaderSize> bytes;
    std::memcpy(bytes.data(), &header, pictureHeaderSize);
    if (bigEndian)
        swapPictureHeaderBytes(bytes.data());
    return bytes;
}

void setHeaderText(char* field, size_t fieldSize, std::string_view text)
{
    if (fieldSize == 0)
        return;
    std::memset(field, 0, fieldSize);
    const size_t n = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), n);
}

std::string headerText(const char* field, size_t fieldSize)
{
    const auto* end = static_cast<const char*>(std::memchr(field, 0, fieldSize));
    return std::string(field, end != nullptr ? (size_t) (end - field) : fieldSize);
}

std::optional<PictureFrame> splitPictureFrame(std::span<const uint8_t> packet)
{
    PictureFrame frame;
    if (! readPictureHeader(packet, frame.header, false))
        return std::nullopt;
    const size_t available = packet.size() - pictureHeaderSize;
    const uint64_t textLength = frame.header.textLength;
    const uint64_t pictureSize = frame.header.pictureSize;
    if (textLength > available || pictureSize > available - textLength)
        return std::nullopt;
    frame.text = packet.subspan(pictureHeaderSize, (size_t) textLength);
    frame.picture = packet.subspan(pictureHeaderSize + (size_t) textLength, (size_t) pictureSize);
    frame.rest = packet.subspan(pictureHeaderSize + (size_t) (textLength + pictureSize));
    return frame;
}

int64_t utcSecondsFromCivil(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    int64_t m0 = month - 1;
    year += floorDiv(m0, 12);
    m0 -= floorDiv(m0, 12) * 12;
    const int64_t days = daysFromCivil(year, m0 + 1, 1) + (day - 1);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void parseImageCommentBlock(const char* text, size_t length, PictureHeader& header, std::string* extraText)
{
    if (text == nullptr)
        return;

    int date[3] = { 0, 0, 0 };   // day, month, year
    int clock[3] = { 0, 0, 0 };  // hours, minutes, seconds
    bool haveDate = false;
    char line[maxCommentLine + 1];
    size_t pos = 0;

    while (pos < length)
    {
        const auto first = (unsigned char) text[pos];
        if (first == 0 || first >= 0x80)
        {
            if (pos + 1 < length && text[pos + 1] == '\n')
            {
                pos += 2;
                continue;
            }
            break;
        }

        size_t n = 0;
        while (pos < length && n < maxCommentLine && text[pos] != 0 && text[pos] != '\n')
            line[n++] = text[pos++];
        if (pos < length && text[pos] == '\n')
        {
            if (n > 0 && line[n - 1] == '\r')
                --n;
            ++pos;
        }
        const std::string_view l(line, n);
        if (l.empty())
            continue;

        auto valueOf = [&](std::string_view key) { return l.substr(key.size()); };
        size_t p = 0;
        int v = 0;
        if (startsWith(l, "Version: 00.03"))
            header.magic = pictureHeaderMagic;
        else if (startsWith(l, "Name: "))
            setHeaderText(header.title, valueOf("Name: "));
        else if (startsWith(l, "Number: "))
        {
            if (scanInt(valueOf("Number: "), p, v))
                header.cameraNumber = v;
        }
        else if (startsWith(l, "Date: "))
        {
            scanInts(valueOf("Date: "), '/', date, 3);
            haveDate = true;
        }
        else if (startsWith(l, "Time: "))
            scanInts(valueOf("Time: "), ':', clock, 3);
        else if (startsWith(l, "MSec: "))
        {
            if (scanInt(valueOf("MSec: "), p, v))
                header.milliseconds = (uint32_t) v;
        }
        else if (startsWith(l, "Q-Factor: "))
        {
            if (scanInt(valueOf("Q-Factor: "), p, v))
                header.qFactor = v;
        }
        else if (startsWith(l, "Alarm-text: "))
            setHeaderText(header.alarmText, valueOf("Alarm-text: "));
        else if (startsWith(l, "Active-alarms: "))
            scanHex(valueOf("Active-alarms: "), header.activeAlarms);
        else if (startsWith(l, "Active-detectors: "))
            scanHex(valueOf("Active-detectors: "), header.activeDetectors);
        else if (startsWith(l, "Comments: "))
        {
        }
        else if (startsWith(l, "Locale: "))
            setHeaderText(header.locale, valueOf("Locale: "));
        else if (startsWith(l, "UTCoffset: "))
        {
            if (scanInt(valueOf("UTCoffset: "), p, v))
                header.utcOffset = v;
        }
        else if (extraText != nullptr)
        {
            extraText->append(l);
            extraText->append("\r\n");
        }
    }

    // Date and time are the device's UTC; without a date the header's time stays as it was.
    if (haveDate)
        header.time = (uint32_t) utcSecondsFromCivil(date[2], date[1], date[0], clock[0], clock[1], clock[2]);
}

std::string buildCommentBlock(const PictureHeader& header, std::string_view extraText)
{
    const int64_t t = header.time;
    int year = 1970, month = 1, day = 1;
    civilFromDays(floorDiv(t, 86400), year, month, day);
    const int64_t secondOfDay = t - floorDiv(t, 86400) * 86400;

    char buffer[512];
    std::string out;
    out += "Version: 00.03\r\n";
    out += "Name: " + oneLine(headerText(header.title)) + "\r\n";
    std::snprintf(buffer, sizeof(buffer), "Number: %d\r\nDate: %02d/%02d/%04d\r\nTime: %02d:%02d:%02d\r\n",
                  header.cameraNumber, day, month, year, (int) (secondOfDay / 3600), (int) (secondOfDay / 60 % 60),
                  (int) (secondOfDay % 60));
    out += buffer;
    std::snprintf(buffer, sizeof(buffer), "MSec: %d\r\nQ-Factor: %d\r\n", (int) header.milliseconds, header.qFactor);
    out += buffer;
    out += "Alarm-text: " + oneLine(headerText(header.alarmText)) + "\r\n";
    std::snprintf(buffer, sizeof(buffer), "Active-alarms: %X\r\nActive-detectors: %X\r\n", header.activeAlarms,
                  header.activeDetectors);
    out += buffer;
    out += "Locale: " + oneLine(headerText(header.locale)) + "\r\n";
    std::snprintf(buffer, sizeof(buffer), "UTCoffset: %d\r\n", header.utcOffset);
    out += buffer;
    out.append(extraText);
    return out;
}

int findparam(std::string_view key, std::string_view text, std::string& value)
{
    value.clear();
    if (key.empty())
        return 0;
    const auto at = text.find(key);
    if (at == std::string_view::npos)
        return 0;
    const size_t colon = at + key.size();
    if (colon >= text.size() || text[colon] != ':')
    {
        logPrintf("findparam, no ':' in string");
        return 0;
    }
    size_t p = colon + 1;
    while (p < text.size() && value.size() < 20 && text[p] != '\n' && text[p] != '\r' && text[p] != 0)
        value.push_back(text[p++]);
    return (int) value.size();
}

int parseImageComment(uint8_t* jpeg, PictureHeader& header, size_t length, std::string* extraText)
{
    header = makeClearedHeader();
    header.magic = pictureHeaderMagic;
    header.qFactor = -1;
    if (jpeg == nullptr || length < 2)
        return -1;

    size_t pos = 0;
    if (jpeg[0] == 0xFF && jpeg[1] == 0xD8)
        pos = 2;
    else
    {
        const auto* ff = static_cast<const uint8_t*>(std::memchr(jpeg + 1, 0xFF, length - 1));
        if (ff == nullptr)
            return -1;
        const size_t at = (size_t) (ff - jpeg);
        if (at + 1 >= length || jpeg[at + 1] != 0xD8)
            return -1;
        pos = at + 2;
    }

    size_t xDensityAt = 0, yDensityAt = 0;
    bool haveDensity = false;
    bool sawScan = false;

    while (pos < length)
    {
        if (jpeg[pos] != 0xFF)
        {
            ++pos;   // not at a marker: look for the next one
            continue;
        }
        if (pos + 1 >= length)
            break;
        const uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF)
        {
            ++pos;   // fill byte
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
        {
            pos += 2;   // markers without a length
            continue;
        }
        if (marker == 0xD9)
            break;
        if (pos + 4 > length)
        {
            logPrintf("parseImageComment: marker %02X cut short at %d", marker, (int) pos);
            return -1;
        }
        const size_t segmentLength = readBE16(jpeg + pos + 2);
        if (segmentLength < 2 || pos + 2 + segmentLength > length)
        {
            logPrintf("parseImageComment: bad length %d of marker %02X at %d", (int) segmentLength, marker, (int) pos);
            return -1;
        }
        uint8_t* body = jpeg + pos + 4;
        const size_t bodyLength = segmentLength - 2;

        switch (marker)
        {
            case 0xC0:
                if (bodyLength >= 8)
                {
                    header.height = readBE16(body + 1);
                    header.width = readBE16(body + 3);
                    if (body[7] == 0x22)
                        header.format = 1;
                    else if (body[7] == 0x21)
                        header.format = 0;
                }
                break;
            case 0xDB:
                if (bodyLength >= 65 && body[0] == 0)
                    header.qFactor = findQSetting(body + 1);
                break;
            case 0xE0:
                if (bodyLength >= 12 && std::memcmp(body, "JFIF", 5) == 0)
                {
                    xDensityAt = (size_t) (body - jpeg) + 8;
                    yDensityAt = (size_t) (body - jpeg) + 10;
                    haveDensity = true;
                }
                break;
            case 0xFE:
                if (segmentLength >= 4)
                    parseImageCommentBlock(reinterpret_cast<const char*>(body), segmentLength - 4, header, extraText);
                break;
            default:
                break;
        }
        pos += 2 + segmentLength;

        if (haveDensity && header.height != 0)
        {
            const uint16_t x = readBE16(jpeg + xDensityAt);
            const uint16_t y = readBE16(jpeg + yDensityAt);
            if (x == 2 * y)
            {
                if (header.width > 360 && header.height < 480)
                {
                    writeBE16(jpeg + xDensityAt, y);
                    writeBE16(jpeg + yDensityAt, x);
                }
                else
                    writeBE16(jpeg + xDensityAt, y);
            }
        }

        if (marker == 0xDA)
        {
            sawScan = true;
            break;
        }
    }

    if (! sawScan)
        return -1;
    header.pictureSize = (uint32_t) (length >= pos + 2 ? length - pos - 2 : 0);
    return (int) pos;
}

std::string insertCommentSegment(std::span<const uint8_t> jpeg, std::string_view comment)
{
    const size_t segmentLength = 2 + comment.size() + 2;
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || segmentLength > 0xFFFF)
        return {};
    std::string out;
    out.reserve(jpeg.size() + segmentLength + 2);
    out.append("\xFF\xD8\xFF\xFE", 4);
    out.push_back((char) (segmentLength >> 8));
    out.push_back((char) (segmentLength & 0xFF));
    out.append(comment);
    out.append(2, '\0');
    out.append(reinterpret_cast<const char*>(jpeg.data()) + 2, jpeg.size() - 2);
    return out;
}
}

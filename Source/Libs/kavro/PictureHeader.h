#pragma once
// The 168-byte picture header that precedes every device picture and recorded frame,
// and the text comment block that carries the same fields inside a JPEG (COM segment).
// Plain data and free functions only: linked by the console, the replay tool, the
// device simulator, fuzzers and benchmarks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kavro
{
constexpr uint32_t pictureHeaderMagic = 0xDECADE11;     // current layout, "Version: 00.03"
constexpr uint32_t pictureHeaderMagicOld = 0xDECADE10;  // older recordings only
constexpr size_t pictureHeaderSize = 168;

constexpr uint32_t statusNotFisheye = 0x2000;
constexpr uint32_t statusExtensionBlocks = 0x10000;

// Field layout is the wire layout; every numeric field is in host order once a received
// record has gone through swapPictureHeader.
struct PictureHeader
{
    uint32_t magic;
    uint32_t mode;             // 1: picture bytes are entropy data whose JPEG headers must be built
    int32_t cameraNumber;
    int32_t format;            // 0 JPEG 4:2:2, 1 JPEG 4:2:0, 2..5 MPEG-4 family, 7/8 H.264 key/other
    uint32_t textLength;       // comment text following the record in binary packets
    uint32_t pictureSize;
    uint32_t reserved24;
    uint32_t reserved28;
    int32_t qFactor;           // 1..255, -1 when unknown
    uint32_t activeDetectors;
    uint32_t status;
    uint32_t time;             // UTC seconds
    uint32_t milliseconds;     // running count; modulo 1000 is the sub-second part of time
    uint8_t reserved52[4];
    char title[31];
    char alarmText[31];
    uint16_t formatWord1;
    uint16_t formatWord2;
    uint16_t width;
    uint16_t height;
    uint16_t aspectWord1;      // high byte: pixel aspect numerator
    uint16_t aspectWord2;      // high byte: pixel aspect denominator
    char locale[30];
    int32_t utcOffset;         // minutes
    uint32_t activeAlarms;
};

static_assert(sizeof(PictureHeader) == pictureHeaderSize);
static_assert(offsetof(PictureHeader, reserved52) == 52);
static_assert(offsetof(PictureHeader, title) == 56);
static_assert(offsetof(PictureHeader, alarmText) == 87);
static_assert(offsetof(PictureHeader, formatWord1) == 118);
static_assert(offsetof(PictureHeader, width) == 122);
static_assert(offsetof(PictureHeader, aspectWord2) == 128);
static_assert(offsetof(PictureHeader, locale) == 130);
static_assert(offsetof(PictureHeader, utcOffset) == 160);
static_assert(offsetof(PictureHeader, activeAlarms) == 164);

// All 168 bytes zero.
PictureHeader makeClearedHeader();

// Converts a record received in network byte order to host order in place (and back:
// the conversion is its own inverse). Bytes 52..55 and the text fields are left alone.
void swapPictureHeader(PictureHeader& header);
// The same conversion on 168 raw bytes.
void swapPictureHeaderBytes(uint8_t* bytes);

// Reads a record from bytes; false when fewer than 168 bytes are given.
// bigEndian: the bytes are in network order (binary stream packets); otherwise host order.
bool readPictureHeader(std::span<const uint8_t> bytes, PictureHeader& header, bool bigEndian);
// The record as 168 bytes, in network order or host order.
std::array<uint8_t, pictureHeaderSize> writePictureHeader(const PictureHeader& header, bool bigEndian);

// Copies a text into a fixed field: at most size-1 bytes, always NUL-terminated, rest cleared.
void setHeaderText(char* field, size_t fieldSize, std::string_view text);
template <size_t N>
void setHeaderText(char (&field)[N], std::string_view text) { setHeaderText(field, N, text); }
// A fixed text field up to its first NUL (or its full size when it has none).
std::string headerText(const char* field, size_t fieldSize);
template <size_t N>
std::string headerText(const char (&field)[N]) { return headerText(field, N); }

// The parts of a binary picture packet: record, comment text, picture data.
struct PictureFrame
{
    PictureHeader header;
    std::span<const uint8_t> text;
    std::span<const uint8_t> picture;
    std::span<const uint8_t> rest;   // bytes after the picture data (extension blocks, padding)
};
// Splits a packet whose record is already in host order; nothing when textLength or
// pictureSize run past the bytes given.
std::optional<PictureFrame> splitPictureFrame(std::span<const uint8_t> packet);

//==============================================================================
// Comment block.

// Parses `length` bytes of comment text into `header`; fields the text does not name keep
// their value. Free-text lines are appended (each followed by CR LF) to extraText when given.
void parseImageCommentBlock(const char* text, size_t length, PictureHeader& header, std::string* extraText);

// The comment text a device writes for `header`: the key lines in the parser's order, each
// ended by CR LF, then extraText (its lines should already end with CR LF). Date and time
// are written as UTC.
std::string buildCommentBlock(const PictureHeader& header, std::string_view extraText = {});

// Looks up "key:" in a text; copies up to 20 characters after the colon (to LF or the end)
// into value and returns the count, 0 when the key is missing or has no colon.
int findparam(std::string_view key, std::string_view text, std::string& value);

// Scans a JPEG: clears header (magic 0xDECADE11, qFactor -1), reads size, sampling, the
// Q-factor of table 0 and the comment block. Returns the offset of the entropy-coded data,
// or -1 for data that is not a usable JPEG (no start-of-image, a marker length that does
// not fit, or no start-of-scan). May rewrite the JFIF densities in place.
int parseImageComment(uint8_t* jpeg, PictureHeader& header, size_t length, std::string* extraText);

// A copy of a JPEG with a comment segment holding `comment` placed right after the
// start-of-image marker; empty when the input does not start FF D8 or the comment does not
// fit a segment. Two padding bytes end the segment because readers do not parse the last two.
std::string insertCommentSegment(std::span<const uint8_t> jpeg, std::string_view comment);

// UTC seconds of a civil date and time; fields outside their range roll over like mktime.
int64_t utcSecondsFromCivil(int64_t year, int64_t month1to12, int64_t day, int64_t hour, int64_t minute, int64_t second);
}

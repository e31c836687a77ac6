#pragma once
// Picture-header extension blocks: the small PBM ("P4") and PGM ("P5") bitmaps that fire and
// smoke analytics and thermopile sensors send with the video (stream packets of type 14, or a
// block table after a recorded picture), the per-channel state they update, the painters that
// put the temperature and smoke maps into decoded 4:2:0 pictures, and temperature statistics.
// Pictures are plain buffers; the callers wrap them in framework images.

#include "HeaderFields.h"
#include "PictureHeader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro
{
constexpr int maxBitmapBlocks = 32;
constexpr int maskOverlayCount = 6;
constexpr int maxBitmapSide = 8192;
constexpr int64_t maxBitmapPixels = 4096 * 4096;
constexpr size_t maxKeptComment = 255;
constexpr int kelvinTenthsAtZeroCelsius = 2732;

//==============================================================================
// Block table of a recorded picture (little-endian words).

// Reads a block table that starts at table[0]: total size (these words included), count N
// (at most 32), N block sizes, then the blocks back to back, each starting "P4" or "P5". Returns 0 when the header's extension
// flag is clear or the table is bad (then the first n entries and totalOut are cleared), N with
// capacity 0, else N with n = min(N, capacity) entries filled.
int parseBitmapBlocks(const PictureHeader& header, std::span<const uint8_t> table, uint32_t& totalOut,
                      uint32_t* sizesOut, const uint8_t** blocksOut, int capacity);

// The blocks of a recorded frame (header in host order at frame[0]); the table follows the
// text and the picture data rounded up to 4 bytes. A bad table clears the header's flag.
std::vector<std::span<const uint8_t>> readBitmapBlocks(PictureHeader& header, std::span<const uint8_t> frame);

//==============================================================================
// Bitmaps.

struct DecodedBitmap
{
    int width = 0;
    int height = 0;
    bool eightBit = false;
    // 1-bit: rows of (width + 7) / 8 bytes, least significant bit = leftmost pixel.
    // 8-bit: width x height bytes.
    std::vector<uint8_t> data;
    std::string comment;   // the last comment line, with its line feed
};

// A "P4" block, raw or run-length coded; nothing when it is not one or is damaged.
std::optional<DecodedBitmap> decodeRleBlock(std::span<const uint8_t> block);
// A "P5" block, raw or run-length coded.
std::optional<DecodedBitmap> decodeRleOverlay(std::span<const uint8_t> block);

struct Rgb
{
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// 0xAARRGGBB pixels, row-major.
struct ArgbImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[(size_t) y * (size_t) width + (size_t) x]; }
};

// 8-bit data gives opaque grey; 1-bit data the colour for set bits and transparency elsewhere.
ArgbImage buildOverlayImage(const uint8_t* data, int width, int height, Rgb colour, bool eightBit);

enum class BitmapKind
{
    mask,
    thermopile,
    smokeOverlay,
    unknown
};

struct BitmapClass
{
    BitmapKind kind = BitmapKind::unknown;
    int maskIndex = -1;
};
BitmapClass classifyBitmap(std::string_view comment);

// Colour of mask slot 0..5; nothing for any other index.
std::optional<Rgb> maskColour(int index);

struct ThermalRecord
{
    int mode = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
    std::string text;
    int lowDK = 2731, highDK = 2831, ambientDK = 0;   // tenths of a kelvin
    int x = 0, y = 0, w = 32, h = 31;                  // region of the bitmap that covers the picture
};

struct SmokeRecord
{
    int mode = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
    std::string text;
};

// "THERMOPILE a,b,c,d,e,f,g" or with colons; otherwise the defaults. A temperature outside
// minTemperatureDK..maxTemperatureDK keeps the record's value and is reported when reports are given.
void parseThermopileParameters(std::string_view comment, ThermalRecord& record, FieldReports* reports = nullptr);

// What a channel keeps of its bitmaps. The caller holds the channel's lock around
// handleBitmapBlock, because statistics requests read the thermal record from another thread.
struct ChannelBitmaps
{
    std::array<std::shared_ptr<const ArgbImage>, maskOverlayCount> overlays;
    ThermalRecord thermal;
    SmokeRecord smoke;

    // Slot 0..5, else null.
    std::shared_ptr<const ArgbImage> overlay(int index) const;
};

// Decodes one received bitmap and stores it by kind; returns the kind, unknown when dropped.
BitmapKind handleBitmapBlock(std::span<const uint8_t> block, ChannelBitmaps& channel, int maskOverlayMode,
                             int smokeOverlayMode, FieldReports* reports = nullptr);

//==============================================================================
// Painting into decoded 4:2:0 pictures.

struct YuvPlanes
{
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int width = 0;
    int height = 0;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
};

Rgb falseColour(int index);   // 0..255 along the temperature scale
Rgb smokeTint(int value);     // 1..5

// limitLow/limitHigh: the fixed scale in tenths of a degree Celsius (mode 2). When vsdText is
// given and not empty, the scale's minimum and maximum are appended to it as a Draw line.
void drawThermopile(const YuvPlanes& picture, const ThermalRecord& record, int limitLow, int limitHigh,
                    std::string* vsdText);
void applyFalseColour(const YuvPlanes& picture, const SmokeRecord& record);

// One line of Catmull-Rom resampling from `sourceLength` samples (stride apart) to `length`.
void resampleLine(const uint8_t* source, int sourceLength, int sourceStride, uint8_t* out, int length, int outStride);

//==============================================================================
// Temperature statistics: "PBM-<stat>,<variable>,x,y,width,height".

struct PbmStatistic
{
    std::string variable;
    double value = 0.0;
};
std::optional<PbmStatistic> parsePbmStats(const ThermalRecord& record, std::string_view request);
}

/*
 * Turns P4 and P5 bitmap blocks into per-channel overlays, temperature maps and smoke maps, paints
 * the maps into decoded pictures and answers temperature queries. A block table is first cut into
 * views of the frame; a block is then decoded, classified by its last comment line and stored in
 * the channel. The painters and the statistics later read those stored records. Sizes, runs and
 * regions come from the stream, so they are bounded before they are used as indexes. The views
 * returned for a frame stay valid as long as the frame's buffer does.
 */
#include "ExtensionBlocks.h"
#include "TextScan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kavro
{
namespace
{
using textscan::isBlank;
using textscan::scanInt;
using textscan::scanInts;

// Works byte by byte, so p needs no alignment and host byte order doesn't matter. The caller must
// ensure four readable bytes.
uint32_t readLE32(const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
// PBM stores the leftmost pixel in the highest bit, while DecodedBitmap wants it in the lowest.
uint8_t reverseBits(uint8_t b)
{
    b = (uint8_t) (((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
    b = (uint8_t) (((b & 0xCC) >> 2) | ((b & 0x33) << 2));
    b = (uint8_t) (((b & 0xAA) >> 1) | ((b & 0x55) << 1));
    return b;
}

std::string_view trim(std::string_view s)
{
    while (! s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (! s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The comment is a copy, but pixels is a view into the block and must not outlive it.
struct NetpbmHeader
{
    int width = 0, height = 0, maxValue = 255;
    bool rle = false;
    std::string comment;
    std::span<const uint8_t> pixels;
};

// Reads one line (without its LF) starting at pos; false when no LF ends it within maxLength.
bool takeLine(std::span<const uint8_t> b, size_t& pos, size_t maxLength, std::string_view& line)
{
    const size_t start = pos;
    while (pos < b.size() && b[pos] != '\n')
    {
        // A line of exactly maxLength bytes still passes, because its LF ends the loop before this
        // test. On failure pos has already moved, so callers give up instead of trying again.
        if (pos - start >= maxLength)
            return false;
        ++pos;
    }
    if (pos >= b.size())
        return false;
    line = std::string_view(reinterpret_cast<const char*>(b.data()) + start, pos - start);
    ++pos;
    return true;
}

// Expects the magic, a line end, any number of '#' lines, the size line and, for P5, a line with
// the maximum value. What follows is taken as pixel data without checking its length, so the
// decoders must cope with too few bytes.
std::optional<NetpbmHeader> readNetpbmHeader(std::span<const uint8_t> block, char kind)
{
    if (block.size() < 3 || block[0] != 'P' || block[1] != kind)
        return std::nullopt;
    // The size test above guarantees that block[2] exists; after a CR the position has to be
    // checked again.
    size_t pos = 2;
    if (block[pos] == '\r')
        ++pos;
    if (pos >= block.size() || block[pos] != '\n')
        return std::nullopt;
    ++pos;

    NetpbmHeader h;
    std::string_view line;
    while (pos < block.size() && block[pos] == '#')
    {
        if (! takeLine(block, pos, block.size(), line))
            return std::nullopt;
        std::string_view text = line.substr(1);
        // For P4 the marker must directly follow the '#', and it is cut off so that classifyBitmap
        // sees the comment's real start. Once set, the flag stays set through later comment lines.
        if (kind == '4' && text.starts_with("RLE "))
        {
            h.rle = true;
            text.remove_prefix(4);
        }
        // Each comment line replaces the one before. At most 254 characters are kept, which leaves
        // room for the line feed within maxKeptComment.
        h.comment.assign(text.substr(0, maxKeptComment - 1));
        h.comment += '\n';
        if (kind == '5')
            h.rle = text.find(":RLE") != std::string_view::npos;   // decided by the last comment
    }

    if (! takeLine(block, pos, 69, line))
        return std::nullopt;
    int size[2] = { 0, 0 };
    if (scanInts(line, ' ', size, 2) < 2)
    {
        // "%d %d" also accepts more than one blank between the numbers.
        size_t p = 0;
        if (! scanInt(line, p, size[0]) || ! scanInt(line, p, size[1]))
            return std::nullopt;
    }
    h.width = size[0];
    h.height = size[1];
    // The product is taken in 64 bits and capped as well as the sides: 8192 x 2048 is just
    // allowed, 8192 x 8192 is not. This bounds what the decoders allocate for a few header bytes.
    if (h.width <= 0 || h.height <= 0 || h.width > maxBitmapSide || h.height > maxBitmapSide
        || (int64_t) h.width * h.height > maxBitmapPixels)
        return std::nullopt;

    if (kind == '5')
    {
        if (! takeLine(block, pos, 69, line))
            return std::nullopt;
        size_t p = 0;
        if (! scanInt(line, p, h.maxValue))
            h.maxValue = 255;
    }
    h.pixels = block.subspan(pos);
    return h;
}
}

//==============================================================================
int parseBitmapBlocks(const PictureHeader& header, std::span<const uint8_t> table, uint32_t& totalOut,
                      uint32_t* sizesOut, const uint8_t** blocksOut, int capacity)
{
    totalOut = 0;
    if ((header.status & statusExtensionBlocks) == 0 || table.size() < 8)
        return 0;
    const uint32_t total = readLE32(table.data());
    const uint32_t count = readLE32(table.data() + 4);
    if (count > (uint32_t) maxBitmapBlocks)
        return 0;
    totalOut = total;
    // A pure count query ends here, before the arrays are touched, so they may be null. The block
    // sizes haven't been checked at this point.
    if (capacity <= 0)
        return (int) count;

    const int n = std::min((int) count, capacity);
    // The loop below may have filled some entries before it meets a bad one. Clearing them all
    // keeps a caller from using pointers out of a rejected table.
    auto fail = [&] {
        for (int i = 0; i < n; ++i)
        {
            sizesOut[i] = 0;
            blocksOut[i] = nullptr;
        }
        totalOut = 0;
        return 0;
    };

    // Two blocks give 8 + 8 = 16, the offset of the first block. The check below also proves that
    // each size word read in the loop lies inside the table.
    const uint64_t wordsEnd = 8 + 4 * (uint64_t) count;
    if (total > table.size() || wordsEnd > total)
        return fail();
    uint64_t offset = wordsEnd;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t size = readLE32(table.data() + 8 + 4 * i);
        // A size of at least 2 makes the two magic bytes readable. The offset is 64 bits wide, so
        // a huge size can't wrap the sum past the test.
        if (size < 2 || offset + size > total)
            return fail();
        const uint8_t* block = table.data() + offset;
        if (block[0] != 'P' || (block[1] != '4' && block[1] != '5'))
            return fail();
        sizesOut[i] = size;
        blocksOut[i] = block;
        offset += size;
    }
    if (8 + 4 * (uint64_t) n + (offset - wordsEnd) != total)
        return fail();
    return (int) count;
}

// The spans point into the frame and nothing is copied.
std::vector<std::span<const uint8_t>> readBitmapBlocks(PictureHeader& header, std::span<const uint8_t> frame)
{
    if ((header.status & statusExtensionBlocks) == 0)
        return {};
    // The mask rounds the picture size up to a multiple of 4, so 1001 bytes occupy 1004. The sum
    // is 64-bit because the lengths come from the header; the test against the frame size must
    // precede subspan, which requires an offset within range.
    const uint64_t at = pictureHeaderSize + (uint64_t) header.textLength + (((uint64_t) header.pictureSize + 3) & ~(uint64_t) 3);
    uint32_t total = 0;
    uint32_t sizes[maxBitmapBlocks];
    const uint8_t* blocks[maxBitmapBlocks];
    const int count = at <= frame.size()
                          ? parseBitmapBlocks(header, frame.subspan((size_t) at), total, sizes, blocks, maxBitmapBlocks)
                          : 0;
    if (count <= 0)
    {
        // With the flag cleared, further calls with this header return at the first test.
        header.status &= ~statusExtensionBlocks;
        return {};
    }
    std::vector<std::span<const uint8_t>> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(blocks[i], sizes[i]);
    return out;
}

//==============================================================================
std::optional<DecodedBitmap> decodeRleBlock(std::span<const uint8_t> block)
{
    auto header = readNetpbmHeader(block, '4');
    if (! header)
        return std::nullopt;
    DecodedBitmap out;
    out.width = header->width;
    out.height = header->height;
    out.comment = std::move(header->comment);
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes.
    const size_t rowBytes = ((size_t) out.width + 7) / 8;
    // Zero filling means that pixels missing from truncated data end up clear.
    out.data.assign(rowBytes * (size_t) out.height, 0);

    const auto in = header->pixels;
    if (header->rle)
    {
        size_t o = 0;
        for (size_t i = 0; i + 1 < in.size() && o < out.data.size(); i += 2)
        {
            // Data comes in pairs of run length and value, and a length of 0 counts as 1 here. The
            // pair 3, 0x80 writes three bytes of 0x01. A final run that is too long is cut at the
            // end of the bitmap, and a lone last byte is ignored.
            const size_t run = in[i] == 0 ? 1 : in[i];
            const size_t n = std::min(run, out.data.size() - o);
            std::fill_n(out.data.begin() + (ptrdiff_t) o, n, reverseBits(in[i + 1]));
            o += n;
        }
    }
    else
    {
        const size_t n = std::min(in.size(), out.data.size());
        for (size_t i = 0; i < n; ++i)
            out.data[i] = reverseBits(in[i]);
    }
    return out;
}

// Follows decodeRleBlock, but with one byte per pixel and no bit reversal.
std::optional<DecodedBitmap> decodeRleOverlay(std::span<const uint8_t> block)
{
    auto header = readNetpbmHeader(block, '5');
    if (! header)
        return std::nullopt;
    DecodedBitmap out;
    out.width = header->width;
    out.height = header->height;
    out.eightBit = true;
    out.comment = std::move(header->comment);
    out.data.assign((size_t) out.width * (size_t) out.height, 0);

    const auto in = header->pixels;
    if (header->rle)
    {
        size_t o = 0;
        for (size_t i = 0; i + 1 < in.size(); i += 2)
        {
            const size_t run = in[i];
            // Unlike in the P4 decoder, a zero run ends the data, and a run that doesn't fit is
            // dropped whole rather than shortened. The pixels after it stay 0.
            if (run == 0 || o + run > out.data.size())
                break;
            std::fill_n(out.data.begin() + (ptrdiff_t) o, run, in[i + 1]);
            o += run;
        }
    }
    else
    {
        const size_t n = std::min(in.size(), out.data.size());
        for (size_t i = 0; i < n; ++i)
        {
            out.data[i] = in[i];
            if (in[i] > header->maxValue)
                break;
        }
    }
    return out;
}

// The size of data isn't checked, so it must hold height rows in the layout described for
// DecodedBitmap. Both decoders allocate exactly that. Null data or an empty size gives an empty
// image.
ArgbImage buildOverlayImage(const uint8_t* data, int width, int height, Rgb colour, bool eightBit)
{
    ArgbImage image;
    if (data == nullptr || width <= 0 || height <= 0)
        return image;
    image.width = width;
    image.height = height;
    image.pixels.resize((size_t) width * (size_t) height);
    const uint32_t set = 0xFF000000u | ((uint32_t) colour.r << 16) | ((uint32_t) colour.g << 8) | colour.b;
    const size_t rowBytes = ((size_t) width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint32_t pixel;
            if (eightBit)
            {
                const uint32_t v = data[(size_t) y * (size_t) width + (size_t) x];
                // A value of 0x40 becomes 0xFF404040; the mask colour plays no part for 8-bit
                // data.
                pixel = 0xFF000000u | (v << 16) | (v << 8) | v;
            }
            else
            {
                // The lowest bit is the leftmost pixel, so x = 9 reads bit 1 of byte 1 in its row.
                const bool bit = (data[(size_t) y * rowBytes + (size_t) x / 8] >> (x % 8)) & 1;
                pixel = bit ? set : 0u;
            }
            image.pixels[(size_t) y * (size_t) width + (size_t) x] = pixel;
        }
    return image;
}

namespace
{
// The position in this table is the mask slot. It indexes maskColours and ChannelBitmaps::overlays
// too, so all three must keep the same order.
constexpr const char* maskNames[maskOverlayCount] = {
    "SMOKE_EXCLUDE MASK", "SMOKE_SELECTED MASK", "SMOKE_ERODED MASK",
    "FLAME_EXCLUDE MASK", "FLAME_AWARENESS MASK", "FLAME_MOVEMENT MASK",
};
constexpr Rgb maskColours[maskOverlayCount] = {
    { 0, 0, 255 }, { 0, 255, 0 }, { 255, 0, 0 }, { 255, 255, 0 }, { 255, 0, 255 }, { 0, 255, 255 },
};
}

// A mask name has to begin the comment, while the other two markers may stand anywhere in it.
// Masks are tried first, then the thermopile marker, so a comment that matches several takes the
// earliest kind.
BitmapClass classifyBitmap(std::string_view comment)
{
    for (int i = 0; i < maskOverlayCount; ++i)
        if (comment.starts_with(maskNames[i]))
            return { BitmapKind::mask, i };
    if (comment.find("THERMOPILE") != std::string_view::npos)
        return { BitmapKind::thermopile, -1 };
    if (comment.find("SMOKEOVERLAY:RLE") != std::string_view::npos)
        return { BitmapKind::smokeOverlay, -1 };
    return {};
}

std::optional<Rgb> maskColour(int index)
{
    if (index < 0 || index >= maskOverlayCount)
        return std::nullopt;
    return maskColours[index];
}

void parseThermopileParameters(std::string_view comment, ThermalRecord& record, FieldReports* reports)
{
    int v[7] = {};
    bool ok = false;
    const auto at = comment.find("THERMOPILE");
    if (at != std::string_view::npos)
    {
        // Ten is the length of "THERMOPILE", so the scan starts right behind the word.
        const auto rest = comment.substr(at + 10);
        ok = scanInts(rest, ',', v, 7) == 7 || scanInts(rest, ':', v, 7) == 7;
    }
    if (! ok)
    {
        // Used as a full set when seven numbers can't be read, replacing whatever a partial scan
        // left in v. The default scale runs from -0.1 to 9.9 degrees Celsius.
        const int defaults[7] = { 2731, 2831, 0, 0, 0, 32, 31 };
        std::copy(std::begin(defaults), std::end(defaults), v);
    }
    // The temperatures are calculated with; a sensor reporting nonsense keeps its last scale.
    for (auto [value, field] : { std::pair { v[0], &record.lowDK }, { v[1], &record.highDK }, { v[2], &record.ambientDK } })
    {
        // Each temperature is judged separately, so one bad value doesn't discard the other two.
        if (temperatureInRange(value))
            *field = value;
        else if (reports != nullptr)
            reportOutOfRange(*reports, "Thermopile block", CheckedField::temperature, value);
    }
    // The region is stored as received, even if negative or too large. Code that uses it as an
    // index has to clamp it, as drawThermopile and parsePbmStats do.
    record.x = v[3];
    record.y = v[4];
    record.w = v[5];
    record.h = v[6];
}

// The shared pointer keeps the image alive for its holder even after a later block has replaced
// the slot.
std::shared_ptr<const ArgbImage> ChannelBitmaps::overlay(int index) const
{
    if (index < 0 || index >= maskOverlayCount)
        return nullptr;
    return overlays[(size_t) index];
}

BitmapKind handleBitmapBlock(std::span<const uint8_t> block, ChannelBitmaps& channel, int maskOverlayMode,
                             int smokeOverlayMode, FieldReports* reports)
{
    auto bitmap = decodeRleBlock(block);
    // The P5 decoder is tried just for blocks not marked P4, so a damaged P4 block is dropped.
    if (! bitmap && ! (block.size() >= 2 && block[0] == 'P' && block[1] == '4'))
        bitmap = decodeRleOverlay(block);
    if (! bitmap)
        return BitmapKind::unknown;

    const auto kind = classifyBitmap(bitmap->comment);
    switch (kind.kind)
    {
        case BitmapKind::mask:
            // The index is within 0..5 because classifyBitmap returns this kind together with a
            // matching slot. A new image is built rather than the old one changed, so earlier
            // holders keep a stable picture.
            channel.overlays[(size_t) kind.maskIndex] = std::make_shared<const ArgbImage>(
                buildOverlayImage(bitmap->data.data(), bitmap->width, bitmap->height, maskColours[kind.maskIndex], bitmap->eightBit));
            break;
        case BitmapKind::thermopile:
        {
            auto& t = channel.thermal;
            parseThermopileParameters(bitmap->comment, t, reports);
            // The old map is dropped before the bit depth is looked at. A 1-bit block therefore
            // updates temperatures and region but leaves mode 0, with which drawThermopile paints
            // nothing.
            t.data.clear();
            t.text.clear();
            t.width = t.height = 0;
            t.mode = 0;
            if (bitmap->eightBit)
            {
                t.mode = maskOverlayMode;
                t.width = bitmap->width;
                t.height = bitmap->height;
                t.data = std::move(bitmap->data);
                t.text = bitmap->comment;
            }
            break;
        }
        case BitmapKind::smokeOverlay:
        {
            auto& s = channel.smoke;
            s.data.clear();
            s.text.clear();
            s.width = s.height = 0;
            s.mode = 0;
            // As with the thermopile, a 1-bit block leaves the record empty and applyFalseColour
            // idle.
            if (bitmap->eightBit)
            {
                s.mode = smokeOverlayMode;
                s.width = bitmap->width;
                s.height = bitmap->height;
                s.data = std::move(bitmap->data);
                s.text = bitmap->comment;
            }
            break;
        }
        case BitmapKind::unknown:
            break;
    }
    return kind.kind;
}

//==============================================================================
namespace
{
// The anchors must rise strictly from 0 to 255: the distance between neighbours is a divisor, and
// an index outside their range would stay black.
struct PaletteAnchor
{
    int index;
    Rgb colour;
};
// The scale runs from near black through blue, cyan, green, yellow and orange to red; the
// entries between these anchors are interpolated.
constexpr PaletteAnchor paletteAnchors[] = {
    { 0, { 2, 2, 0 } },       { 32, { 3, 0, 114 } },   { 64, { 0, 57, 247 } },  { 96, { 5, 175, 148 } },
    { 128, { 13, 253, 30 } }, { 164, { 255, 255, 26 } }, { 192, { 244, 208, 0 } }, { 224, { 245, 81, 0 } },
    { 252, { 249, 0, 0 } },   { 255, { 239, 80, 85 } },
};

struct Palette
{
    std::array<Rgb, 256> entries {};
    Palette()
    {
        for (size_t a = 0; a + 1 < std::size(paletteAnchors); ++a)
        {
            const auto& lo = paletteAnchors[a];
            const auto& hi = paletteAnchors[a + 1];
            for (int i = lo.index; i <= hi.index; ++i)
            {
                const int span = hi.index - lo.index;
                // Adding span / 2 rounds to nearest. Index 16 lies midway between anchors 0 and
                // 32: red is (2*16 + 3*16 + 16) / 32 = 3. At either end the formula gives the
                // anchor's own colour, so writing shared anchors twice is harmless.
                auto mix = [&](uint8_t p, uint8_t q) { return (uint8_t) ((p * (span - (i - lo.index)) + q * (i - lo.index) + span / 2) / span); };
                entries[(size_t) i] = { mix(lo.colour.r, hi.colour.r), mix(lo.colour.g, hi.colour.g), mix(lo.colour.b, hi.colour.b) };
            }
        }
    }
};

// Entry 0 is what smokeTint returns for values outside 1..5.
constexpr Rgb smokeTints[6] = { { 0, 0, 0 }, { 220, 20, 220 }, { 20, 220, 20 }, { 220, 220, 20 }, { 20, 20, 220 }, { 220, 20, 20 } };

uint8_t clampByte(int v) { return (uint8_t) std::clamp(v, 0, 255); }

// Integer conversion with weights in 1/256. Pure red gives y = 75 and u = 91, while v comes to 285
// and is clamped to 255.
void toYuv(int r, int g, int b, uint8_t& y, uint8_t& u, uint8_t& v)
{
    const int luma = std::min(255, (76 * r + 150 * g + 29 * b) >> 8);
    y = (uint8_t) luma;
    u = clampByte((((b - luma) * 125) >> 8) + 128);
    v = clampByte((((r - luma) * 224) >> 8) + 128);
}

// Half the width, rounded down, is enough for the chroma strides: the painters write chroma at odd
// columns alone, so a width of 5 touches samples 0 and 1.
bool validPicture(const YuvPlanes& p)
{
    return p.y != nullptr && p.u != nullptr && p.v != nullptr && p.width > 0 && p.height > 0 && p.yStride >= p.width
           && p.uStride >= p.width / 2 && p.vStride >= p.width / 2;
}
}

Rgb falseColour(int index)
{
    // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe.
    static const Palette palette;
    return palette.entries[(size_t) std::clamp(index, 0, 255)];
}

Rgb smokeTint(int value) { return smokeTints[(value >= 1 && value <= 5) ? value : 0]; }

void resampleLine(const uint8_t* source, int sourceLength, int sourceStride, uint8_t* out, int length, int outStride)
{
    if (sourceLength <= 0 || length <= 0)
        return;
    // Neighbours beyond either end repeat the edge sample, so the four-point formula needs no
    // special case there.
    auto sample = [&](int64_t i) { return (int64_t) source[(size_t) std::clamp<int64_t>(i, 0, sourceLength - 1) * (size_t) sourceStride]; };
    constexpr int64_t one = 256;
    for (int i = 0; i < length; ++i)
    {
        // The position is in 1/256 of a source sample. Going from 4 samples to 8, output 3 gives
        // 3*4*256/8 = 384, which is index 1 with t = 128.
        const int64_t position = (int64_t) i * sourceLength * one / length;
        const int64_t index = position / one;
        const int64_t t = position % one;
        const int64_t pm = sample(index - 1), p0 = sample(index), p1 = sample(index + 1), p2 = sample(index + 2);
        // p(t) = p0 + t(p1 - p-1)/2 + t^2(2p-1 - 5p0 + 4p1 - p2)/2 + t^3(3p0 - 3p1 + p2 - p-1)/2, t in 1/256 steps.
        const int64_t numerator = 2 * p0 * one * one * one + t * (p1 - pm) * one * one
                                  + t * t * (2 * pm - 5 * p0 + 4 * p1 - p2) * one + t * t * t * (3 * p0 - 3 * p1 + p2 - pm);
        const int64_t denominator = 2 * one * one * one;
        // Integer division truncates toward zero, so the half added takes the numerator's sign to
        // round to nearest on both sides.
        const int64_t value = (numerator + (numerator >= 0 ? denominator / 2 : -denominator / 2)) / denominator;
        // The cubic can overshoot: halfway between the middle two of 0, 255, 255, 0 it gives 287,
        // which would wrap in a byte without the clamp.
        out[(size_t) i * (size_t) outStride] = (uint8_t) std::clamp<int64_t>(value, 0, 255);
    }
}

// Scales the region up to the picture, converts each grid value to tenths of a kelvin and maps
// that onto the palette. Mode 2 uses the caller's limits and replaces colours; other nonzero modes
// use the record's own scale and blend with the picture.
void drawThermopile(const YuvPlanes& picture, const ThermalRecord& record, int limitLow, int limitHigh, std::string* vsdText)
{
    if (record.mode == 0 || ! validPicture(picture) || record.width <= 0 || record.height <= 0
        || record.data.size() < (size_t) record.width * (size_t) record.height)
        return;

    // The region comes from the device's comment: keep it inside the bitmap.
    const int rx = std::clamp(record.x, 0, record.width - 1);
    const int ry = std::clamp(record.y, 0, record.height - 1);
    // The start is clamped first, which leaves at least one column. In a bitmap 32 wide, x = 40
    // becomes 31 and the width can then be just 1.
    const int rw = std::clamp(record.w, 1, record.width - rx);
    const int rh = std::clamp(record.h, 1, record.height - ry);

    const bool fixedScale = record.mode == 2;
    int64_t start, span;
    if (fixedScale)
    {
        // Limits of 200 and 800, meaning 20 and 80 degrees, give start 2932 and span 600.
        start = (int64_t) limitLow + kelvinTenthsAtZeroCelsius;
        span = std::abs((int64_t) limitHigh - limitLow);
        if (span == 0)
            span = 1;
    }
    else
    {
        start = record.lowDK;
        // A span of at least 10 kelvin keeps a nearly even scene from using the whole palette:
        // with a scale of 2931 to 2951 the hottest value reaches index 20*255/100 = 51.
        span = std::max<int64_t>(100, std::abs((int64_t) record.highDK - record.lowDK));
    }

    if (vsdText != nullptr && ! vsdText->empty())
    {
        char line[129];
        std::snprintf(line, sizeof(line), "Draw:c:8080ff;t:%1.1f,%1.1f,Min:%3.1lfC&Max:%3.1lfC\r\n", 5.0, 5.0,
                      (record.lowDK - kelvinTenthsAtZeroCelsius) / 10.0, (record.highDK - kelvinTenthsAtZeroCelsius) / 10.0);
        *vsdText += line;
    }

    const int W = picture.width, H = picture.height;
    // Resampling is done in two passes: each region row is stretched to the picture width, then
    // each column to its height. A 32 x 31 region for a 640 x 480 picture needs 31 rows of 640 in
    // between.
    std::vector<uint8_t> rows((size_t) rh * (size_t) W);
    for (int r = 0; r < rh; ++r)
        resampleLine(record.data.data() + (size_t) (ry + r) * (size_t) record.width + (size_t) rx, rw, 1,
                     rows.data() + (size_t) r * (size_t) W, W, 1);
    std::vector<uint8_t> grid((size_t) W * (size_t) H);
    for (int x = 0; x < W; ++x)
        resampleLine(rows.data() + x, rh, W, grid.data() + x, H, W);

    const int64_t low = record.lowDK, range = (int64_t) record.highDK - record.lowDK;
    for (int y = 0; y < H; ++y)
    {
        uint8_t* lumaRow = picture.y + (size_t) y * (size_t) picture.yStride;
        const bool chromaRow = (y & 1) == 1;
        for (int x = 0; x < W; ++x)
        {
            const int g = grid[(size_t) y * (size_t) W + (size_t) x];
            // With the default scale a grid value of 128 gives 2731 + 50 = 2781, and from there
            // index 50*255/100 = 127.
            const int64_t T = low + std::max(g, 1) * range / 255;
            const int index = (int) std::clamp<int64_t>((T - start) * 255 / span, 0, 255);
            const int luma = lumaRow[x];
            // The starting point is the grey pixel. On the fixed scale, temperatures at or beyond
            // the limits keep it, so the picture's own colour is lost there too.
            uint8_t newY = (uint8_t) luma, u = 128, v = 128;
            const Rgb c = falseColour(index);
            if (! fixedScale)
            {
                // The index is also the opacity: at 0 the blend yields the old luma in all three
                // components, and hotter pixels take on more of the palette colour.
                auto blend = [&](int component) { return std::clamp((component * index + (256 - index) * luma) >> 8, 0, 255); };
                toYuv(blend(c.r), blend(c.g), blend(c.b), newY, u, v);
            }
            else if (T > start && T < start + span)
                toYuv(c.r, c.g, c.b, newY, u, v);
            lumaRow[x] = newY;
            // Each 2 x 2 block has one chroma sample, taken here from its lower right pixel.
            if (chromaRow && (x & 1) == 1)
            {
                picture.u[(size_t) (y / 2) * (size_t) picture.uStride + (size_t) (x / 2)] = u;
                picture.v[(size_t) (y / 2) * (size_t) picture.vStride + (size_t) (x / 2)] = v;
            }
        }
    }
}

void applyFalseColour(const YuvPlanes& picture, const SmokeRecord& record)
{
    if (record.mode == 0 || ! validPicture(picture) || record.width <= 0 || record.height <= 0
        || record.data.size() < (size_t) record.width * (size_t) record.height)
        return;

    const int W = picture.width, H = picture.height;
    const int64_t mapW = record.width, mapH = record.height;
    std::vector<uint8_t> smokeRows[2] = { std::vector<uint8_t>((size_t) W), std::vector<uint8_t>((size_t) W) };
    // Rows are handled in pairs that share a chroma row. The last row of an odd height is left as
    // it was.
    for (int r = 0; 2 * r + 1 < H; ++r)
    {
        // Picks the map rows for the two picture rows. A map of 960 rows on a picture of 480 uses
        // rows 40 and 42 for r = 10; one of 240 rows uses row 10 for both, as mapH / H is then 0.
        const int64_t first = std::min<int64_t>((int64_t) r * 2 * mapH / H, mapH - 1);
        const int64_t second = std::min<int64_t>(first + mapH / H, mapH - 1);
        for (int half = 0; half < 2; ++half)
        {
            const uint8_t* mapRow = record.data.data() + (size_t) ((half == 0 ? first : second) * mapW);
            for (int i = 0; i < W; ++i)
                smokeRows[half][(size_t) i] = mapRow[(size_t) ((int64_t) i * mapW / W)];
        }
        for (int half = 0; half < 2; ++half)
        {
            const int y = 2 * r + half;
            uint8_t* lumaRow = picture.y + (size_t) y * (size_t) picture.yStride;
            for (int x = 0; x < W; ++x)
            {
                const int value = smokeRows[half][(size_t) x];
                uint8_t newY = lumaRow[x], u = 128, v = 128;
                // The tint is scaled by the pixel's luma, so picture detail remains visible: 220
                // at luma 128 becomes 110. Other values keep their luma but get neutral chroma,
                // which turns the rest of the picture grey.
                if (value >= 1 && value <= 5)
                {
                    const Rgb tint = smokeTints[value];
                    const int luma = lumaRow[x];
                    toYuv((tint.r * luma) >> 8, (tint.g * luma) >> 8, (tint.b * luma) >> 8, newY, u, v);
                }
                lumaRow[x] = newY;
                if (half == 1 && (x & 1) == 1)
                {
                    picture.u[(size_t) r * (size_t) picture.uStride + (size_t) (x / 2)] = u;
                    picture.v[(size_t) r * (size_t) picture.vStride + (size_t) (x / 2)] = v;
                }
            }
        }
    }
}

//==============================================================================
std::optional<PbmStatistic> parsePbmStats(const ThermalRecord& record, std::string_view request)
{
    std::vector<std::string_view> items;
    for (size_t start = 0;;)
    {
        const auto comma = request.find(',', start);
        // Empty items are kept, so the count of six below also holds for a request with blank
        // fields.
        items.push_back(trim(request.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (items.size() != 6 || items[0].find("PBM-") == std::string_view::npos || record.data.empty()
        || record.width <= 0 || record.height <= 0 || record.data.size() < (size_t) record.width * (size_t) record.height)
        return std::nullopt;

    // A number with a decimal point is a percentage of the region, one without is in bitmap
    // pixels: for a size of 32, "50.0" and "16" both give 16.
    auto coordinate = [](std::string_view item, int size) {
        double value;
        // atof and strtoll need a terminating null, which a string_view doesn't promise.
        const std::string text(item);
        if (item.find('.') != std::string_view::npos)
            value = std::atof(text.c_str()) * 0.01 * size;
        else
            value = (double) std::strtoll(text.c_str(), nullptr, 10);
        // Has to come before the clamp, since a NaN would pass through it and can't be converted
        // to int.
        if (! std::isfinite(value))
            value = 0;
        // The region comes from the stream: a size of INT_MIN must not overflow here.
        return (int) std::clamp(value, 0.0, (double) std::max<int64_t>(0, (int64_t) size - 1));
    };
    // Added in 64 bits because the record's offset is unchecked and may lie near the limits of
    // int.
    const int64_t x = (int64_t) record.x + coordinate(items[2], record.w);
    const int64_t y = (int64_t) record.y + coordinate(items[3], record.h);
    const int64_t w = std::max(1, coordinate(items[4], record.w));
    const int64_t h = std::max(1, coordinate(items[5], record.h));

    // The rectangle is the device's region plus the request: keep it inside the bitmap.
    const int x0 = (int) std::clamp<int64_t>(x, 0, record.width), x1 = (int) std::clamp<int64_t>(x + w, 0, record.width);
    const int y0 = (int) std::clamp<int64_t>(y, 0, record.height), y1 = (int) std::clamp<int64_t>(y + h, 0, record.height);

    // Stays 0 when the rectangle falls wholly outside the bitmap. Mean, minimum and maximum are
    // then computed from a raw value of 0.
    int64_t n = 0;
    double sum = 0, sumSquares = 0;
    int smallest = 0, largest = 0;
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col)
        {
            const int v = record.data[(size_t) row * (size_t) record.width + (size_t) col];
            if (n == 0 || v < smallest)
                smallest = v;
            if (n == 0 || v > largest)
                largest = v;
            sum += v;
            sumSquares += (double) v * v;
            ++n;
        }

    const double range = (double) record.highDK - record.lowDK;
    // Maps raw 0..255 onto the record's scale: 128 with 2731 to 2831 gives 50.2 - 1 = 49.2 tenths,
    // about 4.9 degrees.
    auto celsius = [&](double value) { return (value * range / 255.0 + record.lowDK - kelvinTenthsAtZeroCelsius) * 0.1; };
    const double mean = n > 0 ? sum / (double) n : 0.0;
    double deviation = 0.0;
    // The sample deviation divides by n - 1 and so needs two values. Rounding can push the
    // difference slightly below zero, which the max keeps out of the square root.
    if (n >= 2)
        deviation = std::sqrt(std::max(0.0, (sumSquares - sum * sum / (double) n) / (double) (n - 1)));

    const std::string_view name = items[0];
    // Remains -1 when the name contains "PBM-" but equals none of those below. The region and
    // scale queries answer from the record and ignore the requested rectangle.
    double result = -1;
    if (name == "PBM-MEAN") result = celsius(mean);
    else if (name == "PBM-MIN") result = celsius(smallest);
    else if (name == "PBM-MAX") result = celsius(largest);
    else if (name == "PBM-STDDEV") result = range * deviation * 0.1 / 255.0;
    else if (name == "PBM-TLX") result = record.x;
    else if (name == "PBM-TLY") result = record.y;
    else if (name == "PBM-WIDTH") result = record.w;
    else if (name == "PBM-HEIGHT") result = record.h;
    else if (name == "PBM-HMIN") result = (record.lowDK - kelvinTenthsAtZeroCelsius) / 10.0;
    else if (name == "PBM-HMAX") result = (record.highDK - kelvinTenthsAtZeroCelsius) / 10.0;
    else if (name == "PBM-HAMB") result = (record.ambientDK - kelvinTenthsAtZeroCelsius) / 10.0;
    return PbmStatistic { std::string(items[1]), result };
}
}

/*
 * Feeds hand-built netpbm blocks to the code for picture extension blocks and compares the results
 * with values worked out by hand. The small builders below make P4 and P5 blocks, a recorded frame
 * with its block table and flat picture planes. The tests follow the path of the data: table to
 * blocks, block to bitmap, comment text to kind, then the record in ChannelBitmaps, and from there
 * statistics and painting. Most tests start at one stage with a record filled in by hand, so a
 * failure points at that stage.
 */
#include "ExtensionBlocks.h"
#include "FormatTestBytes.h"

#include <gtest/gtest.h>

#include <limits>
#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>

using namespace kavro;
using namespace formattest;

namespace
{
// Builds a one-bit P4 block. The comments must bring their own '#' and line end, and the pixels
// are appended as given, so a test can pass too few bytes or run-length pairs.
Bytes pbm(std::string_view comments, int width, int height, const Bytes& pixels)
{
    Bytes b;
    append(b, "P4\n");
    append(b, comments);
    append(b, std::to_string(width) + " " + std::to_string(height) + "\n");
    append(b, pixels);
    return b;
}

// Same layout for an 8-bit P5 block, with one more line for the maximum value. Neither size nor
// maximum is checked against the pixels, which is what the tests of damaged blocks rely on.
Bytes pgm(std::string_view comments, int width, int height, int maxValue, const Bytes& pixels)
{
    Bytes b;
    append(b, "P5\n");
    append(b, comments);
    append(b, std::to_string(width) + " " + std::to_string(height) + "\n" + std::to_string(maxValue) + "\n");
    append(b, pixels);
    return b;
}

// A copy on the heap of exactly the block's size, so the sanitizer sees any read past it.
struct ExactBlock
{
    explicit ExactBlock(const Bytes& b) : bytes(new uint8_t[b.size()]), size(b.size()) { std::copy(b.begin(), b.end(), bytes.get()); }
    // The view points into this object's heap copy, so the ExactBlock has to outlive every use of
    // the span.
    std::span<const uint8_t> span() const { return { bytes.get(), size }; }
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

// A recorded frame: header, text, picture (padded to 4), then the block table.
Bytes recordedFrame(PictureHeader& h, const std::vector<Bytes>& blocks, int totalAdjust = 0, int countOverride = -1)
{
    // The header goes back to the caller as well as into the frame, because the parsers take the
    // decoded header and the bytes separately.
    h = makeClearedHeader();
    h.magic = pictureHeaderMagic;
    h.status = statusExtensionBlocks;
    h.textLength = 5;
    h.pictureSize = 6;
    const auto head = writePictureHeader(h, false);
    Bytes frame(head.begin(), head.end());
    append(frame, "text.");
    append(frame, Bytes(6, 0xAB));
    // The padding rounds up the picture length alone, 6 to 8, and not the offset in the frame:
    // with 5 bytes of text the table starts 13 bytes after the header.
    append(frame, Bytes(2, 0));   // to the next multiple of 4
    // The total counts the whole table: its own word, the count word, one size word a block and
    // the blocks. Two blocks of 11 bytes give 8 + 8 + 22 = 38.
    uint32_t total = 8 + 4 * (uint32_t) blocks.size();
    for (const auto& b : blocks)
        total += (uint32_t) b.size();
    appendLE32(frame, total + (uint32_t) totalAdjust);
    // Any countOverride from 0 up replaces the true count, while the size words that follow still
    // describe the real blocks.
    appendLE32(frame, countOverride >= 0 ? (uint32_t) countOverride : (uint32_t) blocks.size());
    for (const auto& b : blocks)
        appendLE32(frame, (uint32_t) b.size());
    for (const auto& b : blocks)
        append(frame, b);
    return frame;
}

// Refills the caller's vectors and returns planes that point into them, so the vectors must
// outlive the result and a new call resets the picture. Chroma starts at 90 rather than the
// neutral 128, so that a test can tell untouched chroma from chroma turned grey.
YuvPlanes planesOf(std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v, int w, int h)
{
    y.assign((size_t) (w * h), 200);
    u.assign((size_t) (w / 2 * (h / 2)), 90);
    v.assign((size_t) (w / 2 * (h / 2)), 90);
    return { y.data(), u.data(), v.data(), w, h, w, w / 2, w / 2 };
}
}

TEST(FormatExtensionBlocks, BlockTableOfARecordedFrame)
{
    const Bytes mask = pbm("#SMOKE_EXCLUDE MASK\n", 8, 1, { 0x80 });
    const Bytes thermal = pgm("#THERMOPILE 2732,2832,2900,0,0,2,2\n", 2, 2, 255, { 1, 2, 3, 4 });
    PictureHeader h;
    Bytes frame = recordedFrame(h, { mask, thermal });
    ExactBlock exact(frame);

    const auto blocks = readBitmapBlocks(h, exact.span());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(std::equal(blocks[0].begin(), blocks[0].end(), mask.begin(), mask.end()));
    EXPECT_TRUE(std::equal(blocks[1].begin(), blocks[1].end(), thermal.begin(), thermal.end()));
    EXPECT_NE(h.status & statusExtensionBlocks, 0u);

    // Capacity 0 only counts.
    uint32_t total = 1;
    // Text 5 and padded picture 8, the same offset that recordedFrame produces. parseBitmapBlocks
    // wants the bytes from the table on, readBitmapBlocks the whole frame.
    const size_t tableAt = pictureHeaderSize + 5 + 8;
    EXPECT_EQ(parseBitmapBlocks(h, exact.span().subspan(tableAt), total, nullptr, nullptr, 0), 2);
}

TEST(FormatExtensionBlocks, BadBlockTablesGiveNoBlocks)
{
    const Bytes good = pbm("#X\n", 8, 1, { 0x80 });
    Bytes notNetpbm = good;
    notNetpbm[1] = '6';
    struct Case { const char* name; std::vector<Bytes> blocks; int totalAdjust; int count; size_t cut; };
    // Each row breaks one rule. With good at 11 bytes: a total of 39 where the sizes give 38; a
    // total of 23 - 13 = 10 where the words alone take 12; five size words, 28 bytes with the two
    // leading words, in a table of 23; a total of 38 with 35 bytes left. One bad block costs the
    // good one before it too, as the result must be empty.
    const Case cases[] = {
        { "sizes do not add up", { good, good }, 1, -1, 0 },
        { "total shorter than the words", { good }, -(int) good.size() - 2, -1, 0 },
        { "count above 32", { good }, 0, 33, 0 },
        { "count beyond the sizes present", { good }, 0, 5, 0 },
        { "block that is not P4/P5", { good, notNetpbm }, 0, -1, 0 },
        { "total beyond the bytes present", { good, good }, 0, -1, 3 },
    };
    for (const auto& c : cases)
    {
        PictureHeader h;
        Bytes frame = recordedFrame(h, c.blocks, c.totalAdjust, c.count);
        // The cut is made after the total was written, so the table claims more bytes than the
        // frame has.
        frame.resize(frame.size() - c.cut);
        ExactBlock exact(frame);
        EXPECT_TRUE(readBitmapBlocks(h, exact.span()).empty()) << c.name;
        EXPECT_EQ(h.status & statusExtensionBlocks, 0u) << c.name;   // the flag goes with a bad table
    }

    // Text and picture lengths that point past the frame.
    PictureHeader h;
    Bytes frame = recordedFrame(h, { good });
    // A length this close to 2^32 can wrap when offsets are summed in 32 bits, and would then pass
    // a simple bounds check.
    h.pictureSize = 0xFFFFFFF0u;
    EXPECT_TRUE(readBitmapBlocks(h, frame).empty());

    // Without the flag nothing is read at all.
    h = makeClearedHeader();
    uint32_t total = 7;
    EXPECT_EQ(parseBitmapBlocks(h, frame, total, nullptr, nullptr, 4), 0);
}

TEST(FormatExtensionBlocks, PbmRowsAreWholeBytesAndBitReversed)
{
    // 10 pixels a row need two bytes; the second row must start at byte 2.
    const auto raw = decodeRleBlock(pbm("#first\n#SMOKE_SELECTED MASK\n", 10, 2, { 0x80, 0x40, 0x01, 0xC0 }));
    ASSERT_TRUE(raw.has_value());
    EXPECT_FALSE(raw->eightBit);
    EXPECT_EQ(raw->width, 10);
    EXPECT_EQ(raw->height, 2);
    // Netpbm puts the leftmost pixel in the highest bit, the decoded data in the lowest: 0x80
    // becomes 0x01, 0x40 becomes 0x02 and 0xC0 becomes 0x03.
    EXPECT_EQ(raw->data, (Bytes { 0x01, 0x02, 0x80, 0x03 }));
    // The last comment line wins, without its '#' but with its line end. The expected comments
    // further down keep the line end for the same reason.
    EXPECT_EQ(raw->comment, "SMOKE_SELECTED MASK\n");

    // Run-length data: a run of 0 writes one byte, runs stop at the end of the bitmap.
    const auto rle = decodeRleBlock(pbm("#RLE SMOKE_ERODED MASK\n", 16, 2, { 3, 0x80, 0, 0x01, 9, 0xFF }));
    ASSERT_TRUE(rle.has_value());
    // Four bytes hold the 16 x 2 bitmap. The pair 3, 0x80 fills three, 0, 0x01 fills the fourth,
    // and the run of 9 finds no room left.
    EXPECT_EQ(rle->data, (Bytes { 0x01, 0x01, 0x01, 0x80 }));
    // In a P4 block the coding is announced by "RLE " at the start of the comment, which is taken
    // off so that the mask name comes first again. P5 blocks use ":RLE" at the end, and there it
    // stays.
    EXPECT_EQ(rle->comment, "SMOKE_ERODED MASK\n");

    // Short raw data is read as far as it goes, the rest stays clear.
    ExactBlock shortBlock(pbm("#x\n", 16, 4, { 0xFF }));
    const auto partial = decodeRleBlock(shortBlock.span());
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->data, (Bytes { 0xFF, 0, 0, 0, 0, 0, 0, 0 }));
}

TEST(FormatExtensionBlocks, PgmRawAndRunLength)
{
    const auto raw = decodeRleOverlay(pgm("#THERMOPILE\n", 3, 2, 200, { 10, 250, 30, 40, 50, 60 }));
    ASSERT_TRUE(raw.has_value());
    EXPECT_TRUE(raw->eightBit);
    EXPECT_EQ(raw->data, (Bytes { 10, 250, 0, 0, 0, 0 }));   // stops after the first value above the maximum

    const auto rle = decodeRleOverlay(pgm("#a:RLE\n#b SMOKEOVERLAY:RLE\n", 4, 2, 255, { 3, 1, 2, 2, 0, 9, 1, 7 }));
    ASSERT_TRUE(rle.has_value());
    // Unlike the one-bit decoder, where a run of 0 still writes a byte: here the pair 1, 7 after
    // it is not read.
    EXPECT_EQ(rle->data, (Bytes { 1, 1, 1, 2, 2, 0, 0, 0 }));   // a run of 0 ends the data
    EXPECT_EQ(rle->comment, "b SMOKEOVERLAY:RLE\n");

    const auto past = decodeRleOverlay(pgm("#:RLE\n", 2, 2, 255, { 3, 5, 2, 6 }));
    ASSERT_TRUE(past.has_value());
    // The second run needs two places and one is left. It is dropped whole, not cut to fit, so the
    // last pixel stays 0.
    EXPECT_EQ(past->data, (Bytes { 5, 5, 5, 0 }));   // a run past the end stops the data

    // Only the last comment decides run-length coding.
    const auto notRle = decodeRleOverlay(pgm("#x:RLE\n#plain\n", 2, 1, 255, { 3, 5 }));
    ASSERT_TRUE(notRle.has_value());
    EXPECT_EQ(notRle->data, (Bytes { 3, 5 }));
}

TEST(FormatExtensionBlocks, DamagedBitmapsAreDropped)
{
    struct Case { const char* name; Bytes block; };
    Bytes longSizeLine;
    append(longSizeLine, "P5\n" + std::string(70, ' ') + "2 2\n255\n");
    // Both decoders and the handler have to refuse every row. The rows cover a missing or broken
    // header, sizes of zero or less, and sizes that would ask for too much memory: 8192 x 8192 is
    // 64 Mi pixels.
    const Case cases[] = {
        { "empty", {} },
        { "not netpbm", { 'P', '6', '\n', '1', ' ', '1', '\n', 0 } },
        { "no size line", { 'P', '5', '\n', '#', 'x', '\n' } },
        { "one number", { 'P', '5', '\n', '5', '\n', '2', '5', '5', '\n', 1 } },
        { "zero width", pgm("", 0, 4, 255, { 1 }) },
        { "negative height", pgm("", 4, -1, 255, { 1 }) },
        { "too many pixels", pgm("", 8192, 8192, 255, { 1 }) },
        { "too wide", pbm("", 100000, 1, { 1 }) },
        { "size line too long", longSizeLine },
        { "comment without end", { 'P', '4', '\n', '#', 'a', 'b' } },
    };
    for (const auto& c : cases)
    {
        ExactBlock exact(c.block);
        EXPECT_FALSE(decodeRleBlock(exact.span()).has_value()) << c.name;
        EXPECT_FALSE(decodeRleOverlay(exact.span()).has_value()) << c.name;
        // A fresh channel for each case, so that no record from an earlier block can affect the
        // result.
        ChannelBitmaps channel;
        EXPECT_EQ(handleBitmapBlock(exact.span(), channel, 1, 1), BitmapKind::unknown) << c.name;
    }
}

TEST(FormatExtensionBlocks, KindsAndMaskColours)
{
    struct Case { const char* comment; BitmapKind kind; int index; Rgb colour; };
    // The mask names must start the comment, as the row with a leading space shows, while
    // THERMOPILE and SMOKEOVERLAY:RLE are also found after other text. The smoke name without
    // ":RLE" does not count.
    const Case cases[] = {
        { "SMOKE_EXCLUDE MASK\n", BitmapKind::mask, 0, { 0, 0, 255 } },
        { "SMOKE_SELECTED MASK\n", BitmapKind::mask, 1, { 0, 255, 0 } },
        { "SMOKE_ERODED MASK\n", BitmapKind::mask, 2, { 255, 0, 0 } },
        { "FLAME_EXCLUDE MASK\n", BitmapKind::mask, 3, { 255, 255, 0 } },
        { "FLAME_AWARENESS MASK\n", BitmapKind::mask, 4, { 255, 0, 255 } },
        { "FLAME_MOVEMENT MASK\n", BitmapKind::mask, 5, { 0, 255, 255 } },
        { "x THERMOPILE 1,2\n", BitmapKind::thermopile, -1, {} },
        { "map SMOKEOVERLAY:RLE\n", BitmapKind::smokeOverlay, -1, {} },
        { " SMOKE_EXCLUDE MASK\n", BitmapKind::unknown, -1, {} },
        { "SMOKEOVERLAY\n", BitmapKind::unknown, -1, {} },
    };
    for (const auto& c : cases)
    {
        const auto k = classifyBitmap(c.comment);
        EXPECT_EQ(k.kind, c.kind) << c.comment;
        EXPECT_EQ(k.maskIndex, c.index) << c.comment;
        // Kinds other than masks carry index -1, which has no colour to compare.
        if (c.index >= 0)
        {
            ASSERT_TRUE(maskColour(c.index).has_value());
            EXPECT_EQ(*maskColour(c.index), c.colour) << c.comment;
        }
    }
    // Six colours exist, for 0 to 5. The values just outside that range and around 32 must give
    // nothing rather than read past the table.
    for (int index : { -1, 6, 7, 31, 32 })
        EXPECT_FALSE(maskColour(index).has_value()) << index;

    ChannelBitmaps channel;
    EXPECT_EQ(channel.overlay(6), nullptr);
    // 0x40 is binary 01000000: the first pixel is clear and the second set, so both outcomes show
    // in a picture of two pixels.
    EXPECT_EQ(handleBitmapBlock(pbm("#FLAME_MOVEMENT MASK\n", 2, 1, { 0x40 }), channel, 0, 0), BitmapKind::mask);
    const auto image = channel.overlay(5);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->at(0, 0), 0u);                 // clear bit: transparent
    EXPECT_EQ(image->at(1, 0), 0xFF00FFFFu);        // set bit: opaque cyan
    EXPECT_EQ(channel.overlay(31), nullptr);

    // An 8-bit mask becomes opaque grey and replaces the slot's picture.
    EXPECT_EQ(handleBitmapBlock(pgm("#FLAME_MOVEMENT MASK\n", 1, 1, 255, { 0x33 }), channel, 0, 0), BitmapKind::mask);
    // The pointers are compared: the slot gets a new image, the old one is not painted over.
    EXPECT_NE(channel.overlay(5), image);
    EXPECT_EQ(channel.overlay(5)->at(0, 0), 0xFF333333u);

    EXPECT_EQ(handleBitmapBlock(pbm("#something else\n", 8, 1, { 1 }), channel, 0, 0), BitmapKind::unknown);
}

TEST(FormatExtensionBlocks, ThermopileAndSmokeRecords)
{
    struct Case { const char* comment; int expected[7]; };
    // The order is low, high and ambient temperature in tenths of a kelvin, then x, y, width and
    // height of the region. Commas and colons both separate. With fewer than seven numbers none is
    // used: "1,2,3" gives the same defaults as no numbers at all.
    const Case cases[] = {
        { "THERMOPILE 2700,2900,2800,1,2,30,29\n", { 2700, 2900, 2800, 1, 2, 30, 29 } },
        { "THERMOPILE 2700:2900:2800:1:2:30:29\n", { 2700, 2900, 2800, 1, 2, 30, 29 } },
        { "THERMOPILE\n", { 2731, 2831, 0, 0, 0, 32, 31 } },
        { "THERMOPILE 1,2,3\n", { 2731, 2831, 0, 0, 0, 32, 31 } },
    };
    for (const auto& c : cases)
    {
        ThermalRecord r;
        // A value no row expects, so a parser that leaves the record untouched is noticed.
        r.lowDK = -1;
        parseThermopileParameters(c.comment, r);
        const int got[7] = { r.lowDK, r.highDK, r.ambientDK, r.x, r.y, r.w, r.h };
        EXPECT_TRUE(std::equal(got, got + 7, c.expected)) << c.comment;
    }

    ChannelBitmaps channel;
    // The last two numbers are the modes for the thermal and the smoke record. Each is stored with
    // the record its block fills, 3 here and 7 for the smoke block below.
    EXPECT_EQ(handleBitmapBlock(pgm("#THERMOPILE 2732:2832:2800:0:0:2:1\n", 2, 1, 255, { 5, 6 }), channel, 3, 0),
              BitmapKind::thermopile);
    EXPECT_EQ(channel.thermal.mode, 3);
    EXPECT_EQ(channel.thermal.width, 2);
    EXPECT_EQ(channel.thermal.data, (Bytes { 5, 6 }));
    EXPECT_EQ(channel.thermal.text, "THERMOPILE 2732:2832:2800:0:0:2:1\n");
    EXPECT_EQ(channel.thermal.highDK, 2832);

    // One-bit data cannot carry temperatures. The block is still recognised by its comment, but
    // the record from the block above is switched off and emptied instead of being kept with stale
    // data.
    EXPECT_EQ(handleBitmapBlock(pbm("#THERMOPILE\n", 8, 1, { 1 }), channel, 3, 0), BitmapKind::thermopile);
    EXPECT_EQ(channel.thermal.mode, 0);
    EXPECT_TRUE(channel.thermal.data.empty());

    EXPECT_EQ(handleBitmapBlock(pgm("#SMOKEOVERLAY:RLE\n", 2, 1, 255, { 2, 4 }), channel, 0, 7), BitmapKind::smokeOverlay);
    EXPECT_EQ(channel.smoke.mode, 7);
    // The comment ends in ":RLE", so 2, 4 is one run: two pixels of value 4.
    EXPECT_EQ(channel.smoke.data, (Bytes { 4, 4 }));
}

// Sensors' temperatures are calculated with (scale spans, statistics): values that no sensor
// reads keep the record's scale, the region is still taken, and the source is told once.
TEST(FormatExtensionBlocks, OutOfRangeTemperaturesKeepTheScaleAndAreNamedOnce)
{
    struct Lines : juce::Logger
    {
        Lines() { juce::Logger::setCurrentLogger(this); }
        // The logger must be unset before the juce::Logger base is destroyed, or JUCE would keep a
        // pointer to a dead object. This destructor body runs ahead of the base's.
        ~Lines() override { juce::Logger::setCurrentLogger(nullptr); }
        void logMessage(const juce::String& m) override { all.add(m); }
        juce::StringArray all;
    } log;
    // Shared by both calls below. It remembers what has been reported, so a new one for each block
    // would let the second block log again.
    FieldReports reports;
    ChannelBitmaps channel;
    // The first block has three impossible temperatures, the second one more, a low of -1. The
    // four together may give a single line, which names the first of them.
    for (const char* comment : { "#THERMOPILE -2147483648,2147483647,100001,1,0,1,1\n", "#THERMOPILE -1:3000:2900:0:0:2:1\n" })
    {
        ASSERT_EQ(handleBitmapBlock(pgm(comment, 2, 1, 255, { 255, 0 }), channel, 1, 0, &reports), BitmapKind::thermopile);
        EXPECT_EQ(channel.thermal.lowDK, 2731) << comment;
    }
    EXPECT_EQ(channel.thermal.ambientDK, 2900);
    EXPECT_EQ(channel.thermal.highDK, 3000) << "a good value in the same block is taken";
    EXPECT_EQ(channel.thermal.w, 2);
    EXPECT_EQ(log.all.size(), 1) << log.all.joinIntoString("\n");
    EXPECT_TRUE(log.all[0].endsWith("Thermopile block: thermopile temperature -2147483648 out of range, ignored")) << log.all[0];

    // The record is usable as it stands.
    const auto stat = parsePbmStats(channel.thermal, "PBM-MAX,v,0,0,2,1");
    ASSERT_TRUE(stat.has_value());
    // The pixel of 255 stands for the high limit, 3000 tenths of a kelvin. Subtracting 2732, which
    // is 0 degrees Celsius, gives 26.8.
    EXPECT_NEAR(stat->value, (3000 - 2732) / 10.0, 0.01);
}

TEST(FormatExtensionBlocks, Statistics)
{
    ThermalRecord r;
    r.lowDK = 2732;
    // The span of 510 tenths over 255 steps makes one step exactly 0.2 degrees, so the expected
    // values come out round.
    r.highDK = 3242;   // 0..51 degrees over 0..255
    r.ambientDK = 2932;
    r.width = 4;
    r.height = 2;
    r.x = 0;
    r.y = 0;
    r.w = 4;
    r.h = 2;
    // Two rows of four: 255, 255, 0, 0 above 255, 255, 0, 100. The single 100 shows whether a
    // request reached the second row.
    r.data = { 255, 255, 0, 0, 255, 255, 0, 100 };

    struct Case { const char* request; double expected; };
    // A request is a name, a variable, then x, y, width and height; numbers with a decimal point
    // are percentages. For the mean, (255 + 255 + 0) / 3 = 170 steps, or 34 degrees. The
    // percentage row sees 0 and 100, so its maximum is 20. The H names and WIDTH answer from the
    // record and ignore the rectangle. An unknown name after "PBM-" gives -1, not a failure.
    const Case cases[] = {
        { "PBM-MAX,v,0,0,2,2", 51.0 },
        { "PBM-MIN,v,0,0,2,2", 51.0 },
        { "PBM-MEAN,v,0,0,4,2", 34.0 },                 // sizes limited to size - 1: 3 x 1 values 255, 255, 0
        { "PBM-MIN,v,2,0,9,9", 0.0 },                 // width limited to the region
        { "PBM-MAX,v,50.0,50.0,50.0,50.0", 20.0 },    // percentages: x 2, y 1, 2 x 1
        { "PBM-STDDEV,v,0,0,2,2", 0.0 },
        { "PBM-HMIN,v,0,0,1,1", 0.0 },
        { "PBM-HMAX,v,0,0,1,1", 51.0 },
        { "PBM-HAMB,v,0,0,1,1", 20.0 },
        { "PBM-WIDTH,v,0,0,1,1", 4.0 },
        { "PBM-OTHER,v,0,0,1,1", -1.0 },
    };
    for (const auto& c : cases)
    {
        const auto s = parsePbmStats(r, c.request);
        ASSERT_TRUE(s.has_value()) << c.request;
        EXPECT_EQ(s->variable, "v");
        EXPECT_NEAR(s->value, c.expected, 1e-9) << c.request;
    }
    const auto deviation = parsePbmStats(r, "PBM-STDDEV,t,2,1,2,2");   // values 0 and 100
    ASSERT_TRUE(deviation.has_value());
    // The mean is 50 and the squares sum to 5000, divided by n - 1 = 1. A deviation is a
    // difference, so it is scaled to about 14.14 degrees without the offset for 0 degrees.
    EXPECT_NEAR(deviation->value, 510.0 * std::sqrt(5000.0) * 0.1 / 255.0, 1e-9);

    // The request needs exactly six items and the "PBM-" prefix; otherwise there is no result,
    // unlike the -1 for an unknown name.
    EXPECT_FALSE(parsePbmStats(r, "PBM-MAX,v,0,0,2").has_value());          // five items
    EXPECT_FALSE(parsePbmStats(r, "PBM-MAX,v,0,0,2,2,1").has_value());
    EXPECT_FALSE(parsePbmStats(r, "MAX,v,0,0,2,2").has_value());
    ThermalRecord empty;
    EXPECT_FALSE(parsePbmStats(empty, "PBM-MAX,v,0,0,2,2").has_value());

    // A device region outside the bitmap is clamped: an empty rectangle gives the low temperature.
    r.x = 1000;
    r.y = -50;
    const auto outside = parsePbmStats(r, "PBM-MAX,v,0,0,4,2");
    ASSERT_TRUE(outside.has_value());
    EXPECT_NEAR(outside->value, 0.0, 1e-9);

    // Region sizes at the ends of the int range (a stream can say anything) are held like any
    // other; the sanitizer build catches arithmetic that overflows on the way.
    for (const int size : { std::numeric_limits<int>::min(), -1, 0, std::numeric_limits<int>::max() })
    {
        r.x = 0;
        r.y = 0;
        r.w = size;
        r.h = size;
        const auto held = parsePbmStats(r, "PBM-MAX,v,0,0,2,2");
        ASSERT_TRUE(held.has_value()) << size;
        // The value itself is left open here; what counts is that a result comes back and is a
        // usable number.
        EXPECT_TRUE(std::isfinite(held->value)) << size;
    }
}

TEST(FormatExtensionBlocks, ResampleLine)
{
    const uint8_t flat[3] = { 77, 77, 77 };
    uint8_t out[10];
    // On a flat line the cubic weights must add up to one, or the level would drift from 77.
    resampleLine(flat, 3, 1, out, 10, 1);
    for (uint8_t v : out)
        EXPECT_EQ(v, 77);

    const uint8_t ramp[4] = { 0, 100, 200, 255 };
    resampleLine(ramp, 4, 1, out, 4, 1);
    // With equal lengths each output falls on a source value, so the line comes back unchanged.
    EXPECT_EQ(Bytes(out, out + 4), (Bytes { 0, 100, 200, 255 }));

    const uint8_t spike[3] = { 0, 255, 0 };
    uint8_t up[12];
    resampleLine(spike, 3, 1, up, 12, 1);   // the overshoot of the cubic is limited to 0..255
    // Output 4 of 12 belongs to source position 4 * 3 / 12 = 1, the spike itself. Without the
    // limit an overshoot would wrap around in the byte and turn bright into dark.
    EXPECT_EQ(up[4], 255);
    for (uint8_t v : up)
        EXPECT_LE(v, 255);
}

TEST(FormatExtensionBlocks, ThermopilePainting)
{
    std::vector<uint8_t> y, u, v;
    const YuvPlanes picture = planesOf(y, u, v, 6, 4);

    ThermalRecord r;
    r.mode = 1;
    r.lowDK = 2732;
    r.highDK = 2832;
    r.width = 2;
    r.height = 2;
    r.x = 5;      // beyond the bitmap: clamped to column 1
    r.y = 0;
    r.w = 100;    // clamped to what is left
    r.h = 100;
    // Column 0 holds 0 and column 1 holds 255. The clamped region is column 1 alone, so any wrong
    // column would show up as a second colour in the picture.
    r.data = { 0, 255, 0, 255 };

    std::string vsd = "Draw:x\r\n";
    drawThermopile(picture, r, 0, 0, &vsd);
    // Every resampled value is 255: index 255, blended over luma 200 with weight 255/256.
    const int red = (239 * 255 + 200) >> 8, green = (80 * 255 + 200) >> 8, blue = (85 * 255 + 200) >> 8;
    const int luma = (76 * red + 150 * green + 29 * blue) >> 8;
    for (uint8_t value : y)
        EXPECT_EQ(value, luma);
    // Chroma is computed from the blended colour alone, so the 90 from planesOf leaves no trace: u
    // becomes 107 and v 225.
    EXPECT_EQ(u[0], std::clamp((((blue - luma) * 125) >> 8) + 128, 0, 255));
    EXPECT_EQ(v[0], std::clamp((((red - luma) * 224) >> 8) + 128, 0, 255));
    // The legend is appended to the text already there. Its limits are the record's: 2732 gives
    // 0.0 and 2832 gives 10.0 degrees.
    EXPECT_EQ(vsd, "Draw:x\r\nDraw:c:8080ff;t:5.0,5.0,Min:0.0C&Max:10.0C\r\n");

    std::string noVsd;
    drawThermopile(picture, r, 0, 0, &noVsd);
    // With no text to extend, no legend is started.
    EXPECT_TRUE(noVsd.empty());

    // Fixed scale with equal limits (span 0 taken as 1): every temperature is outside, so the
    // luma stays and the chroma turns neutral.
    const YuvPlanes again = planesOf(y, u, v, 6, 4);
    r.mode = 2;
    // The limits are tenths of a degree Celsius. The region is at 10 degrees, or 100, outside a
    // scale that starts at 50.
    drawThermopile(again, r, 50, 50, nullptr);
    for (uint8_t value : y)
        EXPECT_EQ(value, 200);
    for (uint8_t value : u)
        EXPECT_EQ(value, 128);

    // Fixed scale that holds the temperature: the palette colour unblended.
    const YuvPlanes inside = planesOf(y, u, v, 6, 4);
    drawThermopile(inside, r, 0, 200, nullptr);   // 0..20 degrees, T = 10 degrees -> index 127
    // 100 * 255 / 200 = 127 in whole numbers. Multiplying first matters, since 100 / 200 would
    // already be 0.
    const Rgb c = falseColour((2832 - 2732) * 255 / 200);
    EXPECT_EQ(y[0], std::min(255, (76 * c.r + 150 * c.g + 29 * c.b) >> 8));

    // Mode 0 paints nothing.
    const YuvPlanes off = planesOf(y, u, v, 6, 4);
    r.mode = 0;
    drawThermopile(off, r, 0, 200, nullptr);
    EXPECT_EQ(y[0], 200);
}

TEST(FormatExtensionBlocks, PaletteAnchors)
{
    // Fixed points of the palette. The entry for 255 is the one the painting test above builds its
    // expected colours from.
    const std::pair<int, Rgb> anchors[] = {
        { 0, { 2, 2, 0 } },       { 32, { 3, 0, 114 } },    { 64, { 0, 57, 247 } },  { 96, { 5, 175, 148 } },
        { 128, { 13, 253, 30 } }, { 164, { 255, 255, 26 } }, { 192, { 244, 208, 0 } }, { 224, { 245, 81, 0 } },
        { 252, { 249, 0, 0 } },   { 255, { 239, 80, 85 } },
    };
    for (const auto& [index, colour] : anchors)
        EXPECT_EQ(falseColour(index), colour) << index;
    EXPECT_EQ(smokeTint(3), (Rgb { 220, 220, 20 }));
}

TEST(FormatExtensionBlocks, SmokeFalseColourOnAWidePicture)
{
    // 1920 columns: wider than the 1024 values a row the smoke map rows once had room for.
    const int width = 1920, height = 4;
    std::vector<uint8_t> y, u, v;
    const YuvPlanes picture = planesOf(y, u, v, width, height);

    SmokeRecord s;
    s.mode = 1;
    s.width = 2;
    s.height = 2;
    // Each map value covers 960 columns and two rows. The second column differs between the rows,
    // 2 and 9, so mixed-up rows would be seen.
    s.data = { 0, 2, 0, 9 };
    applyFalseColour(picture, s);

    // Left half, value 0: grey. Right half of the first row pair, value 2: the green tint.
    EXPECT_EQ(y[0], 200);
    EXPECT_EQ(u[0], 128);
    EXPECT_EQ(v[0], 128);
    // The tint scales the luma: 20, 220, 20 at luma 200 gives 15, 171, 15 and a new luma of 106,
    // darker than before.
    const int r = (20 * 200) >> 8, g = (220 * 200) >> 8, b = (20 * 200) >> 8;
    const int luma = (76 * r + 150 * g + 29 * b) >> 8;
    EXPECT_EQ(y[width - 1], luma);
    EXPECT_EQ(u[width / 2 - 1], std::clamp((((b - luma) * 125) >> 8) + 128, 0, 255));
    EXPECT_EQ(v[width / 2 - 1], std::clamp((((r - luma) * 224) >> 8) + 128, 0, 255));
    // Second row pair: value 9 is no tint.
    EXPECT_EQ(y[(size_t) (3 * width - 1)], 200);
    // The last sample of the second chroma row, which belongs to the second pair of luma rows. An
    // unknown map value is treated like 0: luma kept, chroma neutral.
    EXPECT_EQ(u[(size_t) (width / 2 + width / 2 - 1)], 128);
}

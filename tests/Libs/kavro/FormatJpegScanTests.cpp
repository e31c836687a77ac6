/*
 * Builds small JPEGs segment by segment, runs parseImageComment over them and checks the returned
 * offset of the first entropy byte, or -1, together with the header fields filled on the way. The
 * scan may write to its input, so the tests hand it mutable buffers. Other tests check the
 * quantisation tables and the search for a q that matches a table, and then join both directions:
 * a header from buildJpegHeader, or a comment from insertCommentSegment, is scanned back and must
 * give the values that went in.
 */
#include "FormatTestBytes.h"
#include "JpegHeader.h"
#include "Logging.h"
#include "PictureHeader.h"

#include <gtest/gtest.h>

using namespace kavro;
using namespace formattest;

namespace
{
// Body of a DQT segment: one byte for precision and table number, left 0 for an 8-bit table 0,
// then the 64 entries in the order the QuantTable holds them.
Bytes quantBody(const QuantTable& table)
{
    Bytes body(65, 0);
    std::copy(table.begin(), table.end(), body.begin() + 1);
    return body;
}

// SOI, optional extra segments, SOF0, SOS, entropy bytes, EOI.
Bytes jpegWith(const std::vector<std::pair<int, Bytes>>& segments, int width = 352, int height = 288, int sampling = 0x22)
{
    Bytes b { 0xFF, 0xD8 };
    for (const auto& [marker, body] : segments)
        appendSegment(b, marker, body);
    // The extra segments come before the frame header, so the scan meets a comment or JFIF segment
    // before it knows the picture size. Sampling 0x22 is read back as format 1 and 0x21 as format
    // 0.
    appendSegment(b, 0xC0, sof0Body(width, height, sampling));
    appendSegment(b, 0xDA, sosBody());
    // Four entropy bytes and the end marker; tests that check pictureSize count the four only.
    append(b, { 0x12, 0x34, 0x56, 0x78, 0xFF, 0xD9 });
    return b;
}

// There is no bounds check: both at and at + 1 must lie inside the buffer.
uint16_t be16At(const Bytes& b, size_t at) { return (uint16_t) ((b[at] << 8) | b[at + 1]); }
}

TEST(FormatJpegScan, CommentAndFrameFillHeader)
{
    const std::string comment = "Version: 00.03\r\nName: Gate\r\nNumber: 3\r\nDate: 24/12/2023\r\nTime: 23:59:58\r\n"
                                "MSec: 1500\r\nQ-Factor: 40\r\nAlias: 7\r\n";
    Bytes jpeg = jpegWith({ { 0xFE, commentBody(comment) } }, 704, 576, 0x21);
    PictureHeader h;
    std::string extra;
    const int offset = parseImageComment(jpeg.data(), h, jpeg.size(), &extra);
    ASSERT_GT(offset, 0);
    EXPECT_EQ(jpeg[(size_t) offset], 0x12);   // first entropy byte
    EXPECT_EQ(h.pictureSize, 4u);
    EXPECT_EQ(h.cameraNumber, 3);
    EXPECT_EQ(headerText(h.title), "Gate");
    // 23:59:58 on 24 December 2023 in UTC, two seconds before 1703462400. The 1500 milliseconds
    // are kept as they are and do not carry into the seconds.
    EXPECT_EQ(h.time, 1703462398u);
    EXPECT_EQ(h.milliseconds, 1500u);
    EXPECT_EQ(h.qFactor, 40);
    EXPECT_EQ(h.width, 704);
    EXPECT_EQ(h.height, 576);
    EXPECT_EQ(h.format, 0);
    // Keys the parser knows are consumed; only the unknown line reaches the extra text.
    EXPECT_EQ(extra, "Alias: 7\r\n");
}

// Both the comment and the luminance table can set qFactor, and whichever comes later in the file
// wins: 50 when the table follows the comment, 40 when the order is reversed.
TEST(FormatJpegScan, QuantTableInSegmentOrderOverridesComment)
{
    Bytes jpeg = jpegWith({ { 0xFE, commentBody("Q-Factor: 40\r\n") }, { 0xDB, quantBody(luminanceTable(50)) } });
    PictureHeader h;
    ASSERT_GT(parseImageComment(jpeg.data(), h, jpeg.size(), nullptr), 0);
    EXPECT_EQ(h.qFactor, 50);
    EXPECT_EQ(h.format, 1);

    Bytes reversed = jpegWith({ { 0xDB, quantBody(luminanceTable(50)) }, { 0xFE, commentBody("Q-Factor: 40\r\n") } });
    ASSERT_GT(parseImageComment(reversed.data(), h, reversed.size(), nullptr), 0);
    EXPECT_EQ(h.qFactor, 40);

    // Table number 1 is not the luminance table.
    Bytes chroma = quantBody(luminanceTable(50));
    chroma[0] = 1;
    Bytes other = jpegWith({ { 0xDB, chroma } });
    ASSERT_GT(parseImageComment(other.data(), h, other.size(), nullptr), 0);
    // The same header object still held 40 from the scan before, so -1 also shows that each scan
    // starts by resetting it.
    EXPECT_EQ(h.qFactor, -1);
}

// The scan corrects the JFIF density in the caller's buffer. The decision needs the picture size,
// which stands in the later SOF0, so the density can only be rewritten once that segment has been
// read.
TEST(FormatJpegScan, DensityFix)
{
    struct Case { int width, height, x, y, expectX, expectY; };
    const Case cases[] = {
        { 704, 288, 2, 1, 1, 2 },      // field picture: exchanged
        { 704, 576, 2, 1, 1, 1 },      // full frame: square pixels
        { 352, 288, 50, 25, 25, 25 },  // narrow picture is not a field picture
        { 704, 288, 1, 1, 1, 1 },      // not 2:1, untouched
    };
    for (const auto& c : cases)
    {
        Bytes jpeg = jpegWith({ { 0xE0, jfifBody(c.x, c.y) } }, c.width, c.height);
        PictureHeader h;
        ASSERT_GT(parseImageComment(jpeg.data(), h, jpeg.size(), nullptr), 0);
        // Start of image (2), marker and length (4), then identifier, version and units (5 + 2 +
        // 1) put the x density at offset 14 and the y density at 16. This holds only while JFIF is
        // the first segment.
        const size_t xAt = 2 + 4 + 8;
        EXPECT_EQ(be16At(jpeg, xAt), c.expectX) << c.width << "x" << c.height;
        EXPECT_EQ(be16At(jpeg, xAt + 2), c.expectY) << c.width << "x" << c.height;
    }
}

// A start of image is the pair FF D8 and may follow junk; one matching byte of the two is not
// enough.
TEST(FormatJpegScan, StartOfImageRules)
{
    const Bytes good = jpegWith({});
    Bytes leadingJunk { 0x00, 0x11 };
    append(leadingJunk, good);
    Bytes ffOnly = good;
    ffOnly[1] = 0x00;   // FF 00 ... : the old "FF or D8" test took this as a start
    Bytes d8Only = good;
    d8Only[0] = 0x00;
    Bytes noSoi { 0x00, 0x01, 0x02, 0xFF, 0x00 };

    PictureHeader h;
    Bytes copy = leadingJunk;
    EXPECT_GT(parseImageComment(copy.data(), h, copy.size(), nullptr), 0);
    copy = ffOnly;
    EXPECT_EQ(parseImageComment(copy.data(), h, copy.size(), nullptr), -1);
    copy = d8Only;
    EXPECT_EQ(parseImageComment(copy.data(), h, copy.size(), nullptr), -1);
    copy = noSoi;
    EXPECT_EQ(parseImageComment(copy.data(), h, copy.size(), nullptr), -1);
    // The header is initialised before the search for the start, so even a refused picture leaves
    // the magic set and qFactor at -1.
    EXPECT_EQ(h.magic, pictureHeaderMagic);
    EXPECT_EQ(h.qFactor, -1);
}

TEST(FormatJpegScan, MarkerLengthsAreChecked)
{
    // A table of damaged segments after SOI; each must be refused without reading past the end.
    struct Case { const char* name; Bytes tail; int expected; };
    // A segment length counts its own two bytes, so 2 is the smallest legal value. The expected
    // offset is the byte behind the scan header: in the sixth case FF D8 FF DA 00 02 gives 6,
    // which equals the buffer size, so callers must not read there without a check. In the
    // seventh, one junk byte and one fill byte move it to 8.
    const Case cases[] = {
        { "length below 2", { 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xDA, 0x00, 0x02 }, -1 },
        { "length past the end", { 0xFF, 0xFE, 0x40, 0x00, 'a', 'b' }, -1 },
        { "marker cut after its code", { 0xFF, 0xC0, 0x00 }, -1 },
        { "no start of scan", { 0xFF, 0xE1, 0x00, 0x02 }, -1 },
        { "end of image before scan", { 0xFF, 0xD9, 0xFF, 0xDA, 0x00, 0x02 }, -1 },
        { "scan of length 2 at the very end", { 0xFF, 0xDA, 0x00, 0x02 }, 6 },
        { "junk and fill bytes before a marker", { 0x00, 0xFF, 0xFF, 0xDA, 0x00, 0x02, 0x99 }, 8 },
        { "restart markers carry no length", { 0xFF, 0xD0, 0xFF, 0xDA, 0x00, 0x02 }, 8 },
    };
    for (const auto& c : cases)
    {
        Bytes jpeg { 0xFF, 0xD8 };
        append(jpeg, c.tail);
        PictureHeader h;
        // The heap copy of exactly this length lets the sanitizer see any overread.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[jpeg.size()]);
        std::copy(jpeg.begin(), jpeg.end(), exact.get());
        EXPECT_EQ(parseImageComment(exact.get(), h, jpeg.size(), nullptr), c.expected) << c.name;
    }
}

TEST(FormatJpegScan, ShortBodiesAreIgnored)
{
    // A SOF0 of 4 body bytes, a DQT of 10 and a JFIF of 5 change nothing and read nothing beyond.
    Bytes b { 0xFF, 0xD8 };
    // The body holds a whole height (0x0120 = 288) but only half of the width; neither may be
    // taken over.
    appendSegment(b, 0xC0, { 8, 0x01, 0x20, 0x01 });
    appendSegment(b, 0xDB, Bytes(10, 0));
    appendSegment(b, 0xE0, { 'J', 'F', 'I', 'F', 0 });
    appendSegment(b, 0xFE, {});
    appendSegment(b, 0xDA, sosBody());
    PictureHeader h;
    EXPECT_GT(parseImageComment(b.data(), h, b.size(), nullptr), 0);
    EXPECT_EQ(h.width, 0);
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.qFactor, -1);
    // The data ends with the scan header, so the picture is empty, yet the scan still succeeds.
    EXPECT_EQ(h.pictureSize, 0u);
}

TEST(FormatQTables, AnnexKAtFiftyAndMatching)
{
    // q = 50 reproduces T.81 K.1 / K.2 in zigzag order.
    EXPECT_EQ(luminanceTable(50)[0], 16);
    EXPECT_EQ(luminanceTable(50)[1], 11);
    EXPECT_EQ(luminanceTable(50)[2], 12);
    EXPECT_EQ(luminanceTable(50)[63], 99);
    EXPECT_EQ(chrominanceTable(50)[0], 17);
    EXPECT_EQ(chrominanceTable(50)[2], 18);
    EXPECT_EQ(chrominanceTable(50)[63], 99);
    EXPECT_EQ(luminanceTable(1)[0], 1);     // clamped up
    EXPECT_EQ(luminanceTable(255)[63], 255);   // clamped down

    // Different q values can give the same first 32 entries, so the search may return a smaller q
    // than the one put in. What must hold is that those 32 entries agree and that the result is
    // never above q.
    for (int q = 1; q <= 255; ++q)
    {
        const int found = findQSetting(luminanceTable(q).data());
        EXPECT_TRUE(std::equal(luminanceTable(found).begin(), luminanceTable(found).begin() + 32, luminanceTable(q).begin())) << q;
        EXPECT_LE(found, q);
    }
    EXPECT_EQ(findQSetting(luminanceTable(50).data()), 50);

    QuantTable near = luminanceTable(50);
    // One changed entry leaves no exact match; the search then settles for 50 and logs it. The log
    // check has to follow directly, since only the last line is kept.
    near[5] = (uint8_t) (near[5] + 3);
    EXPECT_EQ(findQSetting(near.data()), 50);
    EXPECT_NE(getLastLogLine().indexOf("find_q: Unable to match Q setting 50"), -1);
}

TEST(FormatJpegHeader, BuiltHeaderLayoutAndScanBack)
{
    struct Case { int width, height, format, q, yDensity, sampling; };
    const Case cases[] = { { 704, 288, 1, 30, 50, 0x22 }, { 704, 576, 0, 80, 25, 0x21 }, { 352, 240, 2, 50, 25, 0x21 } };
    for (const auto& c : cases)
    {
        PictureHeader h = makeClearedHeader();
        h.width = (uint16_t) c.width;
        h.height = (uint16_t) c.height;
        h.format = c.format;
        h.qFactor = c.q;
        Bytes out(jpegHeaderCapacity);
        ASSERT_EQ(buildJpegHeader(out.data(), h), jpegHeaderLength);
        // Cuts the spare capacity off, so that the entropy bytes appended below follow the header
        // directly.
        out.resize(jpegHeaderLength);

        // Fixed offsets of the built header: each DQT takes 69 bytes (4 + 1 + 64), so its entries
        // start 5 bytes in, at 25 and 94. SOF0 at 158 has the first component's sampling 11 bytes
        // in and ends at 177, where 432 bytes of Huffman tables start.
        EXPECT_EQ(be16At(out, 0), 0xFFD8);
        EXPECT_EQ(be16At(out, 2), 0xFFE0);
        EXPECT_EQ(be16At(out, 16), c.yDensity);
        EXPECT_EQ(be16At(out, 20), 0xFFDB);
        EXPECT_EQ(be16At(out, 89), 0xFFDB);
        EXPECT_EQ(be16At(out, 158), 0xFFC0);
        EXPECT_EQ(out[158 + 11], c.sampling);
        EXPECT_EQ(be16At(out, 177), 0xFFC4);
        EXPECT_EQ(be16At(out, 177 + 432), 0xFFDA);
        EXPECT_TRUE(std::equal(out.begin() + 25, out.begin() + 89, luminanceTable(c.q).begin()));
        EXPECT_TRUE(std::equal(out.begin() + 94, out.begin() + 158, chrominanceTable(c.q).begin()));

        append(out, { 1, 2, 3, 0xFF, 0xD9 });
        PictureHeader back;
        EXPECT_EQ(parseImageComment(out.data(), back, out.size(), nullptr), jpegHeaderLength);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.qFactor, c.q);
        // Formats 0 and 2 are both written with sampling 0x21, so a scan cannot tell them apart
        // and reports 0.
        EXPECT_EQ(back.format, c.format == 1 ? 1 : 0);
        EXPECT_EQ(back.pictureSize, 3u);
    }
}

TEST(FormatJpegScan, InsertedCommentIsReadWhole)
{
    Bytes jpeg = jpegWith({});
    const auto withComment = insertCommentSegment(jpeg, "Number: 5\r\nAlias: 2\r\n");
    ASSERT_FALSE(withComment.empty());
    Bytes bytes(withComment.begin(), withComment.end());
    PictureHeader h;
    std::string extra;
    ASSERT_GT(parseImageComment(bytes.data(), h, bytes.size(), &extra), 0);
    EXPECT_EQ(h.cameraNumber, 5);
    EXPECT_EQ(extra, "Alias: 2\r\n");
    EXPECT_TRUE(insertCommentSegment(Bytes { 0x00, 0xD8 }, "x").empty());
    // A segment length has 16 bits and includes itself, which leaves 65533 bytes for the text;
    // 70000 is refused with an empty result, as is a picture that does not start with FF D8.
    EXPECT_TRUE(insertCommentSegment(jpeg, std::string(70000, 'a')).empty());
}

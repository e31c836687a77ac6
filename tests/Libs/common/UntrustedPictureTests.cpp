// Picture headers from outside checked against the bytes that are there, before a decoder
// allocates what they claim.
#include "UntrustedPicture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string be32(uint32_t v)
{
    // Most significant byte first, as PNG stores lengths and dimensions: 0x64000025 becomes 64 00
    // 00 25, zero bytes included.
    return { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v };
}

// A chunk as the header check reads it (the checksum is the decoder's business).
std::string chunk(const char* type, const std::string& data, uint32_t claimed = UINT32_MAX)
{
    // UINT32_MAX stands for the true size of the data, so a test can claim any length except that
    // one.
    return be32(claimed == UINT32_MAX ? (uint32_t) data.size() : claimed) + type + data + be32(0);
}

std::string png(uint32_t width, uint32_t height, const std::string& between = {}, bool end = true)
{
    // The explicit length keeps the zero bytes; without it the literal would end after \x06 and
    // the header would have 10 bytes instead of 13.
    const std::string header = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + between + chunk("IDAT", "xxxx") + (end ? chunk("IEND", "") : "");
}

std::string jpeg(int marker, int width, int height)
{
    std::string j = "\xFF\xD8";
    j += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // The segment length 0x0011 is 17: two bytes for itself, one for the precision, four for the
    // dimensions and the ten at the end. Height precedes width, so 640 x 480 gives 01 E0 02 80.
    j += std::string("\xFF") + (char) marker + std::string("\x00\x11\x08", 3) + (char) (height >> 8) + (char) height + (char) (width >> 8)
         + (char) width + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    j += "\xFF\xDA";
    return j;
}

std::string gif(int width, int height)
{
    // Unlike JPEG, GIF stores the width first and each value low byte first.
    return std::string("GIF89a") + (char) width + (char) (width >> 8) + (char) height + (char) (height >> 8) + std::string("\x00\x00\x00", 3);
}
}

TEST(UntrustedPicture, HeadersAreCheckedAgainstTheBytesAndTheLimits)
{
    // Side and area are limited separately: 16384 x 4096 (67,108,864 pixels) passes, 20000 x 10
    // fails on its side alone, and 9000 x 9000 (81,000,000) fails with both sides below 16384.
    // Bytes that show no dimensions, such as the bare JPEG start or the HTML page, pass.
    const struct
    {
        const char* what;
        std::string bytes;
        bool fits;
    } cases[] = {
        { "a whole PNG", png(64, 48, chunk("tEXt", "date:2026")), true },
        { "a PNG text chunk claiming 1.6 GB", png(4, 4, chunk("tEXt", "date:", 0x64000025)), false },
        { "a PNG chunk one byte past the end", png(4, 4, chunk("tEXt", "abc", 4 + 12 + 8 + 12 + 1)), false },
        { "a PNG without its end chunk", png(4, 4, {}, false), false },
        { "a PNG of 16384 x 4096", png(16384, 4096), true },
        { "a PNG of 20000 x 10", png(20000, 10), false },
        { "a PNG of 9000 x 9000 (above the area)", png(9000, 9000), false },
        { "a PNG of 0 x 5", png(0, 5), false },
        { "a PNG with two headers", png(4, 4, chunk("IHDR", be32(4) + be32(4) + std::string(5, '\0'))), false },
        { "a JPEG of 640 x 480", jpeg(0xC0, 640, 480), true },
        { "a progressive JPEG of 60000 x 60000", jpeg(0xC2, 60000, 60000), false },
        { "a JPEG of 7680 x 4320", jpeg(0xC1, 7680, 4320), true },
        { "a JPEG start only", "\xFF\xD8\xFF", true },
        { "a GIF of 100 x 100", gif(100, 100), true },
        { "a GIF of 65535 x 65535", gif(65535, 65535), false },
        { "an error page", "<html>Not found</html>", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(untrustedPictureFits(c.bytes.data(), c.bytes.size()), c.fits) << c.what;
    EXPECT_FALSE(untrustedPictureFits(nullptr, 10));
}

// Tile pictures from outside: whole PNG and JPEG pictures decode, those larger than a tile
// scaled down to it as they are read; cut-short, garbled, oversized and non-picture data is
// refused without a crash and without the memory its header asks for.
#include "StreetMapTilePicture.h"
#include "TilePictureFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>

using namespace streetmap;
using tilepictures::encodePngRows;
using tilepictures::Pixel;

namespace
{
// A width x height picture: red rising along x, green along y, blue 50, alpha 255.
std::string encodePng(int width, int height, bool gray = false)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32) width;
    image.height = (png_uint_32) height;
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    const int channels = gray ? 1 : 4;
    std::vector<uint8_t> pixels((size_t) width * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = &pixels[((size_t) y * width + x) * channels];
            p[0] = (uint8_t) (x * 10);
            if (! gray)
            {
                p[1] = (uint8_t) (y * 10);
                p[2] = 50;
                p[3] = 255;
            }
        }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

std::string encodeJpeg(int width, int height)
{
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = (JDIMENSION) width;
    c.image_height = (JDIMENSION) height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row((size_t) width * 3);
    while (c.next_scanline < c.image_height)
    {
        for (int x = 0; x < width; ++x)
        {
            row[x * 3] = 200;
            row[x * 3 + 1] = 100;
            row[x * 3 + 2] = 30;
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

Pixel solid(int, int)
{
    return { 30, 160, 90, 255 };
}

long peakKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

uint32_t crc32Of(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

bool decodes(const std::string& bytes)
{
    TilePicture p;
    return decodeTilePicture(bytes.data(), bytes.size(), p);
}
}

TEST(StreetMapTilePicture, WholePicturesDecodeToStraightRgba)
{
    TilePicture p;
    const auto png = encodePng(20, 12);
    ASSERT_TRUE(decodeTilePicture(png.data(), png.size(), p));
    ASSERT_EQ(p.width, 20);
    ASSERT_EQ(p.height, 12);
    ASSERT_EQ(p.rgba.size(), 20u * 12u * 4u);
    const auto* px = &p.rgba[(5 * 20 + 7) * 4];
    EXPECT_EQ(px[0], 70);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[2], 50);
    EXPECT_EQ(px[3], 255);

    const auto gray = encodePng(8, 8, true);
    ASSERT_TRUE(decodeTilePicture(gray.data(), gray.size(), p));
    EXPECT_EQ(p.rgba[(2 * 8 + 3) * 4 + 0], 30);
    EXPECT_EQ(p.rgba[(2 * 8 + 3) * 4 + 2], 30);
    EXPECT_EQ(p.rgba[(2 * 8 + 3) * 4 + 3], 255);

    const auto jpeg = encodeJpeg(32, 16);
    ASSERT_TRUE(decodeTilePicture(jpeg.data(), jpeg.size(), p));
    EXPECT_EQ(p.width, 32);
    EXPECT_NEAR(p.rgba[(8 * 32 + 8) * 4 + 0], 200, 4);
    EXPECT_NEAR(p.rgba[(8 * 32 + 8) * 4 + 1], 100, 4);
    EXPECT_EQ(p.rgba[(8 * 32 + 8) * 4 + 3], 255);
}

TEST(StreetMapTilePicture, BrokenDataIsRefusedAndLeavesTheOutputAlone)
{
    const auto png = encodePng(64, 64);
    const auto jpeg = encodeJpeg(64, 64);
    auto flipped = png;
    flipped[png.size() / 2] = (char) (flipped[png.size() / 2] ^ 0x55);   // inside the picture data: its checksum fails
    auto garbledJpeg = jpeg;
    for (size_t i = jpeg.size() / 3; i < jpeg.size() / 3 + 40; ++i)
        garbledJpeg[i] = (char) 0xFF;

    // An IHDR of 5000 x 5000 with a valid checksum: refused before any pixel buffer is made.
    auto huge = encodePng(4, 4);
    const uint8_t side[4] = { 0, 0, 0x13, 0x88 };
    std::memcpy(&huge[16], side, 4);
    std::memcpy(&huge[20], side, 4);
    const uint32_t crc = (uint32_t) crc32Of(reinterpret_cast<const uint8_t*>(&huge[12]), 17);
    const uint8_t crcBytes[4] = { (uint8_t) (crc >> 24), (uint8_t) (crc >> 16), (uint8_t) (crc >> 8), (uint8_t) crc };
    std::memcpy(&huge[29], crcBytes, 4);

    const std::pair<const char*, std::string> cases[] = {
        { "PNG cut in half", png.substr(0, png.size() / 2) },
        { "PNG without its end chunk", png.substr(0, png.size() - 12) },
        { "PNG signature only", png.substr(0, 8) },
        { "PNG with a flipped byte", flipped },
        { "PNG too large", huge },
        { "JPEG cut in half", jpeg.substr(0, jpeg.size() / 2) },
        { "JPEG without its end marker", jpeg.substr(0, jpeg.size() - 2) },
        { "JPEG garbled", garbledJpeg },
        { "JPEG start only", jpeg.substr(0, 3) },
        { "an error page", "<html><body>Too many requests</body></html>" },
        { "GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;" },
        { "empty", "" },
    };
    for (const auto& [what, bytes] : cases)
    {
        TilePicture kept;
        kept.width = 7;
        EXPECT_FALSE(decodeTilePicture(bytes.data(), bytes.size(), kept)) << what;
        EXPECT_EQ(kept.width, 7) << what;
    }
    EXPECT_FALSE(decodeTilePicture(nullptr, 10, *std::make_unique<TilePicture>()));
    EXPECT_TRUE(decodes(png));
    EXPECT_TRUE(decodes(jpeg));
}

TEST(StreetMapTilePicture, AChunkLongerThanThePictureIsRefusedBeforeAnythingIsAllocated)
{
    // A text chunk after the header that claims 1.6 GB in a picture of a few hundred bytes:
    // the decoder would allocate what the chunk claims before finding the picture cut short.
    auto png = encodePng(4, 4);
    const char chunk[] = { 0x64, 0x00, 0x00, 0x25, 't', 'E', 'X', 't', 'd', 'a', 't', 'e', ':' };
    png.insert(33, chunk, sizeof chunk);
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    TilePicture kept;
    kept.width = 7;
    EXPECT_FALSE(decodeTilePicture(png.data(), png.size(), kept));
    EXPECT_EQ(kept.width, 7);
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "kB more at the peak";
}

// Servers may send tiles of two or four times the side (for dense screens), or any size: what
// is decoded never holds more than a tile's pixels, its shape kept.
TEST(StreetMapTilePicture, PicturesLargerThanATileAreScaledDownToIt)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        int width, height;
    };
    const Case cases[] = {
        { "PNG of a tile", encodePngRows(256, 256, false, solid), 256, 256 },
        { "PNG of twice the side", encodePngRows(512, 512, false, solid), 256, 256 },
        { "PNG of four times the side", encodePngRows(1024, 1024, false, solid), 256, 256 },
        { "PNG wider than high", encodePngRows(1024, 512, false, solid), 256, 128 },
        { "PNG a little wider than a tile", encodePngRows(300, 256, false, solid), 256, 218 },
        { "PNG of one row", encodePngRows(1024, 1, false, solid), 256, 1 },
        { "PNG of one column", encodePngRows(1, 1000, false, solid), 1, 256 },
        { "interlaced PNG of a tile", encodePngRows(256, 256, true, solid), 256, 256 },
        { "JPEG of four times the side", encodeJpeg(1024, 1024), 256, 256 },
        { "JPEG of twice the side", encodeJpeg(512, 512), 256, 256 },
        { "JPEG of an odd size", encodeJpeg(1000, 600), 256, 153 },
    };
    for (const auto& c : cases)
    {
        TilePicture p;
        ASSERT_TRUE(decodeTilePicture(c.bytes.data(), c.bytes.size(), p)) << c.what;
        EXPECT_EQ(p.width, c.width) << c.what;
        EXPECT_EQ(p.height, c.height) << c.what;
        ASSERT_EQ(p.rgba.size(), (size_t) c.width * c.height * 4) << c.what;
        const bool jpeg = c.bytes[0] == (char) 0xFF;
        // Every pixel keeps the picture's colour.
        for (size_t i = 0; i < p.rgba.size(); i += 4)
        {
            const Pixel expected = jpeg ? Pixel { 200, 100, 30, 255 } : solid(0, 0);
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(p.rgba[i + k], expected[(size_t) k], jpeg ? 4 : 0) << c.what << " pixel " << i / 4;
        }
    }
}

// Each pixel of the smaller picture is the mean of the pixels it stands for: halves of two
// colours stay apart, and clear pixels lend their colour nothing.
TEST(StreetMapTilePicture, AScaledPictureAveragesThePixelsEachOfItsPixelsStandsFor)
{
    const auto halves = encodePngRows(1024, 512, false, [](int x, int) { return x < 512 ? Pixel { 255, 0, 0, 255 } : Pixel { 0, 0, 255, 255 }; });
    TilePicture p;
    ASSERT_TRUE(decodeTilePicture(halves.data(), halves.size(), p));
    ASSERT_EQ(p.width, 256);
    const auto at = [&](int x, int y) { return Pixel { p.rgba[((size_t) y * p.width + x) * 4], p.rgba[((size_t) y * p.width + x) * 4 + 1],
                                                       p.rgba[((size_t) y * p.width + x) * 4 + 2], p.rgba[((size_t) y * p.width + x) * 4 + 3] }; };
    EXPECT_EQ(at(127, 60), (Pixel { 255, 0, 0, 255 }));
    EXPECT_EQ(at(128, 60), (Pixel { 0, 0, 255, 255 }));

    // Columns of opaque red and clear green: red, half covered.
    const auto stripes = encodePngRows(512, 512, false, [](int x, int) { return x % 2 == 0 ? Pixel { 255, 0, 0, 255 } : Pixel { 0, 255, 0, 0 }; });
    ASSERT_TRUE(decodeTilePicture(stripes.data(), stripes.size(), p));
    ASSERT_EQ(p.width, 256);
    for (int x : { 0, 100, 255 })
        EXPECT_EQ(at(x, 200), (Pixel { 255, 0, 0, 128 })) << x;

    // A gradient along y keeps its order and its ends.
    const auto gradient = encodePngRows(512, 1024, false, [](int, int y) { return Pixel { (uint8_t) (y / 4), 0, 0, 255 }; });
    ASSERT_TRUE(decodeTilePicture(gradient.data(), gradient.size(), p));
    ASSERT_EQ(p.height, 256);
    EXPECT_EQ(p.width, 128);
    EXPECT_EQ(at(10, 0)[0], 0);
    EXPECT_EQ(at(10, 255)[0], 255);
    for (int y = 1; y < 256; ++y)
        ASSERT_EQ(at(10, y)[0], at(10, y - 1)[0] + 1) << y;
}

// A picture larger than four times a tile, however few bytes it is (a flat 4096 x 4096 PNG is
// some tens of kilobytes and 64 MiB decoded), is refused from its header, and an interlaced
// one larger than a tile too (its passes run over the whole picture): none is decoded whole.
TEST(StreetMapTilePicture, PicturesTooLargeToBeTilesAreRefusedWithoutDecodingThem)
{
    const auto huge = encodePngRows(4096, 4096, false, solid);
    ASSERT_LT(huge.size(), 512u * 1024u);
    const std::pair<const char*, std::string> cases[] = {
        { "PNG of 4096 x 4096", huge },
        { "PNG of 1025 x 8", encodePngRows(1025, 8, false, solid) },
        { "PNG of 8 x 2000", encodePngRows(8, 2000, false, solid) },
        { "interlaced PNG of 512 x 512", encodePngRows(512, 512, true, solid) },
        { "JPEG of 2048 x 64", encodeJpeg(2048, 64) },
    };
    const long before = peakKb();
    for (const auto& [what, bytes] : cases)
    {
        TilePicture kept;
        kept.width = 7;
        EXPECT_FALSE(decodeTilePicture(bytes.data(), bytes.size(), kept)) << what;
        EXPECT_EQ(kept.width, 7) << what;
    }
    EXPECT_LT(peakKb() - before, 8L * 1024) << "kB more at the peak";
    const auto justSo = encodePngRows(1024, 1024, false, solid);
    EXPECT_TRUE(decodes(justSo));
}

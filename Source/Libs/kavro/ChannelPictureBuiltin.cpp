/*
 * Draws the notice pictures for failed connections in memory and hands them out as JPEG bytes. A
 * request picks a slot by notice; if that slot is empty, the notice's words are looked up, painted
 * letter by letter from a small bitmap font over a generated background, and compressed with
 * libjpeg. The finished bytes stay in a static table behind a mutex, so later requests for the
 * same notice return the same vector.
 */
#include "ChannelPictureBuiltin.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <jpeglib.h>
}

namespace
{
constexpr int pictureWidth = 1280, pictureHeight = 720;

// 5×7 glyphs of the notice's letters, one byte a row, bit 4 leftmost.
struct Glyph
{
    char ch;
    uint8_t rows[7];
};
// The blank must stay last, because glyphFor falls back to the last entry. A new notice text needs
// a glyph here for each of its letters, in upper case.
constexpr Glyph glyphs[] = {
    { 'C', { 0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E } },
    { 'O', { 0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E } },
    { 'N', { 0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11 } },
    { 'E', { 0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F } },
    { 'T', { 0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04 } },
    { 'I', { 0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E } },
    { 'M', { 0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11 } },
    { 'D', { 0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E } },
    { 'U', { 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E } },
    { 'R', { 0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11 } },
    { 'F', { 0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10 } },
    { 'A', { 0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11 } },
    { 'L', { 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F } },
    { 'G', { 0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F } },
    { 'S', { 0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E } },
    { ' ', { 0, 0, 0, 0, 0, 0, 0 } },
};

// Never returns null: a character without a glyph, lower case included, is drawn as a blank.
const Glyph* glyphFor (char ch)
{
    for (const auto& g : glyphs)
        if (g.ch == ch)
            return &g;
    return &glyphs[std::size (glyphs) - 1];
}

void drawText (std::vector<uint8_t>& rgb, const std::string& text, int top, int scale)
{
    // Five glyph columns plus one empty column between letters. At scale 8 the 20 characters of
    // "CONNECTION TIMED OUT" take 20 × 48 = 960 pixels, so x0 starts at 160.
    const int advance = 6 * scale;
    int x0 = (pictureWidth - (int) text.size() * advance) / 2;
    for (char ch : text)
    {
        const Glyph* g = glyphFor (ch);
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if ((g->rows[gy] >> (4 - gx)) & 1)
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                        {
                            const int x = x0 + gx * scale + sx, y = top + gy * scale + sy;
                            // A text wider than the picture makes x0 negative; its outer pixels
                            // are dropped here instead of being written outside the buffer.
                            if (x >= 0 && x < pictureWidth && y >= 0 && y < pictureHeight)
                            {
                                auto* p = &rgb[((size_t) y * pictureWidth + (size_t) x) * 3];
                                p[0] = p[1] = p[2] = 235;
                            }
                        }
        x0 += advance;
    }
}

std::vector<uint8_t> makePicture (const char* text)
{
    std::vector<uint8_t> rgb ((size_t) pictureWidth * pictureHeight * 3);
    for (int y = 0; y < pictureHeight; ++y)
        for (int x = 0; x < pictureWidth; ++x)
        {
            auto* p = &rgb[((size_t) y * pictureWidth + (size_t) x) * 3];
            // A dark blue ground with a soft diagonal band.
            const int band = ((x + y) / 40) % 2 == 0 ? 8 : 0;
            p[0] = (uint8_t) (12 + band);
            p[1] = (uint8_t) (24 + band);
            // The blue rises with y from 48 to 87, at most 95 with the band, so the cast to a byte
            // loses nothing.
            p[2] = (uint8_t) (48 + y * 40 / pictureHeight + band);
        }
    drawText (rgb, text, 320, 8);

    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error (&jerr);
    jpeg_create_compress (&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null pointer and zero size libjpeg allocates the output itself, growing it as needed;
    // mem and size are final only after jpeg_finish_compress.
    jpeg_mem_dest (&cinfo, &mem, &size);
    cinfo.image_width = pictureWidth;
    cinfo.image_height = pictureHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the input colour space set already, and must come before the quality and progression
    // calls, whose settings it would otherwise overwrite.
    jpeg_set_defaults (&cinfo);
    jpeg_set_quality (&cinfo, 85, TRUE);
    jpeg_simple_progression (&cinfo);
    jpeg_start_compress (&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = &rgb[(size_t) cinfo.next_scanline * pictureWidth * 3];
        jpeg_write_scanlines (&cinfo, &row, 1);
    }
    jpeg_finish_compress (&cinfo);
    std::vector<uint8_t> out (mem, mem + size);
    jpeg_destroy_compress (&cinfo);
    // jpeg_destroy_compress leaves the output buffer to the caller, so it is freed here, after the
    // copy into out.
    std::free (mem);
    return out;
}
}

const char* connectionNoticeText (ConnectionNotice notice)
{
    switch (notice)
    {
        case ConnectionNotice::refused: return "CONNECTION REFUSED";
        case ConnectionNotice::loginFailed: return "LOGIN FAILED";
        case ConnectionNotice::failed: return "CONNECTION FAILED";
        case ConnectionNotice::certificateRefused: return "CERTIFICATE REFUSED";
        case ConnectionNotice::timedOut: break;
    }
    return "CONNECTION TIMED OUT";
}

const std::vector<uint8_t>& connectionBuiltinPicture (ConnectionNotice notice)
{
    static std::mutex lock;
    static std::vector<uint8_t> pictures[connectionNoticeCount];
    // Held while a picture is made, so simultaneous first callers wait and it is made once. The
    // returned reference outlives the lock because a filled slot is not changed again.
    const std::lock_guard<std::mutex> held (lock);
    auto& picture = pictures[(int) notice];
    if (picture.empty())
        picture = makePicture (connectionNoticeText (notice));
    return picture;
}

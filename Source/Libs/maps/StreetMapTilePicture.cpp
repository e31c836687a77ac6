#include "StreetMapTilePicture.h"
#include "UntrustedPicture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace streetmap
{
namespace
{
bool isPng(const uint8_t* p, size_t n)
{
    static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return n >= 8 && std::memcmp(p, signature, 8) == 0;
}

bool isJpeg(const uint8_t* p, size_t n)
{
    return n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

struct PngSource
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    std::jmp_buf failed;
};

void pngError(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<PngSource*>(png_get_error_ptr(png))->failed, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->pos)
        png_error(png, "cut short");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

// Separate from the setjmp frame so that no object with a destructor lives in it.
bool decodePngRows(png_structp png, png_infop info, PngSource& src, TilePicture& out)
{
    if (setjmp(src.failed))
        return false;
    png_set_read_fn(png, &src, pngRead);
    png_set_user_limits(png, maxTilePictureSide, maxTilePictureSide);
    // A chunk's length comes from the file: libpng allocates what it says unless limited
    // (a text chunk claiming 1.6 GB was taken at its word). Tiles need nothing near this.
    png_set_chunk_malloc_max(png, 4u * 1024u * 1024u);
    png_set_chunk_cache_max(png, 128);
    png_read_info(png, info);

    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > (png_uint_32) maxTilePictureSide || height > (png_uint_32) maxTilePictureSide
        || png_get_rowbytes(png, info) != (size_t) width * 4)
        return false;

    out.width = (int) width;
    out.height = (int) height;
    out.rgba.assign((size_t) width * height * 4, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, out.rgba.data() + (size_t) y * width * 4, nullptr);
    png_read_end(png, nullptr);
    return true;
}

bool decodePng(const uint8_t* data, size_t size, TilePicture& out)
{
    PngSource src { data, size };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, pngError, pngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (info != nullptr)
        ok = decodePngRows(png, info, src, out);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return ok;
}

struct JpegErrors
{
    jpeg_error_mgr base;
    std::jmp_buf failed;
    bool warned = false;
};

void jpegFail(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->failed, 1);
}

void jpegMessage(j_common_ptr c, int level)
{
    // Level -1 is a warning about the data (a cut-short file gets a made-up end marker).
    if (level < 0)
        reinterpret_cast<JpegErrors*>(c->err)->warned = true;
}

// `row` belongs to the caller: nothing with a destructor may live in the frame that a
// longjmp leaves.
bool decodeJpegRows(jpeg_decompress_struct& jpeg, JpegErrors& errors, const uint8_t* data, size_t size, TilePicture& out,
                    std::vector<uint8_t>& row)
{
    if (setjmp(errors.failed))
        return false;
    jpeg_mem_src(&jpeg, data, (unsigned long) size);
    if (jpeg_read_header(&jpeg, TRUE) != JPEG_HEADER_OK)
        return false;
    if (jpeg.image_width == 0 || jpeg.image_height == 0 || jpeg.image_width > (JDIMENSION) maxTilePictureSide
        || jpeg.image_height > (JDIMENSION) maxTilePictureSide)
        return false;
    jpeg.out_color_space = JCS_RGB;
    jpeg_start_decompress(&jpeg);
    if (jpeg.output_components != 3)
        return false;

    const auto width = jpeg.output_width;
    const auto height = jpeg.output_height;
    out.width = (int) width;
    out.height = (int) height;
    out.rgba.assign((size_t) width * height * 4, 0xFF);
    row.assign((size_t) width * 3, 0);
    while (jpeg.output_scanline < height)
    {
        JSAMPROW rows[1] = { row.data() };
        const auto y = jpeg.output_scanline;
        if (jpeg_read_scanlines(&jpeg, rows, 1) != 1)
            return false;
        auto* dst = out.rgba.data() + (size_t) y * width * 4;
        for (JDIMENSION x = 0; x < width; ++x)
        {
            dst[x * 4 + 0] = row[x * 3 + 0];
            dst[x * 4 + 1] = row[x * 3 + 1];
            dst[x * 4 + 2] = row[x * 3 + 2];
        }
        if (errors.warned)
            return false;
    }
    jpeg_finish_decompress(&jpeg);
    return ! errors.warned;
}

bool decodeJpeg(const uint8_t* data, size_t size, TilePicture& out)
{
    jpeg_decompress_struct jpeg;
    JpegErrors errors;
    jpeg.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegFail;
    errors.base.emit_message = jpegMessage;
    jpeg_create_decompress(&jpeg);
    std::vector<uint8_t> row;
    const bool ok = decodeJpegRows(jpeg, errors, data, size, out, row);
    jpeg_destroy_decompress(&jpeg);
    return ok;
}
}

bool decodeTilePicture(const void* data, size_t size, TilePicture& out)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // libpng allocates a text chunk's claimed length before reading it, past the chunk limit
    // set above: headers that do not fit in the bytes are refused first.
    if (p == nullptr || size == 0 || ! untrustedPictureFits(p, size))
        return false;
    TilePicture picture;
    bool ok = false;
    if (isPng(p, size))
        ok = decodePng(p, size, picture);
    else if (isJpeg(p, size))
        ok = decodeJpeg(p, size, picture);
    if (ok)
        out = std::move(picture);
    return ok;
}
}

#include "StreetMapTilePicture.h"
#include "UntrustedPicture.h"

#include <algorithm>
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

// Averages the rows of a picture, handed over one at a time from the top, into the smaller
// picture of the target: each pixel of it is the mean of the source pixels that fall in it,
// their colours weighted by their alpha so that clear pixels lend no colour. Only one row of
// sums is kept, whatever the source's height.
class RowScaler
{
public:
    void start(int sourceWidth, int sourceHeight, TilePicture& into)
    {
        target = &into;
        width = sourceWidth;
        height = sourceHeight;
        columnOf.resize((size_t) width);
        for (int x = 0; x < width; ++x)
            columnOf[(size_t) x] = (int) ((int64_t) x * target->width / width);
        sums.assign((size_t) target->width * 5, 0);
        row = 0;
        targetRow = 0;
    }

    void add(const uint8_t* rgba)
    {
        const int to = (int) ((int64_t) row * target->height / height);
        if (to != targetRow)
        {
            flush();
            targetRow = to;
        }
        for (int x = 0; x < width; ++x, rgba += 4)
        {
            auto* s = &sums[(size_t) columnOf[(size_t) x] * 5];
            const uint32_t alpha = rgba[3];
            s[0] += rgba[0] * alpha;
            s[1] += rgba[1] * alpha;
            s[2] += rgba[2] * alpha;
            s[3] += alpha;
            s[4] += 1;
        }
        if (++row == height)
            flush();
    }

private:
    void flush()
    {
        auto* dst = target->rgba.data() + (size_t) targetRow * (size_t) target->width * 4;
        for (int x = 0; x < target->width; ++x, dst += 4)
        {
            const auto* s = &sums[(size_t) x * 5];
            for (int c = 0; c < 3; ++c)
                dst[c] = s[3] > 0 ? (uint8_t) ((s[c] + s[3] / 2) / s[3]) : 0;
            dst[3] = s[4] > 0 ? (uint8_t) ((s[3] + s[4] / 2) / s[4]) : 0;
        }
        std::fill(sums.begin(), sums.end(), 0u);
    }

    TilePicture* target = nullptr;
    int width = 0, height = 0, row = 0, targetRow = 0;
    std::vector<int> columnOf;     // the target column of each source column
    std::vector<uint32_t> sums;    // per target column: red, green and blue times alpha, alpha, pixels
};

// What a decode fills, owned by the caller: nothing with a destructor may live in the frame
// that a codec error's longjmp leaves.
struct DecodeWork
{
    TilePicture picture;
    std::vector<uint8_t> row;       // one source row, as the codec gives it
    std::vector<uint8_t> rgbaRow;   // the same as RGBA, when the codec's is not
    RowScaler scaler;
};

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

bool decodePngRows(png_structp png, png_infop info, PngSource& src, DecodeWork& work)
{
    if (setjmp(src.failed))
        return false;
    png_set_read_fn(png, &src, pngRead);
    // The header's size is checked against this as it is read, before any row.
    png_set_user_limits(png, maxTilePictureSide, maxTilePictureSide);
    // A chunk's length comes from the file: libpng allocates what it says unless limited
    // (a text chunk claiming 1.6 GB was taken at its word). Tiles need nothing near this.
    png_set_chunk_malloc_max(png, 4u * 1024u * 1024u);
    png_set_chunk_cache_max(png, 128);
    png_read_info(png, info);

    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > (png_uint_32) maxTilePictureSide || height > (png_uint_32) maxTilePictureSide)
        return false;
    const bool scaled = width > (png_uint_32) tilePictureSide || height > (png_uint_32) tilePictureSide;
    if (scaled && png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;

    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t) width * 4)
        return false;

    auto& out = work.picture;
    tilePictureSize((int) width, (int) height, out.width, out.height);
    out.rgba.assign((size_t) out.width * (size_t) out.height * 4, 0);
    if (! scaled)
    {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, out.rgba.data() + (size_t) y * width * 4, nullptr);
    }
    else
    {
        work.row.assign((size_t) width * 4, 0);
        work.scaler.start((int) width, (int) height, out);
        for (png_uint_32 y = 0; y < height; ++y)
        {
            png_read_row(png, work.row.data(), nullptr);
            work.scaler.add(work.row.data());
        }
    }
    png_read_end(png, nullptr);
    return true;
}

bool decodePng(const uint8_t* data, size_t size, DecodeWork& work)
{
    PngSource src { data, size };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, pngError, pngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (info != nullptr)
        ok = decodePngRows(png, info, src, work);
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

bool decodeJpegRows(jpeg_decompress_struct& jpeg, JpegErrors& errors, const uint8_t* data, size_t size, DecodeWork& work)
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
    // The codec itself decodes at a half, a quarter or an eighth of the size, down to the
    // smallest that is still no smaller than a tile; the rows scale the rest of the way.
    const auto longest = std::max(jpeg.image_width, jpeg.image_height);
    unsigned int denominator = 1;
    while (denominator < 8 && longest / (denominator * 2) >= (JDIMENSION) tilePictureSide)
        denominator *= 2;
    jpeg.scale_num = 1;
    jpeg.scale_denom = denominator;
    jpeg_start_decompress(&jpeg);
    if (jpeg.output_components != 3)
        return false;

    const auto width = jpeg.output_width;
    const auto height = jpeg.output_height;
    auto& out = work.picture;
    tilePictureSize((int) width, (int) height, out.width, out.height);
    const bool scaled = (JDIMENSION) out.width != width || (JDIMENSION) out.height != height;
    out.rgba.assign((size_t) out.width * (size_t) out.height * 4, 0xFF);
    work.row.assign((size_t) width * 3, 0);
    if (scaled)
    {
        work.rgbaRow.assign((size_t) width * 4, 0xFF);
        work.scaler.start((int) width, (int) height, out);
    }
    while (jpeg.output_scanline < height)
    {
        JSAMPROW rows[1] = { work.row.data() };
        const auto y = jpeg.output_scanline;
        if (jpeg_read_scanlines(&jpeg, rows, 1) != 1)
            return false;
        auto* dst = scaled ? work.rgbaRow.data() : out.rgba.data() + (size_t) y * width * 4;
        const auto* src = work.row.data();
        for (JDIMENSION x = 0; x < width; ++x)
        {
            dst[x * 4 + 0] = src[x * 3 + 0];
            dst[x * 4 + 1] = src[x * 3 + 1];
            dst[x * 4 + 2] = src[x * 3 + 2];
        }
        if (scaled)
            work.scaler.add(work.rgbaRow.data());
        if (errors.warned)
            return false;
    }
    jpeg_finish_decompress(&jpeg);
    return ! errors.warned;
}

bool decodeJpeg(const uint8_t* data, size_t size, DecodeWork& work)
{
    jpeg_decompress_struct jpeg;
    JpegErrors errors;
    jpeg.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegFail;
    errors.base.emit_message = jpegMessage;
    jpeg_create_decompress(&jpeg);
    const bool ok = decodeJpegRows(jpeg, errors, data, size, work);
    jpeg_destroy_decompress(&jpeg);
    return ok;
}
}

void tilePictureSize(int width, int height, int& outWidth, int& outHeight)
{
    outWidth = width;
    outHeight = height;
    const int longest = std::max(width, height);
    if (longest <= tilePictureSide)
        return;
    outWidth = std::max(1, (int) ((int64_t) width * tilePictureSide / longest));
    outHeight = std::max(1, (int) ((int64_t) height * tilePictureSide / longest));
}

bool decodeTilePicture(const void* data, size_t size, TilePicture& out)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // libpng allocates a text chunk's claimed length before reading it, past the chunk limit
    // set above: headers that do not fit in the bytes are refused first.
    if (p == nullptr || size == 0 || ! untrustedPictureFits(p, size))
        return false;
    DecodeWork work;
    bool ok = false;
    if (isPng(p, size))
        ok = decodePng(p, size, work);
    else if (isJpeg(p, size))
        ok = decodeJpeg(p, size, work);
    if (ok)
        out = std::move(work.picture);
    return ok;
}
}

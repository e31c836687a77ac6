#pragma once
// PNG pictures of any size for the tile tests, written a row at a time as a server's picture
// of any size is: no whole picture is ever made here, so a test can serve 4096 x 4096 tiles
// without holding their pixels.
#include <png.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tilepictures
{
using Pixel = std::array<uint8_t, 4>;   // RGBA, straight alpha

inline std::string encodePngRows(int width, int height, bool interlaced, const std::function<Pixel(int x, int y)>& pixel)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep bytes, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(bytes), n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<uint8_t> row((size_t) width * 4);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto p = pixel(x, y);
                std::memcpy(&row[(size_t) x * 4], p.data(), 4);
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One colour all over.
inline std::string solidPng(int width, int height, Pixel colour)
{
    return encodePngRows(width, height, false, [&](int, int) { return colour; });
}
}

#pragma once
// Decoding of tile pictures from a server or the cache. Tiles come from outside and may be cut
// short or garbled; the framework's own PNG and JPEG readers over the system codec libraries
// crash on such data, so tiles are decoded here, inside each library's error handling, and
// only a picture that decodes to its last row is used.
//
// Whatever a server sends, a decoded tile takes at most tilePictureSide x tilePictureSide
// pixels: a larger picture is scaled down row by row as it is decoded, so that its pixels are
// never held whole, and one larger than maxTilePictureSide is refused from its header alone.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace streetmap
{
// The side of a tile on the map; larger pictures are scaled down to fit in it.
constexpr int tilePictureSide = 256;
// Servers give tiles of two or four times the side for dense screens; anything larger is no
// tile, and is refused before a pixel of it is decoded.
constexpr int maxTilePictureSide = 4 * tilePictureSide;
// What one decoded tile holds at most.
constexpr size_t maxTilePictureBytes = (size_t) tilePictureSide * tilePictureSide * 4;

struct TilePicture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;   // width * height * 4, straight (not premultiplied) alpha
};

// The size a picture of width x height is decoded to: itself when it fits in a tile, else
// scaled to fit with its shape kept (a side never below 1).
void tilePictureSize(int width, int height, int& outWidth, int& outHeight);

// PNG or JPEG (by their signatures). False for anything else, for a picture the library
// reports an error or a warning on (a cut-short file, a bad checksum), for one with a side
// above maxTilePictureSide, and for an interlaced PNG larger than a tile (its passes run over
// the whole picture, which would have to be held).
bool decodeTilePicture(const void* data, size_t size, TilePicture& out);
}

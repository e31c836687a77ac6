#pragma once
// Decoding of tile pictures from a server or the cache. Tiles come from outside and may be cut
// short or garbled; the framework's own PNG and JPEG readers over the system codec libraries
// crash on such data, so tiles are decoded here, inside each library's error handling, and
// only a picture that decodes to its last row is used.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace streetmap
{
// Larger pictures are no tiles: refused before any pixel buffer is made.
constexpr int maxTilePictureSide = 4096;

struct TilePicture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;   // width * height * 4, straight (not premultiplied) alpha
};

// PNG or JPEG (by their signatures). False for anything else, for a picture the library
// reports an error or a warning on (a cut-short file, a bad checksum), and for oversized ones.
bool decodeTilePicture(const void* data, size_t size, TilePicture& out);
}

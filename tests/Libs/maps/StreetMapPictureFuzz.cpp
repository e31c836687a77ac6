// Tile pictures as they come from a tile server or a cache file.
#include "StreetMapTilePicture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    streetmap::TilePicture picture;
    if (streetmap::decodeTilePicture(data, size, picture))
        if (picture.rgba.size() != (size_t) picture.width * (size_t) picture.height * 4)
            __builtin_trap();
    return 0;
}

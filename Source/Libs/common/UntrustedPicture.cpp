#include "UntrustedPicture.h"

#include <cstring>

namespace
{
uint32_t bigEndian32(const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
}

bool sizeFits(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= maxUntrustedPictureSide && height <= maxUntrustedPictureSide
           && width * height <= maxUntrustedPicturePixels;
}

bool pngFits(const uint8_t* p, size_t size)
{
    size_t at = 8;
    bool header = false;
    while (at + 12 <= size)
    {
        const size_t length = bigEndian32(p + at);
        if (length > size - at - 12)
            return false;
        const uint8_t* type = p + at + 4;
        if (std::memcmp(type, "IHDR", 4) == 0)
        {
            if (header || length < 8 || ! sizeFits(bigEndian32(p + at + 8), bigEndian32(p + at + 12)))
                return false;
            header = true;
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            return header;
        at += 12 + length;
    }
    return false;
}

// The frame header's size; a JPEG without one is left to the decoder, which refuses it.
bool jpegFits(const uint8_t* p, size_t size)
{
    size_t at = 2;
    while (at + 4 <= size)
    {
        if (p[at] != 0xFF)
            return true;
        const uint8_t marker = p[at + 1];
        if (marker == 0xFF)
        {
            ++at;   // fill byte
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return true;
        const size_t length = ((size_t) p[at + 2] << 8) | p[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
        {
            if (length < 7 || at + 9 > size)
                return true;
            const int height = (p[at + 5] << 8) | p[at + 6];
            const int width = (p[at + 7] << 8) | p[at + 8];
            return sizeFits(width, height);
        }
        at += 2 + length;
    }
    return true;
}
}

bool untrustedPictureFits(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (p == nullptr)
        return false;
    static const uint8_t pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size >= 8 && std::memcmp(p, pngSignature, 8) == 0)
        return pngFits(p, size);
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return jpegFits(p, size);
    if (size >= 10 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
        return sizeFits(p[6] | (p[7] << 8), p[8] | (p[9] << 8));
    return true;
}

#pragma once
#include <cstddef>
#include <cstdint>

// Pictures from outside (device snapshots and stills, map pictures, tile-server tiles) are
// decoded by libraries that allocate what a header claims before they read the bytes behind it:
// a PNG text chunk claiming 1.6 GB in a picture of a few hundred bytes, or a header claiming
// 60000 x 60000 pixels, takes gigabytes (and minutes) before the picture is found to be broken.
// The checks here read only the headers, against the bytes that are there.

// Largest side and area of a picture from outside: eight times a 4K picture.
constexpr int maxUntrustedPictureSide = 16384;
constexpr int64_t maxUntrustedPicturePixels = 8192LL * 8192LL;

// False for a PNG whose chunks do not fit in its bytes (or that has no end chunk), and for a
// PNG, JPEG or GIF whose size is zero or above the limits. Other data is left to the decoder.
bool untrustedPictureFits(const void* data, size_t size);

#if JUCE_MODULE_AVAILABLE_juce_graphics
 #include <juce_graphics/juce_graphics.h>

// The framework's decoders behind the check: an invalid picture for what does not fit.
inline juce::Image loadUntrustedPicture(const void* data, size_t size)
{
    if (data == nullptr || ! untrustedPictureFits(data, size))
        return {};
    return juce::ImageFileFormat::loadFrom(data, size);
}
#endif

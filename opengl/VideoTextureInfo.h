#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

// One video texture to draw: filled by the caller for a single draw and only read during
// it. Texture coordinates run 0..1 over the whole texture; the picture covers
// (0..fullWidthProportion, 0..fullHeightProportion) of it.
struct VideoTextureInfo
{
    std::uint32_t textureId = 0;      // GL texture name; never 0 when drawn
    std::int32_t width = 0;           // picture size in pixels
    std::int32_t height = 0;
    std::int32_t yuvMode = 0;         // 0 packed BGRA, 1 planar 4:2:0, 2 planar 4:2:2
    float imgHeight = 0.0f;           // texture row coordinate where the chroma planes start
    float fullWidthProportion = 1.0f; // picture width / texture width
    float fullHeightProportion = 1.0f;
    float digitalZoom = 1.0f;         // 1 = none
    float digitalPanX = 0.0f;         // texture-coordinate units
    float digitalPanY = 0.0f;
    bool fisheye = false;
    std::int32_t mapWidth = 0;        // size of the dewarped view in pixels
    std::int32_t mapHeight = 0;
    std::int32_t lensCentreX = 0;     // lens-centre offset in 1/10000 of the picture width
    std::int32_t lensCentreY = 0;     // ... and of the picture height
    float lensRatio = 1.0f;           // lens diameter / smaller picture side
    std::int32_t fisheyeMode = 0;     // 0 plain, 1 around, 2 flip, 3 around and flip
    float fisheyeZoom = 1.0f;
    float panH = 0.0f;                // radians
    float panV = 0.0f;
    std::int32_t shownWidth = 0;      // packed pictures converted for the size they are shown at:
    std::int32_t shownHeight = 0;     // that size (the texture's), 0 otherwise; such pictures are opaque
};

namespace videotexture
{
// Set by the render thread as a GL context starts: true where it draws through a software
// rasteriser, which pays per pixel for sampling and converting planes; sources then convert
// their pictures for the size they are shown at.
inline std::atomic<bool> softwareRasteriser { false };

// True for the renderer names (GL_RENDERER) of the software rasterisers.
inline bool isSoftwareRenderer (const char* name)
{
    if (name == nullptr)
        return false;
    for (const char* word : { "llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader" })
        if (std::strstr (name, word) != nullptr)
            return true;
    return false;
}
}

// Texture modes of a video source.
namespace videotexturemode
{
constexpr std::int32_t packed = 0;
constexpr std::int32_t yuv420 = 1;
constexpr std::int32_t yuv422 = 2;
}

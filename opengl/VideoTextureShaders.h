#pragma once
// GLSL of the two video programs of the GL renderer. Include after juce_opengl.h: the
// precision words depend on whether the module was built for GL ES, the packed-pixel
// swizzle on the framework's upload format. The framework rewrites "varying", "texture2D" and "gl_FragColor" for GLSL 1.50
// contexts, so no other name may contain those words.

namespace videotexture
{
// The framework uploads packed pixels as GL_BGRA (desktop GL and GL ES alike, through
// the BGRA extension) except on Android, where they go up as GL_RGBA and the texel holds
// the bytes B, G, R, A in r, g, b, a.
#if JUCE_ANDROID
 #define BT_VIDEO_PACKED_SWIZZLE "c.b, c.g, c.r, c.a"
#else
 #define BT_VIDEO_PACKED_SWIZZLE "c.r, c.g, c.b, c.a"
#endif

#define BT_VIDEO_FLOAT_PRECISION(p) "\n#ifdef GL_ES\nprecision " p " float;\n#endif\n"

// Video-range BT.601 with the console's own constants.
#define BT_VIDEO_YUV_TO_RGB \
    "vec4 yuvToRgb (float y, float u, float v)" \
    "{" \
      "float ys = 1.1643 * (y - 0.0625);" \
      "float us = u - 0.5;" \
      "float vs = v - 0.5;" \
      "return vec4 (ys + 1.5958 * vs, ys - 0.39173 * us - 0.81290 * vs, ys + 2.017 * us, 1.0);" \
    "}"

// Planar layouts: the Y plane, then U and V packed into the texture's width below it;
// imgHeight is the row coordinate where U starts.
#define BT_VIDEO_PLANAR_SAMPLE \
    "vec4 planarPixel (vec2 d)" \
    "{" \
      "float Y = texture2D (imageTexture, d).r;" \
      "float U;" \
      "float V;" \
      "if (yuvMode > 1.0)" \
      "{" \
        "U = texture2D (imageTexture, vec2 (d.x * 0.5, imgHeight + d.y * 0.5)).r;" \
        "V = texture2D (imageTexture, vec2 (d.x * 0.5, imgHeight + imgHeight * 0.5 + d.y * 0.5)).r;" \
      "}" \
      "else" \
      "{" \
        "U = texture2D (imageTexture, vec2 (d.x * 0.5, imgHeight + d.y * 0.25)).r;" \
        "V = texture2D (imageTexture, vec2 (d.x * 0.5, imgHeight + imgHeight * 0.25 + d.y * 0.25)).r;" \
      "}" \
      "return yuvToRgb (Y, U, V);" \
    "}"

// What every video vertex shader takes from the framework's quad queue: the vertex in target
// pixels and its colour, and where the target lies; the vertex goes out in clip space.
#define BT_VIDEO_VERTEX_INPUTS \
    "attribute vec2 position;" \
    "attribute vec4 colour;" \
    "uniform vec4 screenBounds;" \
    "varying " JUCE_MEDIUMP " vec4 frontColour;"

#define BT_VIDEO_PIXEL_POSITION \
    "frontColour = colour;" \
    "vec2 pixelPos = position - screenBounds.xy;"

#define BT_VIDEO_PLACE_VERTEX \
    "vec2 scaledPos = pixelPos / screenBounds.zw;" \
    "gl_Position = vec4 (scaledPos.x - 1.0, 1.0 - scaledPos.y, 0, 1.0);"

#define BT_VIDEO_MATRIX_TIMES_PIXEL \
    "vec2 (matrix[0] * pixelPos.x + matrix[1] * pixelPos.y + matrix[2]," \
          "matrix[3] * pixelPos.x + matrix[4] * pixelPos.y + matrix[5])"

// Planar pictures. Every texture position is an affine function of the pixel position, so
// the vertex shader works them all out (picture limits, digital zoom, where U and V lie) and
// the fragment shader only reads three texels: the software rasteriser pays per fragment for
// every operation and for both sides of every branch.
inline constexpr const char* yuvVertexShader =
    "uniform " JUCE_MEDIUMP " vec2 imageLimits;"
    "uniform " JUCE_HIGHP " float matrix[6];"
    "uniform " JUCE_HIGHP " vec3 digitalZ;"
    "uniform " JUCE_HIGHP " float yuvMode;"
    "uniform " JUCE_HIGHP " float imgHeight;"
    BT_VIDEO_VERTEX_INPUTS
    "varying " JUCE_HIGHP " vec2 lumaPos;"
    "varying " JUCE_HIGHP " vec2 uPos;"
    "varying " JUCE_HIGHP " vec2 vPos;"
    "void main()"
    "{"
      BT_VIDEO_PIXEL_POSITION
      "vec2 d = clamp (" BT_VIDEO_MATRIX_TIMES_PIXEL ", vec2 (0, 0), imageLimits) / digitalZ.z + digitalZ.xy * imageLimits;"
      // 4:2:2 chroma planes have as many rows as the picture, 4:2:0 planes half as many.
      "float rows = yuvMode > 1.0 ? 0.5 : 0.25;"
      "lumaPos = d;"
      "uPos = vec2 (d.x * 0.5, imgHeight + d.y * rows);"
      "vPos = vec2 (uPos.x, uPos.y + imgHeight * rows);"
      BT_VIDEO_PLACE_VERTEX
    "}";

inline constexpr const char* yuvFragmentShader =
    BT_VIDEO_FLOAT_PRECISION ("highp")
    "uniform sampler2D imageTexture;"
    "varying " JUCE_MEDIUMP " vec4 frontColour;"
    "varying " JUCE_HIGHP " vec2 lumaPos;"
    "varying " JUCE_HIGHP " vec2 uPos;"
    "varying " JUCE_HIGHP " vec2 vPos;"
    BT_VIDEO_YUV_TO_RGB
    "void main()"
    "{"
      "gl_FragColor = yuvToRgb (texture2D (imageTexture, lumaPos).r, texture2D (imageTexture, uPos).r,"
                               "texture2D (imageTexture, vPos).r) * frontColour.a;"
    "}";

// Packed BGRA pictures, stored upside down.
inline constexpr const char* packedVertexShader =
    "uniform " JUCE_MEDIUMP " vec2 imageLimits;"
    "uniform " JUCE_HIGHP " float matrix[6];"
    "uniform " JUCE_HIGHP " vec3 digitalZ;"
    BT_VIDEO_VERTEX_INPUTS
    "varying " JUCE_HIGHP " vec2 texturePos;"
    "void main()"
    "{"
      BT_VIDEO_PIXEL_POSITION
      "vec2 d = clamp (" BT_VIDEO_MATRIX_TIMES_PIXEL ", vec2 (0, 0), imageLimits) / digitalZ.z + digitalZ.xy;"
      "texturePos = vec2 (d.x, 1.0 - d.y);"
      BT_VIDEO_PLACE_VERTEX
    "}";

inline constexpr const char* packedFragmentShader =
    BT_VIDEO_FLOAT_PRECISION ("highp")
    "uniform sampler2D imageTexture;"
    "varying " JUCE_MEDIUMP " vec4 frontColour;"
    "varying " JUCE_HIGHP " vec2 texturePos;"
    "void main()"
    "{"
      "vec4 c = texture2D (imageTexture, texturePos);"
      "gl_FragColor = vec4 (" BT_VIDEO_PACKED_SWIZZLE ") * frontColour.a;"
    "}";

inline constexpr const char* fisheyeVertexShader =
    BT_VIDEO_FLOAT_PRECISION ("mediump")
    "uniform " JUCE_HIGHP " float matrix[6];"
    BT_VIDEO_VERTEX_INPUTS
    "varying " JUCE_HIGHP " vec2 texturePos;"
    "void main()"
    "{"
      BT_VIDEO_PIXEL_POSITION
      "texturePos = clamp (" BT_VIDEO_MATRIX_TIMES_PIXEL ", vec2 (0, 0), vec2 (1, 1));"
      BT_VIDEO_PLACE_VERTEX
    "}";

// Dewarps a circular fisheye picture into a flat pan/tilt/zoom view: every map pixel is a
// ray on the lens sphere, projected back into the picture with an equidistant lens model.
inline constexpr const char* fisheyeFragmentShader =
    BT_VIDEO_FLOAT_PRECISION ("highp")
    "uniform sampler2D imageTexture;"
    "uniform " JUCE_MEDIUMP " vec2 imageLimits;"
    "uniform vec4 uPtz;"
    "uniform vec3 uFisheye;"
    "uniform vec4 uMap;"
    "uniform float yuvMode;"
    "uniform float imgHeight;"
    "varying " JUCE_MEDIUMP " vec4 frontColour;"
    "varying " JUCE_HIGHP " vec2 texturePos;"
    "const float PI = 3.14159265358979323846;"
    BT_VIDEO_YUV_TO_RGB
    BT_VIDEO_PLANAR_SAMPLE
    "float lensRatio (float w, float rs)"
    "{"
      "float theta = acos (clamp (min (w, rs) / rs, -0.999999, 0.999999));"
      "if (theta == 0.0)"
        "return 2.0 * theta / PI;"
      "return (2.0 * theta / PI) / sin (theta);"
    "}"
    "void main()"
    "{"
      "float rs = min (uFisheye.x, uFisheye.y) * uFisheye.z / 2.0;"
      "float mode = floor (uPtz.w + 0.5);"
      "bool around = mode == 1.0 || mode == 3.0;"
      "bool flip = mode == 2.0 || mode == 3.0;"
      "vec2 H = vec2 (cos (uPtz.x), sin (uPtz.x));"
      "vec2 V = vec2 (cos (uPtz.y), sin (uPtz.y));"
      "vec2 A = vec2 (H.y, H.x);"
      "vec2 P = uMap.xy * texturePos;"
      "float s = (1024.0 * uFisheye.x * uPtz.z) / (uMap.x * 1920.0);"
      "if (around && flip)"
        "s = -s;"
      "vec2 Q = vec2 ((P.x - uMap.x / 2.0) * s, (P.y - uMap.y / 2.0) * s);"
      "if (! around)"
        "Q = vec2 (Q.x * A.x - Q.y * A.y, Q.x * A.y + Q.y * A.x);"
      "float x = -Q.x;"
      "float y = -Q.y;"
      "float z = rs * V.y + y * V.x;"
      "float r = rs / sqrt (rs * rs + x * x + y * y);"
      "r = r * lensRatio (z * r, rs);"
      "z = rs * V.x - y * V.y;"
      "vec2 offset = vec2 ((z * H.x - x * H.y) * r, (z * H.y + x * H.x) * r);"
      "offset += vec2 (uMap.z * uFisheye.x / 10000.0, uMap.w * uFisheye.y / 10000.0);"
      "vec2 c = offset / vec2 (uFisheye.x / 2.0, uFisheye.y / 2.0);"
      "gl_FragColor = planarPixel ((c * 0.5 + 0.5) * imageLimits) * frontColour.a;"
    "}";

#undef BT_VIDEO_PACKED_SWIZZLE
#undef BT_VIDEO_FLOAT_PRECISION
#undef BT_VIDEO_YUV_TO_RGB
#undef BT_VIDEO_PLANAR_SAMPLE
#undef BT_VIDEO_MATRIX_TIMES_PIXEL
#undef BT_VIDEO_VERTEX_INPUTS
#undef BT_VIDEO_PIXEL_POSITION
#undef BT_VIDEO_PLACE_VERTEX
}

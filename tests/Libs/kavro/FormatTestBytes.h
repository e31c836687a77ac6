/*
 * Builds byte sequences for the format tests: the append overloads and the big- and little-endian
 * writers add to the end of a buffer, and the JPEG helpers use them to make segment bodies, which
 * appendSegment wraps with marker and length.
 */
#pragma once
// Small byte builders for format test fixtures.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace formattest
{
using Bytes = std::vector<uint8_t>;

inline void append(Bytes& b, std::initializer_list<int> values)
{
    for (int v : values)
        b.push_back((uint8_t) v);
}
// A literal ends at its first zero byte here, so zeros go in through the list overload, as after
// JFIF.
inline void append(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void appendBE16(Bytes& b, int v) { append(b, { (v >> 8) & 0xFF, v & 0xFF }); }
inline void appendBE32(Bytes& b, uint32_t v) { append(b, { int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF) }); }
inline void appendLE32(Bytes& b, uint32_t v) { append(b, { int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24) }); }

// One JPEG marker segment: FF, marker, length (counting itself), body.
inline void appendSegment(Bytes& b, int marker, const Bytes& body)
{
    append(b, { 0xFF, marker });
    // A ten-byte body such as sosBody gets the length 12, sent as 00 0C. Two bytes limit a body to
    // 65533.
    appendBE16(b, (int) body.size() + 2);
    append(b, body);
}
inline Bytes sof0Body(int width, int height, int sampling)
{
    Bytes body;
    append(body, { 8 });
    // A JPEG frame header has the height before the width.
    appendBE16(body, height);
    appendBE16(body, width);
    append(body, { 3, 1, sampling, 0, 2, 0x11, 1, 3, 0x11, 1 });
    return body;
}
inline Bytes jfifBody(int xDensity, int yDensity)
{
    Bytes body;
    append(body, "JFIF");
    append(body, { 0, 1, 2, 2 });
    appendBE16(body, xDensity);
    appendBE16(body, yDensity);
    append(body, { 0, 0 });
    return body;
}
inline Bytes sosBody()
{
    return Bytes { 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0 };
}
// The comment body as a device writes it: text plus the two bytes readers leave out.
inline Bytes commentBody(std::string_view text)
{
    Bytes body(text.begin(), text.end());
    append(body, { 0, 0 });
    return body;
}
}

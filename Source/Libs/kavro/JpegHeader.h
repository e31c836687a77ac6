#pragma once
// Quantisation tables by Q-factor, Q-factor matching and the JPEG header that devices
// leave out of headerless pictures (picture header mode 1).

#include "PictureHeader.h"

#include <array>
#include <cstdint>

namespace kavro
{
constexpr int jpegHeaderLength = 623;
constexpr int jpegHeaderCapacity = 2048;

using QuantTable = std::array<uint8_t, 64>;   // zigzag order

// Tables for q = 1..255 (values outside are clamped into that range); built once, shared.
const QuantTable& luminanceTable(int q);
const QuantTable& chrominanceTable(int q);

// The Q-factor whose luminance table matches the first 32 entries of `table` (zigzag order);
// otherwise the nearest by summed absolute difference, with a log line.
int findQSetting(const uint8_t* table);

// Writes the 623-byte header (SOI, JFIF, two DQT, SOF0, four DHT, SOS) into out, which must
// hold jpegHeaderCapacity bytes; returns its length. The caller appends the entropy data and FF D9.
int buildJpegHeader(uint8_t* out, const PictureHeader& header);

// ITU-T T.81 zigzag position -> natural (row-major) index.
extern const std::array<uint8_t, 64> zigzagToNatural;
}

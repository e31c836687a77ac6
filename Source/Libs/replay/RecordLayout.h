#pragma once
#include "PictureHeader.h"
#include <cstddef>
#include <cstdint>

// What the partition code needs to know about the three record layouts of a data
// section. The picture header itself belongs to the device format code; these are
// only the fields a partition index is built from, little-endian as stored.
namespace recordlayout
{
constexpr uint32_t pictureMagic = kavro::pictureHeaderMagic;
constexpr uint32_t pictureMagicOld = kavro::pictureHeaderMagicOld;
constexpr uint32_t audioMagic = 0x00ABCDEF;
constexpr uint32_t textMagic = 0xFEDCBA98;   // stored big-endian: FE DC BA 98

constexpr int pictureHeaderSize = (int) kavro::pictureHeaderSize;
constexpr int audioHeaderSize = 28;
constexpr int textHeaderSize = 20;

// Picture header field offsets read by the index builder and the replay.
constexpr int picCamera = (int) offsetof(kavro::PictureHeader, cameraNumber);
constexpr int picFrameType = (int) offsetof(kavro::PictureHeader, format);
constexpr int picCommentLength = (int) offsetof(kavro::PictureHeader, textLength);
constexpr int picDataLength = (int) offsetof(kavro::PictureHeader, pictureSize);
constexpr int picFlags = (int) offsetof(kavro::PictureHeader, status);
constexpr int picTime = (int) offsetof(kavro::PictureHeader, time);
constexpr int picMilliseconds = (int) offsetof(kavro::PictureHeader, milliseconds);
constexpr int picAlarmText = (int) offsetof(kavro::PictureHeader, alarmText);
constexpr int picWidth = (int) offsetof(kavro::PictureHeader, width);
constexpr int picHeight = (int) offsetof(kavro::PictureHeader, height);
constexpr int picUtcOffset = (int) offsetof(kavro::PictureHeader, utcOffset);

constexpr uint32_t picFlagExtension = 0x10;
constexpr uint32_t picFlagBitmapBlocks = 0x10000;

// Audio record header.
constexpr int audCamera = 8;
constexpr int audLength1 = 12;
constexpr int audLength2 = 16;
constexpr int audTime = 20;
constexpr int audMilliseconds = 24;

// Text record header (big-endian words).
constexpr int txtCamera = 4;
constexpr int txtLength = 8;
constexpr int txtTime = 12;
constexpr int txtMilliseconds = 16;

inline bool isPictureMagic(uint32_t m) { return m == pictureMagic || m == pictureMagicOld; }
}

#pragma once
#include "PictureHeader.h"
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Fixtures for the recording-file tests: real encoded pictures with picture headers,
// audio and text records, and partitions written by the writer.
namespace replayfixtures
{
using Bytes = std::vector<uint8_t>;

struct EncodedFrame
{
    Bytes data;
    bool key = false;
};

// Encodes `count` frames of a moving test pattern. MPEG-4 uses a 1/1000 time base;
// with `globalHeader` its sequence headers go to `extradata` instead of the key frames.
std::vector<EncodedFrame> encodeVideo(AVCodecID codec, int width, int height, int count, bool globalHeader = false,
                                      Bytes* extradata = nullptr);

struct DecodeResult
{
    int frames = 0;
    int width = 0, height = 0;
    std::vector<Bytes> luma;   // the Y plane of each decoded frame, rows packed
};
// Decodes packets in order with a fresh decoder (optionally given extradata); failures to
// decode a packet are counted as no frame.
DecodeResult decodeVideo(AVCodecID codec, const std::vector<Bytes>& packets, const Bytes* extradata = nullptr);

struct PictureSpec
{
    int camera = 1;           // 1-based
    int frameType = 0;
    uint32_t time = 0;
    uint32_t milliseconds = 0;
    uint16_t width = 0, height = 0;
    uint32_t status = 0;
    int32_t utcOffset = 0;
    std::string title = "Cam";
    std::string alarmText;
    std::string comment;      // the text block
    bool oldMagic = false;
};
// A picture record: 168-byte header (little-endian), comment text, picture data, then `trailer`.
Bytes pictureRecord(const PictureSpec& spec, const Bytes& data, const Bytes& trailer = {});
Bytes audioRecord(int camera, uint32_t time, uint32_t milliseconds, const Bytes& payload1, const Bytes& payload2 = {});
// A text record as the downloader hands it over: host-order header, length = header + text.
Bytes textRecord(int camera, uint32_t time, uint32_t milliseconds, const std::string& text);

// Record kinds of the data header for a picture's frame type.
int recordKindFor(AVCodecID codec, bool key);
int frameTypeFor(AVCodecID codec, bool key);

struct RecordToWrite
{
    Bytes bytes;
    uint32_t time = 0;
    int camera = 0;   // 0-based
    int kind = 0;
};
// Writes the records with the writer (base name without ".par"); returns the files written.
std::vector<std::filesystem::path> writePartition(const std::filesystem::path& base,
                                                  const std::vector<RecordToWrite>& records);
// A picture record of a small MPEG-4 or JPEG frame for cursor tests (real encoded data).
RecordToWrite pictureToWrite(int camera0, uint32_t time, uint32_t ms, const Bytes& data, int frameType, int kind,
                             uint16_t width = 64, uint16_t height = 48, const std::string& comment = {});

Bytes readAll(const std::filesystem::path& file);
void writeAll(const std::filesystem::path& file, const Bytes& bytes);
uint32_t le32(const Bytes& b, size_t at);
uint16_t le16(const Bytes& b, size_t at);
void putLe32(Bytes& b, size_t at, uint32_t v);

// UTC seconds of a date and time.
uint32_t utc(int year, int month, int day, int hour, int minute, int second = 0);

// A small recorder disk: <root>/vidctrl.dat and <root>/video/DIRxxxxx/VIDxxxxx.PAR, each
// partition covering `secondsPerFile` with pictures of the given cameras (0-based) once a second.
struct DiskSpec
{
    int files = 3;
    std::vector<int> cameras = { 0, 1 };
    uint32_t start = 0;
    int secondsPerFile = 10;
    bool newStyle = true;
    std::vector<int> emptyRecords;   // record numbers written with zero times (no file)
};
void makeRecorderDisk(const std::filesystem::path& root, const DiskSpec& spec);
}

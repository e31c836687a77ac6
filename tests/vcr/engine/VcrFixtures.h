#pragma once
// Fixtures for the replay tool's engine tests: real encoded pictures in recorded frames,
// partitions written by the writer, and a decode path that records what it is given.
#include "DebugPrint.h"
#include "FrameDescriptor.h"
#include "ReplayFixtures.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vcrfixtures
{
using Bytes = replayfixtures::Bytes;

// A headerless JPEG picture record (picture header with Q index and entropy data only),
// as recorders store JPEG frames; format 1 for 4:2:0.
Bytes jpegRecord(int camera, uint32_t time, uint32_t ms, int width, int height, const std::string& comment = {});
// A whole JPEG picture, start marker to end marker, as FFmpeg's encoder makes it.
Bytes wholeJpeg(int width, int height);

// Encoded MPEG-4 / H.264 frames of a small moving pattern, reused across tests.
const std::vector<replayfixtures::EncodedFrame>& mpeg4Frames();   // 64x48, key every 5th
const std::vector<replayfixtures::EncodedFrame>& h264Frames();

// A layout record (text record with "ViewerLayout." keys).
Bytes layoutRecord(int camera, uint32_t time, uint32_t ms, const std::string& text);

// One recorded frame description for a partition.
struct Frame
{
    int camera0 = 0;
    uint32_t time = 0;
    uint32_t ms = 0;
    enum Type { mpeg4, h264, jpeg, audio, layout } type = mpeg4;
    int index = 0;   // frame of mpeg4Frames()/h264Frames(); key when index % 5 == 0
    std::string comment;
    std::string text;   // layout text
};
replayfixtures::RecordToWrite toRecord(const Frame& f);
std::filesystem::path writeFrames(const std::filesystem::path& base, const std::vector<Frame>& frames);

// Frames of one camera once every stepMs from start (seconds), MPEG-4 with a key frame every 5th.
std::vector<Frame> cameraRun(int camera0, uint32_t start, int count, int stepMs, int firstIndex = 0);

// What a decode path was handed.
struct Decoded
{
    FrameDescriptor descriptor;
    int length = 0;
    uint32_t calledAt = 0;
    uint32_t seconds = 0;   // picture header time, 0 for other records
    int ms = 0;
    int camera = 0;         // picture header camera number
    Bytes bytes;
};

class RecordingDecoder
{
public:
    // Sleeps until the due clock like the real decoder (no 2 s limit is needed in tests).
    bool pace = false;
    int answer = 0;
    int operator()(const uint8_t* frame, int length, const FrameDescriptor& d);
    std::vector<Decoded> calls() const;
    size_t count() const;

private:
    mutable std::mutex lock;
    std::vector<Decoded> seen;
};

// Collects debug lines while alive.
class DebugLines
{
public:
    DebugLines();
    ~DebugLines();
    bool contains(const std::string& part) const;
    int count(const std::string& part) const;

private:
    mutable std::mutex lock;
    std::vector<std::string> lines;
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
}

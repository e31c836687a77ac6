#pragma once
// TZUStream: dispatches one replayed frame by its type. Runs on the replay thread,
// inside TDecode::DecodeFrame; writes the display model that the render thread reads.

#include "FrameDescriptor.h"
#include "HeaderFields.h"
#include "PictureHeader.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TBaseDisplay;
class TKavroCodec;
struct AVFrame;

constexpr uint32_t vcrAudioMagic = 0x00ABCDEF;
constexpr int vcrAudioHeaderSize = 28;
constexpr int vcrLayoutRecordHeader = 20;   // text of a layout record starts here
constexpr int vcrFramePadding = 32;         // zero bytes behind a frame copy
constexpr int vcrJfifHeaderLength = 623;

// One frame as the decode thread wraps it.
struct FrameRecord
{
    int32_t type = 0;
    int32_t length = 0;
    int32_t entryCamera = 0;   // camera number minus one
    uint32_t dueTime = 0;      // vcrNowMs() value, 0 = none
    int32_t viewByte = 0;      // segment, 0 = none
    int32_t viewFlag = 0;
    int32_t showMilliseconds = 0;
    std::vector<uint8_t> bytes;   // length bytes, then vcrFramePadding zero bytes
};

// The decode thread's stream state, filled by the dispatcher.
struct StreamState
{
    uint8_t fixedSegment = 0;
    uint8_t sharedDecoder = 0;
    int sourceKind = 2;
    std::string codecName;      // "JPEG" or "MPEG4"
    std::string utcOffsetText;
    std::string localeText;
    std::string siteText = "10";
    std::string cameraName;
    std::string timeText;
    std::string dateText;
    int cameraNumber = 0;
    int milliseconds = 0;
    uint32_t time = 0;          // UTC seconds
    int utcOffsetMinutes = 0;
    uint32_t dueTime = 0;
    int skip = 0;               // decode but do not show
    int width = 0, height = 0;  // the segment decoder's last picture
    AVFrame* lastPicture = nullptr;   // not owned: the decoder's frame
};

// Writes the 623-byte JPEG header for a picture header; answers 623, or 0 when
// capacity is too small (nothing more is written once a part does not fit).
int jfif_build_header(uint8_t* out, const kavro::PictureHeader& header, size_t capacity);

class TZUStream
{
public:
    TZUStream(int fixedSegment, TKavroCodec** decoders, TBaseDisplay* display);
    ~TZUStream();

    void ProcessFrame(FrameRecord& frame, StreamState& state);
    int SegmentFor(int fixedSegment, const FrameRecord& frame, int camera);
    void SetDueTime(uint32_t dueTime, StreamState& state) { state.dueTime = dueTime; }
    // Held while a decoder is replaced, so other threads may read the decoder array.
    void SetReplaceLock(std::mutex* lock) { replaceLock = lock; }

private:
    void processPicture(FrameRecord& frame, StreamState& state, const kavro::PictureHeader& header,
                        const uint8_t* packet, size_t packetLength, int streamKind);
    void processAudio(const FrameRecord& frame, const StreamState& state);
    void processLayout(const FrameRecord& frame);

    int fixedSegment = 0;
    TKavroCodec** decoders = nullptr;   // vcrSegmentCount of them, owned by TDecode
    TBaseDisplay* display = nullptr;
    std::vector<uint8_t> jpegPacket;
    std::mutex* replaceLock = nullptr;
    // Header fields out of range are named once in the debug output, not with every frame.
    kavro::FieldReports fieldReports;
};

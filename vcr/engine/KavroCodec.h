#pragma once
// TKavroCodec: one display segment's FFmpeg decoders (MPEG-4 Part 2, JPEG, H.264),
// the wait until a picture is due and the hand-over to the display.
// TDecode: the sixteen decoders, the frame dispatcher and the idle-picture thread.
//
// Threads: TDecode::DecodeFrame, TDecode::FlushCodecs' effect, the dispatcher and all
// decoders run on the replay thread. TDecode's own thread only shows the idle picture
// until the first frame arrives. FlushCodecs may be called from the user-interface
// thread (it only sets flags), TakePictureCount from the user-interface timer.

#include "BaseDisplay.h"
#include "FrameDescriptor.h"
#include "FrameDispatch.h"
#include <PaddedRows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

enum VcrStreamKind
{
    vcrStreamMpeg4 = 0,
    vcrStreamJpeg = 1,
    vcrStreamH264 = 2,
};

class TKavroCodec
{
public:
    explicit TKavroCodec(TBaseDisplay* display);
    ~TKavroCodec();
    TKavroCodec(const TKavroCodec&) = delete;
    TKavroCodec& operator=(const TKavroCodec&) = delete;

    int InitCodecs();    // 1 when all three streams were created
    int OpenCodecs();    // 1 when there was a stream
    void CloseCodecs();

    // stream: a VcrStreamKind. Answers the decoded picture (owned by the codec) or null.
    AVFrame* DecodeTimedVideo(int segment, const uint8_t* packet, int length, int skip, uint32_t due, int stream);
    AVFrame* DisplayVideo(int segment, AVFrame* picture);

    void RequestReset() { resetRequest = true; }
    bool ResetRequested() const { return resetRequest; }
    int TakePictureCount() { return pictureCount.exchange(0); }
    int StreamIndex(int stream) const;   // -1 when not created

    int lastWidth = 0, lastHeight = 0;

private:
    void sleepMs(int ms);

    TBaseDisplay* display = nullptr;
    SwsContext* scaler = nullptr;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    AVCodecContext* contexts[3] = {};
    int streamIndex[3] = { -1, -1, -1 };
    bool containerMade = false;
    AVFrame* decoded = nullptr;
    AVPacket* packet = nullptr;
    PaddedRows converted;         // what the converter writes into
    std::vector<uint8_t> colour;  // the picture handed to the display: BGR rows, tight
    std::atomic<bool> resetRequest { false };
    std::atomic<int> pictureCount { 0 };
    bool convert = true;
};

class TDecode
{
public:
    // segmentCount 0 means 16.
    TDecode(TBaseDisplay* display, int segmentCount, int idleSegment);
    ~TDecode();
    TDecode(const TDecode&) = delete;
    TDecode& operator=(const TDecode&) = delete;

    // Answers the frame's UTC offset in seconds.
    int DecodeFrame(const uint8_t* frame, int length, const FrameDescriptor& descriptor);
    void FlushCodecs();
    int TakePictureCount();
    int IsDisplayRecording();

    int State() const { return state; }
    const StreamState& Stream() const { return stream; }
    TKavroCodec* Decoder(int segment) const { return decoders[segment]; }

private:
    void Execute();

    TBaseDisplay* display = nullptr;
    TKavroCodec* decoders[vcrSegmentCount] = {};
    std::unique_ptr<TZUStream> dispatcher;
    StreamState stream;
    int idleSegment = 0;
    bool showIdle = true;
    std::atomic<int> state { 0 };
    std::atomic<bool> terminateRequest { false };
    std::mutex codecLock;   // a decoder replaced on the replay thread vs. TakePictureCount
    std::mutex waitLock;
    std::condition_variable waitEvent;
    std::thread thread;
};

#pragma once
#include <JuceIncludes.h>
#include <vector>

extern "C" {
struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

// The decoders of one camera channel: MPEG-4 Part 2, JPEG, H.264 and H.265 kept open
// side by side, so a stream that mixes codecs picks one per picture without opening
// anything. Used by one thread at a time (the packet thread or a replay thread).
class CodecObject
{
public:
    CodecObject();
    ~CodecObject();

    // Makes the stream container, the frame and the four decoder streams.
    // 1 when MPEG-4, JPEG and H.264 exist (H.265 is optional), else 0.
    int initCodecs();
    // Opens every stream's decoder; true when any video or audio stream was present.
    bool openDecoders();
    // Adds one decoder stream; its index, or -1 without a container or decoder.
    int addStream (int codecId);

    int getStreamMpeg4() const noexcept { return streamMpeg4; }
    int getStreamJpeg() const noexcept  { return streamJpeg; }
    int getStreamH264() const noexcept  { return streamH264; }
    int getStreamHevc() const noexcept  { return streamHevc; }
    int getDecodeCount() const noexcept { return decodeCount; }

    // Decodes one picture. The returned frame belongs to this object and stays valid
    // until the next call. Returns nullptr when skip is set (the decoder never sees the
    // packet), on a bad index, a decode error, or when the decoder holds the picture back.
    AVFrame* DecodeTimedVideo (AVPacket* packet, int streamIndex, int packetType, int skip);

    // Closes every decoder and frees the container; the frame stays until destruction.
    int close();

private:
    AVCodecContext* contextOf (int streamIndex) const;

    AVFormatContext* formatContext = nullptr;
    // FFmpeg 5 keeps no decoder context in a stream: one context per stream, same index.
    std::vector<AVCodecContext*> contexts;
    AVFrame* frame = nullptr;
    int streamMpeg4 = -1, streamJpeg = -1, streamH264 = -1, streamHevc = -1;
    int decodeCount = 0;

    JUCE_LEAK_DETECTOR (CodecObject)
};

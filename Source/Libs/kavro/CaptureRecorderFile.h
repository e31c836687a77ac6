#pragma once
#include <string>
// One recording file: rendered frames (BGRA, rows bottom-up) scaled and converted with
// libswscale and encoded, device audio blocks decoded, resampled and encoded, all muxed by
// FFmpeg into the container the file name asks for.
#include "AudioObjectCodec.h"
#include "VideoObject.h"

#include <juce_core/juce_core.h>

#include <cstdint>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwsContext;
struct SwrContext;

class CaptureObject
{
public:
    CaptureObject();
    ~CaptureObject();

    bool open(const juce::String& file, int width, int height, bool audio, int fps);
    void close();
    // pixels: BGRA rows bottom-up, width × height × 4 bytes and PaddedRows::readSlack more, which
    // the converter reads past the first row it takes (the buffer's last). True when a packet
    // came out of the encoder.
    bool writeVideoFrame(const uint8_t* pixels, int width, int height, int64_t timeMs);
    // False without an open file, without an audio stream, or when a frame cannot be made.
    bool writeAudio(const AudioBlockHeader& header, const uint8_t* bytes, unsigned length, int listenMode);

    bool isOpen() const { return opened; }
    // Why the last open failed, for the operator; empty after a good open.
    juce::String getOpenError() const { return openError; }
    // The first write of the file that failed (a full disc): the file is no whole recording.
    juce::String getWriteError() const { return writeError; }
    bool hasAudioStream() const { return audio.enc != nullptr; }
    int videoCodecId() const;
    int videoPixelFormat() const { return pixelFormat; }
    int framesEncoded() const { return videoFrames; }
    int64_t audioSamplesReceived() const { return receivedSamples; }

private:
    struct OutputStream
    {
        AVStream* stream = nullptr;
        AVCodecContext* enc = nullptr;
        AVFrame* frame = nullptr;
        AVFrame* pcm = nullptr;   // audio: the 16-bit input frame
        SwsContext* sws = nullptr;
        SwrContext* swr = nullptr;
        int swrRate = 0;
        int swrChannels = 0;
    };

    bool addStream(OutputStream& out, int codecId, bool video);
    bool openVideo();
    bool openAudio();
    void closeStream(OutputStream& s);
    bool encodeAndWrite(OutputStream& s, AVFrame* frame);
    bool resampleAudio(AVFrame* input);
    bool encodeFifo(bool flushAll);

    AVFormatContext* output = nullptr;
    OutputStream video, audio;
    AVAudioFifo* fifo = nullptr;
    AVFrame* resampled = nullptr;
    int outWidth = 0, outHeight = 0;
    int frameRate = 25;
    int pixelFormat = -1;
    bool opened = false;
    juce::String openError;
    juce::String writeError;
    std::string outputPath;
    bool anyVideoWritten = false;
    int64_t firstPts = 0;
    int64_t lastRelative = 0;
    int videoFrames = 0;
    int64_t nextAudioPts = 0;
    int64_t receivedSamples = 0;
    audiocodec::AdpcmState channel2State, otherState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CaptureObject)
};

#pragma once
// The full-rate capture's recorder: decodes replayed pictures of one camera and encodes
// them into a video file. Used on the replay thread only (TReplay::CaptureFrame), and
// created and closed by TReplay's capture start and stop.

#include <cstdint>
#include <memory>
#include <string>

class TReplayCapture
{
public:
    TReplayCapture();
    ~TReplayCapture();
    TReplayCapture(const TReplayCapture&) = delete;
    TReplayCapture& operator=(const TReplayCapture&) = delete;

    // A recorded frame (picture header first) of kind 0, 2 or 3; true when a picture came out.
    bool decodeFrame(const uint8_t* frame, int length, int kind);
    int pictureWidth() const;
    int pictureHeight() const;

    // fieldHeight: the height written (twice the picture's for field pictures).
    bool open(const std::string& path, int width, int fieldHeight, int fps);
    bool isOpen() const;
    bool writePicture(int64_t timeMs);
    // The first write of the file that failed (a full disc); empty while it is written whole.
    std::string writeError() const;
    // Finishes the file; what made it no whole recording, or empty.
    std::string close();
    int framesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

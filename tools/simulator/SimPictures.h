#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace sim
{
enum class Codec
{
    jpeg,
    h264
};

struct EncodedPicture
{
    std::vector<uint8_t> data;
    bool key = true;
};

// Encodes the moving test pattern of one camera with FFmpeg. One encoder per stream, so
// every H.264 stream starts with its own key picture.
class PictureEncoder
{
public:
    PictureEncoder(Codec codec, int width, int height, int fps);
    ~PictureEncoder();
    PictureEncoder(const PictureEncoder&) = delete;
    PictureEncoder& operator=(const PictureEncoder&) = delete;

    bool ok() const { return context != nullptr; }
    const std::string& error() const { return errorText; }
    Codec codec() const { return kind; }

    // frameIndex counts the stream's pictures; the pattern is drawn at patternIndex (the stream's
    // own count when negative).
    bool encode(int camera, int64_t frameIndex, EncodedPicture& out, int64_t patternIndex = -1);

private:
    Codec kind;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::string errorText;
};

// The moving test pattern of camera 1 encoded once as a clip of at least the given seconds, in
// whole groups of pictures (H.264 starts a group with a key picture every two seconds), so that
// a stream looping it keeps every group whole. Encoder settings as PictureEncoder's. Empty, with
// the error, when the encoder fails.
std::vector<EncodedPicture> encodeClip(Codec codec, int width, int height, int fps, int seconds, std::string& error);

// What the device writes into the picture header and comment block of one picture.
struct PictureInfo
{
    int camera = 1;           // 1-based
    std::string title;
    uint32_t time = 0;        // UTC seconds
    uint32_t milliseconds = 0;
    int width = 0, height = 0;
    int utcOffsetMinutes = 0;
    std::string commentLines;   // further "name: value" lines at the end of the comment block
};

// One "video/zuhbinary" packet: the 6-byte packet header, the 168-byte picture header in
// network order, the comment block and the picture (type 0 JPEG, 10/11 H.264).
std::string binaryPicturePacket(const PictureInfo& info, Codec codec, const EncodedPicture& picture);
// One server-push part: a JPEG with its comment block in a comment segment ("image/jpeg"), or
// an H.264 picture behind its picture header and comment block ("image/zuh264").
std::string mimePicturePart(const PictureInfo& info, Codec codec, const EncodedPicture& picture);

// The Content-type of a server-push stream; the boundary matches mimePicturePart.
std::string mimeStreamContentType();
}

#pragma once
#include <JuceIncludes.h>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kavrotest
{
using Bytes = std::vector<uint8_t>;

// Collects every log line written while it lives.
class LogCapture : public juce::Logger
{
public:
    LogCapture();
    ~LogCapture() override;
    void logMessage (const juce::String& message) override;
    std::vector<std::string> lines() const;
    int count (const std::string& fragment) const;
    bool contains (const std::string& fragment) const { return count (fragment) > 0; }
    void clear();

private:
    juce::Logger* previous = nullptr;
    mutable std::mutex lock;
    std::vector<std::string> collected;
};

// Encodes `frames` pictures of a moving test pattern with FFmpeg's encoder for the
// codec id (AV_CODEC_ID_*), in the given pixel format (AV_PIX_FMT_*; -1 = the
// encoder's first). Every returned packet is one compressed picture; encoders that
// delay output are flushed, so the count equals `frames`. Key pictures every `gop`.
// `stripes` is cheap to decode; `texturedMotion` is a panning noise texture with a
// little fresh noise each picture, closer to what a camera sends.
enum class ClipPattern { stripes, texturedMotion };
std::vector<Bytes> encodeClip (int codecId, int width, int height, int frames, int pixelFormat = -1, int gop = 12,
                               ClipPattern pattern = ClipPattern::stripes);

// A greyscale baseline JPEG made with libjpeg.
Bytes greyJpeg (int width, int height);
// A 4:2:0 colour JPEG with the standard tables of quality 50 and the standard Huffman
// tables, as devices send headerless pictures.
Bytes jpegQuality50 (int width, int height);

// Fields of a wire picture header (big-endian on the wire).
struct HeaderFields
{
    uint32_t magic = 0xDECADE11;
    uint32_t mode = 0;
    int32_t cameraNumber = 1;
    int32_t format = 1;
    uint32_t pictureSize = 0;
    int32_t qFactor = -1;
    uint32_t status = 0;
    uint32_t time = 0;
    uint32_t milliseconds = 0;
    std::string title;
    uint16_t formatWord1 = 0, formatWord2 = 0, width = 0, height = 0;
    uint16_t aspectWord1 = 0, aspectWord2 = 0;
    int32_t utcOffsetMinutes = 0;
};

// 168-byte header in wire order + text + picture bytes.
Bytes binaryPicture (const HeaderFields& fields, const std::string& text, const Bytes& picture);
// The same header converted to host order, as the binary framer hands it over.
Bytes hostOrderPicture (const HeaderFields& fields, const std::string& text, const Bytes& picture);
// A JPEG with a comment segment inserted after SOI.
Bytes jpegWithComment (const Bytes& jpeg, const std::string& comment);

// Seven big-endian or host-order words of an audio block followed by samples.
Bytes audioBlock (uint32_t magic, uint32_t channel, uint32_t offset, uint32_t count, size_t sampleBytes);
}

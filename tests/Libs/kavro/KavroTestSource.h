#pragma once
#include <VideoTextureInfo.h>
#include "KavroTestSupport.h"
#include <ChannelPicture.h>
#include <KavroObject.h>
#include <StreamFraming.h>
#include <cstring>
#include <mutex>

namespace kavrotest
{
// A texture that keeps what it was given, for the render-thread side without a GL context.
class RecordingTexture : public Texture
{
public:
    int getTextureID() override { return id; }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    // Copies w bytes for each row that textureRows reports, so height ends up as that row count
    // and not as the h passed in.
    void loadYUV (const juce::uint8* bytes, int w, int h, int pixelClass) override
    {
        const int rows = pixelclass::textureRows (h, pixelClass);
        uploaded.assign (bytes, bytes + (size_t) w * (size_t) rows);
        width = w;
        height = rows;
        id = 7;
        ++uploads;
    }
    // Notes only the dimensions: the pixels are dropped, and uploads and id stay as they were.
    void loadARGB (const juce::uint8*, int w, int h) override { width = w; height = h; }
    void loadARGB2 (const juce::uint8* b, int w, int h) override { loadARGB (b, w, h); }
    void loadShownPicture (const juce::uint8* bytes, int w, int h) override
    {
        // Four bytes per pixel with no row padding, so a 2 x 2 picture copies 16 bytes.
        shown.assign (bytes, bytes + (size_t) w * (size_t) h * 4);
        width = w;
        height = h;
        id = 7;
        ++uploads;
    }
    void releaseTexture() override { id = 0; ++releases; }

    std::vector<juce::uint8> uploaded, shown;
    int width = 0, height = 0, id = 0, uploads = 0, releases = 0;
};

// Sources convert pictures for their place only where a software rasteriser draws; the
// tests say which they run on and leave the process as they found it.
struct SoftwareRasteriser
{
    // exchange sets the new value and returns the old one in a single step. Nested instances must
    // end in reverse order for the first value to come back.
    explicit SoftwareRasteriser (bool on) : before (videotexture::softwareRasteriser.exchange (on)) {}
    ~SoftwareRasteriser() { videotexture::softwareRasteriser = before; }
    bool before;
};

class TestKavro : public KavroObject
{
public:
    using KavroObject::KavroObject;
    // Stops streaming while the createTexture override is still in force; once this destructor is
    // done, virtual calls resolve to the base class.
    ~TestKavro() override { stopStreaming(); }
    Texture* createTexture() override { return new RecordingTexture(); }
    // Null when the channel holds no texture.
    RecordingTexture* texture (int channel) { return dynamic_cast<RecordingTexture*> (getChannel (channel).texture.get()); }
};

// Records every callback.
class RecordingListener : public VideoObject::Listener
{
public:
    struct Audio
    {
        juce::String id;
        std::vector<juce::uint8> samples;
        int length = 0, channel = 0;
        juce::uint32 headerChannel = 0;
    };

    // Copies the samples, so a test can read them after the callback returned. The header is
    // dereferenced and must not be null.
    void audioDataReceived (const juce::String& id, const AudioBlockHeader* header, const juce::uint8* samples,
                            int length, int channel) override
    {
        std::lock_guard<std::mutex> g (lock);
        audio.push_back ({ id, std::vector<juce::uint8> (samples, samples + length), length, channel, header->channel });
    }
    void packetReceived (StreamPacket* packet) override
    {
        std::lock_guard<std::mutex> g (lock);
        packetTypes.push_back (packet->type);
        packetTimes.push_back (packet->time);
    }
    void videoObjectMessage (const juce::String& id, const juce::var& message) override
    {
        std::lock_guard<std::mutex> g (lock);
        messages.push_back (message);
        ids.push_back (id);
    }
    std::vector<juce::var> copyMessages()
    {
        std::lock_guard<std::mutex> g (lock);
        return messages;
    }

    // Guards the vectors below. copyMessages takes it itself; a test reading the others directly
    // must hold it while callbacks may still arrive.
    std::mutex lock;
    std::vector<Audio> audio;
    std::vector<int> packetTypes;
    std::vector<juce::uint32> packetTimes;
    std::vector<juce::var> messages;
    std::vector<juce::String> ids;
};

inline std::unique_ptr<StreamPacket> makePacket (int type, int streamKind, int channel, const Bytes& payload)
{
    auto p = StreamPacket::allocate (type, streamKind, payload.size());
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (! payload.empty())
        std::memcpy (p->data.get(), payload.data(), payload.size());
    p->channel = channel;
    return p;
}
}

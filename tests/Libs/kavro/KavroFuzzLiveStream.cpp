// A device's stream as the live connection takes it, without the network: the bytes go
// through the block queue in chunks, are framed as a binary packet stream or a server push
// stream, and every packet is handled by the connection, pictures decoded by the real FFmpeg
// decoders into the channel records.
//
// First byte: bit 0 picks the binary stream (else server push), bit 1 a multi-channel
// connection, the upper bits seed the chunk sizes (the transfer's write calls).
#include "FormatFuzzSupport.h"
#include "KavroObject.h"
#include "PictureHeader.h"
#include "StreamFramingQueue.h"
#include "TNetQueue.h"

#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

namespace
{
// Live viewing would make the packet thread sleep until a JPEG picture is due (up to a second
// a picture); the connection runs as in playback, and the live pacing of video pictures is
// driven below on a channel of its own with a made-up clock.
class FuzzKavro : public KavroObject
{
public:
    FuzzKavro() : KavroObject ("kavro", false) {}
    Texture* createTexture() override { return nullptr; }
    juce::String getPlayMode() override { return "Play"; }
};

void paceLive (KavroChannel& channel, const kavro::StreamPacket& packet, juce::int64& clock)
{
    const int t = packet.type;
    if (packet.streamKind != kavro::streamKindBinary || ! (t == 2 || t == 3 || t == 10 || t == 11 || (t >= 20 && t <= 23)))
        return;
    kavro::PictureHeader h;
    if (! kavro::readPictureHeader (packet.payload(), h, false) || h.magic != kavro::pictureHeaderMagic)
        return;
    channelpipeline::PacingInput in;
    in.packetType = t;
    in.format = h.format;
    in.time = h.time;
    in.milliseconds = h.milliseconds;
    in.queuedBlocks = packet.queuedBlocks;
    in.queuedBytes = packet.queuedBytes;
    clock += 40;
    channelpipeline::presentFrame (channel, in, PipelineClock { clock });
    channel.presentDeadline = 0;
    channel.prevMilliseconds = h.milliseconds;
}

FuzzKavro& connection()
{
    static FuzzKavro k;
    return k;
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    formatfuzz::silenceLog();
    av_log_set_level (AV_LOG_QUIET);   // damaged pictures make the decoders talk
    connection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int kind = (data[0] & 1) != 0 ? kavro::streamKindBinary : kavro::streamKindMime;
    auto& k = connection();
    k.setMultiChannel ((data[0] & 2) != 0);
    k.resetChannelTiming();

    // The transfer hands its chunks over as they come; sizes from a small generator.
    TNetQueue queue;
    uint32_t state = 0x9E3779B9u ^ (uint32_t) (data[0] >> 2);
    for (size_t at = 1; at < size;)
    {
        state = state * 1664525u + 1013904223u;
        const size_t chunk = std::min<size_t> (size - at, 1 + (state >> 20) % 3000);
        queue.push (data + at, (int32_t) chunk);
        at += chunk;
    }
    // Nothing more will come: reads end where the bytes end, as after a transfer closed.
    queue.setNoWait();

    KavroChannel pacing;
    juce::int64 clock = 1700000000000;
    for (int guard = 0; guard < 10000 && queue.pendingBytes() > 0; ++guard)
    {
        auto packet = kavro::readStreamPacket (kind, &queue);
        if (packet == nullptr)
            continue;
        packet->queuedBytes = (int32_t) std::min<int64_t> (queue.pendingBytes(), INT32_MAX);
        packet->queuedBlocks = (int32_t) std::min<int64_t> (queue.blockCount(), INT32_MAX);
        if (packet->length == 0)
            continue;
        paceLive (pacing, *packet, clock);
        k.packetArrived (packet.get());
    }
    // What the render thread reads of the channels stays readable.
    for (int key = 0; key <= 64; ++key)
    {
        (void) k.getTitle (key);
        (void) k.getTime (key);
        (void) k.getVsdData (key);
    }
    return 0;
}

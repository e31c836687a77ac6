// Both stream framings over arbitrary bytes: the first byte picks binary or MIME.
#include "FormatFuzzSupport.h"
#include "PictureHeader.h"
#include "StreamFraming.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    formatfuzz::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no kind to pick, and size - 1 below would wrap.
    if (size == 0)
        return 0;
    const int kind = (data[0] & 1) != 0 ? kavro::streamKindBinary : kavro::streamKindMime;
    kavro::SpanStreamSource source(std::span<const uint8_t>(data + 1, size - 1));
    // A null packet does not end the loop, only a stopped source does, so the guard bounds the
    // number of reads.
    for (int guard = 0; ! source.stopped() && guard < 10000; ++guard)
    {
        auto packet = kavro::readStreamPacket(kind, &source);
        if (packet == nullptr)
            continue;
        if (packet->length <= 0 || (uint32_t) packet->length > kavro::maxStreamPacketLength)
            __builtin_trap();
        // The spare bytes behind the payload must be there and be zero.
        for (size_t i = 0; i < kavro::streamPacketSpare; ++i)
            if (packet->data[(size_t) packet->length + i] != 0)
                __builtin_trap();
        // Header, text and picture together must fit in the packet, so no part may reach into the
        // spare bytes.
        if (auto frame = kavro::splitPictureFrame(packet->payload()))
            if (frame->text.size() + frame->picture.size() + kavro::pictureHeaderSize > (size_t) packet->length)
                __builtin_trap();
    }
    return 0;
}

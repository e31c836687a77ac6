// Block tables, PBM/PGM decoding, the per-channel store, the painters and the statistics on
// arbitrary bytes. The input is a recorded frame (host-order header first) and also one bitmap.
#include "ExtensionBlocks.h"
#include "FormatFuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    formatfuzz::silenceLog();
    return 0;
}

namespace
{
// Mode 2 stays in the channel after the call, and the statistics lines are parsed last, so
// anything they store can only show in a later paint.
void paint(kavro::ChannelBitmaps& channel)
{
    constexpr int w = 18, h = 10;
    std::vector<uint8_t> y(w * h, 100), u(w / 2 * (h / 2), 128), v(w / 2 * (h / 2), 128);
    const kavro::YuvPlanes picture { y.data(), u.data(), v.data(), w, h, w, w / 2, w / 2 };
    std::string vsd = "Draw:x";
    kavro::drawThermopile(picture, channel.thermal, -100, 300, &vsd);
    channel.thermal.mode = 2;
    kavro::drawThermopile(picture, channel.thermal, 50, 50, nullptr);
    kavro::applyFalseColour(picture, channel.smoke);
    kavro::parsePbmStats(channel.thermal, "PBM-MEAN,t,10.5,3,50.0,7");
    kavro::parsePbmStats(channel.thermal, "PBM-STDDEV,t,-4,99999,2,2");
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The heap copy is exactly as long as the input, so a memory checker can see a read past its
    // end; empty input allocates one byte, but the span stays empty.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(exact.get(), data, size);
    const std::span<const uint8_t> bytes(exact.get(), size);

    kavro::ChannelBitmaps channel;
    kavro::PictureHeader header;
    if (kavro::readPictureHeader(bytes, header, false))
    {
        // Set in the local header only, so the block reader sees the flag whatever status the
        // input held.
        header.status |= kavro::statusExtensionBlocks;
        for (const auto& block : kavro::readBitmapBlocks(header, bytes))
        {
            kavro::handleBitmapBlock(block, channel, 1, 1);
            paint(channel);
        }
    }
    // The whole input, header included, now goes in as one block, on top of the state the earlier
    // blocks left.
    kavro::handleBitmapBlock(bytes, channel, 1, 1);
    paint(channel);
    return 0;
}

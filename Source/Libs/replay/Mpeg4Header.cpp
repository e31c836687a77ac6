#include "Mpeg4Header.h"
#include "ByteOrder.h"
#include "RecordLayout.h"
#include "Logging.h"
#include <cstring>

using namespace replaybytes;
using namespace recordlayout;

namespace
{
struct BufferSink
{
    uint8_t* out;
    int used;
};

int appendToBuffer(void* context, const uint8_t* data, int length)
{
    auto* sink = static_cast<BufferSink*>(context);
    if (length < 0 || sink->used + length > mp4MaxHeaderBytes)
        return -1;
    std::memcpy(sink->out + sink->used, data, (size_t) length);
    sink->used += length;
    return length;
}

void handOn(Mp4BitWriter& w)
{
    if (w.staged > 0 && w.sink != nullptr)
    {
        const int n = w.sink(w.context, w.staging, w.staged);
        if (n > 0)
            w.total += n;
    }
    w.staged = 0;
}

void storeWord(Mp4BitWriter& w)
{
    putBE32(w.staging + w.staged, w.accumulator);
    w.staged += 4;
    w.accumulator = 0;
    w.freeBits = 32;
    if (w.staged >= (int) sizeof w.staging)
        handOn(w);
}

void align(Mp4BitWriter& w)
{
    const int toBoundary = w.freeBits % 8;
    if (toBoundary == 0)
        return;
    putBits(w, 0, 1);
    if (toBoundary > 1)
        putBits(w, (1u << (toBoundary - 1)) - 1, toBoundary - 1);
}
}

void putBits(Mp4BitWriter& w, uint32_t value, int count)
{
    if (count <= 0 || count > 32)
        return;
    if (count < 32)
        value &= (1u << count) - 1;
    if (count < w.freeBits)
    {
        w.accumulator |= value << (w.freeBits - count);
        w.freeBits -= count;
        return;
    }
    const int rest = count - w.freeBits;
    w.accumulator |= rest < 32 ? value >> rest : 0;
    storeWord(w);
    if (rest > 0)
    {
        w.accumulator = value << (32 - rest);
        w.freeBits = 32 - rest;
    }
}

int mp4OutputBuffer(Mp4BitWriter& w)
{
    if (w.freeBits < 32)
        storeWord(w);
    if (w.staged > (int) sizeof w.staging)
        logPrintf("mp4OutputBuffer: Overran output buffer");
    const long before = w.total;
    handOn(w);
    return (int) (w.total - before);
}

int mp4_build_vol_header(uint8_t* out, uint16_t width, uint16_t height)
{
    BufferSink sink { out, 0 };
    Mp4BitWriter w;
    w.sink = appendToBuffer;
    w.context = &sink;

    putBits(w, 0x000001B0, 32);   // visual object sequence
    putBits(w, 3, 8);             // simple profile, level 3
    align(w);
    putBits(w, 0x000001B5, 32);   // visual object
    putBits(w, 0, 1);
    putBits(w, 1, 4);             // video
    align(w);
    putBits(w, 0x00000101, 32);   // video object
    align(w);
    putBits(w, 0x00000120, 32);   // video object layer
    putBits(w, 0, 1);             // random_accessible_vol
    putBits(w, 1, 8);             // simple object
    putBits(w, 0, 1);             // is_object_layer_identifier: version 1
    putBits(w, 1, 4);             // square pixels
    putBits(w, 0, 1);             // vol_control_parameters
    putBits(w, 0, 2);             // rectangular
    putBits(w, 1, 1);
    putBits(w, 1000, 16);         // vop_time_increment_resolution
    putBits(w, 1, 1);
    putBits(w, 0, 1);             // fixed_vop_rate
    putBits(w, 1, 1);
    putBits(w, width, 13);
    putBits(w, 1, 1);
    putBits(w, height, 13);
    putBits(w, 1, 1);
    putBits(w, 0, 1);             // interlaced
    putBits(w, 1, 1);             // obmc_disable
    putBits(w, 0, 1);             // sprite_enable
    putBits(w, 0, 1);             // not_8_bit
    putBits(w, 0, 1);             // quant_type
    putBits(w, 1, 1);             // complexity_estimation_disable
    putBits(w, 1, 1);             // resync_marker_disable
    putBits(w, 0, 1);             // data_partitioned
    putBits(w, 0, 1);             // scalability
    mp4OutputBuffer(w);
    return sink.used;
}

int mp4_insert_vol_header(Mp4CameraStates& states, uint8_t* record, size_t length, size_t capacity)
{
    if (record == nullptr || length < (size_t) pictureHeaderSize || getLE32(record) != pictureMagic)
        return -1;
    const int frameType = (int) getLE32(record + picFrameType);
    const int cameraNumber = (int) getLE32(record + picCamera);
    if (cameraNumber < 1 || cameraNumber > mp4CameraCount)
        return 0;   // no state to keep for it: pass the picture as it is
    auto& cam = states.camera[cameraNumber - 1];

    switch (frameType)
    {
        case 3:
        case 5:
        {
            const uint64_t dataStart = (uint64_t) pictureHeaderSize + getLE32(record + picCommentLength);
            const uint64_t dataLength = getLE32(record + picDataLength);
            if (dataStart > length)
                return 0;
            static constexpr uint8_t sequenceStart[4] = { 0, 0, 1, 0xB0 };
            if (dataStart + 4 <= length && dataLength >= 4 && std::memcmp(record + dataStart, sequenceStart, 4) == 0)
            {
                cam.waiting = false;
                return 0;
            }
            const uint16_t width = getLE16(record + picWidth);
            if (!cam.waiting && cam.width == width)
                return 0;
            uint8_t header[mp4MaxHeaderBytes];
            const int n = mp4_build_vol_header(header, width, getLE16(record + picHeight));
            if (n <= 0 || length + (size_t) n > capacity)
                return 0;   // no room behind the record: it goes on without a header
            std::memmove(record + dataStart + n, record + dataStart, length - (size_t) dataStart);
            std::memcpy(record + dataStart, header, (size_t) n);
            putLE32(record + picDataLength, (uint32_t) (dataLength + (uint64_t) n));
            cam.waiting = false;
            cam.width = width;
            return n;
        }
        case 2:
        case 4:
        case 8:
            return cam.waiting ? -1 : 0;
        default:
            cam.waiting = false;
            return 0;
    }
}

int mpeg4FrameKind(const uint8_t* data, int length)
{
    if (data == nullptr || length < 3 || data[0] != 0 || data[1] != 0 || data[2] != 1)
        return -1;
    for (int p = 0; p + 5 < length; ++p)
    {
        if (data[p] != 0 || data[p + 1] != 0 || data[p + 2] != 1)
            continue;
        if (data[p + 3] == 0xB6)
            return (data[p + 4] >> 6) == 0 ? 5 : 4;
        if (data[p + 3] == 0xB0)
            return 3;
    }
    return -1;
}

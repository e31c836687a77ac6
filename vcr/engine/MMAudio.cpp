#include "MMAudio.h"
#include "DebugPrint.h"

#include <algorithm>
#include <cstring>

namespace
{
const int stepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767
};
const int indexTable[16] = { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

// (rate, type) pairs searched in order; ended by type 0.
struct RateEntry
{
    int rate, type;
};
const RateEntry rateTable[] = { { 8000, 5 },    { 11025, 16 },  { 16000, 6 },   { 22050, 17 }, { 32000, 96 },
                                { 44100, 97 },  { 48000, 98 },  { 8000, 100 },  { 11025, 101 }, { 16000, 102 },
                                { 22050, 103 }, { 32000, 104 }, { 44100, 11 },  { 48000, 105 }, { 8000, 1 },
                                { 0, 0 } };

uint32_t le32(const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}
}

std::mutex& mmAudioLock()
{
    static std::mutex lock;
    return lock;
}

void WaveOutCallback(void*, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t)
{
    if (message != waveMessageDone || instance == 0)
        return;
    std::lock_guard<std::mutex> l(mmAudioLock());
    ++*reinterpret_cast<int32_t*>(instance);
}

MMAudio::MMAudio(std::unique_ptr<WaveOutDevice> d) : device(std::move(d))
{
    for (auto& slot : ring)
        slot.buffer.assign((size_t) mmAudioSlotBytes, 0);
    format.samplesPerSecond = (uint32_t) rate;
    format.averageBytesPerSecond = (uint32_t) rate * 2;
    openDevice();
}

MMAudio::~MMAudio()
{
    if (device != nullptr && isOpen)
    {
        device->reset();
        for (auto& slot : ring)
            if (slot.header.flags & waveHeaderPrepared)
                device->unprepare(slot.header);
        device->close();
    }
}

int MMAudio::doneCount() const
{
    std::lock_guard<std::mutex> l(mmAudioLock());
    return done;
}

void MMAudio::openDevice()
{
    lastResult = device != nullptr ? device->open(format, &WaveOutCallback, reinterpret_cast<uintptr_t>(&done)) : 2;
    isOpen = lastResult == 0;
    if (isOpen)
        vcrDebugPrint("The Wave Mapper device was opened successfully!");
    else
        vcrDebugPrint("unable to open WAVE_MAPPER device");
}

bool MMAudio::IsPcmType(int type) { return type == 1 || type == 11 || (type >= 100 && type <= 105); }

int MMAudio::RateForType(int type)
{
    for (const RateEntry* e = rateTable; e->type != 0; ++e)
        if (e->type == type)
            return e->rate;
    return 8000;
}

int16_t MMAudio::DecodeAdpcm(int code)
{
    code &= 0xF;
    const int step = stepTable[std::clamp((int) stepIndex, 0, 88)];
    int diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    int value = predictor;
    value = (code & 8) ? value - diff : value + diff;
    value = std::clamp(value, -32768, 32767);
    predictor = (int16_t) value;
    stepIndex = (int8_t) std::clamp((int) stepIndex + indexTable[code], 0, 88);
    return predictor;
}

int MMAudio::PlayPacket(const uint8_t* record, const uint8_t* data, int length)
{
    if (record == nullptr || data == nullptr || length <= 4)
        return 1;
    const int type = (int) le32(record + 4);
    std::vector<uint8_t> samples;
    if (IsPcmType(type))
        samples.assign(data, data + length);
    else
    {
        predictor = (int16_t) (((uint16_t) data[0] << 8) | data[1]);
        // An index outside the step table is taken at its nearest end.
        stepIndex = (int8_t) std::clamp((int) data[2], 0, 88);
        samples.resize((size_t) (length - 4) * 4);
        size_t out = 0;
        for (int i = 4; i < length; ++i)
        {
            for (int code : { data[i] >> 4, data[i] & 0xF })
            {
                const int16_t s = DecodeAdpcm(code);
                samples[out++] = (uint8_t) (s & 0xFF);
                samples[out++] = (uint8_t) ((uint16_t) s >> 8);
            }
        }
    }

    const int newRate = RateForType(type);
    if (newRate != rate)
    {
        rate = newRate;
        if (device != nullptr && isOpen)
        {
            // Buffers the old device still holds are handed back before it goes.
            device->reset();
            recycle();
            device->close();
        }
        isOpen = false;
        format.samplesPerSecond = (uint32_t) rate;
        format.averageBytesPerSecond = (uint32_t) rate * 2;
        openDevice();
        if (isOpen)
        {
            std::lock_guard<std::mutex> l(mmAudioLock());
            done = 0;
        }
        for (auto& slot : ring)
            slot.header.flags = 0;
        writeSlot = recycleSlot = 0;
    }
    if (isOpen)
        WriteBuffer(samples.data(), (int) samples.size());
    else
        ++droppedPackets;
    return 1;
}

void MMAudio::WriteBuffer(const uint8_t* pcm, int count)
{
    if (device == nullptr || pcm == nullptr || count <= 0)
        return;
    // A slot still queued in the device is never overwritten: the packet is dropped.
    if (ring[writeSlot].header.flags & waveHeaderPrepared)
        recycle();
    if (ring[writeSlot].header.flags & waveHeaderPrepared)
    {
        ++droppedPackets;
        return;
    }
    Slot& slot = ring[writeSlot];
    count = std::min(count, mmAudioSlotBytes);
    std::memcpy(slot.buffer.data(), pcm, (size_t) count);
    slot.count = count;
    slot.header = {};
    slot.header.data = slot.buffer.data();
    slot.header.bufferLength = (uint32_t) count;
    slot.header.user = (uintptr_t) writeSlot;
    writeSlot = writeSlot == mmAudioSlots - 1 ? 0 : writeSlot + 1;

    int r = device->prepare(slot.header);
    if (r != 0)
        vcrDebugPrint("Audio Prepare Packet error: %d", r);
    r = device->write(slot.header);
    if (r != 0)
        vcrDebugPrint("Audio Play Packet error: %d", r);
    lastResult = r;
    recycle();
}

void MMAudio::recycle()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> l(mmAudioLock());
            if (done == 0)
                return;
        }
        Slot& slot = ring[recycleSlot];
        const int r = device->unprepare(slot.header);
        if (r == waveErrStillPlaying)
            return;
        slot.header.flags = 0;
        recycleSlot = recycleSlot == mmAudioSlots - 1 ? 0 : recycleSlot + 1;
        std::lock_guard<std::mutex> l(mmAudioLock());
        --done;
    }
}

/*
 * Turns audio records into 16-bit samples and queues them on a wave-out device through a ring of
 * fixed buffers. PlayPacket decodes a record, reopens the device when the record's type calls for
 * another sample rate, and passes the samples to WriteBuffer, which fills the slot at writeSlot
 * and sends it off. The device's callback only raises the done count; recycle later turns that
 * count into free slots, walking recycleSlot in the order of writing. Both threads reach the count
 * only under mmAudioLock.
 */
#include "MMAudio.h"
#include "AudioObjectCodec.h"
#include "DebugPrint.h"

#include <algorithm>
#include <cstring>

namespace
{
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

// instance points into a living MMAudio, so the player must stay at its address until the device
// is closed. Unpreparing is left to recycle on the player's side.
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
        // The order matters: reset gives the queued buffers back, only then can they be
        // unprepared, and close comes last. mmAudioLock is not held here because the callback
        // takes it.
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

bool MMAudio::IsPcmType(int type) { return audiocodec::isPcmAudioType((uint32_t) type); }

int MMAudio::RateForType(int type)
{
    return audiocodec::rateForAudioType((uint32_t) type);
}

int16_t MMAudio::DecodeAdpcm(int code)
{
    // Predictor and step index carry over from code to code, so codes must come in stream order.
    audiocodec::AdpcmState state { predictor, audiocodec::clampStepIndex(stepIndex) };
    const auto sample = audiocodec::decodeAdpcmSample(code & 0xF, state);
    predictor = state.predictor;
    stepIndex = (int8_t) state.stepIndex;
    return sample;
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
        // Each ADPCM block begins with its own state, high byte first, so a lost packet does not
        // spoil the next one.
        predictor = (int16_t) (((uint16_t) data[0] << 8) | data[1]);
        // An index outside the step table is taken at its nearest end.
        stepIndex = (int8_t) std::clamp((int) data[2], 0, 88);
        // One byte holds two codes and each code becomes a two-byte sample: a block of 260 bytes
        // gives (260 - 4) * 4 = 1024 bytes.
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
            // The ring starts afresh on the new device; a count left over would make recycle
            // release slots that were not played.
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
    // Samples beyond 8192 bytes are cut off, not carried into the next slot.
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
            // One count stands for one played slot. The lock is released before the device is
            // called.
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
        // Counted down rather than cleared, since the callback may have added to it meanwhile.
        --done;
    }
}

#pragma once
// MMAudio: plays the audio records of a recording as 16-bit mono PCM through a
// wave-out device: a ring of 41 buffers, IMA ADPCM decoding, rate changes.
//
// Threads: PlayPacket runs on the replay thread (the frame dispatcher); the device's
// buffer-done callback runs on the audio thread. They share only the done count, under
// one process-wide lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

constexpr int mmAudioSlots = 41;
constexpr int mmAudioSlotBytes = 8192;
constexpr int mmAudioInitialRate = 16000;
constexpr uint32_t waveMessageDone = 0x3BD;
constexpr int waveErrStillPlaying = 33;
constexpr uint32_t waveHeaderPrepared = 0x2;
constexpr uint32_t waveHeaderDone = 0x1;

// The buffer header a wave-out device works on.
struct WaveHeader
{
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
};

struct WaveFormat
{
    uint16_t formatTag = 1;   // PCM
    uint16_t channels = 1;
    uint32_t samplesPerSecond = mmAudioInitialRate;
    uint32_t averageBytesPerSecond = mmAudioInitialRate * 2;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;
};

// The device callback: a plain function; instance is the address of the done count.
void WaveOutCallback(void* device, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t param2);

// The output device behind the player. Result codes: 0 success, other values are the
// device's error codes (waveErrStillPlaying from unprepare while a buffer is queued).
class WaveOutDevice
{
public:
    using Callback = void (*)(void* device, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t);
    virtual ~WaveOutDevice() = default;
    // Opens for the format; the device calls callback (this, waveMessageDone, instance, header, 0)
    // from its own thread when a written buffer has been played.
    virtual int open(const WaveFormat& format, Callback callback, uintptr_t instance) = 0;
    virtual void close() = 0;
    virtual void reset() = 0;   // stops playing; queued buffers are reported done
    virtual int prepare(WaveHeader& header) = 0;
    virtual int write(WaveHeader& header) = 0;
    virtual int unprepare(WaveHeader& header) = 0;
};

class MMAudio
{
public:
    // Without a device the player exists and drops every packet.
    explicit MMAudio(std::unique_ptr<WaveOutDevice> device);
    ~MMAudio();
    MMAudio(const MMAudio&) = delete;
    MMAudio& operator=(const MMAudio&) = delete;

    // record: the audio record (type at +4); data: length bytes of samples or one ADPCM block.
    int PlayPacket(const uint8_t* record, const uint8_t* data, int length);
    int16_t DecodeAdpcm(int code);
    static bool IsPcmType(int type);
    static int RateForType(int type);
    void WriteBuffer(const uint8_t* pcm, int count);

    // State for tests and the diagnostics.
    bool deviceOpen() const { return isOpen; }
    int currentRate() const { return rate; }
    int writeIndex() const { return writeSlot; }
    int recycleIndex() const { return recycleSlot; }
    int doneCount() const;
    int16_t predictor = 0;
    int8_t stepIndex = 0;
    int lastResult = 0;
    int droppedPackets = 0;

private:
    void openDevice();
    void recycle();

    struct Slot
    {
        WaveHeader header;
        std::vector<uint8_t> buffer;
        int count = 0;
    };

    std::unique_ptr<WaveOutDevice> device;
    bool isOpen = false;
    WaveFormat format;
    int rate = mmAudioInitialRate;
    Slot ring[mmAudioSlots];
    int writeSlot = 0, recycleSlot = 0;
    int32_t done = 0;
};

// The process-wide lock of the done count.
std::mutex& mmAudioLock();

// The audio hardware device (in the GUI build only, bt_vcr_audio); null when none opens.
std::unique_ptr<WaveOutDevice> makeSystemWaveOutDevice();

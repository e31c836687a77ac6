// The wave-out device on the framework's audio device manager. Buffers written by the
// player are queued and played in order on the audio thread, resampled from the
// recording's rate to the device's; each finished buffer is reported through the
// player's callback, as a wave-out device reports WOM_DONE.
#include "DebugPrint.h"
#include "MMAudio.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <deque>
#include <mutex>

namespace
{
constexpr uint32_t headerInQueue = 0x10;
constexpr int errorNoDevice = 2;
constexpr int errorUnprepared = 34;

// The queue, position, rates and callback are shared between the caller's threads and the audio
// thread, under lock. Headers are queued by pointer, so the caller must keep each header and its
// data alive until it is reported done.
class SystemWaveOut final : public WaveOutDevice, private juce::AudioIODeviceCallback
{
public:
    ~SystemWaveOut() override { close(); }

    int open(const WaveFormat& format, Callback cb, uintptr_t inst) override
    {
        {
            // Held for this block only: addAudioCallback below can call audioDeviceAboutToStart at
            // once, which takes the same mutex. On a device already open, just these three values
            // change.
            std::lock_guard<std::mutex> l(lock);
            sourceRate = (double) format.samplesPerSecond;
            callback = cb;
            instance = inst;
        }
        if (!opened)
        {
            const juce::String error = manager.initialiseWithDefaultDevices(0, 1);
            if (error.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr)
            {
                vcrDebugPrint("Audio device: %s", error.isNotEmpty() ? error.toRawUTF8() : "none available");
                return errorNoDevice;
            }
            manager.addAudioCallback(this);
            opened = true;
        }
        return 0;
    }

    void close() override
    {
        if (!opened)
            return;
        // The callback is removed before the queue is emptied, so the audio thread no longer plays
        // from it when reset hands the buffers back.
        manager.removeAudioCallback(this);
        manager.closeAudioDevice();
        opened = false;
        reset();
    }

    void reset() override
    {
        std::lock_guard<std::mutex> l(lock);
        // Unplayed buffers are reported done too, in the order they were written.
        while (!queue.empty())
            finishFront();
    }

    int prepare(WaveHeader& h) override
    {
        h.flags |= waveHeaderPrepared;
        return 0;
    }

    int write(WaveHeader& h) override
    {
        if (!(h.flags & waveHeaderPrepared))
            return errorUnprepared;
        std::lock_guard<std::mutex> l(lock);
        h.flags = (h.flags | headerInQueue) & ~waveHeaderDone;
        queue.push_back(&h);
        return 0;
    }

    int unprepare(WaveHeader& h) override
    {
        std::lock_guard<std::mutex> l(lock);
        // A buffer still queued is refused, since the audio thread may be reading it; play it out
        // or call reset first.
        if (h.flags & headerInQueue)
            return waveErrStillPlaying;
        h.flags &= ~waveHeaderPrepared;
        return 0;
    }

private:
    // Callers hold lock, and so the player's callback runs with it held: calling write, reset or
    // unprepare from there would block on the same mutex. The flags are updated first, so the
    // callback sees the header as done.
    void finishFront()
    {
        WaveHeader* h = queue.front();
        queue.pop_front();
        position = 0;
        h->flags = (h->flags & ~headerInQueue) | waveHeaderDone;
        if (callback != nullptr)
            callback(this, waveMessageDone, instance, reinterpret_cast<uintptr_t>(h), 0);
    }

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        std::lock_guard<std::mutex> l(lock);
        deviceRate = device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 48000.0;
    }

    void audioDeviceStopped() override {}

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                          int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        std::lock_guard<std::mutex> l(lock);
        // Source samples to advance per output sample: 8000 Hz on a 48000 Hz device gives 1/6, so
        // each sample is repeated six times, with no interpolation.
        const double stepPerSample = sourceRate / deviceRate;
        for (int i = 0; i < numSamples; ++i)
        {
            float value = 0.0f;
            // Finishes buffers with no whole 16-bit sample left. With 320 bytes, position 159
            // still plays and 160 ends it; an empty buffer ends at once and an odd last byte is
            // skipped.
            while (!queue.empty() && (size_t) position * 2 + 1 >= queue.front()->bufferLength)
                finishFront();
            if (!queue.empty())
            {
                const uint8_t* d = queue.front()->data;
                const size_t at = (size_t) position * 2;
                // Little-endian signed 16-bit to float: bytes 00 40 make 16384, which becomes 0.5.
                // With nothing queued, value stays 0 and silence is played.
                value = (float) (int16_t) (d[at] | (d[at + 1] << 8)) / 32768.0f;
                phase += stepPerSample;
                while (phase >= 1.0)
                {
                    phase -= 1.0;
                    ++position;
                }
            }
            for (int c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    outputs[c][i] = value;
        }
    }

    juce::AudioDeviceManager manager;
    bool opened = false;
    std::mutex lock;
    std::deque<WaveHeader*> queue;
    size_t position = 0;   // sample index in the front buffer
    // Fraction of a source sample carried between output samples, and across buffers as well,
    // since finishFront resets position alone.
    double phase = 0.0;
    double sourceRate = mmAudioInitialRate;
    double deviceRate = 48000.0;
    Callback callback = nullptr;
    uintptr_t instance = 0;
};
}

std::unique_ptr<WaveOutDevice> makeSystemWaveOutDevice() { return std::make_unique<SystemWaveOut>(); }

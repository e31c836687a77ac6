#pragma once
// The GUI-free half of device audio playback: device blocks (16-bit PCM or IMA ADPCM) and
// WAV files become 2-channel float blocks in a queue that the audio device callback drains.
#include "AudioObjectCodec.h"
#include "VideoObject.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AudioFormatRecord
{
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t spare = 0;   // the "fmt " chunk size while a WAV file is read
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint32_t frames = 0;
    std::vector<uint8_t> data;   // interleaved samples
};

// One queued block: two channels of float samples, played from `position`.
struct QueuedAudioBlock
{
    int position = 0;
    double sampleRate = 16000.0;
    std::vector<float> samples[2];
    int length() const { return (int) samples[0].size(); }
};

// Blocks waiting to be played, oldest first; appended by the stream threads, read by the
// audio device thread.
class AudioSamples
{
public:
    static constexpr double idleSampleRate = 16000.0;
    // What may wait to be played (about six minutes at 48000 Hz, 128 MiB of samples): with no
    // audio device running nothing is played, and devices and scripts go on sending.
    static constexpr juce::int64 maxWaitingFrames = 16 * 1024 * 1024;

    // A block that would take the frames waiting past the limit is dropped (logged once until
    // the queue has room again).
    void addBlock(std::unique_ptr<QueuedAudioBlock> block);
    // Fills `count` samples from `start` of each output channel; what the queue lacks is silence.
    void getNextAudioBlock(float* const* channels, int numChannels, int start, int count);
    double currentSampleRate() const;
    int waitingBlocks() const;
    // The frames of the waiting blocks, the one being played included.
    juce::int64 waitingFrames() const;

private:
    juce::CriticalSection lock;
    std::deque<std::unique_ptr<QueuedAudioBlock>> blocks;
    std::unique_ptr<QueuedAudioBlock> current;
    juce::int64 queuedFrames = 0;   // of the blocks in `blocks`
    bool dropping = false;
};

// Unpacks device audio blocks and WAV files into an AudioSamples queue. Calls from several
// device connections are serialised: they share the decoder states and a half-made stereo pair.
class AudioBlockDecoder
{
public:
    static constexpr int bothChannels = 4;

    explicit AudioBlockDecoder(AudioSamples* queue) : samples(queue) {}

    void pushAudio(const AudioBlockHeader& header, const uint8_t* bytes, unsigned length, int listenMode);
    // The most of a WAV file's samples that are played (about three minutes at 48000 Hz); the
    // rest of a longer file is left unread.
    static constexpr uint32_t maxWavFrames = 8 * 1024 * 1024;

    // False (and an empty block queued) when the file is missing, no regular file or not a
    // plain WAV file; the reason is logged. Only the header and the data chunk are read, and of
    // the data chunk at most maxWavFrames frames; a stop that is set ends the read early (and
    // nothing is queued). It reads the disc: call it off the message thread.
    bool readWavFile(const juce::File& file, const std::atomic<bool>* stop = nullptr);

    // Makes the float block of a record and queues it with the rate of the audio type.
    void decodeBlock(uint32_t audioType, const AudioFormatRecord& record);

    // Parses a RIFF/WAVE file image: "fmt " then "data" right after it.
    static bool parseWav(const juce::MemoryBlock& file, AudioFormatRecord& record);

private:
    juce::CriticalSection lock;
    AudioSamples* samples;
    AudioFormatRecord record;
    audiocodec::AdpcmState channel2State, otherState;
    bool stereoPending = false;
};

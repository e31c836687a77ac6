#pragma once
// The console's audio owner: plays device audio blocks and WAV files on the audio output
// device, takes the microphone for talk-back, and keeps the device settings.
#include "AudioObjectDecode.h"
#include "TalkBack.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Plays the queue at the device rate, resampling each call from the current block's rate.
class AudioReSampler
{
public:
    AudioReSampler();
    ~AudioReSampler();

    void prepareToPlay(int blockSize, double outputRate);
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info);
    void setResamplingRatio(double ratio);
    void addBlock(std::unique_ptr<QueuedAudioBlock> block) { samples.addBlock(std::move(block)); }
    AudioSamples& getSamples() { return samples; }
    double getOutputRate() const { return outputRate; }

private:
    struct QueueSource : juce::AudioSource
    {
        explicit QueueSource(AudioSamples& s) : samples(s) {}
        void prepareToPlay(int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
        AudioSamples& samples;
    };

    AudioSamples samples;
    QueueSource source { samples };
    juce::ResamplingAudioSource resampler { &source, false, 2 };
    double outputRate = 44100.0;
    int blockSize = 512;
};

class AudioPlayer;

class AudioPlayerIO : public juce::AudioIODeviceCallback
{
public:
    explicit AudioPlayerIO(AudioPlayer& owner) : player(owner) {}

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    static constexpr int maxChannels = 128;
    juce::CriticalSection lock;
    AudioPlayer& player;
    juce::AudioBuffer<float> scratch;
    const float gain = 1.0f;
};

class AudioPlayer
{
public:
    AudioPlayer();
    ~AudioPlayer();

    void openDevice();
    void closeDevice();
    bool hasDevice() const { return deviceManager != nullptr && deviceManager->getCurrentAudioDevice() != nullptr; }
    juce::AudioDeviceManager* getDeviceManager() { return deviceManager.get(); }

    void saveSettings(juce::var& settings) const;
    void applySettings(const juce::var& settings);

    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) { resampler->getNextAudioBlock(info); }
    void prepareToPlay(int blockSize, double rate);
    void addBlock(std::unique_ptr<QueuedAudioBlock> block) { resampler->addBlock(std::move(block)); }
    void pushMicrophone(const float* samples, int count) { challenge->processInput(samples, count); }

    AudioReSampler& getResampler() { return *resampler; }
    ChallengeAudioObject& getChallenge() { return *challenge; }
    AudioPlayerIO& getDeviceCallback() { return *io; }

private:
    std::unique_ptr<ChallengeAudioObject> challenge;
    std::unique_ptr<AudioPlayerIO> io;
    std::unique_ptr<AudioReSampler> resampler;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
};

class AudioObject
{
public:
    AudioObject();
    ~AudioObject();

    void openDevice() { player->openDevice(); }
    void closeDevice() { player->closeDevice(); }

    // A received device block (stream reader threads).
    void pushAudio(const AudioBlockHeader& header, const uint8_t* bytes, unsigned length, int listenMode);
    bool readWavFile(const juce::File& file) { return decoder.readWavFile(file); }
    // Plays a WAV file after those asked for before it, read on the object's sound-file reader
    // so that the caller (the message thread, for a script's sound) never waits for the disc.
    // At most maxWaitingSoundFiles wait to be read; a request beyond them is dropped (logged).
    void playWavFile(const juce::File& file);
    static constexpr int maxWaitingSoundFiles = 8;

    // Talk-back to a device: stops what runs, then sends to host:port from the next block on.
    void startChallenge(const juce::String& host, int port = talkback::defaultPort);
    bool stopChallenge();

    void saveSettings(juce::var& settings) const { player->saveSettings(settings); }
    void applySettings(const juce::var& settings) { player->applySettings(settings); }

    AudioPlayer* getPlayer() { return player.get(); }

private:
    void readSoundFiles();

    std::unique_ptr<AudioPlayer> player;
    AudioBlockDecoder decoder;
    // The sound-file reader: started with the first request, ended and joined by the destructor
    // before the player (whose queue it fills) goes. The waiting files are guarded by soundLock.
    std::mutex soundLock;
    std::condition_variable soundWake;
    std::deque<juce::File> waitingSoundFiles;
    bool soundReaderEnding = false;
    std::atomic<bool> stopSoundRead { false };
    std::thread soundReader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioObject)
};

#pragma once
// Stand-ins for the USB telemetry keyboard and the audio holder.
#include "JuceIncludes.h"
#include "ListenerSet.h"

// USB telemetry keyboard reader (thread "usb").
class usbTelemKbd : public juce::Component, public juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onTelemetryKey(int keyCode) = 0;
    };

    usbTelemKbd();
    ~usbTelemKbd() override;
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    bool openDevice();

    juce::String statusText { "Telemetry Keyboard Not Found" };

private:
    void run() override;
    ListenerSet<Listener> listeners;
};

// Talk-back sender thread; only its fields exist here.
class ChallengeAudioObject : public juce::Thread
{
public:
    ChallengeAudioObject();
    ~ChallengeAudioObject() override;

    std::atomic<bool> sending { false };
    juce::String destinationHost;
    int destinationPort = 2074;
    uint16_t headerSetting = 0;
    int16_t adpcmPredictor = 0;
    uint8_t adpcmStepIndex = 0;
    int blocksToDrop = 0;

private:
    void run() override;
};

class AudioPlayerIO : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

class AudioPlayer
{
public:
    AudioPlayer();
    ~AudioPlayer();
    void pushAudio(const void* blockHeader, const void* data, int length, int selectedChannel);
    std::atomic<int> blocksPushed { 0 };   // nothing is played yet; this only counts the blocks

    std::unique_ptr<ChallengeAudioObject> talkBack;
    std::unique_ptr<AudioPlayerIO> playback;
    std::unique_ptr<juce::AudioBuffer<float>> samples;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;   // filled by the main content component

    JUCE_LEAK_DETECTOR(AudioPlayer)
};

class AudioObject
{
public:
    AudioObject();
    ~AudioObject();
    void saveSettings(juce::var& settings);
    void applySettings(const juce::var& settings);
    bool stopTalkBack();
    void readWavFile(const juce::String& path);

    std::unique_ptr<AudioPlayer> player;

    JUCE_LEAK_DETECTOR(AudioObject)
};

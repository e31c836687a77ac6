#include "DeviceStandIns.h"
#include "Logging.h"

usbTelemKbd::usbTelemKbd() : juce::Thread("usb") {}

usbTelemKbd::~usbTelemKbd()
{
    stopThread(2000);
    logPrintf("~usbTelemKbd");
}

bool usbTelemKbd::openDevice()
{
    return false;
}

void usbTelemKbd::run()
{
    while (! threadShouldExit())
        wait(100);
}

ChallengeAudioObject::ChallengeAudioObject() : juce::Thread("challenge") {}

ChallengeAudioObject::~ChallengeAudioObject()
{
    stopThread(2000);
}

void ChallengeAudioObject::run()
{
    while (! threadShouldExit())
        wait(100);
}

void AudioPlayerIO::audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputChannelData,
                                                     int numOutputChannels, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear(outputChannelData[c], numSamples);
}

AudioPlayer::AudioPlayer()
    : talkBack(std::make_unique<ChallengeAudioObject>()),
      playback(std::make_unique<AudioPlayerIO>()),
      samples(std::make_unique<juce::AudioBuffer<float>>(2, 48000))
{
}

AudioPlayer::~AudioPlayer()
{
    if (deviceManager != nullptr)
    {
        deviceManager->removeAudioCallback(playback.get());
        deviceManager->closeAudioDevice();
        deviceManager = nullptr;
    }
    playback = nullptr;
    samples = nullptr;
    talkBack = nullptr;
}

void AudioPlayer::pushAudio(const void*, const void*, int, int)
{
    ++blocksPushed;
}

AudioObject::AudioObject() : player(std::make_unique<AudioPlayer>()) {}

AudioObject::~AudioObject()
{
    player = nullptr;
    logPrintf("~AudioObject");
}

void AudioObject::saveSettings(juce::var& settings)
{
    if (player == nullptr || player->deviceManager == nullptr)
        return;
    auto& manager = *player->deviceManager;
    const auto setup = manager.getAudioDeviceSetup();
    auto* o = new juce::DynamicObject();
    o->setProperty("devicetype", manager.getCurrentAudioDeviceType());
    o->setProperty("outputDeviceName", setup.outputDeviceName);
    o->setProperty("inputDeviceName", setup.inputDeviceName);
    o->setProperty("outputChannels", setup.outputChannels.toString(2));
    o->setProperty("inputChannels", setup.inputChannels.toString(2));
    o->setProperty("bufferSize", setup.bufferSize);
    o->setProperty("sampleRate", setup.sampleRate);
    settings = juce::var(o);
}

void AudioObject::applySettings(const juce::var& settings)
{
    if (player == nullptr || player->deviceManager == nullptr || ! settings.isObject())
        return;
    auto& manager = *player->deviceManager;
    if (settings["devicetype"].toString().isNotEmpty())
        manager.setCurrentAudioDeviceType(settings["devicetype"].toString(), true);
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = settings["outputDeviceName"].toString();
    setup.inputDeviceName = settings["inputDeviceName"].toString();
    setup.outputChannels.parseString(settings["outputChannels"].toString(), 2);
    setup.inputChannels.parseString(settings["inputChannels"].toString(), 2);
    setup.bufferSize = settings["bufferSize"];
    setup.sampleRate = settings["sampleRate"];
    manager.setAudioDeviceSetup(setup, true);
}

bool AudioObject::stopTalkBack()
{
    if (player == nullptr || player->talkBack == nullptr)
        return false;
    player->talkBack->sending = false;
    return true;
}

void AudioObject::readWavFile(const juce::String&) {}

/*
 * Joins the audio device to a queue of decoded sound and to talk-back. Device blocks and WAV files
 * go through the decoder into the sample queue inside the player's resampler; the device callback
 * pulls from that queue at the output rate and passes the microphone on to the challenge object.
 * Sound files are read on a thread of their own, one after the other. Since the decoder and the
 * callback both point into the player, they must have stopped before its parts are destroyed.
 */
#include "AudioObject.h"
#include "CrashLog.h"
#include "Logging.h"

void AudioReSampler::QueueSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    samples.getNextAudioBlock(info.buffer->getArrayOfWritePointers(), info.buffer->getNumChannels(), info.startSample,
                              info.numSamples);
}

AudioReSampler::AudioReSampler() = default;
AudioReSampler::~AudioReSampler() = default;

void AudioReSampler::prepareToPlay(int size, double rate)
{
    blockSize = size;
    // A rate of 0 or less falls back to 44100, so the divisions by outputRate hold.
    outputRate = rate > 0 ? rate : 44100.0;
    // The ratio is input samples per output sample: an 8000 Hz block on a 48000 Hz device gives
    // about 0.167. It is set before the resampler is prepared, which sizes its input buffer from
    // it.
    setResamplingRatio(samples.currentSampleRate() / outputRate);
    resampler.prepareToPlay(blockSize, outputRate);
}

void AudioReSampler::setResamplingRatio(double ratio)
{
    resampler.setResamplingRatio(std::max(0.0, ratio));
}

void AudioReSampler::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    // Blocks in the queue may differ in rate, so the ratio is worked out again for each call.
    setResamplingRatio(samples.currentSampleRate() / outputRate);
    resampler.getNextAudioBlock(info);
}

void AudioPlayerIO::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    const double rate = device->getCurrentSampleRate();
    const int size = device->getCurrentBufferSizeSamples();
    // The callback takes the same lock, so the resampler is not prepared again in the middle of a
    // block.
    const juce::ScopedLock held(lock);
    scratch.setSize(2, std::max(1, size));
    player.prepareToPlay(size, rate);
}

void AudioPlayerIO::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                                     int numOutputs, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedLock held(lock);
    // As the framework's source player does: skip null channels, copy inputs to outputs first.
    const float* in[maxChannels] = {};
    float* out[maxChannels] = {};
    int nIn = 0, nOut = 0;
    // Packs the channels that exist to the front: outputs { null, A, B } become out[0] = A and
    // out[1] = B.
    for (int i = 0; i < numInputs && nIn < maxChannels; ++i)
        if (inputs[i] != nullptr)
            in[nIn++] = inputs[i];
    for (int i = 0; i < numOutputs && nOut < maxChannels; ++i)
        if (outputs[i] != nullptr)
            out[nOut++] = outputs[i];
    for (int i = 0; i < nOut; ++i)
    {
        if (i < nIn)
            juce::FloatVectorOperations::copy(out[i], in[i], numSamples);
        else
            juce::FloatVectorOperations::clear(out[i], numSamples);
    }
    if (nOut > 0)
    {
        juce::AudioBuffer<float> buffer(out, nOut, numSamples);
        player.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, numSamples));
        buffer.applyGain(gain);
    }
    // The microphone is the first input that is not null; it is passed on even when there is no
    // output.
    if (nIn > 0)
        player.pushMicrophone(in[0], numSamples);
}

AudioPlayer::AudioPlayer()
    : challenge(std::make_unique<ChallengeAudioObject>()),
      io(std::make_unique<AudioPlayerIO>(*this)),
      resampler(std::make_unique<AudioReSampler>())
{
}

AudioPlayer::~AudioPlayer()
{
    // The device goes first: once the callback is removed, nothing calls into io, the resampler or
    // the challenge object any more.
    closeDevice();
    io.reset();
    resampler.reset();
    challenge.reset();
}

void AudioPlayer::openDevice()
{
    closeDevice();
    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    // Asks for up to two inputs and two outputs with no saved state, falling back to a default
    // device.
    const auto error = deviceManager->initialise(2, 2, nullptr, true);
    if (error.isNotEmpty())
        logPrintf("AudioPlayer openDevice: %s", error.toRawUTF8());
    // The callback is added even after an error, so it starts to run if applySettings later opens
    // a device.
    deviceManager->addAudioCallback(io.get());
}

void AudioPlayer::closeDevice()
{
    if (deviceManager == nullptr)
        return;
    deviceManager->removeAudioCallback(io.get());
    deviceManager->closeAudioDevice();
    deviceManager.reset();
}

void AudioPlayer::prepareToPlay(int blockSize, double rate)
{
    resampler->prepareToPlay(blockSize, rate);
    // The microphone samples arrive at the device's rate, so the challenge object has to know it.
    challenge->setInputRate(rate);
}

void AudioPlayer::saveSettings(juce::var& settings) const
{
    // Without a device manager the caller's settings stay unchanged.
    if (deviceManager == nullptr)
        return;
    const auto setup = deviceManager->getAudioDeviceSetup();
    auto* o = new juce::DynamicObject();
    o->setProperty("devicetype", deviceManager->getCurrentAudioDeviceType());
    // Channel sets are stored as bit masks: channels 0 and 1 together give 3.
    o->setProperty("inputChannels", (int) setup.inputChannels.toInteger());
    o->setProperty("outputChannels", (int) setup.outputChannels.toInteger());
    o->setProperty("inputDeviceName", setup.inputDeviceName);
    o->setProperty("outputDeviceName", setup.outputDeviceName);
    o->setProperty("sampleRate", setup.sampleRate);
    o->setProperty("bufferSize", setup.bufferSize);
    settings = juce::var(o);
}

void AudioPlayer::applySettings(const juce::var& settings)
{
    if (deviceManager == nullptr || ! settings.isObject())
        return;
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputChannels = juce::BigInteger((int) settings["inputChannels"]);
    setup.outputChannels = juce::BigInteger((int) settings["outputChannels"]);
    // With the defaults left on, the device manager would choose the channels itself and ignore
    // the saved masks.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.inputDeviceName = settings["inputDeviceName"].toString();
    setup.outputDeviceName = settings["outputDeviceName"].toString();
    setup.sampleRate = (double) settings["sampleRate"];
    setup.bufferSize = (int) settings["bufferSize"];
    // The type comes before the setup because the device names are looked up among the devices of
    // the current type.
    deviceManager->setCurrentAudioDeviceType(settings["devicetype"].toString(), true);
    deviceManager->setAudioDeviceSetup(setup, true);
}

// The decoder keeps a pointer to the player's queue, so player must stay declared before decoder
// in the class.
AudioObject::AudioObject()
    : player(std::make_unique<AudioPlayer>()),
      decoder(&player->getResampler().getSamples())
{
}

AudioObject::~AudioObject()
{
    {
        // The flag is set under the lock so that the reader cannot test it, find it false and fall
        // asleep just after the notification.
        const std::lock_guard<std::mutex> held(soundLock);
        soundReaderEnding = true;
        waitingSoundFiles.clear();
    }
    // A read in progress runs without soundLock, so it is given this separate atomic flag.
    stopSoundRead = true;
    soundWake.notify_all();
    if (soundReader.joinable())
        soundReader.join();
    player.reset();
    logPrintf("~AudioObject");
}

void AudioObject::playWavFile(const juce::File& file)
{
    const std::lock_guard<std::mutex> held(soundLock);
    if (soundReaderEnding)
        return;
    // The file being read has already left the queue, so eight can wait besides it.
    if ((int) waitingSoundFiles.size() >= maxWaitingSoundFiles)
    {
        logPrintf("AudioObject: %d sound files wait to be read; %s is not played", maxWaitingSoundFiles,
                  file.getFileName().toRawUTF8());
        return;
    }
    waitingSoundFiles.push_back(file);
    // The thread is started once and then sleeps between requests until the destructor ends it.
    if (! soundReader.joinable())
        soundReader = std::thread([this] { readSoundFiles(); });
    soundWake.notify_one();
}

void AudioObject::readSoundFiles()
{
    juce::Thread::setCurrentThreadName("sound files");
    for (;;)
    {
        juce::File file;
        {
            // The lock covers only taking the file, not reading it, so playWavFile does not wait
            // for the disc.
            std::unique_lock<std::mutex> held(soundLock);
            soundWake.wait(held, [this] { return soundReaderEnding || ! waitingSoundFiles.empty(); });
            if (soundReaderEnding)
                return;
            file = waitingSoundFiles.front();
            waitingSoundFiles.pop_front();
        }
        // A sound that is not there plays nothing; one that cannot be read plays an empty block.
        if (! file.exists())
        {
            logPrintf("AudioObject: no sound file %s", file.getFileName().toRawUTF8());
            continue;
        }
        try
        {
            decoder.readWavFile(file, &stopSoundRead);
        }
        BT_CATCH_AND_REPORT("AudioObject::readSoundFiles")
    }
}

void AudioObject::pushAudio(const AudioBlockHeader& header, const uint8_t* bytes, unsigned length, int listenMode)
{
    try
    {
        decoder.pushAudio(header, bytes, length, listenMode);
    }
    // Failures are reported under this name, not as AudioObject::pushAudio.
    BT_CATCH_AND_REPORT("MainContentComponent::onAudioStreamUnpack")
}

void AudioObject::startChallenge(const juce::String& host, int port)
{
    auto& c = player->getChallenge();
    c.stop();
    c.setDestination(host, port);
    c.start();
}

// True means there was a player to stop, not that talk-back was running.
bool AudioObject::stopChallenge()
{
    if (player == nullptr)
        return false;
    player->getChallenge().stop();
    return true;
}

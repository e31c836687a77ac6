// Playback through the framework's audio device manager: the resampler and the device callback
// driven by hand, then the whole chain on ALSA's null device, which every machine has.
#include "AudioObject.h"
#include "TelemetryTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::unique_ptr<QueuedAudioBlock> constantBlock(double rate, int length, float level)
{
    auto b = std::make_unique<QueuedAudioBlock>();
    b->sampleRate = rate;
    b->samples[0].assign((size_t) length, level);
    b->samples[1].assign((size_t) length, level);
    return b;
}

AudioBlockHeader pcmHeader(juce::uint32 audioType, juce::uint32 channel)
{
    AudioBlockHeader h {};
    h.magic = AudioBlockHeader::magicValue;
    h.audioType = audioType;
    h.channel = channel;
    return h;
}

std::vector<uint8_t> pcmBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes;
    for (auto v : samples)
    {
        bytes.push_back((uint8_t) (v & 0xFF));
        bytes.push_back((uint8_t) (((uint16_t) v) >> 8));
    }
    return bytes;
}

// The talk-back datagram's sequence number.
int sequenceOf(const std::string& datagram)
{
    return datagram.size() < 4 ? -1 : (((uint8_t) datagram[2]) << 8) | (uint8_t) datagram[3];
}
}

TEST(AudioPlayback, ResamplerPlaysEachBlockAtItsOwnRate)
{
    juce::ScopedJuceInitialiser_GUI framework;
    AudioReSampler resampler;
    resampler.prepareToPlay(480, 48000.0);
    // 1600 samples at 8000 Hz are 0.2 s: about 9600 samples at 48000 Hz.
    resampler.addBlock(constantBlock(8000.0, 1600, 0.5f));

    juce::AudioBuffer<float> out(2, 480);
    int played = 0, total = 0;
    float peak = 0;
    for (int round = 0; round < 40; ++round)
    {
        out.clear();
        resampler.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, 480));
        for (int i = 0; i < 480; ++i)
        {
            const float v = out.getSample(0, i);
            peak = std::max(peak, v);
            if (std::abs(v - 0.5f) < 0.02f)
                ++played;
            EXPECT_FLOAT_EQ(v, out.getSample(1, i));
        }
        total += 480;
    }
    EXPECT_GT(played, 9000);
    EXPECT_LT(played, 9800);
    EXPECT_LT(peak, 0.6f);
    EXPECT_EQ(resampler.getSamples().waitingBlocks(), 0);
    EXPECT_EQ(total, 40 * 480);
}

TEST(AudioPlayback, SettingsNeedADeviceManager)
{
    juce::ScopedJuceInitialiser_GUI framework;
    AudioObject audio;
    juce::var settings("kept");
    audio.saveSettings(settings);
    EXPECT_EQ(settings.toString(), "kept");
    audio.applySettings(settings);
    EXPECT_TRUE(audio.stopChallenge());
}

// What the device callback writes to the device's outputs, and where the microphone goes.
TEST(AudioPlayback, DeviceCallbackWritesQueuedSamplesAndSendsTheMicrophone)
{
    juce::ScopedJuceInitialiser_GUI framework;
    TelemetryUdpPeer peer;
    ASSERT_TRUE(peer.bound);
    AudioObject audio;
    auto& player = *audio.getPlayer();
    // A 16000 Hz device: device blocks of type 102 play sample for sample.
    player.prepareToPlay(400, 16000.0);

    std::vector<int16_t> ramp(400);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (int16_t) (i * 80 - 16000);
    const auto bytes = pcmBytes(ramp);
    audio.pushAudio(pcmHeader(102, 1), bytes.data(), (unsigned) bytes.size(), 1);

    audio.startChallenge("127.0.0.1", peer.port);
    std::vector<float> mic(400, 0.0f), left(400, 9.0f), right(400, 9.0f);
    const float* inputs[2] = { mic.data(), nullptr };
    float* outputs[3] = { left.data(), nullptr, right.data() };
    auto& callback = player.getDeviceCallback();
    callback.audioDeviceIOCallbackWithContext(inputs, 2, outputs, 3, 400, {});

    // At a ratio of 1 the samples pass unchanged; both outputs carry the mono block.
    for (int i = 0; i < 400; ++i)
    {
        ASSERT_NEAR(left[(size_t) i], ramp[(size_t) i] / 32768.0f, 1e-4f) << i;
        ASSERT_FLOAT_EQ(left[(size_t) i], right[(size_t) i]) << i;
    }

    // The queue has run dry: the next call writes silence, not the microphone copied through.
    std::fill(mic.begin(), mic.end(), 0.25f);
    callback.audioDeviceIOCallbackWithContext(inputs, 2, outputs, 3, 400, {});
    for (int i = 2; i < 400; ++i)
        ASSERT_EQ(left[(size_t) i], 0.0f) << i;

    // Input channel 0 feeds talk-back: 16000 Hz in, 16000 Hz out, 4000 samples a datagram,
    // the first after the start dropped.
    for (int round = 0; round < 20; ++round)
        callback.audioDeviceIOCallbackWithContext(inputs, 2, outputs, 3, 400, {});
    const auto datagram = peer.next(3000);
    ASSERT_EQ(datagram.size(), 2016u);
    EXPECT_EQ(sequenceOf(datagram), 0);
    EXPECT_EQ((uint8_t) datagram[0], 0x80);
    EXPECT_EQ((uint8_t) datagram[1], 0x06);
    EXPECT_TRUE(audio.stopChallenge());
}

TEST(AudioPlayback, NullDeviceOpensPlaysTalksBackAndKeepsItsSettings)
{
    testsupport::NullAudioDevice nullDevice;
    juce::ScopedJuceInitialiser_GUI framework;
    TelemetryUdpPeer peer;
    ASSERT_TRUE(peer.bound);
    AudioObject audio;
    audio.openDevice();
    ASSERT_TRUE(audio.getPlayer()->hasDevice()) << "ALSA's null device did not open";
    auto* device = audio.getPlayer()->getDeviceManager()->getCurrentAudioDevice();
    EXPECT_GT(device->getCurrentSampleRate(), 0.0);
    EXPECT_GT(device->getActiveOutputChannels().countNumberOfSetBits(), 0);
    EXPECT_GT(device->getActiveInputChannels().countNumberOfSetBits(), 0);

    juce::var settings;
    audio.saveSettings(settings);
    ASSERT_TRUE(settings.isObject());
    juce::StringArray keys;
    for (const auto& p : settings.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    EXPECT_EQ(keys.joinIntoString(","), "devicetype,inputChannels,outputChannels,inputDeviceName,outputDeviceName,sampleRate,bufferSize");
    EXPECT_EQ(settings["devicetype"].toString(), "ALSA");
    EXPECT_TRUE(settings["outputChannels"].isInt());
    EXPECT_EQ((int) settings["outputChannels"], 3);

    // What the device plays: 1600 samples at 8000 Hz of half scale are 9600 frames at 48000 Hz.
    nullDevice.takeFramesNear(0, 0);
    const auto loud = pcmBytes(std::vector<int16_t>(1600, 16384));
    audio.pushAudio(pcmHeader(100, 1), loud.data(), (unsigned) loud.size(), 1);
    int64_t loudFrames = 0;
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            loudFrames += nullDevice.takeFramesNear(16384, 100);
            return loudFrames >= 9000;
        },
        std::chrono::seconds(10)))
        << "the block did not reach the device: " << loudFrames << " frames at half scale of "
        << nullDevice.framesPlayed() << " played";
    // A fifth of a second later the block has played out whole, and only once.
    const auto mark = nullDevice.framesPlayed();
    ASSERT_TRUE(testsupport::waitFor([&] { return nullDevice.framesPlayed() > mark + 9600; }, std::chrono::seconds(10)));
    loudFrames += nullDevice.takeFramesNear(16384, 100);
    EXPECT_NEAR((double) loudFrames, 9600.0, 300.0);
    EXPECT_EQ(audio.getPlayer()->getResampler().getSamples().waitingBlocks(), 0);

    // The null device's input is silence; talk-back codes it and sends it to the device.
    audio.startChallenge("127.0.0.1", peer.port);
    const auto first = peer.next(5000);
    ASSERT_EQ(first.size(), 2016u) << "no talk-back datagram from the device's input";
    EXPECT_EQ(sequenceOf(first), 0);
    EXPECT_EQ(std::count(first.begin() + 16, first.end(), '\0'), 2000);
    EXPECT_TRUE(audio.stopChallenge());

    audio.applySettings(settings);
    ASSERT_TRUE(audio.getPlayer()->hasDevice());
    juce::var again;
    audio.saveSettings(again);
    EXPECT_EQ(juce::JSON::toString(again), juce::JSON::toString(settings));
    audio.closeDevice();
    EXPECT_FALSE(audio.getPlayer()->hasDevice());
}

// Playback through the framework's audio device manager. The resampler is checked without a
// device; the device itself only where one opens (build machines often have no sound card).
#include "AudioObject.h"

#include <gtest/gtest.h>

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

TEST(AudioPlayback, DeviceOpensPlaysAndKeepsItsSettings)
{
    juce::ScopedJuceInitialiser_GUI framework;
    AudioObject audio;
    audio.openDevice();
    if (! audio.getPlayer()->hasDevice())
        GTEST_SKIP() << "no audio device opens on this machine";

    juce::var settings;
    audio.saveSettings(settings);
    ASSERT_TRUE(settings.isObject());
    for (const char* key : { "devicetype", "inputChannels", "outputChannels", "inputDeviceName", "outputDeviceName",
                             "sampleRate", "bufferSize" })
        EXPECT_TRUE(settings.hasProperty(key)) << key;
    EXPECT_GT((double) settings["sampleRate"], 0.0);

    // The device drains what is queued.
    const std::vector<uint8_t> pcm(1600, 0);
    AudioBlockHeader h {};
    h.audioType = 100;
    h.channel = 1;
    audio.pushAudio(h, pcm.data(), (unsigned) pcm.size(), 1);
    auto& queue = audio.getPlayer()->getResampler().getSamples();
    for (int i = 0; i < 100 && queue.waitingBlocks() > 0; ++i)
        juce::Thread::sleep(20);
    EXPECT_EQ(queue.waitingBlocks(), 0);

    audio.applySettings(settings);
    juce::var again;
    audio.saveSettings(again);
    EXPECT_EQ(again["outputDeviceName"], settings["outputDeviceName"]);
    audio.closeDevice();
    EXPECT_FALSE(audio.getPlayer()->hasDevice());
}

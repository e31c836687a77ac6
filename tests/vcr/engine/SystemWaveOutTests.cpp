// The wave-out device on the system's audio device manager. The CI machine has no sound
// card, so the player must come up without one and drop packets; with a card the packets
// are queued and reported done as they play. ALSA's null device, which every machine has,
// plays them in CI too.
#include "MMAudio.h"
#include "TestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
TEST(SystemWaveOut, PlaysOrDropsWithoutHanging)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MMAudio player(makeSystemWaveOutDevice());
    uint8_t record[28] = {};
    record[4] = 102;   // PCM at 16000 Hz
    std::vector<uint8_t> samples(3200, 0);   // 100 ms of silence
    for (int i = 0; i < 5; ++i)
        player.PlayPacket(record, samples.data(), (int) samples.size());
    if (!player.deviceOpen())
    {
        EXPECT_EQ(player.droppedPackets, 5);
        return;
    }
    EXPECT_EQ(player.writeIndex(), 5);
    // Played buffers come back through the callback within a second or so.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (player.doneCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(player.doneCount(), 0);
}

TEST(SystemWaveOut, OnTheNullDeviceQueuedPacketsPlayAndComeBackDone)
{
    testsupport::NullAudioDevice nullDevice;
    juce::ScopedJuceInitialiser_GUI framework;
    MMAudio player(makeSystemWaveOutDevice());
    uint8_t record[28] = {};
    record[4] = 102;   // PCM at 16000 Hz
    std::vector<uint8_t> samples(3200, 0);   // 100 ms of silence
    for (int i = 0; i < 5; ++i)
        player.PlayPacket(record, samples.data(), (int) samples.size());
    ASSERT_TRUE(player.deviceOpen()) << "ALSA's null device did not open";
    EXPECT_EQ(player.writeIndex(), 5);
    EXPECT_EQ(player.droppedPackets, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return player.doneCount() > 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(testsupport::waitFor([&] { return nullDevice.framesPlayed() > 0; }, std::chrono::seconds(10)));
}
}

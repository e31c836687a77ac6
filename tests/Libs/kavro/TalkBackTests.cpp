#include "TalkBack.h"
#include "TelemetryTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace
{
struct Datagram
{
    std::vector<uint8_t> bytes;
    uint16_t sequence() const { return (uint16_t) ((bytes[2] << 8) | bytes[3]); }
    uint32_t seconds() const
    {
        return ((uint32_t) bytes[4] << 24) | ((uint32_t) bytes[5] << 16) | ((uint32_t) bytes[6] << 8) | bytes[7];
    }
    audiocodec::AdpcmState state() const { return { (int16_t) ((bytes[12] << 8) | bytes[13]), bytes[14] }; }
};

Datagram receive(TelemetryUdpPeer& peer, int waitMs = 3000)
{
    const auto text = peer.next(waitMs);
    if (text == "<none>")
        return {};
    return { std::vector<uint8_t>(text.begin(), text.end()) };
}

// Microphone blocks at the default ratio of 3: every third filtered sample is kept.
void feed(ChallengeAudioObject& talk, int outputSamples, float amplitude)
{
    std::vector<float> block(480);
    for (int done = 0; done < outputSamples; done += 160)
    {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = amplitude * (float) std::sin((double) (done * 3 + (int) i) * 0.05);
        talk.processInput(block.data(), (int) block.size());
    }
}
}

TEST(TalkBack, DatagramLayout)
{
    std::vector<int16_t> samples(4000, 1000);
    audiocodec::AdpcmState state { -300, 17 };
    const auto d = talkback::buildDatagram(samples.data(), 0x1234, 0xA1B2C3D4u, state);
    ASSERT_EQ(d.size(), 2016u);
    const std::vector<uint8_t> header(d.begin(), d.begin() + 16);
    const std::vector<uint8_t> expected = { 0x80, 0x06, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4,
                                            0, 0, 0, 0, 0xFE, 0xD4, 17, 0 };
    EXPECT_EQ(header, expected);
    // The codes continue from the header's state.
    audiocodec::AdpcmState check { -300, 17 };
    std::vector<uint8_t> codes(2000);
    audiocodec::encodeAdpcm(samples.data(), samples.size(), codes.data(), check);
    EXPECT_TRUE(std::equal(codes.begin(), codes.end(), d.begin() + 16));
    EXPECT_EQ(check.predictor, state.predictor);

    // A jump of 32768 or more is coded from its 16-bit wrapped difference.
    int16_t jump[2] = { 32767, 32767 };
    audiocodec::AdpcmState low { -32768, 0 };
    uint8_t out = 0;
    audiocodec::encodeAdpcm(jump, 2, &out, low);
    EXPECT_EQ(out >> 4, 9);
}

TEST(TalkBack, DecimatesToSixteenKilohertz)
{
    ChallengeAudioObject talk;
    talk.setInputRate(48000.0);
    EXPECT_DOUBLE_EQ(talk.getRatio(), 3.0);
    std::vector<float> block(480, 0.25f);
    talk.processInput(block.data(), 480);
    EXPECT_EQ(talk.lastOutputCount(), 0);   // not started: nothing is taken
    talk.start();
    talk.processInput(block.data(), 480);
    EXPECT_EQ(talk.lastOutputCount(), 160);
    talk.setInputRate(44100.0);
    talk.processInput(block.data(), 441);
    EXPECT_EQ(talk.lastOutputCount(), 160);
    talk.stop();
}

TEST(TalkBack, FirstBlockAfterAStartIsDroppedThenDatagramsCarryTheCoderState)
{
    TelemetryUdpPeer peer;
    ASSERT_TRUE(peer.bound);
    ChallengeAudioObject talk;
    talk.setDestination("127.0.0.1", peer.port);
    talk.start();

    feed(talk, 4000, 0.8f);   // dropped
    feed(talk, 4000, 0.0f);
    const auto first = receive(peer);
    ASSERT_EQ(first.bytes.size(), 2016u);
    EXPECT_EQ(first.sequence(), 0);
    EXPECT_EQ(first.state().predictor, 0);
    EXPECT_EQ(first.state().stepIndex, 0);
    EXPECT_NEAR((double) first.seconds(), (double) std::time(nullptr), 5.0);
    // Silence, after a filter that has settled from the dropped block, codes to (nearly) all zero bytes.
    EXPECT_GT(std::count(first.bytes.begin() + 16, first.bytes.end(), 0), 1900);

    feed(talk, 4000, 0.5f);
    feed(talk, 4000, 0.5f);
    const auto second = receive(peer);
    const auto third = receive(peer);
    ASSERT_EQ(second.bytes.size(), 2016u);
    ASSERT_EQ(third.bytes.size(), 2016u);
    EXPECT_EQ(second.sequence(), 1);
    EXPECT_EQ(third.sequence(), 2);
    // Decoding the second datagram from its header state ends where the third one starts.
    auto state = second.state();
    for (size_t i = 16; i < second.bytes.size(); ++i)
    {
        audiocodec::decodeAdpcmSample(second.bytes[i] >> 4, state);
        audiocodec::decodeAdpcmSample(second.bytes[i] & 15, state);
    }
    EXPECT_EQ(state.predictor, third.state().predictor);
    EXPECT_EQ(state.stepIndex, third.state().stepIndex);
    EXPECT_NE(third.state().stepIndex, 0);

    // A new start begins again at sequence 0 and drops its first block.
    talk.start();
    feed(talk, 4000, 0.5f);
    feed(talk, 4000, 0.5f);
    const auto restarted = receive(peer);
    ASSERT_EQ(restarted.bytes.size(), 2016u);
    EXPECT_EQ(restarted.sequence(), 0);
    // Every block fed is dealt with (a loopback datagram is queued before its block counts),
    // and the dropped one never went out.
    ASSERT_TRUE(testsupport::waitFor([&] { return talk.blocksHandled() == 6; }, std::chrono::seconds(5)));
    EXPECT_EQ(receive(peer, 0).bytes.size(), 0u);
}

TEST(TalkBack, NothingGoesOutWithoutAHostOrAfterAStop)
{
    TelemetryUdpPeer peer;
    ASSERT_TRUE(peer.bound);
    ChallengeAudioObject talk;
    talk.start();
    feed(talk, 12000, 0.5f);   // no host: the first block is dropped, the next two are consumed unsent
    // A host set while blocks still wait would apply to them.
    ASSERT_TRUE(testsupport::waitFor([&] { return talk.blocksHandled() == 3; }, std::chrono::seconds(5)));
    talk.setDestination("127.0.0.1", peer.port);
    talk.stop();
    feed(talk, 12000, 0.5f);   // stopped: not even taken

    // Started again, the first datagram out is the one after the dropped block, with sequence 0:
    // nothing of the blocks above went out, and none counted.
    talk.start();
    feed(talk, 8000, 0.5f);
    const auto first = receive(peer);
    ASSERT_EQ(first.bytes.size(), 2016u);
    EXPECT_EQ(first.sequence(), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return talk.blocksHandled() == 5; }, std::chrono::seconds(5)));
}

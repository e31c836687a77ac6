#pragma once
// Talk-back: microphone blocks from the audio device thread are low-passed, brought down to
// 16000 Hz and queued; the "ChallengeAudioObject" thread codes every 4000 samples as IMA
// ADPCM and sends them as one RTP (DVI4) datagram to the device, port 2074 by default.
#include "AudioObjectCodec.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TNetQueue;

namespace talkback
{
constexpr int defaultPort = 2074;
constexpr double outputRate = 16000.0;
constexpr int samplesPerDatagram = 4000;
constexpr int headerBytes = 16;
constexpr int datagramBytes = headerBytes + samplesPerDatagram / 2;
constexpr uint8_t rtpVersionByte = 0x80;
constexpr uint8_t payloadTypeDvi4At16k = 6;

// Second-order low-pass for a decimation ratio, as the framework's resampler designs it.
struct LowPass
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void design(double ratio);
    void process(float* samples, int count);
};

// Lays out one datagram: RTP header, DVI4 block header with the coder state before the block,
// then the codes. The state moves on past the block.
std::vector<uint8_t> buildDatagram(const int16_t* samples, uint16_t sequence, uint32_t seconds,
                                   audiocodec::AdpcmState& state);
}

class ChallengeAudioObject : public juce::Thread
{
public:
    ChallengeAudioObject();
    ~ChallengeAudioObject() override;

    void start();
    void stop() { enabled = false; }
    bool isEnabled() const { return enabled.load(); }
    void setDestination(const juce::String& host, int port);
    void setInputRate(double rate);
    double getRatio() const { return ratio.load(); }

    // One block of microphone samples (audio device thread).
    void processInput(const float* samples, int count);
    // Builds, codes and sends one datagram from 4000 samples.
    void sendBlock(const int16_t* samples);

    // Samples the last processInput queued (after decimation).
    int lastOutputCount() const { return decimatedCount.load(); }
    // 4000-sample blocks the thread has taken from the queue and dealt with (sent, dropped
    // after a start, or consumed without a host).
    int blocksHandled() const { return handled.load(); }

private:
    void run() override;

    std::atomic<bool> enabled { false };
    std::unique_ptr<TNetQueue> sampleQueue;
    std::unique_ptr<juce::DatagramSocket> socket;

    juce::CriticalSection destinationLock;
    juce::String host;
    int port = talkback::defaultPort;

    // Filter, decimation and coder state, each with the thread that uses it.
    juce::CriticalSection filterLock;
    double inputRate = 0;
    std::atomic<double> ratio { 3.0 };
    talkback::LowPass lowPass;
    std::vector<float> filtered;
    std::vector<int16_t> decimated;
    std::atomic<int> decimatedCount { 0 };

    juce::CriticalSection coderLock;
    uint32_t sequence = 0;
    audiocodec::AdpcmState coder;
    int skipBlocks = 0;
    std::atomic<int> handled { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChallengeAudioObject)
};

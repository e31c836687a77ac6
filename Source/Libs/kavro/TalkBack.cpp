#include "TalkBack.h"
#include "Logging.h"
#include "TNetQueue.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace talkback
{
void LowPass::design(double r)
{
    if (r < 0)
        r = 0;
    const double f = r > 1.0 ? 0.5 / r : 0.5 * r;
    const double n = 1.0 / std::tan(juce::MathConstants<double>::pi * std::max(f, 0.001));
    const double nSquared = n * n;
    const double c = 1.0 / (1.0 + std::sqrt(2.0) * n + nSquared);
    b0 = c;
    b1 = 2.0 * c;
    b2 = c;
    a1 = 2.0 * c * (1.0 - nSquared);
    a2 = c * (1.0 - std::sqrt(2.0) * n + nSquared);
}

void LowPass::process(float* samples, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const double x = samples[i];
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (std::abs(y) <= 1e-8)
            y = 0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = (float) y;
    }
}

std::vector<uint8_t> buildDatagram(const int16_t* samples, uint16_t sequence, uint32_t seconds, audiocodec::AdpcmState& state)
{
    std::vector<uint8_t> d((size_t) datagramBytes, 0);
    d[0] = rtpVersionByte;
    d[1] = payloadTypeDvi4At16k;
    d[2] = (uint8_t) (sequence >> 8);
    d[3] = (uint8_t) sequence;
    d[4] = (uint8_t) (seconds >> 24);
    d[5] = (uint8_t) (seconds >> 16);
    d[6] = (uint8_t) (seconds >> 8);
    d[7] = (uint8_t) seconds;
    // bytes 8-11: synchronisation source 0
    d[12] = (uint8_t) ((uint16_t) state.predictor >> 8);
    d[13] = (uint8_t) state.predictor;
    d[14] = state.stepIndex;
    audiocodec::encodeAdpcm(samples, (size_t) samplesPerDatagram, d.data() + headerBytes, state);
    return d;
}
}

ChallengeAudioObject::ChallengeAudioObject()
    : juce::Thread("ChallengeAudioObject"),
      sampleQueue(std::make_unique<TNetQueue>(4 * 1024 * 1024, TNetQueue::Overflow::dropOldest)),
      socket(std::make_unique<juce::DatagramSocket>(false))
{
    lowPass.design(ratio.load());
    startThread();
}

ChallengeAudioObject::~ChallengeAudioObject()
{
    enabled = false;
    signalThreadShouldExit();
    sampleQueue->close();
    waitForThreadToExit(-1);
    socket.reset();
    sampleQueue->clear();
    sampleQueue.reset();
}

void ChallengeAudioObject::start()
{
    {
        const juce::ScopedLock held(coderLock);
        sequence = 0;
        coder = {};
        skipBlocks = 1;
    }
    enabled = true;
}

void ChallengeAudioObject::setDestination(const juce::String& h, int p)
{
    const juce::ScopedLock held(destinationLock);
    host = h;
    port = p;
}

void ChallengeAudioObject::setInputRate(double rate)
{
    const juce::ScopedLock held(filterLock);
    inputRate = rate;
    ratio = rate > 0 ? rate / talkback::outputRate : 0.0;
    lowPass.design(ratio.load());
}

void ChallengeAudioObject::processInput(const float* samples, int count)
{
    if (! enabled || samples == nullptr || count <= 0)
        return;
    const juce::ScopedLock held(filterLock);
    filtered.assign(samples, samples + count);
    lowPass.process(filtered.data(), count);
    const double r = ratio.load();
    if (r <= 0)
        return;
    const int outCount = (int) ((double) count / r);
    decimated.resize((size_t) std::max(0, outCount));
    double p = 0;
    int i = 0;
    for (int o = 0; o < outCount; ++o)
    {
        const int next = i + 1 < count ? i + 1 : 0;
        double v = filtered[(size_t) i] + (filtered[(size_t) next] - filtered[(size_t) i]) * p;
        v = std::clamp(v, -1.0, 1.0);
        decimated[(size_t) o] = (int16_t) (std::lround(v * 2147483647.0) >> 16);
        p += r;
        while (p >= 1.0)
        {
            p -= 1.0;
            if (++i >= count)
                i = 0;
        }
    }
    decimatedCount = outCount;
    if (outCount > 0)
        sampleQueue->push(decimated.data(), outCount * (int) sizeof(int16_t));
}

void ChallengeAudioObject::sendBlock(const int16_t* samples)
{
    std::vector<uint8_t> datagram;
    {
        const juce::ScopedLock held(coderLock);
        datagram = talkback::buildDatagram(samples, (uint16_t) sequence, (uint32_t) std::time(nullptr), coder);
        ++sequence;
    }
    juce::String to;
    int toPort = 0;
    {
        const juce::ScopedLock held(destinationLock);
        to = host;
        toPort = port;
    }
    if (to.isNotEmpty())
        socket->write(to, toPort, datagram.data(), (int) datagram.size());
}

void ChallengeAudioObject::run()
{
    std::vector<int16_t> block((size_t) talkback::samplesPerDatagram);
    while (! threadShouldExit())
    {
        const int got = sampleQueue->read(block.data(), talkback::samplesPerDatagram * (int) sizeof(int16_t));
        if (got <= 0)
        {
            if (! threadShouldExit())
                wait(10);   // the queue was closed or stopped; the destructor ends the loop
            continue;
        }
        {
            const juce::ScopedLock held(coderLock);
            if (skipBlocks > 0)
            {
                --skipBlocks;
                ++handled;
                continue;
            }
        }
        bool haveHost = false;
        {
            const juce::ScopedLock held(destinationLock);
            haveHost = host.isNotEmpty();
        }
        if (haveHost)
            sendBlock(block.data());
        ++handled;
    }
}

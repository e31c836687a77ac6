/*
 * Codes and decodes 4-bit ADPCM and maps audio type codes to sample rates and back. Each code
 * moves a predictor by a fraction of the current step and then changes the step index. Encoder and
 * decoder make the same moves on an AdpcmState, so both sides must start from the same state and
 * handle the codes in order.
 */
#include "AudioObjectCodec.h"

#include <algorithm>

namespace audiocodec
{
namespace
{
constexpr int16_t stepTable[stepTableSize] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767
};
// Small codes (0-3) lower the step index by one and larger ones raise it by up to 8, so the step
// follows the loudness of the signal. The sign bit is masked off before the lookup.
constexpr int indexTable[8] = { -1, -1, -1, -1, 2, 4, 6, 8 };

int16_t clampSample(int v)
{
    return (int16_t) std::clamp(v, -32768, 32767);
}

void adjustIndex(AdpcmState& state, int code)
{
    state.stepIndex = clampStepIndex(state.stepIndex + indexTable[code & 7]);
}
}

int stepSize(int stepIndex)
{
    return stepTable[clampStepIndex(stepIndex)];
}

uint8_t clampStepIndex(int index)
{
    return (uint8_t) std::clamp(index, 0, stepTableSize - 1);
}

int16_t decodeAdpcmSample(int code, AdpcmState& state)
{
    const int step = stepSize(state.stepIndex);
    // Bits 4, 2 and 1 add the whole, half and quarter step to an eighth, and bit 8 is the sign.
    // From a fresh state (step 7), code 5 gives 0 + 7 + 1 = 8, so the predictor becomes 8 and the
    // index 4.
    int diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    state.predictor = clampSample((code & 8) ? state.predictor - diff : state.predictor + diff);
    adjustIndex(state, code);
    return state.predictor;
}

static int encodeOne(int16_t sample, AdpcmState& state)
{
    const int step = stepSize(state.stepIndex);
    // The difference is taken as 16 bits: a jump of 32768 or more wraps, as devices expect.
    const auto d = (int16_t) (uint16_t) ((int) sample - (int) state.predictor);
    int code = d < 0 ? 8 : 0;
    auto m = (int16_t) (uint16_t) (d < 0 ? -(int) d : (int) d);
    // v builds up the difference the decoder will get from this code. Sample 10 on a fresh state
    // gives code 6 with v = 0 + 7 + 3 = 10.
    int v = step >> 3;
    if (m >= step)
    {
        code |= 4;
        m = (int16_t) (m - step);
        v += step;
    }
    if (m >= (step >> 1))
    {
        code |= 2;
        m = (int16_t) (m - (step >> 1));
        v += step >> 1;
    }
    if (m >= (step >> 2))
    {
        code |= 1;
        v += step >> 2;
    }
    // The predictor takes the decoded value, not the sample, so rounding errors do not pile up
    // between the two sides.
    state.predictor = clampSample((code & 8) ? state.predictor - v : state.predictor + v);
    adjustIndex(state, code);
    return code;
}

void encodeAdpcm(const int16_t* samples, size_t count, uint8_t* out, AdpcmState& state)
{
    for (size_t i = 0; i < count; i += 2)
    {
        const int high = encodeOne(samples[i], state);
        // With an odd count the last low half is 0 and does not move the state; a decoder that
        // reads it takes one step more than the encoder.
        const int low = i + 1 < count ? encodeOne(samples[i + 1], state) : 0;
        out[i / 2] = (uint8_t) ((high << 4) | low);
    }
}

int rateForAudioType(uint32_t audioType)
{
    switch (audioType)
    {
        case 5: return 8000;
        case 16: return 11025;
        case 6: return 16000;
        case 17: return 22050;
        case 96: return 32000;
        case 97: return 44100;
        case 98: return 48000;
        case 1: return 8000;
        case 11: return 44100;
        case 100: return 8000;
        case 101: return 11025;
        case 102: return 16000;
        case 103: return 22050;
        case 104: return 32000;
        case 105: return 48000;
        default: return 8000;
    }
}

bool isPcmAudioType(uint32_t audioType)
{
    // Types 5, 1 and 100 all run at 8000, so the rate alone does not tell how a block is coded.
    return audioType == 1 || audioType == 11 || (audioType >= 100 && audioType <= 105);
}

uint32_t audioTypeForRate(int rate)
{
    switch (rate)
    {
        case 8000: return 100;
        case 11025: return 101;
        case 16000: return 102;
        case 22050: return 103;
        case 32000: return 104;
        // 44100 has no code in the 100-105 range, so it uses 11.
        case 44100: return 11;
        case 48000: return 105;
        // Another rate, say 12000, gets type 100, which rateForAudioType reads back as 8000.
        default: return 100;
    }
}
}

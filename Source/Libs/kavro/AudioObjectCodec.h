#pragma once
// Device audio coding shared by playback, talk-back and capture: the IMA ADPCM coder with its
// standard tables, and the audio type codes of device blocks with their sample rates.
#include <cstdint>
#include <cstddef>

namespace audiocodec
{
// Running state of one IMA ADPCM stream.
struct AdpcmState
{
    int16_t predictor = 0;
    uint8_t stepIndex = 0;   // 0-88
};

constexpr int stepTableSize = 89;
int stepSize(int stepIndex);

// One 4-bit code to the next sample; the state moves on.
int16_t decodeAdpcmSample(int code, AdpcmState& state);

// Codes samples two per byte, the first of each pair in the high four bits; out gets
// (count + 1) / 2 bytes. The state carries on to the next call.
void encodeAdpcm(const int16_t* samples, size_t count, uint8_t* out, AdpcmState& state);

// Sample rate of a device block's audio type (8000 for codes not in the table).
int rateForAudioType(uint32_t audioType);
// 16-bit PCM types; every other code is IMA ADPCM.
bool isPcmAudioType(uint32_t audioType);
// The PCM audio type of a sample rate, as WAV files are queued.
uint32_t audioTypeForRate(int rate);

// The ADPCM block header of a device block: predictor (most significant byte first), then
// the step index; a fourth byte is not read.
constexpr size_t adpcmBlockHeaderBytes = 4;
// Clamps a step index read from outside to the table.
uint8_t clampStepIndex(int index);
}

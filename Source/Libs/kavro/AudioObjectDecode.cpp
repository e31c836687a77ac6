/*
 * Turns device audio blocks and WAV files into two-channel float blocks and hands them, in order,
 * to the audio device callback. AudioBlockDecoder is the producing side: pushAudio and readWavFile
 * each fill an AudioFormatRecord with interleaved samples, and decodeBlock makes a
 * QueuedAudioBlock of it and gives that to AudioSamples. On the other side getNextAudioBlock takes
 * blocks off the front and copies them out. Each class has its own lock; pushAudio takes the
 * decoder's first and the queue's inside it, and nothing here takes them the other way round.
 */
#include "AudioObjectDecode.h"
#include "FileRead.h"
#include "Logging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

// Takes ownership of the block; a refused one is freed on return. The limit covers the queue, the
// unplayed rest of the current block and the new block: with 16777000 frames waiting, a block of
// 320 would make 16777320, over 16777216, and is dropped, while a later one of 200 still fits. A
// block of no frames is never refused.
void AudioSamples::addBlock(std::unique_ptr<QueuedAudioBlock> block)
{
    if (block == nullptr)
        return;
    const juce::ScopedLock held(lock);
    const juce::int64 playing = current != nullptr ? current->length() - current->position : 0;
    if (queuedFrames + playing + block->length() > maxWaitingFrames && block->length() > 0)
    {
        if (! dropping)
            logPrintf("AudioSamples: %lld frames wait to be played; further audio is dropped until they are",
                      (long long) (queuedFrames + playing));
        dropping = true;
        return;
    }
    dropping = false;
    queuedFrames += block->length();
    blocks.push_back(std::move(block));
}

juce::int64 AudioSamples::waitingFrames() const
{
    const juce::ScopedLock held(lock);
    return queuedFrames + (current != nullptr ? current->length() - current->position : 0);
}

// The rate of the next sample to go out: the current block's, else that of the first one waiting,
// which getNextAudioBlock has not made current yet, else the idle rate.
double AudioSamples::currentSampleRate() const
{
    const juce::ScopedLock held(lock);
    if (current != nullptr)
        return current->sampleRate;
    if (! blocks.empty())
        return blocks.front()->sampleRate;
    return idleSampleRate;
}

int AudioSamples::waitingBlocks() const
{
    const juce::ScopedLock held(lock);
    return (int) blocks.size() + (current != nullptr ? 1 : 0);
}

// Copies across block borders under one lock: with count 480, 100 frames left in the current block
// and 1000 in the next, it copies 100, switches, copies 380 and leaves position at 380. Samples
// are copied as they are, without rate conversion.
void AudioSamples::getNextAudioBlock(float* const* channels, int numChannels, int start, int count)
{
    auto clear = [&](int from, int n) {
        for (int c = 0; c < numChannels; ++c)
            if (channels[c] != nullptr && n > 0)
                std::fill(channels[c] + from, channels[c] + from + n, 0.0f);
    };
    const juce::ScopedLock held(lock);
    if (current == nullptr && ! blocks.empty())
    {
        current = std::move(blocks.front());
        blocks.pop_front();
        // queuedFrames counts only what is still in blocks, so a block leaves the sum as it
        // becomes current; waitingFrames adds its unplayed part separately.
        queuedFrames -= current->length();
    }
    int done = 0;
    while (done < count)
    {
        if (current == nullptr)
        {
            clear(start + done, count - done);
            return;
        }
        const int n = std::min(count - done, current->length() - current->position);
        // Even output channels get the left samples and odd ones the right, so a device with more
        // than two outputs repeats the pair.
        for (int c = 0; c < numChannels; ++c)
            if (channels[c] != nullptr && n > 0)
                std::memcpy(channels[c] + start + done, current->samples[c % 2].data() + current->position,
                            (size_t) n * sizeof(float));
        current->position += n;
        done += n;
        // A finished block is replaced at once, not on the next call, so currentSampleRate already
        // reports its successor. An empty block gives n = 0, meets this test and is passed over,
        // so the loop cannot stall on it.
        if (current->position >= current->length())
        {
            if (blocks.empty())
            {
                current.reset();
                clear(start + done, count - done);
                return;
            }
            current = std::move(blocks.front());
            blocks.pop_front();
            queuedFrames -= current->length();
        }
    }
}

// A block is decoded into the shared record and queued at once, except the channel 1 half of an
// ADPCM stereo pair, which waits there for channel 2. PCM blocks are played as mono whatever
// listenMode says, and drop a waiting half.
void AudioBlockDecoder::pushAudio(const AudioBlockHeader& header, const uint8_t* bytes, unsigned length, int listenMode)
{
    if (bytes == nullptr)
        return;
    const juce::ScopedLock held(lock);
    const int channel = (int) (header.channel % 32);
    if (audiocodec::isPcmAudioType(header.audioType))
    {
        record.channels = 1;
        record.bitsPerSample = 16;
        stereoPending = false;
        // An odd last byte is half a sample and is cut: 641 bytes give 640 bytes and 320 frames.
        record.data.assign(bytes, bytes + (length & ~1u));
        record.frames = length / 2;
        decodeBlock(header.audioType, record);
        record.data.clear();
        return;
    }
    if (length < audiocodec::adpcmBlockHeaderBytes)
        return;
    const bool stereo = listenMode == bothChannels;
    if (stereo && channel != 1 && channel != 2)
        return;
    auto& state = channel == 2 ? channel2State : otherState;
    // Each block brings its own start value, high byte first, and step index, so a lost block does
    // not spoil the next one.
    state.predictor = (int16_t) ((bytes[0] << 8) | bytes[1]);
    state.stepIndex = audiocodec::clampStepIndex(bytes[2]);
    const unsigned codes = length - (unsigned) audiocodec::adpcmBlockHeaderBytes;
    const int channels = stereo ? 2 : 1;

    record.bitsPerSample = 16;
    if (! stereoPending || record.channels != channels)
    {
        record.channels = (uint16_t) channels;
        // One code byte holds two samples of two bytes, hence the 4: 256 codes in stereo need 2048
        // bytes, 512 frames. The zeros stay as silence where the other side is missing or shorter.
        record.data.assign((size_t) codes * (size_t) channels * 4, 0);
    }
    record.frames = (uint32_t) (record.data.size() / ((size_t) channels * 2));
    auto* out = reinterpret_cast<int16_t*>(record.data.data());
    // A second block longer than the waiting half of the pair decodes only what fits.
    const size_t fit = std::min<size_t>(codes, record.frames / 2);
    const int side = stereo ? channel - 1 : 0;
    for (size_t i = 0; i < fit; ++i)
    {
        const uint8_t b = bytes[audiocodec::adpcmBlockHeaderBytes + i];
        out[(2 * i) * (size_t) channels + (size_t) side] = audiocodec::decodeAdpcmSample(b >> 4, state);
        out[(2 * i + 1) * (size_t) channels + (size_t) side] = audiocodec::decodeAdpcmSample(b & 15, state);
    }
    if (stereo && channel == 1)
    {
        stereoPending = true;   // the right half comes with the channel 2 block
        return;
    }
    stereoPending = false;
    decodeBlock(header.audioType, record);
    record.data.clear();
}

// Uses no decoder state but the queue pointer, so readWavFile calls it without the lock. The
// channels start as zeros, so a record with an unsupported sample size or too little data plays as
// silence of the same length.
void AudioBlockDecoder::decodeBlock(uint32_t audioType, const AudioFormatRecord& r)
{
    auto block = std::make_unique<QueuedAudioBlock>();
    block->sampleRate = audiocodec::rateForAudioType(audioType);
    const int frames = (int) r.frames;
    block->samples[0].assign((size_t) frames, 0.0f);
    block->samples[1].assign((size_t) frames, 0.0f);
    const int bytesPerSample = r.bitsPerSample / 8;
    const int channels = std::min<int>(r.channels, 2);
    const size_t needed = (size_t) frames * (size_t) r.channels * (size_t) bytesPerSample;
    if (channels > 0 && bytesPerSample >= 1 && bytesPerSample <= 4 && r.data.size() >= needed)
    {
        const uint8_t* p = r.data.data();
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
            {
                // The step is the record's full channel count, so channels after the second are
                // skipped over, not mixed in.
                const uint8_t* s = p + ((size_t) f * r.channels + (size_t) c) * (size_t) bytesPerSample;
                float v = 0.0f;
                switch (bytesPerSample)
                {
                    // 8-bit samples are unsigned around 128: 0 becomes -1.0, 128 becomes 0.0 and
                    // 255 about 0.992.
                    case 1: v = ((float) s[0] - 128.0f) / 128.0f; break;
                    case 2: v = (float) (int16_t) (s[0] | (s[1] << 8)) / 32768.0f; break;
                    case 3:
                    {
                        int32_t x = s[0] | (s[1] << 8) | (s[2] << 16);
                        // Extends the sign of a 24-bit value: 0xFFFFFF is 16777215 and becomes -1.
                        if (x & 0x800000)
                            x -= 0x1000000;
                        v = (float) x / 8388608.0f;
                        break;
                    }
                    case 4:
                        v = (float) ((double) (int32_t) ((uint32_t) s[0] | ((uint32_t) s[1] << 8) | ((uint32_t) s[2] << 16)
                                                         | ((uint32_t) s[3] << 24))
                                     / 2147483648.0);
                        break;
                    default: break;
                }
                block->samples[c][(size_t) f] = v;
            }
        if (channels == 1)
            block->samples[1] = block->samples[0];
    }
    if (samples != nullptr)
        samples->addBlock(std::move(block));
}

namespace
{
uint32_t le32(const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
uint16_t le16(const uint8_t* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
}

// The 20 bytes tested first are the RIFF header and the tag and size of the format chunk; a
// 16-byte chunk puts the data tag at 36 and the samples at 44. On false, r may be partly filled.
bool AudioBlockDecoder::parseWav(const juce::MemoryBlock& file, AudioFormatRecord& r)
{
    const auto* p = static_cast<const uint8_t*>(file.getData());
    const size_t size = file.getSize();
    if (size < 20 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0 || std::memcmp(p + 12, "fmt ", 4) != 0)
        return false;
    r.spare = le32(p + 16);
    if (r.spare < 16 || 20 + (size_t) r.spare + 8 > size)
        return false;
    r.formatTag = le16(p + 20);
    r.channels = le16(p + 22);
    r.sampleRate = le32(p + 24);
    r.byteRate = le32(p + 28);
    r.blockAlign = le16(p + 32);
    r.bitsPerSample = le16(p + 34);
    const size_t dataTag = 20 + (size_t) r.spare;
    if (std::memcmp(p + dataTag, "data", 4) != 0)
        return false;
    const size_t declared = le32(p + dataTag + 4);
    // A declared size beyond the file's end is cut to the bytes present. An incomplete last frame
    // is not counted: 10 bytes of 4-byte frames make 2 frames.
    const size_t present = std::min(declared, size - (dataTag + 8));
    const size_t frameBytes = (size_t) r.channels * (size_t) (r.bitsPerSample / 8);
    if (frameBytes == 0)
        return false;
    r.data.assign(p + dataTag + 8, p + dataTag + 8 + present);
    r.frames = (uint32_t) (present / frameBytes);
    return true;
}

namespace
{
bool readAt(RegularFile& file, void* buffer, size_t count, juce::int64 offset)
{
    return ::lseek(file.descriptor(), (off_t) offset, SEEK_SET) == (off_t) offset && file.read(buffer, count) == (juce::int64) count;
}

// Reads the "fmt " chunk's fields and the "data" chunk right after it, as parseWav does, from
// the file itself: only those bytes, and of the data at most maxWavFrames frames. Empty when
// played, else why not.
juce::String readWav(const juce::File& path, AudioFormatRecord& r, const std::atomic<bool>* stop)
{
    const auto notWav = juce::String("it is not a RIFF/WAVE file with a \"fmt \" chunk followed by a \"data\" chunk");
    RegularFile file;
    if (const auto opened = file.open(path); opened.failed())
        return opened.getErrorMessage();
    const juce::int64 size = file.size();
    uint8_t head[20];
    if (size < 20 || ! readAt(file, head, sizeof(head), 0) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0
        || std::memcmp(head + 12, "fmt ", 4) != 0)
        return notWav;
    r.spare = le32(head + 16);
    const juce::int64 dataTag = 20 + (juce::int64) r.spare;
    uint8_t format[16], data[8];
    if (r.spare < 16 || dataTag + 8 > size || ! readAt(file, format, sizeof(format), 20) || ! readAt(file, data, sizeof(data), dataTag)
        || std::memcmp(data, "data", 4) != 0)
        return notWav;
    r.formatTag = le16(format);
    r.channels = le16(format + 2);
    r.sampleRate = le32(format + 4);
    r.byteRate = le32(format + 8);
    r.blockAlign = le16(format + 12);
    r.bitsPerSample = le16(format + 14);
    const size_t frameBytes = (size_t) r.channels * (size_t) (r.bitsPerSample / 8);
    if (frameBytes == 0)
        return notWav;
    const juce::int64 present = std::min<juce::int64>(le32(data + 4), size - (dataTag + 8));
    juce::int64 wanted = present;
    if (present / (juce::int64) frameBytes > (juce::int64) AudioBlockDecoder::maxWavFrames)
    {
        // Bounds the memory as well as the playing time: 40000000 bytes of 4-byte frames are
        // 10000000 frames, so only 8388608 of them, 33554432 bytes, are read.
        wanted = (juce::int64) AudioBlockDecoder::maxWavFrames * (juce::int64) frameBytes;
        logPrintf("readWavFile: %s holds %lld frames; only its first %u are played", path.getFileName().toRawUTF8(),
                  (long long) (present / (juce::int64) frameBytes), (unsigned) AudioBlockDecoder::maxWavFrames);
    }
    r.data.resize((size_t) wanted);
    // In pieces, so that the end of the console need not wait for a long read of a slow disc.
    constexpr juce::int64 piece = 1 << 20;
    if (::lseek(file.descriptor(), (off_t) (dataTag + 8), SEEK_SET) != (off_t) (dataTag + 8))
        return "it cannot be read";
    for (juce::int64 done = 0; done < wanted;)
    {
        if (stop != nullptr && stop->load())
            return "the console is ending";
        const auto n = std::min(piece, wanted - done);
        const auto got = file.read(r.data.data() + done, (size_t) n);
        if (got < 0)
            return "it cannot be read (" + juce::String(std::strerror(errno)) + ")";
        done += got;
        if (got < n)
        {
            r.data.resize((size_t) done);   // shorter than it was when opened: what is there plays
            break;
        }
    }
    r.frames = (uint32_t) (r.data.size() / frameBytes);
    return {};
}
}

// Reads into a local record and without the decoder's lock, so a slow disc does not hold up
// pushAudio.
bool AudioBlockDecoder::readWavFile(const juce::File& file, const std::atomic<bool>* stop)
{
    AudioFormatRecord wav;
    const auto why = readWav(file, wav, stop);
    if (why.isNotEmpty())
    {
        logPrintf("readWavFile: %s is not played: %s", file.getFileName().toRawUTF8(), why.toRawUTF8());
        // A failed read may have filled some fields; the reset makes decodeBlock queue an empty
        // block.
        wav = {};
        if (stop != nullptr && stop->load())
            return false;
    }
    decodeBlock(audiocodec::audioTypeForRate((int) wav.sampleRate), wav);
    return why.isEmpty();
}

/*
 * Follows audio from bytes to the floats a device would play. An AudioBlockDecoder turns device
 * blocks or WAV images into blocks on the AudioSamples queue it was given, and getNextAudioBlock
 * takes them off again in order. Reading uses the queue up, so the tests check waitingBlocks,
 * waitingFrames and currentSampleRate before draining and again after it. The helpers build
 * headers and WAV images in memory, which lets each test state its expected samples by hand.
 */
#include "AudioObjectDecode.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
AudioBlockHeader header(uint32_t type, uint32_t channel)
{
    AudioBlockHeader h {};
    h.magic = AudioBlockHeader::magicValue;
    h.audioType = type;
    h.channel = channel;
    return h;
}

// Everything the queue holds, read out in one go.
struct Drained
{
    std::vector<float> left, right;
};

// The buffers start at 9, far outside the sample range, so a sample the queue did not write stands
// out from silence, which is written as 0. A count above what is queued also empties the queue.
Drained drain(AudioSamples& q, int count)
{
    Drained d;
    d.left.assign((size_t) count, 9.0f);
    d.right.assign((size_t) count, 9.0f);
    float* ch[2] = { d.left.data(), d.right.data() };
    q.getNextAudioBlock(ch, 2, 0, count);
    return d;
}

void writeLe(std::string& s, uint32_t v, int bytes)
{
    // Lowest byte first: 0x0102 in two bytes is stored as 02 01. Bytes above the count are
    // dropped.
    for (int i = 0; i < bytes; ++i)
        s.push_back((char) ((v >> (8 * i)) & 0xff));
}

std::string wavImage(int channels, int rate, int bits, const std::string& data)
{
    std::string s = "RIFF";
    // The RIFF size counts all that follows it: 4 bytes of WAVE, 24 of the fmt chunk and 8 of the
    // data chunk's header make 36, plus the samples. The whole header is 44 bytes, which the tests
    // rely on when they cut images at fixed places.
    writeLe(s, (uint32_t) (36 + data.size()), 4);
    s += "WAVEfmt ";
    writeLe(s, 16, 4);
    writeLe(s, 1, 2);
    writeLe(s, (uint32_t) channels, 2);
    writeLe(s, (uint32_t) rate, 4);
    // Bytes per second, then bytes per frame: 44100 Hz stereo at 16 bits gives 176400 and 4.
    writeLe(s, (uint32_t) (rate * channels * bits / 8), 4);
    writeLe(s, (uint32_t) (channels * bits / 8), 2);
    writeLe(s, (uint32_t) bits, 2);
    s += "data";
    writeLe(s, (uint32_t) data.size(), 4);
    return s + data;
}
}

TEST(AudioAdpcm, CoderAndDecoderAgreeAndCarryTheirState)
{
    std::vector<int16_t> tone(4000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (int16_t) (12000.0 * std::sin((double) i * 2.0 * 3.14159265 * 440.0 / 16000.0));
    // Two 4-bit codes share a byte, so 4000 samples need 2000 bytes.
    std::vector<uint8_t> codes(2000);
    audiocodec::AdpcmState enc;
    audiocodec::encodeAdpcm(tone.data(), tone.size(), codes.data(), enc);

    audiocodec::AdpcmState dec;
    double worst = 0;
    for (size_t i = 0; i < codes.size(); ++i)
    {
        // The high half of a byte is the earlier sample, so byte i holds samples 2i and 2i + 1.
        // Decoding the halves the other way round would also spoil the state carried to the next
        // code.
        const auto a = audiocodec::decodeAdpcmSample(codes[i] >> 4, dec);
        const auto b = audiocodec::decodeAdpcmSample(codes[i] & 15, dec);
        // The first 21 bytes, 42 samples, are left out because the step size starts small and
        // needs some samples to catch up with the tone.
        if (i > 20)
            worst = std::max({ worst, std::abs((double) a - tone[2 * i]), std::abs((double) b - tone[2 * i + 1]) });
    }
    EXPECT_LT(worst, 1500.0);
    // The coder follows the decoder's rebuilt signal and not the input, so both end in the same
    // state even though the coding loses detail.
    EXPECT_EQ(dec.predictor, enc.predictor);
    EXPECT_EQ(dec.stepIndex, enc.stepIndex);

    // Silence from rest codes to zero bytes and leaves the coder at rest.
    std::vector<int16_t> silence(4000, 0);
    // A fresh state, as enc still holds the end of the tone and would not code silence to zeros.
    audiocodec::AdpcmState rest;
    audiocodec::encodeAdpcm(silence.data(), silence.size(), codes.data(), rest);
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(rest.predictor, 0);
    EXPECT_EQ(rest.stepIndex, 0);

    // Extremes clamp instead of wrapping.
    audiocodec::AdpcmState top { 32767, 88 };
    // 7 is the largest step up and 15, with the sign bit set, the largest step down. Both would
    // leave the 16-bit range from here, so the predictor stays at its end, and the step index
    // stays at 88.
    EXPECT_EQ(audiocodec::decodeAdpcmSample(7, top), 32767);
    audiocodec::AdpcmState bottom { -32768, 88 };
    EXPECT_EQ(audiocodec::decodeAdpcmSample(15, bottom), -32768);
    EXPECT_EQ(bottom.stepIndex, 88);
}

TEST(AudioAdpcm, AudioTypeTables)
{
    const std::vector<std::tuple<uint32_t, int, bool>> types = {
        { 5, 8000, false },    { 16, 11025, false },  { 6, 16000, false },  { 17, 22050, false },
        { 96, 32000, false },  { 97, 44100, false },  { 98, 48000, false }, { 1, 8000, true },
        { 11, 44100, true },   { 100, 8000, true },   { 101, 11025, true }, { 102, 16000, true },
        { 103, 22050, true },  { 104, 32000, true },  { 105, 48000, true }, { 42, 8000, false },
    };
    // Type 42 stands for a type not in the table: it falls back to 8000 Hz and is not PCM.
    for (const auto& [type, rate, pcm] : types)
    {
        EXPECT_EQ(audiocodec::rateForAudioType(type), rate) << type;
        EXPECT_EQ(audiocodec::isPcmAudioType(type), pcm) << type;
    }
    for (const int rate : { 8000, 11025, 16000, 22050, 32000, 48000 })
        EXPECT_EQ(audiocodec::rateForAudioType(audiocodec::audioTypeForRate(rate)), rate);
    // 44100 Hz belongs to both 97 and 11, and the PCM type is the one chosen. A rate that no type
    // has gives 100, which is PCM at 8000 Hz.
    EXPECT_EQ(audiocodec::audioTypeForRate(44100), 11u);
    EXPECT_EQ(audiocodec::audioTypeForRate(12345), 100u);
}

TEST(AudioDecode, PcmBlockQueuesMonoOnBothChannels)
{
    AudioSamples q;
    AudioBlockDecoder decoder(&q);
    std::vector<uint8_t> pcm(320);
    for (size_t i = 0; i < 160; ++i)
    {
        // i is unsigned, so the difference wraps for i below 80, and the cast brings the negative
        // value back. i = 0 gives -8000, stored as C0 E0, and i = 159 gives 7900.
        const auto v = (int16_t) (i * 100 - 8000);
        pcm[2 * i] = (uint8_t) (v & 0xff);
        pcm[2 * i + 1] = (uint8_t) ((v >> 8) & 0xff);
    }
    decoder.pushAudio(header(100, 1), pcm.data(), (unsigned) pcm.size(), 1);
    ASSERT_EQ(q.waitingBlocks(), 1);
    EXPECT_EQ(q.currentSampleRate(), 8000.0);
    const auto d = drain(q, 200);
    EXPECT_FLOAT_EQ(d.left[0], -8000.0f / 32768.0f);
    EXPECT_FLOAT_EQ(d.left[159], (159 * 100 - 8000) / 32768.0f);
    EXPECT_EQ(d.left, d.right);
    // The block ended at 160; the rest of the region is silence and the queue is empty.
    EXPECT_EQ(d.left[160], 0.0f);
    EXPECT_EQ(d.left[199], 0.0f);
    EXPECT_EQ(q.waitingBlocks(), 0);
    EXPECT_EQ(q.currentSampleRate(), AudioSamples::idleSampleRate);
}

TEST(AudioDecode, AdpcmBlockStartsFromItsHeaderState)
{
    AudioSamples q;
    AudioBlockDecoder decoder(&q);
    // The block header is four bytes, with the predictor high byte first: 01 00 is 256, and the
    // third byte is step index 5. The codes that follow are 3, 12, 8 and 1, which the loop below
    // takes out in that order to decode them independently.
    const std::vector<uint8_t> block = { 0x01, 0x00, 0x05, 0x00, 0x3C, 0x81 };
    decoder.pushAudio(header(6, 1), block.data(), (unsigned) block.size(), 1);
    EXPECT_EQ(q.currentSampleRate(), 16000.0);
    const auto d = drain(q, 4);
    audiocodec::AdpcmState s { 256, 5 };
    for (int i = 0; i < 4; ++i)
    {
        const int code = i % 2 == 0 ? block[4 + (size_t) i / 2] >> 4 : block[4 + (size_t) i / 2] & 15;
        EXPECT_FLOAT_EQ(d.left[(size_t) i], audiocodec::decodeAdpcmSample(code, s) / 32768.0f) << i;
    }
    // Too short for the block header: nothing is queued.
    decoder.pushAudio(header(6, 1), block.data(), 3, 1);
    EXPECT_EQ(q.waitingBlocks(), 0);
}

TEST(AudioDecode, BothChannelsPairChannelOneLeftWithChannelTwoRight)
{
    AudioSamples q;
    AudioBlockDecoder decoder(&q);
    // The two differ in sign, not in loudness: 10 00 starts at 4096, or 0.125, and F0 00 at -4096,
    // or -0.125. Their codes move by the smallest steps, so the sign of the first sample tells
    // which block landed on which side.
    const std::vector<uint8_t> loud = { 0x10, 0x00, 0x00, 0x00, 0x11, 0x11 };
    const std::vector<uint8_t> quiet = { 0xF0, 0x00, 0x00, 0x00, 0x99, 0x99 };
    // In listening mode 4 a channel-1 block is held back until its right half comes, so nothing is
    // queued yet.
    decoder.pushAudio(header(6, 1), loud.data(), (unsigned) loud.size(), 4);
    EXPECT_EQ(q.waitingBlocks(), 0);
    decoder.pushAudio(header(6, 3), loud.data(), (unsigned) loud.size(), 4);   // not a side of the pair
    EXPECT_EQ(q.waitingBlocks(), 0);
    // Channel 34 is taken as the right side, like channel 2, and completes the pair.
    decoder.pushAudio(header(6, 34), quiet.data(), (unsigned) quiet.size(), 4);
    ASSERT_EQ(q.waitingBlocks(), 1);
    auto d = drain(q, 4);
    EXPECT_GT(d.left[0], 0.1f);
    EXPECT_LT(d.right[0], -0.1f);

    // Two channel-1 blocks in a row: the second one's samples stand in the left half.
    decoder.pushAudio(header(6, 1), loud.data(), (unsigned) loud.size(), 4);
    decoder.pushAudio(header(6, 1), quiet.data(), (unsigned) quiet.size(), 4);
    decoder.pushAudio(header(6, 2), loud.data(), (unsigned) loud.size(), 4);
    ASSERT_EQ(q.waitingBlocks(), 1);
    d = drain(q, 4);
    EXPECT_LT(d.left[0], -0.1f);
    EXPECT_GT(d.right[0], 0.1f);
}

TEST(AudioDecode, QueueRunsBlocksBackToBackAndSilenceWhenDry)
{
    AudioSamples q;
    float* none[2] = { nullptr, nullptr };
    q.getNextAudioBlock(none, 2, 0, 10);   // null channels are skipped
    auto empty = drain(q, 8);
    EXPECT_TRUE(std::all_of(empty.left.begin(), empty.left.end(), [](float v) { return v == 0.0f; }));

    for (float level : { 0.25f, 0.5f })
    {
        // The right channel is the negated left, so swapped sides would show.
        auto b = std::make_unique<QueuedAudioBlock>();
        b->samples[0].assign(6, level);
        b->samples[1].assign(6, -level);
        q.addBlock(std::move(b));
    }
    // Ten frames take all six of the first block and four of the second. The two left over open
    // the next read, which is why rest turns silent at index 2.
    const auto d = drain(q, 10);
    EXPECT_EQ(d.left[5], 0.25f);
    EXPECT_EQ(d.left[6], 0.5f);
    EXPECT_EQ(d.right[9], -0.5f);
    const auto rest = drain(q, 4);
    EXPECT_EQ(rest.left[1], 0.5f);
    EXPECT_EQ(rest.left[2], 0.0f);
}

TEST(AudioDecode, WavFiles)
{
    testsupport::TempDir dir;
    auto write = [&](const char* name, const std::string& image) {
        const auto path = dir / name;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(path, std::ios::binary) << image;
        return juce::File(path.string());
    };
    std::string stereo16;
    for (int i = 0; i < 100; ++i)
    {
        // 16384 / 32768 is 0.5. Each frame takes 4 bytes, so the 100 frames make 400. The cast to
        // uint16_t keeps the negative value's 16-bit pattern.
        writeLe(stereo16, (uint32_t) (uint16_t) 16384, 2);
        writeLe(stereo16, (uint32_t) (uint16_t) -16384, 2);
    }
    // 8-bit WAV samples are unsigned around 128, so 192 is (192 - 128) / 128 = 0.5.
    std::string mono8(50, (char) 192);

    struct Case
    {
        const char* name;
        std::string image;
        bool ok;
        double rate;
        int frames;
        float left, right;
    };
    const std::string good = wavImage(2, 44100, 16, stereo16);
    // Cutting 40 bytes removes 10 of the 100 frames, so 90 are left. The id of the data chunk
    // starts at byte 36, so putting LIST there leaves an image without samples.
    const std::vector<Case> cases = {
        { "stereo.wav", good, true, 44100, 100, 0.5f, -0.5f },
        { "eightbit.wav", wavImage(1, 8000, 8, mono8), true, 8000, 50, 0.5f, 0.5f },
        // A data chunk shorter than it says plays what is there.
        { "cut.wav", good.substr(0, good.size() - 40), true, 44100, 90, 0.5f, -0.5f },
        { "notriff.wav", "RIFX" + good.substr(4), false, 8000, 0, 0, 0 },
        { "nodata.wav", good.substr(0, 36) + "LIST" + good.substr(40), false, 8000, 0, 0, 0 },
        { "nochannels.wav", wavImage(0, 8000, 16, stereo16), false, 8000, 0, 0, 0 },
        { "tiny.wav", "RIFF", false, 8000, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        AudioSamples q;
        AudioBlockDecoder decoder(&q);
        EXPECT_EQ(decoder.readWavFile(write(c.name, c.image)), c.ok) << c.name;
        ASSERT_EQ(q.waitingBlocks(), 1) << c.name;   // an empty block for a bad file
        EXPECT_EQ(q.currentSampleRate(), c.rate) << c.name;
        const auto d = drain(q, 200);
        // Counting non-zero samples gives the frames played, because no sample in these images is
        // 0 and the 200 frames drained exceed the longest one.
        const auto played = std::count_if(d.left.begin(), d.left.end(), [](float v) { return v != 0.0f; });
        EXPECT_EQ(played, c.frames) << c.name;
        EXPECT_FLOAT_EQ(d.left[0], c.left) << c.name;
        EXPECT_FLOAT_EQ(d.right[0], c.right) << c.name;
    }
    AudioSamples q;
    AudioBlockDecoder decoder(&q);
    EXPECT_FALSE(decoder.readWavFile(juce::File((dir / "missing.wav").string())));
    EXPECT_EQ(q.waitingBlocks(), 1);
}

// A sound file that is no regular file is refused at once: a named pipe held the reader until
// another program opened it, a link to /dev/zero was read until memory ran out. Of a file
// whose data chunk claims gigabytes only the header and the frames that are played are read.
TEST(AudioDecode, WavFilesThatAreNoRegularFileAreRefusedAndHugeOnesReadInPart)
{
    testsupport::TempDir dir("wavkinds");
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wav");
    {
        // 16-bit stereo claiming 4 GiB of samples, 512 MiB of them there (sparse).
        std::ofstream huge(dir / "huge.wav", std::ios::binary);
        // The first 40 bytes end just before the data size, which is then written by hand as
        // 0xFFFFFFF0, a whole number of 4-byte frames.
        huge << wavImage(2, 48000, 16, "").substr(0, 40);
        std::string size;
        writeLe(size, 0xFFFFFFF0u, 4);
        huge << size;
        // Seeking past the end and writing one byte leaves a hole that reads as zeros, so the file
        // takes hardly any disk space.
        huge.seekp((std::streamoff) 512 << 20);
        huge.put(0);
    }
    const struct
    {
        const char* name;
        bool played;
        juce::int64 frames;
    } cases[] = {
        { "pipe.wav", false, 0 },
        { "zero.wav", false, 0 },
        { "huge.wav", true, AudioBlockDecoder::maxWavFrames },
    };
    for (const auto& c : cases)
    {
        // The queue and the decoder are declared before the future, so they outlive the reading
        // thread that refers to them.
        AudioSamples q;
        AudioBlockDecoder decoder(&q);
        auto read = std::async(std::launch::async, [&] { return decoder.readWavFile(juce::File((dir / c.name).string())); });
        // A future from std::async waits in its destructor, so a reader stuck on the pipe would
        // hang the whole test. Opening the pipe's writing end lets the reader's open return, and
        // closing it gives end of file.
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            ::close(::open((dir / "pipe.wav").c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << c.name << ": the reader is still waiting";
            read.wait();
            continue;
        }
        EXPECT_EQ(read.get(), c.played) << c.name;
        EXPECT_EQ(q.waitingBlocks(), 1) << c.name;
        // A refused file still queues one block, but with no frames in it.
        EXPECT_EQ(q.waitingFrames(), c.frames) << c.name;
    }
}

// With no audio device draining it, what waits to be played stops growing at its limit.
TEST(AudioDecode, TheAudioWaitingToBePlayedIsBounded)
{
    AudioSamples q;
    const int blockFrames = 1 << 20;
    // 40 blocks of 1048576 frames offer about 41.9 million, and what goes beyond the limit is not
    // kept.
    for (int i = 0; i < 40; ++i)
    {
        auto block = std::make_unique<QueuedAudioBlock>();
        block->samples[0].assign((size_t) blockFrames, 0.25f);
        block->samples[1].assign((size_t) blockFrames, 0.25f);
        q.addBlock(std::move(block));
    }
    EXPECT_EQ(q.waitingFrames(), AudioSamples::maxWaitingFrames);
    // Once some has been played, new blocks are taken again.
    drain(q, blockFrames);
    // The drain took exactly one block's worth of frames, so a block of the same length brings the
    // count back to the limit.
    auto block = std::make_unique<QueuedAudioBlock>();
    block->samples[0].assign((size_t) blockFrames, 0.5f);
    block->samples[1].assign((size_t) blockFrames, 0.5f);
    q.addBlock(std::move(block));
    EXPECT_EQ(q.waitingFrames(), AudioSamples::maxWaitingFrames);
}

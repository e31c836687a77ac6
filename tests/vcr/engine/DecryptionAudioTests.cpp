/*
 * Checks frame decryption and the wave-out audio player. The decryption cases load or set a key
 * shared by the whole process, encipher test data with OpenSSL's Blowfish, and compare what
 * DecryptFrame or the replay engine gives back; each holds a KeyReset so the key does not leak
 * into later cases. The audio cases that play hand packets to an MMAudio that owns a fake device.
 * That device logs what it receives and reports a buffer done only when told to, so the player's
 * ring can be followed step by step.
 */
#include "FrameDecryption.h"
#include "MMAudio.h"
#include "Replay.h"
#include "TestSupport.h"
#include "VcrFixtures.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <fstream>

using namespace vcrfixtures;

namespace
{
// Enciphers the way DecryptFrame expects to undo it. The initialisation vector comes from the
// header's time, milliseconds and camera number, so these must be set before the call. The cipher
// runs in a feedback mode without padding, so the result is as long as the input and can replace
// it in place.
Bytes encipher(const kavro::PictureHeader& header, const uint8_t key[16], const Bytes& plain)
{
    uint8_t iv[8];
    MakeFrameIv(iv, header);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(plain.size() + 16);
    int n = 0, f = 0;
    // Picks the cipher only. The key length has to be set before a key is given, so key and vector
    // follow in a second call that keeps this cipher.
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_bf_cfb64(), nullptr, nullptr, nullptr), 1);
    EVP_CIPHER_CTX_set_key_length(ctx, 16);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), (int) plain.size());
    EVP_EncryptFinal_ex(ctx, out.data() + n, &f);
    EVP_CIPHER_CTX_free(ctx);
    out.resize((size_t) (n + f));
    return out;
}

// Puts the shared key back to zeros when a case ends, also when a failed ASSERT leaves it early.
struct KeyReset
{
    ~KeyReset()
    {
        const uint8_t zero[16] = {};
        SetDecryptionKey(zero);
    }
};

void writeText(const std::filesystem::path& p, const std::string& s)
{
    std::ofstream(p, std::ios::binary) << s;
}

TEST(FrameDecryption, KeyFileDefaultAndZeroKey)
{
    KeyReset reset;
    testsupport::TempDir dir("vcrkey");
    uint8_t key[16];

    writeText(dir / "key.txt", "00112233445566778899aabbccddeeFF\n");
    LoadDecryptionKey((dir / "key.txt").string(), false);
    GetDecryptionKey(key);
    // The file holds 32 hex digits in either case, and the line end after them does no harm. Byte
    // 1 is 0x11 and byte 15 is 15 * 0x11 = 0xFF.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(key[i], (uint8_t) (i * 0x11)) << i;

    // No key file: zeros, or the default key when asked for it.
    LoadDecryptionKey((dir / "missing.txt").string(), false);
    // The key loaded above is gone: a missing file clears it instead of leaving the earlier one in
    // force.
    EXPECT_TRUE(DecryptionKeyIsZero());
    SetDefaultDecryptionKey("ABCDEFGHIJKLMNOP");
    LoadDecryptionKey((dir / "missing.txt").string(), true);
    GetDecryptionKey(key);
    EXPECT_EQ(std::memcmp(key, "ABCDEFGHIJKLMNOP", 16), 0);

    // Digits that stop parsing leave the earlier (default) bytes in place.
    writeText(dir / "short.txt", "0102zz");
    LoadDecryptionKey((dir / "short.txt").string(), true);
    GetDecryptionKey(key);
    // "01" and "02" replace the first two bytes and "zz" ends the parsing, so byte 2 is still the
    // third letter of the default key.
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(key[1], 2);
    EXPECT_EQ(key[2], 'C');
}

TEST(FrameDecryption, InitialisationVectorAndRoundTrip)
{
    KeyReset reset;
    // Blowfish comes with OpenSSL's legacy provider, which the install script's libssl brings.
    std::string why;
    ASSERT_TRUE(DecryptionAvailable(&why)) << why;
    kavro::PictureHeader a = kavro::makeClearedHeader();
    a.time = 0x01020304;
    a.milliseconds = 2999;
    a.cameraNumber = 3;
    kavro::PictureHeader b = a;
    b.cameraNumber = 4;
    uint8_t ia[8], ib[8];
    MakeFrameIv(ia, a);
    MakeFrameIv(ib, b);
    // Time with the high byte first, then the camera number 3 and a 0, then the milliseconds
    // within the second: 2999 leaves 999, which is 0x03E7.
    const uint8_t expected[8] = { 1, 2, 3, 4, 3, 0, 0x03, 0xE7 };
    EXPECT_EQ(std::memcmp(ia, expected, 8), 0);
    // The headers differ only in the camera number, so two cameras recording at the same moment
    // get different vectors.
    EXPECT_NE(std::memcmp(ia, ib, 8), 0);

    const uint8_t key[16] = { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6 };
    Bytes plain(1000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = (uint8_t) (i * 7);
    a.pictureSize = (uint32_t) plain.size();
    Bytes data = encipher(a, key, plain);
    ASSERT_NE(data, plain);

    // Zero key: handed on unchanged.
    Bytes copy = data;
    // Runs on a copy, because the enciphered data is needed again once the key is set.
    EXPECT_EQ(DecryptFrame(a, copy.data(), (int) copy.size(), nullptr), (int) copy.size());
    EXPECT_EQ(copy, data);

    SetDecryptionKey(key);
    // Deciphers in place and returns the length.
    EXPECT_EQ(DecryptFrame(a, data.data(), (int) data.size(), nullptr), (int) plain.size());
    EXPECT_EQ(data, plain);
    // Over the 1 MiB work buffer: nothing deciphered.
    kavro::PictureHeader big = a;
    // The size in the header decides, not the length passed in: 100 bytes would fit easily, but
    // the header claims 2 MiB. The call returns the 100 bytes as they were.
    big.pictureSize = 2 * 1024 * 1024;
    Bytes untouched(100, 0x55);
    EXPECT_EQ(DecryptFrame(big, untouched.data(), 100, nullptr), 100);
    EXPECT_EQ(untouched, Bytes(100, 0x55));
}

TEST(FrameDecryption, EnginePlaysEncipheredFramesDeciphered)
{
    KeyReset reset;
    std::string why;
    ASSERT_TRUE(DecryptionAvailable(&why)) << why;
    testsupport::TempDir dir("vcrenc");
    const uint8_t key[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    Frame f;
    f.time = 1700000000;
    auto rec = toRecord(f);
    kavro::PictureHeader h;
    ASSERT_TRUE(kavro::readPictureHeader({ rec.bytes.data(), rec.bytes.size() }, h, false));
    // The picture starts after the 168-byte header and the comment text. Only this part is
    // enciphered; the engine must still be able to read the header to derive the vector.
    const Bytes plain(rec.bytes.begin() + 168 + h.textLength, rec.bytes.end());
    const Bytes enciphered = encipher(h, key, plain);
    std::memcpy(rec.bytes.data() + 168 + h.textLength, enciphered.data(), enciphered.size());
    replayfixtures::putLe32(rec.bytes, 40, 0x01000000);
    const auto files = replayfixtures::writePartition(dir / "enc", { rec });

    RecordingDecoder recorder;
    TReplay replay(nullptr, false);
    // Passed by reference, since a copy inside the engine would collect the calls and leave this
    // recorder empty.
    replay.SetDecodeFunction(std::ref(recorder));
    replay.SelectCamera(1);
    ASSERT_EQ(replay.LoadParFile(files[0].string()), 1);
    // Set after loading and before the goto, so the key is in force when the picture is delivered.
    SetDecryptionKey(key);
    ASSERT_EQ(replay.GotoFile((int) f.time), 0);
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 1; }, 5000));
    const Bytes got = recorder.calls()[0].bytes;
    ASSERT_GE(got.size(), 168u);
    // A sequence header may have been put in front of the key picture: the picture follows it.
    const Bytes tail(got.end() - (long) plain.size(), got.end());
    EXPECT_EQ(tail, plain);
}

// A device that queues buffers and reports them done only when told, as the audio thread would.
struct FakeDevice : WaveOutDevice
{
    struct Log
    {
        int opens = 0, closes = 0, resets = 0, writes = 0;
        std::vector<int> rates;
        std::vector<std::vector<int16_t>> buffers;
    };
    // Belongs to the case, so it can still be read after the player has destroyed the device.
    Log* log;
    std::vector<WaveHeader*> queued;
    Callback callback = nullptr;
    uintptr_t instance = 0;
    bool failOpen = false;

    explicit FakeDevice(Log* l) : log(l) {}
    int open(const WaveFormat& f, Callback cb, uintptr_t inst) override
    {
        log->opens++;
        log->rates.push_back((int) f.samplesPerSecond);
        callback = cb;
        instance = inst;
        // Any result but 0 means the open failed. The attempt is logged either way, which lets a
        // case count retries.
        return failOpen ? 2 : 0;
    }
    void close() override { log->closes++; }
    // Hands back the queued buffers as done, oldest first, as a real wave-out reset does.
    void reset() override
    {
        log->resets++;
        while (!queued.empty())
            finishOne();
    }
    int prepare(WaveHeader& h) override
    {
        h.flags |= waveHeaderPrepared;
        return 0;
    }
    int write(WaveHeader& h) override
    {
        log->writes++;
        const auto* s = reinterpret_cast<const int16_t*>(h.data);
        // Copies the samples, since the player may fill the same slot again later. The length is
        // in bytes, two per sample.
        log->buffers.emplace_back(s, s + h.bufferLength / 2);
        h.flags |= 0x10;
        queued.push_back(&h);
        return 0;
    }
    int unprepare(WaveHeader& h) override
    {
        // The 0x10 flag is set by write and cleared by finishOne. While it is set the buffer still
        // belongs to the device and cannot be unprepared.
        if (h.flags & 0x10)
            return waveErrStillPlaying;
        h.flags &= ~waveHeaderPrepared;
        return 0;
    }
    // Completes the oldest buffer; at least one must be queued. The flag is cleared before the
    // callback, so the player already finds the buffer released when it is told.
    void finishOne()
    {
        WaveHeader* h = queued.front();
        queued.erase(queued.begin());
        h->flags &= ~0x10u;
        callback(this, waveMessageDone, instance, 0, 0);
    }
};

Bytes audioHeader(int type)
{
    Bytes r(28, 0);
    replayfixtures::putLe32(r, 0, 0x00ABCDEF);
    replayfixtures::putLe32(r, 4, (uint32_t) type);
    return r;
}

TEST(WaveOutAudio, RateTableAndPcmTypes)
{
    const std::pair<int, int> rates[] = { { 5, 8000 },    { 16, 11025 }, { 6, 16000 },  { 17, 22050 }, { 96, 32000 },
                                          { 97, 44100 },  { 98, 48000 }, { 100, 8000 }, { 101, 11025 }, { 102, 16000 },
                                          { 103, 22050 }, { 104, 32000 }, { 11, 44100 }, { 105, 48000 }, { 1, 8000 },
                                          { 2, 8000 },    { 0, 8000 },   { 999, 8000 } };
    for (auto [type, rate] : rates)
        EXPECT_EQ(MMAudio::RateForType(type), rate) << type;
    for (int t : { 1, 11, 100, 103, 105 })
        EXPECT_TRUE(MMAudio::IsPcmType(t)) << t;
    // 99 and 106 lie just outside the PCM types 100 to 105.
    for (int t : { 0, 2, 5, 99, 106 })
        EXPECT_FALSE(MMAudio::IsPcmType(t)) << t;
}

TEST(WaveOutAudio, AdpcmBlocksDecodeFromTheirOwnHeader)
{
    FakeDevice::Log log;
    MMAudio player(std::make_unique<FakeDevice>(&log));
    const Bytes header = audioHeader(5);
    // Predictor 0x0100, index 0, one byte of codes 7 and 0.
    const uint8_t block[5] = { 0x01, 0x00, 0, 0, 0x70 };
    // The high four bits of the code byte come first, so 0x70 is code 7 and then code 0, giving
    // two samples.
    player.PlayPacket(header.data(), block, 5);
    ASSERT_EQ(log.buffers.size(), 1u);
    ASSERT_EQ(log.buffers[0].size(), 2u);
    // Code 7 at step 7: diff = 0 + 7 + 3 + 1 = 11; index -> 8. Code 0 at step 16: diff 2.
    EXPECT_EQ(log.buffers[0][0], 256 + 11);
    EXPECT_EQ(log.buffers[0][1], 256 + 11 + 2);
    // The next block starts from its own predictor again.
    const uint8_t second[5] = { 0xFF, 0xF0, 0, 0, 0x80 };
    player.PlayPacket(header.data(), second, 5);
    // 0xFFF0 is -16 as a signed 16-bit value. Code 8 is a minus sign with no magnitude, and at
    // step 7 the rounded-down eighth is 0, so the predictor comes out unchanged.
    EXPECT_EQ(log.buffers[1][0], -16);

    // Saturation and the index range.
    player.predictor = 32700;
    player.stepIndex = 88;
    EXPECT_EQ(player.DecodeAdpcm(7), 32767);
    EXPECT_EQ(player.stepIndex, 88);
    player.predictor = -32700;
    EXPECT_EQ(player.DecodeAdpcm(15), -32768);
    // Code 0 lowers the index by one, so at 0 it has to be held at the bottom end.
    player.stepIndex = 0;
    player.DecodeAdpcm(0);
    EXPECT_EQ(player.stepIndex, 0);
}

TEST(WaveOutAudio, LongPacketsAreCutAndRateChangesReopen)
{
    FakeDevice::Log log;
    MMAudio player(std::make_unique<FakeDevice>(&log));
    // The player opens the device at 16000 when it is constructed, so packets of type 102, with
    // the same rate, need no second open.
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.rates[0], 16000);
    const Bytes pcm16k = audioHeader(102);
    Bytes samples(10000, 0x11);
    player.PlayPacket(pcm16k.data(), samples.data(), (int) samples.size());
    player.PlayPacket(pcm16k.data(), samples.data(), 100);
    EXPECT_EQ(log.opens, 1);
    // One buffer per packet: the long one is cut at 8192 bytes and its other 1808 are dropped, not
    // queued as another buffer.
    ASSERT_EQ(log.buffers.size(), 2u);
    EXPECT_EQ(log.buffers[0].size(), 4096u);   // 8192 bytes
    const Bytes pcm44 = audioHeader(11);
    player.PlayPacket(pcm44.data(), samples.data(), 100);
    EXPECT_EQ(log.opens, 2);
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(log.rates.back(), 44100);
    EXPECT_EQ(player.currentRate(), 44100);
    EXPECT_EQ(log.buffers.size(), 3u);
}

TEST(WaveOutAudio, FinishedBuffersAreRecycledAndQueuedOnesNeverOverwritten)
{
    FakeDevice::Log log;
    auto device = std::make_unique<FakeDevice>(&log);
    // Kept to drive the device after the player has taken ownership; usable only while the player
    // exists.
    FakeDevice* raw = device.get();
    MMAudio player(std::move(device));
    const Bytes pcm = audioHeader(102);
    Bytes samples(64, 0);
    for (int i = 0; i < mmAudioSlots; ++i)
        player.PlayPacket(pcm.data(), samples.data(), 64);
    EXPECT_EQ(log.writes, mmAudioSlots);
    // The write position has gone round the ring and is back at the first slot.
    EXPECT_EQ(player.writeIndex(), 0);
    // The ring is full and nothing has played: the next packet is dropped.
    player.PlayPacket(pcm.data(), samples.data(), 64);
    EXPECT_EQ(log.writes, mmAudioSlots);
    EXPECT_EQ(player.droppedPackets, 1);
    // Two buffers finish: both slots come back on the next packet.
    raw->finishOne();
    raw->finishOne();
    // The callback only counts finished buffers. Their slots are taken back inside the next
    // PlayPacket, which moves the recycle position to 2 and the count to 0.
    EXPECT_EQ(player.doneCount(), 2);
    player.PlayPacket(pcm.data(), samples.data(), 64);
    EXPECT_EQ(log.writes, mmAudioSlots + 1);
    EXPECT_EQ(player.recycleIndex(), 2);
    EXPECT_EQ(player.doneCount(), 0);
}

TEST(WaveOutAudio, WithoutADevicePacketsAreDroppedAndEachRateChangeRetries)
{
    FakeDevice::Log log;
    auto device = std::make_unique<FakeDevice>(&log);
    // Set before the device is handed over, because the player's constructor already tries to open
    // it.
    device->failOpen = true;
    MMAudio player(std::move(device));
    EXPECT_FALSE(player.deviceOpen());
    const Bytes a = audioHeader(102), b = audioHeader(100);
    Bytes samples(64, 0);
    player.PlayPacket(a.data(), samples.data(), 64);
    // Still the constructor's attempt: type 102 asks for the same 16000, so the packet is dropped
    // without a retry. Type 100 below changes the rate to 8000 and causes the second attempt.
    EXPECT_EQ(log.opens, 1);
    player.PlayPacket(b.data(), samples.data(), 64);
    EXPECT_EQ(log.opens, 2);
    EXPECT_EQ(log.writes, 0);
    EXPECT_EQ(player.droppedPackets, 2);
    // A player may also be made with no device at all, and then takes packets without playing
    // them.
    MMAudio none(nullptr);
    none.PlayPacket(a.data(), samples.data(), 64);
    EXPECT_FALSE(none.deviceOpen());
}
}

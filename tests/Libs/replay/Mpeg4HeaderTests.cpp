#include "Mpeg4Header.h"
#include "PartitionFile.h"
#include "ReplayFixtures.h"
#include <gtest/gtest.h>

using namespace replayfixtures;

namespace
{
// Reads bits most significant first.
struct BitReader
{
    const uint8_t* p;
    size_t bit = 0;
    uint32_t get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = (v << 1) | ((p[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    }
};

Bytes mpeg4Record(int camera, int frameType, uint16_t width, uint16_t height, const Bytes& data,
                  const Bytes& trailer = {})
{
    PictureSpec s;
    s.camera = camera;
    s.frameType = frameType;
    s.width = width;
    s.height = height;
    s.comment = "Version: 00.03\r\n";
    return pictureRecord(s, data, trailer);
}

bool startsWithSequenceHeader(const Bytes& data)
{
    return data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB0;
}
}

TEST(Mpeg4Header, VolHeaderFields)
{
    uint8_t out[mp4MaxHeaderBytes];
    const int n = mp4_build_vol_header(out, 704, 576);
    ASSERT_EQ(n, 28);
    BitReader r { out };
    EXPECT_EQ(r.get(32), 0x1B0u);
    EXPECT_EQ(r.get(8), 3u);
    EXPECT_EQ(r.get(32), 0x1B5u);
    EXPECT_EQ(r.get(1), 0u);
    EXPECT_EQ(r.get(4), 1u);
    EXPECT_EQ(r.get(3), 0x3u);   // alignment: a 0 bit, then 1 bits
    EXPECT_EQ(r.get(32), 0x101u);
    EXPECT_EQ(r.get(32), 0x120u);
    EXPECT_EQ(r.get(1), 0u);
    EXPECT_EQ(r.get(8), 1u);
    EXPECT_EQ(r.get(1), 0u);
    EXPECT_EQ(r.get(4), 1u);
    EXPECT_EQ(r.get(1), 0u);
    EXPECT_EQ(r.get(2), 0u);
    EXPECT_EQ(r.get(1), 1u);
    EXPECT_EQ(r.get(16), 1000u);
    EXPECT_EQ(r.get(1), 1u);
    EXPECT_EQ(r.get(1), 0u);
    EXPECT_EQ(r.get(1), 1u);
    EXPECT_EQ(r.get(13), 704u);
    EXPECT_EQ(r.get(1), 1u);
    EXPECT_EQ(r.get(13), 576u);
    EXPECT_EQ(r.get(1), 1u);
    EXPECT_EQ(r.get(9), 0b010001100u);   // interlaced .. scalability
    EXPECT_EQ(r.get(6), 0u);              // the word is completed with zeros
}

TEST(Mpeg4Header, BitWriterCrossesWordsAndHandsOnFullStaging)
{
    struct Sink
    {
        Bytes bytes;
        int calls = 0;
    } sink;
    Mp4BitWriter w;
    w.context = &sink;
    w.sink = [](void* c, const uint8_t* d, int n) {
        auto* s = static_cast<Sink*>(c);
        s->bytes.insert(s->bytes.end(), d, d + n);
        ++s->calls;
        return n;
    };
    putBits(w, 0x5, 3);
    putBits(w, 0xABCDEF12, 32);   // crosses into the next word
    EXPECT_EQ(w.freeBits, 29);
    for (int i = 0; i < 16; ++i)   // fills the 64-byte staging buffer
        putBits(w, 0xFFFFFFFF, 32);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(mp4OutputBuffer(w), 8);
    ASSERT_EQ(sink.bytes.size(), 72u);
    EXPECT_EQ(sink.bytes[0], 0xB5);   // 101 then the top bits of 0xAB...
    EXPECT_EQ(sink.bytes[1], 0x79);
}

// A key picture recorded without sequence headers decodes only after the inserted header,
// and then to the same pixels as with the encoder's own headers.
TEST(Mpeg4Header, InsertedHeaderMakesFramesDecodable)
{
    Bytes extradata;
    const auto frames = encodeVideo(AV_CODEC_ID_MPEG4, 176, 144, 8, true, &extradata);
    ASSERT_FALSE(extradata.empty());
    ASSERT_TRUE(frames[0].key);
    ASSERT_FALSE(startsWithSequenceHeader(frames[0].data));

    std::vector<Bytes> plain;
    for (const auto& f : frames)
        plain.push_back(f.data);
    const auto reference = decodeVideo(AV_CODEC_ID_MPEG4, plain, &extradata);
    ASSERT_EQ(reference.frames, 8);
    EXPECT_EQ(decodeVideo(AV_CODEC_ID_MPEG4, plain).frames, 0);

    Mp4CameraStates states;
    states.seek();
    std::vector<Bytes> fixed;
    for (const auto& f : frames)
    {
        Bytes record = mpeg4Record(2, f.key ? 5 : 4, 176, 144, f.data);
        const size_t length = record.size();
        record.resize(length + replayFrameSlack);
        const int inserted = mp4_insert_vol_header(states, record.data(), length, record.size());
        ASSERT_GE(inserted, 0);
        EXPECT_EQ(inserted > 0, &f == &frames[0]) << "only the first key picture needs a header";
        record.resize(length + (size_t) inserted);
        EXPECT_EQ(le32(record, 20), f.data.size() + (size_t) inserted);
        fixed.emplace_back(record.begin() + 168 + (long) le32(record, 16), record.end());
    }
    const auto decoded = decodeVideo(AV_CODEC_ID_MPEG4, fixed);
    ASSERT_EQ(decoded.frames, 8);
    EXPECT_EQ(decoded.width, 176);
    EXPECT_EQ(decoded.height, 144);
    EXPECT_EQ(decoded.luma, reference.luma);
}

TEST(Mpeg4Header, InsertionDecisions)
{
    const Bytes vop = { 0, 0, 1, 0xB6, 0x10, 0x20, 0x30 };
    const Bytes withHeader = { 0, 0, 1, 0xB0, 3, 0, 0, 1, 0xB6 };
    auto run = [](Mp4CameraStates& st, Bytes record) {
        const size_t n = record.size();
        record.resize(n + 64, 0xAB);
        return mp4_insert_vol_header(st, record.data(), n, record.size());
    };
    Mp4CameraStates st;
    st.seek();
    // After a seek a dependent picture waits for a key picture.
    EXPECT_EQ(run(st, mpeg4Record(1, 4, 320, 240, vop)), -1);
    EXPECT_EQ(run(st, mpeg4Record(1, 2, 320, 240, vop)), -1);
    EXPECT_EQ(run(st, mpeg4Record(1, 8, 320, 240, vop)), -1);
    // A key picture with its own header passes unchanged and ends the wait.
    EXPECT_EQ(run(st, mpeg4Record(1, 3, 320, 240, withHeader)), 0);
    EXPECT_FALSE(st.camera[0].waiting);
    EXPECT_EQ(run(st, mpeg4Record(1, 4, 320, 240, vop)), 0);
    // Width never cached for camera 1: the next header-less key picture gets one; then not again.
    EXPECT_EQ(run(st, mpeg4Record(1, 5, 320, 240, vop)), 28);
    EXPECT_EQ(run(st, mpeg4Record(1, 5, 320, 240, vop)), 0);
    // A width change inserts again; a seek inserts again even with the width unchanged.
    EXPECT_EQ(run(st, mpeg4Record(1, 3, 640, 240, vop)), 28);
    st.seek();
    EXPECT_EQ(run(st, mpeg4Record(1, 5, 640, 240, vop)), 28);
    // Other frame types clear the wait; cameras are independent.
    EXPECT_EQ(run(st, mpeg4Record(2, 7, 320, 240, vop)), 0);
    EXPECT_FALSE(st.camera[1].waiting);
    EXPECT_TRUE(st.camera[2].waiting);
    // Not a current picture record.
    Bytes old = mpeg4Record(1, 5, 320, 240, vop);
    putLe32(old, 0, 0xDECADE10);
    EXPECT_EQ(run(st, old), -1);
    EXPECT_EQ(mp4_insert_vol_header(st, old.data(), 100, 200), -1);
}

TEST(Mpeg4Header, InsertionMovesTrailerAndRespectsCapacity)
{
    const Bytes vop = { 0, 0, 1, 0xB6, 0x10 };
    const Bytes trailer = { 'T', 'R', 'A', 'I', 'L' };
    Mp4CameraStates st;
    st.seek();
    Bytes record = mpeg4Record(3, 5, 100, 80, vop, trailer);
    const size_t n = record.size();
    record.resize(n + 28);
    ASSERT_EQ(mp4_insert_vol_header(st, record.data(), n, record.size()), 28);
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), record.end() - 5));
    EXPECT_TRUE(startsWithSequenceHeader(Bytes(record.begin() + 168 + 16, record.end())));

    // No room behind the record: passed on unchanged, the camera keeps waiting.
    Mp4CameraStates full;
    full.seek();
    Bytes tight = mpeg4Record(3, 5, 100, 80, vop);
    const Bytes before = tight;
    EXPECT_EQ(mp4_insert_vol_header(full, tight.data(), tight.size(), tight.size() + 27), 0);
    EXPECT_EQ(Bytes(tight.begin(), tight.begin() + (long) before.size()), before);
    EXPECT_TRUE(full.camera[2].waiting);

    // Lengths that run past the record never move bytes from outside it.
    Bytes lying = mpeg4Record(3, 5, 100, 80, vop);
    putLe32(lying, 16, 5000);
    EXPECT_EQ(mp4_insert_vol_header(full, lying.data(), lying.size(), lying.size() + 64), 0);
}

TEST(Mpeg4Header, FrameKindScan)
{
    struct Case
    {
        Bytes data;
        int kind;
    };
    const Case cases[] = {
        { { 0, 0, 1, 0xB6, 0x40, 0, 0 }, 4 },
        { { 0, 0, 1, 0xB6, 0x3F, 0, 0 }, 5 },
        { { 0, 0, 1, 0xB0, 3, 0, 0 }, 3 },
        { { 0, 0, 1, 0xB0, 0 }, -1 },                        // needs p + 5 below the length
        { { 0, 0, 1, 0x20, 0, 0, 0, 1, 0xB6, 0x80, 0 }, 4 },
        { { 0, 0, 2, 0xB6, 0, 0, 0 }, -1 },
        { { 0, 0, 1, 0x20, 0, 0, 0, 0 }, -1 },
        { {}, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mpeg4FrameKind(c.data.data(), (int) c.data.size()), c.kind);
    EXPECT_EQ(mpeg4FrameKind(nullptr, 10), -1);
    const auto encoded = encodeVideo(AV_CODEC_ID_MPEG4, 64, 48, 2);
    EXPECT_EQ(mpeg4FrameKind(encoded[0].data.data(), (int) encoded[0].data.size()), 3);
    EXPECT_EQ(mpeg4FrameKind(encoded[1].data.data(), (int) encoded[1].data.size()), 4);
}

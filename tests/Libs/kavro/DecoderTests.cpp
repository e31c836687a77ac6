/*
 * Feeds encoded pictures one packet at a time to a codec object that holds a decoder for each of
 * four codecs, and checks the frames it returns. Each test calls initCodecs, then openDecoders,
 * and picks a decoder by its stream index. The decode count is the shared evidence: it rises only
 * when a picture comes out, so skipped or broken input must leave it alone. The last test looks at
 * pixels and finds each letter of the built-in notice pictures.
 */
#include "KavroTestSupport.h"
#include <ChannelPictureBuiltin.h>
#include <TimedDecoder.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace kavrotest;

namespace
{
struct Decoded
{
    AVFrame* frame = nullptr;
};

AVFrame* decode (CodecObject& codec, const Bytes& bytes, int stream, int skip = 0)
{
    // The packet only borrows the caller's bytes. With no buffer reference set, av_packet_free
    // releases the packet alone, so the const data is neither changed nor freed. The tests read
    // the returned frame and never free it.
    AVPacket* packet = av_packet_alloc();
    packet->data = const_cast<uint8_t*> (bytes.data());
    packet->size = (int) bytes.size();
    AVFrame* f = codec.DecodeTimedVideo (packet, stream, 0, skip);
    av_packet_free (&packet);
    return f;
}

// The stream is given as a member function, not as a number, because the index has to be asked of
// an object that has run initCodecs.
struct ClipCase
{
    const char* name;
    int codecId;
    int pixelFormat;
    int expectedFormat;
    int (CodecObject::*stream)() const;
};

class DecoderClip : public ::testing::TestWithParam<ClipCase>
{
};
}

TEST (TimedDecoder, InitOpensAllFourDecodersWithoutMessages)
{
    LogCapture log;
    CodecObject codec;
    EXPECT_EQ (codec.addStream (AV_CODEC_ID_H264), -1) << "no container before initCodecs";
    EXPECT_EQ (codec.initCodecs(), 1);
    EXPECT_TRUE (codec.openDecoders());
    // The indexes follow a fixed order, and the close test below relies on JPEG being 1.
    EXPECT_EQ (codec.getStreamMpeg4(), 0);
    EXPECT_EQ (codec.getStreamJpeg(), 1);
    EXPECT_EQ (codec.getStreamH264(), 2);
    EXPECT_EQ (codec.getStreamHevc(), 3);
    EXPECT_FALSE (log.contains ("Init Codec"));
    // Even with a container present, a codec id of none gets no stream.
    EXPECT_EQ (codec.addStream (AV_CODEC_ID_NONE), -1);
}

TEST_P (DecoderClip, EveryPictureOfAnEncodedClipDecodesToItsSize)
{
    const auto& c = GetParam();
    // Six pictures of 96x64 go in as six separate packets, so a decoder that holds one back shows
    // up as a lower count.
    const auto clip = encodeClip (c.codecId, 96, 64, 6, c.pixelFormat);
    ASSERT_EQ (clip.size(), 6u);

    CodecObject codec;
    codec.initCodecs();
    codec.openDecoders();
    // Calls the getter named by the test case on this codec object.
    const int stream = (codec.*c.stream)();
    int decoded = 0;
    for (const auto& picture : clip)
        if (AVFrame* f = decode (codec, picture, stream))
        {
            EXPECT_EQ (f->width, 96);
            EXPECT_EQ (f->height, 64);
            EXPECT_EQ (f->format, c.expectedFormat);
            ++decoded;
        }
    // Low-delay decoders hand every picture back at once.
    EXPECT_EQ (decoded, 6);
    EXPECT_EQ (codec.getDecodeCount(), 6);
}

INSTANTIATE_TEST_SUITE_P (Codecs, DecoderClip,
    ::testing::Values (
        ClipCase { "Jpeg420", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P, &CodecObject::getStreamJpeg },
        ClipCase { "Jpeg422", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ422P, &CodecObject::getStreamJpeg },
        ClipCase { "Mpeg4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, &CodecObject::getStreamMpeg4 },
        ClipCase { "H264", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, &CodecObject::getStreamH264 },
        ClipCase { "Hevc", AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, &CodecObject::getStreamHevc }),
    [] (const auto& info) { return std::string (info.param.name); });

// The H.264 pictures after the first may refer to earlier ones, so they decode only if the JPEG
// calls in between leave that decoder's state alone. Each frame is checked before the next decode
// call, so the test does not depend on how long a returned frame stays valid.
TEST (TimedDecoder, OneObjectDecodesInterleavedCodecs)
{
    const auto jpeg = encodeClip (AV_CODEC_ID_MJPEG, 64, 48, 3, AV_PIX_FMT_YUVJ420P);
    const auto h264 = encodeClip (AV_CODEC_ID_H264, 128, 96, 3);
    CodecObject codec;
    codec.initCodecs();
    codec.openDecoders();
    for (int i = 0; i < 3; ++i)
    {
        AVFrame* a = decode (codec, jpeg[(size_t) i], codec.getStreamJpeg());
        ASSERT_NE (a, nullptr);
        EXPECT_EQ (a->width, 64);
        AVFrame* b = decode (codec, h264[(size_t) i], codec.getStreamH264());
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->width, 128);
    }
    EXPECT_EQ (codec.getDecodeCount(), 6);
}

TEST (TimedDecoder, SkipNeverReachesTheDecoder)
{
    const auto clip = encodeClip (AV_CODEC_ID_H264, 64, 48, 4);
    CodecObject codec;
    codec.initCodecs();
    codec.openDecoders();
    // The first picture is the key picture the later ones build on, so it must be decoded before
    // the skip is tried.
    ASSERT_NE (decode (codec, clip[0], codec.getStreamH264()), nullptr);
    EXPECT_EQ (decode (codec, clip[1], codec.getStreamH264(), 1), nullptr);
    EXPECT_EQ (codec.getDecodeCount(), 1);
    // The next key-free picture still comes out: the skipped one was never seen.
    EXPECT_NE (decode (codec, clip[2], codec.getStreamH264()), nullptr);
    EXPECT_EQ (codec.getDecodeCount(), 2);
}

TEST (TimedDecoder, BadInputReturnsNothingAndKeepsWorking)
{
    LogCapture log;
    const auto clip = encodeClip (AV_CODEC_ID_MJPEG, 64, 48, 1, AV_PIX_FMT_YUVJ420P);
    CodecObject codec;
    codec.initCodecs();
    codec.openDecoders();

    Bytes garbage (300);
    // A fixed pattern that wraps at 256, so element 7 is 259 - 256 = 3. Every run sees the same
    // bytes.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = (uint8_t) (i * 37);
    EXPECT_EQ (decode (codec, garbage, codec.getStreamJpeg()), nullptr);
    // The first 40 bytes hold the start of a real JPEG but not a whole picture.
    Bytes truncated (clip[0].begin(), clip[0].begin() + 40);
    EXPECT_EQ (decode (codec, truncated, codec.getStreamJpeg()), nullptr);
    // Stream indexes below and above the valid range, and then a null packet, must all return null
    // without touching a decoder.
    EXPECT_EQ (decode (codec, clip[0], -1), nullptr);
    EXPECT_EQ (decode (codec, clip[0], 99), nullptr);
    EXPECT_EQ (codec.DecodeTimedVideo (nullptr, codec.getStreamJpeg(), 0, 0), nullptr);
    EXPECT_EQ (codec.getDecodeCount(), 0);
    EXPECT_TRUE (log.contains ("DecodeTimedVideo not ready"));

    // The same object, not a new one, must decode a good picture after all the failures.
    EXPECT_NE (decode (codec, clip[0], codec.getStreamJpeg()), nullptr);
    EXPECT_EQ (codec.getDecodeCount(), 1);
}

TEST (TimedDecoder, CloseThenDestroyAndReinit)
{
    const auto clip = encodeClip (AV_CODEC_ID_MJPEG, 32, 32, 1, AV_PIX_FMT_YUVJ420P);
    // Held by pointer so that the destructor can be run as a step of its own, after an explicit
    // close.
    auto codec = std::make_unique<CodecObject>();
    codec->initCodecs();
    codec->openDecoders();
    EXPECT_EQ (codec->close(), 0);
    EXPECT_EQ (decode (*codec, clip[0], 1), nullptr) << "closed decoders decode nothing";
    // Initialising again after a close must give working streams and decoders in the same object.
    codec->initCodecs();
    codec->openDecoders();
    EXPECT_NE (decode (*codec, clip[0], codec->getStreamJpeg()), nullptr);
    codec->close();
    codec.reset();   // the sanitizer build catches a second free here
}

TEST (TimedDecoder, GreyJpegComesOutAsGrey)
{
    CodecObject codec;
    codec.initCodecs();
    codec.openDecoders();
    // Grey has to stay a single plane and not be widened to 4:2:0 by the decoder.
    AVFrame* f = decode (codec, greyJpeg (40, 30), codec.getStreamJpeg());
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (f->format, AV_PIX_FMT_GRAY8);
}

// The notice a failed connection shows is drawn from a table of letter shapes: a letter missing
// from it came out as a gap ("CONNECTION REFU ED"). Each letter of every notice leaves light
// strokes in its cell of the decoded picture (cells of 8-pixel dots, 48 pixels apart, centred
// on the line from y 320), and a space none.
TEST (TimedDecoder, EveryNoticeShowsEachOfItsLetters)
{
    CodecObject codec;
    codec.initCodecs();
    codec.openDecoders();
    for (const auto notice : { ConnectionNotice::timedOut, ConnectionNotice::refused, ConnectionNotice::loginFailed, ConnectionNotice::failed,
                               ConnectionNotice::certificateRefused })
    {
        // The text sets both the number of cells and what each must hold, so a new wording needs
        // no change here.
        const std::string text = connectionNoticeText (notice);
        SCOPED_TRACE (text);
        AVFrame* f = decode (codec, connectionBuiltinPicture (notice), codec.getStreamJpeg());
        ASSERT_NE (f, nullptr);
        ASSERT_EQ (f->width, 1280);
        // Eighteen characters take 18 * 48 = 864 pixels, so the first cell starts at (1280 - 864)
        // / 2 = 208.
        const int left = (1280 - (int) text.size() * 48) / 2;
        for (size_t i = 0; i < text.size(); ++i)
        {
            int light = 0;
            // A letter covers 5 by 7 dots of 8 pixels, which is 40 by 56. The remaining 8 pixels
            // of the 48-pixel step are the gap and are not counted. Rows are found through
            // linesize, which may be larger than the width.
            for (int y = 320; y < 320 + 56; ++y)
                for (int x = left + (int) i * 48; x < left + (int) i * 48 + 40; ++x)
                    light += f->data[0][(size_t) y * (size_t) f->linesize[0] + (size_t) x] > 150 ? 1 : 0;
            // A letter needs more than 8 * 8 * 6 = 384 light pixels, the area of six full dots, so
            // stray JPEG noise cannot pass for one. A space must have none at all.
            if (text[i] == ' ')
                EXPECT_EQ (light, 0) << "the space at " << i;
            else
                EXPECT_GT (light, 8 * 8 * 6) << "'" << text[i] << "' at " << i << " is missing";
        }
    }
}

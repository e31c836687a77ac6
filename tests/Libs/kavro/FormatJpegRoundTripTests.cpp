// A headerless picture (entropy data only) gets its JPEG header from buildJpegHeader and must
// decode with FFmpeg's MJPEG decoder exactly like the complete picture it was cut from.
#include "JpegHeader.h"
#include "PictureHeader.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <vector>

using namespace kavro;

namespace
{
using Bytes = std::vector<uint8_t>;

// At q = 24 both generated DC entries are 8, the DC step FFmpeg's encoder always uses, so an
// encoder given the q = 24 tables quantises exactly as the built header says.
constexpr int roundTripQ = 24;

struct Frame
{
    int width = 0, height = 0, format = -1;
    std::vector<uint8_t> planes;
};

Bytes encodeMjpeg(int width, int height, AVPixelFormat format)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr)
        return {};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = format;
    ctx->time_base = { 1, 25 };
    ctx->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    ctx->global_quality = FF_QP2LAMBDA * 8;   // qscale 8: the matrices are used as given
    auto* luma = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
    auto* chroma = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
    for (size_t k = 0; k < 64; ++k)
    {
        luma[zigzagToNatural[k]] = luminanceTable(roundTripQ)[k];
        chroma[zigzagToNatural[k]] = chrominanceTable(roundTripQ)[k];
    }
    ctx->intra_matrix = luma;
    ctx->chroma_intra_matrix = chroma;
    av_opt_set(ctx->priv_data, "huffman", "default", 0);
    Bytes out;
    if (avcodec_open2(ctx, codec, nullptr) == 0)
    {
        AVFrame* frame = av_frame_alloc();
        frame->format = format;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        frame->quality = FF_QP2LAMBDA * 8;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = (uint8_t) ((x * 3 + y * 5 + ((x / 7) ^ (y / 5)) * 13) & 0xFF);
        const int chromaHeight = format == AV_PIX_FMT_YUVJ420P ? height / 2 : height;
        for (int y = 0; y < chromaHeight; ++y)
            for (int x = 0; x < width / 2; ++x)
            {
                frame->data[1][y * frame->linesize[1] + x] = (uint8_t) (64 + (x * 2) % 128);
                frame->data[2][y * frame->linesize[2] + x] = (uint8_t) (200 - (y * 3) % 150);
            }
        AVPacket* packet = av_packet_alloc();
        if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0
            && avcodec_receive_packet(ctx, packet) == 0)
            out.assign(packet->data, packet->data + packet->size);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    // Not every FFmpeg release frees the chroma matrix with the context; freeing it here and
    // clearing the pointer is right for all of them.
    av_freep(&ctx->chroma_intra_matrix);
    avcodec_free_context(&ctx);
    return out;
}

Frame decodeMjpeg(const Bytes& jpeg)
{
    Frame result;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if (avcodec_open2(ctx, codec, nullptr) == 0)
    {
        AVPacket* packet = av_packet_alloc();
        Bytes padded = jpeg;
        padded.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = (int) jpeg.size();
        AVFrame* frame = av_frame_alloc();
        if (avcodec_send_packet(ctx, packet) == 0 && avcodec_receive_frame(ctx, frame) == 0)
        {
            result.width = frame->width;
            result.height = frame->height;
            result.format = frame->format;
            const int size = av_image_get_buffer_size((AVPixelFormat) frame->format, frame->width, frame->height, 1);
            result.planes.resize((size_t) size);
            av_image_copy_to_buffer(result.planes.data(), size, frame->data, frame->linesize,
                                    (AVPixelFormat) frame->format, frame->width, frame->height, 1);
        }
        av_frame_free(&frame);
        packet->data = nullptr;
        packet->size = 0;
        av_packet_free(&packet);
    }
    avcodec_free_context(&ctx);
    return result;
}
}

TEST(FormatJpegRoundTrip, BuiltHeaderPlusEntropyDataDecodesLikeTheOriginal)
{
    struct Case { int width, height; AVPixelFormat pixelFormat; int expectedFormat; };
    // FFmpeg writes 4:2:2 as 2x2 luma with 1x2 chroma, not the devices' 2x1, so only 4:2:0
    // entropy data fits a built header; the second case is a field picture (other density).
    const Case cases[] = { { 352, 288, AV_PIX_FMT_YUVJ420P, 1 }, { 704, 288, AV_PIX_FMT_YUVJ420P, 1 } };
    for (const auto& c : cases)
    {
        Bytes original = encodeMjpeg(c.width, c.height, c.pixelFormat);
        ASSERT_FALSE(original.empty()) << "FFmpeg's MJPEG encoder is not available";

        PictureHeader header;
        Bytes scanned = original;
        const int entropyAt = parseImageComment(scanned.data(), header, scanned.size(), nullptr);
        ASSERT_GT(entropyAt, 0);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        EXPECT_EQ(header.format, c.expectedFormat);
        EXPECT_EQ(header.qFactor, roundTripQ);
        ASSERT_EQ((size_t) entropyAt + header.pictureSize + 2, original.size());

        // What a device sends in mode 1: the picture header and the entropy data only.
        Bytes rebuilt(jpegHeaderCapacity);
        rebuilt.resize((size_t) buildJpegHeader(rebuilt.data(), header));
        ASSERT_EQ(rebuilt.size(), (size_t) jpegHeaderLength);
        rebuilt.insert(rebuilt.end(), original.begin() + entropyAt, original.begin() + entropyAt + header.pictureSize);
        rebuilt.push_back(0xFF);
        rebuilt.push_back(0xD9);

        const Frame expected = decodeMjpeg(original);
        const Frame decoded = decodeMjpeg(rebuilt);
        ASSERT_EQ(expected.width, c.width);
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.format, expected.format);
        EXPECT_TRUE(decoded.planes == expected.planes) << c.width << "x" << c.height;
    }
}

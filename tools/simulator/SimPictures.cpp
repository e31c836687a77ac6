/*
 * Draws a moving test pattern, encodes it with FFmpeg and wraps the result in the device's two
 * stream formats. PictureEncoder owns the codec state of one stream and renders each picture just
 * before encoding it; encodeClip runs one encoder over a whole loop. binaryPicturePacket and
 * mimePicturePart take a finished picture and build header, comment block and framing around it,
 * sharing makeHeader so that both describe a picture alike.
 */
#include "SimPictures.h"

#include "PictureHeader.h"
#include "StreamFraming.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace sim
{
namespace
{
// Goes into the part headers and the stream's content type alike; a reader could not find the
// parts if the two differed.
constexpr const char* boundaryId = "0123456789";
// Only reported in the picture header; the quality really used is the one encode() sets on the
// frame.
constexpr int jpegQuality = 50;

// The picture depends only on size, camera and index, so equal arguments draw equal pictures.
// Expects a writable planar 4:2:0 frame.
void renderTestPattern(AVFrame* f, int camera, int64_t index)
{
    const int w = f->width, h = f->height;
    const int barX = (int) ((index * 6) % w);
    const int squareSize = std::max(8, h / 6);
    const int travelX = std::max(1, w - squareSize), travelY = std::max(1, h - squareSize);
    // The position runs over twice the free distance and the second half is folded back, so the
    // square bounces. At 320x240 the square is 40 wide and travelX is 280; index 60 gives sx 300
    // and so squareX 260.
    const int sx = (int) ((index * 5) % (2 * travelX));
    const int sy = (int) ((index * 3) % (2 * travelY));
    const int squareX = sx < travelX ? sx : 2 * travelX - sx;
    const int squareY = sy < travelY ? sy : 2 * travelY - sy;

    for (int y = 0; y < h; ++y)
    {
        uint8_t* row = f->data[0] + (size_t) y * (size_t) f->linesize[0];
        for (int x = 0; x < w; ++x)
        {
            // The gradient stays below 200, darker than the bar and the camera blocks. Later marks
            // overwrite earlier ones: the square covers the bar, and the blocks cover both.
            int luma = 40 + (x * 120) / w + (y * 40) / h;
            if (x >= barX && x < barX + 12)
                luma = 235;
            if (x >= squareX && x < squareX + squareSize && y >= squareY && y < squareY + squareSize)
                luma = 20;
            // One small block per camera number along the top, so cameras differ at a glance.
            if (y >= 4 && y < 12 && x >= 4 && x < 4 + camera * 12 && (x - 4) % 12 < 8)
                luma = 230;
            row[x] = (uint8_t) std::min(255, luma);
        }
    }
    // One flat colour per camera, taken from a circle around neutral 128; the radius of 70 keeps
    // both values between 58 and 198.
    const double angle = camera * 1.3;
    const auto u = (uint8_t) (128 + 70 * std::cos(angle));
    const auto v = (uint8_t) (128 + 70 * std::sin(angle));
    // The chroma planes have half the rows and columns, rounded up for odd sizes. Rows are found
    // by linesize, which can be larger than the visible width.
    for (int y = 0; y < (h + 1) / 2; ++y)
    {
        std::memset(f->data[1] + (size_t) y * (size_t) f->linesize[1], u, (size_t) (w + 1) / 2);
        std::memset(f->data[2] + (size_t) y * (size_t) f->linesize[2], v, (size_t) (w + 1) / 2);
    }
}

// picture must already be encoded, since its size and key flag go into the header.
kavro::PictureHeader makeHeader(const PictureInfo& info, Codec codec, const EncodedPicture& picture, size_t textLength)
{
    auto h = kavro::makeClearedHeader();
    h.magic = kavro::pictureHeaderMagic;
    h.mode = 0;
    h.cameraNumber = info.camera;
    h.format = codec == Codec::jpeg ? 1 : (picture.key ? 7 : 8);
    h.textLength = (uint32_t) textLength;
    h.pictureSize = (uint32_t) picture.data.size();
    h.qFactor = codec == Codec::jpeg ? jpegQuality : -1;
    h.status = kavro::statusNotFisheye;
    h.time = info.time;
    h.milliseconds = info.milliseconds;
    kavro::setHeaderText(h.title, info.title);
    h.width = (uint16_t) info.width;
    h.height = (uint16_t) info.height;
    h.aspectWord1 = 0x0100;
    h.aspectWord2 = 0x0100;
    kavro::setHeaderText(h.locale, "UK");
    h.utcOffset = info.utcOffsetMinutes;
    return h;
}

std::string headerAndText(const PictureInfo& info, Codec codec, const EncodedPicture& picture, bool bigEndian)
{
    // The comment block does not depend on textLength, so it can be built first.
    const auto probe = makeHeader(info, codec, picture, 0);
    const std::string comment = kavro::buildCommentBlock(probe, info.commentLines);
    // Made again now that the length of the comment block is known; readers need it to find where
    // the picture starts.
    const auto header = makeHeader(info, codec, picture, comment.size());
    const auto bytes = kavro::writePictureHeader(header, bigEndian);
    std::string out(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out += comment;
    return out;
}
}

// On failure context stays null and errorText holds the reason, so ok() must be checked after
// construction.
PictureEncoder::PictureEncoder(Codec codecKind, int width, int height, int fps) : kind(codecKind)
{
    const AVCodec* codec = avcodec_find_encoder(kind == Codec::jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_H264);
    if (codec == nullptr)
    {
        errorText = kind == Codec::jpeg ? "no JPEG encoder" : "no H.264 encoder";
        return;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    // One tick is one picture, which lets encode() use the picture count as the timestamp. The
    // lower limit of 1 avoids a zero denominator.
    c->time_base = AVRational { 1, std::max(1, fps) };
    c->framerate = AVRational { std::max(1, fps), 1 };
    if (kind == Codec::jpeg)
    {
        c->pix_fmt = AV_PIX_FMT_YUVJ420P;
        // Makes the encoder follow the quality set on each frame instead of a bit rate.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->color_range = AVCOL_RANGE_JPEG;
    }
    else
    {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // A key picture every two seconds, 50 pictures at 25 fps. encodeClip rounds to the same
        // length, so change both together.
        c->gop_size = std::max(1, fps * 2);
        // Without B-frames, and with the zero-latency tuning below, each picture comes out as soon
        // as it is sent; encode() counts on this.
        c->max_b_frames = 0;
        c->bit_rate = 400000;
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    }
    if (avcodec_open2(c, codec, nullptr) < 0)
    {
        errorText = "cannot open the encoder";
        avcodec_free_context(&c);
        return;
    }
    context = c;
    frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    packet = av_packet_alloc();
}

PictureEncoder::~PictureEncoder()
{
    // The FFmpeg free functions accept null pointers, so an encoder that failed to open is
    // destroyed the same way.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

bool PictureEncoder::encode(int camera, int64_t frameIndex, EncodedPicture& out, int64_t patternIndex)
{
    // The encoder may still hold a reference to the last frame's buffer; this gives the frame its
    // own copy before it is drawn over.
    if (context == nullptr || av_frame_make_writable(frame) < 0)
        return false;
    renderTestPattern(frame, camera, patternIndex < 0 ? frameIndex : patternIndex);
    // Timestamps follow frameIndex even when the pattern is drawn at another index, so a repeated
    // pattern does not send time backwards.
    frame->pts = frameIndex;
    if (kind == Codec::jpeg)
        frame->quality = FF_QP2LAMBDA * 4;
    if (avcodec_send_frame(context, frame) < 0)
        return false;
    out.data.clear();
    out.key = false;
    // Collects all the output ready for this picture; the loop ends when the encoder wants more
    // input.
    while (avcodec_receive_packet(context, packet) == 0)
    {
        out.data.insert(out.data.end(), packet->data, packet->data + packet->size);
        out.key = out.key || (packet->flags & AV_PKT_FLAG_KEY) != 0;
        av_packet_unref(packet);
    }
    if (kind == Codec::jpeg)
        out.key = true;
    return ! out.data.empty();
}

std::vector<EncodedPicture> encodeClip(Codec codec, int width, int height, int fps, int seconds, std::string& error)
{
    PictureEncoder encoder(codec, width, height, fps);
    if (! encoder.ok())
    {
        error = encoder.error();
        return {};
    }
    const int rate = std::max(1, fps);
    const int group = codec == Codec::h264 ? rate * 2 : 1;
    const int wanted = std::max(1, seconds) * rate;
    // Rounded up to whole groups: 3 seconds of H.264 at 25 fps want 75 pictures and get 100, while
    // JPEG, with groups of one, stays at 75.
    const int frames = (wanted + group - 1) / group * group;
    std::vector<EncodedPicture> clip;
    clip.reserve((size_t) frames);
    for (int f = 0; f < frames; ++f)
    {
        EncodedPicture picture;
        if (! encoder.encode(1, f, picture))
        {
            error = "cannot encode picture " + std::to_string(f) + " of the clip";
            return {};
        }
        clip.push_back(std::move(picture));
    }
    // frames is at least 1, so front() exists here. A loop starting on any other picture could not
    // be decoded from its beginning.
    if (! clip.front().key)
    {
        error = "the clip does not start with a key picture";
        return {};
    }
    return clip;
}

std::string binaryPicturePacket(const PictureInfo& info, Codec codec, const EncodedPicture& picture)
{
    std::string payload = headerAndText(info, codec, picture, true);
    payload.append(reinterpret_cast<const char*>(picture.data.data()), picture.data.size());
    const int type = codec == Codec::jpeg ? 0 : (picture.key ? 10 : 11);
    // The length covers picture header, comment block and picture, so the payload is built first.
    // The packet counts cameras from 0.
    const auto head = kavro::makeBinaryPacketHeader(type, info.camera - 1, (uint32_t) payload.size());
    return std::string(reinterpret_cast<const char*>(head.data()), head.size()) + payload;
}

std::string mimePicturePart(const PictureInfo& info, Codec codec, const EncodedPicture& picture)
{
    std::string payload;
    if (codec == Codec::jpeg)
    {
        // A JPEG part carries no picture header; this one only supplies the values for the comment
        // block, so its text length can stay 0.
        const auto probe = makeHeader(info, codec, picture, 0);
        payload = kavro::insertCommentSegment(picture.data, kavro::buildCommentBlock(probe, info.commentLines));
    }
    else
    {
        // Server-push parts are not byte-swapped by readers, so the header goes in host order.
        payload = headerAndText(info, codec, picture, false);
        payload.append(reinterpret_cast<const char*>(picture.data.data()), picture.data.size());
    }
    // The stated length is the payload's alone; the line break added after it is not counted.
    std::string part = kavro::makeMimePartHeader(codec == Codec::jpeg ? "image/jpeg" : "image/zuh264", payload.size(), boundaryId);
    part += payload;
    part += "\r\n";
    return part;
}

std::string mimeStreamContentType()
{
    return std::string("multipart/x-mixed-replace;boundary=0plm(") + boundaryId + ":Server-Push:Boundary-String)1qaz";
}
}

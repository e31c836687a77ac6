/*
 * Test inputs made in memory: log capture, video clips encoded by FFmpeg, JPEGs from libjpeg, and
 * hand-laid picture and audio headers. Every builder returns its bytes by value, so the C library
 * buffers are released before it returns. The pictures are computed from position, frame index and
 * a fixed noise seed, so the source pixels are the same on each run. Both header variants go
 * through makePicture, which differs between them only in the byte order of the numbers.
 */
#include "KavroTestSupport.h"
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace kavrotest
{
LogCapture::LogCapture()
{
    // Remembered before the swap so the destructor can put it back. Captures that overlap must end
    // in reverse order, or a dead logger would become current again.
    previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (this);
}

LogCapture::~LogCapture()
{
    juce::Logger::setCurrentLogger (previous);
}

void LogCapture::logMessage (const juce::String& message)
{
    // Log lines may come from other threads while a test is reading. They are stored here and not
    // passed on to the previous logger.
    std::lock_guard<std::mutex> guard (lock);
    collected.push_back (message.toStdString());
}

std::vector<std::string> LogCapture::lines() const
{
    // The copy is made under the lock, so the caller can walk it while logging goes on.
    std::lock_guard<std::mutex> guard (lock);
    return collected;
}

// Counts lines, not occurrences: a line holding the fragment twice adds one, and an empty fragment
// matches every line. It locks for itself instead of calling another locking method, as std::mutex
// is not recursive.
int LogCapture::count (const std::string& fragment) const
{
    std::lock_guard<std::mutex> guard (lock);
    int n = 0;
    for (const auto& l : collected)
        if (l.find (fragment) != std::string::npos)
            ++n;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    collected.clear();
}

namespace
{
// Linear congruential step modulo 2^32 on the caller's state. The top byte is returned, giving 0
// to 255, because the low bits of such a generator repeat quickly.
juce::uint32 nextNoise (juce::uint32& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}
}

std::vector<Bytes> encodeClip (int codecId, int width, int height, int frames, int pixelFormat, int gop,
                               ClipPattern pattern)
{
    const AVCodec* encoder = avcodec_find_encoder ((AVCodecID) codecId);
    if (encoder == nullptr)
        throw std::runtime_error ("no encoder");
    AVCodecContext* ctx = avcodec_alloc_context3 (encoder);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = { 1, 25 };
    ctx->framerate = { 25, 1 };
    ctx->gop_size = gop;
    // Without B-frames the packets come out in the order the pictures went in.
    ctx->max_b_frames = 0;
    // A negative format picks the encoder's first, or YUV 4:2:0 if the encoder lists none.
    ctx->pix_fmt = pixelFormat >= 0 ? (AVPixelFormat) pixelFormat
                   : (encoder->pix_fmts != nullptr ? encoder->pix_fmts[0] : AV_PIX_FMT_YUV420P);
    if (codecId == AV_CODEC_ID_MJPEG)
    {
        // FFmpeg's MJPEG encoder works with full-range YUV; the relaxed compliance level lets it
        // open with formats it would otherwise refuse.
        ctx->color_range = AVCOL_RANGE_JPEG;
        ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    }
    if (codecId == AV_CODEC_ID_H264)
    {
        // Private options only take effect if set before avcodec_open2.
        av_opt_set (ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set (ctx->priv_data, "tune", "zerolatency", 0);
    }
    if (codecId == AV_CODEC_ID_HEVC)
    {
        av_opt_set (ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set (ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set (ctx->priv_data, "x265-params", "log-level=none", 0);
    }
    if (avcodec_open2 (ctx, encoder, nullptr) < 0)
    {
        // The context is the only thing allocated so far, so freeing it is enough before throwing.
        avcodec_free_context (&ctx);
        throw std::runtime_error ("encoder does not open");
    }

    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = width;
    frame->height = height;
    // Needs format, width and height set first, as they decide the plane sizes and linesize.
    av_frame_get_buffer (frame, 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<Bytes> out;

    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get (ctx->pix_fmt);
    auto drain = [&]
    {
        // Ends both when the encoder wants more input and when it is fully flushed. The bytes are
        // copied out before the unref drops the packet's buffer.
        while (avcodec_receive_packet (ctx, packet) == 0)
        {
            out.emplace_back (packet->data, packet->data + packet->size);
            av_packet_unref (packet);
        }
    };
    // The textured pattern pans a noise texture twice the picture's size.
    const int texW = width * 2, texH = height * 2;
    std::vector<uint8_t> texture;
    juce::uint32 noise = 12345;
    if (pattern == ClipPattern::texturedMotion)
    {
        // Tiles of 16 x 16 alternate between 70 and 150, with noise of 0 to 63 on top. The
        // brightest texel is 213, and the 0 to 3 added per picture brings it to 216, so a byte
        // never wraps.
        texture.resize ((size_t) texW * (size_t) texH);
        for (int y = 0; y < texH; ++y)
            for (int x = 0; x < texW; ++x)
                texture[(size_t) y * (size_t) texW + (size_t) x]
                    = (uint8_t) (((x / 16 + y / 16) % 2 ? 150 : 70) + (int) nextNoise (noise) / 4);
    }

    for (int i = 0; i < frames; ++i)
    {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame its own copy before the pixels are overwritten.
        av_frame_make_writable (frame);
        if (pattern == ClipPattern::texturedMotion)
        {
            // The offsets stay below width and height, so a window of the picture's size always
            // fits inside the doubled texture. With width 320, picture 107 starts at column 321 %
            // 320 = 1.
            const int ox = (i * 3) % width, oy = i % height;
            for (int y = 0; y < height; ++y)
            {
                // Rows are stepped by texW in the texture but by linesize in the frame, which may
                // be padded beyond the width.
                const uint8_t* row = texture.data() + (size_t) (y + oy) * (size_t) texW + (size_t) ox;
                uint8_t* out = frame->data[0] + y * frame->linesize[0];
                for (int x = 0; x < width; ++x)
                    out[x] = (uint8_t) (row[x] + (int) (nextNoise (noise) & 3));
            }
        }
        else
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = (uint8_t) (((x + i * 4) / 8 % 2) ? 200 : 40 + y);
        // Grey formats have a single component and no chroma planes to fill. For the others the
        // plane size rounds up: a width of 5 at half resolution gives 3 columns.
        if (desc->nb_components > 1)
        {
            const int cw = AV_CEIL_RSHIFT (width, desc->log2_chroma_w);
            const int ch = AV_CEIL_RSHIFT (height, desc->log2_chroma_h);
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < ch; ++y)
                    std::memset (frame->data[p] + y * frame->linesize[p], p == 1 ? 90 : 170, (size_t) cw);
        }
        // Counts in time_base units of 1/25 s, and must increase from picture to picture.
        frame->pts = i;
        avcodec_send_frame (ctx, frame);
        drain();
    }
    // A null frame starts the flush, so the drain after it collects pictures the encoder was still
    // holding back.
    avcodec_send_frame (ctx, nullptr);
    drain();

    av_packet_free (&packet);
    av_frame_free (&frame);
    avcodec_free_context (&ctx);
    return out;
}

Bytes greyJpeg (int width, int height)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    // The standard error manager ends the process on a fatal libjpeg error, so no failure is
    // returned to the caller.
    cinfo.err = jpeg_std_error (&jerr);
    jpeg_create_compress (&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    // libjpeg allocates the buffer and may replace it as it grows; mem and memSize are only final
    // after jpeg_finish_compress.
    jpeg_mem_dest (&cinfo, &mem, &memSize);
    cinfo.image_width = (JDIMENSION) width;
    cinfo.image_height = (JDIMENSION) height;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults (&cinfo);
    jpeg_set_quality (&cinfo, 80, TRUE);
    jpeg_start_compress (&cinfo, TRUE);
    std::vector<uint8_t> row ((size_t) width);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // A ramp from 0 at the left to 255 at the right. max keeps a picture one pixel wide from
        // dividing by zero.
        for (int x = 0; x < width; ++x)
            row[(size_t) x] = (uint8_t) (x * 255 / std::max (1, width - 1));
        JSAMPROW r = row.data();
        jpeg_write_scanlines (&cinfo, &r, 1);
    }
    jpeg_finish_compress (&cinfo);
    Bytes out (mem, mem + memSize);
    jpeg_destroy_compress (&cinfo);
    // jpeg_destroy_compress leaves the output buffer to the caller, so it is freed here once
    // copied.
    free (mem);
    return out;
}

Bytes jpegQuality50 (int width, int height)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error (&jerr);
    jpeg_create_compress (&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest (&cinfo, &mem, &memSize);
    cinfo.image_width = (JDIMENSION) width;
    cinfo.image_height = (JDIMENSION) height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so that must be set before; for RGB input it selects YCbCr with halved
    // chroma.
    jpeg_set_defaults (&cinfo);
    jpeg_set_quality (&cinfo, 50, TRUE);
    // Optimising would write Huffman tables fitted to this picture in place of the standard ones.
    cinfo.optimize_coding = FALSE;
    cinfo.write_JFIF_header = TRUE;
    jpeg_start_compress (&cinfo, TRUE);
    std::vector<uint8_t> row ((size_t) width * 3);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        for (int x = 0; x < width; ++x)
        {
            // Red climbs by 2 per column and wraps after 128 columns, green follows the row and
            // wraps after 256.
            row[(size_t) x * 3] = (uint8_t) (x * 2);
            row[(size_t) x * 3 + 1] = (uint8_t) cinfo.next_scanline;
            row[(size_t) x * 3 + 2] = 128;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines (&cinfo, &r, 1);
    }
    jpeg_finish_compress (&cinfo);
    Bytes out (mem, mem + memSize);
    jpeg_destroy_compress (&cinfo);
    free (mem);
    return out;
}

namespace
{
// Writes one number at a byte offset; the caller ensures that it fits. Big-endian takes the
// highest byte first: 0x1234 as uint16_t shifts by 8 and then 0, giving 12 34. A negative value is
// sign-extended to 64 bits, and the bytes kept are still right: -1 as int32_t gives four FF.
template <typename T>
void put (Bytes& b, size_t offset, T value, bool bigEndian)
{
    uint8_t raw[sizeof (T)];
    std::memcpy (raw, &value, sizeof (T));
    if (bigEndian)
        for (size_t i = 0; i < sizeof (T); ++i)
            b[offset + i] = (uint8_t) ((uint64_t) value >> (8 * (sizeof (T) - 1 - i)));
    else
        std::memcpy (b.data() + offset, raw, sizeof (T));
}

Bytes makePicture (const HeaderFields& f, const std::string& text, const Bytes& picture, bool big)
{
    // Starts zeroed, so header bytes that no field below covers stay 0.
    Bytes b (168, 0);
    put<uint32_t> (b, 0, f.magic, big);
    put<uint32_t> (b, 4, f.mode, big);
    put<int32_t> (b, 8, f.cameraNumber, big);
    put<int32_t> (b, 12, f.format, big);
    put<uint32_t> (b, 16, (uint32_t) text.size(), big);
    // A nonzero pictureSize replaces the real size, which lets a test build a header that
    // disagrees with its payload.
    put<uint32_t> (b, 20, f.pictureSize != 0 ? f.pictureSize : (uint32_t) picture.size(), big);
    put<int32_t> (b, 32, f.qFactor, big);
    put<uint32_t> (b, 40, f.status, big);
    put<uint32_t> (b, 44, f.time, big);
    put<uint32_t> (b, 48, f.milliseconds, big);
    // At most 30 bytes, 56 to 85; a longer title is cut. Title, text and picture are plain bytes
    // and ignore the byte order.
    std::memcpy (b.data() + 56, f.title.data(), std::min<size_t> (30, f.title.size()));
    put<uint16_t> (b, 118, f.formatWord1, big);
    put<uint16_t> (b, 120, f.formatWord2, big);
    put<uint16_t> (b, 122, f.width, big);
    put<uint16_t> (b, 124, f.height, big);
    put<uint16_t> (b, 126, f.aspectWord1, big);
    put<uint16_t> (b, 128, f.aspectWord2, big);
    put<int32_t> (b, 160, f.utcOffsetMinutes, big);
    b.insert (b.end(), text.begin(), text.end());
    b.insert (b.end(), picture.begin(), picture.end());
    return b;
}
}

Bytes binaryPicture (const HeaderFields& f, const std::string& text, const Bytes& picture)
{
    return makePicture (f, text, picture, true);
}

Bytes hostOrderPicture (const HeaderFields& f, const std::string& text, const Bytes& picture)
{
    return makePicture (f, text, picture, false);
}

Bytes jpegWithComment (const Bytes& jpeg, const std::string& comment)
{
    // Takes the first two bytes as the SOI marker, so the input needs at least two.
    Bytes out (jpeg.begin(), jpeg.begin() + 2);
    // The segment length counts its own two bytes and the closing CR LF, but not the FF FE marker.
    // A comment of 5 characters gives 9, written as 00 09. Two bytes hold it, so a comment may
    // have up to 65531 characters.
    const size_t len = comment.size() + 2 + 2;   // the last two comment bytes are not parsed
    out.push_back (0xFF);
    out.push_back (0xFE);
    out.push_back ((uint8_t) (len >> 8));
    out.push_back ((uint8_t) len);
    out.insert (out.end(), comment.begin(), comment.end());
    out.push_back ('\r');
    out.push_back ('\n');
    out.insert (out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes audioBlock (uint32_t magic, uint32_t channel, uint32_t offset, uint32_t count, size_t sampleBytes)
{
    // Room for seven 4-byte words and then the samples, which keep the 0x55 fill. count goes into
    // the header as given and is not checked against sampleBytes.
    Bytes b (28 + sampleBytes, 0x55);
    const uint32_t words[7] = { magic, 1, channel, offset, count, 0, 0 };
    std::memcpy (b.data(), words, sizeof (words));
    return b;
}
}

// x265's encoder, used only to make test clips, keeps a few allocations until exit.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its C name and skips leaks whose stack matches the
    // pattern.
    return "leak:libx265\n";
}

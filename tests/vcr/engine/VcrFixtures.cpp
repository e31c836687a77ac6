/*
 * Turns short frame descriptions into partitions on disk and records what the replay hands back.
 * cameraRun lays out descriptions in time, writeFrames passes each through toRecord and gives the
 * records to the partition writer. Encoded pictures are made on first use and kept in function
 * statics, so tests share them and must treat them as read-only. RecordingDecoder and DebugLines
 * collect under their own mutex, because the engine may call them from another thread while a test
 * looks, usually through waitUntil.
 */
#include "VcrFixtures.h"
#include "DebugPrint.h"
#include "PictureHeader.h"

#include <chrono>
#include <stdexcept>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace vcrfixtures
{
namespace
{
Bytes encodeJpeg(int width, int height)
{
    const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(enc);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = { 1, 25 };
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // With this flag the encoder takes its quantiser from global_quality, which is in lambda
    // units, hence the factor: a fixed scale of 4 for each picture.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 4;
    // Recorders use the standard Huffman tables; the replay rebuilds exactly those.
    av_opt_set(ctx->priv_data, "huffman", "default", 0);
    if (avcodec_open2(ctx, enc, nullptr) < 0)
        throw std::runtime_error("mjpeg encoder");
    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    // A diagonal luma ramp that wraps at 256: x = 10, y = 5 gives 35, x = 100, y = 0 gives 300 and
    // is stored as 44. Rows are addressed through linesize because FFmpeg may pad them beyond the
    // width.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = (uint8_t) ((x * 3 + y) & 0xFF);
    // The chroma planes have half the size in both directions, 32x24 for a 64x48 picture, and are
    // flat: 138 in the first and 148 in the second.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x)
                frame->data[p][y * frame->linesize[p] + x] = (uint8_t) (128 + p * 10);
    frame->pts = 0;
    avcodec_send_frame(ctx, frame);
    // The null frame starts draining, so the receive loop ends once the picture has come out.
    avcodec_send_frame(ctx, nullptr);
    AVPacket* pkt = av_packet_alloc();
    Bytes out;
    while (avcodec_receive_packet(ctx, pkt) == 0)
    {
        // Copied before the unref, which may release the packet's memory.
        out.assign(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}
}

// Takes a complete JPEG of the wanted size, cuts it down to its entropy data and wraps that in a
// picture record. The headers are dropped; what remains of them is the size, the frame type and
// the Q factor in the record's header.
Bytes jpegRecord(int camera, uint32_t time, uint32_t ms, int width, int height, const std::string& comment)
{
    static std::mutex cacheLock;
    static std::vector<std::pair<std::pair<int, int>, Bytes>> cache;
    Bytes jpeg;
    {
        // Held during the encoding too, so two threads asking for the same new size do not both
        // encode it. The bytes are copied out and used without the lock.
        std::lock_guard<std::mutex> l(cacheLock);
        for (auto& [size, bytes] : cache)
            if (size == std::make_pair(width, height))
                jpeg = bytes;
        if (jpeg.empty())
        {
            jpeg = encodeJpeg(width, height);
            cache.push_back({ { width, height }, jpeg });
        }
    }
    kavro::PictureHeader parsed;
    Bytes copy = jpeg;
    // The result is the offset at which the entropy data starts, negative if the scan failed. The
    // scan also fills in the Q factor stored further down.
    const int offset = kavro::parseImageComment(copy.data(), parsed, copy.size(), nullptr);
    if (offset < 0)
        throw std::runtime_error("jpeg scan");
    // Entropy data without the end-of-image marker, which the replay appends itself.
    size_t end = copy.size();
    if (end >= 2 && copy[end - 2] == 0xFF && copy[end - 1] == 0xD9)
        end -= 2;
    const Bytes entropy(copy.begin() + offset, copy.begin() + (long) end);

    replayfixtures::PictureSpec s;
    s.camera = camera;
    s.frameType = 1;
    s.time = time;
    s.milliseconds = ms;
    s.width = (uint16_t) width;
    s.height = (uint16_t) height;
    s.comment = comment;
    Bytes record = replayfixtures::pictureRecord(s, entropy);
    // Written into the finished record, little endian at byte 32, because the spec passed to
    // pictureRecord does not carry the value.
    replayfixtures::putLe32(record, 32, (uint32_t) parsed.qFactor);
    return record;
}

Bytes wholeJpeg(int width, int height)
{
    return encodeJpeg(width, height);
}

const std::vector<replayfixtures::EncodedFrame>& mpeg4Frames()
{
    // Encoded once and kept until exit, so the returned reference stays valid. The 64x48 size has
    // to agree with the one toRecord writes into the picture records, here and for H.264.
    static const auto frames = replayfixtures::encodeVideo(AV_CODEC_ID_MPEG4, 64, 48, 40);
    return frames;
}

const std::vector<replayfixtures::EncodedFrame>& h264Frames()
{
    static const auto frames = replayfixtures::encodeVideo(AV_CODEC_ID_H264, 64, 48, 10);
    return frames;
}

Bytes layoutRecord(int camera, uint32_t time, uint32_t ms, const std::string& text)
{
    return replayfixtures::textRecord(camera, time, ms, text);
}

// Frame counts cameras from 0. The JPEG, audio and layout records carry camera0 + 1 while their
// partition entry keeps camera0; for video, pictureToWrite is given camera0.
replayfixtures::RecordToWrite toRecord(const Frame& f)
{
    switch (f.type)
    {
        case Frame::mpeg4:
        case Frame::h264:
        {
            const bool h264 = f.type == Frame::h264;
            const auto& frames = h264 ? h264Frames() : mpeg4Frames();
            // The index wraps round the encoded sequence: with 40 frames, index 45 picks frame 5.
            // Long runs therefore need no extra encoding.
            const auto& e = frames[(size_t) f.index % frames.size()];
            const AVCodecID codec = h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
            return replayfixtures::pictureToWrite(f.camera0, f.time, f.ms, e.data,
                                                  replayfixtures::frameTypeFor(codec, e.key),
                                                  replayfixtures::recordKindFor(codec, e.key), 64, 48, f.comment);
        }
        case Frame::jpeg: return { jpegRecord(f.camera0 + 1, f.time, f.ms, 64, 48, f.comment), f.time, f.camera0, 0 };
        case Frame::audio:
        {
            Bytes payload(64, 0);
            payload[0] = 0;
            payload[1] = 0;
            payload[2] = 10;
            return { replayfixtures::audioRecord(f.camera0 + 1, f.time, f.ms, {}, payload), f.time, f.camera0, 4 };
        }
        case Frame::layout: return { layoutRecord(f.camera0 + 1, f.time, f.ms, f.text), f.time, f.camera0, 8 };
    }
    return {};
}

// Records go to the writer in the order of the descriptions, without sorting. Only the first file
// is returned, even if the writer made several.
std::filesystem::path writeFrames(const std::filesystem::path& base, const std::vector<Frame>& frames)
{
    std::vector<replayfixtures::RecordToWrite> records;
    for (const auto& f : frames)
        records.push_back(toRecord(f));
    const auto files = replayfixtures::writePartition(base, records);
    if (files.empty())
        throw std::runtime_error("no partition written");
    return files.front();
}

std::vector<Frame> cameraRun(int camera0, uint32_t start, int count, int stepMs, int firstIndex)
{
    std::vector<Frame> out;
    for (int i = 0; i < count; ++i)
    {
        // Computed in 64 bits so that a long run with a large step does not overflow. With a step
        // of 400, i = 3 gives 1200 ms: start + 1 and 200 ms.
        const int64_t t = (int64_t) i * stepMs;
        Frame f;
        f.camera0 = camera0;
        f.time = start + (uint32_t) (t / 1000);
        f.ms = (uint32_t) (t % 1000);
        // A nonzero firstIndex starts the run further into the encoded sequence; 5 begins on the
        // second key frame, 1 on a frame that is not a key frame.
        f.index = firstIndex + i;
        out.push_back(f);
    }
    return out;
}

int RecordingDecoder::operator()(const uint8_t* frame, int length, const FrameDescriptor& d)
{
    // A due clock of 0 means no due time. Otherwise a frame due in 20 ms sleeps 20 ms, and one
    // already late goes on at once.
    if (pace && d.dueClock != 0)
    {
        const int32_t wait = vcrClockDiff(d.dueClock, vcrNowMs());
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    Decoded r;
    r.descriptor = d;
    r.length = length;
    // Taken after the wait, so with pace set it tells when the frame was released, not when it was
    // handed over.
    r.calledAt = vcrNowMs();
    if (frame != nullptr && length > 0)
        r.bytes.assign(frame, frame + length);
    if (length >= (int) kavro::pictureHeaderSize)
    {
        kavro::PictureHeader h;
        // The magic check keeps other records from being read as pictures; their seconds, ms and
        // camera stay 0.
        if (kavro::readPictureHeader({ frame, (size_t) length }, h, false) && h.magic == kavro::pictureHeaderMagic)
        {
            r.seconds = h.time;
            r.ms = (int) h.milliseconds;
            r.camera = h.cameraNumber;
        }
    }
    // Locked only after the sleep, so calls() and count() do not block while a frame is being
    // paced.
    std::lock_guard<std::mutex> l(lock);
    seen.push_back(r);
    return answer;
}

// Returns a copy, which the test can examine while further frames arrive.
std::vector<Decoded> RecordingDecoder::calls() const
{
    std::lock_guard<std::mutex> l(lock);
    return seen;
}

size_t RecordingDecoder::count() const
{
    std::lock_guard<std::mutex> l(lock);
    return seen.size();
}

DebugLines::DebugLines()
{
    // The sink holds this object's address, so the object must stay alive until the destructor has
    // removed the sink.
    setVcrDebugSink([this](const std::string& line) {
        std::lock_guard<std::mutex> l(lock);
        lines.push_back(line);
    });
}

DebugLines::~DebugLines() { setVcrDebugSink({}); }

bool DebugLines::contains(const std::string& part) const { return count(part) > 0; }

// Counts lines, not occurrences: a line that has the text twice adds one.
int DebugLines::count(const std::string& part) const
{
    std::lock_guard<std::mutex> l(lock);
    int n = 0;
    for (const auto& s : lines)
        if (s.find(part) != std::string::npos)
            ++n;
    return n;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline catches a condition that came true during the final sleep,
    // and makes a timeout of 0 test it once.
    return condition();
}
}

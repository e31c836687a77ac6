/*
 * Turns one packet into at most one picture, using FFmpeg decoders that sit side by side in a
 * container which reads no file. initCodecs has to run first and openDecoders second; until then
 * DecodeTimedVideo returns nullptr. The stream index ties the parts together: addStream hands it
 * out, the getters report it, and contextOf uses it to find the decoder. All decoders write into
 * the same frame.
 */
#include "TimedDecoder.h"
#include <Logging.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace
{
struct DecoderEntry
{
    AVCodecID id;
    const char* name;
};

// Creation order; the names are the ones the start-up failure line uses.
constexpr DecoderEntry decoderTable[] = {
    { AV_CODEC_ID_MPEG4, "MPEG4" },
    { AV_CODEC_ID_MJPEG, "JPEG" },
    { AV_CODEC_ID_H264, "H264" },
    { AV_CODEC_ID_HEVC, "HEVC" },
};
}

CodecObject::CodecObject() = default;

CodecObject::~CodecObject()
{
    if (formatContext != nullptr)
        close();
    for (auto*& c : contexts)
        avcodec_free_context (&c);
    contexts.clear();
    if (frame != nullptr)
        av_frame_free (&frame);
}

// A repeated call frees the old decoders and the old frame, so a picture returned earlier must no
// longer be used.
int CodecObject::initCodecs()
{
    if (formatContext != nullptr)
        close();
    formatContext = avformat_alloc_context();
    if (frame != nullptr)
        av_frame_free (&frame);
    frame = av_frame_alloc();

    streamMpeg4 = streamJpeg = streamH264 = streamHevc = -1;
    // Indices count only the decoders found: with all four they are 0 to 3, but without MPEG-4
    // JPEG gets 0. Callers should therefore take them from the getters.
    streamMpeg4 = addStream (AV_CODEC_ID_MPEG4);
    streamJpeg = addStream (AV_CODEC_ID_MJPEG);
    streamH264 = addStream (AV_CODEC_ID_H264);
    streamHevc = addStream (AV_CODEC_ID_HEVC);

    if (streamMpeg4 >= 0 && streamJpeg >= 0 && streamH264 >= 0)
        return 1;

    // Kept in the order of decoderTable, because i also picks the name.
    const int indices[] = { streamMpeg4, streamJpeg, streamH264, streamHevc };
    for (size_t i = 0; i < 4; ++i)
        if (indices[i] == -1)
            logPrintf ("Init Codec (%s) failed", decoderTable[i].name);
    return 0;
}

int CodecObject::addStream (int codecId)
{
    if (formatContext == nullptr)
        return -1;
    const AVCodec* decoder = avcodec_find_decoder (static_cast<AVCodecID> (codecId));
    if (decoder == nullptr)
        return -1;
    AVStream* stream = avformat_new_stream (formatContext, decoder);
    if (stream == nullptr)
        return -1;
    stream->codecpar->codec_id = decoder->id;
    stream->codecpar->codec_type = decoder->type;

    AVCodecContext* context = avcodec_alloc_context3 (decoder);
    if (context != nullptr)
    {
        context->codec_id = decoder->id;
        context->codec_type = decoder->type;
    }
    // The list grows with the container, so a context that could not be allocated still takes its
    // slot as nullptr and later indices stay aligned.
    contexts.resize (formatContext->nb_streams, nullptr);
    contexts[formatContext->nb_streams - 1] = context;
    return (int) formatContext->nb_streams - 1;
}

bool CodecObject::openDecoders()
{
    if (formatContext == nullptr)
        return false;
    bool anyMedia = false;
    for (unsigned i = 0; i < formatContext->nb_streams && i < contexts.size(); ++i)
    {
        AVCodecContext* context = contexts[i];
        if (context == nullptr)
            continue;
        // These fields must be set before avcodec_open2, which reads them when it sets up the
        // decoder.
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context->thread_count = 1;
        // Only a starting value: the decoder may replace it with the stream's own format, so the
        // format is to be read from the decoded frame.
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        if (context->codec_type != AVMEDIA_TYPE_VIDEO && context->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        anyMedia = true;
        const AVCodec* decoder = avcodec_find_decoder (context->codec_id);
        if (decoder == nullptr)
            continue;
        if ((decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0)
        {
            context->thread_count = 4;
            context->thread_type = FF_THREAD_FRAME;
        }
        // The result does not affect the return value. A context that failed to open stays in its
        // slot, and contextOf turns it away.
        avcodec_open2 (context, decoder, nullptr);
    }
    return anyMedia;
}

// An index of -1 from a missing decoder ends here as nullptr, as does each index once close has
// run.
AVCodecContext* CodecObject::contextOf (int streamIndex) const
{
    if (formatContext == nullptr || streamIndex < 0 || streamIndex >= (int) contexts.size())
        return nullptr;
    AVCodecContext* context = contexts[(size_t) streamIndex];
    if (context == nullptr || ! avcodec_is_open (context))
        return nullptr;
    return context;
}

AVFrame* CodecObject::DecodeTimedVideo (AVPacket* packet, int streamIndex, int /*packetType*/, int skip)
{
    try
    {
        if (skip != 0)
            return nullptr;
        AVCodecContext* context = contextOf (streamIndex);
        // A null packet must not reach avcodec_send_packet, which would take it as the end of the
        // stream and start draining the decoder.
        if (context == nullptr || frame == nullptr || packet == nullptr)
            return nullptr;

        int sent = avcodec_send_packet (context, packet);
        if (sent == AVERROR (EAGAIN))
        {
            // The decoder still holds an undelivered picture: that one is older than
            // this packet's, so drop it and hand the packet in again.
            avcodec_receive_frame (context, frame);
            sent = avcodec_send_packet (context, packet);
        }
        // A packet the decoder refuses and one that yields no picture yet read the same.
        if (sent < 0 || avcodec_receive_frame (context, frame) < 0)
        {
            logPrintf ("DecodeTimedVideo not ready");
            return nullptr;
        }
        // Counts delivered pictures only, not the older one dropped above.
        ++decodeCount;
        return frame;
    }
    catch (...)
    {
        return nullptr;
    }
}

// The stream indices and the decode count keep their values. The frame is kept too, so the last
// picture stays readable after closing.
int CodecObject::close()
{
    for (auto*& c : contexts)
        avcodec_free_context (&c);
    contexts.clear();
    if (formatContext != nullptr)
        avformat_free_context (formatContext);
    formatContext = nullptr;
    return 0;
}

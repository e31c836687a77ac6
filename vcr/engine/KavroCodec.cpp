#include "KavroCodec.h"
#include "DebugPrint.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <exception>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace
{
// The decoders' own messages go to the replay tool's debug log, not to the user's terminal.
void forwardCodecLog(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = 0;
    const AVClass* c = context != nullptr ? *static_cast<AVClass**>(context) : nullptr;
    vcrDebugPrint("TKavroCodec: [%s] %s", c != nullptr ? c->item_name(context) : "ffmpeg", text);
}

const AVCodecID streamCodecs[3] = { AV_CODEC_ID_MPEG4, AV_CODEC_ID_MJPEG, AV_CODEC_ID_H264 };
const char* const streamNames[3] = { "MPEG4", "JPEG", "H264" };
const char* const createLines[3] = { "Create MPEG4 Codec", "Create JPEG Codec", "Create H264 Codec" };
}

TKavroCodec::TKavroCodec(TBaseDisplay* d) : display(d)
{
    static std::once_flag logRouted;
    std::call_once(logRouted, [] { av_log_set_callback(&forwardCodecLog); });
    vcrDebugPrint("new TKavroCodec");
    convert = display == nullptr || display->IsRgbOnly();
}

TKavroCodec::~TKavroCodec()
{
    vcrDebugPrint("~TKavroCodec");
    CloseCodecs();
    av_frame_free(&decoded);
    av_packet_free(&packet);
    vcrDebugPrint("~TKavroCodec finished");
}

int TKavroCodec::InitCodecs()
{
    vcrDebugPrint("Init Codecs");
    CloseCodecs();
    av_frame_free(&decoded);
    av_packet_free(&packet);
    decoded = av_frame_alloc();
    packet = av_packet_alloc();
    containerMade = decoded != nullptr && packet != nullptr;
    int created = 0;
    int ok = 1;
    for (int s = 0; s < 3; ++s)
    {
        vcrDebugPrint("%s", createLines[s]);
        streamIndex[s] = -1;
        const AVCodec* codec = containerMade ? avcodec_find_decoder(streamCodecs[s]) : nullptr;
        if (codec != nullptr)
            contexts[s] = avcodec_alloc_context3(codec);
        if (contexts[s] != nullptr)
            streamIndex[s] = created++;
        else
        {
            vcrDebugPrint("Init Codec (%s) failed", streamNames[s]);
            ok = 0;
        }
    }
    return ok;
}

int TKavroCodec::OpenCodecs()
{
    vcrDebugPrint("OpenCodecs");
    if (!containerMade)
        return 0;
    for (int s = 0; s < 3; ++s)
    {
        AVCodecContext* c = contexts[s];
        if (c == nullptr)
            continue;
        c->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // One decoding thread: frame threading would hold pictures back by a frame.
        c->thread_count = 1;
        const AVCodec* codec = avcodec_find_decoder(c->codec_id);
        if (codec == nullptr)
            continue;
        vcrDebugPrint("Open Codec Stream");
        if (avcodec_open2(c, codec, nullptr) < 0)
        {
            vcrDebugPrint("Open Codec Stream (%s) failed", streamNames[s]);
            avcodec_free_context(&contexts[s]);
            streamIndex[s] = -1;
        }
    }
    return 1;
}

void TKavroCodec::CloseCodecs()
{
    if (!containerMade && scaler == nullptr)
        return;
    vcrDebugPrint("CloseCodecs");
    for (int s = 0; s < 3; ++s)
    {
        if (contexts[s] != nullptr)
        {
            vcrDebugPrint("Close Codec Stream");
            avcodec_free_context(&contexts[s]);
        }
        streamIndex[s] = -1;
    }
    vcrDebugPrint("Free sws_ctx");
    sws_freeContext(scaler);
    scaler = nullptr;
    scalerWidth = scalerHeight = 0;
    scalerFormat = -1;
    vcrDebugPrint("Free Decoder");
    containerMade = false;
}

int TKavroCodec::StreamIndex(int stream) const
{
    return stream >= 0 && stream < 3 && contexts[stream] != nullptr ? streamIndex[stream] : -1;
}

void TKavroCodec::sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

AVFrame* TKavroCodec::DecodeTimedVideo(int segment, const uint8_t* data, int length, int skip, uint32_t due,
                                       int stream)
{
    if (skip)
    {
        if (due != 0)
        {
            const int32_t wait = vcrClockDiff(due, vcrNowMs());
            if (wait > 0)
            {
                if (wait > 2000)
                    vcrDebugPrint("DecodeTimedVideo sleep %ld", (long) wait);
                sleepMs(wait);
            }
        }
        return nullptr;
    }
    if (StreamIndex(stream) < 0 || data == nullptr || length <= 0 || packet == nullptr || decoded == nullptr)
        return nullptr;
    try
    {
        AVCodecContext* c = contexts[stream];
        av_packet_unref(packet);
        packet->data = const_cast<uint8_t*>(data);
        packet->size = length;
        const int sent = avcodec_send_packet(c, packet);
        packet->data = nullptr;
        packet->size = 0;
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return nullptr;
        AVFrame* shown = nullptr;
        // A failed receive clears the frame it is given: receive into a spare one so the
        // last picture stays available to the dispatcher's stream state.
        AVFrame* spare = av_frame_alloc();
        while (spare != nullptr && avcodec_receive_frame(c, spare) == 0)
        {
            av_frame_unref(decoded);
            av_frame_move_ref(decoded, spare);
            if (due != 0)
            {
                const int32_t wait = vcrClockDiff(due, vcrNowMs());
                if (wait > 2000)
                    vcrDebugPrint("DecodeTimedVideo sleep %ld", (long) wait);
                else if (wait > 0)
                    sleepMs(wait);
            }
            shown = DisplayVideo(segment, decoded);
        }
        av_frame_free(&spare);
        return shown;
    }
    catch (const std::exception& e)
    {
        vcrDebugPrint("DecodeTimedVideo Exception %s", e.what());
    }
    catch (...)
    {
        vcrDebugPrint("DecodeTimedVideo Exception %s", "unknown");
    }
    return nullptr;
}

AVFrame* TKavroCodec::DisplayVideo(int segment, AVFrame* picture)
{
    if (picture == nullptr)
        return nullptr;
    lastWidth = picture->width;
    lastHeight = picture->height;
    if (picture->width <= 0 || picture->height <= 0)
        return picture;
    if (convert)
    {
        try
        {
            const int w = picture->width, h = picture->height;
            if (scaler == nullptr || scalerWidth != w || scalerHeight != h || scalerFormat != picture->format)
            {
                sws_freeContext(scaler);
                scaler = sws_getContext(w, h, (AVPixelFormat) picture->format, w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                        nullptr, nullptr, nullptr);
                scalerWidth = w;
                scalerHeight = h;
                scalerFormat = picture->format;
            }
            if (scaler == nullptr)
                return picture;
            // The converter writes whole blocks past the end of a row: it writes into padded
            // rows, and the display takes them tight.
            if (!converted.reset(w * 3, h))
                return picture;
            uint8_t* dst[4] = { converted.data(), nullptr, nullptr, nullptr };
            int dstStride[4] = { converted.lineSize(), 0, 0, 0 };
            sws_scale(scaler, picture->data, picture->linesize, 0, h, dst, dstStride);
            colour.resize((size_t) w * (size_t) h * 3);
            converted.copyTight(colour.data(), false);
            if (display != nullptr)
                display->ShowRgbPicture(segment, w, h, colour.data());
            pictureCount++;
        }
        catch (const std::exception& e)
        {
            vcrDebugPrint("DisplayVideo RGB Exception %s", e.what());
        }
        catch (...)
        {
            vcrDebugPrint("DisplayVideo RGB Exception %s", "unknown");
        }
        // The colour buffer is kept for the next picture of the same size.
        return picture;
    }
    try
    {
        VcrYuvPicture yuv;
        for (int i = 0; i < 3; ++i)
        {
            yuv.planes[i] = picture->data[i];
            yuv.lineSizes[i] = picture->linesize[i];
        }
        yuv.pixelFormat = picture->format;
        yuv.width = picture->width;
        yuv.height = picture->height;
        if (display != nullptr)
            display->ShowYuvPicture(segment, yuv);
        pictureCount++;
    }
    catch (const std::exception& e)
    {
        vcrDebugPrint("DisplayVideo Exception %s", e.what());
    }
    catch (...)
    {
        vcrDebugPrint("DisplayVideo Exception %s", "unknown");
    }
    return picture;
}

//==============================================================================

TDecode::TDecode(TBaseDisplay* d, int segmentCount, int idle) : display(d), idleSegment(idle)
{
    // FFmpeg serialises its own codec opening and closing; no lock manager is needed.
    (void) segmentCount;
    for (auto& codec : decoders)
    {
        codec = new TKavroCodec(display);
        codec->InitCodecs();
        codec->OpenCodecs();
    }
    dispatcher = std::make_unique<TZUStream>(0, decoders, display);
    dispatcher->SetReplaceLock(&codecLock);
    thread = std::thread([this] { Execute(); });
}

TDecode::~TDecode()
{
    vcrDebugPrint("Shutdown Decode Seg(%d)", idleSegment);
    state = 9;
    vcrDebugPrint("Terminate Decode");
    {
        std::lock_guard<std::mutex> l(waitLock);
        terminateRequest = true;
    }
    waitEvent.notify_all();
    if (thread.joinable())
        thread.join();
    vcrDebugPrint("Terminate Stream");
    dispatcher.reset();
    vcrDebugPrint("CLOSE CODECS");
    for (auto& codec : decoders)
    {
        if (codec != nullptr)
            codec->CloseCodecs();
        delete codec;
        codec = nullptr;
    }
    vcrDebugPrint("ALL CODECS CLOSED");
}

void TDecode::Execute()
{
    vcrDebugPrint("Std Decode thread Execute");
    uint32_t deadline = vcrNowMs() + 500;
    std::unique_lock<std::mutex> l(waitLock);
    while (!terminateRequest)
    {
        const int s = state;
        if (s == 0)
        {
            const int32_t left = vcrClockDiff(deadline, vcrNowMs());
            if (showIdle && left < 1)
            {
                deadline += 500;
                l.unlock();
                if (display != nullptr && state == 0)
                    display->ShowIdlePicture(idleSegment);
                l.lock();
                continue;
            }
            waitEvent.wait_for(l, std::chrono::milliseconds(std::max(1, (int) left)));
        }
        else if (s == 9)
        {
            vcrDebugPrint("Terminate");
            break;
        }
        else
            waitEvent.wait_for(l, std::chrono::milliseconds(100));
    }
    vcrDebugPrint("Std Decode thread finished");
}

int TDecode::DecodeFrame(const uint8_t* frame, int length, const FrameDescriptor& d)
{
    if (state != 9)
        state = 1;
    FrameDescriptor descriptor = d;
    if (display != nullptr && display->GetLayout() == 0)
        descriptor.viewByte = 0;

    FrameRecord record;
    record.type = descriptor.kind;
    record.length = frame != nullptr && length > 0 ? length : 0;
    record.entryCamera = descriptor.entryCamera;
    record.dueTime = descriptor.dueClock;
    record.viewByte = descriptor.viewByte;
    record.viewFlag = descriptor.viewByte != 0 ? 1 : 0;
    record.showMilliseconds = descriptor.showMilliseconds;
    record.bytes.assign((size_t) record.length + vcrFramePadding, 0);
    if (record.length > 0)
        std::memcpy(record.bytes.data(), frame, (size_t) record.length);

    if (display != nullptr && descriptor.layoutPlusOne != 0 && descriptor.layoutPlusOne != display->GetLayout() + 1)
        display->SetLayout(descriptor.layoutPlusOne - 1);
    stream.sourceKind = 2;

    const int cam = descriptor.entryCamera;
    const int cam32 = ((cam % 32) + 32) % 32;
    int skip = 0;
    if (descriptor.kind != vcrKindAudio)
    {
        const uint64_t mask = ((uint64_t) descriptor.cameraMaskHigh << 32) | descriptor.cameraMaskLow;
        skip = (cam < 0 || cam > 63 || !(mask & (1ull << cam))) ? 1 : 0;
    }
    else
    {
        const int sel = descriptor.audioSelection;
        if (sel == vcrAudioNone)
            skip = 1;
        else if (sel == vcrAudioChannel1 || sel == vcrAudioChannel2)
            skip = cam32 == sel - 1 ? 0 : 1;
        else if (sel == vcrAudioBoth)
            skip = (cam32 == 0 || cam32 == 1) ? 0 : 1;
        else if (sel == vcrAudioShownCamera)
        {
            if (display == nullptr)
                skip = 1;
            else if (display->SegmentCount() == 1)
                skip = cam32 == display->GetSegCamera(0) - 1 ? 0 : 1;
            else
            {
                const int selected = display->SelectedSegment();
                skip = selected == 0 ? 1 : (cam32 == display->GetSegCamera(selected - 1) - 1 ? 0 : 1);
            }
        }
        else
            skip = 1;
    }
    stream.skip = skip;
    if (dispatcher != nullptr)
        dispatcher->ProcessFrame(record, stream);
    return stream.utcOffsetMinutes * 60;
}

void TDecode::FlushCodecs()
{
    for (auto* codec : decoders)
        if (codec != nullptr)
            codec->RequestReset();
}

int TDecode::TakePictureCount()
{
    std::lock_guard<std::mutex> l(codecLock);
    int n = 0;
    for (auto* codec : decoders)
        if (codec != nullptr)
            n += codec->TakePictureCount();
    return n;
}

int TDecode::IsDisplayRecording() { return display != nullptr ? display->IsRecording() : 0; }

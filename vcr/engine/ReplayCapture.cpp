/*
 * Turns recorded pictures into a video file in two separate steps that meet in one shared AVFrame.
 * decodeFrame strips the picture header, picks a decoder and leaves the newest picture in that
 * frame; writePicture scales whatever the frame holds to the size given to open and hands it to
 * the recorder. The same picture can therefore be written more than once, and a failed decode
 * leaves the previous one available. Without BT_VCR_CAPTURE decoding still works, but open and
 * writePicture return false.
 */
#include "ReplayCapture.h"
#include "DebugPrint.h"
#include "FrameDispatch.h"
#include "JpegHeader.h"
#include "PictureHeader.h"

#include <PaddedRows.h>
#include <cstring>
#include <vector>

#if BT_VCR_CAPTURE
#include "CaptureRecorderFile.h"
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

struct TReplayCapture::Impl
{
    // Indexed by the number decodeFrame chooses, in the same order as the ids in context().
    // Entries stay null until first needed.
    AVCodecContext* contexts[3] = {};   // JPEG, MPEG-4, H.264
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Size of the last decoded picture; the outWidth and outHeight below are the file's and stay
    // fixed while pictures may change size.
    int width = 0, height = 0;
    int outWidth = 0, outHeight = 0;
    std::vector<uint8_t> jpeg;
    PaddedRows converted;
    std::vector<uint8_t> bgra;
    // Runs on over the life of the object: neither open nor close sets it back to zero.
    int written = 0;
#if BT_VCR_CAPTURE
    std::unique_ptr<CaptureObject> file;
#endif

    // Opens a decoder on first use and then keeps it, because MPEG-4 and H.264 pictures can refer
    // to earlier ones held in the context. Returns null when the codec is absent or will not open.
    AVCodecContext* context(int which)
    {
        static const AVCodecID ids[3] = { AV_CODEC_ID_MJPEG, AV_CODEC_ID_MPEG4, AV_CODEC_ID_H264 };
        if (contexts[which] == nullptr)
        {
            const AVCodec* codec = avcodec_find_decoder(ids[which]);
            if (codec == nullptr)
                return nullptr;
            contexts[which] = avcodec_alloc_context3(codec);
            if (contexts[which] == nullptr)
                return nullptr;
            contexts[which]->flags |= AV_CODEC_FLAG_LOW_DELAY;
            // Frame threading would hold pictures back by some calls; one thread with the
            // low-delay flag lets a picture come out as early as the stream allows.
            contexts[which]->thread_count = 1;
            if (avcodec_open2(contexts[which], codec, nullptr) < 0)
            {
                // Freeing also nulls the entry, so the next call tries again instead of returning
                // a context that never opened.
                avcodec_free_context(&contexts[which]);
                return nullptr;
            }
        }
        return contexts[which];
    }

    ~Impl()
    {
        for (auto*& c : contexts)
            avcodec_free_context(&c);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }
};

TReplayCapture::TReplayCapture() : impl(std::make_unique<Impl>())
{
    impl->frame = av_frame_alloc();
    impl->packet = av_packet_alloc();
}

TReplayCapture::~TReplayCapture() { close(); }

int TReplayCapture::pictureWidth() const { return impl->width; }
int TReplayCapture::pictureHeight() const { return impl->height; }
int TReplayCapture::framesWritten() const { return impl->written; }

bool TReplayCapture::decodeFrame(const uint8_t* bytes, int length, int kind)
{
    if (bytes == nullptr || length < (int) kavro::pictureHeaderSize || impl->frame == nullptr || impl->packet == nullptr)
        return false;
    kavro::PictureHeader header;
    if (!kavro::readPictureHeader({ bytes, (size_t) length }, header, false) || header.magic != kavro::pictureHeaderMagic)
        return false;
    // Added in 64 bits, so a huge textLength cannot wrap round and pass the check below; that
    // check also keeps the subtraction for dataLength from going below zero.
    const uint64_t dataStart = kavro::pictureHeaderSize + (uint64_t) header.textLength;
    if (dataStart > (uint64_t) length)
        return false;
    const uint8_t* data = bytes + dataStart;
    size_t dataLength = (size_t) length - (size_t) dataStart;
    // MPEG-4 is the default for kinds other than 0; formats 7 and 8 switch it to H.264 further
    // down.
    int which = 1;
    if (kind == 0 && dataLength >= 2 && data[0] == 0xFF && data[1] == 0xD8)
    {
        which = 0;   // a whole JPEG: taken as it is
    }
    else if (kind == 0)
    {
        which = 0;
        // Bytes after the picture are dropped: with 5000 bytes left and a pictureSize of 4800,
        // 4800 are copied and the buffer is the JFIF header plus 4802.
        dataLength = std::min<size_t>(dataLength, header.pictureSize);
        impl->jpeg.assign((size_t) vcrJfifHeaderLength + dataLength + 2, 0);
        if (jfif_build_header(impl->jpeg.data(), header, impl->jpeg.size()) == 0)
            return false;
        std::memcpy(impl->jpeg.data() + vcrJfifHeaderLength, data, dataLength);
        // FF D9 is the JPEG end-of-image marker, filling the two extra bytes reserved above.
        impl->jpeg[vcrJfifHeaderLength + dataLength] = 0xFF;
        impl->jpeg[vcrJfifHeaderLength + dataLength + 1] = 0xD9;
        data = impl->jpeg.data();
        dataLength = impl->jpeg.size();
    }
    else if (header.format == 7 || header.format == 8)
        which = 2;
    AVCodecContext* c = impl->context(which);
    if (c == nullptr)
        return false;
    // The packet only borrows this memory and has no reference-counted buffer, so the pointer is
    // cleared straight after sending and nothing later can reach the caller's bytes through it.
    impl->packet->data = const_cast<uint8_t*>(data);
    impl->packet->size = (int) dataLength;
    const int sent = avcodec_send_packet(c, impl->packet);
    impl->packet->data = nullptr;
    impl->packet->size = 0;
    if (sent < 0)
        return false;
    // A failed receive clears the frame it is given: receive into a spare one and keep the last picture.
    bool got = false;
    AVFrame* spare = av_frame_alloc();
    // Drains the decoder; if several pictures come out, the last one stays.
    while (spare != nullptr && avcodec_receive_frame(c, spare) == 0)
    {
        // av_frame_move_ref overwrites its target without releasing it, so the old picture's
        // buffers must be let go first or they leak.
        av_frame_unref(impl->frame);
        av_frame_move_ref(impl->frame, spare);
        got = true;
    }
    av_frame_free(&spare);
    if (got)
    {
        impl->width = impl->frame->width;
        impl->height = impl->frame->height;
    }
    return got;
}

bool TReplayCapture::open(const std::string& path, int width, int fieldHeight, int fps)
{
#if BT_VCR_CAPTURE
    if (width <= 0 || fieldHeight <= 0)
    {
        vcrDebugPrint("TReplay: capture of a %dx%d picture refused", width, fieldHeight);
        return false;
    }
    impl->file = std::make_unique<CaptureObject>();
    if (!impl->file->open(juce::String(path), width, fieldHeight, false, fps))
    {
        vcrDebugPrint("TReplay: capture file %s could not be opened", path.c_str());
        // Dropping the object keeps isOpen false after a failed open.
        impl->file.reset();
        return false;
    }
    impl->outWidth = width;
    impl->outHeight = fieldHeight;
    return true;
#else
    (void) path;
    (void) width;
    (void) fieldHeight;
    (void) fps;
    return false;
#endif
}

bool TReplayCapture::isOpen() const
{
#if BT_VCR_CAPTURE
    return impl->file != nullptr && impl->file->isOpen();
#else
    return false;
#endif
}

bool TReplayCapture::writePicture(int64_t timeMs)
{
#if BT_VCR_CAPTURE
    if (!isOpen() || impl->frame->width <= 0)
        return false;
    AVFrame* f = impl->frame;
    // Returns the same scaler while sizes and format match and replaces it when they change, so
    // the result must be stored back. A 704x288 field picture in a file opened at 704x576 is
    // stretched to full height here.
    impl->scaler = sws_getCachedContext(impl->scaler, f->width, f->height, (AVPixelFormat) f->format, impl->outWidth,
                                        impl->outHeight, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (impl->scaler == nullptr)
        return false;
    // The converter writes whole blocks past the end of a row, so never in place with a negative
    // stride (the first row written ends at the buffer's end): into padded rows, copied out
    // bottom-up as the recorder takes them, with the slack its own converter reads.
    const int stride = impl->outWidth * 4;
    if (!impl->converted.reset(stride, impl->outHeight))
        return false;
    uint8_t* dst[4] = { impl->converted.data(), nullptr, nullptr, nullptr };
    int dstStride[4] = { impl->converted.lineSize(), 0, 0, 0 };
    sws_scale(impl->scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
    impl->bgra.resize((size_t) stride * (size_t) impl->outHeight + PaddedRows::readSlack);
    impl->converted.copyTight(impl->bgra.data(), true);
    impl->file->writeVideoFrame(impl->bgra.data(), impl->outWidth, impl->outHeight, timeMs);
    // Counts pictures handed over; whether they reached the disc is told by writeError.
    ++impl->written;
    return true;
#else
    (void) timeMs;
    return false;
#endif
}

std::string TReplayCapture::writeError() const
{
#if BT_VCR_CAPTURE
    if (impl != nullptr && impl->file != nullptr)
        return impl->file->getWriteError().toStdString();
#endif
    return {};
}

std::string TReplayCapture::close()
{
    std::string error;
#if BT_VCR_CAPTURE
    if (impl != nullptr && impl->file != nullptr)
    {
        impl->file->close();
        // Read after the file is closed, so that a failure while finishing it is included, and
        // before reset destroys the object that holds the text.
        error = impl->file->getWriteError().toStdString();
        impl->file.reset();
    }
#endif
    return error;
}

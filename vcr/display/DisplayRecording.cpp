/*
 * Turns the frames handed to step() into one AVI or WMV file through FFmpeg: pixels are copied to
 * a padded buffer, converted to YUV 4:2:0, encoded, and the packets muxed as they come out.
 * Starting opens the writer and raises a running flag; a stop request raises another flag, and the
 * file is finished inside a later step. writerLock keeps start, write steps and closing apart,
 * while the atomic flags can be read without it. A write error outlives the closing of the writer
 * and is then passed to the recording, where takeFailure() picks it up once.
 */
#include "DisplayRecording.h"

#include <sys/stat.h>
#include <utility>

#include "DisplayLog.h"

#include <cstring>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace vcrdisplay
{
namespace
{
juce::String errorText(int err)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buffer, sizeof(buffer));
    return buffer;
}

// The difference is taken unsigned and read as signed, so the test survives the wrap of the 32-bit
// clock: deadline 0xFFFFFFF0 and now 0x10 give 32, which is due. It holds while the two lie less
// than 2^31 ms, about 24 days, apart.
bool due(uint32_t now, uint32_t deadline)
{
    return static_cast<int32_t>(now - deadline) >= 0;
}
}

struct VideoFileWriter::Impl
{
    AVFormatContext* output = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    std::vector<uint8_t> scratch;
    bool headerWritten = false;
    std::string path;
    juce::String error;   // the first write of the file that failed

    // Writes out the packets the encoder has ready. EAGAIN means it wants another frame first, EOF
    // that it has been flushed; both are the normal end of the loop.
    bool drain()
    {
        for (;;)
        {
            const int r = avcodec_receive_packet(enc, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
            {
                displayLog("VideoFileWriter: encode failed: %s", errorText(r).toRawUTF8());
                return false;
            }
            // Packets carry times in 1/5 s, but the muxer may have chosen another time base for
            // the stream while writing the header.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int w = av_interleaved_write_frame(output, packet);
            av_packet_unref(packet);
            if (w < 0)
            {
                displayLog("VideoFileWriter: write failed: %s", errorText(w).toRawUTF8());
                if (error.isEmpty())
                    error = errorText(w);
                return false;
            }
        }
    }

    // Frees whatever has been set up so far, so open() can call it from any point of failure. The
    // file handle goes before the format context, which would not close it; the stream belongs to
    // that context, so its pointer is just dropped. error is left alone for writeError().
    void release()
    {
        sws_freeContext(sws);
        sws = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&enc);
        if (output != nullptr)
        {
            if (output->pb != nullptr)
                avio_closep(&output->pb);
            avformat_free_context(output);
            output = nullptr;
        }
        stream = nullptr;
        headerWritten = false;
    }
};

VideoFileWriter::VideoFileWriter() : impl(std::make_unique<Impl>()) {}

VideoFileWriter::~VideoFileWriter()
{
    close();
}

bool VideoFileWriter::open(const juce::String& file, Container container, int width, int height)
{
    close();
    if (width <= 0 || height <= 0 || (width & 1) != 0 || (height & 1) != 0)
    {
        displayLog("VideoFileWriter: bad frame size %d x %d", width, height);
        return false;
    }
    auto& s = *impl;
    const std::string path = file.toStdString();
    s.path = path;
    s.error.clear();
    const bool avi = container == Container::avi;
    const int alloc = avformat_alloc_output_context2(&s.output, nullptr, avi ? "avi" : "asf", path.c_str());
    const AVCodec* codec = avcodec_find_encoder(avi ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_WMV2);
    if (alloc < 0 || s.output == nullptr || codec == nullptr)
    {
        displayLog("VideoFileWriter: no %s muxer or encoder", avi ? "AVI" : "WMV");
        s.release();
        return false;
    }
    s.stream = avformat_new_stream(s.output, nullptr);
    s.enc = avcodec_alloc_context3(codec);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.stream == nullptr || s.enc == nullptr || s.frame == nullptr || s.packet == nullptr)
    {
        s.release();
        return false;
    }
    s.enc->width = width;
    s.enc->height = height;
    s.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    s.enc->time_base = { 1, recordingFrameRate };
    s.enc->framerate = { recordingFrameRate, 1 };
    s.stream->time_base = s.enc->time_base;
    if (avi)
    {
        // Players pick their MPEG-4 decoder by the stream's handler code.
        s.enc->codec_tag = MKTAG('X', 'V', 'I', 'D');
        // A constant quantiser of 3 takes the place of a bit rate, so the file size follows the
        // picture content. Key frames are at most 12 frames apart, 2.4 s at 5 frames a second.
        s.enc->flags |= AV_CODEC_FLAG_QSCALE;
        s.enc->global_quality = FF_QP2LAMBDA * 3;
        s.enc->gop_size = 12;
    }
    else
    {
        s.enc->bit_rate = wmvBitRate;
        s.enc->gop_size = wmvKeyFrameSpacingFrames;
    }
    // Such containers keep the codec's setup data in their own header; the encoder has to know
    // this before avcodec_open2.
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER)
        s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    int r = avcodec_open2(s.enc, codec, nullptr);
    if (r >= 0)
        r = avcodec_parameters_from_context(s.stream->codecpar, s.enc);
    if (r >= 0)
    {
        s.stream->codecpar->codec_tag = s.enc->codec_tag;
        s.stream->avg_frame_rate = { recordingFrameRate, 1 };
        s.frame->format = s.enc->pix_fmt;
        s.frame->width = width;
        s.frame->height = height;
        r = av_frame_get_buffer(s.frame, 0);
    }
    if (r >= 0)
        r = avio_open(&s.output->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r >= 0)
        r = avformat_write_header(s.output, nullptr);
    if (r < 0)
    {
        displayLog("VideoFileWriter: cannot open %s: %s", path.c_str(), errorText(r).toRawUTF8());
        s.release();
        return false;
    }
    s.headerWritten = true;
    s.sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                           nullptr, nullptr, nullptr);
    // The header is already in the file here, so close() ends it with a trailer instead of a bare
    // release().
    if (s.sws == nullptr)
    {
        close();
        return false;
    }
    frameWidth = width;
    frameHeight = height;
    context = s.output;
    return true;
}

bool VideoFileWriter::writeFrame(const FrameView& frame, int64_t pts)
{
    auto& s = *impl;
    // A frame larger than the file is cropped at the right and bottom, so a 705 x 577 surface
    // fills a 704 x 576 file; a smaller one is refused.
    if (context == nullptr || frame.pixels == nullptr || frame.width < frameWidth || frame.height < frameHeight
        || frame.stride < frameWidth * 4)
        return false;
    // The encoder may still hold a reference to the buffer of an earlier frame; in that case the
    // frame gets a new buffer instead of overwriting the old one.
    if (av_frame_make_writable(s.frame) < 0)
        return false;
    // The converter reads whole vector blocks and may run past the end of a row; the frame is
    // copied into a padded buffer first so it never reads beyond the caller's pixels.
    const int scratchStride = (frameWidth * 4 + 63) & ~63;
    // Rows are padded to a multiple of 64 bytes: 702 pixels take 2808 bytes and get a stride of
    // 2816. The extra row and 64 bytes catch reads past the last row.
    s.scratch.resize(static_cast<size_t>(scratchStride) * static_cast<size_t>(frameHeight + 1) + 64);
    for (int y = 0; y < frameHeight; ++y)
        std::memcpy(s.scratch.data() + static_cast<size_t>(y) * static_cast<size_t>(scratchStride),
                    frame.pixels + static_cast<size_t>(y) * static_cast<size_t>(frame.stride), static_cast<size_t>(frameWidth) * 4);
    const uint8_t* src[1] = { s.scratch.data() };
    const int srcStride[1] = { scratchStride };
    sws_scale(s.sws, src, srcStride, 0, frameHeight, s.frame->data, s.frame->linesize);
    s.frame->pts = pts;
    const int r = avcodec_send_frame(s.enc, s.frame);
    if (r < 0)
    {
        displayLog("VideoFileWriter: encoder refused frame: %s", errorText(r).toRawUTF8());
        return false;
    }
    return s.drain();
}

void VideoFileWriter::close()
{
    auto& s = *impl;
    // A trailer needs a header before it, so a half-opened file goes straight to release(). That
    // also makes a second close() harmless.
    if (s.enc != nullptr && s.headerWritten)
    {
        // A null frame tells the encoder that no more input comes; drain() then fetches the
        // packets it held back, which must be in the file before the trailer.
        avcodec_send_frame(s.enc, nullptr);
        s.drain();
        if (const int r = av_write_trailer(s.output); r < 0 && s.error.isEmpty())
            s.error = errorText(r);
        if (s.output->pb != nullptr)
        {
            // The muxer's buffer takes a write that the disc cut short without an error (only the
            // next one fails): a file shorter than what was written to it is no whole recording.
            avio_flush(s.output->pb);
            const int64_t end = avio_tell(s.output->pb);
            if (const int r = avio_closep(&s.output->pb); r < 0 && s.error.isEmpty())
                s.error = errorText(r);
            struct stat info {};
            if (s.error.isEmpty() && end > 0 && ::stat(s.path.c_str(), &info) == 0 && (int64_t) info.st_size < end)
                s.error = "the file was cut short at " + juce::String((juce::int64) info.st_size) + " of " + juce::String((juce::int64) end) + " bytes";
        }
        if (s.error.isNotEmpty())
            displayLog("VideoFileWriter: %s is not whole: %s", s.path.c_str(), s.error.toRawUTF8());
    }
    s.release();
    context = nullptr;
    frameWidth = frameHeight = 0;
}

DisplayRecording::DisplayRecording() = default;

DisplayRecording::~DisplayRecording()
{
    closeAll();
}

// kind stays as it is during a recording because stopRecording() picks the flag to raise by it.
void DisplayRecording::setRecordingKind(int newKind)
{
    chosenKind = newKind;
    if (!isRecording())
        kind = newKind;
}

int DisplayRecording::startRecording(const juce::String& file, int64_t startTime, int lengthSeconds, int surfaceWidth,
                                     int surfaceHeight)
{
    const std::lock_guard<std::mutex> held(writerLock);
    // A second start while one runs would reopen the writer under the render thread.
    if (isRecording())
        return 0;
    kind = chosenKind;
    start = startTime;
    length = lengthSeconds;
    // Clearing the lowest bit rounds down to even, as the writer demands: 705 becomes 704. A
    // surface one pixel wide becomes 0 and the start is refused.
    const int w = surfaceWidth & ~1, h = surfaceHeight & ~1;
    return (kind != recordingKindWmv ? saveToAvi(file, w, h) : startWmv(file, w, h)) ? 1 : 0;
}

// Raises a flag and returns without waiting for writerLock. The file stays open until a due step()
// sees the flag or closeAll() runs.
int DisplayRecording::stopRecording()
{
    if (kind != recordingKindWmv)
    {
        displayLog("StopAvi");
        aviStopRequest = true;
    }
    else
    {
        displayLog("StopWmv");
        wmvStopRequest = true;
    }
    return 1;
}

bool DisplayRecording::saveToAvi(const juce::String& file, int width, int height)
{
    displayLog("SaveToAvi %s", file.toRawUTF8());
    if (width <= 0 || height <= 0)
        return false;
    // The writer replaces a file of that name only once its encoder is ready: a start that
    // fails leaves the file as it was.
    if (!writer.open(file, VideoFileWriter::Container::avi, width, height))
    {
        closeAvi();
        return false;
    }
    recordWidth = width;
    recordHeight = height;
    frameIndex = 0;
    // -1 lets the first frame, index 0, pass the test for a repeated index.
    lastWrittenIndex = -1;
    firstFrameWritten = false;
    firstFrameTime = 0;
    // Drops a stop request made while nothing was running, which would otherwise end this
    // recording at its first write.
    aviStopRequest = false;
    aviRunning = true;   // last: the render thread writes nothing before this
    return true;
}

bool DisplayRecording::startWmv(const juce::String& file, int width, int height)
{
    // As for AVI: a file of that name goes only when the writer can take its place.
    if (width <= 0 || height <= 0)
        return false;
    if (!writer.open(file, VideoFileWriter::Container::wmv, width, height))
    {
        displayLog("Unable to Initialize Writing");
        releaseMemory();
        return false;
    }
    recordWidth = width;
    recordHeight = height;
    sampleTimeMs = 0;
    frameCounter = 0;
    wmvStopRequest = false;
    wmvRunning = true;
    return true;
}

// The index comes from the clock, not from a count, so playback keeps real time when frames are
// missed: a first frame at 1000 ms and one at 1650 ms give 650 / 200 = index 3. A frame of another
// size is skipped and the recording goes on.
bool DisplayRecording::writeAviFrame(const FrameView& frame, uint32_t nowMs)
{
    if ((frame.width & ~1) != recordWidth || (frame.height & ~1) != recordHeight)
        return false;
    if (!firstFrameWritten)
    {
        firstFrameWritten = true;
        firstFrameTime = nowMs;
        frameIndex = 0;
    }
    else
    {
        frameIndex = static_cast<int>((nowMs - firstFrameTime) / recordingFramePeriodMs);
    }
    // Two writes inside one period would claim the same index; the later one is dropped.
    if (frameIndex <= lastWrittenIndex)
        return false;
    // A failed write ends the recording, so step() has to look at aviRunning again after this
    // call.
    if (!writer.writeFrame(frame, frameIndex))
    {
        displayLog("SaveFrameToAvi Error %x", 1);
        closeAvi();
        return false;
    }
    lastWrittenIndex = frameIndex;
    return true;
}

bool DisplayRecording::writeWmvFrame(const FrameView& frame)
{
    if ((frame.width & ~1) != recordWidth || (frame.height & ~1) != recordHeight)
        return false;
    // Presentation times advance one period per written frame, whatever the real spacing.
    if (!writer.writeFrame(frame, sampleTimeMs / recordingFramePeriodMs))
    {
        displayLog("Unable to Write Frame");
        releaseMemory();
        return false;
    }
    ++frameCounter;
    // Worked out from the count each time: after 3 frames it is 600 ms, which writeWmvFrame()
    // turns into presentation time 3 for the next one.
    sampleTimeMs = static_cast<int64_t>(frameCounter) * 1000 / recordingFrameRate;
    return true;
}

juce::String VideoFileWriter::writeError() const
{
    return impl->error;
}

juce::String DisplayRecording::takeFailure()
{
    const std::lock_guard<std::mutex> held(writerLock);
    return std::exchange(failure, {});
}

// Called after writer.close(), since closing can itself find an error, and with writerLock held by
// the callers. A whole file leaves an earlier failure that nobody has taken yet in place.
void DisplayRecording::noteWriterEnd()
{
    if (const auto e = writer.writeError(); e.isNotEmpty())
        failure = e;
}

// aviRunning falls last, so isRecording() stays true until the file is finished.
void DisplayRecording::closeAvi()
{
    displayLog("CloseAvi");
    writer.close();
    noteWriterEnd();
    aviStopRequest = false;
    aviRunning = false;
}

// Also serves a WMV start that failed, when wmvRunning was never raised. The flag falls before the
// file is finished, but a new start still waits on writerLock.
void DisplayRecording::releaseMemory()
{
    displayLog("ReleaseMemory");
    if (wmvRunning)
    {
        wmvRunning = false;
        wmvStopRequest = false;
    }
    writer.close();
    noteWriterEnd();
}

void DisplayRecording::closeAll()
{
    const std::lock_guard<std::mutex> held(writerLock);
    if (aviRunning)
        closeAvi();
    if (wmvRunning)
        releaseMemory();
}

void DisplayRecording::step(const FrameView& frame, int64_t frameTime, uint32_t nowMs)
{
    if (!deadlinesStarted)
    {
        deadlinesStarted = true;
        writeDeadline = secondDeadline = nowMs;
    }
    // Tested without the lock so that frames cost next to nothing while idle; the running flags
    // are read again below, under the lock.
    if (!isRecording())
        return;
    const std::lock_guard<std::mutex> held(writerLock);
    if (due(nowMs, writeDeadline))
    {
        // Counted from now and not from the old deadline, so a stall is not followed by a burst: a
        // step due at 1200 that comes at 1430 puts the next at 1630.
        writeDeadline = nowMs + recordingFramePeriodMs;
        ++writtenThisSecond;
        if (aviRunning)
        {
            writeAviFrame(frame, nowMs);
            // The frame that reaches the length is still written before the file closes: with
            // start 100 and length 60, that is the first one with time 160 or later.
            if (aviRunning && (aviStopRequest || frameTime - start >= length))
            {
                closeAvi();
                displayLog("AVI/WMV: %d", frameIndex);
            }
        }
        if (wmvRunning)
        {
            writeWmvFrame(frame);
            if (wmvRunning && (wmvStopRequest || frameTime - start >= length))
                releaseMemory();
        }
    }
    if (due(nowMs, secondDeadline))
    {
        secondDeadline = nowMs + 1000;
        // The count is of write steps that came due in the last second, including those whose
        // frame was dropped.
        displayLog("AVI/WMV: %d", writtenThisSecond);
        writtenThisSecond = 0;
    }
}
}

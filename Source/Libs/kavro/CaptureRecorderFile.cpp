/*
 * Encodes pictures and device audio with FFmpeg and writes them into one container file. open
 * picks the container and encoders and writes the header; writeVideoFrame scales a picture and
 * sends it to the video encoder, while writeAudio decodes a block, resampleAudio converts it into
 * a FIFO and encodeFifo cuts that into encoder-sized frames. Both paths end in encodeAndWrite,
 * which passes the encoder's packets to the muxer. close flushes what is held back, writes the
 * trailer and checks the file. The methods take no lock around this state, so calls on one object
 * must not overlap.
 */
#include "CaptureRecorderFile.h"

#include <sys/stat.h>
#include "Logging.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/timestamp.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
constexpr int64_t videoBitRate = 4000000;
constexpr int64_t audioBitRate = 64000;
constexpr int audioRate = 44100;
constexpr int anySizeFrameSamples = 10000;
constexpr int ffmpegLogLevel = AV_LOG_VERBOSE;

juce::String errorText(int err)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buffer, sizeof(buffer));
    return buffer;
}

// FFmpeg calls this for every message, whatever its level, so the level test has to be made here.
// Text beyond 8191 characters is cut.
void ffmpegLog(void* ptr, int level, const char* format, va_list args)
{
    if (level > av_log_get_level())
        return;
    // One buffer per thread: the encoders of several recordings may report at once.
    thread_local char buffer[8192];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    // An FFmpeg context starts with a pointer to its AVClass, which gives the name for the log.
    const AVClass* avc = ptr != nullptr ? *static_cast<AVClass**>(ptr) : nullptr;
    logPrintf("%s: %s", avc != nullptr ? avc->item_name(ptr) : "ffmpeg", buffer);
}
}

// FFmpeg's log settings are process-wide: the first recorder installs them, the last one
// gives back what was there before.
static std::mutex logUsersLock;
static int logUsers = 0;
static int levelBefore = AV_LOG_INFO;

CaptureObject::CaptureObject()
{
    const std::lock_guard<std::mutex> held(logUsersLock);
    if (logUsers++ == 0)
    {
        levelBefore = av_log_get_level();
        av_log_set_level(ffmpegLogLevel);
        av_log_set_callback(&ffmpegLog);
    }
}

CaptureObject::~CaptureObject()
{
    // Closed before the log is given back, so the messages of the last flush still reach
    // ffmpegLog.
    close();
    const std::lock_guard<std::mutex> held(logUsersLock);
    if (--logUsers == 0)
    {
        // FFmpeg offers no way to ask for the callback in use, so its default is put back.
        av_log_set_callback(&av_log_default_callback);
        av_log_set_level(levelBefore);
    }
}

int CaptureObject::videoCodecId() const
{
    return video.enc != nullptr ? (int) video.enc->codec_id : (int) AV_CODEC_ID_NONE;
}

// Only sets the encoder up; openVideo or openAudio opens it. out owns the context from the last
// step on, and closeStream frees it. output must exist already, as its format flags are read.
bool CaptureObject::addStream(OutputStream& out, int codecId, bool isVideo)
{
    const AVCodec* codec = avcodec_find_encoder((AVCodecID) codecId);
    if (codec == nullptr)
    {
        logPrintf("Could not find encoder for '%s'", avcodec_get_name((AVCodecID) codecId));
        return false;
    }
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (enc == nullptr)
        return false;
    if (isVideo)
    {
        enc->codec_id = (AVCodecID) codecId;
        enc->bit_rate = videoBitRate;
        enc->width = outWidth;
        enc->height = outHeight;
        // One tick is one frame period, so the time stamps made in writeVideoFrame count frames,
        // not milliseconds.
        enc->time_base = AVRational { 1, frameRate };
        enc->framerate = AVRational { frameRate, 1 };
        // A key frame about every half second: 12 frames at 25 fps, and at least 1 where the
        // division gives 0.
        enc->gop_size = std::max(1, frameRate / 2);
        enc->pix_fmt = (AVPixelFormat) pixelFormat;
        if (codecId == AV_CODEC_ID_H264)
        {
            std::fprintf(stderr, "Codec h264\n");
            av_opt_set(enc->priv_data, "preset", "fast", 0);
            av_opt_set(enc->priv_data, "look_ahead", "0", 0);
            enc->max_b_frames = 0;
        }
        else if (codecId == AV_CODEC_ID_MPEG2VIDEO)
            enc->max_b_frames = 2;
        else if (codecId == AV_CODEC_ID_MPEG1VIDEO)
            enc->mb_decision = 2;
    }
    else
    {
        enc->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        enc->bit_rate = audioBitRate;
        enc->sample_rate = audioRate;
        av_channel_layout_default(&enc->ch_layout, 2);
        enc->time_base = AVRational { 1, audioRate };
    }
    // Containers with this flag keep the codec headers in the file header, not in the stream. The
    // encoder must be told before it is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    out.enc = enc;
    return true;
}

bool CaptureObject::openVideo()
{
    if (const int err = avcodec_open2(video.enc, nullptr, nullptr); err < 0)
    {
        logPrintf("Could not open video codec: %s", errorText(err).toRawUTF8());
        return false;
    }
    video.frame = av_frame_alloc();
    if (video.frame == nullptr)
    {
        logPrintf("Could not allocate video frame");
        return false;
    }
    video.frame->format = video.enc->pix_fmt;
    video.frame->width = outWidth;
    video.frame->height = outHeight;
    // The alignment this CPU's vector code needs (64 bytes with AVX-512), not a fixed 32.
    if (av_frame_get_buffer(video.frame, 0) < 0)
    {
        logPrintf("Could not allocate frame data.");
        return false;
    }
    // The stream is made only for an encoder that opened, so a fallback leaves no empty stream.
    video.stream = avformat_new_stream(output, nullptr);
    if (video.stream == nullptr)
    {
        logPrintf("Could not allocate stream");
        return false;
    }
    video.stream->id = (int) output->nb_streams - 1;
    // Only a request: avformat_write_header may choose another time base, so encodeAndWrite
    // rescales to whatever the stream has then.
    video.stream->time_base = video.enc->time_base;
    // Copied after avcodec_open2, which has filled in the codec headers that the muxer needs for
    // the file header.
    avcodec_parameters_from_context(video.stream->codecpar, video.enc);
    return true;
}

bool CaptureObject::openAudio()
{
    if (const int err = avcodec_open2(audio.enc, nullptr, nullptr); err < 0)
    {
        logPrintf("Could not open audio codec: %s", errorText(err).toRawUTF8());
        return false;
    }
    // Encoders with a fixed frame size take just that many samples per frame, for AAC usually
    // 1024; the others get 10000.
    const int frameSamples = (audio.enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || audio.enc->frame_size <= 0
                                 ? anySizeFrameSamples
                                 : audio.enc->frame_size;
    audio.frame = av_frame_alloc();
    if (audio.frame == nullptr)
    {
        logPrintf("Could not allocate an audio frame.");
        return false;
    }
    audio.frame->format = audio.enc->sample_fmt;
    av_channel_layout_copy(&audio.frame->ch_layout, &audio.enc->ch_layout);
    audio.frame->sample_rate = audio.enc->sample_rate;
    audio.frame->nb_samples = frameSamples;
    if (av_frame_get_buffer(audio.frame, 0) < 0)
    {
        logPrintf("Could not allocate an audio frame.");
        return false;
    }
    fifo = av_audio_fifo_alloc(audio.enc->sample_fmt, audio.enc->ch_layout.nb_channels, 1);
    if (fifo == nullptr)
    {
        logPrintf("Could not allocate FIFO");
        return false;
    }
    audio.stream = avformat_new_stream(output, nullptr);
    if (audio.stream == nullptr)
    {
        logPrintf("Could not allocate stream");
        return false;
    }
    audio.stream->id = (int) output->nb_streams - 1;
    audio.stream->time_base = audio.enc->time_base;
    avcodec_parameters_from_context(audio.stream->codecpar, audio.enc);
    return true;
}

// Works on a half-built stream too, since the FFmpeg free calls accept null. s.stream belongs to
// output and is only forgotten here; avformat_free_context frees it.
void CaptureObject::closeStream(OutputStream& s)
{
    avcodec_free_context(&s.enc);
    av_frame_free(&s.frame);
    av_frame_free(&s.pcm);
    sws_freeContext(s.sws);
    s.sws = nullptr;
    swr_free(&s.swr);
    s.stream = nullptr;
    s.swrRate = 0;
    s.swrChannels = 0;
}

// A recording still open is finished first. The order is fixed: container, encoders and streams,
// file, header, since the header describes the streams. opened becomes true only at the end, so
// close after a failure writes no trailer.
bool CaptureObject::open(const juce::String& file, int width, int height, bool withAudio, int fps)
{
    close();
    opened = false;
    openError = {};
    if (file.isEmpty() || width <= 0 || height <= 0 || fps <= 0)
    {
        openError = "there is no picture to record";
        return false;
    }
    outWidth = width;
    outHeight = height;
    const auto path = file.toStdString();
    outputPath = path;
    writeError.clear();
    avformat_alloc_output_context2(&output, nullptr, nullptr, path.c_str());
    // A file name whose ending names no known container is written as AVI.
    if (output == nullptr)
        avformat_alloc_output_context2(&output, nullptr, "avi", path.c_str());
    if (output == nullptr)
    {
        openError = "no container for that kind of file";
        return false;
    }
    frameRate = fps;
    anyVideoWritten = false;
    firstPts = lastRelative = 0;
    videoFrames = 0;
    nextAudioPts = receivedSamples = 0;
    channel2State = otherState = {};

    bool videoReady = false;
    const auto* fmt = output->oformat;
    if (fmt->video_codec != AV_CODEC_ID_NONE)
    {
        int codec = fmt->video_codec;
        pixelFormat = AV_PIX_FMT_YUV420P;
        if (file.contains(".mp4"))
        {
            codec = AV_CODEC_ID_H264;
            pixelFormat = AV_PIX_FMT_NV12;
        }
        videoReady = addStream(video, codec, true) && openVideo();
    }
    if (! videoReady)
    {
        // addStream overwrites video.enc, so the failed encoder must be freed first. MPEG-4 then
        // takes its place in the same container.
        closeStream(video);
        pixelFormat = AV_PIX_FMT_YUV420P;
        if (! addStream(video, AV_CODEC_ID_MPEG4, true) || ! openVideo())
        {
            close();
            openError = "no video encoder could be opened";
            return false;
        }
    }
    // Sound is optional: if it cannot be set up, audio.enc is null again, writeAudio refuses
    // blocks and the recording goes on with pictures alone.
    if (withAudio && fmt->audio_codec != AV_CODEC_ID_NONE)
        if (! addStream(audio, fmt->audio_codec, false) || ! openAudio())
            closeStream(audio);

    if (! (fmt->flags & AVFMT_NOFILE))
    {
        if (const int err = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE); err < 0)
        {
            logPrintf("Could not open '%s': %s", path.c_str(), errorText(err).toRawUTF8());
            close();
            openError = "the file cannot be written (" + errorText(err) + ")";
            return false;
        }
    }
    if (const int err = avformat_write_header(output, nullptr); err < 0)
    {
        logPrintf("Error occurred when opening output file: %s", errorText(err).toRawUTF8());
        close();
        openError = "the file's header cannot be written (" + errorText(err) + ")";
        return false;
    }
    opened = true;
    return true;
}

// A null frame puts the encoder into draining, so the loop gets all it still holds. True means
// that the encoder gave at least one packet, not that the write worked: a write error goes to
// writeError. An encoder may take a frame and give nothing yet, which returns false.
bool CaptureObject::encodeAndWrite(OutputStream& s, AVFrame* frame)
{
    const bool isVideo = &s == &video;
    if (const int err = avcodec_send_frame(s.enc, frame); err < 0 && err != AVERROR_EOF)
    {
        logPrintf(isVideo ? "Error encoding video frame: %s" : "Error encoding audio frame %s", errorText(err).toRawUTF8());
        return false;
    }
    bool produced = false;
    AVPacket* pkt = av_packet_alloc();
    while (pkt != nullptr && avcodec_receive_packet(s.enc, pkt) >= 0)
    {
        produced = true;
        if (isVideo)
        {
            ++videoFrames;
            // Without a duration the MP4 muxer gives the last picture none and players drop it.
            if (pkt->duration <= 0)
                pkt->duration = 1;
        }
        // Must follow the duration above, which is in encoder ticks. At 25 fps with a stream time
        // base of 1/12800, pts 3 becomes 1536 and a duration of 1 becomes 512.
        av_packet_rescale_ts(pkt, s.enc->time_base, s.stream->time_base);
        pkt->stream_index = s.stream->index;
        char ts[6][AV_TS_MAX_STRING_SIZE];
        av_ts_make_string(ts[0], pkt->pts);
        av_ts_make_time_string(ts[1], pkt->pts, &s.stream->time_base);
        av_ts_make_string(ts[2], pkt->dts);
        av_ts_make_time_string(ts[3], pkt->dts, &s.stream->time_base);
        av_ts_make_string(ts[4], pkt->duration);
        av_ts_make_time_string(ts[5], pkt->duration, &s.stream->time_base);
        logPrintf("pts:%s pts_time:%s dts:%s dts_time:%s duration:%s duration_time:%s stream_index:%d", ts[0], ts[1],
                  ts[2], ts[3], ts[4], ts[5], pkt->stream_index);
        // Takes over the packet's data and leaves pkt blank, so it can be filled again in the next
        // round.
        if (const int err = av_interleaved_write_frame(output, pkt); err < 0)
        {
            logPrintf(isVideo ? "Error while writing video frame: %s" : "Error while writing audio frame: %s", errorText(err).toRawUTF8());
            // Only the first error is kept; it outlives close, until a later open clears it.
            if (writeError.isEmpty())
                writeError = errorText(err);
        }
    }
    av_packet_free(&pkt);
    return produced;
}

bool CaptureObject::writeVideoFrame(const uint8_t* pixels, int width, int height, int64_t timeMs)
{
    if (! opened || video.enc == nullptr || pixels == nullptr || width <= 0 || height <= 0)
        return false;
    // A new scaler is built when the size changes, so a view may be resized during a recording
    // while the file keeps the size given to open.
    video.sws = sws_getCachedContext(video.sws, width, height, AV_PIX_FMT_BGRA, outWidth, outHeight,
                                     (AVPixelFormat) pixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The encoder may still hold a reference to the last picture's buffer; in that case the frame
    // gets a new one here.
    if (video.sws == nullptr || av_frame_make_writable(video.frame) < 0)
        return false;
    // Rows come bottom-up: start at the last row and walk backwards so the picture is upright.
    const uint8_t* src[4] = { pixels + (size_t) (height - 1) * (size_t) width * 4, nullptr, nullptr, nullptr };
    // For 640 by 480 the source starts at byte 1226240, the last row, and each step goes back 2560
    // bytes.
    const int srcStride[4] = { -4 * width, 0, 0, 0 };
    sws_scale(video.sws, src, srcStride, 0, height, video.frame->data, video.frame->linesize);

    // At 25 fps, 1000 ms is tick 25, and 1015 ms, 25.375, rounds to 25 too, so the second of these
    // pictures is refused below.
    const int64_t pts = av_rescale_q(timeMs, AVRational { 1, 1000 }, video.enc->time_base);
    // nextAudioPts leaves 0 with the first encoded audio frame. Pictures before that are left out,
    // so the picture track does not begin before there is sound.
    if (audio.enc != nullptr && nextAudioPts == 0)
        return false;
    if (! anyVideoWritten)
        firstPts = pts;
    const int64_t relative = pts - firstPts;
    // Two frames in one frame period (or a clock step back) would repeat a time stamp.
    if (anyVideoWritten && relative <= lastRelative)
        return false;
    anyVideoWritten = true;
    lastRelative = relative;
    video.frame->pts = relative;
    return encodeAndWrite(video, video.frame);
}

bool CaptureObject::resampleAudio(AVFrame* input)
{
    const int inRate = input->sample_rate;
    const int inChannels = input->ch_layout.nb_channels;
    // The resampler is kept between blocks because it carries samples over from one to the next; a
    // new one is made only when the input's rate or channel count changes.
    if (audio.swr == nullptr || audio.swrRate != inRate || audio.swrChannels != inChannels)
    {
        swr_free(&audio.swr);
        if (swr_alloc_set_opts2(&audio.swr, &audio.enc->ch_layout, audio.enc->sample_fmt, audio.enc->sample_rate,
                                &input->ch_layout, AV_SAMPLE_FMT_S16, inRate, 0, nullptr) < 0
            || swr_init(audio.swr) < 0)
        {
            logPrintf("Failed to initialize the resampling context");
            swr_free(&audio.swr);
            return false;
        }
        audio.swrRate = inRate;
        audio.swrChannels = inChannels;
    }
    // Room for what the resampler still holds plus the new input, rounded up: 320 samples at 8000
    // Hz with 16 held back make 336 * 44100 / 8000 = 1852.2, so 1853.
    const int outCount = (int) av_rescale_rnd(swr_get_delay(audio.swr, inRate) + input->nb_samples, audio.enc->sample_rate,
                                              inRate, AV_ROUND_UP);
    logPrintf("resample %d at %d into %d at %d", input->nb_samples, inRate, outCount, audio.enc->sample_rate);
    if (resampled == nullptr || resampled->nb_samples != outCount)
    {
        av_frame_free(&resampled);
        resampled = av_frame_alloc();
        if (resampled == nullptr)
        {
            logPrintf("Could not allocate an audio frame.");
            return false;
        }
        resampled->format = audio.enc->sample_fmt;
        av_channel_layout_copy(&resampled->ch_layout, &audio.enc->ch_layout);
        resampled->sample_rate = audio.enc->sample_rate;
        resampled->nb_samples = outCount;
        if (av_frame_get_buffer(resampled, 0) < 0)
        {
            logPrintf("Could not allocate an audio frame.");
            av_frame_free(&resampled);
            return false;
        }
    }
    const int converted = swr_convert(audio.swr, resampled->data, outCount, (const uint8_t**) input->data, input->nb_samples);
    if (converted < 0)
        return false;
    if (av_audio_fifo_realloc(fifo, av_audio_fifo_size(fifo) + converted) < 0)
    {
        logPrintf("Could not reallocate FIFO");
        return false;
    }
    if (av_audio_fifo_write(fifo, (void**) resampled->data, converted) < converted)
    {
        logPrintf("Could not write data to FIFO");
        return false;
    }
    return true;
}

// With 1024-sample frames and the first 2500 samples waiting, two frames go out at pts 0 and 1024
// and 452 samples stay. flushAll sends these as well: as a short frame where the encoder allows
// that, else filled up to 1024 with silence.
bool CaptureObject::encodeFifo(bool flushAll)
{
    const int frameSamples = audio.frame->nb_samples;
    const bool smallLast = (audio.enc->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    while (av_audio_fifo_size(fifo) >= frameSamples || (flushAll && av_audio_fifo_size(fifo) > 0))
    {
        if (av_frame_make_writable(audio.frame) < 0)
            return false;
        const int take = std::min(frameSamples, av_audio_fifo_size(fifo));
        if (take < frameSamples)
        {
            av_samples_set_silence(audio.frame->data, 0, frameSamples, audio.enc->ch_layout.nb_channels, audio.enc->sample_fmt);
            audio.frame->nb_samples = smallLast ? take : frameSamples;
        }
        if (av_audio_fifo_read(fifo, (void**) audio.frame->data, take) < take)
        {
            logPrintf("Could not read data from FIFO");
            audio.frame->nb_samples = frameSamples;
            return false;
        }
        audio.frame->pts = nextAudioPts;
        // Audio time is the count of samples encoded so far, in ticks of 1/44100 s; arrival times
        // play no part.
        nextAudioPts += audio.frame->nb_samples;
        encodeAndWrite(audio, audio.frame);
        // nb_samples also serves as the frame's capacity in the next round and the next call, so a
        // shortened last frame must not leave its count behind.
        audio.frame->nb_samples = frameSamples;
    }
    return true;
}

// True also covers a block that is passed over and a stereo half that waits; false means the block
// could not be used, which the recorder's thread logs. Unlike in pushAudio, PCM blocks are paired
// in stereo too.
bool CaptureObject::writeAudio(const AudioBlockHeader& header, const uint8_t* bytes, unsigned length, int listenMode)
{
    if (! opened || audio.enc == nullptr || audio.frame == nullptr || bytes == nullptr)
        return false;
    const int rate = audiocodec::rateForAudioType(header.audioType);
    const bool stereo = listenMode == 4;
    const int channels = stereo ? 2 : 1;
    const int channel = (int) (header.channel % 32);
    if (stereo && channel != 1 && channel != 2)
        return true;

    std::vector<int16_t> mono;
    if (audiocodec::isPcmAudioType(header.audioType))
    {
        mono.resize(length / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = (int16_t) (bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    else
    {
        if (length < audiocodec::adpcmBlockHeaderBytes)
            return false;
        auto& state = channel == 2 ? channel2State : otherState;
        state.predictor = (int16_t) ((bytes[0] << 8) | bytes[1]);
        state.stepIndex = audiocodec::clampStepIndex(bytes[2]);
        const size_t codes = length - audiocodec::adpcmBlockHeaderBytes;
        mono.resize(codes * 2);
        for (size_t i = 0; i < codes; ++i)
        {
            const uint8_t b = bytes[audiocodec::adpcmBlockHeaderBytes + i];
            mono[2 * i] = audiocodec::decodeAdpcmSample(b >> 4, state);
            mono[2 * i + 1] = audiocodec::decodeAdpcmSample(b & 15, state);
        }
    }
    const int samplesPerChannel = (int) mono.size();
    if (samplesPerChannel <= 0)
        return true;

    // In stereo the frame holds the channel 1 samples until channel 2 arrives, so it must not be
    // replaced between two blocks of equal shape. A channel 2 block of another length gets a fresh
    // frame with silence on the left.
    const bool keep = audio.pcm != nullptr && audio.pcm->nb_samples == samplesPerChannel
                      && audio.pcm->ch_layout.nb_channels == channels && audio.pcm->sample_rate == rate;
    if (! keep)
    {
        av_frame_free(&audio.pcm);
        audio.pcm = av_frame_alloc();
        if (audio.pcm == nullptr)
            return false;
        audio.pcm->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&audio.pcm->ch_layout, channels);
        audio.pcm->sample_rate = rate;
        audio.pcm->nb_samples = samplesPerChannel;
        if (av_frame_get_buffer(audio.pcm, 0) < 0)
        {
            av_frame_free(&audio.pcm);
            logPrintf("Could not allocate an audio frame.");
            return false;
        }
        // A new frame's memory is not cleared, and a side whose block has not come would otherwise
        // be noise.
        std::memset(audio.pcm->data[0], 0, (size_t) samplesPerChannel * (size_t) channels * sizeof(int16_t));
    }
    if (av_frame_make_writable(audio.pcm) < 0)
        return false;
    auto* out = reinterpret_cast<int16_t*>(audio.pcm->data[0]);
    if (stereo)
    {
        // Channel 1 is the left side, channel 2 the right; the pair is complete with channel 2.
        const int side = channel - 1;
        for (int i = 0; i < samplesPerChannel; ++i)
            out[2 * i + side] = mono[(size_t) i];
        if (channel != 2)
            return true;
    }
    else
        std::memcpy(out, mono.data(), mono.size() * sizeof(int16_t));

    receivedSamples += samplesPerChannel;
    if (resampleAudio(audio.pcm))
        encodeFifo(false);
    return true;
}

// Does nothing when no file is open, so it may be called twice. The order matters: the FIFO's rest
// goes to the encoder, both encoders are drained, and only then comes the trailer, after which no
// packet can be written.
void CaptureObject::close()
{
    if (output == nullptr)
        return;
    if (opened)
    {
        if (audio.enc != nullptr && fifo != nullptr)
        {
            encodeFifo(true);
            encodeAndWrite(audio, nullptr);
        }
        // Encoders hold back frames (look-ahead); without draining, a short recording loses them.
        if (video.enc != nullptr)
            encodeAndWrite(video, nullptr);
        // Needs the streams and the open file, so it comes before closeStream and avio_closep.
        if (const int err = av_write_trailer(output); err < 0 && writeError.isEmpty())
            writeError = errorText(err);
        logPrintf("PCM Audio Sample %d", (int) receivedSamples);
        logPrintf("Video Sample %d", videoFrames);
    }
    closeStream(video);
    closeStream(audio);
    av_audio_fifo_free(fifo);
    fifo = nullptr;
    av_frame_free(&resampled);
    if (! (output->oformat->flags & AVFMT_NOFILE) && output->pb != nullptr)
    {
        // The muxer's buffer takes a write that the disc cut short without an error (only the
        // next one fails): a file shorter than what was written to it is no whole recording.
        avio_flush(output->pb);
        // Taken before avio_closep, which sets output->pb to null; the size on disc is compared
        // after it, when all has been handed over.
        const int64_t end = avio_tell(output->pb);
        if (const int err = avio_closep(&output->pb); err < 0 && writeError.isEmpty() && opened)
            writeError = errorText(err);
        struct stat info {};
        if (opened && writeError.isEmpty() && end > 0 && ::stat(outputPath.c_str(), &info) == 0 && (int64_t) info.st_size < end)
            writeError = "the file was cut short at " + juce::String((juce::int64) info.st_size) + " of " + juce::String((juce::int64) end) + " bytes";
    }
    if (writeError.isNotEmpty())
        logPrintf("Capture: the recording could not be written whole: %s", writeError.toRawUTF8());
    avformat_free_context(output);
    output = nullptr;
    opened = false;
}

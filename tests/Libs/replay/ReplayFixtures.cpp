/*
 * Builds synthetic recording data for the replay tests: it encodes a test pattern with libavcodec,
 * wraps the packets in picture, audio or text records, and stores them through the partition
 * writer. Data flows one way, from encoded frames to record bytes to .par files, and for a whole
 * disk on to a master index that describes those files. Decoding goes the other way, so a test can
 * check that the bytes it read back still form valid video. Setup errors throw std::runtime_error
 * through one helper, which ends the test instead of letting it run on bad data.
 */
#include "ReplayFixtures.h"
#include "MasterIndex.h"
#include "PartitionFile.h"
#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace replayfixtures
{
namespace
{
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The luma value wraps at 256, so x=10, y=20, index=2 gives 30+40+10 = 80. Chroma stays near
// neutral: U in 128..159 and V in 97..128. Because index shifts all three planes, successive
// frames differ and predicted pictures have something to encode.
void fillPattern(AVFrame* f, int index)
{
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] = (uint8_t) ((x * 3 + y * 2 + index * 5) & 0xFF);
    // In 4:2:0 both chroma planes have half the width and height, hence the halved loop bounds.
    for (int y = 0; y < f->height / 2; ++y)
        for (int x = 0; x < f->width / 2; ++x)
        {
            f->data[1][y * f->linesize[1] + x] = (uint8_t) (128 + ((x + index) & 31));
            f->data[2][y * f->linesize[2] + x] = (uint8_t) (128 - ((y + index) & 31));
        }
}

// Takes every packet the encoder has ready and stops at the first non-zero code, whether that
// means "needs more input", "end of stream" or an error. The bytes are copied out before the
// unref, since the packet's buffer is released there.
void drain(AVCodecContext* ctx, std::vector<EncodedFrame>& out)
{
    AVPacket* pkt = av_packet_alloc();
    while (avcodec_receive_packet(ctx, pkt) == 0)
    {
        out.push_back({ Bytes(pkt->data, pkt->data + pkt->size), (pkt->flags & AV_PKT_FLAG_KEY) != 0 });
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}
}

std::vector<EncodedFrame> encodeVideo(AVCodecID codec, int width, int height, int count, bool globalHeader,
                                      Bytes* extradata)
{
    const AVCodec* enc = avcodec_find_encoder(codec);
    if (enc == nullptr)
        fail("no encoder");
    AVCodecContext* ctx = avcodec_alloc_context3(enc);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = codec == AV_CODEC_ID_MPEG4 ? AVRational { 1, 1000 } : AVRational { 1, 25 };
    ctx->framerate = { 25, 1 };
    ctx->pix_fmt = codec == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // A key picture at least every five frames: ten frames give keys at 0 and 5, which callers
    // rely on.
    ctx->gop_size = 5;
    // Without B-frames, packets come out in input order, so packet i belongs to frame i.
    ctx->max_b_frames = 0;
    if (codec == AV_CODEC_ID_MJPEG)
    {
        // global_quality only takes effect with the QSCALE flag; together they fix the quality
        // instead of aiming at a bit rate.
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * 5;
    }
    // Must be set before avcodec_open2, because the encoder builds its headers while opening.
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec == AV_CODEC_ID_H264)
    {
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    }
    if (avcodec_open2(ctx, enc, nullptr) < 0)
        fail("cannot open encoder");
    // Extradata exists only once the encoder is open; if there is none, the caller's buffer is
    // left untouched.
    if (extradata != nullptr && ctx->extradata != nullptr)
        extradata->assign(ctx->extradata, ctx->extradata + ctx->extradata_size);

    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    std::vector<EncodedFrame> out;
    for (int i = 0; i < count; ++i)
    {
        // The encoder may still hold a reference to the buffers of the frame sent before; this
        // gives the frame its own copy in that case, so drawing cannot alter a picture that is
        // still in use.
        av_frame_make_writable(frame);
        fillPattern(frame, i);
        // pts counts in time_base units: frame 3 is 120 at 1/1000 and 3 at 1/25, both 120 ms.
        frame->pts = codec == AV_CODEC_ID_MPEG4 ? i * 40 : i;
        if (avcodec_send_frame(ctx, frame) < 0)
            fail("send_frame");
        drain(ctx, out);
    }
    // A null frame starts flushing; the drain after it collects packets the encoder was still
    // holding back.
    avcodec_send_frame(ctx, nullptr);
    drain(ctx, out);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

DecodeResult decodeVideo(AVCodecID codec, const std::vector<Bytes>& packets, const Bytes* extradata)
{
    DecodeResult result;
    const AVCodec* dec = avcodec_find_decoder(codec);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    if (extradata != nullptr && !extradata->empty())
    {
        // The codec context owns this buffer and frees it with FFmpeg's allocator, so it must come
        // from av_mallocz. The zeroed padding is needed because bitstream readers may read past
        // the end.
        ctx->extradata = (uint8_t*) av_mallocz(extradata->size() + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(ctx->extradata, extradata->data(), extradata->size());
        ctx->extradata_size = (int) extradata->size();
    }
    if (avcodec_open2(ctx, dec, nullptr) < 0)
        fail("cannot open decoder");
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0)
        {
            ++result.frames;
            result.width = frame->width;
            result.height = frame->height;
            // linesize can be larger than the width, so the rows are copied one by one to drop the
            // alignment bytes.
            Bytes y((size_t) frame->width * frame->height);
            for (int r = 0; r < frame->height; ++r)
                std::memcpy(y.data() + (size_t) r * frame->width, frame->data[0] + r * frame->linesize[0],
                            (size_t) frame->width);
            result.luma.push_back(std::move(y));
            av_frame_unref(frame);
        }
    };
    for (const auto& p : packets)
    {
        // The decoder may read beyond the packet, so the copy carries zeroed padding that
        // pkt->size leaves out. The packet only borrows this memory; av_packet_free does not
        // release it.
        Bytes padded(p);
        padded.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pkt->data = padded.data();
        pkt->size = (int) p.size();
        if (avcodec_send_packet(ctx, pkt) == 0)
            receive();
    }
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return result;
}

// The header's two lengths cover the comment and the picture data only. Trailer bytes are counted
// nowhere, so a reader going by the header stops before them.
Bytes pictureRecord(const PictureSpec& spec, const Bytes& data, const Bytes& trailer)
{
    kavro::PictureHeader h = kavro::makeClearedHeader();
    h.magic = spec.oldMagic ? kavro::pictureHeaderMagicOld : kavro::pictureHeaderMagic;
    h.cameraNumber = spec.camera;
    h.format = spec.frameType;
    h.textLength = (uint32_t) spec.comment.size();
    h.pictureSize = (uint32_t) data.size();
    h.status = spec.status;
    h.time = spec.time;
    h.milliseconds = spec.milliseconds;
    h.width = spec.width;
    h.height = spec.height;
    h.utcOffset = spec.utcOffset;
    h.qFactor = -1;
    kavro::setHeaderText(h.title, spec.title);
    kavro::setHeaderText(h.alarmText, spec.alarmText);
    const auto raw = kavro::writePictureHeader(h, false);
    Bytes out(raw.begin(), raw.end());
    out.insert(out.end(), spec.comment.begin(), spec.comment.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// The two sizes count payload only, not the 28 header bytes: payloads of 3 and 0 bytes make a
// 31-byte record. Bytes 4 to 7 stay zero.
Bytes audioRecord(int camera, uint32_t time, uint32_t milliseconds, const Bytes& payload1, const Bytes& payload2)
{
    Bytes out(28, 0);
    putLe32(out, 0, 0x00ABCDEF);
    putLe32(out, 8, (uint32_t) camera);
    putLe32(out, 12, (uint32_t) payload1.size());
    putLe32(out, 16, (uint32_t) payload2.size());
    putLe32(out, 20, time);
    putLe32(out, 24, milliseconds);
    out.insert(out.end(), payload1.begin(), payload1.end());
    out.insert(out.end(), payload2.begin(), payload2.end());
    return out;
}

// Unlike the audio sizes, the length at offset 8 includes the 20-byte header, so five characters
// of text store 25.
Bytes textRecord(int camera, uint32_t time, uint32_t milliseconds, const std::string& text)
{
    Bytes out(20, 0);
    putLe32(out, 0, 0xFEDCBA98);
    putLe32(out, 4, (uint32_t) camera);
    putLe32(out, 8, (uint32_t) (20 + text.size()));
    putLe32(out, 12, time);
    putLe32(out, 16, milliseconds);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// JPEG ignores the key flag, and any codec other than JPEG and MPEG-4 gets the last pair of
// values. frameTypeFor chooses the same way but returns different numbers, so the two results are
// not interchangeable.
int recordKindFor(AVCodecID codec, bool key)
{
    if (codec == AV_CODEC_ID_MJPEG)
        return 0;
    if (codec == AV_CODEC_ID_MPEG4)
        return key ? 2 : 3;
    return key ? 10 : 11;
}

int frameTypeFor(AVCodecID codec, bool key)
{
    if (codec == AV_CODEC_ID_MJPEG)
        return 1;
    if (codec == AV_CODEC_ID_MPEG4)
        return key ? 5 : 4;
    return key ? 7 : 8;
}

std::vector<std::filesystem::path> writePartition(const std::filesystem::path& base,
                                                  const std::vector<RecordToWrite>& records)
{
    PartitionFile* p = partition_write_initialise(base.string().c_str());
    if (p == nullptr || partition_step_write_file(p, 0) != 0)
        fail("writer");
    for (const auto& r : records)
    {
        // The records are const but the writer takes a mutable pointer, so each one is written
        // from a scratch copy.
        Bytes copy = r.bytes;
        if (partition_write_data(p, copy.data(), (int) copy.size(), r.time, r.camera, r.kind) != (int) copy.size())
            fail("write_data");
    }
    partition_input_write_index(p);
    partition_write_header(p, 1);
    std::vector<std::filesystem::path> files;
    // fileNumber is the number of the last partition reached, so the loop includes it: a value of
    // 2 yields base.par, base_001.par and base_002.par. It has to be read before partition_free.
    for (int n = 0; n <= p->fileNumber; ++n)
    {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%03d.par", n);
        files.push_back(n == 0 ? std::filesystem::path(base.string() + ".par")
                               : std::filesystem::path(base.string() + suffix));
    }
    partition_free(p);
    return files;
}

// The header gets the camera 1-based while the returned record keeps it 0-based: camera0 = 4 is
// stored as 5 in the header and passed to the writer as 4.
RecordToWrite pictureToWrite(int camera0, uint32_t time, uint32_t ms, const Bytes& data, int frameType, int kind,
                             uint16_t width, uint16_t height, const std::string& comment)
{
    PictureSpec s;
    s.camera = camera0 + 1;
    s.frameType = frameType;
    s.time = time;
    s.milliseconds = ms;
    s.width = width;
    s.height = height;
    s.comment = comment;
    return { pictureRecord(s, data), time, camera0, kind };
}

Bytes readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize) bytes.size());
}

// at() throws std::out_of_range when fewer than four bytes remain, so a short record fails the
// test rather than reading stray memory.
uint32_t le32(const Bytes& b, size_t at)
{
    return (uint32_t) b.at(at) | ((uint32_t) b.at(at + 1) << 8) | ((uint32_t) b.at(at + 2) << 16)
           | ((uint32_t) b.at(at + 3) << 24);
}

uint16_t le16(const Bytes& b, size_t at) { return (uint16_t) (b.at(at) | (b.at(at + 1) << 8)); }

// Overwrites four existing bytes and never grows the buffer. 0x00ABCDEF is stored as EF CD AB 00.
void putLe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + (size_t) i) = (uint8_t) (v >> (8 * i));
}

uint32_t utc(int year, int month, int day, int hour, int minute, int second)
{
    return (uint32_t) kavro::utcSecondsFromCivil(year, month, day, hour, minute, second);
}

void makeRecorderDisk(const std::filesystem::path& root, const DiskSpec& spec)
{
    namespace fs = std::filesystem;
    static const auto jpeg = encodeVideo(AV_CODEC_ID_MJPEG, 64, 48, 1);
    fs::create_directories(root / "video");
    std::string index;
    char line[128];
    // Brings an entry to exactly masterIndexBlockSize characters; resize would also cut a longer
    // one.
    auto block = [&](const std::string& text) {
        std::string b = text;
        b.resize(masterIndexBlockSize, spec.newStyle ? ' ' : '\n');
        return b;
    };
    if (spec.newStyle)
    {
        std::snprintf(line, sizeof line, "%d, %d, %d, %d, %d, %d", spec.files, 50, spec.files - 1, spec.files - 1,
                      spec.files, 2);
        index += block(line);
    }
    else
    {
        std::snprintf(line, sizeof line, "%d %d %d %d %d\n", spec.files, 50, spec.files - 1, spec.files - 1, spec.files);
        index += line;
    }
    for (int i = 0; i < spec.files; ++i)
    {
        const bool empty = std::find(spec.emptyRecords.begin(), spec.emptyRecords.end(), i) != spec.emptyRecords.end();
        // Ranges are inclusive and adjoin: with start 1000 and 10 seconds per file, record 2
        // covers 1020 to 1029.
        const uint32_t start = spec.start + (uint32_t) (i * spec.secondsPerFile);
        const uint32_t end = start + (uint32_t) spec.secondsPerFile - 1;
        // One bit per 0-based camera, so cameras 0 and 1 give 3. The 1ull keeps the shift 64 bits
        // wide for cameras above 31.
        uint64_t mask = 0;
        for (int c : spec.cameras)
            mask |= 1ull << c;
        if (!empty)
        {
            const fs::path file = root / "video" / masterIndexRelativePath(i);
            fs::create_directories(file.parent_path());
            std::vector<RecordToWrite> records;
            for (uint32_t t = start; t <= end; ++t)
                for (int c : spec.cameras)
                    records.push_back(pictureToWrite(c, t, 0, jpeg[0].data, 1, 0));
            // writePartition appends ".par" itself, so the four-character extension is removed
            // first and the result is then renamed to the exact name the index expects.
            const std::string base = file.string().substr(0, file.string().size() - 4);
            writePartition(base, records);
            fs::rename(base + ".par", file);
        }
        if (spec.newStyle)
        {
            std::snprintf(line, sizeof line, "%ld, %ld, %ld, %d, %016llX", empty ? 0L : (long) start,
                          empty ? 0L : (long) end, 0L, 0, (unsigned long long) mask);
            index += block(line);
        }
        else
        {
            // Old-style lines are not padded, and their mask is 32 bits wide, so it can hold
            // cameras 0 to 31.
            std::snprintf(line, sizeof line, "%ld %ld %ld %d %X\n", empty ? 0L : (long) start, empty ? 0L : (long) end,
                          0L, 0, (unsigned) mask);
            index += line;
        }
    }
    std::ofstream(root / "vidctrl.dat", std::ios::binary) << index;
}
}

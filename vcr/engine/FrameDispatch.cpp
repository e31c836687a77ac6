#include "FrameDispatch.h"
#include "BaseDisplay.h"
#include "DebugPrint.h"
#include "JpegHeader.h"
#include "KavroCodec.h"
#include "PartitionFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace
{
uint32_t le32(const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

// The name=value reader over a zero-terminated text; the value ends at a comma.
std::string layoutParam(const char* name, const char* text)
{
    char value[130] = {};
    if (find_param(name, text, value) <= 0)
        return {};
    std::string v = value;
    const size_t comma = v.find(',');
    if (comma != std::string::npos)
        v.resize(comma);
    return v;
}

bool parseDecimal(const std::string& s, int& out)
{
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r')
        ++end;
    if (*end != 0)
        return false;
    out = (int) v;
    return true;
}

std::string formatUtc(const char* pattern, time_t t)
{
    std::tm tm {};
    if (gmtime_r(&t, &tm) == nullptr)
        return {};
    char out[40] = {};
    if (std::strftime(out, sizeof out, pattern, &tm) == 0)
        out[0] = 0;
    return out;
}
}

int jfif_build_header(uint8_t* out, const kavro::PictureHeader& header, size_t capacity)
{
    // The parts are checked as the header grows (20, 158 and 623 bytes); the shared
    // builder writes them all at once, so it only runs when the whole header fits.
    if (out == nullptr || capacity < 20)
        return 0;
    if (capacity < (size_t) vcrJfifHeaderLength)
    {
        uint8_t scratch[kavro::jpegHeaderCapacity];
        kavro::buildJpegHeader(scratch, header);
        std::memcpy(out, scratch, capacity >= 158 ? 158 : 20);
        return 0;
    }
    if (capacity >= (size_t) kavro::jpegHeaderCapacity)
        return kavro::buildJpegHeader(out, header);
    uint8_t scratch[kavro::jpegHeaderCapacity];
    const int n = kavro::buildJpegHeader(scratch, header);
    std::memcpy(out, scratch, (size_t) n);
    return n;
}

TZUStream::TZUStream(int fixedSeg, TKavroCodec** codecs, TBaseDisplay* d)
    : fixedSegment(fixedSeg), decoders(codecs), display(d)
{
}

TZUStream::~TZUStream()
{
    fixedSegment = 0;
    decoders = nullptr;
    display = nullptr;
}

int TZUStream::SegmentFor(int fixed, const FrameRecord& frame, int camera)
{
    if (fixed != 0)
        return fixed;
    if (display == nullptr)
        return 0;
    if (frame.viewByte == 0 && frame.viewFlag == 0)
    {
        const int s = display->FindCameraSegment(0, camera);
        if (s > 0)
            return s;
        display->SetSegCamera(0, camera, false);
        return 0;
    }
    const int segment = frame.viewByte;
    if (segment < 0 || segment >= vcrSegmentCount)
        return -1;
    if (display->GetSegCamera(segment) != camera)
        display->SetSegCamera(segment, camera, false);
    return segment;
}

void TZUStream::ProcessFrame(FrameRecord& frame, StreamState& state)
{
    const size_t length = std::min<size_t>((size_t) std::max(frame.length, 0), frame.bytes.size());
    const uint8_t* bytes = frame.bytes.data();
    switch (frame.type)
    {
        case vcrKindPicture:
        case vcrKindVideoKey:
        case vcrKindVideoDelta:
        {
            if (length <= 8 || length < kavro::pictureHeaderSize || le32(bytes) != kavro::pictureHeaderMagic)
                return;
            kavro::PictureHeader header;
            if (!kavro::readPictureHeader({ bytes, length }, header, false))
                return;
            const size_t dataStart = kavro::pictureHeaderSize + (size_t) header.textLength;
            if (header.textLength > length || dataStart > length)
                return;
            const bool wholeJpeg = length - dataStart >= 2 && bytes[dataStart] == 0xFF && bytes[dataStart + 1] == 0xD8;
            if (frame.type == vcrKindPicture && wholeJpeg)
            {
                // A whole JPEG (its own start marker and tables) is decoded as it is: headers
                // built in front of it left the decoder an empty scan and a warning a picture.
                processPicture(frame, state, header, bytes + dataStart, length - dataStart, vcrStreamJpeg);
            }
            else if (frame.type == vcrKindPicture)
            {
                uint8_t jpegHeader[kavro::jpegHeaderCapacity];
                const int n = jfif_build_header(jpegHeader, header, sizeof jpegHeader);
                if (n == 0)
                    return;
                const size_t dataLength = std::min<size_t>(header.pictureSize, length - dataStart);
                jpegPacket.resize((size_t) n + dataLength + 2);
                std::memcpy(jpegPacket.data(), jpegHeader, (size_t) n);
                std::memcpy(jpegPacket.data() + n, bytes + dataStart, dataLength);
                jpegPacket[(size_t) n + dataLength] = 0xFF;
                jpegPacket[(size_t) n + dataLength + 1] = 0xD9;
                processPicture(frame, state, header, jpegPacket.data(), jpegPacket.size(), vcrStreamJpeg);
            }
            else
            {
                const int stream = (header.format == 7 || header.format == 8) ? vcrStreamH264 : vcrStreamMpeg4;
                processPicture(frame, state, header, bytes + dataStart, length - dataStart, stream);
            }
            return;
        }
        case vcrKindAudio: processAudio(frame, state); return;
        case vcrKindLayout: processLayout(frame); return;
        case vcrKindXmlInfo: vcrDebugPrint("XML INFO"); return;
        default: return;
    }
}

void TZUStream::processPicture(FrameRecord& frame, StreamState& state, const kavro::PictureHeader& header,
                               const uint8_t* packet, size_t packetLength, int streamKind)
{
    const size_t length = std::min<size_t>((size_t) frame.length, frame.bytes.size());
    const uint8_t* bytes = frame.bytes.data();
    const size_t commentLength = std::min<size_t>(header.textLength, length - kavro::pictureHeaderSize);
    const std::string comment = std::string(reinterpret_cast<const char*>(bytes + kavro::pictureHeaderSize),
                                            strnlen(reinterpret_cast<const char*>(bytes + kavro::pictureHeaderSize),
                                                    commentLength));

    bool aliasFound = false;
    int alias = 0;
    if (!comment.empty())
    {
        std::string value;
        if (kavro::findparam("Alias", comment, value) > 0 && parseDecimal(value, alias))
            aliasFound = true;
    }

    state.time = header.time;
    state.milliseconds = (int) header.milliseconds;
    // The offset becomes the engine's time offset (minutes times 60) and goes into every shown
    // time: a damaged one keeps the stream's last good offset.
    if (kavro::utcOffsetInRange(header.utcOffset))
        state.utcOffsetMinutes = header.utcOffset;
    else if (fieldReports.firstReport(kavro::CheckedField::utcOffset))
        vcrDebugPrint("TZUStream: UTC offset %d out of range, ignored", (int) header.utcOffset);
    state.cameraName = kavro::headerText(header.title);

    int camera = header.cameraNumber;
    if (aliasFound && frame.entryCamera == 0)
    {
        camera = alias;
        if (frame.viewFlag)
            state.skip = 0;
    }
    SetDueTime(frame.dueTime, state);

    const time_t t = (time_t) ((int64_t) state.utcOffsetMinutes * 60 + (int64_t) header.time);
    const std::string timePart = formatUtc(display != nullptr ? display->timeFormat.text : "%H:%M:%S", t);
    const std::string datePart = formatUtc(display != nullptr ? display->dateFormat.text : "%d-%m-%Y", t);
    const int ms = (int) (header.milliseconds % 1000);
    char text[128];
    if (frame.showMilliseconds)
    {
        char msText[8];
        std::snprintf(msText, sizeof msText, ".%03d", ms);
        std::snprintf(text, sizeof text, "%s%s %s", timePart.c_str(), msText, datePart.c_str());
    }
    else
        std::snprintf(text, sizeof text, "%s %s", timePart.c_str(), datePart.c_str());
    state.timeText = timePart;
    state.dateText = datePart;
    if (display != nullptr)
        display->SetFrameTime(header.time, ms);

    int segment = -1;
    if (!state.skip)
        segment = SegmentFor(fixedSegment, frame, camera);
    if (segment >= 0 && display != nullptr && !state.skip)
    {
        display->SetSegTimeText(segment, text);
        const std::string name = kavro::headerText(header.title);
        display->SetSegName(segment, name.c_str());
        display->SetSegUtcOffset(segment, state.utcOffsetMinutes);
        display->SetSegLocale(segment, kavro::headerText(header.locale).c_str());
        display->ParseFrameText(segment, comment.c_str(), (int) comment.size());
        display->frameCamera = camera;
    }
    state.cameraNumber = camera;

    // A skipped frame is not decoded; any decoder can keep the replay paced with it. A frame
    // whose view byte names no segment is treated the same way.
    const int decoderSegment = segment >= 0 && segment < vcrSegmentCount ? segment : 0;
    const int skip = state.skip || segment < 0 ? 1 : 0;
    if (decoders != nullptr)
    {
        TKavroCodec*& codec = decoders[decoderSegment];
        if (codec != nullptr && codec->ResetRequested())
        {
            auto fresh = std::make_unique<TKavroCodec>(display);
            fresh->InitCodecs();
            fresh->OpenCodecs();
            std::unique_lock<std::mutex> l;
            if (replaceLock != nullptr)
                l = std::unique_lock<std::mutex>(*replaceLock);
            codec->CloseCodecs();
            delete codec;
            codec = fresh.release();
        }
        if (codec != nullptr)
        {
            if (codec->StreamIndex(streamKind) >= 0)
            {
                state.lastPicture = codec->DecodeTimedVideo(decoderSegment, packet, (int) packetLength, skip,
                                                            state.dueTime, streamKind);
            }
            state.width = codec->lastWidth;
            state.height = codec->lastHeight;
        }
    }
    state.codecName = frame.type == vcrKindPicture ? "JPEG" : "MPEG4";
}

void TZUStream::processAudio(const FrameRecord& frame, const StreamState& state)
{
    const size_t length = std::min<size_t>((size_t) frame.length, frame.bytes.size());
    const uint8_t* bytes = frame.bytes.data();
    if (length < (size_t) vcrAudioHeaderSize || le32(bytes) != vcrAudioMagic)
        return;
    const uint64_t extra = le32(bytes + 12);
    const uint64_t dataLength = le32(bytes + 16);
    if (dataLength <= 4 || state.skip)
        return;
    if ((uint64_t) vcrAudioHeaderSize + extra + dataLength > length)
        return;
    if (display != nullptr)
        display->PlayAudio(bytes, bytes + vcrAudioHeaderSize + extra, (int) dataLength);
}

void TZUStream::processLayout(const FrameRecord& frame)
{
    vcrDebugPrint("LAYOUT");
    const size_t length = std::min<size_t>((size_t) frame.length, frame.bytes.size());
    if (length <= (size_t) vcrLayoutRecordHeader || display == nullptr)
        return;
    // The frame copy ends with zero padding, so the text is terminated.
    const std::string text(reinterpret_cast<const char*>(frame.bytes.data()) + vcrLayoutRecordHeader,
                           strnlen(reinterpret_cast<const char*>(frame.bytes.data()) + vcrLayoutRecordHeader,
                                   length - vcrLayoutRecordHeader));
    const std::string layout = layoutParam("ViewerLayout.Layout", text.c_str());
    if (!layout.empty())
    {
        if (layout == "Single")
            display->SetLayout(0);
        else if (layout == "Four Way")
            display->SetLayout(1);
        else if (layout == "Nine Way")
            display->SetLayout(3);
        else
            display->SetLayout(4);
    }
    const std::string camera = layoutParam("ViewerLayout.Camera", text.c_str());
    int c = 0;
    if (!camera.empty() && parseDecimal(camera, c))
        display->NotifyCameraChange(c, 0);
    else if (!camera.empty())
        vcrDebugPrint("LAYOUT: camera value is not a number");
    char gotoValue[130] = {};
    if (find_param("ViewerLayout.GotoCamera", text.c_str(), gotoValue) > 0)
    {
        int gc = 0, gt = 0;
        if (std::sscanf(gotoValue, "%d,%d", &gc, &gt) == 2)
            display->NotifyCameraChange(gc, gt);
    }
}

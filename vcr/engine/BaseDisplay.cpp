/*
 * Keeps the state of the replay display: the camera and texts of each segment, the viewports of
 * the chosen layout and what was read from the text that comes with a frame. TBaseDisplay parses
 * and computes; TModelDisplay supplies the output side by storing viewports and pictures in
 * memory. Changes of layout, panel size or strips end in ResizeImages, which places the viewports
 * anew. ParseFrameText reads the text of the selected segment only and files it under the text
 * lock, which also guards the VSD ring. The pictures have a lock of their own.
 */
#include "BaseDisplay.h"
#include "DebugPrint.h"
#include "MMAudio.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// An index outside the table counts as a layout with one segment.
int vcrSegmentsOfLayout(int layout)
{
    if (layout < 0 || layout >= vcrLayoutCount)
        return 1;
    return vcrLayoutSegments[layout];
}

// Null gives an empty text. Longer texts are cut to vcrTextSize - 1 characters, which leaves room
// for the terminator.
void VcrText::copy(const char* s)
{
    if (s == nullptr)
    {
        text[0] = 0;
        return;
    }
    // Written back to front so a reader never meets a text without its terminator.
    const size_t n = strnlen(s, vcrTextSize - 1);
    text[n] = 0;
    std::memcpy(text, s, n);
    text[n] = 0;
}

namespace
{
bool validSegment(int segment) { return segment >= 0 && segment < vcrSegmentCount; }

// A decimal integer as the replay tool's number conversion takes it: leading blanks,
// an optional sign, digits and nothing else, within 32 bits.
bool parseStrictInt(const std::string& s, int& out)
{
    // Takes "  12", "+5" and "-7"; refuses "", "12 ", "12a" and 2147483648. The output is left
    // alone on failure.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i == s.size())
        return false;
    const char* begin = s.c_str() + i;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    // Both range tests are needed: errno reports an overflow of long, and the comparison catches
    // values that fit a 64-bit long but not an int.
    if (end == begin || *end != 0 || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    if (!std::isdigit((unsigned char) end[-1]))
        return false;
    out = (int) v;
    return true;
}

std::string trimBlanksAndControls(const std::string& s)
{
    // The casts matter for bytes from 128 up, as in UTF-8 text: as negative chars they would count
    // as blanks and be cut off. A text of blanks only comes out empty.
    size_t b = 0, e = s.size();
    while (b < e && (unsigned char) s[b] <= ' ')
        ++b;
    while (e > b && (unsigned char) s[e - 1] <= ' ')
        --e;
    return s.substr(b, e - b);
}

// Sixteen "%d," values after a sub-key, as many as can be read, stored as low 8 bits.
void readRow(const char* value, int8_t* row)
{
    int v[16];
    char key[100];
    // The sub-key is the first item converted, so n - 1 values follow it. "M0,5,300,-1," gives n =
    // 4 and stores 5, 44 and -1, as 300 & 0xFF is 44. Values not read leave their places in the
    // row unchanged, and a failed read (n of 0 or -1) stores nothing.
    const int n = std::sscanf(value, "%99[^,],%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,", key, &v[0], &v[1],
                              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
                              &v[14], &v[15]);
    for (int i = 0; i < n - 1 && i < 16; ++i)
        row[i] = (int8_t) (uint8_t) (v[i] & 0xFF);
}

// Files one VSD line under its sub-key. The sub-key is compared as written, since only the key
// before the colon is put into upper case; "m0" is therefore ignored, like any unknown sub-key.
void readVsdLine(const std::string& value, VsdRecord& r)
{
    if (value.empty() || value[0] == ',')
        return;
    char key[100];
    // The limit of 99 characters leaves one place in the buffer for the terminator.
    if (std::sscanf(value.c_str(), "%99[^,],", key) != 1)
        return;
    const std::string sub = key;
    int d = 0;
    unsigned x = 0;
    if (sub == "EM0")
    {
        if (std::sscanf(value.c_str(), "%99[^,],%d", key, &d) == 2)
            r.EM0 = d;
    }
    else if (sub == "EM1")
    {
        // The one field read as hexadecimal: "EM1,ff" stores 255. It is read unsigned, so a value
        // with the top bit set turns negative in the cast.
        if (std::sscanf(value.c_str(), "%99[^,],%x", key, &x) == 2)
            r.EM1 = (int32_t) x;
    }
    else if (sub == "EM2")
    {
        if (std::sscanf(value.c_str(), "%99[^,],%d", key, &d) == 2)
            r.EM2 = d;
    }
    else if (sub.size() == 2 && sub[0] == 'M' && sub[1] >= '0' && sub[1] <= '7')
        readRow(value.c_str(), r.M[sub[1] - '0']);
    else if (sub.size() == 3 && sub[0] == 'F' && sub[1] == 'M' && sub[2] >= '0' && sub[2] <= '3')
        readRow(value.c_str(), r.FM[sub[2] - '0']);
    else if (sub == "F")
    {
        // Unlike the M and FM rows, these values keep their full int range.
        int v[16];
        const int n = std::sscanf(value.c_str(), "%99[^,],%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,", key,
                                  &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                                  &v[11], &v[12], &v[13], &v[14], &v[15]);
        for (int i = 0; i < n - 1 && i < 16; ++i)
            r.F[i] = v[i];
    }
}
}

// The ring has its full size from the start, so every index is valid and slots not yet filled read
// as default records.
TBaseDisplay::TBaseDisplay() : vsdRing((size_t) vcrVsdHistorySize)
{
    timeFormat.copy("%H:%M:%S");
    dateFormat.copy("%d-%m-%Y");
}

TBaseDisplay::~TBaseDisplay() = default;

// Camera 0 is ignored, so a segment cannot be emptied through this call. The result is 0 either
// way.
int TBaseDisplay::SetSegCamera(int segment, int camera, bool showIdle)
{
    if (camera == 0 || !validSegment(segment))
        return 0;
    if (showIdle)
        ShowIdlePicture(segment);
    segCamera[segment] = camera;
    return 0;
}

int TBaseDisplay::GetSegCamera(int segment) const
{
    return validSegment(segment) ? segCamera[segment] : 0;
}

// Returns the lowest segment showing the camera. Failing that, it offers segment 0 when the caller
// passes first as 0 and that segment has no camera, else -1. A camera of 0 or less is not searched
// for, since it would match segments without one.
int TBaseDisplay::FindCameraSegment(int first, int camera) const
{
    const int count = std::min(SegmentCount(), vcrSegmentCount);
    if (camera > 0)
        for (int s = 0; s < count; ++s)
            if (segCamera[s] == camera)
                return s;
    if (first == 0 && segCamera[0] == 0)
        return first;
    return -1;
}

void TBaseDisplay::SetSegTimeText(int segment, const char* text)
{
    if (validSegment(segment))
        segTimeText[segment].copy(text);
}

void TBaseDisplay::SetSegName(int segment, const char* text)
{
    if (validSegment(segment))
        segName[segment].copy(text);
}

void TBaseDisplay::SetSegLocale(int segment, const char* text)
{
    if (validSegment(segment))
        segLocale[segment].copy(text);
}

void TBaseDisplay::SetSegUtcOffset(int segment, int offset)
{
    if (validSegment(segment))
        segUtcOffset[segment] = offset;
}

void TBaseDisplay::SetFrameTime(uint32_t seconds, int milliseconds)
{
    frameSeconds = seconds;
    frameMilliseconds = milliseconds;
}

int TBaseDisplay::PlayAudio(const uint8_t* record, const uint8_t* data, int length)
{
    if (audioPlayer != nullptr)
        audioPlayer->PlayPacket(record, data, length);
    return 0;
}

void TBaseDisplay::SetStatusText(const char* text) { statusText.copy(text); }

void TBaseDisplay::ClearFrameText()
{
    std::lock_guard<std::mutex> l(textLock);
    // Clears only the position and vehicle texts; name, date, time, locale and the CFM text stay.
    // The parser clears more: everything but CFM.
    for (auto which : { ftSiteId, ftGpsTime, ftLatitude, ftLongitude, ftSpeed, ftCourse, ftZone, ftTacho, ftVehicleData })
        frameTexts.texts[which].clear();
    frameTexts.drawingLines.clear();
    frameTexts.presentationLines.clear();
    frameTexts.keyedLines.clear();
}

void TBaseDisplay::NotifyCameraChange(int camera, int time)
{
    if (changeCamera)
        changeCamera(camera, time);
}

void TBaseDisplay::SetDiagnostics(int show, int decodedFrames)
{
    diagnostics = show;
    decodedFrameCount = decodedFrames;
}

void TBaseDisplay::SetEmbeddedData(int on)
{
    // The strip takes its height from the pictures, so the viewports are computed again.
    embeddedDataStrip = on;
    ResizeImages();
}

void TBaseDisplay::SetVsdGraph(int on)
{
    // The strip shows only in layout 0. Elsewhere the request is just remembered, and a switch to
    // layout 0 straight afterwards brings it up.
    rememberedGraphStrip = on;
    graphStrip = (layoutIndex != 0 && on) ? 0 : on;
    ResizeImages();
}

void TBaseDisplay::ApplyLayoutModel(int index)
{
    // Out-of-range numbers go to the nearest layout: -1 gives 0. Leaving layout 0 with the graph
    // on remembers its value and hides the strip; going straight back restores it.
    layoutIndex = std::clamp(index, 0, vcrLayoutCount - 1);
    if (layoutIndex != 0 && graphStrip)
    {
        rememberedGraphStrip = graphStrip;
        graphStrip = 0;
    }
    else if (layoutIndex != 0 || !rememberedGraphStrip)
        rememberedGraphStrip = graphStrip;
    else
        graphStrip = rememberedGraphStrip;
    ClearSegmentActivity(0);
    ResizeImages();
}

void TBaseDisplay::ClearSegmentActivity(int segment)
{
    if (!validSegment(segment))
        return;
    std::fill(std::begin(activityMasks[segment]), std::end(activityMasks[segment]), 0u);
    for (auto& z : motionZones[segment])
        z = {};
}

void TBaseDisplay::StorePicture(VcrStoredPicture& to, const uint8_t* rgb, int width, int height, bool zerosWhenNull)
{
    // Emptied first, so a bad size or a refused null picture removes the earlier one instead of
    // keeping it.
    to = {};
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return;
    const size_t bytes = (size_t) width * (size_t) height * 3;
    // With zerosWhenNull, a null picture becomes a black one of the given size; without it, the
    // picture stays unset.
    if (rgb == nullptr && !zerosWhenNull)
        return;
    to.rgb.assign(bytes, 0);
    // The source must hold width * height * 3 bytes without padding between rows.
    if (rgb != nullptr)
        std::memcpy(to.rgb.data(), rgb, bytes);
    to.width = width;
    to.height = height;
}

// Computes the viewports from the panel size, less the strips that are on. It reads the layout
// index and both strip flags, so these must be set before the call.
void TBaseDisplay::ResizeImages()
{
    const int W = panelWidth;
    int H = panelHeight;
    if (embeddedDataStrip)
        H -= vcrEmbeddedStripHeight;
    if (graphStrip)
        H -= vcrGraphStripHeight;
    // Every viewport is emptied first; otherwise segments that the new layout lacks would keep
    // their old place and still be found by SegmentAt.
    for (int s = 0; s < vcrSegmentCount; ++s)
        SetSegViewport(s, 0, 0, 0, 0);
    if (layoutIndex == 0)
        vcrDebugPrint("ResizeImages %d %d", W, H);

    // Numbers the cells row by row from the top left. Callers divide in whole pixels, so a rest
    // stays free at the right and bottom: 1000 pixels in 3 columns give cells of 333 and leave 1
    // unused.
    auto grid = [this](int columns, int rows, int w, int h) {
        int s = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns && s < vcrSegmentCount; ++c, ++s)
                SetSegViewport(s, c * w, r * h, w, h);
    };

    switch (layoutIndex)
    {
        case 0: SetSegViewport(0, 0, 0, W, H); break;
        case 1: grid(2, 2, W / 2, H / 2); break;
        case 2: grid(3, 2, W / 3, H / 2); break;
        case 3: grid(3, 3, W / 3, H / 3); break;
        case 4: grid(4, 4, W / 4, H / 4); break;
        // One large picture with five small ones round it. With 900 by 600 the cell is 300 by 200:
        // segment 0 takes 600 by 400, 1 and 2 stand to its right at y 0 and 200, and 3 to 5 fill
        // the bottom row.
        case 5:
        {
            const int w = W / 3, h = H / 3;
            SetSegViewport(0, 0, 0, 2 * w, 2 * h);
            SetSegViewport(1, 2 * w, 0, w, h);
            SetSegViewport(2, 2 * w, h, w, h);
            for (int i = 0; i < 3; ++i)
                SetSegViewport(3 + i, i * w, 2 * h, w, h);
            break;
        }
        // Two rows of four small pictures, segments 0 to 3 above 4 to 7, then segments 8 and 9
        // side by side in the lower half.
        case 6:
        {
            const int w = W / 4, h = H / 4;
            for (int i = 0; i < 4; ++i)
            {
                SetSegViewport(i, i * w, 0, w, h);
                SetSegViewport(4 + i, i * w, h, w, h);
            }
            SetSegViewport(8, 0, 2 * h, 2 * w, 2 * h);
            SetSegViewport(9, 2 * w, 2 * h, 2 * w, 2 * h);
            break;
        }
        // Thirteen segments: a large one at the top left, 1 to 4 as a block of two by two beside
        // it, and 5 to 8 above 9 to 12 in the lower half.
        case 7:
        {
            const int w = W / 4, h = H / 4;
            SetSegViewport(0, 0, 0, 2 * w, 2 * h);
            SetSegViewport(1, 2 * w, 0, w, h);
            SetSegViewport(2, 3 * w, 0, w, h);
            SetSegViewport(3, 2 * w, h, w, h);
            SetSegViewport(4, 3 * w, h, w, h);
            for (int i = 0; i < 4; ++i)
            {
                SetSegViewport(5 + i, i * w, 2 * h, w, h);
                SetSegViewport(9 + i, i * w, 3 * h, w, h);
            }
            break;
        }
        // Places nothing, so all viewports stay empty.
        case 8: break;
        case 9: grid(4, 3, W / 4, H / 3); break;
        case 10:
        {
            const int w = W / 4, h = H / 4;
            // Centred at the top: with a width of 800 the picture is 200 wide and starts at 400 -
            // 100 = 300.
            SetSegViewport(0, W / 2 - W / 8, 0, w, h);
            SetSegViewport(1, 0, 2 * h, w, h);
            SetSegViewport(2, 3 * w, 2 * h, w, h);
            for (int s = 0; s < 3; ++s)
            {
                // A rectangle set through SetSegRect replaces the default place; one with right or
                // bottom 0 counts as not set.
                const VcrRect& r = segmentRects[s];
                if (r.right != 0 && r.bottom != 0)
                    SetSegViewport(s, r.left, r.top, r.right - r.left, r.bottom - r.top);
            }
            break;
        }
        default: break;
    }
}

void TBaseDisplay::ParseFrameText(int segment, const char* text, int length)
{
    if (!validSegment(segment))
        return;
    // Cleared before the text is looked at, so marks of the previous frame go even when this text
    // is not parsed.
    ClearSegmentActivity(segment);
    // The selection counts from 1, with 0 for none. Selection 4 means segment 3; both 0 and 1 lead
    // to segment 0.
    int sel = SelectedSegment();
    if (sel != 0)
        sel = sel - 1;
    if (segment != sel || text == nullptr)
        return;
    // A length of 0 or less means the text ends with a null character; with a positive length no
    // terminator is needed.
    const size_t n = length > 0 ? (size_t) length : std::strlen(text);
    std::lock_guard<std::mutex> l(textLock);
    parseFrameTextLocked(segment, text, n);
}

// Needs the text lock held. Splits the text into lines of the form key:value, files each value
// under its key and gathers all VSD lines of the text into one record.
void TBaseDisplay::parseFrameTextLocked(int segment, const char* text, size_t length)
{
    // CFM is left out, so its last value stays until a text brings a new one.
    for (int i = 0; i < ftCount; ++i)
        if (i != ftCfm)
            frameTexts.texts[(size_t) i].clear();
    frameTexts.drawingLines.clear();
    frameTexts.presentationLines.clear();
    frameTexts.keyedLines.clear();

    constexpr size_t maxLine = 2047;
    // Starts fresh for each text, so rows that this text lacks do not carry over from the previous
    // record.
    VsdRecord vsd;
    bool vsdFilled = false;
    const bool single = layoutIndex == 0;
    auto& t = frameTexts.texts;

    size_t pos = 0;
    while (pos < length)
    {
        size_t copied = 0;
        // A line ends at a newline, at the end of the text or after 2047 characters, so the last
        // line needs no newline.
        while (copied < maxLine && pos + copied < length && text[pos + copied] != '\n')
            ++copied;
        std::string line(text + pos, copied);
        pos += copied + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        // Only the first colon splits: "TIME:12:30:05" has the value 12:30:05. Lines without a key
        // or a value are skipped, so "NAME:" does not blank a name already shown.
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= line.size())
            continue;
        std::string key = line.substr(0, colon + 1);
        const std::string value = line.substr(colon + 1);
        // Stored as received, before the key is changed to upper case and recognised, so lines
        // with unknown keys are kept too.
        if (single)
            frameTexts.keyedLines.push_back(line);
        for (auto& c : key)
            c = (char) std::toupper((unsigned char) c);

        if (key == "VERSION:")
            t[ftVersion] = value;
        else if (key == "NUMBER:")
            t[ftNumber] = value;
        else if (key == "NAME:")
        {
            t[ftName] = value;
            segName[segment].copy(value);
        }
        else if (key == "DATE:")
            t[ftDate] = value;
        else if (key == "TIME:")
        {
            t[ftTime] = value;
            // Joins the date read so far, so DATE: has to come before TIME: in the text. The dates
            // were cleared at the start, and otherwise the text would end in a blank.
            segTimeText[segment].copy(value + " " + t[ftDate]);
        }
        else if (key == "MSEC:")
            t[ftMilliseconds] = value;
        else if (key == "LOCALE:")
        {
            t[ftLocale] = value;
            segLocale[segment].copy(value);
        }
        else if (key == "UTCOFFSET:")
        {
            int v = 0;
            // A bad number ends the parsing of this text. Fields already read stay, and a VSD
            // record begun before this line still enters the ring.
            if (!parseStrictInt(value, v))
            {
                vcrDebugPrint("ParseFrameText: bad UTCOFFSET value");
                break;
            }
            t[ftUtcOffset] = value;
            segUtcOffset[segment] = v;
        }
        else if (key == "SITE-ID:")
            t[ftSiteId] = trimBlanksAndControls(value);
        else if (key == "ALIAS:")
        {
            int v = 0;
            if (!parseStrictInt(value, v))
            {
                vcrDebugPrint("ParseFrameText: bad ALIAS value");
                break;
            }
            segAlias[segment] = v;
        }
        else if (key == "ACTMASK:")
        {
            if (!single)
                continue;
            unsigned w[16];
            // Takes as many hexadecimal words as can be read: "ff,1," sets the first two to 255
            // and 1. The others keep the 0 that ClearSegmentActivity gave them.
            const int got = std::sscanf(value.c_str(), "%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,", &w[0],
                                        &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7], &w[8], &w[9], &w[10], &w[11],
                                        &w[12], &w[13], &w[14], &w[15]);
            for (int i = 0; i < got && i < 16; ++i)
                activityMasks[segment][i] = w[i];
        }
        else if (key == "ACTIVE-ZONES:")
            continue;
        else if (key == "VMDZONE:")
        {
            if (!single)
                continue;
            int z[5];
            const int got = std::sscanf(value.c_str(), "%d,%d,%d,%d,%d", &z[0], &z[1], &z[2], &z[3], &z[4]);
            // Zone numbers count from 1 and are checked before they are used as an index.
            // "3,10,20,30,40" fills entry 2 with 10, 20, 30 and 40; "3,10" sets only its first
            // field.
            if (got >= 1 && z[0] >= 1 && z[0] <= 16)
            {
                VcrMotionZone& mz = motionZones[segment][z[0] - 1];
                int* fields[4] = { &mz.a, &mz.b, &mz.c, &mz.d };
                for (int i = 1; i < got; ++i)
                    *fields[i - 1] = z[i];
            }
        }
        else if (key == "FRAMENUM:")
        {
            int v = 0;
            // An unreadable number gives 0, not the number of the previous frame.
            frameNumber = std::sscanf(value.c_str(), "%d", &v) == 1 ? v : 0;
        }
        else if (key == "CFM:")
            t[ftCfm] = value;
        else if (key == "WDR:" || key == "LIGHT:" || key == "AE:" || key == "AWB:" || key == "ISP:" || key == "IRIS:"
                 || key == "V:")
            continue;
        else if (key == "GPSTIME:")
            t[ftGpsTime] = value;
        else if (key == "LAT:")
            t[ftLatitude] = value;
        else if (key == "LONG:")
            t[ftLongitude] = value;
        else if (key == "SPEED:")
            t[ftSpeed] = value;
        else if (key == "COURSE:")
            t[ftCourse] = value;
        else if (key == "ZONE:")
            t[ftZone] = value;
        else if (key == "TACHO:")
            t[ftTacho] = value;
        else if (key == "VEHICLE_DATA:")
            t[ftVehicleData] = value;
        else if (key == "VSD:")
        {
            // Set for any VSD line, even one with an unknown sub-key, so such a text still adds a
            // record.
            vsdFilled = true;
            readVsdLine(value, vsd);
        }
        else if (key == "DRAW:")
        {
            if (single)
                frameTexts.drawingLines.push_back(value);
        }
        else if (key == "PRESENTATION:")
        {
            if (single)
                frameTexts.presentationLines.push_back(value);
        }
    }

    if (vsdFilled)
    {
        // The ring fills downwards, so record i, counted from the newest, lies at vsdNewest + i.
        // Adding the size before subtracting 1 keeps the index from going negative: from slot 0 it
        // moves to the last slot, where the oldest record is overwritten.
        vsdNewest = (vsdNewest + vcrVsdHistorySize - 1) % vcrVsdHistorySize;
        vsdRing[(size_t) vsdNewest] = vsd;
    }
}

VcrFrameTexts TBaseDisplay::copyFrameTexts() const
{
    std::lock_guard<std::mutex> l(textLock);
    return frameTexts;
}

std::string TBaseDisplay::frameText(VcrFrameText which) const
{
    std::lock_guard<std::mutex> l(textLock);
    return frameTexts.texts[(size_t) which];
}

// Index 0 is the newest record. An index out of range gives a default record.
VsdRecord TBaseDisplay::vsdRecord(int i) const
{
    std::lock_guard<std::mutex> l(textLock);
    if (i < 0 || i >= vcrVsdHistorySize)
        return {};
    return vsdRing[(size_t) ((vsdNewest + i) % vcrVsdHistorySize)];
}

// Copies everything under one lock. Single calls of vsdRecord could have a new record arrive
// between them, which shifts every index by one.
std::vector<VsdRecord> TBaseDisplay::copyVsdHistory() const
{
    std::lock_guard<std::mutex> l(textLock);
    std::vector<VsdRecord> out;
    out.reserve((size_t) vcrVsdHistorySize);
    for (int i = 0; i < vcrVsdHistorySize; ++i)
        out.push_back(vsdRing[(size_t) ((vsdNewest + i) % vcrVsdHistorySize)]);
    return out;
}

//==============================================================================

TModelDisplay::TModelDisplay() = default;
TModelDisplay::~TModelDisplay() = default;

// The window handle is not used; only the size matters to the model.
int TModelDisplay::SetOutputWindow(void*, int width, int height)
{
    panelWidth = width;
    panelHeight = height;
    ResizeImages();
    return 0;
}

// Counts the call and notes the size even when the picture is null or empty; the bytes kept are
// then still those of the last real picture.
int TModelDisplay::ShowRgbPicture(int segment, int width, int height, const uint8_t* bgr)
{
    if (!validSegment(segment))
        return 1;
    std::lock_guard<std::mutex> l(pictureLock);
    auto& s = shown[segment];
    s.rgbCount++;
    s.width = width;
    s.height = height;
    if (bgr != nullptr && width > 0 && height > 0)
        s.lastBgr.assign(bgr, bgr + (size_t) width * (size_t) height * 3);
    s.lastShownAt = vcrNowMs();
    return 0;
}

// Counts the picture and notes its size; the planes themselves are not kept.
int TModelDisplay::ShowYuvPicture(int segment, const VcrYuvPicture& picture)
{
    if (!validSegment(segment))
        return 1;
    std::lock_guard<std::mutex> l(pictureLock);
    auto& s = shown[segment];
    s.yuvCount++;
    s.width = picture.width;
    s.height = picture.height;
    s.lastShownAt = vcrNowMs();
    return 0;
}

int TModelDisplay::Resize(int width, int height)
{
    // The size is frozen while a recording runs. The result is 0 here as well, so the caller
    // cannot tell that the call was ignored.
    if (recording)
        return 0;
    panelWidth = width;
    panelHeight = height;
    ResizeImages();
    return 0;
}

// Drops the selection and resets the segments to the idle picture. The loop is limited to the
// segments held here, while the returned count is not.
int TModelDisplay::SetLayout(int index)
{
    ApplyLayoutModel(index);
    selected = 0;
    const int count = std::min(SegmentCount(), vcrSegmentCount);
    for (int i = 0; i < count; ++i)
        ShowIdlePicture(i);
    return SegmentCount();
}

int TModelDisplay::SetSegViewport(int segment, int x, int y, int width, int height)
{
    if (validSegment(segment))
        viewports[segment] = { x, y, x + width, y + height };
    return 0;
}

// Returns the segment number from 1, or 0 for none and for layout 0. All edges count as inside, so
// a point on a shared border belongs to the lower number: with two columns of 400, x = 400 still
// hits the left one.
int TModelDisplay::SegmentAt(int x, int y)
{
    if (layoutIndex == 0)
        return 0;
    for (int i = 0; i < vcrSegmentCount; ++i)
    {
        const VcrRect& r = viewports[i];
        if (!r.isEmpty() && r.left <= x && x <= r.right && r.top <= y && y <= r.bottom)
            return i + 1;
    }
    return 0;
}

int TModelDisplay::SelectAt(int x, int y)
{
    const int s = SegmentAt(x, y);
    // A click beside all segments leaves the selection as it was.
    if (s > 0)
        selected = s;
    return s;
}

// Layout 0 reports no selection, though the stored number is kept.
int TModelDisplay::SelectedSegment() { return layoutIndex == 0 ? 0 : selected; }

int TModelDisplay::HighlightSegment(int n)
{
    // Any number out of range removes the selection.
    selected = (n >= 1 && n <= vcrSegmentCount) ? n : 0;
    return 0;
}

void TModelDisplay::ShowIdlePicture(int segment)
{
    if (!validSegment(segment))
        return;
    ClearSegmentActivity(segment);
    segName[segment].clear();
    segTimeText[segment].clear();
    if (idlePicture.isSet() && SegmentCount() >= segment)
    {
        // ShowRgbPicture takes the picture lock itself, and that lock is not recursive, so it may
        // only be taken after the call. An idle picture counts both as an RGB and as an idle one.
        ShowRgbPicture(segment, idlePicture.width, idlePicture.height, idlePicture.rgb.data());
        std::lock_guard<std::mutex> l(pictureLock);
        shown[segment].idleCount++;
    }
}

// Unlike the idle picture, this one leaves the name and time of the segment in place.
void TModelDisplay::ShowSecondPicture(int segment)
{
    ClearSegmentActivity(segment);
    if (secondPicture.isSet() && segment <= SegmentCount())
        ShowRgbPicture(segment, secondPicture.width, secondPicture.height, secondPicture.rgb.data());
}

void TModelDisplay::ShowThirdPicture(int segment)
{
    ClearSegmentActivity(segment);
    if (thirdPicture.isSet())
        ShowRgbPicture(segment, thirdPicture.width, thirdPicture.height, thirdPicture.rgb.data());
}

void TModelDisplay::SetIdlePicture(const uint8_t* rgb, int width, int height) { StorePicture(idlePicture, rgb, width, height, false); }
void TModelDisplay::SetSecondPicture(const uint8_t* rgb, int width, int height) { StorePicture(secondPicture, rgb, width, height, false); }
void TModelDisplay::SetBackgroundPicture(const uint8_t* rgb, int width, int height) { StorePicture(backgroundPicture, rgb, width, height, false); }
// For the overlay and third pictures null means all black; for the other three it removes the
// picture.
void TModelDisplay::SetOverlayPicture(const uint8_t* rgb, int width, int height) { StorePicture(overlayPicture, rgb, width, height, true); }
void TModelDisplay::SetThirdPicture(const uint8_t* rgb, int width, int height) { StorePicture(thirdPicture, rgb, width, height, true); }

// Only stores the rectangle. It takes effect when ResizeImages next runs in layout 10, and there
// for the first three segments.
int TModelDisplay::SetSegRect(int segment, int x, int y, int width, int height)
{
    if (validSegment(segment))
        segmentRects[segment] = { x, y, x + width, y + height };
    return 0;
}

TModelDisplay::SegmentPictures TModelDisplay::pictures(int segment) const
{
    std::lock_guard<std::mutex> l(pictureLock);
    return validSegment(segment) ? shown[segment] : SegmentPictures {};
}

// Idle, second and third pictures are included, since they too pass through ShowRgbPicture.
int TModelDisplay::totalPictures() const
{
    std::lock_guard<std::mutex> l(pictureLock);
    int n = 0;
    for (const auto& s : shown)
        n += s.rgbCount + s.yuvCount;
    return n;
}

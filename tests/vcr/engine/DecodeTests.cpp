/*
 * Feeds TDecode hand-built records one at a time and checks what comes out on a model display, in
 * the debug log and at a counting audio device. Outside the JFIF header case, which calls the
 * header builder directly, a case builds a record as bytes, pairs it with a FrameDescriptor and
 * passes both to DecodeFrame. Results are read back from the display's picture counts, segment
 * cameras, time text and layout. Entry cameras in descriptors count from 0 while the cameras of
 * segments count from 1, so entry camera 8 shows up as camera 9.
 */
#include "BaseDisplay.h"
#include "DebugPrint.h"
#include "FrameDispatch.h"
#include "KavroCodec.h"
#include "MMAudio.h"
#include "VcrFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

using namespace vcrfixtures;

namespace
{
// Builds the descriptor that goes with a record; entryCamera counts from 0. Cases change single
// fields afterwards, such as viewByte, audioSelection or the camera mask.
FrameDescriptor pictureDescriptor(int entryCamera, int kind, uint32_t due = 0)
{
    FrameDescriptor d;
    d.kind = kind;
    d.entryCamera = entryCamera;
    d.dueClock = due;
    // With all bits set in both halves no camera is hidden. The pacing case narrows the mask to
    // 0x2, which leaves entry camera 0 out.
    d.cameraMaskLow = 0xFFFFFFFFu;
    d.cameraMaskHigh = 0xFFFFFFFFu;
    return d;
}

// Takes the camera counted from 1 and stores it counted from 0, as Frame wants it. The cases use
// index 0 as a key frame and index 1 as the delta frame that follows it.
Bytes mpeg4Record(int camera, int index, uint32_t time = 1700000000, const std::string& comment = {})
{
    Frame f;
    f.camera0 = camera - 1;
    f.time = time;
    f.index = index;
    f.comment = comment;
    return toRecord(f).bytes;
}

// The 168-byte header of a record as the dispatcher reads it.
kavro::PictureHeader headerOf(int width, int height, int format)
{
    kavro::PictureHeader h = kavro::makeClearedHeader();
    h.magic = kavro::pictureHeaderMagic;
    h.width = (uint16_t) width;
    h.height = (uint16_t) height;
    h.format = format;
    h.qFactor = 50;
    return h;
}

// The table pins two choices. The density byte is 0x32 (50) for the wide, low pictures 704x288 and
// 720x240, and 0x19 (25) for 704x576 and 352x288. The sampling byte follows the format alone: 0
// gives 0x21 (two across, one down), 1 gives 0x22 (two by two).
TEST(JfifHeader, DensityAndSamplingFollowThePicture)
{
    struct Case
    {
        int width, height, format;
        uint8_t yDensity, sampling;
    } cases[] = {
        { 704, 288, 0, 0x32, 0x21 }, { 704, 576, 0, 0x19, 0x21 }, { 352, 288, 1, 0x19, 0x22 }, { 720, 240, 1, 0x32, 0x22 },
    };
    for (const auto& c : cases)
    {
        uint8_t out[700] = {};
        // The result is the header's length, and the scan data follows right behind it. The scan
        // header checked below starts at 609 and takes 14 bytes for three components, so 609 + 14
        // = 623.
        ASSERT_EQ(jfif_build_header(out, headerOf(c.width, c.height, c.format), sizeof out), 623);
        EXPECT_EQ(out[0], 0xFF);
        EXPECT_EQ(out[1], 0xD8);
        EXPECT_EQ(out[17], c.yDensity) << c.width << "x" << c.height;
        // Frame header: FF C0 at 158; height and width big-endian, then component 1's sampling.
        ASSERT_EQ(out[158], 0xFF);
        ASSERT_EQ(out[159], 0xC0);
        EXPECT_EQ((out[163] << 8) | out[164], c.height);
        EXPECT_EQ((out[165] << 8) | out[166], c.width);
        EXPECT_EQ(out[169], c.sampling) << c.format;
        EXPECT_EQ(out[609], 0xFF);
        EXPECT_EQ(out[610], 0xDA);
    }
    // One byte less than the header needs. The builder then returns 0 instead of the length of a
    // partial header, and callers have to check for that.
    uint8_t small[622];
    EXPECT_EQ(jfif_build_header(small, headerOf(64, 48, 0), sizeof small), 0);
    EXPECT_EQ(jfif_build_header(small, headerOf(64, 48, 0), 10), 0);
}

// Gives each case a fresh decoder on a 640 by 480 display with the debug output captured. The
// decoder is made in SetUp, after the panel size is set.
class DecodePath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display.panelWidth = 640;
        display.panelHeight = 480;
        decode = std::make_unique<TDecode>(&display, 0, 0);
    }
    // The decoder works on the display it was given by address, so it is destroyed here while the
    // display and the captured log still exist.
    void TearDown() override { decode.reset(); }

    // Counts real pictures only. The decoder can show idle pictures by itself while it waits for a
    // first frame, and those are in rgbCount too: 5 pictures of which 2 were idle count as 3.
    int decodedPictures(int segment) const
    {
        const auto p = display.pictures(segment);
        return p.rgbCount - p.idleCount;
    }

    // Declared first, so it is constructed before the display and the decoder and destroyed after
    // them.
    DebugLines lines;
    TModelDisplay display;
    std::unique_ptr<TDecode> decode;
};

TEST_F(DecodePath, CodecsOfEveryKindDecodeIntoTheCamerasSegment)
{
    // MPEG-4 key frame, H.264 key frame and a headerless JPEG, each in its own camera.
    const Bytes m = mpeg4Record(1, 0, 1700000000, "Name:Gate\nSite-Id:S1\n");
    Frame hf;
    // Counted from 0, so this is camera 2, matching entry camera 1 in the descriptor below.
    hf.camera0 = 1;
    hf.type = Frame::h264;
    const Bytes h = toRecord(hf).bytes;
    const Bytes j = jpegRecord(3, 1700000000, 0, 64, 48);

    // Layout 1 is the four-way view, which gives the three cameras a segment each.
    display.SetLayout(1);
    display.SetSegCamera(0, 1, false);
    display.SetSegCamera(1, 2, false);
    display.SetSegCamera(2, 3, false);
    decode->DecodeFrame(m.data(), (int) m.size(), pictureDescriptor(0, vcrKindVideoKey));
    decode->DecodeFrame(h.data(), (int) h.size(), pictureDescriptor(1, vcrKindVideoKey));
    decode->DecodeFrame(j.data(), (int) j.size(), pictureDescriptor(2, vcrKindPicture));
    for (int s = 0; s < 3; ++s)
    {
        EXPECT_EQ(decodedPictures(s), 1) << s;
        EXPECT_EQ(display.pictures(s).width, 64) << s;
        EXPECT_EQ(display.pictures(s).height, 48) << s;
        EXPECT_EQ(display.pictures(s).lastBgr.size(), 64u * 48u * 3u) << s;
    }
    // The stream details describe the frame decoded last, here the JPEG.
    EXPECT_EQ(decode->Stream().codecName, "JPEG");
    // Taking the count also clears it, so the second call gives 0.
    EXPECT_EQ(decode->TakePictureCount(), 3);
    EXPECT_EQ(decode->TakePictureCount(), 0);
    EXPECT_STREQ(display.segName[0].text, "Gate");   // the text block's name wins over the header's
    // The JPEG picture's luma pattern survives the header rebuild: rows differ.
    const auto bgr = display.pictures(2).lastBgr;
    // Compares row 0 with row 20, which starts 64 * 3 * 20 = 3840 bytes in. A picture decoded to
    // one flat colour would make them equal.
    EXPECT_NE(std::memcmp(bgr.data(), bgr.data() + 64 * 3 * 20, 64 * 3), 0);
}

// A recording whose pictures are whole JPEGs (as devices that send them whole store them)
// decodes without the decoder overreading a scan, and what the decoder says goes to the tool's
// debug log rather than the terminal.
TEST_F(DecodePath, WholeJpegPicturesDecodeQuietlyAndDecoderMessagesGoToTheLog)
{
    const Bytes jpeg = wholeJpeg(64, 48);
    replayfixtures::PictureSpec spec;
    spec.camera = 1;
    spec.frameType = 1;
    spec.time = 1700000000;
    spec.width = 64;
    spec.height = 48;
    const Bytes whole = replayfixtures::pictureRecord(spec, jpeg);
    display.SetLayout(0);
    display.SetSegCamera(0, 1, false);
    for (int i = 0; i < 3; ++i)
        decode->DecodeFrame(whole.data(), (int) whole.size(), pictureDescriptor(0, vcrKindPicture));
    EXPECT_EQ(decodedPictures(0), 3);
    EXPECT_EQ(display.pictures(0).width, 64);
    // Checked before the cut picture goes in, so only the three whole pictures can have caused
    // such a line.
    EXPECT_FALSE(lines.contains("overread")) << "the scan of a whole JPEG is read once";

    // A picture cut short: the decoder's complaint is in the debug log.
    Bytes cut(jpeg.begin(), jpeg.begin() + (long) jpeg.size() / 2);
    const Bytes broken = replayfixtures::pictureRecord(spec, cut);
    decode->DecodeFrame(broken.data(), (int) broken.size(), pictureDescriptor(0, vcrKindPicture));
    EXPECT_TRUE(lines.contains("TKavroCodec: [mjpeg]"));
}

// Follows one record through the header offset, the milliseconds and the alias. 90 minutes become
// the returned 5400 seconds and move midnight to 01:30:00. Of the 1234 milliseconds only 234 are
// shown, and the extra second is not carried, or the text would read 01:30:01.
TEST_F(DecodePath, TimeTextUtcOffsetAndAlias)
{
    replayfixtures::PictureSpec s;
    s.camera = 1;
    s.frameType = 5;
    s.time = 1767225600;   // 2026-01-01 00:00:00 UTC
    s.milliseconds = 1234;
    s.width = 64;
    s.height = 48;
    s.utcOffset = 90;
    s.comment = "Alias:7\n";
    const Bytes r = replayfixtures::pictureRecord(s, mpeg4Frames()[0].data);
    FrameDescriptor d = pictureDescriptor(0, vcrKindVideoKey);
    // Adds the ".234" to the time text; the next case leaves it out and gets the plain "01:30:00".
    d.showMilliseconds = 1;
    EXPECT_EQ(decode->DecodeFrame(r.data(), (int) r.size(), d), 5400);
    // Entry camera 0 with an alias: the picture counts as camera 7.
    EXPECT_EQ(display.GetSegCamera(0), 7);
    EXPECT_STREQ(display.segTimeText[0].text, "01:30:00.234 01-01-2026");
    EXPECT_EQ(display.segUtcOffset[0], 90);
}

// The header's offset becomes the engine's time offset (minutes times 60): a damaged one is
// ignored, the stream keeps its last good offset, and the debug output names it once.
TEST_F(DecodePath, OutOfRangeUtcOffsetKeepsTheLastGoodOneAndIsNamedOnce)
{
    std::mutex lock;
    std::vector<std::string> lines;
    // Collects into a local list that hides the fixture's member of the same name, because the
    // count below needs the single lines. The lock covers lines logged from a thread other than
    // this one.
    setVcrDebugSink([&](const std::string& l) {
        std::lock_guard<std::mutex> held(lock);
        lines.push_back(l);
    });
    replayfixtures::PictureSpec s;
    s.camera = 1;
    s.frameType = 5;
    s.time = 1767225600;   // 2026-01-01 00:00:00 UTC
    s.width = 64;
    s.height = 48;
    s.utcOffset = 90;
    const FrameDescriptor d = pictureDescriptor(0, vcrKindVideoKey);
    const Bytes good = replayfixtures::pictureRecord(s, mpeg4Frames()[0].data);
    ASSERT_EQ(decode->DecodeFrame(good.data(), (int) good.size(), d), 5400);
    // 1441 is one minute more than a day, and the two extremes would overflow 32 bits when
    // multiplied by 60. Each call must still return the 5400 seconds of the good record before
    // them.
    for (const int32_t minutes : { INT32_MAX, INT32_MIN, 1441, INT32_MAX })
    {
        s.utcOffset = minutes;
        const Bytes bad = replayfixtures::pictureRecord(s, mpeg4Frames()[0].data);
        EXPECT_EQ(decode->DecodeFrame(bad.data(), (int) bad.size(), d), 5400) << minutes;
    }
    EXPECT_STREQ(display.segTimeText[0].text, "01:30:00 01-01-2026");
    EXPECT_EQ(display.segUtcOffset[0], 90);
    setVcrDebugSink({});
    std::lock_guard<std::mutex> held(lock);
    // Four bad records leave one line, and it names the first of them, 2147483647. A damaged
    // recording therefore does not fill the log with a line per frame.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("UTC offset") != std::string::npos; }), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TZUStream: UTC offset 2147483647 out of range, ignored"), lines.end());
}

TEST_F(DecodePath, FrameOfAnUnshownCameraGoesToSegmentZeroAndSingleViewIgnoresTheViewByte)
{
    display.SetLayout(1);
    display.SetSegCamera(0, 1, false);
    display.SetSegCamera(1, 2, false);
    const Bytes r = mpeg4Record(9, 0);
    decode->DecodeFrame(r.data(), (int) r.size(), pictureDescriptor(8, vcrKindVideoKey));
    // Camera 9 has no segment in this layout, so segment 0 is taken from camera 1 and given to it.
    EXPECT_EQ(display.GetSegCamera(0), 9);
    EXPECT_EQ(decodedPictures(0), 1);

    display.SetLayout(0);
    FrameDescriptor d = pictureDescriptor(2, vcrKindVideoKey);
    d.viewByte = 3;
    const Bytes r3 = mpeg4Record(3, 0);
    decode->DecodeFrame(r3.data(), (int) r3.size(), d);
    // In the single view the view byte 3 has no effect: segment 3 keeps no camera and the picture
    // lands in segment 0.
    EXPECT_EQ(display.GetSegCamera(3), 0);
    EXPECT_EQ(display.GetSegCamera(0), 3);

    display.SetLayout(1);
    decode->DecodeFrame(r3.data(), (int) r3.size(), d);
    // The same record and descriptor now go to segment 3. In a multi-segment layout the view byte
    // names the segment directly, even though camera 3 was last shown in segment 0.
    EXPECT_EQ(display.GetSegCamera(3), 3);
    EXPECT_EQ(decodedPictures(3), 1);

    // A view byte naming no segment shows the picture nowhere.
    d.viewByte = 40;
    const int shown = display.totalPictures();
    decode->DecodeFrame(r3.data(), (int) r3.size(), d);
    EXPECT_EQ(display.totalPictures(), shown);
}

// Checks how the due clock turns into waiting. A shown frame waits when it is due shortly, but not
// when it is due 3 seconds ahead; a hidden frame sleeps out even a long wait, which keeps playback
// in pace while nothing is drawn. The bounds leave slack for timer steps and decoding time.
TEST_F(DecodePath, DueTimesPaceShownAndHiddenFrames)
{
    const Bytes r = mpeg4Record(1, 0);
    // Shown, due 3 s ahead: no wait, one log line.
    uint32_t t0 = vcrNowMs();
    decode->DecodeFrame(r.data(), (int) r.size(), pictureDescriptor(0, vcrKindVideoKey, t0 + 3000));
    EXPECT_LT(vcrClockDiff(vcrNowMs(), t0), 1500);
    EXPECT_TRUE(lines.contains("DecodeTimedVideo sleep"));
    // Shown, due 300 ms ahead: waited.
    const Bytes r2 = mpeg4Record(1, 1);
    t0 = vcrNowMs();
    decode->DecodeFrame(r2.data(), (int) r2.size(), pictureDescriptor(0, vcrKindVideoDelta, t0 + 300));
    EXPECT_GE(vcrClockDiff(vcrNowMs(), t0), 290);
    // Hidden camera (not in the mask), due 2.5 s ahead: not decoded, but the whole wait is slept.
    FrameDescriptor hidden = pictureDescriptor(0, vcrKindVideoDelta, 0);
    // Only bit 1 is set, so entry camera 0 is hidden.
    hidden.cameraMaskLow = 0x2;
    hidden.cameraMaskHigh = 0;
    const int before = decodedPictures(0);
    t0 = vcrNowMs();
    // Set from a clock read just before the call, so the time spent on the checks above does not
    // shorten the wait.
    hidden.dueClock = t0 + 2500;
    decode->DecodeFrame(r2.data(), (int) r2.size(), hidden);
    EXPECT_GE(vcrClockDiff(vcrNowMs(), t0), 2400);
    EXPECT_EQ(decodedPictures(0), before);
}

// FlushCodecs only marks the decoders. The exchange happens when a frame next reaches a marked
// one, so a decoder is not pulled away between frames.
TEST_F(DecodePath, FlushReplacesEachDecoderBeforeItsNextFrame)
{
    const Bytes r = mpeg4Record(1, 0);
    decode->DecodeFrame(r.data(), (int) r.size(), pictureDescriptor(0, vcrKindVideoKey));
    // Followed only until the next frame is decoded. After that the old decoder has been replaced
    // and the pointer serves just as an address to compare.
    TKavroCodec* first = decode->Decoder(0);
    TKavroCodec* other = decode->Decoder(5);
    decode->FlushCodecs();
    EXPECT_TRUE(first->ResetRequested());
    decode->DecodeFrame(r.data(), (int) r.size(), pictureDescriptor(0, vcrKindVideoKey));
    EXPECT_NE(decode->Decoder(0), first);
    EXPECT_FALSE(decode->Decoder(0)->ResetRequested());
    EXPECT_EQ(decode->Decoder(5), other);   // replaced only when it decodes next
    EXPECT_TRUE(other->ResetRequested());
    EXPECT_EQ(decodedPictures(0), 2);
}

TEST_F(DecodePath, BrokenFramesAreDroppedWithoutHarm)
{
    Bytes r = mpeg4Record(1, 0);
    const Bytes dropped[] = {
        Bytes(8, 0),                                    // too short
        Bytes(r.begin(), r.begin() + 100),              // cut inside the header
        [&] { Bytes b = r; b[0] ^= 1; return b; }(),    // wrong magic
        [&] { Bytes b = r; replayfixtures::putLe32(b, 16, 0x7FFFFFFF); return b; }(),   // comment past the end
    };
    // Each damaged record is sent as a key frame, a picture and audio, since the checks on size,
    // magic and comment length must hold whatever kind the descriptor claims.
    for (const auto& b : dropped)
    {
        decode->DecodeFrame(b.data(), (int) b.size(), pictureDescriptor(0, vcrKindVideoKey));
        decode->DecodeFrame(b.data(), (int) b.size(), pictureDescriptor(0, vcrKindPicture));
        decode->DecodeFrame(b.data(), (int) b.size(), pictureDescriptor(0, vcrKindAudio));
    }
    decode->DecodeFrame(nullptr, 0, pictureDescriptor(0, vcrKindVideoKey));
    EXPECT_EQ(decodedPictures(0), 0);
    // Lengths inside the record that disagree with the record: read within it, never past.
    const Bytes odd[] = {
        [&] { Bytes b = r; replayfixtures::putLe32(b, 20, 0x7FFFFFFF); return b; }(),
        Bytes(r.begin(), r.begin() + 200),
    };
    // No picture count is checked for these two. The 200-byte record holds the 168-byte header and
    // only 32 bytes more, so a decoder may or may not make something of it; the case only needs
    // the calls to return.
    for (const auto& b : odd)
    {
        decode->DecodeFrame(b.data(), (int) b.size(), pictureDescriptor(0, vcrKindVideoKey));
        decode->DecodeFrame(b.data(), (int) b.size(), pictureDescriptor(0, vcrKindPicture));
    }
    // Gives the intact record a new decoder, free of state left by the damaged ones. The count is
    // compared with the one before because the odd records may have added pictures.
    decode->FlushCodecs();
    const int before = decodedPictures(0);
    decode->DecodeFrame(r.data(), (int) r.size(), pictureDescriptor(0, vcrKindVideoKey));
    EXPECT_EQ(decodedPictures(0), before + 1);
}

// Layout names map to indexes: Single is 0, Four Way 1, Nine Way 3, and the unknown name "Other"
// ends up as 4. The name stops at the comma, so ",x" is ignored. Neighbouring cases expect
// different layouts, so a record that did nothing would fail.
TEST_F(DecodePath, LayoutRecordsChangeLayoutAndCamera)
{
    std::vector<std::pair<int, int>> changes;
    display.changeCamera = [&](int camera, int time) { changes.push_back({ camera, time }); };
    struct Case
    {
        std::string text;
        int layout;
    } cases[] = {
        { "ViewerLayout.Layout=Nine Way,x", 3 },
        { "ViewerLayout.Layout=Single", 0 },
        { "ViewerLayout.Layout=Four Way", 1 },
        { "ViewerLayout.Layout=Other", 4 },
    };
    for (const auto& c : cases)
    {
        const Bytes rec = layoutRecord(1, 1700000000, 0, c.text);
        decode->DecodeFrame(rec.data(), (int) rec.size(), pictureDescriptor(0, vcrKindLayout));
        EXPECT_EQ(display.GetLayout(), c.layout) << c.text;
    }
    // One record with two commands, carried out in order. Camera=5 reports camera 5 with time 0,
    // and GotoCamera=6 reports camera 6 with the time after the comma.
    const Bytes cam = layoutRecord(1, 1, 0, "ViewerLayout.Camera=5\nViewerLayout.GotoCamera=6,1700000100\n");
    decode->DecodeFrame(cam.data(), (int) cam.size(), pictureDescriptor(0, vcrKindLayout));
    // "five" is not a number, so no change is reported and the list stays at two entries.
    const Bytes bad = layoutRecord(1, 1, 0, "ViewerLayout.Camera=five\n");
    decode->DecodeFrame(bad.data(), (int) bad.size(), pictureDescriptor(0, vcrKindLayout));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(5, 0));
    EXPECT_EQ(changes[1], std::make_pair(6, 1700000100));

    // A descriptor's layout field applies before the frame.
    FrameDescriptor d = pictureDescriptor(0, vcrKindVideoKey);
    // The field holds the layout index plus one, so 2 selects layout 1. The last record in the
    // table had left layout 4.
    d.layoutPlusOne = 2;
    const Bytes r = mpeg4Record(1, 0);
    decode->DecodeFrame(r.data(), (int) r.size(), d);
    EXPECT_EQ(display.GetLayout(), 1);
}

// A wave-out device that only counts what it is given.
struct CountingDevice : WaveOutDevice
{
    // Points at the case's own counter, because the player takes ownership of the device.
    int* packets;
    explicit CountingDevice(int* p) : packets(p) {}
    int open(const WaveFormat&, Callback, uintptr_t) override { return 0; }
    void close() override {}
    void reset() override {}
    int prepare(WaveHeader& h) override { h.flags |= waveHeaderPrepared; return 0; }
    // The buffer is never reported done, so its slot is not given back to the player. The six
    // packets that play in the case below must all fit into the player's ring, or later ones would
    // be dropped and miscounted.
    int write(WaveHeader&) override { ++*packets; return 0; }
    int unprepare(WaveHeader& h) override { h.flags &= ~waveHeaderPrepared; return 0; }
};

// Sends one unchanged audio record under different descriptors, so what plays depends on the
// selection, the entry camera and the highlighted segment. Selection 1 plays entry camera 0, 2
// plays entry cameras 1 and 33 but not 0, and 4 plays both 0 and 1 but not 2. Selection 3 depends
// on the segment: entry camera 1 is heard with segment 2 highlighted and silent with segment 0.
// Selections 0 and 9 are silent.
TEST_F(DecodePath, AudioSelectionPicksTheChannels)
{
    int packets = 0;
    MMAudio player(std::make_unique<CountingDevice>(&packets));
    display.audioPlayer = &player;
    display.SetLayout(1);
    display.SetSegCamera(0, 1, false);
    display.SetSegCamera(1, 2, false);
    struct Case
    {
        int selection, entryCamera, selectedSegment;
        bool plays;
    } cases[] = {
        { 0, 0, 0, false }, { 1, 0, 0, true },  { 1, 1, 0, false }, { 2, 1, 0, true },  { 2, 33, 0, true },
        { 2, 0, 0, false }, { 4, 0, 0, true },  { 4, 1, 0, true },  { 4, 2, 0, false }, { 3, 1, 0, false },
        { 3, 1, 2, true },  { 3, 0, 2, false }, { 9, 0, 0, false },
    };
    Frame af;
    af.type = Frame::audio;
    const Bytes rec = toRecord(af).bytes;
    for (const auto& c : cases)
    {
        display.HighlightSegment(c.selectedSegment);
        FrameDescriptor d = pictureDescriptor(c.entryCamera, vcrKindAudio);
        d.audioSelection = c.selection;
        const int before = packets;
        decode->DecodeFrame(rec.data(), (int) rec.size(), d);
        EXPECT_EQ(packets - before, c.plays ? 1 : 0) << c.selection << "/" << c.entryCamera;
    }
    // The player is local to this case while the display lives on in the fixture until the decoder
    // is gone, so the pointer is cleared first.
    display.audioPlayer = nullptr;
}
}

/*
 * Builds device packets in memory, hands them straight to packetArrived and then reads back what
 * the dispatch left in the channel records, the listeners and the log. A picture usually goes from
 * header() through hostOrderPicture into send(), while comment blocks, texts and bitmaps are sent
 * as plain bytes. Dispatch is expected to finish within the call, so the checks follow the send
 * directly without waiting. Sources are created inside the tests and share no channel state
 * between them, but within a test the order of the sends matters, since later checks build on what
 * earlier packets stored.
 */
#include "KavroTestSource.h"
#include <ArrowMapObject.h>
#include <PictureHeader.h>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kavrotest;

namespace
{
// The clip is encoded on the first call and kept in a static, so the returned reference stays
// valid for the rest of the run. Its 64 x 48 size matches what header() writes.
const Bytes& h264Key()
{
    static const auto clip = encodeClip (AV_CODEC_ID_H264, 64, 48, 2);
    return clip[0];
}

// At 80 pixels wide this differs from the 64 that header() fills in, so tests that put it behind a
// binary header set the width to 80 themselves.
const Bytes& jpeg420()
{
    static const auto clip = encodeClip (AV_CODEC_ID_MJPEG, 80, 48, 1, AV_PIX_FMT_YUVJ420P);
    return clip[0];
}

HeaderFields header (int camera, const std::string& title, uint32_t time, int format = 7)
{
    HeaderFields f;
    f.cameraNumber = camera;
    f.title = title;
    f.time = time;
    f.milliseconds = 1000;
    f.format = format;
    f.width = 64;
    f.height = 48;
    // The aspect values sit in the high byte: 0x0400 is read back as 4 and 0x0300 as 3.
    f.aspectWord1 = 0x0400;
    f.aspectWord2 = 0x0300;
    // Minutes here, seconds in the channel record: 60 becomes 3600.
    f.utcOffsetMinutes = 60;
    return f;
}

// The packet is released on return, so tests that look at what the dispatch wrote back into it
// make their own packet instead.
void send (KavroObject& k, int type, int kind, int channel, const Bytes& payload)
{
    auto p = makePacket (type, kind, channel, payload);
    k.packetArrived (p.get());
}
}

TEST (KavroDispatch, BinaryVideoPictureFillsTheChannelAndIsDecoded)
{
    TestKavro k;   // single channel: everything lands in record 0
    RecordingListener l;
    k.addListener (&l);
    // Sent on channel 5 to show that a single-channel source rewrites the packet's channel to 0
    // and fills record 0, while record 5 stays untouched.
    auto p = makePacket (10, kavro::streamKindBinary, 5, hostOrderPicture (header (6, "Gate", 1700000000), "", h264Key()));
    k.packetArrived (p.get());

    EXPECT_EQ (p->channelNumber, 6);
    EXPECT_EQ (p->channel, 0);
    auto& c = k.getChannel (0);
    EXPECT_EQ (c.title, "Gate");
    EXPECT_EQ (c.cameraNumber.load(), 6);
    EXPECT_EQ (c.pictureTime.load(), 1700000000);
    EXPECT_EQ (c.utcOffset.load(), 3600);
    EXPECT_EQ (c.widthAspect.load(), 4);
    EXPECT_EQ (c.heightAspect.load(), 3);
    EXPECT_EQ (c.pictureWidth, 64);
    EXPECT_EQ (c.pictureHeight, 48);
    EXPECT_EQ (c.newPicture.load(), 1);
    ASSERT_EQ (l.packetTypes.size(), 1u);
    EXPECT_EQ (l.packetTimes[0], 1700000000u);
    EXPECT_EQ (k.getChannel (5).pictureWidth, 0);
    // The listener is declared after the source and so is destroyed before it; removing it first
    // keeps the source from holding a pointer to a dead object.
    k.removeListener (&l);
}

TEST (KavroDispatch, MultiChannelKeepsChannelsApartAndLooksUpByCamera)
{
    // With the second argument true each wire channel keeps its own record, where the default
    // folds them into record 0.
    TestKavro k ("kavro", true);
    for (int ch = 0; ch < 4; ++ch)
        send (k, 10, kavro::streamKindBinary, ch,
              hostOrderPicture (header (ch + 1, "Cam" + std::to_string (ch + 1), 1700000000 + (uint32_t) ch), "", h264Key()));
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ (k.getChannel (ch).title, juce::String ("Cam") + juce::String (ch + 1));
    // Per-channel slots find the record by camera number.
    k.setDigitalZoom (3, 0, 2.0f);
    // Camera numbers start at 1 and records at 0, so the zoom set for camera 3 is found in record
    // 2.
    EXPECT_FLOAT_EQ (k.getChannel (2).zoom[0].load(), 2.0f);
    EXPECT_FLOAT_EQ (k.getDigitalZoom (3, 0), 2.0f);
    // A key no record carries answers with record 0.
    EXPECT_FLOAT_EQ (k.getDigitalZoom (99, 0), 1.0f);
    // Unlike the zoom, an overlay that was never received has no default value and comes back as
    // null.
    EXPECT_EQ (k.getPmOverlay (99, 0), nullptr);
    if (k.getNetworkObject() != nullptr)   // time and title lookups need a stream reader
    {
        // Camera 3 was sent on channel 2 with the time 1700000000 + 2. Camera 99 matches no record
        // and gets the time of record 0, 1700000000.
        EXPECT_EQ (k.getTimeVal (3), 1700000002);
        EXPECT_EQ (k.getTitle (3), "3:Cam3");
        EXPECT_EQ (k.getTimeVal (99), 1700000000);
    }

    // The wire channel is 8 bits wide: channels past the 64 records are dropped.
    send (k, 10, kavro::streamKindBinary, 200, hostOrderPicture (header (201, "Far", 1), "", h264Key()));
    // Looks through all 64 records, because a channel number wrapped into the range would go
    // unnoticed otherwise: 200 modulo 64 is record 8.
    for (int ch = 0; ch < 64; ++ch)
        EXPECT_NE (k.getChannel (ch).title, "Far");
}

TEST (KavroDispatch, AliasAndHoldShapeTheChannelValues)
{
    TestKavro k;
    send (k, 10, kavro::streamKindBinary, 0, hostOrderPicture (header (3, "Yard", 1000), "Alias: 7\r\n", h264Key()));
    auto& c = k.getChannel (0);
    // The header says camera 3, but the Alias line in the text behind a binary header takes
    // precedence for the camera number.
    EXPECT_EQ (c.cameraNumber.load(), 7);
    EXPECT_TRUE (c.channelText.contains ("Alias: 7"));
    EXPECT_TRUE (c.channelTextNew);

    // The return value is the new state: true when the channel is now held, false when the second
    // call lets it go.
    EXPECT_TRUE (k.toggleChannel (0));
    send (k, 10, kavro::streamKindBinary, 0, hostOrderPicture (header (3, "Yard", 2000), "", h264Key()));
    EXPECT_EQ (c.pictureTime.load(), 1000) << "held channels keep their time";
    EXPECT_FALSE (k.toggleChannel (0));
}

// Covers the length and magic checks that have to come before the payload is used. A rejected
// packet must leave no trace: no listener call, no time and no new picture.
TEST (KavroDispatch, MalformedPicturePacketsAreIgnored)
{
    struct Case
    {
        const char* what;
        int type;
        Bytes payload;
    };
    // Everything but the magic is valid, so the magic alone has to cause the rejection.
    auto oldMagic = header (1, "Old", 5);
    oldMagic.magic = 0xDECADE10;
    auto mode1 = header (1, "M1", 5, 1);
    mode1.mode = 1;
    mode1.pictureSize = 100000;   // far more than the packet carries
    Bytes longText = hostOrderPicture (header (1, "Txt", 5), std::string (50, 'x'), h264Key());
    // Leaves 188 bytes, the 168 of the header and 20 of text, while a text length of 50 needs 218.
    longText.resize (168 + 20);   // textLength 50 runs past the end
    Bytes cut = hostOrderPicture (header (1, "Cut", 5), "", {});
    // Shorter than the 168-byte header itself, so its fields must not be read.
    cut.resize (100);

    // The same broken payload goes out under several types, because the H.264, H.265 and JPEG
    // paths each have to refuse it.
    const Case cases[] = {
        { "old header magic", 10, hostOrderPicture (oldMagic, "", h264Key()) },
        { "eight bytes", 10, Bytes (8, 0x11) },
        { "header cut short", 11, cut },
        { "text past the end", 10, longText },
        { "jpeg text past the end", 0, longText },
        { "mode 1 picture past the end", 0, hostOrderPicture (mode1, "", Bytes (64, 0)) },
        { "h265 old magic", 20, hostOrderPicture (oldMagic, "", h264Key()) },
    };
    for (const auto& c : cases)
    {
        // A new source for each case keeps the zeros below meaningful: a value left by an earlier
        // case cannot hide or fake a failure.
        TestKavro k;
        RecordingListener l;
        k.addListener (&l);
        send (k, c.type, kavro::streamKindBinary, 0, c.payload);
        EXPECT_TRUE (l.packetTypes.empty()) << c.what;
        EXPECT_EQ (k.getChannel (0).pictureTime.load(), 0) << c.what;
        EXPECT_EQ (k.getChannel (0).newPicture.load(), 0) << c.what;
        k.removeListener (&l);
    }
}

TEST (KavroDispatch, JpegWithHeaderDecodesAndHeaderlessJpegIsRebuilt)
{
    // Mode 0: the bytes after the text are a whole JPEG.
    {
        TestKavro k;
        auto f = header (2, "Door", 1234, 1);
        f.width = 80;
        send (k, 0, kavro::streamKindBinary, 0, hostOrderPicture (f, "", jpeg420()));
        EXPECT_EQ (k.getChannel (0).pictureWidth, 80);
        EXPECT_EQ (k.getChannel (0).title, "Door");
    }
    // Mode 1: only entropy-coded data; the JPEG headers are built from Q-factor and size.
    {
        // The scan data is cut out of a real JPEG, so the rebuilt headers have to describe it
        // correctly for the picture to decode.
        Bytes jpeg = jpegQuality50 (96, 64);
        kavro::PictureHeader scanned {};
        const int offset = kavro::parseImageComment (jpeg.data(), scanned, jpeg.size(), nullptr);
        ASSERT_GT (offset, 0);
        // Starts behind the JPEG's own headers, at the offset the parser returned, and leaves off
        // the two-byte end-of-image marker.
        Bytes entropy (jpeg.begin() + offset, jpeg.end() - 2);

        auto f = header (2, "Hall", 99, 1);
        f.mode = 1;
        // Has to agree with the quality the JPEG was encoded at, since the quantisation tables are
        // rebuilt from this number.
        f.qFactor = 50;
        f.width = 96;
        f.height = 64;
        f.status = kavro::statusNotFisheye;
        // Mode 1 pictures carry their own length. It must fit in the packet, as the 100000-byte
        // case in the malformed packets shows.
        f.pictureSize = (uint32_t) entropy.size();
        TestKavro k;
        // Set to a non-zero mode beforehand so that the 0 afterwards shows the header's
        // not-fisheye status resetting it.
        k.setFisheyeMode (1, 1);
        send (k, 0, kavro::streamKindBinary, 0, hostOrderPicture (f, "", entropy));
        EXPECT_EQ (k.getChannel (0).fisheyeMode.load(), 0);
        EXPECT_EQ (k.getChannel (0).pictureWidth, 96);
        EXPECT_EQ (k.getChannel (0).pictureHeight, 64);
    }
}

TEST (KavroDispatch, JpegWithCommentBlock)
{
    TestKavro k ("kavro", true);
    // The date is read day first and the time as UTC: 24/12/2023 23:59:58 is 1703462398, two
    // seconds before midnight. The offset of 60 minutes is not applied to it but kept apart as
    // 3600 seconds.
    const std::string comment = "Version: 00.03\r\nName: Gate\r\nNumber: 3\r\nDate: 24/12/2023\r\nTime: 23:59:58\r\n"
                                "MSec: 1500\r\nUTCoffset: 60\r\nAlias: 9\r\n";
    send (k, 1, kavro::streamKindMime, 2, jpegWithComment (jpeg420(), comment));
    auto& c = k.getChannel (2);
    EXPECT_EQ (c.title, "Gate");
    // In a comment block the Number line gives the camera number; Alias: 9 stays in the channel
    // text and does not replace it, unlike the alias behind a binary header.
    EXPECT_EQ (c.cameraNumber.load(), 3);
    EXPECT_EQ (c.pictureTime.load(), 1703462398);
    EXPECT_EQ (c.utcOffset.load(), 3600);
    EXPECT_TRUE (c.channelText.contains ("Alias: 9"));
    EXPECT_EQ (c.pictureWidth, 80);

    // Without a comment the scanned header has no camera number and no time.
    send (k, 1, kavro::streamKindMime, 5, jpeg420());
    EXPECT_EQ (k.getChannel (5).cameraNumber.load(), 0);
    EXPECT_EQ (k.getChannel (5).pictureTime.load(), 0);
    // The decoder still runs without a comment block, so the width comes from the JPEG data
    // itself.
    EXPECT_EQ (k.getChannel (5).pictureWidth, 80);
}

TEST (KavroDispatch, AudioBlocksReachTheListenersOnlyWhenWhole)
{
    TestKavro k;
    k.setAudioChannel (3);
    RecordingListener l;
    k.addListener (&l);

    // Header channel 0, data offset 4 and 16 samples, in a block with exactly 4 + 16 bytes behind
    // its header: the largest count that still fits.
    auto good = audioBlock (0x00ABCDEF, 0, 4, 16, 4 + 16);
    // The samples begin at 28 + 4, behind the 28-byte header and the 4 bytes the offset skips.
    // Numbering them 0 to 15 makes a wrong start show up in the first and last value.
    for (size_t i = 0; i < 16; ++i)
        good[28 + 4 + i] = (uint8_t) i;
    send (k, 4, kavro::streamKindBinary, 0, good);
    ASSERT_EQ (l.audio.size(), 1u);
    EXPECT_EQ (l.audio[0].id, k.getIdentifier());
    EXPECT_EQ (l.audio[0].length, 16);
    EXPECT_EQ (l.audio[0].samples[0], 0);
    EXPECT_EQ (l.audio[0].samples[15], 15);
    EXPECT_EQ (l.audio[0].channel, 3);
    // Channel 0 in the block means none was given, so the 3 from setAudioChannel is filled in.
    EXPECT_EQ (l.audio[0].headerChannel, 3u) << "a block without channel gets the stream's";

    // Each block breaks one rule. With offset 8 the samples would end at 8 + 16 = 24 of 16 bytes,
    // a count of 1 << 30 lies far beyond the data, and 20 bytes do not even hold the 28-byte
    // header.
    const Bytes bad[] = {
        audioBlock (0x00ABCDEE, 1, 0, 16, 16),     // wrong magic
        audioBlock (0x00ABCDEF, 1, 0, 4, 16),      // count not above 4
        audioBlock (0x00ABCDEF, 1, 8, 16, 16),     // offset pushes the samples past the end
        audioBlock (0x00ABCDEF, 1, 0, 1u << 30, 16),
        Bytes (20, 0),
    };
    for (const auto& b : bad)
        send (k, 4, kavro::streamKindBinary, 0, b);
    // Still the one good block from above: none of the bad ones was passed on, not even in part.
    EXPECT_EQ (l.audio.size(), 1u);
    k.removeListener (&l);
}

TEST (KavroDispatch, DataInfoAndIgnoredTypes)
{
    LogCapture log;
    TestKavro k;
    RecordingListener l;
    k.addListener (&l);
    auto p = makePacket (9, kavro::streamKindBinary, 0, Bytes (12, 1));
    // Given a value so that the 0 expected below proves the dispatch cleared it.
    p->time = 77;
    k.packetArrived (p.get());
    EXPECT_EQ (p->dataInfo, 1);
    EXPECT_EQ (p->time, 0u);
    EXPECT_TRUE (log.contains ("Process(DATA_INFO)"));
    // These types carry a picture that would be valid under type 10, so the type alone decides
    // that nothing is stored and no listener is called.
    for (int type : { 5, 6, 7, 8, 13, 25, 200 })
        send (k, type, kavro::streamKindBinary, 0, hostOrderPicture (header (1, "X", 5), "", h264Key()));
    EXPECT_EQ (l.packetTypes, std::vector<int> { 9 });
    EXPECT_EQ (k.getChannel (0).pictureTime.load(), 0);
    k.removeListener (&l);
}

TEST (KavroDispatch, CameraInformationSetsTheLens)
{
    const std::string xml =
        "<info><cameraList><camera><id>1</id><lens><lensType>FishEye</lensType><lensPitch>-10</lensPitch>"
        "<lensProjectedDiameterToSensorHeightRatio>0</lensProjectedDiameterToSensorHeightRatio>"
        "<lensCentre>12x-34</lensCentre></lens></camera></cameraList></info>";
    {
        TestKavro k;
        // The same XML as in the binary case below, so the stream kind is the one difference.
        send (k, 12, kavro::streamKindMime, 0, Bytes (xml.begin(), xml.end()));
        EXPECT_EQ (k.getChannel (0).fisheyeMode.load(), 0) << "camera texts count only from binary streams";
        EXPECT_EQ (k.getChannel (0).cameraInfoKind, 0);
    }
    TestKavro k;
    send (k, 12, kavro::streamKindBinary, 0, Bytes (xml.begin(), xml.end()));
    auto& c = k.getChannel (0);
    // The lens type and the sign of the pitch choose the mode together: FishEye at -10 gives 4
    // here, FishEyeDepressive at 5 gives 2 in the JSON case.
    EXPECT_EQ (c.fisheyeMode.load(), 4);
    EXPECT_EQ (c.lensType.load(), 1);
    // A ratio of 0 is not usable and is replaced by 1.0, while the JSON case's 1.25 is kept as it
    // is.
    EXPECT_FLOAT_EQ (c.lensRatio.load(), 1.0f);
    // The centre is split at the x and each half keeps its sign, so 12x-34 gives 12 and -34.
    EXPECT_EQ (c.lensCentreX.load(), 12);
    EXPECT_EQ (c.lensCentreY.load(), -34);
    EXPECT_EQ (c.cameraInfoKind, 9);
    EXPECT_TRUE (c.cameraInfoText.contains ("FishEye"));

    // The numbers are quoted strings and camera is a single object rather than an array; both
    // forms have to be understood.
    const std::string json = R"({"info":{"siteId":"S-9","cameraList":{"camera":{"lens":{"lensType":"FishEyeDepressive","lensPitch":"5","lensProjectedDiameterToSensorHeightRatio":"1.25","lensCentre":"3x4"}}}}})";
    TestKavro j;
    send (j, 19, kavro::streamKindBinary, 0, Bytes (json.begin(), json.end()));
    EXPECT_EQ (j.getSiteId(), "S-9");
    EXPECT_EQ (j.getChannel (0).fisheyeMode.load(), 2);
    EXPECT_FLOAT_EQ (j.getChannel (0).lensRatio.load(), 1.25f);
    EXPECT_EQ (j.getChannel (0).cameraInfoKind, 18);

    // Broken texts change nothing and do not throw.
    TestKavro b;
    // Each text goes through both the XML type 12 and the JSON type 19, so each parser also meets
    // input in the other's format.
    for (const char* broken : { "<info><cameraList>", "{\"info\":", "\x01\x02\xff" })
    {
        const std::string s (broken);
        send (b, 12, kavro::streamKindBinary, 0, Bytes (s.begin(), s.end()));
        send (b, 19, kavro::streamKindBinary, 0, Bytes (s.begin(), s.end()));
    }
    EXPECT_EQ (b.getChannel (0).fisheyeMode.load(), 0);
}

TEST (KavroDispatch, EmbeddedTextsAreStoredByType)
{
    // Single channel, so all texts end up in record 0. For type 18 the wire channel plus one picks
    // the field: 16, 17 and 18 are taken, and channel 3, which is number 4, matches none.
    TestKavro k;
    auto text = [] (const char* s) { return Bytes (s, s + std::strlen (s)); };
    send (k, 16, kavro::streamKindBinary, 0, text ("names"));
    send (k, 17, kavro::streamKindBinary, 0, text ("analytics\xe9"));
    send (k, 18, kavro::streamKindBinary, 15, text ("tableA"));   // channelNumber 16
    send (k, 18, kavro::streamKindBinary, 16, text ("tableB"));   // 17
    send (k, 18, kavro::streamKindBinary, 17, text ("debug"));    // 18
    send (k, 18, kavro::streamKindBinary, 3, text ("dropped"));
    // Sent after the binary text on purpose: if MIME streams were accepted here, it would
    // overwrite "names".
    send (k, 16, kavro::streamKindMime, 0, text ("not from push"));
    auto& c = k.getChannel (0);
    EXPECT_EQ (c.embeddedText16, "names");
    EXPECT_EQ (c.embeddedText17, "analytics ") << "bytes of 0x80 and above become blanks";
    EXPECT_EQ (c.embeddedTextA, "tableA");
    EXPECT_EQ (c.embeddedTextB, "tableB");
    EXPECT_EQ (c.embeddedText18, "debug");
    EXPECT_TRUE (c.embeddedText16New && c.embeddedText17New && c.embeddedText18New);
}

TEST (KavroDispatch, BitmapsFillMasksAndThermalRecord)
{
    TestKavro k ("kavro", true);
    // Builds a P4 bitmap of 8 x 2 pixels. At one bit a pixel each row is one byte, hence the two
    // data bytes. The name in the comment line decides where the bitmap is stored.
    auto pbm = [] (const std::string& name)
    {
        std::string s = "P4\n#" + name + "\n8 2\n";
        Bytes b (s.begin(), s.end());
        b.push_back (0xF0);
        b.push_back (0x0F);
        return b;
    };
    send (k, 14, kavro::streamKindBinary, 0, pbm ("FLAME_MOVEMENT MASK"));
    auto overlay = k.getPmOverlay (1, 5);
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->width, 8);
    // The neighbouring slot stays empty, so the name was matched to slot 5 alone.
    EXPECT_EQ (k.getPmOverlay (1, 4), nullptr);

    std::string pgm = "P5\n#THERMOPILE\n2 2\n255\n";
    Bytes thermal (pgm.begin(), pgm.end());
    thermal.insert (thermal.end(), { 1, 2, 3, 4 });
    k.setMaskOverlayMode (1);
    send (k, 14, kavro::streamKindBinary, 1, thermal);
    auto& c = k.getChannel (1);
    // Tenths of a kelvin: 2731 is 273.1 K and 2831 is 283.1 K. This header names no range after
    // THERMOPILE, so these are the defaults.
    EXPECT_EQ (c.bitmaps.thermal.lowDK, 2731);
    EXPECT_EQ (c.bitmaps.thermal.highDK, 2831);
    EXPECT_EQ (c.bitmaps.thermal.width, 2);

    // Truncated or unknown bitmaps are dropped.
    send (k, 14, kavro::streamKindBinary, 2, Bytes { 'P', '4', '\n', '9' });
    send (k, 14, kavro::streamKindBinary, 2, pbm ("SOMETHING ELSE"));
    EXPECT_EQ (k.getChannel (2).bitmaps.thermal.width, 0);
}

// The thermal picture's range is written beside the device's drawing commands, whether the
// colours follow the picture's own range or the limits the tile set.
TEST (KavroDispatch, ThermalPicturesLabelTheirRangeOnEitherScale)
{
    for (int mode : { 1, 2 })
    {
        TestKavro k;
        k.setMaskOverlayMode (mode);
        // Here the header states the range itself. The label counts from 2732 as zero: (2732 -
        // 2732) / 10 is 0.0 C and (2832 - 2732) / 10 is 10.0 C.
        const std::string pgm = "P5\n#THERMOPILE 2732,2832,2732,0,0,2,2\n2 2\n255\n";
        Bytes thermal (pgm.begin(), pgm.end());
        // Both 0 and 255 occur, so the picture spans the whole range of its header and the two
        // modes must give the same label.
        thermal.insert (thermal.end(), { 0, 85, 170, 255 });
        send (k, 14, kavro::streamKindBinary, 0, thermal);
        ASSERT_EQ (k.getChannel (0).bitmaps.thermal.mode, mode);

        const auto picture = jpegWithComment (jpeg420(), "Version: 00.03\r\nDraw:r:1,1,2,2\r\n");
        // Sends the picture until one has been decoded, eight times at most, so the test does not
        // depend on the very first one being shown.
        for (int i = 0; i < 8 && k.getChannel (0).pictureWidth == 0; ++i)
            send (k, 1, kavro::streamKindMime, 0, picture);
        ASSERT_GT (k.getChannel (0).pictureWidth, 0);
        // The device's own command comes first, without its Draw: prefix, and the range label is
        // appended after it.
        EXPECT_EQ (k.getVsdData (0), juce::StringArray ({ "r:1,1,2,2", "c:8080ff;t:5.0,5.0,Min:0.0C&Max:10.0C" }))
            << "mode " << mode;
    }
}

TEST (KavroDispatch, TextBlockCarriesTitleAndTime)
{
    TestKavro k;
    // Day, month and hour have a single digit here and must still be read: 1704067200 for the
    // start of 2024 plus 10 seconds.
    const std::string block = "Version: 00.03\r\nName: Lobby\r\nNumber: 4\r\nDate: 1/1/2024\r\nTime: 0:00:10\r\nFree: x\r\n";
    send (k, 24, kavro::streamKindMime, 0, Bytes (block.begin(), block.end()));
    auto& c = k.getChannel (0);
    EXPECT_EQ (c.title, "Lobby");
    EXPECT_EQ (c.cameraNumber.load(), 4);
    EXPECT_EQ (c.pictureTime.load(), 1704067210);
    EXPECT_TRUE (c.channelText.contains ("Free: x"));
}

TEST (KavroDispatch, ServerPushAndMulticastVideo)
{
    TestKavro k;
    // MPEG-4 parts of a server-push stream are not shown.
    const auto mpeg4 = encodeClip (AV_CODEC_ID_MPEG4, 64, 48, 1);
    send (k, 3, kavro::streamKindMime, 0, mpeg4[0]);
    EXPECT_EQ (k.getChannel (0).pictureWidth, 0);
    // A bare H.264 frame without a picture header, so the width of 64 comes from the decoded
    // picture.
    send (k, 11, kavro::streamKindMime, 0, h264Key());
    EXPECT_EQ (k.getChannel (0).pictureWidth, 64);
    EXPECT_EQ (k.getChannel (0).aliasNumber.load(), 1);

    TestKavro m ("kavro");
    // The same MPEG-4 frame that server push refuses is decoded from a multicast stream. It brings
    // no title, so the channel gets a fixed one.
    send (m, 2, kavro::streamKindMulticast, 0, mpeg4[0]);
    EXPECT_EQ (m.getChannel (0).title, "Multicast");
    EXPECT_EQ (m.getChannel (0).pictureWidth, 64);
}

TEST (KavroDispatch, ListenerMayRemoveItselfDuringACallback)
{
    // Removes itself in the middle of the notification, while the source is still going through
    // its listeners. Recording comes first so that this one call is counted.
    struct SelfRemoving : RecordingListener
    {
        VideoObject* source = nullptr;
        void packetReceived (StreamPacket* p) override
        {
            RecordingListener::packetReceived (p);
            source->removeListener (this);
        }
    };
    TestKavro k;
    RecordingListener first, last;
    SelfRemoving middle;
    // Must be set before the first packet, because the callback uses it without a check.
    middle.source = &k;
    k.addListener (&first);
    k.addListener (&middle);
    k.addListener (&middle);   // a second add is ignored
    k.addListener (nullptr);
    k.addListener (&last);
    EXPECT_EQ (k.getNumListeners(), 3);
    send (k, 9, kavro::streamKindBinary, 0, Bytes (4, 0));
    send (k, 9, kavro::streamKindBinary, 0, Bytes (4, 0));
    EXPECT_EQ (first.packetTypes.size(), 2u);
    // The listener after the removed one is the one at risk: if the removal shifted the list under
    // the loop, it would miss the first packet and count 1.
    EXPECT_EQ (last.packetTypes.size(), 2u);
    EXPECT_EQ (middle.packetTypes.size(), 1u);
    // The middle listener took itself out, so just these two remain to be removed before they are
    // destroyed.
    k.removeListener (&first);
    k.removeListener (&last);
}

TEST (KavroDispatch, ArrowVariablesFeedTheHotspotQueries)
{
    TestKavro k;
    auto text = [] (const std::string& s) { return Bytes (s.begin(), s.end()); };
    float x = 0, y = 0, angle = 0, size = 0;

    // Without arrows every query gives its empty answer.
    EXPECT_FALSE (k.getHotspotTarget (0, 1, x, y, angle, size));
    EXPECT_EQ (k.getHotspots (1, 10, 10), 0);

    // Pieces after the comma are per channel index: index 1 is camera 2.
    send (k, 15, kavro::streamKindBinary, 0,
          text ("site=7\r\nmap_hotspot_arrow[0]=,25.5x40x64x90x7*75x40x64x270x0\r\n"));
    // An arrow reads as x, y, size, angle and target, separated by x, and a * starts the next one.
    // 25.5x40x64x90x7 is thus at (25.5, 40) with size 64, angle 90 and target 7.
    ASSERT_TRUE (k.getHotspotTarget (0, 2, x, y, angle, size));
    EXPECT_FLOAT_EQ (x, 25.5f);
    EXPECT_FLOAT_EQ (y, 40.0f);
    EXPECT_FLOAT_EQ (angle, 90.0f);
    EXPECT_FLOAT_EQ (size, 64.0f);
    EXPECT_FALSE (k.getHotspotTarget (1, 2, x, y, angle, size)) << "target 0 is never drawn";
    // Camera 1 has nothing before the comma, so it has no arrows.
    EXPECT_FALSE (k.getHotspotTarget (0, 1, x, y, angle, size));

    // The drawn rectangle goes over as x, y, width, height: only then is (125, 205) inside.
    // Format-only builds have no rectangle type; there the map is told directly.
    auto drawn = [&k] (float ax, int rx, int ry, int rw, int rh)
    {
#if JUCE_MODULE_AVAILABLE_juce_graphics
        k.updateHotspot (0, 2, ax, 40.0f, juce::Rectangle<int> (rx, ry, rw, rh));
#else
        k.getArrowMap()->updateHotspot (0, 2, ax, 40.0f, ArrowBounds { rx, ry, rw, rh });
#endif
    };
    // Covers x from 100 to 130 and y from 200 to 210. Read as left, top, right and bottom, the
    // same numbers would give an empty area and no hit.
    drawn (25.5f, 100, 200, 30, 10);
    EXPECT_EQ (k.getHotspots (2, 125, 205), 7);
    EXPECT_EQ (k.getHotspots (2, 100, 205), 0) << "the edge is outside";
    EXPECT_EQ (k.getHotspots (2, 125, 215), 0);
    // The difference is tiny but survives in a float, so the position no longer matches and the
    // large rectangle is refused; (500, 500) therefore hits nothing.
    drawn (25.50001f, 0, 0, 1000, 1000);
    EXPECT_EQ (k.getHotspots (2, 500, 500), 0) << "a moved arrow keeps its old rectangle";

    // System variables are read from binary streams only.
    send (k, 15, kavro::streamKindMime, 0, text ("map_hotspot_arrow[0]=,"));
    EXPECT_EQ (k.getHotspots (2, 125, 205), 7);
    send (k, 15, kavro::streamKindBinary, 0, text ("map_hotspot_arrow[0]=,"));
    EXPECT_EQ (k.getHotspots (2, 125, 205), 0) << "an empty piece clears the channel";
    EXPECT_TRUE (k.getChannel (0).cameraInfoText.isEmpty()) << "type 15 stores no text";
}

// Header and comment-block fields the connection calculates with come from the device: an
// out-of-range UTC offset, picture time or millisecond step is ignored (the channel keeps its
// last good value) and named once in the log, however many pictures carry it.
TEST (KavroDispatch, OutOfRangeHeaderFieldsAreIgnoredAndNamedOnce)
{
    const Bytes jpegBytes = jpeg420();
    // One way for the same three fields to reach the channel. The checks are shared by all
    // carriers, and the two flags hold where their results rightly differ.
    struct Carrier
    {
        const char* what;
        std::function<void (KavroObject&, uint32_t time, int32_t offsetMinutes, uint32_t ms)> send;
        // A JPEG with a comment block starts every picture without a time: what it ignores
        // leaves no value rather than the last one.
        bool startsWithoutTime = false;
        bool pacedByMilliseconds = false;   // JPEG pictures wait for their millisecond step
    };
    // The returned function keeps its own copies of the type and the picture, since it is called
    // long after this one has returned.
    auto binary = [] (int type, const Bytes& picture) {
        return [type, picture] (KavroObject& k, uint32_t time, int32_t offset, uint32_t ms) {
            auto f = header (1, "Gate", time, type == 0 ? 1 : 7);
            f.utcOffsetMinutes = offset;
            f.milliseconds = ms;
            f.width = 80;
            send (k, type, kavro::streamKindBinary, 0, hostOrderPicture (f, "", picture));
        };
    };
    // Type 1 wraps the block in a JPEG, any other type sends the block alone as the payload.
    auto commented = [&] (int type) {
        return [type, jpegBytes] (KavroObject& k, uint32_t time, int32_t offset, uint32_t ms) {
            kavro::PictureHeader h = kavro::makeClearedHeader();
            h.magic = kavro::pictureHeaderMagic;
            h.cameraNumber = 1;
            h.time = time;
            h.milliseconds = ms;
            h.utcOffset = offset;
            const auto block = kavro::buildCommentBlock (h);
            send (k, type, kavro::streamKindMime, 0,
                  type == 1 ? jpegWithComment (jpegBytes, block) : Bytes (block.begin(), block.end()));
        };
    };
    const Carrier carriers[] = {
        { "binary H.264", binary (10, h264Key()) },
        { "binary JPEG", binary (0, jpegBytes), false, true },
        { "JPEG with a comment block", commented (1), true, true },
        { "comment-block text", commented (24) },
    };
    for (const auto& carrier : carriers)
    {
        SCOPED_TRACE (carrier.what);
        // Log and source are new for each carrier, so the counts start at zero. It also shows that
        // "once" is counted per source: every carrier expects its own line again.
        LogCapture log;
        TestKavro k;
        auto& c = k.getChannel (0);
        // Stores good values first; without them "keeps the last value" could not be told from
        // "never had one".
        carrier.send (k, 1700000000, 60, 1000);
        ASSERT_EQ (c.pictureTime.load(), 1700000000);
        ASSERT_EQ (c.utcOffset.load(), 3600);

        // A day has 1440 minutes, so -1441 lies just outside, and the extremes would overflow 32
        // bits if multiplied by 60. Each value is sent twice, which makes eight bad pictures for a
        // single log line.
        for (const int32_t offset : { INT32_MAX, INT32_MIN, 1441 * 60, -1441 })
            for (int i = 0; i < 2; ++i)
                carrier.send (k, 1700000001, offset, 1100);
        const int keptOffset = carrier.startsWithoutTime ? 0 : 3600;
        EXPECT_EQ (c.utcOffset.load(), keptOffset);
        EXPECT_EQ (c.pictureTime.load(), 1700000001) << "the picture's time is still taken";
        EXPECT_EQ (log.count ("UTC offset"), 1) << "one line for the field, not one a picture";
        EXPECT_TRUE (log.contains ("KavroObject: UTC offset 2147483647 out of range, ignored"));

        // 0x80000000 is the first time that no longer fits a signed 32-bit number. The offset of
        // -90 in the same picture is valid and must be taken as -5400, so each field is judged on
        // its own.
        for (const uint32_t time : { 0xFFFFFFFFu, 0x80000000u })
            carrier.send (k, time, -90, 1200);
        EXPECT_EQ (c.pictureTime.load(), carrier.startsWithoutTime ? 0 : 1700000001);
        EXPECT_EQ (c.utcOffset.load(), -5400);
        EXPECT_EQ (log.count ("picture time"), 1);
        EXPECT_EQ (k.getTime (1).isNotEmpty(), ! carrier.startsWithoutTime);

        // A millisecond count far from the last one is not paced against it.
        carrier.send (k, 1700000002, -90, 4000000000u);
        carrier.send (k, 1700000002, -90, 4000000100u);
        EXPECT_EQ (log.count ("millisecond step"), carrier.pacedByMilliseconds ? 1 : 0);
        EXPECT_FALSE (log.contains ("presentationMs drift detected"));
    }
}

// RTP reassembly, start detection, the stream description's configuration, the receiver
// report and the interface rule: plain functions, no sockets.
#include "AlarmPayload.h"
#include "MulticastRtp.h"
#include "MulticastSupport.h"
#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Builds a 12-byte RTP header, an optional CSRC list and the payload. The low four bits of byte 0
// hold csrcCount, so it must stay within 0 to 15. rtp(96, true, 300, p, 2) starts 0x82, 0xE0,
// 0x01, 0x2C: two CSRCs, marker plus type 96, and sequence 300 in big-endian order.
Bytes rtp(int payloadType, bool marker, uint16_t sequence, const Bytes& payload, int csrcCount = 0)
{
    Bytes d = { (uint8_t) (0x80 | csrcCount), (uint8_t) ((marker ? 0x80 : 0) | payloadType), (uint8_t) (sequence >> 8),
                (uint8_t) sequence, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78 };
    // Four filler bytes for each CSRC sit between header and payload. A reader that took the
    // payload at offset 12 would carry 0xEE into the picture.
    d.insert(d.end(), (size_t) csrcCount * 4, 0xEE);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

const Bytes sequenceHeader = { 0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5 };
// The coding type is in the top two bits after the 00 00 01 B6 start code: 0x10 is 0001 0000, 0x50
// is 0101 0000.
const Bytes intraFrame = { 0, 0, 1, 0xB6, 0x10, 0x22, 0x33 };      // top two bits 00: I-frame
const Bytes predictedFrame = { 0, 0, 1, 0xB6, 0x50, 0x44, 0x55 };  // 01: P-frame
// Has no start code, so it can continue a frame but not open one.
const Bytes middle = { 0xAA, 0xBB, 0xCC };

Bytes bytesOf(const kavro::StreamPacket& p)
{
    return Bytes(p.data.get(), p.data.get() + p.length);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Keeps one reassembler across calls, since the expected sequence number, the partial frame and
// the resync state carry over from datagram to datagram. A test that needs a fresh state needs a
// new Feed.
struct Feed
{
    RtpReassembler r;
    std::vector<std::unique_ptr<kavro::StreamPacket>> packets;
    void operator()(const Bytes& d, bool insert = false)
    {
        // A null result is the normal case: a packet comes back just for the datagram that
        // completes a frame, so the size of packets counts whole frames.
        if (auto p = r.reassemble(d.data(), (int) d.size(), insert))
            packets.push_back(std::move(p));
    }
};
}

TEST(MulticastInterfaces, OnlyAddressesOutsideLoopbackLinkLocalAndServiceNetsQualify)
{
    const juce::StringArray host = { "127.0.0.1", "169.254.3.4", "10.254.1.5", "192.168.1.20" };
    // One of four addresses qualifies and the join still gets it. The minimum for membership
    // therefore concerns the addresses the host has, not those left after filtering.
    EXPECT_EQ(qualifyingInterfaces(host, true), juce::StringArray("192.168.1.20"));

    struct Case
    {
        const char* address;
        bool qualifies;
    };
    for (const auto& c : { Case { "192.168.1.5", true }, Case { "10.0.0.1", true }, Case { "127.0.0.1", false },
                           Case { "169.254.1.1", false }, Case { "169.1.2.3", false }, Case { "10.254.0.1", false },
                           Case { "1.2.3", false }, Case { "", false } })
        EXPECT_EQ(addressQualifiesForMulticast(c.address), c.qualifies) << c.address;

    // One address alone never qualifies for membership; a send considers it.
    EXPECT_TRUE(qualifyingInterfaces({ "192.168.1.5" }, true).isEmpty());
    EXPECT_EQ(qualifyingInterfaces({ "192.168.1.5" }, false).size(), 1);
    // A host whose only other address is a service net joins and sends nothing.
    EXPECT_TRUE(qualifyingInterfaces({ "127.0.0.1", "10.254.3.4" }, true).isEmpty());
    EXPECT_TRUE(qualifyingInterfaces({ "127.0.0.1", "10.254.3.4" }, false).isEmpty());
}

TEST(MulticastReport, ReceiverReportCarriesTheNameInAPaddedSourceDescription)
{
    const auto report = buildReceiverReport("ABCDE");
    // 8 bytes of empty receiver report, then 16 of source description: 4 header, 4 SSRC, 2 item
    // header, 5 name and 1 zero. The length field counts 32-bit words less one, so 16 bytes give
    // 3.
    ASSERT_EQ(report.size(), 24u);
    const Bytes head = { 0x80, 0xC9, 0x00, 0x01, 0xF3, 0xDB, 0xB0, 0x6C, 0x81, 0xCA, 0x00, 0x03,
                         0xF3, 0xDB, 0xB0, 0x6C, 0x01, 0x05, 'A', 'B', 'C', 'D', 'E', 0x00 };
    EXPECT_EQ(Bytes(report.begin(), report.end()), head);

    // Every name length pads the description to whole words with at least one zero byte.
    for (int n = 0; n <= 15; ++n)
    {
        // With n = 6 the description needs 10 + 6 = 16 bytes, already whole words, but the closing
        // zero still has to fit. It grows to 20 bytes and the report to 28.
        const auto r = buildReceiverReport(juce::String::repeatedString("x", n));
        ASSERT_EQ((r.size() - 8) % 4, 0u) << n;
        EXPECT_EQ(r[17], n);
        // The name starts at 8 + 4 + 4 + 2 = 18, so this is the first byte after it; the byte at
        // 17 is the name's length.
        EXPECT_EQ(r[18 + (size_t) n], 0) << n;
        EXPECT_EQ(((r[10] << 8) | r[11]) + 1, (int) (r.size() - 8) / 4) << n;
    }
}

TEST(MulticastConfig, ConfigValueIsReadAsHexadecimalPairs)
{
    struct Case
    {
        juce::StringArray lines;
        bool found;
        Bytes bytes;
    };
    // The third case allows a character between the name and its '=', and the fourth goes on to a
    // later line when the first value is empty. In the second, nine digits give four bytes.
    const std::vector<Case> cases = {
        { { "a=fmtp:96 profile-level-id=1;config=000001B0F5" }, true, { 0, 0, 1, 0xB0, 0xF5 } },
        { { "config=000001B0F\r" }, true, { 0, 0, 1, 0xB0 } },   // odd digit count: last one ignored
        { { "", "a=rtpmap:96 MP4V-ES/90000", "a=fmtp:96 config/=0102" }, true, { 1, 2 } },
        { { "a=fmtp:96 config=", "a=fmtp:96 config=AB" }, true, { 0xAB } },   // first non-empty value
        { { "a=fmtp:96 config=0102;foo=bar" }, true, { 1, 2 } },   // stops at the first non-hex pair
        { { "configuration 12" }, false, {} },
        { { "a=rtpmap:97 H264/90000" }, false, {} },
    };
    LogCapture log;
    for (const auto& c : cases)
    {
        // Starts with leftover bytes, so a parser that appended to the vector instead of replacing
        // its content would fail the comparison.
        Bytes bytes = { 9, 9 };
        EXPECT_EQ(parseMulticastConfig(c.lines, bytes), c.found) << c.lines.joinIntoString("|");
        if (c.found)
        {
            EXPECT_EQ(bytes, c.bytes) << c.lines.joinIntoString("|");
        }
    }
    // Comes from "configuration 12", the one line here that holds the name but no '='.
    EXPECT_TRUE(log.contains("find_param, no '=' in string"));
    EXPECT_TRUE(log.contains("multi_dec vos 000001B0F5"));
}

TEST(MulticastStartDetection, StartsOnSequenceHeaderIntraFrameOrAnyH264)
{
    struct Case
    {
        Bytes datagram;
        MulticastStart expected;
    };
    const std::vector<Case> cases = {
        { rtp(96, false, 1, sequenceHeader), MulticastStart::mpeg4SequenceHeader },
        { rtp(96, true, 1, intraFrame), MulticastStart::mpeg4IntraFrame },
        { rtp(96, true, 1, predictedFrame), MulticastStart::none },
        { rtp(96, false, 1, middle), MulticastStart::none },
        { rtp(97, false, 1, { 0x65, 1, 2, 3 }), MulticastStart::h264 },
        { rtp(26, false, 1, intraFrame), MulticastStart::none },
        { rtp(96, false, 1, { 0, 0, 1 }), MulticastStart::none },   // 15 bytes: too short
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(classifyMulticastStart(cases[i].datagram.data(), (int) cases[i].datagram.size()), cases[i].expected) << i;
    auto notRtp = rtp(96, false, 1, sequenceHeader);
    // 0x40 puts 1 in the two version bits where RTP has 2. The rest is the datagram that starts a
    // stream in the first case, so the version alone must refuse it.
    notRtp[0] = 0x40;
    EXPECT_EQ(classifyMulticastStart(notRtp.data(), (int) notRtp.size()), MulticastStart::none);
}

TEST(MulticastReassembly, Mpeg4FramesAcrossTheSequenceWrapComeOutWhole)
{
    LogCapture log;
    Feed feed;
    // Without a marker the sequence header completes nothing; it stays in the buffer and comes out
    // in front of the I-frame that follows. The numbers run 65534, 65535, 0, 1, so the expected
    // number has to wrap in 16 bits: an int would want 65536.
    feed(rtp(96, false, 65534, sequenceHeader));
    feed(rtp(96, true, 65535, intraFrame));
    feed(rtp(96, false, 0, predictedFrame));
    feed(rtp(96, true, 1, middle));
    ASSERT_EQ(feed.packets.size(), 2u);
    EXPECT_EQ(bytesOf(*feed.packets[0]), concat({ sequenceHeader, intraFrame }));
    EXPECT_EQ(bytesOf(*feed.packets[1]), concat({ predictedFrame, middle }));
    EXPECT_EQ(feed.packets[0]->type, multicastPacketTypeMpeg4);
    EXPECT_EQ(feed.packets[0]->streamKind, kavro::streamKindMulticast);
    EXPECT_FALSE(log.contains("seq error"));
}

TEST(MulticastReassembly, DuplicateAndLatePacketsAddNothing)
{
    LogCapture log;
    Feed feed;
    // A fresh reassembler takes a P-frame as its first datagram. Waiting for a usable start is the
    // job of classifyMulticastStart and its caller; in here frames are held back after a loss.
    feed(rtp(96, false, 100, predictedFrame));
    feed(rtp(96, false, 100, predictedFrame));   // duplicate
    feed(rtp(96, false, 101, middle));
    feed(rtp(96, false, 99, { 0x77 }));           // late
    feed(rtp(96, true, 102, middle));
    ASSERT_EQ(feed.packets.size(), 1u);
    EXPECT_EQ(bytesOf(*feed.packets[0]), concat({ predictedFrame, middle, middle }));
    // The duplicate 100 and the late 99 must leave the expected number alone. Had 99 moved it back
    // to 100, the arrival of 102 would count as a gap and cost the frame.
    EXPECT_FALSE(log.contains("seq error"));
}

TEST(MulticastReassembly, LostPacketDropsFramesUntilAnIntraFrameWhichGetsTheConfiguration)
{
    LogCapture log;
    Feed feed;
    const Bytes config = { 0, 0, 1, 0xB0, 0x01, 0x02 };
    feed.r.setConfiguration(config);

    feed(rtp(96, true, 10, intraFrame));
    ASSERT_EQ(feed.packets.size(), 1u);
    feed(rtp(96, false, 11, predictedFrame));
    // 12 is lost
    feed(rtp(96, true, 13, middle));
    // The loss shows when 13 arrives in place of 12. The part of the frame already stored from 11
    // is given up, and the marker on 13 must not deliver the remainder.
    EXPECT_TRUE(log.contains("multicast_dec seq error got 13 wanted 12"));
    EXPECT_TRUE(feed.r.isResyncing());
    feed(rtp(96, false, 14, predictedFrame));   // a P-frame opens the next frame: still dropped
    feed(rtp(96, true, 15, middle));
    EXPECT_EQ(feed.packets.size(), 1u);

    // Frames of a single packet must end the resync as well as longer ones.
    feed(rtp(96, true, 16, intraFrame));
    ASSERT_EQ(feed.packets.size(), 2u);
    // The 6 configuration bytes, then the 7 of the I-frame, although this call did not ask for
    // insertion: the end of the resync adds them by itself.
    EXPECT_EQ(bytesOf(*feed.packets[1]), concat({ config, intraFrame }));
    EXPECT_TRUE(log.contains("multicast_dec start streaming iframe found"));
    EXPECT_TRUE(log.contains("multicast_dec insert vos"));

    feed(rtp(96, true, 17, predictedFrame));
    ASSERT_EQ(feed.packets.size(), 3u);
    // The configuration went in once, with the I-frame; the frames after it come out bare.
    EXPECT_EQ(bytesOf(*feed.packets[2]), predictedFrame);
}

TEST(MulticastReassembly, SequenceHeaderEndsAResyncWithoutInsertedConfiguration)
{
    Feed feed;
    // Bytes that occur nowhere else in this stream, so an unwanted insertion would show. The
    // stream brings its own sequence header here, and a second configuration in front of it must
    // not appear.
    feed.r.setConfiguration({ 0xC0, 0xC1 });
    feed(rtp(96, true, 1, predictedFrame));
    feed(rtp(96, true, 5, predictedFrame));   // gap
    feed(rtp(96, false, 6, sequenceHeader));
    feed(rtp(96, true, 7, intraFrame));
    ASSERT_EQ(feed.packets.size(), 2u);
    EXPECT_EQ(bytesOf(*feed.packets[1]), concat({ sequenceHeader, intraFrame }));
}

TEST(MulticastReassembly, InsertedConfigurationOnTheFirstDatagramAndCsrcSkipped)
{
    Feed feed;
    feed.r.setConfiguration({ 0, 0, 1, 0xB0, 0x08 });
    // Two CSRCs move the payload to offset 12 + 8 = 20. The insert flag puts the configuration in
    // front without any loss before it, as for a stream that starts on an I-frame.
    feed(rtp(96, true, 300, intraFrame, 2), true);
    ASSERT_EQ(feed.packets.size(), 1u);
    EXPECT_EQ(bytesOf(*feed.packets[0]), concat({ { 0, 0, 1, 0xB0, 0x08 }, intraFrame }));
}

TEST(MulticastReassembly, H264FragmentsSingleUnitsAndIgnoredTypes)
{
    Feed feed;
    const uint8_t nal = 0x65;   // nri 3, type 5
    // 0x65 & 0xE0 is 0x60, and with 28 the indicator is 0x7C. The unit's own header byte is not
    // sent: it is rebuilt from the indicator's top three bits and the low five of the second byte,
    // 0x60 | 5 = 0x65.
    const uint8_t indicator = (nal & 0xE0) | 28;
    feed(rtp(97, false, 1, { indicator, 0x80 | 5, 1, 2 }));
    feed(rtp(97, false, 2, { indicator, 5, 3, 4 }));
    feed(rtp(97, true, 3, { indicator, 0x40 | 5, 5 }));
    ASSERT_EQ(feed.packets.size(), 1u);
    EXPECT_EQ(bytesOf(*feed.packets[0]), (Bytes { 0, 0, 0, 1, nal, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(feed.packets[0]->type, multicastPacketTypeH264);

    // Numbers 4 to 8 are missing, yet this unit is delivered: it is complete in one datagram and
    // needs nothing from before the gap.
    feed(rtp(97, true, 9, { 0x67, 0x42, 0x00 }));   // one NAL unit per packet
    ASSERT_EQ(feed.packets.size(), 2u);
    EXPECT_EQ(bytesOf(*feed.packets[1]), (Bytes { 0, 0, 0, 1, 0x67, 0x42, 0x00 }));

    LogCapture log;
    // Each has the marker set and the next number in turn, so neither a gap nor a missing marker
    // explains the silence: an aggregate of type 24, type 30, an empty payload, a fragment without
    // its second header byte, and an unknown payload type.
    for (const auto& d : { rtp(97, true, 10, { 24, 0, 2, 0x67, 0x42 }), rtp(97, true, 11, { 30, 1 }), rtp(97, true, 12, {}),
                           rtp(97, true, 13, { indicator }), rtp(33, true, 14, intraFrame) })
        feed(d);
    EXPECT_EQ(feed.packets.size(), 2u);
    EXPECT_TRUE(log.contains("multicast_dec 24 marker"));
}

TEST(MulticastReassembly, OversizedFrameIsDroppedAndTheNextOneComesThrough)
{
    Feed feed;
    const uint8_t indicator = 0x60 | 28;
    Bytes chunk(8000, 0x11);
    // Two bytes go in front of the data. The second is rewritten below for each role: 0x85 for the
    // first fragment, 5 for the middle ones, 0x45 for the last.
    chunk.insert(chunk.begin(), { indicator, 5 });
    chunk[1] = 0x80 | 5;
    feed(rtp(97, false, 1, chunk));
    chunk[1] = 5;
    for (int i = 0; i < 300; ++i)   // 2.4 MB: beyond the reassembly buffer
        feed(rtp(97, false, (uint16_t) (2 + i), chunk));
    EXPECT_TRUE(feed.r.isResyncing());
    // Strictly below the capacity: a chunk that does not fit must not be stored in part up to the
    // end of the buffer.
    EXPECT_LT(feed.r.assembledLength(), multicastReassemblyCapacity);
    chunk[1] = 0x40 | 5;
    // The closing fragment of the dropped picture. Its end bit and marker must not bring out a
    // tail without a beginning.
    feed(rtp(97, true, 400, chunk));
    EXPECT_TRUE(feed.packets.empty());

    // 0x41 is a unit of type 1, not an IDR picture. H.264 resumes at the next unit that begins
    // cleanly, where MPEG-4 waits for an I-frame or a sequence header.
    feed(rtp(97, true, 401, { 0x41, 9 }));
    ASSERT_EQ(feed.packets.size(), 1u);
    EXPECT_EQ(bytesOf(*feed.packets[0]), (Bytes { 0, 0, 0, 1, 0x41, 9 }));
}

TEST(AlarmWire, PayloadHeaderAndPlainText)
{
    const auto header = makeAlarmPayloadHeader(0x01020304);
    EXPECT_EQ(Bytes(header.begin(), header.end()), (Bytes { 2, 1, 2, 3, 4, 3 }));

    struct Case
    {
        Bytes bytes;
        AlarmHeaderCheck check;
        uint32_t length;
    };
    // The length is big-endian: 1, 0x40, 0, 0 is 0x01400000, or 20,971,520, the largest accepted.
    // A bad length is still reported to the caller. The last case is a good header plus one byte:
    // the size must be exactly six.
    const std::vector<Case> cases = {
        { { 2, 0, 0, 0, 1, 3 }, AlarmHeaderCheck::good, 1 },
        { { 2, 1, 0x40, 0, 0, 3 }, AlarmHeaderCheck::good, alarmPayloadMaxLength },
        { { 2, 1, 0x40, 0, 1, 3 }, AlarmHeaderCheck::badLength, alarmPayloadMaxLength + 1 },
        { { 2, 0, 0, 0, 0, 3 }, AlarmHeaderCheck::badLength, 0 },
        { { 2, 0xFF, 0xFF, 0xFF, 0xFF, 3 }, AlarmHeaderCheck::badLength, 0xFFFFFFFF },
        { { 'F', 'I', 'R', 'E', ' ', '1' }, AlarmHeaderCheck::notHeader, 0 },
        { { 2, 0, 0, 0, 1, 3, 0 }, AlarmHeaderCheck::notHeader, 0 },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // 7 is none of the expected lengths, so a check that left the value unwritten would be
        // noticed.
        uint32_t length = 7;
        EXPECT_EQ(checkAlarmPayloadHeader(cases[i].bytes.data(), cases[i].bytes.size(), length), cases[i].check) << i;
        if (cases[i].check != AlarmHeaderCheck::notHeader)
        {
            EXPECT_EQ(length, cases[i].length) << i;
        }
    }

    const Bytes text = { 'd', 'o', 'o', 'r', 0, 'x' };
    EXPECT_EQ(alarmPlainText(text.data(), text.size()), "door");
    const Bytes high = { 'd', 'o', 0xC3, 0xA9 };
    // One byte above 0x7F empties the whole plain text instead of being cut out of it. The same
    // bytes sent as a payload are read as UTF-8.
    EXPECT_TRUE(alarmPlainText(high.data(), high.size()).isEmpty());
    EXPECT_EQ(alarmPayloadText(high.data(), high.size()), juce::String::fromUTF8("do\xc3\xa9"));

    const auto activation = makeAlarmActivation("Gate 3");
    EXPECT_EQ(activation["type"].toString(), "AlarmMessage");
    EXPECT_EQ(activation["origin"].toString(), "AlmMulticastObject");
    EXPECT_EQ(activation["action"].toString(), "activation");
    EXPECT_EQ(activation["sub_type"].toString(), "dm");
    EXPECT_EQ(activation["data"].toString(), "Gate 3");
    EXPECT_EQ(activation["almid"].toString().length(), 12);
    // The same text twice gives two ids, so an id cannot be derived from the text alone.
    EXPECT_NE(activation["almid"].toString(), makeAlarmActivation("Gate 3")["almid"].toString());
}

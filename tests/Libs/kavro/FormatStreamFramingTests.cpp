/*
 * Feeds hand-built captures to the stream readers and checks which packets come out, in two
 * framings: binary packets with a six-byte header, and multipart parts opened by a boundary line.
 * The helpers build the sender's bytes, readAll drives readStreamPacket over them, and the tests
 * compare type, channel, length and payload. The readers run from memory through SpanStreamSource
 * and from a TNetQueue, where a block can end in the middle of a header and setNoWait marks the
 * end of the data. The last test counts log lines, through a logger that it installs for each
 * case.
 */
#include "FormatTestBytes.h"
#include "PictureHeader.h"
#include "StreamFraming.h"
#include "StreamFramingQueue.h"
#include "TNetQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace kavro;
using namespace formattest;

namespace
{
// The six header bytes are type, channel and the payload length with its highest byte first, so
// 300 is sent as 00 00 01 2C. Tests below patch packets by offset: 4 and 5 are the low half of the
// length, and payload byte n sits at 6 + n.
Bytes binaryPacket(int type, int channel, const Bytes& payload)
{
    const auto head = makeBinaryPacketHeader(type, channel, (uint32_t) payload.size());
    Bytes b(head.begin(), head.end());
    append(b, payload);
    return b;
}

// The picture header goes in as it is sent (the true flag), and 0x5A fills the rest up to total
// bytes. resize also cuts, so a total below the header's own size would leave only part of it.
Bytes pictureHeaderPayload(size_t total)
{
    PictureHeader h = makeClearedHeader();
    h.magic = pictureHeaderMagic;
    h.cameraNumber = 3;
    h.width = 704;
    const auto wire = writePictureHeader(h, true);
    Bytes payload(wire.begin(), wire.end());
    payload.resize(total, 0x5A);
    return payload;
}

Bytes mimePart(std::string_view contentType, const Bytes& payload)
{
    Bytes b;
    append(b, makeMimePartHeader(contentType, payload.size()));
    append(b, payload);
    return b;
}

// Reads every packet a capture holds, as the stream reader thread would loop.
std::vector<std::unique_ptr<StreamPacket>> readAll(int kind, const Bytes& capture)
{
    SpanStreamSource source(capture);
    std::vector<std::unique_ptr<StreamPacket>> packets;
    // A null packet does not end the loop: dropped packets and refused headers give null as well,
    // so the source's own stop decides.
    while (! source.stopped())
        if (auto p = readStreamPacket(kind, &source))
            packets.push_back(std::move(p));
    return packets;
}

bool spareIsClear(const StreamPacket& p)
{
    // length counts the payload alone. The buffer must go on for streamPacketSpare bytes behind
    // it, all zero; with a shorter buffer this loop would read past its end.
    for (size_t i = 0; i < streamPacketSpare; ++i)
        if (p.data[(size_t) p.length + i] != 0)
            return false;
    return true;
}
}

TEST(FormatStreamFraming, StreamKindFromContentType)
{
    // Parameters after a semicolon do not change the kind. The unknown text/html and the empty
    // string fall back to 0, the kind that multipart gets.
    const std::pair<const char*, int> cases[] = {
        { "multipart/x-mixed-replace;boundary=x", 0 }, { "video/zuhbinary", 2 }, { "video/zuhbinary; v=2", 2 },
        { "image/jpeg", 4 }, { "image/comp", 5 }, { "text/html", 0 }, { "", 0 }, { "multipart/x-mixed-replace", 0 },
    };
    for (auto [type, kind] : cases)
        EXPECT_EQ(streamKindFromContentType(type), kind) << type;
}

TEST(FormatStreamFraming, BinaryPictureHeaderIsConverted)
{
    const Bytes capture = binaryPacket(0x0A, 2, pictureHeaderPayload(256));
    ASSERT_EQ(capture[0], 0x0A);
    ASSERT_EQ(capture[5], 0x00);
    ASSERT_EQ(capture[4], 0x01);

    SpanStreamSource source(capture);
    auto packet = readStreamPacket(streamKindBinary, &source);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->type, 10);
    EXPECT_EQ(packet->channel, 2);
    EXPECT_EQ(packet->length, 256);
    EXPECT_EQ(packet->streamKind, streamKindBinary);
    EXPECT_TRUE(spareIsClear(*packet));
    PictureHeader h;
    // Written with the flag true and read back with false: the reader has turned the fields round
    // inside the payload.
    ASSERT_TRUE(readPictureHeader(packet->payload(), h, false));
    EXPECT_EQ(h.magic, pictureHeaderMagic);
    EXPECT_EQ(h.cameraNumber, 3);
    EXPECT_EQ(h.width, 704);
}

TEST(FormatStreamFraming, BinaryTypesAndDroppedPackets)
{
    // Seven big-endian words, 1 to 7, and one byte over: 29 bytes. The odd byte belongs to no word
    // and must come through as 0xEE.
    const Bytes audio = { 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0xEE };
    Bytes capture;
    append(capture, binaryPacket(16, 0, Bytes(40, 1)));       // read and dropped
    append(capture, binaryPacket(5, 0, Bytes(8, 1)));         // read and dropped
    append(capture, binaryPacket(4, 1, audio));               // seven words converted
    append(capture, binaryPacket(4, 1, Bytes(audio.begin(), audio.begin() + 28)));   // too short to convert
    append(capture, binaryPacket(1, 0, pictureHeaderPayload(200)));   // type 1 kept as received
    append(capture, binaryPacket(0, 5, pictureHeaderPayload(168)));   // not above 168: kept
    // One byte more than the packet before, and the picture header is converted. Type 23 and
    // channel 63 are still taken; 24 and 64 are refused in the next test.
    append(capture, binaryPacket(23, 63, pictureHeaderPayload(169)));

    const auto packets = readAll(streamKindBinary, capture);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0]->type, 4);
    EXPECT_EQ(packets[0]->data[0], 1);
    EXPECT_EQ(packets[0]->data[24], 7);
    EXPECT_EQ(packets[0]->data[28], 0xEE);
    // Left as sent, the first word is 00 00 00 01 and its 1 is at index 3. In packets[0],
    // converted, it is at index 0.
    EXPECT_EQ(packets[1]->data[3], 1);
    EXPECT_EQ(packets[2]->type, 1);
    // The magic starts with 0xDE as sent and with 0x11 once converted, so data[0] alone tells
    // which of the two a payload is.
    EXPECT_EQ(packets[2]->data[0], 0xDE);
    EXPECT_EQ(packets[3]->channel, 5);
    EXPECT_EQ(packets[3]->data[0], 0xDE);
    EXPECT_EQ(packets[4]->type, 23);
    EXPECT_EQ(packets[4]->channel, 63);
    EXPECT_EQ(packets[4]->data[0], 0x11);   // converted on a little-endian host
}

// A stream out of step (a bad header, a byte added on the way, a length field that was wrong)
// is read on until a picture packet's header and picture header line up again; what lay between
// is lost, the pictures after it come whole.
TEST(FormatStreamFraming, BinaryStreamOutOfStepIsFoundAgainAtTheNextPicture)
{
    const Bytes audio = { 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0xEE };
    const Bytes a = binaryPacket(10, 2, pictureHeaderPayload(300)), au = binaryPacket(4, 1, audio),
                b = binaryPacket(0, 5, pictureHeaderPayload(200)), c = binaryPacket(23, 7, pictureHeaderPayload(250)),
                d = binaryPacket(11, 1, pictureHeaderPayload(220));
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts)
            append(out, p);
        return out;
    };
    Bytes byteInA = join({ a, au, b, c, d });
    // Offset 6 + 200 lies in the filler, behind the picture header, so a itself still passes. Its
    // 300 bytes now end one early, and the next header begins with the left-over 0x5A, a type of
    // 90.
    byteInA.insert(byteInA.begin() + 6 + 200, 0x5A);
    Bytes byteBeforeAudio = join({ a, au, b, c, d });
    // The audio header 04 01 00 00 00 1D is now read as 00 04 01 00 00 00: type 0, channel 4,
    // length 16777216. The audio is lost in the search, as it has no picture header to be found
    // by.
    byteBeforeAudio.insert(byteBeforeAudio.begin() + (ptrdiff_t) a.size(), 0x00);
    Bytes twiceTheLength = join({ a, au, b, c, d });
    // 600 bytes take the 300 of a, the 35 of the audio packet, the 206 of b and 59 of c. The next
    // header is then looked for inside c, so d is the first picture that can be found whole.
    twiceTheLength[4] = 0x02;   // 600 for 300
    twiceTheLength[5] = 0x58;

    using Seen = std::vector<std::pair<int, int>>;   // type and channel of each packet
    const Seen all = { { 10, 2 }, { 4, 1 }, { 0, 5 }, { 23, 7 }, { 11, 1 } };
    // In the bad headers 0x18 is type 24, 64 is the channel after 63, and 00 40 00 01 is a length
    // of 4194305. They cost none of the five good packets, because the search ends at a, which is
    // a picture.
    const struct
    {
        const char* what;
        Bytes capture;
        Seen seen;
    } cases[] = {
        { "a type past the last", join({ { 0x18, 0, 0, 0, 0, 16 }, a, au, b, c, d }), all },
        { "length 0", join({ { 0x01, 0, 0, 0, 0, 0 }, a, au, b, c, d }), all },
        { "a length past the limit", join({ { 0x01, 0, 0, 0x40, 0, 1 }, a, au, b, c, d }), all },
        { "a channel past the last", join({ { 0x02, 64, 0, 0, 1, 0 }, a, au, b, c, d }), all },
        { "a picture packet without a picture header", join({ binaryPacket(2, 0, Bytes(300, 7)), a, au, b, c, d }), all },
        { "a byte added inside a picture", byteInA, { { 10, 2 }, { 0, 5 }, { 23, 7 }, { 11, 1 } } },
        { "a byte added between packets", byteBeforeAudio, { { 10, 2 }, { 0, 5 }, { 23, 7 }, { 11, 1 } } },
        { "a length field twice the real one", twiceTheLength, { { 10, 2 }, { 11, 1 } } },
    };
    for (const auto& t : cases)
    {
        // The counters run on from case to case, so the difference is taken: one loss and one
        // recovery per fault, however many bytes are skipped in between.
        const auto lost = binaryFramingLosses(), found = binaryFramingRecoveries();
        Seen seen;
        for (const auto& p : readAll(streamKindBinary, t.capture))
            seen.emplace_back(p->type, p->channel);
        EXPECT_EQ(seen, t.seen) << t.what;
        EXPECT_EQ(binaryFramingLosses() - lost, 1) << t.what;
        EXPECT_EQ(binaryFramingRecoveries() - found, 1) << t.what;
    }

    // Found again, a picture comes whole.
    const Bytes badThenD = join({ { 0x18, 0, 0, 0, 0, 16 }, d });
    SpanStreamSource source(badThenD);
    // A single call refuses the bad header, searches on and returns d; the caller sees no null in
    // between.
    auto packet = readStreamPacket(streamKindBinary, &source);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->length, 220);
    PictureHeader h;
    ASSERT_TRUE(readPictureHeader(packet->payload(), h, false));
    EXPECT_EQ(h.cameraNumber, 3);
    EXPECT_EQ(packet->data[219], 0x5A);
    EXPECT_TRUE(spareIsClear(*packet));
}

TEST(FormatStreamFraming, BinaryPayloadCutShortGivesNothing)
{
    Bytes capture = binaryPacket(2, 0, Bytes(500, 7));
    capture.resize(capture.size() - 1);
    EXPECT_TRUE(readAll(streamKindBinary, capture).empty());
}

TEST(FormatStreamFraming, MimePartTypes)
{
    // image/zump4, image/zuh264 and audio/adpcm may have parameters, but image/jpeg with one
    // becomes 23, the type that the unrecognised image/png also gets. Upper and lower case count,
    // as Text/plain shows. An unknown type is thus still delivered; it is not dropped.
    const std::pair<const char*, int> cases[] = {
        { "image/jpeg", 1 }, { "image/zump4", 3 }, { "image/zump4;key=1", 3 }, { "text/plain", 24 },
        { "data/layout", 8 }, { "text/xml", 12 }, { "audio/adpcm;rate=16000", 4 }, { "image/pbm", 14 },
        { "image/zuh264;key", 11 }, { "image/png", 23 }, { "image/jpeg; q=1", 23 }, { "Text/plain", 23 },
    };
    Bytes capture;
    for (const auto& c : cases)
        append(capture, mimePart(c.first, Bytes(1000, 0x33)));
    const auto packets = readAll(streamKindMime, capture);
    ASSERT_EQ(packets.size(), std::size(cases));
    for (size_t i = 0; i < packets.size(); ++i)
    {
        EXPECT_EQ(packets[i]->type, cases[i].second) << cases[i].first;
        EXPECT_EQ(packets[i]->length, 1000);
        EXPECT_EQ(packets[i]->channel, 0);
        EXPECT_TRUE(spareIsClear(*packets[i]));
    }
}

TEST(FormatStreamFraming, MimeHeaderFaults)
{
    const std::string boundary = makeMimeBoundaryLine();
    struct Case { const char* name; std::string header; int expected; };
    // 0 is an accepted header, mimeHeaderBad one that was read and refused, mimeHeaderStopped a
    // source that ended first. The line after the boundary need not be a status line, here it is
    // x. No case has a body: a length of 10 is accepted before any of those bytes are there.
    const Case cases[] = {
        { "complete", boundary + "x\r\nContent-type: image/jpeg\r\nContent-length: 10\r\n\r\n", 0 },
        { "status line opens the part", "\r\nHTTP/1.1 200 OK\r\nContent-length: 10\r\n\r\n", 0 },
        { "length 0", boundary + "x\r\nContent-length: 0\r\n\r\n", mimeHeaderBad },
        { "negative length", boundary + "x\r\nContent-length: -5\r\n\r\n", mimeHeaderBad },
        { "length above the packet limit", boundary + "x\r\nContent-length: 4194305\r\n\r\n", mimeHeaderBad },
        { "length at the packet limit", boundary + "x\r\nContent-length: 4194304\r\n\r\n", 0 },
        { "no length", boundary + "x\r\nContent-type: image/jpeg\r\n\r\n", mimeHeaderBad },
        { "not a boundary", "Content-length: 10\r\n\r\n", mimeHeaderBad },
        { "boundary cut short", "--0plm(0123:Server-Push:Bound\r\nx\r\nContent-length: 10\r\n\r\n", mimeHeaderBad },
        { "wrong boundary end", "--0plm(0123456789:Server-Push:Boundary-String)2qaz\r\nx\r\nContent-length: 10\r\n\r\n", mimeHeaderBad },
        { "blank inside the id", "--0plm(01234 6789:Server-Push:Boundary-String)1qaz\r\nx\r\nContent-length: 10\r\n\r\n", mimeHeaderBad },
        { "damaged start", "\xC3\x8D\xC3\x8D\x10\x30plm(0123456789:Server-Push:Boundary-String)1qaz\r\nx\r\nContent-length: 10\r\n\r\n", 0 },
        { "slash-r start", "/r--0plm(0123456789:Server-Push:Boundary-String)1qaz\r\nx\r\nContent-length: 10\r\n\r\n", 0 },
        { "stops inside the header", boundary + "x\r\nContent-len", mimeHeaderStopped },
    };
    for (const auto& c : cases)
    {
        Bytes bytes(c.header.begin(), c.header.end());
        SpanStreamSource source(bytes);
        MimePartHeader part;
        EXPECT_EQ(parseMimePartHeader(part, &source), c.expected) << c.name;
    }
    MimePartHeader part;
    // A null source counts as one that has stopped. The cast gives the null a pointer type, as a
    // TNetQueue can be passed here too.
    EXPECT_EQ(parseMimePartHeader(part, (StreamSource*) nullptr), mimeHeaderStopped);
}

// A part header that never ends (a line of 32 MiB, or a million lines) is refused after what a
// header can hold, from memory and from the network queue alike, and the part after it is read:
// the line and the header's text grew with whatever the sender sent.
TEST(FormatStreamFraming, MimeHeadersThatGoOnAndOnAreRefused)
{
    const std::string boundary = makeMimeBoundaryLine();
    std::string manyLines;
    // A million lines of six bytes are 6 MB without one long line, so a limit on line length alone
    // would let this header grow.
    for (int i = 0; i < 1000000; ++i)
        manyLines += "a: b\r\n";
    struct Case { const char* name; std::string header; };
    const Case cases[] = {
        { "a line of 32 MiB", boundary + "x\r\n" + std::string(32 * 1024 * 1024, 'a') + "\r\nContent-length: 4\r\n\r\n" },
        { "a million lines", boundary + "x\r\n" + manyLines + "Content-length: 4\r\n\r\n" },
    };
    for (const auto& c : cases)
    {
        Bytes capture(c.header.begin(), c.header.end());
        append(capture, "abcd");
        append(capture, mimePart("text/xml", Bytes(5, 'x')));
        SpanStreamSource source(capture);
        MimePartHeader part;
        EXPECT_EQ(parseMimePartHeader(part, &source), mimeHeaderBad) << c.name;
        EXPECT_LE(part.text.size(), (size_t) maxMimeHeaderLines * maxStreamLine) << c.name;

        TNetQueue queue;
        for (size_t at = 0; at < capture.size(); at += 65536)
            queue.push(capture.data() + at, (int32_t) std::min<size_t>(65536, capture.size() - at));
        // Called after the last push: from here on a reader that runs out of bytes returns, where
        // it would otherwise wait for more.
        queue.setNoWait();
        EXPECT_EQ(parseMimePartHeader(part, &queue), mimeHeaderBad) << c.name;
        EXPECT_LE(part.text.size(), (size_t) maxMimeHeaderLines * maxStreamLine) << c.name;
        // The reader goes on through what is left and finds the next part.
        std::unique_ptr<StreamPacket> next;
        // A call can return null for a stretch of left-over header, so it is repeated;
        // pendingBytes ends the loop if no part is ever found.
        while (next == nullptr && queue.pendingBytes() > 0)
            next = readStreamPacket(streamKindMime, &queue);
        ASSERT_NE(next, nullptr) << c.name;
        // A length of 5 is the XML part; the four bytes abcd belong to the refused one.
        EXPECT_EQ(next->length, 5) << c.name;
    }
}

TEST(FormatStreamFraming, MimeRecoversAfterBadPartAndDropsUntypedPart)
{
    Bytes capture;
    append(capture, makeMimeBoundaryLine() + "x\r\nContent-length: 0\r\n\r\n");
    append(capture, "junk line\r\n");
    append(capture, makeMimeBoundaryLine() + "x\r\nContent-length: 4\r\n\r\nabcd");   // no Content-type
    append(capture, mimePart("text/xml", Bytes(5, 'x')));

    const auto packets = readAll(streamKindMime, capture);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->type, 12);
    EXPECT_EQ(packets[0]->length, 5);

    // The same bytes one header at a time show what readAll hides: two refusals, then an accepted
    // header whose type of -1 marks the absent Content-type. That part's packet is the one dropped
    // above.
    SpanStreamSource source(capture);
    MimePartHeader part;
    EXPECT_EQ(parseMimePartHeader(part, &source), mimeHeaderBad);
    EXPECT_EQ(parseMimePartHeader(part, &source), mimeHeaderBad);   // the junk line
    EXPECT_EQ(parseMimePartHeader(part, &source), 0);
    EXPECT_EQ(part.type, -1);
    EXPECT_EQ(part.contentLength, 4);
    EXPECT_NE(part.text.find("Content-length: 4\n"), std::string::npos);
}

TEST(FormatStreamFraming, WholeJpegAndCompKinds)
{
    // The bytes hold no JPEG marker: a body of this kind is delivered as type 1 whatever is in it.
    const Bytes body(3000, 0x77);
    const auto packets = readAll(streamKindJpeg, body);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->type, 1);
    EXPECT_EQ(packets[0]->length, 3000);

    // An "image/comp" body is not shown, but read to its end, so the reader never spins on it.
    SpanStreamSource source(body);
    EXPECT_EQ(readStreamPacket(streamKindComp, &source), nullptr);
    EXPECT_EQ(source.position(), body.size());
    EXPECT_EQ(readStreamPacket(streamKindBinary, (StreamSource*) nullptr), nullptr);
}

// A whole-JPEG reply whose chunks arrive with gaps is one picture, not several broken ones: it is
// read until the reply ends. A reply cut short by a new request gives nothing.
TEST(FormatStreamFraming, WholeJpegIsReadUntilTheReplyEnds)
{
    // The pattern repeats every 256 bytes and 30000 is no multiple of that, so the chunks start
    // with 0, 80 and 160. One that is lost or out of place shows in the comparison at the end.
    Bytes jpeg(90000);
    for (size_t i = 0; i < jpeg.size(); ++i)
        jpeg[i] = (uint8_t) (i * 7);
    TNetQueue queue;
    std::unique_ptr<StreamPacket> packet;
    std::atomic<bool> done { false };
    // The reader starts on an empty queue. It alone touches packet until join; done is atomic
    // because this thread looks at it earlier.
    std::thread reader([&] {
        packet = readStreamPacket(streamKindJpeg, &queue);
        done = true;
    });
    // Three chunks, each after the reader has waited in vain for more than its 100 ms look.
    for (size_t part = 0; part < 3; ++part)
    {
        queue.push(jpeg.data() + part * 30000, 30000);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // EXPECT, because an ASSERT would leave the test with the reader still joinable, and
        // destroying such a std::thread terminates the program.
        EXPECT_FALSE(done.load()) << "the picture was cut after chunk " << part;
    }
    queue.setNoWait();   // the reply is over
    reader.join();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->type, 1);
    ASSERT_EQ(packet->length, (int) jpeg.size());
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), packet->data.get()));

    // Stopped for a new request halfway: nothing.
    TNetQueue cut;
    // packet still holds the JPEG from above, so a null afterwards can only come from this call.
    std::thread second([&] { packet = readStreamPacket(streamKindJpeg, &cut); });
    cut.push(jpeg.data(), 30000);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The 30000 bytes already sent are given up here, where setNoWait would have let them pass as
    // a finished picture.
    cut.clear();
    second.join();
    EXPECT_EQ(packet, nullptr);
}

TEST(FormatStreamFraming, NetworkQueueDeliversTheSamePackets)
{
    // The damaged boundary bytes pass the queue's 7-bit line reader and must still match.
    Bytes capture;
    // The literal is split after \x28 because a hex escape takes in every hex digit that follows
    // it, and would swallow 0123456789.
    append(capture, "\xC3\x8D\x10\x2D\x30\x70\x6C\x6D\x28" "0123456789:Server-Push:Boundary-String)1qaz\r\n");
    // The body is 8 bytes: P4, 8 1 and their two newlines make seven, and the 0xAA added next is
    // the eighth, found again at data[7].
    append(capture, "HTTP/1.0 200 OK\r\nContent-type: image/pbm\r\nContent-length: 8\r\n\r\nP4\n8 1\n");
    append(capture, { 0xAA });
    append(capture, mimePart("image/jpeg", Bytes(70000, 0x44)));

    TNetQueue queue;
    for (size_t at = 0; at < capture.size(); at += 997)   // blocks split at awkward places
        queue.push(capture.data() + at, (int32_t) std::min<size_t>(997, capture.size() - at));
    queue.setNoWait();

    auto first = readStreamPacket(streamKindMime, &queue);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, 14);
    EXPECT_EQ(first->length, 8);
    EXPECT_EQ(first->data[7], 0xAA);
    auto second = readStreamPacket(streamKindMime, &queue);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->length, 70000);
    EXPECT_EQ(second->data[69999], 0x44);
    EXPECT_EQ(readStreamPacket(streamKindMime, &queue), nullptr);   // drained
    EXPECT_EQ(readStreamPacket(streamKindMime, (TNetQueue*) nullptr), nullptr);

    TNetQueue binary;
    const Bytes packet = binaryPacket(0x0A, 2, pictureHeaderPayload(256));
    // Three bytes are half a binary header: type, channel and the first byte of the length. The
    // reader has to join both blocks before it knows the length.
    binary.push(packet.data(), 3);
    binary.push(packet.data() + 3, (int32_t) packet.size() - 3);
    binary.setNoWait();
    auto framed = readStreamPacket(streamKindBinary, &binary);
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(framed->type, 10);
    EXPECT_EQ(framed->channel, 2);
    EXPECT_EQ(framed->data[0], 0x11);
}

namespace
{
// A device at a given address sending captured bytes.
class DeviceStreamSource : public SpanStreamSource
{
public:
    DeviceStreamSource(std::span<const uint8_t> bytes, std::string from) : SpanStreamSource(bytes), sender(std::move(from)) {}
    // The view points into sender, so it holds only as long as this source lives.
    std::string_view origin() const override { return sender; }

private:
    std::string sender;
};

// Collects what is logged while it lives. JUCE has one current logger per process and does not own
// it, so the destructor has to take this object out again, or later messages would go to a
// destroyed one.
struct FramingLog : juce::Logger
{
    FramingLog() { juce::Logger::setCurrentLogger(this); }
    ~FramingLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& m) override
    {
        std::lock_guard<std::mutex> held(lock);
        lines.add(m);
    }
    int count(const juce::String& fragment)
    {
        std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(fragment) ? 1 : 0;
        return n;
    }
    std::mutex lock;
    juce::StringArray lines;
};
}

// A device that keeps sending the same damage writes a line for its first fault of each kind,
// not one for every part: another device's first fault is still written, and the stream is
// read on as before.
TEST(FormatStreamFraming, DamageWithoutEndIsLoggedOncePerKindAndDevice)
{
    const auto repeated = [](const Bytes& piece, int times) {
        Bytes b;
        for (int i = 0; i < times; ++i)
            append(b, piece);
        return b;
    };
    // A piece is a bad header and a good picture packet, so each repeat loses the framing, finds
    // it again and yields one packet.
    Bytes lost;
    append(lost, { 0x18, 0, 0, 0, 0, 16 });
    append(lost, binaryPacket(10, 2, pictureHeaderPayload(300)));
    Bytes noBoundary, noLength;
    append(noBoundary, "not a part at all\r\n");
    append(noLength, makeMimeBoundaryLine() + "x\r\nContent-length: 0\r\n\r\n");
    struct Case
    {
        const char* name;
        int kind;
        Bytes piece;
        int times;
        std::vector<const char*> lines;
        size_t packets;
    };
    const Case cases[] = {
        { "lines that open no part", streamKindMime, noBoundary, 50000, { "no boundary" }, 0 },
        { "parts without a length", streamKindMime, noLength, 20000, { "bad Content-length" }, 0 },
        { "binary packets out of step", streamKindBinary, lost, 5000, { "bad binary header", "framing found again" }, 5000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FramingLog log;
        const auto bytes = repeated(c.piece, c.times);
        const auto other = repeated(c.piece, 2);
        size_t packets = 0;
        // The case name is part of the sender, so each case has device names that no earlier case
        // has logged under. The second device sends the piece just twice.
        for (const auto& [from, capture] : { std::pair { std::string("10.0.0.5:80 ") + c.name, &bytes },
                                            std::pair { std::string("10.0.0.6:80 ") + c.name, &other } })
        {
            DeviceStreamSource source(*capture, from);
            while (! source.stopped())
                packets += readStreamPacket(c.kind, &source) != nullptr ? 1 : 0;
        }
        // The second device adds its two packets, 5000 + 2 in the binary case; the MIME cases
        // yield none.
        EXPECT_EQ(packets, c.packets == 0 ? 0 : c.packets + 2);
        for (const char* line : c.lines)
        {
            // Each device's first line, and one a few seconds later on a slow machine.
            EXPECT_GE(log.count(line), 2) << line;
            EXPECT_LE(log.count(line), 4) << line;
        }
        // The sender stands in brackets in the log line, which shows that the second device's
        // faults were written although the first had the same kinds logged before.
        EXPECT_GE(log.count("[10.0.0.6:80 "), (int) c.lines.size());
    }
}

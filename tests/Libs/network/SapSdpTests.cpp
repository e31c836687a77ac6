// SAP packets and SDP descriptions, the session table, and the listener receiving real
// announcements through a multicast group on the loopback interface of the test's own network
// namespace.
#include "MulticastTestNetwork.h"
#include "NetworkTestSupport.h"
#include "SapSdp.h"
#include "SapSdpObject.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
// Session-level and media-level lines of the same kind are mixed on purpose: i= stands both before
// and after the first m=, a= likewise, and a second m= follows, so the test can tell which ones
// the parser keeps.
const std::string fullSdp = "v=0\r\n"
                            "o=cam7 3724394400 3724394405 IN IP4 10.1.2.3\r\n"
                            "s=Gate camera\r\n"
                            "i=North gate\r\n"
                            "u=http://example.invalid/\r\n"
                            "e=ops@example.invalid\r\n"
                            "c=IN IP4 239.10.20.30/127/2\r\n"
                            "b=AS:2000\r\n"
                            "t=0 0\r\n"
                            "r=7d 1h 0 25h\r\n"
                            "a=recvonly\r\n"
                            "m=video 5004 RTP/AVP 96\r\n"
                            "i=Main stream\r\n"
                            "a=rtpmap:96 H264/90000\r\n"
                            "a=framerate:25\r\n"
                            "m=audio 5006 RTP/AVP 0\r\n";

// Passes pointer and length, as a received payload would be passed. The result is null when the
// description is refused, so callers check it before reading fields.
std::unique_ptr<SdpSession> sdp(const std::string& text)
{
    return sapsdp::parseSdp(text.data(), text.size());
}

// Lays a packet out in wire order: flags, authentication length in 32-bit words, the two-byte
// message id hash 0x1234, source address, authentication data, payload type with its terminating
// zero, then the description. The default flags 0x20 put version 1 in the top three bits and leave
// the address type, encryption and compression bits clear.
std::vector<uint8_t> sapPacket(const std::string& sdpText, uint32_t source = 0x0a010203, uint8_t flags = 0x20,
                               const std::string& payloadType = "application/sdp", uint8_t authWords = 0)
{
    std::vector<uint8_t> p = { flags, authWords, 0x12, 0x34 };
    // Bit 0x10 selects the address size. An IPv4 source goes out most significant byte first, so
    // 0x0a010203 becomes 0a 01 02 03; with the bit set, sixteen filler bytes stand in its place
    // and the source argument is ignored.
    if ((flags & 0x10) == 0)
        for (int shift = 24; shift >= 0; shift -= 8)
            p.push_back((uint8_t) (source >> shift));
    else
        p.insert(p.end(), 16, 0xfe);
    // The header counts authentication data in words of four bytes: authWords 2 adds eight bytes
    // here.
    p.insert(p.end(), authWords * 4u, 0xaa);
    // An empty type leaves out the terminating zero too, so the payload starts directly with
    // "v=0". With a type, the zero is what separates it from the description.
    if (! payloadType.empty())
    {
        p.insert(p.end(), payloadType.begin(), payloadType.end());
        p.push_back(0);
    }
    p.insert(p.end(), sdpText.begin(), sdpText.end());
    return p;
}

// Smallest description with a chosen identity. The id goes into the o= line and makes up the
// table's key together with the packet's source; the name shows afterwards which of several
// descriptions was kept.
std::string withSessionId(const char* id, const char* version, const char* name = "Cam")
{
    return std::string("v=0\no=- ") + id + " " + version + " IN IP4 10.0.0.9\ns=" + name + "\nt=0 0\nm=video 5004 RTP/AVP 96\n";
}

// Implements both callback interfaces with the same recording, so one class serves the tests that
// drive the table directly and those that run the whole listener object.
class Events : public SapSessionTable::Events, public SapSdpObject::Listener
{
public:
    void announced(SapAnnouncement* a) override { add(announcedNames, a); }
    void expired(SapAnnouncement* a) override { add(expiredNames, a); }
    void sessionAnnounced(SapAnnouncement* a) override { add(announcedNames, a); }
    void sessionExpired(SapAnnouncement* a) override { add(expiredNames, a); }

    // Returns a copy taken under the lock, for tests that poll while a running SapSdpObject may
    // still be reporting announcements.
    std::vector<std::string> announcedNamesNow()
    {
        std::lock_guard<std::mutex> held(lock);
        return announcedNames;
    }
    // Tests read these without the lock only when nothing can report any more or at the same time:
    // the table tests call accept on their own thread, and the listener test looks at expiredNames
    // after the listener is destroyed.
    std::vector<std::string> announcedNames, expiredNames;
    std::vector<uint32_t> sources;

private:
    // Copies the name and source out during the callback and keeps no pointer to the announcement,
    // so the record stays valid after the session has expired or its owner is gone.
    void add(std::vector<std::string>& to, SapAnnouncement* a)
    {
        std::lock_guard<std::mutex> held(lock);
        to.push_back(a->session->sessionName);
        sources.push_back(a->originatingSource);
    }
    std::mutex lock;
};
}

TEST(SdpDescription, FullDescriptionFillsTheRecord)
{
    const auto s = sdp(fullSdp);
    ASSERT_NE(s, nullptr);
    // The original text is kept byte for byte, including the CRLF line ends that parsing strips
    // from the fields.
    EXPECT_EQ(s->text, fullSdp);
    EXPECT_EQ(s->originUserName, "cam7");
    // Ids of this size, common because many senders use NTP seconds, exceed 2147483647 and so do
    // not fit a signed 32-bit integer.
    EXPECT_EQ(s->sessionId, 3724394400u);
    EXPECT_EQ(s->sessionVersion, 3724394405u);
    EXPECT_EQ(s->originAddressType, 4);
    EXPECT_EQ(s->originAddress, "10.1.2.3");
    EXPECT_EQ(s->sessionName, "Gate camera");
    EXPECT_EQ(s->connectionAddress, "239.10.20.30");
    // The media-level information replaces the session's.
    EXPECT_TRUE(s->hasInformation);
    EXPECT_EQ(s->information, "Main stream");
    EXPECT_EQ(s->video.type, "video");
    EXPECT_EQ(s->video.port, 5004);
    EXPECT_EQ(s->video.protocol, "RTP/AVP");
    EXPECT_EQ(s->video.format, 96);
    // Only the first media description is read.
    EXPECT_EQ(s->audio.type, "");
    // Attributes before the first m= line are not kept: "recvonly" is missing here, and the two
    // that follow the video line are stored in order without their "a=" prefix.
    EXPECT_EQ(s->attributes, (std::vector<std::string> { "rtpmap:96 H264/90000", "framerate:25" }));
}

TEST(SdpDescription, AcceptsAndRefusesAsTheLineOrderDemands)
{
    // A valid beginning up to the session name. Cases built on it test what may follow; the others
    // spell out their own text because the fault lies in these first three lines.
    const std::string head = "v=0\no=- 1 1 IN IP4 10.0.0.1\ns=S\n";
    // Each case gives the text, whether it is accepted, and a message that must be logged. A null
    // message is a demand too: nothing at all may be logged. Note that a lone "v=0" is accepted,
    // while "v=0" followed by a line other than o= is refused.
    const struct
    {
        std::string text;
        bool accepted;
        const char* logged;
    } cases[] = {
        { head + "t=0 0\n", true, nullptr },
        { head + "t=0 0\nm=audio 5006 RTP/AVP 0\nm=video 5004 RTP/AVP 96\n", true, nullptr },
        { "v=0\n", true, nullptr },
        { "v=1\n" + head.substr(4), false, "unknown SDP version: 1" },
        { "o=- 1 1 IN IP4 10.0.0.1\n", false, "missing SDP version" },
        { "v=0\ns=S\n", false, "missing SDP originator" },
        { "v=0\no=- 1 1 IN IP5 10.0.0.1\ns=S\n", false, "SDP origin not supported: - 1 1 IN IP5 10.0.0.1" },
        { "v=0\no=- x 1 IN IP4 10.0.0.1\ns=S\n", false, "SDP origin not supported" },
        { "v=0\no=- 1 1 IN IP4 10.0.0.1\ns=\n", false, "missing SDP session name" },
        { "v=0\no=- 1 1 IN IP4 10.0.0.1\ni=x\n", false, "missing SDP session name" },
        { head + "c=IN\nt=0 0\n", false, "SDP connection infos not supported: IN" },
        { head + "m=video 1 RTP/AVP 96\n", false, "missing SDP time description" },
        { head + "t=0 0\na=x\ns=again\n", false, "missing SDP media description" },
        { head + "x=unknown\n", false, "unknown SDP line type: 0x78" },
        { head + "\nt=0 0\n", false, "unknown SDP line type: 0x00" },
        { head + "t0 0\n", false, "invalid SDP line: t0 0" },
        { head + "i=" + std::string(1100, 'x') + "\n", false, nullptr },
        { head + "t=0 0\nm=video 1 RTP/AVP 96\na=1\nx=2\n", false, "unknown SDP line type: 0x78" },
    };
    for (const auto& c : cases)
    {
        // A fresh capture for each case, so a message from an earlier case can neither satisfy nor
        // spoil the next one.
        LogCapture logs;
        const auto s = sdp(c.text);
        EXPECT_EQ(s != nullptr, c.accepted) << c.text;
        if (c.logged != nullptr)
            EXPECT_TRUE(logs.contains(c.logged)) << c.text << "\n" << logs.dump();
        else
            EXPECT_TRUE(logs.all().empty()) << c.text << "\n" << logs.dump();
    }

    // These look cases up by position: index 0 has no m= line and index 1 has audio before video.
    // A case inserted ahead of them would shift the meaning of the checks below.
    const auto audioFirst = sdp(cases[1].text);
    EXPECT_EQ(audioFirst->audio.port, 5006);
    // With audio first, the later video line is not read, which mirrors the full description,
    // where video came first and audio stayed empty.
    EXPECT_EQ(audioFirst->video.type, "");
    const auto noMedia = sdp(cases[0].text);
    EXPECT_EQ(noMedia->video.type, "");
    EXPECT_EQ(noMedia->audio.type, "");
}

TEST(SdpDescription, LimitsLengthsAndAttributeCount)
{
    // User name, connection address, media type and protocol are all made longer than a sender
    // would normally send. Over-long fields must not get the description refused; the checks below
    // show that the first two are cut to their limits.
    std::string text = "v=0\no=" + std::string(80, 'u') + " 1 1 IN IP4 10.0.0.1\ns=S\nc=IN IP4 " + std::string(70, '1') +
                       "\nt=0 0\nm=" + std::string(30, 'v') + " 1 " + std::string(30, 'p') + " 2\n";
    for (int i = 0; i < 12; ++i)
        text += "a=attr" + std::to_string(i) + "\n";
    const auto s = sdp(text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->originUserName.size(), SdpSession::maxUserNameChars);
    EXPECT_EQ(s->connectionAddress.size(), SdpSession::maxConnectionAddressChars);
    EXPECT_EQ((int) s->attributes.size(), SdpSession::maxAttributes);
    // Twelve attributes were offered, attr0 to attr11. The last one kept being attr8 means that
    // the first nine stay and the surplus at the end is dropped.
    EXPECT_EQ(s->attributes.back(), "attr8");
}

TEST(SapPacket, HeaderFlagsAndPayloadTypes)
{
    const std::string body = withSessionId("77", "1");
    // The checks after the loop pick cases 0, 8 and 9 by position, so new cases belong at the end.
    // As in the description test, a null message means that the log must stay empty: malformed or
    // truncated packets are refused silently, unsupported ones with a message.
    const struct
    {
        std::vector<uint8_t> packet;
        bool accepted;
        const char* logged;
    } cases[] = {
        { sapPacket(body), true, nullptr },
        { sapPacket(body, 1, 0x20, ""), true, nullptr },
        { sapPacket(body, 1, 0x20 | 0x04), true, nullptr },   // deletion is treated as an announcement
        { sapPacket(body, 1, 0x40), false, nullptr },          // SAP version 2
        { sapPacket(body, 1, 0x20 | 0x02), false, "encrypted packet, unsupported" },
        { sapPacket(body, 1, 0x20 | 0x01), false, "compressed packet, unsupported" },
        { sapPacket(body, 1, 0x20, "text/plain"), false, "unsupported content type: text/plain" },
        { sapPacket("", 1, 0x20), false, nullptr },            // a type with nothing after it
        { sapPacket(body, 1, 0x20, "application/sdp", 2), true, nullptr },
        { sapPacket(body, 1, 0x20 | 0x10), true, nullptr },
        { { 0x20, 0x00, 0x12 }, false, nullptr },
        { { 0x20, 0x00, 0x12, 0x34, 0x0a, 0x01 }, false, nullptr },
        { { 0x20, 0x05, 0x12, 0x34, 0x0a, 0x01, 0x02, 0x03, 'v', '=', '0' }, false, nullptr },   // authentication past the end
    };
    // Runs by index because the packets are binary and would not print usefully; the case number
    // identifies a failure instead.
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        LogCapture logs;
        const auto& c = cases[i];
        const auto a = sapsdp::parseSapPacket(c.packet.data(), c.packet.size(), 1234);
        EXPECT_EQ(a != nullptr, c.accepted) << "case " << i;
        if (c.logged != nullptr)
            EXPECT_TRUE(logs.contains(c.logged)) << "case " << i << "\n" << logs.dump();
        else
            EXPECT_TRUE(logs.all().empty()) << "case " << i << "\n" << logs.dump();
    }

    const auto v4 = sapsdp::parseSapPacket(cases[0].packet.data(), cases[0].packet.size(), 1234);
    EXPECT_EQ(v4->originatingSource, 0x0a010203u);
    EXPECT_EQ(v4->messageIdHash, 0x1234);
    // The time is the caller's argument, 1234. This is what lets the table tests choose their own
    // times instead of waiting.
    EXPECT_EQ(v4->lastHeard, 1234u);
    EXPECT_EQ(v4->session->sessionId, 77u);
    const auto v6 = sapsdp::parseSapPacket(cases[9].packet.data(), cases[9].packet.size(), 1);
    // A sixteen-byte source does not fit this 32-bit field, which reads 0 for such packets
    // although the packet itself is accepted.
    EXPECT_EQ(v6->originatingSource, 0u);
    const auto authenticated = sapsdp::parseSapPacket(cases[8].packet.data(), cases[8].packet.size(), 1);
    // The length stays in words as sent, so 2 stands for eight bytes. The session name below can
    // only come out right if those eight bytes were skipped before the payload type was looked
    // for.
    EXPECT_EQ(authenticated->authenticationLength, 2);
    EXPECT_EQ(authenticated->session->sessionName, "Cam");
}

TEST(SapSessionTable, SessionsAreKeyedBySourceAndSessionId)
{
    SapSessionTable table;
    Events events;
    // The first two share source and session id and differ only in version and name, so they are
    // one session. The third repeats the session id from another source and must become a session
    // of its own.
    const auto first = sapPacket(withSessionId("5", "1", "First"), 0x0a000001);
    const auto newVersion = sapPacket(withSessionId("5", "2", "Renamed"), 0x0a000001);
    const auto otherSource = sapPacket(withSessionId("5", "1", "Other"), 0x0a000002);
    EXPECT_EQ(table.accept(first.data(), first.size(), 1000, events), 1);
    // A refresh returns 1 just like a new session; the difference shows only in the events, where
    // "Renamed" is absent.
    EXPECT_EQ(table.accept(newVersion.data(), newVersion.size(), 2000, events), 1);
    EXPECT_EQ(table.accept(otherSource.data(), otherSource.size(), 3000, events), 1);
    // The first byte 0x40 carries version 2 in its top three bits. The packet is refused with -1,
    // and neither the table nor the events change.
    const std::vector<uint8_t> broken = { 0x40, 0, 0, 0 };
    EXPECT_EQ(table.accept(broken.data(), broken.size(), 3000, events), -1);

    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(events.announcedNames, (std::vector<std::string> { "First", "Other" }));
    // The refresh keeps the first description and takes the new time.
    EXPECT_EQ(table.at(0).session->sessionName, "First");
    EXPECT_EQ(table.at(0).lastHeard, 2000u);
}

TEST(SapSessionTable, StaleSessionsLeaveTogether)
{
    SapSessionTable table;
    Events events;
    // Times near the 32-bit wrap: ages are signed differences.
    const uint32_t t0 = 0xffffff00u;
    // Sessions 1 to 3 are heard at t0 and session 4 thirty seconds later, which leaves it within
    // the limit when the others go.
    for (const char* id : { "1", "2", "3", "4" })
    {
        const auto p = sapPacket(withSessionId(id, "1", id));
        table.accept(p.data(), p.size(), std::string(id) == "4" ? t0 + 30000 : t0, events);
    }
    // An age of exactly expiryMs still counts as fresh. One millisecond more, in the next call,
    // removes all three stale sessions at once.
    EXPECT_EQ(table.expireStale(t0 + SapSessionTable::expiryMs, events), 0);
    const uint32_t later = t0 + SapSessionTable::expiryMs + 1;
    EXPECT_EQ(table.expireStale(later, events), 3);
    // Asking again at the same time finds nothing, so an expiry is reported once per session.
    EXPECT_EQ(table.expireStale(later, events), 0);
    EXPECT_EQ(events.expiredNames, (std::vector<std::string> { "1", "2", "3" }));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(0).session->sessionName, "4");
}

TEST(SapSessionTable, AFullTableLetsTheSessionHeardLongestAgoGoForEachNewOne)
{
    LogCapture logs;
    SapSessionTable table;
    Events events;
    // Gives each id its own source address as well as its own session id, and uses the id as the
    // name so that the events tell which session came or went.
    const auto packet = [](int id) {
        const auto text = std::to_string(id);
        return sapPacket(withSessionId(text.c_str(), "1", text.c_str()), 0x0a000000u + (uint32_t) id);
    };
    const int extra = 44;
    // The time advances by one per round, which gives the sessions distinct ages and makes the
    // order of eviction predictable.
    for (int id = 0; id < (int) SapSessionTable::maxSessions + extra; ++id)
    {
        // Session 0 keeps being announced: it is never the one heard longest ago.
        const auto zero = packet(0);
        table.accept(zero.data(), zero.size(), 1000u + (uint32_t) id, events);
        const auto p = packet(id);
        EXPECT_EQ(table.accept(p.data(), p.size(), 1000u + (uint32_t) id, events), 1);
    }
    EXPECT_EQ(table.size(), SapSessionTable::maxSessions);
    std::vector<std::string> expected;
    // Session 1 is the first to go, because session 0 was refreshed in every round. The 44 ids
    // beyond the capacity push out exactly sessions 1 to 44, in that order.
    for (int id = 1; id <= extra; ++id)
        expected.push_back(std::to_string(id));
    EXPECT_EQ(events.expiredNames, expected);
    // The repeated packets for session 0 add no events: it was never evicted, so it was never new
    // again.
    EXPECT_EQ(events.announcedNames.size(), SapSessionTable::maxSessions + extra);
    EXPECT_EQ(table.at(0).session->sessionName, "0");
    // The message about the number of sessions appears once, not again for each of the sessions
    // that then replace an older one.
    EXPECT_EQ(logs.matching("SAP: 256 sessions announced").size(), 1u) << logs.dump();
}

// A sender gets its burst at once and its rate after that; one sender's flood takes nothing
// from another, and the drops are counted for the log.
TEST(SapSenderLimit, EachSenderGetsItsBurstThenItsRate)
{
    SapSenderLimit limit;
    const uint32_t flooding = 0xc0a84d01u, quiet = 0x0a000001u;
    // All 10000 calls carry the same time, so nothing is refilled between them and exactly the
    // burst gets through.
    int taken = 0;
    for (int i = 0; i < 10000; ++i)
        taken += limit.take(flooding, 1000) ? 1 : 0;
    EXPECT_EQ(taken, (int) SapSenderLimit::burst);
    // The second sender is served at the very moment the first one is refused, which shows that
    // the allowance is counted per source.
    EXPECT_TRUE(limit.take(quiet, 1000));

    // One second later the flooding sender has its rate again, not more.
    taken = 0;
    for (int i = 0; i < 10000; ++i)
        taken += limit.take(flooding, 2000) ? 1 : 0;
    EXPECT_EQ(taken, (int) SapSenderLimit::perSecond);

    // Only the flooding sender is listed, since the quiet one lost nothing. Of its 20000 attempts,
    // all but one burst and one second's rate were dropped. Reading the list also empties it, as
    // the last check shows.
    const auto dropped = limit.takeDropped();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, flooding);
    EXPECT_EQ(dropped[0].second, 20000u - SapSenderLimit::burst - SapSenderLimit::perSecond);
    EXPECT_TRUE(limit.takeDropped().empty());

    // Senders from everywhere: the table of senders stays bounded.
    for (uint32_t s = 0; s < 5000; ++s)
        limit.take(0x0b000000u + s, 3000 + s);
    EXPECT_LE(limit.senders(), SapSenderLimit::maxSenders);
}

// Two hundred thousand announcements in ten seconds, each from a source address of its own
// (made up: they cost a flood nothing): all senders together get the total's burst and rate,
// not a burst each, and the drops are counted.
TEST(SapSenderLimit, SendersMadeUpByTheThousandShareOneTotalRate)
{
    SapSenderLimit limit;
    // Spread over 10000 ms this makes twenty datagrams per millisecond: number 45, for example, is
    // stamped 1000 + 2. No source repeats, so the per-sender allowance alone would let all of them
    // pass.
    constexpr int datagrams = 200000;
    int taken = 0;
    for (int i = 0; i < datagrams; ++i)
        taken += limit.take(0x0a000000u + (uint32_t) i, 1000 + (int64_t) i * 10000 / datagrams) ? 1 : 0;
    // The total's burst, ten seconds of its rate, and one more to allow for rounding in the
    // refill.
    const int most = (int) (SapSenderLimit::totalBurst + 10 * SapSenderLimit::totalPerSecond) + 1;
    EXPECT_LE(taken, most);
    // The lower bound catches a limit that is too strict: at most two hundredths of one second's
    // rate may be missing from the upper bound.
    EXPECT_GE(taken, most - 2 * (int) SapSenderLimit::totalPerSecond / 100) << "the total's rate is taken";
    // Every call was either taken or counted here, so the two numbers add up to all the datagrams.
    // The second call returns 0 because reading the count resets it.
    EXPECT_EQ(limit.takeDroppedOverTotal(), (uint64_t) (datagrams - taken));
    EXPECT_EQ(limit.takeDroppedOverTotal(), 0u);
    EXPECT_LE(limit.senders(), SapSenderLimit::maxSenders);

    // Once the flood has stopped, a real source's announcements are taken again.
    EXPECT_TRUE(limit.take(0xc0a84d07u, 11000 + 1000));
}

TEST(SapSdpObjectTest, TakesAnnouncementsToTheGroupOrFromAllowedSendersOnly)
{
    SapSdpObject::Config config;
    config.group = "224.2.127.254";
    config.allowedSenders = { "10.0.0.7" };
    const struct
    {
        const char* source;
        const char* destination;
        bool taken;
    } cases[] = {
        { "10.9.9.9", "224.2.127.254", true },
        { "10.9.9.9", "192.168.77.1", false },
        { "10.9.9.9", "255.255.255.255", false },
        { "10.9.9.9", "224.2.127.253", false },
        { "10.9.9.9", "", false },
        { "10.0.0.7", "192.168.77.1", true },
        { "10.0.0.70", "192.168.77.1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SapSdpObject::isTakenFrom(c.source, c.destination, config), c.taken) << c.source << " to " << c.destination;
}

TEST(SapSdpInterfaces, QualifyingAddresses)
{
    using A = juce::StringArray;
    // A single address gives an empty list, even though the same address qualifies in the last
    // case among several.
    EXPECT_EQ(SapSdpObject::qualifyingAddresses(A { "192.168.1.5" }), A());
    EXPECT_EQ(SapSdpObject::qualifyingAddresses(A { "127.0.0.1", "10.254.3.4" }), A());
    EXPECT_EQ(SapSdpObject::qualifyingAddresses(A { "127.0.0.1", "169.254.1.1", "169.1.2.3", "10.254.0.1", "192.168.1.5", "10.1" }),
              A { "192.168.1.5" });
}

namespace
{
// Sends datagrams to a group through the loopback interface.
class GroupSender
{
public:
    GroupSender()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Without an explicit outgoing interface the kernel would choose one from its routes, and
        // the datagrams might never reach a listener that joined on loopback.
        in_addr loopback {};
        ::inet_pton(AF_INET, "127.0.0.1", &loopback);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof(loopback));
        // Loopback of multicast has to be on for a socket on the same host to receive what is sent
        // here.
        const unsigned char on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof(on));
    }
    ~GroupSender() { ::close(fd); }
    void send(const std::string& group, int port, const std::vector<uint8_t>& bytes)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t) port);
        ::inet_pton(AF_INET, group.c_str(), &to.sin_addr);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }

private:
    int fd = -1;
};

// Whether a group joined on loopback delivers here at all.
bool loopbackMulticastWorks(const std::string& group, int port)
{
    // Joins, sends itself one byte and waits for it. The socket is closed before returning because
    // the caller next binds its listener to the same port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t) port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ip_mreq request {};
    ::inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr);
    ::inet_pton(AF_INET, "127.0.0.1", &request.imr_interface);
    ok = ok && ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0;
    // Bounds the wait to one second, so that a network that does not deliver gives false instead
    // of a hanging test.
    timeval wait { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    // Sent only after the join, since a group datagram that arrives before the membership exists
    // is not delivered. The byte then waits in the socket's buffer for recv.
    GroupSender().send(group, port, { 'p' });
    char c = 0;
    ok = ok && ::recv(fd, &c, 1, 0) == 1;
    ::close(fd);
    return ok;
}
}

TEST(SapSdpObjectTest, HearsAnnouncementsThroughTheGroup)
{
    const std::string group = "239.255.42.99";
    REQUIRE_PRIVATE_NETWORK();
    const int port = testsupport::freeLoopbackPort();
    // Checked first so that a failure further down points at the listener and not at the
    // environment.
    ASSERT_TRUE(loopbackMulticastWorks(group, port)) << "multicast over the test network's loopback interface does not deliver";

    LogCapture logs;
    Events events;
    SapSdpObject::Config config;
    config.group = group;
    config.port = port;
    config.interfaces = { "127.0.0.1" };
    {
        // Lives in its own block so that its destructor, which leaves the group and ends the
        // receiving, has run before the log is compared.
        SapSdpObject listener("SAPSDP", config);
        ASSERT_TRUE(listener.isBound());
        // Registered before anything is sent; an announcement handled earlier would go unrecorded.
        listener.addListener(&events);
        GroupSender sender;
        sender.send(group, port, sapPacket(withSessionId("10", "1", "Lobby"), 0x0a000005));
        sender.send(group, port, sapPacket(withSessionId("10", "2", "Lobby again"), 0x0a000005));
        sender.send(group, port, { 0x20 });
        sender.send(group, port, sapPacket(withSessionId("11", "1", "Yard"), 0x0a000005));
        // "Yard" went last on one socket: once it is announced, the packets before it were
        // handled (the second "Lobby" version and the stray byte changed nothing).
        EXPECT_TRUE(eventually([&] { return ! events.announcedNamesNow().empty() && events.announcedNamesNow().back() == "Yard"; }, 3s))
            << logs.dump();
        EXPECT_EQ(events.announcedNamesNow(), (std::vector<std::string> { "Lobby", "Yard" }));
    }
    EXPECT_TRUE(logs.inOrder({ "Multicast join on interface 127.0.0.1", "start multicast: receive",
                               "Multicast leave on interface 127.0.0.1", "multicast: exit" }))
        << logs.dump();
    // Destruction frees the sessions without telling the listeners.
    EXPECT_TRUE(events.expiredNames.empty());
}

TEST(SapSdpObjectTest, BindFailureLeavesAnIdleObject)
{
    const int port = testsupport::freeLoopbackPort();
    // Occupies the port on all addresses for the whole life of the listener, so the listener's own
    // bind must fail.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t) port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    LogCapture logs;
    SapSdpObject::Config config;
    config.port = port;
    {
        // A failed bind does not throw. The object reports it through isBound and must also be
        // destroyable although receiving never started.
        SapSdpObject listener("SAPSDP", config);
        EXPECT_FALSE(listener.isBound());
    }
    ::close(holder);
    EXPECT_TRUE(logs.contains("Multicast bind error"));
    EXPECT_FALSE(logs.contains("start multicast: receive"));
}

TEST(SapSdpObjectTest, AnnouncementsSentToThisHostAloneAreDroppedUnlessTheSenderIsAllowed)
{
    const std::string group = "239.255.42.98";
    REQUIRE_PRIVATE_NETWORK();
    const int port = testsupport::freeLoopbackPort();
    ASSERT_TRUE(loopbackMulticastWorks(group, port)) << "multicast over the test network's loopback interface does not deliver";

    auto sendTo = [&](const std::string& address, const std::vector<uint8_t>& bytes) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t) port);
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        ::close(fd);
    };
    LogCapture logs;
    Events events;
    SapSdpObject::Config config;
    config.group = group;
    config.port = port;
    config.interfaces = { "127.0.0.1" };
    // The test network's second address may announce to this host alone; loopback may not.
    config.allowedSenders = { multicasttest::interfaceAddress };
    SapSdpObject listener("SAPSDP", config);
    ASSERT_TRUE(listener.isBound());
    listener.addListener(&events);
    // Each datagram has a session id of its own, 100 to 149. Any that slipped through would be a
    // new session and show up by name, not vanish as a refresh.
    for (int i = 0; i < 50; ++i)
        sendTo("127.0.0.1", sapPacket(withSessionId(std::to_string(100 + i).c_str(), "1", "Planted"), 0x0a000005));
    GroupSender().send(group, port, sapPacket(withSessionId("1", "1", "Grouped"), 0x0a000005));
    // Sent from the allowed address (the kernel picks it as the source towards itself).
    sendTo(multicasttest::interfaceAddress, sapPacket(withSessionId("2", "1", "Allowed"), 0x0a000005));
    // The fifty datagrams to be dropped were sent before the two that count, so by the time both
    // names are in, a wrongly taken one would normally be there too.
    ASSERT_TRUE(eventually([&] { return events.announcedNamesNow().size() >= 2; }, 3s)) << logs.dump();
    listener.removeListener(&events);
    auto names = events.announcedNamesNow();
    // The two accepted announcements come from different sockets, and their order is not part of
    // the rule being tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Allowed", "Grouped" }));
    // Fifty drops from one sender to one destination produce a single line, so such a flood does
    // not fill the log.
    EXPECT_EQ(logs.matching("SAP: announcements from 127.0.0.1 sent to 127.0.0.1, not to the group, are dropped").size(), 1u) << logs.dump();
}

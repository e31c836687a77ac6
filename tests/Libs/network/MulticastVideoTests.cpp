// Multicast video reception on a real group inside the test's own network namespace: a test
// sender plays the device's part with RTP datagrams; a member of the group on port + 1
// collects the receiver reports.
#include "MulticastObject.h"
#include "MulticastTestNetwork.h"
#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace
{
using Bytes = std::vector<uint8_t>;

// Records what the receiver delivers. Packets arrive while the test thread polls all(), so both
// sides take the lock.
class PacketSink : public MulticastObject::Listener
{
public:
    void packetArrived(kavro::StreamPacket* p) override
    {
        std::lock_guard<std::mutex> held(lock);
        // Copies the bytes instead of keeping the pointer, so later checks do not depend on how
        // long the packet lives.
        packets.push_back({ p->type, p->streamKind, Bytes(p->data.get(), p->data.get() + p->length) });
    }
    struct Seen
    {
        int type;
        int streamKind;
        Bytes bytes;
    };
    std::vector<Seen> all()
    {
        // Returns a copy made under the lock; a reference would let the vector grow while the test
        // reads it.
        std::lock_guard<std::mutex> held(lock);
        return packets;
    }

private:
    std::mutex lock;
    std::vector<Seen> packets;
};

// Writes the 12 header bytes without CSRCs. rtp(96, true, 40, p) starts 0x80, 0xE0, 0, 40; the
// sequence number is what the receiver orders by and finds losses with.
Bytes rtp(int payloadType, bool marker, uint16_t sequence, const Bytes& payload)
{
    Bytes d = { 0x80, (uint8_t) ((marker ? 0x80 : 0) | payloadType), (uint8_t) (sequence >> 8), (uint8_t) sequence,
                0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78 };
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes sequenceHeader = { 0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09 };
const Bytes intraFrame = { 0, 0, 1, 0xB6, 0x10, 0x22, 0x33, 0x44 };
const Bytes predictedFrame = { 0, 0, 1, 0xB6, 0x50, 0x44, 0x55, 0x66 };

class Sender
{
public:
    // Sends through the interface the receiver joins on. Left to the routing table, the datagrams
    // could leave by another one and never reach the group member.
    explicit Sender(int p) : port(p) { socket.setOutgoingInterface(multicasttest::interfaceAddress); }
    void send(const Bytes& d)
    {
        socket.write(multicasttest::testGroup, port, d.data(), (int) d.size());
        // UDP has no flow control, so the short pause gives the receiver time to empty its socket
        // between datagrams.
        juce::Thread::sleep(2);
    }

private:
    UdpMulticastSocket socket;
    int port;
};

class MulticastVideo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without the private namespace the test is skipped, not failed, and its body does not
        // run.
        if (! testnetwork::privateNetwork().ready)
            GTEST_SKIP() << "no multicast test network: " << testnetwork::privateNetwork().problem;
        port = multicasttest::freeUdpPortPair();
        // freeUdpPortPair returns 0 when its 50 attempts find no pair.
        ASSERT_GT(port, 0);
    }

    // Returns once the receiver waits for a stream. Sending must come after this, as a datagram
    // sent before the membership exists is lost. A failed ASSERT leaves just this helper, not the
    // calling test.
    void joinAndWait(MulticastObject& m)
    {
        m.addListener(&sink);
        m.setGroup(multicasttest::testGroup, port);
        ASSERT_TRUE(eventually([&] { return m.getState() == MulticastObject::WaitingForStart; }, 3s)) << log.dump();
    }

    LogCapture log;
    // Outlives the receivers, which are locals of the test bodies and go before the fixture's
    // members do, so the listener pointer they hold stays valid.
    PacketSink sink;
    int port = 0;
};
}

TEST_F(MulticastVideo, Mpeg4StreamStartsAtTheSequenceHeaderAndComesOutFrameByFrame)
{
    MulticastObject receiver;
    joinAndWait(receiver);
    EXPECT_EQ(receiver.getJoinedInterfaces(), juce::StringArray(multicasttest::interfaceAddress));
    EXPECT_TRUE(log.contains(std::string("Multicast join on interface ") + multicasttest::interfaceAddress));
    EXPECT_TRUE(log.contains("MulticastObject join 239.192.80.80 " + std::to_string(port)));

    Sender device(port);
    device.send(rtp(96, true, 40, predictedFrame));   // nothing to decode from yet
    EXPECT_EQ(receiver.getState(), MulticastObject::WaitingForStart);

    // One socket read in turn: once the sequence header after it has started the stream, the
    // predicted frame was read and started nothing.
    device.send(rtp(96, false, 41, sequenceHeader));
    device.send(rtp(96, true, 42, intraFrame));
    device.send(rtp(96, false, 43, predictedFrame));
    device.send(rtp(96, true, 44, { 0x77, 0x88 }));
    ASSERT_TRUE(eventually([&] { return sink.all().size() == 2; }, 3s)) << log.dump();
    // Exactly one start line: had the predicted frame 40 started the stream, its line would be
    // here too or in place of this one.
    EXPECT_EQ(log.matching("multicast_dec start streaming").size(), 1u) << log.dump();
    EXPECT_EQ(receiver.getState(), MulticastObject::MulticastStreaming);
    const auto got = sink.all();
    EXPECT_EQ(got[0].bytes, concat({ sequenceHeader, intraFrame }));
    EXPECT_EQ(got[1].bytes, concat({ predictedFrame, { 0x77, 0x88 } }));
    EXPECT_EQ(got[0].type, multicastPacketTypeMpeg4);
    EXPECT_EQ(got[0].streamKind, kavro::streamKindMulticast);
    EXPECT_TRUE(log.inOrder({ "multicast_dec start streaming vos found", "ProcessMulticastHeader streaming" }));

    // A lost packet: nothing until the next I-frame, which gets the configuration in front.
    device.send(rtp(96, false, 45, predictedFrame));
    // 46 is skipped. The marker on 47 must not deliver what 45 began, and the predicted frame 48
    // depends on the lost one, so 49 is the next packet out.
    device.send(rtp(96, true, 47, { 0x99 }));
    device.send(rtp(96, true, 48, predictedFrame));
    device.send(rtp(96, true, 49, intraFrame));
    ASSERT_TRUE(eventually([&] { return sink.all().size() == 3; }, 3s)) << log.dump();
    EXPECT_TRUE(log.contains("multicast_dec seq error got 47 wanted 46"));
    EXPECT_EQ(sink.all()[2].bytes, intraFrame);   // no configuration was given: nothing inserted

    receiver.requestLeave();
    // requestLeave only asks; the idle state tells that the leave is done. Sending 50 any sooner
    // could still deliver it.
    ASSERT_TRUE(eventually([&] { return receiver.getState() == MulticastObject::MulticastIdle; }, 3s));
    EXPECT_TRUE(log.contains(std::string("Multicast leave on interface ") + multicasttest::interfaceAddress));
    device.send(rtp(96, true, 50, intraFrame));

    // Joined again, the receiver starts at the next stream sent: a picture sent while it was
    // away would still wait in its socket and start the stream first.
    joinAndWait(receiver);
    EXPECT_EQ(sink.all().size(), 3u);
    device.send(rtp(96, false, 51, sequenceHeader));
    device.send(rtp(96, true, 52, intraFrame));
    ASSERT_TRUE(eventually([&] { return sink.all().size() >= 4; }, 3s)) << log.dump();
    // The wait takes four or more and this line exactly four. It also requires that the sink,
    // added again by the second joinAndWait, hears each packet once.
    EXPECT_EQ(sink.all().size(), 4u);
    EXPECT_EQ(sink.all()[3].bytes, concat({ sequenceHeader, intraFrame })) << "the picture sent after the leave never arrived";
}

TEST_F(MulticastVideo, IntraFrameStartGetsTheConfigurationAndH264UnitsAreRebuilt)
{
    const Bytes config = { 0, 0, 1, 0xB0, 0xF5 };
    {
        MulticastObject receiver;
        receiver.setConfig({ "v=0", "a=rtpmap:96 MP4V-ES/90000", "a=fmtp:96 profile-level-id=245;config=000001B0F5" });
        EXPECT_EQ(receiver.getConfiguration(), config);
        joinAndWait(receiver);
        Sender device(port);
        // The stream starts on an I-frame without a sequence header, so the 5 configuration bytes
        // from setConfig must come before its 8. Any first sequence number will do.
        device.send(rtp(96, true, 7, intraFrame));
        ASSERT_TRUE(eventually([&] { return sink.all().size() == 1; }, 3s)) << log.dump();
        EXPECT_EQ(sink.all()[0].bytes, concat({ config, intraFrame }));
        EXPECT_TRUE(log.contains("multicast_dec start streaming iframe found"));
    }
    // The closing brace above destroyed the receiver, and the destructor has to finish its
    // shutdown in this order. The next receiver then binds the same port.
    EXPECT_TRUE(log.inOrder({ "MulticastObject Terminating", "Proq Terminating", "MulticastObject finished" }));

    MulticastObject receiver;
    joinAndWait(receiver);
    Sender device(port);
    const uint8_t indicator = 0x60 | 28;
    device.send(rtp(97, false, 1, { indicator, 0x80 | 5, 1, 2 }));
    device.send(rtp(97, false, 2, { indicator, 5, 3 }));
    device.send(rtp(97, true, 3, { indicator, 0x40 | 5, 4 }));
    // The sink is shared by both receivers, so the count includes the picture from the first, and
    // the H.264 unit is at index 1.
    ASSERT_TRUE(eventually([&] { return sink.all().size() == 2; }, 3s)) << log.dump();
    // The unit's header byte is rebuilt: 0x7C gives the top bits 0x60 and 0x85 the type 5,
    // together 0x65. The three fragments carry 1 2, 3 and 4.
    EXPECT_EQ(sink.all()[1].bytes, (Bytes { 0, 0, 0, 1, 0x65, 1, 2, 3, 4 }));
    EXPECT_EQ(sink.all()[1].type, multicastPacketTypeH264);
    EXPECT_TRUE(log.contains("multicast_dec start streaming h264 found"));
}

TEST_F(MulticastVideo, JoinSendsAReceiverReportWithTheComputerNameToPortPlusOne)
{
    UdpMulticastSocket reports;
    // Bound and joined before the receiver exists: the report goes out with the join, and a socket
    // that came later would miss it.
    ASSERT_TRUE(reports.bindToPort(port + 1));
    ASSERT_TRUE(reports.joinGroup(multicasttest::testGroup, multicasttest::interfaceAddress));

    MulticastObject receiver;
    EXPECT_LE(receiver.getCname().length(), 15);
    EXPECT_EQ(receiver.getCname(), juce::SystemStats::getComputerName().substring(0, 15));
    joinAndWait(receiver);

    ASSERT_EQ(reports.waitUntilReadable(2000), 1);
    uint8_t buffer[512];
    const int n = reports.read(buffer, sizeof(buffer));
    const auto expected = buildReceiverReport(receiver.getCname());
    // A failed read gives a negative count. Taking at least 0 turns it into an empty vector that
    // fails the comparison, instead of a range that ends before it begins.
    EXPECT_EQ(Bytes(buffer, buffer + std::max(n, 0)), expected);
}

TEST_F(MulticastVideo, PortHeldByAnotherProgramEndsTheJoin)
{
    // A plain socket without address reuse, bound to all local addresses. On Linux a second bind
    // to the port then fails even if that one asks for reuse.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t) port);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);

    MulticastObject receiver;
    // Calls setGroup directly, since joinAndWait would wait for a state this join must not reach.
    receiver.setGroup(multicasttest::testGroup, port);
    // The log line is awaited first because an idle state alone could also be the one from before
    // the attempt.
    EXPECT_TRUE(eventually([&] { return log.contains("Multicast bind error"); }, 3s));
    EXPECT_TRUE(eventually([&] { return receiver.getState() == MulticastObject::MulticastIdle; }, 3s));
    ::close(fd);
}

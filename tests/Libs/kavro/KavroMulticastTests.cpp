// A multicast source: a device's RTP stream sent to a group inside the test's own network
// namespace (see MulticastTestNetwork.h) reaches the source's receiver and is decoded into the
// channel, as a tile would show it.
#include "KavroTestSource.h"
#include "MulticastTestNetwork.h"
#include <TestSupport.h>
#include <WorkerEnd.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kavrotest;
using namespace std::chrono_literals;

namespace
{
constexpr size_t rtpPayloadLimit = 1400;

// Plays the device: RTP datagrams to the group, with increasing sequence numbers.
class RtpSender
{
public:
    RtpSender (int p, int type) : port (p), payloadType (type) { socket.setOutgoingInterface (multicasttest::interfaceAddress); }

    void send (const Bytes& payload, bool marker)
    {
        Bytes d = { 0x80, (uint8_t) ((marker ? 0x80 : 0) | payloadType), (uint8_t) (sequence >> 8), (uint8_t) sequence,
                    0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78 };
        d.insert (d.end(), payload.begin(), payload.end());
        ++sequence;
        socket.write (multicasttest::testGroup, port, d.data(), (int) d.size());
        juce::Thread::sleep (1);   // pace the datagrams as a device's network interface would
    }

    // An MPEG-4 picture in payload-sized pieces, the last one marked.
    void sendMpeg4 (const Bytes& picture)
    {
        for (size_t at = 0; at < picture.size(); at += rtpPayloadLimit)
        {
            const size_t n = std::min (rtpPayloadLimit, picture.size() - at);
            send (Bytes (picture.begin() + (long) at, picture.begin() + (long) (at + n)), at + n == picture.size());
        }
    }

    // An H.264 access unit (Annex B) as single NAL unit packets, or fragmentation units for
    // units larger than a datagram.
    void sendH264 (const Bytes& accessUnit)
    {
        const auto units = nalUnits (accessUnit);
        for (size_t u = 0; u < units.size(); ++u)
        {
            const Bytes& nal = units[u];
            const bool last = u + 1 == units.size();
            if (nal.size() <= rtpPayloadLimit)
            {
                send (nal, last);
                continue;
            }
            const uint8_t indicator = (uint8_t) ((nal[0] & 0xE0) | 28);
            for (size_t at = 1; at < nal.size(); at += rtpPayloadLimit)
            {
                const size_t n = std::min (rtpPayloadLimit, nal.size() - at);
                const bool start = at == 1, end = at + n == nal.size();
                Bytes fragment = { indicator, (uint8_t) ((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F)) };
                fragment.insert (fragment.end(), nal.begin() + (long) at, nal.begin() + (long) (at + n));
                send (fragment, last && end);
            }
        }
    }

    static std::vector<Bytes> nalUnits (const Bytes& b)
    {
        std::vector<size_t> starts;
        for (size_t i = 0; i + 3 <= b.size(); ++i)
            if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            {
                starts.push_back (i + 3);
                i += 2;
            }
        std::vector<Bytes> out;
        for (size_t k = 0; k < starts.size(); ++k)
        {
            size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
            while (end > starts[k] && b[end - 1] == 0)
                --end;   // the zero of a four-byte start code belongs to the next unit
            out.emplace_back (b.begin() + (long) starts[k], b.begin() + (long) end);
        }
        return out;
    }

private:
    UdpMulticastSocket socket;
    int port;
    int payloadType;
    uint16_t sequence = 100;
};
}

TEST (KavroMulticast, RtpStreamToTheGroupIsDecodedIntoTheChannel)
{
    REQUIRE_PRIVATE_NETWORK();
    struct Case
    {
        const char* what;
        int codec;
        int payloadType;
        const char* title;
    };
    const Case cases[] = {
        { "H.264", AV_CODEC_ID_H264, 97, "" },
        { "MPEG-4", AV_CODEC_ID_MPEG4, 96, "Multicast" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int port = multicasttest::freeUdpPortPair();
        ASSERT_GT (port, 0);
        const auto clip = encodeClip (c.codec, 176, 144, 8, -1, 4);

        TestKavro k ("multicast");
        EXPECT_EQ (k.getNetworkObject(), nullptr);
        ASSERT_NE (k.getMulticastObject(), nullptr);
        EXPECT_EQ (k.joinMulticast (multicasttest::testGroup, port), 0);
        ASSERT_TRUE (testsupport::waitFor ([&] { return k.getMulticastObject()->getState() == MulticastObject::WaitingForStart; }, 5s));

        RtpSender device (port, c.payloadType);
        auto& channel = k.getChannel (0);
        // A receiver that joined mid-stream waits for a decodable start: the stream repeats
        // until pictures come out.
        ASSERT_TRUE (testsupport::waitFor ([&] {
            for (const auto& picture : clip)
                c.payloadType == 97 ? device.sendH264 (picture) : device.sendMpeg4 (picture);
            return channel.pictureWidth == 176 && channel.pictureHeight == 144;
        }, 10s));
        EXPECT_EQ (k.getMulticastObject()->getState(), MulticastObject::MulticastStreaming);
        EXPECT_EQ (channel.newPicture.load(), 1);
        EXPECT_EQ (k.getTitle (1), juce::String ("1:") + c.title);
        EXPECT_EQ (k.getConnectionState(), 0) << "a multicast source has no stream reader";

        // The render side uploads it, and the receiver keeps running through stopStreaming.
        EXPECT_TRUE (k.checkForNewFrames());
        EXPECT_EQ (k.getWidth (1), 176);
        k.stopStreaming();
        EXPECT_EQ (k.getMulticastObject()->getState(), MulticastObject::MulticastStreaming);

        // Leaving: the receiver reports Idle once the group is left.
        EXPECT_EQ (k.leaveMulticast(), 0);
        ASSERT_TRUE (testsupport::waitFor ([&] { return k.getMulticastObject()->getState() == MulticastObject::MulticastIdle; }, 5s));
    }
}

// Tiles of multicast cameras closed while their receivers wait for a datagram (their threads
// wait up to half a second at a time): each source goes at once, where each waited for its
// receiver's wait to end, seconds for a layout of them.
TEST (KavroMulticast, SourcesGoAtOnceWhileTheirReceiversWait)
{
    REQUIRE_PRIVATE_NETWORK();
    constexpr int sources = 16;
    std::vector<std::unique_ptr<TestKavro>> tiles;
    for (int i = 0; i < sources; ++i)
    {
        const int port = multicasttest::freeUdpPortPair();
        ASSERT_GT (port, 0);
        tiles.push_back (std::make_unique<TestKavro> ("multicast"));
        EXPECT_EQ (tiles.back()->joinMulticast (multicasttest::testGroup, port), 0);
    }
    for (auto& k : tiles)
        ASSERT_TRUE (testsupport::waitFor ([&] { return k->getMulticastObject()->getState() == MulticastObject::WaitingForStart; }, 10s));

    const auto start = std::chrono::steady_clock::now();
    tiles.clear();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT (took, 1s) << sources << " sources took " << std::chrono::duration_cast<std::chrono::milliseconds> (took).count() << " ms to go";
    EXPECT_TRUE (workerend::waitUntilAllEnded (30000)) << "the receivers did not end";
}

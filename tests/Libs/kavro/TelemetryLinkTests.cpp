/*
 * Checks the exact bytes a TelemetryLink puts on the wire by reading them back from a loopback UDP
 * socket. The wire tests build a UdpLink, which settles the transport first, then set a camera,
 * call the link and read one datagram per call. Datagrams queue in the socket, so the expectations
 * must stand in the order of the calls. Refused asks are proved by a return of -1 and silence on
 * the socket. The address tests use a bare link and no socket.
 */
#include "TelemetryLink.h"
#include "TelemetryTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A link whose HTTP test meets a closed loopback port, so it settles on UDP to the peer.
struct UdpLink
{
    UdpLink()
    {
        link.setUrl("127.0.0.1:" + juce::String(testsupport::freeLoopbackPort()));
        link.setUdpPort(peer.port);
        // The refused test request settles the link on UDP before the codes are sent.
        link.chooseTransport();
        // A constructor cannot use ASSERT_TRUE, so the outcome is kept for the test to check; it
        // is false when UDP is not settled within ten seconds.
        chosen = testsupport::waitFor([&] { return link.usesUdp(); }, std::chrono::seconds(10));
    }
    // Declared before link, so it is bound before its port is read above and the socket outlives
    // the link.
    TelemetryUdpPeer peer;
    TelemetryLink link;
    bool chosen = false;
};

const std::string stx(1, '\x02');
const std::string etx(1, '\x03');
}

TEST(TelemetryLink, CodesGoOutInTheirCameraFrames)
{
    struct Case
    {
        const char* what;
        std::function<int(TelemetryLink&)> action;
        std::string wire;
    };
    // The frame is 200 plus the camera: camera 7 gives "*207~~". Preset 12 is sent as 900 + 12,
    // and storing preset 3 as 700 + 3. The box with corners 10,20 and 30,40 becomes its centre in
    // "*822030" and its side of 20 in "*830020".
    const std::vector<Case> cases = {
        { "preset goto", [](TelemetryLink& l) { return l.sendPreset("goto", 12); }, "*207~~*912~~" },
        { "preset store", [](TelemetryLink& l) { return l.sendPreset("store", 3); }, "*207~~*703~~" },
        { "preset clear", [](TelemetryLink& l) { return l.sendPreset("clear", 5); }, "*207~~*883005~~" },
        { "switch 0 unframed", [](TelemetryLink& l) { return l.sendSwitch(0); }, "*810000" },
        { "switch 3 unframed", [](TelemetryLink& l) { return l.setOutput(3); }, "*811003" },
        { "raw", [](TelemetryLink& l) { return l.sendRaw("abc"); }, "abc" },
        { "stop", [](TelemetryLink& l) { return l.stop(); }, "*207~~#~~" },
        { "move 0", [](TelemetryLink& l) { return l.sendMove(0); }, "*207~~#~~" },
        { "move 2 speed 1", [](TelemetryLink& l) { return l.sendMove(2); }, "*207~~L2l6~~" },
        { "move 6 speed 3", [](TelemetryLink& l) { l.setSpeed(3); return l.sendMove(6); }, "*207~~N8n4~~" },
        { "move 8 speed 0", [](TelemetryLink& l) { l.setSpeed(0); return l.moveUpLeft(); }, "*207~~K2k4~~" },
        { "aux zoomIn held", [](TelemetryLink& l) { return l.sendAux("zoomIn", false); }, "*207~~1~~" },
        { "aux irisOpen released", [](TelemetryLink& l) { return l.sendAux("irisOpen", true); }, "*207~~D~~" },
        { "aux autoPanOn released", [](TelemetryLink& l) { return l.sendAux("autoPanOn", true); }, "*207~~*858001~~" },
        { "single wiper off", [](TelemetryLink& l) { return l.wiper(false); }, "*207~~*420~~" },
        { "point and go", [](TelemetryLink& l) { return l.pointAndGo(10, 20); }, "*207~~*821020~~" },
        { "point and go box", [](TelemetryLink& l) { return l.pointAndGoBox(10, 20, 30, 40); }, "*207~~*822030*830020~~" },
        { "database proxy", [](TelemetryLink& l) { l.setDbProxy(1); return l.gotoPreset(12); },
          stx + "*8010007~~*912~~" + etx },
    };
    for (const auto& c : cases)
    {
        // A fresh link for each row, because the speed, the proxy setting and an owed "#" stay
        // with a link and would alter later rows.
        UdpLink u;
        ASSERT_TRUE(u.peer.bound);
        ASSERT_TRUE(u.chosen);
        u.link.setCamera(7);
        const int sent = c.action(u.link);
        EXPECT_EQ(u.peer.next(), c.wire) << c.what;
        // The return value counts the bytes with the frame: 12 for "*207~~*912~~".
        EXPECT_EQ(sent, (int) c.wire.size()) << c.what;
        EXPECT_TRUE(u.link.usesUdp()) << c.what;
    }
}

TEST(TelemetryLink, AsksOutsideTheTablesSendNothing)
{
    UdpLink u;
    ASSERT_TRUE(u.peer.bound);
    u.link.setCamera(5);
    // This code proves that the socket receives, so the silence below means something, and it
    // leaves a "#" owed.
    u.link.pointAndGo(1, 1);
    ASSERT_EQ(u.peer.next(), "*205~~*820101~~");

    EXPECT_EQ(u.link.sendPreset("Goto", 5), -1);
    EXPECT_EQ(u.link.sendSwitch(5), -1);
    EXPECT_EQ(u.link.sendSwitch(-1), -1);
    EXPECT_EQ(u.link.sendAux("hash", false), -1);
    EXPECT_EQ(u.link.sendAux("ZoomIn", false), -1);
    EXPECT_EQ(u.link.sendMove(9), -1);
    // The corner value 100 is refused although the box's centre, 55,30, would fit in two digits
    // each.
    EXPECT_EQ(u.link.pointAndGoBox(10, 20, 100, 40), -1);
    EXPECT_EQ(u.link.pointAndGo(-1, 50), -1);
    // One read covers all the refused asks, since any datagram they sent would be waiting in the
    // queue.
    EXPECT_EQ(u.peer.next(200), "<none>");
    // None of the refused asks paid the "#" owed by the point-and-go.
    EXPECT_TRUE(u.link.hashPending);
}

TEST(TelemetryLink, HashOwedAfterPointAndGoGoesWithTheNextMoveOnly)
{
    UdpLink u;
    ASSERT_TRUE(u.peer.bound);
    u.link.setCamera(5);
    u.link.pointAndGo(10, 20);
    EXPECT_EQ(u.peer.next(), "*205~~*821020~~");
    u.link.sendMove(3);
    // The owed "#" travels inside the move's own frame, ahead of the move code; the same move
    // again goes without it.
    EXPECT_EQ(u.peer.next(), "*205~~#l6~~");
    u.link.sendMove(3);
    EXPECT_EQ(u.peer.next(), "*205~~l6~~");
    u.link.pointAndGoBox(0, 0, 10, 10);
    EXPECT_EQ(u.peer.next(), "*205~~*820505*830010~~");
    u.link.sendMove(0);
    // A stop is itself a "#", so it settles the debt with a single one.
    EXPECT_EQ(u.peer.next(), "*205~~#~~");
    EXPECT_FALSE(u.link.hashPending);
}

TEST(TelemetryLink, TogglingAuxActionsAlternateAndRestartOnACameraChange)
{
    UdpLink u;
    ASSERT_TRUE(u.peer.bound);
    u.link.setCamera(1);
    u.link.sendAux("lamp", false);
    u.link.sendAux("lamp", true);
    u.link.sendAux("lamp", false);
    EXPECT_EQ(u.peer.next(), "*201~~*435~~");
    EXPECT_EQ(u.peer.next(), "*201~~*430~~");
    EXPECT_EQ(u.peer.next(), "*201~~*435~~");
    u.link.sendAux("patrol", true);
    EXPECT_EQ(u.peer.next(), "*201~~*854001~~");
    // The last lamp code was "*435", so without a restart the next would be "*430"; the new camera
    // begins at "*435" again.
    u.link.setCamera(2);
    u.link.sendAux("lamp", true);
    u.link.sendAux("patrol", false);
    u.link.sendAux("autoPan", false);
    u.link.sendAux("autoPan", false);
    EXPECT_EQ(u.peer.next(), "*202~~*435~~");
    EXPECT_EQ(u.peer.next(), "*202~~*854001~~");
    EXPECT_EQ(u.peer.next(), "*202~~*858001~~");
    EXPECT_EQ(u.peer.next(), "*202~~*858000~~");
}

TEST(TelemetryLink, AddressGivesTheBareHost)
{
    const std::vector<std::pair<juce::String, juce::String>> cases = {
        { "http://10.0.0.5:8080", "10.0.0.5" },
        { "HTTPS://Cam.Example:443", "cam.example" },
        { "10.0.0.5", "10.0.0.5" },
        { "10.0.0.5:81", "10.0.0.5" },
        { ":81", ":81" },
        { "", "" },
    };
    for (const auto& [address, host] : cases)
    {
        TelemetryLink link;
        // The scheme and port are dropped and the host is lowercased, while getUrl keeps the text
        // as given. With nothing before the colon, as in ":81", the text comes back whole.
        link.setUrl(address);
        EXPECT_EQ(link.getUrl(), address);
        EXPECT_EQ(link.getHost(), host) << address;
    }
}

TEST(TelemetryLink, EmptyAddressSendsNothing)
{
    TelemetryLink link;
    link.setUrl("");
    EXPECT_EQ(link.gotoPreset(1), -1);
    EXPECT_EQ(link.sendRaw("x"), -1);
    // An empty address counts as UDP at once, with no test to wait for, even though nothing can be
    // sent.
    EXPECT_TRUE(link.usesUdp());
}

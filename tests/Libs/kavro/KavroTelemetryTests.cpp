// PTZ commands of the device connection reaching the device simulator: the connection's
// setters configure its telemetry link and its telemetry operations become camera codes.
#include "KavroTestSource.h"
#include "TelemetryTestSupport.h"
#include <TelemetryLink.h>

#include <SimulatorClient.h>
#include <TestSupport.h>
#include <gtest/gtest.h>

using namespace kavrotest;
using namespace std::chrono_literals;

namespace
{
// One per transport choice: the client's first try goes without credentials.
int countTests (const sim::SimulatorProcess& device)
{
    int n = 0;
    for (const auto& r : device.requestsTo ("/telem.cgi?connectiontype=test"))
        if (! r["headers"].hasProperty ("authorization") && ! r["headers"].hasProperty ("Authorization"))
            ++n;
    return n;
}

// Everything the authenticated telemetry POSTs carried, in order; waits until at least
// `length` characters arrived (a POST is recorded once it ends).
juce::String postedCodes (const sim::SimulatorProcess& device, int length)
{
    juce::String body;
    testsupport::waitFor (
        [&] {
            body.clear();
            for (const auto& r : device.requestsTo ("/telem.cgi"))
                if (r["method"].toString() == "POST" && r["headers"].hasProperty ("Authorization"))
                    body << r["body"].toString();
            return body.length() >= length;
        },
        10s);
    return body;
}

void connect (KavroObject& k, const sim::SimulatorProcess& device)
{
    k.setHost (device.hostPort());
    k.setUsername ("admin");
    k.setPassword ("admin");
}
}

TEST (KavroTelemetry, MovesPresetsAndPointAndGoReachTheDevice)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    device.addRule ({ { "path", "/telem.cgi" }, { "body", "OK" } });

    TestKavro k;
    connect (k, device);
    k.selectCamera (5);
    k.telemetryMove (3, 2);              // pan right at speed 2
    k.telemetryPreset ("goto", 12);
    k.telemetryPreset ("Goto", 1);       // not an action: nothing
    k.telemetrySwitch (3);               // raw, no camera frame
    k.telemetryAux ("zoomIn", 0);        // held
    k.telemetryAux ("zoomIn", 1);        // let go
    k.pointAndGo (100, 5);               // off the grid: nothing
    k.pointAndGo (7, 42);
    k.telemetryMove (7, 0);              // owes the "#" of the point-and-go
    k.pointAndGoBox (30, 20, 10, 40);
    ASSERT_NE (k.getTelemetryLink(), nullptr);
    // The test request answers on its own thread; the codes wait for it.
    EXPECT_TRUE (testsupport::waitFor ([&] { return k.getTelemetryLink()->usesHttp(); }, std::chrono::seconds (10)));
    EXPECT_EQ (k.getTelemetryLink()->panSpeedLetter, 'k');
    EXPECT_EQ (k.getTelemetryLink()->tiltSpeedLetter, 'K');

    const juce::String expected = "*205~~m6~~"
                                  "*205~~*912~~"
                                  "*811003"
                                  "*205~~1~~"
                                  "*205~~C~~"
                                  "*205~~*820742~~"
                                  "*205~~#k4~~"
                                  "*205~~*822030*830020~~";
    EXPECT_EQ (postedCodes (device, expected.length()), expected);
    EXPECT_EQ (countTests (device), 1) << "the transport is chosen once";
}

TEST (KavroTelemetry, CredentialsAndConnectionChangesChooseTheTransportAgain)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    device.addRule ({ { "path", "/telem.cgi" }, { "body", "OK" } });
    const auto stx = juce::String::charToString (0x02), etx = juce::String::charToString (0x03);

    TestKavro k;
    connect (k, device);
    k.selectCamera (2);
    k.telemetryPreset ("store", 4);
    k.telemetryPreset ("clear", 4);
    // Database-proxy frames and a new camera take effect on the running transport.
    k.setDbProxy (1);
    k.selectCamera (9);
    k.telemetryPreset ("goto", 3);
    juce::String expected = "*202~~*704~~*202~~*883004~~" + stx + "*8010009~~*903~~" + etx;
    // Each step waits for its codes, so dropping the transport cannot cut a POST short.
    ASSERT_EQ (postedCodes (device, expected.length()), expected);
    EXPECT_EQ (countTests (device), 1);

    k.setPassword ("admin");
    k.setDbProxy (0);
    k.telemetryMove (0, 1);
    expected << "*209~~#~~";
    ASSERT_EQ (postedCodes (device, expected.length()), expected);
    EXPECT_EQ (countTests (device), 2) << "a new password drops the transport";

    // A reported connection change that is no failure points the link at the host again.
    EXPECT_FALSE (k.isConnectionFailed());
    k.onNetworkChangeEvent();
    EXPECT_EQ (countTests (device), 2) << "the reader's report does not run the transport choice itself";
    k.telemetryAux ("lamp", 0);
    expected << "*209~~*435~~";
    EXPECT_EQ (postedCodes (device, expected.length()), expected);
    EXPECT_EQ (countTests (device), 3);
}

TEST (KavroTelemetry, DeviceWithoutHttpTelemetryGetsDatagramsAtItsBareHost)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    TelemetryUdpPeer peer;
    ASSERT_TRUE (peer.bound);

    TestKavro k;
    k.setHost (device.hostPort());
    k.setUsername ("admin");
    k.setPassword ("admin");
    ASSERT_NE (k.getTelemetryLink(), nullptr);
    EXPECT_EQ (k.getTelemetryLink()->getHost(), "127.0.0.1");
    k.getTelemetryLink()->setUdpPort (peer.port);

    k.selectCamera (3);
    k.telemetryMove (5, 15);
    k.telemetryPreset ("goto", 1);
    EXPECT_EQ (peer.next(), "*203~~Z8~~");
    EXPECT_EQ (peer.next(), "*203~~*901~~");
    EXPECT_TRUE (k.getTelemetryLink()->usesUdp());
}

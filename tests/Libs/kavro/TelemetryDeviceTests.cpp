// The telemetry link against the device simulator: the HTTP test decides the transport once
// per address or credential change, and the HTTP transport streams codes to "/telem.cgi".
#include "TelemetryLink.h"
#include "TelemetryTestSupport.h"

#include <SimulatorClient.h>
#include <gtest/gtest.h>

namespace
{
// One per transport choice: the client's first try goes without credentials.
int countTests(const sim::SimulatorProcess& device)
{
    int n = 0;
    for (const auto& r : device.requestsTo("/telem.cgi?connectiontype=test"))
        if (! r["headers"].hasProperty("authorization") && ! r["headers"].hasProperty("Authorization"))
            ++n;
    return n;
}
}

TEST(TelemetryDevice, DeviceWithoutHttpTelemetryIsTestedOnceThenUdp)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    TelemetryUdpPeer peer;
    ASSERT_TRUE(peer.bound);

    TelemetryLink link;
    link.setUrl(device.hostPort());
    link.setUsername("admin");
    link.setPassword("admin");
    link.setUdpPort(peer.port);
    link.setCamera(3);
    link.gotoPreset(1);
    link.stop();
    EXPECT_EQ(peer.next(), "*203~~*901~~");
    EXPECT_EQ(peer.next(), "*203~~#~~");
    EXPECT_TRUE(link.usesUdp());
    EXPECT_EQ(countTests(device), 1);

    link.setPassword("admin");
    link.stop();
    EXPECT_EQ(peer.next(), "*203~~#~~");
    EXPECT_EQ(countTests(device), 2);
}

TEST(TelemetryDevice, DeviceAnsweringTheTestGetsTheCodesInOnePostBody)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/telem.cgi" }, { "body", "OK" } });

    TelemetryLink link;
    link.setUrl(device.hostPort());
    link.setUsername("admin");
    link.setPassword("admin");
    link.setCamera(5);
    EXPECT_EQ(link.gotoPreset(3), 0);
    EXPECT_TRUE(link.usesHttp());
    EXPECT_EQ(link.sendSwitch(1), 0);
    EXPECT_EQ(link.sendMove(7), 0);

    const juce::String expected = "*205~~*903~~*811001*205~~l4~~";
    juce::String body;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            body.clear();
            for (const auto& r : device.requestsTo("/telem.cgi"))
                if (r["method"].toString() == "POST" && r["headers"].hasProperty("Authorization"))
                    body << r["body"].toString();
            return body.length() >= expected.length();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(body, expected);
    EXPECT_EQ(countTests(device), 1);
}

#pragma once
// A UDP socket on a free loopback port standing in for the device's telemetry port.
#include <juce_core/juce_core.h>
#include <TestSupport.h>

#include <string>

struct TelemetryUdpPeer
{
    TelemetryUdpPeer()
    {
        for (int attempt = 0; attempt < 5 && ! bound; ++attempt)
        {
            port = testsupport::freeLoopbackPort();
            bound = socket.bindToPort(port, "127.0.0.1");
        }
    }

    // The next datagram's bytes, or "<none>" when nothing came within the wait.
    std::string next(int waitMs = 1000)
    {
        if (socket.waitUntilReady(true, waitMs) != 1)
            return "<none>";
        char buffer[2048];
        const int n = socket.read(buffer, (int) sizeof(buffer), false);
        return n > 0 ? std::string(buffer, (size_t) n) : "<none>";
    }

    juce::DatagramSocket socket { false };
    int port = 0;
    bool bound = false;
};

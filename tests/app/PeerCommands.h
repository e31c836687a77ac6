#pragma once
// What a listed peer console sends the control server, from the test network's address, and a
// listener that reads the commands on the bus as the console's components do.
#include "JuceIncludes.h"
#include "PrivateTestNetwork.h"
#include "TestSupport.h"
#include "Utilities.h"

#include <string>

// One POST of the command as the peer console sends it; the reply's status line, empty when none.
inline std::string postCommand(int port, const std::string& body)
{
    const std::string peer = testnetwork::interfaceAddress;
    const std::string request = "POST /console_control.cgi HTTP/1.1\r\nHost: " + peer + ":" + std::to_string(port)
                                + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // A sender waits for its answer while the console takes in the commands before it: on a
    // loaded machine and in the sanitizer build that is many seconds, and it is what the test
    // wants to see, not a failure.
    return testsupport::httpExchange(port, request, peer, 120000).substr(0, 15);
}

// A listener as the console's components are: it reads every message on the bus to see
// whether it is one of its kind, and may change the value it read.
struct BusReader : juce::ActionListener
{
    void actionListenerCallback(const juce::String& text) override
    {
        auto message = parseUntrustedJson(text);
        if (message["type"].toString() != "DisplayOptions")
            return;
        ++delivered;
        if (message.hasProperty("readBy"))
            ++sawAnotherReadersChange;
        if (auto* o = message.getDynamicObject())
            o->setProperty("readBy", 1);
        last = (int) message["serial"];
    }
    int delivered = 0, sawAnotherReadersChange = 0, last = -1;
};

#pragma once
#include "SendKeysBaseObject.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <memory>

// Sends key records over a plain TCP connection to port 5802 of devices without the key CGI,
// on the "sendkey" thread. The connection opens with the first key and closes after 10 s
// without one.
class SendKeysObject : public SendKeysBaseObject, public juce::Thread
{
public:
    static constexpr int keyPort = 5802;
    static constexpr int idleCloseMs = 10000;

    SendKeysObject();
    ~SendKeysObject() override;

    // host: the device address; a ":port" of its web interface is not part of it.
    void setHost(const juce::String& host, int flag) override;
    void setUsername(const juce::String&) override {}
    void setPassword(const juce::String&) override {}
    void addKey(const juce::var& key) override;

    // For a peer listening elsewhere than the devices' port (tests).
    void setPort(int p) { port = p; }

private:
    void run() override;

    std::unique_ptr<juce::StreamingSocket> connection;
    juce::CriticalSection keyLock;
    std::deque<juce::var> keys;
    juce::String host;
    std::atomic<int> port { keyPort };
    int flag = 0;
    int64_t idleDeadline = 0;
    bool connected = false;

    JUCE_LEAK_DETECTOR(SendKeysObject)
};

#pragma once
// Shared by the tests of the device list requests: the network's short time limits, what a list
// object tells its listener, and a list request for a simulated device.
#include "HttpListObject.h"
#include "NetworkTestSupport.h"
#include "SimulatorClient.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <utility>

class ListTest : public ::testing::Test
{
protected:
    void SetUp() override { NetworkTimings::setDefaults(shortTimings()); }
    void TearDown() override { NetworkTimings::setDefaults(NetworkTimings {}); }
    LogCapture log;
};

// Messages come on the list's worker thread; the test reads them on its own.
struct ListCollector : HttpListObject::Listener
{
    void downloadChanged(const juce::var& m) override
    {
        std::lock_guard<std::mutex> held(lock);
        messages.add(m);
    }
    juce::Array<juce::var> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return messages;
    }
    std::mutex lock;
    juce::Array<juce::var> messages;
};

// A list request of the kind for the device with its default login, and further keys.
inline juce::var listRequest(const sim::SimulatorProcess& device, const char* kind, std::initializer_list<std::pair<const char*, juce::var>> keys = {})
{
    auto* o = new juce::DynamicObject();
    o->setProperty("cgitype", kind);
    o->setProperty("host", juce::String(device.hostPort()));
    o->setProperty("user", "admin");
    o->setProperty("pass", "admin");
    o->setProperty("id", "7");
    o->setProperty("site_id", "s1");
    for (const auto& [k, v] : keys)
        o->setProperty(k, v);
    return juce::var(o);
}

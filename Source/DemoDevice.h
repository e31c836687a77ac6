#pragma once
// The demo device: where the environment names one (BT_DEMO_DEVICE, host:port of a device on
// this machine, as scripts/run.sh sets it) and the user has no site database yet, the device is
// added as a site and the first layout shows its cameras in a quad tile. Nothing of an existing
// user's sites or layouts is touched.
#include "JuceIncludes.h"
#include <mutex>

class DemoDevice
{
public:
    static constexpr const char* environmentVariable = "BT_DEMO_DEVICE";
    static constexpr int cameras = 4;

    // The device's address from the environment; empty when none is set.
    static juce::String addressFromEnvironment();
    // The site id the site database gives a device whose own id is empty: its address.
    static juce::String siteIdFor(const juce::String& address) { return address; }
    // The demo layout: the docked main view with one full-screen quad tile of the device's
    // first four cameras, which the tile asks for again when the layout loads.
    static juce::var buildLayout(const juce::String& address);
    static juce::var serverAddRequest(const juce::String& address);
    static juce::var serverUpdateRequest(const juce::String& address);
    static constexpr const char* siteKey = "demo";

    explicit DemoDevice(const juce::String& address);

    // Call before the site database and the layout are opened. True when the demo is to be set
    // up: no site database yet. Writes the demo layout when no layout file exists either.
    bool prepare(const juce::File& siteDatabaseFile, const juce::File& layoutFile);
    bool isActive() const { return active; }
    const juce::String& getAddress() const { return address; }

    // Any thread: the camera requests that restored tiles sent before the device's cameras were
    // known are kept, and handed back once, when the site database knows the cameras.
    void noteMessage(const juce::var& message);
    bool isWaiting();
    juce::Array<juce::var> takeRequestsToRepeat();

private:
    juce::String address;
    bool active = false;
    std::mutex lock;
    juce::Array<juce::var> heldRequests;
    bool repeated = false;
};

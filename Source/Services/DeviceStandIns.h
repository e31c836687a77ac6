#pragma once
// Stand-in for the USB telemetry keyboard.
#include "JuceIncludes.h"
#include "ListenerSet.h"

// USB telemetry keyboard reader (thread "usb").
class usbTelemKbd : public juce::Component, public juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onTelemetryKey(int keyCode) = 0;
    };

    usbTelemKbd();
    ~usbTelemKbd() override;
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    bool openDevice();

    juce::String statusText { "Telemetry Keyboard Not Found" };

private:
    void run() override;
    ListenerSet<Listener> listeners;
};

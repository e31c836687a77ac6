#pragma once
// Stand-in for the asset-server client the main content component owns (the real one comes
// with the network library): its constructor and the settings values the settings file
// reads and writes. It opens no socket.
#include "JuceIncludes.h"

// Asset-server client ("loadmap"); neither its thread nor its timer is started by the console.
class AmsComponent : public juce::Component
{
public:
    explicit AmsComponent(const juce::String& name);
    ~AmsComponent() override;

    juce::String address;
    bool https = false;
    juce::String user;
    juce::String password;
    bool pollServerAvailability = false;
    int pollServerIntervalSeconds = 0;
    bool pollGpsInfo = false;
    int pollGpsIntervalSeconds = 0;
};

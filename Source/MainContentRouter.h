#pragma once
#include "JuceIncludes.h"
#include <memory>

class MainContentComponent;

// What the main content component does with the messages and callbacks it receives.
// The component owns one router for its whole life and forwards every callback to it;
// without a router the callbacks do nothing. The router is destroyed after the
// component's workers, so it must not touch them in its destructor.
class MainContentRouter
{
public:
    virtual ~MainContentRouter() = default;

    virtual void processMessage(const juce::var& message) = 0;
    virtual void actionListenerCallback(const juce::String& message) = 0;
    virtual void handleWindowAction(juce::Component* sender, const juce::var& message) = 0;
    virtual void onHttpCommand(const juce::var& command, int reserved) = 0;
    virtual void onTelemetryKey(int keyCode) = 0;
    virtual void onMqttMessage(const juce::var& message) = 0;
    virtual void onAlarmMessage(const juce::var& message) = 0;
    virtual void onAudioStreamUnpack(const void* blockHeader, const void* data, int length, int selectedChannel) = 0;
    virtual void timerCallback() = 0;
    virtual void setLayoutLock(bool locked) = 0;
};

// Provided by the message-routing code when it is built into the console
// (BT_HAVE_MESSAGE_ROUTING); called once, first thing in the component's constructor.
std::unique_ptr<MainContentRouter> createMainContentRouter(MainContentComponent& owner);

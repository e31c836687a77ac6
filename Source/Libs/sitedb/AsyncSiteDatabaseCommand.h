#pragma once
// Lets the site tree rebuild itself a moment after a database change: fires once, 200 ms after
// it is made, and deletes itself. Made with new; nobody else deletes it.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AsyncSiteDatabaseCommand final : private juce::Timer
{
public:
    // `pending`, when given, is set until the command has fired, so that its owner can let one
    // command stand for a burst of changes (message thread only).
    AsyncSiteDatabaseCommand(juce::Component* target, const juce::String& action, const juce::String& unused,
                             std::shared_ptr<bool> pending = {});

private:
    ~AsyncSiteDatabaseCommand() override = default;
    void timerCallback() override;

    // The tree may be closed before the timer fires.
    juce::Component::SafePointer<juce::Component> target;
    juce::String action;
    juce::String second;
    std::shared_ptr<bool> pending;
};

#pragma once
// A one-line message with "Ok" and, in mode 1, "Cancel" ("Layout Deletion" asks with it).
#include "DialogLook.h"

class MessageComponent : public juce::Component, public juce::Button::Listener
{
public:
    // Mode 0: "Ok" only; 1: "Ok" and "Cancel"; any other: no buttons.
    MessageComponent(const juce::String& message, int mode);
    ~MessageComponent() override;
    void buttonClicked(juce::Button* button) override;
    void resized() override {}
    void paint(juce::Graphics& g) override;

    juce::TextButton okButton { "Ok" }, secondButton;
    juce::String message;
    int mode = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MessageComponent)
};

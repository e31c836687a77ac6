#pragma once
// A dialog class that nothing in the console opens yet: it paints its caption only.
#include "DialogLook.h"

class ColourEditorComponent : public juce::Component, public juce::Button::Listener
{
public:
    ColourEditorComponent() = default;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    void buttonClicked(juce::Button*) override {}

private:
    juce::TextButton firstButton, secondButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ColourEditorComponent)
};

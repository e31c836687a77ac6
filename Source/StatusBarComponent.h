#pragma once
// The one-line status strip at the bottom of the edit dialogs, in the scheme's colours.
#include "JuceIncludes.h"

class StatusBarComponent : public juce::Component
{
public:
    StatusBarComponent() = default;
    void setStatusText(const juce::String& text);
    const juce::String& getStatusText() const { return statusText; }
    void paint(juce::Graphics& g) override;

private:
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StatusBarComponent)
};

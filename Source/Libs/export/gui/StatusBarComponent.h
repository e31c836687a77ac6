#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A one-line status text; its owner adds it as a child and gives it its bounds.
class StatusBarComponent : public juce::Component
{
public:
    void setStatusText(const juce::String& text)
    {
        statusText = text;
        repaint();
    }
    const juce::String& getStatusText() const { return statusText; }

    void paint(juce::Graphics& g) override
    {
        g.setColour(findColour(juce::Label::textColourId));
        g.setFont(13.0f);
        g.drawFittedText(statusText, getLocalBounds().reduced(4, 0), juce::Justification::centredLeft, 1);
    }

private:
    juce::String statusText;
};

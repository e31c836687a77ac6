#include "ColourEditorComponent.h"

void ColourEditorComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colour(0xff808080));
    g.drawRect(getLocalBounds(), 1);
    g.setColour(juce::Colour(173, 216, 230));
    g.setFont(14.0f);
    g.drawText("coloureditorcomponent", getLocalBounds(), juce::Justification::centred, true);
}

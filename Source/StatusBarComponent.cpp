#include "StatusBarComponent.h"
#include "AboutComponent.h"

void StatusBarComponent::setStatusText(const juce::String& text)
{
    statusText = text;
    repaint();
}

void StatusBarComponent::paint(juce::Graphics& g)
{
    g.fillAll(schemeColour(*this, juce::ResizableWindow::backgroundColourId, juce::Colours::darkgrey));
    g.setColour(schemeColour(*this, juce::TextEditor::outlineColourId, juce::Colours::grey));
    g.drawRoundedRectangle(juce::Rectangle<float>(1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f), 4.0f, 1.5f);
    g.setColour(schemeColour(*this, juce::Label::textColourId, juce::Colours::white));
    g.drawText(statusText, getLocalBounds(), juce::Justification::centred, true);
}

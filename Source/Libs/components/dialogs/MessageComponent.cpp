#include "MessageComponent.h"

MessageComponent::MessageComponent(const juce::String& text, int m) : message(text), mode(m)
{
    okButton.addListener(this);
    if (mode == 1)
    {
        secondButton.setButtonText("Cancel");
        secondButton.addListener(this);
    }
    addAndMakeVisible(okButton);
    addAndMakeVisible(secondButton);
    setSize(380, 100);
}

MessageComponent::~MessageComponent() = default;

void MessageComponent::buttonClicked(juce::Button* button)
{
    if (button == &okButton)
        dialoglook::endModal(*this, 1);
    else if (button == &secondButton && mode == 1)
        dialoglook::endModal(*this, 0);
}

void MessageComponent::paint(juce::Graphics& g)
{
    dialoglook::paintFramed(*this, g, findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(findColour(juce::Label::textColourId));
    g.setFont(18.0f);
    g.drawText(TRANS(message), 10, 20, juce::jmax(0, getWidth() - 20), 20, juce::Justification::centred, true);
    const int y = 15 + juce::jmax(0, getHeight() - 60);
    if (mode == 1)
        dialoglook::placeButtonPair(*this, okButton, secondButton);
    else if (mode == 0)
        okButton.setBounds(juce::jmax(0, getWidth() - 20) / 2 - 25, y, 70, 20);
}

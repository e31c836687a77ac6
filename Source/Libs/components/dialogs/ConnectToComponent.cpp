#include "ConnectToComponent.h"

ConnectToComponent::ConnectToComponent()
{
    firstGroup = std::make_unique<juce::GroupComponent>("new group", juce::String());
    secondGroup = std::make_unique<juce::GroupComponent>("new group", juce::String());
    firstLabel = dialoglook::makeLabel({});
    rowOneLabel = dialoglook::makeLabel({});
    rowTwoLabel = dialoglook::makeLabel({});
    firstField = dialoglook::makeEditor();
    rowOneField = dialoglook::makeEditor();
    rowTwoField = dialoglook::makeEditor();
    for (juce::Component* c : std::initializer_list<juce::Component*> { firstGroup.get(), secondGroup.get(), firstLabel.get(),
                                                                       firstField.get(), rowOneLabel.get(), rowOneField.get(),
                                                                       rowTwoLabel.get(), rowTwoField.get(), &button })
        addAndMakeVisible(c);
    for (auto* field : { firstField.get(), rowOneField.get(), rowTwoField.get() })
        field->addListener(this);
    button.addListener(this);
}

ConnectToComponent::~ConnectToComponent()
{
    button.removeListener(this);
}

void ConnectToComponent::resized()
{
    const int w = juce::jmax(getWidth() - 16, 0);
    firstGroup->setBounds(8, 8, w, 64);
    firstLabel->setBounds(24, 32, 144, 24);
    firstField->setBounds(firstLabel->getRight(), 32, 184, 24);
    secondGroup->setBounds(8, firstGroup->getBottom(), w, 96);
    rowOneLabel->setBounds(24, secondGroup->getY() + 24, 144, 24);
    rowOneField->setBounds(rowOneLabel->getRight(), rowOneLabel->getY(), 184, 24);
    rowTwoLabel->setBounds(24, rowOneLabel->getBottom() + 10, 144, 24);
    rowTwoField->setBounds(rowTwoLabel->getRight(), rowTwoLabel->getY(), 184, 24);
    button.setBounds(dialoglook::confirmButtonBounds(getWidth(), getHeight()));
}

void ConnectToComponent::paint(juce::Graphics& g)
{
    dialoglook::paintDialog(*this, g);
}

void ConnectToComponent::buttonClicked(juce::Button* b)
{
    if (b == &button)
        if (auto* parent = getParentComponent())
            parent->exitModalState(1);
}

void ConnectToComponent::textEditorReturnKeyPressed(juce::TextEditor&)
{
    if (firstLabel->getText().isNotEmpty())
        if (auto* parent = getParentComponent())
            parent->exitModalState(1);
}

#include "LayoutEditComponent.h"
#include "LayoutTabbedBar.h"

LayoutEditComponent::LayoutEditComponent(LayoutTabbedBar* bar) : tabBar(bar)
{
    okButton.addListener(this);
    cancelButton.addListener(this);
    nameLabel = dialoglook::makeLabel("Layout Name:");
    nameEditor = dialoglook::makeEditor();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &okButton, &cancelButton, nameLabel.get(), nameEditor.get() })
        addAndMakeVisible(c);
    setSize(380, 120);
}

LayoutEditComponent::~LayoutEditComponent()
{
    nameLabel = nullptr;
    nameEditor = nullptr;
}

void LayoutEditComponent::buttonClicked(juce::Button* button)
{
    if (button == &okButton)
    {
        if (nameEditor->getText().isNotEmpty() && tabBar != nullptr)
            tabBar->setPendingName(nameEditor->getText());
        dialoglook::endModal(*this, 1);
    }
    else if (button == &cancelButton)
        dialoglook::endModal(*this, 0);
}

void LayoutEditComponent::resized()
{
    nameLabel->setBounds(24, 34, 144, 24);
    nameEditor->setBounds(nameLabel->getRight(), 34, 184, 24);
    dialoglook::placeButtonPair(*this, okButton, cancelButton);
}

void LayoutEditComponent::paint(juce::Graphics& g)
{
    dialoglook::paintFramed(*this, g, dialoglook::dialogBackground(*this));
}

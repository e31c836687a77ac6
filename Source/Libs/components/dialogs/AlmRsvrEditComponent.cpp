#include "AlmRsvrEditComponent.h"

AlmRsvrEditComponent::AlmRsvrEditComponent()
{
    receiverGroup = std::make_unique<juce::GroupComponent>("new group", "Alarm Receiver Setting");
    addAndMakeVisible(receiverGroup.get());
    portLabel = dialoglook::makeLabel("Port:");
    addAndMakeVisible(portLabel.get());
    portEditor = dialoglook::makeEditor();
    portEditor->addListener(this);
    addAndMakeVisible(portEditor.get());
    enabledToggle = std::make_unique<juce::ToggleButton>("Enabled");
    addAndMakeVisible(enabledToggle.get());
    multicastEnabledToggle = std::make_unique<juce::ToggleButton>("Enabled");
    addAndMakeVisible(multicastEnabledToggle.get());

    multicastGroup = std::make_unique<juce::GroupComponent>("new group", "Multicast Setting");
    addAndMakeVisible(multicastGroup.get());
    multicastAddressLabel = dialoglook::makeLabel("Multicast Ip:");
    addAndMakeVisible(multicastAddressLabel.get());
    multicastAddressEditor = dialoglook::makeEditor();
    multicastAddressEditor->addListener(this);
    addAndMakeVisible(multicastAddressEditor.get());
    multicastPortLabel = dialoglook::makeLabel("Port:");
    addAndMakeVisible(multicastPortLabel.get());
    multicastPortEditor = dialoglook::makeEditor();
    multicastPortEditor->addListener(this);
    addAndMakeVisible(multicastPortEditor.get());

    saveButton.addListener(this);
    addAndMakeVisible(saveButton);
    setSize(380, 200);
}

AlmRsvrEditComponent::~AlmRsvrEditComponent()
{
    saveButton.removeListener(this);
}

void AlmRsvrEditComponent::resized()
{
    const int w = juce::jmax(getWidth() - 16, 0);
    receiverGroup->setBounds(8, 8, w, 64);
    enabledToggle->setBounds(24, 32, 84, 24);
    portLabel->setBounds(108, 32, 60, 24);
    portEditor->setBounds(168, 32, 184, 24);
    multicastGroup->setBounds(8, receiverGroup->getBottom(), w, 96);
    multicastAddressLabel->setBounds(24, multicastGroup->getY() + 24, 144, 24);
    multicastAddressEditor->setBounds(168, multicastAddressLabel->getY(), 184, 24);
    multicastEnabledToggle->setBounds(24, multicastAddressEditor->getBottom() + 10, 84, 24);
    multicastPortLabel->setBounds(108, multicastEnabledToggle->getY(), 60, 24);
    multicastPortEditor->setBounds(168, multicastEnabledToggle->getY(), 184, 24);
    saveButton.setBounds(dialoglook::confirmButtonBounds(getWidth(), getHeight()));
}

void AlmRsvrEditComponent::paint(juce::Graphics& g)
{
    dialoglook::paintDialog(*this, g);
}

void AlmRsvrEditComponent::buttonClicked(juce::Button* button)
{
    if (button == &saveButton)
        if (auto* parent = getParentComponent())
            parent->exitModalState(1);
}

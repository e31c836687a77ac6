#include "AudioSettingsComponent.h"

AudioSettingsComponent::AudioSettingsComponent(juce::AudioDeviceManager* deviceManager)
{
    if (deviceManager != nullptr)
    {
        selector = std::make_unique<juce::AudioDeviceSelectorComponent>(*deviceManager, 0, 2, 0, 2, false, false, true, false);
        addAndMakeVisible(selector.get());
    }
    setSize(400, 400);
}

void AudioSettingsComponent::resized()
{
    if (selector != nullptr)
        selector->setBounds(4, 4, juce::jmax(getWidth() - 8, 0), juce::jmax(getHeight() - 8, 0));
}

#pragma once
// The "Audio" dialog: the framework's device selector over the audio object's device manager.
#include "DialogLook.h"
#include <juce_audio_utils/juce_audio_utils.h>

class AudioSettingsComponent : public juce::Component
{
public:
    // Empty when there is no device manager to choose for.
    explicit AudioSettingsComponent(juce::AudioDeviceManager* deviceManager);
    void paint(juce::Graphics&) override {}
    void resized() override;

    std::unique_ptr<juce::AudioDeviceSelectorComponent> selector;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioSettingsComponent)
};

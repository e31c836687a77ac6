#pragma once
// The "Alarm Receiver" dialog: whether the receiver listens and on which port, and whether it
// joins a multicast group with its address and port. The main menu fills the controls from the
// receiver and, when the dialog ends with 1 ("Save"), writes them back.
#include "DialogKeys.h"
#include "DialogLook.h"

class AlmRsvrEditComponent : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener
{
public:
    AlmRsvrEditComponent();
    ~AlmRsvrEditComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    std::unique_ptr<juce::GroupComponent> receiverGroup;
    std::unique_ptr<juce::Label> portLabel;
    std::unique_ptr<juce::TextEditor> portEditor;
    std::unique_ptr<juce::ToggleButton> enabledToggle;
    std::unique_ptr<juce::ToggleButton> multicastEnabledToggle;
    std::unique_ptr<juce::GroupComponent> multicastGroup;
    std::unique_ptr<juce::Label> multicastAddressLabel;
    std::unique_ptr<juce::TextEditor> multicastAddressEditor;
    std::unique_ptr<juce::Label> multicastPortLabel;
    std::unique_ptr<juce::TextEditor> multicastPortEditor;
    juce::TextButton saveButton { "Save" };

private:
    DialogKeys keys { *this, [this] { saveButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlmRsvrEditComponent)
};

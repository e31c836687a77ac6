#pragma once
// A dialog class that nothing in the console opens yet: a field and two rows under two groups.
#include "DialogLook.h"

class ConnectToComponent : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener
{
public:
    ConnectToComponent();
    ~ConnectToComponent() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;

    std::unique_ptr<juce::Label> firstLabel;
    std::unique_ptr<juce::TextEditor> firstField;
    std::unique_ptr<juce::GroupComponent> firstGroup, secondGroup;
    std::unique_ptr<juce::Label> rowOneLabel, rowTwoLabel;
    std::unique_ptr<juce::TextEditor> rowOneField, rowTwoField;
    juce::TextButton button;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConnectToComponent)
};

#pragma once
// The "Rename Layout" dialog: the layout's new name goes into the tab bar on "Ok" (1).
#include "DialogKeys.h"
#include "DialogLook.h"

class LayoutTabbedBar;

class LayoutEditComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit LayoutEditComponent(LayoutTabbedBar* tabBar);
    ~LayoutEditComponent() override;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };
    LayoutTabbedBar* tabBar;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::TextEditor> nameEditor;

private:
    DialogKeys keys { *this, [this] { okButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LayoutEditComponent)
};

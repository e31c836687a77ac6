#pragma once
// The camera map's settings dialog: its window name ("Name:") and map number ("Map Num:").
// "Ok" writes each when it is not empty and ends the dialog with 1.
#include "DialogKeys.h"
#include "JuceIncludes.h"

class CameraMapComponent;

class MapEditComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit MapEditComponent(CameraMapComponent* map);
    ~MapEditComponent() override;

    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& getNameEditor() { return *nameEditor; }
    juce::TextEditor& getNumberEditor() { return *numberEditor; }
    juce::TextButton& getOkButton() { return *okButton; }

private:
    // The map may go while its dialog is open.
    juce::Component::SafePointer<juce::Component> map;
    std::unique_ptr<juce::GroupComponent> informationGroup;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<juce::GroupComponent> additionalGroup;
    std::unique_ptr<juce::Label> numberLabel;
    std::unique_ptr<juce::TextEditor> numberEditor;
    std::unique_ptr<juce::TextButton> okButton;

    DialogKeys keys { *this, [this] { okButton->triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MapEditComponent)
};

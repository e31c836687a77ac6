#pragma once
// The "Rename" dialog of a site-tree folder: "Ok" or Return with a name ends it with 1.
#include "DialogKeys.h"
#include "DialogLook.h"

class RenameFolderComponent : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener
{
public:
    explicit RenameFolderComponent(const juce::String& currentName);
    ~RenameFolderComponent() override;
    void buttonClicked(juce::Button* button) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void grabNameFocus();
    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::TextEditor> nameEditor;

private:
    void confirmIfNamed();

    // Return in a field is heard by the dialog itself.
    DialogKeys keys { *this, nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RenameFolderComponent)
};

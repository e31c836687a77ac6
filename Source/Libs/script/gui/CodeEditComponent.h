#pragma once
// A small C-coloured editor over one script file of the scripts folder, with a button that
// saves the file and restarts the script thread. The script gauge creates and sizes it.
#include <juce_gui_extra/juce_gui_extra.h>

class codeeditcomponent : public juce::Component, public juce::Button::Listener
{
public:
    codeeditcomponent();
    ~codeeditcomponent() override;

    // "New" edits the start-up script "Script"; an empty name loads nothing.
    void setEditorName(const juce::String& name);
    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::CodeDocument& getDocument() { return document; }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::File getScriptFile() const { return scriptFile != nullptr ? *scriptFile : juce::File(); }

    static constexpr const char* defaultText = "/* Code editor\n\n   New File to Edit\n\n*/\n\n";

private:
    void saveIfChanged();

    juce::CodeDocument document;
    juce::CPlusPlusCodeTokeniser tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    juce::TextButton saveButton { "Save & Restart" };
    std::unique_ptr<juce::File> scriptFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(codeeditcomponent)
};

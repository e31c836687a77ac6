#pragma once
// A small C-coloured editor over one script file of the scripts folder, with a button that
// saves the file and restarts the script thread. The script gauge creates and sizes it.
// The file is written only by the button or when the operator agrees to keep edits that would
// otherwise go (another script chosen, the editor closed); the new-file template shown for a
// missing script is no edit and is written only by the button.
#include "ScriptRunStatus.h"
#include <juce_gui_extra/juce_gui_extra.h>

// A line beside the button tells what the script thread did with the file shown: that it runs,
// ended, or stopped at an error, with the line and the reason.
class codeeditcomponent : public juce::Component, public juce::Button::Listener, private scriptstatus::Listener
{
public:
    codeeditcomponent();
    ~codeeditcomponent() override;

    // "New" edits the start-up script "Script"; an empty name loads nothing. Naming the file
    // already shown keeps the text as it is.
    void setEditorName(const juce::String& name);
    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::CodeDocument& getDocument() { return document; }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::File getScriptFile() const { return scriptFile != nullptr ? *scriptFile : juce::File(); }
    // What the line beside the button says; empty when the file shown has not run.
    juce::String getStatusText() const { return statusLine.getText(); }
    // Text the operator typed that the file does not hold yet.
    bool hasUnsavedEdits() const { return scriptFile != nullptr && document.hasChangedSinceSavePoint(); }

    static constexpr const char* defaultText = "/* Code editor\n\n   New File to Edit\n\n*/\n\n";

private:
    void save();
    void scriptRunChanged(const ScriptRunStatus& status) override;
    // Whether the status is about the file shown (the script, or an include it stopped in).
    bool concernsShownFile(const ScriptRunStatus& status) const;
    // Asks whether text about to leave the editor should go to its file; the question holds its
    // own copy, so it may outlive the editor.
    static void offerToSave(const juce::File& file, const juce::String& text);

    juce::CodeDocument document;
    juce::CPlusPlusCodeTokeniser tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    juce::TextButton saveButton { "Save & Restart" };
    juce::Label statusLine;
    std::unique_ptr<juce::File> scriptFile;
    bool fileMissing = false;   // the template is shown; the button creates the file

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(codeeditcomponent)
};

#pragma once
// The "Script Parameters" page of the Program Options window: edits the non-volatile variables
// of "NonVolVar.json" in a store of its own, published to the global store and written to the
// file when the page goes.
#include "DialogLook.h"
#include "StoreUser.h"

class ProgramOptionScript : public juce::Component,
                            public juce::ComboBox::Listener,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener
{
public:
    ProgramOptionScript();
    ~ProgramOptionScript() override;

    void comboBoxChanged(juce::ComboBox* combo) override;
    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;

    std::unique_ptr<juce::Label> variableLabel;
    std::unique_ptr<juce::ComboBox> variableCombo;
    std::unique_ptr<juce::Label> valueLabel;
    std::unique_ptr<juce::TextEditor> valueEditor;
    std::unique_ptr<juce::Label> unitLabel;
    std::unique_ptr<juce::TextEditor> unitEditor;
    std::unique_ptr<juce::TextButton> addButton;
    std::unique_ptr<juce::TextButton> removeButton;
    std::unique_ptr<StoreUser> store;
    std::unique_ptr<juce::Label> scriptingLabel;
    std::unique_ptr<juce::TextButton> restartButton;
    juce::String currentName;

    // How long after the press the restart asks the script thread (ms).
    static inline int restartWaitMs = 2000;

private:
    void storeShownVariable();
    void fillList();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgramOptionScript)
};

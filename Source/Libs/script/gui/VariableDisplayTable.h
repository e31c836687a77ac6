#pragma once
// A read-only text panel that shows the text sent to it in "VariableDisplay" messages; the
// debug-output gauge feeds it the value of the variable it watches.
#include <juce_gui_basics/juce_gui_basics.h>

class variableDisplayTable : public juce::Component, public juce::ActionListener
{
public:
    variableDisplayTable();
    ~variableDisplayTable() override;

    void actionListenerCallback(const juce::String& message) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor* getEditor() { return editor.get(); }

private:
    std::unique_ptr<juce::TextEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(variableDisplayTable)
};

#pragma once
// The keyboard of a dialog with text fields, as an operator expects it. Once the dialog's window
// has the keyboard, the dialog's first field has it: the window takes the keyboard itself as it
// opens (whatever its opener asked for before), and typing then went nowhere. Return confirms
// and Escape closes the window as its close button does, wherever the keyboard is in the dialog,
// a field included: a field kept both keys for itself, so neither reached the window. A button
// that has the keyboard takes Return itself, and a field that starts a new line on Return keeps
// it for that.
//
// A member of the dialog's content component, declared after the parts it confirms with.
#include "JuceIncludes.h"
#include <functional>

class DialogKeys : private juce::KeyListener, private juce::FocusChangeListener, private juce::ComponentListener
{
public:
    // `confirm` does what the dialog's confirming button does; without it Return is left to the
    // field (a dialog that hears Return in its fields itself).
    DialogKeys(juce::Component& dialog, std::function<void()> confirm);
    ~DialogKeys() override;

    // The first text field in the order the keyboard visits the dialog (null without one).
    juce::TextEditor* firstField() const;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged(juce::Component* focused) override;
    void componentParentHierarchyChanged(juce::Component& component) override;
    void followWindow();
    void releaseKeys(juce::Component& root);

    juce::Component& dialog;
    std::function<void()> confirm;
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE(DialogKeys)
};

#pragma once
// Keeps the keyboard on a text field that a click gave it to while the console's window did not
// have the keyboard focus (a dialog or another program had it, or the window was made anew). The
// click brings the window the focus, and the framework answers the window's focus-in by handing
// the keyboard back to the component that had it when the window lost it (a video tile, say),
// without telling the field: the first address typed into the site panel went to the tile and
// was lost, and only a second click into the field took. A field that loses the keyboard that
// way right after its click gets it back; one that is told it lost it (Tab, another click, a
// component taking the keyboard) keeps that.
#include "JuceIncludes.h"

class ClickedFieldFocus final : private juce::MouseListener,
                                private juce::FocusChangeListener,
                                private juce::TextEditor::Listener
{
public:
    ClickedFieldFocus();
    ~ClickedFieldFocus() override;

private:
    void mouseDown(const juce::MouseEvent& e) override;
    void globalFocusChanged(juce::Component* focusedComponent) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void forget();

    // The field the last click gave the keyboard to, and when; the hand-back comes with the
    // window's focus-in, moments after the click.
    juce::Component::SafePointer<juce::TextEditor> clicked;
    juce::uint32 clickedAt = 0;

    JUCE_DECLARE_NON_COPYABLE(ClickedFieldFocus)
};

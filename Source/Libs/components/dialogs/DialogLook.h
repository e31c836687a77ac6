#pragma once
// The one style of the console's dialogs: labels, single-line editors, the dialog background
// (colour 0x1005702 of the scheme) and the dark grey rounded frame.
#include "JuceIncludes.h"

namespace dialoglook
{
constexpr int dialogBackgroundColourId = 0x1005702;

// A "new label": font height 15, right-aligned and vertically centred, not editable.
std::unique_ptr<juce::Label> makeLabel(const juce::String& text, juce::Justification justification = juce::Justification::centredRight);
// A "new text editor": single line, Return inserts nothing, scroll bars and caret shown.
std::unique_ptr<juce::TextEditor> makeEditor(const juce::String& name = "new text editor");
// Fills with the dialog colour and draws the dark grey rounded frame.
void paintDialog(juce::Component& dialog, juce::Graphics& g);
// The decimal value at the start of a text (after blanks, with an optional sign); 0 without one.
int leadingInteger(const juce::String& text);
// The confirming button's place: 70 x 20, centred near the bottom edge.
juce::Rectangle<int> confirmButtonBounds(int width, int height);
// Asks the dialog's window to leave its modal state with the result.
void endModal(juce::Component& dialog, int result);
// "Ok" and "Cancel" side by side, centred near the bottom, "Ok" on the left.
void placeButtonPair(juce::Component& dialog, juce::Button& ok, juce::Button& cancel);
// The background, an outline around the dialog and a rounded frame inside it.
void paintFramed(juce::Component& dialog, juce::Graphics& g, juce::Colour background);
// The scheme's dialog colour, or the window background while no scheme has set it.
juce::Colour dialogBackground(const juce::Component& dialog);
}

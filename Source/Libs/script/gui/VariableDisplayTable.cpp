/*
 * Shows text received as JSON action messages in a read-only editor, each accepted update
 * replacing the whole text.
 */
#include "VariableDisplayTable.h"
#include "Utilities.h"

variableDisplayTable::variableDisplayTable()
{
    editor = std::make_unique<juce::TextEditor>("debug output");
    editor->setMultiLine(true, true);
    editor->setReturnKeyStartsNewLine(true);
    editor->setReadOnly(true);
    editor->setScrollbarsShown(true);
    editor->setCaretVisible(true);
    editor->setPopupMenuEnabled(true);
    editor->setFont(juce::Font(12.0f));
    addAndMakeVisible(editor.get());
}

variableDisplayTable::~variableDisplayTable() = default;

void variableDisplayTable::actionListenerCallback(const juce::String& message)
{
    if (editor == nullptr)
        return;
    const auto m = parseUntrustedJson(message);
    // Messages carrying this component's own origin are dropped whatever their type.
    if (m["origin"].toString() == "variableDisplayTable")
        return;
    // A missing field reads as an empty string, so messages without type or action end here. Type
    // "VariableDisplay", action "update" and data "a = 1" shows a = 1.
    if (m["type"].toString() != "VariableDisplay" || m["action"].toString() != "update")
        return;
    editor->setText(m["data"].toString(), true);
    editor->moveCaretToEnd();
}

void variableDisplayTable::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(128, 128, 128));
    g.drawRect(getLocalBounds(), 1);
}

void variableDisplayTable::resized()
{
    if (editor != nullptr)
        editor->setBounds(5, 5, juce::jmax(0, getWidth() - 10), juce::jmax(0, getHeight() - 10));
}

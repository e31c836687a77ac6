#include "DialogLook.h"

namespace dialoglook
{
std::unique_ptr<juce::Label> makeLabel(const juce::String& text, juce::Justification justification)
{
    auto label = std::make_unique<juce::Label>("new label", text);
    label->setFont(juce::Font(15.0f, juce::Font::plain));
    label->setJustificationType(justification);
    label->setEditable(false, false, false);
    label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    return label;
}

std::unique_ptr<juce::TextEditor> makeEditor(const juce::String& name)
{
    auto editor = std::make_unique<juce::TextEditor>(name);
    editor->setMultiLine(false);
    editor->setReturnKeyStartsNewLine(false);
    editor->setReadOnly(false);
    editor->setScrollbarsShown(true);
    editor->setCaretVisible(true);
    editor->setPopupMenuEnabled(true);
    editor->setText({});
    return editor;
}

void paintDialog(juce::Component& dialog, juce::Graphics& g)
{
    const auto& lf = dialog.getLookAndFeel();
    g.fillAll(lf.isColourSpecified(dialogBackgroundColourId) ? dialog.findColour(dialogBackgroundColourId)
                                                             : dialog.findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(juce::Colour(0xff555555));
    g.drawRoundedRectangle(1.0f, 1.0f, (float) dialog.getWidth() - 1.0f, (float) dialog.getHeight() - 1.0f, 4.0f, 0.5f);
}

int leadingInteger(const juce::String& text)
{
    return text.trimStart().getIntValue();
}

juce::Rectangle<int> confirmButtonBounds(int width, int height)
{
    const int s = juce::jmax(height - 20, 0);
    return { juce::jmax(width - 20, 0) / 2 - 25, s - juce::jmin(s, 20) + 15, 70, 20 };
}
}

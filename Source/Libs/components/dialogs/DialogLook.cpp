#include "DialogLook.h"
#include <Utilities.h>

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
    return leadingInt(text.trimStart());
}

juce::Rectangle<int> confirmButtonBounds(int width, int height)
{
    const int s = juce::jmax(height - 20, 0);
    return { juce::jmax(width - 20, 0) / 2 - 25, s - juce::jmin(s, 20) + 15, 70, 20 };
}

void endModal(juce::Component& dialog, int result)
{
    if (auto* parent = dialog.getParentComponent())
        parent->exitModalState(result);
}

// The pair of buttons centred near the bottom, "Ok" on the left.
void placeButtonPair(juce::Component& dialog, juce::Button& ok, juce::Button& cancel)
{
    const int x = juce::jmax(0, dialog.getWidth() - 20) / 2 - 60;
    const int y = 15 + juce::jmax(0, dialog.getHeight() - 60);
    ok.setBounds(x, y, 70, 20);
    cancel.setBounds(ok.getRight(), y, 70, 20);
}

void paintFramed(juce::Component& dialog, juce::Graphics& g, juce::Colour background)
{
    g.fillAll(background);
    g.setColour(dialog.findColour(juce::Label::textColourId));
    g.drawRect(dialog.getLocalBounds(), 1);
    g.drawRoundedRectangle(10.0f, 10.0f, (float) juce::jmax(0, dialog.getWidth() - 20), (float) juce::jmax(0, dialog.getHeight() - 20),
                           4.0f, 1.0f);
}

juce::Colour dialogBackground(const juce::Component& dialog)
{
    return dialog.getLookAndFeel().isColourSpecified(dialoglook::dialogBackgroundColourId)
               ? dialog.findColour(dialoglook::dialogBackgroundColourId)
               : dialog.findColour(juce::ResizableWindow::backgroundColourId);
}
}

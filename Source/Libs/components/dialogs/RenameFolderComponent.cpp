/*
 * Asks for a folder name in a small modal dialog that stays open until it has a name or is
 * cancelled. The button and the Return key share one check, and the text stays in nameEditor, to
 * be read after the dialog ends with 1.
 */
#include "RenameFolderComponent.h"

RenameFolderComponent::RenameFolderComponent(const juce::String& currentName)
{
    okButton.addListener(this);
    cancelButton.addListener(this);
    nameLabel = dialoglook::makeLabel("Folder Name:");
    nameEditor = dialoglook::makeEditor();
    nameEditor->setText(currentName, false);
    nameEditor->addListener(this);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &okButton, &cancelButton, nameLabel.get(), nameEditor.get() })
        addAndMakeVisible(c);
    // Comes last because setSize() calls resized() at once, which uses the label and the editor.
    setSize(380, 120);
}

RenameFolderComponent::~RenameFolderComponent()
{
    nameLabel = nullptr;
    nameEditor = nullptr;
}

void RenameFolderComponent::confirmIfNamed()
{
    // An empty field leaves the dialog open without a message.
    if (nameEditor->getText().isNotEmpty())
        dialoglook::endModal(*this, 1);
}

void RenameFolderComponent::buttonClicked(juce::Button* button)
{
    if (button == &okButton)
        confirmIfNamed();
    else if (button == &cancelButton)
        dialoglook::endModal(*this, 0);
}

void RenameFolderComponent::textEditorReturnKeyPressed(juce::TextEditor&)
{
    confirmIfNamed();
}

void RenameFolderComponent::grabNameFocus()
{
    // Needs the dialog to be on screen already, as JUCE gives focus only to a showing component.
    nameEditor->grabKeyboardFocus();
}

void RenameFolderComponent::resized()
{
    nameLabel->setBounds(24, 32, 144, 22);
    nameEditor->setBounds(nameLabel->getRight(), 32, 184, 22);
    dialoglook::placeButtonPair(*this, okButton, cancelButton);
}

void RenameFolderComponent::paint(juce::Graphics& g)
{
    dialoglook::paintFramed(*this, g, dialoglook::dialogBackground(*this));
}

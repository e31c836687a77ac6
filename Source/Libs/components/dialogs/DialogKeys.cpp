#include "DialogKeys.h"

DialogKeys::DialogKeys(juce::Component& d, std::function<void()> c) : dialog(d), confirm(std::move(c))
{
    dialog.addComponentListener(this);
    juce::Desktop::getInstance().addFocusChangeListener(this);
    followWindow();
}

DialogKeys::~DialogKeys()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    dialog.removeComponentListener(this);
    if (window != nullptr)
        window->removeKeyListener(this);
}

juce::TextEditor* DialogKeys::firstField() const
{
    juce::KeyboardFocusTraverser order;
    for (auto* c : order.getAllComponents(&dialog))
        if (auto* field = dynamic_cast<juce::TextEditor*>(c); field != nullptr && field->isShowing() && ! field->isReadOnly())
            return field;
    return nullptr;
}

void DialogKeys::componentParentHierarchyChanged(juce::Component&)
{
    followWindow();
}

void DialogKeys::followWindow()
{
    // The keys are heard where every key of the dialog ends up when nothing below took it: the
    // window around the dialog, before the window's own Escape.
    auto* top = dialog.getTopLevelComponent();
    if (top == &dialog)
        top = nullptr;
    if (top == window.getComponent())
        return;
    if (window != nullptr)
        window->removeKeyListener(this);
    window = top;
    if (window == nullptr)
        return;
    window->addKeyListener(this);
    releaseKeys(dialog);
}

void DialogKeys::releaseKeys(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*>(child))
            field->setEscapeAndReturnKeysConsumed(false);
        releaseKeys(*child);
    }
}

void DialogKeys::globalFocusChanged(juce::Component* focused)
{
    if (focused == nullptr || window == nullptr)
        return;
    if (focused == window.getComponent())
    {
        if (auto* field = firstField())
            field->grabKeyboardFocus();
        return;
    }
    // Fields made after the dialog opened (a combo's editor for each edit of its text, a page
    // shown later) are let go of as they take the keyboard.
    if (auto* field = dynamic_cast<juce::TextEditor*>(focused); field != nullptr && dialog.isParentOf(field))
        field->setEscapeAndReturnKeysConsumed(false);
}

bool DialogKeys::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const bool returnKey = key == juce::KeyPress(juce::KeyPress::returnKey);
    // What is typed while the window itself still has the keyboard (it took it as it opened, and
    // the first field takes it a moment later) goes to the first field.
    if (! returnKey && key != juce::KeyPress(juce::KeyPress::escapeKey) && window != nullptr
        && juce::Component::getCurrentlyFocusedComponent() == window.getComponent())
        if (auto* field = firstField())
        {
            field->grabKeyboardFocus();
            if (field->hasKeyboardFocus(false))
                return field->keyPressed(key);
        }
    if (! returnKey || ! confirm)
        return false;
    // A combo's text typed and not yet taken is what the confirmation takes.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && dialog.isParentOf(focused))
        if (auto* label = focused->findParentComponentOfClass<juce::Label>())
            label->hideEditor(false);
    const auto confirmNow = confirm;   // the confirmation may end the dialog and this with it
    confirmNow();
    return true;
}

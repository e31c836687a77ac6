#include "ClickedFieldFocus.h"
#include "Logging.h"

namespace
{
// The focus-in is queued with the click; this only bounds how long a loaded message thread may
// take to get to it.
constexpr juce::uint32 handBackMs = 2000;
}

ClickedFieldFocus::ClickedFieldFocus()
{
    juce::Desktop::getInstance().addGlobalMouseListener(this);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

ClickedFieldFocus::~ClickedFieldFocus()
{
    forget();
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
}

void ClickedFieldFocus::forget()
{
    if (auto* field = clicked.getComponent())
        field->removeListener(this);
    clicked = nullptr;
}

void ClickedFieldFocus::mouseDown(const juce::MouseEvent& e)
{
    forget();
    if (! e.mods.isLeftButtonDown() || e.eventComponent == nullptr)
        return;
    auto* field = dynamic_cast<juce::TextEditor*>(e.eventComponent);
    if (field == nullptr)
        field = e.eventComponent->findParentComponentOfClass<juce::TextEditor>();
    // The component's own handling of the press comes first: a field that takes the keyboard
    // on a click has it by now.
    if (field == nullptr || ! field->hasKeyboardFocus(true))
        return;
    clicked = field;
    clickedAt = juce::Time::getMillisecondCounter();
    field->addListener(this);
}

void ClickedFieldFocus::textEditorFocusLost(juce::TextEditor& editor)
{
    if (&editor != clicked.getComponent())
        return;
    // Told: the keyboard went elsewhere on purpose. The window itself taking it, when nothing
    // had it before the window lost it, is the hand-back as well.
    if (juce::Component::getCurrentlyFocusedComponent() != editor.getTopLevelComponent())
        forget();
}

void ClickedFieldFocus::globalFocusChanged(juce::Component* focusedComponent)
{
    auto* field = clicked.getComponent();
    if (field == nullptr)
        return;
    if (juce::Time::getMillisecondCounter() - clickedAt > handBackMs || focusedComponent == nullptr)
    {
        forget();
        return;
    }
    // The report of the click itself: the hand-back may still follow.
    if (focusedComponent == field || field->isParentOf(focusedComponent))
        return;
    forget();
    if (focusedComponent->getTopLevelComponent() == field->getTopLevelComponent() && field->isShowing())
    {
        const auto name = field->getName();
        logPrintf("ClickedFieldFocus: the keyboard goes back to the clicked field%s%s", name.isEmpty() ? "" : " ", name.toRawUTF8());
        field->grabKeyboardFocus();
    }
}

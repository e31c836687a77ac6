#include "ConsoleMenuBar.h"

ConsoleMenuBar::ConsoleMenuBar(juce::MenuBarModel* model) : juce::MenuBarComponent(model) {}

int ConsoleMenuBar::titleAt(juce::Point<int> position) const
{
    if (! getLocalBounds().contains(position))
        return -1;
    // The titles are the bar's children, in menu order.
    for (int i = 0; i < getNumChildComponents(); ++i)
        if (getChildComponent(i)->getBounds().contains(position))
            return i;
    return -1;
}

void ConsoleMenuBar::mouseDown(const juce::MouseEvent& e)
{
    // While a menu is open the bar hears every press as one of the desktop's mouse listeners,
    // the press that opened the menu too, once the bar itself has handled it.
    if (e.eventTime == lastPress)
        return;
    lastPress = e.eventTime;
    const int title = titleAt(e.getEventRelativeTo(this).getPosition());
    if (! menuOpen())
    {
        juce::MenuBarComponent::mouseDown(e);
        openedByPress = title;
        return;
    }
    // A menu is open and has set itself to close at this press.
    if (title < 0)
        return;
    if (title == openedByPress)
    {
        openedByPress = -1;
        return;
    }
    // Closes whatever is open and forgets it, so that the title's menu opens anew.
    openedByPress = title;
    showMenu(-1);
    showMenu(title);
}

void ConsoleMenuBar::pointerOver(const juce::MouseEvent& e)
{
    // Passing over another title opens its menu in place of the open one: a press opened that
    // one no longer.
    if (menuOpen())
        if (const int title = titleAt(e.getEventRelativeTo(this).getPosition()); title >= 0 && title != openedByPress)
            openedByPress = -1;
}

void ConsoleMenuBar::mouseMove(const juce::MouseEvent& e)
{
    pointerOver(e);
    juce::MenuBarComponent::mouseMove(e);
}

void ConsoleMenuBar::mouseDrag(const juce::MouseEvent& e)
{
    pointerOver(e);
    juce::MenuBarComponent::mouseDrag(e);
}

bool ConsoleMenuBar::keyPressed(const juce::KeyPress& key)
{
    const bool used = juce::MenuBarComponent::keyPressed(key);
    if (used)
        openedByPress = -1;
    return used;
}

void ConsoleMenuBar::handleCommandMessage(int commandId)
{
    // A menu that closed reports here; once none shows, no press opened the one showing.
    juce::MenuBarComponent::handleCommandMessage(commandId);
    if (! menuOpen())
        openedByPress = -1;
}

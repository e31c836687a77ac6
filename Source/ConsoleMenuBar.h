#pragma once
// The main window's menu bar: the framework's, with one change to what a press on a title does
// while a menu is open. The open menu takes any press on the bar as a press on the title that
// opened it and closes, so a click on View with File open (or with View just opened by the
// pointer passing over it on its way there) left View's title lit and no menu. Here a press on a
// title leaves that title's menu open, unless that menu was opened by a press on the same title
// (the second press closes it, as before).
#include "JuceIncludes.h"

class ConsoleMenuBar final : public juce::MenuBarComponent
{
public:
    explicit ConsoleMenuBar(juce::MenuBarModel* model);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void handleCommandMessage(int commandId) override;

    // The title under a point of the bar, or -1.
    int titleAt(juce::Point<int> position) const;

private:
    // A menu shows while the bar is blocked: menus are modal.
    bool menuOpen() const { return isCurrentlyBlockedByAnotherModalComponent(); }
    void pointerOver(const juce::MouseEvent& e);

    // The title whose menu a press opened and that shows still, or -1.
    int openedByPress = -1;
    juce::Time lastPress;

    JUCE_DECLARE_NON_COPYABLE(ConsoleMenuBar)
};

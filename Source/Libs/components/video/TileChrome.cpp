/*
 * Draws the overlay of a video tile and sets up its drag limits, menu and edit dialog. The
 * functions keep no state between calls: the caller passes in the tile, its flags and the
 * callbacks. Drawing uses the tile's own coordinates, with the origin at its top left corner.
 */
#include "TileChrome.h"

namespace tilechrome
{
void drawName(juce::Graphics& g, const juce::String& name, juce::Rectangle<int> area)
{
    // Only the size of the area is used, not its position. The jmax calls keep the box from going
    // negative on tiles under 8 pixels.
    const juce::Rectangle<int> box(4, 4, juce::jmax(area.getWidth() - 8, 0), juce::jmax(area.getHeight() - 8, 0));
    g.setColour(juce::Colours::black);
    // The four shifted black copies must come first, or they would cover the grey text.
    for (auto offset : { juce::Point<int>(-1, 0), juce::Point<int>(1, 0), juce::Point<int>(0, -1), juce::Point<int>(0, 1) })
        g.drawText(name, box + offset, juce::Justification::topRight, true);
    g.setColour(juce::Colour(211, 211, 211));
    g.drawText(name, box, juce::Justification::topRight, true);
}

void drawFrame(juce::Graphics& g, juce::Rectangle<int> area, bool selected, juce::Colour selectedColour)
{
    // On a 640 pixel wide tile the selected frame spans x 1 to 639, the unselected one 1 to 640.
    const float t = selected ? 2.0f : 1.0f;
    g.setColour(selected ? selectedColour : juce::Colours::black);
    g.drawRect(juce::Rectangle<float>(1.0f, 1.0f, (float) area.getWidth() - t, (float) area.getHeight() - t), selected ? 2.0f : 0.5f);
}

void constrain(juce::Component& tile, juce::ComponentBoundsConstrainer& constrainer, juce::Component& corner)
{
    int w = tile.getWidth(), h = tile.getHeight();
    if (auto* p = tile.getParentComponent())
    {
        if (tile.getRight() > p->getWidth())
            w = p->getWidth() - tile.getX();
        if (tile.getBottom() > p->getHeight())
            h = p->getHeight() - tile.getY();
    }
    constrainer.setMinimumSize(20, 20);
    // Amounts larger than the tile forbid any overhang. For a tile already sticking out, w and h
    // are the visible part, so a 200 wide tile at x 300 in a 400 wide parent gets 102.
    constrainer.setMinimumOnscreenAmounts(h + 2, w + 2, h + 2, w + 2);
    corner.setBounds(tile.getWidth() - 12, tile.getHeight() - 12, 10, 10);
}

juce::PopupMenu buildMenu(const juce::String& windowName, bool locked, bool fullscreen, const std::function<void(juce::PopupMenu&)>& viewItems)
{
    juce::PopupMenu menu;
    menu.addItem(4, "Name: " + windowName, false);
    menu.addItem(5, "Properties");
    menu.addSeparator();
    // A locked tile can be neither switched to or from fullscreen here nor deleted.
    menu.addItem(1, "Fullscreen", ! locked, fullscreen);
    menu.addSeparator();
    if (! fullscreen)
    {
        menu.addItem(3, "Locked", true, locked);
        menu.addSeparator();
    }
    if (viewItems)
        viewItems(menu);
    menu.addSeparator();
    menu.addItem(2, "Delete", ! locked);
    return menu;
}

void showEditDialog(juce::Component* content, juce::Component& tile, bool alwaysOnTop, std::function<void(int)> onClose)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content);
    options.dialogTitle = "Plugin Edit";
    options.dialogBackgroundColour = tile.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    window->setAlwaysOnTop(alwaysOnTop);
    juce::Component::SafePointer<juce::Component> alive(&tile);
    // Attached after launchAsync, because the manager looks the window up among the components
    // already modal. The tile may be deleted while the dialog is open, hence the safe pointer.
    juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([alive, onClose](int result) {
                                                                   if (alive != nullptr && onClose)
                                                                       onClose(result);
                                                               }));
}
}

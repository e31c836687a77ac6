#pragma once
// What the decoder and monitor tiles draw and do alike around their content: the name in the
// top right corner, the frame, the size limits that keep a tile inside its parent, the tile
// menu and the "Plugin Edit" dialog.
#include "JuceIncludes.h"
#include <functional>

namespace tilechrome
{
// The name, shadowed black one pixel around, light grey in place.
void drawName(juce::Graphics& g, const juce::String& name, juce::Rectangle<int> tileArea);
// A rectangle from (1, 1): 2 thick when selected, 0.5 otherwise.
void drawFrame(juce::Graphics& g, juce::Rectangle<int> tileArea, bool selected, juce::Colour selectedColour);
// Minimum 20 by 20 and the whole tile kept inside its parent while dragged; corner placed.
void constrain(juce::Component& tile, juce::ComponentBoundsConstrainer& constrainer, juce::Component& corner);
// The tile menu: name (4, disabled), Properties (5), Fullscreen (1), Locked (3, not in full
// screen), the view's items, Delete (2).
juce::PopupMenu buildMenu(const juce::String& windowName, bool locked, bool fullscreen, const std::function<void(juce::PopupMenu&)>& viewItems);
// Shows the dialog titled "Plugin Edit" with the content (owned by the dialog); onClose gets its
// result while the tile still exists.
void showEditDialog(juce::Component* content, juce::Component& tile, bool alwaysOnTop, std::function<void(int)> onClose);
}

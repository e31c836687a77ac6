#pragma once
// Where a context menu opens: at the pointer, below it and to its right wherever it fits. The
// framework places a menu that is given only a point towards the middle of the screen, so a menu
// opened on the right half of the screen (the tools panel's event list, a map there) hung to the
// left of the pointer.
#include "JuceIncludes.h"

inline juce::PopupMenu::Options menuAtPointer()
{
    const auto at = juce::Desktop::getMousePosition();
    return juce::PopupMenu::Options().withTargetScreenArea({ at.x, at.y, 1, 1 });
}

#pragma once
// Colours and dialogs of the site tree's rows and panel.
#include "JuceIncludes.h"

#include <functional>
#include <memory>

namespace sitetree
{
// The scheme colour of the id as the component (or a parent, or the look and feel) has it;
// the tree's own default where the scheme sets none, so rows never draw in an unset colour.
juce::Colour colourOf(const juce::Component* component, int colourId);

// Opens a dialog window with the content (owned by the window), launched asynchronously:
// escape closes it, native title bar, not resizable. onClose gets the result and the content
// while it still exists (before the window deletes it); it is not called when the component
// the dialog was opened from is gone by then.
void launchDialog(const juce::String& title, std::unique_ptr<juce::Component> content, juce::Component& openedFrom,
                  std::function<void(int result, juce::Component& content)> onClose);
} // namespace sitetree

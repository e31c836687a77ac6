#pragma once
// The console's tooltip window: a tip goes with its component or with the pointer.
//
// The framework takes the component under the pointer from its own pointer events. A leave that
// comes under a pointer grab (a window manager moving a window, another program's open menu)
// reaches it only as the grab's, which it passes over: the tip stayed on screen, and came back,
// with the pointer long gone. Here a component gives its tip only while the pointer, asked of
// the display, is over it and the component is shown.
//
// A button hidden for another in the same place (Play for Pause when the tiles report a new
// state) or a panel made anew under a pointer at rest handed the tip straight to the newcomer,
// so the tip seemed to stay. The newcomer has not been pointed at: its tip waits until the
// pointer moves.
#include "JuceIncludes.h"

class PointerTooltipWindow final : public juce::TooltipWindow
{
public:
    PointerTooltipWindow() = default;

    juce::String getTipFor (juce::Component& component) override;

    // Whether the pointer at that place of the screen is over the shown component or one of its
    // own.
    static bool pointerIsOver (juce::Component& component, juce::Point<int> screenPosition);

private:
    // The component the framework last asked about with the pointer over it, and where the
    // pointer was then (message thread).
    juce::Component::SafePointer<juce::Component> askedFor;
    bool askedBefore = false;
    juce::Point<int> pointedAt;
};

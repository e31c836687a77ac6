#pragma once
// A picture button for functions that run while it is held (pan and tilt, zoom, focus, iris,
// washer). It reports a click when the mouse button goes down on it, stays down while the
// pointer wanders off, and reports its release once it leaves the down state for any reason:
// the mouse button coming up anywhere, the button being hidden or disabled, a modal window
// taking the mouse, or its owner ending the press before it goes away. A press is therefore
// always followed by exactly one release, which is what keeps a camera from moving on.
#include "JuceIncludes.h"
#include <functional>

class HoldButton : public juce::DrawableButton
{
public:
    HoldButton (const juce::String& name, ButtonStyle style) : juce::DrawableButton (name, style)
    {
        setTriggeredOnMouseDown (true);
        // A key press has no release to pair with.
        setWantsKeyboardFocus (false);
    }

    // Called once for each reported press, when it ends; the button is no longer down then.
    std::function<void()> onRelease;

    bool isHeld() const noexcept { return held; }

    // Ends a press that is still held and reports its release.
    void releaseIfHeld()
    {
        if (! held)
            return;
        held = false;
        if (onRelease != nullptr)
            onRelease();
    }

protected:
    // The press: the framework calls this before the listeners hear of the click.
    void clicked() override { held = true; }

    void buttonStateChanged() override
    {
        juce::DrawableButton::buttonStateChanged();
        if (held && ! isDown())
            releaseIfHeld();
    }

private:
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldButton)
};

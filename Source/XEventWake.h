#pragma once
// Gets the framework to handle the X events it has already read. It reads its X connection only
// when the socket has bytes, so events that Xlib read in along with the reply to one of its own
// requests wait in Xlib's queue until something else arrives. Under a window manager a window
// made anew (Kiosk Mode on or off changes the title bar) learns its size and gets its first
// paint that way: it stayed black, its picture missing, until the pointer moved over it. A
// timer on the message thread looks at the queue and, when events wait there, sends the first
// window of the console a message that nothing acts on, so the framework reads and handles them.
#include "JuceIncludes.h"

class XEventWake final : private juce::Timer
{
public:
    XEventWake();
    ~XEventWake() override;

private:
    void timerCallback() override;

    unsigned long wakeAtom = 0;

    JUCE_DECLARE_NON_COPYABLE(XEventWake)
};

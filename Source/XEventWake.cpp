// The framework's X11 declarations (its display and its table of Xlib functions) come with its
// own header when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XEventWake.h"

namespace
{
constexpr int checkIntervalMs = 200;
}

XEventWake::XEventWake()
{
    startTimer(checkIntervalMs);
}

XEventWake::~XEventWake()
{
    stopTimer();
}

void XEventWake::timerCallback()
{
#if JUCE_LINUX
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    juce::ComponentPeer* peer = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && peer == nullptr; ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent(i))
            peer = c->getPeer();
    if (peer == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Only what is already queued: this neither reads the socket nor waits.
    if (x->xEventsQueued(display, QueuedAlready) == 0)
        return;
    if (wakeAtom == 0)
        wakeAtom = (unsigned long) x->xInternAtom(display, "BT_EVENT_WAKE", False);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) peer->getNativeHandle();
    event.xclient.message_type = (Atom) wakeAtom;
    event.xclient.format = 32;
    x->xSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    x->xFlush(display);
#endif
}

#pragma once
// A mouse for tests that click and drag on windows of the framework. The framework reads the
// live pointer while it handles a gesture (whether the pointer is over a button when a focus
// change makes the button look at its state again, for one): events handed to a window's peer
// with the real pointer elsewhere lose a press whenever such a read falls between the press and
// the release. This mouse moves the X server's own pointer instead. Needs the server's test
// extension and an X server of the test program's own, since it moves the one pointer there is.
#include "JuceTestSupport.h"
#include "XInputEvents.h"
#include <gtest/gtest.h>

namespace testsupport
{
// Presses, drags and releases of the X server's own pointer, so that the windows get the
// events, the pointer position and the keyboard focus changes a real mouse gives. Each step
// waits until the framework has seen its event.
class RealMouse : private juce::MouseListener
{
public:
    RealMouse() = default;
    ~RealMouse() override
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            finish();
        jassert (! listening);
    }
    // Lets go of a held button, leaves the pointer in the screen's far corner (away from the
    // windows of whatever runs next) and stops listening; before the framework shuts down (a
    // mouse that outlives the framework is finished by hand).
    void finish()
    {
        if (! listening)
            return;
        if (held != 0)
            release (held);
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
        xinput::moveTo (screen.getRight() - 1, screen.getBottom() - 1);
        xinput::sync();
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        listening = false;
    }

    void down (juce::Component& c, juce::Point<int> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        reach (c, c.localPointToGlobal (local));
        press (button.isRightButtonDown() ? 3 : 1);
    }
    void move (juce::Component& c, juce::Point<int> local) { moveTo (c.localPointToGlobal (local)); }
    void up (juce::Component& c, juce::Point<int> local)
    {
        moveTo (c.localPointToGlobal (local));
        release (held != 0 ? held : 1);
    }
    void click (juce::Component& c, juce::Point<int> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        down (c, local, button);
        up (c, local);
    }
    void click (juce::Component& c) { click (c, c.getLocalBounds().getCentre()); }
    // Press, move in steps, release; the points are where they were on the screen at the press,
    // however the component moves meanwhile.
    void drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to, int steps = 8,
               juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto a = c.localPointToGlobal (from), b = c.localPointToGlobal (to);
        const int number = button.isRightButtonDown() ? 3 : 1;
        reach (c, a);
        press (number);
        for (int i = 1; i <= steps; ++i)
            moveTo (a + (b - a) * i / steps);
        release (number);
    }

    // Runs the message loop until the framework has seen what the server sent it, waking its
    // connection each round (see xinput::wake).
    static bool seen (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* peer = juce::Desktop::getInstance().getComponent (i)->getPeer())
                {
                    xinput::wake ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
                    break;
                }
            pump (5);
        }
        return true;
    }

private:
    // The framework's desktop exists only once the test has started the framework.
    void listen()
    {
        if (! listening)
            juce::Desktop::getInstance().addGlobalMouseListener (this);
        listening = true;
    }
    // Moves there until the framework reports the pointer over the component (or over what
    // takes its clicks: a parent, or a child): a window that has just been shown may not take
    // events from the server yet.
    void reach (juce::Component& c, juce::Point<int> screen)
    {
        const auto over = [&] {
            return lastMoveOver != nullptr && (lastMoveOver == &c || c.isParentOf (lastMoveOver) || lastMoveOver->isParentOf (&c));
        };
        moveTo (screen);
        for (int attempt = 0; attempt < 40 && ! over(); ++attempt)
        {
            moveTo (screen + juce::Point<int> (1, 0));
            moveTo (screen);
        }
        EXPECT_TRUE (over()) << "the pointer never came over " << c.getName();
    }
    void moveTo (juce::Point<int> screen)
    {
        listen();
        if (screen == position)
            return;
        const int before = moves;
        xinput::moveTo (screen.x, screen.y);
        xinput::sync();
        // Off every window and without a held button nothing reports the move.
        seen ([&] { return moves > before; }, held != 0 ? 10000 : 500);
        position = screen;
    }
    void press (int number)
    {
        const int before = downs;
        xinput::button (number, true);
        xinput::sync();
        EXPECT_TRUE (seen ([&] { return downs > before; }, 10000)) << "the press reached no window";
        held = number;
        pressed = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    }
    void release (int number)
    {
        const int before = ups;
        xinput::button (number, false);
        xinput::sync();
        held = 0;
        // A pressed component that has gone hears no release, nor does one whose press a modal
        // component blocked and blocks still (an open menu's bar: the framework tells no one).
        if (pressed != nullptr && ! (pressBlocked && pressed->isCurrentlyBlockedByAnotherModalComponent()))
            seen ([&] { return ups > before; }, 10000);
        pressed = nullptr;
        pump (5);
    }

    void mouseMove (const juce::MouseEvent& e) override { moved (e); }
    void mouseDrag (const juce::MouseEvent& e) override { moved (e); }
    void mouseEnter (const juce::MouseEvent& e) override { moved (e); }
    void mouseExit (const juce::MouseEvent& e) override { moved (e); }
    void mouseDown (const juce::MouseEvent& e) override
    {
        ++downs;
        // The framework hands a blocked press to the desktop's listeners alone, and only while
        // the modal component still blocks it.
        pressBlocked = e.eventComponent != nullptr && e.eventComponent->isCurrentlyBlockedByAnotherModalComponent();
    }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void moved (const juce::MouseEvent& e)
    {
        ++moves;
        lastMoveOver = e.eventComponent;
    }

    juce::Point<int> position { -1, -1 };
    juce::Component::SafePointer<juce::Component> pressed, lastMoveOver;
    int moves = 0, downs = 0, ups = 0, held = 0;
    bool listening = false, pressBlocked = false;
};

}

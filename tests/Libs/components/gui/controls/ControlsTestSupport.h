#pragma once
// The console around the control plug-ins for tests: one layout (a viewport with its real tile
// owner) in a window on the X display, the main content component's real message router
// between the layout and the program-wide bus, synthetic mouse events through the window's peer,
// and the log.
#include "../LayoutWindowTestSupport.h"
#include "ControlPlugins.h"
#include "XInputEvents.h"

namespace controlstest
{
using layoutwindowtest::json;
using layoutwindowtest::parse;
using testsupport::dialogTitled;
using testsupport::LogLines;
using testsupport::pump;
using testsupport::pumpUntil;

// Presses, drags and releases of the X server's own pointer (its test extension), so that the
// windows get the events, the pointer position and the keyboard focus changes a real mouse
// gives. Each step waits until the framework has seen its event.
class Mouse : private juce::MouseListener
{
public:
    Mouse() = default;
    ~Mouse() override { jassert (! listening); }
    // Lets go of a held button, leaves the pointer in the screen's far corner (away from the
    // windows of whatever runs next) and stops listening; before the framework shuts down.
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
    void drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to, int steps = 8)
    {
        const auto a = c.localPointToGlobal (from), b = c.localPointToGlobal (to);
        reach (c, a);
        press (1);
        for (int i = 1; i <= steps; ++i)
            moveTo (a + (b - a) * i / steps);
        release (1);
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
        pumpUntil ([&] { return moves > before; }, held != 0 ? 10000 : 500);
        position = screen;
    }
    void press (int number)
    {
        const int before = downs;
        xinput::button (number, true);
        xinput::sync();
        EXPECT_TRUE (pumpUntil ([&] { return downs > before; }, 10000)) << "the press reached no window";
        held = number;
        pressed = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    }
    void release (int number)
    {
        const int before = ups;
        xinput::button (number, false);
        xinput::sync();
        held = 0;
        // A pressed component that has gone hears no release.
        if (pressed != nullptr)
            pumpUntil ([&] { return ups > before; }, 10000);
        pressed = nullptr;
        pump (5);
    }

    void mouseMove (const juce::MouseEvent& e) override { moved (e); }
    void mouseDrag (const juce::MouseEvent& e) override { moved (e); }
    void mouseEnter (const juce::MouseEvent& e) override { moved (e); }
    void mouseExit (const juce::MouseEvent& e) override { moved (e); }
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void moved (const juce::MouseEvent& e)
    {
        ++moves;
        lastMoveOver = e.eventComponent;
    }

    juce::Point<int> position { -1, -1 };
    juce::Component::SafePointer<juce::Component> pressed, lastMoveOver;
    int moves = 0, downs = 0, ups = 0, held = 0;
    bool listening = false;
};

// HOME, the window atoms and the framework for one test.
struct Environment : layoutwindowtest::Environment
{
    Environment() : layoutwindowtest::Environment ("controls") {}
};

// One layout in a window, with what the controls' tests ask of what climbed from it.
class Console : public layoutwindowtest::Console
{
public:
    explicit Console (int width = 800, int height = 600) : layoutwindowtest::Console ("Controls test", { 40, 40 }, width, height) {}

    juce::Array<juce::var> sentBy (const juce::String& origin, const juce::String& type = "ControlModeChange")
    {
        juce::Array<juce::var> found;
        for (const auto& m : up)
            if (m["origin"].toString() == origin && m["type"].toString() == type)
                found.add (m);
        return found;
    }
    // The "param" texts of the control messages of an origin.
    juce::StringArray paramsOf (const juce::String& origin)
    {
        juce::StringArray texts;
        for (const auto& m : sentBy (origin))
            texts.add (json (m["param"]));
        return texts;
    }
    bool waitForParams (const juce::String& origin, int count, int timeoutMs = 5000)
    {
        return pumpUntil ([&] { return sentBy (origin).size() >= count; }, timeoutMs);
    }

    routing::AudioService* audio() override { return audioService; }
    routing::AudioService* audioService = nullptr;
};
}

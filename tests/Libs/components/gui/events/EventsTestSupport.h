#pragma once
// The console around the event and playlist plug-ins for tests: one layout (a viewport with its
// real tile owner) in a window on the X display, the main content component's real message
// router between the layout and the program-wide bus, the X server's own pointer, and the log.
#include "../LayoutWindowTestSupport.h"
#include "EventPlugins.h"
#include "PlaylistPlugins.h"
#include "RealMouse.h"

namespace eventstest
{
using layoutwindowtest::json;
using layoutwindowtest::parse;
using testsupport::dialogTitled;
using testsupport::LogLines;
using testsupport::pump;
using testsupport::pumpUntil;
using Mouse = testsupport::RealMouse;

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty (k, v);
    return juce::var (o);
}

// Dismisses every modal dialog that is open (they delete themselves).
inline void closeDialogs()
{
    auto anyOpen = [] {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                return true;
        return false;
    };
    // One at a time from the top: each is deleted once its modal state has ended.
    for (int round = 0; round < 20 && anyOpen(); ++round)
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            {
                w->exitModalState (0);
                break;
            }
        pump (50);
    }
}

// HOME, the window atoms and the framework for one test.
struct Environment : layoutwindowtest::Environment
{
    Environment() : layoutwindowtest::Environment ("events") {}
};

// A component in a window of its own on the display.
class Shown
{
public:
    explicit Shown (juce::Component& c, const char* title = "Events test")
    {
        window = std::make_unique<juce::DocumentWindow> (title, juce::Colours::darkgrey, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (&c, true);
        // Away from the corner where other suites' windows take real pointer input.
        window->setTopLeftPosition (1200, 520);
        window->setVisible (true);
        pumpUntil ([&] { return c.isShowing(); });
    }
    ~Shown()
    {
        window->setVisible (false);
        window->clearContentComponent();
    }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

// Collects what a content hands its host.
struct Sent : GuiComponents::Listener
{
    void guiComponentMessage (const juce::var& m) override { messages.add (m.clone()); }
    juce::Array<juce::var> ofType (const juce::String& type) const
    {
        juce::Array<juce::var> found;
        for (const auto& m : messages)
            if (m["type"].toString() == type)
                found.add (m);
        return found;
    }
    juce::Array<juce::var> messages;
};

// One layout in a window, with the messages of a type that climbed from it.
class Console : public layoutwindowtest::Console
{
public:
    explicit Console (int width = 900, int height = 640) : layoutwindowtest::Console ("Events test", { 1000, 420 }, width, height) {}

    juce::Array<juce::var> sent (const juce::String& type, const juce::String& origin = {})
    {
        juce::Array<juce::var> found;
        for (const auto& m : up)
            if (m["type"].toString() == type && (origin.isEmpty() || m["origin"].toString() == origin))
                found.add (m);
        return found;
    }
};
}

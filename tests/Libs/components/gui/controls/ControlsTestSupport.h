#pragma once
// The console around the control plug-ins for tests: one layout (a viewport with its real tile
// owner) in a window on the X display, the main content component's real message router
// between the layout and the program-wide bus, the X server's own pointer, and the log.
#include "../LayoutWindowTestSupport.h"
#include "ControlPlugins.h"
#include "RealMouse.h"

namespace controlstest
{
using layoutwindowtest::json;
using layoutwindowtest::parse;
using testsupport::dialogTitled;
using testsupport::LogLines;
using testsupport::pump;
using testsupport::pumpUntil;
using Mouse = testsupport::RealMouse;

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

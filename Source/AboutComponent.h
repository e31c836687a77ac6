#pragma once
// The About box: logo, version and build, the OpenGL version the renderer reported.
// Colours come from the scheme.
#include "JuceIncludes.h"

class AboutComponent : public juce::Component
{
public:
    AboutComponent();
    void paint(juce::Graphics& g) override;

    static constexpr const char* version = "2.0.0";
    static constexpr int buildNumber = 67;
    static juce::String versionLine();      // "Version: 2.0.0 - build 067"
    static juce::String buildTimeLine();    // "15:10:25 Jul 11 2024", of this program's build
    const juce::String& getRendererText() const { return rendererText; }

private:
    juce::Image logo;
    juce::String rendererText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutComponent)
};

// A scheme colour, or the fallback while no scheme has set it.
juce::Colour schemeColour(const juce::Component& c, int colourId, juce::Colour fallback);

#pragma once
// The palette tile of one gauge kind: a square picture of the kind with its caption as the
// tooltip, and the start of a drag whose description {"type": "GaugePlugin", "origin":
// "GaugePluginComponent", "mode": the kind} makes a gauge frame of that kind where it is
// dropped (on a layout or a video tile). It knows nothing of gauges beyond the mode number.
#include "JuceIncludes.h"

class GaugePluginComponent : public juce::Component, public juce::TooltipClient
{
public:
    static constexpr int backgroundColourId = 0x1000190;
    static constexpr int textColourId = 0x1000191;
    static constexpr int pictureSize = 32;
    // Movement in pixels before a press becomes a drag.
    static constexpr int dragThreshold = 5;

    GaugePluginComponent(int mode, const juce::String& caption);
    ~GaugePluginComponent() override;

    juce::String getTooltip() override { return caption; }
    juce::var getDragDescription() const;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override {}

    int getMode() const { return mode; }
    bool hasStartedDrag() const { return dragging; }
    // The text a kind without a picture shows instead ("ACT", "TFT", "VB", ...); empty for a
    // kind drawn as its picture.
    static juce::String textFor(int mode);
    // The 32 x 32 picture of a kind (the shared default one for kinds without their own),
    // drawn once and kept in the framework's image cache.
    static juce::Image pictureFor(int mode);
    static bool hasOwnPicture(int mode);

    // The palettes' maker of gauge tiles.
    static std::unique_ptr<juce::Component> makeTile(int mode, const juce::String& caption);

private:
    juce::DrawableImage picture;
    const int mode;
    const juce::String caption;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GaugePluginComponent)
};

// Lets the palette window and the tools panel make GaugePluginComponent tiles.
void registerGaugePaletteTiles();

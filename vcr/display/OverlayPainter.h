#pragma once
// Paints overlay primitives with the framework's graphics context.
#include "OverlayScene.h"

#include <juce_graphics/juce_graphics.h>

namespace vcrdisplay
{
class OverlayPainter
{
public:
    OverlayPainter();

    // Metrics of the painter's font, for the scene's text placement.
    TextMetrics metrics() const;
    void paint(juce::Graphics& g, const std::vector<Primitive>& primitives) const;

    // Outlined text: black one pixel left, right, above and below, then the colour on top.
    // Drawn only when maxWidth is 0 or the text is narrower than maxWidth.
    void drawOutlinedText(juce::Graphics& g, const juce::String& text, int x, int y, int maxWidth, uint32_t colour) const;

private:
    juce::Font font;
};

inline juce::Colour colourOf(uint32_t rgb)
{
    return juce::Colour(static_cast<juce::uint8>(rgb >> 16), static_cast<juce::uint8>(rgb >> 8), static_cast<juce::uint8>(rgb));
}
}

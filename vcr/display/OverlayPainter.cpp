/*
 * Turns the scene's list of primitives into drawing calls on a juce::Graphics. paint walks the
 * list once, so a later primitive covers an earlier one. The one font is fixed at construction and
 * serves both measuring and drawing, so positions worked out from metrics fit the text as painted.
 * A text's y is the top of its line; the font's ascent is added to get the baseline.
 */
#include "OverlayPainter.h"

#include <cmath>

namespace vcrdisplay
{
namespace
{
constexpr float fontHeight = 14.0f;
}

OverlayPainter::OverlayPainter() : font(fontHeight) {}

TextMetrics OverlayPainter::metrics() const
{
    TextMetrics m;
    // The lambda holds its own copy of the font, so the returned metrics stay usable after the
    // painter is gone.
    const juce::Font f = font;
    m.width = [f](const juce::String& t) { return f.getStringWidth(t); };
    m.height = static_cast<int>(std::ceil(font.getHeight()));
    return m;
}

void OverlayPainter::drawOutlinedText(juce::Graphics& g, const juce::String& text, int x, int y, int maxWidth,
                                      uint32_t colour) const
{
    if (text.isEmpty())
        return;
    // A text that does not fit is left out whole, not cut: with maxWidth 100, a width of 99 is
    // drawn and 100 is not.
    if (maxWidth != 0 && font.getStringWidth(text) >= maxWidth)
        return;
    const int baseline = y + static_cast<int>(std::ceil(font.getAscent()));
    // Laid out once, drawn five times.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, static_cast<float>(x), static_cast<float>(baseline));
    g.setColour(juce::Colours::black);
    glyphs.draw(g, juce::AffineTransform::translation(-1.0f, 0.0f));
    glyphs.draw(g, juce::AffineTransform::translation(1.0f, 0.0f));
    glyphs.draw(g, juce::AffineTransform::translation(0.0f, -1.0f));
    glyphs.draw(g, juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(colourOf(colour == 0 ? white : colour));
    glyphs.draw(g);
}

void OverlayPainter::paint(juce::Graphics& g, const std::vector<Primitive>& primitives) const
{
    for (const auto& p : primitives)
    {
        switch (p.kind)
        {
            case Primitive::Kind::outlinedText:
                drawOutlinedText(g, p.text, p.x, p.y, p.maxWidth, p.colour);
                break;
            case Primitive::Kind::plainText:
                g.setFont(font);
                g.setColour(colourOf(p.colour));
                g.drawSingleLineText(p.text, p.x, p.y + static_cast<int>(std::ceil(font.getAscent())));
                break;
            case Primitive::Kind::rect:
            {
                juce::Path path;
                const auto& r = p.rect;
                path.startNewSubPath(static_cast<float>(r.left), static_cast<float>(r.top));
                path.lineTo(static_cast<float>(r.right), static_cast<float>(r.top));
                path.lineTo(static_cast<float>(r.right), static_cast<float>(r.bottom));
                path.lineTo(static_cast<float>(r.left), static_cast<float>(r.bottom));
                path.closeSubPath();
                g.setColour(colourOf(p.colour));
                g.strokePath(path, juce::PathStrokeType(static_cast<float>(p.lineWidth)));
                break;
            }
            case Primitive::Kind::polyline:
            {
                // The early exit also keeps points[0] from being read on an empty list.
                if (p.points.size() < 2)
                    break;
                juce::Path path;
                path.preallocateSpace(static_cast<int>(p.points.size()) * 3 + 3);
                path.startNewSubPath(static_cast<float>(p.points[0].first), static_cast<float>(p.points[0].second));
                for (size_t i = 1; i < p.points.size(); ++i)
                    path.lineTo(static_cast<float>(p.points[i].first), static_cast<float>(p.points[i].second));
                g.setColour(colourOf(p.colour));
                g.strokePath(path, juce::PathStrokeType(static_cast<float>(p.lineWidth)));
                break;
            }
            case Primitive::Kind::line:
            {
                // Line ends arrive as untruncated doubles, unlike the integers of the other
                // primitives, so they are cut to whole pixels here; a NaN or an infinity becomes
                // 0.
                const auto t = [](double v) { return static_cast<float>(std::isfinite(v) ? std::trunc(std::clamp(v, -1.0e6, 1.0e6)) : 0.0); };
                g.setColour(colourOf(p.colour));
                g.drawLine(t(p.x1), t(p.y1), t(p.x2), t(p.y2), static_cast<float>(p.lineWidth));
                break;
            }
        }
    }
}
}

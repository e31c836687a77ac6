#include "ControlPictures.h"

namespace controlpictures
{
namespace
{
using juce::Path;
using juce::PathStrokeType;

Path triangle (float x1, float y1, float x2, float y2, float x3, float y3)
{
    Path p;
    p.addTriangle (x1, y1, x2, y2, x3, y3);
    return p;
}

void drawArrow (juce::Graphics& g, int eighths)
{
    // A north arrow turned clockwise about the centre.
    Path p;
    p.addTriangle (16.0f, 4.0f, 26.0f, 15.0f, 6.0f, 15.0f);
    p.addRectangle (12.5f, 14.0f, 7.0f, 13.0f);
    g.fillPath (p, juce::AffineTransform::rotation ((float) eighths * juce::MathConstants<float>::pi / 4.0f, 16.0f, 16.0f));
}

void drawMagnifier (juce::Graphics& g, bool plus)
{
    g.drawEllipse (4.0f, 4.0f, 17.0f, 17.0f, 2.5f);
    g.drawLine (18.5f, 18.5f, 28.0f, 28.0f, 4.0f);
    g.drawLine (8.0f, 12.5f, 17.0f, 12.5f, 2.5f);
    if (plus)
        g.drawLine (12.5f, 8.0f, 12.5f, 17.0f, 2.5f);
}

void drawIris (juce::Graphics& g, float opening)
{
    g.drawEllipse (3.0f, 3.0f, 26.0f, 26.0f, 2.0f);
    for (int i = 0; i < 6; ++i)
    {
        Path blade;
        blade.startNewSubPath (16.0f, 3.0f);
        blade.lineTo (16.0f + opening, 16.0f);
        g.strokePath (blade, PathStrokeType (1.5f),
                      juce::AffineTransform::rotation ((float) i * juce::MathConstants<float>::twoPi / 6.0f, 16.0f, 16.0f));
    }
    g.fillEllipse (16.0f - opening * 0.5f, 16.0f - opening * 0.5f, opening, opening);
}

void drawWindscreen (juce::Graphics& g)
{
    Path screen;
    screen.startNewSubPath (3.0f, 26.0f);
    screen.quadraticTo (16.0f, 2.0f, 29.0f, 26.0f);
    screen.closeSubPath();
    g.strokePath (screen, PathStrokeType (2.0f));
}

void draw (juce::Graphics& g, Symbol s, juce::Colour ink)
{
    g.setColour (ink);
    switch (s)
    {
        case Symbol::live:
            g.fillEllipse (11.0f, 11.0f, 10.0f, 10.0f);
            g.drawEllipse (5.0f, 5.0f, 22.0f, 22.0f, 2.0f);
            break;
        case Symbol::record:
            g.setColour (juce::Colour (0xffd01010));
            g.fillEllipse (6.0f, 6.0f, 20.0f, 20.0f);
            g.setColour (ink);
            g.drawEllipse (6.0f, 6.0f, 20.0f, 20.0f, 1.5f);
            break;
        case Symbol::rewind:
            g.fillPath (triangle (16.0f, 8.0f, 16.0f, 24.0f, 4.0f, 16.0f));
            g.fillPath (triangle (28.0f, 8.0f, 28.0f, 24.0f, 16.0f, 16.0f));
            break;
        case Symbol::frameRewind:
            g.fillRect (6.0f, 8.0f, 3.0f, 16.0f);
            g.fillPath (triangle (24.0f, 8.0f, 24.0f, 24.0f, 10.0f, 16.0f));
            break;
        case Symbol::play:
            g.fillPath (triangle (9.0f, 6.0f, 9.0f, 26.0f, 26.0f, 16.0f));
            break;
        case Symbol::pause:
            g.fillRect (9.0f, 7.0f, 5.0f, 18.0f);
            g.fillRect (18.0f, 7.0f, 5.0f, 18.0f);
            break;
        case Symbol::fastForward:
            g.fillPath (triangle (4.0f, 8.0f, 4.0f, 24.0f, 16.0f, 16.0f));
            g.fillPath (triangle (16.0f, 8.0f, 16.0f, 24.0f, 28.0f, 16.0f));
            break;
        case Symbol::frameAdvance:
            g.fillPath (triangle (8.0f, 8.0f, 8.0f, 24.0f, 22.0f, 16.0f));
            g.fillRect (23.0f, 8.0f, 3.0f, 16.0f);
            break;
        case Symbol::arrowN: case Symbol::arrowNE: case Symbol::arrowE: case Symbol::arrowSE:
        case Symbol::arrowS: case Symbol::arrowSW: case Symbol::arrowW: case Symbol::arrowNW:
            drawArrow (g, (int) s - (int) Symbol::arrowN);
            break;
        case Symbol::store:
            g.drawRoundedRectangle (5.0f, 5.0f, 22.0f, 22.0f, 2.0f, 2.0f);
            g.fillRect (10.0f, 5.0f, 12.0f, 8.0f);
            g.drawRect (9.0f, 17.0f, 14.0f, 10.0f, 2.0f);
            break;
        case Symbol::clock:
        {
            g.setColour (juce::Colour (0xff303030));
            g.fillEllipse (2.0f, 2.0f, 28.0f, 28.0f);
            g.setColour (juce::Colours::white);
            g.fillEllipse (5.0f, 5.0f, 22.0f, 22.0f);
            g.setColour (juce::Colour (0xff303030));
            for (int i = 0; i < 12; ++i)
                g.fillPath (triangle (15.5f, 6.0f, 16.5f, 6.0f, 16.0f, 8.5f),
                            juce::AffineTransform::rotation ((float) i * juce::MathConstants<float>::twoPi / 12.0f, 16.0f, 16.0f));
            g.drawLine (16.0f, 16.0f, 16.0f, 9.0f, 2.0f);
            g.setColour (juce::Colour (0xffe01010));
            g.drawLine (16.0f, 16.0f, 22.0f, 19.0f, 1.5f);
            break;
        }
        case Symbol::zoomIn: drawMagnifier (g, true); break;
        case Symbol::zoomOut: drawMagnifier (g, false); break;
        case Symbol::focusNear:
            g.drawEllipse (4.0f, 4.0f, 24.0f, 24.0f, 2.0f);
            g.drawLine (16.0f, 9.0f, 16.0f, 23.0f, 2.0f);
            g.drawLine (9.0f, 16.0f, 23.0f, 16.0f, 2.0f);
            break;
        case Symbol::focusFar:
            g.drawEllipse (11.0f, 11.0f, 10.0f, 10.0f, 2.0f);
            g.drawLine (16.0f, 2.0f, 16.0f, 30.0f, 1.5f);
            g.drawLine (2.0f, 16.0f, 30.0f, 16.0f, 1.5f);
            break;
        case Symbol::irisOpen: drawIris (g, 14.0f); break;
        case Symbol::irisClose: drawIris (g, 5.0f); break;
        case Symbol::washer:
            drawWindscreen (g);
            for (int i = 0; i < 3; ++i)
                g.fillEllipse (9.0f + (float) i * 6.0f, 13.0f - (float) (i % 2) * 3.0f, 3.0f, 3.0f);
            break;
        case Symbol::wiper:
            drawWindscreen (g);
            g.drawLine (16.0f, 26.0f, 9.0f, 11.0f, 2.5f);
            break;
        case Symbol::patrol:
            g.fillEllipse (14.0f, 2.0f, 6.0f, 6.0f);
            g.drawLine (16.0f, 9.0f, 14.0f, 19.0f, 3.0f);
            g.drawLine (14.0f, 19.0f, 9.0f, 29.0f, 2.5f);
            g.drawLine (14.0f, 19.0f, 20.0f, 29.0f, 2.5f);
            g.drawLine (15.5f, 11.0f, 9.0f, 16.0f, 2.0f);
            g.drawLine (15.5f, 11.0f, 22.0f, 15.0f, 2.0f);
            break;
        case Symbol::lamp:
        {
            Path lamp;
            lamp.addPieSegment (2.0f, 8.0f, 16.0f, 16.0f, juce::MathConstants<float>::pi, juce::MathConstants<float>::twoPi, 0.0f);
            g.fillPath (lamp);
            for (int i = 0; i < 3; ++i)
                g.drawLine (13.0f, 11.0f + (float) i * 5.0f, 29.0f, 9.0f + (float) i * 7.0f, 2.0f);
            break;
        }
        case Symbol::aux:
            g.setFont (juce::Font (11.0f, juce::Font::bold));
            g.drawText ("AUX", 0, 2, 32, 13, juce::Justification::centred, false);
            g.setFont (juce::Font (14.0f, juce::Font::bold));
            g.drawText ("4", 0, 15, 32, 15, juce::Justification::centred, false);
            break;
        case Symbol::autoPan:
        {
            g.fillRoundedRectangle (10.0f, 4.0f, 12.0f, 9.0f, 1.5f);
            Path arc;
            arc.addCentredArc (16.0f, 14.0f, 12.0f, 9.0f, 0.0f, juce::MathConstants<float>::pi * 0.6f,
                               juce::MathConstants<float>::pi * 1.4f, true);
            g.strokePath (arc, PathStrokeType (2.0f));
            g.fillPath (triangle (1.0f, 15.0f, 8.0f, 15.0f, 4.0f, 21.0f));
            g.fillPath (triangle (24.0f, 15.0f, 31.0f, 15.0f, 28.0f, 21.0f));
            break;
        }
        case Symbol::audioChannel:
        {
            Path speaker;
            speaker.startNewSubPath (4.0f, 12.0f);
            speaker.lineTo (10.0f, 12.0f);
            speaker.lineTo (17.0f, 5.0f);
            speaker.lineTo (17.0f, 27.0f);
            speaker.lineTo (10.0f, 20.0f);
            speaker.lineTo (4.0f, 20.0f);
            speaker.closeSubPath();
            g.fillPath (speaker);
            Path waves;
            waves.addCentredArc (18.0f, 16.0f, 6.0f, 6.0f, 0.0f, 0.6f, 2.5f, true);
            waves.addCentredArc (18.0f, 16.0f, 11.0f, 11.0f, 0.0f, 0.6f, 2.5f, true);
            g.strokePath (waves, PathStrokeType (2.0f));
            break;
        }
        case Symbol::challenge:
            g.fillRoundedRectangle (12.0f, 3.0f, 8.0f, 15.0f, 4.0f);
            {
                Path cup;
                cup.addCentredArc (16.0f, 13.0f, 8.0f, 8.0f, 0.0f, juce::MathConstants<float>::halfPi,
                                   juce::MathConstants<float>::pi * 1.5f, true);
                g.strokePath (cup, PathStrokeType (2.0f));
            }
            g.drawLine (16.0f, 21.0f, 16.0f, 27.0f, 2.0f);
            g.drawLine (10.0f, 28.0f, 22.0f, 28.0f, 2.0f);
            break;
    }
}
}

juce::Image picture (Symbol symbol, bool dark)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    draw (g, symbol, dark ? juce::Colours::white : juce::Colours::black);
    return image;
}

std::unique_ptr<juce::DrawableImage> drawable (Symbol symbol, bool dark)
{
    auto d = std::make_unique<juce::DrawableImage>();
    d->setOverlayColour (juce::Colour (overlayColour));
    assign (*d, symbol, dark);
    return d;
}

void assign (juce::DrawableImage& target, Symbol symbol, bool dark)
{
    target.setImage (picture (symbol, dark));
}
}

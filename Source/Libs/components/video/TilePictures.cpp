/*
 * Draws the tile pictures and icons with juce::Graphics calls, so no image files are needed. Each
 * public function keeps its result in a function-local static: the first call draws it and later
 * calls hand back the same image. A juce::Image is a counted handle on shared pixels, so a caller
 * that wants to draw on a result must copy it first. The notices are the idle picture with words
 * added below its camera outline.
 */
#include "TilePictures.h"
#include <functional>

namespace tilepictures
{
namespace
{
const juce::Colour iconInk { 0xffe8e8e8 }, iconShade { 0xff202020 };

// The icon starts out transparent, so whatever draw leaves untouched lets the background through.
juce::Image makeIcon (const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image icon (juce::Image::ARGB, iconSize, iconSize, true);
    juce::Graphics g (icon);
    draw (g);
    return icon;
}

juce::Image makeIdle()
{
    // Not cleared on creation, because the gradient covers the whole picture just below.
    juce::Image picture (juce::Image::RGB, pictureWidth, pictureHeight, false);
    juce::Graphics g (picture);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c2430), 0.0f, 0.0f, juce::Colour (0xff0b0f14), 0.0f,
                                             (float) pictureHeight, false));
    g.fillAll();
    // A camera outline in the middle: body, lens and mount.
    const float cx = pictureWidth * 0.5f, cy = pictureHeight * 0.5f;
    g.setColour (juce::Colour (0xff3a4656));
    g.drawRoundedRectangle (cx - 150.0f, cy - 70.0f, 240.0f, 140.0f, 18.0f, 10.0f);
    juce::Path lens;
    // The body ends at cx - 150 + 240 = cx + 90, where the tip of the lens touches it.
    lens.addTriangle (cx + 90.0f, cy, cx + 170.0f, cy - 60.0f, cx + 170.0f, cy + 60.0f);
    g.strokePath (lens, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved));
    g.drawLine (cx - 30.0f, cy + 70.0f, cx - 30.0f, cy + 130.0f, 10.0f);
    g.drawLine (cx - 90.0f, cy + 130.0f, cx + 30.0f, cy + 130.0f, 10.0f);
    return picture;
}

// Shown where the site database has no camera for a segment (the only time a tile shows it; a
// device connection that fails shows its own notice as its picture), so it says that, or why
// the site's cameras could not be read, rather than that a connection timed out.
juce::Image makeNotice (const char* words)
{
    auto picture = makeIdle().createCopy();
    juce::Graphics g (picture);
    g.setColour (juce::Colour (0xffebebeb));
    g.setFont (juce::Font (72.0f, juce::Font::bold));
    // The band of text runs from 720 * 4 / 5 - 40 = 536 to 616, clear of the mount, whose foot
    // lies at 360 + 130 = 490.
    g.drawText (words, 0, pictureHeight * 4 / 5 - 40, pictureWidth, 80, juce::Justification::centred, false);
    return picture;
}
}

juce::Image idlePicture()
{
    static const juce::Image picture = makeIdle();
    return picture;
}

juce::Image timedOutPicture()
{
    static const juce::Image picture = makeNotice ("CAMERA NOT FOUND");
    return picture;
}

juce::Image certificateRefusedPicture()
{
    static const juce::Image picture = makeNotice ("CERTIFICATE REFUSED");
    return picture;
}

juce::Image ptzIcon()
{
    static const juce::Image icon = makeIcon ([] (juce::Graphics& g) {
        g.setColour (iconShade);
        g.fillRoundedRectangle (3.0f, 4.0f, 24.0f, 6.0f, 2.0f);
        g.setColour (iconInk);
        g.fillRoundedRectangle (4.0f, 5.0f, 22.0f, 4.0f, 1.5f);
        juce::Path dome;
        // Juce measures angles clockwise from the top, so pi / 2 to 3 pi / 2 is the lower half of
        // the ellipse, y 12 to 24.
        dome.addPieSegment (5.0f, 0.0f, 20.0f, 24.0f, juce::MathConstants<float>::halfPi,
                            juce::MathConstants<float>::halfPi * 3.0f, 0.0f);
        g.fillPath (dome, juce::AffineTransform::translation (0.0f, 0.0f));
        g.setColour (iconShade);
        g.fillEllipse (12.0f, 14.0f, 6.0f, 6.0f);
    });
    return icon;
}

juce::Image osdIcon()
{
    static const juce::Image icon = makeIcon ([] (juce::Graphics& g) {
        g.setColour (iconShade);
        g.fillRoundedRectangle (2.0f, 3.0f, 26.0f, 24.0f, 3.0f);
        g.setColour (iconInk);
        g.drawRoundedRectangle (2.0f, 3.0f, 26.0f, 24.0f, 3.0f, 1.5f);
        // The bars start at y 7, 12, 17 and 22; the last ends at 24.5, inside the panel's bottom
        // edge at 27.
        for (int i = 0; i < 4; ++i)
            g.fillRect (6.0f, 7.0f + (float) i * 5.0f, i == 1 ? 12.0f : 18.0f, 2.5f);
    });
    return icon;
}

juce::Image focusIcon()
{
    static const juce::Image icon = makeIcon ([] (juce::Graphics& g) {
        g.setColour (iconInk);
        g.drawEllipse (5.0f, 5.0f, 20.0f, 20.0f, 2.0f);
        // The strokes stop at 11 and resume at 19, which leaves the centre at (15, 15) open.
        g.drawLine (15.0f, 1.0f, 15.0f, 11.0f, 2.0f);
        g.drawLine (15.0f, 19.0f, 15.0f, 29.0f, 2.0f);
        g.drawLine (1.0f, 15.0f, 11.0f, 15.0f, 2.0f);
        g.drawLine (19.0f, 15.0f, 29.0f, 15.0f, 2.0f);
    });
    return icon;
}

juce::Image zoomIcon()
{
    static const juce::Image icon = makeIcon ([] (juce::Graphics& g) {
        g.setColour (iconInk);
        g.fillRoundedRectangle (2.0f, 8.0f, 19.0f, 15.0f, 3.0f);
        juce::Path lens;
        lens.addTriangle (21.0f, 15.5f, 28.0f, 10.0f, 28.0f, 21.0f);
        g.fillPath (lens);
        g.setColour (iconShade);
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        // The text box is the body's rectangle, so the letter sits centred on it.
        g.drawText ("e", 2, 8, 19, 15, juce::Justification::centred, false);
    });
    return icon;
}
}

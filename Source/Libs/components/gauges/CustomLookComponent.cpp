/*
 * Draws the dials, wheels and buttons of the gauges from a few stored settings. A set-up call
 * writes the settings into a look, attaches the look to the slider and fixes the slider's rotary
 * range; at each repaint the framework hands drawRotarySlider a position from 0 to 1, which
 * becomes an angle within that range. An owner holds at most one look of each kind, so setting up
 * a second slider of the same kind also changes how the first is drawn. The tick positions of the
 * speedometer are worked out in gaugeformat.
 */
#include "CustomLookComponent.h"

#include <cmath>

using gaugeformat::scalePoint;

void CustomLookComponent::SpeedoLookAndFeel::drawRotarySlider(juce::Graphics& g, int, int, int width, int height, float position,
                                                              float startAngle, float endAngle, juce::Slider&)
{
    gaugeformat::SpeedoSettings settings;
    settings.startDegree = startDegree;
    settings.endDegree = endDegree;
    settings.majorTicks = majorTicks;
    settings.minorTicks = minorTicks;
    settings.maximum = maximum;
    settings.minimum = minimum;
    const auto scale = gaugeformat::speedoScale(width, height, settings);
    // With no scale to draw, the needle is left out too, since its length comes from the scale's
    // radius.
    if (! scale.drawn)
        return;
    const float cx = (float) width * 0.5f, cy = (float) height * 0.5f;

    g.setColour(scaleColour);
    g.setFont(g.getCurrentFont().withHeight(scale.fontHeight));
    for (const auto& tick : scale.ticks)
    {
        float x1, y1, x2, y2;
        // The last two arguments are outputs: the point at this degree and radius around the
        // centre.
        scalePoint(tick.degree, scale.outerRadius, cx, cy, x1, y1);
        scalePoint(tick.degree, tick.major ? scale.innerRadius : scale.minorRadius, cx, cy, x2, y2);
        g.drawLine(x1, y1, x2, y2, tick.major ? 3.0f : 1.0f);
        if (tick.numbered)
        {
            float tx, ty;
            scalePoint(tick.degree, scale.textRadius, cx, cy, tx, ty);
            // The box is 40 wide around the point and 1 high, so centring puts the middle of the
            // number on it. A long number is squeezed to half its width at most.
            g.drawFittedText(gaugeformat::scaleNumberText(tick.value), (int) tx - 20, (int) ty, 40, 1, juce::Justification::centred, 1, 0.5f);
        }
    }

    // A NaN would pass through the limit unchanged, because its comparisons are all false, so it
    // is replaced by 0 first. With a range of 210 to 510 degrees, position 0.5 gives 360 degrees
    // and the needle points straight up.
    const float angle = startAngle + juce::jlimit(0.0f, 1.0f, std::isfinite(position) ? position : 0.0f) * (endAngle - startAngle);
    const float t = scale.outerRadius * 0.05f;
    juce::Path needle;
    // The needle is built around the origin, pointing up. For an outer radius of 100 its foot is
    // 10 wide and its tip is at 99, just inside the scale's edge.
    needle.addTriangle(-t, 0.0f, 0.0f, -scale.outerRadius * 0.9f * 1.1f, t, 0.0f);
    needle.addEllipse(-t, -t, 2.0f * t, 2.0f * t);
    g.setColour(needleColour);
    // The rotation has to come before the move to the centre; the other way round the needle would
    // swing about the component's corner.
    g.fillPath(needle, juce::AffineTransform::rotation(angle).translated(cx, cy));
}

void CustomLookComponent::SteerLookAndFeel::drawRotarySlider(juce::Graphics& g, int, int, int width, int height, float position,
                                                             float startAngle, float endAngle, juce::Slider&)
{
    const int s = juce::jmin(width, height);
    const int r = juce::jmin(width / 2, height / 2);
    // The margin of 5 percent leaves room for the thickness of the rim. In a square of 200, the
    // wheel's radius is 90, k is 16 and the rim's pen is about 8.4, so the rim reaches about 94 of
    // the 100 available.
    const float wheel = (float) ((double) r - (double) s * 0.05);
    const float k = (float) s * 0.08f;
    float angle = startAngle + juce::jlimit(0.0f, 1.0f, std::isfinite(position) ? position : 0.0f) * (endAngle - startAngle);
    // The range is centred on a full turn, so negating mirrors the wheel about upright. Position
    // 0.75 gives 2.5 pi, a quarter turn to the right; negated, it is a quarter turn to the left.
    if (steeringDirection < 0.0)
        angle = -angle;
    // A wheel this small is not drawn at all: a square of 26 gives a radius of 11.7 and stays
    // blank, one of 28 gives 12.6 and is drawn.
    if (wheel <= 12.0f)
        return;
    const float cx = (float) width * 0.5f, cy = (float) height * 0.5f;
    const auto turn = juce::AffineTransform::rotation(angle).translated(cx, cy);

    // Corners are given relative to the wheel's centre with the wheel upright; the shared
    // transform turns and places them.
    auto quad = [&](juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> d) {
        juce::Path p;
        p.startNewSubPath(a);
        p.lineTo(b);
        p.lineTo(c);
        p.lineTo(d);
        p.closeSubPath();
        g.fillPath(p, turn);
    };
    g.setColour(juce::Colours::black);
    // The three spokes point left, right and down, each narrowing from the hub to the rim.
    quad({ -k, -k }, { -k / 3.0f, k }, { -wheel, k / 3.0f }, { -wheel, -k / 3.0f });
    quad({ k, -k }, { k / 3.0f, k }, { wheel, k / 3.0f }, { wheel, -k / 3.0f });
    quad({ -k, -k }, { k, -k }, { k / 3.0f, wheel }, { -k / 3.0f, wheel });
    // The rim looks the same at any angle, so it is drawn without the turn.
    g.drawEllipse(cx - wheel, cy - wheel, 2.0f * wheel, 2.0f * wheel, k / 1.9f);
}

CustomLookComponent::~CustomLookComponent()
{
    // Removing an entry also deletes the look. Going from the end keeps the remaining indices
    // valid.
    for (int i = steerLooks.size(); --i >= 0;)
        steerLooks.remove(i);
    for (int i = speedoLooks.size(); --i >= 0;)
        speedoLooks.remove(i);
}

CustomLookComponent::SpeedoLookAndFeel& CustomLookComponent::setupSpeedometer(juce::Slider& slider, int startDegree, int endDegree,
                                                                               int majorTicks, int minorTicks, double maximum,
                                                                               double minimum, juce::Colour needleColour,
                                                                               juce::Colour scaleColour)
{
    // The look is made once and then only rewritten, so the returned reference stays valid until
    // this component is destroyed.
    if (speedoLooks.isEmpty())
        speedoLooks.add(new SpeedoLookAndFeel());
    auto& look = *speedoLooks.getFirst();
    look.startDegree = startDegree;
    look.endDegree = endDegree;
    look.majorTicks = majorTicks;
    look.minorTicks = minorTicks;
    look.maximum = maximum;
    look.minimum = minimum;
    look.needleColour = needleColour;
    look.scaleColour = scaleColour;
    slider.setLookAndFeel(&look);
    const float pi = juce::MathConstants<float>::pi;
    // The scale counts its degrees from the bottom, the slider from the top, hence the half turn.
    // For 30 to 330 this gives 210 to 510 degrees, or about 3.67 to 8.90 radians.
    slider.setRotaryParameters((float) (startDegree + 180) * pi / 180.0f, (float) (endDegree + 180) * pi / 180.0f, true);
    return look;
}

CustomLookComponent::SteerLookAndFeel& CustomLookComponent::setupSteeringWheel(juce::Slider& slider, double steeringDirection)
{
    // One look serves every later set-up of the same gauge.
    if (steerLooks.isEmpty())
        steerLooks.add(new SteerLookAndFeel());
    auto& look = *steerLooks.getFirst();
    look.steeringDirection = steeringDirection;
    slider.setLookAndFeel(&look);
    const float pi = juce::MathConstants<float>::pi;
    slider.setRotaryParameters(pi, 3.0f * pi, true);
    return look;
}

//==============================================================================
juce::Colour IncDecButtonLookAndFeel::baseColour(juce::Colour background, bool focused, bool enabled, bool mouseOver, bool pressed)
{
    auto base = background.withMultipliedSaturation(focused ? 1.3f : 0.9f).withMultipliedAlpha(enabled ? 0.9f : 0.5f);
    // Pressed is tested first, because a held button is normally under the mouse as well.
    if (pressed)
        base = base.contrasting(0.2f);
    else if (mouseOver)
        base = base.contrasting(0.1f);
    return base;
}

void IncDecButtonLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                   bool isMouseOverButton, bool isButtonDown)
{
    const auto base = baseColour(backgroundColour, button.hasKeyboardFocus(true), button.isEnabled(), isMouseOverButton, isButtonDown);
    const float w = (float) button.getWidth() - 1.0f, h = (float) button.getHeight() - 1.0f;
    if (! (w > 0.0f && h > 0.0f))
        return;
    // A button of 80 x 20 gets a corner of 19 x 0.45 = 8.55, one of 40 x 40 the limit of 15. The
    // line is a tenth of that.
    const float corner = juce::jmin(15.0f, juce::jmin(w, h) * 0.45f);
    const float line = corner * 0.1f;
    juce::Path outline;
    // The outline is inset by half the line's width, so the stroke stays inside the button. A
    // corner is rounded only when neither of its two edges joins a neighbour: a button connected
    // on the right has both right corners square.
    outline.addRoundedRectangle(0.5f + line * 0.5f, 0.5f + line * 0.5f, w - line, h - line, corner, corner,
                                ! (button.isConnectedOnLeft() || button.isConnectedOnTop()),
                                ! (button.isConnectedOnRight() || button.isConnectedOnTop()),
                                ! (button.isConnectedOnLeft() || button.isConnectedOnBottom()),
                                ! (button.isConnectedOnRight() || button.isConnectedOnBottom()));
    g.setColour(base);
    g.fillPath(outline);
    // A button that is switched on shows its fill without the outline.
    if (! button.getToggleState())
    {
        g.setColour(button.findColour(juce::TextButton::textColourOffId));
        g.strokePath(outline, juce::PathStrokeType(line));
    }
}

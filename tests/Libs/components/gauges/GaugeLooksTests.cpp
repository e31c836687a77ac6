// The dial looks drawn into pictures: the speedometer's scale, numbers and needle, the steering
// wheel's spokes and rim, and the up/down buttons' background.
#include "CustomLookComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Looks : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI framework;
};

// A rotary slider drawn by the look at the given size, on black, at a proportion of its range.
juce::Image drawDial(juce::LookAndFeel& look, int w, int h, double proportion, float startRadians, float endRadians)
{
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange(0.0, 1.0, 0.0);
    slider.setValue(proportion, juce::dontSendNotification);
    slider.setRotaryParameters(startRadians, endRadians, true);
    slider.setLookAndFeel(&look);
    slider.setSize(w, h);
    juce::Image picture(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(picture);
        g.fillAll(juce::Colours::black);
        slider.paintEntireComponent(g, false);
    }
    slider.setLookAndFeel(nullptr);
    return picture;
}

bool isColour(juce::Colour c, juce::Colour wanted)
{
    // Thin white lines are drawn anti-aliased: any light grey on the black ground counts.
    if (wanted == juce::Colours::white)
        return c.getBrightness() > 0.35f && c.getSaturation() < 0.2f;
    return std::abs(c.getRed() - wanted.getRed()) < 60 && std::abs(c.getGreen() - wanted.getGreen()) < 60
           && std::abs(c.getBlue() - wanted.getBlue()) < 60 && c.getBrightness() > 0.3f;
}

// Whether the colour lies within a pixel of a point.
bool colourNear(const juce::Image& p, float x, float y, juce::Colour wanted)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (isColour(p.getPixelAt(juce::roundToInt(x) + dx, juce::roundToInt(y) + dy), wanted))
                return true;
    return false;
}

bool allBlack(const juce::Image& p)
{
    for (int y = 0; y < p.getHeight(); ++y)
        for (int x = 0; x < p.getWidth(); ++x)
            if (p.getPixelAt(x, y) != juce::Colours::black)
                return false;
    return true;
}

// A point at a screen angle (clockwise from straight up, as the slider measures) from the centre.
juce::Point<float> along(float cx, float cy, double degrees, double distance)
{
    const double a = degrees * juce::MathConstants<double>::pi / 180.0;
    return { (float) (cx + std::sin(a) * distance), (float) (cy - std::cos(a) * distance) };
}

constexpr float degreesToRadians(float d)
{
    return d * juce::MathConstants<float>::pi / 180.0f;
}
} // namespace

TEST_F(Looks, TheSpeedometerDrawsItsScaleNumbersAndNeedle)
{
    CustomLookComponent holder;
    juce::Slider configured;
    auto& look = holder.setupSpeedometer(configured, 30, 330, 6, 4, 250.0, 0.0, juce::Colours::red, juce::Colours::white);
    EXPECT_EQ(holder.countSpeedometerLooks(), 1);
    holder.setupSpeedometer(configured, 30, 330, 6, 4, 100.0, 0.0, juce::Colours::red, juce::Colours::white);
    EXPECT_EQ(holder.countSpeedometerLooks(), 1) << "later set-ups reuse the look";
    EXPECT_NEAR(configured.getRotaryParameters().startAngleRadians, degreesToRadians(210.0f), 1e-5);
    EXPECT_NEAR(configured.getRotaryParameters().endAngleRadians, degreesToRadians(510.0f), 1e-5);
    configured.setLookAndFeel(nullptr);

    const float start = degreesToRadians(210.0f), end = degreesToRadians(510.0f);
    // Too small a dial draws nothing at all, not even the needle; one size more draws.
    EXPECT_TRUE(allBlack(drawDial(look, 28, 28, 0.5, start, end)));
    EXPECT_FALSE(allBlack(drawDial(look, 30, 30, 0.5, start, end)));

    // 200 x 200: outer radius 98, inner 90, minor 95. The needle points at the value.
    const struct
    {
        double proportion;
        double screenDegrees;
    } needles[] = { { 0.0, 210.0 }, { 0.5, 360.0 }, { 1.0, 510.0 }, { 0.25, 285.0 } };
    for (const auto& n : needles)
    {
        const auto picture = drawDial(look, 200, 200, n.proportion, start, end);
        const auto tip = along(100, 100, n.screenDegrees, 80);
        const auto mid = along(100, 100, n.screenDegrees, 40);
        const auto back = along(100, 100, n.screenDegrees + 180.0, 40);
        EXPECT_TRUE(colourNear(picture, tip.x, tip.y, juce::Colours::red)) << n.proportion;
        EXPECT_TRUE(colourNear(picture, mid.x, mid.y, juce::Colours::red)) << n.proportion;
        EXPECT_FALSE(colourNear(picture, back.x, back.y, juce::Colours::red)) << n.proportion;
    }

    // Major ticks at the scale's 30, 90, ... 330 degrees and minor ones every 12 degrees between
    // the outer and minor radii, in the scale colour; none between two minor ticks.
    const auto picture = drawDial(look, 200, 200, 0.5, start, end);
    auto scalePoint = [](float degree, float radius) {
        float x, y;
        gaugeformat::scalePoint(degree, radius, 100.0f, 100.0f, x, y);
        return juce::Point<float>(x, y);
    };
    for (float major : { 30.0f, 90.0f, 150.0f, 210.0f, 270.0f, 330.0f })
    {
        const auto p = scalePoint(major, 92.0f);
        EXPECT_TRUE(colourNear(picture, p.x, p.y, juce::Colours::white)) << major;
    }
    for (float minor : { 42.0f, 54.0f, 66.0f, 78.0f })
    {
        const auto p = scalePoint(minor, 96.0f);
        EXPECT_TRUE(colourNear(picture, p.x, p.y, juce::Colours::white)) << minor;
        const auto between = scalePoint(minor + 6.0f, 96.0f);
        EXPECT_FALSE(colourNear(picture, between.x, between.y, juce::Colours::white)) << minor + 6.0f;
        const auto inside = scalePoint(minor, 92.0f);
        EXPECT_FALSE(colourNear(picture, inside.x, inside.y, juce::Colours::white)) << "a minor tick is shorter: " << minor;
    }
    // The numbers sit at the text radius: some scale colour near 90 degrees (the "20").
    bool number = false;
    const auto label = scalePoint(90.0f, 78.0f);
    for (int dy = -6; dy <= 6 && ! number; ++dy)
        for (int dx = -10; dx <= 10 && ! number; ++dx)
            number = isColour(picture.getPixelAt(juce::roundToInt(label.x) + dx, juce::roundToInt(label.y) + dy), juce::Colours::white);
    EXPECT_TRUE(number);

    // No minor ticks with a count of 0 or 10.
    for (int minorCount : { 0, 10 })
    {
        juce::Slider s;
        auto& other = holder.setupSpeedometer(s, 30, 330, 6, minorCount, 100.0, 0.0, juce::Colours::red, juce::Colours::white);
        s.setLookAndFeel(nullptr);
        const auto bare = drawDial(other, 200, 200, 0.5, start, end);
        const auto p = scalePoint(42.0f, 96.0f);
        EXPECT_FALSE(colourNear(bare, p.x, p.y, juce::Colours::white)) << minorCount;
    }
}

TEST_F(Looks, TheSteeringWheelTurnsWithItsSliderAndItsDirection)
{
    CustomLookComponent holder;
    juce::Slider configured;
    auto& look = holder.setupSteeringWheel(configured, 1.0);
    EXPECT_NEAR(configured.getRotaryParameters().startAngleRadians, juce::MathConstants<float>::pi, 1e-5);
    EXPECT_NEAR(configured.getRotaryParameters().endAngleRadians, 3.0f * juce::MathConstants<float>::pi, 1e-5);
    holder.setupSteeringWheel(configured, -1.0);
    EXPECT_EQ(holder.countSteeringLooks(), 1);
    configured.setLookAndFeel(nullptr);

    const float pi = juce::MathConstants<float>::pi;
    // The wheel is black on white here; 200 x 200: wheel radius 90, spokes 16 wide at the hub.
    auto drawWheel = [&](double direction, double proportion) {
        look.steeringDirection = direction;
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange(0.0, 1.0, 0.0);
        slider.setValue(proportion, juce::dontSendNotification);
        slider.setRotaryParameters(pi, 3.0f * pi, true);
        slider.setLookAndFeel(&look);
        slider.setSize(200, 200);
        juce::Image picture(juce::Image::ARGB, 200, 200, true);
        {
            juce::Graphics g(picture);
            g.fillAll(juce::Colours::white);
            slider.paintEntireComponent(g, false);
        }
        slider.setLookAndFeel(nullptr);
        return picture;
    };
    auto dark = [](const juce::Image& p, juce::Point<float> at) { return p.getPixelAt(juce::roundToInt(at.x), juce::roundToInt(at.y)).getBrightness() < 0.3f; };

    // Upright in the middle of the range: spokes left, right and down, nothing straight up.
    const auto upright = drawWheel(1.0, 0.5);
    EXPECT_TRUE(dark(upright, along(100, 100, 270.0, 60)));
    EXPECT_TRUE(dark(upright, along(100, 100, 90.0, 60)));
    EXPECT_TRUE(dark(upright, along(100, 100, 180.0, 60)));
    EXPECT_FALSE(dark(upright, along(100, 100, 0.0, 60)));
    EXPECT_TRUE(dark(upright, along(100, 100, 0.0, 90))) << "the rim";
    EXPECT_TRUE(dark(upright, along(100, 100, 45.0, 90))) << "the rim does not turn";

    // 0.625 of pi..3pi turns the spokes 45 degrees on, clockwise (to 135, 225 and 315); with a
    // negative steering direction the same slider turns them back (to 45, 135 and 225).
    const auto right = drawWheel(1.0, 0.625);
    const auto left = drawWheel(-1.0, 0.625);
    for (double d : { 135.0, 225.0, 315.0 })
        EXPECT_TRUE(dark(right, along(100, 100, d, 60))) << d;
    EXPECT_FALSE(dark(right, along(100, 100, 45.0, 60)));
    EXPECT_FALSE(dark(right, along(100, 100, 180.0, 60)));
    for (double d : { 45.0, 135.0, 225.0 })
        EXPECT_TRUE(dark(left, along(100, 100, d, 60))) << d;
    EXPECT_FALSE(dark(left, along(100, 100, 315.0, 60)));

    // Too small a wheel is not drawn.
    juce::Slider tiny(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    tiny.setLookAndFeel(&look);
    tiny.setSize(28, 28);
    juce::Image p(juce::Image::ARGB, 28, 28, true);
    {
        juce::Graphics g(p);
        g.fillAll(juce::Colours::black);
        tiny.paintEntireComponent(g, false);
    }
    tiny.setLookAndFeel(nullptr);
    EXPECT_TRUE(allBlack(p));
}

TEST_F(Looks, UpDownButtonsFadeWhenDisabledAndLoseTheirOutlineWhenOn)
{
    const auto background = juce::Colour(0xff3366cc);
    const auto enabled = IncDecButtonLookAndFeel::baseColour(background, false, true, false, false);
    const auto disabled = IncDecButtonLookAndFeel::baseColour(background, false, false, false, false);
    EXPECT_NEAR(enabled.getFloatAlpha(), 0.9f, 0.01f);
    EXPECT_NEAR(disabled.getFloatAlpha(), 0.5f, 0.01f);
    EXPECT_GT(IncDecButtonLookAndFeel::baseColour(background, true, true, false, false).getSaturation(), enabled.getSaturation())
        << "the keyboard focus saturates";
    const auto over = IncDecButtonLookAndFeel::baseColour(background, false, true, true, false);
    const auto down = IncDecButtonLookAndFeel::baseColour(background, false, true, false, true);
    // A dark colour moves towards white: a little under the mouse, more when pressed.
    EXPECT_GT(over.getBrightness(), enabled.getBrightness());
    EXPECT_GT(down.getBrightness(), over.getBrightness());
    const auto light = juce::Colour(0xffeeeeee);
    EXPECT_LT(IncDecButtonLookAndFeel::baseColour(light, false, true, false, true).getBrightness(),
              IncDecButtonLookAndFeel::baseColour(light, false, true, false, false).getBrightness());

    IncDecButtonLookAndFeel look;
    auto drawButton = [&](bool toggled) {
        juce::TextButton button;
        button.setLookAndFeel(&look);
        button.setColour(juce::TextButton::buttonColourId, background);
        button.setColour(juce::TextButton::textColourOffId, juce::Colours::yellow);
        button.setColour(juce::TextButton::buttonOnColourId, background);
        button.setClickingTogglesState(true);
        button.setToggleState(toggled, juce::dontSendNotification);
        button.setSize(60, 30);
        juce::Image picture(juce::Image::ARGB, 60, 30, true);
        {
            juce::Graphics g(picture);
            g.fillAll(juce::Colours::black);
            look.drawButtonBackground(g, button, background, false, false);
        }
        button.setLookAndFeel(nullptr);
        return picture;
    };
    auto yellowIn = [](const juce::Image& p) {
        for (int y = 0; y < p.getHeight(); ++y)
            for (int x = 0; x < p.getWidth(); ++x)
            {
                const auto c = p.getPixelAt(x, y);
                if (c.getRed() > 120 && c.getGreen() > 120 && c.getBlue() < 90)
                    return true;
            }
        return false;
    };
    const auto off = drawButton(false);
    const auto on = drawButton(true);
    EXPECT_TRUE(yellowIn(off)) << "an outline in the text colour";
    EXPECT_FALSE(yellowIn(on)) << "a button that is on is filled only";
    EXPECT_NE(on.getPixelAt(30, 15), juce::Colours::black) << "filled";
}

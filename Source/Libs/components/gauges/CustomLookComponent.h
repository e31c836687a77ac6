#pragma once
// How the framework's controls inside the gauges are drawn: a rotary slider as a speedometer
// (scale, ticks, numbers, needle) or as a steering wheel, and the background of the buttons of
// the up/down slider. Each look overrides one drawing operation of the third-generation look;
// everything else is the framework's. Message thread only.
//
// A slider keeps only a weak reference to its look: a gauge declares its CustomLookComponent
// before the sliders that use it, so the sliders go first.
#include "GaugeFormat.h"
#include "JuceIncludes.h"

class CustomLookComponent : public juce::Component
{
public:
    // The slider's rotary range must be the scale range turned by 180 degrees for the needle to
    // point at the scale (210 to 510 degrees for the scale 30 to 330).
    class SpeedoLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                              float endAngle, juce::Slider& slider) override;

        int startDegree = 30;
        int endDegree = 330;
        int majorTicks = 6;
        int minorTicks = 4;
        double maximum = 100.0;
        double minimum = 0.0;
        juce::Colour needleColour { juce::Colours::red };
        juce::Colour scaleColour { juce::Colours::white };
    };

    // The wheel is upright in the middle of the slider's range (rotary range pi to 3 pi); a
    // negative steering direction turns it the other way.
    class SteerLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                              float endAngle, juce::Slider& slider) override;

        double steeringDirection = 1.0;
    };

    CustomLookComponent() = default;
    ~CustomLookComponent() override;

    // Uses the first speedometer look (appended when there is none) with these settings, gives
    // it to the slider and sets the slider's rotary range to the scale turned by 180 degrees.
    SpeedoLookAndFeel& setupSpeedometer(juce::Slider& slider, int startDegree, int endDegree, int majorTicks, int minorTicks,
                                        double maximum, double minimum, juce::Colour needleColour, juce::Colour scaleColour);
    // The same for the steering wheel, with the rotary range pi to 3 pi.
    SteerLookAndFeel& setupSteeringWheel(juce::Slider& slider, double steeringDirection);

    void paint(juce::Graphics&) override {}

    int countSpeedometerLooks() const { return speedoLooks.size(); }
    int countSteeringLooks() const { return steerLooks.size(); }

private:
    juce::OwnedArray<SpeedoLookAndFeel> speedoLooks;
    juce::OwnedArray<SteerLookAndFeel> steerLooks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomLookComponent)
};

// The increment and decrement buttons of the up/down slider (CustomIncDecSlider).
class IncDecButtonLookAndFeel : public juce::LookAndFeel_V3
{
public:
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;

    // The fill of a button in its state: saturation x1.3 with the keyboard focus (x0.9 without),
    // alpha x0.9 when enabled (x0.5 when not), then moved towards the contrasting colour by 0.2
    // while pressed or 0.1 under the mouse.
    static juce::Colour baseColour(juce::Colour background, bool focused, bool enabled, bool mouseOver, bool pressed);
};

#pragma once
// The gauges of one numeric variable that the operator can also set: the speedometer dial
// (mode 0), the bar (modes 1 horizontal and 2 vertical), the steering wheel (mode 6), the
// up/down control (mode 9) and the LED row (mode 10). Each binds its widget to the variable
// at the end of loadSettings and again in every applySettings.
//
// The dials and the bar show the variable inside their range: a value outside it (or between
// two steps of 0.1, 0.01 for the wheel) is shown corrected and left as it is in the variable. A
// range whose minimum lies above its maximum is used swapped, one without span as
// minimum .. minimum + 1 (named in the log); the layout keeps the numbers as they were given.
#include "CustomLookComponent.h"
#include "GaugeKindComponent.h"
#include "GaugeWidgets.h"

// Rotary dial drawn as a speedometer.
class GaugeRotaryComponent : public GaugeKindComponent
{
public:
    explicit GaugeRotaryComponent(GaugeComponent& frame);
    ~GaugeRotaryComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    void bindTo(const juce::Value& variable) override;
    void paint(juce::Graphics& g) override;

    juce::Slider& getSlider() { return slider; }
    float minVal = 0.0f, maxVal = 100.0f;

protected:
    std::vector<FloatSetting> floatSettings() override { return { { "minVal", minVal }, { "maxVal", maxVal } }; }

private:
    void applyLook();
    void opaquenessChanged() override;

    CustomLookComponent looks;   // before the slider, which goes first
    juce::Slider slider;
    GaugeSliderBinding binding { slider };
};

// Horizontal (mode 1) or vertical (mode 2) bar.
class GaugeSliderComponent : public GaugeKindComponent
{
public:
    explicit GaugeSliderComponent(GaugeComponent& frame);
    ~GaugeSliderComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    void bindTo(const juce::Value& variable) override;
    void paint(juce::Graphics& g) override;

    juce::Slider& getSlider() { return slider; }
    float minVal = 0.0f, maxVal = 100.0f;

protected:
    std::vector<FloatSetting> floatSettings() override { return { { "minVal", minVal }, { "maxVal", maxVal } }; }

private:
    void applyRange();
    void opaquenessChanged() override;

    juce::Slider slider;
    GaugeSliderBinding binding { slider };
};

// Steering wheel over -|end| .. |end| degrees, upright at 0; a negative ending degree turns it
// the other way (taken when the gauge is loaded).
class GaugeSteerComponent : public GaugeKindComponent
{
public:
    explicit GaugeSteerComponent(GaugeComponent& frame);
    ~GaugeSteerComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    void bindTo(const juce::Value& variable) override;

    juce::Slider& getSlider() { return slider; }
    float minVal = 0.0f, maxVal = 100.0f;
    double getSteeringDirection() const { return direction; }

protected:
    std::vector<FloatSetting> floatSettings() override { return { { "minVal", minVal }, { "maxVal", maxVal } }; }

private:
    void applyRanges();

    CustomLookComponent looks;
    juce::Slider slider;
    GaugeSliderBinding binding { slider };
    double direction = 1.0;
};

// Up/down control: " - " subtracts "minVal", " + " adds "maxVal". "IncVal" and "DecVal" are
// the copies the layout also holds (applySettings makes them "minVal" and "maxVal").
class GaugeIDSliderComponent : public GaugeKindComponent
{
public:
    explicit GaugeIDSliderComponent(GaugeComponent& frame);

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    void bindTo(const juce::Value& variable) override;

    CustomIncDecSlider& getControl() { return control; }
    float minVal = 1.0f, maxVal = 1.0f, incVal = 1.0f, decVal = 1.0f;

protected:
    std::vector<FloatSetting> floatSettings() override
    {
        return { { "minVal", minVal }, { "maxVal", maxVal }, { "IncVal", incVal }, { "DecVal", decVal } };
    }

private:
    CustomIncDecSlider control;
};

// One LED per set bit of "minVal" (the low 16 bits); a click on an LED switches its bit in the
// variable.
class GaugeLedComponent : public GaugeKindComponent
{
public:
    explicit GaugeLedComponent(GaugeComponent& frame);

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    void bindTo(const juce::Value& variable) override;

    CustomLedStrip& getStrip() { return strip; }
    int minVal = 0;

private:
    void applyMask();

    CustomLedStrip strip;
};

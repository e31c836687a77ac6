/*
 * Connects numeric variables to widgets that both show and change them. Each gauge sets up its
 * widget in the constructor; loadSettings then reads the layout's numbers, configures the widget
 * from them and binds the variable last, and applySettings repeats the configuring and binding
 * with the numbers as they now stand. The slider gauges share the two helpers below and pass the
 * variable to a slider binding, while the up/down control and the LED row bind it themselves.
 * Range corrections stay in the widgets, so saving writes the numbers as they were given.
 */
#include "GaugeValueKinds.h"
#include "GaugeComponent.h"
#include "GaugeEditPages.h"
#include "GaugeFormat.h"

#include <cmath>

namespace
{
constexpr double doubleClickValue = 15.0;

// The dials' common slider set-up: text box below, read only; the slider takes its own clicks
// but not those on its text box; a double-click sets 15 where the range holds it.
void setUpSlider(juce::Slider& slider, juce::Slider::SliderStyle style)
{
    slider.setSliderStyle(style);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 80, 12);
    slider.setRange(0.0, 100.0, 0.1);
    slider.setInterceptsMouseClicks(true, false);
    slider.setDoubleClickReturnValue(true, doubleClickValue);
}

// The range a slider can use, and the double-click value only inside it.
void applySliderRange(juce::Slider& slider, double minimum, double maximum, double interval, const char* name)
{
    // Corrects the local copies and leaves the gauge's minVal and maxVal alone: 100 .. 0 is used
    // here as 0 .. 100.
    gaugeformat::checkRange(minimum, maximum, name);
    slider.setRange(minimum, maximum, interval);
    // A range of 20 .. 80 leaves 15 outside and turns the double-click off; a later 0 .. 100 turns
    // it on again.
    slider.setDoubleClickReturnValue(doubleClickValue >= minimum && doubleClickValue <= maximum, doubleClickValue);
}
} // namespace

//==============================================================================
GaugeRotaryComponent::GaugeRotaryComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeRotaryEditComponent>(), "GaugeRotaryComponent")
{
    setUpSlider(slider, juce::Slider::RotaryHorizontalVerticalDrag);
    addWidget(slider);
    setAlwaysOnTop(false);
}

GaugeRotaryComponent::~GaugeRotaryComponent()
{
    // Lets go of the look while both members still exist; a component must not keep a look that is
    // being destroyed.
    slider.setLookAndFeel(nullptr);
}

void GaugeRotaryComponent::applyLook()
{
    // Copies, because the corrected pair is needed twice: for the slider's range and for the scale
    // drawn round it. Both have to agree, or the needle would point at the wrong number.
    double minimum = minVal, maximum = maxVal;
    gaugeformat::checkRange(minimum, maximum, className);
    applySliderRange(slider, minimum, maximum, 0.1, className);   // checked already: no second log line
    const float alpha = gaugekinds::opacityOf(opaqueness);
    looks.setupSpeedometer(slider, 30, 330, 6, 4, maximum, minimum, juce::Colours::blue.withAlpha(alpha), juce::Colours::black);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::white.withAlpha(alpha));
    // A new scale with the same value moves nothing the slider would notice.
    slider.repaint();
}

void GaugeRotaryComponent::loadSettings(const juce::var& description)
{
    // When the common settings are not read, the range keeps its present numbers, but the look and
    // the binding are still set up.
    if (readCommonSettings(description))
        readFloatSettings(description);
    // Before the binding, which shows the variable at once: 150 bound while the range still ended
    // at 100 would be shown as 100, and widening the range to 200 afterwards would not bring the
    // 150 back.
    applyLook();
    bindVariable();
}

void GaugeRotaryComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeOpaqueness(entry);
    writeVariableName(entry);
    writeFloatSettings(entry);
}

void GaugeRotaryComponent::applySettings(bool)
{
    applyLook();
    bindVariable();
}

void GaugeRotaryComponent::bindTo(const juce::Value& variable)
{
    binding.bind(variable);
}

juce::Rectangle<int>& GaugeRotaryComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 125, 150);
}

void GaugeRotaryComponent::opaquenessChanged()
{
    // The opacity is part of the colours handed to the look and the text box, so the whole look is
    // set up again.
    applyLook();
}

void GaugeRotaryComponent::paint(juce::Graphics& g)
{
    paintFace(g, variableName);
}

//==============================================================================
GaugeSliderComponent::GaugeSliderComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeSliderEditComponent>(), "GaugeSliderComponent")
{
    setUpSlider(slider, juce::Slider::LinearBar);
    // Alpha 0: the slider paints no background of its own over the gauge's face.
    slider.setColour(juce::Slider::backgroundColourId, juce::Colour(0x00ffffffu));
    // Gives the bar its colours before the first paint; inside a constructor the call reaches this
    // class's own version.
    opaquenessChanged();
    addWidget(slider);
    setAlwaysOnTop(true);
}

GaugeSliderComponent::~GaugeSliderComponent() = default;

void GaugeSliderComponent::applyRange()
{
    applySliderRange(slider, minVal, maxVal, 0.1, className);
}

void GaugeSliderComponent::loadSettings(const juce::var& description)
{
    if (readCommonSettings(description))
        readFloatSettings(description);
    // The constructor made a horizontal bar; the style follows `mode` here, and a mode other than
    // the vertical one keeps the bar horizontal.
    slider.setSliderStyle(mode == GaugeComponent::verticalSliderMode ? juce::Slider::LinearBarVertical : juce::Slider::LinearBar);
    opaquenessChanged();
    // Range first, then the variable, for the same reason as in the dial: binding clamps what it
    // shows to the range in force.
    applyRange();
    bindVariable();
}

void GaugeSliderComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeOpaqueness(entry);
    writeVariableName(entry);
    writeFloatSettings(entry);
}

void GaugeSliderComponent::applySettings(bool)
{
    applyRange();
    bindVariable();
}

void GaugeSliderComponent::bindTo(const juce::Value& variable)
{
    binding.bind(variable);
}

juce::Rectangle<int>& GaugeSliderComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    // The long side follows the bar's direction, so `mode` has to be set before the default size
    // is asked for.
    if (mode == GaugeComponent::horizontalSliderMode)
        return defaultSize(bounds, 200, 50);
    return defaultSize(bounds, 50, 200);
}

void GaugeSliderComponent::opaquenessChanged()
{
    // The bar is the thumb's colour in the older looks and the track's in the current one.
    const auto bar = juce::Colours::blue.withAlpha(gaugekinds::opacityOf(opaqueness));
    // Both are set, so the bar looks the same whichever of the two the look in use paints with.
    slider.setColour(juce::Slider::thumbColourId, bar);
    slider.setColour(juce::Slider::trackColourId, bar);
}

void GaugeSliderComponent::paint(juce::Graphics& g)
{
    paintFace(g, variableName);
}

//==============================================================================
GaugeSteerComponent::GaugeSteerComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeSteerEditComponent>(), "GaugeSteerComponent")
{
    setUpSlider(slider, juce::Slider::RotaryHorizontalVerticalDrag);
    addWidget(slider);
    setAlwaysOnTop(true);
}

GaugeSteerComponent::~GaugeSteerComponent()
{
    slider.setLookAndFeel(nullptr);
}

void GaugeSteerComponent::applyRanges()
{
    // Only the ending degree sets the wheel's range; the starting degree's range of 0.1 steps
    // would only clamp the wheel once on the way (a negative angle shown as a start of 0).
    const double end = std::abs((double) gaugekinds::truncateToInt(maxVal));
    applySliderRange(slider, -end, end, 0.01, className);
}

void GaugeSteerComponent::loadSettings(const juce::var& description)
{
    if (readCommonSettings(description))
        readFloatSettings(description);
    // Uses the same truncation as the range: -450 turns the wheel the other way, while -0.5
    // becomes 0 and counts as positive.
    direction = gaugekinds::truncateToInt(maxVal) < 0 ? -1.0 : 1.0;
    looks.setupSteeringWheel(slider, direction);
    applyRanges();
    bindVariable();
}

void GaugeSteerComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    writeFloatSettings(entry);
    writeOpaqueness(entry);
}

void GaugeSteerComponent::applySettings(bool)
{
    // The range ignores the sign, so changing 450 to -450 in the dialog leaves it as it was.
    applyRanges();
    bindVariable();
}

void GaugeSteerComponent::bindTo(const juce::Value& variable)
{
    binding.bind(variable);
}

juce::Rectangle<int>& GaugeSteerComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 125, 150);
}

//==============================================================================
GaugeIDSliderComponent::GaugeIDSliderComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeIDSliderEditComponent>(), "GaugeIDSliderComponent")
{
    control.stepUp = maxVal;
    control.stepDown = minVal;
    addWidget(control);
    setAlwaysOnTop(true);
}

void GaugeIDSliderComponent::loadSettings(const juce::var& description)
{
    if (readCommonSettings(description))
        readFloatSettings(description);
    // After a load the steps come from the copies, and crosswise: decVal mirrors maxVal and is the
    // step up, incVal mirrors minVal and is the step down. With "IncVal" 2 and "DecVal" 5 the
    // control subtracts 2 and adds 5.
    control.stepUp = decVal;
    control.stepDown = incVal;
    bindVariable();
}

void GaugeIDSliderComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    writeFloatSettings(entry);
    writeOpaqueness(entry);
}

void GaugeIDSliderComponent::applySettings(bool)
{
    // Brings the copies into line with the edited numbers, so that a layout saved now and loaded
    // later gives the same steps.
    incVal = minVal;
    decVal = maxVal;
    control.stepUp = maxVal;
    control.stepDown = minVal;
    bindVariable();
}

void GaugeIDSliderComponent::bindTo(const juce::Value& variable)
{
    control.bind(variable);
}

juce::Rectangle<int>& GaugeIDSliderComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 200, 75);
}

//==============================================================================
GaugeLedComponent::GaugeLedComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeLedEditComponent>(), "GaugeLedComponent")
{
    addWidget(strip);
    setAlwaysOnTop(true);
}

void GaugeLedComponent::applyMask()
{
    // Keeps the low 16 bits: 65537 leaves bit 0 and so one LED, -1 leaves all sixteen. minVal
    // itself is not cut, and the layout gets it whole.
    strip.setMask((juce::uint16) ((unsigned int) minVal & 0xffffu));
}

void GaugeLedComponent::loadSettings(const juce::var& description)
{
    if (readCommonSettings(description))
        minVal = readInt(description, "minVal");
    applyMask();
    bindVariable();
}

void GaugeLedComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    // Written here as an integer, since this gauge does not list minVal among its float settings.
    entry.setProperty("minVal", minVal);
    writeOpaqueness(entry);
}

void GaugeLedComponent::applySettings(bool)
{
    applyMask();
    bindVariable();
}

void GaugeLedComponent::bindTo(const juce::Value& variable)
{
    strip.bind(variable);
}

juce::Rectangle<int>& GaugeLedComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 75, 75);
}

juce::var GaugeLedComponent::getProperty(const juce::String& name)
{
    if (name == "minVal")
        return minVal;
    return GaugeKindComponent::getProperty(name);
}

void GaugeLedComponent::setProperty(const juce::String& name, const juce::var& value)
{
    if (name == "minVal")
        minVal = gaugekinds::integerOf(value);
    else
        GaugeKindComponent::setProperty(name, value);
}

#pragma once
// Gauges that show an integer variable as concentric rings: the ring display (mode 8) fills
// bands from the centre out to the value, the interactive target (mode 7) outlines the rings
// the value reaches in red and sets the variable to the number of rings a click reaches.
// "minVal" is the ring shown after each configuration ("Current value:"), "maxVal" the number
// of rings (at most 200; more leave the face empty).
//
// Binding to a new variable shows its value at once; binding again to the same one does not,
// so after the settings dialog the target shows "Current value:" until the variable changes.
#include "GaugeKindComponent.h"
#include "GaugeWidgets.h"

class GaugeRingTargetComponent : public GaugeKindComponent
{
public:
    ~GaugeRingTargetComponent() override = default;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    void bindTo(const juce::Value& variable) override { target.bind(variable); }

    CustomTactorTarget& getTarget() { return target; }
    float minVal = 0.0f, maxVal = 100.0f;

protected:
    GaugeRingTargetComponent(GaugeComponent& frame, std::unique_ptr<CustomGaugeEditComponent> page, const char* className,
                             CustomTactorTarget::Mode targetMode);
    std::vector<FloatSetting> floatSettings() override { return { { "minVal", minVal }, { "maxVal", maxVal } }; }

private:
    void configureTarget();

    const CustomTactorTarget::Mode targetMode;
    CustomTactorTarget target;
};

// Interactive ring target (mode 7).
class GaugeTtComponent : public GaugeRingTargetComponent
{
public:
    explicit GaugeTtComponent(GaugeComponent& frame);
};

// Ring display (mode 8).
class GaugeTftComponent : public GaugeRingTargetComponent
{
public:
    explicit GaugeTftComponent(GaugeComponent& frame);
};

/*
 * Connects the settings of the ring gauges to their one target widget. Loading and applying
 * settings both configure the target first and bind the variable second; the two concrete kinds
 * differ only in edit page, name and target mode.
 */
#include "GaugeTargetKinds.h"
#include "GaugeComponent.h"
#include "GaugeEditPages.h"

GaugeRingTargetComponent::GaugeRingTargetComponent(GaugeComponent& f, std::unique_ptr<CustomGaugeEditComponent> editPage, const char* name,
                                                   CustomTactorTarget::Mode m)
    : GaugeKindComponent(f, std::move(editPage), name), targetMode(m)
{
    configureTarget();
    addWidget(target);
    setAlwaysOnTop(true);
}

void GaugeRingTargetComponent::configureTarget()
{
    // The float settings are cut to whole numbers, so 12.9 rings become 12 and NaN becomes 0.
    target.configure(gaugekinds::truncateToInt(minVal), gaugekinds::truncateToInt(maxVal), targetMode, juce::Colours::red);
}

void GaugeRingTargetComponent::loadSettings(const juce::var& description)
{
    // When the common settings can't be read, minVal and maxVal keep their values and are still
    // applied below.
    if (readCommonSettings(description))
        readFloatSettings(description);
    configureTarget();
    bindVariable();
}

void GaugeRingTargetComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    writeFloatSettings(entry);
    writeOpaqueness(entry);
}

void GaugeRingTargetComponent::applySettings(bool)
{
    // Configuring shows minVal, so it must come before binding, or it would cover the value a
    // newly bound variable has just shown.
    configureTarget();
    bindVariable();
}

juce::Rectangle<int>& GaugeRingTargetComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 125, 150);
}

GaugeTtComponent::GaugeTtComponent(GaugeComponent& f)
    : GaugeRingTargetComponent(f, std::make_unique<GaugeTtEditComponent>(), "GaugeTtComponent", CustomTactorTarget::interactive)
{
}

GaugeTftComponent::GaugeTftComponent(GaugeComponent& f)
    : GaugeRingTargetComponent(f, std::make_unique<GaugeTftEditComponent>(), "GaugeTftComponent", CustomTactorTarget::display)
{
}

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
    target.configure(gaugekinds::truncateToInt(minVal), gaugekinds::truncateToInt(maxVal), targetMode, juce::Colours::red);
}

void GaugeRingTargetComponent::loadSettings(const juce::var& description)
{
    if (readCommonSettings(description))
    {
        minVal = readFloat(description, "minVal");
        maxVal = readFloat(description, "maxVal");
    }
    configureTarget();
    bindVariable();
}

void GaugeRingTargetComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    entry.setProperty("minVal", gaugekinds::savedNumber(minVal));
    entry.setProperty("maxVal", gaugekinds::savedNumber(maxVal));
    writeOpaqueness(entry);
}

void GaugeRingTargetComponent::applySettings(bool)
{
    configureTarget();
    bindVariable();
}

juce::Rectangle<int>& GaugeRingTargetComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    if (bounds.getWidth() == 0 || bounds.getHeight() == 0)
        bounds.setSize(125, 150);
    return bounds;
}

juce::var GaugeRingTargetComponent::getProperty(const juce::String& name)
{
    if (name == "minVal")
        return (double) minVal;
    if (name == "maxVal")
        return (double) maxVal;
    return GaugeKindComponent::getProperty(name);
}

void GaugeRingTargetComponent::setProperty(const juce::String& name, const juce::var& value)
{
    if (name == "minVal")
        minVal = gaugekinds::settingOf(value);
    else if (name == "maxVal")
        maxVal = gaugekinds::settingOf(value);
    else
        GaugeKindComponent::setProperty(name, value);
}

GaugeTtComponent::GaugeTtComponent(GaugeComponent& f)
    : GaugeRingTargetComponent(f, std::make_unique<GaugeTtEditComponent>(), "GaugeTtComponent", CustomTactorTarget::interactive)
{
}

GaugeTftComponent::GaugeTftComponent(GaugeComponent& f)
    : GaugeRingTargetComponent(f, std::make_unique<GaugeTftEditComponent>(), "GaugeTftComponent", CustomTactorTarget::display)
{
}

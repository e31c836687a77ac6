#pragma once
// Gauge kind 17 of the gauge frame: the street map (StreetMapComponent) as a gauge. It fills
// the gauge, answers the gauge operations through the map, and is the map's host: variables,
// the site lists of the site database, messages and mouse events go to the frame, and the
// settings dialog is the common gauge dialog under the map's own title. Its settings page is
// the street-map editor (StreetMapEditComponent).
#include "CustomGaugeComponents.h"
#include "StreetMapComponent.h"
#include "StreetMapEditComponent.h"

class StreetMapGaugeComponent : public CustomGaugeComponents, private StreetMapGaugeHost
{
public:
    explicit StreetMapGaugeComponent(GaugeComponent& frame);
    ~StreetMapGaugeComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void rebindSource(const juce::String&, const juce::String&) override {}
    void openSettingsDialog() override;
    void applySettings(bool) override {}
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    void handleMessage(const juce::String& json) override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    StreetMapComponent& getStreetMap() { return *streetMap; }
    StreetMapEditComponent& getEditPage() { return *editPage; }

private:
    juce::Value getVariable(const juce::String& window, const juce::String& sourceKey, const juce::String& name) override;
    bool getSiteFieldLists(juce::StringArray& siteIds, juce::StringArray& latitudes, juce::StringArray& longitudes) override;
    void gaugeMessage(const juce::var& message) override;
    void frameMouseDown(const juce::MouseEvent& e) override;
    void frameMouseDrag(const juce::MouseEvent& e) override;
    void frameMouseUp(const juce::MouseEvent& e) override;
    void resizeFrame(int width, int height) override;
    void showSettingsDialog(const juce::String& title) override;

    GaugeComponent& frame;
    std::unique_ptr<StreetMapEditComponent> editPage;
    std::unique_ptr<StreetMapComponent> streetMap;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StreetMapGaugeComponent)
};

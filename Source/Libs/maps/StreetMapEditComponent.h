#pragma once
// The street-map gauge's page of the gauge settings dialog: the map's name, tile server (address
// and path as one text), tracked position, zoom level, the number of tiles held (read only) and
// the grid/debug overlay switch. It reads and writes the gauge's properties through the
// dialog's frame; "reinitialiseComponent" last makes the map start again at the new position.
// A latitude, longitude or zoom level the map cannot show is held to its range, with a message.
#include "CustomGaugeEditComponent.h"

class StreetMapEditComponent : public CustomGaugeEditComponent
{
public:
    static constexpr int pageWidth = 380;
    static constexpr int pageHeight = 300;
    // The message that names a position or zoom level held to what the map can show.
    static constexpr const char* heldSettingsTitle = "Street Map";

    StreetMapEditComponent();
    ~StreetMapEditComponent() override;

    // The page has no variable list.
    void fillVariableList(GaugeEditComponent&) override {}
    void loadFromGauge(GaugeEditComponent& dialog) override { readSettings(dialog); }
    void applyToGauge(GaugeEditComponent& dialog) override { applySettings(dialog); }

    void readSettings(GaugeEditComponent& dialog);
    void applySettings(GaugeEditComponent& dialog);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& getNameField() { return *nameField; }
    juce::TextEditor& getServerField() { return *serverField; }
    juce::TextEditor& getLatitudeField() { return *latitudeField; }
    juce::TextEditor& getLongitudeField() { return *longitudeField; }
    juce::TextEditor& getZoomField() { return *zoomField; }
    juce::TextEditor& getTileCountField() { return *tileCountField; }
    juce::ToggleButton& getGridSwitch() { return *gridSwitch; }

private:
    std::unique_ptr<juce::GroupComponent> informationGroup;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::TextEditor> nameField;
    std::unique_ptr<juce::GroupComponent> configurationGroup;
    std::unique_ptr<juce::Label> serverLabel;
    std::unique_ptr<juce::TextEditor> serverField;
    std::unique_ptr<juce::Label> latitudeLabel;
    std::unique_ptr<juce::TextEditor> latitudeField;
    std::unique_ptr<juce::Label> longitudeLabel;
    std::unique_ptr<juce::TextEditor> longitudeField;
    std::unique_ptr<juce::Label> zoomLabel;
    std::unique_ptr<juce::TextEditor> zoomField;
    std::unique_ptr<juce::Label> tileCountLabel;
    std::unique_ptr<juce::TextEditor> tileCountField;
    std::unique_ptr<juce::Label> gridLabel;
    std::unique_ptr<juce::ToggleButton> gridSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StreetMapEditComponent)
};

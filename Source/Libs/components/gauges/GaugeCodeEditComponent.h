#pragma once
// The script gauge (mode 13): the script editor on a layout. Its "variable name" is the name
// of a script of the scripts folder (without ".c"; "New" and the default "Script" are the
// start-up script), shown as the caption. An apply that names another script opens it (offering
// to save edits of the one shown); the editor's text otherwise survives the settings dialog. The
// editor's own button saves and restarts the script.
// It binds no variable, runs no timer and sends nothing.
#include "CodeEditComponent.h"
#include "GaugeKindComponent.h"

class GaugeCodeEditComponent : public GaugeKindComponent
{
public:
    explicit GaugeCodeEditComponent(GaugeComponent& frame);
    ~GaugeCodeEditComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void rebindSource(const juce::String&, const juce::String&) override {}
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;

    codeeditcomponent& getEditor() { return *editor; }

private:
    void openScript();

    std::unique_ptr<codeeditcomponent> editor;
};

#pragma once
// A labelled box on a layout: a rounded outline with "Toolbar" in the middle. It hosts no
// control and keeps the three common settings itself, in its layout record's "settings".
#include "ControlPluginFrame.h"

class ToolbarPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit ToolbarPluginComponent (PluginManagerComponent* owner);

    void paint (juce::Graphics& g) override;
    const controls::CommonSettings& getSettings() const noexcept { return settings; }

protected:
    juce::var settingsRecord() override { return controls::saveCommonSettings (settings); }
    void applySettings (const juce::var& s) override;
    void openSettings() override;

private:
    controls::CommonSettings settings;
};

#pragma once
#include "JuceIncludes.h"

// The console's one window: prepares the per-user folder, builds the main content component
// over "settings.json" and restores the window state the settings gave it.
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow(const juce::String& title);
    ~MainWindow() override;
    void closeButtonPressed() override;

    const juce::File& getSettingsFile() const { return settingsFile; }

private:
    juce::LookAndFeel_V3 lookAndFeel;
    juce::File settingsFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};

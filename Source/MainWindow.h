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
    void moved() override;
    void resized() override;

    const juce::File& getSettingsFile() const { return settingsFile; }

private:
    // A move or resize after the window took its place marks the settings changed, so that
    // the place and size are saved at exit.
    void noteBoundsChange();

    juce::LookAndFeel_V3 lookAndFeel;
    juce::File settingsFile;
    bool placed = false;
    juce::Rectangle<int> placedBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};

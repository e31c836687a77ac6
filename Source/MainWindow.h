#pragma once
#include "JuceIncludes.h"
#include <optional>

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
    // Back to the place and size the window last had outside full screen.
    void leaveFullScreen();

private:
    // A move or resize after the window took its place marks the settings changed, so that
    // the place and size are saved at exit.
    void noteBoundsChange();
    // Puts the window's inside where it was stored once the window manager has framed it.
    void placeInsideOnceFramed();

    juce::LookAndFeel_V3 lookAndFeel;
    juce::File settingsFile;
    bool placed = false;
    juce::Rectangle<int> placedBounds;
    // The stored place of the window's inside (what is saved), until the window manager's frame
    // is known and the inside lies there.
    std::optional<juce::Rectangle<int>> storedPlace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};

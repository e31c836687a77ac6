#pragma once
// The property page of a video view: keep the connection details, the text appended to its
// stream requests, and the fire and smoke overlay options (masks and the thermopile display
// with its limits in whole degrees). Every value goes to the view by name; the overlay
// controls send at once, the rest when the dialog saves the page.
#include "JuceIncludes.h"
#include "VideoViewEditBase.h"

class StreamVideo;

class StreamVideoEdit : public VideoViewEditBase,
                        public juce::Button::Listener,
                        public juce::Slider::Listener
{
public:
    explicit StreamVideoEdit (StreamVideo* tile);
    ~StreamVideoEdit() override;

    // settings: an object with the names the view's settings have.
    void loadSettings (const juce::var& settings);
    void saveSettings();

    // VideoViewEditBase: filled from and written back to the view.
    void setSettings() override;
    void getSettings() override { saveSettings(); }

    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::ToggleButton& getPreserveToggle() { return preserve; }
    juce::ToggleButton& getOverlaysToggle() { return overlays; }
    juce::TextEditor& getAppendEditor() { return append; }
    juce::ToggleButton& getSmokeToggle (int k) { return *smoke[(size_t) juce::jlimit (0, 3, k)]; }
    juce::ToggleButton& getThermopileButton (int k) { return *thermopile[(size_t) juce::jlimit (0, 2, k)]; }
    juce::Slider& getMinimumSlider() { return minimum; }
    juce::Slider& getMaximumSlider() { return maximum; }
    juce::GroupComponent& getOverlayGroup() { return overlayGroup; }

private:
    void enableOverlayControls (bool on);
    void send (const juce::String& name, const juce::var& value);

    StreamVideo* tile;
    juce::GroupComponent layoutGroup { "new group", "Layout" };
    juce::ToggleButton preserve { "Preserve Connection Details" };
    juce::ToggleButton overlays { "Scaldra Overlays" };
    juce::GroupComponent additionalGroup { "new group", "Additional" };
    juce::Label appendLabel { "new label", "Append:" };
    juce::TextEditor append { "new text editor" };
    juce::GroupComponent overlayGroup { "new group", "Scaldra Overlay" };
    juce::ToggleButton smokeExclude { "Smoke Exclude" }, smokeSelected { "Smoke Selected" }, smokeEroded { "Smoke Eroded" },
        smokeOverlay { "Smoke Overlay" };
    juce::ToggleButton thermopileOff { "Thermopile (Off)" }, thermopileMerge { "Thermopile (Merge)" },
        thermopileFalseColour { "Thermopile (FC Only)" };
    juce::Slider minimum, maximum;
    std::array<juce::ToggleButton*, 4> smoke { &smokeExclude, &smokeSelected, &smokeEroded, &smokeOverlay };
    std::array<juce::ToggleButton*, 3> thermopile { &thermopileOff, &thermopileMerge, &thermopileFalseColour };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamVideoEdit)
};

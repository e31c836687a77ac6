#pragma once
// The preset keypad: digits 0 to 9, Store and Hash under a group whose title is the display.
// Up to three digits (the last three typed) go out one second after the last key as a preset
// goto, or as a store or hash command when Store or Hash was pressed before or during the entry:
// {"type" 3, "group" "presets" | "hashcmd", "preset" (the digits), "action" "goto" | "store" | ""}.
// Store or Hash lasts for that one entry, or ends unused one second after it was pressed; the
// display names it meanwhile ("Store 42").
// A hash command beyond the device's switches (0 to 4) is refused on the display and in the log.
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"
#include <array>

class PresetComponent : public ControlContent
{
public:
    explicit PresetComponent (GuiPluginComponents* frame);
    ~PresetComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void sendPresetCommand();
    void setScheme (int dark) override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    bool isEntryPending() const { return entryTimer.isTimerRunning(); }
    const controls::presets::Keypad& getKeypad() const noexcept { return keypad; }
    juce::TextButton& digitKey (int digit) { return *digitKeys[(size_t) juce::jlimit (0, 9, digit)]; }

    juce::GroupComponent displayGroup;
    juce::DrawableButton hashKey { "hash", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton storeKey { "save", juce::DrawableButton::ImageOnButtonBackground };

private:
    class timer : public juce::Timer
    {
    public:
        explicit timer (PresetComponent& k) : keypadOwner (k) {}
        ~timer() override { stopTimer(); }
        void timerCallback() override;

    private:
        PresetComponent& keypadOwner;
    };

    std::unique_ptr<juce::DrawableImage> storePicture, hashPicture;
    controls::presets::Keypad keypad;
    timer entryTimer { *this };
    std::array<std::unique_ptr<juce::TextButton>, 10> digitKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComponent)
};

class PresetPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit PresetPluginComponent (PluginManagerComponent* owner);
    PresetComponent& getPresets() { return static_cast<PresetComponent&> (*getContent()); }
};

class PresetPanelComponent : public ControlPanelComponent
{
public:
    PresetPanelComponent();
    PresetComponent& getPresets() { return static_cast<PresetComponent&> (*getContent()); }
};

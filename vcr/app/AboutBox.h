#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The replay tool's About box: its icon, name and the version of this build.
class TfrmAboutBox : public juce::Component
{
public:
    explicit TfrmAboutBox(const juce::String& fileVersion);
    void FormShow();
    void OKButtonClick();

    juce::Label ProductName, Version, notice, Label1;
    juce::TextButton OKButton { "OK" };
    juce::String caption;

    void resized() override;
    void paint(juce::Graphics&) override;

private:
    juce::Rectangle<int> panel { 8, 8, 225, 121 };
    juce::Rectangle<int> icon { 24, 16, 52, 47 };
};

// The version this build was made with ("1.0.7.2"-style text), empty when unknown.
juce::String vcrFileVersion();

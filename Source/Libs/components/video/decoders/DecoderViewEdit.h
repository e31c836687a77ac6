#pragma once
// The settings panel of a decoder view: which decoder the tile controls (its site id in the
// site database) and which monitor output it drives. The panel keeps nothing itself: it reads
// its owner view's properties and writes them back there.
#include "JuceIncludes.h"
#include "VideoViewEditBase.h"

class DecoderViewBase;

// A tile's property page like every other: the tile's "Plugin Edit" dialog shows it below the
// name and the generation, fills it from the view and has it written back on Ok.
class DecoderViewEditBase : public VideoViewEditBase
{
};

// Both generations' panels look and behave alike.
class DecoderSettingsPanel : public DecoderViewEditBase
{
public:
    explicit DecoderSettingsPanel(DecoderViewBase* owner);
    ~DecoderSettingsPanel() override;

    void setSettings() override;
    void getSettings() override;
    void resized() override;
    void paint(juce::Graphics&) override {}

    juce::ComboBox& getSiteIdBox() { return *siteIdBox; }
    juce::Slider& getOutputBox() { return *outputBox; }

private:
    std::unique_ptr<juce::ComboBox> siteIdBox;
    DecoderViewBase* owner;
    std::unique_ptr<juce::GroupComponent> group;
    std::unique_ptr<juce::Label> siteIdLabel;
    std::unique_ptr<juce::Label> outputLabel;
    std::unique_ptr<juce::Slider> outputBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DecoderSettingsPanel)
};

class DecoderControlV1Edit : public DecoderSettingsPanel
{
public:
    using DecoderSettingsPanel::DecoderSettingsPanel;
};

class KavroHDEdit : public DecoderSettingsPanel
{
public:
    using DecoderSettingsPanel::DecoderSettingsPanel;
};

#pragma once
// The property page of a monitor tile: the site whose monitor output it shows, the output
// number, snapshot or live stream, and the stream's resolution.
#include "JuceIncludes.h"
#include "VideoViewEditBase.h"

class VideoComponents;

class MonitorVideoEdit : public VideoViewEditBase, public juce::ComboBox::Listener
{
public:
    explicit MonitorVideoEdit(VideoComponents* tile);
    ~MonitorVideoEdit() override;

    void setSettings() override;
    void getSettings() override;
    void comboBoxChanged(juce::ComboBox*) override {}
    void resized() override;
    void paint(juce::Graphics&) override {}

    juce::ComboBox& getSiteList() { return siteList; }
    juce::Slider& getOutputNumber() { return outputNumber; }
    juce::ToggleButton& getSnapshotButton() { return snapshot; }
    juce::ToggleButton& getLiveButton() { return live; }
    juce::ComboBox& getResolution() { return resolution; }

private:
    VideoComponents* tile;
    juce::GroupComponent group { "new group", "Connection" };
    juce::Label siteLabel { "new label", "Site Id:" };
    juce::ComboBox siteList { "edtsiteid" };
    juce::Label outputLabel { "new label", "Monitor Output:" };
    juce::Slider outputNumber { "mon_num" };
    juce::ToggleButton snapshot { "Snapshot Mode" };
    juce::ToggleButton live { "Live Stream" };
    juce::ComboBox resolution { "new combo box" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MonitorVideoEdit)
};

#include "MonitorVideoEdit.h"
#include "VideoComponents.h"

MonitorVideoEdit::MonitorVideoEdit(VideoComponents* t) : tile(t)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &group, &siteLabel, &siteList, &outputLabel, &outputNumber, &snapshot, &live, &resolution })
        addAndMakeVisible(c);
    siteList.addListener(this);
    outputNumber.setSliderStyle(juce::Slider::IncDecButtons);
    outputNumber.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 30, 20);
    outputNumber.setIncDecButtonsMode(juce::Slider::incDecButtonsDraggable_Vertical);
    outputNumber.setRange(0, 2, 1);
    snapshot.setRadioGroupId(8765);
    live.setRadioGroupId(8765);
    resolution.addItem("hi", 1);
    resolution.addItem("med", 2);
    resolution.addItem("lo", 3);
    resolution.setTextWhenNothingSelected("hi");
    resolution.addListener(this);
    setSize(300, 160);
}

MonitorVideoEdit::~MonitorVideoEdit()
{
    siteList.removeListener(this);
    resolution.removeListener(this);
}

void MonitorVideoEdit::resized()
{
    group.setBounds(0, 0, getWidth(), 160);
    siteLabel.setBounds(16, group.getY() + 24, 144, 24);
    siteList.setBounds(siteLabel.getRight(), group.getY() + 24, 184, 24);
    outputLabel.setBounds(16, siteLabel.getBottom() + 5, 144, 24);
    outputNumber.setBounds(siteLabel.getRight(), siteList.getBottom() + 5, 184, 24);
    snapshot.setBounds(getWidth() / 2 - 60, outputLabel.getBottom() + 5, 120, 24);
    live.setBounds(getWidth() / 2 - 60, snapshot.getBottom() + 5, 120, 24);
    resolution.setBounds(live.getRight() + 25, live.getY(), 75, 24);
}

void MonitorVideoEdit::setSettings()
{
    if (tile == nullptr)
        return;
    siteList.setText(tile->getProperty("monitor_site_id").toString(), juce::sendNotificationAsync);
    outputNumber.setValue((double) (int) tile->getProperty("monitor_num"), juce::sendNotificationAsync);
    const bool stream = (bool) tile->getProperty("monitor_stream");
    snapshot.setToggleState(! stream, juce::dontSendNotification);
    live.setToggleState(stream, juce::dontSendNotification);
    resolution.setText(tile->getProperty("monitor_res").toString(), juce::sendNotificationAsync);
}

void MonitorVideoEdit::getSettings()
{
    if (tile == nullptr)
        return;
    // The list cannot offer an empty site: an empty text means nothing was shown or chosen, and
    // the tile keeps its site.
    if (siteList.getText().isNotEmpty())
        tile->setProperty("monitor_site_id", siteList.getText());
    tile->setProperty("monitor_num", (int) outputNumber.getValue());
    tile->setProperty("monitor_stream", live.getToggleState());
    tile->setProperty("monitor_res", resolution.getText());
}

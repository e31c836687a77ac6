#pragma once
// The "Decoder Edit" dialog of a hardware decoder's own site entry: name, address, site id,
// user name and video password; whether it is reached over HTTPS is shown, not changed.
#include "DialogKeys.h"
#include "DialogLook.h"

class SiteDecoderEditComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit SiteDecoderEditComponent(juce::var decoder);
    ~SiteDecoderEditComponent() override;

    void saveToSite(juce::DynamicObject* request) const;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::GroupComponent informationGroup { "new group", "Decoder Information" }, securityGroup { "new group", "Security Settings" };
    std::unique_ptr<juce::Label> nameLabel, urlLabel, siteIdLabel, userLabel, passwordLabel;
    std::unique_ptr<juce::TextEditor> nameEditor, urlEditor, siteIdEditor, userEditor, passwordEditor;
    juce::ToggleButton httpsToggle { "Https Connections" };
    juce::TextButton okButton { "Ok" };

private:
    DialogKeys keys { *this, [this] { okButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SiteDecoderEditComponent)
};

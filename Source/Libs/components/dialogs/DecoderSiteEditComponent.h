#pragma once
// The "Decoder Site Edit" dialog of one entry in a hardware decoder's own site list: the site id
// (shown), the user name and video password the decoder presents to the site (one enciphered
// "credentials" text), and whether it connects over HTTPS.
#include "DialogKeys.h"
#include "DialogLook.h"

class DecoderSiteEditComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit DecoderSiteEditComponent(juce::var entry);
    ~DecoderSiteEditComponent() override;

    void saveToSite(juce::DynamicObject* request) const;
    // "user,password" enciphered with the installation's stored-password key, as lowercase hex;
    // the stored-password decoding reads it back.
    juce::String encipherCredentials() const;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::GroupComponent siteGroup { "new group", "Site Information" }, securityGroup { "new group", "Security Settings" };
    std::unique_ptr<juce::Label> siteIdLabel, userLabel, passwordLabel;
    std::unique_ptr<juce::TextEditor> siteIdEditor, userEditor, passwordEditor;
    juce::ToggleButton httpsToggle { "Https Connections" };
    juce::TextButton okButton { "Ok" };

private:
    DialogKeys keys { *this, [this] { okButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DecoderSiteEditComponent)
};

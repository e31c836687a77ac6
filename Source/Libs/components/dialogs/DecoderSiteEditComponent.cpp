#include "DecoderSiteEditComponent.h"
#include "StoredPassword.h"

DecoderSiteEditComponent::DecoderSiteEditComponent(juce::var entry)
{
    addAndMakeVisible(siteGroup);
    addAndMakeVisible(securityGroup);
    siteIdLabel = dialoglook::makeLabel("Site ID:");
    userLabel = dialoglook::makeLabel("Username:");
    passwordLabel = dialoglook::makeLabel(" Video Password:");
    siteIdEditor = dialoglook::makeEditor();
    siteIdEditor->setReadOnly(true);
    userEditor = dialoglook::makeEditor();
    passwordEditor = dialoglook::makeEditor();
    passwordEditor->setPasswordCharacter((juce::juce_wchar) 0x2022);
    for (juce::Component* c : std::initializer_list<juce::Component*> { siteIdLabel.get(), siteIdEditor.get(), &httpsToggle, userLabel.get(),
                                                                       userEditor.get(), passwordLabel.get(), passwordEditor.get(), &okButton })
        addAndMakeVisible(c);
    okButton.addListener(this);
    setSize(380, 244);

    siteIdEditor->setText(entry["site_id"].toString(), false);
    const auto stored = entry["credentials"].toString();
    // Credentials this installation's key does not decode show as empty rows, not as garbage.
    const auto credentials = tryDecryptStoredPassword(stored).value_or(juce::String());
    juce::StringArray parts;
    if (credentials.isNotEmpty())
        parts.addTokens(credentials, ",", "");
    if (parts.size() >= 1)
        userEditor->setText(parts[0], false);
    if (parts.size() >= 2)
        passwordEditor->setText(parts[1], false);
    if (entry.hasProperty("connection_https"))
    {
        const auto https = entry["connection_https"];
        httpsToggle.setToggleState(https.isBool() ? (bool) https : (int) https != 0, juce::dontSendNotification);
    }
}

DecoderSiteEditComponent::~DecoderSiteEditComponent()
{
    okButton.removeListener(this);
}

juce::String DecoderSiteEditComponent::encipherCredentials() const
{
    return encryptStoredPassword(userEditor->getText() + "," + passwordEditor->getText());
}

void DecoderSiteEditComponent::saveToSite(juce::DynamicObject* request) const
{
    if (request == nullptr)
        return;
    request->setProperty("site_id", siteIdEditor->getText());
    request->setProperty("credentials", encipherCredentials());
    request->setProperty("connection_https", httpsToggle.getToggleState());
}

void DecoderSiteEditComponent::buttonClicked(juce::Button* button)
{
    if (button == &okButton)
        dialoglook::endModal(*this, 1);
}

void DecoderSiteEditComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    siteGroup.setBounds(8, 8, W - 16, 66);
    securityGroup.setBounds(8, 82, W - 16, 132);
    siteIdLabel->setBounds(24, 30, 144, 22);
    siteIdEditor->setBounds(168, 30, 184, 22);
    httpsToggle.setBounds(70, 104, W - 156, 22);
    userLabel->setBounds(24, 134, 144, 22);
    userEditor->setBounds(168, 134, 184, 22);
    passwordLabel->setBounds(24, 164, 144, 22);
    passwordEditor->setBounds(168, 164, 184, 22);
    okButton.setBounds(juce::jmax(W - 20, 0) / 2 - 25, juce::jmax(H - 40, 0) + 15, 70, 20);
}

void DecoderSiteEditComponent::paint(juce::Graphics& g)
{
    dialoglook::paintDialog(*this, g);
}

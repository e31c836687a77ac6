/*
 * Fills a form from a decoder record, lets the operator edit the text fields and writes the form
 * into a request object. The record is read only in the constructor; from then on the controls
 * hold the edited state. The button just ends the modal state with 1 and saves nothing, so
 * saveToSite() has to be called while the component still exists.
 */
#include "SiteDecoderEditComponent.h"

SiteDecoderEditComponent::SiteDecoderEditComponent(juce::var decoder)
{
    addAndMakeVisible(informationGroup);
    addAndMakeVisible(securityGroup);
    nameLabel = dialoglook::makeLabel("Name:\n");
    urlLabel = dialoglook::makeLabel("IP or Domain Name:");
    siteIdLabel = dialoglook::makeLabel("Site ID:");
    userLabel = dialoglook::makeLabel("Username:");
    passwordLabel = dialoglook::makeLabel(" Video Password:");
    nameEditor = dialoglook::makeEditor();
    urlEditor = dialoglook::makeEditor();
    siteIdEditor = dialoglook::makeEditor();
    userEditor = dialoglook::makeEditor();
    passwordEditor = dialoglook::makeEditor();
    // Shows a bullet for each character; getText() still returns the real text.
    passwordEditor->setPasswordCharacter((juce::juce_wchar) 0x2022);
    for (juce::Component* c : std::initializer_list<juce::Component*> { nameLabel.get(), nameEditor.get(), urlLabel.get(), urlEditor.get(),
                                                                       siteIdLabel.get(), siteIdEditor.get(), &httpsToggle, userLabel.get(),
                                                                       userEditor.get(), passwordLabel.get(), passwordEditor.get(), &okButton })
        addAndMakeVisible(c);
    okButton.addListener(this);
    // Calls resized() at once, so the labels and editors must have been made before.
    setSize(380, 284);

    // A key missing from the record yields an empty string and so a blank field.
    nameEditor->setText(decoder["name"].toString(), false);
    urlEditor->setText(decoder["url"].toString(), false);
    siteIdEditor->setText(decoder["site_id"].toString(), false);
    userEditor->setText(decoder["user"].toString(), false);
    passwordEditor->setText(decoder["pass_video"].toString(), false);
    const auto https = decoder["connection_https"];
    // Accepts the flag as a bool or a number: true and 1 tick the box, while 0 and a missing key,
    // which converts to 0, leave it clear.
    httpsToggle.setToggleState((https.isBool() ? (bool) https : (int) https != 0), juce::dontSendNotification);
    httpsToggle.setEnabled(false);   // shown, not changed here
}

SiteDecoderEditComponent::~SiteDecoderEditComponent()
{
    okButton.removeListener(this);
}

void SiteDecoderEditComponent::saveToSite(juce::DynamicObject* request) const
{
    // A null request is ignored and the edits stay in the fields.
    if (request == nullptr)
        return;
    request->setProperty("site_id", siteIdEditor->getText());
    request->setProperty("name", nameEditor->getText());
    request->setProperty("url", urlEditor->getText());
    request->setProperty("user", userEditor->getText());
    request->setProperty("pass_video", passwordEditor->getText());
    // The toggle is disabled, so this returns the state that was loaded, now as a bool even if the
    // record held 1.
    request->setProperty("connection_https", httpsToggle.getToggleState());
    // The form has no fields for these keys, so they are sent as empty strings.
    for (const auto* key : { "append_all", "append_hi", "append_med", "append_lo" })
        request->setProperty(key, juce::String());
}

void SiteDecoderEditComponent::buttonClicked(juce::Button* button)
{
    if (button == &okButton)
        dialoglook::endModal(*this, 1);
}

void SiteDecoderEditComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    informationGroup.setBounds(8, 8, W - 16, 120);
    securityGroup.setBounds(8, 136, W - 16, 120);
    auto row = [](juce::Label& l, juce::TextEditor& e, int y) {
        l.setBounds(24, y, 144, 22);
        e.setBounds(168, y, 184, 22);
    };
    row(*nameLabel, *nameEditor, 30);
    row(*urlLabel, *urlEditor, 60);
    row(*siteIdLabel, *siteIdEditor, 90);
    httpsToggle.setBounds(70, 158, W - 156, 22);
    row(*userLabel, *userEditor, 188);
    row(*passwordLabel, *passwordEditor, 218);
    // At the initial 380 x 284 the button lands at x 155, y 259, just under the lower group, which
    // ends at 256. The jmax calls stop a tiny window from giving negative sizes.
    okButton.setBounds(juce::jmax(W - 20, 0) / 2 - 25, juce::jmax(H - 40, 0) + 15, 70, 20);
}

void SiteDecoderEditComponent::paint(juce::Graphics& g)
{
    dialoglook::paintDialog(*this, g);
}

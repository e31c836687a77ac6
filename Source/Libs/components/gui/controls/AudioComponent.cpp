/*
 * Turns presses of the three audio buttons into messages and adjusts the talk-back button to
 * messages from elsewhere. The same content sits in a plug-in frame or, with no frame, in a panel.
 * Presses arrive in buttonClicked with the toggle state already switched and leave through send;
 * reports arrive as JSON text in actionListenerCallback. The two share the host of the last
 * accepted status report, which goes into each talk-back request.
 */
#include "AudioComponent.h"
#include "ControlPictures.h"
#include "SchemesComponent.h"
#include "Utilities.h"

const ControlPluginFrame::Kind AudioPluginComponent::kind { "AudioPluginComponent", "AudioPluginComponent", 24, 124, 48 };

AudioPluginComponent::AudioPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    // getAudio casts the content to AudioComponent without a check, so the content set here must
    // be of that type.
    setContent (std::make_unique<AudioComponent> (this));
}

bool AudioPluginComponent::passesToContent (const juce::var& message)
{
    // An AudioChallenge message stops at the frame; other types, a missing one included, go on to
    // the content.
    if (message["type"].toString() != "AudioChallenge")
        return true;
    DBG ("ooh2");
    return false;
}

AudioPanelComponent::AudioPanelComponent() : ControlPanelComponent ("AudioPanelComponent", 124, 48)
{
    setContent (std::make_unique<AudioComponent> (nullptr));
}

//==============================================================================
AudioComponent::AudioComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "AudioComponent")
{
    channelPicture = std::make_unique<juce::DrawableImage>();
    challengePicture = std::make_unique<juce::DrawableImage>();
    for (auto* p : { channelPicture.get(), challengePicture.get() })
        p->setOverlayColour (juce::Colour (controlpictures::overlayColour));
    // Only the value 1 counts as dark, the same test that setScheme applies on a later change.
    controlpictures::assign (*channelPicture, controlpictures::Symbol::audioChannel, schemeIsDark == 1);
    controlpictures::assign (*challengePicture, controlpictures::Symbol::challenge, schemeIsDark == 1);

    group.setText ("Audio");
    group.setTextLabelPosition (juce::Justification::centred);
    // Added before the buttons so that it lies behind them and leaves them the mouse.
    addAndMakeVisible (group);
    channel1Button.setTooltip ("Audio Channel 1");
    channel2Button.setTooltip ("Audio Channel 2");
    challengeButton.setTooltip ("Audio Challenge");
    channel1Button.setConnectedEdges (juce::Button::ConnectedOnRight);
    channel2Button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    challengeButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    for (auto* b : { &channel1Button, &channel2Button, &challengeButton })
    {
        b->setClickingTogglesState (true);
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    applyPictures();
}

AudioComponent::~AudioComponent() = default;

void AudioComponent::applyPictures()
{
    // setImages copies the picture it is given, so a newly assigned symbol shows only once this
    // has run again. That is also why both channel buttons can use one picture.
    channel1Button.setImages (channelPicture.get());
    channel2Button.setImages (channelPicture.get());
    challengeButton.setImages (challengePicture.get());
}

void AudioComponent::setScheme (int dark)
{
    controlpictures::assign (*channelPicture, controlpictures::Symbol::audioChannel, dark == 1);
    controlpictures::assign (*challengePicture, controlpictures::Symbol::challenge, dark == 1);
    // A colour set on a button takes precedence over its look and feel, so the colours have to be
    // copied again at each change of scheme.
    for (auto* b : { &channel1Button, &channel2Button, &challengeButton })
        for (const int id : { (int) juce::DrawableButton::textColourId, (int) juce::DrawableButton::textColourOnId,
                              (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId })
            b->setColour (id, findColour (id));
    applyPictures();
}

void AudioComponent::buttonClicked (juce::Button* b)
{
    if (b == &challengeButton)
    {
        // This one names its origin first.
        auto* m = new juce::DynamicObject();
        m->setProperty ("origin", "AudioComponent");
        m->setProperty ("type", "ControlModeChange");
        m->setProperty ("action", "change");
        // The host is empty until a first status report has named one.
        m->setProperty ("param", controls::audio::challengeParam (challengeButton.getToggleState(), host));
        send (juce::var (m));
        return;
    }
    if (b == &channel1Button || b == &channel2Button)
    {
        // The device's stream request names one audio channel ("both" reaches the stream as no
        // audio at all), so the channel pressed last is the one asked for and the other goes off.
        auto& other = b == &channel1Button ? channel2Button : channel1Button;
        // Silent, since a notification would re-enter buttonClicked and send a second message.
        // With 1 lit, pressing 2 clears 1 and passes (false, true) on; pressing 2 again leaves
        // both off and passes (false, false).
        if (b->getToggleState())
            other.setToggleState (false, juce::dontSendNotification);
        send (controls::controlMessage ("AudioComponent", "change",
                                        controls::audio::channelParam (channel1Button.getToggleState(), channel2Button.getToggleState())));
    }
}

void AudioComponent::actionListenerCallback (const juce::String& text)
{
    const auto message = parseUntrustedJson (text);
    const auto origin = message["origin"].toString();
    // The origin is the same for each instance, so the content of a frame also ignores talk-back
    // requests made in the panel, and the other way round.
    if (origin == "AudioComponent")
        return;
    if (origin == "MainContentComponent" && message["type"].toString() == "TalkBack"
        && message["action"].toString() == "refused")
    {
        // Only the control whose button asked says so; the others have nothing lit.
        if (! challengeButton.getToggleState())
            return;
        // Silent, because a notification would run buttonClicked and ask to stop a talk-back that
        // never began.
        challengeButton.setToggleState (false, juce::dontSendNotification);
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, talkBackAlertTitle,
                                                "Talk-back cannot start: " + message["reason"].toString() + ".", "Ok", this);
        return;
    }
    if ((origin != "DecoderViewComponent" && origin != "KavroObject") || message["type"].toString() != "Status"
        || message["action"].toString() != "change")
        return;
    const auto reported = message["host"].toString();
    // A repeated report from the same device must leave a running talk-back alone.
    if (reported == host)
        return;
    // With the talk-back button already off, the switch below changes nothing and sends nothing:
    // the new host is merely remembered.
    host = reported;
    // With notification: a running talk-back goes to the old device and must stop.
    challengeButton.setToggleState (false, juce::sendNotification);
}

void AudioComponent::resized()
{
    // The 20 stands for 10 pixels at each side. At 124 by 48, c is 34 and d is 25: the buttons
    // start at 10, 44 and 78, and the last ends at 112. Truncation can leave up to two more pixels
    // free at the right.
    const int c = (int) ((double) (getWidth() - 20) / 3.0);
    const int d = (int) ((double) getHeight() - 22.5);
    group.setBounds (getLocalBounds());
    channel1Button.setBounds (10, 15, c, d);
    channel2Button.setBounds (c + 10, 15, c, d);
    challengeButton.setBounds (2 * c + 10, 15, c, d);
}

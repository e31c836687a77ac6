/*
 * Turns presses on the transport buttons into playback messages and lets the tiles' reports decide
 * which buttons are shown, lit and enabled. A press on play or pause swaps the two at once, and
 * the next status sets the whole row again from the reported state. State and speed are kept from
 * each status, because a screen capture has to remember what it interrupted. The capture button
 * stands outside the state layouts: a click or a reset that names it changes it.
 */
#include "PlaybackComponent.h"
#include "ControlPictures.h"
#include "SchemesComponent.h"
#include "Utilities.h"
#include <utility>

using controlpictures::Symbol;
namespace pb = controls::playback;

const ControlPluginFrame::Kind PlaybackPluginComponent::kind { "PlaybackPluginComponent", "PlaybackPluginComponent", 17, 150, 48 };

PlaybackPluginComponent::PlaybackPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    setContent (std::make_unique<PlaybackComponent> (this));
}

PlaybackPanelComponent::PlaybackPanelComponent() : ControlPanelComponent ("PlaybackPanelComponent", 150, 48)
{
    setContent (std::make_unique<PlaybackComponent> (nullptr));
}

//==============================================================================
PlaybackComponent::PlaybackComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "PlaybackComponent")
{
    // The picture holders must exist before setScheme, which draws into them.
    for (auto& p : pictures)
    {
        p = std::make_unique<juce::DrawableImage>();
        p->setOverlayColour (juce::Colour (controlpictures::overlayColour));
    }
    // At this point setScheme only fills the pictures, since buttonsMade is still false; the
    // buttons get them from applyPictures further down.
    setScheme (schemeIsDark);

    group.setText ("Playback");
    group.setTextLabelPosition (juce::Justification::centred);
    addAndMakeVisible (group);

    struct Spec
    {
        juce::DrawableButton& button;
        const char* tooltip;
        int edges;
        int indent;   // -1: the framework's own
    };
    // Neighbours are joined where they touch. Fast forward and frame advance share the last slot,
    // so both are open on the left only.
    const Spec specs[] = {
        { liveButton, "Live", juce::Button::ConnectedOnRight, -1 },
        { captureButton, "Screen Capture", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, 4 },
        { rewindButton, "Rewind", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, 0 },
        { frameRewindButton, "Frame Rewind", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, 0 },
        { playButton, "Play", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, 0 },
        { pauseButton, "Pause", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, 0 },
        { fastForwardButton, "FastForward", juce::Button::ConnectedOnLeft, 0 },
        { frameAdvanceButton, "FrameAdvance", juce::Button::ConnectedOnLeft, 0 },
    };
    for (const auto& s : specs)
    {
        s.button.setTooltip (s.tooltip);
        s.button.setConnectedEdges (s.edges);
        if (s.indent >= 0)
            s.button.setEdgeIndent (s.indent);
        s.button.addListener (this);
        // Added hidden: the state layout set below decides which of them appear.
        addChildComponent (s.button);
    }
    buttonsMade = true;
    applyPictures();
    liveButton.setToggleState (true, juce::dontSendNotification);
    // The framework flips this button before it reports the click, so buttonClicked reads the new
    // state.
    captureButton.setClickingTogglesState (true);
    // The construction state is the layout of "LIVE".
    setButtonsForState ("LIVE");
    // No state layout covers the capture button, so it has to be shown here by hand.
    captureButton.setVisible (true);
    liveButton.addMouseListener (&liveClicks, false);
}

PlaybackComponent::~PlaybackComponent()
{
    // liveClicks is declared after the button and is destroyed before it, so the button must let
    // go of the listener first.
    liveButton.removeMouseListener (&liveClicks);
}

juce::DrawableButton& PlaybackComponent::buttonOf (pb::Button b)
{
    // Capture has no entry, which is why a state change never touches its toggle, visibility or
    // enabling.
    switch (b)
    {
        case pb::Button::live: return liveButton;
        case pb::Button::rewind: return rewindButton;
        case pb::Button::frameRewind: return frameRewindButton;
        case pb::Button::play: return playButton;
        case pb::Button::pause: return pauseButton;
        case pb::Button::fastForward: return fastForwardButton;
        case pb::Button::frameAdvance: return frameAdvanceButton;
    }
    return liveButton;
}

void PlaybackComponent::setScheme (int dark)
{
    // The order must match the indexes used in applyPictures, where 0 is live and 7 is frame
    // advance.
    static constexpr Symbol symbols[] = { Symbol::live,  Symbol::record, Symbol::rewind,      Symbol::frameRewind,
                                          Symbol::play,  Symbol::pause,  Symbol::fastForward, Symbol::frameAdvance };
    for (size_t i = 0; i < pictures.size(); ++i)
        controlpictures::assign (*pictures[i], symbols[i], dark == 1);
    if (! buttonsMade)
        return;
    // The live button gets its own copy of the colours in force now, so a later change of look
    // reaches it only through another call of setScheme.
    for (const auto id : { juce::DrawableButton::backgroundColourId, juce::DrawableButton::backgroundOnColourId })
        liveButton.setColour (id, findColour (id));
    captureButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0xFF00008B));
    applyPictures();
}

// A drawable button keeps copies of its pictures. Redrawing the holders changes nothing on screen
// until they are handed over again here.
void PlaybackComponent::applyPictures()
{
    liveButton.setImages (pictures[0].get());
    captureButton.setImages (pictures[1].get());
    rewindButton.setImages (pictures[2].get());
    frameRewindButton.setImages (pictures[3].get());
    playButton.setImages (pictures[4].get(), nullptr, nullptr, nullptr, pictures[4].get());
    pauseButton.setImages (pictures[5].get(), nullptr, nullptr, nullptr, pictures[5].get());
    fastForwardButton.setImages (pictures[6].get());
    frameAdvanceButton.setImages (pictures[7].get());
}

//==============================================================================
void PlaybackComponent::sendPlayback (const juce::String& action, const juce::var& state)
{
    send (controls::controlMessage ("PlaybackComponent", "change", pb::param (action, state)));
}

void PlaybackComponent::buttonClicked (juce::Button* b)
{
    // The click count is read and set back to 0 in one step. The first click of a double click
    // counts 1 and is sent, the second counts 2 and is not; a click made without the mouse finds 0
    // and is sent.
    if (b == &liveButton)
    {
        // The second click of a double click changes nothing: the tiles are on their way to
        // live video already, and asking again would restart every camera's stream.
        if (std::exchange (liveClicks.clicks, 0) < 2)
            sendPlayback ("Live");
    }
    else if (b == &captureButton)
    {
        // On means a capture begins, off that the operator ended it with the button.
        if (captureButton.getToggleState())
        {
            // The tiles wait paused while the operator picks the file.
            captureSpeed = currentSpeed;
            // Live and paused tiles need no pause. For the others the pause goes out first, and
            // nothing in this branch alters currentState, so the start message names the state
            // before the pause, for example a rewind.
            if (currentState != "LIVE" && ! pb::isPausedState (currentState))
            {
                pauseButton.setVisible (true);
                playButton.setVisible (false);
                sendPlayback ("Pause");
            }
            sendPlayback ("ScreenCaptureStart", currentState);
        }
        else
            sendPlayback ("ScreenCaptureStop");
    }
    else if (b == &playButton)
    {
        // The buttons swap without waiting for the tiles; the next status confirms or corrects
        // them.
        pauseButton.setVisible (true);
        playButton.setVisible (false);
        sendPlayback ("Play");
    }
    else if (b == &pauseButton)
    {
        pauseButton.setVisible (false);
        playButton.setVisible (true);
        sendPlayback ("Pause");
    }
    else if (b == &rewindButton)
        sendPlayback ("Rwnd");
    else if (b == &fastForwardButton)
        sendPlayback ("FFwd");
    else if (b == &frameRewindButton)
        sendPlayback ("FRwd");
    else if (b == &frameAdvanceButton)
        sendPlayback ("FAdv");
}

void PlaybackComponent::actionListenerCallback (const juce::String& text)
{
    const auto message = parseUntrustedJson (text);
    // Docked and framed transport bars share this origin, so neither reacts to what the other
    // sends.
    if (message["origin"].toString() == "PlaybackComponent")
        return;
    const auto type = message["type"].toString();
    if (type == "ButtonsChange")
        handleButtonsChange (message);
    else if (type == "Status")
    {
        setButtonsForState (pb::stateOfStatus (message));
        // A speed that is missing or not a number counts as 1, and a fraction is cut: 2.7 becomes
        // 2.
        currentSpeed = message["speed"].isInt() || message["speed"].isInt64() || message["speed"].isDouble() ? (int) message["speed"] : 1;
    }
}

void PlaybackComponent::setButtonsForState (const juce::String& name)
{
    // Entries are matched by position, so the layout must keep the order of pb::Button. Toggles
    // are set silently, as this shows a state and is no press.
    const auto layout = pb::layoutFor (name);
    for (int i = 0; i < pb::numButtons; ++i)
    {
        auto& button = buttonOf ((pb::Button) i);
        const auto& s = layout[(size_t) i];
        button.setToggleState (s.on, juce::dontSendNotification);
        button.setVisible (s.visible);
        button.setEnabled (s.enabled);
    }
    currentState = name;
}

void PlaybackComponent::handleButtonsChange (const juce::var& message)
{
    const auto action = message["action"].toString();
    const auto state = controls::textOf (message, "state");
    if (action == "reset")
    {
        // A reset that names a button concerns that button alone, and names other than the
        // capture's are ignored. Without a name the whole row goes back to live.
        if (message["button"].isString())
        {
            if (message["button"].toString() == "screencapture")
            {
                // Set silently: a notified change could be taken for a click and send a stop.
                captureButton.setToggleState (false, juce::dontSendNotification);
                if (state != "LIVE")
                    resume (state);
            }
            return;
        }
        liveButton.setEnabled (true);
        setButtonsForState ("LIVE");
    }
    else if (action == "start")
    {
        // Resumes the tiles but leaves the capture button's toggle alone.
        if (state != "LIVE")
            resume (state);
    }
}

void PlaybackComponent::resume (const juce::String& state)
{
    // Uses the speed saved when the capture began, since a status from the paused tiles may have
    // overwritten currentSpeed. A void result means there is nothing to resume, and nothing is
    // sent.
    const auto p = pb::resumeParam (state, captureSpeed);
    if (! p.isVoid())
        send (controls::controlMessage ("PlaybackComponent", "change", p));
}

void PlaybackComponent::resized()
{
    group.setBounds (getLocalBounds());
    // Five equal slots between margins of 10: width 150 gives 26 each, at x 10, 36, 62, 88 and
    // 114. What the division leaves over stays at the right.
    const int w = (int) ((float) (getWidth() - 20) / 5.0f);
    const int h = (int) ((double) getHeight() - 22.5);
    // Both buttons of a shared slot get the same bounds, so swapping them needs only a change of
    // visibility.
    juce::DrawableButton* const slots[][2] = { { &liveButton, nullptr },
                                               { &captureButton, nullptr },
                                               { &rewindButton, &frameRewindButton },
                                               { &playButton, &pauseButton },
                                               { &fastForwardButton, &frameAdvanceButton } };
    for (int k = 0; k < 5; ++k)
        for (auto* b : slots[k])
            if (b != nullptr)
                b->setBounds (10 + k * w, 15, w, h);
}

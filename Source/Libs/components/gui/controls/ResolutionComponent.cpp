/*
 * Keeps a three-button radio bar in step with the selected tile in both directions. A click goes
 * out through buttonClicked as a command, while incoming status messages set the same buttons
 * silently, so that a reported resolution is not sent back as a new choice. Button positions 0, 1
 * and 2 stand for high, medium and low throughout, and the live limits are worked out again from
 * each status.
 */
#include "ResolutionComponent.h"
#include "Utilities.h"

namespace res = controls::resolution;

const ControlPluginFrame::Kind ResolutionPluginComponent::kind { "ResolutionPluginComponent", "ResolutionPluginComponent", 16, 134, 48 };

ResolutionPluginComponent::ResolutionPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    setContent (std::make_unique<ResolutionComponent> (this));
}

ResolutionPanelComponent::ResolutionPanelComponent() : ControlPanelComponent ("ResolutionPanelComponent", 134, 48)
{
    setContent (std::make_unique<ResolutionComponent> (nullptr));
}

//==============================================================================
ResolutionComponent::ResolutionComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "ResolutionComponent")
{
    group.setText ("Resolution");
    group.setTextLabelPosition (juce::Justification::centred);
    addAndMakeVisible (group);
    hiButton.setTooltip ("High Resolution");
    medButton.setTooltip ("Medium Resolution");
    loButton.setTooltip ("Low Resolution");
    hiButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    medButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    for (auto* b : { &hiButton, &medButton, &loButton })
    {
        b->setClickingTogglesState (true);
        b->setRadioGroupId (radioGroup);
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    // Starts on high without sending a command.
    hiButton.setToggleState (true, juce::dontSendNotification);
}

ResolutionComponent::~ResolutionComponent() = default;

void ResolutionComponent::buttonClicked (juce::Button* b)
{
    // The buttons the radio group turns off report too.
    if (! b->getToggleState())
        return;
    // The index is what res::param turns into the action, so it has to follow the order high,
    // medium, low.
    const int index = b == &hiButton ? 0 : b == &medButton ? 1 : b == &loButton ? 2 : -1;
    if (index >= 0)
        send (controls::controlMessage ("ResolutionComponent", "change", res::param (index)));
}

void ResolutionComponent::actionListenerCallback (const juce::String& text)
{
    const auto message = parseUntrustedJson (text);
    // Messages that carry this control's own origin are skipped, so it does not react to its own
    // choice.
    if (message["origin"].toString() == "ResolutionComponent")
        return;
    const auto type = message["type"].toString();
    if (type == "Status")
    {
        // The same order as in buttonClicked. A negative index, for a resolution without a button,
        // leaves the selection as it was; otherwise the radio group turns the other two off.
        juce::TextButton* const buttons[] = { &hiButton, &medButton, &loButton };
        const int index = res::buttonOfResolution (controls::textOf (message, "resolution"));
        if (index >= 0)
            buttons[index]->setToggleState (true, juce::dontSendNotification);
        applyLiveLimits (message);
    }
    else if (type == "ButtonsChange" && message["action"].toString() == "reset")
    {
        // Low is absent here because applyLiveLimits does not disable it.
        hiButton.setEnabled (true);
        medButton.setEnabled (true);
    }
}

void ResolutionComponent::applyLiveLimits (const juce::String& statusText)
{
    applyLiveLimits (parseUntrustedJson (statusText));
}

void ResolutionComponent::applyLiveLimits (const juce::var& status)
{
    const auto mode = controls::integerOf (status, "displayMode");
    // Both limits are compared with the same display mode, and a button comes back by itself once
    // a later status is within its limit.
    hiButton.setEnabled (! res::exceedsLimit (controls::integerOf (status, "max_live_multiway_hi"), mode));
    medButton.setEnabled (! res::exceedsLimit (controls::integerOf (status, "max_live_multiway_med"), mode));
}

void ResolutionComponent::setScheme (int)
{
    for (auto* b : { &hiButton, &medButton, &loButton })
        for (const auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
            b->setColour (id, findColour (id));
}

void ResolutionComponent::resized()
{
    // At 134 by 48 the buttons are 38 wide, 114 / 3, and 25 high, 25.5 cut down; they start at 10,
    // 48 and 86 and end at 124, which leaves a margin of 10 on both sides.
    const int bw = (int) ((float) (getWidth() - 20) / 3.0f);
    const int gh = (int) ((double) getHeight() - 22.5);
    group.setBounds (getLocalBounds());
    hiButton.setBounds (10, 15, bw, gh);
    medButton.setBounds (10 + bw, 15, bw, gh);
    loButton.setBounds (10 + 2 * bw, 15, bw, gh);
}

/*
 * Collects key presses into a preset entry and sends the resulting command once the keys have been
 * quiet for a while. Each press goes to the keypad model, shows the entry so far in the group's
 * title and starts the wait anew. When the timer runs out, the model closes the entry and returns
 * a command, an error or nothing.
 */
#include "PresetComponent.h"
#include "ControlPictures.h"
#include "Logging.h"
#include "SchemesComponent.h"

namespace keys = controls::presets;

const ControlPluginFrame::Kind PresetPluginComponent::kind { "PresetPluginComponent", "PresetPluginComponent", 21, 90, 96 };

PresetPluginComponent::PresetPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    setContent (std::make_unique<PresetComponent> (this));
}

PresetPanelComponent::PresetPanelComponent() : ControlPanelComponent ("PresetPanelComponent", 90, 96)
{
    setContent (std::make_unique<PresetComponent> (nullptr));
}

//==============================================================================
void PresetComponent::timer::timerCallback()
{
    // Timers repeat until stopped; without this the entry would be closed again after each further
    // interval.
    stopTimer();
    keypadOwner.sendPresetCommand();
}

PresetComponent::PresetComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "PresetComponent")
{
    // Must exist before setScheme, which draws into it and hands it to the store key.
    storePicture = std::make_unique<juce::DrawableImage>();
    storePicture->setOverlayColour (juce::Colour (controlpictures::overlayColour));
    // The Hash key shows only its background: its holder is prepared and never given a picture.
    hashPicture = std::make_unique<juce::DrawableImage>();
    hashPicture->setOverlayColour (juce::Colour (controlpictures::overlayColour));
    setScheme (schemeIsDark);

    displayGroup.setText ("Presets");
    displayGroup.setTextLabelPosition (juce::Justification::centred);
    addAndMakeVisible (displayGroup);

    using B = juce::Button;
    // Indexed by digit, not by position, and tied to the grid in resized: 5 has neighbours on all
    // four sides, 0 sits in the bottom row between store and hash. Moving a key means changing
    // both places.
    const int edges[10] = {
        B::ConnectedOnLeft | B::ConnectedOnRight | B::ConnectedOnTop,                         // 0
        B::ConnectedOnRight | B::ConnectedOnBottom,                                            // 1
        B::ConnectedOnLeft | B::ConnectedOnRight | B::ConnectedOnBottom,                       // 2
        B::ConnectedOnLeft | B::ConnectedOnBottom,                                             // 3
        B::ConnectedOnRight | B::ConnectedOnTop | B::ConnectedOnBottom,                        // 4
        B::ConnectedOnLeft | B::ConnectedOnRight | B::ConnectedOnTop | B::ConnectedOnBottom,   // 5
        B::ConnectedOnLeft | B::ConnectedOnTop | B::ConnectedOnBottom,                         // 6
        B::ConnectedOnRight | B::ConnectedOnTop | B::ConnectedOnBottom,                        // 7
        B::ConnectedOnLeft | B::ConnectedOnRight | B::ConnectedOnTop | B::ConnectedOnBottom,   // 8
        B::ConnectedOnLeft | B::ConnectedOnTop | B::ConnectedOnBottom,                         // 9
    };
    for (int d = 0; d < 10; ++d)
    {
        digitKeys[(size_t) d] = std::make_unique<juce::TextButton> (juce::String (d));
        digitKeys[(size_t) d]->setConnectedEdges (edges[d]);
    }
    storeKey.setConnectedEdges (B::ConnectedOnRight | B::ConnectedOnTop);
    hashKey.setConnectedEdges (B::ConnectedOnLeft | B::ConnectedOnTop);
    storeKey.setEdgeIndent (0);
    hashKey.setEdgeIndent (0);
    storeKey.setImages (storePicture.get());

    for (int d = 1; d <= 9; ++d)
        addAndMakeVisible (*digitKeys[(size_t) d]);
    addAndMakeVisible (storeKey);
    addAndMakeVisible (*digitKeys[0]);
    addAndMakeVisible (hashKey);
    for (auto& k : digitKeys)
        k->addListener (this);
    storeKey.addListener (this);
    hashKey.addListener (this);
}

// An entry still waiting is dropped with the keypad.
PresetComponent::~PresetComponent() = default;

void PresetComponent::buttonClicked (juce::Button* b)
{
    // Stopped first, so the entry cannot run out while this press is being added to it.
    entryTimer.stopTimer();
    if (b == &storeKey)
        keypad.press (keys::Keypad::Key::store);
    else if (b == &hashKey)
        keypad.press (keys::Keypad::Key::hash);
    else
    {
        // The position in the array is the digit's value, so the key at index 4 enters 4. A button
        // that is not a key of this pad leaves the entry unchanged.
        const auto digit = std::find_if (digitKeys.begin(), digitKeys.end(), [b] (auto& k) { return k.get() == b; });
        if (digit == digitKeys.end())
            return;
        keypad.press (keys::Keypad::Key::digit, (int) std::distance (digitKeys.begin(), digit));
    }
    displayGroup.setText (keypad.getDisplay());
    // The wait counts from the last press: 1 and then 2 pressed within the time limit belong to
    // one entry.
    entryTimer.startTimer (keys::entryTimeoutMs);
}

void PresetComponent::sendPresetCommand()
{
    // Closes the entry, so the display has to be read after it, and is refreshed even when the
    // command turns out to be an error.
    const auto command = keypad.expire();
    displayGroup.setText (keypad.getDisplay());
    if (command.error.isNotEmpty())
    {
        logPrintf ("PresetComponent: %s, nothing sent", command.error.toRawUTF8());
        return;
    }
    // A void parameter without an error means the entry holds no command, and it ends without a
    // message.
    if (! command.param.isVoid())
        send (controls::controlMessage ("PresetComponent", "change", command.param));
}

void PresetComponent::actionListenerCallback (const juce::String&)
{
    // The keypad follows nothing the layout reports.
}

void PresetComponent::setScheme (int dark)
{
    controlpictures::assign (*storePicture, controlpictures::Symbol::store, dark == 1);
    // The key keeps its own copy of the picture, so the redrawn one must be handed over again.
    storeKey.setImages (storePicture.get());
}

void PresetComponent::resized()
{
    // Three columns between margins of 10 and four rows below the title, fractions cut: 90 by 96
    // gives keys of 23 by 18, with store at (10, 69) and hash at (56, 69).
    const int kw = (int) ((float) (getWidth() - 20) / 3.0f);
    const int kh = (int) (((double) getHeight() - 22.5) * 0.25);
    displayGroup.setBounds (getLocalBounds());
    juce::Button* const grid[4][3] = { { digitKeys[1].get(), digitKeys[2].get(), digitKeys[3].get() },
                                       { digitKeys[4].get(), digitKeys[5].get(), digitKeys[6].get() },
                                       { digitKeys[7].get(), digitKeys[8].get(), digitKeys[9].get() },
                                       { &storeKey, digitKeys[0].get(), &hashKey } };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            grid[r][c]->setBounds (10 + c * kw, 15 + r * kh, kw, kh);
}

/*
 * Builds one button per entry of the shared command table and turns clicks into
 * "ControlModeChange" messages for the host. The floating frame and the docked panel wrap the same
 * content and differ only in the host pointer they pass. Pictures, buttons, symbols and table
 * entries are matched by index, so all four must keep one order. A click travels from the button
 * to buttonClicked, which looks the command up by component name, works out its state and calls
 * send.
 */
#include "AuxPtzComponent.h"
#include "ControlPictures.h"
#include "HoldButton.h"
#include "SchemesComponent.h"

using controlpictures::Symbol;
namespace ax = controls::aux;

const ControlPluginFrame::Kind AuxPtzPluginComponent::kind { "AuxPtzPluginComponent", "AuxPtzPluginComponent", 23, 90, 96 };

AuxPtzPluginComponent::AuxPtzPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    setContent (std::make_unique<AuxPtzComponent> (this));
}

AuxPtzPanelComponent::AuxPtzPanelComponent() : ControlPanelComponent ("AuxPtzPanelComponent", 90, 96)
{
    setContent (std::make_unique<AuxPtzComponent> (nullptr));
}

//==============================================================================
namespace
{
// The pictures in the order of the command table.
constexpr Symbol symbols[12] = { Symbol::zoomIn,  Symbol::focusNear, Symbol::irisOpen, Symbol::zoomOut,
                                 Symbol::focusFar, Symbol::irisClose, Symbol::washer,  Symbol::wiper,
                                 Symbol::patrol,  Symbol::lamp,      Symbol::aux,      Symbol::autoPan };
}

AuxPtzComponent::AuxPtzComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "AuxPtzComponent")
{
    for (auto& p : pictures)
        p = std::make_unique<juce::DrawableImage>();
    // Runs before any button exists; setScheme fills the pictures and skips the empty button
    // slots.
    setScheme (schemeIsDark);
    for (auto& p : pictures)
        p->setOverlayColour (juce::Colour (controlpictures::overlayColour));

    group.setText ("Aux");
    group.setTextLabelPosition (juce::Justification::centred);
    // Added before the buttons, so the group's outline lies behind them.
    addAndMakeVisible (group);

    const auto& table = ax::commands();
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& c = table[i];
        std::unique_ptr<juce::DrawableButton> b;
        if (c.kind == ax::Kind::hold)
        {
            auto hold = std::make_unique<HoldButton> (c.name, juce::DrawableButton::ImageOnButtonBackground);
            // Taken before the move below empties hold. The callback lives inside the button it
            // points to, so raw cannot outlive its target.
            auto* raw = hold.get();
            hold->onRelease = [this, raw] { buttonClicked (raw); };
            b = std::move (hold);
        }
        else
        {
            b = std::make_unique<juce::DrawableButton> (c.name, juce::DrawableButton::ImageOnButtonBackground);
            if (c.kind == ax::Kind::toggle)
                b->setClickingTogglesState (true);
        }
        b->setConnectedEdges (c.joinedEdges);
        b->setEdgeIndent (0);
        b->setImages (pictures[i].get());
        b->addListener (this);
        addAndMakeVisible (*b);
        buttons[i] = std::move (b);
    }
}

AuxPtzComponent::~AuxPtzComponent()
{
    // Must happen here, while the buttons and the listeners are still there to carry the release
    // messages.
    releaseHeldButtons();
}

juce::DrawableButton* AuxPtzComponent::button (const juce::String& name)
{
    for (auto& b : buttons)
        if (b->getName() == name)
            return b.get();
    return nullptr;
}

void AuxPtzComponent::releaseHeldButtons()
{
    for (auto& b : buttons)
        if (auto* hold = dynamic_cast<HoldButton*> (b.get()))
            hold->releaseIfHeld();
}

void AuxPtzComponent::buttonClicked (juce::Button* b)
{
    const auto* command = ax::commandNamed (b->getName());
    if (command == nullptr)
        return;
    // false starts a held function and true ends it; a toggle sends false when it turns on; a
    // single command always sends true (the framework may flash it down during its click).
    bool state = true;
    // JUCE flips the toggle before it notifies listeners, so this reads the new state: the click
    // that turns the wiper on finds true and sends false.
    if (command->kind == ax::Kind::toggle)
        state = ! b->getToggleState();
    else if (auto* hold = dynamic_cast<HoldButton*> (b))
        state = ! hold->isHeld();
    send (controls::controlMessage ("AuxPtzComponent", "change", ax::param (command->action, state)));
}

void AuxPtzComponent::actionListenerCallback (const juce::String&)
{
    // The buttons follow nothing the layout reports.
}

void AuxPtzComponent::setScheme (int dark)
{
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        controlpictures::assign (*pictures[i], symbols[i], dark == 1);
        // A DrawableButton keeps its own copy of the drawable, so changing the picture alone would
        // not reach the screen.
        if (buttons[i] != nullptr)
            buttons[i]->setImages (pictures[i].get());
    }
}

// Uses all twelve buttons unchecked, so the component must get no size before the constructor has
// filled the array.
void AuxPtzComponent::resized()
{
    // At 90 by 96, bw is 70 / 3 cut to 23 and bh is 73.5 / 4 cut to 18, so "apan" in row 3, column
    // 2 sits at (56, 69).
    const int bw = (int) ((float) (getWidth() - 20) / 3.0f);
    const int bh = (int) (((double) getHeight() - 22.5) * 0.25);
    group.setBounds (getLocalBounds());
    const auto& table = ax::commands();
    for (size_t i = 0; i < table.size(); ++i)
        buttons[i]->setBounds (10 + table[i].column * bw, 15 + table[i].row * bh, bw, bh);
}

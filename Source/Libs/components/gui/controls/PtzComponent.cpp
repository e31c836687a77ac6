/*
 * Turns presses on a three by three pad into camera movement commands. One table fixes the order,
 * cells and codes of the buttons, and a code taken modulo 8 picks the arrow picture, so the table,
 * the button array and the picture array have to stay in step. A press and its release both end in
 * buttonClicked, which asks the button whether it is still held and sends its code or 0 along with
 * the slider's speed. The plugin frame and the panel host the same control; the panel passes it no
 * frame.
 */
#include "PtzComponent.h"
#include "ControlPictures.h"
#include "SchemesComponent.h"
#include "Utilities.h"

using controlpictures::Symbol;

const ControlPluginFrame::Kind PtzPluginComponent::kind { "PtzPluginComponent", "PtzPluginComponent", 22, 100, 96 };

PtzPluginComponent::PtzPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    setContent (std::make_unique<PtzComponent> (this));
}

PtzPanelComponent::PtzPanelComponent() : ControlPanelComponent ("PtzPanelComponent", 100, 96)
{
    setContent (std::make_unique<PtzComponent> (nullptr));
}

//==============================================================================
void PtzTouchControlComponent::mouseDown (const juce::MouseEvent& e)
{
    touchX = e.x;
    touchY = e.y;
    touching = true;
    repaint();
}

void PtzTouchControlComponent::mouseDrag (const juce::MouseEvent& e)
{
    touchX = e.x;
    touchY = e.y;
    repaint();
}

void PtzTouchControlComponent::mouseUp (const juce::MouseEvent&)
{
    touchX = touchY = 0;
    touching = false;
    repaint();
}

void PtzTouchControlComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    if (touching)
    {
        // The ring is centred on the pointer: a touch at 50, 40 draws it from 40, 30 to 60, 50.
        g.setColour (juce::Colours::black);
        g.drawEllipse ((float) (touchX - 10), (float) (touchY - 10), 20.0f, 20.0f, 2.0f);
    }
}

//==============================================================================
const std::array<PtzComponent::Direction, 9>& PtzComponent::directions()
{
    using B = juce::Button;
    // Buttons are created, found and placed by their position in this table. The centre has to
    // stay at index 4, where button() falls back to it for a code it does not find.
    static const std::array<Direction, 9> table { {
        { 8, 0, 0, B::ConnectedOnRight | B::ConnectedOnBottom },
        { 1, 0, 1, B::ConnectedOnLeft | B::ConnectedOnRight | B::ConnectedOnBottom },
        { 2, 0, 2, B::ConnectedOnLeft | B::ConnectedOnBottom },
        { 7, 1, 0, B::ConnectedOnRight | B::ConnectedOnTop | B::ConnectedOnBottom },
        { 0, 1, 1, B::ConnectedOnLeft | B::ConnectedOnRight | B::ConnectedOnTop | B::ConnectedOnBottom },
        { 3, 1, 2, B::ConnectedOnLeft | B::ConnectedOnTop | B::ConnectedOnBottom },
        { 6, 2, 0, B::ConnectedOnRight | B::ConnectedOnTop },
        { 5, 2, 1, B::ConnectedOnLeft | B::ConnectedOnRight | B::ConnectedOnTop },
        { 4, 2, 2, B::ConnectedOnLeft | B::ConnectedOnTop },
    } };
    return table;
}

PtzComponent::PtzComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "PtzComponent")
{
    // The pictures must exist before setScheme draws into them, and be drawn before the buttons
    // take them. The buttons are still null and slidersMade is false during that first call, and
    // setScheme checks for both.
    for (auto& a : arrows)
    {
        a = std::make_unique<juce::DrawableImage>();
        a->setOverlayColour (juce::Colour (controlpictures::overlayColour));
    }
    setScheme (schemeIsDark);

    group.setText ("Telem");
    group.setTextLabelPosition (juce::Justification::centred);
    addAndMakeVisible (group);

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto& d = directions()[i];
        std::unique_ptr<juce::DrawableButton> b;
        if (d.code == 0)
            b = std::make_unique<juce::DrawableButton> ("centre", juce::DrawableButton::ImageOnButtonBackground);
        else
        {
            auto hold = std::make_unique<HoldButton> ("direction" + juce::String (d.code), juce::DrawableButton::ImageOnButtonBackground);
            auto* raw = hold.get();
            // The release runs through buttonClicked like the press, but with the hold over, so it
            // sends action 0. The raw pointer stays valid because the callback belongs to the
            // button it points to.
            hold->onRelease = [this, raw] { buttonClicked (raw); };
            // Modulo 8 brings north-west, code 8, to picture 0 and leaves 1 to 7 as they are, so
            // east, code 3, takes picture 3.
            hold->setImages (arrows[(size_t) (d.code % 8)].get());
            b = std::move (hold);
        }
        b->setConnectedEdges (d.edges);
        b->setEdgeIndent (0);
        b->addListener (this);
        addAndMakeVisible (*b);
        buttons[i] = std::move (b);
    }

    speedSlider.setSliderStyle (juce::Slider::LinearVertical);
    speedSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 30, 20);
    speedSlider.setRange (controls::ptz::minSpeed, controls::ptz::maxSpeed, 1);
    speedSlider.setValue (controls::ptz::initialSpeed, juce::dontSendNotification);
    addAndMakeVisible (speedSlider);
    addChildComponent (touchPad);
    slidersMade = true;
}

PtzComponent::~PtzComponent()
{
    // Done while the slider and buttons still exist, because the stop for a button that is down
    // reads the speed.
    releaseHeldButtons();
}

juce::DrawableButton& PtzComponent::button (int code)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (directions()[i].code == code)
            return *buttons[i];
    return *buttons[4];
}

void PtzComponent::releaseHeldButtons()
{
    // The centre is a plain DrawableButton, so the cast gives null and it is passed over.
    for (auto& b : buttons)
        if (auto* hold = dynamic_cast<HoldButton*> (b.get()))
            hold->releaseIfHeld();
}

void PtzComponent::setScheme (int dark)
{
    // Drawables by direction code modulo 8: north-west (8) first, then clockwise from north.
    static constexpr Symbol symbols[] = { Symbol::arrowNW, Symbol::arrowN, Symbol::arrowNE, Symbol::arrowE,
                                          Symbol::arrowSE, Symbol::arrowS, Symbol::arrowSW, Symbol::arrowW };
    for (size_t i = 0; i < arrows.size(); ++i)
        controlpictures::assign (*arrows[i], symbols[i], dark == 1);
    // A DrawableButton keeps its own copies of the images it is given, so redrawn pictures have to
    // be handed over again.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] != nullptr && directions()[i].code != 0)
            buttons[i]->setImages (arrows[(size_t) (directions()[i].code % 8)].get());
    // A colour set on the slider itself overrides the look and feel, so it is looked up and set
    // anew at each scheme change.
    if (slidersMade)
        speedSlider.setColour (juce::Slider::textBoxBackgroundColourId, findColour (juce::Slider::textBoxBackgroundColourId));
}

void PtzComponent::buttonClicked (juce::Button* b)
{
    // Stays -1 for a button that is not on the pad, since 0 already means the centre.
    int code = -1;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].get() == b)
            code = directions()[i].code;
    if (code < 0)
        return;
    if (code == 0)
    {
        // The centre button just lays the pad out again and sends no command.
        resized();
        return;
    }
    // A direction is pressed while its press is held; the release comes when the hold ends.
    auto* hold = dynamic_cast<HoldButton*> (b);
    // With north held and the slider at 7 this gives action 1; letting go gives action 0 with the
    // speed the slider shows then.
    const int action = hold != nullptr && hold->isHeld() ? code : 0;
    send (controls::controlMessage ("PtzComponent", "change", controls::ptz::movementParam (action, speedSlider.getValue())));
}

void PtzComponent::actionListenerCallback (const juce::String&)
{
    // The pad follows nothing the layout reports.
}

void PtzComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 100 by 96 a cell is 20 wide, (100 - 20) / 4, and 24 high, 73.5 / 3 cut down. The slider
    // takes the fourth column, from x 75, over all three rows.
    const int cellWidth = (int) ((float) (w - 20) * 0.25f);
    const int cellHeight = (int) (((double) h - 22.5) / 3.0);
    group.setBounds (0, 0, w, h);
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto& d = directions()[i];
        buttons[i]->setVisible (! touchPadMode);
        buttons[i]->setBounds (10 + d.column * cellWidth, 15 + d.row * cellHeight, cellWidth, cellHeight);
    }
    speedSlider.setVisible (! touchPadMode);
    speedSlider.setBounds (15 + 3 * cellWidth, 15, cellWidth, 3 * cellHeight);
    touchPad.setVisible (touchPadMode);
}

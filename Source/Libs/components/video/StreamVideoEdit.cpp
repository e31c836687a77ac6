/*
 * Shows the edit settings of one video tile and passes changes back to it by name. setSettings
 * gathers the values from the tile and loadSettings puts them into the controls without notifying
 * the listeners. Smoke, thermopile and temperature changes then reach the tile at once through
 * send, while the text, the preserve switch and the overlay switch wait for saveSettings. Without
 * a tile the panel still works, but nothing is read or sent.
 */
#include "StreamVideoEdit.h"
#include <Utilities.h>
#include "StreamVideo.h"

namespace
{
constexpr int thermopileRadioGroup = 55;
// The order must match the smoke button array, since a button and its setting name are paired by
// index.
const char* const smokeNames[] = { "SmokeExclude", "SmokeSelected", "SmokeEroded", "SmokeOverlay" };

bool boolOf (const juce::var& v)
{
    if (v.isString())
        return v.toString().trim().equalsIgnoreCase ("true") || leadingInt(v.toString()) != 0;
    if (v.isObject() || v.isArray() || v.isVoid() || v.isUndefined())
        return false;
    return (double) v != 0.0;
}
}

StreamVideoEdit::StreamVideoEdit (StreamVideo* t) : tile (t)
{
    layoutGroup.setName ("new group");
    additionalGroup.setName ("new group");
    overlayGroup.setName ("new group");
    appendLabel.setName ("new label");
    append.setName ("new text editor");
    for (juce::Component* c : std::initializer_list<juce::Component*> { &layoutGroup, &preserve, &overlays, &additionalGroup, &appendLabel,
                                                                        &append, &overlayGroup, &smokeExclude, &smokeSelected,
                                                                        &smokeEroded, &smokeOverlay, &thermopileOff, &thermopileMerge,
                                                                        &thermopileFalseColour, &minimum, &maximum })
        addAndMakeVisible (c);
    append.setMultiLine (false);
    // The shared group number makes the three buttons exclusive: turning one on turns the others
    // off.
    for (auto* b : thermopile)
        b->setRadioGroupId (thermopileRadioGroup);
    for (auto* s : { &minimum, &maximum })
    {
        s->setSliderStyle (juce::Slider::IncDecButtons);
        s->setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Horizontal);
        s->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 100, 40);
        s->setRange (-20.0, 1000.0, 1.0);
        s->addListener (this);
    }
    overlays.addListener (this);
    for (auto* b : smoke)
        b->addListener (this);
    for (auto* b : thermopile)
        b->addListener (this);
    // Setting the size runs resized, so it comes after the child components have been added and
    // set up.
    setSize (300, 380);
    // Only the text is filled in here; the other controls keep their defaults until setSettings is
    // called.
    if (tile != nullptr)
        append.setText (tile->fillEditSettings ("append").toString(), true);
}

StreamVideoEdit::~StreamVideoEdit()
{
    overlays.removeListener (this);
    for (auto* b : smoke)
        b->removeListener (this);
    for (auto* b : thermopile)
        b->removeListener (this);
    minimum.removeListener (this);
    maximum.removeListener (this);
}

void StreamVideoEdit::resized()
{
    const int w = getWidth();
    layoutGroup.setBounds (0, 0, w, 88);
    preserve.setBounds (w / 2 - 75, 24, 150, 24);
    overlays.setBounds (w / 2 - 75, 48, 150, 24);
    additionalGroup.setBounds (0, 93, w, 64);
    appendLabel.setBounds (16, 117, 144, 24);
    append.setBounds (160, 117, 184, 24);
    overlayGroup.setBounds (0, 162, w, 192);
    // The rows start at 186, 210, 234 and 258, so the sliders follow at 282. The thermopile
    // buttons use the first three rows in the right half.
    for (int k = 0; k < 4; ++k)
        smoke[(size_t) k]->setBounds (16, 186 + 24 * k, 144, 24);
    for (int k = 0; k < 3; ++k)
        thermopile[(size_t) k]->setBounds (w / 2 + 16, 186 + 24 * k, 144, 24);
    // The width is held at zero or more, for a panel narrower than the two margins of 16.
    minimum.setBounds (16, 282, juce::jmax (w - 32, 0), 24);
    maximum.setBounds (16, 306, juce::jmax (w - 32, 0), 24);
}

void StreamVideoEdit::setSettings()
{
    if (tile == nullptr)
        return;
    auto* o = new juce::DynamicObject();
    for (const char* name : { "append", "preserve", "ScaldraOverlays", "SmokeExclude", "SmokeSelected", "SmokeEroded", "SmokeOverlay",
                              "ThermopileMax", "ThermopileMin", "Thermopile" })
        o->setProperty (name, tile->fillEditSettings (name));
    loadSettings (juce::var (o));
}

// Values are set without notification; otherwise loading would send each one straight back to the
// tile through the listeners.
void StreamVideoEdit::loadSettings (const juce::var& settings)
{
    append.setText (settings["append"].toString(), true);
    preserve.setToggleState (boolOf (settings["preserve"]), juce::dontSendNotification);
    overlays.setToggleState (boolOf (settings["ScaldraOverlays"]), juce::dontSendNotification);
    for (int k = 0; k < 4; ++k)
        smoke[(size_t) k]->setToggleState (boolOf (settings[smokeNames[k]]), juce::dontSendNotification);
    // Stored in tenths, shown in whole degrees.
    maximum.setValue ((float) tile::toDouble (settings["ThermopileMax"]) / 10.0f, juce::dontSendNotification);
    // A stored 250 shows as 25, and saving multiplies it back to 250. The slider range of -20 to
    // 1000 corresponds to -200 to 10000 in the tile.
    minimum.setValue ((float) tile::toDouble (settings["ThermopileMin"]) / 10.0f, juce::dontSendNotification);
    const int mode = tile::toInt (settings["Thermopile"]);
    // The mode is the index of the button to turn on. A number outside 0 to 2 leaves all three
    // off, which saveSettings then writes as 0.
    for (int k = 0; k < 3; ++k)
        thermopile[(size_t) k]->setToggleState (mode == k, juce::dontSendNotification);
    if (! overlays.getToggleState())
        enableOverlayControls (false);
}

// Sends every setting, including those already sent while editing and those whose controls are
// disabled.
void StreamVideoEdit::saveSettings()
{
    if (tile == nullptr)
        return;
    send ("append", append.getText());
    send ("preserve", preserve.getToggleState());
    send ("ScaldraOverlays", overlays.getToggleState());
    send ("ThermopileMax", maximum.getValue() * 10.0);
    send ("ThermopileMin", minimum.getValue() * 10.0);
    for (int k = 0; k < 4; ++k)
        send (smokeNames[k], smoke[(size_t) k]->getToggleState());
    // These numbers must agree with the button order in the thermopile array, whose index
    // loadSettings and buttonClicked use as the mode.
    send ("Thermopile", thermopileMerge.getToggleState() ? 1 : thermopileFalseColour.getToggleState() ? 2 : 0);
}

void StreamVideoEdit::send (const juce::String& name, const juce::var& value)
{
    if (tile != nullptr)
        tile->applyEditSettings (name, value);
}

// The overlay switch itself is left out, so it can still be turned back on. Disabled controls keep
// their values.
void StreamVideoEdit::enableOverlayControls (bool on)
{
    overlayGroup.setEnabled (on);
    for (auto* b : smoke)
        b->setEnabled (on);
    for (auto* b : thermopile)
        b->setEnabled (on);
    minimum.setEnabled (on);
    maximum.setEnabled (on);
}

void StreamVideoEdit::buttonClicked (juce::Button* button)
{
    if (button == &overlays)
    {
        // Only the controls change here; the tile learns of the switch in saveSettings.
        enableOverlayControls (overlays.getToggleState());
        return;
    }
    for (int k = 0; k < 4; ++k)
        if (button == smoke[(size_t) k])
        {
            send (smokeNames[k], button->getToggleState());
            return;
        }
    // A button switched off by its group can report a click too, so the state is tested and only
    // the one now on sends its mode.
    for (int k = 0; k < 3; ++k)
        if (button == thermopile[(size_t) k] && button->getToggleState())
        {
            send ("Thermopile", k);
            return;
        }
}

// Each change goes out at once in tenths: moving the minimum to -5 sends -50.
void StreamVideoEdit::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &minimum)
        send ("ThermopileMin", minimum.getValue() * 10.0);
    else if (slider == &maximum)
        send ("ThermopileMax", maximum.getValue() * 10.0);
}

#pragma once
// The base of a gauge's own settings page, shown by the gauge settings dialog
// (GaugeEditComponent) below its "General" group. A page never talks to its gauge: it reads and
// writes the gauge's properties through the dialog's frame (GaugeComponent::getGaugeProperty and
// setGaugeProperty) and asks the frame's tile owner for variable names.
//
// Ownership: the gauge creates its page in its constructor, hands a plain pointer to the frame
// (GaugeComponent::setEditorComponent) and deletes the page in its destructor. While a dialog
// is open the page is its child; the dialog only removes it when it closes.
#include "JuceIncludes.h"

class GaugeEditComponent;

class CustomGaugeEditComponent : public juce::Component
{
public:
    ~CustomGaugeEditComponent() override = default;

    // After every change of the dialog's window (the new "WindowName" is already stored in the
    // gauge): refill the variable lists, leaving the text each combo shows.
    virtual void fillVariableList(GaugeEditComponent& dialog) = 0;
    // Once per opening, before the page is shown: fill the lists, show the gauge's values.
    virtual void loadFromGauge(GaugeEditComponent& dialog) = 0;
    // On "Ok" only, after the dialog wrote "WindowName" and "Tracking": write the fields back.
    virtual void applyToGauge(GaugeEditComponent& dialog) = 0;
};

/*
 * Draws a plain box that hosts no control and handles its own mouse, placement and layout record
 * instead of leaving them to the frame. A left press selects it, starts the drag and announces the
 * selection; the window name travels through saveLayout and restoreLayout.
 */
#include "RemoteCtrlComponent.h"
#include "Utilities.h"

// Built and destroyed without a log line.
const ControlPluginFrame::Kind RemoteCtrlComponent::kind { nullptr, "RemoteCtrlComponent", 25, 124, 124, 20, 20 };

RemoteCtrlComponent::RemoteCtrlComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind) {}

void RemoteCtrlComponent::restoreLayout (const juce::var& record)
{
    // A record that is no layout resets the bounds to the default size at 0, 0 and leaves the id
    // and window name alone.
    const auto place = controls::readFramePlacement (record);
    if (! place.isLayout)
    {
        setBounds (0, 0, kind.defaultWidth, kind.defaultHeight);
        return;
    }
    if (place.id)
        setId (*place.id);
    if (record["window"].isString())
        windowName = record["window"].toString();
    // One missing dimension discards the other too: 200 by 0 gets the default width and height.
    if (place.width != 0 && place.height != 0)
        setBounds (place.x, place.y, place.width, place.height);
    else
        setBounds (place.x, place.y, kind.defaultWidth, kind.defaultHeight);
}

juce::var RemoteCtrlComponent::saveLayout()
{
    auto record = controls::frameRecord (getId(), kind.layoutType, getX(), getY(), getWidth(), getHeight(), {});
    record.getDynamicObject()->setProperty ("window", windowName);
    return record;
}

void RemoteCtrlComponent::actionListenerCallback (const juce::String& text)
{
    juce::ignoreUnused (parseUntrustedJson (text)["origin"]);
}

void RemoteCtrlComponent::mouseDown (const juce::MouseEvent& e)
{
    // A right press returns before the dragger is started, which is why mouseDrag leaves right
    // drags out.
    if (e.mods.isRightButtonDown())
    {
        showSettingsMenu();
        return;
    }
    setSelected (true);
    getDragger().startDraggingComponent (this, e);
    send (controls::plainMessage ("SelectComponent", kind.origin));
}

void RemoteCtrlComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! isLocked() && ! e.mods.isRightButtonDown())
        getDragger().dragComponent (this, e, &getConstrainer());
    // If the selection was lost during the drag, it is announced again.
    if (! isSelected())
        send (controls::plainMessage ("SelectComponent", kind.origin));
}

void RemoteCtrlComponent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (juce::Colour (0xFFADD8E6));
    if (isSelected())
    {
        g.setColour (juce::Colour (0xFFFF0000));
        g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 2.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xFF555555));
        g.drawRoundedRectangle (1.0f, 1.0f, w - 1.0f, h - 1.0f, 4.0f, 0.5f);
    }
}

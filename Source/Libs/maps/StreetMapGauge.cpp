/*
 * Joins the street map to the gauge frame in both directions. Gauge operations coming from the
 * frame are handed to the map unchanged, and what the map asks of its host is answered here from
 * the frame or the site database. This object owns both the map and the settings page, while the
 * frame is only referred to and is told about the page on construction.
 */
#include "StreetMapGauge.h"
#include "GaugeComponent.h"
#include "GaugeEditComponent.h"
#include "SiteDatabase.h"

StreetMapGaugeComponent::StreetMapGaugeComponent(GaugeComponent& f) : frame(f)
{
    editPage = std::make_unique<StreetMapEditComponent>();
    frame.setEditorComponent(editPage.get());
    streetMap = std::make_unique<StreetMapComponent>(static_cast<StreetMapGaugeHost&>(*this));
    addAndMakeVisible(*streetMap);
}

StreetMapGaugeComponent::~StreetMapGaugeComponent()
{
    // The frame was given a plain pointer to the page, so it is withdrawn before the page is
    // deleted. An editor that has been registered since by someone else is left in place.
    if (frame.getEditorComponent() == editPage.get())
        frame.setEditorComponent(nullptr);
    // The map refers to this object as its host, so it goes while the object is still whole.
    streetMap.reset();
    editPage.reset();
}

void StreetMapGaugeComponent::loadSettings(const juce::var& description)
{
    streetMap->loadSettings(description);
}

void StreetMapGaugeComponent::saveSettings(juce::DynamicObject& entry)
{
    streetMap->saveSettings(entry);
}

void StreetMapGaugeComponent::openSettingsDialog()
{
    streetMap->openSettingsDialog();
}

juce::Rectangle<int>& StreetMapGaugeComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    streetMap->getDefaultBounds(bounds);
    return bounds;
}

juce::var StreetMapGaugeComponent::getProperty(const juce::String& name)
{
    return streetMap->getProperty(name);
}

void StreetMapGaugeComponent::setProperty(const juce::String& name, const juce::var& value)
{
    streetMap->setProperty(name, value);
}

void StreetMapGaugeComponent::handleMessage(const juce::String& json)
{
    streetMap->handleMessage(json);
}

void StreetMapGaugeComponent::resized()
{
    streetMap->setBounds(getLocalBounds());
}

//==============================================================================
juce::Value StreetMapGaugeComponent::getVariable(const juce::String& window, const juce::String& sourceKey, const juce::String& name)
{
    return frame.getVariable(window, sourceKey, name);
}

bool StreetMapGaugeComponent::getSiteFieldLists(juce::StringArray& siteIds, juce::StringArray& latitudes, juce::StringArray& longitudes)
{
    // Without a database the caller's lists stay untouched. The three lists are matched by index,
    // so they have to come from the same database in the same site order.
    auto* database = SiteDatabase::getInstance();
    if (database == nullptr)
        return false;
    siteIds = database->getSiteFieldList(6);
    latitudes = database->getSiteFieldList(34);
    longitudes = database->getSiteFieldList(35);
    return true;
}

void StreetMapGaugeComponent::gaugeMessage(const juce::var& message)
{
    sendGaugeMessage(message);
}

void StreetMapGaugeComponent::frameMouseDown(const juce::MouseEvent& e)
{
    // The event is converted to the frame's coordinates, since the frame would otherwise read a
    // position measured from a child component as its own.
    frame.mouseDown(e.getEventRelativeTo(&frame));
}

void StreetMapGaugeComponent::frameMouseDrag(const juce::MouseEvent& e)
{
    frame.mouseDrag(e.getEventRelativeTo(&frame));
}

void StreetMapGaugeComponent::frameMouseUp(const juce::MouseEvent& e)
{
    frame.mouseUp(e.getEventRelativeTo(&frame));
}

void StreetMapGaugeComponent::resizeFrame(int width, int height)
{
    frame.setSize(width, height);
}

void StreetMapGaugeComponent::showSettingsDialog(const juce::String& title)
{
    // The street map has logged the opening itself.
    GaugeEditComponent::launch(frame, title, false);
}

/*
 * Turns writes of a variable into JSON messages for a text widget. The shared base binds `watched`
 * in listen(), and valueChanged() packs the text and broadcasts it; each concrete gauge supplies
 * the widget that hears the broadcast. Loading, rebinding and applying settings end in listen(),
 * while opening the dialog and destruction go through stopListening().
 */
#include "GaugeTextKinds.h"
#include "GaugeComponent.h"
#include "GaugeEditPages.h"

GaugeTextKindComponent::GaugeTextKindComponent(GaugeComponent& f, std::unique_ptr<CustomGaugeEditComponent> editPage, const char* name,
                                               const char* type)
    : GaugeKindComponent(f, std::move(editPage), name), messageType(type)
{
}

GaugeTextKindComponent::~GaugeTextKindComponent()
{
    // The variables outlive the gauge: nothing of it may stay registered with one.
    stopListening();
}

void GaugeTextKindComponent::stopListening()
{
    watched.removeListener(this);
    listening = false;
}

void GaugeTextKindComponent::listen()
{
    const auto variable = lookUpVariable();
    if (! watched.refersToSameSourceAs(variable))
    {
        // Off while it changes source, or the change would be announced besides the write below.
        watched.removeListener(this);
        watched.referTo(variable);
    }
    // Adding a listener that is already registered does nothing, so repeated calls of listen()
    // still bring one message per write.
    watched.addListener(this);
    listening = true;
    // Has to follow addListener: written earlier, this refresh would not come back through
    // valueChanged().
    watched.setValue(watched.getValue());
}

void GaugeTextKindComponent::loadSettings(const juce::var& description)
{
    readCommonSettings(description);
    listen();
}

void GaugeTextKindComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    writeOpaqueness(entry);
}

void GaugeTextKindComponent::rebindSource(const juce::String& window, const juce::String& key)
{
    if (window != windowName)
        return;
    stopListening();
    // Replaced before listen() looks the variable up again.
    sourceKey = key;
    listen();
}

void GaugeTextKindComponent::openSettingsDialog()
{
    stopListening();
    GaugeKindComponent::openSettingsDialog();
}

void GaugeTextKindComponent::applySettings(bool)
{
    listen();
}

void GaugeTextKindComponent::valueChanged(juce::Value& value)
{
    // On the writing thread: only read the value and post.
    auto* message = new juce::DynamicObject();
    message->setProperty("type", messageType);
    message->setProperty("origin", juce::String(className));
    message->setProperty("action", "update");
    message->setProperty("data", value.getValue().toString());
    // The var takes over the reference-counted object and frees it once the text is made; `true`
    // keeps the JSON on one line.
    sendActionMessage(juce::JSON::toString(juce::var(message), true));
}

//==============================================================================
GaugeDebugComponent::GaugeDebugComponent(GaugeComponent& f)
    : GaugeTextKindComponent(f, std::make_unique<GaugeDebugEditComponent>(), "GaugeDebugComponent", "VariableDisplay")
{
    addActionListener(&display);
    addWidget(display);
    setAlwaysOnTop(false);
}

GaugeDebugComponent::~GaugeDebugComponent()
{
    // Repeated here although the base does it too: `display` is destroyed before the base
    // destructor runs, and a write in between would still be broadcast to it.
    stopListening();
    removeAllActionListeners();
}

juce::Rectangle<int>& GaugeDebugComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 200, 100);
}

//==============================================================================
GaugeVarBoxComponent::GaugeVarBoxComponent(GaugeComponent& f)
    : GaugeTextKindComponent(f, std::make_unique<GaugeVarBoxEditComponent>(), "GaugeVarBoxComponent", "VarBox")
{
    addActionListener(&box);
    addWidget(box);
    setAlwaysOnTop(true);
}

GaugeVarBoxComponent::~GaugeVarBoxComponent()
{
    // Same order as in the debug gauge, because `box` also goes before the base.
    stopListening();
    removeAllActionListeners();
}

juce::Rectangle<int>& GaugeVarBoxComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 600, 400);
}


/*
 * Places a script editor in a gauge frame and keeps the script it shows in step with the gauge's
 * variable name. Loading and applying both end in openScript, which hands the editor a plain file
 * name.
 */
#include "GaugeCodeEditComponent.h"
#include "GaugeComponent.h"
#include "GaugeEditPages.h"
#include "Logging.h"

GaugeCodeEditComponent::GaugeCodeEditComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeScriptEditComponent>(), "GaugeCodeEditComponent")
{
    variableName = "Script";
    editor = std::make_unique<codeeditcomponent>();
    addWidget(*editor);
    setAlwaysOnTop(false);
}

GaugeCodeEditComponent::~GaugeCodeEditComponent()
{
    // The base class is destroyed after the editor, so its pointer is cleared before the editor is
    // deleted.
    widget = nullptr;
    editor.reset();
}

void GaugeCodeEditComponent::openScript()
{
    // The name comes from a layout file or the dialog and becomes a file that the editor's
    // button writes: it must stay inside the scripts folder.
    const auto plain = plainFileName(variableName);
    // Only the editor gets the reduced name; variableName itself keeps the text it was given.
    if (plain != variableName)
        logPrintf("GaugeCodeEditComponent: script name <%s> is not a plain file name, <%s> is used", variableName.toRawUTF8(),
                  plain.toRawUTF8());
    editor->setEditorName(plain);
}

void GaugeCodeEditComponent::loadSettings(const juce::var& description)
{
    // The settings come first, because openScript takes its name from variableName.
    readCommonSettings(description);
    openScript();
}

void GaugeCodeEditComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    writeOpaqueness(entry);
}

void GaugeCodeEditComponent::applySettings(bool)
{
    openScript();
}

juce::Rectangle<int>& GaugeCodeEditComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 600, 400);
}

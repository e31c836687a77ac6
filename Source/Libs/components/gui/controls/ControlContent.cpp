/*
 * Holds the common settings of a control content, applies the opacity to the screen and runs the
 * modal settings dialog. Loading and property changes go through the functions in the controls
 * namespace, which check the values; this class then acts on the stored result. A confirmed dialog
 * ends in sendLayoutChanged, which tells the host.
 */
#include "ControlContent.h"
#include "Logging.h"
#include "PluginEditComponent.h"

ControlContent::ControlContent (GuiPluginComponents* hostFrame, const char* className) : frame (hostFrame)
{
    logPrintf ("%s", className);
    setName (className);
    // Clicks between the controls fall through to the host, which drags or selects it.
    setInterceptsMouseClicks (false, true);
}

ControlContent::~ControlContent() = default;

void ControlContent::loadSettings (const juce::var& s)
{
    controls::loadCommonSettings (s, settings);
    if (frame != nullptr)
        frame->setAlpha ((float) settings.opacity);
    else
        setAlpha ((float) settings.opacity);
}

juce::var ControlContent::saveSettings()
{
    return controls::saveCommonSettings (settings);
}

juce::var ControlContent::getProperty (const juce::String& name)
{
    return controls::getCommonProperty (settings, name);
}

void ControlContent::setProperty (const juce::String& name, const juce::var& value)
{
    // An unknown name ends here, with neither the settings nor the screen touched.
    if (! controls::setCommonProperty (settings, name, value))
        return;
    if (name == "Opaqueness")
    {
        // Takes the stored opacity, not the argument, because storing has already limited it: 1.7
        // arrives here as 1.0.
        setAlpha ((float) settings.opacity);
        repaint();
    }
}

void ControlContent::sendLayoutChanged()
{
    send (controls::plainMessage ("LayoutChanged", "EventsComponent"));
}

void ControlContent::showPropertiesDialog()
{
    // The dialog outlives this call, so the content may be deleted before the callback runs.
    juce::Component::SafePointer<ControlContent> self (this);
    launchPropertiesDialog (this, *this, [self] {
        if (self != nullptr)
            self->sendLayoutChanged();
    });
}

void ControlContent::launchPropertiesDialog (GuiComponents* content, juce::Component& opener, std::function<void()> confirmed)
{
    auto editor = std::make_unique<PluginEditComponent> (content);
    editor->setAlwaysOnTop (true);
    editor->setVisible (true);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Properties";
    options.dialogBackgroundColour = juce::Colour (0xFFD3D3D3);
    // The editor now belongs to the options and passes on to the window, which deletes it.
    options.content.setOwned (editor.release());
    options.componentToCentreAround = &opener;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    juce::Component::SafePointer<juce::Component> openerAlive (&opener);
    // Attached after launchAsync because a callback can only join a component that is already
    // modal. The manager owns the callback object.
    juce::ModalComponentManager::getInstance()->attachCallback (
        window, juce::ModalCallbackFunction::create ([openerAlive, confirmed] (int result) {
            // Closing the window without confirming gives 0, and then nothing is reported.
            if (result != 0 && openerAlive != nullptr && confirmed != nullptr)
                confirmed();
        }));
}

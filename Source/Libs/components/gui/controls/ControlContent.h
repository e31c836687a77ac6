#pragma once
// What every control content shares: the three common settings with their properties, the host
// pointer (a floating frame, or none when docked in the controls panel), the "Properties" dialog
// and the message it sends when the dialog is confirmed. Messages leave through the
// GuiComponents listeners (the frame or the panel); the layout's messages arrive as JSON text
// through ActionListener.
#include "ControlMessages.h"
#include "GuiComponents.h"
#include "GuiPluginComponents.h"
#include "JuceIncludes.h"
#include <functional>

class ControlContent : public GuiComponents, public juce::Button::Listener, public juce::ActionListener
{
public:
    // frame: the hosting frame, or null in a docked panel. className is logged.
    ControlContent (GuiPluginComponents* frame, const char* className);
    ~ControlContent() override;

    void loadSettings (const juce::var& settings) override;
    juce::var saveSettings() override;
    juce::var getProperty (const juce::String& name) override;
    void setProperty (const juce::String& name, const juce::var& value) override;
    bool hasPluginFrame() override { return frame != nullptr; }
    PluginManagerComponent* getPluginManager() override { return frame != nullptr ? frame->getOwner() : nullptr; }
    juce::Component* getEditComponent() override { return nullptr; }

    // The button pictures of a colour scheme (1: dark); contents without pictures ignore it.
    virtual void setScheme (int dark) { juce::ignoreUnused (dark); }
    // Ends every press that is still held, so its release goes out (the host is closing).
    virtual void releaseHeldButtons() {}

    // The settings editor in a modal "Properties" window; its confirmation sends "LayoutChanged".
    void showPropertiesDialog();
    void sendLayoutChanged();

    const controls::CommonSettings& getSettings() const noexcept { return settings; }
    GuiPluginComponents* getFrame() const noexcept { return frame; }

    // The modal "Properties" window over the plug-in settings editor of a content (null for a
    // frame without one); confirmed runs after its "Ok" while the opener still exists.
    static void launchPropertiesDialog (GuiComponents* content, juce::Component& opener, std::function<void()> confirmed);

protected:
    // To the host; the host passes it on to the plug-in manager or the controls panel.
    void send (const juce::var& message) { callGuiComponentMessage (message); }

    controls::CommonSettings settings;
    GuiPluginComponents* const frame;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlContent)
};

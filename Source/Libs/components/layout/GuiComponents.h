#pragma once
// The content of a control plug-in, hosted by a floating frame (GuiPluginComponents) or by a
// docked panel of the controls or tools panel.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class PluginManagerComponent;

class GuiComponents : public juce::Component
{
public:
    // Implemented by frames and panels: the content's messages.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void guiComponentMessage(const juce::var& message) = 0;
    };

    ~GuiComponents() override = default;

    virtual void loadSettings(const juce::var& settings) = 0;
    virtual juce::var saveSettings() = 0;
    virtual juce::var getProperty(const juce::String& name) = 0;
    virtual void setProperty(const juce::String& name, const juce::var& value) = 0;
    // True when hosted by a floating frame.
    virtual bool hasPluginFrame() = 0;
    // The hosting frame's owner, or null in a docked panel.
    virtual PluginManagerComponent* getPluginManager() = 0;
    virtual juce::Component* getEditComponent() = 0;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

protected:
    void callGuiComponentMessage(const juce::var& message)
    {
        listeners.call([&](Listener& l) { l.guiComponentMessage(message); });
    }

    ListenerSet<Listener> listeners;
};

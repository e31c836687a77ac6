#pragma once
// The floating frame of a control plug-in on a layout. Frame layout record, written by
// saveLayout and read by restoreLayout, keys in this order:
//   "id" (string), "type" (the frame kind number), "action" "layout", "x", "y", "width",
//   "height" (integers), "settings" (the content's saveSettings object).
#include "JuceIncludes.h"
#include "ListenerSet.h"

class PluginManagerComponent;

class GuiPluginComponents : public juce::Component,
                            public juce::DragAndDropTarget,
                            public juce::ActionListener,
                            public juce::ActionBroadcaster,
                            public juce::KeyListener
{
public:
    // Implemented by the tile owner. A frame sends {"type": "LayoutChanged"} after it was
    // moved and {"type": "DeleteComponent"} when the user deletes it, each with its class
    // name as "origin".
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pluginComponentMessage(GuiPluginComponents* frame, const juce::var& message) = 0;
    };

    // Frame kind numbers, the "type" of a "guiplugins" entry.
    enum Kind
    {
        cameraMapKind = 8,
        siteTreeKind = 12,
        toolbarKind = 13,
        eventsKind = 14,
        playlistKind = 15,
        resolutionKind = 16,
        playbackKind = 17,
        gotoKind = 18,
        eventSearchKind = 19,
        playlistSaveKind = 20,
        presetsKind = 21,
        ptzKind = 22,
        auxPtzKind = 23,
        audioKind = 24,
        remoteControlKind = 25,
        eventFilterKind = 28
    };

    ~GuiPluginComponents() override = default;

    void mouseDown(const juce::MouseEvent& e) override = 0;
    void mouseDrag(const juce::MouseEvent& e) override = 0;
    void mouseUp(const juce::MouseEvent& e) override = 0;
    void paint(juce::Graphics& g) override = 0;
    void resized() override = 0;

    virtual bool isSelected() = 0;
    virtual void setSelected(bool selected) = 0;
    // Flags the frame for deletion by the next render pass.
    virtual void markRemoved() = 0;
    virtual bool isRemoved() = 0;
    // Locked: the content's children take the clicks; unlocked: the frame is dragged instead
    // and its resize corner shows.
    virtual void setLocked(bool locked) = 0;
    virtual void restoreLayout(const juce::var& record) = 0;
    virtual juce::var saveLayout() = 0;
    virtual PluginManagerComponent* getOwner() = 0;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

protected:
    void callPluginComponentMessage(const juce::var& message)
    {
        listeners.call([&](Listener& l) { l.pluginComponentMessage(this, message); });
    }

    ListenerSet<Listener> listeners;
};

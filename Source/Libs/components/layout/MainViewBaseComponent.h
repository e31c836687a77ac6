#pragma once
// The base of every main view that shows or forwards to tiles: the viewports, the desktop
// windows and the console's main view, centre view and main content component.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class ScopeTile;   // a tile seen as a scope of variables (VariableScopes.h)

// Messages are vars holding an object with at least "type" and "origin" (the sender's class
// name). They travel up through listener interfaces and down as JSON text through the
// framework's action broadcasters; a receiver ignores the messages it sent itself.
class MainViewBaseComponent : public juce::Component, public juce::ActionBroadcaster, public juce::ActionListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void processMessage(const juce::var& message) = 0;
        virtual void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel) = 0;
    };

    ~MainViewBaseComponent() override = default;

    void paint(juce::Graphics& g) override = 0;
    void resized() override = 0;

    // A message travelling up towards the application: every listener, last added first.
    virtual void processMessage(const juce::var& message)
    {
        listeners.call([&](Listener& l) { l.processMessage(message); });
    }
    // A block of device audio travelling up to the application's audio player.
    virtual void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel)
    {
        listeners.call([&](Listener& l) { l.onAudioStreamUnpack(audioHeader, data, size, channel); });
    }
    virtual void saveState(juce::var& state) = 0;
    virtual void loadState(const juce::var& state) = 0;
    // The view that answers the variable questions of this one.
    virtual void setOwner(MainViewBaseComponent* newOwner) { owner = newOwner; }

    virtual juce::StringArray getScopeVariableList() { return owner != nullptr ? owner->getScopeVariableList() : juce::StringArray(); }
    virtual juce::StringPairArray getScopeNames() { return owner != nullptr ? owner->getScopeNames() : juce::StringPairArray(); }
    virtual juce::StringArray getScopeVariableNames(const juce::String& scope)
    {
        return owner != nullptr ? owner->getScopeVariableNames(scope) : juce::StringArray();
    }
    // The variable "name" of the scope (a window name, or "Global"); "group" is the source key
    // the tile passes on. A view without an owner answers with its own placeholder.
    virtual juce::Value& getScopeVariable(const juce::String& scope, const juce::String& group, const juce::String& name)
    {
        return owner != nullptr ? owner->getScopeVariable(scope, group, name) : placeholder;
    }
    virtual juce::Value& getQualifiedVariable(const juce::String& qualifiedName)
    {
        juce::ignoreUnused(qualifiedName);
        return placeholder;
    }
    // The window names of this view's tiles, in order.
    virtual juce::StringArray getTileList() { return {}; }
    // Window name -> tile id for this view's tiles.
    virtual juce::StringPairArray getTileNames() { return {}; }
    virtual juce::StringArray getTileVariableNames(const juce::String& windowName)
    {
        juce::ignoreUnused(windowName);
        return {};
    }
    // The tile (or child view's tile) of that window name.
    virtual ScopeTile* findScope(const juce::String& windowName)
    {
        juce::ignoreUnused(windowName);
        return nullptr;
    }

    void actionListenerCallback(const juce::String& message) override { juce::ignoreUnused(message); }

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    MainViewBaseComponent* getOwner() const { return owner; }

protected:
    juce::Value placeholder;
    ListenerSet<Listener> listeners;
    MainViewBaseComponent* owner = nullptr;
};

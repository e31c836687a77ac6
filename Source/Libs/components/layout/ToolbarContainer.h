#pragma once
// The plug-in palette: a small floating window of 40 by 40 tiles (view modes, gauges, street
// maps, monitor and decoder tiles, panels and control plug-ins) that the operator drags onto a
// layout. The palette is its own drag container; the tile owner under the mouse takes the drop.
#include "JuceIncludes.h"
#include "ListenerSet.h"
#include "PluginComponent.h"
#include <functional>
#include <memory>
#include <vector>

// Makes the palette tile of a gauge kind (the gauges' own tile class); none until the gauges
// register theirs, and then the palettes show no gauge tiles.
namespace gaugetiles
{
using Maker = std::function<std::unique_ptr<juce::Component>(int mode, const juce::String& caption)>;
void setMaker(Maker maker);
std::unique_ptr<juce::Component> make(int mode, const juce::String& caption);
}

class ToolbarHeaderComponent : public juce::Component
{
public:
    explicit ToolbarHeaderComponent(const juce::String& caption);
    void paint(juce::Graphics& g) override;
    const juce::String& getCaption() const { return caption; }

private:
    juce::String caption;
};

class ToolbarContainer : public juce::Component,
                         public GenericPluginComponent::Listener,
                         public juce::DragAndDropContainer,
                         public juce::Button::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void toolbarMessage(ToolbarContainer* palette, const juce::var& message) = 0;
    };

    static constexpr int backgroundColourId = 0x1000180;

    ToolbarContainer();
    ~ToolbarContainer() override;

    void addListener(Listener* l);
    void removeListener(Listener* l) { listeners.remove(l); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button*) override;
    // Escape closes the palette as its close button does.
    bool keyPressed(const juce::KeyPress& key) override;
    void pluginClicked(GenericPluginComponent*, const juce::MouseEvent&) override {}

    // {"type": "WindowAction", "origin": "ToolbarContainer", "action": "close"} to the listeners.
    void sendClose();

    // The palette's tiles, for the tests: by the group they are shown in, in display order
    // (tiles that do not exist are left out).
    struct Group
    {
        ToolbarHeaderComponent* header;
        std::vector<juce::Component*> tiles;
    };
    const std::vector<Group>& getGroups() const { return groups; }
    juce::Button* getCloseButton() const { return closeButton.get(); }

private:
    juce::Component* addGeneric(int kind, const juce::String& caption);
    juce::Component* addGauge(int mode, const juce::String& caption);

    ListenerSet<Listener> listeners;
    std::unique_ptr<juce::Button> closeButton;
    juce::OwnedArray<ToolbarHeaderComponent> headers;
    std::vector<std::unique_ptr<juce::Component>> tiles;
    std::vector<Group> groups;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToolbarContainer)
};

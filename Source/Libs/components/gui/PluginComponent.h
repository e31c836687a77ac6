#pragma once
// A tile of the plug-in palette and of the tools panel's palettes: a 40 by 40 icon that the
// operator drags onto a layout. The drag carries a description {"type", "origin", ["mode"]} by
// which the tile owner under the mouse creates the tile or plug-in frame.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class GenericPluginComponent : public juce::Component, public juce::TooltipClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A press and release without movement.
        virtual void pluginClicked(GenericPluginComponent* tile, const juce::MouseEvent& e) = 0;
    };

    // Kinds with a name of their own; 0 to 5 are the view modes FullScreen to Multiscreen.
    enum Kind
    {
        fullScreenKind = 0,
        cameraMapKind = 8,
        virtualServerKind = 11,
        remoteKind = 25,
        monitorKind = 26,
        decoderKind = 27,
        lastKind = 28
    };
    static constexpr int backgroundColourId = 0x1000190;
    static constexpr int foregroundColourId = 0x1000191;
    // A press that moves less than this is a click, however long it is held.
    static constexpr int dragDistance = 5;

    GenericPluginComponent(int kind, const juce::String& caption);
    ~GenericPluginComponent() override;

    void addListener(Listener* l);
    void removeListener(Listener* l) { listeners.remove(l); }

    // {"type", "origin" "GenericPluginComponent", and "mode" for the kinds that have one}.
    juce::var getDragDescription() const;
    static juce::var dragDescriptionOf(int kind);
    juce::String getTooltip() override { return caption; }
    int getKind() const { return kind; }
    float getOpacity() const { return opacity; }
    bool hasStartedDrag() const { return dragging; }

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // The icon of a kind, drawn once and kept in the framework's image cache.
    static juce::Image iconFor(int kind);

private:
    const int kind;
    const juce::String caption;
    ListenerSet<Listener> listeners;
    bool dragging = false;
    juce::Image icon;
    float opacity = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GenericPluginComponent)
};

#pragma once
// The centre pane of the main view: the layout area (a viewport with the tiles and plug-ins)
// above the docked controls panel, with a resizable edge between them.
#include "JuceIncludes.h"
#include "ControlsPanelComponent.h"
#include "MainViewBaseComponent.h"
#include "ViewportComponent.h"

class CenterViewComponent : public MainViewBaseComponent,
                            public MainViewBaseComponent::Listener,
                            public ControlsPanelComponent::Listener
{
public:
    CenterViewComponent();
    ~CenterViewComponent() override;

    void processMessage(const juce::var& message) override;
    void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel) override;
    void saveState(juce::var& state) override;
    void loadState(const juce::var& state) override;
    void controlsPanelMessage(const juce::var& message) override { processMessage(message); }

    juce::StringArray getTileList() override { return layoutArea->getTileList(); }
    juce::StringPairArray getTileNames() override { return layoutArea->getTileNames(); }
    juce::StringArray getTileVariableNames(const juce::String& windowName) override
    {
        return layoutArea->getTileVariableNames(windowName);
    }
    ScopeTile* findScope(const juce::String& windowName) override { return layoutArea->findScope(windowName); }

    void actionListenerCallback(const juce::String& message) override { sendActionMessage(message); }
    void paint(juce::Graphics&) override {}
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;

    ViewportComponent* getLayoutArea() const { return layoutArea.get(); }
    ControlsPanelComponent* getControls() const { return controls.get(); }
    // The controls' height, kept within 0..200.
    void setControlsHeight(int height);

private:
    juce::ComponentBoundsConstrainer controlsLimits;
    std::unique_ptr<ViewportComponent> layoutArea;
    std::unique_ptr<ControlsPanelComponent> controls;
    // The edge above the controls; it knows while the operator drags it.
    class ControlsEdge : public juce::ResizableEdgeComponent
    {
    public:
        using juce::ResizableEdgeComponent::ResizableEdgeComponent;
        void mouseDown(const juce::MouseEvent& e) override
        {
            dragging = true;
            juce::ResizableEdgeComponent::mouseDown(e);
        }
        void mouseUp(const juce::MouseEvent& e) override
        {
            juce::ResizableEdgeComponent::mouseUp(e);
            dragging = false;
        }
        bool dragging = false;
    };
    std::unique_ptr<ControlsEdge> controlsEdge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CenterViewComponent)
};

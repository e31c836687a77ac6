#pragma once
// The centre pane of the main view: the layout area (a viewport with the tiles and plug-ins)
// above the docked controls. The docked controls panel comes with the control plug-ins; until
// then the layout area takes the whole pane and the stored "controls" object is kept as it came.
#include "JuceIncludes.h"
#include "MainViewBaseComponent.h"
#include "ViewportComponent.h"

class CenterViewComponent : public MainViewBaseComponent, public MainViewBaseComponent::Listener
{
public:
    CenterViewComponent();
    ~CenterViewComponent() override;

    void processMessage(const juce::var& message) override;
    void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel) override;
    void saveState(juce::var& state) override;
    void loadState(const juce::var& state) override;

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

    ViewportComponent* getLayoutArea() const { return layoutArea.get(); }

private:
    std::unique_ptr<ViewportComponent> layoutArea;
    juce::var keptControls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CenterViewComponent)
};

#pragma once
// The centre of the main window outside freestyle mode: the site panel on the left, the tools
// panel on the right and the centre view between them. The site and tools panels come with the
// site tree and the tools panel; until then the centre takes the whole width and their stored
// "site" and "tools" objects are kept as they came.
#include "JuceIncludes.h"
#include "CenterViewComponent.h"
#include "MainViewBaseComponent.h"

class MainViewComponent : public MainViewBaseComponent, public MainViewBaseComponent::Listener
{
public:
    MainViewComponent();
    ~MainViewComponent() override;

    void processMessage(const juce::var& message) override;
    void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel) override;
    void saveState(juce::var& state) override;
    void loadState(const juce::var& state) override;

    juce::StringArray getTileList() override { return centre->getTileList(); }
    juce::StringPairArray getTileNames() override { return centre->getTileNames(); }
    juce::StringArray getTileVariableNames(const juce::String& windowName) override
    {
        return centre->getTileVariableNames(windowName);
    }
    ScopeTile* findScope(const juce::String& windowName) override { return centre->findScope(windowName); }

    void actionListenerCallback(const juce::String& message) override { sendActionMessage(message); }
    void paint(juce::Graphics&) override {}
    void resized() override;

    CenterViewComponent* getCentre() const { return centre.get(); }

private:
    std::unique_ptr<CenterViewComponent> centre;
    juce::var keptSite, keptTools;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainViewComponent)
};

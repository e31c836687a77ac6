/*
 * Declares a view that stands between its panes and the program: it listens to the panes, passes
 * their messages to its own listeners and answers questions about tiles by asking the centre. The
 * centre and the tools panel live from the constructor to the destructor, so they are used without
 * a null check, while the site panel may be absent.
 */
#pragma once
// The centre of the main window outside freestyle mode: the site panel on the left, the tools
// panel on the right and the centre view between them, each side pane with a resizable edge.
#include "JuceIncludes.h"
#include "CenterViewComponent.h"
#include "MainViewBaseComponent.h"
#include "ToolsPanelComponent.h"
#if BT_HAVE_SITE_PANEL
 #include "SitePanelComponent.h"
#endif

class MainViewComponent : public MainViewBaseComponent,
                          public MainViewBaseComponent::Listener,
#if BT_HAVE_SITE_PANEL
                          public SitePanelComponent::Listener,
#endif
                          public ToolsPanelComponent::Listener
{
public:
    MainViewComponent();
    ~MainViewComponent() override;

    void processMessage(const juce::var& message) override;
    void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel) override;
    void saveState(juce::var& state) override;
    void loadState(const juce::var& state) override;
    void toolsPanelMessage(const juce::var& message) override { processMessage(message); }
#if BT_HAVE_SITE_PANEL
    void sitePanelChanged(const juce::var& message) override { processMessage(message); }
#endif

    juce::StringArray getTileList() override { return centre->getTileList(); }
    juce::StringPairArray getTileNames() override { return centre->getTileNames(); }
    juce::StringArray getTileVariableNames(const juce::String& windowName) override
    {
        return centre->getTileVariableNames(windowName);
    }
    ScopeTile* findScope(const juce::String& windowName) override { return centre->findScope(windowName); }

    // The inward path: the panes receive the text through the message queue, not before this call
    // returns.
    void actionListenerCallback(const juce::String& message) override { sendActionMessage(message); }
    void paint(juce::Graphics&) override {}
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;

    CenterViewComponent* getCentre() const { return centre.get(); }
    ToolsPanelComponent* getToolsPanel() const { return toolsPanel.get(); }
    // Null when built without BT_HAVE_SITE_PANEL; the panel stays owned here.
    juce::Component* getSitePanel() const { return sitePanel.get(); }
    // Side pane widths, kept within their limits (site 0..400, tools 0..510).
    void setSiteWidth(int width);
    void setToolsWidth(int width);

private:
    // The edges hold pointers to these limits, which are declared first so that they are destroyed
    // last.
    juce::ComponentBoundsConstrainer siteLimits, toolsLimits;
    std::unique_ptr<juce::Component> sitePanel;
    std::unique_ptr<juce::ResizableEdgeComponent> siteEdge;
    std::unique_ptr<CenterViewComponent> centre;
    std::unique_ptr<juce::ResizableEdgeComponent> toolsEdge;
    std::unique_ptr<ToolsPanelComponent> toolsPanel;
    // The "site" section of a loaded state, filled only while there is no site panel, for
    // saveState to write back.
    juce::var keptSite;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainViewComponent)
};

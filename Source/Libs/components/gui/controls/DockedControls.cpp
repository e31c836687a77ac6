#include "DockedControls.h"
#include "ControlPlugins.h"
#include "ControlsPanelComponent.h"

namespace
{
// A docked panel as the controls panel holds it: the panel's content messages go to the
// controls panel's handler, its text messages come in through the panel's own listener.
template <typename Panel>
class DockedControl : public DockedControlPanel, private ControlPanelComponent::Listener
{
public:
    DockedControl() { panel.addListener (this); }
    ~DockedControl() override { panel.removeListener (this); }

    juce::Component& getComponent() override { return panel; }
    juce::ActionListener& getActionListener() override { return panel; }
    void setMessageHandler (std::function<void (const juce::var&)> h) override { handler = std::move (h); }
    void setLocked (bool locked) override { panel.setLocked (locked); }
    juce::var saveLayout() override { return panel.saveLayout(); }
    void restoreLayout (const juce::var& layout) override { panel.restoreLayout (layout); }
    void setScheme (int dark) override
    {
        if (auto* content = panel.getContent())
            content->setScheme (dark);
    }

private:
    void panelComponentMessage (const juce::var& message) override
    {
        if (handler != nullptr)
            handler (message);
    }

    Panel panel;
    std::function<void (const juce::var&)> handler;
};

template <typename Panel>
ControlsPanelComponent::PanelFactory factoryOf()
{
    return [] { return std::make_unique<DockedControl<Panel>>(); };
}
}

void registerDockedControlPanels()
{
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::playbackPanel, factoryOf<PlaybackPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::gotoPanel, factoryOf<GotoPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::resolutionPanel, factoryOf<ResolutionPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::presetPanel, factoryOf<PresetPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::ptzPanel, factoryOf<PtzPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::auxPtzPanel, factoryOf<AuxPtzPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::audioPanel, factoryOf<AudioPanelComponent>());
}

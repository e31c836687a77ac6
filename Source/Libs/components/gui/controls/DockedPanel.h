#pragma once
// A docked panel as the controls panel holds it: the panel's content messages go to the controls
// panel's handler, the centre view's text messages come in through the panel's own action
// listener. The control, event and playlist plug-ins register their panels through it; a panel
// class may bring its own placement record.
#include "ControlPanelComponent.h"
#include "ControlsPanelComponent.h"

template <typename Panel>
class DockedPanel : public DockedControlPanel, private ControlPanelComponent::Listener
{
public:
    DockedPanel() { panel.addListener (this); }
    ~DockedPanel() override { panel.removeListener (this); }

    juce::Component& getComponent() override { return panel; }
    juce::ActionListener& getActionListener() override { return panel; }
    void setMessageHandler (std::function<void (const juce::var&)> h) override { handler = std::move (h); }
    void setLocked (bool locked) override { panel.setLocked (locked); }
    juce::var saveLayout() override { return panel.saveLayout(); }
    void restoreLayout (const juce::var& layout) override { panel.restoreLayout (layout); }
    void setScheme (int scheme) override
    {
        if (auto* content = panel.getContent())
            content->setScheme (scheme);
    }
    Panel& getPanel() { return panel; }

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
ControlsPanelComponent::PanelFactory dockedPanelFactory()
{
    return [] { return std::make_unique<DockedPanel<Panel>>(); };
}

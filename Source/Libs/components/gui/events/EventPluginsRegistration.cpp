#include "ControlsPanelComponent.h"
#include "DecoderViewBase.h"
#include "DockedPanel.h"
#include "EventDownloadComponent.h"
#include "EventPlugins.h"
#include "EventSearchDialogComponent.h"
#include "ToolsPanelComponent.h"

void registerEventPlugins()
{
    ToolsPanelComponent::setEventsSectionFactory ([] { return std::make_unique<EventsPropertyComponent>(); });
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::eventSearchPanel, dockedPanelFactory<EventSearchPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::filterPanel, dockedPanelFactory<FilterPanelComponent>());
    DecoderViewBase::setEventSearchDialogFactory ([] (DecoderViewBase& view, const juce::var& reply) -> std::unique_ptr<juce::Component> {
        return std::make_unique<EventSearchDialogComponent> (&view, reply);
    });
    DecoderViewBase::setDownloadDialogFactory ([] (DecoderViewBase&, const juce::var& reply) -> std::unique_ptr<juce::Component> {
        return std::make_unique<EventDownloadComponent> (reply);
    });
}

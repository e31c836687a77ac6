#include "ControlsPanelComponent.h"
#include "DecoderViewBase.h"
#include "DockedPanel.h"
#include "EventDownloadComponent.h"
#include "EventPlugins.h"
#include "EventSearchDialogComponent.h"
#include "ToolsPanelComponent.h"
#if BT_HAVE_STREAMVIDEO
 #include "StreamVideo.h"
#endif

void registerEventPlugins()
{
    ToolsPanelComponent::setEventsSectionFactory ([] { return std::make_unique<EventsPropertyComponent>(); });
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::eventSearchPanel, dockedPanelFactory<EventSearchPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::filterPanel, dockedPanelFactory<FilterPanelComponent>());
    DecoderViewBase::setEventSearchDialogFactory ([] (DecoderViewBase& view, const juce::var& reply) -> std::unique_ptr<juce::Component> {
        return std::make_unique<EventSearchDialogComponent> (&view, reply);
    });
    // The download dialog is shown in its own window, which refuses to close while a download
    // runs; the factories show it themselves and leave the opener nothing to show.
    DecoderViewBase::setDownloadDialogFactory ([] (DecoderViewBase& view, const juce::var& reply) -> std::unique_ptr<juce::Component> {
        EventDownloadComponent::launch (std::make_unique<EventDownloadComponent> (reply), &view, true);
        return nullptr;
    });
#if BT_HAVE_STREAMVIDEO
    // The video tiles open the same dialogs for the source of their active segment.
    StreamVideo::setEventSearchDialogMaker ([] (VideoObject* source, const juce::var& reply) -> std::unique_ptr<juce::Component> {
        return std::make_unique<EventSearchDialogComponent> (source, reply);
    });
    StreamVideo::setDownloadDialogMaker ([] (VideoObject*, const juce::var& reply) -> std::unique_ptr<juce::Component> {
        EventDownloadComponent::launch (std::make_unique<EventDownloadComponent> (reply), nullptr, false);
        return nullptr;
    });
#endif
}

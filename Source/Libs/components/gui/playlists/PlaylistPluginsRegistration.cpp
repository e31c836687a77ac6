/*
 * Installs two factories from which the tools and controls panels later make their own playlist
 * parts.
 */
#include "DockedPanel.h"
#include "PlaylistPlugins.h"

void registerPlaylistPlugins()
{
    ToolsPanelComponent::setPlaylistSectionFactory ([] { return std::make_unique<PlaylistPropertyComponent>(); });
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::playlistSavePanel, dockedPanelFactory<PlaylistSavePanelComponent>());
}

/*
 * Hands the controls panel one factory per docked panel slot. Nothing is built here: a panel and
 * its content come into being when the stored factory is called.
 */
#include "DockedControls.h"
#include "ControlPlugins.h"
#include "DockedPanel.h"

void registerDockedControlPanels()
{
    // dockedPanelFactory gives the same type for any panel class, so a slot paired with the wrong
    // class would still compile.
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::playbackPanel, dockedPanelFactory<PlaybackPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::gotoPanel, dockedPanelFactory<GotoPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::resolutionPanel, dockedPanelFactory<ResolutionPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::presetPanel, dockedPanelFactory<PresetPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::ptzPanel, dockedPanelFactory<PtzPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::auxPtzPanel, dockedPanelFactory<AuxPtzPanelComponent>());
    ControlsPanelComponent::setPanelFactory (ControlsPanelComponent::audioPanel, dockedPanelFactory<AudioPanelComponent>());
}

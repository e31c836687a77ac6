/*
 * Installs one factory per tile class; a factory call allocates a new edit component that is
 * handed the tile's pointer.
 */
#include "TileEditDialogs.h"
#include "DecoderViewComponent.h"
#include "MonitorViewComponent.h"
#include "VideoEditComponent.h"

void registerTileEditDialogs()
{
    MonitorViewComponent::setEditorFactory ([] (MonitorViewComponent& tile) -> juce::Component* { return new MonitorEditComponent (&tile); });
    DecoderViewComponent::setEditorFactory ([] (DecoderViewComponent& tile) -> juce::Component* { return new DecoderEditComponent (&tile); });
}

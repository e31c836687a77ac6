#pragma once
// The event plug-ins: the event list, the event search control and the event filter, with their
// frames, the tools panel's section and the docked panels.
#include "EventSearchComponent.h"
#include "EventsComponent.h"

// Registers the tools panel's "Events" section, the docked "Events" and "Events Filter" panels
// and the hardware decoder views' event search and download dialogs. Call once at start,
// before the first tools or controls panel is made.
void registerEventPlugins();

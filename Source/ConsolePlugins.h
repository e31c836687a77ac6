#pragma once
// The plug-in kinds the console offers: their palette tiles, docked panels, tools panel
// sections and the dialogs that views open through factories.

// Registers every kind once (later calls do nothing). The main content component calls it
// before it builds its first view.
void registerConsolePlugins();

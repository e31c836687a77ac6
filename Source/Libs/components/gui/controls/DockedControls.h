#pragma once
// The control plug-ins' docked panels in the controls panel: playback, goto, resolution,
// presets, pan and tilt, auxiliary and audio. Call once at start, before the first controls
// panel is made.
void registerDockedControlPanels();

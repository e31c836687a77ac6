#pragma once
// The playlist plug-ins: the playlist with its frame and tools panel section, the capture
// control with its frame and docked panel, and the entry editor.
#include "PlaylistComponent.h"
#include "PlaylistEditComponent.h"
#include "PlaylistSaveComponent.h"

// Registers the tools panel's "Playlist" section and the docked playlist capture panel. Call
// once at start, before the first tools or controls panel is made.
void registerPlaylistPlugins();

#pragma once
// Gives the monitor and decoder tiles their "Plugin Edit" dialogs; the console calls it once at
// start, with the other plug-in registrations.
void registerTileEditDialogs();

#include "ConsolePlugins.h"
#include "DockedControls.h"
#include "EventPlugins.h"
#include "GaugePluginComponent.h"
#include "PlaylistPlugins.h"
#include "TileEditDialogs.h"

void registerConsolePlugins()
{
    static const bool registered = [] {
        registerGaugePaletteTiles();
        registerDockedControlPanels();
        registerEventPlugins();
        registerPlaylistPlugins();
        registerTileEditDialogs();
        return true;
    }();
    (void) registered;
}

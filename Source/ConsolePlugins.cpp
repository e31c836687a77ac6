#include "ConsolePlugins.h"
#include "DockedControls.h"
#include "EventPlugins.h"
#include "GaugePluginComponent.h"
#include "PlaylistPlugins.h"

void registerConsolePlugins()
{
    static const bool registered = [] {
        registerGaugePaletteTiles();
        registerDockedControlPanels();
        registerEventPlugins();
        registerPlaylistPlugins();
        return true;
    }();
    (void) registered;
}

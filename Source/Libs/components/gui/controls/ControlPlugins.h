#pragma once
// Every control plug-in: the frames the plug-in manager creates and the panels the controls
// panel docks.
#include "AudioComponent.h"
#include "AuxPtzComponent.h"
#include "GotoComponent.h"
#include "PlaybackComponent.h"
#include "PresetComponent.h"
#include "PtzComponent.h"
#include "RemoteCtrlComponent.h"
#include "ResolutionComponent.h"
#include "ToolbarPluginComponent.h"

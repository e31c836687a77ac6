/*
 * Feeds the device from makeSystemWaveOutDevice into the constructor that takes one.
 */
#include "Dx7display.h"
#include "MMAudio.h"

TDX3D7::TDX3D7(vcrdisplay::DisplaySurfaceTarget* window, int width, int height)
    : TDX3D7(window, width, height, makeSystemWaveOutDevice())
{
}

#pragma once
// The property page a tile's view supplies to the tile's "Plugin Edit" dialog: filled from the
// tile and written back to it when the dialog is confirmed.
#include "JuceIncludes.h"

class VideoViewEditBase : public juce::Component
{
public:
    ~VideoViewEditBase() override = default;
    // Fills the page from its tile.
    virtual void setSettings() = 0;
    // Writes the page into its tile.
    virtual void getSettings() = 0;
};

#pragma once
#include "VideoTextureInfo.h"
#include <JuceIncludes.h>

// Draws a video texture into (x, y, w, h) of a component's paint. The picture's pixel
// rectangle is fitted with the placement; the OpenGL renderer draws it through the YUV or
// fisheye program, any other renderer (an Image snapshot, for instance) draws nothing.
void drawVideoTexture (juce::Graphics& g, const VideoTextureInfo& info, int x, int y, int w, int h,
                       juce::RectanglePlacement placement);

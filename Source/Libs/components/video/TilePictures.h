#pragma once
// The pictures every video tile shares, made once per program: the idle picture of a segment
// without video, the notice of a segment the site database has no camera for, and the 30 x 30
// state icons of a segment.
#include "JuceIncludes.h"

namespace tilepictures
{
constexpr int pictureWidth = 1280, pictureHeight = 720;
constexpr int iconSize = 30;

juce::Image idlePicture();
juce::Image timedOutPicture();
// Where the site's cameras could not be read because the console refused its device's HTTPS
// certificate.
juce::Image certificateRefusedPicture();
juce::Image ptzIcon();     // a dome camera
juce::Image osdIcon();     // a panel of horizontal bars
juce::Image focusIcon();   // a crosshair
juce::Image zoomIcon();    // a small camera with the letter e
}

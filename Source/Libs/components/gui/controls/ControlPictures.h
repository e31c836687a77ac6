#pragma once
// The button pictures of the control plug-ins: 32 x 32 pictures with transparency, white symbols
// for a dark colour scheme and black ones for the others, drawn when asked for. The clock face
// of the time lock keeps its own colours in both sets.
#include "JuceIncludes.h"

namespace controlpictures
{
enum class Symbol
{
    live,
    record,
    rewind,
    frameRewind,
    play,
    pause,
    fastForward,
    frameAdvance,
    // Arrows clockwise from north.
    arrowN,
    arrowNE,
    arrowE,
    arrowSE,
    arrowS,
    arrowSW,
    arrowW,
    arrowNW,
    store,
    clock,
    zoomIn,
    zoomOut,
    focusNear,
    focusFar,
    irisOpen,
    irisClose,
    washer,
    wiper,
    patrol,
    lamp,
    aux,
    autoPan,
    audioChannel,
    challenge
};

constexpr int size = 32;
// Black at alpha 0.3 over the picture's opaque pixels.
constexpr juce::uint32 overlayColour = 0x4C000000;

juce::Image picture (Symbol symbol, bool dark);
// A DrawableImage of the picture with the overlay colour.
std::unique_ptr<juce::DrawableImage> drawable (Symbol symbol, bool dark);
// Gives an existing drawable the picture (its overlay stays).
void assign (juce::DrawableImage& target, Symbol symbol, bool dark);
}

#pragma once
// Builds the gauge of a frame's mode. Every kind is made with its frame as the only argument;
// modes without a kind give null (the frame stays an empty square).
#include "CustomGaugeComponents.h"

#include <functional>
#include <memory>

class GaugeComponent;

namespace gaugefactory
{
using Creator = std::function<std::unique_ptr<CustomGaugeComponents>(int mode, GaugeComponent& frame)>;

std::unique_ptr<CustomGaugeComponents> createGauge(int mode, GaugeComponent& frame);
// True for the modes the frame builds a gauge for in this build.
bool hasGauge(int mode);

// Tests only: asked first; a creator that returns null falls through to the built-in kinds.
void setTestCreator(Creator creator);
}

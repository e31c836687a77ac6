/*
 * Turns a frame's mode number into a newly made gauge component, owned by the caller through a
 * unique_ptr. A creator kept in one function-local static is asked first and may decline with
 * null; after that a switch picks the built-in class. hasGauge answers from a second switch over
 * the same modes without building anything, so a mode added to one switch has to be added to the
 * other as well.
 */
#include "GaugeFactory.h"
#include "GaugeCodeEditComponent.h"
#include "GaugeComponent.h"
#include "GaugeGpsComponent.h"
#include "GaugeGraphKinds.h"
#include "GaugeTargetKinds.h"
#include "GaugeTextKinds.h"
#include "GaugeValueKinds.h"
#include "StreetMapGauge.h"

namespace
{
// A function-local static is constructed on the first call, so it is ready whatever order other
// statics start in. It begins empty, which tests as false.
gaugefactory::Creator& testCreator()
{
    static gaugefactory::Creator creator;
    return creator;
}
}

namespace gaugefactory
{
std::unique_ptr<CustomGaugeComponents> createGauge(int mode, GaugeComponent& frame)
{
    // The test for an empty function comes before the call, because calling an empty std::function
    // throws std::bad_function_call.
    if (auto& test = testCreator())
        if (auto made = test(mode, frame))
            return made;
    switch (mode)
    {
        case GaugeComponent::rotaryMode: return std::make_unique<GaugeRotaryComponent>(frame);
        case GaugeComponent::horizontalSliderMode:
        case GaugeComponent::verticalSliderMode: return std::make_unique<GaugeSliderComponent>(frame);
        case GaugeComponent::graphMode: return std::make_unique<GaugeGraphComponent>(frame);
        case GaugeComponent::xyPlotMode: return std::make_unique<GaugeXYPlotComponent>(frame);
        case GaugeComponent::steerMode: return std::make_unique<GaugeSteerComponent>(frame);
        case GaugeComponent::ringTargetMode: return std::make_unique<GaugeTtComponent>(frame);
        case GaugeComponent::ringDisplayMode: return std::make_unique<GaugeTftComponent>(frame);
        case GaugeComponent::upDownMode: return std::make_unique<GaugeIDSliderComponent>(frame);
        case GaugeComponent::ledMode: return std::make_unique<GaugeLedComponent>(frame);
        case GaugeComponent::debugMode: return std::make_unique<GaugeDebugComponent>(frame);
        case GaugeComponent::varBoxMode: return std::make_unique<GaugeVarBoxComponent>(frame);
        case GaugeComponent::scriptMode: return std::make_unique<GaugeCodeEditComponent>(frame);
        case GaugeComponent::gpsMode: return std::make_unique<GaugeGpsComponent>(frame);
        case GaugeComponent::streetMapMode:
            return std::make_unique<StreetMapGaugeComponent>(frame);
        default:
            return nullptr;
    }
}

// Knows the built-in modes only: a mode that just the test creator serves still gives false.
bool hasGauge(int mode)
{
    switch (mode)
    {
        case GaugeComponent::rotaryMode:
        case GaugeComponent::horizontalSliderMode:
        case GaugeComponent::verticalSliderMode:
        case GaugeComponent::graphMode:
        case GaugeComponent::xyPlotMode:
        case GaugeComponent::steerMode:
        case GaugeComponent::ringTargetMode:
        case GaugeComponent::ringDisplayMode:
        case GaugeComponent::upDownMode:
        case GaugeComponent::ledMode:
        case GaugeComponent::debugMode:
        case GaugeComponent::varBoxMode:
        case GaugeComponent::scriptMode:
        case GaugeComponent::gpsMode:
        case GaugeComponent::streetMapMode:
            return true;
        default:
            return false;
    }
}

// Stays in force for every later createGauge call until it is set again; an empty Creator switches
// the hook off.
void setTestCreator(Creator creator)
{
    testCreator() = std::move(creator);
}
}

#include "GaugeFactory.h"
#include "GaugeComponent.h"
#include "StreetMapGauge.h"

namespace
{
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
    if (auto& test = testCreator())
        if (auto made = test(mode, frame))
            return made;
    switch (mode)
    {
        case GaugeComponent::streetMapMode:
            return std::make_unique<StreetMapGaugeComponent>(frame);
        default:
            return nullptr;
    }
}

bool hasGauge(int mode)
{
    switch (mode)
    {
        case GaugeComponent::streetMapMode:
            return true;
        default:
            return false;
    }
}

void setTestCreator(Creator creator)
{
    testCreator() = std::move(creator);
}
}

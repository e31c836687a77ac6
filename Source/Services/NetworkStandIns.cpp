/*
 * Names the component through its base class and logs its destruction.
 */
#include "NetworkStandIns.h"
#include "Logging.h"

AmsComponent::AmsComponent(const juce::String& name) : juce::Component(name) {}

AmsComponent::~AmsComponent()
{
    logPrintf("~AmsComponent");
}

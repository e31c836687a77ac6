/*
 * Fills the main view with one opaque colour and logs its destruction.
 */
#include "AppCoreStandIns.h"
#include "Logging.h"

MainViewComponent::MainViewComponent() {}

MainViewComponent::~MainViewComponent()
{
    logPrintf("~MainViewComponent");
}

void MainViewComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff2b3036));
}

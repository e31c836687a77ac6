#include "AppCoreStandIns.h"
#include "Logging.h"

MainActions::MainActions(MainContentComponent& o) : owner(o) {}

MainActions::~MainActions()
{
    logPrintf("~MainActions");
}

void MainActions::processAction(const juce::var&) {}

MainViewComponent::MainViewComponent() {}

MainViewComponent::~MainViewComponent()
{
    logPrintf("~MainViewComponent");
}

void MainViewComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff2b3036));
}

#include "AppCoreStandIns.h"
#include "LegacySiteImport.h"
#include "Logging.h"

MainActions::MainActions(MainContentComponent& o) : owner(o) {}

MainActions::~MainActions()
{
    logPrintf("~MainActions");
}

void MainActions::processAction(const juce::var& message)
{
    if (message["action"].toString() == "tarnwell_import")
        legacyimport::importTarnwellFolder(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory),
                                           [this](const juce::var& m) {
                                               if (broadcast)
                                                   broadcast(m);
                                           });
}

MainViewComponent::MainViewComponent() {}

MainViewComponent::~MainViewComponent()
{
    logPrintf("~MainViewComponent");
}

void MainViewComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff2b3036));
}

#include "AppCoreStandIns.h"
#include "Logging.h"

MainMenu::MainMenu(MainContentComponent& o) : owner(o) {}

MainMenu::~MainMenu()
{
    logPrintf("~MainMenu");
}

juce::PopupMenu MainMenu::getMenuForIndex(int, const juce::String&)
{
    return {};
}

void MainMenu::menuItemSelected(int, int) {}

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

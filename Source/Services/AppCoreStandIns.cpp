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

SchemesComponent::SchemesComponent() {}

SchemesComponent::~SchemesComponent()
{
    logPrintf("~SchemesComponent");
}

void SchemesComponent::createSchemes()
{
    schemeIds = { "Default" };
    currentScheme = "Default";
}

void SchemesComponent::applyCurrentScheme() {}

bool SchemesComponent::selectScheme(const juce::String& id)
{
    for (int i = schemeIds.size(); --i >= 0;)
        if (schemeIds[i] == id)
        {
            currentScheme = schemeIds[i];
            return true;
        }
    return false;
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

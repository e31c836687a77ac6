#pragma once
// Stand-ins for the console's main menu, menu actions, colour schemes and main view:
// the least the main content component's start-up, layout and shutdown use.
#include "JuceIncludes.h"
#include "LayoutStandIns.h"

class MainContentComponent;

class MainMenu
{
public:
    explicit MainMenu(MainContentComponent& owner);
    ~MainMenu();
    juce::StringArray getMenuBarNames() const { return { "File", "View", "Settings", "Help" }; }
    juce::PopupMenu getMenuForIndex(int topLevelIndex, const juce::String& menuName);
    void menuItemSelected(int itemId, int topLevelIndex);

private:
    MainContentComponent& owner;
};

class MainActions : public juce::Component
{
public:
    explicit MainActions(MainContentComponent& owner);
    ~MainActions() override;
    void processAction(const juce::var& message);

private:
    MainContentComponent& owner;
};

class SchemesComponent : public juce::Component
{
public:
    SchemesComponent();
    ~SchemesComponent() override;
    void createSchemes();
    void applyCurrentScheme();
    juce::String getCurrentSchemeId() const { return currentScheme; }
    // The last scheme whose id matches becomes current; false when none does.
    bool selectScheme(const juce::String& id);
    juce::LookAndFeel& getSchemeLookAndFeel() { return lookAndFeel; }

private:
    juce::LookAndFeel_V1 lookAndFeel;
    juce::StringArray schemeIds;
    juce::String currentScheme;
};

// The centre view of the normal (non-freestyle) mode.
class MainViewComponent : public MainViewBaseComponent
{
public:
    MainViewComponent();
    ~MainViewComponent() override;
    void paint(juce::Graphics& g) override;
};

#pragma once
// The console's menu bar model: "File", "View", "Settings" and "Help". It keeps no state: every
// tick and value lives in the main content component, which it reads and changes.
#include "JuceIncludes.h"

class MainContentComponent;

class MainMenu
{
public:
    explicit MainMenu(MainContentComponent& owner);
    ~MainMenu();

    juce::StringArray getMenuBarNames() const { return { "File", "View", "Settings", "Help" }; }
    juce::PopupMenu getMenuForIndex(int topLevelIndex, const juce::String& menuName);
    void menuItemSelected(int itemId, int topLevelIndex);

    // Ids of the items.
    enum : int
    {
        quit = 2,
        programOptions = 14,
        alarmReceiver = 15,
        customise = 20,
        about = 30,
        audioSettings = 50,
        assetServer = 51,
        menuShown = 60,
        layoutBar = 70,
        dualMonitor = 75,
        kioskMode = 80,
        fullScreen = 85,
        freestyleMode = 90,
        firstScheme = 2100
    };

private:
    void sendMenuAction(const char* action);
    // Runs the content modally as the console's dialogs run; the result of the modal state.
    int runDialog(juce::Component& content, const juce::String& title);
    void runProgramOptions();
    void runAlarmReceiver();
    void runAudioSettings();
    void runAssetServerSettings();

    MainContentComponent& owner;
};

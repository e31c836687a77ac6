#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <map>

// The replay tool's menu. The main form and the transport form carry the same menu; both
// bars are drawn from one state, so a tick set by a handler shows in both at once, and the
// main form's items only click the transport form's item of the same id.
enum VcrMenuItem
{
    miFileOpen = 1, miFolder, miDriveA, miDriveB, miExport, miSnapshotSave, miExit,
    miAud1, miAud2, miAudStereo, miAssociatedAudio,
    miKnots, miKmh, miMph,
    miGpsTimedate, miGpsLat, miGpsLong, miGpsSpeed, miGpsCourse, miGpsZone, miGpsTacho, miVehicleData,
    miDdmmyy, miMmddyy, miYymmdd,
    miAvi, miWmv, miMaintainAspect, miEmbedded, miAnalytics, miMultiLimitNote, miRemoveLimit,
    miAbout,
};

class VcrMenuState : public juce::ChangeBroadcaster
{
public:
    VcrMenuState();
    bool isTicked(int item) const;
    bool isEnabled(int item) const;
    void setTicked(int item, bool ticked);
    void setEnabled(int item, bool enabled);
    // Ticks one item of a group and unticks the others.
    void tickAlone(int item, std::initializer_list<int> group);

private:
    std::map<int, bool> ticks, enabled;
};

class VcrMenuModel : public juce::MenuBarModel, private juce::ChangeListener
{
public:
    VcrMenuModel(VcrMenuState& state, std::function<void(int item)> onClick);
    ~VcrMenuModel() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { menuItemsChanged(); }
    juce::PopupMenu::Item item(int id, const juce::String& text) const;

    VcrMenuState& state;
    std::function<void(int)> onClick;
};

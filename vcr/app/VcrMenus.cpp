/*
 * Keeps tick and enabled flags by item id and builds the popup menus from them. A change of a flag
 * sends a change message, on which each listening VcrMenuModel tells its menu bar to refresh; the
 * popups read the flags when they are built. Chosen items go out through the callback as plain
 * ids, and the models change no flag themselves.
 */
#include "VcrMenus.h"

// An item without an entry counts as enabled and unticked, so just the two items that begin
// disabled are entered.
VcrMenuState::VcrMenuState()
{
    enabled[miDriveB] = false;
    enabled[miMultiLimitNote] = false;
}

bool VcrMenuState::isTicked(int item) const
{
    auto it = ticks.find(item);
    return it != ticks.end() && it->second;
}

bool VcrMenuState::isEnabled(int item) const
{
    auto it = enabled.find(item);
    return it == enabled.end() || it->second;
}

void VcrMenuState::setTicked(int item, bool t)
{
    // Without this test, setting a flag to the value it has would still make the listeners
    // refresh.
    if (isTicked(item) != t)
    {
        ticks[item] = t;
        // The message is delivered later on the message thread, and several sent before then are
        // merged into one callback.
        sendChangeMessage();
    }
}

void VcrMenuState::setEnabled(int item, bool e)
{
    if (isEnabled(item) != e)
    {
        enabled[item] = e;
        sendChangeMessage();
    }
}

// An item that is not in the group gets no tick, while the whole group is still cleared.
void VcrMenuState::tickAlone(int item, std::initializer_list<int> group)
{
    for (int g : group)
        setTicked(g, g == item);
}

VcrMenuModel::VcrMenuModel(VcrMenuState& s, std::function<void(int)> click) : state(s), onClick(std::move(click))
{
    // The model keeps a reference to the state and removes itself in its destructor, so the state
    // must outlive the model.
    state.addChangeListener(this);
}

VcrMenuModel::~VcrMenuModel()
{
    state.removeChangeListener(this);
}

juce::StringArray VcrMenuModel::getMenuBarNames()
{
    return { "File", "Audio", "Preferences", "Help" };
}

juce::PopupMenu::Item VcrMenuModel::item(int id, const juce::String& text) const
{
    juce::PopupMenu::Item i(text);
    i.itemID = id;
    i.isTicked = state.isTicked(id);
    i.isEnabled = state.isEnabled(id);
    return i;
}

// The index is the position in getMenuBarNames, so both must keep the same order; an index other
// than 0, 1 or 2 gives the Help menu.
juce::PopupMenu VcrMenuModel::getMenuForIndex(int index, const juce::String&)
{
    juce::PopupMenu m;
    if (index == 0)
    {
        m.addItem(item(miFileOpen, "Open..."));
        m.addItem(item(miFolder, "Folder"));
        juce::PopupMenu drives;
        drives.addItem(item(miDriveA, "Drive 1"));
        drives.addItem(item(miDriveB, "Append Drive 2"));
        m.addSubMenu("Import Drives", drives);
        m.addItem(item(miExport, "Export"));
        juce::PopupMenu snapshot;
        snapshot.addItem(item(miSnapshotSave, "Save..."));
        m.addSubMenu("Snapshot", snapshot);
        m.addSeparator();
        m.addItem(item(miExit, "Exit"));
    }
    else if (index == 1)
    {
        m.addItem(item(miAud1, "Aud 1"));
        m.addItem(item(miAud2, "Aud 2"));
        m.addSeparator();
        m.addItem(item(miAudStereo, "Merge (Stereo)"));
        m.addSeparator();
        m.addItem(item(miAssociatedAudio, "Associated Audio"));
    }
    else if (index == 2)
    {
        juce::PopupMenu appearance, speed, embedded, dates, capture, advanced, limit;
        speed.addItem(item(miKnots, "Knots"));
        speed.addItem(item(miKmh, "Km/h"));
        speed.addItem(item(miMph, "Mph"));
        const char* names[] = { "GPS Timedate", "Latitude", "Longitude", "Speed", "Course", "Zone", "Tacho", "Vehicle Data" };
        // The ids are counted up from miGpsTimedate, so the names must stand in the order of the
        // enum: i = 3 gives id 15 + 3 = 18, which is miGpsSpeed.
        for (int i = 0; i < 8; ++i)
            embedded.addItem(item(miGpsTimedate + i, names[i]));
        dates.addItem(item(miDdmmyy, "dd-mm-yyyy"));
        dates.addItem(item(miMmddyy, "mm-dd-yyyy"));
        dates.addItem(item(miYymmdd, "yyyy-mm-dd"));
        appearance.addSubMenu("Speed Units", speed);
        appearance.addSubMenu("Embedded Data", embedded);
        appearance.addSubMenu("Date Format", dates);
        capture.addItem(item(miAvi, "Avi"));
        capture.addItem(item(miWmv, "Wmv"));
        limit.addItem(item(miMultiLimitNote, "Please Note !!! Removing limit could impact on playback performance"));
        limit.addItem(item(miRemoveLimit, "Remove"));
        advanced.addSubMenu("MultiScreen Limit", limit);
        m.addSubMenu("Appearance", appearance);
        m.addSubMenu("Capture Format", capture);
        m.addItem(item(miMaintainAspect, "Maintain Aspect"));
        m.addItem(item(miEmbedded, "Embedded Data"));
        m.addItem(item(miAnalytics, "Scaldra Analytics"));
        m.addSubMenu("Advanced", advanced);
    }
    else
        m.addItem(item(miAbout, "About"));
    return m;
}

void VcrMenuModel::menuItemSelected(int id, int)
{
    // JUCE uses id 0 for a menu closed without a choice, which is why the enum begins at 1.
    // Calling an empty std::function would throw.
    if (onClick && id != 0)
        onClick(id);
}

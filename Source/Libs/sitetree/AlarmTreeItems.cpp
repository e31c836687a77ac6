/*
 * Keeps the rows of the alarm branch in step with the active-alarm list and turns clicks on them
 * into messages. Changes travel down: AlarmGroupItem::refresh adds and drops site rows and has
 * those with a changed revision rebuild their title rows, and an open title row then refreshes its
 * sub rows. Selections travel up: a row builds the message and its parents pass it on unchanged,
 * until the group's listeners get it. Site and title rows fill when they open and delete their
 * children when they close. Clearing goes to the list alone; the rows follow when they are next
 * refreshed.
 */
#include "AlarmTreeItems.h"
#include "ActiveAlarms.h"
#include "SiteTreeLook.h"
#include "SiteTreeMessages.h"

#include <unordered_map>
#include <unordered_set>

namespace
{
constexpr int clearMenuId = 1;

// Null when there is no list, so callers test the result before they use it.
ActiveAlarms* alarms() { return ActiveAlarms::getInstance(); }

// Null both when the list is missing and when the alarm has left it; callers treat the two alike,
// by sending nothing or painting no highlight.
AlarmEntry* findAlarm(const juce::String& almid)
{
    auto* list = alarms();
    return list != nullptr ? list->findAlarm(almid) : nullptr;
}

// The tooltip lays out all it is given, so it gets the start of a long alarm text only.
juce::String alarmText(const juce::String& almid)
{
    auto* list = alarms();
    return list != nullptr ? ActiveAlarms::shownPrefix(list->getAlarmText(almid), ActiveAlarms::shownTextCharacters) : juce::String();
}

void paintRow(juce::Graphics& g, juce::Component* owner, const juce::String& text, int width, int height, bool bold)
{
    // The font follows the row's height: a row 20 high gets a 14 point font, the group's row of 22
    // gets 15.4.
    g.setFont(juce::Font(0.7f * (float) height, bold ? juce::Font::bold : juce::Font::plain));
    g.setColour(sitetree::colourOf(owner, sitetree::rowTextColourId));
    // The row shows what fits; laying out more than its start would only cost time.
    g.drawText(ActiveAlarms::shownPrefix(text, ActiveAlarms::shownTitleCharacters), 2, 0, width - 2, height,
               juce::Justification::centredLeft, true);
}

// Returns at once; the choice arrives later on the message thread. A refresh may have deleted the
// row while its menu was open, so the callback holds a SafePointer, which turns null with the row,
// and the result is then dropped.
void showClearMenu(juce::Component& item, juce::PopupMenu menu, std::function<void(int)> onResult)
{
    menu.showMenuAsync(juce::PopupMenu::Options(), [self = juce::Component::SafePointer<juce::Component>(&item), onResult](int r) {
        if (self != nullptr)
            onResult(r);
    });
}
} // namespace

// --- AlarmSubItem --------------------------------------------------------------------------------

AlarmSubItem::AlarmSubItem(juce::Component* ownerComponent, const AlarmEntry& alarm)
    : owner(ownerComponent), almid(alarm.almid), title(alarm.title)
{
}

juce::String AlarmSubItem::getUniqueName() const { return title + sitetree::alarmSubSuffix; }

juce::String AlarmSubItem::getTooltip() { return alarmText(almid); }

void AlarmSubItem::itemClicked(const juce::MouseEvent& e)
{
    // The menu test comes first because on macOS a control-click counts as a menu click while the
    // left button is down; the other way round it would select the alarm.
    if (e.mods.isPopupMenu())
        showPopupMenu();
    else if (e.mods.isLeftButtonDown())
        selectAlarm();
}

void AlarmSubItem::selectAlarm()
{
    // An alarm that has left the list sends nothing. The message is built once, before the calls,
    // so each listener gets the same one.
    if (auto* alarm = findAlarm(almid))
    {
        const auto message = sitetree::alarmSelection(*alarm);
        listeners.call([&](Listener& l) { l.alarmSubItemMessage(message); });
    }
}

juce::PopupMenu AlarmSubItem::buildPopupMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(clearMenuId, "Clear Alarm");
    return menu;
}

void AlarmSubItem::showPopupMenu()
{
    // The callback takes a pointer of this type because showClearMenu only knows the row as a
    // plain Component and could not reach clearAlarm through it.
    juce::Component::SafePointer<AlarmSubItem> self(this);
    showClearMenu(*this, buildPopupMenu(), [self](int r) {
        if (self != nullptr)
            self->clearAlarm(r);
    });
}

// A menu dismissed without a choice gives 0 and changes nothing. The row stays where it is;
// refreshSubItems removes it once the list no longer finds its id.
void AlarmSubItem::clearAlarm(int menuResult)
{
    if (menuResult == clearMenuId)
        if (auto* list = alarms())
            list->removeAlarm(almid);
}

void AlarmSubItem::paintItem(juce::Graphics& g, int width, int height)
{
    // Looked up at each paint, so a changed highlight shows with the next repaint and needs no
    // state in the row.
    if (auto* alarm = findAlarm(almid); alarm != nullptr && alarm->highlighted)
        g.fillAll(juce::Colour(0xff008000));
    paintRow(g, owner, title, width, height, false);
}

// --- AlarmItem -----------------------------------------------------------------------------------

AlarmItem::AlarmItem(juce::Component* ownerComponent, const AlarmEntry& alarm)
    : owner(ownerComponent), almid(alarm.almid), title(alarm.title), siteId(alarm.siteId)
{
}

juce::String AlarmItem::getUniqueName() const { return title + sitetree::alarmSuffix; }

juce::String AlarmItem::getTooltip() { return alarmText(almid); }

void AlarmItem::send(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.alarmItemMessage(message); });
}

void AlarmItem::itemClicked(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showPopupMenu();
    else if (e.mods.isLeftButtonDown())
    {
        // With further alarms a left click only opens or closes the row, and setOpen leads to
        // itemOpennessChanged, which makes or deletes the sub rows. Only a row standing for a
        // single alarm sends a selection.
        if (hasFurtherAlarms)
            setOpen(! isOpen());
        else
            selectAlarm();
    }
}

void AlarmItem::selectAlarm()
{
    if (auto* alarm = findAlarm(almid))
        send(sitetree::alarmSelection(*alarm));
}

void AlarmItem::itemOpennessChanged(bool isNowOpen)
{
    if (isNowOpen && getNumSubItems() == 0)
        refreshSubItems();
    else if (! isNowOpen)
        clearSubItems();
}

// Brings the sub rows up to date in place: rows whose alarm has gone are deleted, the others stay
// as they are, and alarms without a row get one at the end.
void AlarmItem::refreshSubItems()
{
    auto* list = alarms();
    if (list == nullptr)
        return;
    std::unordered_set<juce::String> shown;
    // Runs from the last row to the first, as removing a row shifts the indexes of those after it.
    for (int i = getNumSubItems(); --i >= 0;)
        if (auto* sub = dynamic_cast<AlarmSubItem*>(getSubItem(i)))
        {
            if (list->findAlarm(sub->getAlarmId()) == nullptr)
                removeSubItem(i, true);
            else
                shown.insert(sub->getAlarmId());
        }
    const auto* ofSite = list->alarmsOfSite(siteId);
    if (ofSite == nullptr)
        return;
    for (auto* alarm : *ofSite)
    {
        // The insert stands last so that only alarms passing the first two tests are marked as
        // shown. With alarms 1 and 2 titled "Low battery" and 3 titled "Motion", a row made from
        // alarm 1 gets one sub row, for alarm 2; its own alarm is not repeated.
        if (alarm->almid == almid || alarm->title != title || ! shown.insert(alarm->almid).second)
            continue;
        auto* sub = new AlarmSubItem(owner, *alarm);
        sub->addListener(this);
        // The tree item owns the sub row from here on. This row is its listener and outlives it,
        // so the listener is not taken off again.
        addSubItem(sub);
    }
}

juce::PopupMenu AlarmItem::buildPopupMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(clearMenuId, hasFurtherAlarms ? "Clear Alarms" : "Clear Alarm");
    return menu;
}

void AlarmItem::showPopupMenu()
{
    juce::Component::SafePointer<AlarmItem> self(this);
    showClearMenu(*this, buildPopupMenu(), [self](int r) {
        if (self != nullptr)
            self->clearAlarms(r);
    });
}

void AlarmItem::clearAlarms(int menuResult)
{
    auto* list = alarms();
    if (menuResult != clearMenuId || list == nullptr)
        return;
    // Cleared by site and title, the pair the rows are grouped by, since a closed row has no sub
    // rows to go through.
    if (hasFurtherAlarms)
        list->removeAlarmFromItem(siteId, title);
    else
        list->removeAlarm(almid);
}

void AlarmItem::paintItem(juce::Graphics& g, int width, int height)
{
    if (auto* alarm = findAlarm(almid); alarm != nullptr && alarm->highlighted)
        g.fillAll(juce::Colour(0xff0000ff));
    paintRow(g, owner, title, width, height, false);
}

// --- AlarmSiteItem -------------------------------------------------------------------------------

AlarmSiteItem::AlarmSiteItem(juce::Component* ownerComponent, const AlarmEntry& firstAlarm)
    : owner(ownerComponent), siteId(firstAlarm.siteId), firstAlarmId(firstAlarm.almid)
{
}

juce::String AlarmSiteItem::getUniqueName() const { return siteId + sitetree::alarmSiteSuffix; }

void AlarmSiteItem::alarmItemMessage(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.alarmSiteItemMessage(message); });
}

void AlarmSiteItem::itemOpennessChanged(bool isNowOpen)
{
    if (isNowOpen && getNumSubItems() == 0)
        rebuildChildren();
    else if (! isNowOpen)
        clearSubItems();
}

void AlarmSiteItem::rebuildChildren()
{
    auto* list = alarms();
    if (list == nullptr || ! isOpen())
        return;
    // Taken only when the row is open. A closed row keeps its old revision, so the group asks it
    // again at each refresh and it returns just above; opening it fills it whatever the revision
    // says.
    shownRevision = list->siteRevision(siteId);
    // A row goes with the alarm it was made from, even if its title has others. When alarm 1 of a
    // title held by 1 and 2 is cleared, its row is deleted here and the loop over the site's
    // alarms makes a new one from alarm 2.
    for (int i = getNumSubItems(); --i >= 0;)
        if (auto* item = dynamic_cast<AlarmItem*>(getSubItem(i));
            item != nullptr && item->getAlarmId().isNotEmpty() && list->findAlarm(item->getAlarmId()) == nullptr)
            removeSubItem(i, true);
    // One pass over the site's alarms counts them by title, one over the rows finds the titles
    // shown: a site of hundreds of alarms is not gone through once for each of them.
    static const std::vector<AlarmEntry*> none;
    const auto* found = list->alarmsOfSite(siteId);
    const auto& ofSite = found != nullptr ? *found : none;
    std::unordered_map<juce::String, int> perTitle;
    for (auto* alarm : ofSite)
        ++perTitle[alarm->title];
    std::unordered_set<juce::String> titles;
    for (int j = 0; j < getNumSubItems(); ++j)
        if (auto* item = dynamic_cast<AlarmItem*>(getSubItem(j)))
            titles.insert(item->getTitle());
    for (auto* alarm : ofSite)
    {
        if (! titles.insert(alarm->title).second)
            continue;
        auto* item = new AlarmItem(owner, *alarm);
        item->addListener(this);
        addSubItem(item);
    }
    // Runs after the new rows are in, so that they get their flag too. Two alarms "Low battery"
    // and one "Motion" give two rows, of which only the first has further alarms.
    for (int i = 0; i < getNumSubItems(); ++i)
    {
        auto* item = dynamic_cast<AlarmItem*>(getSubItem(i));
        if (item == nullptr)
            continue;
        // The row's own alarm is one of the title's (rows whose alarm went were removed above).
        const auto count = perTitle.find(item->getTitle());
        item->setHasFurtherAlarms(count != perTitle.end() && count->second > 1);
        if (item->isOpen())
            item->refreshSubItems();
    }
    // The flags set above change what mightContainSubItems answers, which the tree cannot notice
    // by itself.
    treeHasChanged();
}

void AlarmSiteItem::paintItem(juce::Graphics& g, int width, int height)
{
    // Left out while the row is selected, so that the blue does not cover the tree's selection
    // background.
    if (auto* alarm = findAlarm(firstAlarmId); alarm != nullptr && alarm->highlighted && ! isSelected())
        g.fillAll(juce::Colour(0xff0000ff).withAlpha(0.5f));
    paintRow(g, owner, siteId, width, height, false);
}

// --- AlarmGroupItem ------------------------------------------------------------------------------

AlarmGroupItem::AlarmGroupItem(juce::Component* ownerComponent, const juce::String& groupTitle)
    : owner(ownerComponent), title(groupTitle)
{
    // Opening calls itemOpennessChanged, and so refresh, while still in the constructor: if the
    // list exists, the title passed in is replaced and the first site rows are made before any
    // listener is added.
    setOpen(true);
}

juce::String AlarmGroupItem::getUniqueName() const { return title + sitetree::alarmGroupSuffix; }

void AlarmGroupItem::alarmSiteItemMessage(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.alarmGroupItemMessage(message); });
}

void AlarmGroupItem::itemOpennessChanged(bool isNowOpen)
{
    // Opening refreshes even when rows were made while the group was closed.
    if (isNowOpen)
        refresh();
    else
        clearSubItems();
}

void AlarmGroupItem::refresh()
{
    auto* list = alarms();
    if (list == nullptr)
        return;
    title = sitetree::alarmGroupTitleFor(list->size());
    // Site rows are found by their site, alarms by their site in the list, and only the rows of
    // sites whose alarms changed since they were last shown are brought up to date: a flood of
    // thousands of alarms costs each refresh one pass over the alarms and one over the rows.
    std::unordered_set<juce::String> shown;
    for (int i = getNumSubItems(); --i >= 0;)
        if (auto* site = dynamic_cast<AlarmSiteItem*>(getSubItem(i)); site != nullptr && site->getSiteId().isNotEmpty())
        {
            if (list->alarmsOfSite(site->getSiteId()) == nullptr)
                removeSubItem(i, true);
            else
                shown.insert(site->getSiteId());
        }
    // Rows with an empty site id are passed over by the loop above. Marking the empty id as shown
    // keeps the next loop from adding a second such row.
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* site = dynamic_cast<AlarmSiteItem*>(getSubItem(i)); site != nullptr && site->getSiteId().isEmpty())
            shown.insert({});
    for (int i = 0; i < list->size(); ++i)
    {
        auto* alarm = list->getAlarm(i);
        // The first alarm of a site in list order makes its row: alarms of sites A, B, A give two
        // rows, the first made from the first alarm.
        if (! shown.insert(alarm->siteId).second)
            continue;
        hasSiteChildren = true;
        auto* site = new AlarmSiteItem(owner, *alarm);
        site->addListener(this);
        addSubItem(site);
    }
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* site = dynamic_cast<AlarmSiteItem*>(getSubItem(i)); site != nullptr && site->getShownRevision() != list->siteRevision(site->getSiteId()))
            site->rebuildChildren();
    treeHasChanged();
}

void AlarmGroupItem::paintItem(juce::Graphics& g, int width, int height) { paintRow(g, owner, TRANS(title), width, height, true); }

/*
 * Keeps the tree's rows in step with the site database and the alarm list, and carries the rows'
 * messages outwards. A change notice only marks where it came from and starts a timer; when that
 * fires, rebuildAfterChanges compares revision counts to decide how much to redo, and rebuildParts
 * does the work. Messages from group and alarm rows pass through the root to the component and on
 * to its listeners. The component owns the root, while the tree view only points to it.
 */
#include "SiteTreeComponent.h"
#include "ActiveAlarms.h"
#include "Logging.h"
#include "SiteDatabase.h"
#include "Utilities.h"

#include <utility>

namespace
{
constexpr int indentPixels = 12;
constexpr int scrollBarThickness = 12;
// A camera row is clicked, not dragged, while the pointer stays this close to the press; the
// tree view starts a drag from the same distance on.
constexpr int clickDistance = 5;

// Relies on the unique name being the group name plus a suffix of four characters. If the suffix
// length changed, rebuildParts would find no group in the database's list and would remove the
// rows at each rebuild.
juce::String groupNameOf(const juce::TreeViewItem& item)
{
    const auto unique = item.getUniqueName();
    return unique.dropLastCharacters(4);
}
} // namespace

// --- TopLevelItem --------------------------------------------------------------------------------

TopLevelItem::TopLevelItem(SiteTreeComponent* ownerComponent) : owner(ownerComponent) { setLinesDrawnForSubItems(false); }

void TopLevelItem::send(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.topLevelItemChanged(message); });
}

// The parent takes ownership of the new row. A position of -1 appends it.
void TopLevelItem::addGroup(const juce::String& name, int position)
{
    auto* group = new GroupItem(owner, name);
    group->addListener(this);
    addSubItem(group, position);
    group->setOpen(true);
}

void TopLevelItem::seed()
{
    clearSubItems();
    addGroup(sitegroups::storedImageServers, -1);
}

GroupItem* TopLevelItem::findGroup(const juce::String& name) const
{
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* group = dynamic_cast<GroupItem*>(getSubItem(i)); group != nullptr && group->getGroupName() == name)
            return group;
    return nullptr;
}

// Only the height of the position counts. The result is null while the root is in no view, over
// empty space, and on a row that is not a group directly under the root.
GroupItem* TopLevelItem::groupHeaderAt(juce::Point<int> treePosition) const
{
    auto* view = getOwnerView();
    if (view == nullptr)
        return nullptr;
    auto* group = dynamic_cast<GroupItem*>(view->getItemAt(treePosition.y));
    return group != nullptr && group->getParentItem() == this ? group : nullptr;
}

bool TopLevelItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    auto* group = groupHeaderAt(details.localPosition);
    return group != nullptr && group->isInterestedInDragSource(details);
}

void TopLevelItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int)
{
    // First in the group, as a drop on a closed group's header puts it.
    if (auto* group = groupHeaderAt(details.localPosition); group != nullptr && group->isInterestedInDragSource(details))
        group->itemDropped(details, 0);
}

AlarmGroupItem* TopLevelItem::findAlarmGroup() const
{
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* group = dynamic_cast<AlarmGroupItem*>(getSubItem(i)))
            return group;
    return nullptr;
}

void TopLevelItem::rebuild() { rebuildParts(SiteRows::all, true); }

void TopLevelItem::rebuildAfterChanges(bool databaseChanged, bool alarmsChanged)
{
    auto* database = SiteDatabase::getInstance();
    if (database == nullptr)
        return;
    const bool estateChanged = database->getEstateRevision() != shownEstateRevision;
    const bool multicastChanged = database->getMulticastRevision() != shownMulticastRevision;
    // An alarm notice with both counts unchanged leaves this at none, so only the alarm branch is
    // refreshed. If the multicast count went from 7 to 8 and the estate count stayed the same,
    // only the multicast group is redone, even when the notice came from the database.
    auto siteRows = SiteRows::none;
    // A notice that the database's counts do not show (another part's, or a change made to the
    // lists directly) may stand for any change, and so does another database.
    if (! siteRowsShown || database != shownDatabase || estateChanged || (databaseChanged && ! multicastChanged))
        siteRows = SiteRows::all;
    else if (multicastChanged)
        siteRows = SiteRows::multicastOnly;
    rebuildParts(siteRows, alarmsChanged || siteRows == SiteRows::all);
}

void TopLevelItem::rebuildParts(SiteRows siteRows, bool alarmBranch)
{
    auto* database = SiteDatabase::getInstance();
    if (database == nullptr)
        return;
    const auto& groups = database->getGroupList();
    auto* alarms = ActiveAlarms::getInstance();

    // Runs backwards because removing a row shifts the ones after it, and a forward loop would
    // skip the next child.
    for (int i = getNumSubItems(); --i >= 0;)
    {
        auto* child = getSubItem(i);
        if (dynamic_cast<GroupItem*>(child) != nullptr)
        {
            if (! groups.contains(groupNameOf(*child)))
                removeSubItem(i, true);
        }
        else if (dynamic_cast<AlarmGroupItem*>(child) != nullptr)
        {
            if (alarms != nullptr && alarms->size() == 0)
                removeSubItem(i, true);
        }
    }
    // Inserting at the list index keeps the database's order: with groups A, B, C and rows A and
    // C, B goes in at 1. An alarm branch already at the end is pushed down.
    for (int i = 0; i < groups.size(); ++i)
        if (findGroup(groups[i]) == nullptr)
            addGroup(groups[i], i);
    // Made after the groups are added, so the alarm branch comes last.
    if (alarms != nullptr && alarms->size() > 0 && findAlarmGroup() == nullptr)
    {
        auto* group = new AlarmGroupItem(owner, sitetree::alarmGroupTitleFor(alarms->size()));
        group->addListener(this);
        addSubItem(group);
        group->setOpen(true);
    }
    for (int i = 0; i < getNumSubItems(); ++i)
    {
        auto* child = getSubItem(i);
        if (auto* group = dynamic_cast<GroupItem*>(child))
        {
            if (siteRows == SiteRows::all || (siteRows == SiteRows::multicastOnly && group->getGroupName() == sitegroups::multicastServers))
            {
                // Deselected without notification before its children are redone, so the rebuild
                // does not look like an operator's action.
                group->setSelected(false, false, juce::dontSendNotification);
                group->rebuildChildren();
            }
        }
        else if (auto* alarmGroup = dynamic_cast<AlarmGroupItem*>(child))
        {
            if (alarmBranch)
            {
                alarmGroup->setSelected(false, false, juce::dontSendNotification);
                alarmGroup->refresh();
            }
        }
    }
    // The estate count is stored only after a full pass. Storing it after a partial one would mark
    // groups as current that were not visited, and their change would never be shown.
    if (siteRows == SiteRows::all)
    {
        shownEstateRevision = database->getEstateRevision();
        shownDatabase = database;
        siteRowsShown = true;
    }
    if (siteRows != SiteRows::none)
        shownMulticastRevision = database->getMulticastRevision();
    treeHasChanged();
    ++rebuildCount;
}

// --- SiteTreeComponent ---------------------------------------------------------------------------

SiteTreeComponent::SiteTreeComponent() : root(std::make_unique<TopLevelItem>(this))
{
    root->addListener(this);
    addAndMakeVisible(treeView);
    treeView.setRootItemVisible(false);
    treeView.setDefaultOpenness(false);
    treeView.setRootItem(root.get());
    treeView.setIndentSize(indentPixels);
    treeView.getViewport()->setScrollBarThickness(scrollBarThickness);
    // The framework stripes rows with colour ids that the schemes use for the console's own
    // selected-row text (0x1000504 is black in the Default scheme): the rows draw their own
    // looks over the tree's background instead.
    treeView.setColour(juce::TreeView::oddItemsColourId, juce::Colours::transparentBlack);
    treeView.setColour(juce::TreeView::evenItemsColourId, juce::Colours::transparentBlack);
    // Nested: clicks on the rows reach mouseDown and mouseUp too.
    treeView.addMouseListener(this, true);
    root->seed();
}

SiteTreeComponent::~SiteTreeComponent()
{
    // The view holds a plain pointer to the root, so it must let go of it before the root is
    // deleted.
    treeView.removeMouseListener(this);
    treeView.setRootItem(nullptr);
    root.reset();
}

// Runs a full rebuild at once, without the timer, whenever the component or one of its parents
// gets a new parent.
void SiteTreeComponent::parentHierarchyChanged() { root->rebuild(); }

void SiteTreeComponent::mouseDown(const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    // A row's own menu answers a right click on it.
    const auto inTree = e.getEventRelativeTo(&treeView);
    if (treeView.getItemAt(inTree.y) != nullptr)
        return;
    juce::PopupMenu menu;
    // The entry is disabled, so there is no result to handle.
    menu.addItem(1, "Properties", false);
    menu.showMenuAsync(juce::PopupMenu::Options());
}

void SiteTreeComponent::mouseUp(const juce::MouseEvent& e)
{
    // A pointer that moved 4 pixels still makes a click; at 5 it is a drag and the camera row is
    // not told.
    if (e.mods.isPopupMenu() || e.getDistanceFromDragStart() >= clickDistance)
        return;
    // The event may come from a nested row component, so its position is converted to the tree
    // view's coordinates before a row is looked up.
    const auto inTree = e.getEventRelativeTo(&treeView);
    const auto downInTree = inTree.getMouseDownPosition();
    auto* item = treeView.getItemAt(inTree.y);
    // Even a move of a few pixels can cross a row border, so press and release must hit the same
    // row.
    if (item == nullptr || item != treeView.getItemAt(downInTree.y))
        return;
    if (auto* camera = dynamic_cast<CameraItem*>(item))
        camera->itemMouseUp();
}

void SiteTreeComponent::resized() { treeView.setBounds(getLocalBounds()); }

void SiteTreeComponent::actionListenerCallback(const juce::String& message)
{
    const auto parsed = parseUntrustedJson(message);
    if (! parsed.isObject())
        return;
    // Messages that name this class as their origin are ignored, so the tree does not rebuild in
    // answer to them.
    if (parsed.getProperty("origin", {}).toString() == "SiteTreeComponent")
        return;
    if (parsed.getProperty("type", {}).toString() != "SiteDatabaseChanged")
        return;
    // A burst of changes (sites announced or expiring together) makes one rebuild: while a
    // rebuild is waiting, later notices are taken by it.
    if (parsed.getProperty("origin", {}).toString() == "ActiveAlarms")
        delayedRebuild.fromAlarms = true;
    else
        delayedRebuild.fromDatabase = true;
    // The origin is marked before this check, so a waiting rebuild takes the notice in. The timer
    // is not restarted: notices at 0, 50 and 150 ms give one rebuild at 200 ms, and a steady
    // stream cannot put it off forever.
    if (delayedRebuild.isTimerRunning())
        return;
    logPrintf("SitePanelComponent onparentHierarchyChanged");
    delayedRebuild.startTimer(200);
}

void SiteTreeComponent::DelayedRebuild::timerCallback()
{
    // The timer would repeat otherwise, and while it ran no new notice could start another wait.
    stopTimer();
    // The marks are read and cleared before the rebuild, so a notice that comes in during it
    // counts towards the next one.
    const bool database = std::exchange(fromDatabase, false), alarms = std::exchange(fromAlarms, false);
    if (tree.isVisible())
        tree.root->rebuildAfterChanges(database, alarms);
}

void SiteTreeComponent::topLevelItemChanged(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.siteTreeChanged(message); });
}

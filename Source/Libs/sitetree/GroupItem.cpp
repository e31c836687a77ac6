#include "GroupItem.h"
#include "Logging.h"
#include "SiteDatabase.h"
#include "SiteTreeLook.h"

#include <unordered_map>

GroupItem::GroupItem(juce::Component* ownerComponent, const juce::String& groupName) : owner(ownerComponent), name(groupName) {}

juce::String GroupItem::getUniqueName() const { return name + sitetree::groupSuffix; }

void GroupItem::addListener(Listener* listener) { listeners.add(listener); }

void GroupItem::send(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.groupItemChanged(message); });
}

int GroupItem::numFolderRows() const
{
    int n = 0;
    for (int i = 0; i < getNumSubItems(); ++i)
        if (dynamic_cast<FolderItem*>(getSubItem(i)) != nullptr)
            ++n;
    return n;
}

void GroupItem::rebuildChildren()
{
    auto* database = SiteDatabase::getInstance();
    if (database == nullptr)
        return;
    const bool storedImages = name == sitegroups::storedImageServers;
    const auto& folders = database->getFolderList();
    // The multicast group's rows come from the database's multicast sites: sites announced
    // several times a second are shown without a pass over a stored estate of a hundred
    // thousand sites, and looked up among themselves.
    const bool multicastGroup = name == sitegroups::multicastServers;
    struct Candidates
    {
        SiteRecord* const* first;
        SiteRecord* const* last;
        SiteRecord* const* begin() const { return first; }
        SiteRecord* const* end() const { return last; }
    };
    const auto multicastSites = multicastGroup ? database->getMulticastSites() : std::vector<SiteRecord*>();
    const auto sites = multicastGroup ? Candidates { multicastSites.data(), multicastSites.data() + multicastSites.size() }
                                      : Candidates { database->getSiteList().begin(), database->getSiteList().end() };
    std::unordered_map<juce::String, SiteRecord*> multicastRecords;
    if (multicastGroup)
        for (auto* site : sites)
            multicastRecords.emplace(site->id, site);
    const auto recordWithId = [&](const juce::String& id) -> SiteRecord* {
        if (! multicastGroup)
            return database->findSiteWithId(id);
        const auto found = multicastRecords.find(id);
        return found != multicastRecords.end() ? found->second : nullptr;
    };

    // The rows by id, so that a group of thousands of sites is brought up to date in a few passes
    // over each list (the database looks its sites up by id without a pass of its own).
    std::unordered_map<juce::String, int> folderRows, siteRows, decoderRows;
    const auto indexSiteRows = [&] {
        siteRows.clear();
        siteRows.reserve((size_t) getNumSubItems());
        for (int i = getNumSubItems(); --i >= 0;)
            if (auto* site = dynamic_cast<SiteItem*>(getSubItem(i)))
                siteRows[site->getId()] = i;
    };

    // 1-3: rows whose folder, site or decoder has left this group.
    for (int i = getNumSubItems(); --i >= 0;)
    {
        auto* child = getSubItem(i);
        bool stale = false;
        if (auto* folder = dynamic_cast<FolderItem*>(child))
            stale = storedImages && folder->getId().isNotEmpty() && database->findFolderById(folder->getId()) == nullptr;
        else if (auto* site = dynamic_cast<SiteItem*>(child))
        {
            const auto* record = site->getId().isNotEmpty() ? recordWithId(site->getId()) : nullptr;
            stale = site->getId().isNotEmpty() && (record == nullptr || ! sitetree::siteBelongsToGroup(*record, name));
        }
        else if (auto* decoder = dynamic_cast<DecoderItem*>(child))
        {
            const auto* record = decoder->getId().isNotEmpty() ? recordWithId(decoder->getId()) : nullptr;
            stale = decoder->getId().isNotEmpty() && (record == nullptr || ! sitetree::decoderBelongsToGroup(*record, name));
        }
        if (stale)
            removeSubItem(i, true);
    }
    // 4: top-level folders at their place among the top-level folders (the folder list holds the
    // sub-folders too, so a list index would land a new row among the sites).
    for (int i = 0; i < getNumSubItems(); ++i)
    {
        auto* child = getSubItem(i);
        if (auto* folder = dynamic_cast<FolderItem*>(child))
            folderRows[folder->getId()] = i;
        else if (auto* decoder = dynamic_cast<DecoderItem*>(child))
            decoderRows[decoder->getId()] = i;
    }
    if (storedImages)
        for (int i = 0, topLevel = 0; i < folders.size(); ++i)
        {
            auto* folder = folders[i];
            if (folder->folderId.isNotEmpty())
                continue;
            const int position = topLevel++;
            if (folderRows.count(folder->id) != 0)
                continue;
            juce::var tree(new juce::DynamicObject());
            tree.getDynamicObject()->setProperty("id", folder->id);
            tree.getDynamicObject()->setProperty("name", folder->name);
            tree.getDynamicObject()->setProperty("folderId", folder->folderId);
            auto* row = new FolderItem(owner, tree);
            row->addListener(this);
            addSubItem(row, juce::jmin(position, numFolderRows()));
            folderRows[folder->id] = -1;
            hasChildren = true;
        }
    // 5: sites after the folders, in database order.
    // The rows mostly follow the database already: while they do, a walk along both lists finds
    // the new sites, and only a row out of its place makes the index of all rows.
    const int folderCount = numFolderRows();
    int count = 0;
    bool rowsFollow = true;
    for (auto* site : sites)
    {
        if (! sitetree::siteBelongsToGroup(*site, name))
            continue;
        if (rowsFollow)
        {
            const int row = folderCount + count;
            auto* item = dynamic_cast<SiteItem*>(getSubItem(row));
            if (item != nullptr && item->getId() == site->id)
            {
                ++count;
                continue;
            }
            rowsFollow = false;
            // Past the last row every site is new; otherwise the rows must be looked up.
            if (row < getNumSubItems())
                indexSiteRows();
        }
        if (siteRows.count(site->id) == 0)
        {
            auto* row = new SiteItem(owner, site->toStatusVar());
            row->addListener(this);
            addSubItem(row, folderCount + count);
            siteRows[site->id] = -1;
            hasChildren = true;
        }
        ++count;
    }
    // 6: decoders.
    count = 0;
    for (auto* site : sites)
    {
        if (! sitetree::decoderBelongsToGroup(*site, name))
            continue;
        if (decoderRows.count(site->id) == 0)
        {
            logPrintf("Add Decoder %s", site->name.toRawUTF8());
            auto* row = new DecoderItem(owner, site->toStatusVar());
            row->addListener(this);
            addSubItem(row, count);
            decoderRows[site->id] = -1;
            hasChildren = true;
        }
        ++count;
    }
    // 7: sites reordered as the database lists them; mostly they already are, which one walk
    // along both lists tells.
    const auto sitesInOrder = [&] {
        int row = folderCount;
        for (auto* site : sites)
        {
            if (! sitetree::siteBelongsToGroup(*site, name))
                continue;
            auto* item = dynamic_cast<SiteItem*>(getSubItem(row++));
            if (item == nullptr || item->getId() != site->id)
                return false;
        }
        return true;
    };
    if (! sitesInOrder())
    {
        indexSiteRows();
        count = 0;
        for (auto* site : sites)
        {
            if (! sitetree::siteBelongsToGroup(*site, name))
                continue;
            const auto found = siteRows.find(site->id);
            const int index = found != siteRows.end() ? found->second : 0;
            const int target = folderCount + count;
            if (target < index)
            {
                auto* row = getSubItem(index);
                removeSubItem(index, false);
                addSubItem(row, target);
                indexSiteRows();
            }
            ++count;
        }
    }
    // 8: every row brought up to date. A closed site row whose record is as it was when the
    // row last showed it is left alone: in an estate of a hundred thousand sites, making every
    // row's status anew after each change held the message thread for a second and more. An
    // open row is always updated, since it also asks again for a camera list that is due.
    for (int i = 0; i < getNumSubItems(); ++i)
    {
        auto* child = getSubItem(i);
        if (auto* folder = dynamic_cast<FolderItem*>(child))
            folder->update(database->getFolderContents(folder->getId()));
        else if (auto* site = dynamic_cast<SiteItem*>(child))
        {
            auto* record = multicastGroup ? recordWithId(site->getId()) : database->findSiteById(site->getId());
            const auto fingerprint = record != nullptr ? record->statusFingerprint() : 0;
            if (record != nullptr && ! site->isOpen() && fingerprint == site->getShownFingerprint())
                continue;
            site->update(record != nullptr ? record->toStatusVar() : juce::var());
            site->setShownFingerprint(fingerprint);
        }
        else if (auto* decoder = dynamic_cast<DecoderItem*>(child))
            decoder->update(database->getServerStatus(decoder->getId()));
    }
    treeHasChanged();
}

void GroupItem::itemOpennessChanged(bool isNowOpen)
{
    // Opening brings the rows up to date, also when some were made while the group was closed
    // (the root refreshes every group), so an opened group never shows itself empty.
    if (isNowOpen)
        rebuildChildren();
    else
        clearSubItems();
}

void GroupItem::itemClicked(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && sitetree::groupHasMenu(name))
        showPopupMenu();
}

bool GroupItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    return sitetree::groupAccepts(name, details.description);
}

void GroupItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex)
{
    juce::var insert;
    if (auto* child = getSubItem(insertIndex))
    {
        const bool decoderDrag = details.description.getProperty("type", {}).toString() == "DecoderItem";
        if (decoderDrag)
        {
            if (auto* decoder = dynamic_cast<DecoderItem*>(child))
                insert = decoder->getId();
        }
        else if (auto* site = dynamic_cast<SiteItem*>(child))
        {
            insert = site->getId();
        }
    }
    else
    {
        insert = juce::String();
    }
    send(sitetree::groupDrop(details.description, name, insert));
}

juce::PopupMenu GroupItem::buildPopupMenu() const
{
    const bool deletable = sitetree::groupIsDeletable(name);
    juce::PopupMenu menu;
    menu.addItem(newFolderId, "New Folder");
    menu.addItem(deleteId, "Delete", deletable);
    menu.addSeparator();
    menu.addItem(propertiesId, "Properties", deletable);
    return menu;
}

void GroupItem::showPopupMenu()
{
    buildPopupMenu().showMenuAsync(juce::PopupMenu::Options(), [self = juce::Component::SafePointer<GroupItem>(this)](int result) {
        if (self != nullptr)
            self->handleMenuResult(result);
    });
}

void GroupItem::handleMenuResult(int result)
{
    if (result == newFolderId)
        send(sitetree::groupFolderAdd());
    else if (result == deleteId)
        send(sitetree::groupDelete(name));
}

void GroupItem::paintItem(juce::Graphics& g, int width, int height)
{
    g.setFont(juce::Font(0.7f * (float) height, juce::Font::bold));
    g.setColour(sitetree::colourOf(owner, sitetree::rowTextColourId));
    g.drawText(name.isEmpty() ? juce::String(sitegroups::storedImageServers) : name, 2, 0, width - 2, height,
               juce::Justification::centredLeft, true);
}

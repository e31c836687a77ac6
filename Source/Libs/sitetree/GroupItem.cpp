#include "GroupItem.h"
#include "Logging.h"
#include "SiteDatabase.h"
#include "SiteTreeLook.h"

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
    const auto& sites = database->getSiteList();
    const auto& folders = database->getFolderList();

    const auto isGroupSite = [&](const juce::String& siteId) {
        for (auto* site : sites)
            if (site->id == siteId && sitetree::siteBelongsToGroup(*site, name))
                return true;
        return false;
    };
    const auto isGroupDecoder = [&](const juce::String& decoderId) {
        for (auto* site : sites)
            if (site->id == decoderId && sitetree::decoderBelongsToGroup(*site, name))
                return true;
        return false;
    };
    const auto findRow = [this](auto* kind, const juce::String& rowId) -> int {
        using Kind = std::remove_pointer_t<decltype(kind)>;
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* row = dynamic_cast<Kind*>(getSubItem(i)); row != nullptr && row->getId() == rowId)
                return i;
        return -1;
    };
    constexpr FolderItem* folderKind = nullptr;
    constexpr SiteItem* siteKind = nullptr;
    constexpr DecoderItem* decoderKind = nullptr;

    // 1-3: rows whose folder, site or decoder has left this group.
    for (int i = getNumSubItems(); --i >= 0;)
    {
        auto* child = getSubItem(i);
        bool stale = false;
        if (auto* folder = dynamic_cast<FolderItem*>(child))
            stale = storedImages && folder->getId().isNotEmpty() && database->findFolderById(folder->getId()) == nullptr;
        else if (auto* site = dynamic_cast<SiteItem*>(child))
            stale = site->getId().isNotEmpty() && ! isGroupSite(site->getId());
        else if (auto* decoder = dynamic_cast<DecoderItem*>(child))
            stale = decoder->getId().isNotEmpty() && ! isGroupDecoder(decoder->getId());
        if (stale)
            removeSubItem(i, true);
    }
    // 4: top-level folders at their list position.
    if (storedImages)
        for (int i = 0; i < folders.size(); ++i)
        {
            auto* folder = folders[i];
            if (folder->folderId.isNotEmpty() || findRow(folderKind, folder->id) >= 0)
                continue;
            juce::var tree(new juce::DynamicObject());
            tree.getDynamicObject()->setProperty("id", folder->id);
            tree.getDynamicObject()->setProperty("name", folder->name);
            tree.getDynamicObject()->setProperty("folderId", folder->folderId);
            auto* row = new FolderItem(owner, tree);
            row->addListener(this);
            addSubItem(row, i);
            hasChildren = true;
        }
    // 5: sites after the folders, in database order.
    int count = 0;
    for (auto* site : sites)
    {
        if (! sitetree::siteBelongsToGroup(*site, name))
            continue;
        if (findRow(siteKind, site->id) < 0)
        {
            auto* row = new SiteItem(owner, site->toStatusVar());
            row->addListener(this);
            addSubItem(row, numFolderRows() + count);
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
        if (findRow(decoderKind, site->id) < 0)
        {
            logPrintf("Add Decoder %s", site->name.toRawUTF8());
            auto* row = new DecoderItem(owner, site->toStatusVar());
            row->addListener(this);
            addSubItem(row, count);
            hasChildren = true;
        }
        ++count;
    }
    // 7: sites reordered as the database lists them.
    count = 0;
    for (auto* site : sites)
    {
        if (! sitetree::siteBelongsToGroup(*site, name))
            continue;
        const int index = juce::jmax(0, findRow(siteKind, site->id));
        const int target = numFolderRows() + count;
        if (target < index)
        {
            auto* row = getSubItem(index);
            removeSubItem(index, false);
            addSubItem(row, target);
        }
        ++count;
    }
    // 8: every row brought up to date.
    for (int i = 0; i < getNumSubItems(); ++i)
    {
        auto* child = getSubItem(i);
        if (auto* folder = dynamic_cast<FolderItem*>(child))
            folder->update(database->getFolderContents(folder->getId()));
        else if (auto* site = dynamic_cast<SiteItem*>(child))
            site->update(database->getServerStatus(site->getId()));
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

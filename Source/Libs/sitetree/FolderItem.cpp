/*
 * Turns the folder var into a subtree of rows and the user's actions into messages. Data comes
 * down through update, which stores fresh copies of the var and its lists and, while the row is
 * open, has rebuildChildren reconcile the existing rows with them; that in turn updates each
 * sub-folder row, so a change reaches as deep as the tree is open. Messages go up: a menu choice,
 * a drop or a child's message passes through send to the listeners. Those actions only send
 * requests and leave the rows as they are until a later update.
 */
#include "FolderItem.h"
#include "Logging.h"
#include "RenameFolderComponent.h"
#include "SiteDatabase.h"
#include "SiteTreeLook.h"

namespace
{
juce::var property(const juce::var& object, const char* key)
{
    // Anything that is not an object gives a void var here, and text makes that an empty string,
    // so callers need not check the folder or its entries first.
    if (auto* o = object.getDynamicObject())
        return o->getProperty(key);
    return {};
}

juce::String text(const juce::var& object, const char* key) { return property(object, key).toString(); }
// A missing or non-array list counts as 0, so the loops below never index into it.
int sizeOf(const juce::var& list) { return list.isArray() ? list.size() : 0; }
} // namespace

// Only the id, name and site list are taken here. folderList and hasChildren stay empty until the
// first update, which rebuildChildren gives a new row in its last step.
FolderItem::FolderItem(juce::Component* ownerComponent, const juce::var& folderVar)
    : owner(ownerComponent), folder(folderVar.clone())
{
    id = text(folder, "id");
    name = text(folder, "name");
    siteList = property(folder, "siteList").clone();
}

juce::String FolderItem::getUniqueName() const { return name + sitetree::folderSuffix; }

void FolderItem::addListener(FolderItemListener* listener) { listeners.add(listener); }

void FolderItem::send(const juce::var& message)
{
    listeners.call([&](FolderItemListener& l) { l.folderItemChanged(message); });
}

void FolderItem::update(const juce::var& folderVar)
{
    // A juce::var shares the object it refers to, so the deep copy keeps later changes to the
    // caller's object out of this row.
    folder = folderVar.clone();
    id = text(folder, "id");
    name = text(folder, "name");
    siteList = property(folder, "siteList").clone();
    folderList = property(folder, "folderList").clone();
    hasChildren = sitetree::folderHasChildren(folder);

    const bool shouldBeSelected = sitetree::folderHasSelectedSite(folder);
    if (shouldBeSelected != isSelected())
    {
        // Other selected rows keep their selection, since false means they are not deselected
        // first, and no selection callback is sent because this only mirrors the data.
        setSelected(shouldBeSelected, false, juce::dontSendNotification);
        if (auto* tree = getOwnerView())
            tree->repaint();
    }
    // A closed folder just stores the new lists; rows are made from them when it opens.
    if (isOpen())
        rebuildChildren();
    treeHasChanged();
    repaintItem();
}

void FolderItem::rebuildChildren()
{
    const auto hasFolderEntry = [this](const juce::String& folderId, const juce::String& folderName) {
        for (int i = 0; i < sizeOf(folderList); ++i)
            if (text(folderList[i], "id") == folderId && text(folderList[i], "name") == folderName)
                return true;
        return false;
    };
    const auto siteEntry = [this](const juce::String& siteId) -> juce::var {
        for (int i = 0; i < sizeOf(siteList); ++i)
            if (text(siteList[i], "id") == siteId)
                return siteList[i];
        return {};
    };
    // These lookups scan the live rows on every call, because each insert, removal or move below
    // shifts the positions. The cast skips rows of the other kind, so a site and a sub-folder with
    // equal ids are not confused.
    const auto findFolderRow = [this](const juce::String& folderId) -> FolderItem* {
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* row = dynamic_cast<FolderItem*>(getSubItem(i)); row != nullptr && row->getId() == folderId)
                return row;
        return nullptr;
    };
    const auto findSiteRow = [this](const juce::String& siteId) -> int {
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* row = dynamic_cast<SiteItem*>(getSubItem(i)); row != nullptr && row->getId() == siteId)
                return i;
        return -1;
    };

    // 1, 2: rows that have no entry any more; a renamed sub-folder is made anew below.
    for (int i = getNumSubItems(); --i >= 0;)
    {
        auto* child = getSubItem(i);
        if (auto* sub = dynamic_cast<FolderItem*>(child))
        {
            // The row's stored name is compared too: a row with id 7 named North finds no match
            // once the entry for 7 says South, so it is deleted here and step 3 makes a new one.
            // Rows without an id are kept.
            if (sub->getId().isNotEmpty() && ! hasFolderEntry(sub->getId(), sub->getName()))
                removeSubItem(i, true);
        }
        else if (auto* site = dynamic_cast<SiteItem*>(child))
        {
            if (site->getId().isNotEmpty() && siteEntry(site->getId()).isVoid())
                removeSubItem(i, true);
        }
    }
    // 3: new sub-folders at their list position.
    for (int i = 0; i < sizeOf(folderList); ++i)
    {
        const auto& entry = folderList[i];
        if (findFolderRow(text(entry, "id")) != nullptr)
            continue;
        logPrintf("Add folder %s to folder %s", text(entry, "name").toRawUTF8(), name.toRawUTF8());
        auto* row = new FolderItem(owner, entry);
        row->addListener(this);
        // List index and row index agree because sub-folders come before the sites. With the list
        // A, B, C and rows A, C, site, B goes in at 1 and C moves to 2.
        addSubItem(row, i);
    }
    // 4: new sites at the end.
    for (int i = 0; i < sizeOf(siteList); ++i)
    {
        const auto& entry = siteList[i];
        if (findSiteRow(text(entry, "id")) >= 0)
            continue;
        auto* row = new SiteItem(owner, entry);
        row->addListener(this);
        addSubItem(row);
    }
    // 5: sites in list order after the sub-folders.
    int target = sizeOf(folderList);
    for (int i = 0; i < sizeOf(siteList); ++i, ++target)
    {
        // A site without a row gives -1, which becomes 0; target is never below 0, so nothing is
        // moved for it.
        const int index = juce::jmax(0, findSiteRow(text(siteList[i], "id")));
        // Rows only ever move up. With two sub-folders, site rows A, B, C at 2, 3, 4 and the list
        // C, A, B, C moves from 4 to 2; A and B are then at 3 and 4, already their targets.
        if (target < index)
        {
            auto* row = getSubItem(index);
            // Passing false detaches the row without deleting it, and addSubItem takes it over
            // again. Taking it out does not disturb target, which lies above it.
            removeSubItem(index, false);
            addSubItem(row, target);
        }
    }
    // 6: every row brought up to date; sites from this folder's own entries.
    auto* database = SiteDatabase::getInstance();
    for (int i = 0; i < getNumSubItems(); ++i)
    {
        auto* child = getSubItem(i);
        if (auto* site = dynamic_cast<SiteItem*>(child))
            site->update(siteEntry(site->getId()));
        else if (auto* sub = dynamic_cast<FolderItem*>(child); sub != nullptr && database != nullptr)
            sub->update(database->getFolderContents(sub->getId()));
    }
}

void FolderItem::itemOpennessChanged(bool isNowOpen)
{
    if (isNowOpen && getNumSubItems() == 0)
        rebuildChildren();
    else
        clearSubItems();
    treeHasChanged();
}

void FolderItem::itemClicked(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showPopupMenu();
}

bool FolderItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    return sitetree::folderAccepts(details.description);
}

void FolderItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex)
{
    // Stays void when the drop lands before a sub-folder row, which names no site to insert
    // before. Past the last row getSubItem gives null, and a string is sent instead of a void var.
    juce::var insert;
    if (auto* child = getSubItem(insertIndex))
    {
        if (auto* site = dynamic_cast<SiteItem*>(child))
            insert = site->getId();
    }
    else
    {
        insert = juce::String();
    }
    send(sitetree::folderDrop(details.description, id, insert));
}

juce::PopupMenu FolderItem::buildPopupMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(newFolderId, "New Folder");
    menu.addItem(renameId, "Rename");
    menu.addSeparator();
    menu.addItem(deleteId, "Delete");
    return menu;
}

void FolderItem::showPopupMenu()
{
    // The menu returns at once and its result comes later, when a rebuild may already have deleted
    // this row, hence the safe pointer. A result of 0 means the menu was dismissed.
    buildPopupMenu().showMenuAsync(juce::PopupMenu::Options(), [self = juce::Component::SafePointer<FolderItem>(this)](int result) {
        if (result != 0 && self != nullptr)
            self->handleMenuResult(result);
    });
}

void FolderItem::handleMenuResult(int result)
{
    switch (result)
    {
        case newFolderId: send(sitetree::folderAddSubFolder(id)); break;
        case deleteId: send(sitetree::folderDelete(id)); break;
        case renameId:
        {
            auto dialog = std::make_unique<RenameFolderComponent>(name);
            dialog->setVisible(true);
            // Taken before the dialog is moved away, as it is the only way left to reach the
            // component for the focus call after the launch; it turns null if the component is
            // gone by then.
            juce::Component::SafePointer<RenameFolderComponent> editor(dialog.get());
            juce::Component::SafePointer<FolderItem> self(this);
            sitetree::launchDialog("Rename", std::move(dialog), *this, [self](int dialogResult, juce::Component& content) {
                auto* rename = dynamic_cast<RenameFolderComponent*>(&content);
                if (dialogResult != 0 && self != nullptr && rename != nullptr)
                    self->sendFolderRename(rename->nameEditor->getText());
            });
            if (editor != nullptr)
                editor->grabNameFocus();
            break;
        }
        default: break;
    }
}

void FolderItem::sendFolderRename(const juce::String& newName) { send(sitetree::folderRename(id, newName)); }

void FolderItem::paintItem(juce::Graphics& g, int width, int height)
{
    const float h = (float) height;
    g.setFont(juce::Font(0.7f * h, juce::Font::bold));
    g.setColour(sitetree::colourOf(owner, sitetree::rowTextColourId));
    const auto lineTo = [&g](float x1, float y1, float x2, float y2) { g.drawLine(x1, y1, x2, y2, 1.0f); };
    if (! isOpen())
    {
        // At the row height of 22 the closed body is 14 wide and 9 high from y 8, with the tab
        // drawn above it.
        g.drawRoundedRectangle(0.0f, 8.0f, h - 8.0f, h - 13.0f, 2.0f, 1.0f);
        lineTo(0, 8, 2, 4);
        lineTo(2, 4, 6, 4);
        lineTo(6, 4, 8, 8);
    }
    else
    {
        lineTo(0, 8, 2, 4);
        lineTo(2, 4, 6, 4);
        lineTo(6, 4, 8, 8);
        lineTo(0, 8, h - 8, 8);
        lineTo(0, h - 4, h - 8, h - 4);
        lineTo(0, 8, 0, h - 4);
        // The slanted front flap of the open folder: at height 22 it runs from the bottom edge at
        // y 18 up to y 10, shifted 4 to the right.
        lineTo(0, h - 4, 4, 10);
        lineTo(h - 8, h - 4, h - 4, 10);
        lineTo(h - 8, 8, h - 8, 10);
        lineTo(4, 10, h - 4, 10);
    }
    const int x = (int) (h - 4.0f) + 2;
    g.drawText(name, x, 0, width, height, juce::Justification::centredLeft, true);
}

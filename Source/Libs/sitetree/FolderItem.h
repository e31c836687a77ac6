#pragma once
// The row of one user folder: its sub-folders and the sites filed in it, kept in step with the
// folder var its parent hands it on every site-database change. It shows itself selected while
// one of its sites is, offers new folder, rename and delete, and files a site dropped on it.
// Requests go to its listeners, up to the group row.
#include "SiteItem.h"

class FolderItemListener
{
public:
    virtual ~FolderItemListener() = default;
    virtual void folderItemChanged(const juce::var& message) = 0;
};

class FolderItem : public juce::Component, public juce::TreeViewItem, public SiteItem::Listener, public FolderItemListener
{
public:
    enum MenuIds
    {
        renameId = 1,
        deleteId = 2,
        newFolderId = 3
    };

    FolderItem(juce::Component* owner, const juce::var& folder);

    bool mightContainSubItems() override { return hasChildren; }
    juce::String getUniqueName() const override;
    void itemOpennessChanged(bool isNowOpen) override;
    int getItemHeight() const override { return 22; }
    void paintItem(juce::Graphics& g, int width, int height) override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemSelectionChanged(bool) override {}
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;

    void addListener(FolderItemListener* listener);
    void siteItemChanged(const juce::var& message) override { send(message); }
    void folderItemChanged(const juce::var& message) override { send(message); }

    void update(const juce::var& folderVar);
    void rebuildChildren();

    juce::PopupMenu buildPopupMenu() const;
    void showPopupMenu();
    void handleMenuResult(int result);
    void sendFolderRename(const juce::String& newName);

    const juce::String& getId() const { return id; }
    const juce::String& getName() const { return name; }
    bool getHasChildren() const { return hasChildren; }

private:
    void send(const juce::var& message);

    ListenerSet<FolderItemListener> listeners;
    juce::Component* owner = nullptr;
    juce::String name, id;
    juce::var folder, siteList, folderList;
    bool hasChildren = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FolderItem)
};

#pragma once
// The row of one site group: the group's sites that are not filed in a folder, its decoders and,
// under "Stored Image Servers" only, the top-level user folders. It keeps these rows in step
// with the site database, offers "New Folder" and "Delete", takes dropped sites and decoders,
// and passes its children's messages on to the root.
#include "DecoderItem.h"
#include "FolderItem.h"

class GroupItem : public juce::Component,
                  public juce::TreeViewItem,
                  public SiteItem::Listener,
                  public DecoderItem::Listener,
                  public FolderItemListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void groupItemChanged(const juce::var& message) = 0;
    };

    enum MenuIds
    {
        newFolderId = 1,
        deleteId = 2,
        propertiesId = 3
    };

    GroupItem(juce::Component* owner, const juce::String& name);

    juce::String getUniqueName() const override;
    bool mightContainSubItems() override { return hasChildren; }
    void addListener(Listener* listener);

    void siteItemChanged(const juce::var& message) override { send(message); }
    void decoderItemMessage(const juce::var& message) override { send(message); }
    void folderItemChanged(const juce::var& message) override { send(message); }

    void rebuildChildren();
    void itemOpennessChanged(bool isNowOpen) override;
    void itemClicked(const juce::MouseEvent& e) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;
    void paintItem(juce::Graphics& g, int width, int height) override;

    juce::PopupMenu buildPopupMenu() const;
    void showPopupMenu();
    void handleMenuResult(int result);

    const juce::String& getGroupName() const { return name; }

private:
    void send(const juce::var& message);
    int numFolderRows() const;

    juce::Component* owner = nullptr;
    ListenerSet<Listener> listeners;
    juce::String name;
    bool hasChildren = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GroupItem)
};

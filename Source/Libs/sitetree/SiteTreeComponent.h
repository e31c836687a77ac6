#pragma once
// The site tree: a tree view whose hidden root holds one row per site group and, while alarms
// are active, the "Active Alarms (n)" branch. It rebuilds itself 200 ms after each
// "SiteDatabaseChanged" message it is given, passes its rows' messages on to its listeners,
// and is the drag-and-drop container for drags that start in the tree.
#include "AlarmTreeItems.h"
#include "GroupItem.h"

class SiteTreeComponent;
class SiteDatabase;

class TopLevelItem : public juce::TreeViewItem, public GroupItem::Listener, public AlarmGroupItem::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void topLevelItemChanged(const juce::var& message) = 0;
    };

    explicit TopLevelItem(SiteTreeComponent* owner);

    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return "root"; }
    void groupItemChanged(const juce::var& message) override { send(message); }
    void alarmGroupItemMessage(const juce::var& message) override { send(message); }
    void addListener(Listener* listener) { listeners.add(listener); }

    void rebuild();
    // After change notices: the groups and the alarm branch as rebuild does them, but a site
    // group's rows only where they may have changed. Notices of the alarm list alone leave the
    // site groups as they are, and so do notices of the database that changed its multicast
    // sites alone (then only the multicast group is brought up to date): in an estate of a
    // hundred thousand sites, going over every row for an alarm or an announced site held
    // the message thread for a large part of every second.
    void rebuildAfterChanges(bool databaseChanged, bool alarmsChanged);
    // The construction seeding: only "Stored Image Servers", open.
    void seed();

    GroupItem* findGroup(const juce::String& name) const;
    AlarmGroupItem* findAlarmGroup() const;

    // A drop on the header row of an open group reaches the root (the tree puts it between the
    // groups): it is the group's, as the operator aimed at it.
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;
    GroupItem* groupHeaderAt(juce::Point<int> treePosition) const;
    // How many rebuilds have run (the tree's owners and tests wait on it).
    int getRebuildCount() const { return rebuildCount; }

private:
    enum class SiteRows
    {
        all,
        multicastOnly,
        none
    };
    void rebuildParts(SiteRows siteRows, bool alarmBranch);
    void send(const juce::var& message);
    void addGroup(const juce::String& name, int position);

    ListenerSet<Listener> listeners;
    SiteTreeComponent* owner = nullptr;
    int rebuildCount = 0;
    // The database and its change counts when the site groups' rows were last brought up to
    // date (the database is only compared, never followed).
    const SiteDatabase* shownDatabase = nullptr;
    uint64_t shownEstateRevision = 0, shownMulticastRevision = 0;
    bool siteRowsShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TopLevelItem)
};

class SiteTreeComponent : public juce::Component,
                          public juce::DragAndDropContainer,
                          public TopLevelItem::Listener,
                          public juce::ActionBroadcaster,
                          public juce::ActionListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void siteTreeChanged(const juce::var& message) = 0;
    };

    SiteTreeComponent();
    ~SiteTreeComponent() override;

    void parentHierarchyChanged() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void resized() override;
    void actionListenerCallback(const juce::String& message) override;
    void topLevelItemChanged(const juce::var& message) override;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    juce::TreeView& getTreeView() { return treeView; }
    TopLevelItem& getRoot() { return *root; }

private:
    ListenerSet<Listener> listeners;
    juce::TreeView treeView;
    std::unique_ptr<TopLevelItem> root;
    // The delayed rebuild after a database change; it goes with the tree, so a tree closed
    // (or a console quit) before it fires leaves nothing behind.
    struct DelayedRebuild : juce::Timer
    {
        explicit DelayedRebuild(SiteTreeComponent& t) : tree(t) {}
        void timerCallback() override;
        SiteTreeComponent& tree;
        // What the notices it waits for came from.
        bool fromDatabase = false, fromAlarms = false;
    };
    DelayedRebuild delayedRebuild { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SiteTreeComponent)
};

#pragma once
// The alarm branch of the site tree: "Active Alarms (n)", one row per site with alarms, one per
// distinct alarm title of that site and, under a title with several alarms, one per further
// alarm. Rows are rebuilt from the active-alarm list whenever the tree refreshes. A row holds
// its alarm's id, never the entry: the entry is looked up in the list at each use, so a row
// whose alarm has just been removed reads nothing stale.
#include "JuceIncludes.h"
#include "ListenerSet.h"

#include <cstdint>

class AlarmEntry;

class AlarmSubItem : public juce::Component, public juce::TreeViewItem
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void alarmSubItemMessage(const juce::var& message) = 0;
    };

    AlarmSubItem(juce::Component* owner, const AlarmEntry& alarm);

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override;
    int getItemHeight() const override { return 20; }
    juce::String getTooltip() override;
    void itemClicked(const juce::MouseEvent& e) override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void addListener(Listener* listener) { listeners.add(listener); }

    void selectAlarm();
    juce::PopupMenu buildPopupMenu() const;
    void showPopupMenu();
    void clearAlarm(int menuResult);

    const juce::String& getAlarmId() const { return almid; }
    const juce::String& getTitle() const { return title; }

private:
    ListenerSet<Listener> listeners;
    juce::Component* owner = nullptr;
    juce::String almid, title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlarmSubItem)
};

class AlarmItem : public juce::Component, public juce::TreeViewItem, public AlarmSubItem::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void alarmItemMessage(const juce::var& message) = 0;
    };

    AlarmItem(juce::Component* owner, const AlarmEntry& alarm);

    bool mightContainSubItems() override { return hasFurtherAlarms; }
    juce::String getUniqueName() const override;
    int getItemHeight() const override { return 20; }
    juce::String getTooltip() override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemOpennessChanged(bool isNowOpen) override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void addListener(Listener* listener) { listeners.add(listener); }
    void alarmSubItemMessage(const juce::var& message) override { send(message); }

    void refreshSubItems();
    void setHasFurtherAlarms(bool further) { hasFurtherAlarms = further; }
    bool getHasFurtherAlarms() const { return hasFurtherAlarms; }
    void selectAlarm();
    juce::PopupMenu buildPopupMenu() const;
    void showPopupMenu();
    void clearAlarms(int menuResult);

    const juce::String& getAlarmId() const { return almid; }
    const juce::String& getTitle() const { return title; }
    const juce::String& getSiteId() const { return siteId; }

private:
    void send(const juce::var& message);

    ListenerSet<Listener> listeners;
    juce::Component* owner = nullptr;
    juce::String almid, title, siteId;
    bool hasFurtherAlarms = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlarmItem)
};

class AlarmSiteItem : public juce::Component, public juce::TreeViewItem, public AlarmItem::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void alarmSiteItemMessage(const juce::var& message) = 0;
    };

    AlarmSiteItem(juce::Component* owner, const AlarmEntry& firstAlarm);

    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override;
    int getItemHeight() const override { return 20; }
    void itemOpennessChanged(bool isNowOpen) override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void addListener(Listener* listener) { listeners.add(listener); }
    void alarmItemMessage(const juce::var& message) override;

    void rebuildChildren();
    const juce::String& getSiteId() const { return siteId; }
    // The site's revision in the list when its rows were last brought up to date.
    uint64_t getShownRevision() const { return shownRevision; }

private:
    ListenerSet<Listener> listeners;
    juce::Component* owner = nullptr;
    juce::String siteId;
    uint64_t shownRevision = 0;
    juce::String firstAlarmId;   // the alarm the row was made from; its highlight is the row's

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlarmSiteItem)
};

class AlarmGroupItem : public juce::Component, public juce::TreeViewItem, public AlarmSiteItem::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void alarmGroupItemMessage(const juce::var& message) = 0;
    };

    AlarmGroupItem(juce::Component* owner, const juce::String& title);

    bool mightContainSubItems() override { return hasSiteChildren; }
    juce::String getUniqueName() const override;
    int getItemHeight() const override { return 22; }
    void itemOpennessChanged(bool isNowOpen) override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails&) override { return false; }
    void addListener(Listener* listener) { listeners.add(listener); }
    void alarmSiteItemMessage(const juce::var& message) override;

    void refresh();
    const juce::String& getTitle() const { return title; }

private:
    ListenerSet<Listener> listeners;
    juce::Component* owner = nullptr;
    juce::String title;
    bool hasSiteChildren = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlarmGroupItem)
};

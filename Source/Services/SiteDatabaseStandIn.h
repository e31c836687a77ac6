#pragma once
// Stand-in for the site database and the active-alarm list: construction, listeners, the
// multiway limits, the two look-ups the network services make and the log lines of their
// life. The stand-in holds no sites.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class SiteDatabase : public juce::ActionListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void siteDatabaseMessage(const juce::var& message) = 0;
    };

    explicit SiteDatabase(const juce::File& file);
    ~SiteDatabase() override;
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void actionListenerCallback(const juce::String& message) override;

    static void setMaxReplaySegments(int n);
    static void setMaxLiveSegmentsHi(int n);
    static void setMaxLiveSegmentsMed(int n);
    static void setMaxLiveSegmentsLo(int n);
    static void setMaxLiveSegmentsVeryLo(int n);

    // The site's full record; void when no site has that id (never, here).
    juce::var getServerDetailsFull(const juce::String& siteId) const;
    // The site-list document the control server serves, in the multi-line JSON form.
    juce::String buildSiteListJson(const juce::String& siteId) const;

    int maxReplaySegments = 0, maxLiveHi = 0, maxLiveMed = 0, maxLiveLo = 0, maxLiveVeryLo = 0;

private:
    juce::File file;
    ListenerSet<Listener> listeners;
};

class AlarmEntry
{
public:
    juce::String almId;
    bool highlight = false;
};

class ActiveAlarms
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void activeAlarmsMessage(const juce::var& message) = 0;
    };

    ActiveAlarms();
    ~ActiveAlarms();
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void handleMessage(const juce::var& message);
    void selectAlarmCamera(const juce::String& almId);
    void removeAlarm(const juce::String& almId);

    int alarmLimit = 200;
    juce::OwnedArray<AlarmEntry> alarms;

private:
    ListenerSet<Listener> listeners;
};

// Null whenever their object does not exist.
extern SiteDatabase* theSiteDatabase;
extern ActiveAlarms* theActiveAlarms;

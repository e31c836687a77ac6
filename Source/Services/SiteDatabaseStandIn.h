#pragma once
// The console's site database is the real one (Source/Libs/sitedb), with its device queries. The
// active-alarm list is still a stand-in: construction, listeners and the log lines of its life.
#include "JuceIncludes.h"
#include "ListenerSet.h"
#include "SiteDatabase.h"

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

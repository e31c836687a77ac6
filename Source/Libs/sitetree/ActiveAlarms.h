#pragma once
// The one program-wide list of active alarms. Alarm notifications arrive as "AlarmMessage" UI
// messages; each payload becomes an AlarmEntry, kept in arrival order. The list answers list
// requests and tells its listeners (the main content component) of every change. Message
// thread only.
#include <juce_core/juce_core.h>
#include <vector>

class AlarmEntry
{
public:
    juce::String almid, data, title, text;
    int timeOffset = 0;
    int recordTime = 0;

    juce::String siteId, arcId, localIp, systemStatus, natIp, natPort, bootloaderStart, systemStart, systemHalt, restartCode,
        restartReason, systemError, systemException, cameraFail, systemCamera, tamper, omitDetector, alarmTime, report,
        activatingChannel, vsdParamSet, activatingDetector, activatingDetectorDesc, activatingCamera, responseImages,
        systemResponseImages, responseArea, responseLevel, alarmDuration, recIndex, recJulian, metadataMessages;

    bool highlighted = false;

    // The field of a payload key ("site-id", "restart code", ...); null for other keys.
    juce::String* fieldFor(const juce::String& key);

    JUCE_LEAK_DETECTOR(AlarmEntry)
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

    static ActiveAlarms* getInstance();

    void handleMessage(const juce::var& message);
    int size() const { return alarms.size(); }
    AlarmEntry* getAlarm(int index) const { return alarms[index]; }
    AlarmEntry* findAlarm(const juce::String& almid) const;
    juce::String getAlarmText(const juce::String& almid) const;
    void removeAlarm(const juce::String& almid);
    void removeAlarmFromItem(const juce::String& siteId, const juce::String& title);
    void setHighlighted(const juce::String& almid);
    void selectAlarmCamera(const juce::String& almid);

    void addListener(Listener* l);
    void removeListener(Listener* l);

    // "%d:%d:%d on %d-%d-%d" (hours, minutes, seconds, day, month, year) as UTC seconds since 1970.
    static int secondsOfAlarmTime(const juce::String& text);

    int alarmLimit = 200;   // alarms kept per site

private:
    void tell(const juce::var& message);
    void addFromPayload(const juce::var& message);
    void applySiteLimit(const juce::String& siteId);
    juce::var listRow(const AlarmEntry& e) const;

    std::vector<Listener*> listeners;   // the last added is told first
    juce::OwnedArray<AlarmEntry> alarms;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ActiveAlarms)
};

// The instance while it exists (also ActiveAlarms::getInstance).
extern ActiveAlarms* theActiveAlarms;

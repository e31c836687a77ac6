#pragma once
// The one program-wide list of active alarms. Alarm notifications arrive as "AlarmMessage" UI
// messages; each payload becomes an AlarmEntry, kept in arrival order. The list answers list
// requests and tells its listeners (the main content component) of every change. Message
// thread only.
#include <juce_core/juce_core.h>
#include <memory>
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

// An activation made ready for the list away from the message thread: its text cut to what an
// alarm may hold, and parsed. Made on any thread (the receiver's), then handed whole to the
// list on the message thread, which takes the entry; nothing else touches it in between.
struct PreparedAlarm
{
    juce::var message;                  // the activation, its "data" as kept
    juce::String messageJson;           // the same, as the scripts are told it
    std::unique_ptr<AlarmEntry> entry;  // null when the payload holds no line
};

class ActiveAlarms
{
public:
    // A real alarm is a few hundred characters in a few dozen lines; what a peer sends beyond
    // these is cut (and logged), so that one alarm can never hold up the console.
    static constexpr int maxPayloadCharacters = 64 * 1024;
    static constexpr int maxPayloadLines = 1024;
    // What a row and a tooltip show of an alarm's texts.
    static constexpr int shownTitleCharacters = 200;
    static constexpr int shownTextCharacters = 2000;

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
    // Any thread: the cut and parsed form of an "activation" message.
    static std::shared_ptr<PreparedAlarm> prepareActivation(const juce::var& message);
    // Message thread: an activation prepared elsewhere, handled as handleMessage does.
    void addActivation(PreparedAlarm& prepared);
    // The start of a text that may be long, marked with an ellipsis where it is cut.
    static juce::String shownPrefix(const juce::String& text, int maxCharacters);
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
    static std::unique_ptr<AlarmEntry> parsePayload(const juce::String& almid, const juce::String& data, const juce::StringArray& lines);
    void applySiteLimit(const juce::String& siteId);
    juce::var listRow(const AlarmEntry& e) const;

    std::vector<Listener*> listeners;   // the last added is told first
    juce::OwnedArray<AlarmEntry> alarms;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ActiveAlarms)
};

// The instance while it exists (also ActiveAlarms::getInstance).
extern ActiveAlarms* theActiveAlarms;

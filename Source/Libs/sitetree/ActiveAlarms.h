#pragma once
// The one program-wide list of active alarms. Alarm notifications arrive as "AlarmMessage" UI
// messages; each payload becomes an AlarmEntry, kept in arrival order. The list answers list
// requests and tells its listeners (the main content component) of every change. Message
// thread only.
#include "Logging.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class AlarmListWriter;
struct AlarmListRow;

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

    // The bytes of text the entry keeps (its payload, the fields taken from it and its texts),
    // counted once it is made.
    size_t textBytes = 0;

    // The field of a payload key ("site-id", "restart code", ...); null for other keys.
    juce::String* fieldFor(const juce::String& key);
    size_t countTextBytes() const;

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
    // What the list keeps in all, whatever senders send: a console's active alarms are hundreds,
    // rarely thousands. Beyond either bound the oldest alarms go (through the ordinary removal,
    // so the tree and the scripts are told), with one log line for a run of them.
    static constexpr int maxActiveAlarms = 5000;
    static constexpr size_t maxActiveAlarmBytes = 16 * 1024 * 1024;
    // The longest alarm list sent to a console that asks (what the alarm port takes in one
    // list): a longer one leaves out its oldest alarms.
    static constexpr size_t maxAlarmListBytes = 20 * 1024 * 1024;
    // A "list" request is answered with one "AlarmMessage" of this action whose "rows" is an
    // OutgoingMessages of the alarms' list rows, for the alarm group to send one by one; while
    // the group still sends it, another request is dropped with a log line.
    static constexpr const char* groupListAction = "grouplist";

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
    // The bytes of text all entries keep.
    size_t getTextBytes() const { return textBytes; }
    // The alarms of one site, in list order; null when the site has none.
    const std::vector<AlarmEntry*>* alarmsOfSite(const juce::String& siteId) const;
    // A number that changes with every change of the site's alarms (0 when it has none): the
    // tree brings a site's rows up to date only when it moved on.
    uint64_t siteRevision(const juce::String& siteId) const;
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
    void applyTotalLimits();
    void add(std::unique_ptr<AlarmEntry> entry);
    void drop(AlarmEntry* entry);
    void sendList(const juce::var& request);
    void sendListToGroup();

    std::vector<Listener*> listeners;   // the last added is told first
    juce::OwnedArray<AlarmEntry> alarms;
    // The same entries by id and by site (in list order), so that a list of thousands is kept
    // up to date, and looked up, without a pass over it for each alarm.
    struct SiteAlarms
    {
        std::vector<AlarmEntry*> alarms;
        uint64_t revision = 0;
    };
    std::unordered_map<juce::String, AlarmEntry*> byId;
    std::unordered_map<juce::String, SiteAlarms> bySite;
    size_t textBytes = 0;
    uint64_t changes = 0;
    LogThrottle limitLog { 10000, 1 };
    LogThrottle listLog { 10000, 1 };
    std::unique_ptr<AlarmListWriter> listWriter;
    // The rows of the last list handed on for the alarm group: alive while the group still
    // holds them, that is until its last datagram is sent or the list is dropped.
    std::weak_ptr<const std::vector<AlarmListRow>> groupListGoing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ActiveAlarms)
};

// The instance while it exists (also ActiveAlarms::getInstance).
extern ActiveAlarms* theActiveAlarms;

#include "ActiveAlarms.h"
#include "Logging.h"
#include "Utilities.h"
#include <algorithm>
#include <cstdio>
#include <limits>

ActiveAlarms* theActiveAlarms = nullptr;

namespace
{
juce::var message(std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty(k, v);
    return juce::var(o);
}

int leadingInteger(const juce::String& text)
{
    return leadingInt(text);
}

}

juce::String* AlarmEntry::fieldFor(const juce::String& key)
{
    struct Field { const char* key; juce::String AlarmEntry::*member; };
    static const Field table[] = {
        { "site-id", &AlarmEntry::siteId }, { "arc-id", &AlarmEntry::arcId }, { "local-ip", &AlarmEntry::localIp },
        { "system-status", &AlarmEntry::systemStatus }, { "nat-ip", &AlarmEntry::natIp }, { "nat-port", &AlarmEntry::natPort },
        { "bootloader-start", &AlarmEntry::bootloaderStart }, { "system-start", &AlarmEntry::systemStart },
        { "system-halt", &AlarmEntry::systemHalt }, { "restart code", &AlarmEntry::restartCode },
        { "restart reason", &AlarmEntry::restartReason }, { "system-error", &AlarmEntry::systemError },
        { "system-exception", &AlarmEntry::systemException }, { "camera-fail", &AlarmEntry::cameraFail },
        { "system-camera", &AlarmEntry::systemCamera }, { "tamper", &AlarmEntry::tamper },
        { "omit-detector", &AlarmEntry::omitDetector }, { "alarm-time", &AlarmEntry::alarmTime }, { "report", &AlarmEntry::report },
        { "activating-channel", &AlarmEntry::activatingChannel }, { "vsd-param-set", &AlarmEntry::vsdParamSet },
        { "activating-detector", &AlarmEntry::activatingDetector },
        { "activating-detector-desc", &AlarmEntry::activatingDetectorDesc },
        { "activating-camera", &AlarmEntry::activatingCamera }, { "response-images", &AlarmEntry::responseImages },
        { "system-response-images", &AlarmEntry::systemResponseImages }, { "response-area", &AlarmEntry::responseArea },
        { "response-level", &AlarmEntry::responseLevel }, { "alarm-duration", &AlarmEntry::alarmDuration },
        { "rec-index", &AlarmEntry::recIndex }, { "rec-julian", &AlarmEntry::recJulian },
        { "metadata-messages", &AlarmEntry::metadataMessages },
    };
    for (const auto& f : table)
        if (key == f.key)
            return &(this->*(f.member));
    return nullptr;
}

ActiveAlarms::ActiveAlarms()
{
    logPrintf("ActiveAlarms: ");
    theActiveAlarms = this;
}

ActiveAlarms::~ActiveAlarms()
{
    if (theActiveAlarms == this)
        theActiveAlarms = nullptr;
    logPrintf("~ActiveAlarms");
}

ActiveAlarms* ActiveAlarms::getInstance()
{
    return theActiveAlarms;
}

void ActiveAlarms::addListener(Listener* l)
{
    if (l != nullptr && std::find(listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back(l);
}

void ActiveAlarms::removeListener(Listener* l)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
}

void ActiveAlarms::tell(const juce::var& m)
{
    // A listener may remove itself or another one while it is told.
    const auto snapshot = listeners;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (std::find(listeners.begin(), listeners.end(), *it) != listeners.end())
            (*it)->activeAlarmsMessage(m);
}

AlarmEntry* ActiveAlarms::findAlarm(const juce::String& almid) const
{
    for (auto* e : alarms)
        if (e->almid == almid)
            return e;
    return nullptr;
}

juce::String ActiveAlarms::getAlarmText(const juce::String& almid) const
{
    auto* e = findAlarm(almid);
    return e != nullptr ? e->text : juce::String();
}

int ActiveAlarms::secondsOfAlarmTime(const juce::String& text)
{
    int h = 0, mi = 0, s = 0, d = 0, mo = 0, y = 0;
    std::sscanf(text.toRawUTF8(), "%d:%d:%d on %d-%d-%d", &h, &mi, &s, &d, &mo, &y);
    // Days since 1970 of the civil date (proleptic Gregorian), in closed form so that any year
    // a device writes costs the same; the month is held to 1-12 as a table index would be.
    const int64_t year = juce::jlimit<int64_t>(-1000000, 1000000, y);
    const int64_t month = juce::jlimit(1, 12, mo);
    const int64_t shifted = month <= 2 ? year - 1 : year;
    const int64_t era = (shifted >= 0 ? shifted : shifted - 399) / 400;
    const int64_t yearOfEra = shifted - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    const int64_t seconds = ((days * 24 + h) * 60 + mi) * 60 + s;
    return (int) juce::jlimit<int64_t>(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), seconds);
}

std::shared_ptr<PreparedAlarm> ActiveAlarms::prepareActivation(const juce::var& m)
{
    auto prepared = std::make_shared<PreparedAlarm>();
    prepared->message = m.clone();
    const auto almid = m["almid"].toString();
    auto data = m["data"].toString();

    // Cut at the last line break within the limit, so that no field is kept half.
    auto start = data.getCharPointer();
    auto p = start, lastBreak = start;
    int characters = 0;
    while (! p.isEmpty() && characters < maxPayloadCharacters)
    {
        if (*p == '\r')
            lastBreak = p;
        ++p;
        ++characters;
    }
    juce::String cutNote;
    if (! p.isEmpty())
    {
        const auto bytes = data.getNumBytesAsUTF8();
        data = juce::String(start, lastBreak != start ? lastBreak : p);
        cutNote << juce::String((juce::int64) bytes) << " bytes cut to " << juce::String(data.getNumBytesAsUTF8());
        if (auto* o = prepared->message.getDynamicObject())
            o->setProperty("data", data);
    }
    if (data.isNotEmpty())
    {
        const auto lines = splitOutsideQuotes(data, '\r');
        if (lines.size() > maxPayloadLines)
            cutNote << (cutNote.isEmpty() ? "" : "; ") << "lines after the first " << maxPayloadLines << " of " << lines.size() << " ignored";
        prepared->entry = parsePayload(almid, data, lines);
    }
    if (cutNote.isNotEmpty())
        logPrintf("AlarmMessage %s: payload too long, %s", almid.substring(0, 64).toRawUTF8(), cutNote.toRawUTF8());
    prepared->messageJson = juce::JSON::toString(prepared->message, false);
    return prepared;
}

std::unique_ptr<AlarmEntry> ActiveAlarms::parsePayload(const juce::String& almid, const juce::String& data, const juce::StringArray& lines)
{
    if (lines.isEmpty())
        return nullptr;
    auto entry = std::make_unique<AlarmEntry>();
    entry->almid = almid;
    entry->data = data;
    for (int i = 0; i < juce::jmin(lines.size(), maxPayloadLines); ++i)
    {
        auto parts = splitOutsideQuotes(lines[i], ':');
        if (parts.size() < 2)
            continue;
        const auto key = parts[0].trim().toLowerCase();
        parts.remove(0);
        if (auto* field = entry->fieldFor(key))
            *field = parts.joinIntoString(":").trim();
    }
    const int alarmSeconds = entry->alarmTime.isNotEmpty() ? secondsOfAlarmTime(entry->alarmTime) : 0;
    if (entry->recJulian.isNotEmpty())
        entry->recordTime = leadingInteger(entry->recJulian);
    else if (entry->recIndex.isNotEmpty())
    {
        entry->recordTime = secondsOfAlarmTime(entry->recIndex);
        if (alarmSeconds != 0)
            entry->timeOffset = (int) juce::jlimit<int64_t>(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                                           (int64_t) alarmSeconds - entry->recordTime);
    }
    if (entry->restartCode.isNotEmpty())
    {
        entry->title = "System Restart(" + entry->restartCode + ")";
        entry->text = entry->title + " " + entry->systemHalt;
        if (entry->restartReason.isNotEmpty())
            entry->text << "\r\n" << entry->restartReason;
    }
    else if (entry->systemException.isNotEmpty())
    {
        entry->title = "System Exception";
        entry->text = entry->title + " " + entry->systemHalt;
    }
    else
    {
        entry->title = entry->responseArea;
        entry->text = entry->responseArea + " " + entry->alarmTime;
    }
    return entry;
}

juce::String ActiveAlarms::shownPrefix(const juce::String& text, int maxCharacters)
{
    auto p = text.getCharPointer();
    for (int n = 0; n < maxCharacters && ! p.isEmpty(); ++n)
        ++p;
    if (p.isEmpty())
        return text;
    return juce::String(text.getCharPointer(), p) + juce::String::charToString((juce::juce_wchar) 0x2026);
}

void ActiveAlarms::addActivation(PreparedAlarm& prepared)
{
    const auto almid = prepared.message["almid"].toString();
    if (findAlarm(almid) != nullptr)
        return;
    if (prepared.entry != nullptr)
    {
        const auto site = prepared.entry->siteId;
        alarms.add(prepared.entry.release());
        applySiteLimit(site);
    }
    tell(message({ { "type", "SiteDatabaseChanged" }, { "origin", "ActiveAlarms" }, { "action", "parentHierarchyChanged" } }));
    tell(message({ { "type", "AlarmScriptMessage" }, { "origin", "ActiveAlarms" }, { "action", "activation" }, { "almid", almid },
                   { "payload", prepared.messageJson } }));
    logPrintf("AlarmMessage activation %d", alarms.size());
}

void ActiveAlarms::applySiteLimit(const juce::String& siteId)
{
    int count = 0;
    AlarmEntry* candidate = nullptr;
    for (auto* e : alarms)
    {
        if (e->siteId != siteId)
            continue;
        ++count;
        if (candidate == nullptr || candidate->recordTime == 0 || e->recordTime < candidate->recordTime)
            candidate = e;
    }
    if (count > alarmLimit && candidate != nullptr)
        removeAlarm(candidate->almid);
}

juce::var ActiveAlarms::listRow(const AlarmEntry& e) const
{
    return message({ { "type", "AlarmMessage" }, { "origin", "ActiveAlarms" }, { "action", "activation" }, { "sub_type", "dm" },
                     { "almid", e.almid }, { "data", e.data } });
}

void ActiveAlarms::handleMessage(const juce::var& m)
{
    if (! m.isObject() || m["type"].toString() != "AlarmMessage")
        return;
    const auto action = m["action"].toString();
    const auto almid = m["almid"].toString();
    const auto changed = message({ { "type", "SiteDatabaseChanged" }, { "origin", "ActiveAlarms" }, { "action", "parentHierarchyChanged" } });
    if (action == "activation")
    {
        if (findAlarm(almid) != nullptr)
            return;
        addActivation(*prepareActivation(m));
    }
    else if (action == "remove")
    {
        for (int i = alarms.size(); --i >= 0;)
            if (alarms[i]->almid == almid)
                alarms.remove(i);
        tell(changed);
        tell(message({ { "type", "AlarmScriptMessage" }, { "origin", "ActiveAlarms" }, { "action", "remove" }, { "almid", almid } }));
    }
    else if (action == "list")
    {
        for (auto* e : alarms)
            tell(listRow(*e));
    }
    else if (action == "almlist")
    {
        if (alarms.isEmpty())
        {
            logPrintf("No Alarms to send");
            return;
        }
        juce::Array<juce::var> rows;
        for (auto* e : alarms)
            rows.add(listRow(*e));
        logPrintf("Send Alarm List(%d)", rows.size());
        tell(changed);
        tell(message({ { "type", "AlarmMessage" }, { "origin", "ActiveAlarms" }, { "action", "payload" }, { "host", m["host"] },
                       { "port", m["port"] }, { "payload", juce::JSON::toString(juce::var(rows), false) } }));
    }
}

void ActiveAlarms::removeAlarm(const juce::String& almid)
{
    handleMessage(message({ { "type", "AlarmMessage" }, { "origin", "ActiveAlarms" }, { "action", "remove" }, { "almid", almid } }));
}

void ActiveAlarms::removeAlarmFromItem(const juce::String& siteId, const juce::String& title)
{
    juce::StringArray matching;
    for (auto* e : alarms)
        if (e->siteId == siteId && e->title == title)
            matching.add(e->almid);
    for (const auto& id : matching)
        removeAlarm(id);
}

void ActiveAlarms::setHighlighted(const juce::String& almid)
{
    for (auto* e : alarms)
        e->highlighted = e->almid == almid;
}

void ActiveAlarms::selectAlarmCamera(const juce::String& almid)
{
    auto* instance = getInstance();
    auto* e = instance != nullptr ? instance->findAlarm(almid) : nullptr;
    if (e == nullptr)
        return;
    const bool systemCamera = e->systemCamera.isNotEmpty() && leadingInteger(e->systemCamera) > 0;
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "SelectionChange");
    o->setProperty("origin", "AlarmItem");
    o->setProperty("action", "event_select");
    o->setProperty("site_id", e->siteId);
    o->setProperty("alias_camera_num", systemCamera ? e->systemCamera : e->activatingChannel);
    const int utc = leadingInteger(e->recJulian);
    const auto now = (int64_t) juce::Time::currentTimeMillis() / 1000;
    if (! (now - utc >= 0 && now - utc <= 5))
        o->setProperty("utc", juce::String(utc));
    instance->tell(juce::var(o));
}

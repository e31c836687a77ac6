/*
 * Turns alarm payload text into entries and keeps them in one owning array with two lookup maps,
 * by id and by site, that hold plain pointers into it. An activation runs through
 * prepareActivation and parsePayload, which touch no list state, then addActivation, which stores
 * the entry, applies the limits and tells the listeners. Removals, whether asked for or forced by
 * a limit, go through handleMessage to drop, so listeners hear of them in the same way. The array,
 * both maps, the byte total and the change counter must move together, which is why only add and
 * drop alter them.
 */
#include "ActiveAlarms.h"
#include "AlarmListWriter.h"
#include "Logging.h"
#include "Utilities.h"
#include <algorithm>
#include <cstdio>
#include <limits>

ActiveAlarms* theActiveAlarms = nullptr;

namespace
{
// Builds an object message from key and value pairs. The returned var holds the reference-counted
// object, so nobody has to delete it.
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

namespace
{
struct Field
{
    const char* key;
    juce::String AlarmEntry::*member;
};
// Drives both the parsing and the byte count: a text field of AlarmEntry missing here is neither
// filled from a payload nor counted. Keys must be in lower case, because parsePayload lowers the
// incoming key before the exact comparison in fieldFor.
const Field payloadFields[] = {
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
}

juce::String* AlarmEntry::fieldFor(const juce::String& key)
{
    for (const auto& f : payloadFields)
        if (key == f.key)
            return &(this->*(f.member));
    return nullptr;
}

// Each string is counted by itself, even where two share one text: a title taken from
// response-area counts twice. The result is thus an upper estimate for shared strings, and leaves
// out terminators and object overhead.
size_t AlarmEntry::countTextBytes() const
{
    size_t bytes = almid.getNumBytesAsUTF8() + data.getNumBytesAsUTF8() + title.getNumBytesAsUTF8() + text.getNumBytesAsUTF8();
    for (const auto& f : payloadFields)
        bytes += (this->*(f.member)).getNumBytesAsUTF8();
    return bytes;
}

ActiveAlarms::ActiveAlarms()
{
    logPrintf("ActiveAlarms: ");
    theActiveAlarms = this;
}

ActiveAlarms::~ActiveAlarms()
{
    // The writer's callback captures this and calls tell, so the writer goes first, while the
    // listeners and the instance pointer are still in place.
    listWriter = nullptr;
    // A list constructed later has taken over the pointer, and must not lose it when an earlier
    // one ends.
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
    // Each pointer is looked up in the live list again before the call, so a listener removed
    // during this round is not called. One added during the round first hears the next message.
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (std::find(listeners.begin(), listeners.end(), *it) != listeners.end())
            (*it)->activeAlarmsMessage(m);
}

AlarmEntry* ActiveAlarms::findAlarm(const juce::String& almid) const
{
    const auto found = byId.find(almid);
    return found != byId.end() ? found->second : nullptr;
}

const std::vector<AlarmEntry*>* ActiveAlarms::alarmsOfSite(const juce::String& siteId) const
{
    const auto found = bySite.find(siteId);
    return found != bySite.end() ? &found->second.alarms : nullptr;
}

uint64_t ActiveAlarms::siteRevision(const juce::String& siteId) const
{
    const auto found = bySite.find(siteId);
    return found != bySite.end() ? found->second.revision : 0;
}

// Takes ownership; the maps only borrow the pointer. The id must not be in the list yet, since
// byId holds one entry per id. While an entry is listed, its almid, siteId and textBytes must stay
// as they are, because drop uses them to find and subtract what was added here.
void ActiveAlarms::add(std::unique_ptr<AlarmEntry> entry)
{
    auto* e = alarms.add(entry.release());
    byId[e->almid] = e;
    auto& site = bySite[e->siteId];
    site.alarms.push_back(e);
    // The counter is shared by all sites and only goes up, so a site that lost its last alarm and
    // gets a new one never shows a revision it had before.
    site.revision = ++changes;
    textBytes += e->textBytes;
}

// Deletes the entry, so e and any reference to its strings are dead afterwards.
void ActiveAlarms::drop(AlarmEntry* e)
{
    byId.erase(e->almid);
    if (const auto site = bySite.find(e->siteId); site != bySite.end())
    {
        auto& ofSite = site->second.alarms;
        ofSite.erase(std::remove(ofSite.begin(), ofSite.end(), e), ofSite.end());
        // An empty group is erased rather than kept, so alarmsOfSite gives null and siteRevision
        // gives 0 for a site without alarms.
        if (ofSite.empty())
            bySite.erase(site);
        else
            site->second.revision = ++changes;
    }
    textBytes -= std::min(textBytes, e->textBytes);
    // This deletes e and has to come last: the steps above still read its id, site and byte count.
    alarms.removeObject(e);
}

juce::String ActiveAlarms::getAlarmText(const juce::String& almid) const
{
    auto* e = findAlarm(almid);
    return e != nullptr ? e->text : juce::String();
}

int ActiveAlarms::secondsOfAlarmTime(const juce::String& text)
{
    int h = 0, mi = 0, s = 0, d = 0, mo = 0, y = 0;
    // Fields that cannot be read keep their zeros. Text that does not match at all therefore means
    // year 0, far below the int range, and comes back as the lowest int, not as 0.
    std::sscanf(text.toRawUTF8(), "%d:%d:%d on %d-%d-%d", &h, &mi, &s, &d, &mo, &y);
    // Days since 1970 of the civil date (proleptic Gregorian), in closed form so that any year
    // a device writes costs the same; the month is held to 1-12 as a table index would be.
    const int64_t year = juce::jlimit<int64_t>(-1000000, 1000000, y);
    const int64_t month = juce::jlimit(1, 12, mo);
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year.
    const int64_t shifted = month <= 2 ? year - 1 : year;
    // Division in C++ rounds towards zero; taking off 399 first makes it round down for negative
    // years. Year -1 gives era -1, where plain division would give 0.
    const int64_t era = (shifted >= 0 ? shifted : shifted - 399) / 400;
    const int64_t yearOfEra = shifted - era * 400;
    // Day within the year that starts in March: 1 March gives 0, and 1 January gives (153 * 10 +
    // 2) / 5 = 306.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 shifts day 0 to 1 January 1970. For 1 March
    // 2024, era 5 and dayOfEra 8766 give 730485 + 8766 - 719468 = 19783 days.
    const int64_t days = era * 146097 + dayOfEra - 719468;
    const int64_t seconds = ((days * 24 + h) * 60 + mi) * 60 + s;
    // Times beyond what 32 bits hold, such as those after 19 January 2038 03:14:07, stick at the
    // limit instead of wrapping round.
    return (int) juce::jlimit<int64_t>(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), seconds);
}

std::shared_ptr<PreparedAlarm> ActiveAlarms::prepareActivation(const juce::var& m)
{
    auto prepared = std::make_shared<PreparedAlarm>();
    // A deep copy, so that replacing "data" below leaves the caller's message as it was.
    prepared->message = m.clone();
    const auto almid = m["almid"].toString();
    auto data = m["data"].toString();

    // Cut at the last line break within the limit, so that no field is kept half.
    auto start = data.getCharPointer();
    auto p = start, lastBreak = start;
    int characters = 0;
    // Counts characters, not bytes, so a cut never falls inside a UTF-8 sequence. A payload of
    // exactly maxPayloadCharacters reaches its end here and is kept whole.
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
        // The line break itself is left out. With 70000 characters and the last break within the
        // limit at index 65000, the first 65000 are kept; without a break after the first
        // character, the cut is at the limit itself. The pointers refer to the old text and are of
        // no use after this assignment.
        data = juce::String(start, lastBreak != start ? lastBreak : p);
        cutNote << juce::String((juce::int64) bytes) << " bytes cut to " << juce::String(data.getNumBytesAsUTF8());
        if (auto* o = prepared->message.getDynamicObject())
            o->setProperty("data", data);
    }
    // Without any text the entry stays null; addActivation then stores nothing but still tells the
    // listeners.
    if (data.isNotEmpty())
    {
        const auto lines = splitOutsideQuotes(data, '\r');
        if (lines.size() > maxPayloadLines)
            cutNote << (cutNote.isEmpty() ? "" : "; ") << "lines after the first " << maxPayloadLines << " of " << lines.size() << " ignored";
        // Lines past the limit are not parsed, yet they stay in the entry's data and in the
        // message.
        prepared->entry = parsePayload(almid, data, lines);
    }
    if (cutNote.isNotEmpty())
        logPrintf("AlarmMessage %s: payload too long, %s", almid.substring(0, 64).toRawUTF8(), cutNote.toRawUTF8());
    // Written after the cut, so the scripts get the same "data" that the entry keeps.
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
        // The value may contain colons itself, so the parts after the key are joined again:
        // "Alarm-Time: 12:30:05 on 1-3-2024" fills alarmTime with "12:30:05 on 1-3-2024". Unknown
        // keys are skipped, and a repeated key overwrites the earlier value.
        if (auto* field = entry->fieldFor(key))
            *field = parts.joinIntoString(":").trim();
    }
    const int alarmSeconds = entry->alarmTime.isNotEmpty() ? secondsOfAlarmTime(entry->alarmTime) : 0;
    // rec-julian wins over rec-index and is taken as a plain number, with timeOffset left at 0.
    // With rec-index, an alarm time five seconds after the record time gives a timeOffset of 5.
    // With neither, recordTime stays 0.
    if (entry->recJulian.isNotEmpty())
        entry->recordTime = leadingInteger(entry->recJulian);
    else if (entry->recIndex.isNotEmpty())
    {
        entry->recordTime = secondsOfAlarmTime(entry->recIndex);
        if (alarmSeconds != 0)
            entry->timeOffset = (int) juce::jlimit<int64_t>(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                                           (int64_t) alarmSeconds - entry->recordTime);
    }
    // A restart goes before an exception, and both before an ordinary alarm. The title chosen here
    // is also what removeAlarmFromItem compares.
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
    // Counted last, when title and text are set; add and drop both use this stored number, so the
    // total balances.
    entry->textBytes = entry->countTextBytes();
    return entry;
}

// A text of exactly maxCharacters comes back unchanged. The ellipsis is extra: "abcdef" held to 3
// gives "abc" and the ellipsis, four characters.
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
    // A second activation with an id already listed is ignored without telling anyone.
    if (findAlarm(almid) != nullptr)
        return;
    if (prepared.entry != nullptr)
    {
        // Copied before the move: the entry is out of reach afterwards, and the limits may delete
        // it.
        const auto site = prepared.entry->siteId;
        add(std::move(prepared.entry));
        applySiteLimit(site);
        applyTotalLimits();
    }
    // Listeners are told after the limits are applied, so they find the list in its final state,
    // and hear of removals before this activation.
    tell(message({ { "type", "SiteDatabaseChanged" }, { "origin", "ActiveAlarms" }, { "action", "parentHierarchyChanged" } }));
    tell(message({ { "type", "AlarmScriptMessage" }, { "origin", "ActiveAlarms" }, { "action", "activation" }, { "almid", almid },
                   { "payload", prepared.messageJson } }));
    logPrintf("AlarmMessage activation %d", alarms.size());
}

// Removes at most one alarm, enough to hold the limit as each activation adds one. The choice goes
// by recordTime, not arrival, so an alarm that arrives late with an old time may be the one to go.
void ActiveAlarms::applySiteLimit(const juce::String& siteId)
{
    const auto* ofSite = alarmsOfSite(siteId);
    if (ofSite == nullptr || (int) ofSite->size() <= alarmLimit)
        return;
    AlarmEntry* candidate = nullptr;
    for (auto* e : *ofSite)
        if (candidate == nullptr || candidate->recordTime == 0 || e->recordTime < candidate->recordTime)
            candidate = e;
    // Called after the loop because it changes the site's vector, and may erase it.
    if (candidate != nullptr)
        removeAlarm(candidate->almid);
}

void ActiveAlarms::applyTotalLimits()
{
    int removed = 0;
    // The alarm just added is the newest and never goes itself.
    while (alarms.size() > 1 && (alarms.size() > maxActiveAlarms || textBytes > maxActiveAlarmBytes))
    {
        // Index 0 is the earliest arrival, whatever its recordTime. A single alarm stays even if
        // it exceeds the byte bound by itself.
        removeAlarm(alarms.getUnchecked(0)->almid);
        ++removed;
    }
    if (removed > 0)
        logThrottled(limitLog, "total", "ActiveAlarms: the oldest alarm%s removed (%d): at most %d alarms and %d MiB of their text are kept",
                     removed == 1 ? "" : "s", removed, maxActiveAlarms, (int) (maxActiveAlarmBytes >> 20));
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
        // Spares the parsing of a repeated alarm. addActivation checks again, since prepared
        // alarms enter there directly.
        if (findAlarm(almid) != nullptr)
            return;
        addActivation(*prepareActivation(m));
    }
    else if (action == "remove")
    {
        // The entry is gone before the listeners are told, so a lookup from a listener no longer
        // finds it. They are told even if the id was not in the list.
        if (auto* e = findAlarm(almid))
            drop(e);
        tell(changed);
        tell(message({ { "type", "AlarmScriptMessage" }, { "origin", "ActiveAlarms" }, { "action", "remove" }, { "almid", almid } }));
    }
    else if (action == "list")
        sendListToGroup();
    else if (action == "almlist")
    {
        if (alarms.isEmpty())
        {
            logPrintf("No Alarms to send");
            return;
        }
        logPrintf("Send Alarm List(%d)", alarms.size());
        tell(changed);
        sendList(m);
    }
}

void ActiveAlarms::sendList(const juce::var& request)
{
    // The message thread only takes the ids and payloads (shared texts); the list's text, which
    // may be megabytes, is written on the writer's thread and handed on when it is done.
    if (listWriter == nullptr)
        listWriter = std::make_unique<AlarmListWriter>(maxAlarmListBytes, [this](const AlarmListWriter::Job& job, const juce::String& payload,
                                                                                 int kept) {
            if (kept < (int) job.rows.size())
                logPrintf("Alarm list: the oldest %d of %d alarms are left out: a list holds at most %d MiB",
                          (int) job.rows.size() - kept, (int) job.rows.size(), (int) (maxAlarmListBytes >> 20));
            tell(message({ { "type", "AlarmMessage" }, { "origin", "ActiveAlarms" }, { "action", "payload" }, { "host", job.host },
                           { "port", job.port }, { "payload", payload } }));
        });
    AlarmListWriter::Job job { request["host"], request["port"], {} };
    job.rows.reserve((size_t) alarms.size());
    // The rows hold strings, not entry pointers, so alarms may be removed while the list is being
    // written.
    for (auto* e : alarms)
        job.rows.push_back({ e->almid, e->data });
    if (! listWriter->write(std::move(job)))
        logThrottled(listLog, "waiting", "Alarm list for %s:%s not sent: %d lists wait to be written already",
                     request["host"].toString().toRawUTF8(), request["port"].toString().toRawUTF8(), AlarmListWriter::maxWaiting);
}

void ActiveAlarms::sendListToGroup()
{
    // The group takes one alarm a datagram, some forty a second, so a list of thousands goes
    // out for minutes; a request while it goes (anyone on the group may send them without end)
    // is dropped before anything of the alarms is taken.
    if (! groupListGoing.expired())
    {
        logThrottled(listLog, "group", "Alarm list for the alarm group not sent: the list asked for before is still being sent");
        return;
    }
    if (alarms.isEmpty())
        return;
    // Only the ids and payloads (shared texts) are taken here: the messages are made one at a
    // time on the group's thread as they go out.
    auto rows = std::make_shared<std::vector<AlarmListRow>>();
    rows->reserve((size_t) alarms.size());
    for (auto* e : alarms)
        rows->push_back({ e->almid, e->data });
    // Set before rows is moved from below. No flag needs resetting: once the last holder lets go
    // of the rows, the weak pointer expires and the next request is let through.
    groupListGoing = rows;
    tell(message({ { "type", "AlarmMessage" }, { "origin", "ActiveAlarms" }, { "action", groupListAction },
                   { "rows", OutgoingMessages::toVar(new AlarmRowMessages(std::move(rows))) } }));
}

// Takes the path of a "remove" message, so the listeners are told. The message has its own string,
// which allows almid to refer to the entry about to be deleted.
void ActiveAlarms::removeAlarm(const juce::String& almid)
{
    handleMessage(message({ { "type", "AlarmMessage" }, { "origin", "ActiveAlarms" }, { "action", "remove" }, { "almid", almid } }));
}

void ActiveAlarms::removeAlarmFromItem(const juce::String& siteId, const juce::String& title)
{
    // Ids are collected first, because each removal changes the vector being read and the last one
    // erases it.
    juce::StringArray matching;
    if (const auto* ofSite = alarmsOfSite(siteId))
        for (auto* e : *ofSite)
            if (e->title == title)
                matching.add(e->almid);
    for (const auto& id : matching)
        removeAlarm(id);
}

// Highlights one alarm at most; an id not in the list clears the mark everywhere. Neither
// listeners nor the site revision take note.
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
    // A system camera counts only with a number above 0; otherwise the activating channel is sent.
    const bool systemCamera = e->systemCamera.isNotEmpty() && leadingInteger(e->systemCamera) > 0;
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "SelectionChange");
    o->setProperty("origin", "AlarmItem");
    o->setProperty("action", "event_select");
    o->setProperty("site_id", e->siteId);
    o->setProperty("alias_camera_num", systemCamera ? e->systemCamera : e->activatingChannel);
    const int utc = leadingInteger(e->recJulian);
    const auto now = (int64_t) juce::Time::currentTimeMillis() / 1000;
    // The time is left out for a record at most five seconds old. With now at 1000, a record at
    // 997 sends no "utc" and one at 990 sends "990"; a time ahead of the clock is sent as well.
    if (! (now - utc >= 0 && now - utc <= 5))
        o->setProperty("utc", juce::String(utc));
    instance->tell(juce::var(o));
}

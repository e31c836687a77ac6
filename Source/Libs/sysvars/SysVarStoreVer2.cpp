/*
 * Keeps named variables as records holding a juce::Value, in creation order in records and by name
 * in byName. One recursive lock guards these, the counters and the queues; setVariable and
 * setVariableAlways release it before setting, because listeners run during the set and may call
 * back in. Scripts and device streams have their own entries, which check limits, go through the
 * ordinary read or write and then book what was used. ScriptStoreListener turns "setValue"
 * messages into script writes on the global store, which the free functions at the end reach too.
 */
#include "SysVarStoreVer2.h"
#include <Utilities.h>
#include "CrashLog.h"
#include "Logging.h"
#include "StreamVariableData.h"
#include <atomic>
#include <utility>

namespace
{
// Atomic so that any thread can fetch the pointer without a lock. It does not own the store; the
// destructor only clears it.
std::atomic<SysVarStoreVer2*> globalStore { nullptr };

// Lets getGlobalVariable return a reference even when no store is registered. All such callers
// share this one value.
juce::Value& noStorePlaceholder()
{
    static juce::Value placeholder;
    return placeholder;
}
}

//==============================================================================
juce::var SyncValueSource::getValue() const
{
    std::lock_guard<std::mutex> guard(heldLock);
    return held;
}

void SyncValueSource::setValue(const juce::var& newValue)
{
    {
        // Held only for the assignment: listeners called below read the value through getValue,
        // and this mutex is not recursive, so keeping it would deadlock.
        std::lock_guard<std::mutex> guard(heldLock);
        held = newValue;
    }
    noteChange();
    // True delivers the change before this call returns, on the calling thread.
    sendChangeMessage(true);
}

//==============================================================================
void ScriptStoreListener::actionListenerCallback(const juce::String& message)
{
    // Messages of other types or actions, and those whose origin is this listener itself, are
    // ignored.
    const auto parsed = parseUntrustedJson(message);
    if (parsed["origin"].toString() == "ScriptStoreListener" || parsed["type"].toString() != "ScriptChange"
        || parsed["action"].toString() != "setValue")
        return;
    // The write goes to the global store, whichever store sent the message, and passes the script
    // limits. The value is always stored as text, so a 5 in the message becomes "5".
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        store->setVariableFromScript(parsed["name"].toString(), juce::var(parsed["value"].toString()));
}

//==============================================================================
SysVarStoreVer2::SysVarStoreVer2(SysVarStoreOwner* ownerToUse)
    : owner(ownerToUse), scriptListener(std::make_unique<ScriptStoreListener>()),
      scriptOutbox(std::make_unique<ScriptMessageOutbox>([this](const juce::String& text) { sendActionMessage(text); }))
{
    addActionListener(scriptListener.get());
}

bool SysVarStoreVer2::postFromScript(const juce::String& text, const juce::String& replaceKey)
{
    return scriptOutbox->post(text, replaceKey);
}

SysVarStoreVer2::~SysVarStoreVer2()
{
    // The outbox goes first because its callback sends through this object.
    scriptOutbox.reset();
    // Must run while the records still exist; the first two entries are left out.
    logPrintf("%s", dumpVariables(2).toRawUTF8());
    removeActionListener(scriptListener.get());
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // byName holds plain pointers to what records owns, so it is emptied first.
        byName.clear();
        records.clear();
    }
    scriptListener.reset();
    // A different store registered in the meantime stays registered.
    if (globalStore.load() == this)
        globalStore.store(nullptr);
}

SysVarStoreVer2* SysVarStoreVer2::getGlobalStore()
{
    return globalStore.load();
}

void SysVarStoreVer2::setGlobalStore(SysVarStoreVer2* store)
{
    globalStore.store(store);
}

// True for exactly one colon: "Global:X" is qualified, while "X" and "A:B:C" are ordinary names.
bool SysVarStoreVer2::isQualifiedName(const juce::String& name)
{
    const int first = name.indexOfChar(':');
    return first >= 0 && name.indexOfChar(first + 1, ':') < 0;
}

// The caller must hold the lock, as for the other methods ending in "Locked", and may use the
// pointer only while the record stays in the store.
SysVarStoreVer2::Record* SysVarStoreVer2::findLocked(const juce::String& name) const
{
    const auto found = byName.find(name);
    return found != byName.end() ? found->second : nullptr;
}

// The name must not exist yet; otherwise byName would point to the new record while records kept
// both. With boundTo the record shares that value's source instead of getting its own.
SysVarStoreVer2::Record* SysVarStoreVer2::createLocked(const juce::String& name, const juce::Value* boundTo)
{
    auto record = std::make_unique<Record>();
    record->name = name;
    if (boundTo != nullptr)
        record->value.referTo(*boundTo);
    else
    {
        record->value.referTo(juce::Value(new SyncValueSource()));
        // A qualified name that nobody resolves starts void; every other name as empty text.
        if (!isQualifiedName(name))
            record->value.setValue(juce::String());
    }
    byName[name] = record.get();
    // records holds unique_ptrs, so growing the vector moves the pointers but not the records, and
    // the addresses in byName stay valid.
    records.push_back(std::move(record));
    SyncValueSource::noteChange();
    return records.back().get();
}

// Finds or creates the record. When the owner now resolves the name to another source than the
// record refers to, the record is linked to the new one, so later reads and writes follow it.
SysVarStoreVer2::Record* SysVarStoreVer2::linkedRecordLocked(const juce::String& name, const juce::Value* target,
                                                            bool* created)
{
    auto* r = findLocked(name);
    // Noted before createLocked runs, since afterwards the name exists either way.
    if (created != nullptr)
        *created = r == nullptr;
    if (r == nullptr)
        return createLocked(name, target);
    if (target != nullptr && !r->value.refersToSameSourceAs(*target))
        r->value.referTo(*target);
    return r;
}

juce::Value SysVarStoreVer2::resolveForName(const juce::String& name)
{
    // Called without the store's lock: the owner may reach into this very store
    // ("Global:X") or hand the lookup to the message thread.
    return owner->resolveQualifiedVariable(name);
}

// Asking for an unknown name creates it. The reference points into the record, so it holds only
// until the variable is removed or the store is destroyed.
juce::Value& SysVarStoreVer2::getVariable(const juce::String& name)
{
    const bool resolve = owner != nullptr && isQualifiedName(name);
    juce::Value target;
    if (resolve)
        target = resolveForName(name);

    std::lock_guard<std::recursive_mutex> guard(lock);
    return linkedRecordLocked(name, resolve ? &target : nullptr)->value;
}

juce::var SysVarStoreVer2::getVariableValue(const juce::String& name)
{
    const bool resolve = owner != nullptr && isQualifiedName(name);
    juce::Value target;
    if (resolve)
        target = resolveForName(name);

    // A second Value on the same reference-counted source: it keeps the source alive after the
    // lock is released, even if the record is removed meanwhile.
    juce::Value handle;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        handle.referTo(linkedRecordLocked(name, resolve ? &target : nullptr)->value);
    }
    return handle.getValue();
}

// Writes only real changes, which is what spares listeners repeated notices, as SyncValueSource
// reports each set, equal or not. The comparison is juce::var's loose one: setting the number 5
// over the text "5" counts as no change, and the text stays.
void SysVarStoreVer2::setVariable(const juce::String& name, const juce::var& value)
{
    const bool resolve = owner != nullptr && isQualifiedName(name);
    juce::Value target;
    if (resolve)
        target = resolveForName(name);

    juce::Value handle;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        bool created = false;
        handle.referTo(linkedRecordLocked(name, resolve ? &target : nullptr, &created)->value);
        // A new variable always takes the value, even when it equals the initial one.
        if (!created && handle.getValue().equals(value))
            return;
    }
    // Outside the lock: listeners run synchronously here and may use the store again.
    handle.setValue(value);
}

// Sets without comparing, so listeners hear of an equal value too. The owner is asked only when
// the name is new; an existing record keeps the source it is linked to.
juce::Value& SysVarStoreVer2::setVariableAlways(const juce::String& name, const juce::var& value)
{
    bool exists;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        exists = findLocked(name) != nullptr;
    }
    juce::Value target;
    const bool resolve = !exists && owner != nullptr && isQualifiedName(name);
    if (resolve)
        target = resolveForName(name);

    juce::Value handle;
    juce::Value* recordValue;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Looked up again because another thread may have created the variable while the lock was
        // free for the owner's lookup.
        auto* r = findLocked(name);
        if (r == nullptr)
            r = createLocked(name, resolve ? &target : nullptr);
        handle.referTo(r->value);
        recordValue = &r->value;
    }
    handle.setValue(value);
    return *recordValue;
}

juce::StringArray SysVarStoreVer2::getVariableNames() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // A snapshot in creation order, so the caller may change the store while going through it.
    juce::StringArray names;
    names.ensureStorageAllocated((int) records.size());
    for (auto& r : records)
        names.add(r->name);
    return names;
}

int SysVarStoreVer2::getNumVariables() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return (int) records.size();
}

juce::String SysVarStoreVer2::getUnit(const juce::String& name)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto* r = findLocked(name);
    if (r == nullptr)
    {
        r = createLocked(name, nullptr);
        // createLocked leaves a qualified name void; here it starts as empty text like any other.
        r->value.setValue(juce::String());
    }
    return r->unit;
}

void SysVarStoreVer2::setUnit(const juce::String& name, const juce::String& unit)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto* r = findLocked(name);
    if (r == nullptr)
    {
        r = createLocked(name, nullptr);
        r->value.setValue(juce::String());
    }
    r->unit = unit;
    // A unit is not part of the value source, so nothing else would note this change.
    SyncValueSource::noteChange();
}

void SysVarStoreVer2::removeVariable(const juce::String& name)
{
    // Declared outside the locked block so that the records outlive the lock.
    std::vector<std::unique_ptr<Record>> removed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto it = records.begin(); it != records.end();)
        {
            if ((*it)->name == name)
            {
                byName.erase(name);
                // Needs the record, so it has to come before the move, which leaves a null pointer
                // in the list.
                forgetRecordLocked(**it);
                removed.push_back(std::move(*it));
                it = records.erase(it);
            }
            else
                ++it;
        }
    }
    if (! removed.empty())
        SyncValueSource::noteChange();
    // Destroyed outside the lock: a Value with listeners unregisters itself from its source.
}

// Gives back what the record took from the script and stream limits. Call it with the lock held
// and exactly once for a record that leaves, or the totals drift.
void SysVarStoreVer2::forgetRecordLocked(const Record& record)
{
    if (record.madeByScript)
        --scriptVariables;
    scriptBytes -= record.scriptBytes;
    streamBytes -= record.streamBytes;
}

juce::String SysVarStoreVer2::dumpVariables(int firstIndex) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    juce::MemoryOutputStream out;
    const int end = (int) records.size();
    for (int i = juce::jmax(0, firstIndex); i < end; ++i)
    {
        const auto& r = *records[(size_t) i];
        auto value = r.value.toString();
        // Keeps one long value from using up the room of the whole dump.
        if (value.length() > maxDumpValueChars)
            value = value.substring(0, maxDumpValueChars) + "...";
        const auto line = "SysVar: variable <" + r.name + "> unit : <" + r.unit + "> value : <" + value + "> at entry "
                          + juce::String(i) + "\n";
        // Room is kept for the last line.
        if (out.getDataSize() + line.getNumBytesAsUTF8() + 80 > (size_t) maxDumpBytes)
        {
            // If 10 records exist and the room ends at entry 6, this line reports 4 more from
            // entry 6.
            out << "SysVar: " << (end - i) << " more variables from entry " << i << " not shown\n";
            break;
        }
        out << line;
    }
    return out.toUTF8();
}

// False also when the name is unknown or when the record is linked to a source that is not a
// SyncValueSource. Does not create the variable.
bool SysVarStoreVer2::isVariableHeard(const juce::String& name) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto* r = findLocked(name);
    auto* source = r != nullptr ? dynamic_cast<SyncValueSource*>(&r->value.getValueSource()) : nullptr;
    return source != nullptr && source->isHeard();
}

//==============================================================================
size_t SysVarStoreVer2::valueBytes(const juce::var& value)
{
    // An array counts its items plus one byte each: ["ab", "c"] gives 2 + 1 + 1 + 1 = 5. Nested
    // arrays are followed; values that are neither array nor text count a flat sizeof(double).
    if (const auto* items = value.getArray())
    {
        size_t total = 0;
        for (const auto& item : *items)
            total += valueBytes(item) + 1;
        return total;
    }
    if (value.isString())
        return value.toString().getNumBytesAsUTF8();
    return sizeof(double);
}

SysVarStoreVer2::Refusal SysVarStoreVer2::scriptRefusalLocked(const juce::String& name, size_t bytes) const
{
    if (name.getNumBytesAsUTF8() > (size_t) maxNameBytes)
        return Refusal::nameTooLong;
    if (bytes > (size_t) maxValueBytes)
        return Refusal::valueTooLarge;
    const auto* r = findLocked(name);
    // Applies to new names only, so existing variables can still be written at the limit.
    if (r == nullptr && scriptVariables >= maxScriptVariables)
        return Refusal::tooManyVariables;
    // The old size is taken off first, since the new value replaces it. With a limit of 1000, a
    // total of 900 and an old value of 50, a new one of 150 just fits and 151 is refused. A value
    // that does not grow passes even when the total is full.
    const size_t before = r != nullptr ? r->scriptBytes : 0;
    if (bytes > before && scriptBytes - before + bytes > maxScriptBytes)
        return Refusal::storeFull;
    return Refusal::none;
}

// Checks without writing. The answer holds only for this moment, so setVariableFromScript checks
// again.
SysVarStoreVer2::Refusal SysVarStoreVer2::checkScriptWrite(const juce::String& name, size_t bytes) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return scriptRefusalLocked(name, bytes);
}

SysVarStoreVer2::Refusal SysVarStoreVer2::setVariableFromScript(const juce::String& name, const juce::var& value)
{
    const auto bytes = valueBytes(value);
    // Must be noted before setVariable, which creates a missing variable and would hide that the
    // script made it.
    bool existed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (const auto refusal = scriptRefusalLocked(name, bytes); refusal != Refusal::none)
        {
            logScriptRefusal(refusal, name, bytes);
            return refusal;
        }
        existed = findLocked(name) != nullptr;
    }
    setVariable(name, value);
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Looked up again, because listeners or other threads may have removed the variable during the
    // write.
    if (auto* r = findLocked(name))
    {
        // Only variables that did not exist before count towards maxScriptVariables; writing to
        // one made elsewhere costs bytes but no place.
        if (! existed && ! r->madeByScript)
        {
            r->madeByScript = true;
            ++scriptVariables;
        }
        scriptBytes = scriptBytes - r->scriptBytes + bytes;
        r->scriptBytes = bytes;
    }
    return Refusal::none;
}

// Reading an unknown name creates it, so a read counts towards the script's variables as a write
// does. When the name is too long or the limit is reached, the script gets empty text and nothing
// is created.
juce::var SysVarStoreVer2::getVariableValueForScript(const juce::String& name)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (findLocked(name) == nullptr)
        {
            const auto refusal = name.getNumBytesAsUTF8() > (size_t) maxNameBytes ? Refusal::nameTooLong
                                 : scriptVariables >= maxScriptVariables        ? Refusal::tooManyVariables
                                                                                : Refusal::none;
            if (refusal != Refusal::none)
            {
                logScriptRefusal(refusal, name, 0);
                return juce::String();
            }
        }
    }
    bool existed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        existed = findLocked(name) != nullptr;
    }
    // Called without the lock because a qualified name may lead to the owner, which can reach back
    // into this store.
    const auto value = getVariableValue(name);
    if (! existed)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (auto* r = findLocked(name); r != nullptr && ! r->madeByScript)
        {
            r->madeByScript = true;
            ++scriptVariables;
        }
    }
    return value;
}

void SysVarStoreVer2::logScriptRefusal(Refusal refusal, const juce::String& name, size_t bytes)
{
    auto& throttle = scriptLog;
    // Names may be long and come from the script: the line shows their start.
    const auto shown = name.substring(0, 64) + (name.length() > 64 ? "..." : "");
    switch (refusal)
    {
        case Refusal::none: break;
        case Refusal::nameTooLong:
            logThrottled(throttle, "name", "Script: variable <%s> refused: a name may hold at most %d bytes", shown.toRawUTF8(),
                         maxNameBytes);
            break;
        case Refusal::valueTooLarge:
            logThrottled(throttle, "value", "Script: value of %zu bytes for <%s> refused: a value may hold at most %d bytes", bytes,
                         shown.toRawUTF8(), maxValueBytes);
            break;
        case Refusal::tooManyVariables:
            logThrottled(throttle, "count", "Script: variable <%s> not made: scripts may make at most %d variables",
                         shown.toRawUTF8(), maxScriptVariables);
            break;
        case Refusal::storeFull:
            logThrottled(throttle, "total", "Script: value of %zu bytes for <%s> refused: the values scripts set may hold at most %zu bytes together",
                         bytes, shown.toRawUTF8(), maxScriptBytes);
            break;
        // Does not come from scriptRefusalLocked, which judges variables only.
        case Refusal::messageTooLarge:
            logThrottled(throttle, "message", "Script: message of %zu bytes not sent: a script's message may hold at most %d bytes (%s)",
                         bytes, maxScriptMessageBytes, shown.toRawUTF8());
            break;
    }
}

//==============================================================================
namespace
{
// The one measure for a queued message: adding and taking off must both use it, or
// mqttMessageBytes no longer matches the queue.
size_t bytesOf(const juce::String& reserved, const juce::String& message)
{
    return reserved.getNumBytesAsUTF8() + message.getNumBytesAsUTF8();
}
}

void SysVarStoreVer2::mqttDroppedLocked(int count, size_t tooLarge)
{
    // Logs once per congestion: exchange sets the flag and returns its former state. A count of
    // zero returns before that and leaves the flag alone.
    if (count <= 0 || std::exchange(mqttDropsLogged, true))
        return;
    if (tooLarge > 0)
        logPrintf("MQTT: a received message of %zu bytes is larger than the queue of received messages holds (%d MiB) and is dropped",
                  tooLarge, (int) (maxMqttMessageBytes >> 20));
    else
        logPrintf("MQTT: the script does not take received messages as fast as they come; the oldest are dropped while %d "
                  "messages or %d MiB wait",
                  maxMqttMessages, (int) (maxMqttMessageBytes >> 20));
}

void SysVarStoreVer2::mqttPushMessage(const juce::String& reserved, const juce::String& message)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const size_t bytes = bytesOf(reserved, message);
    // Refused before the loop below, which would otherwise empty the whole queue for a message
    // that still does not fit.
    if (bytes > maxMqttMessageBytes)
    {
        mqttDroppedLocked(1, bytes);
        return;
    }
    int dropped = 0;
    // Drops the oldest until both limits hold: with a limit of 100 bytes, 90 waiting and 30
    // arriving, messages go until at most 70 bytes are left. An empty queue always has room, as
    // larger messages were refused above.
    while (! mqttMessages.empty()
           && ((int) mqttMessages.size() >= maxMqttMessages || mqttMessageBytes + bytes > maxMqttMessageBytes))
    {
        mqttMessageBytes -= bytesOf(mqttMessages.front().reserved, mqttMessages.front().message);
        mqttMessages.pop_front();
        ++dropped;
    }
    mqttDroppedLocked(dropped);
    mqttMessages.push_back({ reserved, message });
    mqttMessageBytes += bytes;
}

// Only reports drops that the caller counted; the queue itself is not touched.
void SysVarStoreVer2::mqttNoteDroppedMessages(int count, size_t tooLarge)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    mqttDroppedLocked(count, tooLarge);
}

void SysVarStoreVer2::mqttClearMessages()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    mqttMessages.clear();
    mqttMessageBytes = 0;
    // A cleared queue ends the congestion, so the next drop is logged again.
    mqttDropsLogged = false;
}

// Takes the oldest message. Empty text means that the queue was empty or that the message itself
// was.
juce::String SysVarStoreVer2::mqttGetMessage()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (mqttMessages.empty())
        lastMqttMessage.clear();
    else
    {
        lastMqttMessage = mqttMessages.front().message;
        // Subtracted before pop_front, while the record still exists; lastMqttMessage holds the
        // same text that was counted when it was pushed.
        mqttMessageBytes -= bytesOf(mqttMessages.front().reserved, lastMqttMessage);
        mqttMessages.pop_front();
    }
    // An empty queue means the script has caught up, so a later drop is worth a new log line.
    if (mqttMessages.empty())
        mqttDropsLogged = false;
    return lastMqttMessage;
}

int SysVarStoreVer2::getNumMqttMessages() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return (int) mqttMessages.size();
}

size_t SysVarStoreVer2::getMqttMessageBytes() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return mqttMessageBytes;
}

//==============================================================================
void SysVarStoreVer2::setStreamVariable(const juce::String& name, const juce::var& value)
{
    // A device may invent names and texts without end; what does not fit is dropped and the
    // store keeps what it has.
    const auto bytes = valueBytes(value);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto* r = findLocked(name);
        // Counts all records, whoever made them, but stops only new names; known variables keep
        // being updated at the limit.
        if (r == nullptr && (int) records.size() >= maxStreamVariables)
        {
            logThrottled(streamLog, "count", "SysVarStoreVer2::processMimeData: limit of %d variables reached, new names dropped",
                         maxStreamVariables);
            return;
        }
        if (r == nullptr && name.getNumBytesAsUTF8() > (size_t) maxNameBytes)
        {
            logThrottled(streamLog, "name", "SysVarStoreVer2::processMimeData: a name of %d bytes dropped (at most %d)",
                         (int) name.getNumBytesAsUTF8(), maxNameBytes);
            return;
        }
        if (bytes > (size_t) maxStreamValueBytes)
        {
            logThrottled(streamLog, "value", "SysVarStoreVer2::processMimeData: a value of %zu bytes for <%s> dropped (at most %d)",
                         bytes, name.substring(0, 64).toRawUTF8(), maxStreamValueBytes);
            return;
        }
        // Same reckoning as for scripts, but with a separate total: a variable written by both a
        // script and a stream is counted in each.
        const size_t before = r != nullptr ? r->streamBytes : 0;
        if (bytes > before && streamBytes - before + bytes > maxStreamBytes)
        {
            logThrottled(streamLog, "total", "SysVarStoreVer2::processMimeData: the stream's values reached %zu bytes, <%s> dropped",
                         maxStreamBytes, name.substring(0, 64).toRawUTF8());
            return;
        }
    }
    setVariable(name, value);
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (auto* r = findLocked(name))
    {
        // Booked only after the write, replacing the size of the variable's previous stream value.
        streamBytes = streamBytes - r->streamBytes + bytes;
        r->streamBytes = bytes;
    }
}

void SysVarStoreVer2::processMimeData(const juce::String& text, int kind, int /*channel*/)
{
    try
    {
        // A device's bytes may reach here unchecked; every split below walks the text by characters.
        processMimeDataUnchecked(validUtf8Text(text), kind);
    }
    BT_CATCH_AND_REPORT("SysVarStoreVer2::processMimeData")
}

void SysVarStoreVer2::processMimeDataUnchecked(const juce::String& text, int kind)
{
    using namespace streamdata;
    switch (kind)
    {
    case kindXmlData: setStreamVariable("XML Data", text); break;
    case kindXmlDataAll: setStreamVariable("XML Data All", text); break;
    case kindNvrVariables: setStreamVariable("NVR Variables", text); break;
    case kindNvrVariablesAll: setStreamVariable("NVR Variables All", text); break;
    case kindNvrAnalytics: setStreamVariable("NVR Analytics", text); break;
    case kindJsonData: setStreamVariable("JSON Data", text); break;
    case kindDebug:
    {
        juce::String joined;
        {
            // debugLines is shared between calls, so appending needs the lock. The variable is set
            // after its release, because its listeners run during the set.
            std::lock_guard<std::recursive_mutex> guard(lock);
            joined = appendDebugLine(debugLines, text, maxDebugLines, maxStreamValueBytes);
        }
        setStreamVariable("NVR Debug", joined);
        break;
    }
    case kindColumnNames:
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Only remembered; variables are set when a text of values arrives.
        streamColumnNames = splitKeepingEmpty(text, ',');
        break;
    }
    case kindColumnValues:
    {
        juce::StringArray names, values;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            streamColumnValues = splitKeepingEmpty(text, ',');
            // Copies, so that the lock is not held while the variables are set below.
            names = streamColumnNames;
            values = streamColumnValues;
        }
        // Pairs names and values by position: "a,b" followed by "1,2" sets a to 1 and b to 2.
        // Empty pieces count, so "1,,3" still matches three names. If the counts differ the whole
        // row is dropped, as no value could be matched to its name reliably.
        if (names.size() == values.size())
            for (int i = 0; i < names.size(); ++i)
                setStreamVariable(names[i], values[i]);
        break;
    }
    case kindSiteVariableLines:
        // The order has to be kept: the resets come first, and the real values then overwrite
        // them.
        for (auto& a : parseNvrVariables(text))
            setStreamVariable(a.name, a.value);
        break;
    // Unknown kinds, and kindIgnored, change nothing.
    default: break;
    }
}

//==============================================================================
juce::Value& getGlobalVariable(const juce::String& name)
{
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        return store->getVariable(name);
    return noStorePlaceholder();
}

void sendGlobalMessage(const juce::String& text)
{
    // Goes through the outbox like any script message; without a global store the text is dropped
    // silently.
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        store->postFromScript(text);
}

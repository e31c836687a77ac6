#include "SysVarStoreVer2.h"
#include <Utilities.h>
#include "CrashLog.h"
#include "Logging.h"
#include "StreamVariableData.h"
#include <atomic>
#include <utility>

namespace
{
std::atomic<SysVarStoreVer2*> globalStore { nullptr };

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
        std::lock_guard<std::mutex> guard(heldLock);
        held = newValue;
    }
    sendChangeMessage(true);
}

//==============================================================================
void ScriptStoreListener::actionListenerCallback(const juce::String& message)
{
    const auto parsed = parseUntrustedJson(message);
    if (parsed["origin"].toString() == "ScriptStoreListener" || parsed["type"].toString() != "ScriptChange"
        || parsed["action"].toString() != "setValue")
        return;
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        store->setVariable(parsed["name"].toString(), juce::var(parsed["value"].toString()));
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
    scriptOutbox.reset();
    logPrintf("%s", dumpVariables(2).toRawUTF8());
    removeActionListener(scriptListener.get());
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        byName.clear();
        records.clear();
    }
    scriptListener.reset();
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

bool SysVarStoreVer2::isQualifiedName(const juce::String& name)
{
    const int first = name.indexOfChar(':');
    return first >= 0 && name.indexOfChar(first + 1, ':') < 0;
}

SysVarStoreVer2::Record* SysVarStoreVer2::findLocked(const juce::String& name) const
{
    const auto found = byName.find(name);
    return found != byName.end() ? found->second : nullptr;
}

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
    records.push_back(std::move(record));
    return records.back().get();
}

SysVarStoreVer2::Record* SysVarStoreVer2::linkedRecordLocked(const juce::String& name, const juce::Value* target,
                                                            bool* created)
{
    auto* r = findLocked(name);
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

    juce::Value handle;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        handle.referTo(linkedRecordLocked(name, resolve ? &target : nullptr)->value);
    }
    return handle.getValue();
}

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
}

void SysVarStoreVer2::removeVariable(const juce::String& name)
{
    std::vector<std::unique_ptr<Record>> removed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto it = records.begin(); it != records.end();)
        {
            if ((*it)->name == name)
            {
                byName.erase(name);
                removed.push_back(std::move(*it));
                it = records.erase(it);
            }
            else
                ++it;
        }
    }
    // Destroyed outside the lock: a Value with listeners unregisters itself from its source.
}

juce::String SysVarStoreVer2::dumpVariables(int firstIndex) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    juce::String out;
    for (int i = juce::jmax(0, firstIndex); i < (int) records.size(); ++i)
    {
        const auto& r = *records[(size_t) i];
        out << "SysVar: variable <" << r.name << "> unit : <" << r.unit << "> value : <" << r.value.toString()
            << "> at entry " << i << "\n";
    }
    return out;
}

//==============================================================================
namespace
{
size_t bytesOf(const juce::String& reserved, const juce::String& message)
{
    return reserved.getNumBytesAsUTF8() + message.getNumBytesAsUTF8();
}
}

void SysVarStoreVer2::mqttDroppedLocked(int count, size_t tooLarge)
{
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
    if (bytes > maxMqttMessageBytes)
    {
        mqttDroppedLocked(1, bytes);
        return;
    }
    int dropped = 0;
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
    mqttDropsLogged = false;
}

juce::String SysVarStoreVer2::mqttGetMessage()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (mqttMessages.empty())
        lastMqttMessage.clear();
    else
    {
        lastMqttMessage = mqttMessages.front().message;
        mqttMessageBytes -= bytesOf(mqttMessages.front().reserved, lastMqttMessage);
        mqttMessages.pop_front();
    }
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
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (findLocked(name) == nullptr && (int) records.size() >= maxStreamVariables)
        {
            // A device may invent names without end; the store keeps what it has.
            if (!streamLimitLogged)
                logPrintf("SysVarStoreVer2::processMimeData: limit of %d variables reached, new names dropped",
                          maxStreamVariables);
            streamLimitLogged = true;
            return;
        }
    }
    setVariable(name, value);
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
            std::lock_guard<std::recursive_mutex> guard(lock);
            joined = appendDebugLine(debugLines, text, maxDebugLines);
        }
        setStreamVariable("NVR Debug", joined);
        break;
    }
    case kindColumnNames:
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        streamColumnNames = splitKeepingEmpty(text, ',');
        break;
    }
    case kindColumnValues:
    {
        juce::StringArray names, values;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            streamColumnValues = splitKeepingEmpty(text, ',');
            names = streamColumnNames;
            values = streamColumnValues;
        }
        if (names.size() == values.size())
            for (int i = 0; i < names.size(); ++i)
                setStreamVariable(names[i], values[i]);
        break;
    }
    case kindSiteVariableLines:
        for (auto& a : parseNvrVariables(text))
            setStreamVariable(a.name, a.value);
        break;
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
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        store->postFromScript(text);
}

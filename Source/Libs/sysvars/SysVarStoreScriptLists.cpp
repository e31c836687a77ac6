// The alarm stack and the two command stacks that scripts work on.
#include "SysVarStoreVer2.h"
#include "Utilities.h"

namespace
{
juce::String alarmRemovedMessage(const juce::String& alarmId)
{
    // The juce::var below takes shared ownership by reference count, so nothing is deleted by
    // hand.
    auto* object = new juce::DynamicObject();
    object->setProperty("type", "AlarmDatabase");
    object->setProperty("origin", "SysVarStoreVer2");
    object->setProperty("action", "remove");
    object->setProperty("alm_id", alarmId);
    return juce::JSON::toString(juce::var(object), true);
}
}

// A full stack refuses the new alarm rather than dropping an old one, and an id already present
// keeps its first payload. Both cases return false.
bool SysVarStoreVer2::pushAlarmStackEntry(const juce::String& alarmId, const juce::String& payload)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if ((int) alarmStack.size() >= maxAlarmStackEntries)
        return false;
    for (const auto& r : alarmStack)
        if (r.alarmId == alarmId)
            return false;
    alarmStack.push_back({ alarmId, payload });
    return true;
}

// Mode 2 deletes the entry with the given id and returns empty text. The other modes ignore the id
// and return the oldest alarm's id: mode 1 leaves the entry in place, any other mode takes it off.
// An empty stack gives empty text.
juce::String SysVarStoreVer2::getAlarmStackEntry(int mode, const juce::String& alarmId)
{
    juce::StringArray removed;
    juce::String result;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        lastAlarmText.clear();
        if (mode == 2)
        {
            for (auto it = alarmStack.begin(); it != alarmStack.end();)
            {
                if (it->alarmId == alarmId)
                {
                    removed.add(it->alarmId);
                    it = alarmStack.erase(it);
                }
                else
                    ++it;
            }
        }
        else if (! alarmStack.empty())
        {
            lastAlarmText = alarmStack.front().alarmId;
            if (mode != 1)
                alarmStack.erase(alarmStack.begin());
        }
        // Copied under the lock, because another thread may change lastAlarmText once it is
        // released.
        result = lastAlarmText;
    }
    // Sent outside the lock: a listener may use the store again.
    for (const auto& id : removed)
        sendActionMessage(alarmRemovedMessage(id));
    return result;
}

// Index 0 is the oldest alarm. As above, mode 1 only looks and other modes take the entry, but
// mode 2 or an index out of range returns empty text and changes nothing.
juce::String SysVarStoreVer2::getAlarmStackEntryAt(int mode, int index)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    lastAlarmText.clear();
    if (mode == 2 || index < 0 || index >= (int) alarmStack.size())
        return lastAlarmText;
    lastAlarmText = alarmStack[(size_t) index].alarmId;
    if (mode != 1)
        alarmStack.erase(alarmStack.begin() + index);
    return lastAlarmText;
}

// Looks for a "name:value" line in the "data" text of the alarm's payload, ignoring case in the
// name. With data "Zone:3\rTime:12:30", the option "time" gives "12:30". An unknown alarm or
// option gives empty text.
juce::String SysVarStoreVer2::getAlarmStackOption(const juce::String& alarmId, const juce::String& optionName)
{
    // Matching records are copied so that the JSON is parsed without holding the lock.
    std::vector<AlarmRecord> matching;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        lastAlarmOption.clear();
        for (const auto& r : alarmStack)
            if (r.alarmId == alarmId)
                matching.push_back(r);
    }
    for (const auto& r : matching)
    {
        const auto payload = parseUntrustedJson(r.payload);
        const auto data = payload.getProperty("data", juce::var()).toString();
        for (const auto& line : splitOutsideQuotes(data, '\r'))
        {
            const auto pieces = splitOutsideQuotes(line, ':');
            if (pieces.size() < 2)
                continue;
            if (! pieces[0].trim().equalsIgnoreCase(optionName))
                continue;
            // The value may hold colons, so all pieces after the name are joined again: "12" and
            // "30" become "12:30".
            juce::StringArray rest(pieces);
            rest.remove(0);
            const auto value = rest.joinIntoString(":").trim();
            std::lock_guard<std::recursive_mutex> guard(lock);
            lastAlarmOption = value;
            return value;
        }
    }
    return {};
}

int SysVarStoreVer2::getNumAlarmStackEntries() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return (int) alarmStack.size();
}

// Keys are unique within a stack. Adding an existing key replaces only its command; the record
// keeps its target and its place in the order. A text over maxValueBytes refuses the whole call
// before anything changes.
void SysVarStoreVer2::commandStackAdd(CommandStack which, const juce::String& key, const juce::String& target,
                                      const juce::String& command)
{
    for (const auto* text : { &key, &target, &command })
        if (const auto bytes = text->getNumBytesAsUTF8(); bytes > (size_t) maxValueBytes)
        {
            logThrottled(scriptLog, "command", "Script: command of key <%s> refused: a text of %zu bytes (at most %d)",
                         key.substring(0, 64).toRawUTF8(), bytes, maxValueBytes);
            return;
        }
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto& stack = stackFor(which);
    auto& bytes = stackBytesFor(which);
    bool replaced = false;
    for (auto& r : stack)
        if (r.key == key)
        {
            // Swaps the old command's size for the new one: a total of 100 with a command of 30
            // bytes replaced by one of 50 becomes 120.
            bytes = bytes - r.command.getNumBytesAsUTF8() + command.getNumBytesAsUTF8();
            r.command = command;
            replaced = true;
            break;
        }
    if (! replaced)
    {
        if ((int) stack.size() >= maxStackCommands)
        {
            bytes -= stack.front().bytes();
            stack.erase(stack.begin());
        }
        stack.push_back({ key, target, command });
        // Added with the same bytes() that is subtracted when a record goes, which keeps the
        // running total in step with the stack.
        bytes += stack.back().bytes();
    }
    size_t dropped = 0;
    // Drops from the oldest end until the total fits, but the last remaining command stays
    // whatever its size.
    while (bytes > maxScriptBytes && stack.size() > 1)
    {
        bytes -= stack.front().bytes();
        stack.erase(stack.begin());
        ++dropped;
    }
    if (dropped > 0)
        logThrottled(scriptLog, "stack", "Script: the command stack holds at most %zu bytes; the oldest command went", maxScriptBytes);
}

void SysVarStoreVer2::commandStackRemove(CommandStack which, const juce::String& key)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto& stack = stackFor(which);
    for (auto it = stack.begin(); it != stack.end(); ++it)
        if (it->key == key)
        {
            // Subtracted before the erase, which invalidates the iterator. Keys are unique, so the
            // search can stop here; an unknown key changes nothing.
            stackBytesFor(which) -= it->bytes();
            stack.erase(it);
            return;
        }
}

void SysVarStoreVer2::commandStackClear(CommandStack which)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    stackFor(which).clear();
    stackBytesFor(which) = 0;
}

int SysVarStoreVer2::getNumStackCommands(CommandStack which) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return (int) stackFor(which).size();
}

// Reads commandStack only, oldest first, and leaves the commands on it.
juce::StringArray SysVarStoreVer2::getStackCommands(const juce::String& target) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    juce::StringArray commands;
    for (const auto& r : commandStack)
        if (r.target == target)
            commands.add(r.command);
    return commands;
}

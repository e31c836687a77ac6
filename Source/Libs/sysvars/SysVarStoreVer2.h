#pragma once
#include "JuceIncludes.h"
#include "Logging.h"
#include "ScriptMessageOutbox.h"
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// Resolves a qualified name ("scope:variable") of the global store to the variable of
// that scope. Returns a handle sharing the scope variable's source (or a placeholder
// that follows nothing). May be called from any thread, never with the store's lock held.
class SysVarStoreOwner
{
public:
    virtual ~SysVarStoreOwner() = default;
    virtual juce::Value resolveQualifiedVariable(const juce::String& qualifiedName) = 0;
};

// The value behind every plain variable. setValue always notifies, synchronously and on the
// calling thread, every listener of every Value referring to it. The held var has its own
// small lock so that readers on other threads never see it half-replaced; listeners run
// outside that lock.
class SyncValueSource : public juce::Value::ValueSource
{
public:
    SyncValueSource() = default;
    juce::var getValue() const override;
    void setValue(const juce::var& newValue) override;
    // Whether a Value referring to this source has a listener (message thread).
    bool isHeard() const { return valuesWithListeners.size() > 0; }

    // Counts every change of every store's variables (values set, variables made or removed,
    // units set), so that a dump is made again only when something it shows may have changed.
    static uint64_t getChangeCount() { return changeCount.load(); }
    static void noteChange() { ++changeCount; }

private:
    mutable std::mutex heldLock;
    juce::var held;
    static inline std::atomic<uint64_t> changeCount { 0 };

    JUCE_LEAK_DETECTOR(SyncValueSource)
};

// Carries out "ScriptChange"/"setValue" messages sent through a store on the global store.
class ScriptStoreListener : public juce::ActionListener
{
public:
    ~ScriptStoreListener() override = default;
    void actionListenerCallback(const juce::String& message) override;
};

// A board of named values with units. One global store (with an owner that resolves
// qualified names), one per live stream or replay source, one per non-volatile document.
//
// Locking: one mutex per store guards the variable list and the stream lists. It is never
// held while listeners run or while the owner resolves a qualified name, so a listener may
// use the store again and the owner may hand its lookup to the message thread.
// The Value& handed out by getVariable stays valid until the variable is removed or the
// store is destroyed; only the message thread removes variables.
class SysVarStoreVer2 : public juce::ActionBroadcaster
{
public:
    explicit SysVarStoreVer2(SysVarStoreOwner* owner = nullptr);
    ~SysVarStoreVer2() override;

    juce::Value& getVariable(const juce::String& name);
    void setVariable(const juce::String& name, const juce::var& value);
    juce::Value& setVariableAlways(const juce::String& name, const juce::var& value);
    juce::StringArray getVariableNames() const;
    juce::String getUnit(const juce::String& name);
    void setUnit(const juce::String& name, const juce::String& unit);
    void removeVariable(const juce::String& name);
    // One line a variable from the given index on, at most maxDumpBytes in all: what does not
    // fit is named in a last line, and each value shows at most maxDumpValueChars of its text.
    juce::String dumpVariables(int firstIndex) const;
    // Whether a Value bound to the variable has a listener, so that someone shows it (message
    // thread). False for a missing variable, which is not made.
    bool isVariableHeard(const juce::String& name) const;

    // Text parts carried by a video stream or a recording, by kind code.
    void processMimeData(const juce::String& text, int kind, int channel);

    // A copy of the variable's current value, created like getVariable when missing.
    // Safe from any thread, also while the message thread rebinds or removes variables.
    juce::var getVariableValue(const juce::String& name);
    int getNumVariables() const;

    // Queue of received MQTT messages read by scripts, bounded by maxMqttMessages and
    // maxMqttMessageBytes: past them the oldest go, and a message larger than the whole queue
    // is not kept. One log line tells when messages start to go, until the queue is emptied.
    void mqttPushMessage(const juce::String& reserved, const juce::String& message);
    // Messages that went before they reached the queue (the hand-over to the message thread
    // keeps the same bounds), told as the queue's own; tooLarge: the size of the largest of
    // them that alone passed the bound, 0 when none did.
    void mqttNoteDroppedMessages(int count, size_t tooLarge = 0);
    juce::String mqttGetMessage();
    int getNumMqttMessages() const;
    size_t getMqttMessageBytes() const;

    // The lists scripts work on (alarm stack, command and draw-command stacks). Filled and
    // emptied from the message thread and the script thread alike; each call is atomic.
    // Returns false when the alarm was not stored: the stack is full or holds the id already.
    bool pushAlarmStackEntry(const juce::String& alarmId, const juce::String& payload);
    // Mode 2 removes every record of the id and tells the alarm database so; mode 1 answers the
    // oldest id and keeps it; any other mode answers the oldest id and removes it.
    juce::String getAlarmStackEntry(int mode, const juce::String& alarmId);
    juce::String getAlarmStackEntryAt(int mode, int index);
    // The value of "option: value" lines in the "data" text of the alarms with this id.
    juce::String getAlarmStackOption(const juce::String& alarmId, const juce::String& optionName);
    int getNumAlarmStackEntries() const;

    enum class CommandStack { commands, drawCommands };
    // A key already in the stack only gets the new command (its target stays). A text longer
    // than maxValueBytes is refused and logged; past maxScriptBytes in a stack the oldest go.
    void commandStackAdd(CommandStack which, const juce::String& key, const juce::String& target,
                         const juce::String& command);
    void commandStackRemove(CommandStack which, const juce::String& key);
    void commandStackClear(CommandStack which);
    int getNumStackCommands(CommandStack which) const;
    // The commands of the command stack meant for this target, in stack order; they stay.
    juce::StringArray getStackCommands(const juce::String& target) const;
    void mqttClearMessages();

    static constexpr int maxAlarmStackEntries = 100;
    // Nobody may take messages or commands for a long time: the oldest go first past these.
    static constexpr int maxMqttMessages = 10000;
    static constexpr size_t maxMqttMessageBytes = 32u << 20;
    static constexpr int maxStackCommands = 10000;

    SysVarStoreOwner* getOwner() const { return owner; }

    // The global store's first two variables: the dump of the others, and what scripts printed.
    static constexpr const char* internalVariablesName = "Internal Variables";
    static constexpr const char* scriptOutputName = "Script Output";

    // What scripts may put into the global store. A script writes through messages that the
    // message thread carries out, and reads make a missing variable; without these bounds a
    // script in a loop made millions of variables or values of megabytes, and the console froze.
    // Real scripts keep tens of variables of short texts (numbers, states, a few lines of JSON).
    static constexpr int maxScriptVariables = 10000;                 // names scripts make
    static constexpr int maxNameBytes = 256;                         // a name, from a script or a stream
    static constexpr int maxValueBytes = 32 * 1024;                  // a value a script sets
    static constexpr size_t maxScriptBytes = 16u * 1024u * 1024u;    // the values scripts set, together
    static constexpr int maxScriptMessageBytes = 64 * 1024;          // a message a script sends
    // The dump with its last line; a script reads it whole (a text handed to a script holds at
    // most 65,520 bytes).
    static constexpr int maxDumpBytes = 60 * 1024;
    static constexpr int maxDumpValueChars = 1024;

    enum class Refusal { none, nameTooLong, valueTooLarge, tooManyVariables, storeFull, messageTooLarge };
    // Whether the store would take a script's write of a value of this size, creating nothing
    // (any thread); the message thread's setVariableFromScript decides.
    Refusal checkScriptWrite(const juce::String& name, size_t valueBytes) const;
    // A script's write ("ScriptChange"/"setValue"): taken within the bounds above, else refused
    // and logged (at most once every 10 s for each kind of refusal).
    Refusal setVariableFromScript(const juce::String& name, const juce::var& value);
    // A script's read: as getVariableValue, but a missing name is made only while scripts may
    // make more (else it reads as empty text and nothing is made).
    juce::var getVariableValueForScript(const juce::String& name);
    // Writes one line to the log about a script's refused write or message (the name, or the
    // message's text), at most once every 10 s for each kind of refusal.
    void logScriptRefusal(Refusal refusal, const juce::String& name, size_t bytes);
    // What a value takes in the store: its text's bytes (an array's elements together).
    static size_t valueBytes(const juce::var& value);

    // Sends the text as an action message of this store by way of its outbox (see
    // ScriptMessageOutbox): a script thread may wait here, the message thread never does.
    // A write with a key replaces the waiting one of the same key.
    bool postFromScript(const juce::String& text, const juce::String& replaceKey = {});
    ScriptMessageOutbox& getScriptOutbox() { return *scriptOutbox; }

    // The one global store, null while none exists. Set and cleared by its creator.
    static SysVarStoreVer2* getGlobalStore();
    static void setGlobalStore(SysVarStoreVer2* store);

    // Stream data may create at most this many variables in one store, each value at most
    // maxStreamValueBytes, all of them together at most maxStreamBytes; the debug history keeps
    // at most maxDebugLines lines and maxStreamValueBytes.
    static constexpr int maxStreamVariables = 4096;
    static constexpr int maxStreamValueBytes = 64 * 1024;
    static constexpr size_t maxStreamBytes = 4u * 1024u * 1024u;
    static constexpr int maxDebugLines = 59;

private:
    struct Record
    {
        juce::Value value;
        juce::String name;
        juce::String unit;
        bool madeByScript = false;
        size_t scriptBytes = 0;   // of the value a script wrote last
        size_t streamBytes = 0;   // of the value the stream wrote last
    };
    struct MqttRecord
    {
        juce::String reserved, message;
    };

    static bool isQualifiedName(const juce::String& name);
    Record* findLocked(const juce::String& name) const;
    Record* createLocked(const juce::String& name, const juce::Value* boundTo);
    // Finds or makes the record; with a target, the record is linked to it. `created` tells which.
    Record* linkedRecordLocked(const juce::String& name, const juce::Value* target, bool* created = nullptr);
    juce::Value resolveForName(const juce::String& name);
    juce::Value handleFor(const juce::String& name, bool createIfMissing, bool compareFirst,
                          const juce::var* newValue);
    void setStreamVariable(const juce::String& name, const juce::var& value);
    Refusal scriptRefusalLocked(const juce::String& name, size_t bytes) const;
    void forgetRecordLocked(const Record& record);
    void processMimeDataUnchecked(const juce::String& text, int kind);

    SysVarStoreOwner* const owner;
    mutable std::recursive_mutex lock;
    std::vector<std::unique_ptr<Record>> records;   // creation order
    std::unordered_map<juce::String, Record*> byName;    // names are unique within a store
    std::unique_ptr<ScriptStoreListener> scriptListener;
    std::unique_ptr<ScriptMessageOutbox> scriptOutbox;

    juce::StringArray streamColumnNames, streamColumnValues, debugLines;
    // Logs once until the queue is emptied; tooLarge is the size of a message that alone passes the bound.
    void mqttDroppedLocked(int count, size_t tooLarge = 0);

    std::deque<MqttRecord> mqttMessages;
    size_t mqttMessageBytes = 0;
    bool mqttDropsLogged = false;
    juce::String lastMqttMessage;

    struct AlarmRecord
    {
        juce::String alarmId, payload;
    };
    struct CommandRecord
    {
        juce::String key, target, command;
        size_t bytes() const { return key.getNumBytesAsUTF8() + target.getNumBytesAsUTF8() + command.getNumBytesAsUTF8(); }
    };
    std::vector<CommandRecord>& stackFor(CommandStack which) { return which == CommandStack::commands ? commandStack : drawCommandStack; }
    size_t& stackBytesFor(CommandStack which) { return which == CommandStack::commands ? commandStackBytes : drawCommandStackBytes; }
    const std::vector<CommandRecord>& stackFor(CommandStack which) const
    {
        return which == CommandStack::commands ? commandStack : drawCommandStack;
    }
    std::vector<AlarmRecord> alarmStack;
    std::vector<CommandRecord> commandStack, drawCommandStack;
    size_t commandStackBytes = 0, drawCommandStackBytes = 0;   // CommandRecord::bytes() of each stack together
    juce::String lastAlarmText, lastAlarmOption;
    int scriptVariables = 0;     // records made by scripts
    size_t scriptBytes = 0;      // their Record::scriptBytes together
    size_t streamBytes = 0;      // the records' Record::streamBytes together
    LogThrottle streamLog, scriptLog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SysVarStoreVer2)
};

// The global store's variable (created when missing); a placeholder when no global store exists.
juce::Value& getGlobalVariable(const juce::String& name);
// Sends the text unchanged as an action message of the global store, through its outbox.
void sendGlobalMessage(const juce::String& text);

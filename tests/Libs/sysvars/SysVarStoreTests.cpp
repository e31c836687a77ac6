/*
 * Checks one store at a time: how names are created, when a write notifies, what a dump prints,
 * and how script messages and the MQTT queue behave. Changes are observed by binding a juce::Value
 * to the store's variable and logging what its listener hears, which happens inside the write
 * itself. Script messages arrive later through the message loop, so those tests have to pump it.
 * Tests that publish a global store change a static pointer shared by the whole program and leave
 * it null at the end.
 */
#include "SysVarStoreVer2.h"
#include "SysVarTestHelpers.h"
#include "JuceTestSupport.h"
#include <gtest/gtest.h>
#include <thread>

using namespace sysvartest;

namespace
{
juce::var textArray(std::initializer_list<const char*> items)
{
    juce::Array<juce::var> a;
    for (auto* s : items)
        a.add(juce::String(s));
    return a;
}
}

TEST(SysVarStore, MissingPlainNameIsCreatedAsEmptyTextAndNamesAreCaseSensitive)
{
    SysVarStoreVer2 store;
    auto& speed = store.getVariable("Speed");
    EXPECT_TRUE(speed.getValue().isString());
    EXPECT_EQ(speed.toString(), "");
    store.setVariable("speed", 7);
    EXPECT_EQ(store.getVariable("Speed").toString(), "");
    EXPECT_EQ((int) store.getVariable("speed").getValue(), 7);
    // The lists are compared in order, so this also holds names to the order in which they were
    // created.
    EXPECT_EQ(store.getVariableNames(), juce::StringArray({ "Speed", "speed" }));
    EXPECT_EQ(store.getUnit("Speed"), "");
}

TEST(SysVarStore, QualifiedNameWithoutOwnerIsAPlainVariableThatStartsVoid)
{
    SysVarStoreVer2 tileStore;
    EXPECT_TRUE(tileStore.getVariable("Cam1:Speed").getValue().isVoid());
    // One colon makes a name qualified even when both halves are empty. With no scopes given to
    // the store there is nothing to bind to, so the value stays void.
    EXPECT_TRUE(tileStore.getVariable(":").getValue().isVoid());
    // Two or more colons make an ordinary plain name.
    EXPECT_TRUE(tileStore.getVariable("Cam1:Speed:Max").getValue().isString());
    // Units never split or bind: a qualified name made through them starts as empty text.
    tileStore.setUnit("a:b", "km/h");
    // setUnit has already created "a:b" as empty text, and getVariable finds that entry instead of
    // starting a void one.
    EXPECT_TRUE(tileStore.getVariable("a:b").getValue().isString());
    EXPECT_EQ(tileStore.getUnit("a:b"), "km/h");
}

TEST(SysVarStore, SetNotifiesOnlyWhenTheCurrentValueSaysItDiffersSetAlwaysAlwaysNotifies)
{
    struct Case
    {
        const char* what;
        juce::var current, next;
        bool always;
        bool notifies;
    };
    // The current value decides whether the next one differs. 5 and "5" count as equal whichever
    // is stored, but "5" and "5.0" are compared as text and differ. Void does not equal empty
    // text, so writing "" over it notifies.
    const Case cases[] = {
        { "text 5 over whole number 5", 5, "5", false, false },
        { "whole number 5 over text 5", "5", 5, false, false },
        { "text 5.0 over text 5", "5", "5.0", false, true },
        { "same double", 1.5, 1.5, false, false },
        { "other double", 1.5, 1.25, false, true },
        { "true over whole number 1", true, 1, false, false },
        { "same text array", textArray({ "a", "b" }), textArray({ "a", "b" }), false, false },
        { "longer text array", textArray({ "a" }), textArray({ "a", "b" }), false, true },
        { "case of text differs", "abc", "ABC", false, true },
        { "empty text over void", juce::var(), "", false, true },
        { "set-always with the same text", "x", "x", true, true },
        { "set-always with an equal number", 5, "5", true, true },
    };
    for (const auto& c : cases)
    {
        // A new store for each row, so no value or listener carries over from the row before.
        SysVarStoreVer2 store;
        // Sets the starting value before the listener is attached, so this write never appears in
        // the log.
        store.setVariableAlways("v", c.current);
        std::vector<juce::String> log;
        BoundVariable bound(store.getVariable("v"), log, "v");
        if (c.always)
            store.setVariableAlways("v", c.next);
        else
            store.setVariable("v", c.next);
        EXPECT_EQ(log.size(), c.notifies ? 1u : 0u) << c.what;
        if (c.notifies)
        {
            // equals also accepts 5 for "5", so this checks the value and not its type.
            EXPECT_TRUE(store.getVariable("v").getValue().equals(c.next)) << c.what;
        }
    }
}

TEST(SysVarStore, BoundValuesHearChangesSynchronouslyLastAddedListenerFirst)
{
    SysVarStoreVer2 store;
    std::vector<juce::String> log;
    juce::Value mine;
    // referTo makes mine share the variable's source; that is why listeners added to mine hear
    // writes made through the store.
    mine.referTo(store.getVariable("Speed"));
    ChangeRecorder first(log, "first"), second(log, "second");
    mine.addListener(&first);
    mine.addListener(&second);

    store.setVariable("Speed", 12);
    // Heard before setVariable returned, with no message loop running.
    ASSERT_EQ(log.size(), 2u);
    // JUCE calls a Value's listeners from the last added to the first.
    EXPECT_EQ(log[0], "second=12");
    EXPECT_EQ(log[1], "first=12");

    // A write from another thread is heard on that thread.
    std::thread::id heardOn;
    struct ThreadRecorder : juce::Value::Listener
    {
        std::thread::id& out;
        explicit ThreadRecorder(std::thread::id& o) : out(o) {}
        void valueChanged(juce::Value&) override { out = std::this_thread::get_id(); }
    } threadRecorder(heardOn);
    mine.addListener(&threadRecorder);
    std::thread::id writer;
    std::thread t([&] {
        writer = std::this_thread::get_id();
        store.setVariable("Speed", 13);
    });
    t.join();
    // join has finished by now, so both ids can be read here without a lock.
    EXPECT_EQ(heardOn, writer);
    // The recorders are declared after mine and are destroyed before it, so they must be taken off
    // first or mine would keep pointers to dead listeners.
    mine.removeListener(&threadRecorder);
    mine.removeListener(&second);
    mine.removeListener(&first);
}

TEST(SysVarStore, ListenerMayUseTheStoreWhileBeingNotified)
{
    SysVarStoreVer2 store;
    struct Echo : juce::Value::Listener
    {
        SysVarStoreVer2& store;
        explicit Echo(SysVarStoreVer2& s) : store(s) {}
        // Writes to the store from inside a notification. A store that held a non-recursive lock
        // while notifying would hang here.
        void valueChanged(juce::Value& v) override { store.setVariable("Echo", v.toString() + "!"); }
    } echo(store);
    juce::Value bound;
    bound.referTo(store.getVariable("In"));
    bound.addListener(&echo);
    store.setVariable("In", "hi");
    EXPECT_EQ(store.getVariable("Echo").toString(), "hi!");
    bound.removeListener(&echo);
}

TEST(SysVarStore, RemovedVariableLeavesBoundValuesWithTheirLastValue)
{
    SysVarStoreVer2 store;
    store.setVariable("Gone", "last");
    store.setVariable("Kept", 1);
    juce::Value bound;
    // bound shares ownership of the value source, so the source outlives the store's entry.
    bound.referTo(store.getVariable("Gone"));

    store.removeVariable("Gone");
    // Removing an unknown name changes nothing.
    store.removeVariable("NeverThere");
    EXPECT_EQ(store.getVariableNames(), juce::StringArray("Kept"));
    EXPECT_EQ(bound.toString(), "last");

    // Creates a new variable with its own source. bound still refers to the old one and keeps
    // "last".
    store.setVariable("Gone", "new");
    EXPECT_EQ(bound.toString(), "last");
    EXPECT_EQ(store.getVariable("Gone").toString(), "new");
}

TEST(SysVarStore, DumpListsEachVariableFromTheFirstIndexWithUnitAndEntry)
{
    SysVarStoreVer2 store;
    // These two take entries 0 and 1, so a dump from entry 2 is empty until something else is
    // created.
    store.getVariable("Internal Variables");
    store.getVariable("Script Output");
    EXPECT_EQ(store.dumpVariables(2), "");

    store.setVariable("Speed", 42);
    store.setUnit("Speed", "km/h");
    store.setVariable("Zones", textArray({ "1", "2" }));
    store.getVariable("Tile:Void");
    EXPECT_EQ(store.dumpVariables(2), "SysVar: variable <Speed> unit : <km/h> value : <42> at entry 2\n"
                                      "SysVar: variable <Zones> unit : <> value : <[Array]> at entry 3\n"
                                      "SysVar: variable <Tile:Void> unit : <> value : <> at entry 4\n");
    // The argument is an index into creation order. 4 is the last entry here, 5 equals the number
    // of variables, and anything from there on gives an empty text.
    EXPECT_EQ(store.dumpVariables(4), "SysVar: variable <Tile:Void> unit : <> value : <> at entry 4\n");
    EXPECT_EQ(store.dumpVariables(5), "");
    EXPECT_EQ(store.dumpVariables(99), "");
}

// However many variables a store holds and however long their values, a dump stays small: long
// values show their start, and a last line names the variables left out.
TEST(SysVarStore, DumpIsBoundedInSize)
{
    SysVarStoreVer2 store;
    store.getVariable("Internal Variables");
    store.getVariable("Script Output");
    store.setVariable("Long", juce::String::repeatedString("L", 5000));
    for (int i = 0; i < 5000; ++i)
        store.setVariable("v" + juce::String(i), i);
    const auto dump = store.dumpVariables(2);
    EXPECT_LE(dump.getNumBytesAsUTF8(), (size_t) SysVarStoreVer2::maxDumpBytes);
    EXPECT_TRUE(dump.startsWith("SysVar: variable <Long> unit : <> value : <" + juce::String::repeatedString("L", SysVarStoreVer2::maxDumpValueChars)
                                + "...> at entry 2\n"));
    const auto lines = juce::StringArray::fromLines(dump.trimEnd());
    // The last line is the summary, so one less than the line count is the number of variables
    // shown.
    const int shown = lines.size() - 1;
    // Long and v0 to v4999 make 5001 variables from entry 2 on. With 100 shown, 4901 are left out,
    // starting at entry 102.
    EXPECT_EQ(lines[shown], "SysVar: " + juce::String(5001 - (shown - 0)) + " more variables from entry " + juce::String(shown + 2) + " not shown");
    EXPECT_EQ(lines[shown - 1], "SysVar: variable <v" + juce::String(shown - 2) + "> unit : <> value : <" + juce::String(shown - 2)
                                    + "> at entry " + juce::String(shown + 1));
}

TEST(SysVarStore, ScriptChangeSetValueMessagesWriteTheGlobalStoreAsText)
{
    // Makes sure the MessageManager exists, with this thread as its message thread, before any
    // store is made.
    pumpMessages(1);
    SysVarStoreVer2 global;
    SysVarStoreVer2::setGlobalStore(&global);
    SysVarStoreVer2 tileStore;

    auto message = [](const char* origin, const char* type, const char* action, const char* name, juce::var value) {
        auto* o = new juce::DynamicObject();
        o->setProperty("type", type);
        o->setProperty("origin", origin);
        o->setProperty("action", action);
        o->setProperty("name", name);
        o->setProperty("value", value);
        // The var takes over the reference-counted object, so nothing has to be deleted here.
        return juce::JSON::toString(juce::var(o));
    };
    sendGlobalMessage(message("Script", "ScriptChange", "setValue", "Speed", 42));
    // This message and the next three must be ignored: one for its origin, one for its action, one
    // for its type and one because it is not JSON. Had any been accepted, its name would show up
    // in the final list.
    sendGlobalMessage(message("ScriptStoreListener", "ScriptChange", "setValue", "Loop", 1));
    sendGlobalMessage(message("Script", "ScriptChange", "segmentSelect", "Seg", 1));
    sendGlobalMessage(message("Script", "OtherKind", "setValue", "Other", 1));
    sendGlobalMessage("not json at all");
    // The global store's messages go out in order: once this last one has been taken, so have
    // the ones before it.
    sendGlobalMessage(message("Script", "ScriptChange", "setValue", "Last", 0));
    // Any store's own listener writes into the global store.
    tileStore.sendActionMessage(message("Script", "ScriptChange", "setValue", "FromTile", 2.5));
    // Delivery is asynchronous, so both names are awaited; neither one's arrival says anything
    // about the other's.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return global.getVariableNames().contains("Last") && global.getVariableNames().contains("FromTile"); }));

    // The number 42 was sent, but the listener stores it as text.
    EXPECT_TRUE(global.getVariable("Speed").getValue().isString());
    EXPECT_EQ(global.getVariable("Speed").toString(), "42");
    EXPECT_EQ(global.getVariable("FromTile").toString(), "2.5");
    // The two stores' messages reach the global store by two ways, in either order.
    auto names = global.getVariableNames();
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({ "FromTile", "Last", "Speed" }));
    // Even the message sent through tileStore creates nothing in tileStore itself.
    EXPECT_EQ(tileStore.getNumVariables(), 0);
    SysVarStoreVer2::setGlobalStore(nullptr);
}

TEST(SysVarStore, GlobalFunctionsWithoutAGlobalStoreDoNothingHarmful)
{
    SysVarStoreVer2::setGlobalStore(nullptr);
    // Without a global store the caller still gets a usable Value, with empty text.
    EXPECT_EQ(getGlobalVariable("x").toString(), "");
    sendGlobalMessage("{}");
    {
        SysVarStoreVer2 global;
        SysVarStoreVer2::setGlobalStore(&global);
        getGlobalVariable("Internal Variables");
        EXPECT_EQ(global.getVariableNames(), juce::StringArray("Internal Variables"));
    }
    // A destroyed global store clears the pointer it was published under.
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore(), nullptr);
}

TEST(SysVarStore, MqttQueueHandsMessagesOutOldestFirst)
{
    SysVarStoreVer2 store;
    store.mqttPushMessage("", "one");
    store.mqttPushMessage("", "two");
    EXPECT_EQ(store.getNumMqttMessages(), 2);
    EXPECT_EQ(store.mqttGetMessage(), "one");
    EXPECT_EQ(store.mqttGetMessage(), "two");
    // An empty queue gives an empty text rather than an error, so getNumMqttMessages is what tells
    // it apart from an empty message.
    EXPECT_EQ(store.mqttGetMessage(), "");
}

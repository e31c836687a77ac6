/*
 * Drives a MessageRouter with fake services and checks, message by message, which service is
 * called and what goes out on the bus. A Rig wires the router to a real ActionBroadcaster; service
 * calls land in Recorder's log and broadcasts in CapturingListener. The log can be read as soon as
 * a direct call returns, but broadcasts, work handed over from other threads and delayed commands
 * need the message loop, so tests pump it before looking for those. Tests that need script
 * variables install a local SysVarStoreVer2 as the global store and take it out again before it is
 * destroyed.
 */
#include "MessageRouting.h"
#include "ActiveAlarms.h"
#include "FrameworkShutdown.h"
#include "OutgoingMessages.h"
#include "SysVarStoreVer2.h"
#include <gtest/gtest.h>
#include <thread>

using namespace routing;

namespace
{
// Lets queued messages and due timers run on the test's thread, which handles none while a test is
// simply executing. It keeps dispatching for the given time, so a test that waits for one result
// loops over short calls and stops early.
void pumpMessages(int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// The framework's timer thread must be stopped before the program's statics go.
const auto* const frameworkShutdown = ::testing::AddGlobalTestEnvironment(new testsupport::FrameworkShutdown());

// Text that is not valid JSON gives a void var, and reading a property of that gives void again,
// so a typing slip in a test message shows up as a missing log entry or value and not as a parse
// error.
juce::var parse(const juce::String& json)
{
    return juce::JSON::parse(json);
}

// Every service writes what it was asked into one log, so tests can check calls and their order.
struct Recorder : AlarmReceiverService, MenuActionService, MqttService, ActiveAlarmService, AudioService,
                  LayoutService, OwnerService
{
    // Calls in the order they were made; tests compare the whole vector, so an extra call fails
    // them just as a missing one does.
    std::vector<juce::String> log;
    // A void value leaves the name alone. Others are written as one-line JSON, so text keeps its
    // quotes: an action of payload is logged as alarm.addPayload "payload", while a number or a
    // bool stands bare.
    void note(const juce::String& call, const juce::var& m = {})
    {
        log.push_back(m.isVoid() ? call : call + " " + juce::JSON::toString(m, true));
    }

    // Like the other methods that take a whole message, this logs one telling property, which
    // keeps the expected strings short; a message without that property is logged by the bare call
    // name.
    void addPayload(const juce::var& m) override { note("alarm.addPayload", m["action"]); }
    void sendToGroup(const juce::var& m) override { note("alarm.sendToGroup", m["action"]); }
    void sendListToGroup(const juce::var& rows) override
    {
        // A var that carries no OutgoingMessages gives null, logged as size -1, so a list message
        // without its rows can be told from an empty list, which would log 0.
        listSent = OutgoingMessages::from(rows);
        note("alarm.sendListToGroup " + juce::String(listSent != nullptr ? listSent->size() : -1));
    }
    // Holds a reference to the list until the recorder is destroyed, which matters to a test that
    // counts the references left.
    OutgoingMessages::Ptr listSent;
    void processAction(const juce::var& m) override { note("menu.processAction", m["type"]); }
    void addCommand(const juce::var& m) override { note("mqtt.addCommand", m["action"]); }
    void selectAlarmCamera(const juce::String& id) override { note("alarms.select", id); }
    void removeAlarm(const juce::String& id) override { note("alarms.remove", id); }
    void highlightOnly(const juce::String& id) override { note("alarms.highlight", id); }
    void handleMessage(const juce::var& m) override { note("alarms.handle", m["almid"]); }
    // Logs the site id from the prepared entry, or "none" without one, and the length of the data
    // text instead of the text itself, so a test can see how much of a huge alarm was kept.
    void addActivation(PreparedAlarm& prepared) override
    {
        note("alarms.activation " + prepared.message["almid"].toString() + " site "
             + (prepared.entry != nullptr ? prepared.entry->siteId : "none") + " kept " + juce::String(prepared.message["data"].toString().length()));
    }
    void stopTalkBack() override { note("audio.stop"); }
    bool hasTalkBackSender() override { return withSender; }
    void startTalkBack(const TalkBackStart& s) override
    {
        note("audio.start " + s.host + ":" + juce::String(s.port));
    }
    void pushAudio(const void*, const void*, int length, int selected) override
    {
        // Thrown before the call is noted, so a failed push leaves no trace in the log.
        if (throwOnPush)
            throw std::runtime_error("device gone");
        note("audio.push " + juce::String(length) + " sel " + juce::String(selected));
    }
    // The fixed view state behind the palette-close case: these answers reappear there as the
    // values stored under freestyleMode, dualView and dualViewNum, and the main view key names the
    // two layouts.
    bool freestyleMode() override { return true; }
    bool dualView() override { return false; }
    int dualViewNum() override { return -1; }
    juce::String mainViewKey() override { return "freestyle"; }
    juce::var centreViewLayout() override { return parse(R"({"plugins":[1]})"); }
    // A void layout, so storing it is logged as "layout.set freestyle-dualView" with nothing after
    // the key.
    juce::var dualViewLayout() override { return {}; }
    bool hasLayoutDocument() override { return withLayoutDocument; }
    void setLayoutFile(const juce::String& key, const juce::var& v) override { note("layout.set " + key, v); }
    void setLayoutChanged() override { note("layout.changed"); }
    void saveLayoutDocument() override { note("layout.save"); }
    // Compares the pointer without following it, then stamps the time, so the delay can be
    // measured from the removal itself and not from when the test gets round to looking.
    void removeExtraWindow(juce::Component* w) override
    {
        note("owner.removeExtraWindow " + juce::String(w == window ? "palette" : "other"));
        windowRemovedAt = juce::Time::getMillisecondCounter();
    }
    juce::uint32 windowRemovedAt = 0;
    void saveSettingsDocument() override { note("owner.saveSettings"); }

    // Switches a test sets on its rig's recorder before it sends the message; they change what a
    // service answers, whereas Present decides whether the service exists at all.
    bool withSender = true, withLayoutDocument = true, throwOnPush = false;
    // An address with no component behind it. It serves as an identity to compare, so code reached
    // with it must not dereference it.
    juce::Component* window = reinterpret_cast<juce::Component*>(0x1000);
};

// Tests fill this by position and leave the rest at true: Present { false } takes away the alarm
// receiver alone, Present { true, true, false } the MQTT worker alone. Reordering the fields would
// silently change what those cases test.
struct Present
{
    bool alarmReceiver = true, menu = true, mqtt = true, activeAlarms = true, audio = true, layout = true;
};

// One Recorder stands in for every service, which is what puts calls to different services into a
// single ordered log. A service marked absent is reported as null; the owner is always there.
struct FakeServices : Services
{
    Recorder& r;
    Present present;
    FakeServices(Recorder& rec, Present p) : r(rec), present(p) {}
    AlarmReceiverService* alarmReceiver() override { return present.alarmReceiver ? &r : nullptr; }
    MenuActionService* menuActions() override { return present.menu ? &r : nullptr; }
    MqttService* mqtt() override { return present.mqtt ? &r : nullptr; }
    ActiveAlarmService* activeAlarms() override { return present.activeAlarms ? &r : nullptr; }
    AudioService* audio() override { return present.audio ? &r : nullptr; }
    LayoutService* layout() override { return present.layout ? &r : nullptr; }
    OwnerService* owner() override { return &r; }
};

struct CapturingListener : juce::ActionListener
{
    void actionListenerCallback(const juce::String& m) override { messages.add(m); }
    juce::StringArray messages;
};

// A router over a real broadcaster with a capturing listener on it.
struct Rig
{
    // The short pump clears out messages still queued from earlier work before this rig starts
    // listening. The router takes references to the bus and the services, so both have to be
    // declared before it.
    explicit Rig(Present p = {}) : services(recorder, p), router(bus, services)
    {
        pumpMessages(1);
        bus.addActionListener(&heard);
    }
    // The listener is declared after the bus and so is destroyed before it; without this the bus
    // would be left holding a pointer to a dead listener.
    ~Rig() { bus.removeActionListener(&heard); }
    // The broadcaster delivers through the message queue, so the loop has to run before anything
    // is heard. The list is never cleared: a second call returns the earlier messages too.
    juce::StringArray broadcasts()
    {
        pumpMessages();
        return heard.messages;
    }
    // Members are destroyed in reverse order, so the router goes first, while the services, the
    // bus and this log that it may still use are alive.
    Recorder recorder;
    FakeServices services;
    juce::ActionBroadcaster bus;
    CapturingListener heard;
    MessageRouter router;
};

// Which of the router's four ways in a case uses. The same kind of message can be treated
// differently by each: a MainAction reaches the menu through processMessage but is ignored as a
// window action.
enum class Entry
{
    processMessage,
    actionListener,
    windowAction,
    httpCommand
};

// One row of the routing table. The calls are compared exactly and in order, so an empty list
// demands that no service was called; with rebroadcast false as well, the row says that the
// message is dropped.
struct RouteCase
{
    const char* what;
    Entry entry;
    const char* message;
    std::vector<juce::String> calls;
    bool rebroadcast;   // the message, and nothing else, goes out on the bus
    Present present = {};
};
}

TEST(MessageRouting, EachMessageKindIsActedOnOrRebroadcast)
{
    const RouteCase cases[] = {
        // processMessage
        { "alarm payload", Entry::processMessage, R"({"type":"AlarmMessage","action":"payload"})",
          { "alarm.addPayload \"payload\"" }, false },
        { "alarm to group", Entry::processMessage, R"({"type":"AlarmMessage","action":"raise"})",
          { "alarm.sendToGroup \"raise\"" }, false },
        { "alarm list for the group, without its rows", Entry::processMessage, R"({"type":"AlarmMessage","action":"grouplist"})",
          { "alarm.sendListToGroup -1" }, false },
        { "alarm list for the group without receiver is dropped", Entry::processMessage,
          R"({"type":"AlarmMessage","action":"grouplist"})", {}, false, Present { false } },
        { "broadcast payload", Entry::processMessage, R"({"type":"BroadcastMessage","action":"payload"})",
          { "alarm.addPayload \"payload\"" }, false },
        { "broadcast without receiver is dropped", Entry::processMessage,
          R"({"type":"BroadcastMessage","action":"payload"})", {}, false, Present { false } },
        { "alarm without receiver goes to the bus", Entry::processMessage, R"({"type":"AlarmMessage","action":"x"})",
          {}, true, Present { false } },
        { "main action", Entry::processMessage, R"({"type":"MainAction","action":"open"})",
          { "menu.processAction \"MainAction\"" }, false },
        { "menu action", Entry::processMessage, R"({"type":"MenuAction"})", { "menu.processAction \"MenuAction\"" },
          false },
        { "menu action without menu actions is dropped", Entry::processMessage, R"({"type":"MenuAction"})", {}, false,
          Present { true, false } },
        { "other kinds go to the bus", Entry::processMessage,
          R"({"type":"SiteDatabase","origin":"SapSdp","action":"server_add"})", {}, true },
        { "control mode change of another origin goes to the bus", Entry::processMessage,
          R"({"type":"ControlModeChange","origin":"PtzComponent","action":"change","param":{"type":"challenge","action":"start","host":"h"}})",
          {}, true },
        { "talk-back start", Entry::processMessage,
          R"({"type":"ControlModeChange","origin":"AudioComponent","action":"change","param":{"type":"challenge","action":"start","host":"10.0.0.5"}})",
          { "audio.stop", "audio.start 10.0.0.5:2074" }, false },
        { "talk-back stop", Entry::processMessage,
          R"({"type":"ControlModeChange","origin":"AudioComponent","action":"change","param":{"type":"challenge","action":"stop"}})",
          { "audio.stop" }, false },
        { "talk-back other action", Entry::processMessage,
          R"({"type":"ControlModeChange","origin":"AudioComponent","action":"change","param":{"type":"challenge","action":"pause"}})",
          {}, false },
        { "audio component, other param type, goes to the bus", Entry::processMessage,
          R"({"type":"ControlModeChange","origin":"AudioComponent","action":"change","param":{"type":"volume"}})", {},
          true },
        { "audio component, other kind, dropped", Entry::processMessage,
          R"({"type":"AudioLevel","origin":"AudioComponent","action":"change"})", {}, false },
        // actionListenerCallback
        { "script setValue is left to the store", Entry::actionListener,
          R"({"type":"ScriptChange","origin":"Script","action":"setValue","name":"a","value":1})", {}, false },
        { "other script change goes to the bus", Entry::actionListener,
          R"({"type":"ScriptChange","origin":"Script","action":"segmentSelect","seg":2})", {}, true },
        { "mqtt publish", Entry::actionListener, R"({"type":"mqttMessage","action":"publish"})",
          { "mqtt.addCommand \"publish\"" }, false },
        { "mqtt connection", Entry::actionListener, R"({"type":"mqttMessage","action":"connection"})",
          { "mqtt.addCommand \"connection\"" }, false },
        { "mqtt unknown action is dropped", Entry::actionListener, R"({"type":"mqttMessage","action":"flush"})", {},
          false },
        { "mqtt without worker goes to the bus", Entry::actionListener, R"({"type":"mqttMessage","action":"publish"})",
          {}, true, Present { true, true, false } },
        { "audio message", Entry::actionListener, R"({"type":"AudioMessage"})",
          { "menu.processAction \"AudioMessage\"" }, false },
        { "layout control", Entry::actionListener, R"({"type":"LayoutControl"})",
          { "menu.processAction \"LayoutControl\"" }, false },
        { "alarm select with highlight", Entry::actionListener,
          R"({"type":"AlarmDatabase","action":"select_camera","alm_id":"A7","highlight":true})",
          { "alarms.select \"A7\"", "alarms.highlight \"A7\"" }, true },
        { "alarm select without highlight", Entry::actionListener,
          R"({"type":"AlarmDatabase","action":"select_camera","alm_id":"A7"})", { "alarms.select \"A7\"" }, true },
        { "alarm select with a text highlight", Entry::actionListener,
          R"({"type":"AlarmDatabase","action":"select_camera","alm_id":"A7","highlight":"true"})",
          { "alarms.select \"A7\"" }, true },
        { "alarm remove", Entry::actionListener, R"({"type":"AlarmDatabase","action":"remove","alm_id":"A8"})",
          { "alarms.remove \"A8\"" }, true },
        { "alarm database other action", Entry::actionListener, R"({"type":"AlarmDatabase","action":"list"})", {},
          true },
        { "unknown kind", Entry::actionListener, R"({"type":"PluginModeChange","mode":3})", {}, true },
        { "text that is not JSON", Entry::actionListener, "not { json", {}, true },
        // handleWindowAction
        { "palette close stores the view state", Entry::windowAction,
          R"({"type":"WindowAction","origin":"ToolbarContainer","action":"close"})",
          { "layout.set freestyleMode true", "layout.set dualView false", "layout.set dualViewNum -1",
            "layout.set freestyle {\"plugins\": [1]}", "layout.set freestyle-dualView", "layout.changed",
            "layout.save" },
          false },
        { "other window's close stores nothing", Entry::windowAction,
          R"({"type":"WindowAction","origin":"Other","action":"close"})", {}, false },
        { "window action other than close", Entry::windowAction,
          R"({"type":"WindowAction","origin":"ToolbarContainer","action":"move"})", {}, false },
        { "other kinds from a palette are ignored", Entry::windowAction, R"({"type":"MainAction"})", {}, false },
        // onHttpCommand
        { "control server command goes to the bus", Entry::httpCommand, R"({"type":"SelectCamera","cam":3})", {},
          true },
        { "control server layout file is not broadcast", Entry::httpCommand, R"({"LayoutFile":true,"type":"x"})", {},
          false },
    };

    for (const auto& c : cases)
    {
        // A new rig for each row, so neither the log nor the broadcasts of one case can leak into
        // the next.
        Rig rig(c.present);
        const auto message = parse(c.message);
        // The action listener receives the raw text, as it would from a broadcaster, which lets a
        // row pass text that is not JSON; the other three entries take the parsed message.
        switch (c.entry)
        {
        case Entry::processMessage: rig.router.processMessage(message); break;
        case Entry::actionListener: rig.router.actionListenerCallback(c.message); break;
        case Entry::windowAction: rig.router.handleWindowAction(rig.recorder.window, message); break;
        case Entry::httpCommand: rig.router.onHttpCommand(message, 0); break;
        }
        // Compared before broadcasts() runs the loop, so it covers what was called during the
        // entry call itself. A window's removal, which a close puts off until later, therefore
        // does not appear in the close rows.
        EXPECT_EQ(rig.recorder.log, c.calls) << c.what;
        const auto out = rig.broadcasts();
        if (!c.rebroadcast)
        {
            EXPECT_EQ(out.size(), 0) << c.what << ": " << out.joinIntoString("|");
            continue;
        }
        // The assertion protects the indexing below; when it fails it leaves the whole test, so
        // the rows after it are not run.
        ASSERT_EQ(out.size(), 1) << c.what;
        if (c.entry == Entry::actionListener)
            EXPECT_EQ(out[0], c.message) << c.what << ": the text goes on unchanged";
        else
        {
            // Messages that came in as a var are written out anew by the router, over several
            // lines, and the line-break check pins that form down.
            EXPECT_EQ(out[0], juce::JSON::toString(message, false)) << c.what;
            EXPECT_TRUE(out[0].contains("\n")) << "multi-line form";
        }
    }
}

// The active alarms' list for the group crosses as the one object the list made: neither cloned
// (which would lose it) nor written out on the bus.
TEST(MessageRouting, AnAlarmListForTheGroupIsHandedOnAsItsOneObject)
{
    // A list that can be recognised by its size of 3 and has no usable messages, since the
    // recorder asks for nothing but the size.
    struct Rows : OutgoingMessages
    {
        int size() const override { return 3; }
        juce::var message(int) const override { return {}; }
    };
    const OutgoingMessages::Ptr rows = new Rows();
    // Builds a new message for each call, so the reference to the rows held inside it goes when
    // the temporary message does and does not upset the count at the end.
    const auto listMessage = [&] {
        auto* o = new juce::DynamicObject();
        o->setProperty("type", "AlarmMessage");
        o->setProperty("origin", "ActiveAlarms");
        o->setProperty("action", ActiveAlarms::groupListAction);
        o->setProperty("rows", OutgoingMessages::toVar(rows));
        return juce::var(o);
    };
    {
        // The inner scope destroys this rig, and with it the recorder's own reference to the list,
        // before the references are counted.
        Rig rig;
        rig.router.processMessage(listMessage());
        EXPECT_EQ(rig.recorder.log, std::vector<juce::String> { "alarm.sendListToGroup 3" });
        // Compares addresses, because a copy with the same size would pass the log check above.
        EXPECT_EQ(rig.recorder.listSent.get(), rows.get());
        EXPECT_EQ(rig.broadcasts().size(), 0);
    }
    Rig withoutReceiver(Present { false });
    withoutReceiver.router.processMessage(listMessage());
    EXPECT_TRUE(withoutReceiver.recorder.log.empty());
    EXPECT_EQ(withoutReceiver.broadcasts().size(), 0);
    EXPECT_EQ(rows->getReferenceCount(), 1) << "nothing keeps the list once it is handed on";
}

// A start that cannot be carried out is said on the bus, so the button that asked goes off and
// the operator learns why, instead of a lit button over silence.
TEST(MessageRouting, TalkBackThatCannotStartIsRefusedOnTheBus)
{
    // The expected calls show how far each start gets: without a host or an audio object nothing
    // is called, while a missing sender is found after the running talk-back has been stopped, so
    // audio.stop is logged before the refusal.
    const struct
    {
        const char* what;
        const char* host;
        Present present;
        bool withSender;
        std::vector<juce::String> calls;
        const char* reason;
    } cases[] = {
        { "no device reported", "", {}, true, {}, "no device has reported its address yet" },
        { "no audio object", "10.0.0.5", Present { true, true, true, true, false }, true, {}, "no audio device" },
        { "no sender", "10.0.0.5", {}, false, { "audio.stop" }, "no microphone" },
    };
    for (const auto& c : cases)
    {
        Rig rig(c.present);
        rig.recorder.withSender = c.withSender;
        // The host is spliced into the JSON text, so the empty host of the first row arrives as a
        // present but empty property, not as a missing one.
        rig.router.processMessage(parse(R"({"type":"ControlModeChange","origin":"AudioComponent","action":"change",)"
                                        R"("param":{"type":"challenge","action":"start","host":")" + juce::String(c.host) + R"("}})"));
        EXPECT_EQ(rig.recorder.log, c.calls) << c.what;
        const auto out = rig.broadcasts();
        ASSERT_EQ(out.size(), 1) << c.what;
        // The refusal carries the host that was asked for, even an empty one, and its reason is
        // matched by a fragment so that the wording around it may change.
        const auto refusal = parse(out[0]);
        EXPECT_EQ(refusal["type"], juce::var("TalkBack")) << c.what;
        EXPECT_EQ(refusal["origin"], juce::var("MainContentComponent")) << c.what;
        EXPECT_EQ(refusal["action"], juce::var("refused")) << c.what;
        EXPECT_EQ(refusal["host"], juce::var(c.host)) << c.what;
        EXPECT_TRUE(refusal["reason"].toString().contains(c.reason)) << c.what << ": " << refusal["reason"].toString();
    }
}

// These messages are built by the router from plain arguments, so their exact property names,
// order and types are checked. The key code goes out in decimal: 0x1234 is 4096 + 512 + 48 + 4 =
// 4660.
TEST(MessageRouting, MessagesTheRouterMakesItself)
{
    Rig rig;
    rig.router.onTelemetryKey(0x1234);
    rig.router.setLayoutLock(true);
    rig.router.setLayoutLock(false);
    const auto out = rig.broadcasts();
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(juce::JSON::toString(parse(out[0]), true),
              R"({"type": "usbTelemKbd", "origin": "MainContentComponent", "uvk_code": 4660})");
    EXPECT_EQ(juce::JSON::toString(parse(out[1]), true),
              R"({"type": "LayoutChanged", "origin": "MainContentComponent", "action": "lock", "mode": true})");
    EXPECT_FALSE((bool) parse(out[2])["mode"]);
    // A missing property also converts to false, so the type check is what proves that unlocking
    // really sends a mode.
    EXPECT_TRUE(parse(out[2])["mode"].isBool());
}

TEST(MessageRouting, ThreadCallbacksAreHandedToTheMessageThreadInOrder)
{
    Rig rig;
    // A local store, which has to be taken out of the global slot before the test returns, or the
    // slot would point at a destroyed object.
    SysVarStoreVer2 global;
    SysVarStoreVer2::setGlobalStore(&global);

    // Each kind is mixed with one message the router must filter out: the Status between two
    // MqttMessages and the Other between two AlarmMessages. That leaves payloads 1 and 2 and
    // alarms X1 and X3, in that order.
    std::thread mqttThread([&] {
        rig.router.onMqttMessage(parse(R"({"type":"MqttMessage","topic":"t","payload":"1"})"));
        rig.router.onMqttMessage(parse(R"({"type":"Status","topic":"t"})"));
        rig.router.onMqttMessage(parse(R"({"type":"MqttMessage","topic":"t","payload":"2"})"));
        rig.router.onAlarmMessage(parse(R"({"type":"AlarmMessage","almid":"X1"})"));
        rig.router.onAlarmMessage(parse(R"({"type":"Other","almid":"X2"})"));
        rig.router.onAlarmMessage(parse(R"({"type":"AlarmMessage","almid":"X3"})"));
    });
    // Joining without pumping the loop means both calls have returned while nothing could yet run
    // on the message thread, so the checks that follow see the state before the handover.
    mqttThread.join();
    // Nothing was touched on the callers' thread.
    EXPECT_EQ(global.getNumMqttMessages(), 0);
    EXPECT_TRUE(rig.recorder.log.empty());

    pumpMessages();
    ASSERT_EQ(global.getNumMqttMessages(), 2);
    // Reading takes the oldest message first, so two reads show that the order of arrival was
    // kept.
    const auto first = global.mqttGetMessage();
    EXPECT_TRUE(first.contains("\n")) << "multi-line form";
    EXPECT_EQ(parse(first)["payload"].toString(), "1");
    EXPECT_EQ(parse(global.mqttGetMessage())["payload"].toString(), "2");
    EXPECT_EQ(rig.recorder.log, (std::vector<juce::String> { "alarms.handle \"X1\"", "alarms.handle \"X3\"" }));
    EXPECT_EQ(rig.broadcasts().size(), 0);
    SysVarStoreVer2::setGlobalStore(nullptr);

    // Handed-over work that arrives after the store or the router is gone does nothing.
    rig.router.onMqttMessage(parse(R"({"type":"MqttMessage"})"));
    // The global store has been cleared by now, so the queued work finds none when it runs.
    pumpMessages();
    {
        // Destroyed with its alarm still queued. The pump after this scope runs that work without
        // a router; the test passes by getting through it unharmed.
        Rig shortLived;
        shortLived.router.onAlarmMessage(parse(R"({"type":"AlarmMessage","almid":"late"})"));
    }
    pumpMessages();
}

// The data is one short line, a carriage return and 8 MiB of report. The recorder must see just
// "site-id: 5", which is 10 characters, and an entry already parsed with site 5.
TEST(MessageRouting, AnActivationIsCutAndParsedOnTheReceiversThread)
{
    Rig rig;
    // A peer's alarm of megabytes on one line after the site's.
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "AlarmMessage");
    o->setProperty("action", "activation");
    o->setProperty("almid", "BIG");
    o->setProperty("data", "site-id: 5\rreport: " + juce::String::repeatedString("r", 8 * 1024 * 1024));
    const juce::var alarm(o);
    // The lambda refers to the local alarm and rig, so the thread must be joined before either
    // goes out of scope.
    std::thread receiver([&] { rig.router.onAlarmMessage(alarm); });
    receiver.join();
    // Even a prepared activation reaches the alarm service through the message loop and not from
    // the receiver's thread.
    EXPECT_TRUE(rig.recorder.log.empty());
    pumpMessages();
    EXPECT_EQ(rig.recorder.log, (std::vector<juce::String> { "alarms.activation BIG site 5 kept 10" }));
}

// A1 is activated twice but takes one place, so with A2 the stack holds two. Removing A1 leaves A2
// as the entry at index 1. The repeated activation is still broadcast, which makes four messages
// for the four calls.
TEST(MessageRouting, AlarmScriptMessagesFillTheScriptsAlarmStack)
{
    Rig rig;
    SysVarStoreVer2 global;
    SysVarStoreVer2::setGlobalStore(&global);
    rig.router.processMessage(parse(R"({"type":"AlarmScriptMessage","action":"activation","almid":"A1","payload":"{}"})"));
    rig.router.processMessage(parse(R"({"type":"AlarmScriptMessage","action":"activation","almid":"A1","payload":"{}"})"));
    rig.router.processMessage(parse(R"({"type":"AlarmScriptMessage","action":"activation","almid":"A2","payload":"{}"})"));
    EXPECT_EQ(global.getNumAlarmStackEntries(), 2);
    rig.router.processMessage(parse(R"({"type":"AlarmScriptMessage","action":"remove","almid":"A1"})"));
    EXPECT_EQ(global.getNumAlarmStackEntries(), 1);
    EXPECT_EQ(global.getAlarmStackEntry(1, {}), "A2");
    EXPECT_EQ(rig.broadcasts().size(), 4) << "and the messages still reach every listener";
    SysVarStoreVer2::setGlobalStore(nullptr);
    pumpMessages();
}

// Five commands are queued, one with a delay of 2000 ms and four without a usable one: "soon" is
// not a number and the others give none. Those four run first, and the one with an unknown action
// uses up its turn without calling anything.
TEST(MessageRouting, DelayedCommandsRunOnceAfterTheirDelay)
{
    Rig rig;
    const auto start = juce::Time::getMillisecondCounter();
    // Long enough that the commands of 1 ms have run well before it on a busy machine too.
    rig.router.processMessage(parse(
        R"({"type":"AsyncCommand","action":"onload","delay":2000,"cmd":{"type":"MainAction","action":"late"}})"));
    rig.router.processMessage(parse(R"({"type":"LayoutChanged","action":"load","delay":"soon"})"));
    rig.router.processMessage(parse(R"({"type":"AsyncCommand","action":"autosave"})"));
    rig.router.processMessage(parse(
        R"({"type":"AsyncCommand","action":"PreserveConnectionDetails","cmd":{"type":"SiteDatabase","action":"keep"}})"));
    rig.router.processMessage(parse(R"({"type":"AsyncCommand","action":"nothing"})"));
    EXPECT_EQ(rig.router.getNumPendingCommands(), 5);
    // Even a command without a delay is not run inside processMessage; it waits for the loop.
    EXPECT_TRUE(rig.recorder.log.empty());

    // Commands without a usable delay run after 1 ms.
    for (int i = 0; i < 500 && rig.router.getNumPendingCommands() > 1; ++i)
        pumpMessages(10);
    // LayoutChanged goes to the menu actions as it is and autosave to the owner, in the order they
    // were sent. PreserveConnectionDetails makes no service call; it shows up on the bus instead.
    EXPECT_EQ(rig.recorder.log, (std::vector<juce::String> { "menu.processAction \"LayoutChanged\"",
                                                             "owner.saveSettings" }));
    EXPECT_EQ(rig.router.getNumPendingCommands(), 1);
    const auto out = rig.broadcasts();
    ASSERT_EQ(out.size(), 1);
    // What goes out is the command nested under cmd, whose action is "keep", not the AsyncCommand
    // wrapped around it.
    EXPECT_EQ(parse(out[0])["action"].toString(), "keep");

    // The 20 s limit keeps a command that never fires from hanging the test; the checks below
    // would then fail.
    while (rig.router.getNumPendingCommands() > 0 && juce::Time::getMillisecondCounter() - start < 20000)
        pumpMessages(10);
    // The framework's timer may fire early by the time since its thread last woke; never at once.
    EXPECT_GE(juce::Time::getMillisecondCounter() - start, 1000u);
    // The nested MainAction is routed like one sent directly, so the late command ends at the menu
    // actions.
    EXPECT_EQ(rig.recorder.log.back(), "menu.processAction \"MainAction\"");
    const auto count = rig.recorder.log.size();
    // Pumps on after the last command has run, since a timer that was not stopped would need the
    // loop to fire a second time.
    pumpMessages(300);
    EXPECT_EQ(rig.recorder.log.size(), count) << "ran once";
}

// The worker is joined before the loop runs, so the command has to survive the end of the thread
// that sent it. The wait gives up after about 500 ms and ends as soon as something is logged.
TEST(MessageRouting, DelayedCommandFromAWorkerThreadRunsOnTheMessageThread)
{
    Rig rig;
    std::thread database([&] { rig.router.processMessage(parse(R"({"type":"LayoutChanged","action":"load"})")); });
    database.join();
    for (int i = 0; i < 50 && rig.recorder.log.empty(); ++i)
        pumpMessages(10);
    EXPECT_EQ(rig.recorder.log, (std::vector<juce::String> { "menu.processAction \"LayoutChanged\"" }));
}

TEST(MessageRouting, ClosedPaletteWindowIsRemovedAfterADelay)
{
    Rig rig;
    const auto closed = juce::Time::getMillisecondCounter();
    // The origin is not the toolbar's, so no layout calls are logged and the removal is the one
    // entry to wait for.
    rig.router.handleWindowAction(rig.recorder.window,
                                  parse(R"({"type":"WindowAction","origin":"Other","action":"close"})"));
    EXPECT_TRUE(rig.recorder.log.empty());
    for (int i = 0; i < 1000 && rig.recorder.log.empty(); ++i)
        pumpMessages(10);
    EXPECT_EQ(rig.recorder.log, (std::vector<juce::String> { "owner.removeExtraWindow palette" }));
    // Told by the time of the removal itself: a look at a fixed moment before the delay ends
    // could come after it on a busy machine. The framework's timer may fire early by the time
    // since its thread last woke.
    EXPECT_GE(rig.recorder.windowRemovedAt - closed, (juce::uint32) windowDeleteDelayMs / 2);

    // A router destroyed first takes its pending timers with it.
    {
        // The router dies while its removal is still pending; the pump afterwards gives a timer
        // left behind the chance to fire into it.
        Rig shortLived;
        shortLived.router.handleWindowAction(shortLived.recorder.window,
                                             parse(R"({"type":"WindowAction","origin":"Other","action":"close"})"));
    }
    pumpMessages(150);
}

// With 4 selected, channels 1 and 2 both play and 3 does not; with 0 selected nothing does. Raw 33
// and 35 are taken like 1 and 3, which are 32 less. Negative numbers are refused: -31 plus 32 is
// 1, yet it must not play for selected channel 1.
TEST(MessageRouting, AudioBlocksPlayForTheSelectedChannel)
{
    struct Case
    {
        int raw, selected;
        bool plays;
    };
    const Case cases[] = {
        { 1, 4, true },  { 2, 4, true },  { 3, 4, false }, { 33, 4, true },  { 1, 0, false }, { 37, 0, false },
        { 3, 3, true },  { 35, 3, true }, { 2, 3, false }, { 37, 3, true },  { 37, 5, true }, { 5, 37, false },
        { -1, 4, false }, { -31, 1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldPlayAudioBlock(c.raw, c.selected), c.plays) << c.raw << " sel " << c.selected;

    Rig rig;
    // The null buffers are harmless here because the recorder looks at the length and the
    // selection alone. The block is pushed during the call, with no pumping, and the second one is
    // filtered out because channel 3 does not play for 4.
    rig.router.onAudioStreamUnpack(1, nullptr, nullptr, 64, 4);
    rig.router.onAudioStreamUnpack(3, nullptr, nullptr, 64, 4);
    EXPECT_EQ(rig.recorder.log, (std::vector<juce::String> { "audio.push 64 sel 4" }));

    // An audio object that throws loses the block and nothing else.
    rig.recorder.throwOnPush = true;
    // Nothing may escape to the caller when the audio object throws.
    EXPECT_NO_THROW(rig.router.onAudioStreamUnpack(1, nullptr, nullptr, 64, 4));

    Rig noAudio(Present { true, true, true, true, false });
    noAudio.router.onAudioStreamUnpack(1, nullptr, nullptr, 64, 4);
    EXPECT_TRUE(noAudio.recorder.log.empty());
}

// The dump is made while something shows "Internal Variables", and only when it may differ.
TEST(MessageRouting, TimerKeepsInternalVariablesCurrentWhileTheyAreShown)
{
    Rig rig;
    rig.router.updateInternalVariables();   // no global store: nothing to do

    SysVarStoreVer2 global;
    SysVarStoreVer2::setGlobalStore(&global);
    // Both names are asked for before Speed is set, which is why the dump expected below places
    // Speed at entry 2. Neither of the two gets a line of its own in that dump.
    getGlobalVariable("Internal Variables");
    getGlobalVariable("Script Output");
    global.setVariable("Speed", 5);
    rig.router.updateInternalVariables();
    EXPECT_EQ(global.getVariable("Internal Variables").toString(), "") << "nobody shows it";

    int heard = 0;
    // Counts notifications. The loop is not run between an update and its check, so a change has
    // to reach the listener during updateInternalVariables itself.
    struct Counter : juce::Value::Listener
    {
        int& n;
        explicit Counter(int& c) : n(c) {}
        void valueChanged(juce::Value&) override { ++n; }
    } counter(heard);
    juce::Value bound;
    // Refers to the same value source as the store's variable. That makes it count as shown, and
    // from then on the dump is filled in; before this the update left it empty.
    bound.referTo(global.getVariable("Internal Variables"));
    bound.addListener(&counter);
    rig.router.updateInternalVariables();
    EXPECT_EQ(bound.toString(), "SysVar: variable <Speed> unit : <> value : <5> at entry 2\n");
    EXPECT_EQ(heard, 1);

    // Unchanged dumps notify nobody; a change of a value or a unit shows at the next tick.
    rig.router.updateInternalVariables();
    rig.router.updateInternalVariables();
    // Still 1 after two more updates: a dump equal to the last one must not be announced again.
    EXPECT_EQ(heard, 1);
    global.setVariable("Speed", 6);
    rig.router.updateInternalVariables();
    EXPECT_EQ(heard, 2);
    global.setUnit("Speed", "km/h");
    rig.router.updateInternalVariables();
    EXPECT_EQ(bound.toString(), "SysVar: variable <Speed> unit : <km/h> value : <6> at entry 2\n");
    // Takes the listener off and then clears the global slot, while the counter and the store,
    // both locals, still exist.
    bound.removeListener(&counter);
    SysVarStoreVer2::setGlobalStore(nullptr);
}

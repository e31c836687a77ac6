// The active-alarm list: payload parsing, what its listeners are told, limits and list answers;
// the inbox that takes alarms to it and the writer of the lists it sends.
#include "ActiveAlarms.h"
#include "AlarmInbox.h"
#include "AlarmListWriter.h"
#include "FrameworkShutdown.h"
#include "JuceTestSupport.h"
#include "OutgoingMessages.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace
{
using testsupport::pumpUntil;

// The framework's timer thread must be stopped before the program's statics go.
const auto* const frameworkShutdown = ::testing::AddGlobalTestEnvironment(new testsupport::FrameworkShutdown());

struct Heard : ActiveAlarms::Listener
{
    void activeAlarmsMessage(const juce::var& m) override { messages.push_back(m); }
    juce::StringArray kinds() const
    {
        juce::StringArray out;
        for (const auto& m : messages)
            out.add(m["type"].toString() + "/" + m["action"].toString());
        return out;
    }
    std::vector<juce::var> messages;
};

juce::var alarm(const juce::String& action, const juce::String& almid, const juce::String& data = {})
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "AlarmMessage");
    m->setProperty("action", action);
    m->setProperty("almid", almid);
    if (data.isNotEmpty())
        m->setProperty("data", data);
    return juce::var(m);
}

struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& line) override { lines.add(line); }
    juce::StringArray matching(const juce::String& part) const
    {
        juce::StringArray out;
        for (const auto& l : lines)
            if (l.contains(part))
                out.add(l);
        return out;
    }
    juce::StringArray lines;
};

struct ActiveAlarmList : ::testing::Test
{
    ActiveAlarms list;
    Heard heard;
    void SetUp() override { list.addListener(&heard); }
    void TearDown() override { list.removeListener(&heard); }
};
}

TEST_F(ActiveAlarmList, PayloadLinesFillTheFieldsTimesAndTexts)
{
    list.handleMessage(alarm("activation", "A1",
                             "alarm-time: 10:20:30 on 5-6-2024\r Site-ID  :  12 \rresponse-area: Gate\r"
                             "rec-index: 10:20:00 on 5-6-2024\rnote \"a:b\rc\": x\rno colon here\rsystem-camera: 0\r"
                             "activating-channel: 4"));
    ASSERT_EQ(list.size(), 1);
    const auto* e = list.getAlarm(0);
    EXPECT_EQ(e->alarmTime, "10:20:30 on 5-6-2024") << "a value with colons comes back whole";
    EXPECT_EQ(e->siteId, "12");
    EXPECT_EQ(e->title, "Gate");
    EXPECT_EQ(e->text, "Gate 10:20:30 on 5-6-2024");
    EXPECT_EQ(e->recordTime, 1717582800);
    EXPECT_EQ(e->timeOffset, 30);
    EXPECT_EQ(list.getAlarmText("A1"), "Gate 10:20:30 on 5-6-2024");
    EXPECT_EQ(heard.kinds(), juce::StringArray({ "SiteDatabaseChanged/parentHierarchyChanged", "AlarmScriptMessage/activation" }));

    heard.messages.clear();
    list.handleMessage(alarm("activation", "A1", "response-area: Again"));
    EXPECT_TRUE(heard.messages.empty()) << "an almid already listed changes nothing and tells nothing";

    list.handleMessage(alarm("activation", "R1", "restart code: 3\rsystem-halt: x\rrestart reason: power"));
    EXPECT_EQ(list.findAlarm("R1")->title, "System Restart(3)");
    EXPECT_EQ(list.findAlarm("R1")->text, "System Restart(3) x\r\npower");
    list.handleMessage(alarm("activation", "X1", "system-exception: 7\rsystem-halt: y"));
    EXPECT_EQ(list.findAlarm("X1")->text, "System Exception y");

    heard.messages.clear();
    list.handleMessage(alarm("activation", "E1"));
    EXPECT_EQ(list.size(), 3) << "no data: no entry";
    EXPECT_EQ(heard.messages.size(), 2u) << "but both notices go out";
    for (const auto& ignored : { juce::var(), juce::var("text"), juce::JSON::parse(R"({"type": "Other", "action": "activation"})") })
        list.handleMessage(ignored);
    EXPECT_EQ(list.size(), 3);
}

TEST(AlarmTimes, TimesOfAnyYearConvertAtOnce)
{
    struct Case { const char* text; int seconds; };
    for (const auto& c : { Case { "10:20:30 on 5-6-2024", 1717582830 }, Case { "0:0:0 on 1-1-1970", 0 },
                           Case { "23:59:59 on 31-12-1969", -1 }, Case { "0:0:0 on 29-2-2000", 951782400 },
                           Case { "0:0:0 on 1-1-2000000000", std::numeric_limits<int32_t>::max() },
                           Case { "0:0:0 on 1-1--2000000000", std::numeric_limits<int32_t>::min() },
                           // An unmatched pattern leaves zeros: year 0 lies before the 32-bit range.
                           Case { "garbage", std::numeric_limits<int32_t>::min() } })
        EXPECT_EQ(ActiveAlarms::secondsOfAlarmTime(c.text), c.seconds) << c.text;
}

TEST_F(ActiveAlarmList, RemovalListsAndTheSiteLimit)
{
    list.alarmLimit = 3;
    for (int i = 0; i < 4; ++i)
        list.handleMessage(alarm("activation", "S" + juce::String(i), "site-id: 1\rrec-julian: " + juce::String(1000 + (i == 2 ? -500 : i))));
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.findAlarm("S2"), nullptr) << "the oldest recording of the site went through the ordinary removal";
    EXPECT_TRUE(heard.kinds().contains("AlarmScriptMessage/remove"));

    heard.messages.clear();
    list.removeAlarm("nobody");
    EXPECT_EQ(heard.kinds(), juce::StringArray({ "SiteDatabaseChanged/parentHierarchyChanged", "AlarmScriptMessage/remove" }));

    // A list request hands the alarms on as one run of list rows, for the group to send one by
    // one; while the group still holds it, another request is dropped before anything is taken.
    heard.messages.clear();
    list.handleMessage(alarm("list", {}));
    ASSERT_EQ(heard.kinds(), juce::StringArray({ "AlarmMessage/grouplist" }));
    auto rows = OutgoingMessages::from(heard.messages[0]["rows"]);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 3);
    std::vector<juce::var> listRows;
    for (int i = 0; i < rows->size(); ++i)
        listRows.push_back(rows->message(i));
    EXPECT_EQ(listRows[0]["sub_type"].toString(), "dm");
    EXPECT_EQ(listRows[2]["almid"].toString(), list.getAlarm(2)->almid);
    heard.messages.clear();
    list.handleMessage(alarm("list", {}));
    EXPECT_TRUE(heard.messages.empty()) << "the list before is still held";
    rows = nullptr;
    list.handleMessage(alarm("list", {}));
    EXPECT_EQ(heard.kinds(), juce::StringArray({ "AlarmMessage/grouplist" })) << "the list before was let go";

    heard.messages.clear();
    auto request = alarm("almlist", {});
    request.getDynamicObject()->setProperty("host", "10.0.0.9");
    request.getDynamicObject()->setProperty("port", 23);
    list.handleMessage(request);
    // The list is written on a thread of its own and handed on from the message loop.
    ASSERT_EQ(heard.kinds(), juce::StringArray({ "SiteDatabaseChanged/parentHierarchyChanged" }));
    ASSERT_TRUE(pumpUntil([&] { return heard.messages.size() == 2u; }));
    EXPECT_EQ(heard.kinds()[1], "AlarmMessage/payload");
    EXPECT_EQ(heard.messages[1]["host"].toString(), "10.0.0.9");
    EXPECT_EQ((int) heard.messages[1]["port"], 23);
    const auto sent = juce::JSON::parse(heard.messages[1]["payload"].toString());
    ASSERT_EQ(sent.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(juce::JSON::toString(sent[i], true), juce::JSON::toString(listRows[(size_t) i], true)) << "each alarm as its list row";

    list.handleMessage(alarm("activation", "G1", "site-id: 9\rresponse-area: Gate"));
    list.handleMessage(alarm("activation", "G2", "site-id: 9\rresponse-area: Gate"));
    list.removeAlarmFromItem("9", "Gate");
    EXPECT_EQ(list.findAlarm("G1"), nullptr);
    EXPECT_EQ(list.findAlarm("G2"), nullptr);
    while (list.size() > 0)
        list.removeAlarm(list.getAlarm(0)->almid);
    heard.messages.clear();
    list.handleMessage(alarm("almlist", {}));
    EXPECT_TRUE(heard.messages.empty()) << "an empty list only logs";
}

TEST_F(ActiveAlarmList, CameraSelectionTakesTheSystemCameraOrTheActivatingChannel)
{
    list.handleMessage(alarm("activation", "C1", "site-id: S\rsystem-camera: 0\ractivating-channel: 4\rrec-julian: 1700000000"));
    list.handleMessage(alarm("activation", "C2", "site-id: S\rsystem-camera: 7\ractivating-channel: 4"));
    heard.messages.clear();
    list.selectAlarmCamera("C1");
    list.selectAlarmCamera("C2");
    list.selectAlarmCamera("missing");
    ASSERT_EQ(heard.messages.size(), 2u);
    EXPECT_EQ(heard.messages[0]["alias_camera_num"].toString(), "4");
    EXPECT_EQ(heard.messages[0]["utc"].toString(), "1700000000");
    EXPECT_EQ(heard.messages[1]["alias_camera_num"].toString(), "7");
    EXPECT_EQ(ActiveAlarms::getInstance(), &list);
    list.setHighlighted("C2");
    EXPECT_FALSE(list.getAlarm(0)->highlighted);
    EXPECT_TRUE(list.getAlarm(1)->highlighted);
}

TEST_F(ActiveAlarmList, AnAlarmLongerThanAnAlarmHoldsIsCutWhereALineEndsWithOneLogLine)
{
    LogLines log;
    const auto big = juce::String::repeatedString("x", ActiveAlarms::maxPayloadCharacters);
    struct Case
    {
        const char* name;
        juce::String data;
        juce::String kept;         // the stored payload, as the scripts and other consoles get it
        const char* report;        // the field after the cut
        const char* logged;        // what the one log line says was cut
    };
    const Case cases[] = {
        { "a line past the limit goes whole", "site-id: 3\rresponse-area: Gate\rreport: " + big + "\rtamper: 1",
          "site-id: 3\rresponse-area: Gate", "", "bytes cut to 30" },
        { "one endless line is cut at the limit", "response-area: Gate" + big, ("response-area: Gate" + big).substring(0, ActiveAlarms::maxPayloadCharacters),
          "", "bytes cut to 65536" },
        { "lines past the line limit are not read", "response-area: Gate" + juce::String::repeatedString("\rk: v", 2000) + "\rreport: late",
          {}, "", "lines after the first 1024 of 2002 ignored" },
        { "a payload within both limits is kept whole", "response-area: Gate\rreport: " + big.substring(0, 60000), {},
          nullptr, nullptr },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        log.lines.clear();
        heard.messages.clear();
        const auto id = "L" + juce::String(n++);
        list.handleMessage(alarm("activation", id, c.data));
        const auto* e = list.findAlarm(id);
        ASSERT_NE(e, nullptr) << c.name;
        const auto kept = c.kept.isNotEmpty() ? c.kept : c.data;
        EXPECT_EQ(e->data, kept) << c.name;
        EXPECT_TRUE(e->title.startsWith("Gate")) << c.name;
        if (c.report != nullptr)
        {
            EXPECT_EQ(e->report, c.report) << c.name;
        }
        ASSERT_EQ(heard.messages.size(), 2u) << c.name;
        EXPECT_EQ(juce::JSON::parse(heard.messages[1]["payload"].toString())["data"].toString(), kept) << c.name;
        const auto lines = log.matching("payload too long");
        if (c.logged == nullptr)
            EXPECT_TRUE(lines.isEmpty()) << c.name << ": " << lines.joinIntoString(" | ");
        else
        {
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_TRUE(lines[0].contains(c.logged)) << c.name << ": " << lines[0];
        }
    }
}

TEST(AlarmTexts, ShownPrefixesAreCutByCharactersAndMarked)
{
    const juce::String accented = juce::CharPointer_UTF8("\xc3\xa9\xc3\xa9\xc3\xa9");
    struct Case { juce::String text; int max; juce::String shown; };
    for (const auto& c : { Case { "", 3, "" }, Case { "abc", 3, "abc" }, Case { "abcdef", 3, juce::CharPointer_UTF8("abc\xe2\x80\xa6") },
                           Case { accented, 2, juce::CharPointer_UTF8("\xc3\xa9\xc3\xa9\xe2\x80\xa6") } })
        EXPECT_EQ(ActiveAlarms::shownPrefix(c.text, c.max), c.shown) << c.text;
}

// Whatever senders send, the list keeps at most maxActiveAlarms alarms and maxActiveAlarmBytes
// of their text: beyond either, the oldest go through the ordinary removal (the tree and the
// scripts are told), with one log line for the run of them.
TEST(ActiveAlarmBounds, BeyondWhatTheListKeepsTheOldestAlarmsGo)
{
    struct Case
    {
        const char* name;
        int alarms;
        int reportCharacters;
    };
    const Case cases[] = {
        { "more alarms than are kept", ActiveAlarms::maxActiveAlarms + 3, 0 },
        { "more text than is kept", 200, 60000 },
    };
    for (const auto& c : cases)
    {
        LogLines log;
        ActiveAlarms list;
        Heard heard;
        list.addListener(&heard);
        const auto report = juce::String::repeatedString("r", c.reportCharacters);
        for (int i = 0; i < c.alarms; ++i)
            list.handleMessage(alarm("activation", "A" + juce::String(i),
                                     "site-id: " + juce::String(i) + "\rresponse-area: Zone " + juce::String(i) + "\rreport: " + report));
        EXPECT_LE(list.size(), ActiveAlarms::maxActiveAlarms) << c.name;
        EXPECT_LE(list.getTextBytes(), ActiveAlarms::maxActiveAlarmBytes) << c.name;
        ASSERT_LT(list.size(), c.alarms) << c.name;
        const int gone = c.alarms - list.size();
        // The oldest went, and only they.
        EXPECT_EQ(list.findAlarm("A" + juce::String(gone - 1)), nullptr) << c.name;
        EXPECT_NE(list.findAlarm("A" + juce::String(gone)), nullptr) << c.name;
        EXPECT_EQ(list.getAlarm(0)->almid, "A" + juce::String(gone)) << c.name;
        EXPECT_NE(list.findAlarm("A" + juce::String(c.alarms - 1)), nullptr) << c.name;
        EXPECT_EQ(list.alarmsOfSite("0"), nullptr) << c.name;
        int removals = 0;
        for (const auto& m : heard.messages)
            removals += m["type"].toString() == "AlarmScriptMessage" && m["action"].toString() == "remove" ? 1 : 0;
        EXPECT_EQ(removals, gone) << c.name;
        EXPECT_EQ(log.matching("ActiveAlarms: the oldest alarm").size(), 1) << c.name << "\n" << log.lines.joinIntoString("\n");
        list.removeListener(&heard);
    }
}

// The list another console asks for: the alarms in order, each as its list row, and when the
// text would be longer than a list may be, without its oldest alarms.
TEST(AlarmListText, RowsInOrderAndTheOldestLeftOutOfAListTooLong)
{
    std::vector<AlarmListRow> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back({ "L" + juce::String(i), "site-id: " + juce::String(i) + "\rreport: " + juce::String::repeatedString("x", 100) });
    int kept = -1;
    const auto whole = writeAlarmList(rows, 1 << 20, kept);
    EXPECT_EQ(kept, 200);
    const auto parsed = juce::JSON::parse(whole);
    ASSERT_EQ(parsed.size(), 200);
    EXPECT_EQ(juce::JSON::toString(parsed[7], true), juce::JSON::toString(alarmListRow("L7", rows[7].data), true));
    EXPECT_EQ(whole, juce::JSON::toString(parsed, false)) << "the framework's multi-line form";

    const size_t limit = whole.getNumBytesAsUTF8() / 3;
    const auto cut = writeAlarmList(rows, limit, kept);
    EXPECT_LE(cut.getNumBytesAsUTF8(), limit);
    EXPECT_GT(kept, 50);
    EXPECT_LT(kept, 200);
    const auto newest = juce::JSON::parse(cut);
    ASSERT_EQ(newest.size(), kept);
    EXPECT_EQ(newest[0]["almid"].toString(), "L" + juce::String(200 - kept)) << "the newest are kept";
    EXPECT_EQ(newest[kept - 1]["almid"].toString(), "L199");

    EXPECT_EQ(writeAlarmList({}, 100, kept), "[]");
    EXPECT_TRUE(writeAlarmList(rows, 1 << 20, kept, [] { return true; }).isEmpty()) << "a writer asked to stop gives up";
    EXPECT_EQ(kept, 0);
}

namespace
{
juce::var activation(int n, int reportCharacters = 0)
{
    return alarm("activation", "I" + juce::String(n),
                 "site-id: " + juce::String(n) + "\rresponse-area: Zone\rreport: " + juce::String::repeatedString("r", reportCharacters));
}

// The inbox's deliveries; made on the message thread, which it makes the framework's own first.
struct Deliveries
{
    Deliveries() { juce::MessageManager::getInstance(); }
    std::vector<juce::String> ids;
    std::vector<double> times;
    void note(AlarmInbox::Entry& entry)
    {
        ids.push_back(entry.activation != nullptr ? entry.activation->message["almid"].toString() : entry.message["almid"].toString());
        times.push_back(juce::Time::getMillisecondCounterHiRes());
    }
    // The deliveries of each turn: runs without a gap of 20 ms between them.
    std::vector<int> turns() const
    {
        std::vector<int> out;
        for (size_t i = 0; i < times.size(); ++i)
        {
            if (i == 0 || times[i] - times[i - 1] > 20.0)
                out.push_back(0);
            ++out.back();
        }
        return out;
    }
};
}

// A flood posted from the receiver's threads waits in the inbox, at most maxWaiting messages
// (the oldest go, with one log line), and reaches the list a few at a time, in order.
TEST(AlarmInboxPace, AFloodWaitsBoundedAndIsTakenInAFewAtATime)
{
    LogLines log;
    Deliveries delivered;
    auto inbox = std::make_unique<AlarmInbox>([&](AlarmInbox::Entry& e) { delivered.note(e); });
    constexpr int posted = AlarmInbox::maxWaiting + 100;
    std::thread receiver([&] {
        for (int n = 0; n < posted; ++n)
            inbox->post(activation(n));
        inbox->post(alarm("remove", "I" + juce::String(posted - 1)));
        inbox->post(juce::var("not an alarm"));
    });
    receiver.join();
    EXPECT_EQ(inbox->getNumWaiting(), AlarmInbox::maxWaiting);
    EXPECT_EQ(log.matching("AlarmInbox:").size(), 1) << log.lines.joinIntoString("\n");

    ASSERT_TRUE(pumpUntil([&] { return delivered.ids.size() >= 5 * (size_t) AlarmInbox::messagesPerTurn; }));
    EXPECT_EQ(delivered.ids.front(), "I101") << "the oldest waiting went";
    for (size_t i = 1; i < delivered.ids.size(); ++i)
        EXPECT_EQ(delivered.ids[i], "I" + juce::String(101 + (int) i)) << "in the order posted";
    for (const int turn : delivered.turns())
        EXPECT_LE(turn, AlarmInbox::messagesPerTurn);

    // What still waits when the inbox goes is dropped.
    const auto seen = delivered.ids.size();
    inbox = nullptr;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(3 * AlarmInbox::turnMs);
    EXPECT_EQ(delivered.ids.size(), seen);
}

// Alarms of tens of kilobytes: the inbox holds at most maxWaitingBytes of them, and a turn takes
// one once what it took comes to payloadBytesPerTurn.
TEST(AlarmInboxPace, LargeAlarmsAreBoundedInBytesAndTakenOneATime)
{
    Deliveries delivered;
    AlarmInbox inbox([&](AlarmInbox::Entry& e) { delivered.note(e); });
    constexpr int posted = 600;
    std::thread receiver([&] {
        for (int n = 0; n < posted; ++n)
            inbox.post(activation(n, 30000));
    });
    receiver.join();
    const int waiting = inbox.getNumWaiting();
    EXPECT_LT(waiting, posted);
    EXPECT_GT(waiting, 50);
    ASSERT_TRUE(pumpUntil([&] { return delivered.ids.size() >= 4; }));
    EXPECT_EQ(delivered.ids.front(), "I" + juce::String(posted - waiting));
    for (const int turn : delivered.turns())
        EXPECT_EQ(turn, 1);
}

// What a turn's alarms make the listeners do runs on the message thread after the turn: when it
// outlasts the wait (a slow machine), the turns get smaller and further apart, so that the
// message thread has time of its own between them.
TEST(AlarmInboxPace, WorkThatOutlastsTheWaitSlowsThePace)
{
    Deliveries delivered;
    AlarmInbox inbox([&](AlarmInbox::Entry& e) {
        delivered.note(e);
        juce::MessageManager::callAsync([] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    });
    for (int n = 0; n < 500; ++n)
        inbox.post(activation(n));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    pumpUntil([] { return false; }, 3000);
    const auto turns = delivered.turns();
    ASSERT_GT(turns.size(), 5u);
    EXPECT_EQ(turns.front(), AlarmInbox::messagesPerTurn);
    EXPECT_EQ(turns.back(), 1) << "the last turns take one alarm each";
    // At the full pace three seconds take 600; each alarm here keeps the thread 40 ms.
    EXPECT_LT((double) delivered.ids.size(), 0.75 * (juce::Time::getMillisecondCounterHiRes() - started) / 40.0);
}

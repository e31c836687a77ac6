// Alarms sent to the real alarm receiver over loopback appear in the site tree under
// "Active Alarms (n)", select their cameras, and go when they are cleared from the tree.
#include "SiteTreeTestSupport.h"

#include "AlarmListSending.h"
#include "AlarmReceiver.h"
#include "AlarmTreeItems.h"
#include "JuceTestSupport.h"
#include "PrivateTestNetwork.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace sitetreetest;

namespace
{
// The receiver's alarms reach the list on the message thread, as the main content component's
// router hands them over: an activation is cut and parsed on the receiver's thread first.
struct AlarmRoute : AlmRcvObject::Listener
{
    explicit AlarmRoute(ActiveAlarms& list) : alarms(&list) {}
    void onAlarmMessage(const juce::var& message) override
    {
        if (message["action"].toString() == "activation")
        {
            juce::MessageManager::callAsync([target = alarms, prepared = ActiveAlarms::prepareActivation(message)] {
                if (target == ActiveAlarms::getInstance() && target != nullptr)
                    target->addActivation(*prepared);
            });
            return;
        }
        juce::MessageManager::callAsync([target = alarms, message] {
            if (target == ActiveAlarms::getInstance() && target != nullptr)
                target->handleMessage(message);
        });
    }
    ActiveAlarms* alarms;
};

bool sendAlarm(int port, const juce::String& text)
{
    juce::StreamingSocket s;
    if (! s.connect("127.0.0.1", port, 1000))
        return false;
    const auto bytes = text.toStdString();
    const bool ok = s.write(bytes.data(), (int) bytes.size()) == (int) bytes.size();
    s.close();
    return ok;
}

// Each alarm's time is its channel's second, so alarms of one title still read apart.
juce::String payload(const char* site, const char* area, const char* channel, const char* extra = "")
{
    return juce::String("site-id:") + site + "\rresponse-area:" + area + "\ractivating-channel:" + channel
           + "\ralarm-time:10:20:" + juce::String(channel).paddedLeft('0', 2) + " on 5-6-2024\rrec-julian:1717582830" + extra;
}

struct AlarmTree : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        environment = std::make_unique<Environment>();
        console = std::make_unique<Console>(getUserFolder().getChildFile("tarnwell.json"));
        console->database->setAsyncQueryRunner(nullptr);
        route = std::make_unique<AlarmRoute>(*console->alarms);
        receiver = std::make_unique<AlmRcvObject>("EDP");
        receiver->almEnabled = true;
        receiver->almPort = testsupport::freeLoopbackPort();
        receiver->addListener(route.get());
        receiver->startReceiving();
        ASSERT_TRUE(pumpUntil([this] { return receiver->isListening(); }));
    }
    void TearDown() override
    {
        receiver = nullptr;
        console = nullptr;
        environment = nullptr;
    }

    AlarmGroupItem* alarmGroup() { return console->root().findAlarmGroup(); }
    // Waits for the list to hold n alarms and the tree to have rebuilt after the last change.
    bool waitForAlarms(int n)
    {
        const bool arrived = pumpUntil([&] { return console->alarms->size() == n; }, 10s);
        console->waitForRebuild();
        return arrived;
    }

    std::unique_ptr<Environment> environment;
    std::unique_ptr<Console> console;
    std::unique_ptr<AlarmRoute> route;
    std::unique_ptr<AlmRcvObject> receiver;
};
} // namespace

TEST_F(AlarmTree, AlarmsFromTheReceiverAppearByTitleAndGoWhenCleared)
{
    EXPECT_EQ(alarmGroup(), nullptr) << "no alarms, no alarm branch";
    const int port = receiver->getListeningPort();

    ASSERT_TRUE(sendAlarm(port, payload("7", "Motion", "2")));
    ASSERT_TRUE(waitForAlarms(1));
    ASSERT_NE(alarmGroup(), nullptr);
    EXPECT_EQ(alarmGroup()->getUniqueName(), "Active Alarms (1)_almgrp");
    EXPECT_EQ(console->root().getSubItem(console->root().getNumSubItems() - 1), alarmGroup()) << "the alarm branch comes last";

    // Three Motion alarms and one Tamper alarm of site 7, one Motion alarm of site 9.
    ASSERT_TRUE(sendAlarm(port, payload("7", "Motion", "3")));
    ASSERT_TRUE(sendAlarm(port, payload("7", "Motion", "4")));
    ASSERT_TRUE(sendAlarm(port, payload("7", "Tamper", "1", "\rsystem-camera:5")));
    ASSERT_TRUE(sendAlarm(port, payload("9", "Motion", "1")));
    ASSERT_TRUE(waitForAlarms(5));
    EXPECT_EQ(alarmGroup()->getTitle(), "Active Alarms (5)");

    auto* site7 = dynamic_cast<AlarmSiteItem*>(console->find({ "Active Alarms (5)_almgrp", "7_almsite" }));
    ASSERT_NE(site7, nullptr) << console->rows().joinIntoString("\n");
    site7->setOpen(true);
    auto* motion = dynamic_cast<AlarmItem*>(console->find({ "Active Alarms (5)_almgrp", "7_almsite", "Motion_alm" }));
    auto* tamper = dynamic_cast<AlarmItem*>(console->find({ "Active Alarms (5)_almgrp", "7_almsite", "Tamper_alm" }));
    ASSERT_NE(motion, nullptr);
    ASSERT_NE(tamper, nullptr);
    EXPECT_EQ(site7->getNumSubItems(), 2);
    EXPECT_TRUE(motion->mightContainSubItems());
    EXPECT_FALSE(tamper->mightContainSubItems());
    EXPECT_EQ(describeMenu(motion->buildPopupMenu()), juce::StringArray({ "Clear Alarms" }));
    EXPECT_EQ(describeMenu(tamper->buildPopupMenu()), juce::StringArray({ "Clear Alarm" }));

    // A left click on Motion opens it: two sub-rows, each with its own alarm's text.
    Mouse mouse;
    console->fromPanel.clear();
    mouse.click(console->treeView(), console->rowPoint(*motion));
    EXPECT_TRUE(motion->isOpen());
    ASSERT_EQ(motion->getNumSubItems(), 2);
    auto* sub = dynamic_cast<AlarmSubItem*>(motion->getSubItem(1));
    ASSERT_NE(sub, nullptr);
    EXPECT_NE(sub->getTooltip(), motion->getTooltip());
    EXPECT_EQ(sub->getTooltip(), console->alarms->getAlarmText(sub->getAlarmId()));
    EXPECT_TRUE(console->fromPanel.withAction("event_select").isEmpty()) << "opening is not selecting";

    // A left click on Tamper selects its camera: the system camera, with the recording time.
    mouse.click(console->treeView(), console->rowPoint(*tamper));
    const auto selections = console->fromPanel.withAction("event_select");
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(json(selections[0]),
              R"({"type": "SelectionChange", "origin": "AlarmItem", "action": "event_select", "site_id": "7", "alias_camera_num": "5", "utc": "1717582830"})");

    // "Clear Alarms" on Motion clears the three Motion alarms of site 7, and only those.
    motion->clearAlarms(1);
    ASSERT_TRUE(waitForAlarms(2));
    EXPECT_EQ(alarmGroup()->getTitle(), "Active Alarms (2)");
    EXPECT_EQ(console->find({ "Active Alarms (2)_almgrp", "7_almsite", "Motion_alm" }), nullptr) << console->rows().joinIntoString("\n");
    tamper = dynamic_cast<AlarmItem*>(console->find({ "Active Alarms (2)_almgrp", "7_almsite", "Tamper_alm" }));
    ASSERT_NE(tamper, nullptr);
    EXPECT_NE(console->find({ "Active Alarms (2)_almgrp", "9_almsite" }), nullptr);

    // The last alarm of a site takes the site row, the last of all the whole branch.
    tamper->clearAlarms(1);
    ASSERT_TRUE(waitForAlarms(1));
    EXPECT_EQ(console->find({ "Active Alarms (1)_almgrp", "7_almsite" }), nullptr);
    console->alarms->removeAlarm(console->alarms->getAlarm(0)->almid);
    ASSERT_TRUE(waitForAlarms(0));
    EXPECT_EQ(alarmGroup(), nullptr);
}

// The alarm branch follows the list's own notices, with no change of the database: an open
// site shows a further alarm under its title and an open title its further alarms, a site
// whose alarms went loses its row, and the rows of stored sites are not brought up to date
// for an alarm (a site renamed behind the tree's back keeps its old row).
TEST_F(AlarmTree, TheAlarmBranchFollowsTheListsNoticesAndOpenRowsFollowTheirSite)
{
    auto* yard = new SiteRecord();
    yard->id = "Y1";
    yard->name = "Yard";
    yard->url = "10.0.0.60";
    console->database->addSite(std::unique_ptr<SiteRecord>(yard));
    const int port = receiver->getListeningPort();
    ASSERT_TRUE(sendAlarm(port, payload("7", "Motion", "2")));
    ASSERT_TRUE(waitForAlarms(1));
    ASSERT_NE(console->find({ "Stored Image Servers_grp", "Yard_site" }), nullptr) << console->rows().joinIntoString("\n");
    console->database->findSiteById("Y1")->name = "Renamed";

    // Waits for the list to hold n alarms and for the rebuild its notices start.
    const auto afterAlarmNotices = [&](const std::function<void()>& change, int n) {
        const int before = console->root().getRebuildCount();
        change();
        return pumpUntil([&] { return console->alarms->size() == n && console->root().getRebuildCount() > before; }, 10s);
    };
    auto* site7 = dynamic_cast<AlarmSiteItem*>(console->find({ "Active Alarms (1)_almgrp", "7_almsite" }));
    ASSERT_NE(site7, nullptr);
    site7->setOpen(true);
    auto* motion = dynamic_cast<AlarmItem*>(site7->getSubItem(0));
    ASSERT_NE(motion, nullptr);
    EXPECT_FALSE(motion->mightContainSubItems());

    ASSERT_TRUE(afterAlarmNotices([&] { ASSERT_TRUE(sendAlarm(port, payload("7", "Motion", "3"))); }, 2));
    ASSERT_EQ(site7->getNumSubItems(), 1);
    EXPECT_EQ(site7->getSubItem(0), motion) << "the row of the title stays";
    EXPECT_TRUE(motion->mightContainSubItems());
    motion->setOpen(true);
    EXPECT_EQ(motion->getNumSubItems(), 1);
    ASSERT_TRUE(afterAlarmNotices([&] { ASSERT_TRUE(sendAlarm(port, payload("7", "Motion", "4"))); }, 3));
    EXPECT_EQ(motion->getNumSubItems(), 2) << "an open title shows its new alarm";
    EXPECT_EQ(alarmGroup()->getTitle(), "Active Alarms (3)");

    ASSERT_TRUE(afterAlarmNotices([&] { ASSERT_TRUE(sendAlarm(port, payload("9", "Door", "1"))); }, 4));
    auto* site9 = dynamic_cast<AlarmSiteItem*>(console->find({ "Active Alarms (4)_almgrp", "9_almsite" }));
    ASSERT_NE(site9, nullptr) << console->rows().joinIntoString("\n");
    EXPECT_EQ(motion->getNumSubItems(), 2);
    juce::String door;
    for (int i = 0; i < console->alarms->size(); ++i)
        if (console->alarms->getAlarm(i)->siteId == "9")
            door = console->alarms->getAlarm(i)->almid;
    ASSERT_TRUE(afterAlarmNotices([&] { console->alarms->removeAlarm(door); }, 3));
    EXPECT_EQ(console->find({ "Active Alarms (3)_almgrp", "9_almsite" }), nullptr);
    EXPECT_NE(console->find({ "Stored Image Servers_grp", "Yard_site" }), nullptr) << "no stored row was brought up to date";
}

TEST_F(AlarmTree, ARowWhoseAlarmWentReadsNothingStale)
{
    const int port = receiver->getListeningPort();
    ASSERT_TRUE(sendAlarm(port, payload("4", "Door", "1")));
    ASSERT_TRUE(waitForAlarms(1));
    auto* site = dynamic_cast<AlarmSiteItem*>(console->find({ "Active Alarms (1)_almgrp", "4_almsite" }));
    ASSERT_NE(site, nullptr);
    site->setOpen(true);
    auto* door = dynamic_cast<AlarmItem*>(site->getSubItem(0));
    ASSERT_NE(door, nullptr);
    EXPECT_FALSE(door->getTooltip().isEmpty());

    // The alarm goes from the list; before the tree has rebuilt, the row is still there but
    // finds nothing to show or select.
    console->alarms->removeAlarm(door->getAlarmId());
    EXPECT_TRUE(door->getTooltip().isEmpty());
    console->fromPanel.clear();
    door->selectAlarm();
    door->clearAlarms(1);
    EXPECT_TRUE(console->fromPanel.withAction("event_select").isEmpty());
    console->panel->repaint();
    pump(50);

    // The highlight the main content gives an alarm is drawn by its row.
    ASSERT_TRUE(sendAlarm(port, payload("4", "Door", "2")));
    ASSERT_TRUE(waitForAlarms(1));
    console->alarms->setHighlighted(console->alarms->getAlarm(0)->almid);
    site = dynamic_cast<AlarmSiteItem*>(console->find({ "Active Alarms (1)_almgrp", "4_almsite" }));
    ASSERT_NE(site, nullptr);
    site->setOpen(true);
    console->treeView().setColour(juce::TreeView::backgroundColourId, juce::Colours::black);
    const auto picture = console->screenshot("sitetree-alarms.png");
    ASSERT_TRUE(picture.isValid());
    auto* row = site->getSubItem(0);
    console->rowPoint(*row);
    const auto origin = console->window->getLocalPoint(&console->treeView(), row->getItemPosition(true).getPosition());
    int blue = 0;
    for (int x = origin.x + 60; x < origin.x + 120; ++x)
        if (picture.getPixelAt(x, origin.y + 2) == juce::Colour(0xff0000ff))
            ++blue;
    EXPECT_GT(blue, 50) << "a highlighted alarm row is filled blue";
}

TEST_F(AlarmTree, AHugeAlarmFromAnotherHostNeitherFreezesTheConsoleNorHoldsUpTheNextOne)
{
    REQUIRE_PRIVATE_NETWORK();
    // An alarm list (as another console sends) holding one alarm of nearly the 20 MiB a list may
    // have: a long area name (its title) that still fits what an alarm holds, a report line
    // of megabytes, and a line after that.
    const auto area = "Flood" + juce::String::repeatedString("~", 60000);
    const auto head = payload("8", area.toRawUTF8(), "1") + "\rreport: ";
    const auto tail = juce::String("\rtamper: after the report");
    const int filler = (int) alarmPayloadMaxLength - 1024 - head.length() - tail.length();
    auto* huge = new juce::DynamicObject();
    huge->setProperty("type", "AlarmMessage");
    huge->setProperty("action", "activation");
    huge->setProperty("almid", "HUGE");
    huge->setProperty("data", head + juce::String::repeatedString("x", filler) + tail);
    const auto list = juce::JSON::toString(juce::var(juce::Array<juce::var> { juce::var(huge) }), true).toStdString();
    ASSERT_LE(list.size(), alarmPayloadMaxLength);

    testsupport::LatenessProbe probe;
    const int port = receiver->getListeningPort();
    bool sent = false;
    std::thread peer([&] { sent = sendAlarmList(port, list, 5000); });
    const bool arrived = pumpUntil([&] { return console->alarms->size() == 1; }, 60s);
    peer.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(arrived);
    console->waitForRebuild();

    // What is kept of it is what an alarm may hold, cut where a line ends.
    const auto* entry = console->alarms->findAlarm("HUGE");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->title, area);
    EXPECT_EQ(entry->siteId, "8");
    EXPECT_LE(entry->data.length(), ActiveAlarms::maxPayloadCharacters);
    EXPECT_TRUE(entry->report.isEmpty()) << "the report line did not fit";
    EXPECT_TRUE(entry->tamper.isEmpty());

    // The next alarm shows, its row is drawn and the huge alarm's tooltip is read, all while
    // the message loop keeps its pace.
    ASSERT_TRUE(sendAlarm(port, payload("8", "Door", "2")));
    ASSERT_TRUE(waitForAlarms(2));
    auto* site = dynamic_cast<AlarmSiteItem*>(console->find({ "Active Alarms (2)_almgrp", "8_almsite" }));
    ASSERT_NE(site, nullptr) << console->rows().joinIntoString("\n");
    site->setOpen(true);
    auto* door = dynamic_cast<AlarmItem*>(console->find({ "Active Alarms (2)_almgrp", "8_almsite", "Door_alm" }));
    const auto floodRow = area + "_alm";
    auto* flood = dynamic_cast<AlarmItem*>(console->find({ "Active Alarms (2)_almgrp", "8_almsite", floodRow.toRawUTF8() }));
    ASSERT_NE(door, nullptr);
    ASSERT_NE(flood, nullptr);
    EXPECT_TRUE(console->screenshot("sitetree-huge-alarm.png").isValid());
    const auto tooltip = flood->getTooltip();
    EXPECT_EQ(tooltip.length(), ActiveAlarms::shownTextCharacters + 1);
    EXPECT_TRUE(tooltip.startsWith("Flood~~~"));
    // The time the message thread may run within one gap of its loop: far above a healthy loop,
    // far below any freeze.
    const auto gaps = probe.waits();
    EXPECT_TRUE(gaps.within(1000.0, testsupport::wallWaitLimitMs)) << gaps;
    std::printf("%s\n", testing::PrintToString(gaps).c_str());
}

namespace
{
using testsupport::residentBytes;

// A list of small alarms as another console would frame it, nearly as long as a list may be.
std::string floodList(int sender, int alarms)
{
    std::string list = "[";
    for (int i = 0; i < alarms; ++i)
    {
        if (i > 0)
            list += ',';
        list += "{\"type\":\"AlarmMessage\",\"action\":\"activation\",\"almid\":\"F" + std::to_string(sender) + "-"
                + std::to_string(i) + "\",\"data\":\"site-id:8\\rresponse-area:Zone " + std::to_string(i) + "\"}";
    }
    return list + "]";
}

bool hasAlarmTitled(const ActiveAlarms& alarms, const juce::String& title)
{
    for (int i = 0; i < alarms.size(); ++i)
        if (alarms.getAlarm(i)->title == title)
            return true;
    return false;
}
}

// One sender on several connections, each with a list of a couple of hundred thousand
// alarms: the host may have one list of the largest size read at a time (the others are refused
// at their header and sent again), the lists are taken one at a time and only what a list may
// bring is parsed and kept waiting, so an alarm sent after them still shows at once, the message
// loop keeps its pace, memory stays within the lists' own bytes and stopping the receiver drops
// what still waits.
TEST_F(AlarmTree, ListsOfHundredsOfThousandsOfAlarmsFromOneHostNeitherFreezeNorHoldTheConsole)
{
    REQUIRE_PRIVATE_NETWORK();
    constexpr int connections = 4;
    constexpr int alarmsPerList = 180000;
    std::vector<std::string> lists;
    for (int c = 0; c < connections; ++c)
    {
        lists.push_back(floodList(c, alarmsPerList));
        ASSERT_LE(lists.back().size(), alarmPayloadMaxLength);
    }
    testsupport::LogLines log;
    testsupport::LatenessProbe probe;
    const size_t before = residentBytes();
    size_t largest = before;
    const int port = receiver->getListeningPort();
    std::vector<std::thread> peers;
    std::atomic<int> sent { 0 }, done { 0 };
    for (const auto& list : lists)
        peers.emplace_back([&, &list = list] {
            bool taken = false;
            for (const auto until = std::chrono::steady_clock::now() + 60s; ! taken && std::chrono::steady_clock::now() < until;)
                taken = sendAlarmList(port, list, 5000)
                        || (std::this_thread::sleep_for(50ms), false);
            sent += taken ? 1 : 0;
            ++done;
        });
    const auto watch = [&](auto&& predicate, std::chrono::seconds limit) {
        return pumpUntil([&] {
            largest = std::max(largest, residentBytes());
            return predicate();
        }, limit);
    };
    // A sender's conversation ends when its reader goes, on the message thread.
    const bool taken = watch([&] { return done == connections && log.count("Alarms: received(" + juce::String(alarmsPerList) + ")") == connections; }, 90s);
    for (auto& p : peers)
        p.join();
    ASSERT_EQ(sent.load(), connections) << log.all();
    ASSERT_TRUE(taken) << "the lists were not all taken\n" << log.all();
    EXPECT_GE(log.count("refused: lists of"), 1) << "the lists were read all at once";

    // An alarm sent after the lists is not held up by them.
    ASSERT_TRUE(sendAlarm(port, payload("9", "Marker", "1")));
    EXPECT_TRUE(watch([&] { return hasAlarmTitled(*console->alarms, "Marker"); }, 20s));
    EXPECT_LE(receiver->getQueuedAlarms(), AlmRcvObject::maxQueuedPerPeer);
    EXPECT_GE(log.count("alarms of a list from " + juce::String(testnetwork::interfaceAddress) + " were dropped"), connections - 1);
    const auto gaps = probe.waits();
    EXPECT_TRUE(gaps.within(1000.0, testsupport::wallWaitLimitMs)) << gaps;
    const auto grownMiB = (double) (largest - before) / (1 << 20);
    // Each connection holds its list's bytes until the list is taken; what a list holds past
    // the alarms it may bring is never parsed.
    EXPECT_LT(grownMiB, 512.0);
    std::printf("%s, memory grown by %.0f MiB\n", testing::PrintToString(gaps).c_str(), grownMiB);

    // Quitting does not hand on the alarms still waiting first.
    const auto stopStart = std::chrono::steady_clock::now();
    receiver->stopReceiving();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 10s);
}

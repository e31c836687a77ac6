#include "ListTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class ListKinds : public ListTest
{
};

juce::Array<juce::var> run(HttpListObject& list, ListCollector& out, const juce::var& r)
{
    list.startRequest(r);
    list.waitForThreadToExit(-1);
    return out.all();
}

juce::StringArray keysOf(const juce::var& v)
{
    juce::StringArray keys;
    for (const auto& p : v.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    return keys;
}


// Targets asked for, each once: the client's unauthenticated first try repeats the target.
juce::StringArray targets(const sim::SimulatorProcess& device, const std::string& prefix)
{
    juce::StringArray out;
    for (const auto& r : device.requestsTo(prefix))
        out.addIfNotAlreadyThere(r["target"].toString());
    return out;
}

juce::var eventsRequest(const sim::SimulatorProcess& device, std::initializer_list<std::pair<const char*, juce::var>> more = {})
{
    auto r = listRequest(device, "events",
                         { { "eventTime", 1000 }, { "eventNumberOfEvents", "20" }, { "direction", 0 }, { "eventStarttime", 0 },
                           { "eventEarliestTime", -1 }, { "eventLatestTime", -1 } });
    for (const auto& [k, v] : more)
        r.getDynamicObject()->setProperty(k, v);
    return r;
}
}

TEST_F(ListKinds, EventListFromTheDeviceGivesOneRecordPerLineWithTitlesAndSpan)
{
    sim::SimulatorProcess device({ .extraArgs = { "--titles", "Gate, \"Yard\" ,Dock", "--cameras", "3" } });
    ASSERT_TRUE(device.ok());
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    const auto messages = run(list, out, eventsRequest(device, { { "eventNumberOfEvents", "3" } }));

    ASSERT_EQ(messages.size(), 1);
    const auto& m = messages[0];
    EXPECT_EQ(m["type"].toString(), juce::String("EventsChange"));
    EXPECT_EQ(m["origin"].toString(), juce::String("HttpListObject"));
    EXPECT_EQ(m["action"].toString(), juce::String("listupdate"));
    const auto* records = m["list"].getArray();
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->size(), 3);
    // The device answers "-3" with the three minutes before 1000.
    EXPECT_EQ((int) m["earliesttime"], 820);
    EXPECT_EQ((int) m["latesttime"], 940);

    const auto& second = records->getReference(1);
    EXPECT_EQ(keysOf(second), juce::StringArray({ "phys_camera_num", "alias_camera_num", "citle", "archive", "duration", "utc", "offset",
                                                  "ctitle", "title", "site_id", "id" }));
    EXPECT_EQ(second["phys_camera_num"].toString(), juce::String("2"));
    EXPECT_TRUE(second["alias_camera_num"].isInt());
    EXPECT_EQ((int) second["alias_camera_num"], 2);
    EXPECT_EQ(second["citle"].toString(), juce::String("Motion  \"Yard\" "));
    EXPECT_EQ(second["title"].toString(), juce::String("Motion%20%20%22Yard%22%20"));
    EXPECT_EQ(second["ctitle"].toString(), juce::String("Yard")) << "trimmed, one pair of quotes removed";
    EXPECT_EQ((int) second["archive"], 1);
    EXPECT_EQ(second["duration"].toString(), juce::String("10"));
    EXPECT_EQ((int) second["utc"], 880);
    EXPECT_EQ(second["site_id"].toString(), juce::String("s1"));
    EXPECT_EQ(second["id"].toString(), juce::String("7"));
    EXPECT_TRUE(log.contains("Received 3 Events"));
}

TEST_F(ListKinds, EventRepliesOfEveryShape)
{
    struct Case
    {
        const char* what;
        const char* body;
        int startTime;
        juce::StringArray titles;   // "title" of each record in order
        juce::StringArray utcs;
        int earliest, latest;
    };
    const char* end = "No matching records";
    const Case cases[] = {
        { "device's empty answer", "0,0,No matching records\r\n", 0, { end }, { "" }, -1, -1 },
        { "short fifth line ends the list", "1,1,a,500,0,,exists,,,5,\n2,1,b,510,0,,,,,5,\n3,1,c,520,0,,,,,5,\n4,1,d,530,0,,,,,5,\n"
                                            "5,1,e,540,0,,,,,5\n6,1,f,550,0,,,,,5,\n",
          0, { "a", "b", "c", "d", end }, { "500", "510", "520", "530", "540" }, 500, 530 },
        { "no-records text inside a line freezes the span", "1,1,a,500,0,,,,,5,\r2,1,x No matching records,9,0,,,,,5,\r3,1,c,50,0,,,,,5,\r",
          0, { "a", "x No matching records", "c" }, { "500", "1000", "50" }, 1000, 1000 },
        { "old record left out but counted", "1,1,a,500,0,,,,,5,\r\n2,1,b,900,0,,,,,5,\r\n", 600, { "b" }, { "900" }, 500, 900 },
        { "no records text exactly ends it", "1,1,a,500,0,,,,,5,\n1,1,No matching records,777,3,,,,,,\n", 0, { "a", end }, { "500", "777" },
          500, 500 },
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    for (const auto& c : cases)
    {
        device.reset();
        device.addRule({ { "path", "/events.cgi" }, { "body", c.body } });
        HttpListObject list;
        ListCollector out;
        list.addListener(&out);
        const auto messages = run(list, out, eventsRequest(device, { { "eventStarttime", c.startTime } }));
        ASSERT_EQ(messages.size(), 1) << c.what;
        const auto* records = messages[0]["list"].getArray();
        juce::StringArray titles, utcs;
        for (const auto& r : *records)
        {
            titles.add(r["title"].toString());
            utcs.add(r["utc"].toString());
        }
        EXPECT_EQ(titles, c.titles) << c.what;
        EXPECT_EQ(utcs, c.utcs) << c.what;
        EXPECT_EQ((int) messages[0]["earliesttime"], c.earliest) << c.what;
        EXPECT_EQ((int) messages[0]["latesttime"], c.latest) << c.what;
    }
}

TEST_F(ListKinds, EventCamerasOutsideTheTitlesAndArchiveFlagCase)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/events.cgi" }, { "body", "1,0,a,500,0,,exists,,,5,\n2,65,b,510,0,,Exists,,,5,\n3,2,c,520,0,,exists,,,5,\n" } });
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    const auto messages = run(list, out, eventsRequest(device));
    ASSERT_EQ(messages.size(), 1);
    const auto& records = *messages[0]["list"].getArray();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ((int) records[0]["alias_camera_num"], 0);
    EXPECT_EQ(records[0]["ctitle"].toString(), juce::String("No Camera"));
    EXPECT_EQ((int) records[0]["archive"], 1);
    EXPECT_EQ((int) records[1]["alias_camera_num"], 65);
    EXPECT_EQ(records[1]["ctitle"].toString(), juce::String("No Camera"));
    EXPECT_EQ((int) records[1]["archive"], 0) << "\"Exists\" is not the device's word";
    EXPECT_EQ(records[2]["ctitle"].toString(), juce::String("Car Park"));
    EXPECT_TRUE(log.contains("camnum 65 camTitles.size() 64"));
}

TEST_F(ListKinds, EventPathCarriesOnlyFiltersThatAreSetAndEncodesTheText)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    HttpListObject list;
    run(list, *std::make_unique<ListCollector>(), eventsRequest(device, { { "direction", 1 }, { "range", "" }, { "cammask", "3" },
                                                                          { "text", "gate & door" }, { "genmask", "ff" } }));
    run(list, *std::make_unique<ListCollector>(), eventsRequest(device));
    const auto recorded = targets(device, "/events.cgi");
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0], juce::String("/events.cgi?format=csv&time=1000&listlength=20&text=gate+%26+door&cammask=3&genmask=ff"));
    EXPECT_EQ(recorded[1], juce::String("/events.cgi?format=csv&time=1000&listlength=-20"));
    EXPECT_TRUE(log.contains("HttpListObject: processEventsRequest /events.cgi?format=csv&time=1000&listlength=-20"));
}

TEST_F(ListKinds, FailedEventReplyPostsNothing)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/events.cgi" }, { "status", "503" } });
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    EXPECT_TRUE(run(list, out, eventsRequest(device)).isEmpty());
    EXPECT_TRUE(log.contains("HttpListObject: reply error"));
}

TEST_F(ListKinds, RelayedEventListsPostOneMessagePerCameraAndSkipFailedOnes)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/cgi-bin/cipproxyget.cgi?cam=2&" }, { "status", "404" } });
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    auto r = eventsRequest(device, { { "eventNumberOfEvents", "2" }, { "genmask", "ff" }, { "vmdmask", "1" } });
    r.getDynamicObject()->setProperty("cgitype", "proxyevents");
    r.getDynamicObject()->setProperty("cameras", "1-3");
    const auto messages = run(list, out, r);

    const auto recorded = targets(device, "/cgi-bin/cipproxyget.cgi");
    ASSERT_EQ(recorded.size(), 3);
    EXPECT_EQ(recorded[0], HttpListObject::proxiedPath("1", "events.cgi?format=csv&time=1000&listlength=-2&vmdmask=1"));
    EXPECT_TRUE(device.requestsTo("/camlist.cgi").isEmpty()) << "relayed lists use the default titles";
    ASSERT_EQ(messages.size(), 2) << "camera 2 failed; cameras 1 and 3 each posted";
    for (int i = 0; i < 2; ++i)
    {
        const auto& records = *messages[i]["list"].getArray();
        ASSERT_EQ(records.size(), 2);
        EXPECT_EQ(records[0]["ctitle"].toString(), juce::String(i == 0 ? "Camera 1" : "Camera 3"));
    }
    EXPECT_TRUE(log.contains("HttpListObject: reply error"));

    // A list that names no camera asks nothing.
    r.getDynamicObject()->setProperty("cameras", "5-2");
    device.reset();
    run(list, out, r);
    EXPECT_TRUE(device.requests().isEmpty()) << juce::JSON::toString(juce::var(device.requests()));
}

//==============================================================================
TEST_F(ListKinds, ActivityLinesArriveBetweenClearAndFinishedWithARunningSpan)
{
    sim::SimulatorProcess device({ .extraArgs = { "--titles", "Gate,Yard,Dock", "--cameras", "3" } });
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/activity.cgi" }, { "body", "1,3,ACT,100,0,x\r\n2,1,ACT,90,5,x\r\n3,2,ACT,120,0,x\r\n\r\n9,65,ACT,130,0\n" } });
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    const auto messages = run(list, out, listRequest(device, "activity", { { "eventTime", "1000" }, { "eventNumberOfEvents", "5" }, { "direction", 1 },
                                                                         { "cammask", "7" }, { "extra", "&dwell=5&state=on" } }));
    EXPECT_EQ(targets(device, "/activity.cgi")[0], juce::String("/activity.cgi?format=csv&time=1000&listlength=5&cammask=7&dwell=5&state=on"));

    juce::StringArray actions;
    for (const auto& m : messages)
    {
        EXPECT_EQ(m["type"].toString(), juce::String("EventsCallbackChange"));
        actions.add(m["action"].toString());
    }
    ASSERT_EQ(actions, juce::StringArray({ "clear", "add", "add", "add", "add", "add", "finished" }));
    const auto& first = messages[1];
    EXPECT_EQ(keysOf(first), juce::StringArray({ "type", "origin", "action", "id", "site_id", "utc", "offset", "phys_camera_num", "alias_camera_num",
                                                 "ctitle", "title", "duration", "archive", "earliesttime", "latesttime" }));
    EXPECT_EQ(first["ctitle"].toString(), juce::String("Dock"));
    EXPECT_EQ(first["utc"].toString(), juce::String("100"));
    EXPECT_EQ(first["title"].toString(), juce::String("Activity Search"));
    EXPECT_EQ((int) first["earliesttime"], 100);
    EXPECT_EQ((int) first["latesttime"], 100);
    EXPECT_EQ((int) messages[2]["earliesttime"], 90);
    EXPECT_EQ((int) messages[3]["earliesttime"], 90);
    EXPECT_EQ((int) messages[3]["latesttime"], 120);
    EXPECT_EQ(messages[4]["title"].toString(), juce::String("No matching records")) << "the blank line";
    EXPECT_TRUE(messages[4]["utc"].isInt());
    EXPECT_EQ(messages[5]["ctitle"].toString(), juce::String("No Camera"));
    EXPECT_EQ((int) messages[5]["alias_camera_num"], 65);
    EXPECT_EQ(messages[5]["offset"].toString(), juce::String("0\n")) << "five columns: the line end stays on the offset";
}

TEST_F(ListKinds, ActivityAgainstAMissingDeviceGivesClearThenFinished)
{
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    auto* o = new juce::DynamicObject();
    o->setProperty("cgitype", "activity");
    o->setProperty("host", juce::String("127.0.0.1:") + juce::String(testsupport::freeLoopbackPort()));
    const auto messages = run(list, out, juce::var(o));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]["action"].toString(), juce::String("clear"));
    EXPECT_EQ(messages[1]["action"].toString(), juce::String("finished"));

    // Only reply lines of an activity pass are parsed.
    auto* other = new juce::DynamicObject();
    other->setProperty("type", "RequestCallbackChange");
    other->setProperty("action", "error");
    other->setProperty("data", "1,1,ACT,100,0");
    list.onRequestReply(juce::var(other));
    EXPECT_EQ(out.all().size(), 2);
}

// A device that answers an activity search with an error page: its lines were taken as rows,
// each reading "No matching records", as if the device had searched and found nothing. The
// search now gives one row that names the error.
TEST_F(ListKinds, AnActivitySearchAnsweredWithAnErrorSaysSo)
{
    struct Case
    {
        const char* status;
        const char* title;
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    for (const auto& c : { Case { "500", "HTTP error 500" }, Case { "404", "HTTP error 404" }, Case { "503", "HTTP error 503" } })
    {
        device.reset();
        device.addRule({ { "path", "/activity.cgi" }, { "status", c.status }, { "body", "<html>\n<body>\nno\n</body>\n</html>\n" } });
        HttpListObject list;
        ListCollector out;
        list.addListener(&out);
        const auto messages = run(list, out, listRequest(device, "activity", { { "eventTime", "1000" }, { "eventNumberOfEvents", "5" } }));
        juce::StringArray seen;
        for (const auto& m : messages)
            seen.add(m["action"].toString() + (m["action"] == juce::var("add") ? ":" + m["title"].toString() : juce::String()));
        EXPECT_EQ(seen.joinIntoString(", "), juce::String("clear, add:") + c.title + ", finished");
    }
    // A login refused is said as the other lists say it.
    device.reset();
    auto wrong = listRequest(device, "activity");
    wrong.getDynamicObject()->setProperty("pass", "wrong");
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    const auto messages = run(list, out, wrong);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1]["title"].toString(), juce::String("Auth Failed"));
}

TEST_F(ListKinds, RelayedActivityGoesThroughTheProxyForOneCamera)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    const auto messages = run(list, out, listRequest(device, "proxyactivity", { { "eventTime", "5000" }, { "eventNumberOfEvents", "2" }, { "direction", 0 },
                                                                               { "camera", "4" } }));
    const auto recorded = targets(device, "/cgi-bin/cipproxyget.cgi");
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0], HttpListObject::proxiedPath("4", "activity.cgi?format=csv&time=5000&listlength=-2"));
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ((int) messages[1]["phys_camera_num"], 4);
    EXPECT_EQ(messages[1]["ctitle"].toString(), juce::String("Camera 4"));
    EXPECT_EQ(messages[2]["utc"].toString(), juce::String("4940"));
}

//==============================================================================
namespace
{
juce::StringArray filesOf(const juce::var& message)
{
    juce::StringArray files;
    for (const auto& r : *message["list"].getArray())
        files.add(r["file"].toString());
    return files;
}
}

TEST_F(ListKinds, RecordingPartsCarryTheVersionClassAndIndexCompanions)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/vparts.cgi" }, { "body", "a,b\r\n1,1,10, /store/p1.VID ,0\r\n2,1,10,/store/p2.vid.vid,0\r\n" } });
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    auto messages = run(list, out, listRequest(device, "vparts", { { "from", 1000 }, { "to", 4600 } }));
    EXPECT_EQ(targets(device, "/vparts.cgi")[0],
              juce::String("/vparts.cgi?format=csv&listlength=30&pathstyle=long&time=1000&range=3600&domain=0"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0]["type"].toString(), juce::String("DownloadChange"));
    EXPECT_EQ(messages[0]["origin"].toString(), juce::String("AsyncCgiThread"));
    EXPECT_EQ(messages[0]["url"].toString(), juce::String(device.hostPort()));
    EXPECT_EQ(filesOf(messages[0]), juce::StringArray({ "/store/p1.VID", "/store/p2.vid.vid" }));
    EXPECT_EQ(keysOf(messages[0]["list"][0]), juce::StringArray({ "file", "legacy" }));
    EXPECT_EQ((int) messages[0]["list"][0]["legacy"], 1);

    device.control("/sim/variable?name=sw_version&value=3.10b");
    out.messages.clear();
    messages = run(list, out, listRequest(device, "vparts", { { "from", 1000 }, { "to", 900 } }));
    EXPECT_EQ(targets(device, "/vparts.cgi")[1],
              juce::String("/vparts.cgi?format=csv&listlength=30&pathstyle=long&time=1000&range=4294967196&domain=0"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(filesOf(messages[0]), juce::StringArray({ "/store/p1.VID", "/store/p1.IDX", "/store/p2.vid.vid", "/store/p2.IDX.IDX" }));
    EXPECT_EQ((int) messages[0]["list"][1]["legacy"], 2);
}

TEST_F(ListKinds, RecordingPartPasswordsAndRefusal)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);

    // The download password goes first; without it the video password is used.
    auto messages = run(list, out, listRequest(device, "vparts", { { "from", 0 }, { "to", 1200 }, { "pass", "wrong" }, { "dldpass", "admin" } }));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(filesOf(messages[0]), juce::StringArray({ "/store/cam01/part0001.VID", "/store/cam02/part0002.VID", "/store/cam03/part0003.VID" }));

    out.messages.clear();
    messages = run(list, out, listRequest(device, "vparts", { { "from", 0 }, { "to", 1200 }, { "pass", "wrong" }, { "menupass", "admin" } }));
    ASSERT_EQ(messages.size(), 1) << "a refused list shows as one file";
    EXPECT_EQ(filesOf(messages[0]), juce::StringArray({ "Auth Failed" }));
    EXPECT_EQ((int) messages[0]["list"][0]["legacy"], 1) << "the class of the last camera list that answered";
    EXPECT_TRUE(log.contains("HttpListObject: reply error"));
}

TEST_F(ListKinds, RelayedRecordingPartsNameTheirCameraAndUseTheMenuPassword)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    HttpListObject list;
    ListCollector out;
    list.addListener(&out);
    const auto messages = run(list, out, listRequest(device, "proxyvparts", { { "from", 0 }, { "to", 600 }, { "pass", "wrong" }, { "menupass", "admin" },
                                                                             { "cameras", "1,2" } }));
    const auto recorded = targets(device, "/cgi-bin/cipproxyget.cgi");
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[1], HttpListObject::proxiedPath("2", "vparts.cgi?format=csv&listlength=0&pathstyle=long&time=0&range=600&domain=0"));
    EXPECT_TRUE(device.requestsTo("/camlist.cgi").isEmpty());
    ASSERT_EQ(messages.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto& records = *messages[i]["list"].getArray();
        ASSERT_EQ(records.size(), 2);
        EXPECT_EQ(keysOf(records[0]), juce::StringArray({ "file", "legacy", "cameraId", "camera", "proxy" }));
        EXPECT_EQ(records[0]["camera"].toString(), juce::String(i + 1));
        EXPECT_EQ(records[0]["cameraId"].toString(), juce::String("s1"));
        EXPECT_TRUE((bool) records[0]["proxy"]);
    }
}

TEST_F(ListKinds, CancelledRelayedPassAsksNoFurtherCamera)
{
    NetworkTimings slow = shortTimings();
    slow.requestFirstDataMs = 20000;
    NetworkTimings::setDefaults(slow);
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/cgi-bin/cipproxyget.cgi?cam=1&" }, { "silence", "0" } });
    HttpListObject list;
    auto r = eventsRequest(device);
    r.getDynamicObject()->setProperty("cgitype", "proxyevents");
    r.getDynamicObject()->setProperty("cameras", "1-3");
    list.startRequest(r);
    ASSERT_TRUE(eventually([&] { return ! device.requestsTo("/cgi-bin/cipproxyget.cgi?cam=1&").isEmpty(); }, std::chrono::seconds(5)));
    const auto start = std::chrono::steady_clock::now();
    list.cancel();
    list.waitForThreadToExit(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(device.requestsTo("/cgi-bin/cipproxyget.cgi?cam=2&").isEmpty());
    EXPECT_TRUE(device.requestsTo("/cgi-bin/cipproxyget.cgi?cam=3&").isEmpty());
}

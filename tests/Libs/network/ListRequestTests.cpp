/*
 * Runs the list object, the line-by-line request and the command that owns a list worker against a
 * simulated device whose rules decide what a path answers. The checks compare three things: what
 * listeners were told, what the objects hold afterwards, and which requests the device recorded. A
 * list object works on its own thread, so a test waits for that thread before reading its getters,
 * while the line request has called its listeners by the time request() returns. The command needs
 * a message thread as well, which its test plays itself.
 */
#include "AsyncCgiCommand.h"
#include "HttpRequestCallbackObject.h"
#include "ListTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace
{
class ListRequests : public ListTest
{
};

struct LineCollector : HttpRequestCallbackObject::Listener
{
    void onRequestReply(const juce::var& m) override
    {
        // Guards the arrays while a message is added. The tests read them without the lock, after
        // request() has returned.
        std::lock_guard<std::mutex> held(lock);
        EXPECT_EQ(m["type"].toString(), juce::String("RequestCallbackChange"));
        EXPECT_EQ(m["origin"].toString(), juce::String("HttpRequestCallbackObject"));
        EXPECT_EQ(m["action"].toString(), juce::String("reply"));
        lines.add(m["data"].toString());
        order.add(tag);
    }
    std::mutex lock;
    juce::StringArray lines;
    juce::StringArray order;
    juce::String tag;
};
}

TEST_F(ListRequests, LinesArriveOneByOneWithTheirLineFeedsAndNoUnfinishedLine)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // Three pieces, two of them ended: "first,1\n" and "second,2\r\n" are handed on with their
    // endings, and "unfinished" has no line feed, so it is dropped.
    device.addRule({ { "path", "/activity.cgi" }, { "body", "first,1\nsecond,2\r\nunfinished" } });

    HttpRequestCallbackObject request(juce::String(device.hostPort()), "admin", "admin", false);
    LineCollector a, b;
    a.tag = "A";
    b.tag = "B";
    request.addListener(&a);
    request.addListener(&b);
    // Added a second time on purpose: A must still hear two lines, not four.
    request.addListener(&a);
    request.request("/activity.cgi?format=csv");

    EXPECT_EQ(request.responseCode(), 200);
    EXPECT_EQ(a.lines, juce::StringArray({ "first,1\n", "second,2\r\n" }));
    EXPECT_EQ(b.lines, a.lines) << "each listener once, the last added first";
}

// An error page (here of a server error) is no list: none of its lines reaches the listeners.
TEST_F(ListRequests, AnErrorReplyHasNoLines)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // Each body line ends in a line feed, so the empty result comes from the status and not from
    // the dropping of unfinished lines.
    device.addRule({ { "path", "/activity.cgi" }, { "status", "500" }, { "body", "<html>\nerror\n</html>\n" } });
    HttpRequestCallbackObject request(juce::String(device.hostPort()), "admin", "admin", false);
    LineCollector lines;
    request.addListener(&lines);
    request.request("/activity.cgi?format=csv");
    EXPECT_EQ(request.responseCode(), 500);
    EXPECT_TRUE(lines.lines.isEmpty()) << lines.lines.joinIntoString("|");
}

TEST_F(ListRequests, LineRequestEndsOnSilenceAndNeverStartsWhenCancelled)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/activity.cgi" }, { "silence", "0" }, { "count", "1" } });
    HttpRequestCallbackObject silent(juce::String(device.hostPort()), "admin", "admin", false);
    const auto start = std::chrono::steady_clock::now();
    silent.request("/activity.cgi");
    // The limit comes from the short timings of the fixture; the request has to end by itself, as
    // nothing cancels it here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(silent.errorText().isEmpty());

    HttpRequestCallbackObject cancelled(juce::String(device.hostPort()), "admin", "admin", false);
    cancelled.cancel();
    // Counted just before the call, because the silent request above went to the same path.
    const auto before = device.requestsTo("/activity.cgi").size();
    cancelled.request("/activity.cgi");
    EXPECT_EQ(device.requestsTo("/activity.cgi").size(), before);
}

TEST_F(ListRequests, CameraListGivesTitlesAliasesAndVersion)
{
    sim::SimulatorProcess device({ .extraArgs = { "--titles", "Gate,Yard,Dock" , "--cameras", "3" } });
    ASSERT_TRUE(device.ok());
    HttpListObject list;
    list.startRequest(listRequest(device, "events"));
    // -1 waits without a time limit. The getters below are read once the worker has ended.
    list.waitForThreadToExit(-1);

    EXPECT_EQ(list.getSwVersion(), juce::String("4.50(2817)"));
    EXPECT_EQ(list.getVersionClass(), 1);
    // The list is filled up to 64 entries whatever the device has: three titles come from the
    // device, and index 3 gets the default made from index + 1, "Camera 4".
    ASSERT_EQ(list.getCameraTitles().size(), 64);
    EXPECT_EQ(list.getCameraTitles()[0], juce::String("Gate"));
    EXPECT_EQ(list.getCameraTitles()[2], juce::String("Dock"));
    EXPECT_EQ(list.getCameraTitles()[3], juce::String("Camera 4"));
    EXPECT_EQ(list.getCameraAliases()[1], juce::String("2"));
    EXPECT_TRUE(log.contains("HttpListObject: finished"));
}

TEST_F(ListRequests, DeviceWithoutCamListFallsBackToVariablesThenDefaults)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // Without the camera list the titles come from the device's variables, but the aliases have no
    // second source and stay empty.
    device.addRule({ { "path", "/camlist.cgi" }, { "status", "404" } });
    device.control("/sim/variable?name=sw_version&value=3.10b");
    HttpListObject list;
    list.startRequest(listRequest(device, "activity"));
    list.waitForThreadToExit(-1);
    EXPECT_EQ(list.getCameraTitles()[1], juce::String("Car Park"));
    EXPECT_TRUE(list.getCameraAliases().isEmpty());
    EXPECT_EQ(list.getVersionClass(), 2);

    // The 404 for the camera list still stands, so now both sources give nothing. The list object
    // is the same one, so "Car Park" from the first run must give way to the default "Camera 2".
    device.addRule({ { "path", "/variable.cgi" }, { "status", "200" }, { "empty", "1" } });
    list.startRequest(listRequest(device, "vparts"));
    list.waitForThreadToExit(-1);
    EXPECT_EQ(list.getCameraTitles()[1], juce::String("Camera 2"));
    EXPECT_TRUE(log.contains("Adding default titles"));
}

TEST_F(ListRequests, KindsAreComparedExactlyAndRawCgiSendsItsUrl)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    HttpListObject list;
    // One differs in case, the other by a trailing space. The empty record also shows that the
    // camera list is not fetched for an unknown kind.
    for (const char* kind : { "Events", "events " })
    {
        list.startRequest(listRequest(device, kind));
        list.waitForThreadToExit(-1);
    }
    EXPECT_TRUE(device.requests().isEmpty()) << "no kind matched: nothing was asked";

    auto raw = listRequest(device, "rawCgi");
    // The var shares its object, so this changes the request held by raw in place.
    raw.getDynamicObject()->setProperty("url", "/console_control.cgi?action=reboot");
    list.startRequest(raw);
    list.waitForThreadToExit(-1);
    EXPECT_FALSE(device.requestsTo("/console_control.cgi?action=reboot").isEmpty());
}

TEST(HttpListObject, HelpersForRelayedPathsCamerasAndVersions)
{
    // The leading slash goes and the rest is escaped twice: "?" becomes %3f and then %253f, while
    // the space becomes "+" and then %2b.
    EXPECT_EQ(HttpListObject::proxiedPath("3", "/events.cgi?format=csv&a=b c"),
              juce::String("/cgi-bin/cipproxyget.cgi?cam=3&file=events.cgi%253fformat%253dcsv%2526a%253db%2bc"));

    const auto json = juce::JSON::parse(R"({"cameras":[{"camera_num":1,"phys_camera_num":5},{"camera_num":3,"phys_camera_num":1}]})");
    // The flag picks the number compared: false takes camera_num, true phys_camera_num. The result
    // is the position in the array, so camera 1 by its physical number is at 1, not 0. No match
    // and no array both give -1.
    EXPECT_EQ(HttpListObject::findCameraIndex(json, 3, false), 1);
    EXPECT_EQ(HttpListObject::findCameraIndex(json, 1, true), 1);
    EXPECT_EQ(HttpListObject::findCameraIndex(json, 2, false), -1);
    EXPECT_EQ(HttpListObject::findCameraIndex(juce::JSON::parse("{}"), 1, false), -1);

    struct Case
    {
        const char* version;
        int expected;
    };
    // The second argument is what an unrecognised version gives back; 9 differs from the classes 1
    // and 2, so a fallback can't be mistaken for a match.
    for (const auto& c : { Case { "4.50(1234)", 1 }, Case { "3.1", 2 }, Case { "3.10b", 2 }, Case { "5.0", 9 }, Case { "", 9 } })
        EXPECT_EQ(HttpListObject::versionClassOf(c.version, 9), c.expected) << c.version;
}

TEST_F(ListRequests, AsyncCommandDeletesItsFinishedWorkerAndCancelsOnDestruction)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());

    AsyncCgiCommand command;
    auto raw = listRequest(device, "rawCgi");
    raw.getDynamicObject()->setProperty("url", "/variable.cgi?variable=sw_version");
    command.start(raw);
    EXPECT_TRUE(command.isRunning());
    // The finished worker is deleted on the message thread, which logs it.
    const auto pumpUntil = [](const std::function<bool()>& done) {
        // Runs the message queue in slices of 10 ms for up to 10 s, and asks once more at the end
        // so that a change in the last slice counts.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (! done() && std::chrono::steady_clock::now() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return done();
    };
    EXPECT_TRUE(pumpUntil([&] { return log.contains("AsyncCgi: finished"); })) << log.dump();
    EXPECT_FALSE(command.isRunning());
    EXPECT_TRUE(log.contains("AsyncCgi: finished"));

    // A device that never answers: destruction cancels the transfer and waits for the worker.
    NetworkTimings slow = shortTimings();
    // Far above the 2 s allowed below, so running into this time limit can't pass for a cancel.
    slow.requestFirstDataMs = 20000;
    NetworkTimings::setDefaults(slow);
    device.addRule({ { "path", "/variable.cgi" }, { "silence", "0" } });
    // The first command has already asked this path, so the wait below looks for a higher count.
    const auto asked = device.requestsTo("/variable.cgi").size();
    auto pending = std::make_unique<AsyncCgiCommand>();
    pending->start(raw);
    // Destroyed while the device holds the request.
    EXPECT_TRUE(pumpUntil([&] { return device.requestsTo("/variable.cgi").size() > asked; })) << log.dump();
    const auto start = std::chrono::steady_clock::now();
    pending.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The framework's timer thread posts into the message queue: it goes before the queue does.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
}

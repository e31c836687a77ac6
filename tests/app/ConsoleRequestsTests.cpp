// What the device hears from the real console: the device simulator as the demo device (its
// quad tile), the operator's pointer on the event list and the playback panel, the device
// stopped and continued, and the device's requests and the console's log as the witnesses.
#include "ConsoleProcess.h"
#include "OwnXServer.h"
#include <map>

using namespace consoletest;

namespace
{
// The window of 1200 by 720 that the places below are measured in: the quad's segments lie
// between the site panel (204) and the tools panel (324 from the right), below the menu and tab
// bars (48) and above the timeline and the docked controls (180). The docked controls put the
// events panel's Retrieve button at (378, 644) and the playback panel's live button at
// (577, 649); the tools panel's event list has its rows, 15 high, from y 358, its Date column
// at x 900. The device lists its events a minute apart with its cameras in turn: the first row
// and the fifth are camera 1's, which the first segment shows.
constexpr int windowWidth = 1200, windowHeight = 720;
Region segment(int i)
{
    constexpr int left = 204, top = 48, right = windowWidth - 324, bottom = windowHeight - 180;
    const int w = (right - left) / 2, h = (bottom - top) / 2;
    return { left + (i % 2) * w, top + (i / 2) * h, w, h };
}
constexpr int retrieveX = 378, retrieveY = 644;
constexpr int liveX = 577, liveY = 649, pauseX = 577 + 3 * 26, playX = pauseX;
constexpr int eventColumnX = 900;
int eventRowY(int row)
{
    return 358 + 15 * row + 7;
}

// A double click as a hand makes one: two clicks well inside the framework's double-click time.
void doubleClickAt(const WindowPlace& window, int x, int y)
{
    xinput::moveTo(window.x + x, window.y + y);
    settle();
    for (int i = 0; i < 2; ++i)
    {
        xinput::button(1, true);
        xinput::sync();
        std::this_thread::sleep_for(40ms);
        xinput::button(1, false);
        xinput::sync();
        std::this_thread::sleep_for(60ms);
    }
}

struct ConsoleRequests : DemoDeviceConsole
{
    ConsoleRequests() : DemoDeviceConsole("console-requests") {}

    // Started, with the demo quad's four cameras asked for and streaming, in its window of 1200
    // by 720.
    void startConsole()
    {
        ASSERT_TRUE(console->start("requests"));
        ASSERT_TRUE(testsupport::waitFor([&] {
            for (int cam = 1; cam <= 4; ++cam)
                if (requestsFor("/display_pic.cgi", cam, 0) == 0)
                    return false;
            return true;
        }, 30s)) << console->log();
        ASSERT_TRUE(testsupport::waitFor([&] { return occurrences(console->log(), "NetworkObject: Streaming") >= 4; }, 30s)) << console->logTail();
        window = console->place();
        ASSERT_EQ(window, (WindowPlace { 200, 90, windowWidth, windowHeight }));
        console->wake();
    }

    // The device's requests of a path for a camera after the request numbered `since`, those
    // that hold `part` when it is given.
    int requestsFor(const std::string& path, int cam, int since, const std::string& part = {})
    {
        int n = 0;
        for (const auto& r : simulator->requests())
        {
            const auto target = r["target"].toString();
            if ((int) r["seq"] > since && target.startsWith(juce::String(path + "?cam=" + std::to_string(cam) + "&"))
                && target.contains(juce::String(part)))
                ++n;
        }
        return n;
    }
    // Whether every camera of the quad has been asked for the path (holding `part`) since then.
    bool allAsked(const std::string& path, int since, const std::string& part = {})
    {
        for (int cam = 1; cam <= 4; ++cam)
            if (requestsFor(path, cam, since, part) == 0)
                return false;
        return true;
    }
    // The replay time ("&time=…&") of the camera's first replay request after `since`.
    std::string replayTimeOf(int cam, int since)
    {
        for (const auto& r : simulator->requests())
        {
            const auto target = r["target"].toString();
            if ((int) r["seq"] > since && target.startsWith(juce::String("/replay_pic.cgi?cam=" + std::to_string(cam) + "&")))
                return ("&time=" + target.fromFirstOccurrenceOf("&time=", false, false).upToFirstOccurrenceOf("&", false, false) + "&").toStdString();
        }
        return {};
    }
    int lastRequest()
    {
        const auto all = simulator->requests();
        return all.isEmpty() ? 0 : (int) all.getLast()["seq"];
    }
    // Waits for a line to appear in the log `count` times in all, waking the window meanwhile.
    bool logShows(const std::string& line, size_t count, std::chrono::milliseconds timeout = 30s)
    {
        return testsupport::waitFor([&] {
            console->wake();
            return occurrences(console->log(), line) >= count;
        }, timeout);
    }
};
} // namespace

// A double click on an event of the tools panel's list replays that event once: one selection,
// one replay request per camera. The live streams give way at once, so a second selection made
// by the double click's second click asked every camera again. A single click on the next
// event afterwards is the witness that the double click has been dealt with.
TEST_F(ConsoleRequests, ADoubleClickOnAnEventReplaysItOnce)
{
    startConsole();
    const auto first = segment(0);
    clickAt(window, first.x + first.w / 2, first.y + first.h / 2);
    const auto listed = occurrences(console->log(), "setEvents ");
    clickAt(window, retrieveX, retrieveY);
    ASSERT_TRUE(logShows("setEvents 30", 1)) << "the event list was not filled\n" << console->logTail();
    ASSERT_GT(occurrences(console->log(), "setEvents "), listed);

    const auto selectsBefore = occurrences(console->log(), "StreamVideo: processSelectionChange");
    int before = lastRequest();
    doubleClickAt(window, eventColumnX, eventRowY(0));
    ASSERT_TRUE(testsupport::waitFor([&] { return allAsked("/replay_pic.cgi", before); }, 20s)) << console->logTail();
    std::map<int, std::string> eventTimes;
    for (int cam = 1; cam <= 4; ++cam)
        eventTimes[cam] = replayTimeOf(cam, before);

    const int afterDoubleClick = lastRequest();
    clickAt(window, eventColumnX, eventRowY(4));
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (int cam = 1; cam <= 4; ++cam)
            if (requestsFor("/replay_pic.cgi", cam, afterDoubleClick) - requestsFor("/replay_pic.cgi", cam, afterDoubleClick, eventTimes[cam]) == 0)
                return false;
        return true;
    }, 20s)) << "the single click on the next event was not replayed\n" << console->logTail();

    EXPECT_EQ(occurrences(console->log(), "StreamVideo: processSelectionChange") - selectsBefore, 2u)
        << "one selection for the double click and one for the single click";
    for (int cam = 1; cam <= 4; ++cam)
        EXPECT_EQ(requestsFor("/replay_pic.cgi", cam, before, eventTimes[cam]), 1) << "camera " << cam << ", replayed from " << eventTimes[cam];
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

// A double click on Live while the quad replays takes each camera live once. The replay
// streams give way at once, so the second click asked every camera again. Pause afterwards is
// the witness that both clicks have been dealt with.
TEST_F(ConsoleRequests, ADoubleClickOnLiveAsksEachCameraOnce)
{
    startConsole();
    int before = lastRequest();
    clickAt(window, pauseX, liveY);
    // The panel takes its buttons' states from the tiles' first reports: on a loaded machine the
    // first press can come before Pause is offered, and an operator then presses again.
    if (! testsupport::waitFor([&] { return allAsked("/replay_pic.cgi", before, "control=STOP"); }, 15s))
        clickAt(window, pauseX, liveY);
    ASSERT_TRUE(testsupport::waitFor([&] { return allAsked("/replay_pic.cgi", before, "control=STOP"); }, 20s)) << console->logTail();
    before = lastRequest();
    clickAt(window, playX, liveY);
    ASSERT_TRUE(testsupport::waitFor([&] { return allAsked("/replay_pic.cgi", before, "control=PLAY"); }, 20s)) << console->logTail();

    before = lastRequest();
    doubleClickAt(window, liveX, liveY);
    ASSERT_TRUE(testsupport::waitFor([&] { return allAsked("/display_pic.cgi", before); }, 20s)) << console->logTail();
    const int afterLive = lastRequest();
    clickAt(window, pauseX, liveY);
    ASSERT_TRUE(testsupport::waitFor([&] { return allAsked("/replay_pic.cgi", afterLive, "control=STOP"); }, 20s))
        << "Pause after Live was not taken\n" << console->logTail();
    for (int cam = 1; cam <= 4; ++cam)
        EXPECT_EQ(requestsFor("/display_pic.cgi", cam, before), 1) << "camera " << cam;
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

// The device stopped (SIGSTOP: its listening socket still takes connections, nothing answers)
// until every stream has given up its quick reconnects, then continued: the pictures come back
// as soon as the device answers, not when the reconnect delay is over.
TEST_F(ConsoleRequests, PicturesComeBackAsSoonAsAStoppedDeviceIsContinued)
{
    startConsole();
    const auto delays = occurrences(console->log(), "NetworkObject DelayReconnect");
    ASSERT_TRUE(simulator->pause());
    ASSERT_TRUE(logShows("NetworkObject DelayReconnect", delays + 4, 90s)) << "the four streams did not give up their quick reconnects\n"
                                                                         << console->logTail();
    const auto streaming = occurrences(console->log(), "NetworkObject: Streaming");
    const auto stopped = console->shot("stopped");
    const auto continued = std::chrono::steady_clock::now();
    ASSERT_TRUE(simulator->resume());
    ASSERT_TRUE(logShows("NetworkObject: Streaming", streaming + 4, 60s)) << console->logTail();
    // Every segment shows new pictures.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto now = console->shot("continued");
        for (int i = 0; i < 4; ++i)
            if (regionChange(stopped, now, segment(i)) <= 0.002)
                return false;
        return true;
    }, 60s)) << "the pictures did not come back";
    const auto took = std::chrono::steady_clock::now() - continued;
    EXPECT_LT(took, 5s) << "the pictures came back "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the device answered again";
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

// The device answers the event list's Retrieve with one line of 64 MiB. The console quits at
// once while its list worker reads it: the tiles' sources go without waiting for the reading,
// which had held the quit for hours.
TEST_F(ConsoleRequests, AQuitDoesNotWaitForAHugeEventReply)
{
    constexpr int64_t replyBytes = 64 * 1024 * 1024 - 4096;
    simulator->addRule({ { "path", "/events.cgi" }, { "body", "x," }, { "repeat", std::to_string(replyBytes / 2) } });
    startConsole();
    const auto first = segment(0);
    clickAt(window, first.x + first.w / 2, first.y + first.h / 2);
    clickAt(window, retrieveX, retrieveY);
    ASSERT_TRUE(logShows("HttpRequestObject reply_size " + std::to_string(replyBytes), 1, 60s))
        << "the reply did not arrive\n" << console->logTail();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(console->quit(60s), 0) << console->logTail();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, 20s) << "the quit took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

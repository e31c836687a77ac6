// Playback through the real console: the device simulator as the demo device (its quad tile),
// a local recording written with the partition writer and imported as File → Imports → File
// does, the operator's pointer on the site tree, the tile and the playback panel, and the
// console's log and the device's requests as the witnesses of what happened.
#include "ConsoleProcess.h"
#include "OwnXServer.h"
#include "ParImport.h"
#include "ReplayFixtures.h"
#include <ctime>

using namespace consoletest;

namespace
{
// The window of 1200 by 720 that the places below are measured in: the site tree's rows are 20
// high from the first group's at y 98 (a fresh home: the demo device's group, the decoders'
// group, then "Local Files" once a recording is imported); the quad's segments lie between the
// site panel (204) and the tools panel (324 from the right), below the menu and tab bars (48) and
// above the timeline and the docked controls (180).
constexpr int windowWidth = 1200, windowHeight = 720;
constexpr int treeRowHeight = 20, localFilesRow = 3;
int treeRowY(int row)
{
    return 98 + row * treeRowHeight;
}
Region segment(int i)
{
    constexpr int left = 204, top = 48, right = windowWidth - 324, bottom = windowHeight - 180;
    const int w = (right - left) / 2, h = (bottom - top) / 2;
    return { left + (i % 2) * w, top + (i / 2) * h, w, h };
}
// The docked playback control's live button.
constexpr int liveButtonX = 204 + 350 + 10 + 13, liveButtonY = windowHeight - 146 + 48 + 15 + 12;

struct ConsolePlayback : DemoDeviceConsole
{
    ConsolePlayback() : DemoDeviceConsole("console-playback") {}

    // Started, with the demo quad's four cameras asked for, in its window of 1200 by 720.
    void startConsole()
    {
        ASSERT_TRUE(console->start("playback"));
        ASSERT_TRUE(testsupport::waitFor([&] {
            for (int cam = 1; cam <= 4; ++cam)
                if (displayRequests(cam, 0) == 0)
                    return false;
            return true;
        }, 30s)) << console->log();
        window = console->place();
        ASSERT_EQ(window, (WindowPlace { 200, 90, windowWidth, windowHeight }));
        console->wake();
    }

    // Whether the site tree's row shows text (dark letters on its light ground).
    bool treeRowShown(int row, int indent)
    {
        return regionMeasure(console->shot("tree"), { indent, treeRowY(row) - 7, 80, 14 }, "minima.intensity") < 0.4;
    }
    // The device's requests of a kind for a camera, after the request numbered `since`.
    int requestsFor(const std::string& path, int cam, int since)
    {
        int n = 0;
        for (const auto& r : simulator->requests())
            if ((int) r["seq"] > since && r["target"].toString().startsWith(juce::String(path + "?cam=" + std::to_string(cam) + "&")))
                ++n;
        return n;
    }
    int displayRequests(int cam, int since) { return requestsFor("/display_pic.cgi", cam, since); }
    // A click in the middle of the quad's segment, which selects it.
    void clickSegment(int i)
    {
        const auto target = segment(i);
        clickAt(window, target.x + target.w / 2, target.y + target.h / 2);
    }
    int lastRequest()
    {
        const auto all = simulator->requests();
        return all.isEmpty() ? 0 : (int) all.getLast()["seq"];
    }

    // A recording of camera 1, `seconds` long at 5 pictures a second, made two hours ago: its
    // partition files.
    std::vector<fs::path> writeRecording(int seconds)
    {
        const auto frames = replayfixtures::encodeVideo(AV_CODEC_ID_MJPEG, 320, 240, seconds * 5);
        const auto start = (uint32_t) std::time(nullptr) - 7200;
        std::vector<replayfixtures::RecordToWrite> records;
        for (int i = 0; i < seconds * 5; ++i)
            records.push_back(replayfixtures::pictureToWrite(0, start + (uint32_t) (i / 5), (uint32_t) (i % 5) * 200,
                                                             frames[(size_t) i].data, 1, 0, 320, 240));
        return replayfixtures::writePartition(recordings / "recording", records);
    }
    // Such a recording and the site entry the console's file import makes of it.
    juce::var importRecording(int seconds)
    {
        juce::StringArray paths;
        for (const auto& f : writeRecording(seconds))
            paths.add(juce::String(f.string()));
        ParImport import;
        return parImportServerAddRequest(import.createSiteEntry(paths));
    }
    // What the import broadcasts reaches the console's message bus as a command of a program of
    // this host, which sends the user's token.
    void send(const juce::var& message)
    {
        const auto body = juce::JSON::toString(message, true).toStdString();
        const auto reply = testsupport::httpExchange(console->port, "POST /console_control.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                                        + testsupport::controlTokenHeader(home.path()) + "Content-Length: "
                                                                        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        ASSERT_NE(reply.find(" 200 "), std::string::npos) << reply;
    }

    testsupport::TempDir recordings { "console-recording" };
};
} // namespace

// A local recording dragged from the site tree onto the fourth segment of the live quad plays
// there alone: the device hears nothing more of the three live segments. Played to its end,
// Live takes the three live cameras back to live once each and asks the site database for the
// recording's live camera once; the recording's own site answers, so the segment says it has
// none, and the console stays idle and closes at the close button.
TEST_F(ConsolePlayback, LiveAfterALocalRecordingInTheQuadAsksOnceAndSaysItHasNoLiveCamera)
{
    startConsole();
    const auto site = importRecording(3);
    ASSERT_TRUE(site.isObject());
    send(site);
    ASSERT_TRUE(testsupport::waitFor([&] { return treeRowShown(localFilesRow + 1, 20); }, 20s)) << "no recording in the site tree";
    // Its site opened, then its camera dragged onto the segment.
    clickAt(window, 22, treeRowY(localFilesRow + 1));
    ASSERT_TRUE(testsupport::waitFor([&] { return treeRowShown(localFilesRow + 2, 60); }, 20s)) << "the recording's camera is not shown";
    const int beforeDrop = lastRequest();
    const auto target = segment(3);
    dragFromTo(window, 100, treeRowY(localFilesRow + 2), target.x + target.w / 2, target.y + target.h / 2);
    ASSERT_TRUE(console->waitForLog("TReplay: Play")) << "the drop did not play the recording\n" << console->logTail();
    ASSERT_TRUE(console->waitForLog("TReplay: Stop")) << "the recording did not play to its end";
    for (int cam = 1; cam <= 4; ++cam)
    {
        EXPECT_EQ(requestsFor("/replay_pic.cgi", cam, beforeDrop), 0) << "camera " << cam << " was sent to a replay by the drop";
        EXPECT_EQ(displayRequests(cam, beforeDrop), 0) << "camera " << cam << " was asked for again by the drop";
    }

    const int beforeLive = lastRequest();
    const auto selectsBefore = occurrences(console->log(), "sendCameraSelect Par-");
    clickAt(window, liveButtonX, liveButtonY);
    ASSERT_TRUE(console->waitForLog("which has no live camera", 20s)) << console->logTail();
    ASSERT_TRUE(testsupport::waitFor([&] { return displayRequests(1, beforeLive) > 0 && displayRequests(3, beforeLive) > 0; }, 20s));
    // Nothing goes round: the message thread idles while the pictures play.
    EXPECT_LT(messageThreadLoad(console->process->pid(), 2s), 0.5);
    // The three live segments' cameras once each; the fourth camera left its segment to the
    // recording.
    for (int cam = 1; cam <= 4; ++cam)
        EXPECT_EQ(displayRequests(cam, beforeLive), cam < 4 ? 1 : 0) << "camera " << cam;
    EXPECT_EQ(occurrences(console->log(), "sendCameraSelect Par-") - selectsBefore, 1u);
    // The notice takes the place of the segment's mode: "No live camera" reaches further right
    // than any mode word at the segment's top left.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return regionMeasure(console->shot("notice"), { target.x + 50, target.y + 4, 45, 16 }, "maxima.intensity") > 0.8;
    }, 10s)) << "the segment shows no notice";

    ASSERT_TRUE(testsupport::pressCloseButton("BrackmooreTarnwell"));
    EXPECT_EQ(console->process->wait(10s), 0) << "the close button did not end the console";
}

// File → Imports → File takes a typed path, as its several-files list cannot: a name that does
// not exist is refused in words and leaves the dialog open, the path of a recording opens it as
// a site of its own in the site tree. Chosen and typed with the X server's keyboard.
TEST_F(ConsolePlayback, ChooseFilesToOpenTakesATypedPathAndRefusesAMissingName)
{
    startConsole();
    const auto files = writeRecording(2);
    ASSERT_FALSE(files.empty());
    const auto gap = [] {
        xinput::sync();
        std::this_thread::sleep_for(50ms);
    };
    // "File" is the first name of the menu bar; its first item is the Imports menu, whose
    // first item is File.
    xinput::moveTo(window.x + 20, window.y + 12);
    gap();
    xinput::button(1, true);
    gap();
    xinput::button(1, false);
    ASSERT_TRUE(testsupport::waitFor([] { return testsupport::popupWindowsShown() > 0; }, 20s)) << "the File menu did not open";
    xinput::key("Down");
    gap();
    xinput::key("Right");
    ASSERT_TRUE(testsupport::waitFor([&] {
        console->wake();
        return testsupport::popupWindowsShown() > 1;
    }, 20s)) << "the Imports menu did not open";
    xinput::key("Return");
    constexpr const char* title = "Choose files to open";
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(testsupport::waitFor([&] {
        console->wake();
        return testsupport::windowBounds(title, x, y, w, h);
    }, 20s)) << "no \"" << title << "\" dialog\n" << console->log();
    const auto dialogWindow = testsupport::focusWindow(title);
    const auto typed = [&](const std::string& text) {
        xinput::type(text);
        gap();
        xinput::key("Return");
        xinput::sync();
    };

    typed("missing.par");
    EXPECT_TRUE(testsupport::waitFor([&] {
        xinput::wake(dialogWindow);
        return console->log().find(std::string(title) + ": \"missing.par\" does not exist.") != std::string::npos;
    }, 20s)) << "no refusal in the log\n" << console->log();
    EXPECT_TRUE(testsupport::windowBounds(title, x, y, w, h)) << "the dialog closed on a name that does not exist";
    EXPECT_EQ(occurrences(console->log(), "ParImport: Parfile loaded"), 0u);

    // The refused name is still selected: the path replaces it.
    typed(files.front().string());
    ASSERT_TRUE(console->waitForLog("ParImport: Parfile loaded")) << console->log();
    EXPECT_TRUE(testsupport::waitFor([&] { return ! testsupport::windowBounds(title, x, y, w, h); }, 20s)) << "the dialog stayed open";
    EXPECT_TRUE(testsupport::waitFor([&] { return treeRowShown(localFilesRow + 1, 20); }, 20s)) << "no recording in the site tree";
}

namespace
{
// The docked controls' buttons in the window of 1200 by 720: the playback panel's five slots,
// 26 pixels apart (live, capture, rewind or frame rewind, play or pause, fast forward or frame
// advance), and the goto panel's time lock toggle.
Region playbackSlot(int slot)
{
    return { 204 + 350 + 10 + 26 * slot + 3, windowHeight - 146 + 48 + 15 + 3, 20, 18 };
}
constexpr int timeLockX = 432, timeLockY = 597;
// A lit (toggled on) button is drawn tan, a plain one grey.
bool lit(const fs::path& picture, Region r)
{
    return regionMeasure(picture, r, "mean.r") - regionMeasure(picture, r, "mean.b") > 0.05;
}
} // namespace

// With the time lock off, the playback panel follows the selected segment alone: paused, the
// panel shows that segment paused (frame steps lit, Play offered) although the other three stay
// live, and the same button then plays that segment instead of pausing it again. Every report of
// the quad's cameras used to count as the selected one's, and the live three put the panel back
// to Live at once.
TEST_F(ConsolePlayback, WithTheTimeLockOffThePanelShowsAndDrivesTheSelectedSegment)
{
    startConsole();
    ASSERT_TRUE(testsupport::waitFor([&] { return lit(console->shot("live"), playbackSlot(0)); }, 20s)) << "the panel never showed Live";
    ASSERT_TRUE(lit(console->shot("locked"), { timeLockX - 7, timeLockY - 7, 14, 14 })) << "the time lock is not on at the start";
    clickAt(window, timeLockX, timeLockY);
    ASSERT_TRUE(testsupport::waitFor([&] { return ! lit(console->shot("unlocked"), { timeLockX - 7, timeLockY - 7, 14, 14 }); }, 10s));
    clickSegment(0);

    int before = lastRequest();
    clickAt(window, playbackSlot(3).x + 10, playbackSlot(3).y + 9);
    ASSERT_TRUE(testsupport::waitFor([&] { return requestsFor("/replay_pic.cgi", 1, before) > 0; }, 20s)) << console->logTail();
    for (int cam = 2; cam <= 4; ++cam)
        EXPECT_EQ(requestsFor("/replay_pic.cgi", cam, before), 0) << "camera " << cam << " was paused with the time lock off";
    const auto paused = [&](const std::string& name) {
        const auto picture = console->shot(name);
        return lit(picture, playbackSlot(4)) && ! lit(picture, playbackSlot(0));
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return paused("paused"); }, 10s)) << "the panel does not show the segment paused";
    // The live cameras report every second: the panel still shows the paused segment afterwards.
    const auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < 2500ms)
        ASSERT_TRUE(paused("still-paused")) << "the panel went back to another segment's state";

    before = lastRequest();
    clickAt(window, playbackSlot(3).x + 10, playbackSlot(3).y + 9);
    ASSERT_TRUE(testsupport::waitFor([&] { return requestsFor("/replay_pic.cgi", 1, before) > 0; }, 20s)) << console->logTail();
    const auto replays = simulator->requestsTo("/replay_pic.cgi?cam=1&");
    EXPECT_TRUE(replays.getLast()["target"].toString().contains("control=PLAY")) << replays.getLast()["target"].toString();
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

// The playback panel's tooltips go with their button and with the pointer. Paused from
// elsewhere while the pointer rests on Pause, the panel puts Play in its place: Pause's tip goes
// and Play's waits for the pointer to move, where the framework handed the tip straight on and
// it seemed to stay. The pointer then leaves under a grab (a window manager moving a window,
// another program's open menu): the framework hears of that leave only as the grab's, and the
// tip stayed on screen with the pointer outside the window.
TEST_F(ConsolePlayback, TheTooltipsGoWithTheirButtonAndWithThePointer)
{
    startConsole();
    ASSERT_TRUE(testsupport::waitFor([&] { return lit(console->shot("live"), playbackSlot(0)); }, 20s)) << "the panel never showed Live";
    const auto tooltipShown = [&](bool shown) {
        return testsupport::waitFor([&] {
            console->wake();
            return (testsupport::popupWindowsShown() > 0) == shown;
        }, 20s);
    };
    const auto restOn = [&](int x, int y) {
        xinput::moveTo(window.x + x - 4, window.y + y - 3);
        settle();
        xinput::moveTo(window.x + x, window.y + y);
    };
    const int slotX = playbackSlot(3).x + 10, slotY = playbackSlot(3).y + 9;
    ASSERT_TRUE(tooltipShown(false)) << "a pop-up window before the pointer rests on Pause";
    restOn(slotX, slotY);
    ASSERT_TRUE(tooltipShown(true)) << "no tooltip on the Pause button";

    const int before = lastRequest();
    send(juce::JSON::parse(R"({"type": "ControlModeChange", "origin": "ConsoleControl", "action": "change", "param": {"type": 0, "action": "Pause"}})"));
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (int cam = 1; cam <= 4; ++cam)
            if (requestsFor("/replay_pic.cgi", cam, before) == 0)
                return false;
        return true;
    }, 20s)) << console->logTail();
    ASSERT_TRUE(testsupport::waitFor([&] { return lit(console->shot("paused"), playbackSlot(4)); }, 20s)) << "the panel does not show the pause";
    EXPECT_TRUE(tooltipShown(false)) << "Pause's tooltip stayed, or Play's came, with the pointer at rest";
    restOn(slotX + 2, slotY + 1);
    ASSERT_TRUE(tooltipShown(true)) << "no tooltip on the Play button once the pointer moved";

    xinput::grabPointer(true);
    xinput::moveTo(window.x + window.width + 100, window.y + window.height + 50);
    xinput::sync();
    xinput::grabPointer(false);
    EXPECT_TRUE(tooltipShown(false)) << "the tooltip stayed with the pointer outside the window";
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

namespace
{
// The playlist panel's record and play buttons among the docked controls, and its first two
// rows in the tools panel; the timeline bar below the quad's segments.
constexpr int playlistRecordX = 611, playlistPlayX = 637, playlistArchiveX = 663, playlistButtonY = 597;
Region playlistRow(int row)
{
    return { 890, 506 + 15 * row, 280, 12 };
}
Region timelineBar()
{
    const auto s = segment(2);
    return { 204, s.y + s.h, 2 * s.w, 30 };
}
// The first file row of the framework's file chooser, from the chooser's top left.
constexpr int chooserFirstRowX = 80, chooserFirstRowY = 87;

struct ConsolePlaylist : ConsolePlayback
{
    std::string siteId() const { return "SIM" + simulator->hostPort().substr(simulator->hostPort().rfind(':') + 1); }
    // A playlist file of clips of camera 1, 10 s long with a pre-roll of 2 s, in the console's
    // folder, where the file chooser starts.
    void writePlaylist(std::initializer_list<int> starts)
    {
        std::string text = "[";
        for (const int utc : starts)
            text += std::string(text.size() > 1 ? ", " : "") + "{\"action\": \"eventcopy\", \"utc\": " + std::to_string(utc)
                    + R"(, "offset": 0, "overlap": 2, "site_id": ")" + siteId()
                    + R"(", "phys_camera_num": 1, "alias_camera_num": 1, "ctitle": "Front Gate", "details": "clip", "duration": 10})";
        std::ofstream(console->folder() / "clips.plst") << text << "]";
    }
    // File → Imports → Playlist, and the file chosen with a double click.
    void openPlaylist(int clips)
    {
        xinput::moveTo(window.x + 20, window.y + 12);
        settle();
        xinput::button(1, true);
        settle();
        xinput::button(1, false);
        ASSERT_TRUE(testsupport::waitFor([] { return testsupport::popupWindowsShown() > 0; }, 20s)) << "the File menu did not open";
        xinput::key("Down");
        settle();
        xinput::key("Right");
        ASSERT_TRUE(testsupport::waitFor([&] {
            console->wake();
            return testsupport::popupWindowsShown() > 1;
        }, 20s)) << "the Imports menu did not open";
        for (int i = 0; i < 3; ++i)
        {
            xinput::key("Down");
            settle();
        }
        xinput::key("Return");
        constexpr const char* title = "Choose playlist to open";
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(testsupport::waitFor([&] {
            console->wake();
            return testsupport::windowBounds(title, x, y, w, h);
        }, 20s)) << "no \"" << title << "\" dialog\n" << console->logTail();
        const auto chooser = testsupport::focusWindow(title);
        const auto opened = "setEvents " + std::to_string(clips);
        ASSERT_TRUE(testsupport::waitFor([&] {
            xinput::wake(chooser);
            xinput::moveTo(x + chooserFirstRowX, y + chooserFirstRowY);
            settle();
            for (int click = 0; click < 2; ++click)
            {
                xinput::button(1, true);
                xinput::sync();
                std::this_thread::sleep_for(50ms);
                xinput::button(1, false);
                xinput::sync();
                std::this_thread::sleep_for(50ms);
            }
            return console->waitForLog(opened, 5s);
        }, 30s)) << "the playlist was not opened\n" << console->logTail();
        ASSERT_TRUE(testsupport::waitFor([&] { return ! testsupport::windowBounds(title, x, y, w, h); }, 20s));
    }
    // The clips the playlist took so far.
    size_t clips() const { return occurrences(console->log(), "addEvent "); }
    // Whether a row of the playlist shows text.
    bool playlistRowShown(int row, const std::string& name)
    {
        return regionMeasure(console->shot(name), playlistRow(row), "minima.intensity") < 0.4;
    }
    // View → Freestyle Mode, once the log says it was switched.
    testing::AssertionResult freestyle(bool on)
    {
        const auto line = std::string("Execute menuView Freestyle Mode ") + (on ? "on" : "off");
        const auto before = occurrences(console->log(), line);
        clickAt(window, 75, 12);
        if (! testsupport::waitFor([] { return testsupport::popupWindowsShown() > 0; }, 20s))
            return testing::AssertionFailure() << "the View menu did not open";
        // Menu (disabled), LayoutBar, Dual Monitor, Kiosk Mode, Full Screen, Freestyle Mode.
        for (int i = 0; i < 5; ++i)
        {
            xinput::key("Down");
            settle();
        }
        xinput::key("Return");
        if (! testsupport::waitFor([&] {
                console->wake();
                return occurrences(console->log(), line) > before && testsupport::popupWindowsShown() == 0;
            }, 20s))
            return testing::AssertionFailure() << "no \"" << line << "\" in the log";
        return testing::AssertionSuccess();
    }
};
} // namespace

// A playlist of two clips of camera 1, four minutes apart, opened with File → Imports → Playlist
// and played: the camera plays the first clip from its pre-roll on and then the second. Every
// clip was asked for as one held picture (the time reached never moved), so the playlist never
// got past its first clip.
TEST_F(ConsolePlaylist, PlaysItsClipsOneAfterTheOther)
{
    startConsole();
    const int first = (int) std::time(nullptr) - 3600, second = first + 240;
    writePlaylist({ first, second });
    openPlaylist(2);

    const int before = lastRequest();
    clickAt(window, playlistPlayX, playlistButtonY);
    ASSERT_TRUE(console->waitForLog("processPlay")) << console->logTail();
    const auto askedFrom = [&](int utc) {
        for (const auto& r : simulator->requests())
            if ((int) r["seq"] > before && r["target"].toString().startsWith("/replay_pic.cgi?cam=1&")
                && r["target"].toString().contains("&time=" + juce::String(utc) + "&"))
                return r["target"].toString();
        return juce::String();
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return askedFrom(first - 2).isNotEmpty(); }, 20s)) << console->logTail();
    const auto firstRequest = askedFrom(first - 2);
    EXPECT_TRUE(firstRequest.contains("control=PLAY")) << firstRequest;
    EXPECT_FALSE(firstRequest.contains("fields=1")) << "the clip was asked for as one picture: " << firstRequest;
    // The first clip lasts 10 s: its end takes the playlist on to the second.
    ASSERT_TRUE(testsupport::waitFor([&] { return askedFrom(second - 2).isNotEmpty(); }, 60s))
        << "the playlist did not go on to its second clip\n" << console->logTail();
    EXPECT_FALSE(askedFrom(second - 2).contains("fields=1")) << askedFrom(second - 2);
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

// With Record on, each segment the operator picks in the quad is a clip of its camera: two
// segments give two rows. Only a selection in the site tree counted, so the playlist stayed
// empty.
TEST_F(ConsolePlaylist, RecordMakesAClipOfEachSegmentChosen)
{
    startConsole();
    // The window drawn whole first: a picture taken before shows dark where rows would be.
    ASSERT_TRUE(testsupport::waitFor([&] { return lit(console->shot("live"), playbackSlot(0)); }, 20s)) << "the panel never showed Live";
    ASSERT_TRUE(testsupport::waitFor([&] { return ! playlistRowShown(0, "empty"); }, 20s)) << "the playlist is not empty at the start";
    clickAt(window, playlistRecordX, playlistButtonY);
    const auto before = clips();
    for (const int s : { 1, 2 })
    {
        clickSegment(s);
        ASSERT_TRUE(testsupport::waitFor([&] { return clips() >= before + (size_t) s; }, 20s))
            << "no clip for segment " << s + 1 << "\n" << console->logTail();
    }
    clickAt(window, playlistRecordX, playlistButtonY);
    EXPECT_TRUE(testsupport::waitFor([&] { return playlistRowShown(0, "first") && playlistRowShown(1, "second"); }, 20s))
        << "the playlist does not show two clips";
    EXPECT_EQ(clips(), before + 2) << "a selection made more than one clip";
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

// Record on, two segments chosen one right after the other, Record off, Archive, Download: each
// clip names its camera's title and is asked of the device with a length, and the download
// ends. The clips lasted until the next choice: 0 s and 1 s, without a title, and the 0-s
// clip's download asked the device for one picture (no length), stayed at "Downloading..." and
// asked again every 10 s until Cancel.
TEST_F(ConsolePlaylist, RecordedClipsHaveALengthAndTheirCamerasTitleAndTheirDownloadEnds)
{
    startConsole();
    ASSERT_TRUE(testsupport::waitFor([&] { return lit(console->shot("live"), playbackSlot(0)); }, 20s)) << "the panel never showed Live";
    clickAt(window, playlistRecordX, playlistButtonY);
    const auto before = clips();
    // One choice right after the other, and Record off at once: within a second or two.
    for (const int s : { 1, 2 })
        clickSegment(s);
    ASSERT_TRUE(testsupport::waitFor([&] { return clips() >= before + 2; }, 20s)) << "no clip for each segment\n" << console->logTail();
    clickAt(window, playlistRecordX, playlistButtonY);
    // Segments 2 and 3 show the demo device's cameras 2 and 3, titled as the device names them.
    for (const auto& [cam, name] : { std::pair<int, const char*> { 2, "Car Park" }, { 3, "Loading Bay" } })
        EXPECT_NE(console->log().find(" camera " + std::to_string(cam) + " \"" + name + "\" from "), std::string::npos)
            << "camera " << cam << "'s clip does not carry its title\n" << console->logTail();

    const int asked = lastRequest();
    clickAt(window, playlistArchiveX, playlistButtonY);
    constexpr const char* title = "Playlist Download";
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(testsupport::waitFor([&] {
        console->wake();
        return testsupport::windowBounds(title, x, y, w, h);
    }, 20s)) << "no \"" << title << "\" dialog\n" << console->logTail();
    // Download: third from the right in the dialog's bottom row.
    ASSERT_TRUE(testsupport::waitFor([&] {
        xinput::wake(testsupport::focusWindow(title));
        xinput::moveTo(x + w - 5 - 70 - 5 - 70 - 5 - 35, y + h - 20 - 15);
        settle();
        xinput::button(1, true);
        xinput::sync();
        std::this_thread::sleep_for(50ms);
        xinput::button(1, false);
        xinput::sync();
        return console->waitForLog("HttpDownloadObject: processFilteredDownloads 2", 3s);
    }, 30s)) << "the download did not start\n" << console->logTail();
    ASSERT_TRUE(console->waitForLog("HttpDownloadObject: finished", 60s)) << "the download did not end\n" << console->logTail();
    EXPECT_EQ(console->log().find("HttpDownloadObject: item "), std::string::npos) << "a clip failed\n" << console->logTail();
    for (const int cam : { 2, 3 })
    {
        bool withLength = false;
        for (const auto& r : simulator->requests())
        {
            const auto target = r["target"].toString();
            if ((int) r["seq"] > asked && target.startsWith("/replay_pic.cgi?cam=" + juce::String(cam) + "&"))
            {
                EXPECT_TRUE(target.contains("&duration=")) << "asked without a length: " << target;
                withLength = withLength || target.contains("&duration=");
            }
        }
        EXPECT_TRUE(withLength) << "camera " << cam << "'s clip was not asked for";
    }
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

// The playlist the operator opened is there again after Freestyle Mode on and off: the main
// view is made anew on the way back, and its playlist was a new, empty one.
TEST_F(ConsolePlaylist, FreestyleModeOnAndOffKeepsThePlaylist)
{
    startConsole();
    const int first = (int) std::time(nullptr) - 3600;
    writePlaylist({ first, first + 240 });
    openPlaylist(2);
    ASSERT_TRUE(testsupport::waitFor([&] { return playlistRowShown(1, "opened"); }, 20s)) << "the playlist does not show its clips";
    ASSERT_TRUE(freestyle(true)) << console->logTail();
    ASSERT_TRUE(freestyle(false)) << console->logTail();
    EXPECT_TRUE(testsupport::waitFor([&] { return playlistRowShown(0, "back") && playlistRowShown(1, "back"); }, 20s))
        << "the playlist lost its clips";
    // And it still plays.
    const int before = lastRequest();
    clickAt(window, playlistPlayX, playlistButtonY);
    EXPECT_TRUE(testsupport::waitFor([&] {
        for (const auto& r : simulator->requests())
            if ((int) r["seq"] > before && r["target"].toString().startsWith("/replay_pic.cgi?cam=1&")
                && r["target"].toString().contains("&time=" + juce::String(first - 2) + "&"))
                return true;
        return false;
    }, 20s)) << "the kept playlist does not play\n" << console->logTail();
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

// A click on the timeline shows the picture of that time, held: the panel offers Play (the frame
// steps lit, Live not), the device is asked for that picture once, and one press of Play replays
// from there. The go-to's request asks the device to play and send one picture: the panel took
// it for a replay running (Pause was offered, and replaying took Pause and then Play), and every
// time-out of the quiet stream asked for the same picture again.
TEST_F(ConsolePlayback, APictureHeldByATimelineClickOffersPlay)
{
    startConsole();
    ASSERT_TRUE(testsupport::waitFor([&] { return lit(console->shot("live"), playbackSlot(0)); }, 20s)) << "the panel never showed Live";
    int before = lastRequest();
    const auto bar = timelineBar();
    clickAt(window, bar.x + bar.w / 4, bar.y + bar.h / 2);
    ASSERT_TRUE(testsupport::waitFor([&] { return requestsFor("/replay_pic.cgi", 1, before) > 0; }, 20s)) << console->logTail();
    ASSERT_TRUE(simulator->requestsTo("/replay_pic.cgi?cam=1&").getLast()["target"].toString().contains("fields=1"));
    const auto held = [&](const std::string& name) {
        const auto picture = console->shot(name);
        return lit(picture, playbackSlot(4)) && ! lit(picture, playbackSlot(0));
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return held("held"); }, 20s)) << "the panel does not offer Play for the held picture";
    // Once its picture came the held stream goes quiet, and the device is not asked for the same
    // picture again at every time-out while it stands.
    ASSERT_TRUE(testsupport::waitFor([&] { return occurrences(console->log(), "the held picture came") >= 4; }, 60s))
        << "the held streams did not go quiet\n" << console->logTail();
    for (int cam = 1; cam <= 4; ++cam)
        EXPECT_EQ(requestsFor("/replay_pic.cgi", cam, before), 1) << "camera " << cam << "'s held picture was asked for again";
    EXPECT_TRUE(held("still-held")) << "the panel no longer offers Play";

    before = lastRequest();
    clickAt(window, playbackSlot(3).x + 10, playbackSlot(3).y + 9);
    ASSERT_TRUE(testsupport::waitFor([&] { return requestsFor("/replay_pic.cgi", 1, before) > 0; }, 20s)) << console->logTail();
    const auto replay = simulator->requestsTo("/replay_pic.cgi?cam=1&").getLast()["target"].toString();
    EXPECT_TRUE(replay.contains("control=PLAY") && ! replay.contains("fields=1")) << "one press of Play did not replay: " << replay;
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

namespace
{
// The "&time=" of a request's target, 0 without one.
int replayTimeIn(const juce::String& target)
{
    if (! target.contains("&time="))
        return 0;
    return target.fromFirstOccurrenceOf("&time=", false, false).upToFirstOccurrenceOf("&", false, false).getIntValue();
}
} // namespace

// Paused and played on the demo quad, the replay plays on while the device is killed and started
// again on its port. Meanwhile the segments say that the connection is lost (the notice
// picture), and the tile keeps the time it had reached; once the device answers again every
// camera is asked for its replay from where it was, not from where Play started it, and plays on
// from there. The device closing its streams was taken as the replays' end: the last pictures
// stayed without a word, and the restarted device heard nothing until Live was pressed.
TEST_F(ConsolePlayback, APlayingReplayGoesOnWhereItWasOnceTheDeviceIsBackFromARestart)
{
    startConsole();
    ASSERT_TRUE(testsupport::waitFor([&] { return lit(console->shot("live"), playbackSlot(0)); }, 20s)) << "the panel never showed Live";
    // The tile's position, as a peer's decoder view reads it.
    const auto tileTime = [&] {
        const auto reply = testsupport::httpExchange(console->port, "GET /console_layout.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n");
        const auto body = reply.find("\r\n\r\n");
        return body == std::string::npos ? 0 : (int) juce::JSON::parse(juce::String(reply.substr(body + 4)))["timeline"];
    };
    const auto replayAsked = [&](int cam, int since) {
        juce::var last;
        for (const auto& r : simulator->requestsTo("/replay_pic.cgi?cam=" + std::to_string(cam) + "&"))
            if ((int) r["seq"] > since)
                last = r;
        return last.isObject() ? last["target"].toString() : juce::String();
    };
    const auto allAsked = [&](int since, const char* part) {
        for (int cam = 1; cam <= 4; ++cam)
            if (! replayAsked(cam, since).contains(part))
                return false;
        return true;
    };
    int before = lastRequest();
    clickAt(window, playbackSlot(3).x + 10, playbackSlot(3).y + 9);
    ASSERT_TRUE(testsupport::waitFor([&] { return allAsked(before, "control=STOP"); }, 20s)) << console->logTail();
    ASSERT_TRUE(testsupport::waitFor([&] { return lit(console->shot("paused"), playbackSlot(4)); }, 20s)) << "the panel does not offer Play";
    before = lastRequest();
    clickAt(window, playbackSlot(3).x + 10, playbackSlot(3).y + 9);
    ASSERT_TRUE(testsupport::waitFor([&] { return allAsked(before, "control=PLAY"); }, 20s)) << console->logTail();
    const int playedFrom = replayTimeIn(replayAsked(1, before));
    ASSERT_GT(playedFrom, 0) << replayAsked(1, before);
    ASSERT_TRUE(testsupport::waitFor([&] { return tileTime() >= playedFrom + 5; }, 30s)) << "the replay did not play on";

    const auto notices = occurrences(console->log(), "the connection's notice reads");
    const auto delays = occurrences(console->log(), "NetworkObject DelayReconnect");
    const int reached = tileTime();
    simulator->kill();
    ASSERT_TRUE(testsupport::waitFor([&] {
        console->wake();
        return occurrences(console->log(), "the connection's notice reads") >= notices + 4;
    }, 60s)) << "the segments do not say that the connection is lost\n" << console->logTail();
    // Every stream has given up its quick attempts and waits to try again.
    ASSERT_TRUE(testsupport::waitFor([&] { return occurrences(console->log(), "NetworkObject DelayReconnect") >= delays + 4; }, 60s))
        << console->logTail();
    EXPECT_GE(tileTime(), reached) << "the tile lost the time it had reached";

    ASSERT_TRUE(simulator->restart());
    // A new process: its requests count from the start.
    ASSERT_TRUE(testsupport::waitFor([&] { return allAsked(0, "control=PLAY"); }, 90s)) << "the replay did not come back\n" << console->logTail();
    int resumedAt = 0;
    for (int cam = 1; cam <= 4; ++cam)
    {
        const auto target = replayAsked(cam, 0);
        const int from = replayTimeIn(target);
        // Each camera goes on from the last picture it showed, which on a loaded machine can be a
        // second or two behind the time the tile had reached (the time of its selected segment).
        EXPECT_GE(from, reached - 2) << "camera " << cam << " went back from " << reached << ": " << target;
        EXPECT_GT(from, playedFrom) << "camera " << cam << " started again where Play had started it: " << target;
        EXPECT_TRUE(target.contains("control=PLAY") && ! target.contains("fields=")) << target;
        resumedAt = std::max(resumedAt, from);
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return tileTime() >= resumedAt + 2; }, 30s)) << "the replay does not play on\n" << console->logTail();
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}

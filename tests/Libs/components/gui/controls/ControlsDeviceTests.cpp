// The controls against real peers: a camera of the device simulator shown in a layout's video
// tile (its site in a real site database, its stream decoded by a real device connection), and
// the console's audio object sending talk-back to a loopback address of the test's own.
#include "AudioObject.h"
#include "ControlsTestSupport.h"
#include "ViewportComponent.h"
#include "SiteDatabase.h"
#include "SiteDatabaseQueries.h"
#include "SimulatorClient.h"
#include "StoredPassword.h"
#include "StreamVideo.h"
#include "TelemetryLink.h"
#include "VideoViewComponent.h"
#include "CalendarComponent.h"
#include "ReplayFixtures.h"
#include "ReplayObject.h"
#include <unistd.h>

using namespace controlstest;
using namespace std::chrono_literals;

namespace
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : items)
        o->setProperty (key, value);
    return juce::var (o);
}

// The site database between the layout and its tiles, as the main content component carries
// the tiles' requests to it and broadcasts its answers to the views.
class SiteDatabaseRoad : public SiteDatabase::Listener
{
public:
    SiteDatabaseRoad (const juce::File& file, Console& c) : database (file), console (c)
    {
        installSiteDatabaseQueries (database);
        database.addListener (this);
        console.interceptUp = [this] (const juce::var& m) {
            if (m["type"].toString() != "SiteDatabase")
                return false;
            database.handleRequest (m);
            return true;
        };
    }
    ~SiteDatabaseRoad() override
    {
        console.interceptUp = nullptr;
        database.removeListener (this);
        *alive = false;
    }
    void siteDatabaseMessage (const juce::var& message) override
    {
        const auto text = juce::JSON::toString (message);
        juce::MessageManager::callAsync ([this, token = alive, text] {
            if (*token)
                console.bus.sendActionMessage (text);
        });
    }
    void addSite (const char* id, const sim::SimulatorProcess& device)
    {
        auto record = std::make_unique<SiteRecord>();
        record->id = id;
        record->name = id;
        record->site_id = id;
        record->url = juce::String (device.hostPort());
        record->user = "admin";
        record->pass_video = "admin";
        record->cameraList = juce::Array<juce::var> { object ({ { "site_id", id }, { "alias_camera_num", 1 }, { "phys_camera_num", 1 },
                                                                { "title", "Cam 1" }, { "telemetry", 1 } }) };
        ASSERT_TRUE (database.addSite (std::move (record)));
    }

    // A site of recorded files: the tile plays them through a replay source.
    void addRecording (const char* id, const std::vector<std::filesystem::path>& files)
    {
        auto record = std::make_unique<SiteRecord>();
        record->id = id;
        record->name = id;
        record->site_id = id;
        record->servtype = servtypes::localFiles;
        juce::Array<juce::var> list;
        for (const auto& f : files)
            list.add (juce::String (f.string()));
        record->files = list;
        record->cameraList = juce::Array<juce::var> { object ({ { "site_id", id }, { "alias_camera_num", 1 }, { "phys_camera_num", 1 },
                                                                { "title", "Cam 1" } }) };
        ASSERT_TRUE (database.addSite (std::move (record)));
    }

    SiteDatabase database;

private:
    Console& console;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

struct Devices : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        env = std::make_unique<Environment>();
        ASSERT_TRUE (xinput::available()) << "the X server has no test extension";
        setInstallationKeyFile (juce::File ((env->home / ".config" / "keys.json").string()));
        console = std::make_unique<Console>();
    }
    void TearDown() override
    {
        mouse.finish();
        for (auto* t : console != nullptr ? console->manager().getTilesSnapshot() : std::vector<VideoComponents*>())
            t->stopAllSources();
        road = nullptr;
        console = nullptr;
        env = nullptr;
    }
    // A tile on the layout showing the simulator's camera 1, and the frames of these records.
    StreamVideo* showCamera (const sim::SimulatorProcess& device, const juce::String& frames)
    {
        road = std::make_unique<SiteDatabaseRoad> (juce::File ((env->home / "tarnwell.json").string()), *console);
        road->addSite ("SIM", device);
        return showSite ("SIM", frames);
    }
    StreamVideo* showRecording (const std::vector<std::filesystem::path>& files, const juce::String& frames)
    {
        road = std::make_unique<SiteDatabaseRoad> (juce::File ((env->home / "tarnwell.json").string()), *console);
        road->addRecording ("REC", files);
        return showSite ("REC", frames);
    }
    StreamVideo* showSite (const char* siteId, const juce::String& frames)
    {
        console->view().loadState (parse ("{\"videoplugins\": [{\"id\": \"Tile01\", \"type\": \"kavro\", \"window\": \"Main\", "
                                          "\"layout\": \"layout\", \"x\": 300, \"y\": 0, \"width\": 480, \"height\": 360}], "
                                          "\"guiplugins\": ["
                                          + frames + "]}"));
        auto* tile = dynamic_cast<VideoViewComponent*> (console->manager().getTilesSnapshot().front());
        EXPECT_NE (tile, nullptr);
        tile->setSelected (true);
        console->broadcast (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "cameraSelect" },
                                      { "site_id", siteId }, { "alias_camera_num", 1 } }));
        auto* view = dynamic_cast<StreamVideo*> (tile->getView());
        EXPECT_NE (view, nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return view != nullptr && view->getSegmentSource (0) != nullptr; }, 10000)) << "no source";
        return view;
    }

    // Everything the authorised telemetry POSTs carried, in order, once at least `length`
    // characters arrived (a POST is recorded when it ends).
    static juce::String postedCodes (const sim::SimulatorProcess& device, int length)
    {
        juce::String body;
        pumpUntil (
            [&] {
                body.clear();
                for (const auto& r : device.requestsTo ("/telem.cgi"))
                    if (r["method"].toString() == "POST" && r["headers"].hasProperty ("Authorization"))
                        body << r["body"].toString();
                return body.length() >= length;
            },
            15000);
        return body;
    }
    // The stream requests of the camera since the given count, as their targets.
    static juce::StringArray streamRequests (const sim::SimulatorProcess& device)
    {
        juce::StringArray targets;
        for (const auto& r : device.requests())
        {
            const auto t = r["target"].toString();
            if (t.startsWith ("/display_pic.cgi") || t.startsWith ("/replay_pic.cgi"))
                targets.add (t);
        }
        return targets;
    }
    // Waits for a stream request after the first `since` that holds every fragment.
    static juce::String waitForRequest (const sim::SimulatorProcess& device, int since, std::initializer_list<const char*> fragments)
    {
        juce::String found;
        pumpUntil (
            [&] {
                const auto all = streamRequests (device);
                for (int i = since; i < all.size(); ++i)
                {
                    bool every = true;
                    for (auto* f : fragments)
                        every = every && all[i].contains (f);
                    if (every)
                    {
                        found = all[i];
                        return true;
                    }
                }
                return false;
            },
            15000);
        return found;
    }

    std::unique_ptr<Environment> env;
    std::unique_ptr<Console> console;
    std::unique_ptr<SiteDatabaseRoad> road;
    Mouse mouse;
};
}

TEST_F (Devices, TheLiveCamerasStateReachesEveryControl)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    auto* view = showCamera (device, R"({"id": "G", "type": 18, "action": "layout", "x": 0, "y": 0, "width": 222, "height": 53},
                                        {"id": "P", "type": 17, "action": "layout", "x": 0, "y": 60, "width": 150, "height": 48},
                                        {"id": "R", "type": 16, "action": "layout", "x": 0, "y": 110, "width": 134, "height": 48},
                                        {"id": "A", "type": 24, "action": "layout", "x": 0, "y": 160, "width": 124, "height": 48})");
    ASSERT_NE (view, nullptr);
    auto& gotoControl = console->frameOf<GotoPluginComponent>()->getGoto();
    auto& playback = console->frameOf<PlaybackPluginComponent>()->getPlayback();
    auto& resolution = console->frameOf<ResolutionPluginComponent>()->getResolution();
    auto& audio = console->frameOf<AudioPluginComponent>()->getAudio();

    // The stream's pictures carry the device's time: the goto control shows it, moving on.
    ASSERT_TRUE (pumpUntil ([&] { return gotoControl.getShownTime() != 0; }, 15000)) << "no status from the device";
    EXPECT_TRUE (gotoControl.timeGroup.isVisible());
    const auto first = gotoControl.getShownTime();
    const auto now = (juce::int64) juce::Time::currentTimeMillis() / 1000;
    EXPECT_LT (std::abs ((juce::int64) first - now), 2 * 86400) << "the device's wall clock";
    ASSERT_TRUE (pumpUntil ([&] { return gotoControl.getShownTime() > first; }, 10000));
    EXPECT_EQ (gotoControl.getTimeText(), controls::gotoTime::timeText (gotoControl.getShownTime()));

    // Live video; the stream's resolution; the device's host for talk-back.
    EXPECT_EQ (playback.getCurrentState(), "LIVE");
    EXPECT_TRUE (playback.liveButton.getToggleState());
    const auto* source = view->getSegmentSource (0);
    ASSERT_NE (source, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return audio.getHost() == "127.0.0.1"; }));
    const int expected = controls::resolution::buttonOfResolution (view->getResolution());
    ASSERT_GE (expected, 0) << view->getResolution();
    juce::TextButton* buttons[] = { &resolution.hiButton, &resolution.medButton, &resolution.loButton };
    EXPECT_TRUE (buttons[expected]->getToggleState());
    // The site has no live multiway limits: nothing is disabled.
    EXPECT_TRUE (resolution.hiButton.isEnabled() && resolution.medButton.isEnabled());
}

TEST_F (Devices, TheChallengeButtonSendsTheMicrophoneToTheReportedDevice)
{
    testsupport::NullAudioDevice nullDevice;
    AudioObject audioObject;
    audioObject.openDevice();
    ASSERT_TRUE (audioObject.getPlayer()->hasDevice());
    struct Talk : routing::AudioService
    {
        AudioObject& object;
        explicit Talk (AudioObject& o) : object (o) {}
        void stopTalkBack() override { object.stopChallenge(); }
        bool hasTalkBackSender() override { return object.getPlayer() != nullptr; }
        void startTalkBack (const routing::TalkBackStart& s) override { object.startChallenge (s.host, s.port); }
        void pushAudio (const void*, const void*, int, int) override {}
    } talk (audioObject);
    console->audioService = &talk;

    // A device of the test's own on loopback, on the talk-back port.
    juce::DatagramSocket deviceSocket (false);
    const auto deviceHost = testsupport::bindOnOwnLoopbackAddress (deviceSocket, routing::talkBackPort);
    ASSERT_TRUE (deviceHost.isNotEmpty()) << "no loopback address was free for the talk-back port";

    console->view().loadState (parse (R"({"guiplugins": [{"id": "A", "type": 24, "action": "layout", "x": 0, "y": 0, "width": 124, "height": 48}]})"));
    auto& audio = console->frameOf<AudioPluginComponent>()->getAudio();
    console->broadcast (object ({ { "type", "Status" }, { "origin", "KavroObject" }, { "action", "change" }, { "host", deviceHost } }));
    ASSERT_TRUE (pumpUntil ([&] { return audio.getHost() == deviceHost; }));

    mouse.click (audio.challengeButton);
    ASSERT_TRUE (pumpUntil ([&] { return audioObject.getPlayer()->getChallenge().isEnabled(); }));
    std::vector<juce::uint8> datagram (4096);
    int sequences[2] = { -1, -1 };
    for (int& sequence : sequences)
    {
        ASSERT_EQ (deviceSocket.waitUntilReady (true, 5000), 1) << "no talk-back datagram";
        ASSERT_EQ (deviceSocket.read (datagram.data(), (int) datagram.size(), false), 2016);
        EXPECT_EQ (datagram[0], 0x80);
        EXPECT_EQ (datagram[1], 0x06);
        sequence = (datagram[2] << 8) | datagram[3];
    }
    EXPECT_EQ (sequences[1], sequences[0] + 1);

    // Another device's report stops the talk-back through the same button.
    console->broadcast (object ({ { "type", "Status" }, { "origin", "KavroObject" }, { "action", "change" }, { "host", "127.0.0.1" } }));
    ASSERT_TRUE (pumpUntil ([&] { return ! audioObject.getPlayer()->getChallenge().isEnabled(); }));
    EXPECT_FALSE (audio.challengeButton.getToggleState());
    console->audioService = nullptr;
}

TEST_F (Devices, PtzAuxAndPresetPressesBecomeTheCamerasCodes)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    device.addRule ({ { "path", "/telem.cgi" }, { "body", "OK" } });
    auto* view = showCamera (device, R"({"id": "T", "type": 22, "action": "layout", "x": 0, "y": 0, "width": 100, "height": 96},
                                        {"id": "X", "type": 23, "action": "layout", "x": 0, "y": 100, "width": 90, "height": 96},
                                        {"id": "K", "type": 21, "action": "layout", "x": 100, "y": 100, "width": 90, "height": 96})");
    ASSERT_NE (view, nullptr);
    auto& ptz = console->frameOf<PtzPluginComponent>()->getPtz();
    auto& aux = console->frameOf<AuxPtzPluginComponent>()->getAux();
    auto& keys = console->frameOf<PresetPluginComponent>()->getPresets();

    // The wire forms of camera 1's codes (the link's own tests pin them to the bytes).
    TelemetryLink link;
    link.setCamera (1);
    link.setSpeed (7);
    const auto frame = [&] (const juce::String& code) { return link.cameraFrame (code); };
    juce::String expected;

    // North while held, at the slider's speed; the stop when let go off the pad.
    auto& north = ptz.button (1);
    mouse.down (north, north.getLocalBounds().getCentre());
    mouse.move (north, { 150, 200 });
    mouse.up (north, { 150, 200 });
    expected << frame (link.directionCode (1)) << frame (link.directionCode (0));
    ASSERT_EQ (postedCodes (device, expected.length()), expected);

    // Zoom in while held, then the wiper switched on.
    auto& zoomIn = *aux.button ("zin");
    mouse.down (zoomIn, { 4, 4 });
    mouse.up (zoomIn, { 4, 4 });
    mouse.click (*aux.button ("wipe"));
    expected << frame ("1") << frame ("C") << frame ("*425");
    ASSERT_EQ (postedCodes (device, expected.length()), expected);

    // Preset 12, a store under 3 and the numbered switch 3 (which goes out without a camera frame).
    for (auto* key : { &keys.digitKey (1), &keys.digitKey (2) })
        mouse.click (*key);
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 1, 10000));
    mouse.click (keys.storeKey);
    mouse.click (keys.digitKey (3));
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 2, 10000));
    mouse.click (keys.hashKey);
    mouse.click (keys.digitKey (3));
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 3, 10000));
    expected << frame ("*912") << frame ("*703") << "*811003";
    ASSERT_EQ (postedCodes (device, expected.length()), expected);

    // Store and Hash end with the entry they were pressed for: the next number is a recall again.
    juce::Button* const storeHashFour[] = { &keys.storeKey, &keys.hashKey, &keys.digitKey (4) };
    for (auto* key : storeHashFour)
        mouse.click (*key);
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 4, 10000));
    mouse.click (keys.digitKey (2));
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 5, 10000));
    expected << frame ("*704") << frame ("*902");
    ASSERT_EQ (postedCodes (device, expected.length()), expected);

    // A direction held when the layout closes its frame still stops the camera.
    auto& east = ptz.button (3);
    mouse.down (east, east.getLocalBounds().getCentre());
    ASSERT_TRUE (console->waitForParams ("PtzComponent", 3));
    console->view().loadState (parse (R"({"videoplugins": [{"id": "Tile01", "type": "kavro", "window": "Main", "layout": "layout",
                                          "x": 300, "y": 0, "width": 480, "height": 360}]})"));
    console->view().purgeRemoved();
    mouse.up (console->view(), { 10, 10 });
    expected << frame (link.directionCode (3)) << frame (link.directionCode (0));
    EXPECT_EQ (postedCodes (device, expected.length()), expected);
}

TEST_F (Devices, TransportGotoResolutionAndAudioBecomeTheCamerasStreamRequests)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    auto* view = showCamera (device, R"({"id": "P", "type": 17, "action": "layout", "x": 0, "y": 0, "width": 150, "height": 48},
                                        {"id": "G", "type": 18, "action": "layout", "x": 0, "y": 50, "width": 222, "height": 48},
                                        {"id": "R", "type": 16, "action": "layout", "x": 0, "y": 100, "width": 134, "height": 48},
                                        {"id": "A", "type": 24, "action": "layout", "x": 0, "y": 150, "width": 124, "height": 48})");
    ASSERT_NE (view, nullptr);
    auto& p = console->frameOf<PlaybackPluginComponent>()->getPlayback();
    auto& g = console->frameOf<GotoPluginComponent>()->getGoto();
    auto& r = console->frameOf<ResolutionPluginComponent>()->getResolution();
    auto& a = console->frameOf<AudioPluginComponent>()->getAudio();
    ASSERT_TRUE (pumpUntil ([&] { return g.getShownTime() != 0; }, 15000)) << "no status from the device";
    ASSERT_TRUE (waitForRequest (device, 0, { "/display_pic.cgi?cam=1" }).isNotEmpty());

    // Resolution and audio channel: the live stream is asked for again with them.
    mouse.click (r.loButton);
    EXPECT_TRUE (waitForRequest (device, 0, { "/display_pic.cgi?cam=1", "res=lo" }).isNotEmpty()) << streamRequests (device).joinIntoString ("\n");
    ASSERT_TRUE (pumpUntil ([&] { return r.loButton.getToggleState(); }));
    int seen = streamRequests (device).size();
    mouse.click (a.channel1Button);
    EXPECT_TRUE (waitForRequest (device, seen, { "/display_pic.cgi?cam=1", "audio=1" }).isNotEmpty()) << streamRequests (device).joinIntoString ("\n");
    // The second channel pressed as well: the stream asks for it, still with audio.
    seen = streamRequests (device).size();
    mouse.click (a.channel2Button);
    EXPECT_TRUE (waitForRequest (device, seen, { "/display_pic.cgi?cam=1", "audmode=inline", "audio=2" }).isNotEmpty())
        << streamRequests (device).joinIntoString ("\n");
    EXPECT_FALSE (a.channel1Button.getToggleState());

    // Pause from live: the device holds the picture; the bar offers the frame steps and Play.
    seen = streamRequests (device).size();
    mouse.click (p.pauseButton);
    EXPECT_TRUE (waitForRequest (device, seen, { "/replay_pic.cgi?cam=1", "control=STOP", "fields=1" }).isNotEmpty())
        << streamRequests (device).joinIntoString ("\n");
    ASSERT_TRUE (pumpUntil ([&] { return p.frameAdvanceButton.isVisible() && p.playButton.isVisible(); }, 10000)) << p.getCurrentState();

    // One picture forward and one back.
    seen = streamRequests (device).size();
    mouse.click (p.frameAdvanceButton);
    EXPECT_TRUE (waitForRequest (device, seen, { "/replay_pic.cgi?cam=1", "control=FFWD", "fields=", "pframes=on" }).isNotEmpty())
        << streamRequests (device).joinIntoString ("\n");
    seen = streamRequests (device).size();
    mouse.click (p.frameRewindButton);
    EXPECT_TRUE (waitForRequest (device, seen, { "/replay_pic.cgi?cam=1", "control=RWND", "fields=" }).isNotEmpty())
        << streamRequests (device).joinIntoString ("\n");

    // Play: the recording plays on; the tile reports it and the lit Pause comes back.
    seen = streamRequests (device).size();
    ASSERT_TRUE (pumpUntil ([&] { return p.playButton.isVisible(); }, 10000));
    mouse.click (p.playButton);
    EXPECT_TRUE (waitForRequest (device, seen, { "/replay_pic.cgi?cam=1", "control=PLAY" }).isNotEmpty())
        << streamRequests (device).joinIntoString ("\n");
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "PLAY" && p.pauseButton.getToggleState(); }, 10000)) << p.getCurrentState();

    // Rewind and fast forward, one speed step a press.
    seen = streamRequests (device).size();
    mouse.click (p.rewindButton);
    EXPECT_TRUE (waitForRequest (device, seen, { "/replay_pic.cgi?cam=1", "control=RWND", "ffmult=" }).isNotEmpty())
        << streamRequests (device).joinIntoString ("\n");
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "RWND" && p.rewindButton.getToggleState(); }, 10000)) << p.getCurrentState();
    seen = streamRequests (device).size();
    mouse.click (p.fastForwardButton);
    const auto wound = waitForRequest (device, seen, { "/replay_pic.cgi?cam=1", "control=FFWD", "ffmult=" });
    EXPECT_TRUE (wound.isNotEmpty()) << streamRequests (device).joinIntoString ("\n");
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "FFWD" && p.fastForwardButton.getToggleState(); }, 10000)) << p.getCurrentState();
    // One press, one request: the layout delivers a command to its tile once.
    pump (300);
    int winds = 0;
    for (const auto& t : streamRequests (device))
        winds += t.contains ("control=FFWD&ffmult") ? 1 : 0;
    EXPECT_EQ (winds, 1) << streamRequests (device).joinIntoString ("\n");

    // Rewinding at 8x, a screen capture pauses the recording while the operator picks the file
    // (here cancelled) and then rewinds on at 8x, not at the first speed step.
    for (int press = 0; press < 3; ++press)
        mouse.click (p.rewindButton);
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "RWND" && p.getCurrentSpeed() == 8; }, 10000))
        << p.getCurrentState() << " x" << p.getCurrentSpeed() << "\n" << streamRequests (device).joinIntoString ("\n");
    ViewportComponent::setFileChoice ([] (const juce::String&, const juce::String&) { return juce::File(); });
    seen = streamRequests (device).size();
    mouse.click (p.captureButton);
    ASSERT_TRUE (pumpUntil ([&] { return console->paramsOf ("PlaybackComponent").contains (R"({"type": 0, "action": "Rwnd", "speed": 8})"); }))
        << console->paramsOf ("PlaybackComponent").joinIntoString ("\n");
    EXPECT_TRUE (console->paramsOf ("PlaybackComponent").contains (R"({"type": 0, "action": "Pause"})"));
    // (The pause's own request may be overtaken by the resume's before it connects.)
    const auto resumed = waitForRequest (device, seen, { "/replay_pic.cgi?cam=1", "control=RWND", "ffmult=" });
    EXPECT_TRUE (resumed.contains ("ffmult=8&")) << streamRequests (device).joinIntoString ("\n");
    ViewportComponent::setFileChoice (nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "RWND" && ! p.captureButton.getToggleState(); }, 10000)) << p.getCurrentState();

    // Goto the shown time: the device is asked for its recording at that local time.
    const int shown = g.getShownTime();
    seen = streamRequests (device).size();
    mouse.click (g.gotoButton);
    juce::DialogWindow* w = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (w = dialogTitled ("Select Time & Date")) != nullptr; }));
    auto* calendar = dynamic_cast<CalendarComponent*> (w->getContentComponent());
    ASSERT_NE (calendar, nullptr);
    // The calendar opens at the time shown when it was asked for (the winding recording moves on).
    const int chosen = calendar->getTime();
    EXPECT_LE (std::abs (chosen - shown), 120);
    mouse.click (calendar->okButton);
    EXPECT_TRUE (waitForRequest (device, seen, { "/replay_pic.cgi?cam=1", "control=PLAY", ("local=" + juce::String (chosen)).toRawUTF8() })
                     .isNotEmpty())
        << chosen << "\n" << streamRequests (device).joinIntoString ("\n");

    // Live again: the live stream, and the bar back in its live layout.
    seen = streamRequests (device).size();
    mouse.click (p.liveButton);
    EXPECT_TRUE (waitForRequest (device, seen, { "/display_pic.cgi?cam=1" }).isNotEmpty()) << streamRequests (device).joinIntoString ("\n");
    EXPECT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "LIVE" && p.liveButton.getToggleState(); }, 10000)) << p.getCurrentState();
}

TEST_F (Devices, TheControlsDriveARecordingReplayedFromPartitionFiles)
{
    // Thirty seconds of camera 1, a picture a second, written by the recording writer.
    using namespace replayfixtures;
    const uint32_t start = utc (2026, 3, 1, 12, 0, 0);
    const auto jpegs = encodeVideo (AV_CODEC_ID_MJPEG, 64, 48, 30);
    std::vector<RecordToWrite> records;
    for (int i = 0; i < 30; ++i)
        records.push_back (pictureToWrite (0, start + (uint32_t) i, 0, jpegs[(size_t) i].data, 1, 0));
    testsupport::TempDir files ("controls-rec");
    const auto written = writePartition (files / "rec", records);
    ASSERT_FALSE (written.empty());

    auto* view = showRecording (written, R"({"id": "P", "type": 17, "action": "layout", "x": 0, "y": 0, "width": 150, "height": 48},
                                             {"id": "G", "type": 18, "action": "layout", "x": 0, "y": 50, "width": 222, "height": 48})");
    ASSERT_NE (view, nullptr);
    auto* replay = dynamic_cast<ReplayObject*> (view->getSegmentSource (0));
    ASSERT_NE (replay, nullptr);
    auto& p = console->frameOf<PlaybackPluginComponent>()->getPlayback();
    auto& g = console->frameOf<GotoPluginComponent>()->getGoto();
    juce::StringArray notices;
    GotoComponent::setNoticeHandler ([&] (const juce::String& text) { notices.add (text); });

    // The recording plays: its state, a number, lights Pause; its times reach the goto control.
    ASSERT_TRUE (pumpUntil ([&] { return g.getShownTime() >= (int) start && p.getCurrentState() == "PLAY"; }, 15000))
        << g.getShownTime() << " " << p.getCurrentState();
    EXPECT_TRUE (p.pauseButton.isVisible() && p.pauseButton.getToggleState());
    EXPECT_LE (g.getShownTime(), (int) start + 29);

    // Paused, then one picture forward: the source stands still, then steps a second.
    mouse.click (p.pauseButton);
    ASSERT_TRUE (pumpUntil ([&] { return replay->getMode() == ReplayObject::modePaused; }, 10000)) << replay->getMode();
    ASSERT_TRUE (pumpUntil ([&] { return p.frameAdvanceButton.isVisible(); }, 10000)) << p.getCurrentState();
    const int stoppedAt = replay->getTimeVal (1);
    mouse.click (p.frameAdvanceButton);
    ASSERT_TRUE (pumpUntil ([&] { return replay->getTimeVal (1) == stoppedAt + 1; }, 10000)) << replay->getTimeVal (1) << " " << stoppedAt;

    // Goto twenty seconds into the recording, chosen in the calendar.
    mouse.click (g.gotoButton);
    juce::DialogWindow* w = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (w = dialogTitled ("Select Time & Date")) != nullptr; }));
    auto* calendar = dynamic_cast<CalendarComponent*> (w->getContentComponent());
    ASSERT_NE (calendar, nullptr);
    calendar->hourControl.setValue (12);
    calendar->minuteControl.setValue (0);
    calendar->secondControl.setValue (20);
    mouse.click (calendar->okButton);
    ASSERT_TRUE (console->waitForParams ("GotoControlComponent", 1));
    EXPECT_EQ (console->paramsOf ("GotoControlComponent")[0],
               "{\"type\": 1, \"localtime\": \"" + juce::String ((int) start + 20) + "\", \"timelock\": true}");
    ASSERT_TRUE (pumpUntil ([&] { return g.getShownTime() >= (int) start + 20; }, 10000)) << g.getShownTime() - (int) start;

    // A time years after the recording and the present is refused before it becomes a request.
    mouse.click (g.gotoButton);
    ASSERT_TRUE (pumpUntil ([&] { return (w = dialogTitled ("Select Time & Date")) != nullptr; }));
    calendar = dynamic_cast<CalendarComponent*> (w->getContentComponent());
    for (int m = 0; m < 60; ++m)
        calendar->buttonClicked (&calendar->nextMonthButton);
    mouse.click (calendar->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return notices.size() == 1; }));
    EXPECT_EQ (console->sentBy ("GotoControlComponent").size(), 1);
    GotoComponent::setNoticeHandler (nullptr);
}

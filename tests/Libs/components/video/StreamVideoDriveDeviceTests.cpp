// The video view driven against real peers: device simulators on loopback behind the site
// database, and a replay of partition files written by the recording writer. What the pointer
// and the controls do is checked where it lands: the telemetry bytes and replay requests the
// devices recorded, the positions the site database keeps and gives back, and the replay's time.
#include "DriveTestSupport.h"
#include <ReplayFixtures.h>
#include <SiteDatabase.h>
#include <SiteDatabaseQueries.h>
#include <SimulatorClient.h>
#include <StoredPassword.h>

using namespace tiletest;
using namespace std::chrono_literals;
using juce::var;

namespace
{
juce::File asFile (const std::filesystem::path& p) { return juce::File (juce::String (p.string())); }

constexpr int recordingStart = 1700000000;

// Between views and the site database, as the layout and the main content carry requests up and
// broadcast replies down.
class Bridge : public VideoViewBase::Listener, public SiteDatabase::Listener
{
public:
    explicit Bridge (SiteDatabase& d) : db (d) { db.addListener (this); }
    ~Bridge() override
    {
        for (auto* v : views)
            v->removeListener (this);
        db.removeListener (this);
        *alive = false;
    }
    void attach (StreamVideo& v)
    {
        views.push_back (&v);
        v.addListener (this);
    }

    void viewChanged (const juce::var& message) override
    {
        if (message["type"].toString() == "SiteDatabase")
            db.handleRequest (message);
    }
    void onViewAudio (const void*, const void*, int, int) override {}
    void siteDatabaseMessage (const juce::var& message) override
    {
        const auto text = juce::JSON::toString (message);
        juce::MessageManager::callAsync ([this, token = alive, text] {
            if (*token)
                for (auto* v : views)
                    v->actionListenerCallback (text);
        });
    }

private:
    SiteDatabase& db;
    std::vector<StreamVideo*> views;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

class DriveDeviceTest : public ViewTest
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<testsupport::TempDir> ("drive-home");
        setenv ("HOME", home->path().c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (home->path() / ".config").c_str(), 1);
        setenv ("XDG_DATA_HOME", (home->path() / ".local").c_str(), 1);
        setInstallationKeyFile (asFile (home->path() / "keys.json"));
        ViewTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        ViewTest::TearDownTestSuite();
        home.reset();
    }

    void SetUp() override
    {
        ViewTest::SetUp();
        view.reset();
        ASSERT_TRUE (a.ok() && b.ok());
        db = std::make_unique<SiteDatabase> (asFile (dbDir / "tarnwell.json"));
        installSiteDatabaseQueries (*db);
        addSite ("A", a);
        addSite ("B", b);
        bridge = std::make_unique<Bridge> (*db);
    }

    void TearDown() override
    {
        for (auto& v : views)
            v->stopAllSources();
        bridge.reset();
        views.clear();
        db.reset();
        ViewTest::TearDown();
    }

    // Camera 1 is a fixed camera, camera 2 a PTZ camera on the device's telemetry.
    void addSite (const char* id, const sim::SimulatorProcess& device)
    {
        auto record = std::make_unique<SiteRecord>();
        record->id = id;
        record->name = id;
        record->site_id = id;
        record->url = juce::String (device.hostPort());
        record->user = "admin";
        record->pass_video = "admin";
        record->pass_menu = "admin";
        juce::Array<var> cameras;
        for (int n = 1; n <= 2; ++n)
            cameras.add (object ({ { "site_id", id }, { "alias_camera_num", n }, { "phys_camera_num", n }, { "title", "Cam " + juce::String (n) },
                                   { "telemetry", n == 2 } }));
        record->cameraList = cameras;
        ASSERT_TRUE (db->addSite (std::move (record)));
    }

    // A view with real device connections, on the bridge.
    StreamVideo& newView (const juce::String& pid)
    {
        views.push_back (std::make_unique<StreamVideo> (pid));
        auto& v = *views.back();
        v.setName (pid);
        v.setSize (640, 480);
        v.addListener (&host);
        bridge->attach (v);
        return v;
    }

    static void send (StreamVideo& v, const juce::var& message) { v.actionListenerCallback (juce::JSON::toString (message)); }

    static juce::var selectCamera (const char* site, int camera)
    {
        return object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "cameraSelect" }, { "site_id", site },
                         { "alias_camera_num", camera } });
    }

    // The bodies of the telemetry POSTs the device took, in order. A POST goes first without
    // the login, is refused and comes again with it, and each is recorded when it ends.
    static juce::String telemetryBytes (const sim::SimulatorProcess& device)
    {
        juce::String out;
        for (const auto& r : device.requestsTo ("/telem.cgi"))
            if (r["method"].toString() == "POST" && r["headers"].hasProperty ("Authorization"))
                out << r["body"].toString();
        return out;
    }

    static bool requestedTime (const sim::SimulatorProcess& device, int utc)
    {
        for (const auto& r : device.requestsTo ("/replay_pic.cgi"))
            if (r["target"].toString().contains ("time=" + juce::String (utc)))
                return true;
        return false;
    }

    static inline std::unique_ptr<testsupport::TempDir> home;
    sim::SimulatorProcess a, b;
    testsupport::TempDir dbDir { "drive-db" };
    std::unique_ptr<SiteDatabase> db;
    std::unique_ptr<Bridge> bridge;
    std::vector<std::unique_ptr<StreamVideo>> views;
    testsupport::WindowAtoms atoms;
};
}

TEST_F (DriveDeviceTest, TimeLockMovesLiveAndRecordedSourcesToOneTime)
{
    // Two live cameras of two devices in one tile, and a tile replaying a partition.
    auto& live = newView ("LIVE");
    live.setLayoutMode (1, false);
    send (live, object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "cameraCustomSelect" },
                          { "ids", "A,B" }, { "cameras", "1,1" }, { "mode", 1 } }));
    ASSERT_TRUE (pumpUntil ([&] { return live.getSegmentSource (1) != nullptr; }));
    ASSERT_TRUE (pumpUntil ([&] { return ! a.requestsTo ("/display_pic.cgi").isEmpty() && ! b.requestsTo ("/display_pic.cgi").isEmpty(); }));

    testsupport::TempDir recordings ("drive-par");
    const auto frames = replayfixtures::encodeVideo (AV_CODEC_ID_MJPEG, 64, 48, 20);
    std::vector<replayfixtures::RecordToWrite> records;
    for (int i = 0; i < 20; ++i)
        records.push_back (replayfixtures::pictureToWrite (0, (uint32_t) (recordingStart + i), 0, frames[(size_t) i].data, 1, 0));
    const auto files = replayfixtures::writePartition (recordings / "cam1", records);
    ASSERT_FALSE (files.empty());
    juce::Array<var> fileList;
    for (const auto& f : files)
        fileList.add (juce::String (f.string()));

    auto& recorded = newView ("REPLAY");
    host.clear();
    send (recorded, selectCamera ("R", 1));
    const auto pid = host.last ("SiteDatabase", "get_camera")["pid"].toString();
    send (recorded, reply ("get_camera", pid, array ({ camera ("R", "r1", 1) }),
                           { { "site_id", "R" }, { "servtype", 1 }, { "files", var (fileList) } }));
    auto* replay = recorded.getSegmentSource (0);
    ASSERT_NE (replay, nullptr);
    ASSERT_EQ (replay->getName(), "vcr");

    // The goto control tells every tile; with the time lock on each moves all its sources.
    const int target = recordingStart + 7;
    const auto gotoTime = object ({ { "type", "ControlModeChange" }, { "origin", "GotoControlComponent" }, { "action", "change" },
                                    { "param", object ({ { "type", 1 }, { "utc", target }, { "timelock", 1 } }) } });
    live.setActiveSegment (0);
    // The replay plays from its first picture, a second a second.
    ASSERT_TRUE (pumpUntil ([&] { return replay->getTimeVal (1) >= recordingStart; }, 10000));
    ASSERT_LT (replay->getTimeVal (1), target - 4);
    send (live, gotoTime);
    send (recorded, gotoTime);
    // It jumps to the pictures of that time, long before playing would get there, and plays on.
    ASSERT_TRUE (pumpUntil ([&] { return replay->getTimeVal (1) >= target; }, 3000)) << replay->getTimeVal (1) - recordingStart;
    EXPECT_LE (replay->getTimeVal (1), target + 2) << replay->getTimeVal (1) - recordingStart;
    ASSERT_TRUE (pumpUntil ([&] { return requestedTime (a, target) && requestedTime (b, target); }, 15000))
        << json (a.requestsTo ("/replay_pic.cgi")) << json (b.requestsTo ("/replay_pic.cgi"));
    for (auto* device : { &a, &b })
    {
        for (const auto& r : device->requestsTo ("/replay_pic.cgi"))
        {
            if (r["target"].toString().contains ("time=" + juce::String (target)))
            {
                EXPECT_TRUE (r["target"].toString().contains ("control=PLAY&fields=1")) << "a goto pauses on the picture";
            }
        }
    }

    // Unlocked, only the active segment's camera follows.
    const int later = target + 60;
    send (live, object ({ { "type", "ControlModeChange" }, { "origin", "GotoControlComponent" }, { "action", "change" },
                          { "param", object ({ { "type", 1 }, { "utc", later }, { "timelock", 0 } }) } }));
    live.setActiveSegment (1);
    send (live, object ({ { "type", "ControlModeChange" }, { "origin", "GotoControlComponent" }, { "action", "change" },
                          { "param", object ({ { "type", 1 }, { "utc", later + 1 } }) } }));
    // Each device is asked over its own connection, so the two requests arrive in either order.
    ASSERT_TRUE (pumpUntil ([&] { return requestedTime (b, later + 1) && requestedTime (a, later); }, 15000))
        << "the first goto moves the active segment 0, the second segment 1\n"
        << json (a.requestsTo ("/replay_pic.cgi")) << json (b.requestsTo ("/replay_pic.cgi"));
    EXPECT_FALSE (requestedTime (a, later + 1));
    EXPECT_FALSE (requestedTime (b, later));
}

TEST_F (DriveDeviceTest, PointerAndKeysReachThePtzCameraAsTelemetry)
{
    // The device answers the telemetry test, so the codes go in the streaming POST.
    a.addRule ({ { "path", "/telem.cgi" }, { "body", "OK" } });
    auto& v = newView ("PTZ");
    send (v, selectCamera ("A", 2));
    ASSERT_TRUE (pumpUntil ([&] { return v.getSegmentSource (0) != nullptr; }));
    EXPECT_FALSE (v.usesDigitalZoom (0));
    v.setInteractive (true);
    PointerWindow window (v);

    window.click ({ 320, 240 });                        // point and go to the middle
    window.drag ({ 160, 120 }, { 480, 360 });           // a box round the middle, half the picture wide
    v.sendPtzMovement (3, 5);                           // right at speed 5, after the point-and-go's "#"
    v.sendPtzMovement (0, 0);                           // stop
    v.sendPtzState ("zoomIn", 1, 15);
    v.sendPtzState ("zoomIn", 0, 15);
    send (v, object ({ { "type", "ControlModeChange" }, { "origin", "PresetControlComponent" }, { "action", "change" },
                       { "param", object ({ { "type", 3 }, { "group", "presets" }, { "action", "store" }, { "preset", 5 } }) } }));
    window.wheel ({ 320, 240 }, 0.5f);                  // nothing: the wheel has no telemetry

    const juce::String expected = "*202~~*825050~~*202~~*825050*830050~~*202~~#p6~~*202~~#~~*202~~1~~*202~~C~~*202~~*705~~";
    ASSERT_TRUE (pumpUntil ([&] { return telemetryBytes (a) == expected; }, 20000)) << telemetryBytes (a);
    EXPECT_TRUE (telemetryBytes (b).isEmpty());
    EXPECT_EQ (json (v.getSegmentEntry (0)["ptz"]), R"({"preset": 5, "x": 0, "y": 0, "z": 0})");
}

TEST_F (DriveDeviceTest, ElectronicPresetsAreStoredAndRecalledThroughTheSiteDatabase)
{
    auto& v = newView ("ZOOM");
    send (v, selectCamera ("A", 1));
    ASSERT_TRUE (pumpUntil ([&] { return v.getSegmentSource (0) != nullptr; }));
    auto* source = v.getSegmentSource (0);
    PointerWindow window (v);

    for (int i = 0; i < 5; ++i)
        window.wheel ({ 320, 240 }, 0.5f);
    EXPECT_NEAR (source->getDigitalZoom (1, 0), 1.5f, 1.0e-4f);
    const auto zoomedPanX = source->getDigitalPanX (1, 0);
    send (v, object ({ { "type", "ControlModeChange" }, { "origin", "PresetControlComponent" }, { "action", "change" },
                       { "param", object ({ { "type", 3 }, { "group", "presets" }, { "action", "store" }, { "preset", 3 } }) } }));

    // Back to the whole picture at the corner, then the preset brings the view back.
    window.click ({ 630, 10 });
    EXPECT_FLOAT_EQ (source->getDigitalZoom (1, 0), 1.0f);
    send (v, object ({ { "type", "ControlModeChange" }, { "origin", "PresetControlComponent" }, { "action", "change" },
                       { "param", object ({ { "type", 3 }, { "group", "presets" }, { "action", "goto" }, { "preset", 3 } }) } }));
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (source->getDigitalZoom (1, 0) - 1.5f) < 1.0e-4f; })) << source->getDigitalZoom (1, 0);
    EXPECT_NEAR (source->getDigitalPanX (1, 0), zoomedPanX, 1.0e-4f);
    EXPECT_EQ ((int) v.getSegmentEntry (0)["ptz"]["preset"], 3);

    // A preset the database does not hold leaves the view as it is.
    send (v, object ({ { "type", "ControlModeChange" }, { "origin", "PresetControlComponent" }, { "action", "change" },
                       { "param", object ({ { "type", 3 }, { "group", "presets" }, { "action", "goto" }, { "preset", 9 } }) } }));
    ASSERT_TRUE (flushMessages());
    ASSERT_TRUE (flushMessages());
    EXPECT_NEAR (source->getDigitalZoom (1, 0), 1.5f, 1.0e-4f);

    // The current view reached is what the database gives a camera connected again.
    auto& again = newView ("AGAIN");
    send (again, selectCamera ("A", 1));
    ASSERT_TRUE (pumpUntil ([&] { return again.getSegmentSource (0) != nullptr; }));
    EXPECT_NEAR (again.getSegmentSource (0)->getDigitalZoom (1, 0), 1.5f, 1.0e-4f) << json (again.getSegmentEntry (0));
}

TEST_F (DriveDeviceTest, AfterADoubleClickOnTheSelectedSegmentEverythingActsOnTheCameraShown)
{
    a.addRule ({ { "path", "/telem.cgi" }, { "body", "OK" } });
    b.addRule ({ { "path", "/telem.cgi" }, { "body", "OK" } });
    auto& v = newView ("QUAD");
    v.setLayoutMode (1, false);
    send (v, object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "cameraCustomSelect" },
                       { "ids", "B,A" }, { "cameras", "2,2" }, { "mode", 1 } }));
    ASSERT_TRUE (pumpUntil ([&] { return v.getSegmentSource (0) != nullptr && v.getSegmentSource (1) != nullptr; }));
    PointerWindow window (v);

    // The top right segment (device A's PTZ camera) is selected, then double-clicked: it fills
    // the tile, and device B's camera is out of sight.
    window.click ({ 480, 120 });
    ASSERT_EQ (v.getActiveSegment(), 1);
    window.doubleClick ({ 480, 120 });
    ASSERT_EQ (v.getLayoutMode(), 0);
    ASSERT_EQ (v.getSegmentEntry (0)["site_id"], var ("A"));

    v.sendPtzMovement (3, 5);   // right at speed 5 ("p6")
    v.sendPtzMovement (0, 0);
    send (v, object ({ { "type", "ControlModeChange" }, { "origin", "PresetControlComponent" }, { "action", "change" },
                       { "param", object ({ { "type", 3 }, { "group", "presets" }, { "action", "goto" }, { "preset", 4 } }) } }));   // "*904"
    ASSERT_TRUE (pumpUntil ([&] { return telemetryBytes (a).contains ("p6") && telemetryBytes (a).contains ("*904"); }, 20000))
        << telemetryBytes (a) << " | " << telemetryBytes (b);
    EXPECT_TRUE (telemetryBytes (b).isEmpty()) << "the hidden camera moves: " << telemetryBytes (b);

    // A camera dropped on the tile takes the place of the one shown.
    v.itemDropped (juce::DragAndDropTarget::SourceDetails (
        object ({ { "type", "CameraItem" }, { "action", "cameraDrag" }, { "site_id", "B" }, { "alias_camera_num", 1 } }), nullptr, { 320, 240 }));
    ASSERT_TRUE (pumpUntil ([&] { return v.getSegmentEntry (0)["site_id"] == var ("B") && (int) v.getSegmentEntry (0)["alias_camera_num"] == 1; }))
        << json (v.getSegmentEntry (0));
    EXPECT_EQ (v.getSegmentEntry (1)["site_id"], var ("B"));
    EXPECT_EQ ((int) v.getSegmentEntry (1)["alias_camera_num"], 2) << "the hidden segment keeps its camera";
}

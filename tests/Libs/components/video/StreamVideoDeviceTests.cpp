// The video view on the real road: two device simulators on loopback, the site database
// answering the view's camera requests, device connections decoding their streams, and a GL
// context that uploads and paints the pictures. A device that goes away, goes silent or refuses
// the login shows the notice picture in its segments while the other keeps playing, and comes
// back by itself.
#include "GlTestHarness.h"
#include "TileTestSupport.h"
#include <NetworkSupport.h>
#include <SiteDatabase.h>
#include <SiteDatabaseQueries.h>
#include <StoredPassword.h>
#include <TestSupport.h>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>

using namespace tiletest;
using namespace std::chrono_literals;
using juce::var;

namespace
{
juce::File asFile (const std::filesystem::path& p) { return juce::File (juce::String (p.string())); }

class Device
{
public:
    explicit Device (int p) : port (p) { start(); }
    void start (const std::string& login = "viewer:secret")
    {
        process = std::make_unique<testsupport::ChildProcess> (
            std::vector<std::string> { BT_SIMULATOR_PATH, "--port", std::to_string (port), "--auth", "digest", "--user",
                                       login, "--fps", "10" },
            dir / ("simulator" + std::to_string (++starts) + ".log"));
        ready = testsupport::waitForPort (port, 10s);
    }
    void stop() { process.reset(); }

    testsupport::TempDir dir { "tile-sim" };
    const int port;
    int starts = 0;
    bool ready = false;
    std::unique_ptr<testsupport::ChildProcess> process;
};

// Between the view and the site database, as the layout and the main content carry requests
// up and broadcast replies down.
class Bridge : public VideoViewBase::Listener, public SiteDatabase::Listener
{
public:
    Bridge (SiteDatabase& d) : db (d) { db.addListener (this); }
    ~Bridge() override
    {
        db.removeListener (this);
        *alive = false;
    }

    void viewChanged (const juce::var& message) override
    {
        const auto type = message["type"].toString();
        if (type == "SiteDatabase")
            db.handleRequest (message);
        else if (type == "AsyncCommand")
            db.handleRequest (message["cmd"]);
    }
    void onViewAudio (const void*, const void*, int, int) override {}
    void siteDatabaseMessage (const juce::var& message) override
    {
        const auto text = juce::JSON::toString (message);
        juce::MessageManager::callAsync ([this, token = alive, text] {
            if (*token && view != nullptr)
                view->actionListenerCallback (text);
        });
    }

    SiteDatabase& db;
    StreamVideo* view = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

class DeviceTest : public ViewTest
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<testsupport::TempDir> ("tile-home");
        setenv ("HOME", home->path().c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (home->path() / ".config").c_str(), 1);
        setenv ("XDG_DATA_HOME", (home->path() / ".local").c_str(), 1);
        setInstallationKeyFile (asFile (home->path() / "keys.json"));
        ViewTest::SetUpTestSuite();
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        atoms = gltest::internWindowManagerAtoms();
        window = std::make_unique<gltest::GlWindow>();
        rendering = window->run ([] {});
    }

    static void TearDownTestSuite()
    {
        window.reset();
        atoms.reset();
        ViewTest::TearDownTestSuite();
        home.reset();
    }

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no DISPLAY: the pictures are painted on a GL context (CI runs Xvfb)";
        if (! rendering)
            FAIL() << "the GL context did not render within 10 s on this display";
        auto t = NetworkTimings::defaults();
        savedTimings = t;
        t.connectTimeoutSeconds = 2;
        t.streamFirstDataMs = 3000;
        t.stallMs = 2000;
        t.delayedReconnectMs = 1000;
        NetworkTimings::setDefaults (t);
        ViewTest::SetUp();
    }

    void TearDown() override
    {
        if (view != nullptr)
            view->stopAllSources();
        ViewTest::TearDown();
        NetworkTimings::setDefaults (savedTimings);
    }

    static void addSite (SiteDatabase& db, const char* id, int port)
    {
        auto record = std::make_unique<SiteRecord>();
        record->id = id;
        record->name = id;
        record->site_id = id;
        record->url = "127.0.0.1:" + juce::String (port);
        record->user = "viewer";
        record->pass_video = "secret";
        juce::Array<var> cameras;
        for (int a = 1; a <= 2; ++a)
            cameras.add (object ({ { "site_id", id }, { "alias_camera_num", a }, { "phys_camera_num", a }, { "title", "Cam " + juce::String (a) } }));
        record->cameraList = cameras;
        ASSERT_TRUE (db.addSite (std::move (record)));
    }

    // One render pass: uploads, paints into a frame buffer and reads it back.
    gltest::Readback renderPass (int w, int h)
    {
        gltest::Readback out;
        window->run ([&] {
            view->updateSources();
            out = gltest::paintedFrame (window->context, *view, w, h);
        });
        return out;
    }

    // Renders until the condition holds.
    bool renderUntil (const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            renderPass (320, 240);
            if (done())
                return true;
        }
        return false;
    }

    // The picture of a cell above the time label (the view paints the time, not the device).
    static std::uint64_t cellSum (const gltest::Readback& px, tile::Rect cell)
    {
        std::uint64_t sum = 0;
        for (int y = cell.y; y < cell.y + cell.h - 25; ++y)
            for (int x = cell.x; x < cell.x + cell.w; ++x)
                sum += (std::uint64_t) (px.r (x, y) + 3 * px.g (x, y) + 7 * px.b (x, y)) * (std::uint64_t) (x + 1);
        return sum;
    }

    static inline std::unique_ptr<testsupport::TempDir> home;
    static inline std::shared_ptr<void> atoms;
    static inline std::unique_ptr<gltest::GlWindow> window;
    static inline bool rendering = false;
    NetworkTimings savedTimings;
};
}

TEST_F (DeviceTest, FourLiveSegmentsOfTwoDevicesAndOneThatGoesAway)
{
    Device a (testsupport::freeLoopbackPort()), b (testsupport::freeLoopbackPort());
    ASSERT_TRUE (a.ready && b.ready);
    testsupport::TempDir dbDir ("tile-db");
    SiteDatabase db (asFile (dbDir / "tarnwell.json"));
    installSiteDatabaseQueries (db);
    addSite (db, "A", a.port);
    addSite (db, "B", b.port);

    // The view's own factory: real device connections.
    view = std::make_unique<StreamVideo> ("TILE1");
    view->setName ("Main");
    view->setSize (320, 240);
    Bridge bridge (db);
    bridge.view = view.get();
    view->addListener (&bridge);
    struct Unhook
    {
        StreamVideo& v;
        Bridge& b;
        ~Unhook() { v.removeListener (&b); }
    } unhook { *view, bridge };

    const auto asked = juce::Time::getMillisecondCounter();
    view->actionListenerCallback (juce::JSON::toString (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" },
                                                                  { "action", "cameraCustomSelect" }, { "ids", "A,A,B,B" },
                                                                  { "cameras", "1,2,1,2" }, { "mode", 1 } })));
    ASSERT_TRUE (pumpUntil ([&] { return view->getSegmentSource (3) != nullptr; }));
    EXPECT_EQ (view->getLayoutMode(), 1);
    EXPECT_EQ (view->getNumSources(), 4);

    auto source = [&] (int segment) { return view->getSegmentSource (segment); };
    auto alias = [&] (int segment) { return tile::toInt (view->getSegmentEntry (segment)["alias_camera_num"]); };
    auto live = [&] (int segment) {
        auto* s = source (segment);
        return s != nullptr && s->getTextureID (alias (segment)) != 0 && s->getWidth (alias (segment)) == 320 && s->getConnectionStateText().isEmpty();
    };
    ASSERT_TRUE (renderUntil ([&] { return live (0) && live (1) && live (2) && live (3); }))
        << source (0)->getConnectionStateText() << " / " << source (2)->getConnectionStateText();
    const auto firstPictureMs = juce::Time::getMillisecondCounter() - asked;
    std::cout << "first pictures of all four segments " << firstPictureMs << " ms after the request\n";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (source (i)->getTitle (alias (i)).endsWith (i % 2 == 0 ? "Front Gate" : "Car Park")) << source (i)->getTitle (alias (i));

    // The pictures move: every cell comes to look different from an earlier frame. (A loaded
    // machine may hold a picture until the next key picture, so this waits for the change.)
    auto cells = [] (int i) { return tile::fitPicture (tile::segmentCell (1, 320, 240, i), 320.0 / 240.0); };
    const auto before = renderPass (320, 240);
    std::array<bool, 4> moved {};
    ASSERT_TRUE (renderUntil ([&] {
        const auto now = renderPass (320, 240);
        for (int i = 0; i < 4; ++i)
            moved[(size_t) i] = moved[(size_t) i] || cellSum (before, cells (i)) != cellSum (now, cells (i));
        return moved[0] && moved[1] && moved[2] && moved[3];
    })) << moved[0] << moved[1] << moved[2] << moved[3];

    // Device B goes away: its segments show the notice picture, A keeps playing.
    b.stop();
    auto notice = [&] (int segment) {
        auto* s = source (segment);
        return s->getWidth (alias (segment)) == 1280 && s->getHeight (alias (segment)) == 720;
    };
    ASSERT_TRUE (renderUntil ([&] { return notice (2) && notice (3); }, 30s)) << source (2)->getConnectionStateText();
    const int aBefore = source (0)->getTimeVal (alias (0));
    ASSERT_TRUE (renderUntil ([&] { return source (0)->getTimeVal (alias (0)) >= aBefore + 2; }));
    EXPECT_TRUE (live (0) && live (1)) << "device A is not disturbed";

    // When it answers again its pictures return without anyone asking.
    b.start();
    ASSERT_TRUE (b.ready);
    ASSERT_TRUE (renderUntil ([&] { return live (2) && live (3); }, 45s)) << source (2)->getConnectionStateText();
    EXPECT_EQ (view->getNumSources(), 4) << "the same sources, reconnected";

    // Device B goes silent (it keeps its connections but sends nothing), then speaks again.
    ASSERT_TRUE (b.process->signal (SIGSTOP));
    ASSERT_TRUE (renderUntil ([&] { return notice (2) && notice (3); }, 30s)) << source (2)->getConnectionStateText();
    EXPECT_TRUE (live (0) && live (1));
    ASSERT_TRUE (b.process->signal (SIGCONT));
    ASSERT_TRUE (renderUntil ([&] { return live (2) && live (3); }, 45s)) << source (2)->getConnectionStateText();

    // Device B comes back with another password: its segments show the notice again, A plays on.
    b.stop();
    b.start ("viewer:changed");
    ASSERT_TRUE (b.ready);
    ASSERT_TRUE (renderUntil ([&] { return notice (2) && notice (3); }, 30s)) << source (2)->getConnectionStateText();
    EXPECT_TRUE (live (0) && live (1));
    b.stop();
    b.start();
    ASSERT_TRUE (b.ready);
    ASSERT_TRUE (renderUntil ([&] { return live (2) && live (3); }, 45s)) << source (2)->getConnectionStateText();
}

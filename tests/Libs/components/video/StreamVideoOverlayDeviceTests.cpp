// Overlays from a real stream: the device simulator's pictures carry Draw commands, a
// presentation document, a motion zone, an activity grid and a text-in-image line in their
// comment blocks, the device connection hands them to the view, and the view draws them over
// the decoded picture on a GL context. Checked at chosen pixels of the frame read back.
#include "GlTestHarness.h"
#include "TileTestSupport.h"
#include <NetworkSupport.h>
#include <SiteDatabase.h>
#include <SiteDatabaseQueries.h>
#include <SimulatorClient.h>
#include <StoredPassword.h>
#include <TestSupport.h>
#include <chrono>
#include <cstdlib>

using namespace tiletest;
using namespace std::chrono_literals;
using juce::var;

namespace
{
juce::File asFile (const std::filesystem::path& p) { return juce::File (juce::String (p.string())); }

class Bridge : public VideoViewBase::Listener, public SiteDatabase::Listener
{
public:
    Bridge (SiteDatabase& d, StreamVideo& v) : db (d), view (v)
    {
        db.addListener (this);
        view.addListener (this);
    }
    ~Bridge() override
    {
        view.removeListener (this);
        db.removeListener (this);
        *alive = false;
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
                view.actionListenerCallback (text);
        });
    }

private:
    SiteDatabase& db;
    StreamVideo& view;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

// Pixels of one row or column that are the colour, within the tolerance.
int runOf (const gltest::Readback& px, juce::Rectangle<int> line, juce::Colour c, int tolerance)
{
    int n = 0;
    for (int y = line.getY(); y < line.getBottom(); ++y)
        for (int x = line.getX(); x < line.getRight(); ++x)
            n += std::abs (px.r (x, y) - c.getRed()) <= tolerance && std::abs (px.g (x, y) - c.getGreen()) <= tolerance
                         && std::abs (px.b (x, y) - c.getBlue()) <= tolerance
                     ? 1
                     : 0;
    return n;
}
}

class StreamOverlayTest : public ViewTest
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<testsupport::TempDir> ("overlay-home");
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
        ViewTest::SetUp();
    }
    void TearDown() override
    {
        if (view != nullptr)
            view->stopAllSources();
        ViewTest::TearDown();
    }

    gltest::Readback renderPass()
    {
        gltest::Readback out;
        window->run ([&] {
            view->updateSources();
            out = gltest::paintedFrame (window->context, *view, 640, 480);
        });
        return out;
    }

    static inline std::unique_ptr<testsupport::TempDir> home;
    static inline std::shared_ptr<void> atoms;
    static inline std::unique_ptr<gltest::GlWindow> window;
    static inline bool rendering = false;
};

TEST_F (StreamOverlayTest, OverlaysOfTheDevicesStreamAreDrawnOverItsPicture)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    const std::string lines = "Draw:c:ff;r:10,10,50,40\n"
                              "PRESENTATION:<presentation scale=\"percent\"><object bounds=\"50,50,75,75\"/></presentation>\n"
                              "Vmdzone:1,60,8,72,16\n"
                              "Actmask:0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,\n"
                              "Text:1:WATCH";
    ASSERT_EQ (device.control ("/sim/stream_text?cam=1&text=" + sim::SimulatorProcess::encode (lines)), "ok\n");
    // Camera 1's map: one arrow at the lower left of its picture (the square 64, 352, 64 x 64)
    // pointing to camera 2.
    ASSERT_EQ (device.control ("/sim/system_variables?cam=1&text=" + sim::SimulatorProcess::encode ("map_hotspot_arrow[0]=15x80x30x0x2")), "ok\n");

    testsupport::TempDir dbDir ("overlay-db");
    SiteDatabase db (asFile (dbDir / "tarnwell.json"));
    installSiteDatabaseQueries (db);
    auto record = std::make_unique<SiteRecord>();
    record->id = record->name = record->site_id = "A";
    record->url = juce::String (device.hostPort());
    record->user = "admin";
    record->pass_video = "admin";
    record->cameraList = juce::Array<var> { object ({ { "site_id", "A" }, { "alias_camera_num", 1 }, { "phys_camera_num", 1 } }),
                                            object ({ { "site_id", "A" }, { "alias_camera_num", 2 }, { "phys_camera_num", 2 } }) };
    ASSERT_TRUE (db.addSite (std::move (record)));

    view = std::make_unique<StreamVideo> ("OVL");
    view->setName ("Main");
    view->setSize (640, 480);
    Bridge bridge (db, *view);
    for (int code : { 10, 11, 12, 13, 15, 16 })
        view->applyDisplayToggle (code);   // labels off; activity, motion, analytics, text and arrows on
    view->actionListenerCallback (juce::JSON::toString (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" },
                                                                  { "action", "cameraSelect" }, { "site_id", "A" }, { "alias_camera_num", 1 } })));
    ASSERT_TRUE (pumpUntil ([&] { return view->getSegmentSource (0) != nullptr; }));

    // Until the texts have come through the stream and the view's variables.
    const juce::Colour red (0xffff0000), cyan (0xff00ffff), grey (0xffd3d3d3);
    gltest::Readback px;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool drawn = false;
    while (! drawn && std::chrono::steady_clock::now() < deadline)
    {
        px = renderPass();
        ASSERT_TRUE (flushMessages());
        // The text in image reaches the view through its variables, which can be a pass after the
        // stream's drawing commands: wait for it as well before the picture is judged.
        drawn = runOf (px, { 22, 20, 76, 1 }, red, 30) >= 70 && runOf (px, { 322, 240, 156, 1 }, cyan, 30) >= 150
             && view->getTextInImageLines() == juce::StringArray ("WATCH") && runOf (px, { 4, 4, 80, 14 }, grey, 8) > 10;
    }
    ASSERT_TRUE (drawn) << "Draw " << view->getTileVariables()->getVariableValue ("Draw").toString() << " / "
                        << view->getSegmentSource (0)->getEmbeddedData (1);

    // The Draw rectangle (20, 20) to (100, 80): its four sides, not its inside.
    EXPECT_GE (runOf (px, { 22, 79, 76, 1 }, red, 30), 70);
    EXPECT_GE (runOf (px, { 20, 22, 1, 56 }, red, 30), 52);
    EXPECT_LT (runOf (px, { 40, 50, 40, 1 }, red, 30), 10);
    // The presentation's object, 50 % to 75 % of the picture.
    EXPECT_GE (runOf (px, { 320, 242, 1, 116 }, cyan, 30), 110);
    // The motion zone, cells 60..72 by 8..16 of 80 x 64: (480, 60) to (576, 120).
    EXPECT_GE (runOf (px, { 482, 60, 92, 1 }, grey, 8), 88) << px.r (500, 60) << "," << px.g (500, 60) << "," << px.b (500, 60);
    EXPECT_GE (runOf (px, { 480, 62, 1, 56 }, grey, 8), 52);
    // The activity box of row 15, column 15: (602, 452), 36 x 26.
    EXPECT_GE (runOf (px, { 604, 452, 32, 1 }, grey, 8), 30);
    EXPECT_GE (runOf (px, { 602, 454, 1, 22 }, grey, 8), 20);
    // The text in image at (4, 4).
    EXPECT_EQ (view->getTextInImageLines(), juce::StringArray ("WATCH"));
    EXPECT_GT (runOf (px, { 4, 4, 80, 14 }, grey, 8), 10);

    // The arrow from the stream's map is drawn where the map puts it: the pointer over its middle
    // finds it, and a press there selects the camera it points to.
    auto at = [&] (int x, int y) {
        const juce::Point<float> p ((float) x, (float) y);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(),
                                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    };
    ASSERT_TRUE (pumpUntil ([&] {
        renderPass();
        view->mouseMove (at (96, 384));
        return view->isPointerOverArrow();
    }));
    view->mouseMove (at (300, 400));
    EXPECT_FALSE (view->isPointerOverArrow());
    view->mouseDown (at (96, 384), false);
    view->mouseUp (at (96, 384));
    ASSERT_TRUE (pumpUntil ([&] { return tile::toInt (view->getSegmentEntry (0)["alias_camera_num"]) == 2; }))
        << json (view->getSegmentEntry (0));

    // Zoomed in, the overlays go.
    view->getSegmentSource (0)->setDigitalZoom (1, 0, 2.0f);
    px = renderPass();
    EXPECT_LT (runOf (px, { 22, 20, 76, 1 }, red, 30), 10);
    EXPECT_LT (runOf (px, { 482, 60, 92, 1 }, grey, 8), 10);
}

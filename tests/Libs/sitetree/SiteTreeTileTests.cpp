// A camera dragged from the site tree onto a video tile: the tile takes the camera selection,
// asks the site database for the camera and shows live pictures from the device simulator.
#include "SiteTreeTestSupport.h"

#include "GlTestHarness.h"
#include "NetworkSupport.h"
#include "SimulatorClient.h"
#include "SiteItem.h"
#include "StreamVideo.h"
#include "VideoViewComponent.h"

using namespace sitetreetest;

namespace
{
// The tile owner's and main content's part for one tile: its requests to the database, the
// database's answers to its view (on the message thread, as broadcasts arrive).
struct TileRoute : VideoComponents::Listener, SiteDatabase::Listener
{
    TileRoute(SiteDatabase& database, VideoViewComponent& t) : db(database), tile(t) { db.addListener(this); }
    ~TileRoute() override
    {
        db.removeListener(this);
        *alive = false;
    }
    void tileChanged(VideoComponents*, const juce::var& message) override
    {
        fromTile.add(message.clone());
        if (message["type"].toString() == "SiteDatabase")
            db.handleRequest(message);
    }
    void onTileAudio(VideoComponents*, const void*, const void*, int, int) override {}
    void siteDatabaseMessage(const juce::var& message) override
    {
        juce::MessageManager::callAsync([this, token = alive, text = juce::JSON::toString(message)] {
            if (*token)
                if (auto* view = tile.getView())
                    view->actionListenerCallback(text);
        });
    }
    SiteDatabase& db;
    VideoViewComponent& tile;
    MessageLog fromTile;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
} // namespace

TEST(SiteTreeTile, ACameraDraggedOntoATileIsSelectedThereAndPlaysLive)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (CI runs Xvfb)";
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    Environment environment;
    const auto address = juce::String(device.hostPort());
    const auto camera = [](int n) {
        return object({ { "site_id", "gate" }, { "title", "Cam " + juce::String(n) }, { "alias_camera_num", n }, { "phys_camera_num", n } });
    };
    const auto file = getUserFolder().getChildFile("tarnwell.json");
    ASSERT_TRUE(file.replaceWithText(juce::JSON::toString(object(
        { { "servers", array({ object({ { "id", "G1" }, { "name", "Gate" }, { "url", address }, { "siteId", "gate" }, { "user", "admin" },
                                        { "pass_video", encryptStoredPassword("admin") },
                                        { "cameraList_v2", array({ camera(1), camera(2) }) } }) }) } }))));
    Console console(file);
    // The tree's own camera-list request would replace the cameras with the device's: kept out.
    console.database->setAsyncQueryRunner(nullptr);

    auto atoms = gltest::internWindowManagerAtoms();
    gltest::GlWindow gl;
    ASSERT_TRUE(gl.run([] {})) << "the GL context did not render on this display";

    VideoViewComponent tile(nullptr);
    tile.setSize(320, 240);
    TileRoute route(*console.database, tile);
    tile.addListener(&route);
    PanelWindow tileWindow("Tile test", tile);
    tileWindow.setTopLeftPosition(console.window->getRight() - 700, console.window->getY());
    ASSERT_TRUE(pumpUntil([&] { return tile.isShowing(); }));
    auto* view = dynamic_cast<StreamVideo*>(tile.getView());
    ASSERT_NE(view, nullptr) << "the tile's view is the video view";

    auto* gate = dynamic_cast<SiteItem*>(console.find({ "Stored Image Servers_grp", "Gate_site" }));
    ASSERT_NE(gate, nullptr) << console.rows().joinIntoString("\n");
    gate->setOpen(true);
    auto* second = dynamic_cast<CameraItem*>(gate->getSubItem(1));
    ASSERT_NE(second, nullptr);

    // Drag camera 2 from the tree window into the tile's window.
    console.fromPanel.clear();
    Mouse mouse;
    mouse.drag(console.treeView(), console.rowPoint(*second), tile, { 160, 120 });
    ASSERT_TRUE(pumpUntil([&] { return ! route.fromTile.messages.isEmpty(); }, 10s)) << "the tile took the drop";
    EXPECT_TRUE(console.fromPanel.withAction("cameraSelect").isEmpty()) << "a drag selects nothing in the tree";

    // The tile asked the database for the dropped camera of the dropped site (by its site id,
    // which the database finds the site by) and marked it selected.
    const auto asked = route.fromTile.withAction("get_camera");
    ASSERT_EQ(asked.size(), 1) << json(juce::var(route.fromTile.messages));
    EXPECT_EQ(console.database->findSiteById(asked[0]["id"].toString()), console.database->findSiteById("G1")) << json(asked[0]);
    EXPECT_EQ(asked[0]["camera_alias"], juce::var(2)) << json(asked[0]);
    ASSERT_EQ(route.fromTile.withAction("set_camera_selection").size(), 1);
    EXPECT_EQ(console.database->findSiteById("G1")->cams_selected, "2");

    // Live pictures: the segment's source decodes the device's stream and its picture moves.
    const auto source = [&] { return view->getSegmentSource(0); };
    const auto renderPass = [&] {
        gltest::Readback out;
        gl.run([&] {
            view->updateSources();
            juce::OpenGLFrameBuffer fb;
            fb.initialise(gl.context, 320, 240);
            fb.clear(juce::Colours::black);
            {
                auto gc = juce::createOpenGLGraphicsContext(gl.context, fb);
                juce::Graphics g(*gc);
                view->paint(g);
            }
            out = gltest::readFrameBuffer(fb);
        });
        return out;
    };
    const auto renderUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until)
        {
            renderPass();
            if (done())
                return true;
        }
        return false;
    };
    const auto live = [&] {
        auto* s = source();
        return s != nullptr && s->getTextureID(2) != 0 && s->getWidth(2) > 0 && s->getConnectionStateText().isEmpty();
    };
    ASSERT_TRUE(renderUntil(live, 30s)) << (source() != nullptr ? source()->getConnectionStateText() : juce::String("no source"));
    EXPECT_TRUE(source()->getTitle(2).isNotEmpty());
    EXPECT_FALSE(device.requestsTo("/display_pic.cgi").isEmpty()) << "the stream came from the device";

    const auto sum = [](const gltest::Readback& px) {
        std::uint64_t total = 0;
        for (int y = 0; y < px.height - 25; ++y)
            for (int x = 0; x < px.width; ++x)
                total += (std::uint64_t) (px.r(x, y) + 3 * px.g(x, y) + 7 * px.b(x, y)) * (std::uint64_t) (x + 1);
        return total;
    };
    const auto before = renderPass();
    const int t0 = source()->getTimeVal(2);
    ASSERT_TRUE(renderUntil([&] { return source()->getTimeVal(2) >= t0 + 1; }, 10s));
    const auto after = renderPass();
    EXPECT_GT(sum(before), 0u) << "a picture is drawn";
    EXPECT_NE(sum(before), sum(after)) << "and it moves";

    view->stopAllSources();
    tile.removeListener(&route);
}

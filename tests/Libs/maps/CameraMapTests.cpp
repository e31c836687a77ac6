// The camera map plug-in frame against real peers: a site database loaded from its file, the
// device simulator serving the map picture over HTTP (and HTTPS for a site set so), painting
// with the cameras' circles at their places, camera selection by a click, the replies it
// takes, its layout record and its settings dialog.
#include "CameraMapComponent.h"
#include "MapEditComponent.h"
#include "NetworkSupport.h"
#include "SiteDatabase.h"
#include "SiteDatabaseQueries.h"
#include "SimulatorClient.h"
#include "TestSupport.h"
#include "UserFolders.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace
{
struct LogLines : juce::Logger
{
    LogLines() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& m) override
    {
        std::lock_guard<std::mutex> g(lock);
        lines.add(m);
    }
    juce::String all()
    {
        std::lock_guard<std::mutex> g(lock);
        return lines.joinIntoString("\n");
    }
    juce::Logger* previous;
    std::mutex lock;
    juce::StringArray lines;
};

bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// Runs the message loop until the messages posted so far have been dispatched, and those they
// posted in turn, down to the given depth: each round posts a message of its own and waits for it.
bool dispatchPosted(int depth = 3)
{
    for (int round = 0; round < depth; ++round)
    {
        auto reached = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([reached] { *reached = true; });
        if (! pumpUntil([reached] { return *reached; }))
            return false;
    }
    return true;
}

juce::MouseEvent press(juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, juce::MouseInputSource::defaultPressure,
                            0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at.toFloat(), now, 1, false);
}

// A 400 x 300 map picture: green, with a white square in its middle.
juce::MemoryBlock mapPng()
{
    juce::Image picture(juce::Image::RGB, 400, 300, true);
    {
        juce::Graphics g(picture);
        g.fillAll(juce::Colours::green);
        g.setColour(juce::Colours::white);
        g.fillRect(180, 130, 40, 40);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(picture, out);
    return out.getMemoryBlock();
}

// Scripts the simulator to answer a path with these bytes (the rule's keys in the address,
// the reply's bytes as the body of the POST).
bool serve(const sim::SimulatorProcess& device, const juce::String& path, const juce::MemoryBlock& body, const char* type)
{
    const auto url = "http://" + juce::String(device.hostPort()) + "/sim/rule?path=" + juce::URL::addEscapeChars(path, true) + "&content_type=" + type;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return false;
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.getData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long) body.getSize());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    const bool ok = curl_easy_perform(curl) == CURLE_OK && std::atoi(reply.c_str()) > 0;
    curl_easy_cleanup(curl);
    return ok;
}

// The console's part of the road between the map and the site database: requests go to the
// database, its replies come back to the map as broadcasts.
struct Router : GuiPluginComponents::Listener, SiteDatabase::Listener
{
    void pluginComponentMessage(GuiPluginComponents*, const juce::var& m) override
    {
        sent.add(m);
        if (m["type"].toString() == "SiteDatabase" && database != nullptr)
            database->handleRequest(m.clone());
    }
    void siteDatabaseMessage(const juce::var& m) override
    {
        if (map != nullptr)
            map->actionListenerCallback(juce::JSON::toString(m));
    }
    juce::Array<juce::var> of(const char* type, const char* action = nullptr) const
    {
        juce::Array<juce::var> found;
        for (const auto& m : sent)
            if (m["type"].toString() == type && (action == nullptr || m["action"].toString() == action))
                found.add(m);
        return found;
    }
    SiteDatabase* database = nullptr;
    CameraMapComponent* map = nullptr;
    juce::Array<juce::var> sent;
};

struct CameraMap : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(device.ok());
        ASSERT_TRUE(serve(device, "/maps/site.png", mapPng(), "image/png"));
    }
    void TearDown() override
    {
        map = nullptr;
        database = nullptr;
        network::setTrustedCaFile({});
        framework = nullptr;
        atoms = nullptr;
    }

    // A site database file with the simulator as site "SIM" and its camera map, written by one
    // database and read by the next, as the console reads it at start.
    void makeDatabase(const juce::String& url, bool https, const juce::String& hotspots, const juce::String& picture = "maps/site.png")
    {
        const auto file = getUserFolder().getChildFile("tarnwell.json");
        ASSERT_TRUE(getUserFolder().createDirectory());
        {
            SiteDatabase writer(file);
            auto r = std::make_unique<SiteRecord>();
            r->id = "SIM";
            r->site_id = "SIM";
            r->name = "Simulator";
            r->url = url;
            r->user = "admin";
            r->pass_video = "admin";
            r->connection_https = https ? 1 : 0;
            r->map_hotspot_graphics = picture;
            r->map_hotspots = hotspots;
            writer.getSiteList().add(r.release());
            ASSERT_TRUE(writer.save().wasOk());
        }
        database = std::make_unique<SiteDatabase>(file);
        ASSERT_EQ(database->getSiteList().size(), 1);
        installSiteDatabaseQueries(*database);
        database->addListener(&router);
        router.database = database.get();
    }
    void makeMap()
    {
        map = std::make_unique<CameraMapComponent>(nullptr);
        map->addListener(&router);
        router.map = map.get();
        map->setBounds(0, 0, 400, 300);
    }
    // What another view's camera request makes of the map: a reply taken and its picture loaded.
    bool followSite(const char* site = "SIM")
    {
        const int before = map->getMapPicture().isValid() ? 1 : 0;
        juce::ignoreUnused(before);
        map->actionListenerCallback(juce::String(R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera", "id": ")") + site + "\"}");
        return pumpUntil([&] { return ! map->isLoading() && map->getSiteId().isNotEmpty(); });
    }

    testsupport::TempDir home { "cmap" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    sim::SimulatorProcess device;
    Router router;
    std::unique_ptr<SiteDatabase> database;
    std::unique_ptr<CameraMapComponent> map;
};

bool isRed(juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() < 110 && c.getBlue() < 110;
}

// Some pixel of the square around a point is red (circles are drawn anti-aliased).
bool redNear(const juce::Image& picture, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (isRed(picture.getPixelAt(x + dx, y + dy)))
                return true;
    return false;
}
} // namespace

TEST_F(CameraMap, ItShowsTheSitesMapWithItsCamerasAndAClickSelectsOne)
{
    makeDatabase(device.hostPort(), false, "400x300!100x150x20x1!75.0x25.0x20x2");
    makeMap();
    LogLines log;
    ASSERT_TRUE(followSite());

    // The map asked the database for the site the other view named, with its own id.
    const auto asked = router.of("SiteDatabase", "get_camera_map_details");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0]["id"], juce::var("SIM"));
    EXPECT_EQ(asked[0]["pid"], juce::var(map->getId()));
    EXPECT_EQ(asked[0]["update"], juce::var(false));
    EXPECT_EQ(asked[0]["mapnum"], juce::var("1"));

    // The picture came from the device, with the site's login, and is shown.
    const auto fetched = device.requestsTo("/maps/site.png");
    ASSERT_FALSE(fetched.isEmpty());
    EXPECT_EQ(map->getSiteId(), "SIM");
    ASSERT_TRUE(map->getMapPicture().isValid());
    EXPECT_EQ(map->getMapPicture().getWidth(), 400);
    EXPECT_EQ(map->getHotspots().size(), 2u);
    EXPECT_TRUE(log.all().contains("onMapDataLoaded"));
    EXPECT_FALSE(log.all().contains("\"pass_video\"")) << "the logged reply holds no password";

    // The circles stand where the list puts them: camera 1 at (100, 150), camera 2 at 75 % /
    // 25 % of the picture, each 20 pixels round; the picture fills the frame.
    const auto picture = map->createComponentSnapshot(map->getLocalBounds());
    EXPECT_TRUE(redNear(picture, 80, 150)) << "camera 1's left edge";
    EXPECT_TRUE(redNear(picture, 120, 150)) << "camera 1's right edge";
    EXPECT_TRUE(redNear(picture, 100, 130)) << "camera 1's top";
    EXPECT_TRUE(redNear(picture, 300, 55)) << "camera 2's top";
    EXPECT_FALSE(redNear(picture, 100, 150)) << "a circle, not a disc";
    EXPECT_EQ(picture.getPixelAt(200, 150), juce::Colours::white) << "the map's own picture";
    EXPECT_EQ(picture.getPixelAt(30, 250).getGreen(), juce::Colours::green.getGreen());

    // Locked, a press inside a circle selects that camera of the site.
    map->mouseDown(press(*map, { 105, 152 }));
    map->mouseDown(press(*map, { 300, 80 }));
    map->mouseDown(press(*map, { 10, 10 }));
    const auto selected = router.of("SelectionChange", "cameraSelect");
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(juce::JSON::toString(selected[0], true),
              R"({"type": "SelectionChange", "origin": "CameraMapComponent", "action": "cameraSelect", "id": "", "site_id": "SIM", )"
              R"("title": "Map", "phys_camera_num": 1, "alias_camera_num": 1})");
    EXPECT_EQ(selected[1]["phys_camera_num"], juce::var(2));
    EXPECT_EQ(router.of("SelectComponent").size(), 3);

    // Unlocked, the same press drags the frame and selects no camera.
    map->setLocked(false);
    map->mouseDown(press(*map, { 105, 152 }));
    EXPECT_EQ(router.of("SelectionChange", "cameraSelect").size(), 2);
}

TEST_F(CameraMap, RepliesAreTakenForANewSiteOrWhenTheyAskForAnUpdate)
{
    makeDatabase(device.hostPort(), false, "400x300!100x150x20x1");
    makeMap();
    ASSERT_TRUE(followSite());
    const int fetches = device.requestsTo("/maps/site.png").size();

    auto reply = [&](const char* site, bool update, const char* picture, const char* spots) {
        auto* data = new juce::DynamicObject();
        data->setProperty("site_id", site);
        data->setProperty("url", juce::String(device.hostPort()));
        data->setProperty("user", "admin");
        data->setProperty("pass_video", "admin");
        data->setProperty("map_hotspot_graphic", picture);
        data->setProperty("map_hotspots", spots);
        auto* o = new juce::DynamicObject();
        o->setProperty("type", "SiteDatabase_Response");
        o->setProperty("origin", "SiteDatabase");
        o->setProperty("action", "get_camera_map_details");
        o->setProperty("update", update);
        o->setProperty("pid", "someone else");
        o->setProperty("data", juce::var(data));
        map->actionListenerCallback(juce::JSON::toString(juce::var(o)));
    };

    // The site on show again: ignored unless it asks for an update.
    reply("SIM", false, "maps/site.png", "400x300!1x1x1x1,2x2x2x2");
    ASSERT_TRUE(pumpUntil([&] { return ! map->isLoading(); }));
    EXPECT_EQ(device.requestsTo("/maps/site.png").size(), fetches);
    EXPECT_EQ(map->getHotspotText(), "400x300,100x150x20x1");
    reply("SIM", true, "maps/site.png", "400x300,10x10x5x1,20x20x5x2,30x30x5x3");
    ASSERT_TRUE(pumpUntil([&] { return map->getHotspots().size() == 3; }));
    EXPECT_GT(device.requestsTo("/maps/site.png").size(), fetches) << "fetched again";

    // Another site's map is taken although this map did not ask for it, and the map is then
    // that site's: its circles select that site's cameras, and the first site's map comes back
    // with the next reply for it.
    // Its camera 1 reaches past the picture's left edge: the part on the picture is drawn and
    // hit.
    reply("OTHER", false, "maps/site.png", "400x300,5x150x20x1,200x150x20x2");
    ASSERT_TRUE(pumpUntil([&] { return map->getHotspots().size() == 2; }));
    EXPECT_EQ(map->getSiteId(), "OTHER");
    const auto shown = map->createComponentSnapshot(map->getLocalBounds());
    EXPECT_TRUE(redNear(shown, 25, 150)) << "camera 1's right edge";
    EXPECT_TRUE(redNear(shown, 5, 130)) << "camera 1's top";
    map->mouseDown(press(*map, { 205, 152 }));
    map->mouseDown(press(*map, { 3, 150 }));
    const auto chosen = router.of("SelectionChange", "cameraSelect");
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0]["site_id"], juce::var("OTHER"));
    EXPECT_EQ(chosen[0]["phys_camera_num"], juce::var(2));
    EXPECT_EQ(chosen[1]["site_id"], juce::var("OTHER"));
    EXPECT_EQ(chosen[1]["phys_camera_num"], juce::var(1));
    reply("SIM", false, "maps/site.png", "400x300,100x150x20x1");
    ASSERT_TRUE(pumpUntil([&] { return map->getSiteId() == "SIM" && map->getHotspots().size() == 1; }));
    reply("OTHER", false, "maps/site.png", "400x300,10x10x5x1");
    ASSERT_TRUE(pumpUntil([&] { return map->getSiteId() == "OTHER" && map->getHotspots().size() == 1; }));

    // A device that answers 404: "No Map Available" and no circles.
    reply("MISSING", false, "maps/none.png", "400x300,10x10x5x1");
    ASSERT_TRUE(pumpUntil([&] { return map->getMapPicture().isValid() && map->getMapPicture().getWidth() == 640; }));
    EXPECT_TRUE(map->getHotspots().empty());
    const auto noMap = map->getMapPicture();
    EXPECT_EQ(noMap.getPixelAt(5, 470), juce::Colours::lightcyan);
    bool text = false;
    for (int x = 100; x < 540 && ! text; ++x)
        for (int y = 0; y < 50 && ! text; ++y)
            text = isRed(noMap.getPixelAt(x, y));
    EXPECT_TRUE(text) << "the red words at the top";

    // Bytes that are no picture: no picture, circles read but not drawn, clicks hit nothing.
    ASSERT_TRUE(serve(device, "/maps/broken.png", juce::MemoryBlock("not a picture", 13), "image/png"));
    LogLines log;
    reply("BROKEN", false, "maps/broken.png", "400x300,100x150x20x1");
    ASSERT_TRUE(pumpUntil([&] { return ! map->getMapPicture().isValid(); }));
    EXPECT_EQ(map->getHotspots().size(), 1u);
    EXPECT_TRUE(log.all().contains("no picture the console reads")) << log.all();
    (void) map->createComponentSnapshot(map->getLocalBounds());
    const int before = router.of("SelectionChange").size();
    map->mouseDown(press(*map, { 100, 150 }));
    EXPECT_EQ(router.of("SelectionChange").size(), before);

    // A reply without a picture name fetches nothing and leaves the map as it is.
    const int all = device.requests().size();
    reply("NOPICTURE", false, "", "400x300,1x1x1x1");
    ASSERT_TRUE(pumpUntil([&] { return ! map->isLoading(); }));
    ASSERT_TRUE(dispatchPosted());   // what the finished loader handed over
    EXPECT_EQ(device.requests().size(), all);
    EXPECT_EQ(map->getHotspots().size(), 1u);

    // "disconnect" forgets the site and shows "No Map Available".
    map->actionListenerCallback(R"({"type": "SelectionChange", "origin": "StreamVideo", "action": "disconnect"})");
    EXPECT_TRUE(map->getSiteId().isEmpty());
    EXPECT_TRUE(map->getHotspots().empty());
    EXPECT_EQ(map->getMapPicture().getWidth(), 640);

    // Its own kind's messages are not heard, whichever map sent them.
    map->actionListenerCallback(R"({"type": "SelectionChange", "origin": "CameraMapComponent", "action": "disconnect"})");
    map->actionListenerCallback(R"({"type": "SiteDatabase", "origin": "CameraMapComponent", "action": "get_camera", "id": "SIM"})");
    EXPECT_TRUE(router.of("SiteDatabase", "get_camera_map_details").size() == 1);
}

TEST_F(CameraMap, ASiteSetForHttpsGetsItsPictureOverHttps)
{
    sim::SimulatorProcess::Options options;
    options.https = true;
    sim::SimulatorProcess secure(options);
    ASSERT_TRUE(secure.ok());
    ASSERT_TRUE(serve(secure, "/maps/site.png", mapPng(), "image/png"));
    network::setTrustedCaFile(secure.caFile());
    makeDatabase(secure.tlsHostPort(), true, "400x300!100x150x20x1");
    makeMap();
    ASSERT_TRUE(followSite());
    ASSERT_TRUE(map->getMapPicture().isValid());
    EXPECT_EQ(map->getMapPicture().getWidth(), 400);
    const auto fetched = secure.requestsTo("/maps/site.png");
    ASSERT_FALSE(fetched.isEmpty());
    EXPECT_TRUE((bool) fetched.getLast()["tls"]);
}

TEST_F(CameraMap, TheLayoutRecordAndTheSettingsDialog)
{
    makeDatabase(device.hostPort(), false, "400x300!100x150x20x1");
    makeMap();
    map->restoreLayout(juce::JSON::parse(R"({"id": "map7", "type": 8, "action": "layout", "x": 11, "y": 12, "width": 300, "height": 200,
                                             "mapnum": "3", "window": "Yard"})"));
    EXPECT_EQ(juce::JSON::toString(map->saveLayout(), true),
              R"({"id": "map7", "type": 8, "action": "layout", "x": 11, "y": 12, "width": 300, "height": 200, "mapnum": "3", "window": "Yard"})");
    EXPECT_TRUE(router.sent.isEmpty()) << "restoring a layout requests no map";

    // Not a layout record: nothing read. A record without a size: the smallest frame, named.
    map->restoreLayout(juce::JSON::parse(R"({"id": "other", "type": 8, "x": 1})"));
    EXPECT_EQ(map->getId(), "map7");
    LogLines log;
    map->restoreLayout(juce::JSON::parse(R"({"type": 8, "action": "layout", "x": 5, "y": 6, "mapnum": 4})"));
    EXPECT_EQ(map->getBounds(), juce::Rectangle<int>(5, 6, 20, 20));
    EXPECT_TRUE(log.all().contains("too small")) << log.all();
    EXPECT_EQ(map->getMapNumber(), "3") << "a number that is no text is not taken";
    map->setBounds(0, 0, 400, 300);

    // The menu: "Delete" only while unlocked.
    juce::StringArray items;
    const auto menu = map->buildMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (! it.getItem().isSeparator)
            items.add(juce::String(it.getItem().itemID) + (it.getItem().isEnabled ? "" : "-"));
    EXPECT_EQ(items.joinIntoString(","), "3,1,2-");

    // Ok before any reply changes the settings but asks for nothing.
    auto* window = map->openSettingsDialog();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "MapPlugin Edit");
    auto* dialog = dynamic_cast<MapEditComponent*>(window->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(MapEditComponent(map.get()).getBounds(), juce::Rectangle<int>(0, 0, 380, 165));
    EXPECT_EQ(dialog->getNameEditor().getText(), "Yard");
    EXPECT_EQ(dialog->getNumberEditor().getText(), "3");
    dialog->getNameEditor().setText("Gate");
    dialog->getNumberEditor().setText("");
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return map->getWindowName() == "Gate" && ! juce::ModalComponentManager::getInstance()->isModal(window); }));
    ASSERT_TRUE(dispatchPosted());   // the dialog's result
    EXPECT_EQ(map->getMapNumber(), "3") << "an empty number keeps the old one";
    EXPECT_TRUE(router.of("SiteDatabase", "get_camera_map_details").isEmpty());

    // With a map on show, Ok asks for it again with the new number; closing otherwise does not.
    ASSERT_TRUE(followSite());
    const int asked = router.of("SiteDatabase", "get_camera_map_details").size();
    window = map->openSettingsDialog();
    dialog = dynamic_cast<MapEditComponent*>(window->getContentComponent());
    dialog->getNumberEditor().setText("2");
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return router.of("SiteDatabase", "get_camera_map_details").size() == asked + 1; }));
    const auto again = router.of("SiteDatabase", "get_camera_map_details").getLast();
    EXPECT_EQ(again["update"], juce::var(true));
    EXPECT_EQ(again["mapnum"], juce::var("2"));
    EXPECT_EQ(again["id"], juce::var("SIM"));

    window = map->openSettingsDialog();
    window->exitModalState(0);
    ASSERT_TRUE(dispatchPosted());   // the dialog's result
    EXPECT_EQ(router.of("SiteDatabase", "get_camera_map_details").size(), asked + 1);
}

// A site record's texts come from outside (a camera title even from an unauthenticated
// announcement): printf conversions in them are logged as text, never taken as a format.
TEST_F(CameraMap, PrintfConversionsInARecordAreLoggedAsText)
{
    struct Lines : juce::Logger
    {
        void logMessage(const juce::String& m) override
        {
            const juce::ScopedLock held(lock);
            all.add(m);
        }
        juce::CriticalSection lock;
        juce::StringArray all;
    } lines;
    makeMap();
    juce::Logger::setCurrentLogger(&lines);
    auto* data = new juce::DynamicObject();
    data->setProperty("site_id", "%s%n%s%n%x");
    data->setProperty("name", "Gate %n%n%n");
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "SiteDatabase_Response");
    o->setProperty("origin", "SiteDatabase");
    o->setProperty("action", "get_camera_map_details");
    o->setProperty("data", juce::var(data));
    map->actionListenerCallback(juce::JSON::toString(juce::var(o)));
    juce::Logger::setCurrentLogger(nullptr);
    bool logged = false;
    for (const auto& l : lines.all)
        logged = logged || (l.contains("%s%n%s%n%x") && l.contains("Gate %n%n%n"));
    EXPECT_TRUE(logged) << lines.all.joinIntoString("\n");
}

TEST_F(CameraMap, AFrameWithoutAMapOrWithoutCamerasOnItSaysSoInWords)
{
    // Dark pixels of text in a band of the frame's picture: the frame itself is light blue and
    // the test map green and white.
    auto textIn = [](const juce::Image& picture, juce::Rectangle<int> band) {
        for (int y = band.getY(); y < band.getBottom(); ++y)
            for (int x = band.getX(); x < band.getRight(); ++x)
                if (picture.getPixelAt(x, y).getBrightness() < 0.3f)
                    return true;
        return false;
    };
    makeDatabase(device.hostPort(), false, "");
    makeMap();
    EXPECT_EQ(map->getNotice(), CameraMapComponent::noSiteNotice) << "a new frame follows no site yet";
    EXPECT_TRUE(textIn(map->createComponentSnapshot(map->getLocalBounds()), { 10, 100, 380, 100 }));

    const struct
    {
        const char* what;
        const char* picture;
        const char* hotspots;
        const char* notice;
        juce::Rectangle<int> band;   // where the words stand
    } cases[] = {
        { "no picture and no cameras", "", "", "No map picture on SIM, and no camera hotspots", { 10, 100, 380, 100 } },
        { "no picture", "", "400x300!100x150x20x1", "No map picture on SIM", { 10, 100, 380, 100 } },
        { "a picture without cameras", "maps/site.png", "", "No camera hotspots on this map", { 10, 262, 380, 30 } },
        { "a picture with cameras", "maps/site.png", "400x300!100x150x20x1", "", {} },
    };
    for (const auto& c : cases)
    {
        map = nullptr;
        database = nullptr;
        getUserFolder().getChildFile("tarnwell.json").deleteFile();
        makeDatabase(device.hostPort(), false, c.hotspots, c.picture);
        makeMap();
        map->actionListenerCallback(R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera", "id": "SIM"})");
        const auto fetchesBefore = device.requestsTo("/maps/site.png").size();
        ASSERT_TRUE(pumpUntil([&] { return ! map->isLoading() && map->getNotice() != CameraMapComponent::noSiteNotice; })) << c.what;
        if (*c.picture == 0)
        {
            EXPECT_EQ(device.requestsTo("/maps/site.png").size(), fetchesBefore) << c.what << ": nothing to fetch";
        }
        EXPECT_EQ(map->getNotice(), c.notice) << c.what;
        const auto picture = map->createComponentSnapshot(map->getLocalBounds());
        if (! c.band.isEmpty())
        {
            EXPECT_TRUE(textIn(picture, c.band)) << c.what << ": the words are drawn";
        }
        else
        {
            EXPECT_FALSE(textIn(picture, { 10, 262, 380, 30 })) << c.what << ": nothing written over the map";
        }
    }
}

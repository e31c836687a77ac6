// The map menu and the street-map gauge: settings, properties, site icons, the followed
// position, camera banding and the status line.
#include "MapMenu.h"
#include "StreetMapComponent.h"
#include "StreetMapTileCache.h"

#include "TestSupport.h"
#include "TileServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

using namespace streetmap;

namespace
{
// A raw pointer because the folder must come into being in SetUp and go in TearDown, not when
// static objects are built and destroyed.
testsupport::TempDir* home = nullptr;

class GuiEnvironment : public testing::Environment
{
public:
    // Both variables are set before the toolkit starts, so anything it or the gauge looks up under
    // the home or config folder already lands in the temporary one.
    void SetUp() override
    {
        home = new testsupport::TempDir("maps-gauge");
        ::setenv("HOME", home->path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        // The toolkit goes first, while the folder its home variable points into still exists.
        gui.reset();
        delete home;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
// Runs during static initialisation, before the tests start. Googletest owns the environment from
// here and deletes it, so nothing in this code may; the variable exists only to give the call a
// place to run.
const auto* environment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Dispatches messages in slices of 10 ms until the condition holds or the time is up. Timers and
// posted callbacks run only while this loop does, so a plain sleep would wait for nothing. Call it
// on the message thread.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    // Asked again so that a condition met during the last slice still counts. The condition is
    // therefore called at least twice and must have no side effects.
    return done();
}

// Builds an event to be passed straight to a component's handlers, without the desktop. Positions
// are relative to c, and downAt is what drag distances are measured from: down at (300, 200) and
// now at (590, 200) gives 290. The last argument stays false even for drags, so the event's own
// "was dragged" flag says nothing here.
juce::MouseEvent mouseEvent(juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods, juce::Point<int> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt.toFloat(), now, 1, false);
}

const juce::ModifierKeys leftButton(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton(juce::ModifierKeys::rightButtonModifier);

// Collects log messages for as long as it lives by installing itself as the toolkit's one global
// logger. The lock is there because a message may be logged from any thread while the test counts.
class LogLines : public juce::Logger
{
public:
    LogLines() { juce::Logger::setCurrentLogger(this); }
    // Leaves no logger at all rather than the former one, so two of these must not overlap. The
    // toolkit does not own its logger, hence the reset before this object goes.
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& m) override
    {
        std::lock_guard<std::mutex> held(lock);
        lines.add(m);
    }
    // Counts lines that contain the text anywhere, not occurrences, so a text that is part of a
    // longer message counts that one too.
    int count(const juce::String& text)
    {
        std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }

private:
    std::mutex lock;
    juce::StringArray lines;
};

// Plays the gauge's surroundings: what it answers comes from the public fields a test fills in,
// and what the gauge asks of it is recorded in the others.
class FakeHost : public StreetMapGaugeHost
{
public:
    // Hands out the same value whatever is asked for and only records the question. Copies of a
    // juce::Value share one source, so a listener on the returned copy hears of changes made
    // through the field.
    juce::Value getVariable(const juce::String& window, const juce::String& key, const juce::String& name) override
    {
        lookups.add(window + "|" + key + "|" + name);
        return variable;
    }
    // The three lists are parallel: entry i of each belongs to one site. Without a database the
    // caller's lists are left untouched.
    bool getSiteFieldLists(juce::StringArray& ids, juce::StringArray& lats, juce::StringArray& lons) override
    {
        if (! haveDatabase)
            return false;
        ids = siteIds;
        lats = latitudes;
        lons = longitudes;
        return true;
    }
    void gaugeMessage(const juce::var& m) override { messages.push_back(m); }
    void frameMouseDown(const juce::MouseEvent&) override { ++frameDowns; }
    void frameMouseUp(const juce::MouseEvent&) override { ++frameUps; }
    void resizeFrame(int w, int h) override { frameSizes.push_back({ w, h }); }
    void showSettingsDialog(const juce::String& title) override { dialogs.add(title); }

    // Messages with this action since the host was made, oldest first. Nothing is ever cleared, so
    // a second request shows up as a count of two, not one.
    std::vector<juce::var> sent(const juce::String& action) const
    {
        std::vector<juce::var> out;
        for (const auto& m : messages)
            if (m["action"].toString() == action)
                out.push_back(m);
        return out;
    }

    juce::Value variable { juce::var(juce::String()) };
    bool haveDatabase = true;
    juce::StringArray siteIds, latitudes, longitudes, lookups, dialogs;
    std::vector<juce::var> messages;
    int frameDowns = 0, frameUps = 0;
    std::vector<std::pair<int, int>> frameSizes;
};

// Writes the tracked-position variable; its listeners hear of it on the message thread.
void setVariable(FakeHost& host, const char* text)
{
    // The change reaches the gauge's listener here and now: a message loop run for it would also
    // let the gauge's own 250 ms timer draw the icons on a slow machine, and the tests count the
    // ticks they make themselves.
    host.variable = juce::String(text);
    // Assigning the value only queues a notice for its listeners. The synchronous send calls them
    // now and cancels the queued one, so they do not hear of the same change twice.
    host.variable.getValueSource().sendChangeMessage(true);
}

juce::String startMessage()
{
    return R"({"type":"MapComponent","origin":"GaugeComponent","action":"start"})";
}

// A gauge of 600 x 400 started on the default position, its loader pointed at nothing.
struct StartedGauge
{
    // The order matters. Loading settings also sets the server address, falling back to the
    // default server, so the loopback address has to come after it. The start message comes last
    // because it centres the map, which needs the size, and starts the loader, which must not see
    // the default server.
    explicit StartedGauge(juce::var settings = {})
    {
        gauge.loadSettings(settings);
        gauge.setSize(600, 400);
        gauge.getMap().setServerAddress("http://127.0.0.1:" + juce::String(testsupport::freeLoopbackPort()));
        gauge.handleMessage(startMessage());
    }
    // Declared before the gauge so that it is built first and destroyed last: the gauge calls into
    // it.
    FakeHost host;
    StreetMapComponent gauge { host };
};

// Key of the tile flagged as centre, or an empty text when there is none. A key is only "x/y", so
// comparing two of them says nothing about their zoom levels.
juce::String centreKey(const StreetMapObject& map)
{
    for (const auto& [key, tile] : map.getTiles())
        if (tile->centre)
            return key;
    return {};
}
}

TEST(StreetMapMenu, ZoomStaysWithinItsLevelsAndRebuildsAroundTheFormerCentreCorner)
{
    StreetMapObject map(nullptr);
    map.setSize(600, 400);
    MapMenu menu(&map);
    EXPECT_EQ(menu.getBounds(), juce::Rectangle<int>(0, 0, 50, 90));
    EXPECT_EQ(menu.zoomIn.getTooltip(), "Zoom In (16)");
    EXPECT_FALSE(menu.modeButton.isVisible());

    // Without a centre tile nothing changes but the tooltips show the requested level.
    menu.buttonClicked(&menu.zoomOut);
    EXPECT_EQ(map.zoomLevel.load(), 16);
    EXPECT_EQ(menu.zoomOut.getTooltip(), "Zoom Out (15)");

    map.centreOn(map.trackedLatitude, map.trackedLongitude);
    const auto* old = map.tileForKey("32305/21255");
    // Copied out before the click, because the rebuild replaces the tiles and the old pointer must
    // not be read afterwards.
    const double cornerLat = old->latitude, cornerLon = old->longitude;
    menu.buttonClicked(&menu.zoomOut);
    EXPECT_EQ(map.zoomLevel.load(), 15);
    EXPECT_EQ(centreKey(map), tileKey(longitudeToTileIndex(15, cornerLon), latitudeToTileIndex(15, cornerLat)));
    // One level down halves the tile numbers: 32305 / 2 = 16152.5 and 21255 / 2 = 10627.5, rounded
    // down. The literal checks the tile maths that the line above relies on for both sides.
    EXPECT_EQ(centreKey(map), "16152/10627");
    menu.buttonClicked(&menu.zoomOut);
    EXPECT_EQ(map.zoomLevel.load(), 14);
    EXPECT_EQ(menu.zoomIn.getTooltip(), "Zoom In (14)");
    // Keys carry no zoom level, so only a tile's own field would reveal one left over from level
    // 16 or 15.
    for (const auto& [key, tile] : map.getTiles())
        EXPECT_EQ(tile->zoom, 14) << key;

    // The menu's range is narrower than the map's. Its buttons stop at 6 and 18, while a layout
    // may load any level from 0. The level is written directly here, so centreOn follows to bring
    // the tiles to it before the click.
    map.zoomLevel = 6;
    map.centreOn(map.trackedLatitude, map.trackedLongitude);
    menu.buttonClicked(&menu.zoomOut);
    EXPECT_EQ(map.zoomLevel.load(), 6);
    map.zoomLevel = 18;
    map.centreOn(map.trackedLatitude, map.trackedLongitude);
    menu.buttonClicked(&menu.zoomIn);
    EXPECT_EQ(map.zoomLevel.load(), 18);
}

TEST(StreetMapMenu, HoldButtonNamesTheNextClickAndModeMenuTicksTheMode)
{
    StreetMapObject map(nullptr);
    map.setSize(600, 400);
    MapMenu menu(&map);
    // The handler is called directly with the button's address, as the toolkit would after a real
    // click. The caption then names what the next click does, not the present state.
    menu.buttonClicked(&menu.holdButton);
    EXPECT_TRUE(map.hold);
    EXPECT_EQ(menu.holdButton.getButtonText(), "Follow");
    EXPECT_EQ(menu.holdButton.getTooltip(), "Follow Map Icon");
    // Ending the hold centres the map on the tracked position again.
    menu.buttonClicked(&menu.holdButton);
    EXPECT_FALSE(map.hold);
    EXPECT_EQ(menu.holdButton.getButtonText(), "Hold");
    // This test never calls centreOn, so the centre tile comes from ending the hold alone.
    EXPECT_EQ(centreKey(map), "32305/21255");

    // Builds the menu anew on each call, since ticks are fixed when a menu is built. The menu is
    // kept in a local because the iterator walks its items and must not outlive it.
    auto ticks = [&] {
        std::vector<std::pair<int, bool>> out;
        const auto modeMenu = menu.buildModeMenu();
        for (juce::PopupMenu::MenuItemIterator it(modeMenu); it.next();)
            out.emplace_back(it.getItem().itemID, it.getItem().isTicked);
        return out;
    };
    EXPECT_EQ(ticks(), (std::vector<std::pair<int, bool>> { { 1, false }, { 2, true }, { 4, false } }));
    menu.handleModeResult(4);
    EXPECT_EQ(menu.mode, 4);
    EXPECT_EQ(map.mouseMode, 4);
    EXPECT_EQ(ticks(), (std::vector<std::pair<int, bool>> { { 1, false }, { 2, false }, { 4, true } }));
    // A popup menu reports 0 when it is dismissed without a choice, so 0 has to leave the mode as
    // it was.
    menu.handleModeResult(0);
    EXPECT_EQ(menu.mode, 4);
}

TEST(StreetMapGauge, FreshGaugeDefaultsAndItsSavedRecord)
{
    FakeHost host;
    StreetMapComponent gauge(host);
    EXPECT_EQ(gauge.getSourceKey().length(), 6);
    // No cache folder before a tile arrives.
    for (int z = 0; z <= 18; ++z)
        EXPECT_FALSE(tileCacheRoot().getChildFile(juce::String(z)).exists()) << z;
    EXPECT_EQ(gauge.getProperty("VarName").toString(), "GPS");
    EXPECT_EQ(gauge.getProperty("WindowName").toString(), "");
    EXPECT_EQ((int) gauge.getProperty("zoom_level"), 16);
    EXPECT_EQ(gauge.getProperty("server_address").toString(), StreetMapComponent::defaultServerAddress);
    EXPECT_EQ(gauge.getProperty("no such name").toString(), "");
    // The timer runs from construction on, before any start message.
    EXPECT_TRUE(gauge.isPolling());

    juce::Rectangle<int> bounds;
    gauge.getDefaultBounds(bounds);
    EXPECT_EQ(bounds.getWidth(), 600);
    EXPECT_EQ(bounds.getHeight(), 400);

    juce::DynamicObject record;
    gauge.saveSettings(record);
    EXPECT_EQ(record.getProperty("window").toString(), "Global");
    EXPECT_EQ(record.getProperty("varName").toString(), "GPS");
    EXPECT_EQ(record.getProperty("type").toString(), "layout");
    // The map has no centre tile until it is started, and the record then holds -1 for both
    // coordinates. The window is likewise written as "Global" while the property itself is empty.
    EXPECT_EQ((double) record.getProperty("lat"), -1.0);
    EXPECT_EQ((double) record.getProperty("lon"), -1.0);
    EXPECT_EQ((int) record.getProperty("zoom_level"), 16);
}

TEST(StreetMapGauge, StartCentresTheMapAndTheSavedCentreReadsBack)
{
    StartedGauge g;
    // A side of 600 gives 3 neighbours each way and one of 400 gives 2, so the grid is (2 * 3 + 1)
    // * (2 * 2 + 1) = 7 * 5 = 35 tiles.
    EXPECT_EQ((int) g.gauge.getProperty("tile_count"), 35);
    EXPECT_EQ(centreKey(g.gauge.getMap()), "32305/21255");
    EXPECT_TRUE(g.gauge.getMap().isThreadRunning());
    EXPECT_EQ(g.host.lookups, juce::StringArray { "|" + g.gauge.getSourceKey() + "|GPS" });

    juce::DynamicObject record;
    g.gauge.saveSettings(record);
    // At level 16 a pixel spans 360 / (65536 * 256), about 2.1e-5 degrees of longitude, so the
    // longitude has to come back to within a pixel.
    EXPECT_NEAR((double) record.getProperty("lat"), StreetMapObject::defaultLatitude, 2e-5);
    EXPECT_NEAR((double) record.getProperty("lon"), StreetMapObject::defaultLongitude, 2e-5);

    // The record restores the same view in a new gauge.
    record.setProperty("server_path", "tiles");
    // A var shares ownership of its object by reference count, so it is given a heap copy; the
    // record itself is a local variable and must not be handed over.
    StartedGauge again(juce::var(record.clone().get()));
    EXPECT_EQ(again.gauge.getSourceKey(), g.gauge.getSourceKey());
    EXPECT_EQ(again.gauge.getProperty("server_path").toString(), "tiles");
    EXPECT_EQ(centreKey(again.gauge.getMap()), "32305/21255");
}

TEST(StreetMapGauge, SettingsDialogStopsMapAndTimerUntilTheNextStart)
{
    StartedGauge g;
    ASSERT_TRUE(g.gauge.getMap().isThreadRunning());
    // Opening the dialog stops both the loader thread and the polling timer, so settings can
    // change with neither running. Only the next start message sets them going again.
    g.gauge.openSettingsDialog();
    EXPECT_EQ(g.host.dialogs, juce::StringArray { "Street Map Settings" });
    EXPECT_FALSE(g.gauge.getMap().isThreadRunning());
    EXPECT_FALSE(g.gauge.isPolling());

    g.gauge.setProperty("zoom_level", 12);
    g.gauge.handleMessage(startMessage());
    EXPECT_TRUE(g.gauge.getMap().isThreadRunning());
    EXPECT_TRUE(g.gauge.isPolling());
    // The position is unchanged and only the level is new. Four levels down divide the tile
    // numbers by 16, so 32305/21255 becomes 2019/1328.
    EXPECT_EQ(centreKey(g.gauge.getMap()), tileKey(longitudeToTileIndex(12, StreetMapObject::defaultLongitude),
                                                   latitudeToTileIndex(12, StreetMapObject::defaultLatitude)));
}

TEST(StreetMapGauge, LoadSettingsReadsOnlyLayoutRecordsAndFallsBackOnZeroes)
{
    struct Case
    {
        const char* json;
        double lat, lon;
        int zoom;
        const char* server;
    };
    // Zero coordinates count as unset and give the default position. A level does not work that
    // way: -2 is held to 0 and stays 0, and only a missing level gives 16. A record of any other
    // type is ignored as a whole, even where its values would be valid.
    const Case cases[] = {
        { R"({"type":"layout","lat":0,"lon":0})", 53.305386, -2.538273, 16, StreetMapComponent::defaultServerAddress },
        // A layout's position and level are held to what the map can show.
        { R"({"type":"layout","lat":51.5,"lon":-0.12,"zoom_level":25})", 51.5, -0.12, 18, StreetMapComponent::defaultServerAddress },
        { R"({"type":"layout","lat":123,"lon":-500,"zoom_level":-2})", streetmap::maxLatitude, -180.0, 0, StreetMapComponent::defaultServerAddress },
        { R"({"type":"layout","zoom_level":3,"server_address":"https://t.example"})", 53.305386, -2.538273, 3, "https://t.example" },
        { R"({"type":"layout","server_address":""})", 53.305386, -2.538273, 16, StreetMapComponent::defaultServerAddress },
        { R"({"type":"GaugePlugin","lat":10,"zoom_level":5,"server_address":"x"})", 53.305386, -2.538273, 16, StreetMapComponent::defaultServerAddress },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        // A new host and gauge for each case, so that a value left by the case before cannot pass
        // for a default.
        FakeHost host;
        StreetMapComponent gauge(host);
        gauge.loadSettings(juce::JSON::parse(c.json));
        EXPECT_DOUBLE_EQ((double) gauge.getProperty("lat"), c.lat);
        EXPECT_DOUBLE_EQ((double) gauge.getProperty("lon"), c.lon);
        EXPECT_EQ((int) gauge.getProperty("zoom_level"), c.zoom);
        EXPECT_EQ(gauge.getMapMenu().zoomIn.getTooltip(), "Zoom In (" + juce::String(c.zoom) + ")");
        EXPECT_EQ(gauge.getProperty("server_address").toString(), c.server);
    }
}

TEST(StreetMapGauge, SiteIconsArePlacedAtTheirPointAndGetTheirDetails)
{
    StartedGauge g;
    // One site for each outcome: A lies on the map, B has latitude 0, which counts as no position,
    // and C is a real place far outside the loaded tiles.
    g.host.siteIds = { "A", "B", "C" };
    g.host.latitudes = { "53.3054", "0", "10.0" };
    g.host.longitudes = { "-2.5383", "-2.5383", "10.0" };
    auto& map = g.gauge.getMap();

    // The first tick only creates the icons and asks for each site's details. They stay hidden
    // until the next tick places them, hence the second call further down.
    g.gauge.drawMapIcons();
    ASSERT_EQ(map.siteIcons.size(), 3);
    const auto requests = g.host.sent("get_server_details_full");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["site_id"].toString(), "A");
    EXPECT_EQ(requests[0]["pid"].toString(), g.gauge.getSourceKey());
    EXPECT_EQ(requests[0]["origin"].toString(), "DecoderViewComponent");
    for (auto* icon : map.siteIcons)
        EXPECT_FALSE(icon->isVisible()) << icon->getName();

    g.gauge.drawMapIcons();
    auto* a = map.siteIcons[0];
    ASSERT_TRUE(a->isVisible());
    // The whole part of a tile number names the tile and the fraction, times 256, is the offset
    // inside it. Longitude -2.5383 gives 32305.9166, so column 32305 and 234 pixels in. A site
    // icon has its top left corner on that point, not its middle.
    const double tx = longitudeToTileX(16, -2.5383), ty = latitudeToTileY(16, 53.3054);
    const auto* tile = map.tileForKey(tileKey((int) tx, (int) ty));
    EXPECT_EQ(a->getPosition(), tile->getPosition() + juce::Point<int>((int) (std::fmod(tx, 1.0) * 256), (int) (std::fmod(ty, 1.0) * 256)));
    EXPECT_FALSE(map.siteIcons[1]->isVisible());   // latitude 0: never placed
    EXPECT_FALSE(map.siteIcons[2]->isVisible());   // its tile is not on the map

    // The pid here is not the gauge's own key, yet the answer is taken: the icon is found by the
    // site_id inside the data.
    g.gauge.handleMessage(R"({"type":"SiteDatabase_Response","origin":"SiteDatabase","action":"get_server_details_full",
        "pid":"x","data":{"site_id":"A","db_proxy":1,"cameraList":[{"alias_camera_num":"3","title":"Gate"}]}})");
    EXPECT_EQ(a->getSiteCameras()["cameraList"][0]["title"].toString(), "Gate");
    // An answer for a site without an icon, and text that is not JSON, must pass without effect.
    g.gauge.handleMessage(R"({"type":"SiteDatabase_Response","action":"get_server_details_full","data":{"site_id":"nobody"}})");
    g.gauge.handleMessage("not json {");

    // When the site lists cannot be read, the icons already there are kept rather than cleared.
    g.host.haveDatabase = false;
    g.gauge.drawMapIcons();
    EXPECT_EQ(map.siteIcons.size(), 3);
}

TEST(StreetMapGauge, TrackedPositionIconIsCentredAndTheMapFollowsIt)
{
    // Declared before the gauge so that it catches the gauge's first message and is still there
    // when the gauge is destroyed.
    LogLines log;
    StartedGauge g;
    auto& map = g.gauge.getMap();
    setVariable(g.host, R"({"site_id":"car","lat":"53.3","long":"2.5 W"})");

    // The first tick adds the icon but does not yet move the map, which is why the centre is still
    // the default one below.
    g.gauge.drawMapIcons();
    EXPECT_EQ(log.count("drawMapIcons: AddMapIcon"), 1);
    ASSERT_EQ(map.trackedIcons.size(), 1);
    auto* icon = map.trackedIcons[0];
    EXPECT_EQ(icon->colour, juce::Colour(0xFF00FF00));
    EXPECT_TRUE(icon->tracked);
    EXPECT_EQ(icon->iconType, 1);
    EXPECT_DOUBLE_EQ(icon->longitude, -2.5);
    EXPECT_FALSE(icon->isVisible());   // its tile is not on the map yet
    EXPECT_EQ(centreKey(map), "32305/21255");

    // From the second tick the map follows the position; then the icon shows in the middle.
    g.gauge.drawMapIcons();
    // Longitude -2.5 is column 32312 at level 16, seven to the right of the default centre's
    // 32305. The map keeps three columns on each side, so it has to be rebuilt around the new
    // position before the icon has a tile to sit on.
    const auto followedKey = tileKey(longitudeToTileIndex(16, -2.5), latitudeToTileIndex(16, 53.3));
    EXPECT_EQ(centreKey(map), followedKey);
    g.gauge.drawMapIcons();
    EXPECT_TRUE(icon->isVisible());
    // The middle of a 600 x 400 map, less 8 pixels each way so that the icon's own middle lies on
    // the point.
    EXPECT_EQ(icon->getPosition(), juce::Point<int>(300 - 8, 200 - 8));

    // With the hold flag the icon sits at its geographic place and the map stays.
    map.setHold(true);
    // The same site id, so the same icon is moved rather than replaced. A thousandth of a degree
    // further west is about 47 pixels at this level, which stays within the loaded tiles.
    setVariable(g.host, R"({"site_id":"car","lat":"53.301","long":"2.501W"})");
    g.gauge.drawMapIcons();
    EXPECT_EQ(centreKey(map), followedKey);
    const double tx = longitudeToTileX(16, -2.501), ty = latitudeToTileY(16, 53.301);
    const auto* tile = map.tileForKey(tileKey((int) tx, (int) ty));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(icon->getPosition() + juce::Point<int>(8, 8),
              tile->getPosition() + juce::Point<int>((int) (std::fmod(tx, 1.0) * 256), (int) (std::fmod(ty, 1.0) * 256)));
    map.setHold(false);

    // Another site id replaces the icon; an empty one (or no JSON) removes it.
    setVariable(g.host, R"({"site_id":"bus","lat":"53.3","long":"2.5W"})");
    // The old icon is removed and the new one added in a single tick, so the list never ends a
    // tick with both. The pointer taken earlier is not used from here on.
    g.gauge.drawMapIcons();
    EXPECT_EQ(log.count("drawMapIcons: RemoveMapIcons"), 1);
    ASSERT_EQ(map.trackedIcons.size(), 1);
    EXPECT_EQ(map.trackedIcons[0]->getName(), "bus");
    setVariable(g.host, "garbage");
    g.gauge.drawMapIcons();
    EXPECT_EQ(log.count("drawMapIcons: RemoveIcons (2)"), 1);
    EXPECT_TRUE(map.trackedIcons.isEmpty());
}

TEST(StreetMapGauge, PositionsBeyondTheWorldAreHeldBeforeTheyArePlacedOrStored)
{
    const juce::String nines = juce::String::repeatedString("9", 400);   // reads as an infinite number
    struct Case
    {
        juce::String latitude, longitude;
        double heldLatitude, heldLongitude;
    };
    // "1e999" is too large for a double and reads as infinity; it must end at 180 just as the
    // finite 1e300 does.
    const Case sites[] = {
        { "53.3", "1e300", 53.3, 180.0 },
        { "53.3", "-1e300", 53.3, -180.0 },
        { "53.3", "1e999", 53.3, 180.0 },
        { "1e300", "-2.5", maxLatitude, -2.5 },
    };
    for (const auto& c : sites)
    {
        StartedGauge g;
        auto& map = g.gauge.getMap();
        g.host.siteIds = { "far" };
        g.host.latitudes = { c.latitude };
        g.host.longitudes = { c.longitude };
        g.gauge.drawMapIcons();
        g.gauge.drawMapIcons();
        ASSERT_EQ(map.siteIcons.size(), 1);
        EXPECT_EQ(map.siteIcons[0]->longitude, c.heldLongitude) << c.longitude;
        EXPECT_EQ(map.siteIcons[0]->latitude, c.heldLatitude) << c.latitude;

        // Selected, the map follows it: the followed position is what the map keeps and saves.
        g.gauge.handleMessage(R"({"type":"SiteDatabase","origin":"StreamVideo","action":"set_camera_selection","id":"far"})");
        g.gauge.drawMapIcons();
        EXPECT_EQ((double) g.gauge.getProperty("lon"), c.heldLongitude) << c.longitude;
        EXPECT_EQ((double) g.gauge.getProperty("lat"), c.heldLatitude) << c.latitude;
    }

    // The W suffix turns an infinite number into minus infinity, so the result is -180 only if the
    // sign is applied before the value is held to its range.
    const Case tracked[] = {
        { "53.3", nines, 53.3, 180.0 },
        { "53.3", nines + "W", 53.3, -180.0 },
        { nines, "2.5W", maxLatitude, -2.5 },
    };
    for (const auto& c : tracked)
    {
        StartedGauge g;
        auto& map = g.gauge.getMap();
        auto position = std::make_unique<juce::DynamicObject>();
        position->setProperty("site_id", "car");
        position->setProperty("lat", c.latitude);
        position->setProperty("long", c.longitude);
        // The temporary string lives until the call returns, and setVariable copies the text, so
        // passing the raw pointer is enough.
        setVariable(g.host, juce::JSON::toString(juce::var(position.release())).toRawUTF8());
        g.gauge.drawMapIcons();
        g.gauge.drawMapIcons();
        ASSERT_EQ(map.trackedIcons.size(), 1);
        // Prints the length on failure, since the text itself has some 400 digits.
        EXPECT_EQ(map.trackedIcons[0]->longitude, c.heldLongitude) << c.longitude.length();
        EXPECT_EQ(map.trackedIcons[0]->latitude, c.heldLatitude) << c.latitude.length();
        EXPECT_EQ(map.trackedLongitude, c.heldLongitude) << c.longitude.length();
        EXPECT_EQ(map.trackedLatitude, c.heldLatitude) << c.latitude.length();
    }
}

TEST(StreetMapGauge, LeftDragLetsTheNextTickReturnToTheFollowedSite)
{
    StartedGauge g;
    auto& map = g.gauge.getMap();
    g.host.siteIds = { "depot" };
    g.host.latitudes = { "53.30" };
    g.host.longitudes = { "-2.52" };
    g.gauge.drawMapIcons();
    g.gauge.handleMessage(R"({"type":"SiteDatabase","origin":"StreamVideo","action":"set_camera_selection","pid":"tile9","id":"depot"})");
    const auto depotKey = tileKey(longitudeToTileIndex(16, -2.52), latitudeToTileIndex(16, 53.30));
    // The selection message centres the map at once, without waiting for a tick.
    EXPECT_EQ(centreKey(map), depotKey);
    EXPECT_TRUE(map.siteIcons[0]->tracked);
    g.gauge.drawMapIcons();   // the tracked site becomes the followed position

    // The drag covers 290 pixels, more than a tile's 256, so the centre has to end in another
    // column wherever in its tile it began.
    const juce::Point<int> down(300, 200);
    map.mouseDown(mouseEvent(map, down, leftButton, down));
    map.mouseDrag(mouseEvent(map, down + juce::Point<int>(290, 0), leftButton, down));
    map.mouseUp(mouseEvent(map, down + juce::Point<int>(290, 0), leftButton, down));
    EXPECT_NE(centreKey(map), depotKey);
    EXPECT_EQ(g.host.frameDowns, 1);
    EXPECT_EQ(g.host.frameUps, 1);

    // The map is not on hold, so a drag by hand lasts only until the next tick.
    g.gauge.drawMapIcons();
    EXPECT_EQ(centreKey(map), depotKey);
}

TEST(StreetMapGauge, RightBandOverSiteIconsAsksForTheirCamerasAsOneGroup)
{
    StartedGauge g;
    auto& map = g.gauge.getMap();
    // Puts a site icon at a chosen pixel without going through the ticks. The latitude is set
    // because 0 counts as no position, and the icon is shown by hand because new ones start
    // hidden. The site data has the same nesting as a details answer. No message loop runs in this
    // test, so the gauge's timer cannot move the icons.
    auto addSite = [&](const char* id, juce::Point<int> at, const char* cameras, int proxy) {
        map.addMapIcon(id, map.siteIcons);
        auto* icon = map.siteIcons.getLast();
        icon->setLatitude(1.0);
        icon->setVisible(true);
        icon->setTopLeftPosition(at);
        icon->siteData = juce::JSON::parse(juce::String(R"({"data":{"site_id":")") + id + R"(","db_proxy":)" + juce::String(proxy)
                                           + R"(,"cameraList":)" + cameras + "}}");
    };
    addSite("S1", { 120, 120 }, R"([{"alias_camera_num":"1","title":"a"},{"alias_camera_num":2,"title":"b"}])", 0);
    addSite("S2", { 200, 150 }, R"([{"alias_camera_num":"7","title":"c"}])", 1);
    addSite("S3", { 400, 300 }, R"([{"alias_camera_num":"9","title":"d"}])", 0);   // outside the band
    // No icon has this id, but the message's pid is remembered and goes out with the camera
    // requests that follow.
    g.gauge.handleMessage(R"({"type":"SiteDatabase","action":"set_camera_selection","pid":"tile4","id":"no icon"})");

    // Drags out a band with the right button; it may be visible only between the drag and the
    // release.
    auto band = [&](juce::Point<int> from, juce::Point<int> to) {
        map.mouseDown(mouseEvent(map, from, rightButton, from));
        map.mouseDrag(mouseEvent(map, to, rightButton, from));
        EXPECT_TRUE(g.gauge.getSelectionBand().isVisible());
        map.mouseUp(mouseEvent(map, to, rightButton, from));
        EXPECT_FALSE(g.gauge.getSelectionBand().isVisible());
    };

    band({ 100, 100 }, { 250, 200 });
    auto groups = g.host.sent("get_camera_group");
    ASSERT_EQ(groups.size(), 1u);
    const auto& r = groups[0];
    EXPECT_EQ(r["origin"].toString(), "StreetMapComponent");
    // One entry per camera, not per site, so S1 with its two cameras appears twice. The lists run
    // in parallel: the third entry of each describes S2's camera 7, in mp4, with proxy 1.
    EXPECT_EQ(r["id"].toString(), "S1,S1,S2");
    EXPECT_EQ(r["camera_alias_group"].toString(), "1,2,7");
    EXPECT_EQ(r["format"].toString(), "mp4,mp4,mp4");
    EXPECT_EQ(r["dbproxy"].toString(), "0,0,1");
    EXPECT_EQ(r["pid"].toString(), "tile4");
    EXPECT_EQ(r["cameraList"].size(), 3);
    EXPECT_EQ(r["cameraList"][2]["alias_camera_num"].toString(), "7");
    EXPECT_FALSE(r.hasProperty("res"));
    EXPECT_EQ(g.host.frameUps, 0);   // a band of 10 pixels or more is no click for the frame's menu

    // This band reaches S2 only, which has a single camera. Such a request takes another form: it
    // asks for "hi" resolution and carries no proxy list.
    band({ 190, 140 }, { 230, 180 });
    // Replaces the vector that r refers into, so r must not be read after this.
    groups = g.host.sent("get_camera_group");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1]["format"].toString(), "mp4");
    EXPECT_EQ(groups[1]["res"].toString(), "hi");
    EXPECT_FALSE(groups[1].hasProperty("dbproxy"));

    // A right click without movement reaches the frame (its menu) and sends nothing.
    const juce::Point<int> at(50, 50);
    map.mouseDown(mouseEvent(map, at, rightButton, at));
    map.mouseUp(mouseEvent(map, at, rightButton, at));
    EXPECT_EQ(g.host.frameUps, 1);
    EXPECT_EQ(g.host.sent("get_camera_group").size(), 2u);
}

TEST(StreetMapGauge, NarrowGaugeWidensItsFrameAndLockingKeepsTheMapSize)
{
    FakeHost host;
    StreetMapComponent gauge(host);
    gauge.setSize(200, 150);
    ASSERT_FALSE(host.frameSizes.empty());
    // The map is never smaller than one tile. The host here only records the request, so the gauge
    // itself stays at 200 x 150 while the map is already 256 wide.
    EXPECT_EQ(host.frameSizes.back(), std::make_pair(256, 256));
    EXPECT_EQ(gauge.getMap().getWidth(), 256);
    // The line sits on the map's bottom edge, 256 - 20 = 236, and is wider than this small map.
    EXPECT_EQ(gauge.getStatusLabel().getBounds(), juce::Rectangle<int>(0, 236, 300, 20));

    // While unlocked, the map keeps its size however the gauge is resized. Locking again applies
    // the new size and starts the loader, so the loopback address has to be set before that
    // message.
    gauge.handleMessage(R"({"type":"MapComponent","action":"setLocked","value":false})");
    gauge.setSize(700, 500);
    EXPECT_EQ(gauge.getMap().getWidth(), 256);
    gauge.getMap().setServerAddress("http://127.0.0.1:" + juce::String(testsupport::freeLoopbackPort()));
    gauge.handleMessage(R"({"type":"MapComponent","action":"setLocked","value":true})");
    EXPECT_EQ(gauge.getMap().getWidth(), 700);
    EXPECT_TRUE(gauge.getMap().isThreadRunning());
}

TEST(StreetMapGauge, StatusLineShowsTheLoaderProgressAndHidesWhenDone)
{
    // Declared before the gauge so that it still answers while the gauge's loader is being
    // stopped.
    TileServer server;
    juce::MemoryOutputStream png;
    juce::Image image(juce::Image::ARGB, 256, 256, true);
    // The temporary graphics context ends with this statement, so the drawing is finished before
    // the image is encoded.
    juce::Graphics(image).fillAll(juce::Colours::teal);
    juce::PNGImageFormat().writeImageToStream(image, png);
    // The length is passed explicitly because PNG data contains zero bytes, at which a plain text
    // conversion would stop.
    server.setDefault({ 200, std::string(static_cast<const char*>(png.getData()), png.getDataSize()), 30 });

    // Tiles found in the cache folder would be read from disk instead of being requested from the
    // server.
    tileCacheRoot().deleteRecursively();   // the gauge makes the folders again, empty
    FakeHost host;
    StreetMapComponent gauge(host);
    // StartedGauge is of no use here, as it points the loader at a port where nothing answers;
    // this test needs real replies.
    gauge.loadSettings(juce::JSON::parse(R"({"type":"layout","zoom_level":7,"server_address":"http://)" + juce::String(server.address()) + "\"}"));
    gauge.setSize(300, 300);
    gauge.handleMessage(startMessage());

    ASSERT_TRUE(pumpUntil([&] { return gauge.getStatusLabel().isVisible(); }, 5000));
    // No message is dispatched between the wait and this line, so the text is the one that belongs
    // to the label just seen.
    EXPECT_TRUE(gauge.getStatusLabel().getText().startsWith("Loading Tile 7/"));
    // Waits for both conditions, so a label that is hidden for a moment between two tiles does not
    // end the wait early.
    ASSERT_TRUE(pumpUntil([&] { return gauge.getMap().getRequestQueue().size() == 0 && ! gauge.getStatusLabel().isVisible(); }, 20000));
    EXPECT_EQ(gauge.getStatusLabel().getText(), "");
}

// The street map, its tiles and icons as framework components: grid building, re-centring,
// dragging, icon reports and menus, and pictures loaded over HTTP into tiles and the cache.
#include "MapIcon.h"
#include "StreetMapObject.h"
#include "StreetMapSharedPictures.h"
#include "StreetMapTile.h"
#include "StreetMapTileCache.h"

#include "FileWrite.h"
#include "JuceTestSupport.h"
#include "TestSupport.h"
#include "TilePictureFiles.h"
#include "TileServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>

using namespace streetmap;

namespace
{
testsupport::TempDir* home = nullptr;

// One framework instance for the whole program, with HOME in a temporary folder.
class GuiEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        home = new testsupport::TempDir("maps-gui");
        ::setenv("HOME", home->path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        gui.reset();
        delete home;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
const auto* environment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < until)
        pump(10);
    return done();
}

juce::MouseEvent mouseEvent(juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods, juce::Point<int> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt.toFloat(), now, 1, false);
}

const juce::ModifierKeys leftButton(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton(juce::ModifierKeys::rightButtonModifier);

class RecordingOwner : public StreetMapOwner
{
public:
    void setMapMouseMode(int mode) override { modes.push_back(mode); }
    void sendGaugeMessage(const juce::var& message) override { messages.push_back(message); }
    std::vector<int> modes;
    std::vector<juce::var> messages;
};

class RecordingListener : public StreetMapObject::Listener
{
public:
    void mapMouseUp(const juce::MouseEvent&) override { ++ups; }
    void mapMouseDown(const juce::MouseEvent&) override { ++downs; }
    void mapMouseDrag(const juce::MouseEvent&) override { ++drags; }
    void mapStatusChanged(const juce::String& text) override
    {
        std::lock_guard<std::mutex> held(lock);
        status.push_back(text);
    }
    std::vector<juce::String> statusTexts()
    {
        std::lock_guard<std::mutex> held(lock);
        return status;
    }
    int ups = 0, downs = 0, drags = 0;

private:
    std::mutex lock;
    std::vector<juce::String> status;
};

// Where the map's grid puts tile (x, y) relative to a centre tile at (cx, cy) placed at `origin`.
juce::Point<int> gridPosition(int x, int y, int cx, int cy, juce::Point<int> origin)
{
    return { origin.x + (x - cx) * tileSize, origin.y + (y - cy) * tileSize };
}

juce::String centreKey(const StreetMapObject& map)
{
    for (const auto& [key, tile] : map.getTiles())
        if (tile->centre)
            return key;
    return {};
}

juce::Image solidImage(juce::Colour c)
{
    juce::Image image(juce::Image::ARGB, tileSize, tileSize, true);
    juce::Graphics(image).fillAll(c);
    return image;
}

std::string pngBytes(juce::Colour c)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(solidImage(c), out);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}
}

TEST(StreetMapGrid, CentringBuildsTheWholeGridAroundTheTrackedPosition)
{
    RecordingOwner owner;
    StreetMapObject map(&owner);
    map.setSize(600, 400);
    map.centreOn(map.trackedLatitude, map.trackedLongitude);

    ASSERT_EQ(map.getTiles().size(), 35u);
    ASSERT_EQ(centreKey(map), "32305/21255");
    // The tracked position lies exactly at the middle of the map.
    const juce::Point<int> origin(600 / 2 - 235, 400 / 2 - 196);
    EXPECT_EQ(map.tileForKey("32305/21255")->getPosition(), origin);
    for (const auto& [key, tile] : map.getTiles())
    {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(tile->getPosition(), gridPosition(tile->tileX, tile->tileY, 32305, 21255, origin));
        EXPECT_EQ(tile->zoom, 16);
        EXPECT_LE(std::abs(tile->tileX - 32305), 3);
        EXPECT_LE(std::abs(tile->tileY - 21255), 2);
    }
    // Every tile is requested once; the centre tile of the new grid comes last.
    const auto queued = map.getRequestQueue().keys();
    ASSERT_EQ(queued.size(), 35u);
    EXPECT_EQ(queued.back(), "32305/21255");

    // A position inside the centre tile moves the grid and deletes nothing.
    std::set<const StreetMapTile*> before;
    for (const auto& [key, tile] : map.getTiles())
        before.insert(tile.get());
    map.centreOn(53.3060, -2.5400);
    EXPECT_EQ(map.getTiles().size(), 35u);
    for (const auto& [key, tile] : map.getTiles())
        EXPECT_TRUE(before.count(tile.get())) << key;
    const int left = 300 - (int) (std::fmod(longitudeToTileX(16, -2.5400), 1.0) * 256);
    const int top = 200 - (int) (std::fmod(latitudeToTileY(16, 53.3060), 1.0) * 256);
    EXPECT_EQ(map.tileForKey("32305/21255")->getPosition(), juce::Point<int>(left, top));
    EXPECT_EQ(map.getRequestQueue().size(), 35);

    // A position far away replaces the whole store.
    map.centreOn(51.5072, -0.1276);
    EXPECT_EQ(map.getTiles().size(), 35u);
    EXPECT_EQ(map.tileForKey("32305/21255"), nullptr);
    EXPECT_EQ(centreKey(map), tileKey(longitudeToTileIndex(16, -0.1276), latitudeToTileIndex(16, 51.5072)));
    const auto after = map.getRequestQueue().keys();
    EXPECT_EQ(after.back(), centreKey(map));
    // The old tiles' requests went with them, except the head the loader may be on.
    EXPECT_EQ(after.front(), queued.front());
    EXPECT_EQ(after.size(), 36u);
}

// A layout may give a map any size; its grid stays within 19 x 19 tiles around the centre
// tile, each requested once (a map of 8000 x 6000 made 6,417 tiles).
TEST(StreetMapGrid, AMapLargerThanAnyScreenBuildsAGridOfBoundedSize)
{
    StreetMapObject map(nullptr);
    map.setSize(8000, 6000);
    map.resized();
    map.centreOn(map.trackedLatitude, map.trackedLongitude);
    ASSERT_EQ(map.getTiles().size(), 19u * 19u);
    EXPECT_EQ(map.getRequestQueue().size(), 19 * 19);
    EXPECT_EQ(centreKey(map), "32305/21255");
    for (const auto& [key, tile] : map.getTiles())
    {
        EXPECT_LE(std::abs(tile->tileX - 32305), 9) << key;
        EXPECT_LE(std::abs(tile->tileY - 21255), 9) << key;
    }
    // The middle of the view and the 2,300 pixels around it each way are covered.
    const auto* centre = map.tileForKey("32305/21255");
    for (auto p : { juce::Point<int>(4000, 3000), juce::Point<int>(1700, 700), juce::Point<int>(6300, 5300) })
    {
        const int x = 32305 + (int) std::floor((p.x - centre->getX()) / 256.0);
        const int y = 21255 + (int) std::floor((p.y - centre->getY()) / 256.0);
        EXPECT_NE(map.tileForKey(tileKey(x, y)), nullptr) << p.toString();
    }
}

TEST(StreetMapGrid, StoreWalksKeysAsTextAndZeroSizeMapsStayIdle)
{
    StreetMapObject map(nullptr);
    map.setSize(100, 100);
    for (auto [x, y] : { std::pair { 99, 5 }, std::pair { 100, 5 }, std::pair { 1000, 0 } })
    {
        TileNeighbour n { 16, x, y, 1000, 1000, false };   // nowhere near the middle
        map.addOrFindTile(neighbourListToVar({ n })["tileArray"][0]);
    }
    std::vector<juce::String> order;
    for (const auto& [key, tile] : map.getTiles())
        order.push_back(key);
    EXPECT_EQ(order, (std::vector<juce::String> { "100/5", "1000/0", "99/5" }));

    StreetMapObject empty(nullptr);
    empty.restart();
    EXPECT_TRUE(empty.getTiles().empty());
    EXPECT_FALSE(empty.isThreadRunning());
    // No centre tile under the middle: a refresh changes nothing.
    map.refreshTiles(false, {});
    EXPECT_EQ(map.getTiles().size(), 3u);
}

TEST(StreetMapGrid, LeftDragMovesEveryTileAndTheReleaseRebuildsAroundTheNewMiddle)
{
    RecordingOwner owner;
    RecordingListener listener;
    StreetMapObject map(&owner);
    map.addListener(&listener);
    map.setSize(600, 400);
    map.resized();
    map.centreOn(map.trackedLatitude, map.trackedLongitude);

    std::map<juce::String, juce::Point<int>> start;
    for (const auto& [key, tile] : map.getTiles())
        start[key] = tile->getPosition();

    const juce::Point<int> down(300, 200);
    map.mouseDown(mouseEvent(map, down, leftButton, down));
    EXPECT_EQ(owner.modes, (std::vector<int> { 2 }));
    for (int step = 1; step <= 4; ++step)
        map.mouseDrag(mouseEvent(map, down + juce::Point<int>(75 * step, -10 * step), leftButton, down));
    for (const auto& [key, tile] : map.getTiles())
        EXPECT_EQ(tile->getPosition(), start[key] + juce::Point<int>(300, -40)) << key;
    EXPECT_EQ(listener.drags, 0);

    map.mouseUp(mouseEvent(map, down + juce::Point<int>(300, -40), leftButton, down));
    EXPECT_EQ(listener.downs, 1);
    EXPECT_EQ(listener.ups, 1);

    // The tile now under the middle is the centre one; the grid is whole around it and the
    // tiles beyond it are gone, with their queued requests (the head of the queue excepted).
    const auto newCentre = centreKey(map);
    ASSERT_EQ(newCentre, "32304/21255");
    const auto* c = map.tileForKey(newCentre);
    EXPECT_EQ(map.getTiles().size(), 35u);
    for (const auto& [key, tile] : map.getTiles())
    {
        EXPECT_LE(std::abs(tile->tileX - c->tileX), 3) << key;
        EXPECT_LE(std::abs(tile->tileY - c->tileY), 2) << key;
        EXPECT_EQ(tile->getPosition(), gridPosition(tile->tileX, tile->tileY, c->tileX, c->tileY, c->getPosition())) << key;
    }
    EXPECT_EQ(map.tileForKey("32308/21255"), nullptr);
    const auto queued = map.getRequestQueue().keys();
    for (size_t i = 1; i < queued.size(); ++i)
        EXPECT_NE(map.tileForKey(queued[i]), nullptr) << queued[i];
    // 35 before, 5 new tiles requested, 5 deleted tiles' requests dropped.
    EXPECT_EQ(queued.size(), 35u);
}

TEST(StreetMapGrid, DragThatLeavesTheMapEndsThereAndRightButtonBandsInstead)
{
    RecordingOwner owner;
    RecordingListener listener;
    StreetMapObject map(&owner);
    map.addListener(&listener);
    map.setSize(600, 400);
    map.resized();
    map.centreOn(map.trackedLatitude, map.trackedLongitude);
    auto* centre = map.tileForKey("32305/21255");
    const auto home = centre->getPosition();

    const juce::Point<int> down(100, 100);
    map.mouseDown(mouseEvent(map, down, leftButton, down));
    map.mouseDrag(mouseEvent(map, { -5, 120 }, leftButton, down));
    EXPECT_FALSE(map.isDragging());
    // The step that left still moved the tiles; later steps do nothing.
    EXPECT_EQ(centre->getPosition(), home + juce::Point<int>(-105, 20));
    map.mouseDrag(mouseEvent(map, { 200, 200 }, leftButton, down));
    EXPECT_EQ(centre->getPosition(), home + juce::Point<int>(-105, 20));

    // Put things back where they were with a fresh centring before banding.
    map.mouseUp(mouseEvent(map, { 200, 200 }, leftButton, down));
    map.centreOn(map.trackedLatitude, map.trackedLongitude);
    centre = map.tileForKey("32305/21255");
    const auto placed = centre->getPosition();

    map.mouseDown(mouseEvent(map, down, rightButton, down));
    EXPECT_EQ(map.mouseMode, 1);
    for (int i = 1; i <= 3; ++i)
        map.mouseDrag(mouseEvent(map, down + juce::Point<int>(20 * i, 20 * i), rightButton, down));
    EXPECT_EQ(listener.drags, 3);
    EXPECT_EQ(centre->getPosition(), placed);
    map.mouseUp(mouseEvent(map, { 160, 160 }, rightButton, down));

    map.mouseDown(mouseEvent(map, down, leftButton, down));
    EXPECT_EQ(map.mouseMode, 2);
    EXPECT_EQ(owner.modes, (std::vector<int> { 2, 1, 2 }));
}

TEST(StreetMapGrid, ResizeKeepsTheGridWholeAroundTheRecentredTile)
{
    StreetMapObject map(nullptr);
    map.setSize(300, 300);
    map.centreOn(map.trackedLatitude, map.trackedLongitude);
    EXPECT_EQ(map.getTiles().size(), 25u);

    auto gridIsWhole = [&](const StreetMapTile& c) {
        for (const auto& [key, tile] : map.getTiles())
            if (tile->getPosition() != gridPosition(tile->tileX, tile->tileY, c.tileX, c.tileY, c.getPosition()))
                return false;
        return true;
    };
    auto viewIsCovered = [&] {
        for (int y = 0; y < map.getHeight(); y += 25)
            for (int x = 0; x < map.getWidth(); x += 25)
            {
                bool covered = false;
                for (const auto& [key, tile] : map.getTiles())
                    covered = covered || tile->getBounds().contains(x, y);
                if (! covered)
                    return false;
            }
        return true;
    };

    map.setSize(1100, 700);
    const auto* centre = map.tileForKey("32305/21255");
    EXPECT_EQ(centre->getPosition(), juce::Point<int>(550 - 128, 350 - 128));
    EXPECT_EQ(centre->parentWidth, 1100);
    EXPECT_TRUE(gridIsWhole(*centre));

    // The next refresh finds the same centre and fills the larger view; no tile overlaps another.
    map.refreshTiles(false, {});
    EXPECT_EQ(centreKey(map), "32305/21255");
    EXPECT_TRUE(gridIsWhole(*centre));
    EXPECT_TRUE(viewIsCovered());
    EXPECT_NE(map.tileForKey("32311/21255"), nullptr);
    EXPECT_NE(map.tileForKey("32305/21258"), nullptr);
}

TEST(StreetMapIcons, ClickAndCameraReportsReachTheOwner)
{
    RecordingOwner owner;
    StreetMapObject map(&owner);
    map.setSize(300, 300);
    map.addMapIcon("site-7", map.siteIcons);
    map.addMapIcon("tracked", map.trackedIcons);
    ASSERT_EQ(map.siteIcons.size(), 1);
    auto* icon = map.siteIcons[0];
    EXPECT_FALSE(icon->isVisible());
    EXPECT_EQ(icon->getBounds(), juce::Rectangle<int>(0, 0, 16, 16));
    EXPECT_EQ(icon->getParentComponent(), &map);
    EXPECT_EQ(StreetMapObject::indexOfIcon("site-7", map.siteIcons), 0);
    EXPECT_EQ(StreetMapObject::indexOfIcon("nobody", map.siteIcons), -1);

    // Icons stay above the tiles however many are added after them.
    map.centreOn(map.trackedLatitude, map.trackedLongitude);
    EXPECT_EQ(map.getIndexOfChildComponent(icon), map.getNumChildComponents() - 1);

    icon->mouseDown(mouseEvent(*icon, { 8, 8 }, leftButton, { 8, 8 }));
    ASSERT_EQ(owner.messages.size(), 1u);
    const auto& m = owner.messages[0];
    EXPECT_EQ(m["origin"].toString(), "StreetMapObject");
    EXPECT_EQ(m["type"].toString(), "SiteDatabase");
    EXPECT_EQ(m["action"].toString(), "set_camera_selection");
    EXPECT_EQ(m["id"].toString(), "site-7");
    EXPECT_TRUE(m["pid"].isString() && m["pid"].toString().isEmpty());
    EXPECT_TRUE(m["timeline"].isString() && m["timeline"].toString().isEmpty());
    EXPECT_TRUE(m["camera_alias"].isInt());
    EXPECT_EQ((int) m["camera_alias"], 0);

    icon->siteData = juce::JSON::parse(R"({"data":{"site_id":"site-7","cameraList":[{"alias_camera_num":"4","title":"Gate"}]}})");
    icon->handleMenuResult(1);
    ASSERT_EQ(owner.messages.size(), 2u);
    EXPECT_EQ(owner.messages[1]["action"].toString(), "cameraSelect");
    EXPECT_EQ((int) owner.messages[1]["alias_camera_num"], 4);

    map.mapIconChanged(juce::JSON::parse(R"({"site_id":"x","action":"other"})"));
    EXPECT_EQ(owner.messages.size(), 2u);
}

namespace
{
std::vector<std::pair<int, juce::String>> menuItems(const juce::PopupMenu& menu)
{
    std::vector<std::pair<int, juce::String>> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.emplace_back(-1, "---");
        else
            out.emplace_back(item.isSectionHeader ? 0 : item.itemID, item.text);
    }
    return out;
}

struct ReportLog : MapIcon::Listener
{
    void mapIconChanged(const juce::var& message) override { reports.push_back(message); }
    std::vector<juce::var> reports;
};
}

TEST(StreetMapIcons, MenuListsTheSiteCamerasAndReportsTheChosenOne)
{
    MapIcon icon("Depot");
    ReportLog log;
    icon.addListener(&log);
    icon.setLatitude(53.3);
    icon.setLongitude(-2.5);
    EXPECT_EQ(icon.getTooltip(), "Depot\nLat: 53.3\nLon: -2.5");

    icon.siteData = juce::JSON::parse(R"({"data":{"site_id":"S1","cameraList":[
        {"alias_camera_num":"1","title":"Yard"},{"alias_camera_num":2,"title":"Door"},{"alias_camera_num":"12","title":"Roof"}]}})");
    const std::vector<std::pair<int, juce::String>> expected {
        { 0, "Depot" }, { -1, "---" }, { 0, "Cameras" }, { 1, "Yard" }, { 2, "Door" }, { 3, "Roof" }
    };
    EXPECT_EQ(menuItems(icon.buildMenu()), expected);

    icon.handleMenuResult(3);
    ASSERT_EQ(log.reports.size(), 1u);
    const auto& r = log.reports[0];
    EXPECT_EQ(r["origin"].toString(), "MapIcon");
    EXPECT_EQ(r["type"].toString(), "SelectionChange");
    EXPECT_EQ(r["site_id"].toString(), "S1");
    EXPECT_TRUE(r["alias_camera_num"].isInt());
    EXPECT_EQ((int) r["alias_camera_num"], 12);
    for (int bad : { 0, 4, MapIcon::noCamerasItemId })
        icon.handleMenuResult(bad);
    EXPECT_EQ(log.reports.size(), 1u);

    for (const char* none : { R"({"data":{"site_id":"S1"}})", R"({"data":{"site_id":"S1","cameraList":[]}})" })
    {
        icon.siteData = juce::JSON::parse(none);
        EXPECT_EQ(menuItems(icon.buildMenu()).back(), std::make_pair((int) MapIcon::noCamerasItemId, juce::String("No Cameras")));
        EXPECT_FALSE(icon.getSiteCameras().hasProperty("cameraList"));
    }
    icon.iconType = 1;
    EXPECT_EQ(menuItems(icon.buildMenu()), (std::vector<std::pair<int, juce::String>> { { 0, "Depot" } }));
}

TEST(StreetMapIcons, ListenerThatDeletesTheIconStopsTheReport)
{
    auto icon = std::make_unique<MapIcon>("site");
    struct Deleter : MapIcon::Listener
    {
        std::unique_ptr<MapIcon>* owned = nullptr;
        void mapIconChanged(const juce::var&) override { owned->reset(); }
    } deleter;
    deleter.owned = &icon;
    ReportLog earlier;
    icon->addListener(&earlier);   // added first, so called after the deleter
    icon->addListener(&deleter);
    icon->mouseDown(mouseEvent(*icon, { 8, 8 }, leftButton, { 8, 8 }));
    EXPECT_EQ(icon, nullptr);
    EXPECT_TRUE(earlier.reports.empty());
}

TEST(StreetMapPictures, TilePaintsItsPictureAndTheDebugOverlay)
{
    StreetMapTile tile("0/0");
    tile.setTile(32305, 21255, 16);
    EXPECT_EQ(tile.key, "32305/21255");
    EXPECT_EQ(tile.tilePath, "/16/32305/21255.png");
    EXPECT_DOUBLE_EQ(tile.longitude, -2.5433349609375);
    EXPECT_NEAR(tile.latitude, 53.30790344668577, 1e-9);

    tile.setImage(solidImage(juce::Colours::green));
    auto plain = tile.createComponentSnapshot(tile.getLocalBounds(), false);
    EXPECT_EQ(plain.getPixelAt(1, 128), juce::Colours::green);

    tile.gridLines = true;
    tile.centre = true;
    auto framed = tile.createComponentSnapshot(tile.getLocalBounds(), false);
    EXPECT_EQ(framed.getPixelAt(1, 200), juce::Colours::blue);
    EXPECT_EQ(framed.getPixelAt(128, 1), juce::Colours::blue);
    EXPECT_EQ(framed.getPixelAt(128, 250), juce::Colours::green);
    tile.centre = false;
    framed = tile.createComponentSnapshot(tile.getLocalBounds(), false);
    EXPECT_EQ(framed.getPixelAt(1, 200), juce::Colours::red);

    // Placeholders: light cyan with the text in pink.
    const auto placeholder = StreetMapObject::makeTextImage("1/2", "Not Available");
    EXPECT_EQ(placeholder.getWidth(), 256);
    EXPECT_TRUE(placeholder.hasAlphaChannel());
    EXPECT_EQ(placeholder.getPixelAt(2, 2), juce::Colours::lightcyan);
    int pinkish = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (placeholder.getPixelAt(x, y) != juce::Colours::lightcyan)
                ++pinkish;
    EXPECT_GT(pinkish, 20);
    // A long key and the words stay inside the tile, on lines of their own.
    const auto offline = StreetMapObject::makeTextImage("32305/21255", "No connection to the map server");
    int atTheEdges = 0, rowsWithText = 0;
    for (int y = 0; y < 256; ++y)
    {
        bool row = false;
        for (int x = 0; x < 256; ++x)
        {
            const bool text = offline.getPixelAt(x, y) != juce::Colours::lightcyan;
            row = row || text;
            if (text && (x < 4 || x >= 252))
                ++atTheEdges;
        }
        rowsWithText += row ? 1 : 0;
    }
    EXPECT_EQ(atTheEdges, 0) << "no text runs over the tile's edges";
    EXPECT_GT(rowsWithText, 30) << "more than one line of text";

    // Decoded pixels keep their colour and alpha in the framework image.
    TilePicture decoded;
    decoded.width = 2;
    decoded.height = 1;
    decoded.rgba = { 200, 100, 50, 255, 200, 100, 50, 128 };
    const auto converted = tilePictureToImage(decoded);
    EXPECT_EQ(converted.getPixelAt(0, 0), juce::Colour(200, 100, 50));
    const auto half = converted.getPixelAt(1, 0);
    EXPECT_EQ(half.getAlpha(), 128);
    EXPECT_NEAR(half.getRed(), 200, 2);
    EXPECT_NEAR(half.getBlue(), 50, 2);

    MapIcon icon("i");
    icon.colour = juce::Colours::yellow;
    auto drawn = icon.createComponentSnapshot(icon.getLocalBounds(), false);
    EXPECT_EQ(drawn.getPixelAt(8, 8), juce::Colours::yellow);
    icon.tracked = true;
    drawn = icon.createComponentSnapshot(icon.getLocalBounds(), false);
    EXPECT_NE(drawn.getPixelAt(8, 4), juce::Colours::yellow);
}

namespace
{
// A map whose cache-write warnings are counted instead of shown.
class MapWithWarnings : public StreetMapObject
{
public:
    explicit MapWithWarnings(StreetMapOwner* owner) : StreetMapObject(owner)
    {
        onCacheWriteFailure = [this] { ++warnings; };
    }
    ~MapWithWarnings() override { stopLoader(-1); }
    std::atomic<int> warnings { 0 };
};

bool samePicture(const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

bool allTilesHavePictures(const StreetMapObject& map)
{
    for (const auto& [key, tile] : map.getTiles())
        if (! tile->getImage().isValid() || tile->textColour != juce::Colours::red)
            return false;
    return true;
}
}

TEST(StreetMapPictures, TilesLoadOverHttpIntoTheTilesAndTheCache)
{
    TileServer server;
    const auto png = pngBytes(juce::Colours::orange);
    server.setDefault({ 200, png });
    tileCacheRoot().deleteRecursively();
    const auto root = tileServerCacheFolder(tileCacheRoot(), "http://" + juce::String(server.address()), {});
    ASSERT_TRUE(prepareTileCacheFolders(root));

    RecordingListener listener;
    {
        MapWithWarnings map(nullptr);
        map.addListener(&listener);
        map.setServerAddress("http://" + juce::String(server.address()));
        map.setSize(300, 300);
        map.resized();
        map.restart();
        ASSERT_TRUE(map.isThreadRunning());
        ASSERT_TRUE(pumpUntil([&] { return allTilesHavePictures(map) && map.getRequestQueue().size() == 0; }, 20000));

        EXPECT_EQ(server.requests().size(), 25u);
        for (const auto& [key, tile] : map.getTiles())
        {
            EXPECT_EQ(tile->getImage().getPixelAt(100, 100), juce::Colours::orange) << key;
            const auto cached = tileCacheFile(root, 16, tile->tileX, tile->tileY);
            juce::MemoryBlock bytes;
            ASSERT_TRUE(readCachedTile(cached, bytes)) << key;
            EXPECT_EQ(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()), png) << key;
        }
        EXPECT_EQ(map.warnings.load(), 0);

        // The map's picture: tiles edge to edge over the whole view, site icons above them.
        map.addMapIcon("site", map.siteIcons);
        map.siteIcons[0]->setTopLeftPosition(100, 100);
        map.siteIcons[0]->setVisible(true);
        const auto picture = map.createComponentSnapshot(map.getLocalBounds(), false);
        for (auto p : { juce::Point<int>(0, 0), juce::Point<int>(150, 150), juce::Point<int>(299, 299), juce::Point<int>(20, 280) })
            EXPECT_EQ(picture.getPixelAt(p.x, p.y), juce::Colours::orange) << p.toString();
        EXPECT_EQ(picture.getPixelAt(108, 108), juce::Colours::red);

        const auto status = listener.statusTexts();
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.front(), "Loading Tile 16/" + status.front().fromFirstOccurrenceOf("16/", false, false).upToFirstOccurrenceOf(",", false, false) + ", 25 remaining");
        EXPECT_EQ(status.back(), "");
    }

    // A second map over the same cache asks the server for nothing.
    const auto asked = server.requests().size();
    {
        StreetMapObject map(nullptr);
        map.setServerAddress("http://" + juce::String(server.address()));
        map.setSize(300, 300);
        map.resized();
        map.restart();
        ASSERT_TRUE(pumpUntil([&] { return allTilesHavePictures(map) && map.getRequestQueue().size() == 0; }, 20000));
    }
    EXPECT_EQ(server.requests().size(), asked);
}

// A tile server (a layout's, or anyone on the way to the default one) that answers every tile
// of a 1300 x 800 map with a picture of four times a tile's side, and some with 4096 x 4096
// pictures of a few tens of kilobytes (64 MiB each decoded): every tile holds a picture of at
// most a tile's size, the pictures too large are refused and not cached (one an earlier version
// had cached goes), and the memory grows by about what 135 tiles of 256 x 256 take.
TEST(StreetMapPictures, HugeTilesAreScaledDownOrRefusedAndFillNeitherTheMemoryNorTheCache)
{
    TileServer server;
    server.setDefault({ 200, tilepictures::solidPng(1024, 1024, { 255, 165, 0, 255 }) });
    const auto huge = tilepictures::solidPng(4096, 4096, { 128, 0, 128, 255 });
    ASSERT_LT(huge.size(), 512u * 1024u);
    const int z = 3;
    const int cx = longitudeToTileIndex(z, StreetMapObject::defaultLongitude);
    const int cy = latitudeToTileIndex(z, StreetMapObject::defaultLatitude);
    const std::vector<juce::String> servedHuge { tileKey(cx + 1, cy), tileKey(cx, cy + 1), tileKey(cx + 5, cy - 3) };
    for (const auto& key : servedHuge)
        server.set(tilePath(z, key.upToFirstOccurrenceOf("/", false, false).getIntValue(), key.fromFirstOccurrenceOf("/", false, false).getIntValue())
                       .toStdString(),
                   { 200, huge });
    const juce::String address = "http://" + juce::String(server.address());
    const auto folder = tileServerCacheFolder(tileCacheRoot(), address, {});
    ASSERT_TRUE(prepareTileCacheFolders(folder));
    const auto cachedHuge = tileCacheFile(folder, z, cx - 1, cy);
    ASSERT_TRUE(cachedHuge.replaceWithData(huge.data(), huge.size()));

    const size_t before = testsupport::residentBytes();
    size_t largest = before;
    {
        MapWithWarnings map(nullptr);
        map.zoomLevel = z;
        map.setServerAddress(address);
        map.setSize(1300, 800);
        map.resized();
        map.restart();
        ASSERT_TRUE(pumpUntil([&] {
            largest = std::max(largest, testsupport::residentBytes());
            return allTilesHavePictures(map) && map.getRequestQueue().size() == 0;
        }, 120000));
        largest = std::max(largest, testsupport::residentBytes());

        ASSERT_EQ(map.getTiles().size(), 135u);
        size_t pictureBytes = 0;
        for (const auto& [key, tile] : map.getTiles())
        {
            SCOPED_TRACE(key.toStdString());
            const auto& picture = tile->getImage();
            EXPECT_LE(picture.getWidth(), tileSize);
            EXPECT_LE(picture.getHeight(), tileSize);
            pictureBytes += (size_t) picture.getWidth() * (size_t) picture.getHeight() * 4;
            const auto file = tileCacheFile(folder, z, tile->tileX, tile->tileY);
            if (std::find(servedHuge.begin(), servedHuge.end(), key) != servedHuge.end() || file == cachedHuge)
            {
                EXPECT_TRUE(samePicture(picture, StreetMapObject::makeTextImage(key, "Not Available")));
                EXPECT_FALSE(file.exists()) << "only what was taken is cached";
            }
            else
            {
                EXPECT_EQ(picture.getPixelAt(100, 100), juce::Colours::orange);
                EXPECT_TRUE(file.existsAsFile());
            }
        }
        EXPECT_EQ(pictureBytes, 135u * tileSize * tileSize * 4);
        EXPECT_EQ(map.warnings.load(), 0);
    }
    // 135 tiles of 256 x 256 take 34 MiB; four times the side, they took 540 MiB. The sanitizer's
    // allocator keeps freed memory aside for a while (each tile's reply and decode).
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t limit = 320u << 20;
#else
    constexpr size_t limit = 96u << 20;
#endif
    std::printf("memory grew by %.0f MiB at the most\n", (double) (largest - before) / (1 << 20));
    EXPECT_LT(largest - before, limit);
}

// The pictures the maps share are bounded in bytes as well as in number: the oldest used go,
// and a picture larger than the whole bound is not kept.
TEST(StreetMapPictures, TheSharedPicturesKeepWithinTheirBytes)
{
    const auto tile = [](int side) { return juce::Image(juce::Image::ARGB, side, side, true); };
    constexpr size_t tileBytes = 256u * 256u * 4u;
    SharedTilePictures shared(100, 4 * tileBytes);
    for (int i = 0; i < 10; ++i)
    {
        shared.add("tile" + juce::String(i), tile(256));
        EXPECT_LE(shared.bytes(), 4 * tileBytes);
        if (i == 1)
        {
            EXPECT_TRUE(shared.find("tile0").isValid());   // used: kept over tile1
        }
    }
    EXPECT_EQ(shared.size(), 4u);
    EXPECT_TRUE(shared.find("tile9").isValid());
    EXPECT_FALSE(shared.find("tile1").isValid());
    EXPECT_FALSE(shared.find("tile5").isValid());

    // A picture of four times the side counts for sixteen tiles: the others make room for it.
    shared.add("large", tile(1024));
    EXPECT_FALSE(shared.find("large").isValid()) << "larger than the whole bound";
    shared.add("half", juce::Image(juce::Image::ARGB, 512, 256, true));
    EXPECT_TRUE(shared.find("half").isValid());
    EXPECT_EQ(shared.bytes(), 4 * tileBytes);
    EXPECT_EQ(shared.size(), 3u);
    // The same file again replaces its picture and counts once.
    shared.add("half", tile(256));
    EXPECT_EQ(shared.bytes(), 3 * tileBytes);

    EXPECT_EQ(SharedTilePictures::defaultMaxBytes, SharedTilePictures::defaultMaxPictures * tileBytes);
}

// A layout naming another tile server gets that server's pictures and keeps them apart: the
// map of the first server still shows its own from the cache, asking nothing.
TEST(StreetMapPictures, EachTileServerFillsACacheOfItsOwn)
{
    TileServer first, second;
    first.setDefault({ 200, pngBytes(juce::Colours::orange) });
    second.setDefault({ 200, pngBytes(juce::Colours::blue) });
    tileCacheRoot().deleteRecursively();
    const auto showsEverywhere = [](TileServer& server, juce::Colour colour) {
        MapWithWarnings map(nullptr);
        map.setServerAddress("http://" + juce::String(server.address()));
        EXPECT_TRUE(prepareTileCacheFolders(map.getServerCacheFolder()));
        map.setSize(300, 300);
        map.resized();
        map.restart();
        EXPECT_TRUE(pumpUntil([&] { return allTilesHavePictures(map) && map.getRequestQueue().size() == 0; }, 20000));
        int shown = 0;
        for (const auto& [key, tile] : map.getTiles())
        {
            EXPECT_EQ(tile->getImage().getPixelAt(100, 100), colour) << key;
            shown += tile->getImage().getPixelAt(100, 100) == colour ? 1 : 0;
        }
        EXPECT_EQ(map.warnings.load(), 0);
        return shown;
    };

    const int tiles = showsEverywhere(first, juce::Colours::orange);
    ASSERT_GT(tiles, 0);
    EXPECT_EQ((int) first.requests().size(), tiles);
    EXPECT_EQ(showsEverywhere(second, juce::Colours::blue), tiles);
    EXPECT_EQ((int) second.requests().size(), tiles) << "the first server's tiles do not stand in for the second's";
    EXPECT_EQ(showsEverywhere(first, juce::Colours::orange), tiles);
    EXPECT_EQ((int) first.requests().size(), tiles) << "each server's tiles come from its own cache";
    EXPECT_FALSE(tileCacheRoot().getChildFile("16").exists()) << "nothing in the default server's place";
}

TEST(StreetMapPictures, BrokenRepliesShowThePlaceholderAndLeaveTheCacheAlone)
{
    TileServer server;
    tileCacheRoot().deleteRecursively();
    const auto root = tileServerCacheFolder(tileCacheRoot(), "http://" + juce::String(server.address()), {});
    ASSERT_TRUE(prepareTileCacheFolders(root));
    // Zoom 12 keeps this test's tiles apart from the other tests' cache files.
    server.setDefault({ 200, pngBytes(juce::Colours::orange) });
    const int z = 12;
    const int cx = longitudeToTileIndex(z, StreetMapObject::defaultLongitude);
    const int cy = latitudeToTileIndex(z, StreetMapObject::defaultLatitude);
    const auto png = pngBytes(juce::Colours::orange);
    server.set(tilePath(z, cx, cy).toStdString(), { 200, png.substr(0, png.size() / 2) });   // cut short
    server.set(tilePath(z, cx + 1, cy).toStdString(), { 404, "<html>gone</html>" });
    server.set(tilePath(z, cx - 1, cy).toStdString(), { 200, "<html>quota exceeded</html>" });

    MapWithWarnings map(nullptr);
    map.zoomLevel = z;
    map.setServerAddress("http://" + juce::String(server.address()));
    map.setSize(300, 300);
    map.resized();
    map.restart();
    ASSERT_TRUE(pumpUntil([&] { return allTilesHavePictures(map) && map.getRequestQueue().size() == 0; }, 20000));

    for (int dx : { -1, 0, 1 })
    {
        SCOPED_TRACE(dx);
        const auto* tile = map.tileForKey(tileKey(cx + dx, cy));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->getImage().getPixelAt(2, 2), juce::Colours::lightcyan);
        EXPECT_FALSE(tileCacheFile(root, z, cx + dx, cy).exists());
    }
    EXPECT_EQ(map.tileForKey(tileKey(cx, cy + 1))->getImage().getPixelAt(2, 2), juce::Colours::orange);
    EXPECT_TRUE(tileCacheFile(root, z, cx, cy + 1).existsAsFile());
    EXPECT_EQ(map.warnings.load(), 0);
    // The server answered each of them: it has no such tile; it is not unreachable.
    for (int dx : { -1, 1 })
    {
        const auto key = tileKey(cx + dx, cy);
        EXPECT_TRUE(samePicture(map.tileForKey(key)->getImage(), StreetMapObject::makeTextImage(key, "Not Available"))) << key;
    }
}

TEST(StreetMapPictures, ATileServerThatIsNotThereIsNamedOnEveryTile)
{
    // No cached tile of this level may stand in for the server.
    const int z = 11;
    tileCacheRoot().getChildFile(juce::String(z)).deleteRecursively();
    MapWithWarnings map(nullptr);
    map.zoomLevel = z;
    map.setServerAddress("http://127.0.0.1:" + juce::String(testsupport::freeLoopbackPort()));
    map.setSize(256, 256);
    map.resized();
    map.restart();
    ASSERT_TRUE(pumpUntil([&] { return allTilesHavePictures(map) && map.getRequestQueue().size() == 0; }, 20000));
    ASSERT_FALSE(map.getTiles().empty());
    for (const auto& [key, tile] : map.getTiles())
        EXPECT_TRUE(samePicture(tile->getImage(), StreetMapObject::makeTextImage(key, "No connection to the map server"))) << key;
    EXPECT_EQ(map.warnings.load(), 0) << "nothing to cache";
}

// The zoom-level folder is made when its first tile arrives; where it cannot be made (a file
// stands in its place) the user is warned and the tile still shows.
TEST(StreetMapPictures, AZoomFolderThatCannotBeMadeWarnsButTheTileStillShows)
{
    TileServer server;
    server.setDefault({ 200, pngBytes(juce::Colours::purple) });
    const int z = 3;
    const auto folder = tileServerCacheFolder(tileCacheRoot(), "http://" + juce::String(server.address()), {});
    folder.getChildFile(juce::String(z)).deleteRecursively();
    ASSERT_TRUE(createOwnerOnlyFolder(folder).wasOk());
    ASSERT_TRUE(folder.getChildFile(juce::String(z)).replaceWithText("not a folder"));

    MapWithWarnings map(nullptr);
    map.zoomLevel = z;
    map.setServerAddress("http://" + juce::String(server.address()));
    map.setSize(256, 256);
    map.resized();
    map.restart();
    ASSERT_TRUE(pumpUntil([&] { return allTilesHavePictures(map) && map.getRequestQueue().size() == 0; }, 20000));
    EXPECT_EQ(map.warnings.load(), (int) map.getTiles().size());
    EXPECT_EQ(map.tileForKey(centreKey(map))->getImage().getPixelAt(5, 5), juce::Colours::purple);
    EXPECT_TRUE(folder.getChildFile(juce::String(z)).existsAsFile());
}

TEST(StreetMapPictures, SlowServerLeavesTheMessageThreadFreeAndStopsPromptly)
{
    TileServer server;
    server.setDefault({ 200, pngBytes(juce::Colours::orange), 6000 });
    const int z = 9;
    ASSERT_TRUE(prepareTileCacheFolders(tileServerCacheFolder(tileCacheRoot(), "http://" + juce::String(server.address()), {})));

    auto map = std::make_unique<MapWithWarnings>(nullptr);
    map->zoomLevel = z;
    map->setServerAddress("http://" + juce::String(server.address()));
    map->setSize(256, 256);
    map->resized();
    map->restart();

    // While the loader waits on the server, the message thread keeps running timers and the
    // first tile shows its loading placeholder in green.
    int ticks = 0;
    struct Tick : juce::Timer
    {
        int* count;
        void timerCallback() override { ++*count; }
    } timer;
    timer.count = &ticks;
    timer.startTimer(20);
    // The server holds each tile 6 s: a message thread that waited on it would take that long
    // for the 600 ms of pumping, where one that does not takes 600 ms and what a busy machine adds.
    const auto begin = juce::Time::getMillisecondCounter();
    pump(600);
    timer.stopTimer();
    EXPECT_LT(juce::Time::getMillisecondCounter() - begin, 3500u);
    EXPECT_GE(ticks, 10);
    const auto first = map->getRequestQueue().keys().front();
    ASSERT_TRUE(pumpUntil([&] { return map->tileForKey(first)->textColour == juce::Colours::green; }, 3000));
    EXPECT_EQ(map->tileForKey(first)->getImage().getPixelAt(2, 2), juce::Colours::lightcyan);

    // Deleting the map ends the transfer in flight rather than waiting for the server.
    const auto stopAt = juce::Time::getMillisecondCounter();
    map.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - stopAt, 3000u);
}

// A layout of two hundred street maps over the same place: the maps share their loader and the
// pictures that arrived, so the message loop keeps running, the tile server is asked for each
// tile about once rather than once a map, and the cache gets the one zoom-level folder that
// tiles arrived in.
TEST(StreetMapPictures, ALayoutOfManyMapsSharesItsLoaderAndItsPictures)
{
    TileServer server;
    server.setDefault({ 200, pngBytes(juce::Colours::teal) });
    const juce::String address = "http://" + juce::String(server.address());
    const auto folder = tileServerCacheFolder(tileCacheRoot(), address, {});
    const int z = 11;
    constexpr int mapCount = 200;

    testsupport::LatenessProbe probe;
    std::vector<std::unique_ptr<StreetMapObject>> maps;
    for (int i = 0; i < mapCount; ++i)
    {
        auto& map = *maps.emplace_back(std::make_unique<StreetMapObject>(nullptr));
        map.onCacheWriteFailure = nullptr;
        map.zoomLevel = z;
        map.setServerAddress(address);
        map.setSize(512, 512);
        map.resized();
        map.restart();
    }
    const auto allShown = [&] {
        for (const auto& map : maps)
            if (! allTilesHavePictures(*map) || map->getRequestQueue().size() != 0)
                return false;
        return true;
    };
    EXPECT_TRUE(pumpUntil(allShown, 120000));
    EXPECT_TRUE(probe.waits().within(testsupport::bulkWorkLatenessLimitMs, testsupport::wallWaitLimitMs)) << probe.waits();

    std::set<juce::String> distinct;
    for (const auto& [key, tile] : maps.front()->getTiles())
        distinct.insert(key);
    const auto asked = server.requests().size();
    EXPECT_GE(asked, distinct.size());
    // A map may ask while another's answer for the same tile is still on its way: a few times a
    // tile at most (the maps share a handful of loader threads).
    constexpr size_t mostAsksPerTile = 5;
    EXPECT_LE(asked, distinct.size() * mostAsksPerTile) << asked << " requests for " << distinct.size() << " tiles";
    for (const auto& map : maps)
        EXPECT_EQ(map->tileForKey(centreKey(*map))->getImage().getPixelAt(5, 5), juce::Colours::teal);

    juce::StringArray made;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findDirectories))
        made.add(entry.getFile().getFileName());
    EXPECT_EQ(made, juce::StringArray(juce::String(z)));
    maps.clear();
}

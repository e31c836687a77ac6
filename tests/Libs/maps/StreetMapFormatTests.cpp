// Tile maths, neighbour lists, coordinate texts, the request queue and the tile cache files.
#include "StreetMapTileCache.h"
#include "StreetMapTileLoader.h"
#include "StreetMapTileMath.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>

using namespace streetmap;

TEST(StreetMapTileMath, PositionsToTileNumbersMatchKnownValues)
{
    struct Case
    {
        int zoom;
        double latitude, longitude;
        double tileX, tileY;
        int indexX, indexY;
    };
    const Case cases[] = {
        { 16, 53.305386, -2.538273, 32305.921501866665, 21255.76696655812, 32305, 21255 },
        { 0, 0.0, 0.0, 0.5, 0.5, 0, 0 },
        { 10, -33.8688, 151.2093, 942.1064533333333, 614.4944654937868, 942, 614 },
        { 18, 51.5072, -0.1276, 130979.08451555556, 87169.804585228, 130979, 87169 },
        { 1, 0.0, 179.999, 1.9999944444444446, 1.0, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.latitude << ", " << c.longitude);
        EXPECT_NEAR(longitudeToTileX(c.zoom, c.longitude), c.tileX, 1e-7);
        EXPECT_NEAR(latitudeToTileY(c.zoom, c.latitude), c.tileY, 1e-7);
        EXPECT_EQ(longitudeToTileIndex(c.zoom, c.longitude), c.indexX);
        EXPECT_EQ(latitudeToTileIndex(c.zoom, c.latitude), c.indexY);
    }
    // Floor, not truncation, west of the antimeridian's opposite and south of the equator.
    EXPECT_EQ(longitudeToTileIndex(0, -200.0), -1);
}

// Settings, layouts and tracked variables may hold any number: the map holds positions and
// levels to what it can show, and a tile index stays a defined int whatever the double was.
TEST(StreetMapTileMath, PositionsAndLevelsOutsideTheMapAreHeld)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double value, latitude, longitude;
    } positions[] = {
        { 53.3, 53.3, 53.3 }, { 123.0, maxLatitude, 123.0 }, { -90.0, -maxLatitude, -90.0 }, { 200.0, maxLatitude, 180.0 },
        { -1.0e300, -maxLatitude, -180.0 }, { inf, maxLatitude, 180.0 }, { -inf, -maxLatitude, -180.0 }, { nan, 0.0, 0.0 },
    };
    for (const auto& p : positions)
    {
        EXPECT_EQ(holdLatitude(p.value), p.latitude) << p.value;
        EXPECT_EQ(holdLongitude(p.value), p.longitude) << p.value;
    }
    for (const auto& [zoom, held] : { std::pair { 0, 0 }, { 18, 18 }, { 19, 18 }, { 99, 18 }, { -3, 0 } })
        EXPECT_EQ(holdZoomLevel(zoom), held) << zoom;

    // The poles and beyond lie on the first and last row; an endless longitude saturates.
    EXPECT_EQ(latitudeToTileIndex(16, 90.0), 0);
    EXPECT_EQ(latitudeToTileIndex(16, inf), 0);
    EXPECT_EQ(latitudeToTileIndex(16, -1.0e300), 65535);
    EXPECT_EQ(latitudeToTileIndex(16, nan), 32768) << "no number: the equator";
    EXPECT_EQ(longitudeToTileIndex(16, inf), std::numeric_limits<int>::max());
    EXPECT_EQ(longitudeToTileIndex(16, -1.0e300), std::numeric_limits<int>::min());
    EXPECT_EQ(longitudeToTileIndex(16, nan), 0);
}

TEST(StreetMapTileMath, TileNumbersToPositionsMatchKnownValues)
{
    struct Case
    {
        int zoom;
        double tileX, tileY;
        double longitude, latitude;
    };
    const Case cases[] = {
        { 16, 32305, 21255, -2.5433349609375, 53.30790344668577 },
        { 0, 0, 0, -180.0, 85.05112877980659 },
        { 1, 1, 1, 0.0, 0.0 },
        { 18, 131072, 131072, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " tile " << c.tileX << "/" << c.tileY);
        EXPECT_NEAR(tileXToLongitude(c.zoom, c.tileX), c.longitude, 1e-9);
        EXPECT_NEAR(tileYToLatitude(c.zoom, c.tileY), c.latitude, 1e-9);
    }
    // The round trip lands back on the fractional tile numbers.
    EXPECT_NEAR(latitudeToTileY(16, tileYToLatitude(16, 21255.25)), 21255.25, 1e-6);
    EXPECT_NEAR(longitudeToTileX(16, tileXToLongitude(16, 32305.75)), 32305.75, 1e-9);
}

TEST(StreetMapTileMath, KeysAndPaths)
{
    EXPECT_EQ(tileKey(32305, 21255), "32305/21255");
    EXPECT_EQ(tileKey(0, 7), "0/7");
    EXPECT_EQ(tilePath(16, 32305, 21255), "/16/32305/21255.png");
    EXPECT_EQ(tileRequestPath("tiles", tilePath(16, 32305, 21255)), "/tiles/16/32305/21255.png");
    EXPECT_EQ(tileRequestPath("", tilePath(16, 32305, 21255)), "/16/32305/21255.png");
}

// What a layout writes as the tile server stays a path on the wire: a query or fragment put
// into it (a command for some control interface) cannot leave the path.
TEST(StreetMapTileMath, ServerPathsCannotCarryAQuery)
{
    const struct
    {
        const char* serverPath;
        const char* requestPath;
    } cases[] = {
        { "osm/tiles", "/osm/tiles/3/3/3.png" },
        { "tile.php;v=2", "/tile.php;v=2/3/3/3.png" },
        { "console_control.cgi?{\"type\":\"SiteDatabase\"}", "/console_control.cgi%3F%7B%22type%22:%22SiteDatabase%22%7D/3/3/3.png" },
        { "a#b", "/a%23b/3/3/3.png" },
        { "50%", "/50%25/3/3/3.png" },
        { "two words", "/two%20words/3/3/3.png" },
        { "k\u00e4rta", "/k%C3%A4rta/3/3/3.png" },
        { "line\r\nX: y", "/line%0D%0AX:%20y/3/3/3.png" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tileRequestPath(juce::String::fromUTF8(c.serverPath), tilePath(3, 3, 3)), c.requestPath) << c.serverPath;

    const auto target = tileServerTarget("http://127.0.0.1:8080/console_control.cgi?{}#x");
    EXPECT_EQ(target.host, "127.0.0.1:8080/console_control.cgi%3F%7B%7D%23x");
    EXPECT_EQ(tileServerTarget("https://tiles.example:443/osm").host, "tiles.example:443/osm");
}

TEST(StreetMapTileMath, NeighbourCountsForMapSides)
{
    // A side past the grid's limit counts as the limit: a layout's map of a million pixels would
    // have made a grid of 11,719 tiles each way.
    const std::pair<int, int> cases[] = { { 256, 2 },  { 400, 2 },  { 600, 3 },   { 1024, 6 },    { 1, 0 },         { 0, 0 },
                                          { -300, 0 }, { 511, 2 },  { 512, 3 },   { 1536, 9 },    { 1537, 9 },      { 3840, 9 },
                                          { 1000000, 9 }, { std::numeric_limits<int>::max(), 9 } };
    for (const auto& [side, count] : cases)
        EXPECT_EQ(neighbourCount(side), count) << "side " << side;
}

TEST(StreetMapTileMath, CentreTileListsColumnThenRowInOrder)
{
    const auto list = tileNeighbours(16, 32305, 21255, 65, 4, 600, 400, true);
    ASSERT_EQ(list.size(), 10u);
    // y+1, y+2, y-2, y-1, x+1, x+2, x+3, x-3, x-2, x-1
    const int dx[] = { 0, 0, 0, 0, 1, 2, 3, -3, -2, -1 };
    const int dy[] = { 1, 2, -2, -1, 0, 0, 0, 0, 0, 0 };
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].zoomLevel, 16);
        EXPECT_EQ(list[i].xTile, 32305 + dx[i]);
        EXPECT_EQ(list[i].yTile, 21255 + dy[i]);
        EXPECT_EQ(list[i].xPosition, 65 + dx[i] * 256);
        EXPECT_EQ(list[i].yPosition, 4 + dy[i] * 256);
        EXPECT_EQ(list[i].xAxis, dx[i] != 0);
    }

    EXPECT_EQ(tileNeighbours(16, 32305, 21255, 65, 4, 600, 400, false).size(), 4u);
    EXPECT_TRUE(tileNeighbours(16, 32305, 21255, 0, 0, 0, 0, true).empty());
}

TEST(StreetMapTileMath, NeighbourListMessageRoundTrips)
{
    const auto v = neighbourListToVar(tileNeighbours(3, 4, 5, 10, 20, 256, 256, true));
    EXPECT_EQ(v["origin"].toString(), "StreetMapTile");
    EXPECT_EQ(v["type"].toString(), "parentUpdate");
    EXPECT_EQ(v["action"].toString(), "addTile");
    const auto* entries = v["tileArray"].getArray();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->size(), 8);
    // Column entries say "yAxis", row entries "xAxis"; reading back treats a missing flag as false.
    EXPECT_TRUE((bool) (*entries)[0]["yAxis"]);
    EXPECT_FALSE(neighbourFromVar((*entries)[0]).xAxis);
    const auto row = neighbourFromVar((*entries)[4]);
    EXPECT_TRUE(row.xAxis);
    EXPECT_EQ(row.xTile, 5);
    EXPECT_EQ(row.xPosition, 266);
    EXPECT_EQ(juce::JSON::toString(v, true).indexOf("\"origin\""), 1);
}

TEST(StreetMapTileMath, CoordinateTexts)
{
    const std::pair<const char*, double> cases[] = {
        { "53.305386", 53.305386 },  { "2.538273W", -2.538273 }, { "53:18:19.4", 53.305388888888 },
        { "2.5 W", -2.5 },           { "S33 52 7.7", -33.86880555555 }, { "-2.5", 2.5 },
        { "", 0.0 },                 { "N53.3E", 53.3 },          { "1:2:3:4", 1.0 + 2.0 / 60 + 3.0 / 3600 },
    };
    for (const auto& [text, value] : cases)
        EXPECT_NEAR(parseCoordinateText(text), value, 1e-9) << '"' << text << '"';
}

TEST(StreetMapTileServer, SchemePrefixChoosesSecureAndLeavesTheRestOfTheHost)
{
    struct Case
    {
        const char* server;
        const char* host;
        bool secure;
    };
    const Case cases[] = {
        { "https://tiles.example:8443/osm", "tiles.example:8443/osm", true },
        { "http://tiles.example", "tiles.example", false },
        { "HTTP://tiles.example", "tiles.example", false },
        { "tiles.example:8080", "tiles.example:8080", false },
        // Only the lower-case secure prefix is recognised; the capital one stays in the host.
        { "HTTPS://tiles.example", "HTTPS://tiles.example", false },
    };
    for (const auto& c : cases)
    {
        const auto t = tileServerTarget(c.server);
        EXPECT_EQ(t.host, c.host) << c.server;
        EXPECT_EQ(t.secure, c.secure) << c.server;
    }
}

TEST(StreetMapRequestQueue, HeadIsSupersededByANewerRequestAndDropsSpareTheHead)
{
    StreetMapRequestQueue q;
    auto req = [](const char* key) {
        papStreetMapImageStateObject r;
        r.key = key;
        return r;
    };
    q.add(req("1/1"), nullptr);
    q.add(req("2/2"), nullptr);
    q.add(req("1/1"), nullptr);
    q.add(req("3/3"), nullptr);
    q.add(req("1/1"), nullptr);

    papStreetMapImageStateObject head;
    bool superseded = false;
    ASSERT_TRUE(q.head(head, superseded));
    EXPECT_EQ(head.key, "1/1");
    EXPECT_TRUE(superseded);

    // Dropping a deleted tile's requests keeps the head: the loader may be working on it.
    q.dropQueuedExceptHead("1/1");
    EXPECT_EQ(q.keys(), (std::vector<juce::String> { "1/1", "2/2", "3/3" }));
    ASSERT_TRUE(q.head(head, superseded));
    EXPECT_FALSE(superseded);

    q.removeHead();
    q.dropQueuedExceptHead("2/2");
    EXPECT_EQ(q.keys(), (std::vector<juce::String> { "2/2", "3/3" }));
}

class StreetMapCacheFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (dir.path() / "Documents").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    }
    testsupport::TempDir dir { "maps-cache" };
};

TEST_F(StreetMapCacheFiles, FolderLayoutAndRequestsFromTheCache)
{
    const auto root = tileCacheRoot();
    EXPECT_EQ(root.getFileName(), "streetmaps");
    EXPECT_EQ(root.getParentDirectory().getFileName(), "BrackmooreTarnwell_v2");
    EXPECT_TRUE(root.isAChildOf(juce::File(dir.path().string())));

    const auto file = tileCacheFile(root, 16, 32305, 21255);
    EXPECT_EQ(file.getFullPathName(), root.getFullPathName() + "/16/32305_21255.png");

    ASSERT_TRUE(prepareTileCacheFolders(root));
    for (int z = 0; z <= 18; ++z)
        EXPECT_TRUE(root.getChildFile(juce::String(z)).isDirectory()) << z;
    EXPECT_FALSE(root.getChildFile("19").exists());
    // Running it again over an existing cache leaves the tiles in it alone.
    ASSERT_TRUE(file.replaceWithText("tile"));
    ASSERT_TRUE(prepareTileCacheFolders(root));
    EXPECT_EQ(file.loadFileAsString(), "tile");

    const auto fromCache = makeTileRequest("http://h", "tiles", tilePath(16, 32305, 21255), "32305/21255", file);
    EXPECT_TRUE(fromCache.fromCache);
    EXPECT_EQ(fromCache.cachePath, file.getFullPathName());
    EXPECT_EQ(fromCache.path, "/tiles/16/32305/21255.png");
    EXPECT_TRUE(fromCache.user.isEmpty() && fromCache.password.isEmpty());

    const auto fromServer = makeTileRequest("http://h", "", tilePath(16, 1, 2), "1/2", tileCacheFile(root, 16, 1, 2));
    EXPECT_FALSE(fromServer.fromCache);
    EXPECT_TRUE(fromServer.cachePath.isEmpty());
    // A folder in the tile file's place is not a cached tile.
    ASSERT_TRUE(tileCacheFile(root, 16, 3, 4).createDirectory().wasOk());
    EXPECT_FALSE(makeTileRequest("h", "", "/16/3/4.png", "3/4", tileCacheFile(root, 16, 3, 4)).fromCache);
}

// A layout's tile server of a megabyte (a path of slashes, an address of anything) gives its
// request path and cache folder in milliseconds: both were grown a character at a time and
// the slashes cut off one by one, a copy of the text each, which took minutes.
TEST_F(StreetMapCacheFiles, ALongTileServerTextTakesLinearTime)
{
    const auto slashes = juce::String::repeatedString("/", 1024 * 1024);
    const auto name = juce::String::repeatedString("x", 1024 * 1024);
    const auto started = std::chrono::steady_clock::now();
    const auto path = tileRequestPath(slashes + "p q" + slashes, "/1/2/3.png");
    const auto folder = tileServerCacheFolder(tileCacheRoot(), "http://" + name, slashes + "tiles" + slashes);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(path.contains("p%20q"));
    EXPECT_TRUE(path.endsWith("/1/2/3.png"));
    EXPECT_TRUE(folder.getFileName().startsWith(juce::String::repeatedString("x", 64) + "-")) << folder.getFileName();
    EXPECT_LT(took, std::chrono::seconds(10));
}

// Each tile server has a cache folder of its own: the default server's is the root, where its
// tiles have always been kept; any other's is one plain folder below "servers", the same for
// every spelling of that server and another for any other server, port, scheme or path.
TEST_F(StreetMapCacheFiles, EachTileServerKeepsItsTilesInAFolderOfItsOwn)
{
    const auto root = tileCacheRoot();
    for (const char* address : { "http://tile.openstreetmap.org", "http://tile.openstreetmap.org/", "tile.openstreetmap.org",
                                 " http://Tile.OpenStreetMap.org " })
        EXPECT_EQ(tileServerCacheFolder(root, address, {}), root) << address;

    struct Server
    {
        const char* address;
        const char* path;
    };
    const Server others[] = {
        { "http://tile.openstreetmap.org", "tiles" },      { "https://tile.openstreetmap.org", "" },
        { "http://tiles.example.net", "" },                { "http://tiles.example.net:8080", "" },
        { "http://tiles.example.net:8080", "osm" },        { "http://tiles.example.net:8080", "osm/v2" },
        { "http://../../../etc", "" },                      { "http://a/b", "../../.." },
    };
    std::set<juce::String> folders;
    for (const auto& server : others)
    {
        SCOPED_TRACE(std::string(server.address) + " " + server.path);
        const auto folder = tileServerCacheFolder(root, server.address, server.path);
        EXPECT_EQ(folder.getParentDirectory(), root.getChildFile("servers"));
        const auto name = folder.getFileName();
        EXPECT_FALSE(name.containsAnyOf("/\\:") || name == "." || name == "..") << name;
        folders.insert(folder.getFullPathName());
    }
    EXPECT_EQ(folders.size(), std::size(others)) << "no two servers share a folder";
    EXPECT_EQ(tileServerCacheFolder(root, "tiles.example.net:8080/", "/osm/"), tileServerCacheFolder(root, "http://Tiles.Example.Net:8080", "osm"));
}

TEST_F(StreetMapCacheFiles, WritesReplaceWholeFilesAndReadsRefuseWhatIsNoTile)
{
    const auto root = tileCacheRoot();
    ASSERT_TRUE(prepareTileCacheFolders(root));
    const auto file = tileCacheFile(root, 5, 1, 2);

    const std::string first(3000, 'a'), second = "short";
    ASSERT_TRUE(writeCachedTile(file, first.data(), first.size()).wasOk());
    ASSERT_TRUE(writeCachedTile(file, second.data(), second.size()).wasOk());
    juce::MemoryBlock read;
    ASSERT_TRUE(readCachedTile(file, read));
    EXPECT_EQ(read.toString(), "short");
    // No temporary is left beside the tile.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ(file.getParentDirectory().findChildFiles(juce::File::findFiles, false, ".*").size(), 0);

    // An empty tile file reads as empty (the tile then shows its placeholder).
    const auto empty = tileCacheFile(root, 5, 9, 9);
    ASSERT_TRUE(empty.create().wasOk());
    juce::MemoryBlock none("x", 1);
    ASSERT_TRUE(readCachedTile(empty, none));
    EXPECT_EQ(none.getSize(), 0u);

    // A missing zoom folder fails the write and creates nothing.
    const auto noFolder = root.getChildFile("22").getChildFile("1_1.png");
    EXPECT_TRUE(writeCachedTile(noFolder, "x", 1).failed());
    EXPECT_FALSE(noFolder.getParentDirectory().exists());

    // Missing files and files too large to be a tile are refused without touching the output.
    juce::MemoryBlock kept("keep", 4);
    EXPECT_FALSE(readCachedTile(tileCacheFile(root, 5, 7, 7), kept));
    const auto huge = tileCacheFile(root, 5, 8, 8);
    ASSERT_TRUE(huge.create().wasOk());
    std::filesystem::resize_file(huge.getFullPathName().toStdString(), (std::uintmax_t) maxTileBytes + 1);
    EXPECT_FALSE(readCachedTile(huge, kept));
    EXPECT_EQ(kept.toString(), "keep");
    // So is a named pipe in a tile's place, at once (it held the tile loader until another
    // program opened it).
    testsupport::HeldPipes pipes;
    const auto pipe = tileCacheFile(root, 5, 6, 6);
    ASSERT_TRUE(pipes.make(pipe.getFullPathName().toStdString()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(readCachedTile(pipe, kept));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(kept.toString(), "keep");
}

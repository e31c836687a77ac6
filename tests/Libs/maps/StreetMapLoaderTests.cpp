// The tile loader's work over real HTTP against a small tile server on loopback: cache first,
// then the server; failures give the "no data" call and write nothing; stalls are given up.
#include "NetworkSupport.h"
#include "StreetMapTileCache.h"
#include "StreetMapTileLoader.h"
#include "StreetMapTileMath.h"

#include "TestSupport.h"
#include "TileServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace streetmap;

namespace
{
struct Loaded
{
    juce::String key;
    std::string data;
    int size = 0;
    bool writeToCache = false;
};

// Stands for the map: knows a set of tile keys and records what the loader hands it.
class RecordingSink : public StreetMapTileSink
{
public:
    bool showLoadingPlaceholder(const juce::String& key) override
    {
        placeholders.push_back(key);
        return tilesPresent.contains(key);
    }
    bool onMapDataLoaded(const void* data, int size, const juce::String& key, bool writeToCache) override
    {
        loaded.push_back({ key, data == nullptr ? std::string() : std::string(static_cast<const char*>(data), (size_t) size), size, writeToCache });
        return takesBytes;
    }
    void onTileServerUnreachable(const juce::String& key) override { unreachable.push_back(key); }
    void tileLoaderStatus(const juce::String& text) override { status.push_back(text); }
    int tileLoaderZoomLevel() const override { return 16; }

    juce::StringArray tilesPresent;
    bool takesBytes = true;   // the map's answer: the bytes were a tile picture
    std::vector<juce::String> placeholders;
    std::vector<Loaded> loaded;
    std::vector<juce::String> unreachable;
    std::vector<juce::String> status;
};

void drain(StreetMapRequestQueue& q, StreetMapTileLoader& loader, StreetMapTileSink& sink)
{
    for (int guard = 0; q.size() > 0 && guard < 100; ++guard)
        loader.serviceQueue(q, sink);
}
}

class StreetMapLoader : public testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("HOME", dir.path().c_str(), 1);
        root = tileCacheRoot();
        ASSERT_TRUE(prepareTileCacheFolders(root));
    }

    papStreetMapImageStateObject request(int x, int y, const juce::String& serverPath = {})
    {
        return makeTileRequest("http://" + juce::String(server.address()), serverPath, tilePath(16, x, y), tileKey(x, y),
                               tileCacheFile(root, 16, x, y));
    }

    testsupport::TempDir dir { "maps-loader" };
    TileServer server;
    juce::File root;
    StreetMapRequestQueue queue;
    StreetMapTileLoader loader;
    RecordingSink sink;
};

TEST_F(StreetMapLoader, CachedTileIsReadFromDiskWithoutAskingTheServer)
{
    const auto file = tileCacheFile(root, 16, 10, 20);
    ASSERT_TRUE(file.replaceWithText("cached bytes"));
    server.set("/16/10/20.png", { 200, "server bytes" });
    sink.tilesPresent.add("10/20");

    queue.add(request(10, 20), nullptr);
    drain(queue, loader, sink);

    ASSERT_EQ(sink.loaded.size(), 1u);
    EXPECT_EQ(sink.loaded[0].data, "cached bytes");
    EXPECT_FALSE(sink.loaded[0].writeToCache);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(sink.placeholders.empty());
    // The one request is done: the status line is cleared.
    EXPECT_EQ(sink.status, (std::vector<juce::String> { "" }));

    // An empty cache file is still the cached tile: handed over as no data (the placeholder).
    ASSERT_TRUE(tileCacheFile(root, 16, 11, 20).create().wasOk());
    queue.add(request(11, 20), nullptr);
    drain(queue, loader, sink);
    ASSERT_EQ(sink.loaded.size(), 2u);
    EXPECT_EQ(sink.loaded[1].size, 0);
    EXPECT_FALSE(sink.loaded[1].writeToCache);
    EXPECT_TRUE(server.requests().empty());
}

// A cached file that is no tile picture the map takes (an earlier version cached whatever
// came, a picture too large among it) goes, so the tile is asked of the server next time.
TEST_F(StreetMapLoader, ACachedTileTheMapRefusesIsRemovedAndFetchedNextTime)
{
    const auto file = tileCacheFile(root, 16, 12, 20);
    ASSERT_TRUE(file.replaceWithText("a picture far too large"));
    server.set("/16/12/20.png", { 200, "server bytes" });
    sink.tilesPresent.add("12/20");
    sink.takesBytes = false;

    queue.add(request(12, 20), nullptr);
    drain(queue, loader, sink);
    ASSERT_EQ(sink.loaded.size(), 1u);
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(server.requests().empty());

    sink.takesBytes = true;
    queue.add(request(12, 20), nullptr);
    drain(queue, loader, sink);
    ASSERT_EQ(sink.loaded.size(), 2u);
    EXPECT_EQ(sink.loaded[1].data, "server bytes");
    EXPECT_TRUE(sink.loaded[1].writeToCache);
    EXPECT_EQ(server.requests(), (std::vector<std::string> { "/16/12/20.png" }));
}

TEST_F(StreetMapLoader, MissingTileIsFetchedWithTheServerPathAndHandedOverForCaching)
{
    const std::string png("\x89PNG\r\n\x1a\n-not-decoded-here", 25);
    server.set("/tiles/16/32305/21255.png", { 200, png });
    sink.tilesPresent.add("32305/21255");

    queue.add(request(32305, 21255, "tiles"), nullptr);
    drain(queue, loader, sink);

    EXPECT_EQ(server.requests(), (std::vector<std::string> { "/tiles/16/32305/21255.png" }));
    ASSERT_EQ(sink.loaded.size(), 1u);
    EXPECT_EQ(sink.loaded[0].key, "32305/21255");
    EXPECT_EQ(sink.loaded[0].data, png);
    EXPECT_TRUE(sink.loaded[0].writeToCache);
    EXPECT_EQ(sink.placeholders, (std::vector<juce::String> { "32305/21255" }));
    EXPECT_EQ(sink.status, (std::vector<juce::String> { "Loading Tile 16/32305/21255, 1 remaining", "" }));
}

TEST_F(StreetMapLoader, FailuresGiveTheNoDataCallAndAServerThatIsNotThereSaysSo)
{
    // 404 with a body and an empty 200 come from a server that has no such tile; a server that
    // is not there gives no answer at all.
    server.set("/16/2/2.png", { 200, "" });
    sink.tilesPresent.addArray(juce::StringArray { "1/1", "2/2", "3/3" });
    queue.add(request(1, 1), nullptr);
    queue.add(request(2, 2), nullptr);
    auto down = request(3, 3);
    down.server = "http://127.0.0.1:" + juce::String(testsupport::freeLoopbackPort());
    queue.add(down, nullptr);
    drain(queue, loader, sink);

    ASSERT_EQ(sink.loaded.size(), 2u);
    EXPECT_EQ(sink.loaded[0].key, "1/1");
    EXPECT_EQ(sink.loaded[1].key, "2/2");
    for (const auto& l : sink.loaded)
    {
        EXPECT_EQ(l.size, 0) << l.key;
        EXPECT_FALSE(l.writeToCache) << l.key;
    }
    EXPECT_EQ(sink.unreachable, (std::vector<juce::String> { "3/3" }));
}

TEST_F(StreetMapLoader, OnlyTheNewestRequestOfATileIsWorkedOn)
{
    server.set("/16/4/4.png", { 200, "four" });
    server.set("/16/5/5.png", { 200, "five" });
    sink.tilesPresent.addArray(juce::StringArray { "4/4", "5/5" });
    queue.add(request(4, 4), nullptr);
    queue.add(request(5, 5), nullptr);
    queue.add(request(4, 4), nullptr);
    queue.add(request(4, 4), nullptr);
    drain(queue, loader, sink);

    EXPECT_EQ(server.requests(), (std::vector<std::string> { "/16/5/5.png", "/16/4/4.png" }));
    ASSERT_EQ(sink.loaded.size(), 2u);
    EXPECT_EQ(sink.loaded[1].data, "four");
}

TEST_F(StreetMapLoader, StatusCountsDownAndEndsEmpty)
{
    for (int i = 0; i < 5; ++i)
    {
        server.set(tilePath(16, i, 0).toStdString(), { 200, "t" });
        sink.tilesPresent.add(tileKey(i, 0));
        queue.add(request(i, 0), nullptr);
    }
    // A tile that left the map meanwhile is still fetched (its picture is dropped later) but
    // gets no placeholder and no status line.
    queue.add(request(9, 9), nullptr);
    drain(queue, loader, sink);

    EXPECT_EQ(sink.status, (std::vector<juce::String> { "Loading Tile 16/0/0, 6 remaining", "Loading Tile 16/1/0, 5 remaining",
                                                        "Loading Tile 16/2/0, 4 remaining", "Loading Tile 16/3/0, 3 remaining",
                                                        "Loading Tile 16/4/0, 2 remaining", "" }));
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(StreetMapLoader, TransferThatStallsAfterItsFirstBytesIsGivenUp)
{
    server.set("/16/6/6.png", { 200, std::string(4000, 'x'), 0, 100, 6000 });
    sink.tilesPresent.add("6/6");
    queue.add(request(6, 6), nullptr);

    const auto start = std::chrono::steady_clock::now();
    drain(queue, loader, sink);
    const auto took = std::chrono::steady_clock::now() - start;

    // The transfer broke off without a whole answer: no tile, and no answer of the server.
    EXPECT_TRUE(sink.loaded.empty());
    EXPECT_EQ(sink.unreachable, (std::vector<juce::String> { "6/6" }));
    EXPECT_GE(took, std::chrono::milliseconds(StreetMapTileLoader::stallTimeoutMs - 100));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
}

TEST_F(StreetMapLoader, CancelEndsATransferInFlight)
{
    server.set("/16/7/7.png", { 200, "late", 8000 });
    sink.tilesPresent.add("7/7");
    queue.add(request(7, 7), nullptr);

    // Cancelled once the server has the request, while it holds its answer back.
    std::thread stopper([this] {
        testsupport::waitFor([this] { return ! server.requests().empty(); }, std::chrono::seconds(5));
        loader.cancelTransfer();
    });
    const auto start = std::chrono::steady_clock::now();
    drain(queue, loader, sink);
    stopper.join();

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    // A cancelled transfer is no failure of the tile: nothing is handed over.
    EXPECT_TRUE(sink.loaded.empty());
    EXPECT_TRUE(sink.unreachable.empty());
}

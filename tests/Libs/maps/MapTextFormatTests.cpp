// The texts the maps read from settings and replies, without windows: a camera map's hotspot
// list with the places of its circles and what a press hits, and the street map's one-field
// tile server.
#include "CameraMapHotspots.h"
#include "StreetMapServerText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace cameramap;

TEST(CameraMapHotspots, TheListGivesOneHotspotPerEntryInEitherForm)
{
    const auto spots = parseHotspots("800x600,120x340x15x1,50.5x20.0x10x2");
    ASSERT_EQ(spots.size(), 2u);
    EXPECT_EQ(spots[0].index, 1);
    EXPECT_EQ(spots[0].mapWidth, 800);
    EXPECT_EQ(spots[0].mapHeight, 600);
    EXPECT_EQ(spots[0].x, 120u);
    EXPECT_EQ(spots[0].y, 340u);
    EXPECT_EQ(spots[0].radius, 15u);
    EXPECT_EQ(spots[0].fourth, 1u);
    EXPECT_EQ(spots[0].xPercent, 0.0);
    EXPECT_EQ(spots[1].index, 2);
    EXPECT_DOUBLE_EQ(spots[1].xPercent, 50.5);
    EXPECT_DOUBLE_EQ(spots[1].yPercent, 20.0);
    EXPECT_EQ(spots[1].radius, 10u);
    EXPECT_EQ(spots[1].x, 0u);

    const struct
    {
        const char* text;
        size_t count;
        int firstIndex;
        double firstXPercent;
        uint32_t firstX;
    } cases[] = {
        { "640x480,,100x100x10x0", 1, 2, 0.0, 100 },   // an empty entry keeps its position
        { "640x480,10x20x5x1.0", 1, 1, 10.0, 0 },      // a "." anywhere: percent form
        { "abc,1x2x3x4", 0, 0, 0.0, 0 },               // the size does not read as two numbers
        { "640,1x2x3x4", 0, 0, 0.0, 0 },
        { "", 0, 0, 0.0, 0 },
        { "640x480", 0, 0, 0.0, 0 },
        { "640x480,7", 1, 1, 0.0, 7 },                  // numbers not read stay 0
        { "640x480,nanx5.0x3x1", 1, 1, 0.0, 0 },        // a percentage that is no number is 0
        { "640x480,infx5.0x3x1", 1, 1, 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseHotspots(c.text);
        ASSERT_EQ(parsed.size(), c.count) << c.text;
        if (c.count == 0)
            continue;
        EXPECT_EQ(parsed[0].index, c.firstIndex) << c.text;
        EXPECT_DOUBLE_EQ(parsed[0].xPercent, c.firstXPercent) << c.text;
        EXPECT_EQ(parsed[0].x, c.firstX) << c.text;
    }
}

TEST(CameraMapHotspots, ThePictureFitsTheFrameAndWidePicturesCountAsTwiceAsHigh)
{
    const struct
    {
        int frameW, frameH, picW, picH;
        Box area;
    } cases[] = {
        { 400, 400, 800, 600, { 0, 50, 400, 300 } },     // bands above and below
        { 800, 300, 800, 600, { 200, 0, 400, 300 } },    // bands left and right
        { 400, 300, 0, 0, { 0, 0, 400, 300 } },          // no picture: 640 x 480
        { 400, 300, 1920, 540, { 0, 37, 400, 226 } },    // 3.56 : 1 is fitted as 1920 x 1080
        { 400, 300, 1920, 1080, { 0, 37, 400, 226 } },
    };
    for (const auto& c : cases)
    {
        const auto a = pictureArea(c.frameW, c.frameH, c.picW, c.picH);
        EXPECT_EQ(a.x, c.area.x) << c.picW << "x" << c.picH << " in " << c.frameW << "x" << c.frameH;
        EXPECT_EQ(a.y, c.area.y) << c.picW << "x" << c.picH;
        EXPECT_EQ(a.width, c.area.width) << c.picW << "x" << c.picH;
        EXPECT_EQ(a.height, c.area.height) << c.picW << "x" << c.picH;
    }
}

TEST(CameraMapHotspots, CirclesArePlacedOnThePictureAndHitStrictlyInside)
{
    auto spots = parseHotspots("800x600,120x340x15x1,50.0x25.0x10x2,0x300x10x3,100x100x0x4");
    // The picture drawn at half size, 50 pixels down.
    placeHotspots(spots, { 0, 50, 400, 300 }, 800, 600);
    EXPECT_EQ(spots[0].left, 52);
    EXPECT_EQ(spots[0].top, 50 + 162);
    EXPECT_EQ(spots[0].width, 15);
    EXPECT_EQ(spots[0].height, 15);
    EXPECT_EQ(spots[1].left, 195);   // (400 - 10) / 2
    EXPECT_EQ(spots[1].top, 50 + 70);
    EXPECT_EQ(spots[1].width, 10);

    EXPECT_EQ(hitHotspot(spots, 60, 220), 1);
    EXPECT_EQ(hitHotspot(spots, 200, 125), 2);
    EXPECT_EQ(hitHotspot(spots, 52, 220), -1) << "the box's left edge misses";
    EXPECT_EQ(hitHotspot(spots, 60, 212), -1) << "and its top edge";
    EXPECT_EQ(hitHotspot(spots, -5, 220), -1) << "a negative coordinate misses";
    // A pixel x of 0 or a radius of 0 places the circle by neither form: it is never hit.
    EXPECT_EQ(spots[2].width, 0);
    EXPECT_EQ(spots[3].width, 0);
    EXPECT_EQ(hitHotspot(spots, spots[2].left + 1, spots[2].top + 1), -1);

    // Numbers far too large give boxes held to the int range, without arithmetic that overflows.
    auto far = parseHotspots("800x600,5x300x10x1,4000000000x4000000000x4000000000x1,99.9e300x1.0x4000000000x1");
    placeHotspots(far, { 0, 0, 400, 300 }, 800, 600);
    EXPECT_EQ(far[1].width, std::numeric_limits<int>::max());
    EXPECT_EQ(far[2].left, std::numeric_limits<int>::max());
    for (const auto& h : far)
        EXPECT_GE(h.width, 0);

    // Circles that reach past the picture's edges start off it and are hit on the part that lies
    // on it; beside the picture (in the frame's margin) they are not hit.
    struct EdgeCase
    {
        const char* list;
        Box area;
        int left, top;
        int hitX, hitY, missX, missY;
    };
    const EdgeCase edges[] = {
        { "800x600,5x300x10x1", { 0, 0, 400, 300 }, -2, 145, 2, 150, 0, 150 },     // left edge
        { "800x600,400x4x10x1", { 0, 0, 400, 300 }, 195, -3, 200, 1, 200, 0 },     // top edge
        { "800x600,2x2x10x1", { 0, 0, 400, 300 }, -4, -4, 1, 1, -1, 2 },           // the corner
        { "800x600,5x300x10x1", { 50, 0, 300, 225 }, 48, 108, 52, 112, 49, 112 }, // beside the picture
        { "800x600,1.0x50.0x20x1", { 0, 0, 400, 300 }, -6, 140, 1, 150, -3, 150 }, // percent form
    };
    for (const auto& c : edges)
    {
        auto spots = parseHotspots(c.list);
        placeHotspots(spots, c.area, 800, 600);
        ASSERT_EQ(spots.size(), 1u) << c.list;
        EXPECT_EQ(spots[0].left, c.left) << c.list;
        EXPECT_EQ(spots[0].top, c.top) << c.list;
        EXPECT_EQ(hitHotspot(spots, c.hitX, c.hitY), 1) << c.list;
        EXPECT_EQ(hitHotspot(spots, c.missX, c.missY), -1) << c.list;
    }

    // Nothing is placed without a picture size.
    auto none = parseHotspots("800x600,120x340x15x1");
    placeHotspots(none, { 0, 0, 400, 300 }, 0, 0);
    EXPECT_EQ(none[0].width, 0);
}

TEST(CameraMapHotspots, ALoggedReplyHoldsNoPassword)
{
    const auto reply = juce::JSON::parse(R"({"type": "SiteDatabase_Response", "action": "get_camera_map_details",
        "data": {"site_id": "S1", "url": "10.0.0.1", "user": "admin", "pass_video": "v1deo", "pass_menu": "m3nu",
                 "pass_download": "d0wn", "map_hotspots": "640x480"}})");
    const auto text = replyForLog(reply);
    for (const char* secret : { "v1deo", "m3nu", "d0wn", "pass_" })
        EXPECT_FALSE(text.contains(secret)) << secret << " in " << text;
    EXPECT_TRUE(text.contains("\"user\": \"admin\""));
    EXPECT_TRUE(text.contains("640x480"));
    EXPECT_EQ(reply["data"]["pass_video"], juce::var("v1deo")) << "the reply itself is untouched";
}

TEST(StreetMapServerText, TheFieldSplitsIntoAddressAndPath)
{
    const struct
    {
        const char* text;
        const char* address;
        const char* path;
    } cases[] = {
        { "https://tiles.example/osm/", "https://tiles.example", "osm" },
        { "http://tiles.example/a/b/c", "http://tiles.example", "a/b/c" },
        { "http://tiles.example", "http://tiles.example", "" },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080", "" },
        { "tiles.example/osm", "", "" },               // fewer than three pieces
        { "", "", "" },
        { "tiles.example/osm/v2", "http://tiles.example", "osm/v2" },   // a host without scheme
        { "http://tiles.example//osm//", "http://tiles.example", "osm" },
    };
    for (const auto& c : cases)
    {
        const auto split = streetmap::splitServerText(c.text);
        EXPECT_EQ(split.address, juce::String(c.address)) << c.text;
        EXPECT_EQ(split.path, juce::String(c.path)) << c.text;
    }
    EXPECT_EQ(streetmap::joinServerText("http://tile.example", ""), "http://tile.example/");
    const auto back = streetmap::splitServerText(streetmap::joinServerText("https://h:1", "x/y"));
    EXPECT_EQ(back.address, "https://h:1");
    EXPECT_EQ(back.path, "x/y");
}

// A tile server field of a megabyte of slashes splits in milliseconds: each piece was looked
// for from the start of the text again.
TEST(StreetMapServerText, AFieldOfAMillionSlashesSplitsInLinearTime)
{
    const auto started = std::chrono::steady_clock::now();
    const auto split = streetmap::splitServerText("http://h" + juce::String::repeatedString("/", 1024 * 1024) + "z");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(split.address, "http://h");
    EXPECT_EQ(split.path, "z");
    EXPECT_LT(took, std::chrono::seconds(10));
}

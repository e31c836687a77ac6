// What the device queries make of device replies: text rules, variable lists, camera-list
// documents and the variable-built camera lists.
#include "DeviceQueryParsers.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace devicequery;

namespace
{
juce::var json(const char* text)
{
    auto v = juce::JSON::parse(juce::String(text));
    EXPECT_TRUE(v.isObject()) << text;
    return v;
}

juce::var entry(const juce::var& list, int i) { return list[i]; }

juce::DynamicObject::Ptr freshResult() { return new juce::DynamicObject(); }
}

TEST(DeviceQueryText, QuoteStrippingDecimalsAndHexMasks)
{
    struct Strip { const char* in; const char* out; } strips[] = {
        { "\"a\"", "a" }, { "'a'", "a" }, { "\"a'", "a" }, { "\"a", "a" }, { "a\"", "a" }, { "\"\"a\"\"", "\"a\"" }, { "\"", "" }, { "", "" },
    };
    for (const auto& c : strips)
        EXPECT_EQ(stripQuotes(c.in), juce::String(c.out)) << c.in;

    struct Dec { const char* in; int64_t out; } decs[] = {
        { "12", 12 }, { "  -7x", -7 }, { "+3", 3 }, { "abc", 0 }, { "", 0 }, { "07", 7 }, { "1.9", 1 },
    };
    for (const auto& c : decs)
        EXPECT_EQ(readDecimal(c.in), c.out) << c.in;
    // An overlong number wraps instead of overflowing; the low 32 bits are what masks use.
    EXPECT_EQ((uint32_t) readDecimal("18446744073709551621"), 5u);

    struct Hex { const char* in; uint64_t out; } hexes[] = {
        { "0xF", 0xF }, { "F", 0xF }, { "f0", 0xF0 }, { "zz5", 5 }, { "", 0 }, { "1_0000_0000_0000_0001", 1 },
    };
    for (const auto& c : hexes)
        EXPECT_EQ(readHexMask(c.in), c.out) << c.in;
}

TEST(DeviceQueryText, ValueAfterKeyIgnoresAKeyAtTheStartAndCutsAtTheEnd)
{
    struct Case { const char* text; const char* key; int count; const char* out; } cases[] = {
        { "a=1&telm_cam_protocol=12&b=2", "telm_cam_protocol=", 2, "12" },
        { "telm_cam_protocol=12", "telm_cam_protocol=", 2, "0" },
        { "x&telm_cam_protocol=1", "telm_cam_protocol=", 2, "1" },
        { "x&aux_telem=3", "", 1, "0" },
        { "nothing here", "aux_telem=", 1, "0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueAfterKey(c.text, c.key, c.count, "0"), juce::String(c.out)) << c.text;
}

TEST(DeviceQueryText, SplittingKeepsEmptiesAndHonoursQuotesOnlyWhereAsked)
{
    EXPECT_EQ(splitPlain("").size(), 0);
    EXPECT_EQ(splitPlain("a,,b,"), juce::StringArray({ "a", "", "b", "" }));
    EXPECT_EQ(splitPlain("\"a,b\""), juce::StringArray({ "\"a", "b\"" }));
    EXPECT_EQ(splitOutsideQuotes("\"a,b\",c"), juce::StringArray({ "\"a,b\"", "c" }));
    EXPECT_EQ(splitOutsideQuotes("x=\"1,2\"&y=3,z=4"), juce::StringArray({ "x=\"1,2\"&y=3", "z=4" }));
    EXPECT_EQ(decodeQueryValue("Front%20Gate+2"), juce::String("Front Gate 2"));
}

// A device's list of a megabyte of separators splits in milliseconds: the split looked for
// each separator from the start of the text again, which took minutes.
TEST(DeviceQueryText, AListOfAMillionPiecesSplitsInLinearTime)
{
    const auto commas = juce::String::repeatedString(",", 1024 * 1024);
    const auto started = std::chrono::steady_clock::now();
    const auto pieces = splitPlain(commas);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(pieces.size(), 1024 * 1024 + 1);
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(VariableListAnswer, ParsesNameValueLinesAndIgnoresTheRest)
{
    const auto pairs = parseVariableList("a=1\r\nb=2=3\r\nc=\r\n\nno equals\rSITE_ID=9\n");
    EXPECT_EQ(pairs.size(), 3);
    EXPECT_EQ(pairs.getValue("a", "?"), juce::String("1"));
    EXPECT_EQ(pairs.getValue("c", "?"), juce::String());
    EXPECT_EQ(pairs.getValue("b", "?"), juce::String("?"));
    EXPECT_EQ(pairs.getValue("site_id", "?"), juce::String("9")) << "names compare ignoring case";
    EXPECT_EQ(parseVariableList("a=1\na=2").getValue("a", {}), juce::String("2"));

    // Broken, short and oversized answers: no pair, or only the well-formed ones.
    juce::MemoryOutputStream lines;
    for (int i = 0; i < 20000; ++i)
        lines << "v" << i << "=" << i << "\r\n";
    const auto huge = lines.toString();
    struct Case { juce::String answer; int pairs; } cases[] = {
        { "", 0 }, { "\r\n\r\n", 0 }, { "=", 1 }, { "<html>401</html>", 0 }, { juce::CharPointer_UTF8("\xc3\x84=\xc3\xa9"), 1 }, { huge, 20000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseVariableList(c.answer).size(), c.pairs) << c.answer.substring(0, 20);
}

TEST(VariableListAnswer, MapHotspotsJoinTwentyMapsAndDropEmptyTexts)
{
    EXPECT_EQ(hotspotTextOfMap("\"a\", \"\" ,'b'"), juce::String("a!b"));
    EXPECT_EQ(hotspotTextOfMap(""), juce::String());
    EXPECT_EQ(hotspotTextOfMap(twentyEmptyQuoted), juce::String());

    juce::StringPairArray pairs(true);
    pairs.set("map_hotspots2[]", "\"x\",\"\",\"y\"");
    pairs.set("map_hotspot_graphic2[]", "plan.png");
    auto result = freshResult();
    ASSERT_TRUE(collectMapHotspots(pairs, *result, {}));
    const auto spots = juce::StringArray::fromTokens(result->getProperty("map_hotspots").toString(), ",", "");
    ASSERT_EQ(spots.size(), 20);
    EXPECT_EQ(spots[0], juce::String());
    EXPECT_EQ(spots[1], juce::String("x!y"));
    // Pictures are passed on unchanged, so a missing one keeps the device's default text.
    EXPECT_TRUE(result->getProperty("map_hotspot_graphics").toString().contains(",plan.png,"));

    auto stopped = freshResult();
    EXPECT_FALSE(collectMapHotspots(pairs, *stopped, [] { return true; }));
    EXPECT_FALSE(stopped->hasProperty("map_hotspots"));
}

TEST(CamlistDocument, ParsesOnlyObjectsAndChecksTheVersion)
{
    struct Case { const char* answer; bool object; bool usable; int mode; } cases[] = {
        { "{\"camlist_version\":\"1.1\",\"system_type\":\"KvHD\"}", true, true, 8 },
        { "{\"camlist_version\":1,\"system_type\":\"kvhd\"}", true, true, 4 },
        { "{\"camlist_version\":1.0}", true, true, 4 },
        { "{\"camlist_version\":0.9}", true, false, -1 },
        { "{\"cameras\":[]}", true, false, -1 },
        { "{\"camlist_version\":\"abc\"}", true, false, -1 },
        { "[1,2]", false, false, -1 },
        { "not json", false, false, -1 },
        { "{\"camlist_version\":1.0,", false, false, -1 },
        { "", false, false, -1 },
    };
    for (const auto& c : cases)
    {
        const auto doc = parseCamlistDocument(c.answer);
        EXPECT_EQ(doc.isObject(), c.object) << c.answer;
        EXPECT_EQ(camlistVersionUsable(doc), c.usable) << c.answer;
        EXPECT_EQ(modeFromCamlistDocument(doc), c.mode) << c.answer;
    }
}

TEST(CamlistDocument, CameraTitleRule)
{
    struct Case { const char* camera; const char* title; } cases[] = {
        { "{\"title\":\"  'Gate' \"}", "Gate" },
        { "{\"title\":\"\",\"phys_camera_num\":3,\"camera_num\":9}", "Camera 3" },
        { "{\"camera_num\":12}", "Camera 12" },
        { "{\"phys_camera_num\":\"\",\"camera_num\":12}", "Camera 12" },
        { "{\"title\":\"\\\"Lobby\"}", "Lobby" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraTitle(json(c.camera)), juce::String(c.title)) << c.camera;
}

TEST(CamlistDocument, MaxCamerasBuildsOneEntryPerChannelFromTheMasks)
{
    auto result = freshResult();
    const auto doc = json(R"({"camlist_version":1,"site_id":"S1","max_cameras":4,"live_camera_mask":"5","replay_camera_mask":"2",
                              "recorded_cam_mask":"1","cameras":[]})");
    ASSERT_TRUE(applyCamlistDocument(*result, doc, {}));
    const auto list = result->getProperty("cameraList");
    ASSERT_EQ(list.size(), 4);
    const char* titles[] = { "Available", "Unavailable", "Unavailable", "Restricted" };
    const int access[] = { 2, 0, 0, 3 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(entry(list, i)["title"].toString(), juce::String(titles[i]));
        EXPECT_EQ((int) entry(list, i)["cam_access"], access[i]);
        EXPECT_EQ((int) entry(list, i)["phys_camera_num"], i + 1);
        EXPECT_EQ(entry(list, i)["site_id"].toString(), juce::String("S1"));
    }
    EXPECT_EQ(result->getProperty("status").toString(), juce::String(noCameras));
}

TEST(CamlistDocument, ListedCamerasUpdateTheirChannelOrStandAlone)
{
    const char* camera = R"({"camera_num":7,"phys_camera_num":2,"site_id":"CAM","title":"  'Gate' ","telemetry":true,"remote_focus":1,"coax_osd":0})";
    {
        auto result = freshResult();
        const auto doc = json((juce::String(R"({"camlist_version":1,"site_id":"DOC","max_cameras":2,"cameras":[)") + camera
                               + R"(,{"camera_num":8,"phys_camera_num":0},{"camera_num":9,"phys_camera_num":5},{"camera_num":10,"phys_camera_num":-1}]})")
                                  .toRawUTF8());
        ASSERT_TRUE(applyCamlistDocument(*result, doc, {}));
        const auto list = result->getProperty("cameraList");
        ASSERT_EQ(list.size(), 2) << "phys 0, beyond max_cameras or negative names no channel";
        const auto second = entry(list, 1);
        EXPECT_EQ((int) second["alias_camera_num"], 7);
        EXPECT_EQ(second["title"].toString(), juce::String("Gate"));
        EXPECT_EQ((int) second["cam_access"], 1);
        EXPECT_TRUE((bool) second["telemetry"]);
        EXPECT_EQ(second["site_id"].toString(), juce::String("CAM"));
        EXPECT_FALSE(result->hasProperty("status") && result->getProperty("status").toString().isNotEmpty());
    }
    {
        // Without max_cameras every camera is an entry of its own; a video proxy makes the
        // document's site id everyone's.
        auto result = freshResult();
        const auto doc = json((juce::String(R"({"camlist_version":1,"site_id":"DOC","cip_video_proxy":true,"cameras":[)") + camera
                               + R"(,{"camera_num":8,"phys_camera_num":0,"title":""}]})")
                                  .toRawUTF8());
        ASSERT_TRUE(applyCamlistDocument(*result, doc, {}));
        const auto list = result->getProperty("cameraList");
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(entry(list, 1)["title"].toString(), juce::String("Camera 0"));
        EXPECT_EQ(entry(list, 0)["site_id"].toString(), juce::String("DOC"));
        EXPECT_EQ(entry(list, 1)["site_id"].toString(), juce::String("DOC"));
        EXPECT_FALSE(entry(list, 0).hasProperty("cam_access"));
    }
}

TEST(CamlistDocument, MapsLimitsAndBrokenValues)
{
    auto result = freshResult();
    const auto doc = json(R"({"camlist_version":1,"map_hotspots1":["a","b","c"],"map_hotspots2":"not an array","map_hotspot_graphic3":"p.png",
                              "max_live_multiway_hi":9,"max_cameras":"many","cameras":"not an array"})");
    ASSERT_TRUE(applyCamlistDocument(*result, doc, {}));
    EXPECT_EQ(result->getProperty("map_hotspots").toString(), juce::String("a!b!c") + juce::String::repeatedString(",", 19));
    EXPECT_EQ(result->getProperty("map_hotspot_graphics").toString(), juce::String(",,p.png") + juce::String::repeatedString(",", 17));
    EXPECT_EQ((int) result->getProperty("max_live_multiway_hi"), 9);
    EXPECT_FALSE(result->hasProperty("max_live_multiway_lo"));
    EXPECT_TRUE(result->getProperty("cameraList").isVoid());
    EXPECT_EQ(result->getProperty("status").toString(), juce::String(noCameras));

    // A broken device asking for billions of channels gets a bounded list.
    auto big = freshResult();
    ASSERT_TRUE(applyCamlistDocument(*big, json(R"({"camlist_version":1,"max_cameras":2000000000,"cameras":[]})"), {}));
    EXPECT_EQ(big->getProperty("cameraList").size(), maxCameraChannels);

    auto stopped = freshResult();
    EXPECT_FALSE(applyCamlistDocument(*stopped, doc, [] { return true; }));
    EXPECT_FALSE(stopped->hasProperty("cameraList"));
}

TEST(CamlistDocument, ChannelMaskSelectsCamerasByTheirNumber)
{
    const auto doc = json(R"({"camlist_version":1,"site_id":"D","cameras":[{"camera_num":3,"phys_camera_num":1,"site_id":"C3"},
                              {"camera_num":1,"phys_camera_num":2}]})");
    struct Case { const char* mask; int entries; } cases[] = { { "5", 2 }, { "\"5\"", 2 }, { "0", 0 }, { "", 0 }, { "4", 1 }, { "2", 0 }, { "-1", 2 } };
    for (const auto& c : cases)
    {
        juce::var list;
        parseCamlistCameras(list, doc, c.mask);
        EXPECT_EQ(list.size(), c.entries) << c.mask;
    }
    juce::var list = juce::Array<juce::var>({ juce::var("kept") });
    parseCamlistCameras(list, doc, "5");
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toString(), juce::String("kept"));
    EXPECT_EQ((int) list[1]["alias_camera_num"], 1) << "channel order, matched on camera_num";
    EXPECT_EQ(list[2]["site_id"].toString(), juce::String("C3"));
    EXPECT_EQ(findCameraIndexByNumber(json("{\"x\":1}"), 1), -1);
}

TEST(CameraVariables, AliasesTitlesAndTelemetryPerChannel)
{
    CameraVariableAnswers a;
    a.titles = "Front%20Gate,+'Yard'+,Dock";
    a.coaxMask = "\"1\"";
    a.rs485Mask = "4";
    a.camconfig = "\"x=1&telm_cam_protocol=03&aux_telem=3\",,aux_telem=2";
    a.aliasBase = "10";
    a.aliasNumbers = "12,,";
    juce::var list;
    appendCameraVariableEntries(list, "\"10.0.0.5\"", "7", "SITE", a);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ((int) list[0]["alias_camera_num"], 12);
    EXPECT_EQ((int) list[1]["alias_camera_num"], 11);
    EXPECT_EQ((int) list[2]["alias_camera_num"], 12);
    EXPECT_EQ(list[0]["title"].toString(), juce::String("Front Gate"));
    EXPECT_EQ(list[1]["title"].toString(), juce::String("Yard"));
    EXPECT_EQ(list[0]["url"].toString(), juce::String("10.0.0.5"));
    EXPECT_TRUE((bool) list[0]["telemetry"]);
    EXPECT_EQ((int) list[0]["remote_focus"], 1);
    EXPECT_EQ((int) list[0]["coax_osd"], 1);
    EXPECT_FALSE((bool) list[1]["telemetry"]);
    EXPECT_TRUE((bool) list[2]["telemetry"]) << "rs485 mask bit 2";
    EXPECT_EQ((int) list[2]["remote_focus"], 0) << "aux_telem at the very start does not count";

    // Nothing answered: entries with the defaults only.
    juce::var empty;
    appendCameraVariableEntries(empty, "h", "3", "S", {});
    ASSERT_EQ(empty.size(), 2);
    EXPECT_EQ((int) empty[1]["alias_camera_num"], 2);
    EXPECT_FALSE(empty[0].hasProperty("title"));
    EXPECT_FALSE((bool) empty[0]["telemetry"]);
}

TEST(VariableCameras, LiveMaskPicksTitledChannels)
{
    EXPECT_EQ(liveMask64("5"), 5u);
    EXPECT_EQ(liveMask64("0,1"), (uint64_t) 1 << 32);
    EXPECT_EQ(liveMask64("1,2,3"), 1u) << "more than two words keeps bits 0-31 only";
    EXPECT_EQ(liveMask64(""), 0u);
    EXPECT_EQ(telemetryMask("\"1\"", "'2'"), 3);

    juce::String forty;
    for (int i = 1; i <= 40; ++i)
        forty << (i > 1 ? "," : "") << "T" << i;
    struct Case { const char* titles; const char* live; const char* camconfig; int64_t telm; std::vector<int> channels; } cases[] = {
        { "One,Two,Three", "5", "", 0, { 1, 3 } },
        { "", "5", "", 0, {} },
        { "One", "3", "", 0, { 1 } },
        { "One,Two", "abc", "", 0, {} },
    };
    for (const auto& c : cases)
    {
        juce::var list;
        VariableCameraInputs in { "S", c.titles, c.live, c.camconfig, c.telm };
        ASSERT_TRUE(buildVariableCameraList(list, in, {}));
        ASSERT_EQ(list.size(), (int) c.channels.size()) << c.titles;
        for (size_t i = 0; i < c.channels.size(); ++i)
        {
            EXPECT_EQ((int) list[(int) i]["phys_camera_num"], c.channels[i]);
            EXPECT_EQ((int) list[(int) i]["alias_camera_num"], c.channels[i]);
        }
    }

    // Channel 33 through the second live word; channel 40's telemetry only from its protocol.
    juce::String configs;
    for (int i = 1; i <= 40; ++i)
        configs << (i > 1 ? "," : "") << (i == 40 ? "\"a=1&telm_cam_protocol=07\"" : "\"a=1\"");
    juce::var list;
    VariableCameraInputs in { "S", forty, "0,129", configs, 0xFFFFFFFF };
    ASSERT_TRUE(buildVariableCameraList(list, in, {}));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ((int) list[0]["phys_camera_num"], 33);
    EXPECT_FALSE((bool) list[0]["telemetry"]) << "the telemetry masks reach channel 32 only";
    EXPECT_EQ((int) list[1]["phys_camera_num"], 40);
    EXPECT_TRUE((bool) list[1]["telemetry"]);
    EXPECT_EQ(list[1]["camconfig"].toString(), juce::String("a=1&telm_cam_protocol=07"));

    juce::var stopped;
    EXPECT_FALSE(buildVariableCameraList(stopped, VariableCameraInputs { "S", "A,B", "3", "", 0 }, [] { return true; }));
    EXPECT_TRUE(stopped.isVoid());
}

TEST(VariableCameras, SoftwareVersionsWithoutMaps)
{
    struct Case { const char* version; bool skips; } cases[] = {
        { "4.5", true }, { "4.50(2817)", true }, { "3.1(12)", true }, { "4.6", false }, { "", false }, { "(4.5)", false }, { "garbage", false },
        { "3.10000000001", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(softwareVersionSkipsMaps(c.version), c.skips) << c.version;
}

TEST(ServerListing, PassesWalkServersThenElements)
{
    ListedServer servers[listedServerCount];
    servers[0] = { "\"localhost\",\"10.0.0.2\"", "", "\"3\",\"1\"" };
    servers[1] = { "\"Undefined\"", "", "\"1\"" };
    servers[2] = { "\"\",\"10.0.0.3\",\"10.0.0.4\"", "", "1,2" };
    const auto passes = serverListPassesOf(servers);
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_TRUE(passes[0].listingDevice);
    EXPECT_EQ(passes[0].mask, juce::String("3"));
    EXPECT_EQ(passes[1].url, juce::String("10.0.0.2"));
    EXPECT_EQ(passes[2].url, juce::String("10.0.0.3"));
    EXPECT_EQ(passes[2].mask, juce::String("2"));
    EXPECT_EQ(passes[3].url, juce::String("10.0.0.4")) << "element 2 of server 3 is pass 18";
    servers[2].urls = "a,b,c";
    EXPECT_EQ(serverListPassesOf(servers).back().url, juce::String("c"));

    ListedServer defaults[listedServerCount];
    for (auto& s : defaults)
        s = { twentyEmptyQuoted, twentyEmptyQuoted, twentyEmptyQuoted };
    EXPECT_TRUE(serverListPassesOf(defaults).empty());
}

TEST(QueryModeDetection, VideoProxyAnswers)
{
    struct Case { int status; const char* answer; bool closed; } cases[] = {
        { 200, "1", true },   { 200, "0", false },         { 200, "10", true },  { 200, "20", true },
        { 200, "0\r\n", false }, { 200, "000", false },    { 200, "101\r\n", true }, { 200, "99999999999999999999", true },
        { 200, "UnDefined", false }, { 401, "1", false }, { 401, "10", false }, { 200, "", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(proxyAnswerMeansClosedIptv(c.status, c.answer), c.closed) << c.status << " " << c.answer;
}

// What the console says to the hardware decoders and reads back, without any device.
#include "DecoderWire.h"
#include "KeyboardReport.h"
#include "TileState.h"

#include <gtest/gtest.h>
#include <chrono>

using namespace decoderwire;

namespace
{
juce::String repeatEmpty(int n)
{
    juce::String s;
    for (int i = 0; i < n; ++i)
        s << "&connections[" << i << "]=%22%22";
    return s;
}

OutputState quadOnSecondOutput()
{
    OutputState s;
    s.outputIndex = 1;
    s.layoutIndex = 1;
    s.windowsInLayout = 4;
    s.windows[0].host = "10.1.1.5:8080";
    s.windows[0].camera = 3;
    s.windows[2].host = "10.1.1.6";
    s.windows[2].camera = 7;
    s.windows[2].dbProxy = 1;
    s.windows[2].format = "h264";
    for (int w = 4; w < tableWindows; ++w)
    {
        s.windows[(size_t) w].host = "stale";
        s.windows[(size_t) w].title = "stale";
    }
    return s;
}
}

TEST(DecoderVariables, ValueIsTheFifthLineOrTheWholeShortReply)
{
    struct Case
    {
        const char* reply;
        const char* value;
    } cases[] = {
        { "Variable: x\r\nType: text\r\nIndex: 0\r\nStatus: OK\r\n  quad  \r\nextra\r\n", "quad" },
        { "a\nb\nc\nd\ne", "e" },
        { "  only one line \r\n", "only one line" },
        { "one\ntwo\nthree\nfour", "one\ntwo\nthree\nfour" },
        // A line feed inside quotes does not split: the fifth line is the one after the quoted pair.
        { "a\n\"b\nstill b\"\nc\nd\nvalue\n", "value" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(variableValue(c.reply), juce::String(c.value)) << c.reply;

    EXPECT_EQ(leadingInt("12ab"), 12);
    EXPECT_EQ(leadingInt("x12"), 0);
    EXPECT_EQ(leadingInt("99999999999999"), std::numeric_limits<int>::max());
    EXPECT_TRUE(isPlainNumber(" 1700000000 "));
    EXPECT_FALSE(isPlainNumber("-1"));
    EXPECT_FALSE(isPlainNumber("12:00"));
}

TEST(DecoderVariables, LayoutNamesAreTheActiveConfigurationsSliceInLowerCaseWithoutQuotes)
{
    const juce::String text = "\"Full\",\"QUAD\",6way,9way,12way,16way,full,quad,,16way";
    EXPECT_EQ(layoutNamesOfConfig(text, 6, 0), juce::StringArray({ "full", "quad", "6way", "9way", "12way", "16way" }));
    // The second configuration runs past the list: missing names are empty.
    EXPECT_EQ(layoutNamesOfConfig(text, 6, 1), juce::StringArray({ "full", "quad", "", "16way", "", "" }));
    EXPECT_TRUE(layoutNamesOfConfig(text, 0, 0).isEmpty());
    EXPECT_TRUE(layoutNamesOfConfig(text, 6, -1).isEmpty());

    const auto names = layoutNamesOfConfig(text, 6, 1);
    EXPECT_EQ(layoutIndexOf(names, "QUAD"), 1);
    EXPECT_EQ(layoutIndexOf(names, "9way"), -1);
    struct Mode
    {
        int mode;
        const char* name;
        int windows;
    } modes[] = { { 0, "full", 1 }, { 1, "quad", 4 }, { 2, "6way", 6 }, { 3, "9way", 9 }, { 4, "12way", 12 }, { 5, "16way", 16 }, { 7, "16way", 16 }, { -2, "16way", 16 } };
    for (const auto& m : modes)
    {
        EXPECT_STREQ(layoutForDisplayMode(m.mode).name, m.name) << m.mode;
        EXPECT_EQ(layoutForDisplayMode(m.mode).windows, m.windows) << m.mode;
    }
}

TEST(DecoderAssignments, QuadOnTheSecondOutputNamesEveryWindowOfThatOutput)
{
    auto s = quadOnSecondOutput();
    const auto url = liveAssignment(s);
    juce::String expected = "/blank.var?layouts[1]=1"
                            "&connections[32]=%2210.1.1.5:8080/display_pic.cgi?cam=3%26dbproxy=0%26res=med%26format=mp4%26xml=1%26txmode=binary%22"
                            "&connections[33]=%22%22"
                            "&connections[34]=%2210.1.1.6/display_pic.cgi?cam=7%26dbproxy=1%26res=med%26format=h264%26xml=1%26txmode=binary%22"
                            "&connections[35]=%22%22";
    for (int w = 36; w < 48; ++w)
        expected << "&connections[" << w << "]=%22%22";
    EXPECT_EQ(url, expected);
    for (int w = 4; w < tableWindows; ++w)
    {
        EXPECT_TRUE(s.windows[(size_t) w].host.isEmpty()) << w;
        EXPECT_TRUE(s.windows[(size_t) w].title.isEmpty()) << w;
    }
    EXPECT_EQ(s.playbackVerb, juce::String("live"));
}

TEST(DecoderAssignments, ResolutionAndAudioFollowTheWindowCount)
{
    struct Case
    {
        int windows;
        int audio;
        const char* tail;
    } cases[] = {
        { 1, 2, "res=own%26format=mp4%26xml=1%26txmode=binary%26audmode=inline%26audio=2%22" },
        { 1, 0, "res=own%26format=mp4%26xml=1%26txmode=binary%22" },
        { 2, 2, "res=med%26format=mp4%26xml=1%26txmode=binary%22" },
        { 4, 1, "res=med%26format=mp4%26xml=1%26txmode=binary%22" },
        { 6, 0, "res=lo%26format=mp4%26xml=1%26txmode=binary%22" },
        { 16, 0, "res=lo%26format=mp4%26xml=1%26txmode=binary%22" },
    };
    for (const auto& c : cases)
    {
        OutputState s;
        s.windowsInLayout = c.windows;
        s.windows[0].host = "h";
        s.windows[0].resolution = "own";
        s.windows[0].audio = c.audio;
        const auto url = liveAssignment(s);
        const auto first = url.fromFirstOccurrenceOf("&connections[0]=", false, false).upToFirstOccurrenceOf("&connections[1]", false, false);
        EXPECT_TRUE(first.endsWith(c.tail)) << c.windows << " " << first;
    }
}

TEST(DecoderAssignments, ReplayStreamsCarryVerbSpeedAndTheStartTimeOnce)
{
    juce::Random random(7);
    OutputState s;
    s.windows[0].host = "h";
    s.windows[0].camera = 2;
    s.replayId = "55";

    struct Case
    {
        int mode;
        int speed;
        juce::int64 startTime;
        const char* stream;
    } cases[] = {
        { 1, 1, 1700000000, "h/replay_pic.cgi?cam=2%26txmode=binary%26xml=1%26dbproxy=0%26id=55%26control=play%26fields=0%26ffmult=1%26time=1700000000" },
        { 3, 1, 1700000000, "h/replay_pic.cgi?cam=2%26txmode=binary%26xml=1%26dbproxy=0%26id=55%26control=stop%26fields=1%26ffmult=1%26time=1700000000" },
        { 6, 8, 0, "h/replay_pic.cgi?cam=2%26txmode=binary%26xml=1%26dbproxy=0%26id=55%26control=ffwd%26fields=0%26ffmult=8" },
        { 8, 1, 1700000000, "h/replay_pic.cgi?cam=2%26txmode=binary%26xml=1%26dbproxy=0%26id=55%26control=ffwd%26fields=1%26pframes=1%26dummy=" },
    };
    for (const auto& c : cases)
    {
        const auto m = playbackModeFor(c.mode, random);
        s.playbackVerb = m.verb;
        s.playbackMode = c.mode;
        s.speed = c.speed;
        s.startTime = c.startTime;
        const auto url = replayAssignment(s, random);
        EXPECT_TRUE(url.contains(c.stream)) << c.mode << " " << url;
        // Frame steps never go to a time; every assignment uses the start time once.
        EXPECT_EQ(url.contains("time="), c.mode != 8 && c.startTime != 0) << c.mode;
        EXPECT_EQ(s.startTime, 0) << c.mode;
    }
    EXPECT_FALSE(replayAssignment(s, random).contains("time="));

    OutputState fresh;
    fresh.windows[0].host = "h";
    replayAssignment(fresh, random);
    EXPECT_TRUE(fresh.replayId.isNotEmpty());
}

TEST(DecoderAssignments, PlaybackModesGiveTheirVerbsWordsAndStateNames)
{
    juce::Random random(1);
    struct Case
    {
        int mode;
        const char* verbStart;
        const char* word;
        const char* state;
    } cases[] = {
        { 0, "live", "LIVE", "" },         { 2, "live", "LIVE", "" },     { 10, "live", "LIVE", "" },
        { 1, "play%26fields=0", "PLAY", "Play" }, { 3, "stop", "STOP", "Pause" }, { 5, "rwnd%26fields=0", "PLAY", "Rwnd" },
        { 6, "ffwd%26fields=0", "PLAY", "FAdv" }, { 7, "rwnd%26fields=1%26dummy=", "FRWD", "FRwd" },
        { 8, "ffwd%26fields=1%26pframes=1%26dummy=", "FADV", "FFwd" }, { 9, "play%26fields=0", "PLAY", "GotoUTC" },
    };
    for (const auto& c : cases)
    {
        const auto m = playbackModeFor(c.mode, random);
        EXPECT_TRUE(m.verb.startsWith(c.verbStart)) << c.mode;
        EXPECT_EQ(m.modeWord, juce::String(c.word)) << c.mode;
        EXPECT_EQ(m.stateName, juce::String(c.state)) << c.mode;
    }
}

TEST(DecoderAssignments, EmptyFormListsSixteenPairsUnderTheOutputsFirstWindow)
{
    OutputState s;
    s.outputIndex = 1;
    s.layoutIndex = -1;
    EXPECT_EQ(emptyAssignment(s), "/blank.var?layouts[1]=-1&connections[32]=%22%22,%22%22,%22%22,%22%22,%22%22,%22%22,%22%22,%22%22,"
                                  "%22%22,%22%22,%22%22,%22%22,%22%22,%22%22,%22%22,%22%22");
    OutputState single;
    single.windowsInLayout = 0;
    EXPECT_EQ(liveAssignment(single), "/blank.var?layouts[0]=0" + repeatEmpty(16));
}

TEST(DecoderAssignments, StreamHostsLoseCredentialsAndCannotAddParameters)
{
    struct Case
    {
        const char* host;
        const char* sent;
    } cases[] = {
        { "10.0.0.2:80", "10.0.0.2:80" },
        { "admin:secret@10.0.0.2:80", "10.0.0.2:80" },
        { "http://u:p@cam.example/path", "http://cam.example/path" },
        { "h&connections[0]=x", "h%26connections[0]%3Dx" },
        { "h\"x y", "h%22x%20y" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(streamHost(c.host), juce::String(c.sent)) << c.host;
    EXPECT_EQ(hostWithoutUserInfo("a:b@host:1"), juce::String("host:1"));

    OutputState s;
    s.windows[0].host = "user:pw@10.0.0.9";
    s.windows[0].format = "mp4&audio=1";
    const auto url = liveAssignment(s);
    EXPECT_FALSE(url.contains("pw")) << url;
    EXPECT_TRUE(url.contains("format=mp4%26audio%3D1")) << url;
}

TEST(DecoderSegments, TimesAreTakenOnlyFromACompleteListOfNumbers)
{
    OutputState s;
    s.outputIndex = 1;
    juce::StringArray values;
    for (int i = 0; i < 64; ++i)
        values.add(juce::String(1000 + i));
    values.set(33, "\"1700000033\"");
    ASSERT_TRUE(parseSegmentTimes(values.joinIntoString(","), s));
    EXPECT_EQ(s.windows[0].lastSegmentTime, juce::String("1032"));
    EXPECT_EQ(s.windows[1].lastSegmentTime, juce::String("1700000033"));

    OutputState before = s;
    juce::StringArray shortList;
    for (int i = 0; i < 63; ++i)
        shortList.add("5");
    EXPECT_FALSE(parseSegmentTimes(shortList.joinIntoString(","), s));
    values.set(40, "12:00");
    EXPECT_FALSE(parseSegmentTimes(values.joinIntoString(","), s));
    EXPECT_EQ(s.windows[0].lastSegmentTime, before.windows[0].lastSegmentTime);
}

TEST(DecoderSegments, TimelineComesFromTheStartTimeNowOrTheLastWindowWithATime)
{
    OutputState s;
    s.windows[1].host = "a";
    s.windows[1].lastSegmentTime = "100";
    s.windows[5].host = "b";
    s.windows[5].lastSegmentTime = "500";
    s.windows[7].lastSegmentTime = "700";   // no host: not shown
    EXPECT_EQ(timelineAfterSegments(s, 3, 42, 9999), 500);
    EXPECT_EQ(timelineAfterSegments(s, 0, 42, 9999), 9999);
    s.startTime = 77;
    EXPECT_EQ(timelineAfterSegments(s, 3, 42, 9999), 77);
    OutputState none;
    EXPECT_EQ(timelineAfterSegments(none, 3, 42, 9999), 42);
}

TEST(DecoderGrids, HdPointsMapToWindowsInsideTheDrawnGridOnly)
{
    const auto a = gridArea(1000, 800);
    EXPECT_EQ(a.left, 50);
    EXPECT_EQ(a.top, 56);
    EXPECT_EQ(a.height, 632);
    struct Case
    {
        int mode, x, y, window;
    } cases[] = {
        { 1, 60, 60, 0 }, { 1, 600, 500, 3 }, { 1, 940, 100, 1 }, { 1, 40, 100, -1 }, { 1, 990, 100, -1 }, { 1, 500, 50, -1 },
        { 1, 950, 100, 1 },   // the right edge itself stays in the last column
        { 0, 500, 400, 0 },   { 7, 949, 687, 35 }, { 6, 60, 60, 0 }, { 9, 60, 60, 0 }, { -1, 60, 60, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hdWindowAt(1000, 800, c.mode, c.x, c.y), c.window) << c.mode << " " << c.x << "," << c.y;
    EXPECT_EQ(hdWindowAt(3, 3, 7, 1, 1), -1);
}

TEST(DecoderGrids, FirstGenerationMapsOverTheWholeViewAndRefusesATooSmallView)
{
    struct Case
    {
        int w, h, mode, x, y, window;
    } cases[] = {
        { 400, 400, 1, 10, 10, 0 },   // inside the 5 % margin: still the first column
        { 400, 400, 1, 399, 399, 3 }, { 400, 400, 2, 399, 10, 2 }, { 400, 400, 2, 10, 399, 3 },
        { 400, 400, 5, 399, 399, 15 }, { 401, 400, 1, 400, 10, 1 }, { 3, 400, 5, 1, 1, -1 }, { 400, 400, 1, -1, 5, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(v1WindowAt(c.w, c.h, c.mode, c.x, c.y), c.window) << c.w << "x" << c.h << " mode " << c.mode << " " << c.x << "," << c.y;
    EXPECT_EQ(v1Grid(-3).windows, 1);
    EXPECT_EQ(v1Grid(9).windows, 16);
    EXPECT_EQ(hdGrid(7).columns, 6);
}

TEST(DecoderHdLayout, AGoodReplyFillsEveryFieldAndItsWindows)
{
    juce::String error;
    const auto layout = parseHdLayout(R"({"displayMode":3,"displayAct":true,"displayVmd":1,"displayVsd":false,"displayTxtInImg":0,
        "displayTimedateOverlays":true,"thermopile_fc_enabled":2,"state":"play","resolution":"lo","timeline":1700000000,"timeline_offset":3600,
        "segment_details":[{"site_id":"A","alias_camera_num":1},{"site_id":"B","alias_camera_num":2},null,{}]})",
                                      error);
    ASSERT_TRUE(layout.has_value()) << error;
    EXPECT_EQ(*layout->displayMode, 3);
    EXPECT_TRUE(*layout->displayAct);
    EXPECT_TRUE(*layout->displayVmd);
    EXPECT_FALSE(*layout->displayVsd);
    EXPECT_EQ(*layout->thermopile, 2);
    EXPECT_EQ(*layout->state, juce::String("play"));
    EXPECT_EQ(*layout->timeline, 1700000000);
    EXPECT_EQ(layout->segments[1]["site_id"].toString(), juce::String("B"));
    EXPECT_TRUE(layout->segments[2].isVoid());
    EXPECT_TRUE(layout->segments[3].isObject());
    EXPECT_TRUE(layout->segments[4].isVoid());

    const auto sparse = parseHdLayout("{}", error);
    ASSERT_TRUE(sparse.has_value());
    EXPECT_FALSE(sparse->displayMode.has_value());
    EXPECT_FALSE(sparse->state.has_value());
}

TEST(DecoderHdLayout, ABrokenReplyGivesNothingAndSaysWhy)
{
    struct Case
    {
        const char* reply;
        const char* why;
    } cases[] = {
        { "not json", "not a JSON object" },
        { "[1,2]", "not a JSON object" },
        { R"({"displayMode":8})", "displayMode" },
        { R"({"displayMode":"3"})", "displayMode" },
        { R"({"displayMode":2.5})", "displayMode" },
        { R"({"displayVmd":"yes"})", "displayVmd" },
        { R"({"thermopile_fc_enabled":3})", "thermopile_fc_enabled" },
        { R"({"state":5})", "state" },
        { R"({"timeline":1e20})", "timeline" },
        { R"({"segment_details":{"site_id":"A"}})", "segment_details" },
        { R"({"Thermopile":"merge"})", "Thermopile" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE(parseHdLayout(c.reply, error).has_value()) << c.reply;
        EXPECT_TRUE(error.contains(c.why)) << c.reply << " -> " << error;
    }
}

TEST(DecoderHdLayout, TheConsolesOwnStatusIsReadWithItsEmptyWindowsEmpty)
{
    // A console in a six-window layout with two empty windows, written by its own status writer.
    tile::TileStatus status;
    status.options.layoutMode = 2;
    status.options.displayVmd = true;
    status.options.thermopile = 2;
    status.options.resolution = "lo";
    status.playbackState = "Live";
    status.timeline = 1700000000;
    status.offset = 3600;
    const struct
    {
        juce::var site, title, alias;
        bool source;
    } windows[] = {
        { "CAMS", "Front Gate", 1, true }, { "CAMS", "Car Park", "2", true }, {},
        { 7, "Loading Bay", 3, true },     {},                                 { "YARD", "Gate", 12, false },
    };
    for (size_t i = 0; i < std::size(windows); ++i)
        status.segments[i] = { windows[i].site, windows[i].title, windows[i].alias, windows[i].source, {} };
    const auto reply = juce::JSON::toString(tile::buildTileStatus(status), false);
    ASSERT_TRUE(reply.contains("\"site_id\": null")) << reply;

    juce::String error;
    const auto layout = parseHdLayout(reply, error);
    ASSERT_TRUE(layout.has_value()) << error << "\n" << reply;
    EXPECT_EQ(*layout->displayMode, 2);
    EXPECT_TRUE(*layout->displayVmd);
    EXPECT_EQ(*layout->thermopile, 2);
    EXPECT_EQ(*layout->state, juce::String("Live"));
    EXPECT_EQ(*layout->resolution, juce::String("lo"));
    EXPECT_EQ(*layout->timeline, 1700000000);
    EXPECT_EQ(*layout->timelineOffset, 3600);
    for (size_t i = 0; i < std::size(windows); ++i)
    {
        EXPECT_EQ(layout->segments[i].isVoid(), windows[i].site.isVoid()) << i;
        if (! windows[i].site.isVoid())
        {
            EXPECT_EQ(layout->segments[i]["site_id"].toString(), windows[i].site.toString()) << i;
            EXPECT_EQ(layout->segments[i]["alias_camera_num"].toString(), windows[i].alias.toString()) << i;
        }
    }
    for (size_t i = std::size(windows); i < hdWindows; ++i)
        EXPECT_TRUE(layout->segments[i].isVoid()) << i;
}

TEST(DecoderHdLayout, AWindowThatCannotBeReadIsEmptyAndTheOthersAreTaken)
{
    const char* windows[] = {
        "5",
        "\"A\"",
        "[]",
        R"({"site_id":null,"title":null,"alias_camera_num":null})",
        R"({"site_id":"","alias_camera_num":3})",
        R"({"site_id":true,"alias_camera_num":3})",
        R"({"site_id":{"x":1},"alias_camera_num":3})",
        R"({"site_id":"A","alias_camera_num":"x"})",
        R"({"site_id":"A","alias_camera_num":-1})",
        R"({"site_id":"A","alias_camera_num":10000})",
        R"({"site_id":"A","alias_camera_num":2.5})",
        R"({"site_id":"A","alias_camera_num":"99999999999999999999"})",
    };
    for (const char* w : windows)
    {
        const auto reply = juce::String(R"({"displayMode":1,"segment_details":[)") + w + R"(,{"site_id":"B","alias_camera_num":4}]})";
        juce::String error;
        const auto layout = parseHdLayout(reply, error);
        ASSERT_TRUE(layout.has_value()) << reply << " -> " << error;
        EXPECT_EQ(*layout->displayMode, 1) << reply;
        EXPECT_TRUE(layout->segments[0].isVoid()) << reply;
        EXPECT_EQ(layout->segments[1]["site_id"].toString(), juce::String("B")) << reply;
    }
}

TEST(DecoderKeys, CodesSplitIntoKeySpeedAndEdge)
{
    struct Case
    {
        int code, key, speed;
        bool down;
    } cases[] = {
        { 0x8208, 0x208, 0, true }, { 0x0208, 0x208, 0, false }, { 0x0F93, 0xF90, 3, false }, { 0x8F90, 0xF90, 0, true },
        { 0x8F93, 0xF93, 0, true },   // a speed key going down matches only with speed 0
        { 0x0431, 0x431, 0, false }, { 0x1294, 0x294, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto k = decodeKeyCode(c.code);
        EXPECT_EQ(k.key, c.key) << std::hex << c.code;
        EXPECT_EQ(k.speed, c.speed) << std::hex << c.code;
        EXPECT_EQ(k.down, c.down) << std::hex << c.code;
    }
}

TEST(KeyboardReports, RecordsOfThreeBytesGiveCodesLowByteFirst)
{
    const uint8_t one[] = { 0x00, 0x34, 0x12 };
    EXPECT_EQ(telemkbd::decodeReport(one, 3, 3), std::vector<int>({ 0x1234 }));
    const uint8_t two[] = { 0x01, 0x08, 0x82, 0x01, 0x08, 0x02 };
    EXPECT_EQ(telemkbd::decodeReport(two, 6, 3), std::vector<int>({ 0x8208, 0x0208 }));
    const uint8_t four[] = { 0x00, 0x34, 0x12, 0x00 };
    EXPECT_TRUE(telemkbd::decodeReport(four, 4, 3).empty());
    EXPECT_TRUE(telemkbd::decodeReport(one, 3, 0).empty());
    EXPECT_TRUE(telemkbd::decodeReport(nullptr, 0, 3).empty());
    // hidapi on Linux hands a report of a keyboard that does not number them on without its id.
    const uint8_t bare[] = { 0x34, 0x12, 0x08, 0x82 };
    EXPECT_EQ(telemkbd::decodeReport(bare, 2, 3), std::vector<int>({ 0x1234 }));
    EXPECT_TRUE(telemkbd::decodeReport(bare, 1, 3).empty());
}

// A site's address of a megabyte goes into the decoder's query in milliseconds: its escaped
// form was grown a character at a time.
TEST(DecoderAssignments, ALongAddressIsEscapedInLinearTime)
{
    const auto started = std::chrono::steady_clock::now();
    const auto escaped = decoderwire::streamHost("h" + juce::String::repeatedString("&", 1024 * 1024));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(escaped, "h" + juce::String::repeatedString("%26", 1024 * 1024));
    EXPECT_LT(took, std::chrono::seconds(10));
}

/*
 * Feeds texts with a kind number to SysVarStoreVer2::processMimeData and reads the resulting
 * variables back. Depending on the kind, a text is stored whole, added to a debug history, held as
 * a row of names or values, or split into "name: value" lines. The store remembers the history and
 * the rows between calls, so the order of calls within a test matters, and cases that must not
 * affect each other get a new store. Later tests cover the size limits, the splitting helpers and
 * the conversion of bytes that are not valid UTF-8.
 */
#include "Logging.h"
#include <Utilities.h>
#include "StreamVariableData.h"
#include "SysVarStoreVer2.h"
#include "SysVarTestHelpers.h"
#include <cstring>
#include <gtest/gtest.h>
#include <chrono>

using namespace sysvartest;

namespace
{
// Gives an empty list for a value that is not an array too, so callers that expect a list check
// isArray() separately.
juce::StringArray asTexts(const juce::var& v)
{
    juce::StringArray out;
    if (auto* a = v.getArray())
        for (auto& e : *a)
            out.add(e.toString());
    return out;
}
}

TEST(StreamVariableData, WholeTextKindsSetTheirVariableAndOthersAreIgnored)
{
    struct Case
    {
        int kind;
        const char* variable;   // null: nothing is created
    };
    // Kinds 14, 15, 17 and 99 are left out because they do not store the text whole under one
    // name; the tests below cover them.
    const Case cases[] = {
        { 9, "XML Data" },        { 10, "XML Data All" },      { 11, "NVR Variables" }, { 12, "NVR Variables All" },
        { 13, "NVR Analytics" }, { 18, "JSON Data" },         { 16, nullptr },         { 0, nullptr },
        { 19, nullptr },          { -1, nullptr },             { 100, nullptr },
    };
    for (const auto& c : cases)
    {
        SysVarStoreVer2 store;
        store.processMimeData("<a>1</a>\r\n", c.kind, 0);
        if (c.variable == nullptr)
            EXPECT_EQ(store.getNumVariables(), 0) << c.kind;
        else
        {
            EXPECT_EQ(store.getVariableNames(), juce::StringArray(c.variable)) << c.kind;
            // The trailing line end must survive, as these kinds do not trim the text.
            EXPECT_EQ(store.getVariable(c.variable).toString(), "<a>1</a>\r\n") << c.kind;
        }
    }
}

TEST(StreamVariableData, DebugHistoryKeepsTheLatest59TextsJoinedByCarriageReturn)
{
    SysVarStoreVer2 store;
    store.processMimeData("t1", 14, 0);
    EXPECT_EQ(store.getVariable("NVR Debug").toString(), "t1");
    store.processMimeData("t2", 14, 0);
    EXPECT_EQ(store.getVariable("NVR Debug").toString(), "t1\rt2");
    // With t1 and t2 already sent, this brings the total to 60 texts, one more than is kept. Only
    // t1 falls out, so index 0 holds t2 and index 58 holds t60.
    for (int i = 3; i <= 60; ++i)
        store.processMimeData("t" + juce::String(i), 14, 0);
    const auto lines = juce::StringArray::fromTokens(store.getVariable("NVR Debug").toString(), "\r", "");
    ASSERT_EQ(lines.size(), 59);
    EXPECT_EQ(lines[0], "t2");
    EXPECT_EQ(lines[58], "t60");
}

TEST(StreamVariableData, ColumnRowsAssignOnlyWhenNameAndValueRowsMatchInLength)
{
    SysVarStoreVer2 store;
    store.processMimeData("a,b,c", 15, 0);
    // Three names against two values: nothing is assigned, not even the first two pairs. Both rows
    // stay in the store for later calls.
    store.processMimeData("1,2", 17, 0);
    EXPECT_EQ(store.getNumVariables(), 0);
    // A new name row alone assigns nothing, even though it now matches the kept value row.
    store.processMimeData("x,y", 15, 0);
    EXPECT_EQ(store.getNumVariables(), 0);
    // Splits into four names, with the spaces around "b" kept and an empty name in third place.
    // The value row "1,2,3," also has four pieces, the last one empty, so the lengths match and
    // "c" is created with an empty value.
    store.processMimeData("a, b ,,c", 15, 0);
    store.processMimeData("1,2,3,", 17, 0);
    // The list of names proves that "c" exists; its empty text alone would not.
    EXPECT_EQ(store.getVariableNames(), juce::StringArray({ "a", " b ", "", "c" }));
    EXPECT_EQ(store.getVariable("a").toString(), "1");
    EXPECT_EQ(store.getVariable(" b ").toString(), "2");
    EXPECT_EQ(store.getVariable("").toString(), "3");
    EXPECT_EQ(store.getVariable("c").toString(), "");
}

// Table of site texts, each read line by line into a new store. texts holds variables compared as
// text, lists those that must be arrays.
TEST(StreamVariableData, SiteVariableLinesBecomeVariablesListsAndGps)
{
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<std::pair<const char*, const char*>> texts;   // variable -> expected text
        std::vector<std::pair<const char*, juce::StringArray>> lists;
    };
    // An ordinary value is the trimmed piece between the first two colons: "Time: 12:30:05" gives
    // "12". GPS takes everything after the first colon, trimmed, so "Lat: 51:30:00 N " sets Lat to
    // "51" but lat to "51:30:00 N". List names differ in what they keep: Vmdzone keeps its leading
    // space, Draw keeps later colons, VSD keeps its spaces but drops what follows the second
    // colon, and PRESENTATION is trimmed and stored as "Presentation". In lower case, "vmdzone" is
    // an ordinary variable.
    const Case cases[] = {
        { "position lines give GPS",
          "Site-Id: 12\nLat: 51.5\r\nLong: -0.12\r",
          { { "Site-Id", "12" }, { "Lat", "51.5" }, { "Long", "-0.12" },
            { "GPS", R"({"site_id":"12","lat":"51.5","long":"-0.12"})" } },
          {} },
        { "only the text between the first two colons is the value; position parts keep the rest",
          "Time: 12:30:05\nSite-Id:7\nLat: 51:30:00 N \nLong:0:07:00 W",
          { { "Time", "12" }, { "Lat", "51" }, { "Long", "0" },
            { "GPS", R"({"site_id":"7","lat":"51:30:00 N","long":"0:07:00 W"})" } },
          {} },
        { "a Lat before Site-Id is lost from GPS",
          "Lat: 1\nSite-Id: 2\nLong: 3",
          { { "Lat", "1" }, { "Site-Id", "2" }, { "Long", "3" }, { "GPS", "" } },
          {} },
        { "lines without a colon are skipped, an empty value is kept",
          "Speed\n\n\nSpeed: \nCam Embedded:x",
          { { "Speed", "" } },
          {} },
        { "list lines keep their pieces as the table says",
          "Vmdzone: 1 2 3\nVmdzone:4\nDraw:line:0:0:10:10\nVSD: v :extra\nPRESENTATION: x \n",
          {},
          { { "Vmdzone", { " 1 2 3", "4" } },
            { "Draw", { "line:0:0:10:10" } },
            { "VSD", { " v " } },
            { "Presentation", { "x" } } } },
        { "first pieces compare case-sensitively",
          "vmdzone: z\nPresentation: p",
          { { "vmdzone", "z" }, { "Presentation", "p" } },
          {} },
    };
    for (const auto& c : cases)
    {
        SysVarStoreVer2 store;
        store.processMimeData(c.text, 99, 0);
        for (auto& [name, expected] : c.texts)
            EXPECT_EQ(store.getVariable(name).toString(), expected) << c.what << " / " << name;
        for (auto& [name, expected] : c.lists)
        {
            EXPECT_TRUE(store.getVariable(name).getValue().isArray()) << c.what << " / " << name;
            EXPECT_EQ(asTexts(store.getVariable(name).getValue()), expected) << c.what << " / " << name;
        }
        // The case is picked by the start of its label, so rewording that label means changing
        // this condition too.
        if (juce::String(c.what).startsWith("lines without"))
        {
            // The reset sets "Cam Embedded" to the whole text before the lines; a line may overwrite it.
            EXPECT_EQ(store.getVariable("Cam Embedded").toString(), "x");
        }
    }
}

TEST(StreamVariableData, EachSiteVariableTextResetsListsAndGps)
{
    SysVarStoreVer2 store;
    store.processMimeData("Vmdzone: a\nActmask: 1\nSite-Id: 1\nLat: 2\nLong: 3", 99, 0);
    // These two assertions make sure there is something to reset; otherwise the empty values
    // expected after the second text would prove nothing.
    ASSERT_EQ(asTexts(store.getVariable("Vmdzone").getValue()), juce::StringArray(" a"));
    ASSERT_NE(store.getVariable("GPS").toString(), "");

    store.processMimeData("Other: 5", 99, 0);
    EXPECT_TRUE(store.getVariable("Vmdzone").getValue().isArray());
    EXPECT_EQ(asTexts(store.getVariable("Vmdzone").getValue()).size(), 0);
    EXPECT_EQ(store.getVariable("GPS").toString(), "");
    EXPECT_EQ(store.getVariable("Actmask").toString(), "");
    EXPECT_EQ(store.getVariable("Cam Embedded").toString(), "Other: 5");
    // Variables of ordinary lines stay as the earlier text left them.
    EXPECT_EQ(store.getVariable("Lat").toString(), "2");
}

TEST(StreamVariableData, GpsJsonStaysValidWhateverTheDeviceSends)
{
    SysVarStoreVer2 store;
    // After C++ unescaping, the Lat line carries 1\2","x":"y. Pasted into the JSON unescaped, its
    // quotes would end the string and add a member "x", which is why the property count is checked
    // as well as the three values. The tab before 3 is trimmed.
    store.processMimeData("Site-Id: a\"b\nLat: 1\\2\",\"x\":\"y\nLong: \t3", 99, 0);
    const auto gps = store.getVariable("GPS").toString();
    juce::var parsed;
    ASSERT_TRUE(juce::JSON::parse(gps, parsed).wasOk()) << gps;
    EXPECT_EQ(parsed["site_id"].toString(), "a\"b");
    EXPECT_EQ(parsed["lat"].toString(), "1\\2\",\"x\":\"y");
    EXPECT_EQ(parsed["long"].toString(), "3");
    EXPECT_EQ(parsed.getDynamicObject()->getProperties().size(), 3);
}

TEST(StreamVariableData, ListenersHearOnlyChangedValuesInLineOrder)
{
    SysVarStoreVer2 store;
    std::vector<juce::String> log;
    // The values are bound before any text arrives, so the test relies on getVariable handing out
    // a value that later writes to the same name reach. The log is read straight after
    // processMimeData returns, so entries must be in it by then.
    BoundVariable site(store.getVariable("Site-Id"), log, "Site-Id");
    BoundVariable lat(store.getVariable("Lat"), log, "Lat");
    BoundVariable gps(store.getVariable("GPS"), log, "GPS");

    store.processMimeData("Site-Id: 12\nLat: 51.5\nLong: -0.12", 99, 0);
    // Resetting GPS at the start of the first text changes nothing, since it is still empty, so
    // only three entries appear. In the second run GPS holds text, and the reset itself becomes an
    // entry.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Site-Id=12");
    EXPECT_EQ(log[1], "Lat=51.5");
    EXPECT_TRUE(log[2].startsWith("GPS={")) << log[2];

    // The same text again: "GPS" is reset to empty and then set back; the others are unchanged.
    log.clear();
    store.processMimeData("Site-Id: 12\nLat: 51.5\nLong: -0.12", 99, 0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "GPS=");
    EXPECT_TRUE(log[1].startsWith("GPS={"));
}

TEST(StreamVariableData, AStreamCannotGrowAStoreWithoutBound)
{
    SysVarStoreVer2 store;
    juce::StringArray names, values;
    // Offers 500 names more than the store may take from a stream; the count must stop exactly at
    // the limit.
    for (int i = 0; i < SysVarStoreVer2::maxStreamVariables + 500; ++i)
    {
        names.add("n" + juce::String(i));
        values.add(juce::String(i));
    }
    store.processMimeData(names.joinIntoString(","), 15, 0);
    store.processMimeData(values.joinIntoString(","), 17, 0);
    EXPECT_EQ(store.getNumVariables(), SysVarStoreVer2::maxStreamVariables);
    EXPECT_TRUE(getLastLogLine().contains("limit")) << getLastLogLine();

    // Known names still update; the limit is logged once.
    logPrintf("marker");
    // Sent as site lines instead of rows: the limit holds for this kind too, and it stops new
    // names, not updates of known ones.
    store.processMimeData("n0: changed\nfresh: dropped", 99, 0);
    EXPECT_EQ(store.getVariable("n0").toString(), "changed");
    EXPECT_FALSE(store.getVariableNames().contains("fresh"));
    EXPECT_TRUE(getLastLogLine().endsWith("marker"));
}

// A device's texts cannot fill a store either: a value past its size is dropped and the
// variable keeps what it had, values stop once the store holds its bytes, and the debug
// history keeps its newest lines within the same size.
TEST(StreamVariableData, AStreamCannotFillAStoreWithLongTexts)
{
    const int most = SysVarStoreVer2::maxStreamValueBytes;
    SysVarStoreVer2 store;
    store.processMimeData("small", 18, 0);
    // One byte over the limit is refused and "small" stays; exactly the limit is accepted two
    // lines further down.
    store.processMimeData(juce::String::repeatedString("j", most + 1), 18, 0);
    EXPECT_EQ(store.getVariable("JSON Data").toString(), "small");
    store.processMimeData(juce::String::repeatedString("j", most), 18, 0);
    EXPECT_EQ(store.getVariable("JSON Data").toString().length(), most);
    // The second line's name is one byte too long, so that line is dropped while Speed before it
    // is stored. The count of nine below confirms that the long name was not added.
    store.processMimeData("Speed: 5\n" + juce::String::repeatedString("n", SysVarStoreVer2::maxNameBytes + 1) + ": 1\n", 99, 0);
    EXPECT_EQ(store.getVariable("Speed").toString(), "5");
    EXPECT_EQ(store.getNumVariables(), 9) << "JSON Data, the seven a site text sets, Speed";

    // Rows of long values: the store takes them until they hold its bytes together.
    const auto value = juce::String::repeatedString("v", most);
    juce::StringArray names, values;
    // Ten rows more than the byte limit could hold, so the last rows are certain to be refused.
    const int rows = (int) (SysVarStoreVer2::maxStreamBytes / (size_t) most) + 10;
    for (int i = 0; i < rows; ++i)
    {
        names.add("n" + juce::String(i));
        values.add(value);
    }
    store.processMimeData(names.joinIntoString(","), 15, 0);
    // The whole row is far longer than one value may be, yet its pieces are accepted: the value
    // limit applies to each piece after splitting.
    store.processMimeData(values.joinIntoString(","), 17, 0);
    size_t held = 0;
    for (const auto& name : store.getVariableNames())
        held += (size_t) store.getVariable(name).toString().getNumBytesAsUTF8();
    EXPECT_LE(held, SysVarStoreVer2::maxStreamBytes);
    // The lower bound shows that the store really filled up instead of stopping early; it leaves a
    // margin of two full values.
    EXPECT_GT(held, SysVarStoreVer2::maxStreamBytes - 2 * (size_t) most);
    EXPECT_FALSE(store.getVariableNames().contains("n" + juce::String(rows - 1)));

    SysVarStoreVer2 debug;
    for (int i = 0; i < 20; ++i)
        debug.processMimeData(juce::String(i) + juce::String::repeatedString("d", 10000), 14, 0);
    auto history = debug.getVariable("NVR Debug").toString();
    EXPECT_LE(history.getNumBytesAsUTF8(), (size_t) most);
    EXPECT_TRUE(history.startsWith("14ddd") && history.endsWith("19" + juce::String::repeatedString("d", 10000)))
        << history.substring(0, 20);
    // Each of these characters takes two bytes in UTF-8, so the text is twice the limit. Cut to
    // the limit it has most / 2 characters, and filling it exactly requires most to be even.
    debug.processMimeData(juce::String::repeatedString("\u00e9", most), 14, 0);
    history = debug.getVariable("NVR Debug").toString();
    EXPECT_EQ(history.getNumBytesAsUTF8(), (size_t) most) << "one text alone keeps its start, whole characters";
    EXPECT_EQ(history.length(), most / 2);
}

TEST(StreamVariableData, LineSplittingHandlesEveryLineEnd)
{
    EXPECT_EQ(streamdata::splitLines("a\nb\r\nc\rd"), juce::StringArray({ "a", "b", "c", "d" }));
    // Blank lines vanish, but spaces inside a line stay.
    EXPECT_EQ(streamdata::splitLines("\r\n\r\n x \n"), juce::StringArray(" x "));
    EXPECT_EQ(streamdata::splitLines("").size(), 0);
    EXPECT_EQ(streamdata::splitKeepingEmpty(",a,", ','), juce::StringArray({ "", "a", "" }));
    // Empty text gives no pieces at all, whereas a single separator gives two empty ones.
    EXPECT_EQ(streamdata::splitKeepingEmpty("", ',').size(), 0);
}

TEST(StreamVariableData, BytesThatAreNotUtf8BecomeLatin1AndNothingIsLost)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        juce::String expected;
    };
    // The literals are broken after some escapes because a hex escape takes in every hex digit
    // that follows: "\xD0" "b" written as one would no longer be the byte D0 and a letter b. One
    // bad sequence makes each byte a character of its own, so the cut sequence E2 82 becomes
    // U+00E2 and U+0082.
    const Case cases[] = {
        { "valid text stays", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", juce::String(juce::CharPointer_UTF8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")) },
        { "stray lead byte", "a\xD0" "b", juce::String::charToString(0x61) + juce::String::charToString(0xD0) + "b" },
        { "sequence cut by the end", "x\xE2\x82", "x" + juce::String::charToString(0xE2) + juce::String::charToString(0x82) },
        { "degree sign in Latin-1", "21\xB0" "C", "21" + juce::String::charToString(0xB0) + "C" },
    };
    for (const auto& c : cases)
    {
        const auto text = validUtf8Text(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(text, c.expected) << c.what;
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), (int) std::strlen(text.toRawUTF8()))) << c.what;
    }
}

TEST(StreamVariableData, InvalidUtf8FromADeviceIsHandledSafely)
{
    // Raw bytes turned into a String unchecked, ending in a run of lead bytes without followers.
    const char bytes[] = "Site-Id: 12\n\nSite-ILat: 5d: 12\xD0\xD0\xD0\xD0\xD0\xD0\xD0\xD0\xD0";
    // The length leaves out the terminating zero of the array.
    const auto raw = juce::String::fromUTF8(bytes, (int) sizeof(bytes) - 1);
    SysVarStoreVer2 store;
    store.processMimeData(raw, 99, 0);
    EXPECT_EQ(store.getVariable("Site-Id").toString(), "12");
    // The value ends at the second colon, so the stray bytes after it are not part of this
    // variable.
    EXPECT_TRUE(store.getVariable("Site-ILat").toString().startsWith("5d"));
    // Runs the row splitter over the same bytes; only getting through the call matters here, as
    // its result is not checked.
    store.processMimeData(raw, 15, 0);
    store.processMimeData(raw, 14, 0);
    // Nothing the device sent is dropped: the nine stray bytes come through as nine characters.
    EXPECT_EQ(store.getVariable("NVR Debug").toString(), validUtf8Text(bytes, sizeof(bytes) - 1));
    EXPECT_TRUE(store.getVariable("NVR Debug").toString().endsWith(juce::String::repeatedString(juce::String::charToString(0xD0), 9)));
}

// A stream text of a megabyte of separators splits in milliseconds: every piece was found by
// counting from the start of the text again.
TEST(StreamVariableData, AMegabyteOfSeparatorsSplitsInLinearTime)
{
    const auto started = std::chrono::steady_clock::now();
    // n separators give n + 1 empty pieces. Counting from the start for each piece would cost
    // about n * n / 2 steps, some 5.5 * 10^11 for this text, so even the generous ten-second bound
    // tells the two apart without failing on a slow machine.
    const auto pieces = streamdata::splitKeepingEmpty(juce::String::repeatedString(":", 1024 * 1024), ':');
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(pieces.size(), 1024 * 1024 + 1);
    EXPECT_LT(took, std::chrono::seconds(10));
}

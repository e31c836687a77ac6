#include <cmath>
#include <cstring>
#include <limits>
#include "StoredPassword.h"
#include "TextBuilder.h"
#include "Utilities.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

TEST(RandomIdentifier, SixCharactersLetterFirstFromTheTable)
{
    const juce::String table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::set<juce::String> seen;
    for (int i = 0; i < 2000; ++i)
    {
        const auto id = makeRandomString();
        ASSERT_EQ(id.length(), 6) << id;
        ASSERT_TRUE(juce::CharacterFunctions::isLetter(id[0]) && id[0] < 128) << id;
        ASSERT_TRUE(id.containsOnly(table)) << id;
        seen.insert(id);
    }
    // Re-seeding before every draw must still give distinct identifiers.
    EXPECT_GT(seen.size(), 1990u);
}

TEST(UrlCodecs, DecodeTable)
{
    const struct { const char* in; const char* out; } cases[] = {
        { "a%20b+c%41", "a b cA" },
        { "100%", "100" },
        { "%4", "4" },
        { "%C3%A9", "\xc3\xa9" },
        { "x%00y", "xy" },   // a decoded zero byte is dropped
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlDecode(juce::String::fromUTF8(c.in)), juce::String::fromUTF8(c.out)) << c.in;
}

TEST(UrlCodecs, BytesThatAreNotUtf8DecodeAsLatin1)
{
    // "%ff" and a lone lead byte at the end must not yield a broken framework string.
    const auto decoded = urlDecode("a%ff%c3");
    EXPECT_EQ(decoded, juce::String::charToString(0x61) + juce::String::charToString(0xff) + juce::String::charToString(0xc3));
    EXPECT_EQ(decoded.substring(0, 10).length(), 3);
    EXPECT_EQ(textFromBytes("\xc3\xa9", 2), juce::String::fromUTF8("\xc3\xa9"));
}

TEST(OutsideText, OnlyWellFormedUtf8IsTakenAsUtf8AndEveryResultCopiesWhole)
{
    // The framework's own check lets overlong forms through; its strings then measure such a
    // character shorter than its bytes and a copy wrote past the end of the new string.
    const struct
    {
        const char* what;
        std::string bytes;
        bool strict;
        juce::String asText;   // what textFromBytes makes of it
    } cases[] = {
        { "ASCII", "Dab", true, "Dab" },
        { "two-, three- and four-byte forms", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true,
          juce::String::fromUTF8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") },
        { "a four-byte overlong form", "D\xf0\x8c\x8c\x8c", false,
          juce::String("D") + juce::String::charToString(0xf0) + juce::String::charToString(0x8c) + juce::String::charToString(0x8c)
              + juce::String::charToString(0x8c) },
        { "a two-byte overlong slash", "a\xc0\xaf", false, juce::String("a") + juce::String::charToString(0xc0) + juce::String::charToString(0xaf) },
        { "a surrogate", "\xed\xa0\x80", false,
          juce::String::charToString(0xed) + juce::String::charToString(0xa0) + juce::String::charToString(0x80) },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false,
          juce::String::charToString(0xf4) + juce::String::charToString(0x90) + juce::String::charToString(0x80) + juce::String::charToString(0x80) },
        { "a lead byte cut short", "ab\xe2\x82", false, juce::String("ab") + juce::String::charToString(0xe2) + juce::String::charToString(0x82) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isStrictUtf8(c.bytes.data(), c.bytes.size()), c.strict) << c.what;
        const auto text = textFromBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(text, c.asText) << c.what;
        EXPECT_EQ(text.substring(1).length(), text.length() - 1) << c.what;
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), (int) text.getNumBytesAsUTF8())) << c.what;
        // validUtf8Text keeps the well-formed sequences and reads the rest as Latin-1.
        const auto kept = validUtf8Text(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(kept.substring(1).length(), kept.length() - 1) << c.what;
        if (c.strict)
            EXPECT_EQ(kept, text) << c.what;
    }
    const std::string mixed = "\xc3\xa9\xf0\x8c\x8c\x8cz";
    EXPECT_EQ(validUtf8Text(mixed.data(), mixed.size()), juce::String::fromUTF8("\xc3\xa9") + juce::String::charToString(0xf0)
                                                             + juce::String::charToString(0x8c) + juce::String::charToString(0x8c)
                                                             + juce::String::charToString(0x8c) + "z");
}

TEST(OutsideText, FrameworkStringsCopyBrokenUtf8WithinTheirSpace)
{
    // Text that reached a framework string without the checks above (a script's output, say):
    // the framework's copy of UTF-8 is made character by character, as its space was measured.
    const char* broken[] = { "D\xf0\x8c\x8c\x8c", "x\xc0\xaf\xe0\x80\xaf", "ab\xf0\x8c\x8c\x8c\xf0\x8c\x8c\x8c" };
    for (const char* bytes : broken)
    {
        const juce::String text(juce::CharPointer_UTF8 { bytes });
        const auto tail = text.substring(1);
        EXPECT_EQ(tail.length(), text.length() - 1) << bytes;
        EXPECT_EQ(juce::String::fromUTF8(tail.toRawUTF8()), tail) << bytes;
    }
}

TEST(UrlCodecs, EncodeKeepsUnreservedAndEscapesEveryOtherByte)
{
    EXPECT_EQ(toHexString(juce::String::fromUTF8("a b/\xc3\xa9")), "a+b%2f%c3%a9");
    EXPECT_EQ(toHexString("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(toHexString("%+&="), "%25%2b%26%3d");
    EXPECT_EQ(urlDecode(toHexString(juce::String::fromUTF8("p\xc3\xa4ss w+rd/?"))), juce::String::fromUTF8("p\xc3\xa4ss w+rd/?"));
}

TEST(HexDigits, ValuesAndEncoding)
{
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('9'), 9);
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitChar(0x1b), 'b');

    const uint8_t bytes[16] = { 0x00, 0x01, 0xab, 0xff, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0 };
    char out[33];
    out[32] = '#';
    hexEncode16(bytes, out);
    EXPECT_EQ(std::string(out, 32), "0001ABFF102030405060708090A0B0C0");
    EXPECT_EQ(out[32], '#');   // no terminator written
}

TEST(ChannelLists, MaskTable)
{
    const struct { const char* list; bool low; uint32_t mask; } cases[] = {
        { "1,3-5", true, 29u },
        { "33,64", false, 2147483649u },
        { "", true, 0u },
        { "2,2", true, 2u },
        { "5-2", true, 0u },
        { "1_3; 32", true, 0x80000007u },
        { "31-40", false, 0xffu },          // only 33-40 fall in the high half
        { "1-4000000000", true, 0xffffffffu },   // a huge range ends, without overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCommaMask(c.list, c.low), c.mask) << c.list;
}

TEST(ChannelLists, NumberListInOrderMet)
{
    EXPECT_EQ(parseIntList("7;1-3"), juce::StringArray({ "7", "1", "2", "3" }));
    EXPECT_EQ(parseIntList(""), juce::StringArray({ "0" }));
    EXPECT_TRUE(parseIntList("5-2").isEmpty());
    EXPECT_EQ(parseIntList("1,,2"), juce::StringArray({ "1", "0", "2" }));
}

TEST(Sexagesimal, Table)
{
    const struct { const char* text; double value; } cases[] = {
        { "51 30 36 N", 51.51 },
        { "0 7 39.6 W", -0.1277 },
        { "12.5", 12.5 },
        { "33:52:0 S", -33.866667 },
        { "10 30 0 5 5", 10.5 },   // digits after the third group are ignored
        { "", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(parseTimeOfDay(c.text), c.value, 1e-4) << c.text;
}

TEST(Deadlines, FiftyMillisecondsEarlyAndZeroMeansNone)
{
    EXPECT_EQ(deadlineFromNow(0), 0);
    EXPECT_TRUE(isDeadlineDue(currentTimeMillis() + 50));
    EXPECT_FALSE(isDeadlineDue(currentTimeMillis() + 1000));
    EXPECT_TRUE(isDeadlineDue(currentTimeMillis() - 100000));
    // Across the 32-bit wrap the signed difference still decides.
    const int32_t nearWrap = (int32_t) ((uint32_t) currentTimeMillis() + 0x7fffff00u);
    EXPECT_FALSE(isDeadlineDue(nearWrap));
}

TEST(DateOrder, RegionDecides)
{
    EXPECT_EQ(getDateOrderForRegion("US"), "mm-dd-yyyy");
    EXPECT_EQ(getDateOrderForRegion("en_USA"), "mm-dd-yyyy");
    EXPECT_EQ(getDateOrderForRegion("GB"), "dd-mm-yyyy");
    EXPECT_EQ(formatDateForRegion("US"), "%m-%d-%Y");
    EXPECT_EQ(formatDateForRegion("DE"), "%d-%m-%Y");
}

TEST(QualityNames, LowMediumHighInOrder)
{
    EXPECT_EQ(qualityNames, juce::StringArray({ "lo", "med", "hi" }));
}

class LocalTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            saved = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        if (saved.empty())
            unsetenv("TZ");
        else
            setenv("TZ", saved.c_str(), 1);
        tzset();
    }
    std::string saved;
};

TEST_F(LocalTime, FieldsRoundTripInEverySeason)
{
    const std::time_t moments[] = {
        1705320000,   // 15 Jan 2024, winter time
        1721044800,   // 15 Jul 2024, summer time
        1729989000,   // 27 Oct 2024 00:30 UTC: 02:30 summer time, the first of the repeated hour
        1729992600,   // 27 Oct 2024 01:30 UTC: 02:30 winter time, the second of the repeated hour
    };
    for (auto t : moments)
        EXPECT_EQ(localTimeFieldsToTimeCount(t), (int64_t) t) << t;
    EXPECT_NEAR((double) getLocalTimeFields(), (double) std::time(nullptr), 2.0);
}

TEST_F(LocalTime, OffsetEastOfUtcIncludesDaylightSaving)
{
    const auto offset = getCurrentDateTimeFields();
    const std::time_t now = std::time(nullptr);
    std::tm fields {};
    localtime_r(&now, &fields);
    EXPECT_EQ(offset, fields.tm_isdst > 0 ? 7200 : 3600);
}

// Device XML goes through one parser entry: instructions inside elements (which hang the
// framework's parser when text follows) are dropped, the rest reads as before.
TEST(UntrustedXml, ProcessingInstructionsInsideElementsNeitherHangNorChangeTheRest)
{
    struct Case { const char* text; const char* tag; const char* content; };
    for (const auto& c : { Case { "<ca><?/?>/", nullptr, nullptr },
                           Case { "<a><?pi x?>text</a>", "a", "text" },
                           Case { "<?xml version=\"1.0\"?><a>t</a>", "a", "t" },
                           Case { "  <?xml version=\"1.0\"?>\n<a><b>1</b><?x?></a>", "a", "1" },
                           Case { "<a>t<?never closed", nullptr, nullptr },
                           Case { "<ca>\xef\x18&&#x", nullptr, nullptr },
                           Case { "\x0c<a><<?/?>?/?>/", nullptr, nullptr },   // removing one instruction joins the next
                           Case { "<a>x<<?p?>?q?>y</a>", nullptr, nullptr },   // "<" before "<?" is not XML
                           Case { "<a>x &#x41; &#66; &amp; &lt; & &#x; &#12</a>", "a", "x A B & < & &#x; &#12" },
                           Case { "not xml", nullptr, nullptr } })
    {
        const auto root = parseUntrustedXml(c.text);
        if (c.tag == nullptr)
        {
            if (root != nullptr)
            {
                EXPECT_TRUE(root->getTagName().isNotEmpty()) << c.text;
            }
            continue;
        }
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(root->getTagName(), juce::String(c.tag)) << c.text;
        EXPECT_EQ(root->getAllSubText(), juce::String(c.content)) << c.text;
    }
}

// JSON from outside: numbers too long for a 64-bit integer read as the nearest double
// (the framework's parser overflowed on them); strings and ordinary numbers stay exact.
TEST(UntrustedJson, LongIntegersReadAsDoublesAndTheRestIsUnchanged)
{
    const auto parsed = parseUntrustedJson("{\"a\": 5555555555555555555555, \"b\": -12345678901234567890.5, \"c\": 123456789012345678,"
                                           " \"d\": \"99999999999999999999999\", \"e\": '1\\'99999999999999999999', \"f\": 1e400,"
                                           " \"g\": [7, 0.12345678901234567890123, 3e2]}");
    ASSERT_TRUE(parsed.isObject());
    EXPECT_TRUE(parsed["a"].isDouble());
    EXPECT_DOUBLE_EQ((double) parsed["a"], 5.555555555555555555555e21);
    EXPECT_DOUBLE_EQ((double) parsed["b"], -1.23456789012345678905e19);
    EXPECT_EQ((juce::int64) parsed["c"], 123456789012345678LL);
    EXPECT_EQ(parsed["d"].toString(), "99999999999999999999999");
    EXPECT_EQ(parsed["e"].toString(), "1'99999999999999999999");
    EXPECT_EQ((int) parsed["g"][0], 7);
    EXPECT_NEAR((double) parsed["g"][1], 0.123456789012345678, 1e-15);
    EXPECT_DOUBLE_EQ((double) parsed["g"][2], 300.0);

    juce::var result;
    EXPECT_TRUE(parseUntrustedJson("[1234567890123456789012345678901234567890e", result).failed());
    EXPECT_TRUE(parseUntrustedJson(juce::String::repeatedString("9", 5000), result).failed()); // not an object or array
    EXPECT_TRUE(parseUntrustedJson("[" + juce::String::repeatedString("9", 5000) + "]", result).wasOk());
    EXPECT_GT((double) result[0], 1e300);

    // Exponents too long for an int: infinity or zero, as the parser's own limits give them.
    ASSERT_TRUE(parseUntrustedJson("[1e12345678901, 2.5E-99999999999, -3e+0000000000002, 4e00007]", result).wasOk());
    EXPECT_TRUE(std::isinf((double) result[0]));
    EXPECT_EQ((double) result[1], 0.0);
    EXPECT_DOUBLE_EQ((double) result[2], -300.0) << "leading zeros of an exponent are no digits";
    EXPECT_DOUBLE_EQ((double) result[3], 4e7);
    ASSERT_TRUE(parseUntrustedJson("[12345678901234567890123e-99999999999]", result).wasOk());
    EXPECT_EQ((double) result[0], 0.0);
    // Numbers at the edge of the range keep their value and sign.
    ASSERT_TRUE(parseUntrustedJson("[1E+308, -1e308, 1.7976931348623157e308, -2e308, 4.9e-324]", result).wasOk());
    EXPECT_EQ((double) result[0], 1e308);
    EXPECT_EQ((double) result[1], -1e308);
    EXPECT_EQ((double) result[2], std::numeric_limits<double>::max());
    EXPECT_TRUE(std::isinf((double) result[3]) && (double) result[3] < 0);
    EXPECT_GT((double) result[4], 0.0);

    // A minus sign the parser would read as a number with whatever follows it.
    for (const char* broken : { "[-'14748222222222222222222']", "{\"a\": -x12345678901234567890}", "[-]", "[1,-" })
        EXPECT_TRUE(parseUntrustedJson(broken, result).failed()) << broken;
    ASSERT_TRUE(parseUntrustedJson("[- 12, -3, \"-x\"]", result).wasOk());
    EXPECT_EQ((int) result[0], -12);

    // Deep nesting fails before the recursive parser could run off the stack.
    EXPECT_TRUE(parseUntrustedJson(juce::String::repeatedString("[", 2000000), result).failed());
    EXPECT_TRUE(result.isVoid());
    const auto deepButFine = juce::String::repeatedString("[", 200) + juce::String::repeatedString("]", 200);
    EXPECT_TRUE(parseUntrustedJson(deepButFine, result).wasOk());
    EXPECT_TRUE(parseUntrustedJson("[\"" + juce::String::repeatedString("[", 300) + "\"]", result).wasOk())
        << "brackets inside strings do not count";
}

// The var tree callers get: keys in their order (a repeated key keeps its first place and its
// last value), number types as the framework gives them, and the framework's own dialect.
TEST(UntrustedJson, TreesKeepKeyOrderNumberTypesAndTheFrameworksDialect)
{
    juce::var v;
    ASSERT_TRUE(parseUntrustedJson("{\"z\": 1, \"a\": [true, false, null], \"m\": {\"k\": \"v\"}, \"z\": 2}", v).wasOk());
    juce::StringArray keys;
    for (const auto& p : v.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    EXPECT_EQ(keys.joinIntoString(","), "z,a,m");
    EXPECT_EQ((int) v["z"], 2);
    EXPECT_TRUE(v["a"][0].isBool() && (bool) v["a"][0] && v["a"][2].isVoid());
    EXPECT_EQ(v["m"]["k"].toString(), "v");

    struct Number { const char* text; bool isInt, isInt64, isDouble; double value; };
    for (const auto& n : { Number { "2147483647", true, false, false, 2147483647.0 }, Number { "-2147483647", true, false, false, -2147483647.0 },
                           Number { "2147483648", false, true, false, 2147483648.0 }, Number { "-2147483648", false, true, false, -2147483648.0 },
                           Number { "9223372036854775807", false, true, false, 9223372036854775807.0 },
                           Number { "-9223372036854775808", false, true, false, -9223372036854775808.0 },
                           Number { "18446744073709551615", false, false, true, 18446744073709551615.0 },
                           Number { "-0", true, false, false, 0.0 }, Number { "1.5", false, false, true, 1.5 },
                           Number { "1E2", false, false, true, 100.0 }, Number { "0.1e-2", false, false, true, 0.001 } })
    {
        ASSERT_TRUE(parseUntrustedJson(juce::String("[") + n.text + "]", v).wasOk()) << n.text;
        EXPECT_EQ(v[0].isInt(), n.isInt) << n.text;
        EXPECT_EQ(v[0].isInt64(), n.isInt64) << n.text;
        EXPECT_EQ(v[0].isDouble(), n.isDouble) << n.text;
        EXPECT_DOUBLE_EQ((double) v[0], n.value) << n.text;
    }

    // The dialect the framework's writer and older files use.
    ASSERT_TRUE(parseUntrustedJson("{'single': 'it\\'s \"q\"', \"bell\": \"\\a\\q\", \"raw\": \"a\tb\nc\", \"neg\": - 5,"
                                   " \"list\": [1, 2,], \"end\": 1,}", v).wasOk());
    EXPECT_EQ(v["single"].toString(), "it's \"q\"");
    EXPECT_EQ(v["bell"].toString(), "\aq");
    EXPECT_EQ(v["raw"].toString(), "a\tb\nc");
    EXPECT_EQ((int) v["neg"], -5);
    EXPECT_EQ(v["list"].size(), 2);

    // What the framework's writer makes reads back the same, characters past 16 bits included.
    auto* o = new juce::DynamicObject();
    o->setProperty("text", juce::String::fromUTF8("caf\xc3\xa9 \xf0\x9f\x93\xb7 \x07 \"\\/"));
    o->setProperty("big", (juce::int64) 1234567890123LL);
    o->setProperty("real", -0.25);
    o->setProperty("nested", juce::var(juce::Array<juce::var> { juce::var(1), juce::var("x") }));
    const juce::var written(o);
    ASSERT_TRUE(parseUntrustedJson(juce::JSON::toString(written), v).wasOk());
    EXPECT_EQ(juce::JSON::toString(v), juce::JSON::toString(written));
    EXPECT_EQ(v["text"].toString(), written["text"].toString());

    // Nothing at all is nothing; what follows the value is not read.
    EXPECT_TRUE(parseUntrustedJson(" \n", v).wasOk());
    EXPECT_TRUE(v.isVoid());
    ASSERT_TRUE(parseUntrustedJson("[1] trailing words", v).wasOk());
    EXPECT_EQ(v.size(), 1);
}

// A double written by the framework's writer reads back as the very same double, also where 16
// digits are not enough to tell it from its neighbour (the writer gave 16 and changed them), and
// in the shortest text that does so.
TEST(UntrustedJson, WrittenNumbersReadBackAsTheSameDouble)
{
    struct Case { double value; const char* written; };
    const Case cases[] = {
        { 1.0000000000000003e23, "1.0000000000000003e23" },     // read from 100000000000000021960646
        { 1e23, "1.0e23" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 0.1, "0.1" },
        { std::nextafter(100000.0, 1e6), "100000.00000000001" },
        { std::nextafter(1.0, 2.0), "1.0000000000000002" },
        { 123456789.12345679, "1.2345678912345679e8" },
        { 2.2250738585072014e-308, "2.2250738585072014e-308" }, // the smallest normal double
        { 4.9406564584124654e-324, "5.0e-324" },                // the smallest of all
        { 1.7976931348623157e308, "1.7976931348623157e308" },   // the largest
        { -2.5e-6, "-2.5e-6" },
        { 1e6, "1.0e6" },
        { 1e-5, "1.0e-5" },
        { -0.0, "-0.0" },
        { 0.0, "0.0" },
        { 42.0, "42.0" },
    };
    for (const auto& c : cases)
    {
        const auto written = juce::JSON::toString(juce::var(juce::Array<juce::var> { juce::var(c.value) }), true);
        EXPECT_EQ(written, juce::String("[") + c.written + "]") << c.written;
        juce::var back;
        ASSERT_TRUE(parseUntrustedJson(written, back).wasOk()) << written;
        const double read = (double) back[0];
        EXPECT_EQ(std::memcmp(&read, &c.value, sizeof read), 0) << written << " read back as " << read;
        EXPECT_EQ(juce::JSON::toString(back, true), written);
    }

    // The text the round trip was first seen to change on.
    juce::var first;
    ASSERT_TRUE(parseUntrustedJson("{\"a\": 100000000000000021960646 }", first).wasOk());
    const auto written = juce::JSON::toString(first, true);
    juce::var again;
    ASSERT_TRUE(parseUntrustedJson(written, again).wasOk());
    EXPECT_EQ((double) again["a"], (double) first["a"]) << written;
    EXPECT_EQ(juce::JSON::toString(again, true), written);
}

TEST(UntrustedJson, BrokenTextFailsWithItsPlaceAndGivesNothing)
{
    juce::var v;
    for (const char* broken : { "{\"a\": 1", "[1 2]", "{\"\": 1}", "[NaN]", "[Infinity]", "[-Infinity]", "[007]", "[.5]", "[\"\\u12\"]",
                                "{a: 1}", "\"just a string\"", "[\"\\ud800\"]", "[1e]", "[,]", "[1,,]", "{,}" })
    {
        const auto result = parseUntrustedJson(broken, v);
        EXPECT_TRUE(result.failed()) << broken;
        EXPECT_TRUE(v.isVoid()) << broken;
        EXPECT_TRUE(result.getErrorMessage().isNotEmpty()) << broken;
    }
    const auto result = parseUntrustedJson("{\n  \"a\": [1,\n  x]}", v);
    EXPECT_TRUE(result.getErrorMessage().startsWith("3:3: error:")) << result.getErrorMessage();
    EXPECT_TRUE(parseUntrustedJson(juce::String::repeatedString("{\"a\":", 20) + "1" + juce::String::repeatedString("}", 20), v, 10)
                    .getErrorMessage()
                    .contains("nested more than 10 levels")) << "the caller's limit holds";
}

namespace
{
// An object of `keys` keys named prefix<first>, prefix<first + 1>, ...
std::string objectOfKeys(int keys, const std::string& prefix = "k", int first = 0)
{
    std::string text = "{";
    for (int i = first; i < first + keys; ++i)
        text += (i == first ? "\"" : ",\"") + prefix + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

// The thread's processor time for a parse, in milliseconds.
double threadMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1e6;
}

// The least processor time of a few parses of each text (the machine's other work only ever
// adds to a run), each of a text of its own as each message or file is, the two taking turns
// so that a busy moment of the machine falls on both alike.
std::pair<double, double> fastestParseMs(const std::string& first, const std::string& second)
{
    double best[2] = { 1e9, 1e9 };
    for (int run = 0; run < 16; ++run)
    {
        juce::var v;
        const juce::String text(run % 2 == 0 ? first : second);
        const double start = threadMs();
        EXPECT_TRUE(parseUntrustedJson(text, v).wasOk());
        auto& b = best[run % 2];
        b = std::min(b, threadMs() - start);
    }
    return { best[0], best[1] };
}
}

// Objects of many keys: up to the limit they are read with their keys in order (a key given
// twice keeps its first place and its last value, also in a large object), one key or one
// name past it is refused, and an estate's worth of objects that repeat their names is read.
TEST(UntrustedJson, KeysPerObjectAndNamesPerTextAreLimited)
{
    juce::var v;
    ASSERT_TRUE(parseUntrustedJson(objectOfKeys(maxJsonKeys), v).wasOk());
    ASSERT_EQ(v.getDynamicObject()->getProperties().size(), maxJsonKeys);
    EXPECT_EQ(v.getDynamicObject()->getProperties().getName(maxJsonKeys - 1).toString(), "k" + juce::String(maxJsonKeys - 1));
    EXPECT_EQ((int) v["k1234"], 1234);

    const auto big = objectOfKeys(40);
    ASSERT_TRUE(parseUntrustedJson(big.substr(0, big.size() - 1) + ",\"k3\":\"again\",\"k30\":\"again\",\"z\":1}", v).wasOk());
    EXPECT_EQ(v.getDynamicObject()->getProperties().size(), 41);
    EXPECT_EQ(v.getDynamicObject()->getProperties().getName(3).toString(), "k3");
    EXPECT_EQ(v["k3"].toString(), "again");
    EXPECT_EQ(v["k30"].toString(), "again");
    EXPECT_EQ(v.getDynamicObject()->getProperties().getName(40).toString(), "z");

    const auto tooMany = parseUntrustedJson(objectOfKeys(maxJsonKeys + 1), v);
    EXPECT_TRUE(tooMany.failed());
    EXPECT_TRUE(v.isVoid());
    EXPECT_TRUE(tooMany.getErrorMessage().contains("more than " + juce::String(maxJsonKeys))) << tooMany.getErrorMessage();
    // The same names spread over objects of a few keys each.
    std::string spread = "[";
    for (int i = 0; i <= maxJsonKeys; i += 2)
        spread += (i == 0 ? "" : ",") + std::string("{\"n") + std::to_string(i) + "\":1,\"n" + std::to_string(i + 1) + "\":2}";
    EXPECT_TRUE(parseUntrustedJson(spread + "]", v).failed());

    // A hundred thousand site-like records of the same dozen names.
    std::string estate = "{\"servers\":[";
    for (int s = 0; s < 100000; ++s)
        estate += (s == 0 ? "" : ",") + std::string("{\"id\":\"S") + std::to_string(s)
                  + "\",\"servtype\":0,\"name\":\"Site\",\"url\":\"10.0.0.1\",\"user\":\"\",\"auto_health\":0,\"latitude\":0.5,"
                    "\"longitude\":0.5,\"cameraList_v2\":[{\"alias_camera_num\":1,\"title\":\"Gate\"}]}";
    ASSERT_TRUE(parseUntrustedJson(estate + "]}", v).wasOk());
    EXPECT_EQ(v["servers"].getArray()->size(), 100000);
    EXPECT_EQ(v["servers"][99999]["id"].toString(), "S99999");
}

// Building an object costs time in proportion to its keys: one object of the largest size takes
// about as long as the same keys in objects of a hundred. Names new to the program go into the
// framework's pool of names for good (a new one there costs a move of all the others), so only
// so many are taken from texts: past that a text bringing new ones is refused, and one of known
// names is still read.
TEST(UntrustedJson, ObjectsAreBuiltInTimeLinearInTheirKeysAndNewNamesAreBounded)
{
    // The same keys and names in as many bytes.
    const auto one = objectOfKeys(maxJsonKeys);
    std::string hundreds = "[";
    for (int i = 0; i < maxJsonKeys; i += 100)
        hundreds += (i == 0 ? "" : ",") + objectOfKeys(100, "k", i);
    hundreds += "]";
    const auto [oneMs, hundredsMs] = fastestParseMs(one, hundreds);
    EXPECT_LT(oneMs, 3.0 * hundredsMs + 1.0) << oneMs << " ms for one object, " << hundredsMs << " ms for objects of a hundred keys";

    int taken = 0;
    juce::String refusal;
    for (int text = 0; text < 40 && refusal.isEmpty(); ++text)
    {
        juce::var v;
        const auto result = parseUntrustedJson(objectOfKeys(5000, "t" + std::to_string(text) + "_"), v);
        if (result.failed())
            refusal = result.getErrorMessage();
        else
            ++taken;
    }
    EXPECT_GE(taken, 5) << "tens of thousands of new names are taken";
    EXPECT_LT(taken, 40) << "new names are not taken without end";
    EXPECT_TRUE(refusal.contains("new to the console")) << refusal;
    juce::var v;
    EXPECT_TRUE(parseUntrustedJson(one, v).wasOk()) << "names read before are still read";
    EXPECT_TRUE(parseUntrustedJson("{\"t0_17\": 1, \"k5\": [2]}", v).wasOk());
}

// The element tree callers get, and what is refused.
TEST(UntrustedXml, TreesOfElementsTextAndAttributesAsTheFrameworkBuildsThem)
{
    const auto root = parseUntrustedXml(juce::String::fromUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- head -->\n"
                                        "<r z=\"1\" a='&lt;2&gt;' m=\"&#x41;&amp;\">\n"
                                        "  lead <!-- inside --> text\n"
                                        "  <b/>\n"
                                        "  <![CDATA[ <raw> & ]]>\n"
                                        "  <c>caf\xc3\xa9</c> tail\n"
                                        "</r>\n<after>ignored</after>"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "r");
    ASSERT_EQ(root->getNumAttributes(), 3);
    EXPECT_EQ(root->getAttributeName(0), "z");
    EXPECT_EQ(root->getAttributeName(1), "a");
    EXPECT_EQ(root->getAttributeValue(1), "<2>");
    EXPECT_EQ(root->getAttributeValue(2), "A&");
    // Text, element, CDATA, element, text: blanks alone between them are dropped.
    ASSERT_EQ(root->getNumChildElements(), 5);
    EXPECT_TRUE(root->getChildElement(0)->isTextElement());
    EXPECT_EQ(root->getChildElement(0)->getText(), "\n  lead  text\n  ");
    EXPECT_EQ(root->getChildElement(1)->getTagName(), "b");
    EXPECT_EQ(root->getChildElement(2)->getText(), " <raw> & ");
    EXPECT_EQ(root->getChildElement(3)->getAllSubText(), juce::String::fromUTF8("caf\xc3\xa9"));
    EXPECT_EQ(root->getChildElement(4)->getText(), " tail\n");

    // Entities of a document type are text, never expanded; a reference to a character XML
    // does not allow is text too.
    const auto laughs = parseUntrustedXml("<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                          "<d>&b;&#0;&#x110000;</d>");
    ASSERT_NE(laughs, nullptr);
    EXPECT_EQ(laughs->getAllSubText(), "&b;&#0;&#x110000;");

    // Deep nesting: within the limit it reads, past it nothing does.
    const auto nested = [](int depth) {
        return juce::String::repeatedString("<e>", depth) + "x" + juce::String::repeatedString("</e>", depth);
    };
    EXPECT_NE(parseUntrustedXml(nested(200)), nullptr);
    juce::String error;
    EXPECT_EQ(parseUntrustedXml(nested(100000), error), nullptr);
    EXPECT_TRUE(error.contains("nested more than 256 levels")) << error;

    for (const char* broken : { "<a><b></a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "text<a/>", "", "<a>" })
    {
        EXPECT_EQ(parseUntrustedXml(broken, error), nullptr) << broken;
        EXPECT_TRUE(error.startsWith("XML: ")) << broken;
    }
    EXPECT_EQ(parseUntrustedXml("<a>\n<b>1</b\n>", error), nullptr);
    EXPECT_TRUE(error.contains("line 3")) << error;
}

TEST(QuotedSplit, SeparatorsInsideQuotesDoNotSplit)
{
    struct Case { const char* text; char separator; juce::StringArray pieces; };
    for (const auto& c : { Case { "", ',', {} }, Case { "a", ',', { "a" } }, Case { "a,", ',', { "a", "" } },
                           Case { "\"a,b\",c", ',', { "\"a,b\"", "c" } }, Case { "k: \"1:2\": 3", ':', { "k", " \"1:2\"", " 3" } },
                           Case { "x\ry\"\r\"z", '\r', { "x", "y\"\r\"z" } } })
        EXPECT_EQ(splitOutsideQuotes(c.text, (juce::juce_wchar) c.separator), c.pieces) << c.text;
}

TEST(QuotedSplit, ALongTextSplitsInTimeProportionalToItsLength)
{
    // A megabyte piece, as a peer's alarm or a device's reply may hold: copied once it splits
    // in milliseconds; grown a character at a time it took most of a minute.
    const auto piece = juce::String::repeatedString("x", 1024 * 1024);
    const auto started = std::chrono::steady_clock::now();
    const auto pieces = splitOutsideQuotes(piece + ",\"q,q\"\r" + piece, ',');
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0], piece);
    EXPECT_EQ(pieces[1], "\"q,q\"\r" + piece);
    EXPECT_LT(took, std::chrono::seconds(3));
}

// Numbers at the start of device and file texts, read as the framework reads them but safe on
// any number of digits (the framework's own reading overflowed an int on long digit runs).
// The build's framework converts a var's double or text to an integer held to the range (the
// installed one's conversion is undefined past it); values inside it convert as before.
TEST(LeadingNumbers, FrameworkValuesConvertToIntegersHeldToTheRange)
{
    EXPECT_EQ((int) juce::var(5.555e54), std::numeric_limits<int>::max());
    EXPECT_EQ((int) juce::var(-1.0e10), std::numeric_limits<int>::min());
    EXPECT_EQ((int) juce::var(std::nan("")), 0);
    EXPECT_EQ((juce::int64) juce::var(1.0e300), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ((juce::int64) juce::var(-1.0e300), std::numeric_limits<juce::int64>::min());
    EXPECT_EQ((int) juce::var(-7.9), -7);
    EXPECT_EQ((juce::int64) juce::var(4.0e15), INT64_C(4000000000000000));
    EXPECT_EQ((int) juce::var(juce::String::repeatedString("5", 60)), std::numeric_limits<int>::max());
    EXPECT_EQ((int) juce::var("-" + juce::String::repeatedString("5", 60)), std::numeric_limits<int>::min());
    EXPECT_EQ((juce::int64) juce::var(juce::String::repeatedString("9", 40)), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ((int) juce::var(" -42 px"), -42);
    EXPECT_EQ((int) juce::var("3000000000"), std::numeric_limits<int>::max());
    EXPECT_EQ((juce::int64) juce::var("+3000000000"), INT64_C(3000000000));
}

TEST(LeadingNumbers, ReadLikeTheFrameworkWithoutOverflow)
{
    const struct { const char* text; double expected; } doubles[] = {
        { "12.5", 12.5 }, { "  -3e2 km", -300.0 }, { "+.5", 0.5 }, { "7.", 7.0 }, { "abc", 0.0 }, { "", 0.0 }, { ".", 0.0 },
        { "1e", 1.0 }, { "2e+", 2.0 }, { "inf", 0.0 }, { "nan", 0.0 }, { "0x10", 0.0 }, { "5e-400", 0.0 },
    };
    for (const auto& c : doubles)
        EXPECT_EQ(leadingDouble(c.text), c.expected) << c.text;
    EXPECT_TRUE(std::isinf(leadingDouble("6" + juce::String::repeatedString("6", 30) + "e" + juce::String::repeatedString("6", 40))));
    EXPECT_EQ(leadingDouble("0." + juce::String::repeatedString("0", 500) + "1e-" + juce::String::repeatedString("9", 30)), 0.0);

    const struct { const char* text; int expected; } ints[] = {
        { "42", 42 }, { " -7x", -7 }, { "+3", 3 }, { "x1", 0 }, { "", 0 },
        { "2147483647", 2147483647 }, { "2147483648", 2147483647 }, { "-2147483649", -2147483647 - 1 },
    };
    for (const auto& c : ints)
        EXPECT_EQ(leadingInt(c.text), c.expected) << c.text;
    EXPECT_EQ(leadingInt(juce::String::repeatedString("9", 5000)), 2147483647);
    EXPECT_EQ(leadingInt("-" + juce::String::repeatedString("9", 5000)), -2147483647 - 1);

    const struct { const char* text; int64_t expected; } longs[] = {
        { " 1234567890123", INT64_C(1234567890123) }, { "9223372036854775807", INT64_MAX }, { "9223372036854775808", INT64_MAX },
        { "-9223372036854775808", INT64_MIN }, { "-9223372036854775809", INT64_MIN }, { "99999999999999999999999", INT64_MAX }, { "-", 0 },
    };
    for (const auto& c : longs)
        EXPECT_EQ(leadingInt64(c.text), c.expected) << c.text;
}

// Texts of a megabyte or more from devices, files and peers, through the readings that made
// them a character or an element at a time: each takes milliseconds. Grown that way, the
// framework's string copies itself for every character added and its element walks its whole
// list for every child, so each of these took half a minute or more.
TEST(OutsideText, LongTextsAreReadInLinearTime)
{
    constexpr int size = 1024 * 1024;
    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    const std::string notUtf8(size, '\xe9');
    const auto zeros = juce::String::repeatedString("0", 2 * size);
    const auto blanks = juce::String::repeatedString(" ", 4 * size);
    const auto commas = juce::String::repeatedString(",", size);
    std::string manyChildren = "<list>";
    for (int i = 0; i < 200000; ++i)
        manyChildren += "<i/>";
    manyChildren += "</list>";
    std::string manyAttributes = "<a", manyNames = "<list>";
    for (int i = 0; i < 200000; ++i)
    {
        manyAttributes += " a" + std::to_string(i) + "=\"1\"";
        manyNames += "<i" + std::to_string(i) + "/>";
    }
    manyAttributes += "/>";
    manyNames += "</list>";
    const StoredPasswordKeyPair keys { { "10001", "ffe000ff" }, { "57edf941", "ffe000ff" } };

    const Case cases[] = {
        { "bytes that are not UTF-8", [&] {
              const auto text = validUtf8Text(notUtf8.data(), notUtf8.size());
              EXPECT_EQ(text.length(), size);
              EXPECT_EQ(text[size - 1], (juce::juce_wchar) 0xe9);
          } },
        { "bytes that are not UTF-8, each taken as Latin-1", [&] {
              const auto text = textFromBytes(notUtf8.data(), notUtf8.size());
              EXPECT_EQ(text.length(), size);
              EXPECT_EQ(text[size - 1], (juce::juce_wchar) 0xe9);
          } },
        { "URL decoding of escaped bytes that are not UTF-8", [&] {
              EXPECT_EQ(urlDecode(juce::String::repeatedString("%e9", size)).length(), size);
          } },
        { "URL encoding", [&] { EXPECT_EQ(toHexString(blanks), juce::String::repeatedString("+", 4 * size)); } },
        { "a split at every separator", [&] { EXPECT_EQ(splitAtEvery(commas, ',').size(), size + 1); } },
        { "XML of many elements", [&] {
              const auto root = parseUntrustedXml(juce::String(manyChildren));
              ASSERT_NE(root, nullptr);
              EXPECT_EQ(root->getNumChildElements(), 200000);
          } },
        { "XML of an element with many attributes", [&] {
              juce::String error;
              EXPECT_EQ(parseUntrustedXml(juce::String(manyAttributes), error), nullptr);
              EXPECT_TRUE(error.contains("more than 256 attributes")) << error;
          } },
        { "XML of many different names", [&] {
              juce::String error;
              EXPECT_EQ(parseUntrustedXml(juce::String(manyNames), error), nullptr);
              EXPECT_TRUE(error.contains("more than 10000 different element and attribute names")) << error;
          } },
        { "a stored password of zeros", [&] { EXPECT_EQ(decryptStoredPassword(zeros, keys), ""); } },
        { "a stored password of many digits", [&] { EXPECT_EQ(decryptStoredPassword(zeros.replaceCharacter('0', '7'), keys), ""); } },
    };
    for (const auto& c : cases)
    {
        const auto started = std::chrono::steady_clock::now();
        c.run();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::seconds(5)) << c.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

// What the linear builder makes: every character as the framework would store it, whatever
// was added (characters of any plane, texts, UTF-8), with no zero and no broken sequence.
TEST(OutsideText, TheTextBuilderMakesWhatAppendingWouldHaveMade)
{
    const juce::juce_wchar characters[] = { 'a', 0xe9, 0x20ac, 0x1f600, 0, 0xd800, 0x110000 };
    TextBuilder built;
    juce::String appended;
    for (auto c : characters)
    {
        built.add(c);
        if (c != 0)
            appended += (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff ? (juce::juce_wchar) 0xfffd : c;
    }
    built.add(juce::String::fromUTF8("\xc3\xbc")).addUtf8("-z");
    appended += juce::String::fromUTF8("\xc3\xbc") + "-z";
    EXPECT_EQ(built.toString(), appended);
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(built.toString().toRawUTF8(), (int) built.sizeInBytes()));
    built.clear();
    EXPECT_TRUE(built.toString().isEmpty());
}

// The plain split: empty pieces count, an empty text has none.
TEST(OutsideText, SplitAtEverySeparator)
{
    struct Case { const char* text; juce::StringArray pieces; };
    for (const auto& c : { Case { "", {} }, Case { "a", { "a" } }, Case { ",", { "", "" } }, Case { "a,,b", { "a", "", "b" } },
                           Case { "\"a,b\"", { "\"a", "b\"" } } })
        EXPECT_EQ(splitAtEvery(c.text, ','), c.pieces) << c.text;
}

#include "Base64Lenient.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
std::string decode(const char* text, int capacity = 256)
{
    uint8_t out[256] = {};
    const int n = base64DecodeLenient(text, out, capacity);
    return std::string(reinterpret_cast<const char*>(out), (size_t) n);
}
}

TEST(Base64Lenient, DecodesStandardTextAsRfc4648)
{
    const struct { const char* in; const char* out; } cases[] = {
        { "TWFu", "Man" },
        { "TQ==", "M" },
        { "TWE=", "Ma" },
        { "aGVsbG8gd29ybGQ=", "hello world" },
        { "aGVs\r\nbG8g d29y\tbGQ=", "hello world" },   // white space and line breaks are skipped
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.in), c.out) << c.in;
}

TEST(Base64Lenient, UrlAlphabetAndPercentEscapes)
{
    EXPECT_EQ(decode("-_-_"), decode("+/+/"));
    EXPECT_EQ(decode("-_-_"), std::string("\xfb\xff\xbf", 3));
    // An escaped "=" inside the text is dropped whole and changes nothing.
    EXPECT_EQ(decode("TW%3DFu"), "Man");
    EXPECT_EQ(decode("TQ%3D%3D"), "M");
    // A percent sign at the very end does not read past the text.
    EXPECT_EQ(decode("TWFu%"), "Man");
    EXPECT_EQ(decode("TWFu%4"), "Man");
}

TEST(Base64Lenient, StopsAtCapacity)
{
    uint8_t out[4] = { 0, 0, 0, 0x55 };
    EXPECT_EQ(base64DecodeLenient("TWFu", out, 2), 2);
    EXPECT_EQ(out[0], 'M');
    EXPECT_EQ(out[1], 'a');
    EXPECT_EQ(out[2], 0);   // nothing written past the capacity
    EXPECT_EQ(base64DecodeLenient("TWFuTWFuTWFu", out, 3), 3);
    EXPECT_EQ(base64DecodeLenient("TWFu", out, 0), 0);
}

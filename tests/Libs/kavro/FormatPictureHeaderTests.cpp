/*
 * Checks the picture header as a binary record and as comment text. The binary tests convert a
 * big-endian fixture to host order and back, and split a packet into text, picture and rest by the
 * lengths in its header. The text tests feed "Key: value" lines to parseImageCommentBlock, which
 * updates the caller's header in place and collects the lines it does not know as extra text,
 * where findparam looks values up. The last test writes a header out with buildCommentBlock and
 * parses it again.
 */
#include "FormatTestBytes.h"
#include "JpegHeader.h"
#include "Logging.h"
#include "PictureHeader.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kavro;
using namespace formattest;

namespace
{
// A header as a device sends it: every numeric field big-endian, distinct values everywhere.
Bytes bigEndianHeaderFixture()
{
    // The order of the appends is the wire layout: 13 words (52 bytes), 4 raw bytes, two texts of
    // 31, six 16-bit words, a locale of 30 and two more words, 168 bytes in all. Adding, removing
    // or reordering a line shifts everything behind it.
    Bytes b;
    appendBE32(b, 0xDECADE11);   // magic
    appendBE32(b, 1);            // mode
    appendBE32(b, 7);            // camera
    appendBE32(b, 1);            // format
    appendBE32(b, 120);          // text length
    appendBE32(b, 5000);         // picture size
    appendBE32(b, 0x01020304);
    appendBE32(b, 0x05060708);
    appendBE32(b, 40);           // Q
    appendBE32(b, 0x00A0);       // detectors
    appendBE32(b, 0x12000);      // status
    appendBE32(b, 1703462398);   // time
    appendBE32(b, 1500);         // milliseconds
    append(b, { 0xAA, 0xBB, 0xCC, 0xDD });
    // Zero-filled to the full field width, so the copied text is terminated without copying a
    // terminator.
    Bytes title(31, 0);
    std::memcpy(title.data(), "Gate", 4);
    append(b, title);
    Bytes alarm(31, 0);
    std::memcpy(alarm.data(), "Door open", 9);
    append(b, alarm);
    appendBE16(b, 0x1111);
    appendBE16(b, 0x2222);
    appendBE16(b, 704);
    appendBE16(b, 576);
    appendBE16(b, 0x0C0B);
    appendBE16(b, 0x0B0A);
    Bytes locale(30, 0);
    std::memcpy(locale.data(), "en_GB", 5);
    append(b, locale);
    appendBE32(b, (uint32_t) -60);
    appendBE32(b, 0x8001);
    return b;
}

// Does not clear the header first; callers may preset fields to see whether the parser leaves them
// alone.
std::string extraOf(std::string_view comment, PictureHeader& header)
{
    std::string extra;
    parseImageCommentBlock(comment.data(), comment.size(), header, &extra);
    return extra;
}
}

TEST(FormatPictureHeader, BigEndianRecordConvertsEveryFieldAndKeepsTexts)
{
    const Bytes wire = bigEndianHeaderFixture();
    ASSERT_EQ(wire.size(), pictureHeaderSize);

    PictureHeader h;
    ASSERT_TRUE(readPictureHeader(wire, h, true));
    EXPECT_EQ(h.magic, pictureHeaderMagic);
    EXPECT_EQ(h.mode, 1u);
    EXPECT_EQ(h.cameraNumber, 7);
    EXPECT_EQ(h.format, 1);
    EXPECT_EQ(h.textLength, 120u);
    EXPECT_EQ(h.pictureSize, 5000u);
    EXPECT_EQ(h.reserved24, 0x01020304u);
    EXPECT_EQ(h.qFactor, 40);
    EXPECT_EQ(h.activeDetectors, 0xA0u);
    EXPECT_EQ(h.status, 0x12000u);
    EXPECT_EQ(h.time, 1703462398u);
    EXPECT_EQ(h.milliseconds, 1500u);
    // These four are single bytes, so swapping them as a word would turn AA BB CC DD round.
    EXPECT_EQ(h.reserved52[0], 0xAA);   // not converted
    EXPECT_EQ(h.reserved52[3], 0xDD);
    EXPECT_EQ(headerText(h.title), "Gate");
    EXPECT_EQ(headerText(h.alarmText), "Door open");
    EXPECT_EQ(h.formatWord1, 0x1111);
    EXPECT_EQ(h.width, 704);
    EXPECT_EQ(h.height, 576);
    EXPECT_EQ(h.aspectWord1 >> 8, 0x0C);
    EXPECT_EQ(h.aspectWord2 >> 8, 0x0B);
    EXPECT_EQ(headerText(h.locale), "en_GB");
    EXPECT_EQ(h.utcOffset, -60);
    EXPECT_EQ(h.activeAlarms, 0x8001u);

    // Comparing all bytes also covers fields without a check of their own, such as the word
    // 0x05060708 and the 16-bit 0x2222.
    const auto back = writePictureHeader(h, true);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), wire.begin()));

    // Swapping is its own inverse; a field swapped with the wrong width or left half done would
    // differ here.
    PictureHeader swapped = h;
    swapPictureHeader(swapped);
    swapPictureHeader(swapped);
    EXPECT_EQ(std::memcmp(&swapped, &h, pictureHeaderSize), 0);
}

TEST(FormatPictureHeader, ShortRecordIsRefused)
{
    Bytes wire = bigEndianHeaderFixture();
    // One byte less than a full record, the closest length that must fail.
    wire.pop_back();
    PictureHeader h;
    EXPECT_FALSE(readPictureHeader(wire, h, true));
}

TEST(FormatPictureHeader, TextFieldsKeepRoomForTheTerminator)
{
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        { "", "" },
        { "Gate", "Gate" },
        { std::string(30, 'a'), std::string(30, 'a') },
        { std::string(31, 'b'), std::string(30, 'b') },
        { std::string(200, 'c'), std::string(30, 'c') },
    };
    for (const auto& c : cases)
    {
        PictureHeader h = makeClearedHeader();
        // Filled with 'x' first, so a missing terminator cannot be hidden by zeros that were
        // already there.
        std::memset(h.title, 'x', sizeof(h.title));
        setHeaderText(h.title, c.text);
        // The title has 31 bytes: 30 characters fit, and the 31st always stays the terminator.
        EXPECT_EQ(h.title[30], 0) << c.text.size();
        EXPECT_EQ(headerText(h.title), c.expected);
    }

    // The comment parser goes through the same rule for all three texts.
    PictureHeader h = makeClearedHeader();
    const std::string longText(100, 'z');
    const std::string comment = "Name: " + longText + "\r\nAlarm-text: " + longText + "\r\nLocale: " + longText + "\r\n";
    parseImageCommentBlock(comment.data(), comment.size(), h, nullptr);
    EXPECT_EQ(headerText(h.title), std::string(30, 'z'));
    EXPECT_EQ(headerText(h.alarmText), std::string(30, 'z'));
    // The locale is one byte shorter than the other two texts, so it holds 29 characters.
    EXPECT_EQ(headerText(h.locale), std::string(29, 'z'));
    EXPECT_EQ(h.utcOffset, 0);   // the field after locale is untouched
}

TEST(FormatPictureHeader, FrameSplitChecksLengthsAgainstPacket)
{
    PictureHeader h = makeClearedHeader();
    h.magic = pictureHeaderMagic;
    h.textLength = 10;
    h.pictureSize = 20;
    const auto bytes = writePictureHeader(h, false);
    Bytes packet(bytes.begin(), bytes.end());
    // 34 bytes follow the header: 10 of text, 20 of picture and 4 that must come back as the rest.
    packet.resize(packet.size() + 30 + 4, 0x55);

    auto frame = splitPictureFrame(packet);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->text.size(), 10u);
    EXPECT_EQ(frame->picture.size(), 20u);
    EXPECT_EQ(frame->rest.size(), 4u);

    // With 34 bytes available, 35 of text alone and 10 + 25 together are each one too many. The
    // last two pairs add up to 1 in 32-bit arithmetic, so a check on the wrapped sum would accept
    // them.
    const std::pair<uint32_t, uint32_t> bad[] = { { 35, 0 }, { 10, 25 }, { 0xFFFFFFFF, 2 }, { 2, 0xFFFFFFFF } };
    for (auto [text, picture] : bad)
    {
        h.textLength = text;
        h.pictureSize = picture;
        const auto b = writePictureHeader(h, false);
        // Only the header at the front is replaced; the packet keeps its size.
        std::copy(b.begin(), b.end(), packet.begin());
        EXPECT_FALSE(splitPictureFrame(packet).has_value()) << text << " " << picture;
    }
}

TEST(FormatCommentBlock, DeviceCommentFillsHeader)
{
    const std::string comment = "Version: 00.03\r\nName: Gate\r\nNumber: 3\r\nDate: 24/12/2023\r\nTime: 23:59:58\r\n"
                                "MSec: 1500\r\nQ-Factor: 40\r\nAlarm-text: Motion\r\nActive-alarms: 1F\r\n"
                                "Active-detectors: a0\r\nComments: dropped\r\nLocale: de_DE\r\nUTCoffset: -120\r\n";
    PictureHeader h = makeClearedHeader();
    const auto extra = extraOf(comment, h);
    // The cleared header has no magic; the line "Version: 00.03" sets it.
    EXPECT_EQ(h.magic, pictureHeaderMagic);
    EXPECT_EQ(headerText(h.title), "Gate");
    EXPECT_EQ(h.cameraNumber, 3);
    EXPECT_EQ(h.time, 1703462398u);
    EXPECT_EQ(h.milliseconds, 1500u);
    EXPECT_EQ(h.qFactor, 40);
    EXPECT_EQ(headerText(h.alarmText), "Motion");
    // Alarms and detectors are read as hexadecimal without a prefix, in either letter case: 1F is
    // 31 and a0 is 160.
    EXPECT_EQ(h.activeAlarms, 0x1Fu);
    EXPECT_EQ(h.activeDetectors, 0xA0u);
    EXPECT_EQ(headerText(h.locale), "de_DE");
    EXPECT_EQ(h.utcOffset, -120);
    // The "Comments" line is known and thrown away, so it does not turn up as extra text either.
    EXPECT_EQ(extra, "");
}

TEST(FormatCommentBlock, UnknownLinesBecomeExtraTextForFindparam)
{
    PictureHeader h = makeClearedHeader();
    h.cameraNumber = 9;
    const auto extra = extraOf("Version: 00.04\r\nAlias: 7\r\nPTZ:1\nNumber: x\r\n\r\n", h);
    // Each kept line gets CR LF whatever its ending was, as PTZ shows. The empty line vanishes,
    // and "Number: x" is consumed although its value is unusable.
    EXPECT_EQ(extra, "Version: 00.04\r\nAlias: 7\r\nPTZ:1\r\n");
    EXPECT_EQ(h.magic, 0u);         // another version number is free text
    EXPECT_EQ(h.cameraNumber, 9);   // a key without a number changes nothing

    std::string value;
    // The result is the length of the value, and the blank after the colon belongs to it: " 7"
    // gives 2. A missing name, or a name without a colon, gives 0.
    EXPECT_EQ(findparam("Alias", extra, value), 2);
    EXPECT_EQ(value, " 7");
    EXPECT_EQ(findparam("PTZ", extra, value), 1);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(findparam("Missing", extra, value), 0);
    EXPECT_EQ(findparam("Version", "Version 2\r\n", value), 0);
    EXPECT_NE(getLastLogLine().indexOf("findparam, no ':' in string"), -1);
    // A value is cut to 20 characters; the other 20 digits are dropped.
    EXPECT_EQ(findparam("Long", "Long:" + std::string(40, '9'), value), 20);
}

TEST(FormatCommentBlock, LineRules)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string expectedExtra;
    };
    const std::string longLine(600, 'q');
    // Texts with a NUL inside need an explicit length, or the string would end there. A NUL at a
    // line start ends the parse unless a line feed follows at once. The literal after \x90 is
    // split because B is a hex digit and would join the escape. The 600-character line is not
    // shortened but continues as a second line of 89.
    const Case cases[] = {
        { "NUL at a line start ends the parse", std::string("A\r\n\0B\r\n", 7), "A\r\n" },
        { "high byte at a line start ends the parse", "A\r\n\x90" "B\r\n", "A\r\n" },
        { "NUL before LF is an empty line", std::string("A\r\n\0\nB\r\n", 8), "A\r\nB\r\n" },
        { "line without CR keeps its last character", "AB\nC", "AB\r\nC\r\n" },
        { "long line is cut at 511", longLine + "\r\n", std::string(511, 'q') + "\r\n" + std::string(89, 'q') + "\r\n" },
        { "the length limits the parse", "ABC\r\nDEF\r\n", "ABC\r\nDE\r\n" },
    };
    for (const auto& c : cases)
    {
        PictureHeader h = makeClearedHeader();
        std::string extra;
        // Seven bytes cover "ABC", its CR LF and "DE"; the unfinished line still counts. The other
        // cases pass their whole text.
        const size_t length = std::string_view(c.name).starts_with("the length") ? 7 : c.text.size();
        parseImageCommentBlock(c.text.data(), length, h, &extra);
        EXPECT_EQ(extra, c.expectedExtra) << c.name;
    }
}

TEST(FormatCommentBlock, WithoutDateTheTimeIsKept)
{
    PictureHeader h = makeClearedHeader();
    h.time = 12345;
    // The lengths passed here are the full texts including CR LF: 14 + 2 for a single line, 18 +
    // 16 for the pair below.
    parseImageCommentBlock("Time: 10:00:00\r\n", 16, h, nullptr);
    EXPECT_EQ(h.time, 12345u);
    parseImageCommentBlock("Date: 1/1/1970\r\n", 16, h, nullptr);
    // A date alone means midnight. The 10:00:00 of the call before is not remembered, or this
    // would be 36000.
    EXPECT_EQ(h.time, 0u);
    // Out-of-range fields roll over like the calendar conversion does.
    parseImageCommentBlock("Date: 32/12/2023\r\nTime: 24:00:00\r\n", 34, h, nullptr);
    // 32 December becomes 1 January 2024, and hour 24 moves on to midnight of 2 January.
    EXPECT_EQ(h.time, (uint32_t) utcSecondsFromCivil(2024, 1, 2, 0, 0, 0));
}

TEST(FormatCommentBlock, BuiltCommentParsesBackToTheSameFields)
{
    PictureHeader h = makeClearedHeader();
    h.magic = pictureHeaderMagic;
    h.cameraNumber = 12;
    h.time = 1700000001;
    // Close to a million, to show that the value is neither reduced to below 1000 nor carried into
    // the seconds.
    h.milliseconds = 987654;
    h.qFactor = 75;
    // The top bit is set, so the hexadecimal value must be read as unsigned 32 bits.
    h.activeAlarms = 0xDEADBEEF;
    h.activeDetectors = 0x10;
    h.utcOffset = 330;
    setHeaderText(h.title, "Car park\nnorth");
    setHeaderText(h.alarmText, "Line crossed");
    setHeaderText(h.locale, "en_IN");

    const auto comment = buildCommentBlock(h, "Alias: 4\r\n");
    PictureHeader back = makeClearedHeader();
    const auto extra = extraOf(comment, back);
    EXPECT_EQ(back.magic, h.magic);
    EXPECT_EQ(back.cameraNumber, 12);
    EXPECT_EQ(back.time, h.time);
    EXPECT_EQ(back.milliseconds, h.milliseconds);
    EXPECT_EQ(back.qFactor, 75);
    EXPECT_EQ(back.activeAlarms, h.activeAlarms);
    EXPECT_EQ(back.activeDetectors, h.activeDetectors);
    EXPECT_EQ(back.utcOffset, 330);
    // A line feed inside the title would end its line in the comment and turn "north" into a line
    // of its own, so it comes back as a blank.
    EXPECT_EQ(headerText(back.title), "Car park north");
    EXPECT_EQ(headerText(back.alarmText), "Line crossed");
    EXPECT_EQ(headerText(back.locale), "en_IN");
    EXPECT_EQ(extra, "Alias: 4\r\n");
}

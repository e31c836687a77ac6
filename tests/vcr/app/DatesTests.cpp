/*
 * Checks how typed time and date text turns into 32-bit UTC seconds and back, for the date orders
 * 0 (day first), 1 (month first) and 2 (year first). Two table tests feed readTimeEntry and
 * compare the outcome, then the seconds where the entry was accepted. The test between them
 * formats one known time with each order's record and reads it back, so writing and reading have
 * to agree.
 */
#include "VcrDates.h"
#include <gtest/gtest.h>

TEST(VcrDates, TimeEntriesReadInEachDateOrder)
{
    struct Case { const char* time; const char* date; int order; VcrTimeEntry outcome; int64_t expected; };
    // A wholly blank date is noDate, but a blank or non-digit part of a time is badNumber. Digits
    // that read well but name no real day, such as 29-02-17, are badDate, and so is order 3. The
    // two rows for 2000 lie one day apart, 951868800 - 951782400 = 86400, which shows that 29
    // February is counted.
    const Case cases[] = {
        { "14:05:09", "26-12-17", 0, VcrTimeEntry::ok, 1514297109 },   // 26 Dec 2017 14:05:09 UTC
        { "14:05:09", "12-26-17", 1, VcrTimeEntry::ok, 1514297109 },
        { "14:05:09", "17-12-26", 2, VcrTimeEntry::ok, 1514297109 },
        { "00:00:00", "29-02-00", 0, VcrTimeEntry::ok, 951782400 },    // 2000 is a leap year
        { "00:00:00", "02-29-16", 1, VcrTimeEntry::ok, 1456704000 },
        { "00:00:00", "01-03-00", 0, VcrTimeEntry::ok, 951868800 },    // after February 2000
        { " 9: 5: 1", " 1- 1-70", 0, VcrTimeEntry::badDate, 0 },       // 2070 is beyond 32 bits
        { "12:00:00", "  -  -  ", 0, VcrTimeEntry::noDate, 0 },
        { "12:00:00", "__-__-__", 0, VcrTimeEntry::noDate, 0 },
        { "1a:00:00", "01-01-17", 0, VcrTimeEntry::badNumber, 0 },
        { "  :00:00", "01-01-17", 0, VcrTimeEntry::badNumber, 0 },
        { "12:00:00", "0x-01-17", 0, VcrTimeEntry::badNumber, 0 },
        { "12:00:00", "29-02-17", 0, VcrTimeEntry::badDate, 0 },
        { "12:00:00", "01-13-17", 0, VcrTimeEntry::badDate, 0 },
        { "12:00:00", "01-01-17", 3, VcrTimeEntry::badDate, 0 },
    };
    for (const auto& c : cases)
    {
        // Compared only for ok rows, so what a refused entry leaves here is not tested.
        int32_t t = -1;
        EXPECT_EQ(readTimeEntry(c.time, c.date, c.order, t), c.outcome) << c.time << " " << c.date;
        if (c.outcome == VcrTimeEntry::ok)
        {
            EXPECT_EQ(t, c.expected) << c.time << " " << c.date;
        }
    }
}

TEST(VcrDates, FieldsAndStampsFollowTheDateOrder)
{
    const int64_t t = 1459692309;   // 14:05:09 on 3 April 2016 UTC
    // The pointer is used directly because orders 0 to 2 have a record; -1 gives null, as checked
    // below.
    EXPECT_EQ(formatUtc(vcrDateOrder(0)->stampFormat, t), "140509-030416");
    EXPECT_EQ(formatUtc(vcrDateOrder(1)->dateText, t), "04-03-16");
    EXPECT_EQ(formatUtc(vcrDateOrder(2)->longFormat, t), "14:05:09 16-04-03");
    EXPECT_EQ(juce::String(vcrDateOrder(2)->mask), "!00-00-00;1;_");
    EXPECT_EQ(juce::String(vcrDateOrder(1)->label), "mm-dd-yy");
    EXPECT_EQ(vcrDateOrder(-1), nullptr);
    // What is written into a field reads back as the same time.
    for (int order = 0; order < 3; ++order)
    {
        int32_t back = 0;
        // ASSERT ends the test if the entry is refused, since back would then hold no time worth
        // comparing.
        ASSERT_EQ(readTimeEntry(formatUtc("%H:%M:%S", t), formatUtc(vcrDateOrder(order)->dateText, t), order, back),
                  VcrTimeEntry::ok);
        EXPECT_EQ(back, t);
    }
}

TEST(VcrDates, TypedFieldsAreReadByTheirSeparators)
{
    // Expected values are this midnight plus the seconds of the day: 14:05:09 is 14 * 3600 + 5 *
    // 60 + 9 = 50709, and 1:05:09 is 3909.
    const int64_t april3 = 1459641600;   // 3 April 2016 00:00:00 UTC
    struct Case { const char* time; const char* date; int order; VcrTimeEntry outcome; int64_t expected; };
    // With separators a part may have one or two digits, so 105:09:0 fails although it has six
    // digits in all. A blank before a digit passes, a blank between digits (1 6) does not. Hours
    // or minutes out of range, as in 24:00:00 and 14:60:00, come back as badDate, not badNumber.
    const Case cases[] = {
        { "1:05:09", "03-04-16", 0, VcrTimeEntry::ok, april3 + 3909 },
        { "14:5:09", "03-04-16", 0, VcrTimeEntry::ok, april3 + 50709 },
        { "14:05:9", "03-04-16", 0, VcrTimeEntry::ok, april3 + 50709 },
        { " 1: 5: 9", "03-04-16", 0, VcrTimeEntry::ok, april3 + 3909 },   // a field as a mask leaves it
        { "14:05:09", "3-4-16", 0, VcrTimeEntry::ok, april3 + 50709 },
        { "14:05:09", "3/4/16", 0, VcrTimeEntry::ok, april3 + 50709 },
        { "14:05:09", "4-3-16", 1, VcrTimeEntry::ok, april3 + 50709 },
        { "14:05:09", "16-4-3", 2, VcrTimeEntry::ok, april3 + 50709 },
        { "140509", "030416", 0, VcrTimeEntry::ok, april3 + 50709 },     // no separators: two digits a field
        { "1:05", "03-04-16", 0, VcrTimeEntry::badNumber, 0 },
        { "1:05:", "03-04-16", 0, VcrTimeEntry::badNumber, 0 },
        { "14::09", "03-04-16", 0, VcrTimeEntry::badNumber, 0 },
        { "1:2:3:4", "03-04-16", 0, VcrTimeEntry::badNumber, 0 },
        { "105:09:0", "03-04-16", 0, VcrTimeEntry::badNumber, 0 },
        { "1405091", "03-04-16", 0, VcrTimeEntry::badNumber, 0 },
        { "14:05:09", "3-4", 0, VcrTimeEntry::badNumber, 0 },
        { "14:05:09", "3-4-2016", 0, VcrTimeEntry::badNumber, 0 },
        { "14:05:09", "3-4-1 6", 0, VcrTimeEntry::badNumber, 0 },
        { "24:00:00", "03-04-16", 0, VcrTimeEntry::badDate, 0 },
        { "14:60:00", "03-04-16", 0, VcrTimeEntry::badDate, 0 },
        { "14:05:09", "31-4-16", 0, VcrTimeEntry::badDate, 0 },
    };
    for (const auto& c : cases)
    {
        int32_t t = -1;
        EXPECT_EQ(readTimeEntry(c.time, c.date, c.order, t), c.outcome) << "'" << c.time << "' '" << c.date << "'";
        if (c.outcome == VcrTimeEntry::ok)
        {
            EXPECT_EQ(t, c.expected) << "'" << c.time << "' '" << c.date << "'";
        }
    }
    // Without separators the parts are filled two digits at a time from the left, so four digits
    // give 26, 12 and an empty third part.
    const auto fields = splitFieldTriple("2612");
    EXPECT_EQ(fields.first, "26");
    EXPECT_EQ(fields.second, "12");
    EXPECT_TRUE(fields.third.isEmpty());
    EXPECT_TRUE(splitFieldTriple("").anyEmpty());
    EXPECT_TRUE(splitFieldTriple(vcrBlankDateText).anyEmpty());
}

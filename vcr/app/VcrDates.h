#pragma once
#include <juce_core/juce_core.h>
#include <cstdint>
#include <optional>

// Date orders of the replay tool and the shown-time texts of its fields and timelines.
// Times are signed 32-bit UTC seconds since 1970, broken down as UTC calendar fields.

struct VcrDateOrder
{
    const char* menuItem;        // "dd-mm-yyyy"
    const char* displayFormat;   // for the display model: "%d-%m-%Y"
    const char* label;           // "dd-mm-yy"
    const char* mask;            // "!90-90-00;1;_"
    const char* dateText;        // goto and dialog date fields: "%d-%m-%y"
    const char* longFormat;      // timeline: "%H:%M:%S %d-%m-%y"
    const char* shortFormat;     // timeline: "%d-%m-%y"
    const char* stampFormat;     // capture and export names: "%H%M%S-%d%m%y"
};

// The order for 0, 1 or 2; nullptr for any other value.
const VcrDateOrder* vcrDateOrder(int dateFormat);

// The empty text of an eight-character date field and what it reads as when no digit is in it.
inline constexpr const char* vcrEmptyDateField = "__-__-__";
inline constexpr const char* vcrBlankDateText = "  -  -  ";

// strftime of a time broken down as UTC.
juce::String formatUtc(const char* pattern, int64_t seconds);

// Seconds since 1970 of a UTC calendar time (years since 1900, Gregorian day of the year).
int64_t utcSecondsFromFields(int year, int month, int day, int hours, int minutes, int seconds);

// The three fields of a typed time or date, blanks trimmed. They are read by their separators
// (":", "-" or "/"), so "1:05:09" is 1, 05 and 09 and "3-4-16" is 3, 4 and 16; a text without
// any separator is read as the edit's digit places, two characters a field ("2612" is 26, 12
// and nothing). wellFormed is false for a text that is not three fields of at most two
// characters: nothing of it can be read.
struct VcrFieldTriple
{
    juce::String first, second, third;
    bool wellFormed = true;
    bool anyEmpty() const { return first.isEmpty() || second.isEmpty() || third.isEmpty(); }
};
VcrFieldTriple splitFieldTriple(const juce::String& text);

enum class VcrTimeEntry { ok, noDate, badNumber, badDate };

// Reads a typed time (hours, minutes, seconds) and a date field in the given order (two-digit
// years mean 2000 to 2099) into a shown time. noDate when the date field holds no digit;
// badNumber when the text is not three fields or a field is not a whole number; badDate for a
// calendar date or time of day that does not exist or a time beyond 32 bits.
VcrTimeEntry readTimeEntry(const juce::String& timeText, const juce::String& dateText, int dateFormat,
                           int32_t& shownTime);

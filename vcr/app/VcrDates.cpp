#include "VcrDates.h"
#include <Utilities.h>
#include <ctime>
#include <climits>

namespace
{
const VcrDateOrder orders[3] = {
    { "dd-mm-yyyy", "%d-%m-%Y", "dd-mm-yy", "!90-90-00;1;_", "%d-%m-%y", "%H:%M:%S %d-%m-%y", "%d-%m-%y", "%H%M%S-%d%m%y" },
    { "mm-dd-yyyy", "%m-%d-%Y", "mm-dd-yy", "!99-99-00;1;_", "%m-%d-%y", "%H:%M:%S %m-%d-%y", "%m-%d-%y", "%H%M%S-%m%d%y" },
    { "yyyy-mm-dd", "%Y-%m-%d", "yy-mm-dd", "!00-00-00;1;_", "%y-%m-%d", "%H:%M:%S %y-%m-%d", "%y-%m-%d", "%H%M%S-%y%m%d" },
};

bool isLeap(int fullYear)
{
    return (fullYear % 4 == 0 && fullYear % 100 != 0) || fullYear % 400 == 0;
}

int daysInMonth(int fullYear, int month)
{
    static const int days[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeap(fullYear) ? 29 : days[month - 1];
}

std::optional<int> wholeNumber(const juce::String& text)
{
    if (text.isEmpty() || ! text.containsOnly("0123456789"))
        return std::nullopt;
    return leadingInt(text);
}
}

const VcrDateOrder* vcrDateOrder(int dateFormat)
{
    return dateFormat >= 0 && dateFormat <= 2 ? &orders[dateFormat] : nullptr;
}

juce::String formatUtc(const char* pattern, int64_t seconds)
{
    const std::time_t t = (std::time_t) seconds;
    std::tm fields {};
    if (gmtime_r(&t, &fields) == nullptr)
        return {};
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof(buffer), pattern, &fields);
    return juce::String(buffer, n);
}

int64_t utcSecondsFromFields(int year, int month, int day, int hours, int minutes, int seconds)
{
    static const int before[12] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
    int yday = before[(month - 1) % 12] + day - 1;
    if (month > 2 && isLeap(year))
        ++yday;
    const int64_t y = year - 1900;
    return seconds + 60 * minutes + 3600 * hours + 86400LL * yday + 31536000LL * (y - 70)
           + 86400LL * ((y - 69) / 4) - 86400LL * ((y - 1) / 100) + 86400LL * ((y + 299) / 400);
}

VcrFieldTriple splitFieldTriple(const juce::String& text)
{
    VcrFieldTriple fields;
    if (! text.containsAnyOf(":-/"))
    {
        fields = { text.substring(0, 2).trim(), text.substring(2, 4).trim(), text.substring(4, 6).trim() };
        fields.wellFormed = text.length() <= 6;
        return fields;
    }
    juce::StringArray parts;
    parts.addTokens(text, ":-/", {});
    if (parts.size() != 3)
    {
        fields.wellFormed = false;
        return fields;
    }
    fields = { parts[0].trim(), parts[1].trim(), parts[2].trim() };
    fields.wellFormed = fields.first.length() <= 2 && fields.second.length() <= 2 && fields.third.length() <= 2;
    return fields;
}

VcrTimeEntry readTimeEntry(const juce::String& timeText, const juce::String& dateText, int dateFormat,
                           int32_t& shownTime)
{
    const auto t = splitFieldTriple(timeText);
    auto h = wholeNumber(t.first), m = wholeNumber(t.second), s = wholeNumber(t.third);
    if (! t.wellFormed || ! h || ! m || ! s)
        return VcrTimeEntry::badNumber;
    if (dateText == vcrBlankDateText || ! dateText.containsAnyOf("0123456789"))
        return VcrTimeEntry::noDate;
    if (vcrDateOrder(dateFormat) == nullptr)
        return VcrTimeEntry::badDate;
    const auto d = splitFieldTriple(dateText);
    auto a = wholeNumber(d.first), b = wholeNumber(d.second), c = wholeNumber(d.third);
    if (! d.wellFormed || ! a || ! b || ! c)
        return VcrTimeEntry::badNumber;
    int day = *a, month = *b, year = *c;
    if (dateFormat == 1)
    {
        month = *a;
        day = *b;
    }
    else if (dateFormat == 2)
    {
        year = *a;
        month = *b;
        day = *c;
    }
    year += 2000;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || *h > 23 || *m > 59 || *s > 59)
        return VcrTimeEntry::badDate;
    const int64_t value = utcSecondsFromFields(year, month, day, *h, *m, *s);
    if (value > INT32_MAX)
        return VcrTimeEntry::badDate;
    shownTime = (int32_t) value;
    return VcrTimeEntry::ok;
}

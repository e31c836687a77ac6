/*
 * Converts clip values and times to display text, reads edited text back, and works out the
 * capture buttons from messages, without keeping any state outside CaptureButtons. Times count
 * seconds from 1970 and are shown as UTC, so a device offset has to be added first; dateCell does
 * this itself. timeText and readTimeText are a pair, and a change to one format needs the same
 * change in the other.
 */
#include "PlaylistText.h"
#include "Utilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace playlisttext
{
namespace
{
constexpr int64_t lastCalendarSecond = 253402300799;   // 31 Dec 9999 23:59:59

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil (int64_t y, int64_t m, int64_t d)
{
    // The year is counted from March, which puts the leap day at its end. For 1 Jan 1970, y is
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too, where plain division would round towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int integerOf (const juce::var& v)
{
    if (v.isString())
        return leadingInteger (v.toString());
    if (v.isDouble())
    {
        // Checked before the cast: 2147483647.5 gives 2147483647, while 3000000000.0 does not fit
        // and gives 0.
        const double d = (double) v;
        return d > -2147483649.0 && d < 2147483648.0 ? (int) d : 0;
    }
    if (v.isInt() || v.isInt64() || v.isBool())
        return (int) (juce::int64) v;
    return 0;
}
}

juce::String dateCell (int64_t utc, int64_t offset, const juce::String& datePattern)
{
    const int64_t t = utc + offset;
    // The test is on the sum, so utc 3600 with offset -3600 also gives an empty cell.
    if (t <= 0 || t > lastCalendarSecond)
        return {};
    const std::time_t moment = (std::time_t) t;
    std::tm fields {};
    if (gmtime_r (&moment, &fields) == nullptr)
        return {};
    char time[40] = {}, date[40] = {};
    std::strftime (time, sizeof (time), "%H:%M:%S", &fields);
    std::strftime (date, sizeof (date), datePattern.toRawUTF8(), &fields);
    return juce::String (time) + " " + juce::String (date);
}

juce::String cameraCell (const juce::var& clip)
{
    const int alias = integerOf (clip["alias_camera_num"]);
    const auto title = clip["ctitle"].toString();
    return alias != 0 ? juce::String (alias) + " - " + title : title;
}

juce::String timeText (int64_t seconds)
{
    // English names whatever the locale: the editor reads them back.
    static const char* const days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const std::time_t t = (std::time_t) seconds;
    std::tm fields {};
    // The limits keep the year between 1 and 9999, so it fits the four digits of the format.
    if (seconds < -62135596800 || seconds > lastCalendarSecond || gmtime_r (&t, &fields) == nullptr)
        return {};
    return juce::String::formatted ("%s, %02d %s %04d %02d:%02d:%02d", days[fields.tm_wday], fields.tm_mday, months[fields.tm_mon],
                                    fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

std::optional<int64_t> readTimeText (const juce::String& text)
{
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[16] = {};
    // The weekday is skipped and not counted, hence six fields. "Thu, 01 Jan 1970 01:00:00" gives
    // 3600. The width 15 leaves room for the terminator in month.
    if (std::sscanf (text.toRawUTF8(), "%*[a-zA-Z,] %d %15s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) != 6)
        return std::nullopt;
    static const char* const names[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    int monthNumber = 1;
    for (int i = 0; i < 12; ++i)
        if (juce::String (month) == names[i])
            monthNumber = i + 1;
    // Day and time fields carry over instead of being refused: 32 Jan counts as 1 Feb.
    return daysFromCivil (year, monthNumber, day) * 86400 + (int64_t) hour * 3600 + (int64_t) minute * 60 + second;
}

std::optional<int> readOverlap (const juce::String& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Held in 64 bits so that -2147483648 can be negated; the result is then capped at 2147483647.
    const int64_t value = leadingInteger (text);
    return (int) std::min<int64_t> (value < 0 ? -value : value, INT32_MAX);
}

int leadingInteger (const juce::String& text)
{
    return leadingInt (text);
}

bool CaptureButtons::apply (const juce::var& message)
{
    // The copy lets the end of the method report a real change, so a repeated message gives false.
    const auto before = *this;
    const auto type = message["type"].toString();
    if (type == "ButtonsChange")
    {
        if (message["action"].toString() == "reset" && message["button"].toString() == "playlistcapture")
        {
            captureOn = false;
            archiveEnabled = true;
        }
    }
    else if (type == "PlaylistChange" && message["action"].toString() == "events")
    {
        if (message["state"].toString() == "GotEvents")
        {
            // While recording, "GotEvents" changes nothing and the three buttons stay as they are.
            // Any other state value disables them, recording or not.
            if (! recordOn)
                playEnabled = archiveEnabled = captureEnabled = true;
        }
        else
            playEnabled = archiveEnabled = captureEnabled = false;
    }
    return before.recordOn != recordOn || before.captureOn != captureOn || before.playEnabled != playEnabled
           || before.archiveEnabled != archiveEnabled || before.captureEnabled != captureEnabled;
}
}

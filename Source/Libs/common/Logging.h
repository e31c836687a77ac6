#pragma once
#include "JuceIncludes.h"
#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The program-wide printf-style log. Lines get a "H:MM:SS.mmm :" prefix, bytes of
// 0x80 and above become '^' and one trailing newline is dropped.
//
// The format is always a literal of the program: text from outside (device replies, site
// records, file names) goes in as an argument ("%s"). The compiler checks every call.
#if defined(__GNUC__) || defined(__clang__)
#define BT_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define BT_PRINTF_FORMAT(formatIndex, firstArgument)
#endif
void logPrintf(const char* format, ...) BT_PRINTF_FORMAT(1, 2);
void logPrintfScript(const char* format, ...) BT_PRINTF_FORMAT(1, 2);
void logPrintfV(const char* format, va_list args) BT_PRINTF_FORMAT(1, 0);
void logString(const char* format, ...) BT_PRINTF_FORMAT(1, 2);
void logMessageV(const juce::String& format, va_list args);
juce::String getLastLogLine();
// For a fatal-signal handler only, which may not take a lock: the last line's bytes as they lie
// (a line being written at that moment may show half old, half new) and their length.
const char* getLastLogLineUnlocked(size_t& length);

// Keeps a line that could come with every request, datagram or failed accept from flooding
// the log: the first linesPerInterval lines of each kind in an interval are written at once,
// later ones are held back, and the next line written says how many were. Kinds are the
// caller's (an error code, a reason, a reason and its sender). At most maxKinds are
// remembered; the one whose interval began longest ago makes room.
class LogThrottle
{
public:
    explicit LogThrottle(int intervalMs = 10000, int linesPerInterval = 1) : interval(intervalMs), burst(linesPerInterval) {}

    // Whether a line of this kind may be written now; heldBack is then the number of lines of
    // the kind that were not written since the last one.
    bool allow(int kind, int& heldBack);
    bool allow(std::string_view kind, int& heldBack);

private:
    struct Kind
    {
        std::string kind;
        juce::int64 intervalStart = 0;
        int written = 0;
        int heldBack = 0;
    };
    static constexpr size_t maxKinds = 256;

    const int interval;
    const int burst;
    std::mutex lock;
    std::vector<Kind> kinds;
};

// Writes the line when the throttle lets a line of the kind through, with " (N more since)"
// after it when lines of the kind were held back.
void logThrottled(LogThrottle& throttle, std::string_view kind, const char* format, ...) BT_PRINTF_FORMAT(3, 4);

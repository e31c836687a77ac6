/*
 * Formats each debug line into a fixed buffer, cutting it at 2047 characters, and hands it to the
 * atomically stored sink or, with none set, the program log.
 */
#include "DisplayLog.h"

#include "Logging.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace vcrdisplay
{
namespace
{
std::atomic<DisplayLogSink> currentSink { nullptr };
}

void displayLog(const char* format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (auto sink = currentSink.load())
        sink(line);
    else
        logPrintf("%s", line);
}

void setDisplayLogSink(DisplayLogSink sink)
{
    currentSink = sink;
}
}

#pragma once
// The replay display's debug lines ("DX: ...", "SaveToAvi ...", "SetSegViewport ..."). They go
// to the program log; the replay tool points them at its own debug print, which also feeds
// the debug sinks of its tools and tests.

namespace vcrdisplay
{
void displayLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// One formatted line per call; null gives the lines back to the program log.
using DisplayLogSink = void (*)(const char* line);
void setDisplayLogSink(DisplayLogSink sink);
}

#pragma once
#include "JuceIncludes.h"
#include <cstdarg>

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

#pragma once
#include "JuceIncludes.h"
#include <cstdarg>

// The program-wide printf-style log. Lines get a "H:MM:SS.mmm :" prefix, bytes of
// 0x80 and above become '^' and one trailing newline is dropped.
void logPrintf(const char* format, ...);
void logPrintfScript(const char* format, ...);
void logPrintfV(const char* format, va_list args);
void logString(juce::String format, ...);
void logMessageV(const juce::String& format, va_list args);
juce::String getLastLogLine();
// For a fatal-signal handler only, which may not take a lock: the last line's bytes as they lie
// (a line being written at that moment may show half old, half new) and their length.
const char* getLastLogLineUnlocked(size_t& length);

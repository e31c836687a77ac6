#pragma once
#include <juce_core/juce_core.h>
#include <exception>

// Every exception handler of the console reports what it caught here, with its source
// file, line and function. The application object installs the receiver; without one
// (tests, tools) the report is dropped.
void sendUnhandledException(const std::exception* e, const char* sourceFile, int lineNumber, const char* functionName);

using UnhandledExceptionReceiver = void (*)(const std::exception*, const char* sourceFile, int lineNumber, const char* functionName);
void setUnhandledExceptionReceiver(UnhandledExceptionReceiver receiver);

// "Crash.log" in the per-user folder.
juce::File getCrashLogFile();

// "5 Mar 2024 9:05:07": day and hour without leading zero, English month name.
juce::String formatCrashRecordTime(const juce::Time& localTime);

// The three parts of one record, concatenated: the last log line and CR LF; the time and the
// "Brackmoore" line ending in CR LF; the exception's message (nothing when there is none).
juce::String buildCrashRecord(const juce::String& lastLogLine, const juce::Time& localTime, const char* functionName,
                              const char* sourceFile, int lineNumber, const std::exception* e);

// Appends one record to the file, serialised with every other append of this process and
// written with one append so records of other consoles do not interleave. The folder is not
// created: without it the record is dropped and false returned.
bool appendCrashRecord(const juce::File& crashLog, const std::exception* e, const char* sourceFile, int lineNumber,
                       const char* functionName);

// From here on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) appends one record to
// the file before the process ends with that signal as it would have: the last log line and
// CR LF, then the time and "Brackmoore 02000067: fatal signal 11 (SIGSEGV)" and CR LF. The path
// and the time zone are taken now, since the handler may only make async-signal-safe calls.
void installFatalSignalRecord(const juce::File& crashLog);

// Catch clauses for an operation that reports what it caught and then returns as usual.
#define BT_CATCH_AND_REPORT(functionName) \
    catch (const std::exception& btCaught) { sendUnhandledException(&btCaught, __FILE__, __LINE__, functionName); } \
    catch (...) { sendUnhandledException(nullptr, __FILE__, __LINE__, functionName); }

#include "CrashLog.h"
#include "Logging.h"
#include "UserFolders.h"
#include "Utilities.h"
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
std::atomic<UnhandledExceptionReceiver> receiver { nullptr };
std::mutex appendLock;
constexpr int buildNumber = 2000067;

juce::String textOf(const char* text)
{
    return text != nullptr ? textFromBytes(text, std::strlen(text)) : juce::String();
}
}

void setUnhandledExceptionReceiver(UnhandledExceptionReceiver newReceiver)
{
    receiver.store(newReceiver);
}

void sendUnhandledException(const std::exception* e, const char* sourceFile, int lineNumber, const char* functionName)
{
    if (auto r = receiver.load())
        r(e, sourceFile, lineNumber, functionName);
}

juce::File getCrashLogFile()
{
    return getUserFolder().getChildFile("Crash.log");
}

juce::String formatCrashRecordTime(const juce::Time& t)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    return juce::String(t.getDayOfMonth()) + " " + months[t.getMonth()] + " " + juce::String(t.getYear()) + " "
           + juce::String(t.getHours()) + ":" + juce::String(t.getMinutes()).paddedLeft('0', 2) + ":"
           + juce::String(t.getSeconds()).paddedLeft('0', 2);
}

juce::String buildCrashRecord(const juce::String& lastLogLine, const juce::Time& localTime, const char* functionName,
                              const char* sourceFile, int lineNumber, const std::exception* e)
{
    // The form "Brackmoore %08d: unhandledException (%s) sourceFilename %s line %d\r\n".
    const auto line = "Brackmoore " + juce::String(buildNumber).paddedLeft('0', 8) + ": unhandledException ("
                      + textOf(functionName) + ") sourceFilename " + textOf(sourceFile) + " line "
                      + juce::String(lineNumber) + "\r\n";
    juce::String record = lastLogLine + "\r\n" + formatCrashRecordTime(localTime) + " " + line;
    if (e != nullptr)
        record += textOf(e->what());
    return record;
}

bool appendCrashRecord(const juce::File& crashLog, const std::exception* e, const char* sourceFile, int lineNumber,
                       const char* functionName)
{
    const auto record = buildCrashRecord(getLastLogLine(), juce::Time::getCurrentTime(), functionName, sourceFile,
                                         lineNumber, e);
    const auto* bytes = record.toRawUTF8();
    const auto size = std::strlen(bytes);

    std::lock_guard<std::mutex> guard(appendLock);
    FILE* file = std::fopen(crashLog.getFullPathName().toRawUTF8(), "a+");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

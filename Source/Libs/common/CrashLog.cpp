#include "CrashLog.h"
#include "FileWrite.h"
#include "Logging.h"
#include "UserFolders.h"
#include "Utilities.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{
std::atomic<UnhandledExceptionReceiver> receiver { nullptr };
std::mutex appendLock;
constexpr int buildNumber = 2000067;

// What the fatal-signal handler needs, made before any signal arrives.
char fatalRecordPath[4096] = {};
std::atomic<long> fatalRecordUtcOffset { 0 };
constexpr int fatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
// The handler runs on a stack of its own, so a stack overflow is recorded too.
alignas(16) char fatalSignalStack[64 * 1024];

// A small append-only text buffer for the handler: no allocation, no locale.
struct SignalText
{
    char bytes[1024];
    size_t size = 0;
    void add(const char* text, size_t n)
    {
        for (size_t i = 0; i < n && size < sizeof bytes; ++i)
            bytes[size++] = text[i];
    }
    void add(const char* text) { add(text, strlen(text)); }
    void addNumber(long long value, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long long v = negative ? (unsigned long long) -value : (unsigned long long) value;
        do
        {
            digits[n++] = (char) ('0' + (int) (v % 10));
            v /= 10;
        } while (v != 0 && n < (int) sizeof digits);
        while (n < minDigits && n < (int) sizeof digits)
            digits[n++] = '0';
        if (negative)
            add("-", 1);
        while (n > 0)
            add(&digits[--n], 1);
    }
};

const char* signalName(int sig)
{
    switch (sig)
    {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// The crash record's "5 Mar 2024 9:05:07" from seconds since 1970 in local time, by the civil
// calendar's arithmetic (localtime may take a lock).
void addRecordTime(SignalText& out, long long localSeconds)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    long long days = localSeconds / 86400, secondOfDay = localSeconds % 86400;
    if (secondOfDay < 0)
    {
        secondOfDay += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.addNumber(day);
    out.add(" ");
    out.add(months[month - 1]);
    out.add(" ");
    out.addNumber(year);
    out.add(" ");
    out.addNumber(secondOfDay / 3600);
    out.add(":");
    out.addNumber(secondOfDay / 60 % 60, 2);
    out.add(":");
    out.addNumber(secondOfDay % 60, 2);
}

void writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write(fd, bytes, size);
        if (n <= 0)
            return;
        bytes += n;
        size -= (size_t) n;
    }
}

void fatalSignalHandler(int sig)
{
    // The handler's action went back to the default on entry (SA_RESETHAND): once it returns,
    // the signal raised again, or the faulting instruction run again, ends the process.
    const int savedErrno = errno;
    if (fatalRecordPath[0] != 0)
    {
        // Without waiting: a named pipe in the record's place must not hold the dying process.
        const int fd = ::open(fatalRecordPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd >= 0)
        {
            size_t lastLength = 0;
            const char* last = getLastLogLineUnlocked(lastLength);
            writeAll(fd, last, lastLength);
            SignalText line;
            line.add("\r\n");
            addRecordTime(line, (long long) ::time(nullptr) + fatalRecordUtcOffset.load());
            line.add(" Brackmoore ");
            line.addNumber(buildNumber, 8);
            line.add(": fatal signal ");
            line.addNumber(sig);
            line.add(" (");
            line.add(signalName(sig));
            line.add(")\r\n");
            writeAll(fd, line.bytes, line.size);
            ::close(fd);
        }
    }
    errno = savedErrno;
    ::raise(sig);
}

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

void installFatalSignalRecord(const juce::File& crashLog)
{
    const auto path = crashLog.getFullPathName();
    const auto* bytes = path.toRawUTF8();
    const auto size = std::min(std::strlen(bytes), sizeof(fatalRecordPath) - 1);
    std::memcpy(fatalRecordPath, bytes, size);
    fatalRecordPath[size] = 0;
    fatalRecordUtcOffset = (long) juce::Time::getCurrentTime().getUTCOffsetSeconds();

    stack_t stack {};
    stack.ss_sp = fatalSignalStack;
    stack.ss_size = sizeof fatalSignalStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = fatalSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (const int sig : fatalSignals)
        ::sigaction(sig, &action, nullptr);
}

bool appendCrashRecord(const juce::File& crashLog, const std::exception* e, const char* sourceFile, int lineNumber,
                       const char* functionName)
{
    const auto record = buildCrashRecord(getLastLogLine(), juce::Time::getCurrentTime(), functionName, sourceFile,
                                         lineNumber, e);
    const auto* bytes = record.toRawUTF8();
    const auto size = std::strlen(bytes);

    std::lock_guard<std::mutex> guard(appendLock);
    return appendToFile(crashLog, bytes, size, ownerOnlyFileMode).wasOk();
}

#include "Logging.h"
#include "LogRedaction.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
constexpr size_t lineBufferSize = 30000;
constexpr size_t messageBufferSize = 29969;

std::mutex lastLineLock;
char lastLogLine[lineBufferSize] = {};
std::mutex outputLock;
}

void logMessageV(const juce::String& format, va_list args)
{
    char line[lineBufferSize];
    char message[messageBufferSize];

    const auto now = juce::Time::getCurrentTime();
    const auto timeText = now.toString(false, true, true, true);
    int length = std::snprintf(line, sizeof(line), "%s.%03d :", timeText.toRawUTF8(), now.getMilliseconds());
    if (length < 0)
        length = 0;

    std::vsnprintf(message, sizeof(message), format.toRawUTF8(), args);
    // Every message, whoever wrote it, passes the one redaction: a reply or URL logged whole
    // must not put a password in the log (or the crash log, which quotes the last line).
    const auto shown = redactSecretsForLog(message);
    std::strncat(line, shown.c_str(), sizeof(line) - (size_t) length - 1);

    auto* p = reinterpret_cast<unsigned char*>(line);
    size_t n = 0;
    for (; p[n] != 0; ++n)
        if (p[n] >= 0x80)
            p[n] = '^';
    if (n > 0 && line[n - 1] == '\n')
        line[--n] = 0;

    if (juce::Logger::getCurrentLogger() != nullptr)
        juce::Logger::writeToLog(juce::String(line));
    else
    {
        // One write for the line and its newline: the framework's own output writes them
        // apart, so lines that threads logged at the same time ran into each other.
        const std::lock_guard<std::mutex> held(outputLock);
        line[n] = '\n';
        std::fwrite(line, 1, n + 1, stderr);
        std::fflush(stderr);
        line[n] = 0;
    }

    std::lock_guard<std::mutex> guard(lastLineLock);
    std::memcpy(lastLogLine, line, n + 1);
}

void logPrintfV(const char* format, va_list args)
{
    logMessageV(juce::String(juce::CharPointer_ASCII(format)), args);
}

void logPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logPrintfV(format, args);
    va_end(args);
}

void logPrintfScript(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logPrintfV(format, args);
    va_end(args);
}

void logString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMessageV(juce::String::fromUTF8(format), args);
    va_end(args);
}

const char* getLastLogLineUnlocked(size_t& length)
{
    length = strnlen(lastLogLine, sizeof(lastLogLine) - 1);
    return lastLogLine;
}

juce::String getLastLogLine()
{
    std::lock_guard<std::mutex> guard(lastLineLock);
    return juce::String(lastLogLine);
}

bool LogThrottle::allow(int kind, int& heldBack) { return allow(std::to_string(kind), heldBack); }

bool LogThrottle::allow(std::string_view kind, int& heldBack)
{
    const auto now = (juce::int64) juce::Time::getMillisecondCounterHiRes();
    std::lock_guard<std::mutex> held(lock);
    auto it = std::find_if(kinds.begin(), kinds.end(), [kind](const Kind& k) { return k.kind == kind; });
    if (it == kinds.end())
    {
        if (kinds.size() >= maxKinds)
            kinds.erase(std::min_element(kinds.begin(), kinds.end(),
                                         [](const Kind& a, const Kind& b) { return a.intervalStart < b.intervalStart; }));
        kinds.push_back({ std::string(kind), now, 1, 0 });
        heldBack = 0;
        return true;
    }
    if (now - it->intervalStart >= interval)
    {
        it->intervalStart = now;
        it->written = 0;
    }
    if (it->written >= burst)
    {
        ++it->heldBack;
        return false;
    }
    ++it->written;
    heldBack = it->heldBack;
    it->heldBack = 0;
    return true;
}

void logThrottled(LogThrottle& throttle, std::string_view kind, const char* format, ...)
{
    int heldBack = 0;
    if (! throttle.allow(kind, heldBack))
        return;
    auto pattern = juce::String(juce::CharPointer_ASCII(format));
    if (heldBack > 0)
        pattern << " (" << heldBack << " more since)";
    va_list args;
    va_start(args, format);
    logMessageV(pattern, args);
    va_end(args);
}

/*
 * Records script output lines in a process-wide history guarded by one mutex, then passes each
 * line to the sink in an atomic pointer, if one is set. The collecting sink guards its own list
 * with a separate mutex.
 */
#include "ScriptOutput.h"
#include <atomic>
#include <cstring>

namespace
{
constexpr int historyLines = 100;
// As printf cuts what it prints: the history, and "Script Output" with it, stays within about
// 100 KB whatever a script prints.
constexpr size_t maxLineBytes = 1023;
std::mutex historyLock;
juce::StringArray history;
std::atomic<ScriptOutputSink*> processSink { nullptr };
}

void scriptOutputText(const char* text)
{
    if (text == nullptr)
        text = "";
    size_t length = std::strlen(text);
    if (length > maxLineBytes)
    {
        // text[length] is the first byte dropped. If a three-byte character starts at 1022, byte
        // 1023 is a continuation byte, so the cut moves back to 1022.
        length = maxLineBytes;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;   // not inside a character
    }
    const auto line = juce::String::fromUTF8(text, (int) length);
    {
        std::lock_guard<std::mutex> guard(historyLock);
        if (history.size() >= historyLines)
            history.remove(0);
        history.add(line);
    }
    // The history lock is already released, so a sink may call getScriptOutputHistory without
    // deadlock.
    if (auto* sink = processSink.load())
        sink->scriptOutputLine(line);
}

void setScriptOutputSink(ScriptOutputSink* sink)
{
    processSink.store(sink);
}

juce::StringArray getScriptOutputHistory()
{
    std::lock_guard<std::mutex> guard(historyLock);
    return history;
}

void CollectingOutputSink::scriptOutputLine(const juce::String& line)
{
    std::lock_guard<std::mutex> guard(lock);
    collected.add(line);
}

juce::StringArray CollectingOutputSink::lines() const
{
    std::lock_guard<std::mutex> guard(lock);
    return collected;
}

juce::String CollectingOutputSink::text() const
{
    std::lock_guard<std::mutex> guard(lock);
    return collected.joinIntoString("");
}

void CollectingOutputSink::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    collected.clear();
}

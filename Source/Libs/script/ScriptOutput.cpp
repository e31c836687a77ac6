#include "ScriptOutput.h"
#include <atomic>

namespace
{
constexpr int historyLines = 100;
std::mutex historyLock;
juce::StringArray history;
std::atomic<ScriptOutputSink*> processSink { nullptr };
}

void scriptOutputText(const char* text)
{
    const auto line = juce::String::fromUTF8(text != nullptr ? text : "");
    {
        std::lock_guard<std::mutex> guard(historyLock);
        if (history.size() >= historyLines)
            history.remove(0);
        history.add(line);
    }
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

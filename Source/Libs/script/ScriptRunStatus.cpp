#include "ScriptRunStatus.h"
#include "ScriptInterpreter.h"
#include <juce_events/juce_events.h>
#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
// Kept for the whole process: listeners come and go with editors on the message thread, the
// status comes from the script thread. Plain containers, so nothing of the framework outlives it.
struct Board
{
    std::mutex lock;
    ScriptRunStatus status;
    std::vector<scriptstatus::Listener*> listeners;   // message thread only
};

Board& board()
{
    static Board b;
    return b;
}

juce::String fileNameOf(const juce::String& path)
{
    return path.fromLastOccurrenceOf("/", false, false);
}
}

juce::String ScriptRunStatus::describe() const
{
    const auto name = fileNameOf(script);
    switch (state)
    {
        case State::none: return {};
        case State::running: return name + " runs.";
        case State::finished: return name + " ended.";
        case State::stopped: return name + " was stopped.";
        case State::failed: break;
    }
    if (notRead.isNotEmpty())
        return name + " is not run: it cannot be read, " + notRead + ".";
    if (error < 0)
        return name + " could not be started: the console has not enough memory for it.";
    juce::String where = "at line " + juce::String(line);
    if (errorFile.isNotEmpty() && errorFile != script)
        where << " of " << fileNameOf(errorFile);
    auto text = name + " stopped " + where + ": " + juce::String(scriptErrorText(error)) + " (error " + juce::String(error) + ").";
    // The two a new script meets first, whose texts do not say what to do.
    if (error == 48 && ! includesConsoleHeader)
        text << " Console functions need #include <qnc.h> at the top.";
    else if (error == 60)
        text << " Every line, the last one too, must end with a line end.";
    return text;
}

namespace scriptstatus
{
void publish(const ScriptRunStatus& status)
{
    {
        std::lock_guard<std::mutex> held(board().lock);
        board().status = status;
    }
    // The listeners hear of each status in the order published.
    juce::MessageManager::callAsync([status] {
        const auto listeners = board().listeners;
        for (auto* l : listeners)
            if (std::find(board().listeners.begin(), board().listeners.end(), l) != board().listeners.end())
                l->scriptRunChanged(status);
    });
}

ScriptRunStatus current()
{
    std::lock_guard<std::mutex> held(board().lock);
    return board().status;
}

void addListener(Listener* listener)
{
    auto& listeners = board().listeners;
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void removeListener(Listener* listener)
{
    auto& listeners = board().listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}
}

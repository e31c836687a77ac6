#pragma once
#include <juce_core/juce_core.h>
#include <mutex>

// Where the "Script Output" lines of a run go. The console connects its window here;
// headless users (the command-line runner, tests) collect the lines themselves.
class ScriptOutputSink
{
public:
    virtual ~ScriptOutputSink() = default;
    // Called on the script thread; must return at once.
    virtual void scriptOutputLine(const juce::String& line) = 0;
};

// Appends one line to the process-wide "Script Output" history (the last 100 lines are kept,
// each cut at 1023 bytes) and hands it to the sink set with setScriptOutputSink.
void scriptOutputText(const char* text);
void setScriptOutputSink(ScriptOutputSink* sink);
juce::StringArray getScriptOutputHistory();

// A sink that keeps every line; handy for tools and tests.
class CollectingOutputSink : public ScriptOutputSink
{
public:
    void scriptOutputLine(const juce::String& line) override;
    juce::StringArray lines() const;
    // All lines joined as they came; lines are sent without their own new-line handling.
    juce::String text() const;
    void clear();

private:
    mutable std::mutex lock;
    juce::StringArray collected;
};

#pragma once
#include "JuceIncludes.h"
#include <functional>
#include <vector>

namespace sysvartest
{
// Runs the message loop of this thread (the test's message thread) for a while.
inline void pumpMessages(int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Records every change a Value reports, as "tag=value", into a shared log so that the
// order across several values can be checked.
struct ChangeRecorder : juce::Value::Listener
{
    ChangeRecorder(std::vector<juce::String>& logToUse, juce::String tagToUse)
        : log(logToUse), tag(std::move(tagToUse))
    {
    }
    void valueChanged(juce::Value& v) override { log.push_back(tag + "=" + v.toString()); }

    std::vector<juce::String>& log;
    juce::String tag;
};

// Binds its own Value to a store's variable and records the changes it hears.
struct BoundVariable
{
    BoundVariable(juce::Value& source, std::vector<juce::String>& log, const juce::String& tag) : recorder(log, tag)
    {
        value.referTo(source);
        value.addListener(&recorder);
    }
    ~BoundVariable() { value.removeListener(&recorder); }

    ChangeRecorder recorder;
    juce::Value value;
};

// Collects the texts an action broadcaster delivers.
struct CapturingListener : juce::ActionListener
{
    void actionListenerCallback(const juce::String& message) override { messages.add(message); }
    juce::StringArray messages;
};
}

#pragma once
// Keeps the fuzzers' log lines off stderr: every rejected input writes one.
#include <juce_core/juce_core.h>

namespace formatfuzz
{
struct SilentLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

inline void silenceLog()
{
    static SilentLogger logger;
    juce::Logger::setCurrentLogger(&logger);
}
}

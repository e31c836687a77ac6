/*
 * Captures the log and shortens the network limits through objects that change process-wide
 * settings: constructing one installs the logger or the limits, destroying it puts null or the
 * default limits back, so one of each kind should live at a time. The free functions build message
 * objects, turn them into one-line JSON text and percent-encode text for a URL.
 */
#pragma once
// Shared by the decoder tests: the log as lines, waiting on a condition, and short network limits.
#include "NetworkSupport.h"
#include "TestSupport.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace decodertest
{
class LogLines : public juce::Logger
{
public:
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& m) override
    {
        // Worker threads may log while a test reads, so writing, counting and dumping all take
        // this lock.
        std::lock_guard<std::mutex> held(lock);
        lines.add(m);
    }
    int count(const juce::String& text) const
    {
        std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    // Takes the lock through count; locking here as well would deadlock, since std::mutex is not
    // recursive.
    bool contains(const juce::String& text) const { return count(text) > 0; }
    juce::String dump() const
    {
        std::lock_guard<std::mutex> held(lock);
        return lines.joinIntoString("\n");
    }

private:
    mutable std::mutex lock;
    juce::StringArray lines;
};

// Short limits, so that a test of a silent peer ends quickly.
struct ShortTimings
{
    ShortTimings()
    {
        NetworkTimings t;
        t.connectTimeoutSeconds = 2;
        t.requestFirstDataMs = 1500;
        t.stallMs = 1000;
        NetworkTimings::setDefaults(t);
    }
    ~ShortTimings() { NetworkTimings::setDefaults(NetworkTimings {}); }
};

inline juce::var object(std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty(k, v);
    return juce::var(o);
}

inline juce::String json(const juce::var& v) { return juce::JSON::toString(v, true); }

inline std::string urlEncode(const std::string& text)
{
    std::string out;
    char buf[4];
    // The unsigned type keeps bytes above 127 valid for isalnum and two digits long in %02X: a
    // space gives %20.
    for (unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += (char) c;
        else
        {
            std::snprintf(buf, sizeof(buf), "%%%02X", c);
            out += buf;
        }
    }
    return out;
}
}

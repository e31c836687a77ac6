/*
 * Captures JUCE log output in memory so tests can query it, and supplies reduced time limits plus
 * a polling wait. While a LogCapture exists, messages sent to the current JUCE logger are stored
 * under a mutex, and the queries work on a copied snapshot, so threads may keep logging meanwhile.
 */
#pragma once
// Shared by the network tests: a log capture and short time limits.
#include "NetworkSupport.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogCapture : public juce::Logger
{
public:
    // JUCE holds a plain pointer without taking ownership, so the destructor has to unregister
    // this object.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

    void logMessage(const juce::String& message) override
    {
        std::lock_guard<std::mutex> held(lock);
        lines.push_back(message.toStdString());
    }

    void clear()
    {
        std::lock_guard<std::mutex> held(lock);
        lines.clear();
    }

    std::vector<std::string> all() const
    {
        std::lock_guard<std::mutex> held(lock);
        return lines;
    }

    // Lines (without the time prefix) that contain the text.
    std::vector<std::string> matching(const std::string& text) const
    {
        // The text is searched in the whole line, prefix included; the cut comes afterwards, so
        // "12:00 :open" yields "open".
        std::vector<std::string> out;
        for (const auto& l : all())
            if (l.find(text) != std::string::npos)
                out.push_back(l.substr(l.find(" :") == std::string::npos ? 0 : l.find(" :") + 2));
        return out;
    }

    bool contains(const std::string& text) const { return ! matching(text).empty(); }

    // Whether the texts appear in this order (other lines between them allowed).
    bool inOrder(const std::vector<std::string>& texts) const
    {
        // Each line advances at most one text, so two texts found in one line still need two
        // lines. An empty list passes.
        size_t next = 0;
        for (const auto& l : all())
            if (next < texts.size() && l.find(texts[next]) != std::string::npos)
                ++next;
        return next == texts.size();
    }

    std::string dump() const
    {
        std::string s;
        for (const auto& l : all())
            s += l + "\n";
        return s;
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> lines;
};

inline NetworkTimings shortTimings()
{
    // Fields not set below keep their NetworkTimings defaults.
    NetworkTimings t;
    t.connectTimeoutSeconds = 2;
    t.streamFirstDataMs = 700;
    t.requestFirstDataMs = 800;
    t.stallMs = 600;
    t.delayedReconnectMs = 1200;
    t.retries = 4;
    return t;
}

template <typename F>
bool eventually(F&& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until)
    {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so even a zero timeout tests the predicate once.
    return predicate();
}

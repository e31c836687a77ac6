#pragma once
#include "FakeVideoView.h"
#include "JuceIncludes.h"
#include "TestSupport.h"
#include "VideoViewComponent.h"
#include <gtest/gtest.h>
#include <mutex>

// Collects the log lines written while it lives.
struct LogLines : juce::Logger
{
    LogLines() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& m) override
    {
        std::lock_guard<std::mutex> g(lock);
        lines.add(m);
    }
    int count(const juce::String& fragment)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(fragment) ? 1 : 0;
        return n;
    }
    juce::String all()
    {
        std::lock_guard<std::mutex> g(lock);
        return lines.joinIntoString("\n");
    }
    juce::Logger* previous;
    std::mutex lock;
    juce::StringArray lines;
};

// A GUI test with the framework up and video tiles that get fake views.
struct GuiTest : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        VideoViewComponent::setViewFactory([this](const juce::String& id) {
            auto view = std::make_unique<FakeVideoView>(id);
            views.add(view.get());
            return view;
        });
    }
    void TearDown() override { VideoViewComponent::setViewFactory(nullptr); }

    // Runs the message loop until the predicate holds (or the time runs out).
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        return true;
    }

    static juce::var parse(const char* text) { return juce::JSON::parse(juce::String(text)); }

    testsupport::TempDir dir { "layout" };
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    juce::Array<FakeVideoView*> views;   // the views made, in order (not owned)
};

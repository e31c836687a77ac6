#pragma once
#include "FakeVideoView.h"
#include "JuceIncludes.h"
#include "JuceTestSupport.h"
#include "TestSupport.h"
#include "VideoViewComponent.h"
#include <gtest/gtest.h>
#include <mutex>

using testsupport::LogLines;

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
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) { return testsupport::pumpUntil(done, timeoutMs); }

    static juce::var parse(const char* text) { return juce::JSON::parse(juce::String(text)); }

    testsupport::TempDir dir { "layout" };
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    juce::Array<FakeVideoView*> views;   // the views made, in order (not owned)
};

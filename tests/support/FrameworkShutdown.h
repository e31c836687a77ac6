#pragma once
// For a test program that runs the framework's message loop without an initialiser of its own:
// the framework's timer thread must be stopped before the program's statics go. A program
// registers it once, with ::testing::AddGlobalTestEnvironment(new testsupport::FrameworkShutdown()).
#include "JuceIncludes.h"

#include <gtest/gtest.h>

namespace testsupport
{
struct FrameworkShutdown : ::testing::Environment
{
    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};
} // namespace testsupport

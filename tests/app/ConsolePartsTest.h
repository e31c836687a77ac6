#pragma once
// The console's parts in the test's network namespace, on an X server of their own, with a
// home folder of the test's own (its user folder made) and the framework up.
#include "JuceIncludes.h"
#include "OwnXServer.h"
#include "PrivateTestNetwork.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

struct ConsolePartsTest : ::testing::Test
{
    explicit ConsolePartsTest(const char* folder) : home { folder } {}

    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        xserver = std::make_unique<testsupport::OwnXServer>();
        ASSERT_TRUE(xserver->ok()) << "Xvfb did not start";
        xserver->makeCurrent();
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(juce::File(juce::String((home / ".config" / "keys.json").string())));
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
    }
    void TearDown() override { framework = nullptr; }

    testsupport::TempDir home;
    std::unique_ptr<testsupport::OwnXServer> xserver;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

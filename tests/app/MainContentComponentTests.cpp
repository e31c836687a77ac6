#include "MainContentComponent.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

// Each test gets a home folder of its own and a running framework.
struct MainContent : ::testing::Test
{
    testsupport::TempDir home { "content" };
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (DISPLAY is not set)";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(asFile(home / ".config" / "keys.json"));
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
    }
    void TearDown() override { framework = nullptr; }

    juce::File settingsFile() const { return getUserFolder().getChildFile("settings.json"); }
    static void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(200); }
};
}

TEST_F(MainContent, StartsWithDefaultsWithoutSettingsAndWritesThemAtShutdown)
{
    auto content = std::make_unique<MainContentComponent>(settingsFile());
    EXPECT_EQ(content->getWidth(), 1200);
    EXPECT_EQ(content->getHeight(), 720);
    EXPECT_TRUE(content->hasChangedSinceSaved());
    EXPECT_EQ(content->getSettings().menuHeight, 24);
    EXPECT_EQ(content->getSettings().layoutBarHeight, 24);
    ASSERT_NE(content->getLayoutDocument(), nullptr);
    EXPECT_EQ(content->getLayoutDocument()->getFile(), getUserFolder().getChildFile("defaultlayout.json"));
    EXPECT_EQ(content->getHttpServer()->getPort(), 80);
    EXPECT_EQ(content->getMainViewKey(), "mainview");

    ASSERT_NE(SysVarStoreVer2::getGlobalStore(), nullptr);
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore()->getVariableNames()[0], "Internal Variables");
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore()->getVariableNames()[1], "Script Output");
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore()->getVariable("usbTelemKbdVersion").toString(), "Telemetry Keyboard Not Found");
    ASSERT_NE(theSiteDatabase, nullptr);
    EXPECT_EQ(theSiteDatabase->maxLiveVeryLo, theSiteDatabase->maxLiveLo);
    EXPECT_EQ(theSiteDatabase->maxLiveLo, 36);
    EXPECT_NE(theActiveAlarms, nullptr);
    EXPECT_NE(theScriptThread, nullptr);
    EXPECT_TRUE(getUserFolder().getChildFile("NonVolVar.json").existsAsFile());

    // Children stacked from the top: menu bar, layout tab bar, centre view.
    ASSERT_NE(content->getCentreView(), nullptr);
    EXPECT_EQ(content->getCentreView()->getBounds(), juce::Rectangle<int>(0, 48, 1200, 672));

    EXPECT_FALSE(settingsFile().existsAsFile());
    content = nullptr;
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore(), nullptr);
    EXPECT_EQ(theSiteDatabase, nullptr);
    EXPECT_EQ(theActiveAlarms, nullptr);
    EXPECT_EQ(theScriptThread, nullptr);
    const auto saved = juce::JSON::parse(settingsFile());
    EXPECT_EQ(saved["name"], juce::var("settings"));
    EXPECT_EQ(saved["layoutBarHeight"], juce::var(24));
}

TEST_F(MainContent, LoadsStoredSettingsAndLeavesNothingUnsaved)
{
    ASSERT_TRUE(settingsFile().replaceWithText(R"({"name": "site A", "fullscreen": true,
        "fullScreenBounds": {"x": 0, "y": 0, "width": 1920, "height": 1080},
        "MaxLiveMultiway_lo": 25, "httpRcvPort": 8088, "menuHeight": 30,
        "almport": 2323, "mcport": 9999, "mcip": "239.1.2.3"})"));
    auto content = std::make_unique<MainContentComponent>(settingsFile());
    EXPECT_FALSE(content->hasChangedSinceSaved());
    EXPECT_EQ(content->getWidth(), 1920);
    EXPECT_EQ(content->getHeight(), 1080);
    EXPECT_TRUE(content->isFullscreen());
    EXPECT_EQ(content->getHttpServer()->getPort(), 8088);
    EXPECT_EQ(content->getAlarmReceiver()->almPort, 2323);
    EXPECT_EQ(content->getAlarmReceiver()->mcIp, "239.1.2.3");
    EXPECT_EQ(theSiteDatabase->maxLiveVeryLo, 25);
    EXPECT_EQ(content->getCentreView()->getY(), 30 + 24);

    pumpMessages();   // the selected layout reaches the store through its broadcaster
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore()->getVariable("selected_tab_layout").toString(), "defaultlayout.json");
}

TEST_F(MainContent, FailedSettingsSaveIsReportedAndKeepsTheChangedFlag)
{
    // A folder in place of the settings file: it cannot be read, and every write fails.
    ASSERT_TRUE(settingsFile().getChildFile("blocker").create().wasOk());
    auto content = std::make_unique<MainContentComponent>(settingsFile());
    EXPECT_TRUE(content->hasChangedSinceSaved());

    EXPECT_TRUE(content->saveSettingsToFile(settingsFile()).failed());
    EXPECT_EQ(content->save(false, false), juce::FileBasedDocument::failedToWriteToFile);
    EXPECT_TRUE(content->hasChangedSinceSaved());

    const auto elsewhere = getUserFolder().getChildFile("other.json");
    EXPECT_EQ(content->saveAs(elsewhere, false, false, false, false), juce::FileBasedDocument::savedOk);
    EXPECT_FALSE(content->hasChangedSinceSaved());
    EXPECT_EQ(juce::JSON::parse(elsewhere)["httpRcvPort"], juce::var(80));
}

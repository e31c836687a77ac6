/*
 * Checks how ApplicationSettings becomes a JSON value, is merged back from one, and is kept in a
 * file. settingsToVar builds the object and applySettingsVar merges a stored one into existing
 * settings, with its own rule for which stored values count; the outcome it returns carries values
 * such as the worksheet and scheme name. The fixture points the installation key file into a
 * temporary folder before each test, because the enciphered passwords depend on that key. The last
 * two tests add the file itself: round trip, unreadable input, permissions and failed writes.
 */
#include "SettingsFile.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

// Both optional sections are filled with their defaults, since settingsToVar leaves out the keys
// of an absent section and the tests reach into them through the arrow operator.
ApplicationSettings withServices()
{
    ApplicationSettings s;
    s.alarmReceiver = AlarmReceiverSettings();
    s.assetServer = AssetServerSettings();
    return s;
}

struct SettingsTest : ::testing::Test
{
    testsupport::TempDir dir { "settings" };
    // Must come before any password is enciphered or read, so that the key belongs to the
    // temporary folder.
    void SetUp() override { setInstallationKeyFile(asFile(dir / "keys.json")); }
    // The path set here stays in force after the fixture has gone, so it is moved off the file
    // this test used.
    void TearDown() override { setInstallationKeyFile(asFile(dir / "unused-keys.json")); }
};
}

TEST_F(SettingsTest, WritesEveryKeyInFileOrder)
{
    auto s = withServices();
    s.worksheet = "/home/u/Documents/BrackmooreTarnwell_v2/defaultlayout.json";
    // A void value still counts as set: audiosettings appears in the list below, but not for the
    // bare settings at the end.
    s.audioSettings = juce::var();
    const auto v = settingsToVar(s);
    juce::StringArray keys;
    for (const auto& p : v.getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    // Comparing one joined text checks the order and the complete set at once, so a key that is
    // newly written by default has to be added here too.
    EXPECT_EQ(keys.joinIntoString(","),
              "name,ver,worksheet,fullscreen,kioskMode,menuHeight,layoutBarHeight,schemeName,httpRcvPort,"
              "MaxReplayMultiwaySegs,MaxLiveMultiway_hi,MaxLiveMultiway_med,MaxLiveMultiway_lo,"
              "almport,almenabled,mcport,mcip,menabled,ams_address,ams_https,ams_user,ams_password,"
              "ams_poll_server_availability,ams_poll_server_interval,ams_poll_gps_info,ams_poll_gps_interval,"
              "nonFullScreenBounds,fullScreenBounds,audiosettings");
    EXPECT_EQ(v["httpRcvPort"], juce::var(80));
    EXPECT_EQ(v["almport"], juce::var(23));
    EXPECT_EQ(v["mcip"], juce::var("239.192.80.80"));
    EXPECT_EQ(v["nonFullScreenBounds"]["x"], juce::var(-1));
    EXPECT_EQ(v["nonFullScreenBounds"]["width"], juce::var(1200));

    // Without the services their keys are left out.
    const auto bare = settingsToVar(ApplicationSettings());
    EXPECT_FALSE(bare.hasProperty("almport"));
    EXPECT_FALSE(bare.hasProperty("ams_address"));
    EXPECT_FALSE(bare.hasProperty("worksheet"));
    EXPECT_FALSE(bare.hasProperty("audiosettings"));
}

TEST_F(SettingsTest, EmptyObjectKeepsDefaultsButClearsTheName)
{
    auto s = withServices();
    const auto outcome = applySettingsVar(juce::JSON::parse("{}"), s);
    // A missing name is taken as empty text, whereas the missing numbers below leave their fields
    // alone.
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.httpRcvPort, 80);
    EXPECT_EQ(s.menuHeight, 24);
    EXPECT_EQ(s.MaxLiveMultiway_lo, 36);
    EXPECT_EQ(s.alarmReceiver->almport, 23);
    // The outcome holds optionals, so a key that was not stored can be told from one stored as
    // empty text.
    EXPECT_FALSE(outcome.worksheet.has_value());
    EXPECT_FALSE(outcome.schemeName.has_value());
    EXPECT_EQ(settingsToVar(s)["name"], juce::var(""));
}

TEST_F(SettingsTest, ReadBackRules)
{
    auto s = withServices();
    // These two start away from the values in the JSON, so a field that was kept can be told from
    // one that was overwritten.
    s.alarmReceiver->almenabled = true;
    s.assetServer->password = "kept";
    const auto outcome = applySettingsVar(juce::JSON::parse(R"({
        "almport": 0, "almenabled": false, "mcport": 0, "mcip": "239.1.1.1", "menabled": true,
        "ams_poll_server_interval": 5, "ams_password": "",
        "menuHeight": "30", "layoutBarHeight": 20, "fullscreen": 1, "kioskMode": true,
        "MaxLiveMultiway_hi": 4.0, "MaxLiveMultiway_med": 12,
        "httpRcvPort": "8080",
        "nonFullScreenBounds": { "x": 10, "width": 800, "height": 600 },
        "fullScreenBounds": { "x": 0, "y": 0, "width": 1920, "height": 1080 },
        "worksheet": "/data/layout\u00e9.json", "schemeName": "Dark", "audiosettings": 7 })"), s);

    EXPECT_EQ(s.alarmReceiver->almport, 23);        // 0 keeps the port
    EXPECT_TRUE(s.alarmReceiver->almenabled);       // false leaves the switch as it was
    EXPECT_EQ(s.alarmReceiver->mcip, "239.192.80.80");   // mcport 0: mcip not taken
    EXPECT_FALSE(outcome.multicastGroupGiven);
    // The multicast switch is read by itself: it is taken although the port of 0 held back the
    // address.
    EXPECT_TRUE(s.alarmReceiver->menabled);
    // One stored unit is 60 seconds, so 5 reads as 300.
    EXPECT_EQ(s.assetServer->pollServerIntervalSeconds, 300);
    EXPECT_EQ(s.assetServer->password, "kept");     // empty stored text leaves the password
    EXPECT_EQ(s.menuHeight, 24);                    // not an int
    EXPECT_EQ(s.layoutBarHeight, 20);
    EXPECT_FALSE(s.fullscreen);                     // not a bool
    EXPECT_TRUE(s.kioskMode);
    // 4.0 parses as a double, so it is refused where the plain 12 on the next line is taken.
    EXPECT_EQ(s.MaxLiveMultiway_hi, 9);
    EXPECT_EQ(s.MaxLiveMultiway_med, 12);
    EXPECT_EQ(s.httpRcvPort, 8080);                 // any value, as an int
    // Width and height form a pair of their own and are taken even when the position is not.
    EXPECT_EQ(s.nonFullScreenBounds, (SettingsBounds { -1, -1, 800, 600 }));   // x without y: neither taken
    EXPECT_EQ(s.fullScreenBounds, (SettingsBounds { 0, 0, 1920, 1080 }));
    EXPECT_FALSE(outcome.worksheet.has_value());    // non-ASCII path ignored
    EXPECT_EQ(outcome.schemeName.value_or(""), "Dark");
    EXPECT_FALSE(outcome.audioSettings.has_value());
}

TEST_F(SettingsTest, ListenerAddressesAreWrittenOnlyOnceSetAndReadBackAsText)
{
    for (const char* key : { "httpRcvAddress", "sapAllowedHosts", "httpPeerHosts", "almAllowedHosts" })
    {
        SCOPED_TRACE(key);
        EXPECT_FALSE(settingsToVar(withServices()).hasProperty(key)) << "the defaults stand as before";
        auto s = withServices();
        // juce::var counts references to the object and frees it with the last one, so nothing is
        // deleted here.
        auto* given = new juce::DynamicObject();
        // The blanks around the address must be gone when it is written again.
        given->setProperty(key, " 127.0.0.1 ");
        applySettingsVar(juce::var(given), s);
        EXPECT_EQ(settingsToVar(s)[key], juce::var("127.0.0.1"));
        auto* wrongType = new juce::DynamicObject();
        wrongType->setProperty(key, 7);
        applySettingsVar(juce::var(wrongType), s);
        EXPECT_EQ(settingsToVar(s)[key], juce::var("127.0.0.1")) << "not a text: left as it was";
    }
}

TEST_F(SettingsTest, ControlServerSessionCapsAreWrittenOnlyOnceChangedAndReadOnlyWhenAbove0)
{
    // Member pointers let one loop body check both caps, each against its own default.
    const struct
    {
        const char* key;
        int ApplicationSettings::*field;
        int byDefault;
    } caps[] = { { "httpMaxSessions", &ApplicationSettings::httpMaxSessions, 256 },
                 { "httpMaxSessionsPerPeer", &ApplicationSettings::httpMaxSessionsPerPeer, 32 } };
    for (const auto& cap : caps)
    {
        SCOPED_TRACE(cap.key);
        ApplicationSettings s;
        EXPECT_EQ(s.*cap.field, cap.byDefault);
        EXPECT_FALSE(settingsToVar(s).hasProperty(cap.key));
        // Each text is pasted into the JSON as it stands, so the third is a string and the last a
        // double. Unlike httpRcvPort, a cap does not accept a number given as text.
        for (const char* ignored : { "0", "-4", "\"64\"", "12.5" })
        {
            applySettingsVar(juce::JSON::parse(juce::String("{\"") + cap.key + "\": " + ignored + "}"), s);
            EXPECT_EQ(s.*cap.field, cap.byDefault) << ignored;
        }
        // 8 differs from both defaults, 256 and 32, so the key has to appear in the written
        // object.
        applySettingsVar(juce::JSON::parse(juce::String("{\"") + cap.key + "\": 8}"), s);
        EXPECT_EQ(settingsToVar(s)[cap.key], juce::var(8));
    }
}

TEST_F(SettingsTest, AssetServerPasswordIsStoredEncipheredAndReadBack)
{
    auto s = withServices();
    s.assetServer->password = "s3cret";
    // Written in whole minutes, rounded down: 299 / 60 gives 4, so a read back would yield 240
    // seconds.
    s.assetServer->pollServerIntervalSeconds = 299;
    const auto v = settingsToVar(s);
    const auto stored = v["ams_password"].toString();
    EXPECT_NE(stored, "s3cret");
    EXPECT_TRUE(stored.containsOnly("0123456789abcdef"));
    EXPECT_EQ(v["ams_poll_server_interval"], juce::var(4));

    // A fresh object, so the password can only have come from the stored text.
    auto back = withServices();
    applySettingsVar(v, back);
    EXPECT_EQ(back.assetServer->password, "s3cret");

    // An empty password is written as empty text, not enciphered, which matches the reading rule
    // that empty text changes nothing.
    auto empty = withServices();
    EXPECT_EQ(settingsToVar(empty)["ams_password"], juce::var(""));

    // The password of cameras that scripts select: written only once it has been set.
    EXPECT_FALSE(settingsToVar(empty).hasProperty("scriptcamerapass"));
    s.scriptCameraPassword = "camPass";
    const auto camera = settingsToVar(s)["scriptcamerapass"].toString();
    EXPECT_TRUE(camera.isNotEmpty() && ! camera.contains("camPass"));
    applySettingsVar(settingsToVar(s), back);
    EXPECT_EQ(back.scriptCameraPassword.value_or(""), "camPass");
}

// Settings brought from another installation (or a lost key file): the passwords do not decode,
// are not used as garbage, and go back into the file as they were until they are set again.
TEST_F(SettingsTest, PasswordsOfAnotherKeyAreKeptAsStored)
{
    // This pair is passed in directly and never reaches keys.json, so the installation's own key
    // cannot recover the texts made with it.
    const StoredPasswordKeyPair otherInstallation { { "10001", "ffe000ff" }, { "57edf941", "ffe000ff" } };
    auto* o = new juce::DynamicObject();
    o->setProperty("ams_address", "ams.example");
    o->setProperty("ams_password", encryptStoredPassword("ams-secret", otherInstallation));
    o->setProperty("scriptcamerapass", encryptStoredPassword("cam-secret", otherInstallation));
    const juce::var stored(o);

    auto s = withServices();
    applySettingsVar(stored, s);
    EXPECT_EQ(s.assetServer->password, "") << "never the garbage it decodes to";
    EXPECT_FALSE(s.scriptCameraPassword.has_value()) << "the built-in default stays in use";

    // The settings object itself has to carry the undecodable texts, because settingsToVar is
    // given nothing else. Dropping them on reading would wipe the stored passwords at the next
    // save.
    auto written = settingsToVar(s);
    EXPECT_EQ(written["ams_password"], stored["ams_password"]);
    EXPECT_EQ(written["scriptcamerapass"], stored["scriptcamerapass"]);

    // Set again: the new ones are stored.
    s.assetServer->password = "new";
    s.scriptCameraPassword = "cam";
    written = settingsToVar(s);
    // Without a key argument the installation's own key is used; a failed decode becomes empty
    // text and so fails the comparison.
    EXPECT_EQ(tryDecryptStoredPassword(written["ams_password"].toString()).value_or(""), "new");
    EXPECT_EQ(tryDecryptStoredPassword(written["scriptcamerapass"].toString()).value_or(""), "cam");
}

TEST_F(SettingsTest, FileRoundTripAndReadFailures)
{
    const auto file = asFile(dir / "settings.json");
    juce::var parsed;
    EXPECT_EQ(readSettingsFile(file, parsed).getErrorMessage(), "The file doesn't exist");

    // The text breaks off after the colon, so the file exists but does not parse.
    ASSERT_TRUE(file.replaceWithText("{ \"name\": "));
    const auto broken = readSettingsFile(file, parsed);
    EXPECT_TRUE(broken.failed());
    EXPECT_EQ(broken.getErrorMessage(), juce::Result::fail({}).getErrorMessage());   // the framework's "Unknown Error"

    auto s = withServices();
    s.kioskMode = true;
    s.name = "mine";
    ASSERT_TRUE(writeSettingsFile(file, settingsToVar(s)).wasOk());
    ASSERT_TRUE(readSettingsFile(file, parsed).wasOk());
    // Starts from defaults, so the switch and the name can only come from the file.
    ApplicationSettings back = withServices();
    applySettingsVar(parsed, back);
    EXPECT_TRUE(back.kioskMode);
    EXPECT_EQ(back.name, "mine");
    EXPECT_TRUE(file.loadFileAsString().contains("\n"));   // the multi-line JSON form
    // User names and enciphered passwords: the owner's alone.
    EXPECT_EQ(std::filesystem::status(dir / "settings.json").permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SettingsTest, FailedWriteIsReported)
{
    // A folder where the file should be makes the final rename fail, even for root.
    const auto blocked = asFile(dir / "settings.json");
    // File::create also makes missing parent folders, which turns settings.json into a folder with
    // a file in it.
    ASSERT_TRUE(blocked.getChildFile("inside").create().wasOk());
    const auto result = writeSettingsFile(blocked, settingsToVar(ApplicationSettings()));
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().contains("settings.json")) << result.getErrorMessage();
    // The failed write must leave what already stood at the target untouched.
    EXPECT_TRUE(blocked.getChildFile("inside").existsAsFile());
    // No temporary file is left behind.
    EXPECT_EQ(blocked.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.tmp*").size(), 0);

    // The writer does not create a missing parent folder; it reports failure instead.
    EXPECT_TRUE(writeSettingsFile(asFile(dir / "missing" / "settings.json"), juce::var()).failed());
}

#include "JuceTestSupport.h"
#include "MainContentComponent.h"
#include "FileRead.h"
#include "LayoutTabbedBar.h"
#include "MainActions.h"
#include "MainWindow.h"
#include "PlaylistModel.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <X11/Xlib.h>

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
    // Settings that only give the control server a port of the test's own, for tests that
    // are not about the default settings.
    juce::File settingsWithOwnPort() const
    {
        EXPECT_TRUE(settingsFile().replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
        return settingsFile();
    }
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
    EXPECT_NE(QncRun::instance(), nullptr);
    EXPECT_TRUE(getUserFolder().getChildFile("NonVolVar.json").existsAsFile());

    // Children stacked from the top: menu bar, layout tab bar, centre view.
    ASSERT_NE(content->getCentreView(), nullptr);
    EXPECT_EQ(content->getCentreView()->getBounds(), juce::Rectangle<int>(0, 48, 1200, 672));

    EXPECT_FALSE(settingsFile().existsAsFile());
    content = nullptr;
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore(), nullptr);
    EXPECT_EQ(theSiteDatabase, nullptr);
    EXPECT_EQ(theActiveAlarms, nullptr);
    EXPECT_EQ(QncRun::instance(), nullptr);
    const auto saved = juce::JSON::parse(settingsFile());
    EXPECT_EQ(saved["name"], juce::var("settings"));
    EXPECT_EQ(saved["layoutBarHeight"], juce::var(24));
}

TEST_F(MainContent, LoadsStoredSettingsAndLeavesNothingUnsaved)
{
    const int port = testsupport::freeLoopbackPort();
    ASSERT_TRUE(settingsFile().replaceWithText(R"({"name": "site A", "fullscreen": true,
        "fullScreenBounds": {"x": 0, "y": 0, "width": 1920, "height": 1080},
        "MaxLiveMultiway_lo": 25, "httpRcvPort": )" + juce::String(port) + R"(, "menuHeight": 30,
        "almport": 2323, "mcport": 9999, "mcip": "239.1.2.3"})"));
    auto content = std::make_unique<MainContentComponent>(settingsFile());
    EXPECT_FALSE(content->hasChangedSinceSaved());
    EXPECT_EQ(content->getWidth(), 1920);
    EXPECT_EQ(content->getHeight(), 1080);
    EXPECT_TRUE(content->isFullscreen());
    EXPECT_EQ(content->getHttpServer()->getPort(), port);
    EXPECT_EQ(content->getAlarmReceiver()->almPort, 2323);
    EXPECT_EQ(content->getAlarmReceiver()->mcIp, "239.1.2.3");
    EXPECT_EQ(theSiteDatabase->maxLiveVeryLo, 25);
    EXPECT_EQ(content->getCentreView()->getY(), 30 + 24);
    EXPECT_TRUE(content->getPasswordNotice().isEmpty());

    pumpMessages();   // the selected layout reaches the store through its broadcaster
    EXPECT_EQ(SysVarStoreVer2::getGlobalStore()->getVariable("selected_tab_layout").toString(), "defaultlayout.json");
}

// The user's files as an editor elsewhere saves them, with a byte-order mark in front, read as
// the console wrote them; each one that cannot be read is named to the user, with what became
// of it.
TEST_F(MainContent, TheUsersFilesReadWithAByteOrderMarkAndOnesThatCannotBeReadAreNamed)
{
    const juce::String mark = juce::String::fromUTF8("\xEF\xBB\xBF");
    const int port = testsupport::freeLoopbackPort();
    struct OwnFile
    {
        const char* name;
        juce::String text, garbage;
        std::function<bool(MainContentComponent&)> read;
        bool namedWhenUnreadable;
    };
    const OwnFile files[] = {
        { "settings.json", "{\"httpRcvPort\": " + juce::String(port) + ", \"name\": \"marked\"}", "{ \"name\": ",
          [](MainContentComponent& c) { return c.getSettings().name == "marked"; }, true },
        { "tarnwell.json", R"({"servers": [{"id": "S1", "site_id": "S1", "name": "North gate", "url": "192.0.2.1"}]})", "[1, 2",
          [](MainContentComponent&) { return theSiteDatabase->getSiteList().size() == 1; }, true },
        { "NonVolVar.json", R"({"Variables": [{"Name": "marked", "Value": "42", "Unit": "m"}]})", "{\"Variables\": [",
          [](MainContentComponent& c) { return c.getGlobalStore()->getVariable("marked").toString() == "42"; }, true },
        { "defaultlayout.json", R"({"LayoutFile": true, "freestyleMode": true, "freestyle": {}})", "not a layout {",
          [](MainContentComponent& c) {
              return (bool) c.getLayoutDocument()->getValue()["freestyleMode"] && c.getLayoutDocument()->getLoadProblems().isEmpty();
          }, true },
        // Another layout of the folder becomes a tab; one that is no layout is only left out.
        { "second.json", R"({"LayoutFile": true, "freestyleMode": false})", "{ second",
          [](MainContentComponent& c) { return c.getLayoutTabBar()->getTabNames().contains("second"); }, false },
    };

    juce::StringArray told;
    setUnreadableFileHandler([&](const juce::String& text) { told.add(text); });
    for (const bool readable : { true, false })
    {
        for (const auto& f : files)
            ASSERT_TRUE(getUserFolder().getChildFile(f.name).replaceWithText(readable ? mark + f.text : f.garbage, false, false, nullptr));
        told.clear();
        auto content = std::make_unique<MainContentComponent>(settingsFile());
        for (const auto& f : files)
        {
            if (readable)
            {
                EXPECT_TRUE(f.read(*content)) << f.name << " read with its mark";
                continue;
            }
            const auto path = getUserFolder().getChildFile(f.name).getFullPathName();
            int naming = 0;
            for (const auto& t : told)
                naming += t.contains(path) ? 1 : 0;
            EXPECT_EQ(naming, f.namedWhenUnreadable ? 1 : 0) << f.name << " in:\n" << told.joinIntoString("\n");
        }
        if (readable)
        {
            EXPECT_TRUE(told.isEmpty()) << told.joinIntoString("\n");

            // A playlist opened from the menu.
            const auto playlist = getUserFolder().getChildFile("tour.plst");
            juce::var opened;
            content->getMainActions()->broadcast = [&](const juce::var& m) { opened = m; };
            ASSERT_TRUE(playlist.replaceWithText(mark + R"([{"site_id": "S1", "alias_camera_num": 1}])", false, false, nullptr));
            content->getMainActions()->openPlaylist(playlist, juce::JSON::parse(R"({"action": "open"})"));
            // Read on the actions' reader, it comes back on the message thread.
            ASSERT_TRUE(testsupport::pumpUntil([&] { return opened["list"].getArray() != nullptr; })) << "the marked playlist opens";
            EXPECT_EQ(opened["list"][0]["site_id"].toString(), "S1");
            ASSERT_TRUE(playlist.replaceWithText("[{", false, false, nullptr));
            opened = juce::var();
            content->getMainActions()->openPlaylist(playlist, juce::JSON::parse(R"({"action": "open"})"));
            ASSERT_TRUE(testsupport::pumpUntil([&] { return ! told.isEmpty(); }));
            EXPECT_TRUE(opened.isVoid());
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].contains(playlist.getFullPathName())) << told[0];
        }
        content = nullptr;
    }
    setUnreadableFileHandler(nullptr);
}

// The stored worksheet names the layout document, which is written back at shutdown: only a
// layout of the console's folder is taken, as the layout actions take it. Anything else leaves
// its file as it was and the console on its default layout, and says so in the log.
TEST_F(MainContent, TheWorksheetIsTakenOnlyAsALayoutOfTheConsolesFolder)
{
    testsupport::TempDir elsewhere { "worksheet-victim" };
    const auto victim = asFile(elsewhere / "victim.json");
    const juce::String victimText = "{\"keep\": \"me\"}";
    ASSERT_TRUE(victim.replaceWithText(victimText));
    const auto folder = getUserFolder();
    ASSERT_TRUE(folder.getChildFile("notes.json").replaceWithText(victimText));
    ASSERT_TRUE(folder.getChildFile("Quad.json").replaceWithText(R"({"LayoutFile": true})"));
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory().wasOk());

    struct Case
    {
        juce::String worksheet;
        juce::String layout;   // the layout file taken, in the console's folder; empty: refused
    };
    const Case cases[] = {
        { victim.getFullPathName(), {} },
        { folder.getFullPathName() + "/../victim.json", {} },
        { "../" + victim.getFileName(), {} },
        { folder.getChildFile("sub").getFullPathName() + "/Quad.json", {} },
        { "tarnwell.json", {} },
        { "notes.json", {} },
        { "Quad.txt", {} },
        { folder.getChildFile("Quad.json").getFullPathName(), "Quad.json" },
        { "Quad.json", "Quad.json" },
        { "Fresh.json", "Fresh.json" },
    };
    const int port = testsupport::freeLoopbackPort();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.worksheet.toStdString());
        auto settings = juce::DynamicObject::Ptr(new juce::DynamicObject());
        settings->setProperty("httpRcvPort", port);
        settings->setProperty("worksheet", c.worksheet);
        ASSERT_TRUE(settingsFile().replaceWithText(juce::JSON::toString(juce::var(settings.get()))));
        testsupport::LogLines log;
        auto content = std::make_unique<MainContentComponent>(settingsFile());
        ASSERT_NE(content->getLayoutDocument(), nullptr);
        const auto expected = folder.getChildFile(c.layout.isEmpty() ? juce::String("defaultlayout.json") : c.layout);
        EXPECT_EQ(content->getLayoutDocument()->getFile().getFullPathName(), expected.getFullPathName());
        EXPECT_EQ(log.count("the worksheet " + c.worksheet + " is not used"), c.layout.isEmpty() ? 1 : 0) << log.all();
        content->getLayoutDocument()->setChangedFlag(true);
        content = nullptr;
        EXPECT_EQ(victim.loadFileAsString(), victimText);
        EXPECT_EQ(folder.getChildFile("notes.json").loadFileAsString(), victimText);
        EXPECT_FALSE(folder.getChildFile("tarnwell.json").loadFileAsString().contains("LayoutFile"));
        EXPECT_FALSE(folder.getChildFile("sub").getChildFile("Quad.json").exists());
    }
}

// The documents folder restored on another machine: the site passwords were made with a key this
// installation does not have. The console says which sites need their password again, and
// the file keeps the stored texts through the shutdown save.
TEST_F(MainContent, SitesWhosePasswordsNeedEntryAreNamedAndKeptThroughShutdown)
{
    const StoredPasswordKeyPair otherInstallation { { "10001", "ffe000ff" }, { "57edf941", "ffe000ff" } };
    const auto foreign = encryptStoredPassword("video-secret", otherInstallation);
    const auto database = getUserFolder().getChildFile("tarnwell.json");
    ASSERT_TRUE(database.replaceWithText(R"({"servers": [{"id": "S1", "name": "North gate", "url": "192.0.2.1", "pass_video": ")"
                                         + foreign + R"("}]})"));
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    EXPECT_TRUE(content->getPasswordNotice().contains("North gate")) << content->getPasswordNotice();
    EXPECT_TRUE(content->getPasswordNotice().contains("keys.json")) << "names the key file to put back";
    content = nullptr;
    EXPECT_EQ(juce::JSON::parse(database.loadFileAsString())["servers"][0]["pass_video"].toString(), foreign);
}

// After a clean start nothing is unsaved; a move or resize of the main window (by the user, through
// the window manager) is a change: the window's place and size are saved at exit.
TEST_F(MainContent, MovingOrResizingTheWindowAfterACleanStartIsSavedAtExit)
{
    ASSERT_TRUE(settingsFile().replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort())
                                               + ", \"nonFullScreenBounds\": {\"x\": 40, \"y\": 30, \"width\": 1000, \"height\": 600}}"));
    testsupport::WindowAtoms atoms;
    auto window = std::make_unique<MainWindow>("BrackmooreTarnwell");
    auto* content = dynamic_cast<MainContentComponent*>(window->getContentComponent());
    ASSERT_NE(content, nullptr);
    const auto pumpUntil = [](const std::function<bool()>& done) {
        return testsupport::waitFor([&] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            return done();
        }, std::chrono::seconds(20));
    };
    ASSERT_TRUE(pumpUntil([&] { return window->isShowing() && window->getPeer() != nullptr && window->getBounds() == juce::Rectangle<int>(40, 30, 1000, 600); }))
        << window->getBounds().toString();
    EXPECT_FALSE(content->hasChangedSinceSaved()) << "a clean start";

    // The X server's own view: the window is mapped where the settings put it (the framework's
    // requests may still be on their way when its bounds already say so).
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const auto handle = (Window) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
    const auto serverBounds = [&] {
        XWindowAttributes a {};
        int rootX = 0, rootY = 0;
        Window child = 0;
        if (XGetWindowAttributes(x, handle, &a) == 0 || a.map_state != IsViewable)
            return juce::Rectangle<int>();
        XTranslateCoordinates(x, handle, a.root, 0, 0, &rootX, &rootY, &child);
        return juce::Rectangle<int>(rootX, rootY, a.width, a.height);
    };
    ASSERT_TRUE(pumpUntil([&] { return serverBounds() == juce::Rectangle<int>(40, 30, 1000, 600); })) << serverBounds().toString();
    XMoveResizeWindow(x, handle, 220, 160, 900, 500);
    XSync(x, False);
    XCloseDisplay(x);
    ASSERT_TRUE(pumpUntil([&] { return window->getBounds() == juce::Rectangle<int>(220, 160, 900, 500); })) << window->getBounds().toString();
    EXPECT_TRUE(content->hasChangedSinceSaved());
    // Kept a moment after the window stopped, before any exit: a console killed then keeps it.
    EXPECT_TRUE(pumpUntil([&] { return juce::JSON::parse(settingsFile().loadFileAsString())["nonFullScreenBounds"]["x"] == juce::var(220); }))
        << settingsFile().loadFileAsString();

    window = nullptr;   // the console's exit
    const auto saved = juce::JSON::parse(settingsFile().loadFileAsString())["nonFullScreenBounds"];
    EXPECT_EQ((int) saved["x"], 220);
    EXPECT_EQ((int) saved["y"], 160);
    EXPECT_EQ((int) saved["width"], 900);
    EXPECT_EQ((int) saved["height"], 500);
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

namespace
{
struct BusListener : juce::ActionListener
{
    void actionListenerCallback(const juce::String& m) override { heard.add(m); }
    juce::StringArray ofType(const juce::String& type) const
    {
        juce::StringArray found;
        for (const auto& m : heard)
            if (juce::JSON::parse(m)["type"].toString() == type)
                found.add(m);
        return found;
    }
    juce::StringArray heard;
};

juce::var parseJson(const char* text)
{
    return juce::JSON::parse(juce::String(text));
}
}

TEST_F(MainContent, TimerKeepsTheStoreDumpInInternalVariablesWhileSomethingShowsIt)
{
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    // A gauge showing the variable, as the debug gauge does.
    struct Shown : juce::Value::Listener
    {
        void valueChanged(juce::Value&) override {}
    } shown;
    juce::Value gauge;
    gauge.referTo(getGlobalVariable("Internal Variables"));
    gauge.addListener(&shown);
    getGlobalVariable("Speed") = "42";
    pumpMessages();
    const auto dump = gauge.toString();
    gauge.removeListener(&shown);
    EXPECT_TRUE(dump.contains("SysVar: variable <usbTelemKbdVersion> unit : <> value : <Telemetry Keyboard Not Found>")) << dump;
    EXPECT_TRUE(dump.contains("SysVar: variable <Speed> unit : <> value : <42>")) << dump;
    EXPECT_FALSE(dump.contains("<Internal Variables>") || dump.contains("<Script Output>")) << dump;
}

// The start-up run of the script, stopped at an error, is told in words that say where, why and
// what shows the script; a restart that fails again asks nothing more of the user.
TEST_F(MainContent, AStartUpScriptStoppedAtAnErrorIsToldToTheUser)
{
    const auto script = getUserFolder().getChildFile("scripts").getChildFile("Script.c");
    ASSERT_TRUE(script.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(script.replaceWithText("int main()\n{\n    return nosuch();\n}\n"));
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return content->getStartUpScriptNotice().isNotEmpty(); }, 20000));
    EXPECT_EQ(content->getStartUpScriptNotice(),
              "Script.c stopped at line 3: unknown function (error 48). Console functions need #include <qnc.h> at the top.\n\n"
              "The console runs " + script.getFullPathName()
                  + " at every start. A Script gauge (Plugins palette) on a layout shows it; its Save & Restart button runs it again.");
    ASSERT_TRUE(script.replaceWithText("int main()\n{\n    int a;\n    return other();\n}\n"));
    QncRun::instance()->restartScript();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ! scriptstatus::current().startUp && scriptstatus::current().line == 4; }, 20000));
    pumpMessages();
    EXPECT_TRUE(content->getStartUpScriptNotice().startsWith("Script.c stopped at line 3")) << "the first notice stays";
}

TEST_F(MainContent, QualifiedNamesOfTheGlobalStoreResolveThroughTheComponentsScopes)
{
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    auto* store = SysVarStoreVer2::getGlobalStore();
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->getOwner(), nullptr);

    juce::Value followed;
    followed.referTo(store->getVariable("Global:Speed"));
    followed = "17";
    EXPECT_EQ(store->getVariable("Speed").toString(), "17");
    store->setVariable("Speed", "18");
    EXPECT_EQ(followed.toString(), "18");

    // No tiles yet: the one scope is "Global", and a tile scope resolves to the placeholder.
    EXPECT_EQ(content->getScopeVariableList(), juce::StringArray("Global"));
    EXPECT_EQ(content->getScopeVariableNames("Global"), store->getVariableNames());
    EXPECT_TRUE(content->getScopeVariableNames("Cam1").isEmpty());
    const juce::Value cam1Speed(content->getQualifiedVariable("Cam1:Speed"));
    const juce::Value other(content->getQualifiedVariable("a:b:c"));
    EXPECT_FALSE(cam1Speed.refersToSameSourceAs(other)) << "failed lookups share nothing";
    EXPECT_EQ(content->findScope("Cam1"), nullptr);
}

TEST_F(MainContent, StoreMessagesAreRoutedOntoTheComponentsBus)
{
    BusListener bus;
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    content->addActionListener(&bus);

    sendGlobalMessage(R"({"type": "ScriptChange", "action": "setValue", "name": "Gate", "value": 3})");
    sendGlobalMessage(R"({"type": "ScriptChange", "action": "segmentSelect", "value": 2})");
    content->onTelemetryKey(65);
    pumpMessages();

    EXPECT_EQ(getGlobalVariable("Gate").toString(), "3");
    const auto scriptChanges = bus.ofType("ScriptChange");
    ASSERT_EQ(scriptChanges.size(), 1) << bus.heard.joinIntoString("\n");
    EXPECT_EQ(juce::JSON::parse(scriptChanges[0])["action"].toString(), "segmentSelect");
    ASSERT_EQ(bus.ofType("usbTelemKbd").size(), 1);
    EXPECT_EQ((int) juce::JSON::parse(bus.ofType("usbTelemKbd")[0])["uvk_code"], 65);
    content->removeActionListener(&bus);
}

// Talk-back from the console on ALSA's null device (its input is silence): the datagrams reach
// the device's port 2074, here on a loopback address of the test's own.
TEST_F(MainContent, TalkBackStartSendsTheMicrophoneToTheDeviceAndStopEndsIt)
{
    testsupport::NullAudioDevice nullDevice;
    juce::DatagramSocket device(false);
    const auto deviceHost = testsupport::bindOnOwnLoopbackAddress(device, 2074);
    ASSERT_TRUE(deviceHost.isNotEmpty()) << "no loopback address was free for the device's port 2074";
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    ASSERT_NE(content->getAudioObject(), nullptr);
    ASSERT_TRUE(content->getAudioObject()->getPlayer()->hasDevice());
    auto& sender = content->getAudioObject()->getPlayer()->getChallenge();
    const auto talk = [&](const juce::String& param) {
        content->processMessage(parseJson(("{\"type\": \"ControlModeChange\", \"origin\": \"AudioComponent\", "
                                           "\"action\": \"change\", \"param\": " + param + "}").toRawUTF8()));
    };

    talk(R"({"type": "challenge", "action": "start", "host": ""})");
    EXPECT_FALSE(sender.isEnabled());

    talk(R"({"type": "challenge", "action": "start", "host": ")" + deviceHost + R"("})");
    EXPECT_TRUE(sender.isEnabled());
    std::vector<juce::uint8> datagram(4096);
    int sequences[2] = { -1, -1 };
    for (int& sequence : sequences)
    {
        ASSERT_EQ(device.waitUntilReady(true, 5000), 1) << "no talk-back datagram";
        ASSERT_EQ(device.read(datagram.data(), (int) datagram.size(), false), 2016);
        EXPECT_EQ(datagram[0], 0x80);
        EXPECT_EQ(datagram[1], 0x06);
        sequence = (datagram[2] << 8) | datagram[3];
        EXPECT_EQ(std::count(datagram.begin() + 16, datagram.begin() + 2016, 0), 2000) << "silence codes to zeros";
    }
    EXPECT_EQ(sequences[0], 0);
    EXPECT_EQ(sequences[1], 1);

    talk(R"({"type": "challenge", "action": "stop"})");
    EXPECT_FALSE(sender.isEnabled());
    content = nullptr;
}

// The listen-mode filter in front of the audio object: what it passes is queued for the device.
TEST_F(MainContent, AudioBlocksArePlayedByTheChannelInTheirHeader)
{
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    // Without a device nothing drains the queue, so every block passed stays counted there.
    content->getAudioObject()->closeDevice();
    auto& queue = content->getAudioObject()->getPlayer()->getResampler().getSamples();

    struct Case
    {
        juce::uint32 headerChannel;
        int selected;
        bool played;
    };
    const Case cases[] = {
        { 1, 4, true }, { 2, 4, true }, { 3, 4, false }, { 3, 3, true }, { 34, 2, true },
        { 37, 5, true }, { 37, 0, false }, { 1, 0, false }, { 2, 1, false },
    };
    const juce::uint8 samples[8] = {};
    for (const auto& c : cases)
    {
        // The device's block header: magic, type (16-bit PCM), channel, offset, count, two reserved words.
        const juce::uint32 header[7] = { 0x00ABCDEF, 1, c.headerChannel, 0, 8, 0, 0 };
        const int before = queue.waitingBlocks();
        content->onAudioStreamUnpack(header, samples, 8, c.selected);
        EXPECT_EQ(queue.waitingBlocks() - before, c.played ? 1 : 0)
            << "header channel " << c.headerChannel << ", selected " << c.selected;
    }
}

// A device's audio and a sound file of the user folder, played by the console on ALSA's null
// device; the device's output is read back at 48000 Hz.
TEST_F(MainContent, PlaysDeviceAudioAndSoundFilesOnTheAudioDevice)
{
    testsupport::NullAudioDevice nullDevice;
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    ASSERT_TRUE(content->getAudioObject()->getPlayer()->hasDevice()) << "ALSA's null device did not open";
    const auto framesAt = [&](int magnitude, int64_t atLeast) {
        int64_t seen = 0;
        return testsupport::waitFor(
            [&] {
                seen += nullDevice.takeFramesNear(magnitude, 100);
                return seen >= atLeast;
            },
            std::chrono::seconds(10));
    };

    // A quarter of a second of 16-bit PCM at 16000 Hz (type 102) from camera 1, listened to.
    std::vector<juce::uint8> pcm;
    for (int i = 0; i < 4000; ++i)
    {
        pcm.push_back(0x00);
        pcm.push_back(0x20);   // 8192
    }
    const juce::uint32 header[7] = { 0x00ABCDEF, 102, 1, 0, (juce::uint32) pcm.size(), 0, 0 };
    content->onAudioStreamUnpack(header, pcm.data(), (int) pcm.size(), 1);
    EXPECT_TRUE(framesAt(8192, 11000)) << "the device's audio did not reach the audio device";

    // Half a second of a mono 22050 Hz file, asked for as the menu actions are.
    const auto wav = getUserFolder().getChildFile("chime.wav");
    const auto image = testsupport::pcmWavImage(1, 22050, std::vector<int16_t>(11025, -24576));
    ASSERT_TRUE(wav.replaceWithData(image.data(), image.size()));
    content->actionListenerCallback(R"({"type": "AudioMessage", "action": "play", "path": "chime.wav"})");
    EXPECT_TRUE(framesAt(24576, 23000)) << "the sound file did not reach the audio device";
    content = nullptr;
}

// A script's sound that names a named pipe, a link to /dev/zero or a file of half a gigabyte:
// the message thread hands it to the sound-file reader and goes on (the pipe held it until
// another program opened it, /dev/zero ended the console, the large file held it seconds), and
// a sound asked for after them still plays.
TEST_F(MainContent, SoundFilesThatAreNoRegularFileOrHugeDoNotHoldTheMessageThread)
{
    testsupport::NullAudioDevice nullDevice;
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    ASSERT_TRUE(content->getAudioObject()->getPlayer()->hasDevice()) << "ALSA's null device did not open";
    const auto folder = getUserFolder();
    const auto pipe = folder.getChildFile("pipe.wav").getFullPathName().toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", folder.getChildFile("zero.wav").getFullPathName().toRawUTF8()), 0);
    {
        const auto header = testsupport::pcmWavImage(2, 48000, {});
        juce::FileOutputStream huge(folder.getChildFile("huge.wav"));
        huge.write(header.data(), header.size() - 4);
        huge.writeInt((int) 0xFFFFFFF0u);
        huge.flush();
        ASSERT_TRUE(huge.getFile().getSize() > 0);
    }
    ASSERT_EQ(::truncate(folder.getChildFile("huge.wav").getFullPathName().toRawUTF8(), (off_t) 512 << 20), 0);
    // Lets a reader held by the pipe go after a while, so that such a fault ends the test.
    std::atomic<bool> done { false };
    std::thread release([&] {
        testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(20));
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    });
    const auto play = [&](const char* name) {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        content->actionListenerCallback(R"({"type": "AudioMessage", "action": "play", "path": ")" + juce::String(name) + "\"}");
        return juce::Time::getMillisecondCounterHiRes() - start;
    };
    for (const auto* name : { "pipe.wav", "zero.wav" })
        EXPECT_LT(play(name), 250.0) << name;

    const auto wav = folder.getChildFile("chime.wav");
    const auto image = testsupport::pcmWavImage(1, 22050, std::vector<int16_t>(11025, -24576));
    ASSERT_TRUE(wav.replaceWithData(image.data(), image.size()));
    play("chime.wav");
    int64_t seen = 0;
    EXPECT_TRUE(testsupport::waitFor([&] { return (seen += nullDevice.takeFramesNear(24576, 100)) >= 23000; }, std::chrono::seconds(10)))
        << "the sound after them did not play";

    EXPECT_LT(play("huge.wav"), 250.0);
    done = true;
    release.join();
    content = nullptr;
}

TEST_F(MainContent, AlarmSelectionWithHighlightMarksOnlyThatAlarm)
{
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    auto* alarms = content->getActiveAlarms();
    for (const auto* id : { "A1", "A2", "A3" })
    {
        auto* m = new juce::DynamicObject();
        m->setProperty("type", "AlarmMessage");
        m->setProperty("action", "activation");
        m->setProperty("almid", id);
        m->setProperty("data", "site-id: S1\rresponse-area: Gate");
        alarms->handleMessage(juce::var(m));
    }
    ASSERT_EQ(alarms->size(), 3);
    alarms->setHighlighted("A3");

    content->actionListenerCallback(R"({"type": "AlarmDatabase", "action": "select_camera", "alm_id": "A2"})");
    EXPECT_TRUE(alarms->getAlarm(2)->highlighted) << "without highlight the marks stay";

    content->actionListenerCallback(R"({"type": "AlarmDatabase", "action": "select_camera", "alm_id": "A2", "highlight": true})");
    EXPECT_FALSE(alarms->getAlarm(0)->highlighted);
    EXPECT_TRUE(alarms->getAlarm(1)->highlighted);
    EXPECT_FALSE(alarms->getAlarm(2)->highlighted);
}

TEST_F(MainContent, ClosingAPaletteWindowStoresTheViewStateAndLocksTheLayout)
{
    BusListener bus;
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    content->addActionListener(&bus);
    const auto layoutFile = getUserFolder().getChildFile("defaultlayout.json");
    EXPECT_FALSE(layoutFile.existsAsFile());

    juce::Component notAPaletteWindow;
    content->handleWindowAction(&notAPaletteWindow,
                                parseJson(R"({"type": "WindowAction", "origin": "ToolbarContainer", "action": "close"})"));

    // Stored at once, to the layout document's own file.
    const auto stored = juce::JSON::parse(layoutFile);
    ASSERT_TRUE(stored.isObject()) << layoutFile.loadFileAsString();
    EXPECT_EQ(stored["freestyleMode"], juce::var(false));
    EXPECT_EQ(stored["dualView"], juce::var(false));
    EXPECT_EQ(stored["dualViewNum"], juce::var(-1));
    EXPECT_TRUE(stored.hasProperty("mainview"));
    EXPECT_TRUE(stored.hasProperty("mainview-dualView"));
    EXPECT_FALSE(content->getLayoutDocument()->hasChangedSinceSaved());

    // 100 ms later the window is looked for among the palette windows (it is not one, so it
    // stays) and the layout is locked.
    pumpMessages();
    const auto locks = bus.ofType("LayoutChanged");
    ASSERT_EQ(locks.size(), 1) << bus.heard.joinIntoString("\n");
    EXPECT_EQ(juce::JSON::parse(locks[0])["action"].toString(), "lock");
    EXPECT_EQ(juce::JSON::parse(locks[0])["mode"], juce::var(true));
    content->removeActionListener(&bus);
}

namespace
{
// An announcement as the SAP/SDP listener hands it over: the record lives only for the call.
std::unique_ptr<SapAnnouncement> announcement(const std::string& sdpText)
{
    auto a = std::make_unique<SapAnnouncement>();
    a->session = sapsdp::parseSdp(sdpText.data(), sdpText.size());
    return a;
}
}

TEST_F(MainContent, AnnouncedAndExpiredSessionsAddAndRemoveAMulticastSite)
{
    struct Case
    {
        const char* what;
        std::string sdp;
        const char* camera;   // the camera object, as JSON text
    };
    const Case cases[] = {
        { "video line, information and media attributes",
          "v=0\r\no=cam7 11 12 IN IP4 10.1.2.3\r\ns=Gate\r\ni=North gate\r\nc=IN IP4 239.10.20.30/127\r\nt=0 0\r\n"
          "a=recvonly\r\nm=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\n",
          R"({"site_id": "mcast.10.1.2.3", "phys_camera_num": 0, "alias_camera_num": 0, "title": "North gate",
              "data": {"join": "239.10.20.30", "port": 5004, "attribs": ["rtpmap:96 H264/90000", "framerate:25"]},
              "telemetry": false, "remote_focus": 0, "coax_osd": 0})" },
        { "audio only and no information",
          "v=0\no=- 5 1 IN IP4 10.9.9.9\ns=Mic\nc=IN IP4 239.1.1.1\nt=0 0\nm=audio 5006 RTP/AVP 0\n",
          R"({"site_id": "mcast.10.9.9.9", "phys_camera_num": 0, "alias_camera_num": 0, "title": "",
              "data": {"join": "239.1.1.1", "port": 2000, "attribs": []},
              "telemetry": false, "remote_focus": 0, "coax_osd": 0})" },
    };

    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    // The calls come on the listener's thread, and the record is gone once they return.
    const auto fromListener = [&](const std::string& sdp, bool announce, bool expire) {
        std::thread listenerThread([&] {
            auto a = announcement(sdp);
            ASSERT_NE(a->session, nullptr);
            if (announce)
                content->sessionAnnounced(a.get());
            if (expire)
                content->sessionExpired(a.get());
        });
        listenerThread.join();
    };
    const auto pumpUntil = [](const std::function<bool()>& done) {
        for (int i = 0; i < 100 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        return done();
    };
    for (const auto& c : cases)
    {
        const auto camera = juce::JSON::parse(juce::String(c.camera));
        const auto url = camera["site_id"].toString();
        fromListener(c.sdp, true, false);
        ASSERT_TRUE(pumpUntil([&] { return theSiteDatabase->findSiteById(url) != nullptr; })) << c.what;
        const auto* site = theSiteDatabase->findSiteById(url);
        EXPECT_EQ(site->servtype, servtypes::multicast) << c.what;
        EXPECT_EQ(site->name, url.fromFirstOccurrenceOf("mcast.", false, false)) << c.what;
        EXPECT_EQ(site->group, juce::String(sitegroups::multicastServers)) << c.what;
        ASSERT_EQ(site->cameraList.size(), 1) << c.what;
        // Same keys in the same order as the site database reads them.
        EXPECT_EQ(juce::JSON::toString(site->cameraList[0], true), juce::JSON::toString(camera, true)) << c.what;

        fromListener(c.sdp, false, true);
        EXPECT_TRUE(pumpUntil([&] { return theSiteDatabase->findSiteById(url) == nullptr; })) << c.what;
    }

    // A session that comes and goes between two batches never reaches the database.
    fromListener(cases[0].sdp, true, true);
    const auto url = juce::JSON::parse(juce::String(cases[0].camera))["site_id"].toString();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(3 * MulticastSiteFeed::batchIntervalMs);
    EXPECT_EQ(theSiteDatabase->findSiteById(url), nullptr);
}

TEST_F(MainContent, NetworkServicesReachTheSiteDatabaseOnlyWhileItExists)
{
    const auto siteList = [] {
        std::string document;
        const bool reached = ServicesSiteAccess::use([&](ServicesSiteAccess& sites) { document = *sites.siteListDocument("S1"); });
        return reached ? juce::JSON::parse(juce::String(document)) : juce::var();
    };
    EXPECT_TRUE(siteList().isVoid());

    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    auto document = siteList();
    EXPECT_EQ(document["site_id"], juce::var("S1"));
    EXPECT_EQ(document["camlist_version"], juce::var("1.1"));
    EXPECT_TRUE(document["sites"].isArray());
    EXPECT_TRUE(ServicesSiteAccess::use([](ServicesSiteAccess& sites) { EXPECT_TRUE(sites.getServerDetailsFull("S1").isVoid()); }));

    // A replaced database answers in place of the old one.
    content->createSiteDatabase(userFolderRelativePath("other.json"));
    EXPECT_EQ(siteList()["site_id"], juce::var("S1"));

    content = nullptr;
    EXPECT_TRUE(siteList().isVoid());
}

// A replaced site database is announced on the bus, so views that asked the old one (or none)
// ask again, and takes the multiway limits of the settings, the very-low one from the low one.
TEST_F(MainContent, AReplacedSiteDatabaseIsAnnouncedAndTakesTheLimits)
{
    ASSERT_TRUE(settingsFile().replaceWithText(R"({"httpRcvPort": )" + juce::String(testsupport::freeLoopbackPort())
                                               + R"(, "MaxReplayMultiwaySegs": 4, "MaxLiveMultiway_hi": 5, "MaxLiveMultiway_med": 7, "MaxLiveMultiway_lo": 11})"));
    auto content = std::make_unique<MainContentComponent>(settingsFile());
    BusListener bus;
    content->addActionListener(&bus);
    content->createSiteDatabase(userFolderRelativePath("other.json"));
    ASSERT_NE(theSiteDatabase, nullptr);
    EXPECT_EQ(theSiteDatabase->getFile(), getUserFolder().getChildFile("other.json"));
    EXPECT_EQ(theSiteDatabase->maxReplaySegments, 4);
    EXPECT_EQ(theSiteDatabase->maxLiveHi, 5);
    EXPECT_EQ(theSiteDatabase->maxLiveMed, 7);
    EXPECT_EQ(theSiteDatabase->maxLiveLo, 11);
    EXPECT_EQ(theSiteDatabase->maxLiveVeryLo, 11);

    const auto announced = [&] {
        for (const auto& m : bus.ofType("SiteDatabaseChanged"))
            if (const auto v = juce::JSON::parse(m); v["action"].toString() == "databaseloaded")
                return v;
        return juce::var();
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return announced().isObject(); }));
    EXPECT_EQ(announced()["origin"].toString(), "MainContentComponent");
    content->removeActionListener(&bus);
}

// A playlist file of 200,000 entries opened from the menu: read off the message thread, cut to the
// first entries a playlist holds, which the playlist takes in one pass; the user is told of the
// cut, and the message loop keeps running all the while.
TEST_F(MainContent, AHugePlaylistIsCutToItsFirstEntriesWhileTheMessageLoopKeepsRunning)
{
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    // The playlist section's model, listening to the console's messages as the section does.
    struct Section : juce::ActionListener
    {
        PlaylistModel model { [](const juce::var&) {} };
        void actionListenerCallback(const juce::String& m) override { model.actionListenerCallback(m); }
    } section;
    content->addActionListener(&section);

    constexpr int entries = 200000;
    std::string text = "[";
    for (int n = 0; n < entries; ++n)
        text += (n > 0 ? "," : "") + std::string("{\"utc\":") + std::to_string(1700000000 + (int) ((int64_t) n * 7919 % entries))
                + ",\"site_id\":\"S1\",\"id\":\"" + std::to_string(n) + "\"}";
    text += "]";
    const auto playlist = getUserFolder().getChildFile("huge.plst");
    ASSERT_TRUE(playlist.replaceWithData(text.data(), text.size()));
    juce::StringArray told;
    setUnreadableFileHandler([&](const juce::String& t) { told.add(t); });

    testsupport::LatenessProbe probe;
    content->getMainActions()->openPlaylist(playlist, juce::JSON::parse(R"({"action": "open_playlist"})"));
    const bool opened = testsupport::pumpUntil([&] { return section.model.size() == PlaylistModel::maximumEntries; }, 60000);
    const auto gaps = probe.waits();
    setUnreadableFileHandler(nullptr);
    content->removeActionListener(&section);
    ASSERT_TRUE(opened) << section.model.size() << " clips";
    EXPECT_TRUE(gaps.within(testsupport::bulkWorkLatenessLimitMs, testsupport::wallWaitLimitMs)) << gaps;
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(playlist.getFullPathName() + " holds 200000 entries; only its first 10000 were opened")) << told[0];
    // The file's first entries, in start order.
    juce::StringArray ids;
    for (int i = 0; i < section.model.size(); ++i)
    {
        ids.add(section.model.getEntry(i)["id"].toString());
        if (i > 0) {
            ASSERT_LE((int) section.model.getEntry(i - 1)["utc"], (int) section.model.getEntry(i)["utc"]);
        }
    }
    ids.sortNatural();
    EXPECT_EQ(ids[0], "0");
    EXPECT_EQ(ids[PlaylistModel::maximumEntries - 1], juce::String(PlaylistModel::maximumEntries - 1));
    std::printf("a playlist of %d entries: %s\n", entries, testing::PrintToString(gaps).c_str());
}

TEST_F(MainContent, ALegacyImportThatFindsNothingSaysSoAndWhereItLooked)
{
    auto content = std::make_unique<MainContentComponent>(settingsWithOwnPort());
    content->getMainActions()->processAction(juce::JSON::parse(R"({"type": "MenuAction", "action": "tarnwell_import"})"));
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (alert = testsupport::alertTitled("Import")) != nullptr; }, 10000))
        << "an import that finds nothing is not silent";
    EXPECT_TRUE(alert->getDescription().contains("Nothing to import")) << alert->getDescription();
    EXPECT_TRUE(alert->getDescription().contains(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getFullPathName()))
        << alert->getDescription();
    EXPECT_TRUE(testsupport::answerAlert("Import", "OK"));
}

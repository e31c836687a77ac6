// The soft-key bar and the system select bar of a video tile, under the X display: keys and
// telemetry-keyboard codes turned into messages and calls on a recording view, the system select
// paging over a real site database file, and the bar painted in its tile.
#include "FakeVideoView.h"
#include "MenuBarKeyComponent.h"
#include "SiteDatabase.h"
#include "SiteDatabaseQueries.h"
#include "StoredPassword.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include "VideoViewComponent.h"
#include <gtest/gtest.h>

using juce::KeyPress;
using juce::var;

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

var object(std::initializer_list<std::pair<const char*, var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty(k, v);
    return var(o);
}

juce::String json(const var& v)
{
    return juce::JSON::toString(v, true);
}

// Records what the bars do to the view.
struct KeyView : SoftKeyView
{
    juce::String getViewId() override { return "VIEW01"; }
    var getCurrentCamera() override { return object({ { "site_id", siteId }, { "alias_camera_num", alias } }); }
    void getStateVar(juce::DynamicObject& target) override
    {
        target.setProperty("mode", mode);
        target.setProperty("active_segment", activeSegment);
    }
    int getLayoutMode() override { return mode; }
    void setSelectedSegment(int segment) override
    {
        activeSegment = segment;
        calls.add("segment " + juce::String(segment));
    }
    void sendCameraSelect(const juce::String& site, int camera, int utc, int timeline, int segment) override
    {
        calls.add("select " + site + " " + juce::String(camera) + " " + juce::String(utc) + " " + juce::String(timeline) + " " + juce::String(segment));
    }
    void sendPtzMovement(int direction, int speed) override { calls.add("move " + juce::String(direction) + " " + juce::String(speed)); }
    void sendPtzState(const juce::String& command, int flag, int speed) override
    {
        calls.add("ptz " + command + " " + juce::String(flag) + " " + juce::String(speed));
    }
    void handleMessageText(const juce::String& text) override { texts.add(juce::JSON::parse(text)); }

    juce::String siteId { "SITE1" };
    int alias = 3, mode = 0, activeSegment = -1;
    juce::StringArray calls;
    juce::Array<var> texts;
};

struct BarMessages : MenuBarKeyComponent::Listener
{
    void menuBarKeyMessage(const var& m) override
    {
        if (m["type"].toString() == "ActionMessage")
            ++repaints;
        else
            messages.add(m);
    }
    juce::StringArray commands() const
    {
        juce::StringArray out;
        for (const auto& m : messages)
            if (m["type"].toString() == "ControlModeChange")
                out.add(m["param"]["action"].toString() + (m["param"].hasProperty("group") ? ":" + m["param"]["group"].toString() + ":" + m["param"]["preset"].toString() : juce::String()));
        return out;
    }
    juce::Array<var> messages;
    int repaints = 0;
};

struct SoftKeys : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        SysVarStoreVer2::setGlobalStore(&global);
        bar = std::make_unique<MenuBarKeyComponent>(&view);
        bar->addListener(&heard);
        bar->setBounds(0, 0, 640, 400);
    }
    void TearDown() override
    {
        bar = nullptr;
        SysVarStoreVer2::setGlobalStore(nullptr);
        framework = nullptr;
    }
    void press(int keyCode) { bar->keyPressed(KeyPress(keyCode)); }
    void code(int uvk) { bar->actionListenerCallback(json(object({ { "type", "usbTelemKbd" }, { "uvk_code", uvk } }))); }
    void status(const juce::String& state) { bar->actionListenerCallback(json(object({ { "type", "Status" }, { "state", state } }))); }
    juce::StringArray labels() const
    {
        juce::StringArray out;
        for (int i = 0; i < 5; ++i)
            out.add(bar->getColourKey(i).text);
        return out;
    }
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 8000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
        return true;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    SysVarStoreVer2 global;
    KeyView view;
    BarMessages heard;
    std::unique_ptr<MenuBarKeyComponent> bar;
};
} // namespace

TEST_F(SoftKeys, TheFirstColourKeyOnlyShowsTheKeysTheSecondActs)
{
    EXPECT_FALSE(bar->getColourKey(0).visible);
    press(KeyPress::F1Key);
    EXPECT_TRUE(bar->getColourKey(0).visible);
    EXPECT_TRUE(bar->getStatusBox().visible);
    EXPECT_TRUE(heard.messages.isEmpty()) << "hidden keys are only shown";

    press(KeyPress::F1Key);
    ASSERT_EQ(heard.messages.size(), 1);
    EXPECT_EQ(json(heard.messages[0]),
              json(object({ { "type", "SiteDatabase" }, { "origin", "MenuBarKeyComponent" }, { "mode", 0 }, { "action", "get_camera" },
                            { "camera_alias", 3 }, { "preset", 0 }, { "id", "SITE1" }, { "pid", "VIEW01" } })));
    press(KeyPress::F2Key);
    ASSERT_EQ(heard.messages.size(), 2);
    EXPECT_EQ(heard.messages[1]["action"], var("get_camera_list"));
    EXPECT_EQ(heard.messages[1]["count"], var(4));
    EXPECT_EQ(heard.messages[1]["mode"], var(1));

    // Five seconds without a key hide them again: the next press only shows them.
    ASSERT_TRUE(pumpUntil([&] { return ! bar->getColourKey(0).visible; }));
    press(KeyPress::F3Key);
    EXPECT_EQ(heard.messages.size(), 2);
}

TEST_F(SoftKeys, KeySequencesWalkTheMenuLevels)
{
    struct Case
    {
        std::vector<int> keys;   // colour keys by index 0 (red) to 4 (purple), after revealing
        juce::String startStatus;
        int level;
        juce::StringArray labels;
        juce::StringArray commands;
    };
    const Case cases[] = {
        { { 4 }, "LIVE", 1, { "||", "<<", "", "", "Next" }, {} },
        { { 4, 0 }, "LIVE", 6, { "||", "<<", ">", ">>", "Next" }, { "Pause" } },
        { { 4, 1 }, "LIVE", 6, { "||", "<<", ">", ">>", "Next" }, { "Rwnd" } },
        { { 4, 4, 0 }, "LIVE", 8, { "Live", "", "", "Seg", "Next" }, { "Play" } },
        { { 4, 4, 4, 3 }, "LIVE", 14, { "Dome", "", "", "", "Back" }, {} },
        { { 4, 4, 4, 3, 0, 1 }, "LIVE", 17, { "Menu", "Select", "", "", "Back" }, { "goto:presets:1" } },
        { { 4, 4, 4, 3, 0, 0 }, "LIVE", 17, { "Menu", "Select", "", "", "Back" }, { ":hashcmd:0" } },
        { { 3 }, "LIVE", 33, { "6 Way", "9 Way", "12 Way", "", "Back" }, {} },
        { { 3, 4 }, "LIVE", 0, { "Full", "Quad", "16 Way", "Multi", "Next" }, {} },
        { { 4 }, "STOP", 6, { "||", "<|", ">", "|>", "Next" }, {} },
        { { 4, 1, 3 }, "STOP", 6, { "||", "<|", ">", "|>", "Next" }, { "FRwd", "FAdv" } },
    };
    for (const auto& c : cases)
    {
        bar = std::make_unique<MenuBarKeyComponent>(&view);
        heard = {};
        bar->addListener(&heard);
        if (c.startStatus != "LIVE")
            status(c.startStatus);
        press(KeyPress::F1Key + 0);   // reveal
        const int functionKeys[] = { KeyPress::F1Key, KeyPress::F2Key, KeyPress::F3Key, KeyPress::F4Key, KeyPress::F5Key };
        for (int k : c.keys)
            press(functionKeys[k]);
        juce::String trail;
        for (int k : c.keys)
            trail << k << " ";
        EXPECT_EQ(bar->getLevel(), c.level) << trail;
        EXPECT_EQ(labels().joinIntoString(","), c.labels.joinIntoString(",")) << trail;
        EXPECT_EQ(heard.commands().joinIntoString(","), c.commands.joinIntoString(",")) << trail;
    }
}

TEST_F(SoftKeys, StatusTextsBecomeLabelsAndSwitchTheChains)
{
    const std::pair<const char*, const char*> texts[] = { { "5", "RWND" }, { "RWND", "RWND" }, { "2", "PLAY" }, { "9", "LIVE" }, { "6", "FFWD" },
                                                          { "11", "GOTO" }, { "7", "STOP" }, { "42", "LIVE" }, { "FADV", "FADV" } };
    for (const auto& [in, out] : texts)
    {
        status(in);
        EXPECT_EQ(bar->getStatusText(), out) << in;
    }
    bar = std::make_unique<MenuBarKeyComponent>(&view);
    EXPECT_EQ(bar->getLevel(), 0);
    status("2");
    EXPECT_EQ(bar->getLevel(), 7) << "replay moves the live menu to the replay one";
    EXPECT_TRUE(bar->getStatusBox().visible);
    status("3");
    EXPECT_EQ(bar->getLevel(), 0);

    // F7 and F9 follow the state: stopped gives frame steps.
    bar->addListener(&heard);
    status("STOP");
    press(KeyPress::F7Key);
    press(KeyPress::F9Key);
    status("2");
    press(KeyPress::F7Key);
    press(KeyPress::F9Key);
    press(KeyPress::F6Key);
    press(KeyPress::F8Key);
    EXPECT_EQ(heard.commands(), juce::StringArray({ "FRwd", "FAdv", "Rwnd", "FFwd", "Pause", "Play" }));
}

TEST_F(SoftKeys, NumberEntrySelectsACameraAfterThreeSeconds)
{
    press('1');
    press(KeyPress::numberPad2);
    EXPECT_EQ(bar->getEntryText(), "12");
    EXPECT_TRUE(bar->getEntryBox().visible);
    ASSERT_TRUE(pumpUntil([&] { return ! view.calls.isEmpty(); }));
    EXPECT_EQ(view.calls, juce::StringArray({ "select SITE1 12 0 0 -1" }));
    EXPECT_FALSE(bar->getEntryBox().visible);

    view.calls.clear();
    press('0');
    ASSERT_TRUE(pumpUntil([&] { return ! bar->getEntryBox().visible; }));
    EXPECT_TRUE(view.calls.isEmpty()) << "camera 0 selects nothing";

    // Return applies at once; "p" and "#" (1059) take the entry as a preset or hash command
    // straight to the view.
    press('4');
    press(KeyPress::returnKey);
    EXPECT_EQ(view.calls, juce::StringArray({ "select SITE1 4 0 0 -1" }));
    press('7');
    press('p');
    press('9');
    code(1059);
    ASSERT_EQ(view.texts.size(), 2);
    EXPECT_EQ(view.texts[0]["origin"], var("PresetComponent"));
    EXPECT_EQ(view.texts[0]["param"]["group"], var("presets"));
    EXPECT_EQ(view.texts[0]["param"]["preset"], var(7));
    EXPECT_EQ(view.texts[0]["param"]["action"], var("goto"));
    EXPECT_EQ(view.texts[1]["param"]["group"], var("hashcmd"));
    EXPECT_EQ(view.texts[1]["param"]["action"], var(""));
    EXPECT_EQ(bar->getEntryText(), "");

    // "c" with an empty entry: the current site without a number selects nothing.
    view.siteId = {};
    press('5');
    press('c');
    EXPECT_EQ(view.calls.size(), 1);
}

TEST_F(SoftKeys, TelemetryCodesDrivePanTiltZoomUnlessTheSystemSelectIsOpen)
{
    const std::pair<int, const char*> cases[] = {
        { 0xF93, "move 3 3" }, { 0xFA0, "move 7 0" }, { 0xFDF, "move 5 15" }, { 0xFE1, "move 1 1" }, { 641, "move 0 0" }, { 0xFC4, "move 0 0" },
        { 643, "ptz zoomIn 0 15" }, { 0xF57, "ptz zoomIn 1 7" }, { 0xF62, "ptz zoomOut 1 2" }, { 657, "ptz focusOut 1 15" },
        { 659, "ptz irisClose 1 15" }, { 662, "ptz aux 1 15" }, { 664, "ptz patrol 1 15" }, { 675, "ptz lamp 1 15" },
    };
    for (const auto& [uvk, expected] : cases)
    {
        view.calls.clear();
        code(uvk);
        EXPECT_EQ(view.calls, juce::StringArray({ expected })) << uvk;
    }
    view.calls.clear();
    code(0xFB5);
    code(644);
    EXPECT_EQ(view.calls, juce::StringArray({ "ptz focusIn 0 15", "ptz focusOut 0 15" })) << "0xFB5 does nothing";

    press('s');   // opens the system select
    ASSERT_GT(bar->getSystemSelect().tick(0), 0);
    view.calls.clear();
    for (int uvk : { 0xF93, 643, 659, 664, 1037 })
        code(uvk);
    EXPECT_TRUE(view.calls.isEmpty()) << "keys go to the list while it is open, and its waiting line is no site";
    EXPECT_GT(bar->getSystemSelect().tick(0), 0);
    code(607);
    EXPECT_EQ(bar->getSystemSelect().tick(0), 0) << "Escape closes it";
}

TEST_F(SoftKeys, SegmentMovesOnAQuadLayout)
{
    view.mode = 1;
    press(KeyPress::F1Key);
    for (int k : { KeyPress::F5Key, KeyPress::F5Key, KeyPress::F4Key })   // Next, Next, Seg: level 5
        press(k);
    ASSERT_EQ(bar->getLevel(), 5);
    EXPECT_EQ(labels(), juce::StringArray({ "Seg Up", "Seg Down", "Seg -", "Seg +", "Finish" }));
    view.calls.clear();
    press(KeyPress::F2Key);   // down from no segment and no cursor: row 1, column 1
    press(KeyPress::F4Key);   // right
    press(KeyPress::F2Key);   // down
    press(KeyPress::F4Key);   // right, past the last column: no segment
    press(KeyPress::F1Key);   // up
    EXPECT_EQ(view.calls, juce::StringArray({ "segment 0", "segment 1", "segment 3", "segment -1", "segment -1" }));
    press(KeyPress::F5Key);
    EXPECT_EQ(bar->getLevel(), 2);
}

TEST_F(SoftKeys, TheTimedKeyCountsDownOrBlinksUntilClicked)
{
    bar->actionListenerCallback(json(object({ { "type", "softKey" }, { "softVar", "Door" }, { "text", "Open " }, { "execTimer", 3 },
                                             { "blinkTimer", 0 }, { "colour", (juce::int64) 0xff00ff00 } })));
    EXPECT_TRUE(bar->getVariableKey().active);
    EXPECT_EQ(bar->getVariableKey().blinkPeriod, 10);
    EXPECT_EQ((int) global.getVariableValue("Door"), 3);
    ASSERT_TRUE(pumpUntil([&] { return ! bar->getVariableKey().active; }));
    EXPECT_EQ((int) global.getVariableValue("Door"), 0);

    bar->actionListenerCallback(json(object({ { "type", "softKey" }, { "softVar", "Gate" }, { "text", "Gate" }, { "execTimer", -1 },
                                             { "blinkTimer", 4 }, { "colour", (juce::int64) 0xffff0000 } })));
    const auto b = bar->getVariableKey().bounds;
    ASSERT_TRUE(pumpUntil([&] { return (int) global.getVariableValue("Gate") < -3; })) << "it keeps counting while it blinks";
    EXPECT_TRUE(bar->getVariableKey().active);
    EXPECT_EQ(bar->hitKey((int) b.getRight(), (int) b.getBottom()), 0) << "its edges count";
    EXPECT_FALSE(bar->getVariableKey().active);
    EXPECT_EQ((int) global.getVariableValue("Gate"), 0);

    // The colour keys answer their own code by place.
    const auto red = bar->getColourKey(0).bounds;
    EXPECT_EQ(bar->hitKey((int) red.getCentreX(), (int) red.getCentreY()), KeyPress::F1Key);
    EXPECT_EQ(bar->hitKey(0, 0), 0);
}

TEST_F(SoftKeys, MenuKeysLabelLevelFourAndCountTheirVariables)
{
    for (int k = 1; k <= 4; ++k)
        bar->actionListenerCallback(json(object({ { "type", "menuKey" }, { "key", k }, { "text", "M" + juce::String(k) }, { "softVar", "menu" + juce::String(k) },
                                                 { "value", 10 * k } })));
    bar->actionListenerCallback(json(object({ { "type", "menuKey" }, { "key", 5 }, { "text", "X" }, { "softVar", "menu5" }, { "value", 1 } })));
    EXPECT_FALSE(global.getVariableNames().contains("menu5")) << "only keys 1 to 4";
    press(KeyPress::F1Key);
    press(KeyPress::F5Key);   // level 1
    press(KeyPress::F5Key);   // with a menu: level 4
    ASSERT_EQ(bar->getLevel(), 4);
    EXPECT_EQ(labels(), juce::StringArray({ "M1", "M2", "M3", "M4", "Next" }));
    press(KeyPress::F3Key);
    press(KeyPress::F3Key);
    EXPECT_EQ((int) global.getVariableValue("menu3"), 32);
    EXPECT_EQ((int) global.getVariableValue("menu1"), 10);

    // A layout change with a new mode relabels the yellow key of the live menu.
    bar = std::make_unique<MenuBarKeyComponent>(&view);
    bar->actionListenerCallback(json(object({ { "type", "LayoutChanged" }, { "mode", 5 } })));
    EXPECT_EQ(labels()[2], "25 Way");
    bar->actionListenerCallback(json(object({ { "type", "LayoutChanged" }, { "mode", 6 }, { "origin", "MenuBarKeyComponent" } })));
    EXPECT_EQ(labels()[2], "25 Way") << "its own messages are ignored";
}

//==============================================================================
namespace
{
struct ListMessages : SystemSelectComponent::Listener
{
    void systemSelectMessage(const var& m) override
    {
        if (m["type"].toString() != "ActionMessage")
            requests.add(m);
    }
    juce::Array<var> requests;
};

var databaseReply(const juce::String& pid, const juce::String& folders, const juce::String& servers)
{
    return object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_database_list" }, { "pid", pid },
                    { "folders", folders }, { "servers", servers } });
}
} // namespace

TEST_F(SoftKeys, SystemSelectSortsAndPagesItsEntries)
{
    SystemSelectComponent box(&view);
    ListMessages heardList;
    box.addListener(&heardList);
    box.setVisible(true);
    ASSERT_EQ(heardList.requests.size(), 1);
    EXPECT_EQ(heardList.requests[0]["folderName"], var("root"));
    EXPECT_EQ(box.getEntries(), juce::StringArray({ "Please Wait" }));
    box.handleKey(1037);
    EXPECT_TRUE(view.calls.isEmpty()) << "the waiting line is no site";
    EXPECT_TRUE(box.isVisible());

    box.actionListenerCallback(json(databaseReply("other", "X", "y")));
    EXPECT_EQ(box.getEntries(), juce::StringArray({ "Please Wait" })) << "another box's answer";
    box.actionListenerCallback(json(databaseReply(box.getPid(), "B,A", "s2,s1,9lives")));
    EXPECT_EQ(box.getEntries(), juce::StringArray({ "9lives", "<A>", "<B>", "s1", "s2" }));

    struct Walk
    {
        int entries;
        int startIndex;
        int key;
        int expectedIndex;
    };
    const Walk walks[] = { { 13, 12, 649, 0 }, { 13, 0, 648, 12 }, { 12, 0, 659, 5 }, { 12, 5, 649, 6 }, { 7, 6, 649, 0 }, { 1, 0, 648, 0 } };
    for (const auto& w : walks)
    {
        juce::StringArray sites;
        for (int i = 0; i < w.entries; ++i)
            sites.add("s" + juce::String(100 + i));
        box.setCurrentSite(sites[w.startIndex]);
        box.actionListenerCallback(json(databaseReply(box.getPid(), {}, sites.joinIntoString(","))));
        ASSERT_EQ(box.getPageStart() + box.getCursor(), w.startIndex) << "the current site is highlighted";
        box.handleKey(w.key);
        EXPECT_EQ(box.getPageStart() + box.getCursor(), w.expectedIndex) << w.entries << " entries, from " << w.startIndex;
        EXPECT_EQ(box.getPageStart() % 6, 0);
    }

    box.setCurrentSite({});
    box.actionListenerCallback(json(databaseReply(box.getPid(), "A", "s1")));
    box.handleKey(1037);
    ASSERT_EQ(heardList.requests.size(), 2);
    EXPECT_EQ(heardList.requests[1]["folderName"], var("A")) << "a folder asks for its contents";
    EXPECT_TRUE(box.isVisible());
    box.handleKey(649);
    box.handleKey(664);
    EXPECT_EQ(view.calls, juce::StringArray({ "select s1 0 0 0 -1" }));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.tick(0), 0);
    box.handleKey(649);
    EXPECT_EQ(box.getCursor(), 1) << "a closed box takes no keys";
}

TEST_F(SoftKeys, SystemSelectWalksARealSiteDatabaseFile)
{
    testsupport::TempDir home("sysselect");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setInstallationKeyFile(asFile(home / "keys.json"));
    const auto file = asFile(home / "tarnwell.json");
    {
        SiteDatabase writer(file);
        auto folder = std::make_unique<FolderRecord>();
        folder->setName("North");
        writer.addFolder(std::move(folder));
        for (int i = 0; i < 9; ++i)
        {
            auto site = std::make_unique<SiteRecord>();
            site->id = "r" + juce::String(i);
            site->site_id = "ROOT" + juce::String(i);
            site->name = site->site_id;
            site->url = "127.0.0.1:" + juce::String(100 + i);
            site->servtype = servtypes::server;
            writer.addSite(std::move(site));
        }
        ASSERT_TRUE(writer.saveDocument(file).wasOk());
    }
    {
        SiteDatabase db(file);
        installSiteDatabaseQueries(db);
        // The bar's requests go to the database, its answers come back as the console
        // broadcasts them: later, on the message thread.
        struct Relay : MenuBarKeyComponent::Listener, SiteDatabase::Listener
        {
            Relay(MenuBarKeyComponent& b, SiteDatabase& d) : bar(b), db(d) { db.addListener(this); }
            ~Relay() override { db.removeListener(this); }
            void menuBarKeyMessage(const var& m) override
            {
                if (m["type"].toString() == "SiteDatabase")
                    juce::MessageManager::callAsync([this, text = json(m)] { db.actionListenerCallback(text); });
            }
            void siteDatabaseMessage(const var& m) override
            {
                ++answers;
                juce::MessageManager::callAsync([this, text = json(m)] { bar.actionListenerCallback(text); });
            }
            MenuBarKeyComponent& bar;
            SiteDatabase& db;
            std::atomic<int> answers { 0 };
        } relay(*bar, db);
        bar->addListener(&relay);
        view.siteId = "ROOT7";
        press('s');
        auto& box = bar->getSystemSelect();
        ASSERT_TRUE(pumpUntil([&] { return box.getEntries().size() == 10; })) << box.getEntries().joinIntoString(",") << " after " << relay.answers.load() << " answers";
        EXPECT_EQ(box.getEntries()[0], "<North>");
        EXPECT_EQ(box.getSelectedEntry(), "ROOT7") << "the view's site is highlighted";
        EXPECT_EQ(box.getPageStart(), 6);
        code(649);
        EXPECT_EQ(box.getSelectedEntry(), "ROOT8");
        code(649);
        EXPECT_EQ(box.getSelectedEntry(), "<North>") << "the last page wraps to the first";
        EXPECT_EQ(box.getPageStart(), 0);
        const int before = relay.answers.load();
        code(1037);
        ASSERT_TRUE(pumpUntil([&] { return relay.answers.load() > before && box.getEntries().isEmpty(); })) << "the folder holds no site";
        EXPECT_TRUE(box.isVisible());
        bar->removeListener(&relay);
    }
}

TEST_F(SoftKeys, TheVideoTileCarriesTheBarAcrossItsTop)
{
    // A recording view that is also the bar's view.
    struct TileView : FakeVideoView, KeyView
    {
        using FakeVideoView::FakeVideoView;
        int getLayoutMode() override { return KeyView::getLayoutMode(); }
    };
    TileView* made = nullptr;
    VideoViewComponent::setViewFactory([&](const juce::String& id) {
        auto v = std::make_unique<TileView>(id);
        made = v.get();
        return v;
    });
    struct Owner : VideoComponents::Listener
    {
        void onTileAudio(VideoComponents*, const void*, const void*, int, int) override {}
        void tileChanged(VideoComponents*, const var& m) override { messages.add(m); }
        juce::Array<var> messages;
    } owner;
    {
        VideoViewComponent tile(nullptr);
        tile.addListener(&owner);
        tile.setBounds(0, 0, 640, 360);
        ASSERT_NE(tile.getKeyBar(), nullptr);
        EXPECT_EQ(tile.getKeyBar()->getBounds(), juce::Rectangle<int>(0, 0, 640, 330)) << "across the top, as high as the view";
        EXPECT_TRUE(tile.keyPressed(KeyPress(KeyPress::F1Key)));
        EXPECT_TRUE(tile.keyPressed(KeyPress(KeyPress::F2Key)));
        ASSERT_EQ(owner.messages.size(), 1);
        EXPECT_EQ(owner.messages[0]["action"], var("get_camera_list")) << "the bar's request climbs to the tile owner";

        // The keys are painted in their colours over the view.
        const auto picture = tile.createComponentSnapshot(tile.getLocalBounds());
        for (int i = 0; i < 5; ++i)
        {
            const auto& key = tile.getKeyBar()->getColourKey(i);
            const auto pixel = picture.getPixelAt((int) key.bounds.getX() + 3, (int) key.bounds.getY() + 3);
            EXPECT_EQ(pixel.withAlpha((juce::uint8) 255), key.colour) << i;
        }
        ASSERT_NE(made, nullptr);
    }
    VideoViewComponent::setViewFactory(nullptr);
}

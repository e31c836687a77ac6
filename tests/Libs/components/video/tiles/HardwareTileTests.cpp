// The decoder and monitor tiles against the device simulator, under the X display: a site
// database file names the devices, the tiles' requests go to it and its answers come back as
// the console broadcasts them.
#include "DecoderViewComponent.h"
#include "DecoderViewEdit.h"
#include "HttpSendKeysObject.h"
#include "JuceTestSupport.h"
#include "KavroHD.h"
#include "MonitorViewComponent.h"
#include "NetworkSupport.h"
#include "PluginManagerComponent.h"
#include "SendKeysObject.h"
#include "SimulatorClient.h"
#include "SiteDatabase.h"
#include "SiteDatabaseQueries.h"
#include "TileEditDialogs.h"
#include "VideoEditComponent.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using juce::KeyPress;
using juce::var;
using namespace std::chrono_literals;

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

struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& m) override
    {
        std::lock_guard<std::mutex> held(lock);
        lines.add(m);
    }
    int count(const juce::String& text)
    {
        std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    std::mutex lock;
    juce::StringArray lines;
};

// Where the tile owner and the console stand: the tile's requests go to the site database, its
// answers come back to the tile later, on the message thread.
struct Relay : VideoComponents::Listener, SiteDatabase::Listener
{
    Relay(VideoComponents& t, SiteDatabase& d) : tile(&t), db(d)
    {
        tile->addListener(this);
        db.addListener(this);
    }
    ~Relay() override
    {
        db.removeListener(this);
        *alive = false;
    }
    void onTileAudio(VideoComponents*, const void*, const void*, int, int) override {}
    void tileChanged(VideoComponents*, const var& m) override
    {
        sent.add(m);
        if (m["type"].toString() == "SiteDatabase")
            juce::MessageManager::callAsync([this, token = alive, text = json(m)] {
                if (*token)
                    db.actionListenerCallback(text);
            });
    }
    void siteDatabaseMessage(const var& m) override
    {
        juce::MessageManager::callAsync([this, token = alive, text = json(m)] {
            if (*token)
                tile->actionListenerCallback(text);
        });
    }
    int sentCount(const char* type, const char* action)
    {
        int n = 0;
        for (const auto& m : sent)
            n += m["type"].toString() == type && m["action"].toString() == action ? 1 : 0;
        return n;
    }
    VideoComponents* tile;
    SiteDatabase& db;
    juce::Array<var> sent;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

struct Tiles : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(asFile(home / "keys.json"));
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(device.ok());
        ASSERT_TRUE(tlsDevice.ok());
        network::setTrustedCaFile(tlsDevice.caFile());
        writeSites();
        db = std::make_unique<SiteDatabase>(asFile(home / "tarnwell.json"));
        installSiteDatabaseQueries(*db);
    }
    void TearDown() override
    {
        db = nullptr;
        network::setTrustedCaFile({});
        framework = nullptr;
    }

    void addSite(SiteDatabase& writer, const char* id, const juce::String& url, bool https, int servtype)
    {
        auto site = std::make_unique<SiteRecord>();
        site->id = juce::String(id).toLowerCase();
        site->site_id = id;
        site->name = id;
        site->url = url;
        site->user = "admin";
        site->pass_video = "admin";
        site->pass_menu = "admin";
        site->connection_https = https ? 1 : 0;
        site->servtype = servtype;
        site->group = servtype == servtypes::decoder ? sitegroups::decoders : sitegroups::storedImageServers;
        site->cameraList = juce::Array<var> { object({ { "alias_camera_num", 1 }, { "title", "Gate" } }) };
        ASSERT_TRUE(writer.addSite(std::move(site)));
    }
    void writeSites()
    {
        SiteDatabase writer(asFile(home / "tarnwell.json"));
        addSite(writer, "MON", juce::String(device.hostPort()), false, servtypes::server);
        addSite(writer, "SECURE", juce::String(tlsDevice.tlsHostPort()), true, servtypes::server);
        addSite(writer, "DEC1", "localhost:" + juce::String(device.port()), false, servtypes::decoder);
        ASSERT_TRUE(writer.save().wasOk());
    }
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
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
    static juce::StringArray targets(const sim::SimulatorProcess& d, const std::string& prefix)
    {
        juce::StringArray out;
        for (const auto& r : d.requestsTo(prefix))
            if (r["headers"].hasProperty("Authorization"))
                out.add(r["target"].toString());
        return out;
    }
    static var monitorLayout(const char* site, int output, bool stream)
    {
        return object({ { "id", "MONTIL" }, { "window", "Lobby" }, { "type", "monitor" }, { "layout", "layout" }, { "x", 10 }, { "y", 10 },
                        { "width", 320 }, { "height", 300 }, { "fullscreen", false }, { "monitor_site_id", site }, { "monitor_num", output },
                        { "monitor_stream", stream }, { "monitor_res", "med" } });
    }

    testsupport::TempDir home { "hardware-tiles" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    sim::SimulatorProcess device;
    sim::SimulatorProcess tlsDevice { [] {
        sim::SimulatorProcess::Options o;
        o.https = true;
        return o;
    }() };
    std::unique_ptr<SiteDatabase> db;
    LogLines log;
};
} // namespace

TEST_F(Tiles, MonitorSnapshotComesFromTheDeviceAndKeysFollowIt)
{
    MonitorViewComponent tile(nullptr);
    Relay relay(tile, *db);
    tile.setLayout(monitorLayout("MON", 2, false));
    tile.setLayout(monitorLayout("MON", 2, false));
    EXPECT_TRUE(tile.isLocked()) << "a restored tile starts locked";
    ASSERT_TRUE(pumpUntil([&] { return tile.getPicture().isValid(); })) << "the snapshot of output 2 arrives";
    EXPECT_EQ(tile.getPicture().getWidth(), 320);
    EXPECT_EQ(relay.sentCount("SiteDatabase", "get_camera"), 1) << "two restores in 500 ms connect once";
    // The key input probe runs on a thread of its own beside the snapshot's.
    EXPECT_TRUE(pumpUntil([&] { return ! targets(device, "/keyin.cgi?connectiontype=test").isEmpty(); }));
    EXPECT_EQ(targets(device, "/keyin.cgi?connectiontype=test").size(), 1);
    const auto shots = targets(device, "/monitor.cgi");
    ASSERT_EQ(shots.size(), 1);
    EXPECT_TRUE(shots[0].startsWith("/monitor.cgi?monitor=2&fields=1&id=")) << shots[0];

    // The picture is drawn on the monitor's screen inside the artwork, framed by black.
    tile.setBounds(0, 0, 320, 300);
    {
        const auto shown = tile.createComponentSnapshot(tile.getLocalBounds());
        const auto screen = MonitorViewComponent::screenArea(
            MonitorViewComponent::artworkBox(tile.getLocalBounds(), 167, 157, true, tile.getPicture().getWidth(), tile.getPicture().getHeight()));
        int lit = 0;
        for (int y = screen.getY() + 2; y < screen.getBottom() - 2; y += 4)
            for (int x = screen.getX() + 2; x < screen.getRight() - 2; x += 4)
            {
                const auto c = shown.getPixelAt(x, y);
                lit += c.getBrightness() > 0.1f ? 1 : 0;
            }
        EXPECT_GT(lit, 20) << "the device's picture shows on the screen";
        EXPECT_EQ(shown.getPixelAt(2, 150).getBrightness(), 0.0f) << "black around the monitor";
    }

    // A click fetches a fresh picture with a new cache-breaking number.
    const juce::Point<float> p(50.0f, 50.0f);
    const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &tile, &tile,
                                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    const auto first = tile.getPicture();
    tile.mouseDown(press);
    ASSERT_TRUE(pumpUntil([&] { return targets(device, "/monitor.cgi").size() == 2; }));
    EXPECT_TRUE(tile.isSelected());
    // The request reaches the device before its picture is shown.
    ASSERT_TRUE(pumpUntil([&] { return tile.getPicture().getPixelData() != first.getPixelData(); })) << "the fresh picture is shown";

    // A reply that is no picture is said so and leaves the picture shown.
    const auto before = tile.getPicture();
    device.addRule({ { "path", "/monitor.cgi" }, { "body", "<html>busy</html>" }, { "count", "1" } });
    tile.mouseDown(press);
    ASSERT_TRUE(pumpUntil([&] { return log.count("monitor picture could not be read") == 1; }));
    EXPECT_EQ(tile.getPicture().getPixelData(), before.getPixelData());

    // The device answered the key input probe: keys go to it over HTTP, each press as its code
    // and its release (the code plus 32768), 4 bytes a key.
    ASSERT_TRUE(pumpUntil([&] { return tile.getKeySender() != nullptr; })) << "the probe's answer makes the key sender";
    ASSERT_NE(dynamic_cast<HttpSendKeysObject*>(tile.getKeySender()), nullptr);
    EXPECT_TRUE(tile.keyPressed(KeyPress(KeyPress::F1Key)));
    EXPECT_TRUE(tile.keyPressed(KeyPress('7')));
    const std::string expected = std::string("\x31\x02\x00\x20\x31\x82\x00\x20", 8) + std::string("\x37\x04\x00\x20\x37\x84\x00\x20", 8);
    // The recorded body comes back as text: a zero byte as U+2400, other bytes as their code points.
    auto bytesOf = [](const juce::String& text) {
        std::string out;
        for (auto c : text)
            out += (char) (c == 0x2400 ? 0 : (int) c);
        return out;
    };
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& r : device.requestsTo("/keyin.cgi"))
            if (r["method"].toString() == "POST" && bytesOf(r["body"].toString()) == expected)
                return true;
        return false;
    }, 20000)) << "the key records reach the device: " << [&] {
        juce::String all;
        for (const auto& r : device.requestsTo("/keyin.cgi"))
            all << r["method"].toString() << " " << r["target"].toString() << " " << juce::String::toHexString(r["body"].toString().toRawUTF8(), (int) r["body"].toString().getNumBytesAsUTF8()) << "\n";
        return all;
    }();

    // Keys this tile does not know are refused and said so.
    for (int key : { (int) 's', (int) 'p', (int) 'c', KeyPress::escapeKey })
    {
        EXPECT_FALSE(tile.keyPressed(KeyPress(key))) << key;
    }
    EXPECT_FALSE(tile.keyPressed(KeyPress(KeyPress::F1Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(log.count("Key Not Recognised"), 5);
}

TEST_F(Tiles, MonitorSnapshotOfAnHttpsSiteTravelsOverTls)
{
    MonitorViewComponent tile(nullptr);
    Relay relay(tile, *db);
    tile.setLayout(monitorLayout("SECURE", 1, false));
    ASSERT_TRUE(pumpUntil([&] { return tile.getPicture().isValid(); }));
    const auto shots = tlsDevice.requestsTo("/monitor.cgi");
    ASSERT_FALSE(shots.isEmpty());
    for (const auto& r : shots)
    {
        EXPECT_TRUE((bool) r["tls"]) << r["target"].toString();
    }
}

TEST_F(Tiles, AFailedKeyProbeNeverFallsBackToPlainKeysWhereThatWouldBypassTheLogin)
{
    struct Case
    {
        const char* site;
        int probeStatus;
        const char* sender;   // "tcp", "none"
    };
    const Case cases[] = { { "MON", 404, "tcp" }, { "MON", 401, "none" }, { "SECURE", 404, "none" }, { "SECURE", 500, "none" } };
    for (const auto& c : cases)
    {
        auto& d = juce::String(c.site) == "SECURE" ? tlsDevice : device;
        d.reset();
        d.addRule({ { "path", "/keyin.cgi" }, { "status", std::to_string(c.probeStatus) }, { "count", "100" } });
        MonitorViewComponent tile(nullptr);
        Relay relay(tile, *db);
        tile.setLayout(monitorLayout(c.site, 1, false));
        ASSERT_TRUE(pumpUntil([&] { return ! tile.getUrl().isEmpty() && ! tile.isProbingKeyInput(); })) << c.site;
        if (juce::String(c.sender) == "tcp")
        {
            EXPECT_NE(dynamic_cast<SendKeysObject*>(tile.getKeySender()), nullptr) << c.site << " " << c.probeStatus;
        }
        else
            EXPECT_FALSE(tile.hasKeySender()) << c.site << " " << c.probeStatus;
    }
    EXPECT_EQ(log.count("keys are not sent"), 3);
}

TEST_F(Tiles, MonitorLiveModeStreamsTheOutputThroughItsConnection)
{
    MonitorViewComponent tile(nullptr);
    Relay relay(tile, *db);
    tile.setLayout(monitorLayout("MON", 3, true));
    ASSERT_TRUE(pumpUntil([&] { return ! targets(device, "/monitor.cgi").isEmpty(); }));
    const auto target = targets(device, "/monitor.cgi")[0];
    EXPECT_TRUE(target.startsWith("/monitor.cgi?monitor=3")) << target;
    EXPECT_FALSE(target.contains("fields=1")) << "the live stream, not a snapshot";
    ASSERT_TRUE(pumpUntil([&] { return tile.updateSources(); })) << "pictures arrive on the tile's connection";
    EXPECT_FALSE(tile.getPicture().isValid());

    // Output 0 stops the stream and shows nothing.
    tile.setProperty("monitor_num", 0);
    tile.reconnect();
    tile.stopAllSources();
}

TEST_F(Tiles, MonitorTileStoresItsSettingsAndFillsItsPropertyPage)
{
    MonitorViewComponent tile(nullptr);
    tile.setLayout(monitorLayout("MON", 2, true));
    var saved;
    tile.getLayout(saved);
    EXPECT_EQ(json(saved), json(monitorLayout("MON", 2, true)));

    auto* page = dynamic_cast<MonitorVideoEdit*>(tile.getEditor());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getBounds(), juce::Rectangle<int>(0, 0, 300, 160));
    page->setSettings();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(page->getLiveButton().getToggleState());
    EXPECT_FALSE(page->getSnapshotButton().getToggleState());
    page->getSnapshotButton().setToggleState(true, juce::sendNotificationSync);
    EXPECT_FALSE(page->getLiveButton().getToggleState()) << "one radio group";
    page->getOutputNumber().setValue(7);
    EXPECT_EQ(page->getOutputNumber().getValue(), 2.0) << "outputs 0 to 2";
    page->getOutputNumber().setValue(-3);
    EXPECT_EQ(page->getOutputNumber().getValue(), 0.0);
    page->getOutputNumber().setValue(1);
    tile.refreshEditor();
    EXPECT_EQ(tile.getProperty("monitor_stream"), var(false));
    EXPECT_EQ(tile.getProperty("monitor_num"), var(1));
    EXPECT_EQ(tile.getProperty("monitor_res"), var("med"));

    tile.handleDatabaseReply(object({ { "action", "get_database_list" }, { "servers", "b,A,b" } }));
    auto& list = page->getSiteList();
    ASSERT_EQ(list.getNumItems(), 2);
    EXPECT_EQ(list.getItemText(0), "A");
    EXPECT_EQ(list.getItemId(0), 1);
    EXPECT_EQ(list.getItemText(1), "b");
    EXPECT_EQ(list.getItemId(1), 2);

    // The monitor picture's box follows a snapshot's shape.
    const juce::Rectangle<int> area(0, 0, 167, 400);
    EXPECT_EQ(MonitorViewComponent::artworkBox(area, 167, 157, true, 4, 3).getHeight(), 125);
    EXPECT_EQ(MonitorViewComponent::artworkBox(area, 167, 157, true, 16, 9).getHeight(), 90);
    EXPECT_EQ(MonitorViewComponent::artworkBox(area, 167, 157, false, 4, 3).getHeight(), 90);
}

// The console's order: Properties opens the dialog at once with the tile's site shown, and the
// site database's list comes after it, while the dialog is open.
TEST_F(Tiles, MonitorPropertiesConfirmedWithOkKeepTheSiteWhenTheSiteListArrivesAfterTheDialog)
{
    registerTileEditDialogs();
    struct Case
    {
        const char* stored;
        const char* picked;   // chosen in the list before Ok; empty: nothing chosen
        const char* kept;
    };
    const Case cases[] = {
        { "SECURE", "", "SECURE" },
        { "GONE", "", "GONE" },   // a site the database no longer lists
        { "SECURE", "MON", "MON" },
    };
    for (const auto& c : cases)
    {
        MonitorViewComponent tile(nullptr);
        Relay relay(tile, *db);
        tile.setLayout(monitorLayout(c.stored, 1, false));
        ASSERT_TRUE(pumpUntil([&] { return relay.sentCount("SiteDatabase", "get_camera") == 1; })) << c.stored;

        tile.handleMenu(5);
        ASSERT_TRUE(pumpUntil([] { return testsupport::dialogTitled("Plugin Edit") != nullptr; }));
        auto* dialog = dynamic_cast<MonitorEditComponent*>(testsupport::dialogTitled("Plugin Edit")->getContentComponent());
        ASSERT_NE(dialog, nullptr);
        auto& list = dynamic_cast<MonitorVideoEdit*>(tile.getEditor())->getSiteList();
        ASSERT_TRUE(pumpUntil([&] { return list.getNumItems() == 3; })) << "the database's list fills the open dialog";
        EXPECT_EQ(list.getText(), juce::String(c.stored)) << "the refill keeps the tile's site shown";
        if (juce::String(c.picked).isNotEmpty())
            list.setText(c.picked, juce::sendNotificationSync);

        dialog->getOkButton().triggerClick();
        ASSERT_TRUE(pumpUntil([] { return testsupport::dialogTitled("Plugin Edit") == nullptr; }));
        EXPECT_EQ(tile.getProperty("monitor_site_id").toString(), juce::String(c.kept)) << c.stored << " " << c.picked;
        ASSERT_TRUE(pumpUntil([&] { return relay.sentCount("SiteDatabase", "get_camera") == 2; })) << "Ok reconnects";
        juce::String asked;
        for (const auto& m : relay.sent)
            if (m["action"].toString() == "get_camera")
                asked = m["id"].toString();
        EXPECT_EQ(asked, juce::String(c.kept)) << "the camera is asked of the kept site";
    }
    MonitorViewComponent::setEditorFactory({});
}

TEST_F(Tiles, DecoderTileHandsKeysToItsDecoderAndKeepsItsSettingsAcrossViews)
{
    DecoderViewComponent tile(nullptr);
    EXPECT_EQ(tile.getWindowName(), "Decoder");
    EXPECT_EQ(tile.getDecoderType(), DecoderViewComponent::hdGeneration);
    Relay relay(tile, *db);
    tile.setLayout(object({ { "id", "DECTIL" }, { "window", "Wall" }, { "type", "decoder" }, { "layout", "layout" }, { "x", 0 }, { "y", 0 },
                            { "width", 400 }, { "height", 300 }, { "fullscreen", false }, { "decoder_site_id", "DEC1" }, { "decoder_output", 2 },
                            { "decoder_type", 2 } }));
    EXPECT_TRUE(tile.isLocked());
    EXPECT_FALSE(tile.isCornerShown());
    const auto menu = tile.buildMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID == 1 || it.getItem().itemID == 2 || it.getItem().itemID == 4)
        {
            EXPECT_FALSE(it.getItem().isEnabled) << "locked: no Fullscreen or Delete, item " << it.getItem().itemID;
        }
    ASSERT_NE(dynamic_cast<KavroHD*>(tile.getView()), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return ! device.requestsTo("/console_layout.cgi").isEmpty(); })) << "the view reads the decoder's layout";

    // Every key is taken and goes to the decoder as a telemetry key: mapped without a modifier,
    // its own code with one.
    tile.setSelected(true);
    const std::pair<KeyPress, int> keys[] = { { KeyPress(KeyPress::F1Key), 561 },
                                              { KeyPress(KeyPress::F6Key), 712 },
                                              { KeyPress('s'), 614 },
                                              { KeyPress(KeyPress::numberPad4), 1076 },
                                              { KeyPress(KeyPress::escapeKey), 607 },
                                              { KeyPress(KeyPress::F1Key, juce::ModifierKeys::shiftModifier, 0), KeyPress::F1Key } };
    for (const auto& [key, code] : keys)
    {
        EXPECT_TRUE(tile.keyPressed(key));
        ASSERT_TRUE(pumpUntil([&, code = code] {
            for (const auto& r : device.requestsTo("/console_control.cgi"))
                if (const auto body = juce::JSON::parse(r["body"].toString()); body["type"].toString() == "usbTelemKbd" && (int) body["uvk_code"] == code)
                    return true;
            return false;
        })) << "code " << code << " reaches the decoder: " << [&] {
            juce::String all;
            for (const auto& r : device.requestsTo("/console_control.cgi"))
                all << r["body"].toString() << "\n";
            for (const auto& m : relay.sent)
                all << json(m) << "\n";
            return all;
        }();
    }

    // A new generation keeps the tile id, the decoder and its output. The edit dialog shows
    // the view's page filled from the view, then the type is changed.
    ASSERT_NE(tile.getEditor(), nullptr);
    dynamic_cast<DecoderViewEditBase*>(tile.getEditor())->setSettings();
    tile.setProperty("decoder_type", 1);
    tile.refreshEditor();
    EXPECT_EQ(tile.getDecoderType(), DecoderViewComponent::firstGeneration);
    EXPECT_EQ(tile.getView()->getPid(), "DECTIL");
    EXPECT_EQ(tile.getView()->getDecoderSiteId(), "DEC1");
    EXPECT_EQ(tile.getView()->getDecoderOutput(), 2);
    var saved;
    tile.getLayout(saved);
    EXPECT_EQ(saved["decoder_type"], var(1));
    EXPECT_EQ(saved["window"], var("Wall"));

    // A type no decoder has gives the HD view, and says so.
    tile.setLayout(object({ { "id", "DECTIL" }, { "layout", "layout" }, { "decoder_type", 7 }, { "decoder_output", 1 } }));
    EXPECT_EQ(tile.getDecoderType(), DecoderViewComponent::hdGeneration);
    EXPECT_EQ(log.count("unknown decoder type 7"), 1);

    // Selection messages of other tiles.
    tile.setSelected(true);
    tile.actionListenerCallback(json(object({ { "type", "decoder" }, { "action", "change" }, { "windowName", "Wall" } })));
    EXPECT_TRUE(tile.isSelected()) << "its own name";
    tile.actionListenerCallback(json(object({ { "type", "StreamVideo" }, { "action", "change" }, { "windowName", "Other" }, { "prevent_monitor_select", true } })));
    EXPECT_TRUE(tile.isSelected());
    tile.actionListenerCallback(json(object({ { "type", "decoder" }, { "action", "change" }, { "windowName", "Other" } })));
    EXPECT_FALSE(tile.isSelected());
}

TEST_F(Tiles, TheTileOwnerNamesAndPlacesDroppedTiles)
{
    PluginManagerComponent owner(nullptr, 0);
    owner.setBounds(0, 0, 800, 600);
    owner.restoreLayout(juce::JSON::parse(R"({"videoplugins": [
        {"type": "decoder", "window": "A", "id": "a", "layout": "layout", "x": 0, "y": 0, "width": 100, "height": 100},
        {"type": "monitor", "window": "B", "id": "b", "layout": "layout", "x": 100, "y": 0, "width": 100, "height": 100}]})"));
    ASSERT_EQ(owner.getTileCount(), 2);
    juce::TextButton source;
    owner.itemDropped({ juce::JSON::parse(R"({"type": "DecoderPlugin", "origin": "GenericPluginComponent"})"), &source, { 790, 300 } });
    owner.itemDropped({ juce::JSON::parse(R"({"type": "MonitorPlugin", "origin": "GenericPluginComponent"})"), &source, { 50, 50 } });
    ASSERT_EQ(owner.getTileCount(), 4);
    auto tiles = owner.getTilesSnapshot();
    ASSERT_NE(dynamic_cast<DecoderViewComponent*>(tiles[2]), nullptr);
    ASSERT_NE(dynamic_cast<MonitorViewComponent*>(tiles[3]), nullptr);
    // The lowest numbers no tile has: A and B leave 2 free.
    EXPECT_EQ(tiles[2]->getWindowName(), "Please Rename 2");
    EXPECT_EQ(tiles[3]->getWindowName(), "Please Rename 3");
    EXPECT_EQ(tiles[2]->getBounds(), juce::Rectangle<int>(600, 200, 200, 200)) << "kept inside the owner";
    EXPECT_EQ(tiles[3]->getBounds(), juce::Rectangle<int>(0, 0, 200, 200));
    EXPECT_TRUE(tiles[3]->isSelected());
    EXPECT_FALSE(tiles[2]->isSelected());
    owner.stopAllTiles();
}

TEST_F(Tiles, EveryTileKindHoldsItsBoundsToTheSameRules)
{
    const struct
    {
        const char* keys;
        juce::Rectangle<int> bounds;
    } records[] = {
        { R"("x": 10, "y": 20, "width": 300, "height": 150)", { 10, 20, 300, 150 } },
        { R"("x": 10, "y": 20)", { 10, 20, 200, 200 } },   // no size: the size of a dropped tile
        { R"("x": "a", "y": [], "width": 0, "height": -40)", { 0, 0, 20, 20 } },
        { R"("x": 1e12, "y": -1e12, "width": 5e9, "height": 30.6)", { 100000, -100000, 100000, 30 } },
    };
    for (const char* kind : { "kavro", "decoder", "monitor" })
        for (const auto& r : records)
        {
            PluginManagerComponent owner(nullptr, 0);
            owner.setBounds(0, 0, 800, 600);
            const auto text = juce::String(R"({"videoplugins": [{"type": ")") + kind + R"(", "window": "T", "layout": "layout", )" + r.keys + "}]}";
            owner.restoreLayout(juce::JSON::parse(text));
            ASSERT_EQ(owner.getTileCount(), 1) << text;
            EXPECT_EQ(owner.getTilesSnapshot()[0]->getBounds(), r.bounds) << text;
            owner.stopAllTiles();
        }

    // An owner narrower or lower than a dropped tile keeps it at its top left corner.
    juce::TextButton source;
    for (const char* type : { "CameraItem", "DecoderPlugin", "MonitorPlugin" })
    {
        PluginManagerComponent owner(nullptr, 0);
        owner.setBounds(0, 0, 150, 120);
        owner.restoreLayout(juce::JSON::parse(R"({"videoplugins": [{"type": "decoder", "window": "A", "layout": "layout", "x": 0, "y": 0}]})"));
        owner.itemDropped({ juce::JSON::parse(juce::String(R"({"type": ")") + type + R"(", "origin": "GenericPluginComponent"})"), &source, { 140, 110 } });
        ASSERT_EQ(owner.getTileCount(), 2) << type;
        EXPECT_EQ(owner.getTilesSnapshot()[1]->getBounds(), juce::Rectangle<int>(0, 0, 200, 200)) << type;
        owner.stopAllTiles();
    }
}

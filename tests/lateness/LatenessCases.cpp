#include "LatenessCases.h"

#include <map>
#include <mutex>
#include <thread>
#include "DVDBurnComponent.h"
#include "CameraMapComponent.h"
#include "DecoderViewComponent.h"
#include "EventDownloadComponent.h"
#include "EventPlugins.h"
#include "HttpUploadComponent.h"
#include "EventSearchDialogComponent.h"
#include "KavroHD.h"
#include "KavroObject.h"
#include "MQTTThreadObject.h"
#include "DecoderViewEdit.h"
#include "JuceTestSupport.h"
#include "MonitorViewComponent.h"
#include "PlaylistDownloadComponent.h"
#include "SiteDatabase.h"
#include "SiteDatabaseAccess.h"
#include "SiteDatabaseQueries.h"
#include "SiteTreeMessages.h"
#include "StoredPassword.h"
#include "TileEditDialogs.h"
#include "VideoEditComponent.h"
#include "WorkerEnd.h"

namespace lateness
{
namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty(k, v);
    return juce::var(o);
}

juce::String json(const juce::var& v)
{
    return juce::JSON::toString(v, true);
}

void addSite(SiteDatabase& writer, const char* id, const juce::String& url, int servtype)
{
    auto site = std::make_unique<SiteRecord>();
    site->id = juce::String(id).toLowerCase();
    site->site_id = id;
    site->name = id;
    site->url = url;
    site->user = "admin";
    site->pass_video = "admin";
    site->pass_menu = "admin";
    site->servtype = servtype;
    site->group = servtype == servtypes::decoder ? sitegroups::decoders : sitegroups::storedImageServers;
    site->cameraList = juce::Array<juce::var> { object({ { "alias_camera_num", 1 }, { "title", "Gate" } }) };
    if (! writer.addSite(std::move(site)))
        throw std::runtime_error(std::string("site not added: ") + id);
}

// Where the tile owner and the console stand: a tile's requests go to the site database, the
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
    void tileChanged(VideoComponents*, const juce::var& m) override
    {
        ++sent[m["action"].toString().toStdString()];
        if (m["type"].toString() == "SiteDatabase")
            juce::MessageManager::callAsync([this, token = alive, text = json(m)] {
                if (*token)
                    db.actionListenerCallback(text);
            });
    }
    void siteDatabaseMessage(const juce::var& m) override
    {
        juce::MessageManager::callAsync([this, token = alive, text = json(m)] {
            if (*token)
                tile->actionListenerCallback(text);
        });
    }
    VideoComponents* tile;
    SiteDatabase& db;
    std::map<std::string, int> sent;   // requests by action
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Runs the steps while the probe watches; the first step whose sign does not show within its
// time ends the case.
struct Steps
{
    testsupport::LatenessProbe probe;
    Result result;

    bool waitFor(const std::function<bool()>& sign, const std::string& what, int timeoutMs = 15000)
    {
        if (! result.failure.empty())
            return false;
        if (testsupport::pumpUntil(sign, timeoutMs))
            return true;
        result.failure = what;
        return false;
    }
    // Pumps for a while: waits that start late (a timer's) get their chance to show.
    void settle(int ms = 300) { testsupport::pumpUntil([] { return false; }, ms); }
    Result finish()
    {
        settle(100);
        result.gaps = probe.waits();
        return result;
    }
};

juce::var monitorLayout(int output)
{
    return object({ { "id", "MONTIL" }, { "window", "Lobby" }, { "type", "monitor" }, { "layout", "layout" }, { "x", 10 }, { "y", 10 },
                    { "width", 320 }, { "height", 300 }, { "fullscreen", false }, { "monitor_site_id", "MON" }, { "monitor_num", output },
                    { "monitor_stream", false }, { "monitor_res", "med" } });
}

// Restore (the first connect), a click (reconnect), the edit dialog's Ok, a second restore and
// the tile's end, each while the earlier picture fetches and the key probe hang.
Result monitorTile(Environment& env)
{
    auto& device = env.device();
    Steps steps;
    {
        auto tile = std::make_unique<MonitorViewComponent>(nullptr);
        auto relay = std::make_unique<Relay>(*tile, env.database());
        tile->setLayout(monitorLayout(2));
        steps.waitFor([&] { return device.requests("GET /keyin.cgi") == 1; }, "restore: the key input probe reaches the device");
        steps.waitFor([&] { return device.requests("GET /monitor.cgi") == 1; }, "restore: the picture fetch reaches the device");

        const juce::Point<float> p(50.0f, 50.0f);
        const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, tile.get(),
                                     tile.get(), juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
        tile->mouseDown(press);
        steps.waitFor([&] { return device.requests("GET /monitor.cgi") == 2; }, "click: a fresh fetch replaces the hanging one");

        tile->handleMenu(5);
        steps.waitFor([] { return testsupport::dialogTitled("Plugin Edit") != nullptr; }, "the edit dialog opens");
        if (auto* window = testsupport::dialogTitled("Plugin Edit"))
            if (auto* dialog = dynamic_cast<VideoEditComponent*>(window->getContentComponent()))
                dialog->getOkButton().triggerClick();
        steps.waitFor([&] { return device.requests("GET /monitor.cgi") == 3; }, "edit dialog Ok: the tile connects again");

        tile->setLayout(monitorLayout(2));
        steps.waitFor([&] { return device.requests("GET /monitor.cgi") == 4; }, "second restore: the tile connects again");
        relay = nullptr;
        tile = nullptr;
        steps.waitFor([&] { return device.open() == 0; }, "the hanging requests end when the tile goes");
    }
    return steps.finish();
}
juce::var decoderLayout(int generation, int n)
{
    return object({ { "id", "DEC" + juce::String(n) }, { "window", "Wall " + juce::String(n) }, { "type", "decoder" }, { "layout", "layout" },
                    { "x", 200 * n }, { "y", 0 }, { "width", 200 }, { "height", 150 }, { "fullscreen", false }, { "decoder_site_id", "DEC1" },
                    { "decoder_output", 1 + n % 2 }, { "decoder_type", generation } });
}

// A wall of decoder tiles of one generation: restore, an apply of each view's panel, a second
// restore and the tiles' end. The first generation reads the decoder's configuration at every
// connect; the HD view asks for the decoder's layout.
Result decoderTiles(Environment& env, int generation)
{
    constexpr int wall = 4;
    auto& device = env.device();
    Steps steps;
    const bool first = generation == 1;
    const std::string detailsAction = first ? "get_server_details" : "get_decoder_details";
    const std::string asked = first ? "GET /variable.cgi?variable=vo_active_config" : "GET /console_layout.cgi";
    {
        std::vector<std::unique_ptr<DecoderViewComponent>> tiles;
        std::vector<std::unique_ptr<Relay>> relays;
        for (int n = 0; n < wall; ++n)
        {
            tiles.push_back(std::make_unique<DecoderViewComponent>(nullptr));
            relays.push_back(std::make_unique<Relay>(*tiles.back(), env.database()));
        }
        auto sent = [&] {
            int total = 0;
            for (auto& r : relays)
                total += r->sent[detailsAction];
            return total;
        };
        for (int n = 0; n < wall; ++n)
            tiles[(size_t) n]->setLayout(decoderLayout(generation, n));
        steps.waitFor([&] { return device.requests(asked) == wall; }, "restore: every view asks its decoder");

        for (auto& tile : tiles)
        {
            // The panel shows the view's settings when its dialog opens; Ok applies them.
            if (auto* panel = dynamic_cast<DecoderViewEditBase*>(tile->getEditor()))
                panel->setSettings();
            tile->refreshEditor();
        }
        steps.waitFor([&] { return sent() == 2 * wall; }, "panel apply: every view asks for its decoder again");
        if (first)
            steps.waitFor([&] { return device.requests(asked) == 2 * wall; }, "panel apply: the configurations are read again");

        for (int n = 0; n < wall; ++n)
            tiles[(size_t) n]->setLayout(decoderLayout(generation, n));
        steps.waitFor([&] { return sent() == 3 * wall; }, "second restore: every view asks for its decoder again");
        if (first)
            steps.waitFor([&] { return device.requests(asked) == 3 * wall; }, "second restore: the configurations are read again");
        steps.settle();
        relays.clear();
        tiles.clear();
        steps.waitFor([&] { return device.open() == 0; }, "the hanging requests end when the tiles go");
    }
    return steps.finish();
}

// A drive that writes slowly, block by block (8 s in all), and stops only through the cancel it
// is given: what a real drive's write does.
struct SlowDrive : DiscRecorder
{
    struct Counts
    {
        std::atomic<int> writes { 0 }, blocks { 0 }, cancels { 0 };
    };
    explicit SlowDrive(Counts& c) : counts(c) {}
    bool initialize(const juce::String& id) override
    {
        uniqueId = id;
        volumePaths = juce::StringArray("E:\\");
        return true;
    }
    juce::String getProductId() const override { return "Slow"; }
    int getCurrentPhysicalMediaType() override { return 6; }
    juce::Array<int> getSupportedMediaTypes() override { return { 6 }; }
    bool isRecorderSupported() override { return true; }
    bool ejectMedia() override { return true; }
    bool releaseExclusiveAccess() override { return true; }
    uint32_t writeImage(DiscImage&, bool, const std::atomic<bool>& cancelRequested, const std::function<void(const DiscWriteProgress&)>&) override
    {
        ++counts.writes;
        for (int block = 0; block < 400; ++block)
        {
            if (cancelRequested.load())
            {
                ++counts.cancels;
                return DiscMedia::userCancelled;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++counts.blocks;
        }
        return 0;
    }

protected:
    bool grabExclusiveAccess(const juce::String&) override { return true; }

private:
    Counts& counts;
};

// Burn, Cancel in the middle of the write, Burn again, and the dialog closed in the middle of
// the second write.
Result burnDialog(Environment& env)
{
    auto counts = std::make_shared<SlowDrive::Counts>();
    Steps steps;
    const auto material = env.home() / "recording.par";
    juce::File(juce::String(material.string())).replaceWithText("recorded pictures");
    {
        DVDBurnComponent::Recorders drives;
        drives.listIds = [] { return juce::StringArray("dev0"); };
        drives.make = [counts] { return std::unique_ptr<DiscRecorder>(std::make_unique<SlowDrive>(*counts)); };
        auto dialog = std::make_unique<DVDBurnComponent>(drives);
        dialog->addFile(juce::String(material.string()));
        steps.waitFor([&] { return dialog->getChosenKind().has_value(); }, "the drive's medium is offered");
        dialog->burnButton.triggerClick();
        steps.waitFor([&] { return counts->blocks.load() > 5; }, "the first write runs");
        dialog->burnButton.triggerClick();   // Cancel
        steps.waitFor([&] { return counts->cancels.load() == 1; }, "Cancel: the write stops");
        steps.waitFor([&] { return dialog->burnButton.isEnabled(); }, "Burn is offered again once the write has ended");
        dialog->burnButton.triggerClick();   // Burn again
        steps.waitFor([&] { return counts->writes.load() == 2 && counts->blocks.load() > 10; }, "Burn again: a second write runs");
        dialog = nullptr;
        steps.waitFor([&] { return counts->cancels.load() == 2; }, "closing the dialog cancels the write");
    }
    return steps.finish();
}
juce::var siteRecordOf(testsupport::SilentDevice& device)
{
    juce::Array<juce::var> cameras { object({ { "title", "Gate" }, { "alias_camera_num", 1 }, { "phys_camera_num", 1 } }) };
    return object({ { "url", juce::String(device.hostPort()) }, { "id", "mon" }, { "site_id", "MON" }, { "user", "admin" },
                    { "pass_video", "admin" }, { "pass_menu", "admin" }, { "pass_download", "" }, { "connection_https", false },
                    { "sw_version", "4.5" }, { "db_proxy", false }, { "cameraList", juce::var(cameras) } });
}

// The event search dialog of a tile's source: a search, the activity search's still picture
// (shown, replaced) and the dialog closed while all of them hang.
Result eventSearchDialog(Environment& env)
{
    auto& device = env.device();
    Steps steps;
    {
        auto source = std::make_unique<KavroObject>();
        source->setHost(device.hostPort());
        source->setUsername("admin");
        source->setPassword("admin");
        source->setSiteId("MON");
        auto dialog = std::make_unique<EventSearchDialogComponent>(
            source.get(), object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "retrieve" }, { "time", 1700000000 },
                                   { "offset", 0 }, { "camera_alias", "1" }, { "data", siteRecordOf(device) } }));
        dialog->searchButton.triggerClick();
        // The list worker asks for the camera list first.
        steps.waitFor([&] { return device.requests("GET /camlist.cgi") == 1; }, "search: the device is asked");
        dialog->activityToggle.triggerClick();
        steps.waitFor([&] { return device.requests("GET /display_pic.cgi") == 1; }, "activity search: the still picture is asked for");
        dialog->filteredToggle.triggerClick();
        dialog->activityToggle.triggerClick();
        steps.waitFor([&] { return device.requests("GET /display_pic.cgi") == 2; }, "a second still replaces the first");
        dialog->searchButton.triggerClick();
        steps.waitFor([&] { return device.requests("GET /camlist.cgi") == 2; }, "activity search: the device is asked");
        dialog = nullptr;
        source = nullptr;
        steps.waitFor([&] { return device.open() == 0; }, "the hanging requests end when the dialog and its source go");
    }
    return steps.finish();
}

// The event download dialog as a decoder view opens it: a listing and a second List while it
// hangs, a filtered download with the listing still hanging, Cancel (the window refuses to close
// until the worker has ended), a second download, the window's close button (refused) and the
// dialog going in the middle of it all, as at the console's end.
Result eventDownloadDialog(Environment& env)
{
    auto& device = env.device();
    Steps steps;
    registerEventPlugins();
    {
        auto view = std::make_unique<KavroHD>("H0");
        view->actionListenerCallback(json(object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "download" },
                                                   { "pid", "H0" }, { "time", 1700000000 }, { "offset", 0 }, { "camera_alias", 1 },
                                                   { "currentDir", juce::String(env.home().string()) }, { "data", siteRecordOf(device) } })));
        auto* window = testsupport::dialogTitled("Select Download Time & Date");
        auto* dialog = window != nullptr ? dynamic_cast<EventDownloadComponent*>(window->getContentComponent()) : nullptr;
        if (dialog == nullptr)
        {
            steps.result.failure = "the decoder view opens the download dialog";
            return steps.finish();
        }
        auto& session = dialog->getSession();
        dialog->listButton.triggerClick();
        steps.waitFor([&] { return device.requests("GET /camlist.cgi") == 1; }, "List: the device is asked");
        dialog->listButton.triggerClick();
        dialog->filteredToggle.triggerClick();
        dialog->listButton.triggerClick();
        steps.waitFor([&] { return session.size() == 1; }, "filtered: one item for the camera");
        dialog->downloadButton.triggerClick();
        steps.waitFor([&] { return device.requests("GET /replay_pic.cgi") == 1; }, "Download: the replay is asked for");
        dialog->cancelButton.triggerClick();
        window->closeButtonPressed();
        steps.settle(100);
        if (testsupport::dialogTitled("Select Download Time & Date") != window)
        {
            steps.result.failure = "the window closed while the download stopped";
            view = nullptr;
            return steps.finish();
        }
        steps.waitFor([&] { return ! session.isDownloading(); }, "Cancel: the download stops");
        dialog->downloadButton.triggerClick();
        steps.waitFor([&] { return device.requests("GET /replay_pic.cgi") == 2; }, "Download again: the replay is asked for");
        window->closeButtonPressed();
        steps.settle(100);
        if (testsupport::dialogTitled("Select Download Time & Date") == window)
            delete window;   // the console's end takes the window with it
        view = nullptr;
        steps.waitFor([&] { return device.open() == 0; }, "the hanging requests end when the dialog goes");
    }
    DecoderViewBase::setEventSearchDialogFactory(nullptr);
    DecoderViewBase::setDownloadDialogFactory(nullptr);
    return steps.finish();
}
// The playlist download dialog: Download, Cancel, Download again at once, and the dialog going
// in the middle of the second download.
Result playlistDownload(Environment& env)
{
    auto& device = env.device();
    Steps steps;
    {
        juce::Array<juce::var> entries;
        for (int camera : { 1, 2 })
            entries.add(object({ { "action", "eventcopy" }, { "utc", 1700000000 + 10 * camera }, { "offset", 0 }, { "site_id", "MON" },
                                 { "phys_camera_num", camera }, { "alias_camera_num", camera }, { "overlap", 2 }, { "ctitle", "Cam" },
                                 { "duration", 60 }, { "url", juce::String(device.hostPort()) }, { "user", "admin" }, { "pass", "admin" },
                                 { "proxy", false } }));
        const auto message = object({ { "type", "MainAction" }, { "action", "export_playlist" },
                                      { "currentDir", juce::String(env.home().string()) }, { "list", entries } });
        auto dialog = std::make_unique<PlaylistDownloadComponent>(message, juce::File(juce::String(env.home().string())));
        dialog->downloadButton.triggerClick();
        steps.waitFor([&] { return device.requests("GET /replay_pic.cgi") == 1; }, "Download: the replay is asked for");
        dialog->cancelButton.triggerClick();
        dialog->downloadButton.triggerClick();
        steps.waitFor([&] { return device.requests("GET /replay_pic.cgi") == 2; }, "Download again: the replay is asked for");
        dialog = nullptr;
        steps.waitFor([&] { return device.open() == 0; }, "the hanging requests end when the dialog goes");
    }
    return steps.finish();
}
// The camera map: a site's map picture asked for, then asked for again twice (a new site, an
// update) while the earlier fetches hang, and the map going.
Result cameraMap(Environment& env)
{
    auto& device = env.device();
    Steps steps;
    {
        auto map = std::make_unique<CameraMapComponent>(nullptr);
        auto reply = [&](const char* site, bool update) {
            map->actionListenerCallback(json(object(
                { { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera_map_details" }, { "update", update },
                  { "data", object({ { "site_id", site }, { "url", juce::String(device.hostPort()) }, { "user", "admin" }, { "pass_video", "admin" },
                                     { "connection_https", false }, { "map_hotspot_graphic", "map.png" }, { "map_hotspots", "" } }) } })));
        };
        reply("MON", false);
        steps.waitFor([&] { return device.requests("GET /map.png") == 1; }, "the map picture is asked for");
        reply("OTHER", false);
        steps.waitFor([&] { return device.requests("GET /map.png") == 2; }, "another site's map replaces the fetch");
        reply("OTHER", true);
        steps.waitFor([&] { return device.requests("GET /map.png") == 3; }, "an update replaces the fetch");
        map = nullptr;
        steps.waitFor([&] { return device.open() == 0; }, "the hanging requests end when the map goes");
    }
    return steps.finish();
}

// The upload dialog: Upload, Upload again while the first hangs, and the dialog closed.
Result uploadDialog(Environment& env)
{
    auto& device = env.device();
    Steps steps;
    {
        const auto file = juce::File(juce::String((env.home() / "firmware.bin").string()));
        file.replaceWithText(juce::String::repeatedString("firmware", 1000));
        auto dialog = std::make_unique<HttpUploadComponent>(
            object({ { "name", "MON" }, { "url", juce::String(device.hostPort()) }, { "user", "admin" }, { "pass_menu", "admin" } }));
        dialog->fileChosen(file);
        dialog->getUploadButton().triggerClick();
        steps.waitFor([&] { return device.requests("POST /uploadfile.cgi") == 1; }, "Upload: the file is sent");
        dialog->fileChosen(file);
        dialog->getUploadButton().triggerClick();
        steps.waitFor([&] { return device.requests("POST /uploadfile.cgi") == 2; }, "Upload again: the first transfer is replaced");
        dialog = nullptr;
        steps.waitFor([&] { return device.open() == 0; }, "the hanging transfers end when the dialog goes");
    }
    return steps.finish();
}
// The site tree's Refresh of a silent site, twice, then the site database's end with both
// queries hanging, as at the console's end.
Result siteTreeRefresh(Environment& env)
{
    auto& device = env.device();
    Steps steps;
    {
        const auto file = juce::File(juce::String((env.home() / "refresh.json").string()));
        asFile(env.home() / "tarnwell.json").copyFileTo(file);
        auto db = std::make_unique<SiteDatabase>(file);
        installSiteDatabaseQueries(*db);
        const auto status = db->getServerStatus("MON");
        db->handleRequest(sitetree::siteRefresh(status));
        steps.waitFor([&] { return device.accepted() == 1; }, "Refresh: the site is asked");
        db->handleRequest(sitetree::siteRefresh(status));
        steps.waitFor([&] { return device.accepted() == 2; }, "Refresh again: the site is asked again");
        db = nullptr;
        steps.waitFor([&] { return device.open() == 0; }, "the hanging queries end with the database");
    }
    return steps.finish();
}
// A live stream at a silent device: started, moved to another camera and stopped, then the
// source goes, as a tile's source does.
Result liveSource(Environment& env)
{
    auto& device = env.device();
    Steps steps;
    {
        auto source = std::make_unique<KavroObject>();
        source->setHost(device.hostPort());
        source->setUsername("admin");
        source->setPassword("admin");
        source->setCamera(1);
        source->live();
        steps.waitFor([&] { return device.requests("GET /display_pic.cgi") == 1; }, "live: the stream is asked for");
        source->setCamera(2);
        source->live();
        steps.waitFor([&] { return device.requests("GET /display_pic.cgi") >= 2; }, "another camera: the stream is asked for again");
        source->stopStreaming();
        source = nullptr;
        steps.waitFor([&] { return device.open() == 0; }, "the stream's connection ends with the source");
    }
    return steps.finish();
}

// What the MQTT worker tells its listeners, as the console's router hears it (worker thread).
struct MqttHeard : MQTTThreadObject::Listener
{
    void onMqttMessage(const juce::var& message) override
    {
        const std::lock_guard<std::mutex> held(lock);
        messages.push_back(message);
    }
    int count(const juce::String& action, const juce::String& topic = {})
    {
        const std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (const auto& m : messages)
            n += m.getProperty("action", "").toString() == action && m.getProperty("topic", "").toString() == topic ? 1 : 0;
        return n;
    }
    std::mutex lock;
    std::vector<juce::var> messages;
};

// A script's MQTT commands as the router queues them on the message thread: broker 1 at an
// address that never answers, a publish on it, then broker 2 chosen by site id (its address
// read from the site database through the message thread) connecting to a real broker and
// hearing its own message while broker 1's connect still hangs.
Result mqttBrokers(Environment& env)
{
    // Made before the probe starts: filling the listener's queue waits for a connect.
    testsupport::BlackHoleListener hole;
    testsupport::MosquittoBroker broker;
    Steps steps;
    if (! hole.ok() || ! broker.ok())
    {
        steps.result.failure = hole.ok() ? broker.problem() : "the black-hole listener's queue could not be filled";
        return steps.finish();
    }
    auto site = std::make_unique<SiteRecord>();
    site->id = "mqtt";
    site->site_id = "MQTT";
    site->name = "Broker";
    site->url = "127.0.0.1";
    site->servtype = servtypes::server;
    site->group = sitegroups::storedImageServers;
    if (! env.database().addSite(std::move(site)))
    {
        steps.result.failure = "the broker's site is added";
        return steps.finish();
    }
    SiteDatabaseAccess sites(env.database());
    ServicesSiteAccess::setInstance(&sites);
    {
        MqttHeard heard;
        MQTTThreadObject worker;
        worker.addListener(&heard);
        const auto command = [&](std::initializer_list<std::pair<const char*, juce::var>> keys) {
            auto m = object(keys);
            m.getDynamicObject()->setProperty("type", "mqttMessage");
            worker.addCommand(m);
        };
        command({ { "action", "connection" }, { "broker", 1 }, { "connect", 1 }, { "host", "127.0.0.1" }, { "port", hole.port() } });
        steps.waitFor([&] { return hole.requestsTurnedAway() > 0; }, "broker 1: the connect reaches the address that never answers");
        command({ { "action", "publish" }, { "mask", 1 }, { "topic", "bt/lost" }, { "payload", "x" }, { "qos", 0 } });
        command({ { "action", "connection" }, { "broker", 2 }, { "connect", 1 }, { "siteid", "MQTT" }, { "port", broker.port() } });
        steps.waitFor([&] { return heard.count("connected") == 1; }, "broker 2, chosen by site id, connects");
        command({ { "action", "subscribe" }, { "mask", 2 }, { "topic", "bt/#" } });
        command({ { "action", "publish" }, { "mask", 2 }, { "topic", "bt/here" }, { "payload", "y" }, { "qos", 0 } });
        steps.waitFor([&] { return heard.count("", "bt/here") == 1; }, "broker 2 hears its own message");
        // Broker 1's connect is given up only after the worker's time limit, far longer than
        // broker 2 needs: a message about it by now would mean that the queue waited for it.
        if (steps.result.failure.empty() && heard.count("disconnect") != 0)
            steps.result.failure = "broker 1's connect was still waiting meanwhile";
        worker.removeListener(&heard);
    }
    ServicesSiteAccess::setInstance(nullptr);
    return steps.finish();
}
} // namespace

Environment::Environment()
{
    setenv("HOME", homeDir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (homeDir / ".config").c_str(), 1);
    setInstallationKeyFile(asFile(homeDir / "keys.json"));
    atoms = std::make_unique<testsupport::WindowAtoms>();
    framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    silent = std::make_unique<testsupport::SilentDevice>();
    const auto file = asFile(homeDir / "tarnwell.json");
    {
        SiteDatabase writer(file);
        addSite(writer, "MON", juce::String(silent->hostPort()), servtypes::server);
        // A second site at the same address is refused: the decoder is reached by name.
        addSite(writer, "DEC1", "localhost:" + juce::String(silent->port()), servtypes::decoder);
        writer.save();
    }
    db = std::make_unique<SiteDatabase>(file);
    installSiteDatabaseQueries(*db);
    registerTileEditDialogs();
}

Environment::~Environment()
{
    db = nullptr;
    workerend::waitUntilAllEnded(10000);
    framework = nullptr;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "MonitorTile", monitorTile },
        { "FirstGenerationDecoderTiles", [](Environment& e) { return decoderTiles(e, 1); } },
        { "HdDecoderTiles", [](Environment& e) { return decoderTiles(e, 2); } },
        { "BurnDialog", burnDialog },
        { "EventSearchDialog", eventSearchDialog },
        { "EventDownloadDialog", eventDownloadDialog },
        { "PlaylistDownload", playlistDownload },
        { "CameraMap", cameraMap },
        { "UploadDialog", uploadDialog },
        { "SiteTreeRefresh", siteTreeRefresh },
        { "LiveSource", liveSource },
        { "MqttBrokers", mqttBrokers },
    };
    return all;
}
}

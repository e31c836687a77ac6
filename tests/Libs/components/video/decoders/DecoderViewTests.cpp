// The decoder views as a decoder tile drives them, under the X display: built from a site
// database file whose decoder is the simulator, their messages relayed to the database and its
// replies back as the tile and the console's broadcaster do (later, on the message thread).
#include "ControlServerAccess.h"
#include "DecoderControlV1.h"
#include "DecoderTestSupport.h"
#include "DecoderViewEdit.h"
#include "HttpServerObject.h"
#include "KavroHD.h"
#include "SiteDatabase.h"
#include "SiteDatabaseQueries.h"
#include "SimulatorClient.h"
#include "StoredPassword.h"
#include "SysVarStoreVer2.h"
#include "TileState.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace decodertest;
using juce::var;

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

// Dispatches messages in slices of 20 ms until the condition holds. The condition is tested before
// the deadline, so one that already holds returns true without any message being dispatched, and
// one that comes true in the last slice still counts. Posted callbacks run only inside these
// slices, so whatever a test checks between two waits is not disturbed by relayed answers.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}

// Dispatches messages for a fixed time. It serves where there is no condition to wait for: before
// checking that something did not happen, or to let a window appear and draw itself.
void pump(int ms = 100)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// One entry of a cameraList, in the form that both the site records and the simulated database
// answers use.
juce::var camera(int alias, const char* title)
{
    return object({ { "alias_camera_num", alias }, { "title", title } });
}

// Stands where the decoder tile and the console's broadcaster stand: the view's messages go to
// the site database, every database answer comes back to the view, each one later on the
// message thread.
struct TileRelay : DecoderViewBase::Listener, SiteDatabase::Listener
{
    // The view and the database are held by reference, so both must outlive the relay. Holders
    // therefore declare the view before the relay, which makes the relay go first and unregister
    // while both still exist.
    TileRelay(DecoderViewBase& v, SiteDatabase& d) : view(&v), db(d)
    {
        view->addListener(this);
        db.addListener(this);
    }
    ~TileRelay() override
    {
        db.removeListener(this);
        if (view != nullptr)
            view->removeListener(this);
    }
    void decoderViewMessage(const var& m) override
    {
        // Repaint requests are only counted. They stay out of the sent list, so tests can print
        // and count the list without them.
        if (m["type"].toString() == "ActionMessage")
        {
            ++repaints;
            return;
        }
        sent.add(m);
        if (m["type"].toString() == "SiteDatabase")
        {
            // The message is turned into text before it is posted, so the callback carries its own
            // copy and not a reference to an object that the view may still change. Messages of
            // other types, such as Status or SelectComponent, end in the sent list and go no
            // further.
            auto* target = &db;
            const auto text = json(m);
            juce::MessageManager::callAsync([target, text] { target->actionListenerCallback(text); });
        }
    }
    void siteDatabaseMessage(const var& m) override
    {
        // The view can be gone by the time the answer is dispatched; the safe pointer is null then
        // and the answer is dropped. Answers are passed on whatever their pid says, so telling its
        // own from another tile's is left to the view.
        juce::Component::SafePointer<DecoderViewBase> v(view);
        const auto text = json(m);
        juce::MessageManager::callAsync([v, text] {
            if (v != nullptr)
                v->actionListenerCallback(text);
        });
    }
    // Returns the messages in the order they were sent, so getLast() is the newest. Without an
    // action, every message of the type matches, including those that have no action property.
    juce::Array<var> sentWith(const char* type, const char* action = nullptr) const
    {
        juce::Array<var> out;
        for (const auto& m : sent)
            if (m["type"].toString() == type && (action == nullptr || m["action"].toString() == action))
                out.add(m);
        return out;
    }

    DecoderViewBase* view;
    SiteDatabase& db;
    juce::Array<var> sent;
    int repaints = 0;
};

// Each test gets its own home directory, simulator process, site database and log. The simulator
// starts with the fixture object, before SetUp; the framework and the database are made in SetUp,
// because they need the display check, the environment and the site file first.
class DecoderViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here leaves the framework and the database null. The test body does not run
        // then, but TearDown still does, and resetting a null pointer has no effect.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        // The environment and the key file are set before the framework and the database exist, so
        // that anything they look up under the home directory lands in the temporary one and not
        // in the real user's.
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(asFile(home / "keys.json"));
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(device.ok());
        // The decoder record below logs in as admin with this password, so the simulator has to
        // know the user before a view connects. The realm names travel in a query string, hence
        // %20 for their spaces.
        device.control("/sim/user?realm=Remote%20Users&user=admin&pass=remote");
        device.control("/sim/user?realm=Menu%20Configuration&user=admin&pass=remote");
        writeSiteFile();
        // Opened after the file is written, so the records that the tests use have gone through
        // saving and loading once.
        db = std::make_unique<SiteDatabase>(asFile(home / "tarnwell.json"));
        installSiteDatabaseQueries(*db);
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the database goes while the message framework is still there.
        db.reset();
        framework.reset();
    }

    // The site database file: a video server with four cameras and a decoder, both on the simulator.
    void writeSiteFile()
    {
        // A database object of its own, which ends with this function. What the tests work with is
        // read from the file and shares nothing with it.
        SiteDatabase writer(asFile(home / "tarnwell.json"));
        auto cams = std::make_unique<SiteRecord>();
        cams->id = "s1";
        cams->site_id = "CAMS";
        cams->name = "Cameras";
        cams->url = juce::String(device.hostPort());
        // The words admin and video are searched for in the requests that reach the decoder, to
        // prove that no camera login is passed on. A changed value here needs the same change in
        // that check.
        cams->user = "admin";
        cams->pass_video = "video";
        cams->pass_menu = "camsmenu";
        cams->servtype = servtypes::server;
        cams->group = sitegroups::storedImageServers;
        // The tests recognise cameras by these pairs: 1 is Front Gate, 2 Car Park, 3 Loading Bay
        // and 4 Reception.
        cams->cameraList = juce::Array<var> { camera(1, "Front Gate"), camera(2, "Car Park"), camera(3, "Loading Bay"), camera(4, "Reception") };
        ASSERT_TRUE(writer.addSite(std::move(cams)));
        auto dec = std::make_unique<SiteRecord>();
        dec->id = "d1";
        dec->site_id = "DEC1";
        dec->name = "Decoder";
        // The same simulator, under another name: one address is one site.
        dec->url = "localhost:" + juce::String(device.port());
        // The same user and password as SetUp gives the simulator; with others the views could not
        // read the decoder's configuration or layout.
        dec->user = "admin";
        dec->pass_video = "remote";
        dec->pass_menu = "menu";
        dec->servtype = servtypes::decoder;
        dec->group = sitegroups::decoders;
        ASSERT_TRUE(writer.addSite(std::move(dec)));
        ASSERT_TRUE(writer.save().wasOk());
    }

    // Asks the simulator anew on each call. Keep the result in a variable where several fields
    // have to come from the same moment.
    juce::var simState() const { return juce::JSON::parse(juce::String(device.control("/sim/decoder"))); }
    // Window i of the simulated HD decoder's layout; void past its end.
    juce::var simSegment(int i) const
    {
        // getArray gives null when the state has no segment list, so a missing list and an index
        // past its end both yield void. The index must not be negative.
        const auto state = simState();
        const auto* list = state["hd"]["segment_details"].getArray();
        return list != nullptr && i < list->size() ? list->getReference(i) : juce::var();
    }

    // Each request once: an authenticated request is recorded after its unauthenticated try.
    juce::StringArray targets(const std::string& prefix) const
    {
        // Only neighbours are compared: A, A, B, B, A gives A, B, A. Two equal commands sent one
        // after the other therefore count as one, and a wait for a second target works only when
        // the second command differs from the first.
        juce::StringArray out;
        for (const auto& r : device.requestsTo(prefix))
            if (out.isEmpty() || out[out.size() - 1] != r["target"].toString())
                out.add(r["target"].toString());
        return out;
    }

    // Returns the commands posted to the decoder, in order of arrival. The unauthenticated try of
    // each command is left out by its missing header and bodies that are not JSON objects are
    // skipped. Unlike targets(), equal commands in a row are all kept, so the result can be used
    // for counting.
    juce::Array<var> controlPosts() const
    {
        juce::Array<var> out;
        for (const auto& r : device.requestsTo("/console_control.cgi"))
        {
            if (! r["headers"].hasProperty("Authorization"))
                continue;
            const auto body = juce::JSON::parse(r["body"].toString());
            if (body.isObject())
                out.add(body);
        }
        return out;
    }

    // A drag that names no source component; x and y are positions inside the view and decide
    // which window the drop meets.
    static juce::DragAndDropTarget::SourceDetails drop(const var& description, int x, int y)
    {
        return juce::DragAndDropTarget::SourceDetails(description, nullptr, { x, y });
    }

    // Declared first and so destroyed last: the files under it stay in place until the members
    // that may use them are gone.
    testsupport::TempDir home { "decoder-views" };
    // Before the framework meets the display: it only looks the window-manager atoms up.
    testsupport::WindowAtoms atoms;
    // Held by pointer because it can be made only after SetUp has found a display and set the
    // environment.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    sim::SimulatorProcess device;
    std::unique_ptr<SiteDatabase> db;
    // Becomes the current logger as soon as the fixture is constructed. The tests wait on its
    // lines and print them when a wait fails.
    LogLines log;
};

// A first-generation view connected to the simulated decoder's second output.
struct ConnectedV1
{
    // The relay is attached before the settings are applied, because the settings make the view
    // ask the database for its decoder and that request travels through the relay. Output 2 is
    // index 1 in the worker and in layouts[1]; its windows are connections 32 and up.
    ConnectedV1(SiteDatabase& db) : view("T1"), tile(view, db)
    {
        view.setSize(400, 400);
        view.setSettings(object({ { "id", "T1" }, { "decoder_site_id", "DEC1" }, { "decoder_output", 2 } }));
    }
    DecoderControlV1 view;
    TileRelay tile;
};
}

// Follows a camera selection and a drop from the view through the database and the worker to the
// simulator, comparing the complete command each time. A command carries sixteen windows of the
// output, so a change to one window is sent along with the unchanged others.
TEST_F(DecoderViews, FirstGenerationViewSwitchesCamerasOntoItsOutputAsTheDecoderRecords)
{
    ConnectedV1 v1(*db);
    // Nothing is selected until the worker has read the decoder's layout names and active
    // configuration; index 1 of the names is the layout that display mode 1 asks for.
    ASSERT_TRUE(pumpUntil([&] { return v1.view.getWorker().isConfigurationRead(); })) << log.dump();
    EXPECT_EQ(v1.view.getWorker().getLayoutNames()[1], juce::String("quad"));
    ASSERT_EQ(v1.tile.sentWith("SiteDatabase", "get_server_details").size(), 1);
    EXPECT_EQ(v1.tile.sentWith("SiteDatabase", "get_server_details")[0]["site_id"].toString(), juce::String("DEC1"));

    const auto host = juce::String(device.hostPort());
    // Builds one window's value as it stands in the request. The stream address is itself a query,
    // so its quotes are written %22 and its inner separators %26; a plain & would end the
    // connections parameter early.
    auto stream = [&](int cam, const char* res, const char* format) {
        return "%22" + host + "/display_pic.cgi?cam=" + juce::String(cam) + "%26dbproxy=0%26res=" + res + "%26format=" + format + "%26xml=1%26txmode=binary%22";
    };
    // The windows from the given one up to 47, each as an empty pair of quotes. With four cameras
    // in 32 to 35, rest(36) adds the twelve empty ones.
    auto rest = [](int from) {
        juce::String s;
        for (int n = from; n < 48; ++n)
            s << "&connections[" << n << "]=%22%22";
        return s;
    };

    // Quad without an active window: a camera selection asks for four cameras from that one on.
    v1.view.actionListenerCallback(json(object({ { "type", "PluginModeChange" }, { "origin", "Test" }, { "action", "change" }, { "mode", 1 } })));
    // No window is active here, so the whole quad is filled: the view asks the database for count
    // 4 starting at alias 1, and cameras 1 to 4 end up in connections 32 to 35.
    v1.view.actionListenerCallback(
        json(object({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "cameraSelect" }, { "site_id", "CAMS" }, { "alias_camera_num", 1 } })));
    ASSERT_TRUE(pumpUntil([&] { return targets("/blank.var?").size() >= 1; })) << log.dump();
    const auto list = v1.tile.sentWith("SiteDatabase", "get_camera_list");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ((int) list[0]["count"], 4);
    EXPECT_EQ(targets("/blank.var?")[0], "/blank.var?layouts[1]=1&connections[32]=" + stream(1, "med", "mp4") + "&connections[33]=" + stream(2, "med", "mp4")
                                             + "&connections[34]=" + stream(3, "med", "mp4") + "&connections[35]=" + stream(4, "med", "mp4") + rest(36));

    // A camera dropped on the lower left window goes into that window only, in its compression.
    v1.view.itemDropped(drop(object({ { "type", "CameraItem" }, { "site_id", "CAMS" }, { "alias_camera_num", 4 }, { "compression", "h264" } }), 20, 300));
    // The view is 400 by 400, so x 20 is in the left column and y 300 in the lower row: row 1
    // times 2 plus column 0 is window 2, which is connection 34.
    EXPECT_EQ(v1.view.getActiveWindow(), 2);
    ASSERT_TRUE(pumpUntil([&] { return targets("/blank.var?").size() >= 2; })) << log.dump();
    // Only connection 34 differs from the first command: camera 4 in h264 where camera 3 in mp4
    // was. The other three windows keep what they had.
    EXPECT_EQ(targets("/blank.var?")[1], "/blank.var?layouts[1]=1&connections[32]=" + stream(1, "med", "mp4") + "&connections[33]=" + stream(2, "med", "mp4")
                                             + "&connections[34]=" + stream(4, "med", "h264") + "&connections[35]=" + stream(4, "med", "mp4") + rest(36));
    EXPECT_EQ(v1.view.getWindow(2)["title"].toString(), juce::String("Reception"));

    // The decoder shows it: its window 34 (output 2, window 2) fetches camera 4. The device
    // records a request as it comes in, before it acts on it.
    juce::var state;
    // The simulator holds the address decoded, with & where the request had %26. State and message
    // are read inside the wait, so a failure prints the last state seen.
    EXPECT_TRUE(pumpUntil([&] {
        state = simState();
        return state["v1"]["connections"]["34"].toString().contains("cam=4&dbproxy=0&res=med&format=h264");
    })) << json(state);
    EXPECT_EQ((int) state["v1"]["layouts"]["1"], 1);
    // A camera's credentials never travel to the decoder.
    for (const auto& t : targets("/blank.var?"))
        EXPECT_FALSE(t.contains("video") || t.contains("admin")) << t;
}

// Applying settings restarts the worker, which reads the configuration again. The layout that the
// operator chose has to survive that, otherwise the next drop would send the decoder a different
// layout or only part of the windows.
TEST_F(DecoderViews, FirstGenerationViewKeepsItsQuadOnTheDecoderAfterItsSettingsAreApplied)
{
    ConnectedV1 v1(*db);
    ASSERT_TRUE(pumpUntil([&] { return v1.view.getWorker().isConfigurationRead(); })) << log.dump();
    v1.view.actionListenerCallback(json(object({ { "type", "PluginModeChange" }, { "origin", "Test" }, { "action", "change" }, { "mode", 1 } })));
    v1.view.actionListenerCallback(
        json(object({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "cameraSelect" }, { "site_id", "CAMS" }, { "alias_camera_num", 1 } })));
    ASSERT_TRUE(pumpUntil([&] { return targets("/blank.var?").size() >= 1; })) << log.dump();
    ASSERT_TRUE(targets("/blank.var?")[0].startsWith("/blank.var?layouts[1]=1&"));

    // Applying the settings again starts the worker again: the view still shows the quad.
    auto namesRead = [&] {
        int n = 0;
        for (const auto& r : device.requestsTo("/variable.cgi?variable=vo_layout_name"))
            n += r["headers"].hasProperty("Authorization") ? 1 : 0;
        return n;
    };
    const int reads = namesRead();
    v1.view.setSettings(object({ { "id", "T1" }, { "decoder_site_id", "DEC1" }, { "decoder_output", 2 } }));
    // Both conditions are needed: the raised count shows that the restarted worker has asked
    // again, so a flag still set from the first run cannot end the wait too early.
    ASSERT_TRUE(pumpUntil([&] { return namesRead() > reads && v1.view.getWorker().isConfigurationRead(); }, 30s)) << log.dump();
    EXPECT_EQ(v1.view.getWorker().getWindowsInLayout(), 4);

    // A camera dropped on the lower left window: the decoder is told the quad and its four windows.
    v1.view.itemDropped(drop(object({ { "type", "CameraItem" }, { "site_id", "CAMS" }, { "alias_camera_num", 4 } }), 20, 300));
    // The second command differs from the first in window 34, camera 4 for camera 3, so targets()
    // lists it separately.
    ASSERT_TRUE(pumpUntil([&] { return targets("/blank.var?").size() >= 2; })) << log.dump();
    const auto sent = targets("/blank.var?")[1];
    EXPECT_TRUE(sent.startsWith("/blank.var?layouts[1]=1&connections[32]=")) << sent;
    // Takes the text after each window's name and checks that a camera address follows. An empty
    // window would have %22%22 there and fail.
    for (const char* window : { "connections[32]=", "connections[33]=", "connections[34]=", "connections[35]=" })
        EXPECT_TRUE(sent.fromFirstOccurrenceOf(window, false, false).startsWith("%22" + juce::String(device.hostPort()) + "/display_pic.cgi?cam="))
            << window << " " << sent;
    // The %26 behind the number makes the match exact: cam=4 alone would also be found in cam=40.
    EXPECT_TRUE(sent.contains("connections[34]=%22" + juce::String(device.hostPort()) + "/display_pic.cgi?cam=4%26")) << sent;
}

TEST_F(DecoderViews, FirstGenerationMessagesChangeTheWorkerAsTheyShould)
{
    // This view gets no settings, so it has no decoder and its worker does not run. Queued
    // commands stay in the queue and can be counted, and the messages are handed to the view
    // directly.
    DecoderControlV1 view("T2");
    TileRelay tile(view, *db);
    auto& w = view.getWorker();
    auto send = [&](std::initializer_list<std::pair<const char*, var>> items) { view.actionListenerCallback(json(object(items))); };

    // In these cases a boolean selected_only disconnects only if it is true and the tile is
    // selected. Without the property, or with a value that is not a boolean, even an unselected
    // tile disconnects. A disconnect puts two commands in the queue.
    struct Disconnect
    {
        const char* what;
        var selectedOnly;
        bool selected;
        int queued;
    } disconnects[] = {
        { "no selected_only", var(), false, 2 },
        { "selected_only false", var(false), true, 0 },
        { "selected_only true, not selected", var(true), false, 0 },
        { "selected_only true, selected", var(true), true, 2 },
        { "selected_only not a boolean", var("yes"), false, 2 },
    };
    for (const auto& d : disconnects)
    {
        // Emptied for each case, so that the count is that of this one message.
        w.clearQueue();
        view.processSelection(d.selected);
        auto m = object({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "disconnect" } });
        // For the void case the property is left out altogether, which is not the same message as
        // one that carries a null.
        if (! d.selectedOnly.isVoid())
            m.getDynamicObject()->setProperty("selected_only", d.selectedOnly);
        view.actionListenerCallback(json(m));
        EXPECT_EQ(w.queuedCommands(), d.queued) << d.what;
    }
    // The last case left the tile selected; the messages that follow are meant for an unselected
    // one.
    view.processSelection(false);

    // Stream options ride on selection messages: two formats, then the defaults.
    w.setWindowResolution("lo", 0);
    // The format is a list by window, split at the comma and stripped of its quotes: window 0 gets
    // a and window 1 gets b. Audio and resolution go to window 0. The action selects no camera,
    // yet the options are taken.
    send({ { "type", "SelectionChange" }, { "origin", "X" }, { "action", "other" }, { "format", "a,\"b\"" }, { "audio", 2 }, { "res", "med" } });
    EXPECT_EQ(w.getWindowFormat(0), juce::String("a"));
    EXPECT_EQ(w.getWindowFormat(1), juce::String("b"));
    EXPECT_EQ(w.getWindowAudio(0), 2);
    EXPECT_EQ(w.getWindowResolution(0), juce::String("med"));
    w.setWindowFormat("x", 1);
    // A message without options puts window 0 back to mp4, audio 0 and, in the full layout,
    // resolution hi. Window 1 keeps the x set just before, which shows that the defaults do not
    // reach windows outside the layout.
    send({ { "type", "SelectionChange" }, { "origin", "X" }, { "action", "cameraSelect" }, { "site_id", "CAMS" }, { "alias_camera_num", 2 } });
    EXPECT_EQ(w.getWindowFormat(0), juce::String("mp4"));
    EXPECT_EQ(w.getWindowFormat(1), juce::String("x"));
    EXPECT_EQ(w.getWindowAudio(0), 0);
    EXPECT_EQ(w.getWindowResolution(0), juce::String("hi"));
    // Full layout: one camera is asked for.
    ASSERT_EQ(tile.sentWith("SiteDatabase", "get_camera").size(), 1);
    // Compared as text, so the order of the properties counts as well as their values.
    EXPECT_EQ(json(tile.sentWith("SiteDatabase", "get_camera")[0]),
              json(object({ { "type", "SiteDatabase" }, { "origin", "DecoderViewComponent" }, { "action", "get_camera" }, { "camera_alias", 2 },
                            { "preset", 0 }, { "id", "CAMS" }, { "pid", "T2" } })));

    // A list of one camera in quad fills window 0, clears the rest and leaves telemetry at loopback.
    send({ { "type", "PluginModeChange" }, { "origin", "X" }, { "action", "change" }, { "mode", 1 } });
    w.setWindowHost("stale", 3);
    // The answer is written here by hand and not taken from the database, with the pid of this
    // view. The host put into window 3 beforehand shows that unused windows are really cleared and
    // not just left as they were.
    send({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera_list" }, { "pid", "T2" },
           { "data", object({ { "site_id", "CAMS" }, { "url", "10.9.9.9:80" }, { "db_proxy", 0 },
                              { "cameraList", juce::Array<var> { camera(3, "Loading Bay") } } }) } });
    EXPECT_EQ(view.getWindow(0)["title"].toString(), juce::String("Loading Bay"));
    EXPECT_EQ(w.getWindowHost(0), juce::String("10.9.9.9:80"));
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_TRUE(view.getWindow(i).isVoid()) << i;
        EXPECT_TRUE(w.getWindowHost(i).isEmpty()) << i;
    }
    // With four windows and none of them active there is no single camera to steer, so telemetry
    // keeps the loopback address and does not take the server's.
    EXPECT_EQ(view.getTelemetry().getUrl(), juce::String(DecoderControlV1::loopbackAddress));

    // Answers to another tile's requests are not this view's: no camera, no decoder.
    send({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera_list" }, { "pid", "other" },
           { "data", object({ { "url", "10.8.8.8:80" }, { "cameraList", juce::Array<var> { camera(9, "Elsewhere") } } }) } });
    EXPECT_EQ(view.getWindow(0)["title"].toString(), juce::String("Loading Bay"));
    // Had the view taken this answer, the worker would have an address and a login and would
    // start; the two checks below show that it did not.
    send({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_server_details" }, { "pid", "other" },
           { "data", object({ { "url", juce::String(device.hostPort()) }, { "user", "admin" }, { "pass_video", "remote" } }) } });
    EXPECT_FALSE(w.isThreadRunning());
    EXPECT_FALSE(w.isConfigurationRead());

    // Speeds: rewind doubles from play, fast forward after rewind starts again at 1.
    auto control = [&](const char* action) {
        send({ { "type", "ControlModeChange" }, { "origin", "X" }, { "param", object({ { "type", 0 }, { "action", action } }) } });
        return w.getPlaybackSpeed();
    };
    control("Play");
    EXPECT_EQ(control("Rwnd"), 2);
    EXPECT_EQ(control("Rwnd"), 4);
    EXPECT_EQ(control("Rwnd"), 8);
    EXPECT_EQ(control("FFwd"), 1);
    // From speed 1, eight more presses give 2, 4, 8, 16, 32, 64, 64 and 64: the doubling stops at
    // 64.
    for (int i = 0; i < 8; ++i)
        control("FFwd");
    EXPECT_EQ(w.getPlaybackSpeed(), 64);
    EXPECT_EQ(w.getStateName(), juce::String("FAdv"));

    // Display modes stop at 16 windows; a negative one reads as full.
    send({ { "type", "PluginModeChange" }, { "origin", "X" }, { "action", "change" }, { "mode", 7 } });
    EXPECT_EQ(view.getDisplayMode(), 5);
    send({ { "type", "PluginModeChange" }, { "origin", "X" }, { "action", "change" }, { "mode", -4 } });
    // Mode -4 gives 0, just as mode 7 gave 5: values outside the range are brought to its nearest
    // end and not refused.
    EXPECT_EQ(view.getDisplayMode(), 0);
    // Its own messages are ignored.
    send({ { "type", "PluginModeChange" }, { "origin", "DecoderControlV1" }, { "action", "change" }, { "mode", 3 } });
    EXPECT_EQ(view.getDisplayMode(), 0);
    EXPECT_TRUE(view.getProperties("WindowName").isVoid());
}

// Drives mouseDown with the tile's selected state passed in, and checks both the active window and
// the messages sent. A press reports SelectComponent whether or not it selects a window.
TEST_F(DecoderViews, FirstGenerationPressesSelectWindowsOnlyOnASelectedTile)
{
    DecoderControlV1 view("T3");
    TileRelay tile(view, *db);
    view.setSize(400, 400);
    view.setDisplayMode(1, false);
    // Builds the event by hand at a position in the view, so no real pointer or window is needed.
    // The sent list is emptied first, so the counts below belong to this press alone.
    auto press = [&](int x, int y, bool tileSelected) {
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y }, {}, juce::MouseInputSource::defaultPressure,
                                 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, juce::Time::getCurrentTime(), { (float) x, (float) y },
                                 juce::Time::getCurrentTime(), 1, false);
        tile.sent.clear();
        view.mouseDown(e, tileSelected);
    };
    // The cases run in order on the same view and each starts from the window that the one before
    // left active. The first two press the same spot: it selects window 0 and then deselects it.
    struct Case
    {
        int x, y;
        bool selected;
        int active;
        bool cameraSelection;
    } cases[] = {
        { 5, 5, true, 0, true },        // inside the margin: still the first window
        { 5, 5, true, -1, false },      // a second press deselects
        { 300, 300, false, -1, false }, // an unselected tile clears the selection
        { 300, 300, true, 3, true },
    };
    for (const auto& c : cases)
    {
        press(c.x, c.y, c.selected);
        EXPECT_EQ(view.getActiveWindow(), c.active) << c.x << "," << c.y;
        // The camera selection is announced only when a press makes a window active, not when it
        // clears one.
        EXPECT_EQ(tile.sentWith("SiteDatabase", "set_camera_selection").size(), c.cameraSelection ? 1 : 0) << c.x << "," << c.y;
        EXPECT_EQ(tile.sentWith("SelectComponent").size(), 1);
    }
    // In the full layout there is no window to choose, so the press leaves -1 but still selects
    // the tile.
    view.setDisplayMode(0, false);
    press(300, 300, true);
    EXPECT_EQ(view.getActiveWindow(), -1);
    EXPECT_EQ(tile.sentWith("SelectComponent").size(), 1);
}

// Types key codes into the view and reads the datagrams that its telemetry link sends to a socket
// of the test. Digits send nothing by themselves; they collect until a preset or switch key uses
// them up.
TEST_F(DecoderViews, FirstGenerationKeypadStoresAndRecallsPresetsOverTheTelemetryLink)
{
    juce::DatagramSocket receiver(false);
    // Port 0 lets the system pick a free port, which is then handed to the view's telemetry. The
    // socket is bound before the first key, so no datagram can be missed.
    ASSERT_TRUE(receiver.bindToPort(0, "127.0.0.1"));
    DecoderControlV1 view("T4");
    view.getTelemetry().setUdpPort(receiver.getBoundPort());
    // Camera 3 of the simulated video server in the one window: its telemetry goes there (by
    // datagram, since the device offers no HTTP telemetry).
    view.actionListenerCallback(json(object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera_list" },
                                              { "pid", "T4" }, { "data", object({ { "site_id", "CAMS" }, { "url", juce::String(device.hostPort()) },
                                                                                  { "cameraList", juce::Array<var> { camera(3, "Loading Bay") } } }) } })));
    // One camera in the full layout makes telemetry follow it; the camera frames expected below
    // carry this number.
    ASSERT_EQ(view.getTelemetry().camera, 3);
    auto key = [&](int code) { view.telemetryCommand(code); };
    // Reads one datagram, waiting up to three seconds. A timeout gives a text that no case
    // expects, so the comparison fails with a readable message and does not hang. A failed read
    // counts as length 0.
    auto next = [&]() -> juce::String {
        char buffer[256] = {};
        if (receiver.waitUntilReady(true, 3000) != 1)
            return "(nothing)";
        const int n = receiver.read(buffer, sizeof(buffer) - 1, false);
        return juce::String(buffer, (size_t) juce::jmax(0, n));
    };
    // The *203~~ in front is the frame for camera 3. With 4 and 2 typed, 742 stores preset 42 and
    // 942 recalls it; with nothing typed the recall uses 00.
    struct Case
    {
        std::vector<int> codes;
        const char* sent;
    } cases[] = {
        { { 0x0434, 0x0432, 0x042A, 0x8294 }, "*203~~*742~~" },   // 4, 2, store, preset
        { { 0x0434, 0x0432, 0x8294 }, "*203~~*942~~" },           // 4, 2, preset
        { { 0x8294 }, "*203~~*900~~" },                           // preset with nothing typed
        { { 0x0F93 }, "*203~~n6~~" },                             // pan right at speed 3
        { { 0x8F80 }, "*203~~#~~" },                              // stop
        { { 0x0432, 0x0423 }, "*811002" },                        // 2, switch (sent without a camera frame)
    };
    for (const auto& c : cases)
    {
        for (int code : c.codes)
            key(code);
        // One datagram is read per case, so a key that sent something too early would show up as a
        // wrong text here or in the next case. The typed digits and the store mode must be gone
        // afterwards, or they would carry over.
        EXPECT_EQ(next(), juce::String(c.sent)) << c.sent;
        EXPECT_TRUE(view.getKeypadEntry().isEmpty());
        EXPECT_FALSE(view.isStoreMode());
    }
}

// Checks the panel in both directions. Its getSettings() writes the controls into the view's
// properties, its setSettings() fills the controls from them, and a decoder list answer refills
// the site box.
TEST_F(DecoderViews, SettingsPanelWritesIntegersAndListsEachSiteOnce)
{
    DecoderControlV1 view("T5");
    auto* panel = dynamic_cast<DecoderSettingsPanel*>(view.getEditComponent());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWidth(), 400);
    panel->getSiteIdBox().setText("TYPED", juce::dontSendNotification);
    panel->getOutputBox().setValue(2.0);
    panel->getSettings();
    EXPECT_EQ(view.getProperties("decoder_site_id").toString(), juce::String("TYPED"));
    // The output control works with doubles, but the property has to be an integer, since it is
    // stored in the layout record.
    EXPECT_TRUE(view.getProperties("decoder_output").isInt());
    EXPECT_EQ((int) view.getProperties("decoder_output"), 2);
    // The output follows the worker: decoder output 2 is the second 32-window block.
    EXPECT_EQ(view.getWorker().getOutputIndex(), 1);
    panel->getOutputBox().setValue(5.0);
    // The control is limited to the two outputs: 5 becomes 2.
    EXPECT_EQ(panel->getOutputBox().getValue(), 2.0);

    // The first-generation panel offers the servers list and not the decoders. From b,a,b it makes
    // a and b, sorted, with ids 1 and 2 and no gap for the repetition.
    view.actionListenerCallback(json(object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_decoder_list" },
                                              { "servers", "b,a,b" }, { "decoders", "z" } })));
    auto& box = panel->getSiteIdBox();
    ASSERT_EQ(box.getNumItems(), 2);
    EXPECT_EQ(box.getItemText(0), juce::String("a"));
    EXPECT_EQ(box.getItemId(0), 1);
    EXPECT_EQ(box.getItemText(1), juce::String("b"));
    EXPECT_EQ(box.getItemId(1), 2);
    // Refilling the list must not wipe a site name that is being typed.
    EXPECT_EQ(box.getText(), juce::String("TYPED"));

    KavroHD hd("H0");
    // The HD panel joins both lists. d1, s1, s1, s2 in order take the ids 1 to 4 and the second s1
    // is not added, so the third entry has id 4. Entries should be found by text or index, not by
    // assuming that ids are consecutive.
    hd.actionListenerCallback(json(object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_decoder_list" },
                                            { "servers", "s2,s1" }, { "decoders", "d1,s1" } })));
    auto& hdBox = dynamic_cast<DecoderSettingsPanel*>(hd.getEditComponent())->getSiteIdBox();
    ASSERT_EQ(hdBox.getNumItems(), 3);
    EXPECT_EQ(hdBox.getItemText(0), juce::String("d1"));
    EXPECT_EQ(hdBox.getItemText(2), juce::String("s2"));
    EXPECT_EQ(hdBox.getItemId(2), 4);   // the repeated s1 left a gap

    // A panel without a view must survive all its calls.
    KavroHDEdit orphan(nullptr);
    orphan.setSettings();
    orphan.getSettings();
    orphan.resized();
    EXPECT_EQ(orphan.getHeight(), 100);
}

TEST_F(DecoderViews, SettingsPanelChangesReachTheDecoder)
{
    // A first-generation tile moved from output 1 to output 2 in its panel, applied as the tile does.
    DecoderControlV1 v1("T6");
    TileRelay tile(v1, *db);
    // The view starts with a decoder that the database does not know, so the connection made
    // further down can come only from what is entered in the panel.
    v1.setSettings(object({ { "id", "T6" }, { "decoder_site_id", "NOSUCH" }, { "decoder_output", 1 } }));
    auto* panel = dynamic_cast<DecoderSettingsPanel*>(v1.getEditComponent());
    ASSERT_NE(panel, nullptr);
    panel->setSettings();
    EXPECT_EQ(panel->getSiteIdBox().getText(), juce::String("NOSUCH"));
    panel->getSiteIdBox().setText("DEC1", juce::dontSendNotification);
    panel->getOutputBox().setValue(2.0);
    // The order in which a tile applies a panel: the controls go into the view first, then the
    // view asks for its decoder. Asked the other way round, the database would still look for the
    // old site.
    panel->getSettings();
    v1.requestServerDetails();
    ASSERT_TRUE(pumpUntil([&] { return v1.getWorker().isConfigurationRead(); })) << log.dump();
    // Output 2 of the panel has to arrive as index 1 in the worker's reading, and as layouts[1]
    // with connection 32 in the command below.
    EXPECT_FALSE(targets("/variable.cgi?variable=vo_active_config[1]").isEmpty());
    v1.actionListenerCallback(
        json(object({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "cameraSelect" }, { "site_id", "CAMS" }, { "alias_camera_num", 2 } })));
    ASSERT_TRUE(pumpUntil([&] { return ! targets("/blank.var?").isEmpty(); })) << log.dump();
    EXPECT_TRUE(targets("/blank.var?")[0].startsWith("/blank.var?layouts[1]=0&connections[32]=%22" + juce::String(device.hostPort()) + "/display_pic.cgi?cam=2"))
        << targets("/blank.var?")[0];

    // An HD tile given its decoder in the panel talks to that decoder from then on.
    KavroHD hd("H7");
    TileRelay hdTile(hd, *db);
    dynamic_cast<DecoderSettingsPanel*>(hd.getEditComponent())->getSiteIdBox().setText("DEC1", juce::dontSendNotification);
    hd.getEditComponent()->getSettings();
    EXPECT_EQ(hd.getDecoderSiteId(), juce::String("DEC1"));
    hd.requestServerDetails();
    ASSERT_TRUE(pumpUntil([&] { return ! targets("/console_layout.cgi").isEmpty(); })) << log.dump();
}

//--------------------------------------------------------------------------------------------------
// HD view

namespace
{
// Attaches the relay but applies no settings. Each test does that itself, so it can choose the
// record and the moment of connecting.
struct ConnectedHD
{
    ConnectedHD(SiteDatabase& db, const juce::String& id) : view(id), tile(view, db)
    {
        view.setSize(1000, 800);
        juce::MessageManager::getInstance();
    }
    KavroHD view;
    TileRelay tile;
};
}

// The HD view does not hold the truth itself: it forwards commands and then mirrors the layout
// that the decoder reports. The test therefore looks at the simulator first and at the view
// afterwards.
TEST_F(DecoderViews, HdViewMirrorsTheDecoderAndForwardsDropsAndOptions)
{
    ConnectedHD hd(*db, "H1");
    hd.view.setSettings(object({ { "id", "H1" }, { "decoder_site_id", "DEC1" } }));
    // A Status message tells that a layout from the decoder has been taken over. The HD tests wait
    // for it before acting, because a layout arriving later would overwrite what they do.
    ASSERT_TRUE(pumpUntil([&] { return ! targets("/console_layout.cgi").isEmpty() && ! hd.tile.sentWith("Status").isEmpty(); })) << log.dump();
    EXPECT_EQ(hd.tile.sentWith("SiteDatabase", "get_decoder_details").size(), 1);

    // A display mode and a camera dropped on window 3 reach the decoder.
    hd.view.itemDropped(drop(object({ { "type", "DisplayPlugin" }, { "mode", 1 } }), 0, 0));
    hd.view.itemDropped(drop(object({ { "type", "CameraItem" }, { "site_id", "CAMS" }, { "alias_camera_num", 2 } }), 600, 500));
    // In a quad of 1000 by 800 the point 600, 500 is right of and below the middle: window 3.
    EXPECT_EQ(hd.view.getActiveWindow(), 3);
    ASSERT_TRUE(pumpUntil([&] { return simSegment(3)["site_id"].toString() == "CAMS"; })) << log.dump();
    const auto state = simState()["hd"];
    EXPECT_EQ((int) state["displayMode"], 1);
    EXPECT_EQ((int) state["activeSegment"], 3);

    // The refresh after the drop reads the layout back and asks the database for the cameras.
    ASSERT_TRUE(pumpUntil([&] { return hd.view.getWindow(3)["title"].toString() == "Car Park"; })) << log.dump();
    const auto group = hd.tile.sentWith("SiteDatabase", "get_camera_group");
    ASSERT_FALSE(group.isEmpty());
    // The two lists run in parallel with one entry per window, and the word empty holds the place
    // of a window without a camera. That is how the answer for camera 2 finds its way back to
    // window 3.
    EXPECT_EQ(group.getLast()["id"].toString(), juce::String("empty,empty,empty,CAMS"));
    EXPECT_EQ(group.getLast()["camera_alias_group"].toString(), juce::String("empty,empty,empty,2"));
    EXPECT_EQ(hd.view.getDisplayMode(), 1);
    EXPECT_EQ(hd.view.getWindow(3)["url"].toString(), juce::String(device.hostPort()));

    // Display options: each choice forwards the whole set.
    hd.view.handleDisplayMenuResult(KavroHD::displayVmdId);
    hd.view.handleDisplayMenuResult(KavroHD::thermopileMergeId);
    // The second choice is awaited before the third is sent; the activity of the first must still
    // be on then, since each post carries all flags.
    ASSERT_TRUE(pumpUntil([&] { return (int) simState()["hd"]["thermopile_fc_enabled"] == 1; }));
    EXPECT_TRUE((bool) simState()["hd"]["displayVmd"]);
    hd.view.handleDisplayMenuResult(KavroHD::displayVmdId);
    ASSERT_TRUE(pumpUntil([&] { return ! (bool) simState()["hd"]["displayVmd"]; }));
    juce::Array<var> options;
    for (const auto& m : controlPosts())
        if (m["type"].toString() == "DisplayOptions")
            options.add(m);
    ASSERT_EQ(options.size(), 3);
    // The second of the three posts: thermopile merge was chosen, yet displayVmd is still true
    // from the first choice. The comparison is textual, so the order of the properties counts too.
    EXPECT_EQ(json(options[1]), json(object({ { "type", "DisplayOptions" }, { "origin", "KavroHD" }, { "action", "change" }, { "displayAct", false },
                                              { "displayVmd", true }, { "displayVsd", false }, { "displayTxtInImg", false },
                                              { "displayTimedateOverlays", false }, { "thermopile_fc_enabled", 1 }, { "append", "&overlay=pbm" },
                                              { "thermopile_fc_low_limit", -200 }, { "thermopile_fc_high_limit", 300 } })));

    // Playback commands go to the decoder and come back as Status once it has taken them.
    auto playback = [&](const char* action) {
        hd.view.actionListenerCallback(json(object({ { "type", "ControlModeChange" }, { "origin", "Controls" },
                                                     { "param", object({ { "type", 0 }, { "action", action } }) } })));
    };
    // No message is dispatched between the command and the first check, so a changed state there
    // could come only from the view setting it before the decoder's answer.
    const auto stateBefore = hd.view.getState();
    playback("play");
    EXPECT_EQ(hd.view.getState(), stateBefore) << "not before the decoder answered";
    ASSERT_TRUE(pumpUntil([&] { return hd.view.getState() == "PLAY"; })) << log.dump();
    EXPECT_EQ(hd.tile.sentWith("Status").getLast()["state"].toString(), juce::String("PLAY"));
    EXPECT_EQ(simState()["hd"]["state"].toString(), juce::String("PLAY"));

    // A decoder that refuses the command: the state and the last Status stay as they were.
    device.addRule({ { "path", "/console_control.cgi" }, { "status", "500" } });
    const int statusCount = hd.tile.sentWith("Status").size();
    playback("pause");
    ASSERT_TRUE(pumpUntil([&] { return log.contains("PAUSE refused by the decoder (500)"); })) << log.dump();
    // Gives a Status that should not come the time to arrive before the count is compared.
    pump(100);
    EXPECT_EQ(hd.view.getState(), juce::String("PLAY"));
    EXPECT_EQ(hd.tile.sentWith("Status").size(), statusCount);
}

// A decoder (or a console standing in for one) that refuses what the view sends: the operator
// reads so on the view, the log says it, and the mirror goes back to what the decoder shows.
TEST_F(DecoderViews, ACommandTheDecoderDoesNotTakeIsShownOnTheViewAndTheMirrorIsReadAgain)
{
    ConnectedHD hd(*db, "H8");
    hd.view.setSettings(object({ { "id", "H8" }, { "decoder_site_id", "DEC1" } }));
    ASSERT_TRUE(pumpUntil([&] { return ! hd.tile.sentWith("Status").isEmpty(); })) << log.dump();
    ASSERT_EQ(hd.view.getDisplayMode(), 0);
    // Paints into an image in memory, so neither a window nor the screen is involved.
    const auto paint = [&] {
        juce::Image image(juce::Image::RGB, hd.view.getWidth(), hd.view.getHeight(), true);
        juce::Graphics g(image);
        hd.view.paint(g);
        return image;
    };
    // Light grey text in a strip: the count of such pixels.
    const auto textIn = [](const juce::Image& image, int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                n += c.getRed() > 190 && c.getGreen() > 190 && c.getBlue() > 190 ? 1 : 0;
            }
        return n;
    };
    const auto before = paint();
    // The bottom 24 pixels, the strip in which the view draws its notice.
    const int foot = hd.view.getHeight() - 24;

    // A display mode dropped: the window reset and the mode change both refused.
    device.addRule({ { "path", "/console_control.cgi" }, { "status", "403" }, { "count", "2" } });
    // Noted before the drop, so that the wait below can tell a new reading of the layout from the
    // one made on connecting.
    const auto layoutReads = device.requestsTo("/console_layout.cgi").size();
    hd.view.itemDropped(drop(object({ { "type", "DisplayPlugin" }, { "mode", 3 } }), 0, 0));
    // The view shows the new mode at once, without waiting for the decoder. That is why a refusal
    // has to be followed by reading the layout again, which brings the mode back to 0.
    EXPECT_EQ(hd.view.getDisplayMode(), 3);
    // Two commands are refused one after the other and either can set the notice, so the wait is
    // for the one that names the mode change.
    ASSERT_TRUE(pumpUntil([&] { return hd.view.getNotice().contains("\"change\""); })) << log.dump();
    const auto decoder = "localhost:" + juce::String(device.port());
    EXPECT_EQ(hd.view.getNotice(), decoder + " did not take \"change\": refused (HTTP 403)");
    EXPECT_EQ(log.count("KavroHD: " + decoder + " did not take \"change\": refused (HTTP 403)"), 1) << log.dump();
    ASSERT_TRUE(pumpUntil([&] { return device.requestsTo("/console_layout.cgi").size() > layoutReads && hd.view.getDisplayMode() == 0; }))
        << "the layout is read again and the mirror shows the decoder's own mode";
    const auto refused = paint();
    // The strip was empty before the refusal, so the light pixels counted afterwards are the
    // notice and not part of the grid.
    EXPECT_EQ(textIn(before, foot, hd.view.getHeight()), 0);
    EXPECT_GT(textIn(refused, foot, hd.view.getHeight()), 50) << "the notice is drawn along the view's foot";

    // The next command the decoder takes clears it.
    hd.view.handleDisplayMenuResult(KavroHD::displayVmdId);
    ASSERT_TRUE(pumpUntil([&] { return hd.view.getNotice().isEmpty(); })) << log.dump();
    EXPECT_TRUE((bool) simState()["hd"]["displayVmd"]);
    EXPECT_EQ(textIn(paint(), foot, hd.view.getHeight()), 0);
}

// A view's record names the decoder, its type and output. The cameras in the windows come back
// from the decoder, which still shows them when the second view connects.
TEST_F(DecoderViews, HdWindowsAreSavedInTheLayoutRecordAndRestoredFromTheDecoder)
{
    var record = object({ { "id", "H2" }, { "window", "Decoder" }, { "type", "decoder" }, { "layout", "layout" } });
    {
        // The block ends the first view before the second is made; nothing but the record and the
        // decoder's own state can carry over.
        ConnectedHD first(*db, "H2");
        first.view.setSettings(object({ { "id", "H2" }, { "decoder_site_id", "DEC1" }, { "decoder_output", 1 } }));
        ASSERT_TRUE(pumpUntil([&] { return ! first.tile.sentWith("Status").isEmpty(); })) << log.dump();
        // Mode 2 has six windows: the drop at 60, 60 meets window 0 and the one at 940, 600 meets
        // window 5.
        first.view.setDisplayMode(2, false);
        first.view.itemDropped(drop(object({ { "type", "CameraItem" }, { "site_id", "CAMS" }, { "alias_camera_num", 3 } }), 60, 60));
        first.view.itemDropped(drop(object({ { "type", "CameraItem" }, { "site_id", "CAMS" }, { "alias_camera_num", 1 } }), 940, 600));
        ASSERT_TRUE(pumpUntil([&] { return first.view.getWindow(5)["title"].toString() == "Front Gate"; })) << log.dump() << "\n" << json(first.tile.sent) << json(simState()) << json(controlPosts());
        first.view.getSettings(record);
    }
    EXPECT_EQ(record["decoder_site_id"].toString(), juce::String("DEC1"));
    EXPECT_EQ((int) record["decoder_type"], 2);
    EXPECT_EQ((int) record["decoder_output"], 1);

    // Through text and back, as when a layout is saved and loaded again, so a value that does not
    // survive JSON would be noticed.
    const auto restoredRecord = juce::JSON::parse(json(record));
    ConnectedHD restored(*db, "fresh");
    restored.view.setSettings(restoredRecord);
    // The id in the record replaces the one given on construction. The database answers are
    // matched by it.
    EXPECT_EQ(restored.view.getPid(), juce::String("H2"));
    ASSERT_TRUE(pumpUntil([&] { return restored.view.getWindow(5)["title"].toString() == "Front Gate"; })) << log.dump();
    EXPECT_EQ(restored.view.getDisplayMode(), 2);
    EXPECT_EQ(restored.view.getWindow(0)["title"].toString(), juce::String("Loading Bay"));
    // Windows that had no camera come back empty; indexing an empty window gives void, which reads
    // as an empty text.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(restored.view.getWindow(i)["site_id"].toString(), juce::String()) << i;
}

TEST_F(DecoderViews, ABrokenHdLayoutKeepsTheMirrorWithALogLine)
{
    ConnectedHD hd(*db, "H3");
    hd.view.setSettings(object({ { "id", "H3" }, { "decoder_site_id", "DEC1" } }));
    ASSERT_TRUE(pumpUntil([&] { return ! hd.tile.sentWith("Status").isEmpty(); })) << log.dump();
    // The full layout has a single window, so the middle of the view is window 0. It gives the
    // mirror something to lose.
    hd.view.itemDropped(drop(object({ { "type", "CameraItem" }, { "site_id", "CAMS" }, { "alias_camera_num", 4 } }), 500, 400));
    ASSERT_TRUE(pumpUntil([&] { return hd.view.getWindow(0)["title"].toString() == "Reception"; })) << log.dump() << "\n" << json(hd.tile.sent) << json(simState());
    const auto before = json(hd.view.getWindow(0));

    // Three ways to be unusable: no JSON at all, a display mode that is text, and a segment list
    // that is a number. The last two parse as JSON and must be rejected by their content.
    for (const char* raw : { "this is not json", "{\"displayMode\":\"quad\",\"segment_details\":[]}", "{\"segment_details\":7}" })
    {
        device.control(std::string("/sim/decoder/layout?raw=") + urlEncode(raw));
        // Counted anew for each reply, so every one of them has to produce its own log line. The
        // line also tells that the reply has been dealt with and the mirror can be compared.
        const int logged = log.count("KavroHD: layout of");
        hd.view.requestServerDetails();
        ASSERT_TRUE(pumpUntil([&] { return log.count("KavroHD: layout of") > logged; })) << raw << "\n" << log.dump();
        EXPECT_EQ(json(hd.view.getWindow(0)), before) << raw;
        EXPECT_EQ(hd.view.getDisplayMode(), 0) << raw;
    }
}

// The HD decoder is a console: its control server answers the layout its own tile status wrote,
// here six windows of which two show nothing.
TEST_F(DecoderViews, HdViewFollowsAConsoleWhoseLayoutHasEmptyWindows)
{
    // The console's server runs in this process and reads its layout from the global store, so the
    // store is installed before the server starts.
    SysVarStoreVer2 store;
    SysVarStoreVer2::setGlobalStore(&store);
    struct Unset
    {
        // Takes the global pointer away before the store itself is destroyed, also when an
        // assertion leaves the test early. The server is declared later and so is gone before
        // either.
        ~Unset() { SysVarStoreVer2::setGlobalStore(nullptr); }
    } unset;
    const int port = testsupport::freeLoopbackPort();
    HttpServerObject console("httpRcv", port, "127.0.0.1");
    console.start();
    ASSERT_TRUE(testsupport::waitForPort(port, 5s));

    tile::TileStatus status;
    status.options.layoutMode = 2;
    // Zero stands for a window without a camera, so windows 1 and 3 are left as default segments.
    const int cameras[] = { 1, 0, 3, 0, 2, 4 };
    for (size_t i = 0; i < std::size(cameras); ++i)
        if (cameras[i] != 0)
            status.segments[i] = { "CAMS", "camera " + juce::String(cameras[i]), cameras[i], true, {} };
    // Written in the form the tile status has, so the view is tested against what a console
    // produces and not against a layout made up for it.
    store.setVariable("decoder_layout", juce::JSON::toString(tile::buildTileStatus(status), false));

    auto site = std::make_unique<SiteRecord>();
    site->id = "d2";
    site->site_id = "CONSOLE2";
    site->name = "Console as decoder";
    site->url = "127.0.0.1:" + juce::String(port);
    site->servtype = servtypes::decoder;
    site->group = sitegroups::decoders;
    // Added to the open database only. The record has no user or password, so the view asks the
    // console without a login.
    ASSERT_TRUE(db->addSite(std::move(site)));

    ConnectedHD hd(*db, "H9");
    hd.view.setSettings(object({ { "id", "H9" }, { "decoder_site_id", "CONSOLE2" } }));
    ASSERT_TRUE(pumpUntil([&] { return ! hd.tile.sentWith("SiteDatabase", "get_camera_group").isEmpty(); }, 30s)) << log.dump();
    EXPECT_EQ(hd.view.getDisplayMode(), 2);
    EXPECT_FALSE(hd.tile.sentWith("Status").isEmpty());
    const auto group = hd.tile.sentWith("SiteDatabase", "get_camera_group").getLast();
    // Empty windows keep their place in both lists. If they were skipped, camera 3 would move from
    // window 2 to window 1 and the cameras behind it would follow.
    EXPECT_EQ(group["id"].toString(), juce::String("CAMS,empty,CAMS,empty,CAMS,CAMS"));
    EXPECT_EQ(group["camera_alias_group"].toString(), juce::String("1,empty,3,empty,2,4"));
    // The console's layout calls this window camera 4; the title seen here is the database's, so
    // the answer to the group request has arrived and been matched to the right window.
    ASSERT_TRUE(pumpUntil([&] { return hd.view.getWindow(5)["title"].toString() == "Reception"; })) << log.dump();
    EXPECT_EQ(hd.view.getWindow(2)["title"].toString(), juce::String("Loading Bay"));
    EXPECT_FALSE(log.contains("not used")) << log.dump();
}

TEST_F(DecoderViews, HdViewFollowsItsOwnRulesForModesMessagesAndReplies)
{
    // No decoder is set for this view, so nothing can be forwarded. Its rules can be checked
    // directly after each message.
    KavroHD view("H4");
    TileRelay tile(view, *db);
    view.setSize(1000, 800);
    auto send = [&](std::initializer_list<std::pair<const char*, var>> items) { view.actionListenerCallback(json(object(items))); };

    // Mode 5 again and again steps 16, 25, 36 and back to 16 windows; pap keeps at most 36.
    struct Step
    {
        int mode;
        bool pap;
        int result;
    } steps[] = { { 2, false, 2 }, { 5, false, 5 }, { 5, false, 6 }, { 5, false, 7 }, { 5, false, 5 }, { 9, true, 7 }, { 1, false, 1 } };
    for (const auto& s : steps)
    {
        view.setDisplayMode(s.mode, s.pap);
        EXPECT_EQ(view.getDisplayMode(), s.result) << s.mode;
        // A change of mode clears the active window, since its number may mean another place or
        // none in the new grid.
        EXPECT_EQ(view.getActiveWindow(), -1);
    }

    // Another HD view's messages change nothing here.
    send({ { "type", "PluginModeChange" }, { "origin", "KavroHD" }, { "action", "change" }, { "mode", 3 } });
    EXPECT_EQ(view.getDisplayMode(), 1);
    // A disconnect for another tile is not forwarded, but the refresh starts.
    const int dropped = log.count("addMessage Host empty");
    send({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "disconnect" }, { "selected_only", true }, { "pid", "other" } });
    EXPECT_TRUE(view.isRefreshPending());
    EXPECT_EQ(log.count("addMessage Host empty"), dropped);
    // Param type 4 does nothing.
    send({ { "type", "ControlModeChange" }, { "origin", "X" }, { "param", object({ { "type", 4 }, { "action", "1" } }) } });
    EXPECT_TRUE(tile.sentWith("Status").isEmpty());
    // No decoder address yet: a playback command is dropped, and nothing says it plays.
    send({ { "type", "ControlModeChange" }, { "origin", "X" }, { "param", object({ { "type", 0 }, { "action", "play" } }) } });
    EXPECT_EQ(log.count("addMessage Host empty"), dropped + 1);
    pump(100);
    EXPECT_EQ(view.getState(), juce::String("Live"));
    EXPECT_TRUE(tile.sentWith("Status").isEmpty());

    // Camera replies: one camera with no window selected fills window 0; a group of two in
    // quad fills 0 and 1 and empties 2 and 3; a reply for another tile changes nothing.
    auto data = [](juce::Array<var> cams) {
        return object({ { "site_id", "CAMS" }, { "url", "10.0.0.1:80" }, { "user", "u" }, { "pass_video", "pv" }, { "cameraList", cams } });
    };
    send({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera" }, { "pid", "H4" },
           { "data", data({ camera(7, "Seven") }) } });
    EXPECT_EQ(view.getWindow(0)["title"].toString(), juce::String("Seven"));
    // A camera without an address of its own is reached through its server, so it takes over the
    // server's address and login.
    EXPECT_EQ(view.getWindow(0)["pass"].toString(), juce::String("pv"));
    view.setDisplayMode(1, false);
    send({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera_group" }, { "pid", "H4" },
           { "data", data({ camera(1, "One"), camera(2, "Two") }) } });
    EXPECT_EQ(view.getWindow(1)["title"].toString(), juce::String("Two"));
    EXPECT_TRUE(view.getWindow(2).isVoid());
    EXPECT_TRUE(view.getWindow(3).isVoid());
    send({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera_group" }, { "pid", "someone" },
           { "data", data({ camera(9, "Nine") }) } });
    EXPECT_EQ(view.getWindow(0)["title"].toString(), juce::String("One"));

    // A camera behind its own address keeps its own credentials only.
    auto own = camera(5, "Own");
    own.getDynamicObject()->setProperty("url", "10.0.0.99:80");
    // The server's login belongs to the server's address. This camera has another address and no
    // login in its entry, so user and password stay empty.
    send({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera" }, { "pid", "H4" }, { "data", data({ own }) } });
    EXPECT_EQ(view.getWindow(0)["url"].toString(), juce::String("10.0.0.99:80"));
    EXPECT_TRUE(view.getWindow(0)["pass"].toString().isEmpty());
    EXPECT_TRUE(view.getWindow(0)["user"].toString().isEmpty());

    // Menu entries in their order, ticked from the flags.
    juce::PopupMenu menu;
    view.addDisplayMenuItems(menu);
    juce::StringArray texts;
    // The ids are not in ascending order, 19 stands between 12 and 13; handleDisplayMenuResult
    // works by id and not by position.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.add(juce::String(it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_EQ(texts, juce::StringArray({ "11 Display Activity", "12 Display VMD", "19 Display Overlays", "13 Display Analytics", "15 Display TextInImage",
                                         "16 Thermopile (Off)", "17 Thermopile (Merge)", "18 Thermopile (False Colour Only)" }));
}

TEST_F(DecoderViews, ForwardedCameraGroupsCarryNoPasswordsToTheDecoder)
{
    ConnectedHD hd(*db, "H5");
    hd.view.setSettings(object({ { "id", "H5" }, { "decoder_site_id", "DEC1" } }));
    // Connected, and the decoder's own layout is mirrored (it would replace what follows).
    ASSERT_TRUE(pumpUntil([&] { return ! hd.tile.sentWith("Status").isEmpty(); }));
    // Puts a password at two levels, in the data and in a camera entry inside it, so that
    // stripping only the outer one would be noticed.
    auto group = [&](const char* pid, int camera) {
        hd.view.actionListenerCallback(json(object(
            { { "type", "SiteDatabase" }, { "origin", "StreetMapComponent" }, { "action", "get_camera_group" }, { "pid", pid }, { "id", "CAMS" },
              { "camera_alias_group", juce::String(camera) },
              { "data", object({ { "pass_video", "secret-video" }, { "cameraList", juce::Array<var> { object({ { "site_id", "CAMS" }, { "alias_camera_num", camera },
                                                                                                                 { "pass_menu", "secret-menu" } }) } } }) } })));
    };
    auto forwardedGroups = [&] {
        int n = 0;
        for (const auto& m : controlPosts())
            n += m["action"].toString() == "get_camera_group" ? 1 : 0;
        return n;
    };

    // A group addressed to another tile is neither taken nor forwarded.
    const auto before = json(hd.view.getWindow(0));
    // The view is compared at once, while the count of forwarded groups is checked further down:
    // it must be 1 after both messages, which covers this one too.
    group("another tile", 3);
    EXPECT_EQ(json(hd.view.getWindow(0)), before);

    group("H5", 1);
    ASSERT_TRUE(pumpUntil([&] { return forwardedGroups() > 0; })) << log.dump();
    // Looks at the raw bodies of all requests, the unauthenticated tries included, as a password
    // would have left the console with those as well.
    for (const auto& r : device.requestsTo("/console_control.cgi"))
        EXPECT_FALSE(r["body"].toString().contains("secret")) << r["body"].toString();
    EXPECT_EQ(hd.view.getWindow(0)["site_id"].toString(), juce::String("CAMS"));
    EXPECT_EQ((int) hd.view.getWindow(0)["alias_camera_num"], 1);
    EXPECT_EQ(forwardedGroups(), 1);
    for (const auto& m : controlPosts())
        if (m["action"].toString() == "get_camera_group")
        {
            EXPECT_EQ(m["data"]["pid"].toString(), juce::String("H5"));
        }
}

TEST_F(DecoderViews, AnHdViewMovedToAnotherDecoderTakesNoLoginAlong)
{
    // A second decoder without a login of its own, which would take the first one's.
    sim::SimulatorProcess other({ .auth = "basic", .user = "admin", .password = "remote" });
    ASSERT_TRUE(other.ok());
    auto open = std::make_unique<SiteRecord>();
    open->id = "d2";
    open->site_id = "DEC2";
    open->url = juce::String(other.hostPort());
    open->servtype = servtypes::decoder;
    open->group = sitegroups::decoders;
    // This record has no user and no password; whatever login the view sends to it could only be
    // left over from the first decoder.
    ASSERT_TRUE(db->addSite(std::move(open)));

    ConnectedHD hd(*db, "H8");
    hd.view.setSettings(object({ { "id", "H8" }, { "decoder_site_id", "DEC1" } }));
    ASSERT_TRUE(pumpUntil([&] { return ! hd.tile.sentWith("Status").isEmpty(); })) << log.dump();

    // Changing the property does not connect by itself; the request for the details that follows
    // does.
    hd.view.setProperties("decoder_site_id", "DEC2");
    hd.view.requestServerDetails();
    ASSERT_TRUE(pumpUntil([&] { return ! other.requestsTo("/console_layout.cgi").isEmpty(); })) << log.dump();
    // The first request is answered with a refusal. The extra time lets a repeated request with a
    // login arrive, if the view made one.
    pump(300);
    const auto oldLogin = "Basic " + juce::Base64::toBase64("admin:remote");
    for (const auto& r : other.requestsTo("/"))
        EXPECT_NE(r["headers"]["Authorization"].toString(), oldLogin) << r["target"].toString();
    // The one Status is from the first decoder.
    EXPECT_EQ(hd.tile.sentWith("Status").size(), 1);   // the refused layout mirrored nothing
}

TEST_F(DecoderViews, EverythingAnHdViewForwardsIsTakenFromAnotherHostButDisconnect)
{
    // Another console's control server takes from other hosts only the commands this view
    // forwards; each path of the view is driven here and every post it made is checked.
    ConnectedHD hd(*db, "H9");
    hd.view.setSettings(object({ { "id", "H9" }, { "decoder_site_id", "DEC1" } }));
    ASSERT_TRUE(pumpUntil([&] { return ! hd.tile.sentWith("Status").isEmpty(); })) << log.dump();
    auto send = [&](std::initializer_list<std::pair<const char*, var>> items) { hd.view.actionListenerCallback(json(object(items))); };

    hd.view.itemDropped(drop(object({ { "type", "DisplayPlugin" }, { "mode", 1 } }), 0, 0));
    hd.view.itemDropped(drop(object({ { "type", "CameraItem" }, { "site_id", "CAMS" }, { "alias_camera_num", 2 } }), 600, 500));
    hd.view.handleDisplayMenuResult(KavroHD::displayVmdId);
    // Types 0 to 3 are the ones forwarded; type 4 does nothing in this view, as another test
    // checks.
    for (int kind = 0; kind <= 3; ++kind)
        send({ { "type", "ControlModeChange" }, { "origin", "Controls" }, { "action", "change" }, { "param", object({ { "type", kind }, { "action", "0" } }) } });
    send({ { "type", "usbTelemKbd" }, { "origin", "MainContentComponent" }, { "uvk_code", 709 } });
    for (const char* action : { "cameraSelect", "playlist_select", "event_select" })
        send({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", action }, { "site_id", "CAMS" }, { "alias_camera_num", 1 }, { "utc", 1700000000 } });
    send({ { "type", "SiteDatabase" }, { "origin", "StreetMapComponent" }, { "action", "get_camera_group" }, { "pid", "H9" }, { "id", "CAMS" },
           { "camera_alias_group", "1" } });
    // Sent last, as it empties the decoder's windows.
    send({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "disconnect" } });

    // Type and action with a space between them. The keyboard message has no action, so its entry
    // ends in the space. The group request arrives as a SelectionChange, although the view
    // received it as a SiteDatabase message.
    const juce::StringArray kinds { "PluginModeChange activeSegment", "PluginModeChange change", "SelectionChange cameraSelect", "DisplayOptions change",
                                    "ControlModeChange change", "usbTelemKbd ", "SelectionChange playlist_select", "SelectionChange event_select",
                                    "SelectionChange get_camera_group", "SelectionChange disconnect" };
    auto seen = [&] {
        juce::StringArray out;
        for (const auto& m : controlPosts())
            out.addIfNotAlreadyThere(m["type"].toString() + " " + m["action"].toString());
        return out;
    };
    // All kinds have to arrive before the posts are judged; otherwise a path that sent nothing
    // would pass unnoticed.
    ASSERT_TRUE(pumpUntil([&] {
        const auto now = seen();
        for (const auto& k : kinds)
            if (! now.contains(k))
                return false;
        return true;
    })) << seen().joinIntoString(", ") << "\n" << log.dump();
    for (const auto& m : controlPosts())
    {
        const bool disconnect = m["action"].toString() == "disconnect";
        // Both checks must agree for each post: the command list and the rule for requests from
        // other hosts. Disconnect is the one command that the view sends and a peer may not ask
        // for.
        EXPECT_EQ(controlaccess::isForwardedCommand(m), ! disconnect) << json(m);
        EXPECT_EQ(controlaccess::peerMayAsk("POST", "/console_control.cgi", m), ! disconnect) << json(m);
    }
    EXPECT_TRUE(controlaccess::peerMayAsk("GET", "/console_layout.cgi", {}));
}

TEST_F(DecoderViews, DecoderViewsPaintTheirGridAndTitlesInAWindow)
{
    KavroHD view("H6");
    view.setSize(600, 480);
    view.setDisplayMode(1, false);
    auto data = object({ { "site_id", "CAMS" }, { "url", "u" }, { "cameraList", juce::Array<var> { camera(1, "Front Gate"), camera(2, "Car Park") } } });
    view.actionListenerCallback(json(object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera_group" },
                                              { "pid", "H6" }, { "data", data } })));

    juce::DocumentWindow window("Decoder view test", juce::Colours::black, 0);
    window.setUsingNativeTitleBar(true);
    // The window only borrows the view, which is a local object here. It is taken out again at the
    // end.
    window.setContentNonOwned(&view, true);
    window.setTopLeftPosition(40, 40);
    window.setVisible(true);
    pump(300);

    const auto image = view.createComponentSnapshot(view.getLocalBounds());
    // The same calculation that gives the grid its place, so the pixels looked at follow a change
    // of the margins.
    const auto a = decoderwire::gridArea(600, 480);
    // The blue line between the columns, half way across the grid.
    const int midX = a.left + (a.right - a.left) / 2;
    // A quarter of the way down is inside the upper row, clear of the horizontal line in the
    // middle. The second pixel, 12 to the right, is the cell's background for comparison.
    const auto line = image.getPixelAt(midX, a.top + a.height / 4);
    const auto beside = image.getPixelAt(midX + 12, a.top + a.height / 4);
    EXPECT_GT((int) line.getBlue(), (int) beside.getBlue() + 30) << line.toDisplayString(true) << " " << beside.toDisplayString(true);
    // The titles are drawn in light grey in their cells; the empty cells hold none.
    auto greyIn = [&](int cell) {
        const int cw = (a.right - a.left) / 2, ch = a.height / 2;
        const int x0 = a.left + (cell % 2) * cw, y0 = a.top + (cell / 2) * ch;
        int n = 0;
        for (int y = y0; y < y0 + ch; ++y)
            for (int x = x0; x < x0 + cw; ++x)
            {
                const auto c = image.getPixelAt(x, y);
                n += c.getRed() > 190 && c.getGreen() > 190 && c.getBlue() > 190 ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(greyIn(0), 20);
    EXPECT_GT(greyIn(1), 20);
    EXPECT_EQ(greyIn(3), 0);

    const auto shot = home / "decoder-window.png";
    // A picture of the real window is an addition where one can be taken; the checks above do not
    // depend on it.
    if (testsupport::saveWindowScreenshot("Decoder view test", shot))
    {
        testsupport::PictureStats stats;
        ASSERT_TRUE(testsupport::pictureStats(shot, stats));
        EXPECT_GT(stats.distinctColours, 4);
    }
    window.setVisible(false);
    window.clearContentComponent();
}

// A decoder tile whose decoder site the site database does not know (a temporary site is gone
// after a restart, a site was removed) says what is missing and what to do, for either decoder
// generation: it was an empty box. Pointed at a decoder the database knows, the notice goes.
TEST_F(DecoderViews, AViewWhoseDecoderSiteIsGoneSaysSoOnTheTile)
{
    for (const int generation : { 1, 2 })
    {
        // Names the generation in the message of any check that fails inside the loop.
        SCOPED_TRACE(generation);
        const juce::String id = generation == 1 ? "G1" : "G2";
        std::unique_ptr<DecoderViewBase> view;
        if (generation == 1)
            view = std::make_unique<DecoderControlV1>(id);
        else
            view = std::make_unique<KavroHD>(id);
        view->setSize(600, 480);
        // Declared after the view, so at the end of each round it unregisters before the view is
        // destroyed.
        TileRelay tile(*view, *db);
        view->setSettings(object({ { "id", id }, { "decoder_site_id", "GONE" } }));
        // The database has to answer first: the view cannot know that the site is missing until
        // its request has gone through the relay and back.
        ASSERT_TRUE(pumpUntil([&] { return view->isDecoderSiteMissing(); })) << log.dump();
        // The notice comes as several lines; joined with spaces, it can be searched as one text.
        const auto notice = view->missingSiteNotice().joinIntoString(" ");
        EXPECT_TRUE(notice.contains("\"GONE\"") && notice.contains("site list") && notice.contains("Properties")) << notice;

        // The words stand in light grey across the middle of the view.
        juce::DocumentWindow window("Decoder site test", juce::Colours::black, 0);
        window.setUsingNativeTitleBar(true);
        window.setContentNonOwned(view.get(), true);
        window.setVisible(true);
        pump(200);
        const auto image = view->createComponentSnapshot(view->getLocalBounds());
        int light = 0;
        // The 40 rows around the middle, 220 to 259 of 480, where the notice is expected.
        for (int y = 480 / 2 - 20; y < 480 / 2 + 20; ++y)
            for (int x = 0; x < 600; ++x)
            {
                const auto c = image.getPixelAt(x, y);
                light += c.getRed() > 190 && c.getGreen() > 190 && c.getBlue() > 190 ? 1 : 0;
            }
        EXPECT_GT(light, 300) << "no words on the tile";
        window.setVisible(false);
        // The view belongs to the pointer above, so it is taken out of the window before the
        // window goes.
        window.clearContentComponent();

        // The same view is pointed at a known site, which shows that the missing state is cleared
        // by the next good answer and does not need a new tile.
        view->setSettings(object({ { "id", id }, { "decoder_site_id", "DEC1" } }));
        view->requestServerDetails();
        EXPECT_TRUE(pumpUntil([&] { return ! view->isDecoderSiteMissing(); })) << log.dump();
        EXPECT_TRUE(view->missingSiteNotice().isEmpty());
    }
}

// The query-based request handlers of the site database: decoders, downloads and playlist
// export, camera queries and selection, directory queries. Requests go through the database's
// dispatcher; device queries are recorded instead of run.
#include "SiteDatabaseQueries.h"
#include "SiteDbTestSupport.h"

#include <mutex>

using namespace sitedbtest;

namespace
{
// Captures JUCE's process-wide log for as long as one fixture lives, so a test can tell which
// branch a handler took when it neither sends a message nor starts a query. The mutex covers both
// the write and the count, so a line logged from another thread cannot disturb a count in
// progress.
class LogLines : public juce::Logger
{
public:
    // setCurrentLogger stores a bare pointer and takes no ownership, which is why the destructor
    // has to clear it: later log calls would otherwise go to a destroyed object. The destructor
    // leaves no logger set rather than putting back an earlier one.
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& m) override
    {
        std::lock_guard<std::mutex> held(lock);
        lines.add(m);
    }
    // Counts lines that contain the text, not occurrences: a line holding it twice adds one.
    // Matching is by substring, so a short text can also hit longer messages. The count covers
    // everything since the fixture was built, as nothing resets it between requests.
    int count(const juce::String& text) const
    {
        std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex lock;
    juce::StringArray lines;
};

// Gives each test a fresh database on its own temporary directory, with the query handlers
// installed and a fake runner in place of the real one. A handler's effects show up in three
// places: queries in `started`, messages in `heard` and log lines in `log`.
class QueryActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::make_unique<testsupport::TempDir>("sitedb-actions");
        db = std::make_unique<SiteDatabase>(asFile(dir->path() / "tarnwell.json"));
        installSiteDatabaseQueries(*db);
        // The fake runner is handed the address of `started`, so that array has to outlive the
        // runner the database owns. Handlers that start a query therefore leave it there to be
        // inspected.
        db->setAsyncQueryRunner(std::make_unique<FakeQueries>(&started));
        db->addListener(&heard);
    }
    // Members are destroyed in reverse order of declaration, so `heard` and `started` would go
    // before `db`. Unhooking the listener and resetting the database here ends both uses while the
    // two are still alive, and before the temporary directory is removed.
    void TearDown() override
    {
        db->removeListener(&heard);
        db.reset();
    }

    // Stores a record and returns a reference to it, so that a test can set further fields
    // afterwards. The database owns the record by then, and the reference is good only while the
    // site list keeps it. `id` is the record's own key and `siteId` a separate field; requests use
    // one or the other, so tests give them different texts.
    SiteRecord& addSite(const char* id, const char* siteId, const char* url, int servtype = servtypes::server,
                        const char* group = sitegroups::storedImageServers)
    {
        auto record = std::make_unique<SiteRecord>();
        record->id = id;
        record->site_id = siteId;
        record->name = siteId;
        record->url = url;
        record->servtype = servtype;
        record->group = group;
        // User and password are built from the id, for example "user-D" and "video-D", so an
        // assertion on a query's credentials also proves which site they were taken from.
        record->user = juce::String("user-") + id;
        record->pass_video = juce::String("video-") + id;
        // Taken before the move, because `record` is null once ownership has passed to the
        // database.
        auto* raw = record.get();
        EXPECT_TRUE(db->addSite(std::move(record))) << id;
        return *raw;
    }
    // Builds a decoder whose url is its id plus ":80" and whose siteList names the given sites.
    // The temporary string behind toRawUTF8() lives until the end of the full expression, long
    // enough for addSite to copy the text into the record.
    SiteRecord& addDecoder(const char* id, const char* siteId, std::initializer_list<const char*> listed)
    {
        auto& d = addSite(id, siteId, (juce::String(id) + ":80").toRawUTF8(), servtypes::decoder, sitegroups::decoders);
        juce::Array<juce::var> entries;
        for (auto* s : listed)
            entries.add(object({ { "site_id", s }, { "url", "x" } }));
        // Each decoder also lists one entry with no "site_id", so handlers that search the list
        // have to pass over it. Even addDecoder(id, siteId, {}) thus has a list of one.
        entries.add(object({ { "url", "no site id" } }));
        d.siteList = entries;
        return d;
    }
    // Sends one request and returns the last message heard. Only `heard` is cleared first, so
    // message counts refer to the latest request, while `started` and the log keep growing over
    // the test; a test that counts queries afresh clears `started` itself. The result is read
    // straight after handleRequest, so the reply has to arrive before that call returns.
    juce::var send(const juce::var& r)
    {
        heard.messages.clear();
        db->handleRequest(r);
        return heard.last();
    }

    std::unique_ptr<testsupport::TempDir> dir;
    std::unique_ptr<SiteDatabase> db;
    juce::Array<juce::var> started;
    Recorder heard;
    LogLines log;
};

// Makes a cameraList entry. The pairs in `more` are written last, so they can add keys or replace
// the two defaults. A juce::var holding an object shares it by reference, which is why setting
// properties through getDynamicObject() changes `c` itself.
juce::var camera(int alias, const char* title, std::initializer_list<std::pair<const char*, juce::var>> more = {})
{
    auto c = object({ { "alias_camera_num", alias }, { "title", title } });
    for (const auto& [k, v] : more)
        c.getDynamicObject()->setProperty(k, v);
    return c;
}
}

// Guards the checks further down that expect nothing to happen: those would also pass if the
// action had no handler at all.
TEST_F(QueryActions, InstallsEveryQueryHandler)
{
    for (const char* action : { "decoder_server_add", "decoder_server_remove", "decoder_site_update", "decoder_site_refresh", "decoder_store_layout",
                                "download", "retrieve", "export_playlist", "get_camera_group", "get_camera", "get_camera_list",
                                "get_camera_map_details", "get_cam_config_parameter", "set_camera_selection", "get_database_list",
                                "get_decoder_list", "get_server_ids", "get_decoder_details", "get_server_details", "get_server_details_full" })
        EXPECT_TRUE(db->hasActionHandler(action)) << action;
}

// In the tree form "id" names the decoder and "site_uid" the stored site, both by record id. The
// query goes to the decoder, and the site is only described in "details".
TEST_F(QueryActions, DecoderServerAddInTreeForm)
{
    addDecoder("D", "DEC", { "LISTED" });
    auto& stored = addSite("S", "NEWSITE", "new:80");
    stored.connection_https = 1;
    addSite("L", "LISTED", "listed:80");

    // Already listed: nothing at all.
    send(request("decoder_server_add", { { "id", "D" }, { "site_uid", "L" } }));
    // Both checks are needed: an empty `started` shows that no query ran, and the zero log count
    // shows that the handler stopped before announcing an append.
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(log.count("append new site"), 0);

    // Unknown stored site or decoder: nothing.
    send(request("decoder_server_add", { { "id", "D" }, { "site_uid", "nobody" } }));
    send(request("decoder_server_add", { { "id", "nobody" }, { "site_uid", "S" } }));
    EXPECT_TRUE(started.isEmpty());

    const auto r = request("decoder_server_add", { { "id", "D" }, { "site_uid", "S" } });
    send(r);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(log.count("append new site NEWSITE"), 1);
    const auto& q = started[0];
    // Compares object pointers, not contents: the handler adds its keys to the caller's own
    // object. Whoever sends such a request must expect to find it changed afterwards.
    EXPECT_EQ(q.getDynamicObject(), r.getDynamicObject()) << "the request itself travels";
    EXPECT_EQ((int) q["mode"], 8);
    // Address and credentials come from the decoder's record D, not from site S, whose url is
    // "new:80".
    EXPECT_EQ(q["url"].toString(), juce::String("D:80"));
    EXPECT_EQ(q["user"].toString(), juce::String("user-D"));
    EXPECT_EQ(q["pass"].toString(), juce::String("video-D"));
    // The comparison covers the order of the keys as well as their names, so adding or moving a
    // key in the handler shows up here.
    EXPECT_EQ(keysOf(q["details"]), juce::StringArray({ "url", "site_id", "connection_https" }));
    EXPECT_EQ(q["details"]["site_id"].toString(), juce::String("NEWSITE"));
    EXPECT_EQ((int) q["details"]["connection_https"], 1);
    EXPECT_TRUE(heard.messages.isEmpty());
}

// With "details" and no decoder id, the handler adds the described site to this database and then
// starts a "server_update" query for the new record. A site id that is already stored and a url
// that is already stored are refused separately, each with its own log line.
TEST_F(QueryActions, DecoderServerAddInDetailsForm)
{
    addSite("S", "KNOWN", "known:80");
    // "connection_https" is sent as the text "1" on purpose; the stored field is compared with the
    // number 1 below, so the conversion is covered too.
    auto details = [](const char* siteId, const char* url) {
        return request("decoder_server_add", { { "details", object({ { "site_id", siteId }, { "url", url }, { "connection_https", "1" } }) } });
    };
    send(details("KNOWN", "other:80"));
    EXPECT_EQ(log.count("action_decoder_server_add KNOWN already exists"), 1);
    send(details("FRESH", "known:80"));
    EXPECT_EQ(log.count("action_decoder_server_add error adding FRESH"), 1);
    // Counted after both refusals: neither may leave a half-added record behind.
    EXPECT_EQ(db->getSiteList().size(), 1);
    EXPECT_TRUE(started.isEmpty());

    send(details("FRESH", "fresh:80"));
    ASSERT_EQ(db->getSiteList().size(), 2);
    const auto* added = db->getSiteList().getLast();
    EXPECT_EQ(added->site_id, juce::String("FRESH"));
    EXPECT_EQ(added->name, juce::String("FRESH"));
    EXPECT_EQ(added->group, juce::String(sitegroups::storedImageServers));
    EXPECT_EQ(added->connection_https, 1);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(keysOf(started[0]), juce::StringArray({ "type", "action", "id", "url", "user", "pass", "connection_https" }));
    EXPECT_EQ(started[0]["action"].toString(), juce::String("server_update"));
    // The request carried no id, so the one in the query has to be the id of the record just
    // created.
    EXPECT_EQ(started[0]["id"].toString(), added->id);
    EXPECT_EQ(started[0]["pass"].toString(), juce::String());

    // The site id is set before the url: an "Undefined" id stays empty.
    send(details("xUndefinedx", "undef:80"));
    // The text merely contains "Undefined" and is dropped all the same. The site is still added:
    // were it refused, the last record would be FRESH and this check would fail.
    EXPECT_EQ(db->getSiteList().getLast()->site_id, juce::String());
    EXPECT_TRUE(heard.messages.isEmpty());
}

// The tree form asks the decoder to drop a site from its list; the details form removes the site
// stored here. A site the decoder doesn't list starts no query, but a "parentHierarchyChanged"
// message still goes out.
TEST_F(QueryActions, DecoderServerRemoveBothForms)
{
    addDecoder("D", "DEC", { "A" });
    addSite("SA", "A", "a:80");

    send(request("decoder_server_remove", { { "id", "D" }, { "site_id", "B" } }));
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(heard.messages.size(), 1);
    EXPECT_EQ(heard.last()["action"].toString(), juce::String("parentHierarchyChanged"));

    send(request("decoder_server_remove", { { "id", "D" }, { "site_id", "A" } }));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(keysOf(started[0]["details"]), juce::StringArray({ "site_id" }));
    EXPECT_EQ(log.count("action_decoder_server_remove A"), 1);
    EXPECT_TRUE(heard.messages.isEmpty());
    EXPECT_EQ(db->getSiteList().size(), 2) << "the tree form never removes a site itself";

    // Details form: removes the stored site, saves, announces; saves also when nothing matched.
    const auto file = asFile(dir->path() / "tarnwell.json");
    send(request("decoder_server_remove", { { "details", object({ { "site_id", "A" } }) } }));
    // Two records were stored, so the one left is the decoder: its listing of A does not make it a
    // match for removal.
    EXPECT_EQ(db->getSiteList().size(), 1);
    EXPECT_EQ(heard.last()["action"].toString(), juce::String("decoder_server_remove"));
    // The decoder's own entry for A has the url "x", so the quoted "a:80" could only come from the
    // removed site's record. Its absence shows that the file was written after the removal.
    EXPECT_FALSE(file.loadFileAsString().contains("\"a:80\""));
    // Deleting the file first makes its return proof of a new save, even though this request
    // removes nothing.
    file.deleteFile();
    send(request("decoder_server_remove", { { "details", object({ { "site_id", "none" } }) } }));
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(heard.messages.size(), 1);
}

// The tree form sends a change for a listed site to the decoder, while the details form works on
// the record stored here and starts a "server_update" for it. An update for a site the decoder
// doesn't list is dropped.
TEST_F(QueryActions, DecoderSiteUpdateAndRefresh)
{
    addDecoder("D", "DEC", { "A" });
    auto& a = addSite("SA", "A", "a:80");

    send(request("decoder_site_update", { { "id", "D" }, { "site_id", "B" }, { "connection_https", 1 } }));
    EXPECT_TRUE(started.isEmpty());
    send(request("decoder_site_update", { { "id", "D" }, { "site_id", "A" }, { "connection_https", 1 } }));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(keysOf(started[0]["details"]), juce::StringArray({ "site_id", "connection_https" }));

    started.clear();
    send(request("decoder_site_update", { { "details", object({ { "site_id", "A" }, { "connection_https", 1 } }) } }));
    // `a` refers to the live record, so this sees the handler's write directly, without a query or
    // a reload.
    EXPECT_EQ(a.connection_https, 1);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0]["id"].toString(), juce::String("SA"));
    EXPECT_EQ((int) started[0]["connection_https"], 1);
    EXPECT_TRUE(heard.messages.isEmpty());

    // Tree-form refresh: the decoder found by its site id when the request's id matches none.
    started.clear();
    send(request("decoder_site_refresh", { { "id", "nobody" }, { "site_id", "A" } }));
    EXPECT_TRUE(started.isEmpty()) << "the decoder's own site id is DEC";
    send(request("decoder_site_refresh", { { "id", "nobody" }, { "site_id", "DEC" } }));
    EXPECT_TRUE(started.isEmpty()) << "a decoder does not list itself";
    // When the id matches nothing, "site_id" serves twice: it finds the decoder and must also be
    // in that decoder's list. Listing DEC under itself is the one way here to satisfy both with a
    // single value. Index 0 is D, the first site added.
    db->getSiteList()[0]->siteList = array({ object({ { "site_id", "DEC" } }) });
    send(request("decoder_site_refresh", { { "id", "nobody" }, { "site_id", "DEC" } }));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0]["url"].toString(), juce::String("D:80"));

    // Details-form refresh logs every site it passes.
    started.clear();
    send(request("decoder_site_refresh", { { "details", object({ { "site_id", "A" } }) } }));
    // The line holds the passed site's id, two spaces and the wanted id. DEC is passed before A
    // matches, which gives "DEC  A" and then "A  A"; neither text contains the other, so each
    // count stays at one.
    EXPECT_EQ(log.count("DEC  A"), 1);
    EXPECT_EQ(log.count("A  A"), 1);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0]["action"].toString(), juce::String("server_update"));
}

// The details form acts only if the inner "action" repeats the request's name. It then starts no
// query but sends an "AsyncCommand" with the real command nested in "cmd". The tree form goes to
// the decoder as a query.
TEST_F(QueryActions, DecoderStoreLayout)
{
    addDecoder("D", "DEC", {});
    send(request("decoder_store_layout", { { "details", object({ { "action", "other" } }) } }));
    EXPECT_TRUE(heard.messages.isEmpty());
    const auto m = send(request("decoder_store_layout", { { "details", object({ { "action", "decoder_store_layout" } }) } }));
    EXPECT_EQ(keysOf(m), juce::StringArray({ "type", "origin", "action", "delay", "cmd" }));
    EXPECT_EQ(m["type"].toString(), juce::String("AsyncCommand"));
    EXPECT_EQ((int) m["delay"], 2000);
    EXPECT_EQ(m["cmd"]["type"].toString(), juce::String("PreserveConnectionDetails"));

    send(request("decoder_store_layout", { { "id", "D" } }));
    ASSERT_EQ(started.size(), 1);
    EXPECT_FALSE(started[0].hasProperty("mode")) << "the worker detects the mode";
    EXPECT_EQ(started[0]["details"]["action"].toString(), juce::String("decoder_store_layout"));
}

// "download" and "retrieve" answer alike, with the status form of the site's description.
// "export_playlist" sends a "MainAction" instead, in which each clip gains the address,
// credentials and proxy flag of its site.
TEST_F(QueryActions, DownloadDetailsAndPlaylistExport)
{
    auto& s = addSite("S", "SITE", "s:80");
    s.db_proxy = 1;
    for (const char* action : { "download", "retrieve" })
    {
        const auto r = send(request(action, { { "id", "S" }, { "pid", "P7" } }));
        EXPECT_EQ(r["type"].toString(), juce::String("SiteDatabase_Response"));
        EXPECT_EQ(r["action"].toString(), juce::String(action));
        EXPECT_EQ(r["pid"].toString(), juce::String("P7"));
        EXPECT_EQ(r["data"]["site_id"].toString(), juce::String("SITE"));
        EXPECT_TRUE(r["data"].hasProperty("cams_selected"));
    }
    EXPECT_TRUE(send(request("download", { { "id", "nobody" } }))["data"].isVoid());

    // A clip's "site_id" is matched against the record id: "S" finds the site whose own site_id is
    // "SITE". The second clip names no stored site.
    const auto m = send(request("export_playlist", { { "mode", 1 }, { "currentDir", "/archive" },
                                                     { "list", array({ object({ { "site_id", "S" }, { "alias_camera_num", 3 }, { "phys_camera_num", 5 },
                                                                                { "utc", 1700000000 }, { "offset", 3600 }, { "duration", 30 },
                                                                                { "ctitle", "Gate" } }),
                                                                       object({ { "site_id", "nobody" }, { "alias_camera_num", 4 } }) }) } }));
    EXPECT_EQ(m["type"].toString(), juce::String("MainAction"));
    EXPECT_EQ(m["origin"].toString(), juce::String("SiteDatabase"));
    EXPECT_EQ((int) m["mode"], 1);
    EXPECT_EQ(m["currentDir"].toString(), juce::String("/archive"));
    // A clip of an unknown site stays in the list with an empty url and password, so the exported
    // list is as long as the one sent.
    ASSERT_EQ(m["list"].size(), 2);
    EXPECT_EQ((int) m["list"][0]["alias_camera_num"], 3);
    // The clip keeps what it was: the download and the saved playlist are made of it.
    EXPECT_EQ((int) m["list"][0]["phys_camera_num"], 5);
    EXPECT_EQ(m["list"][0]["site_id"].toString(), juce::String("S"));
    EXPECT_EQ((int) m["list"][0]["utc"], 1700000000);
    EXPECT_EQ((int) m["list"][0]["offset"], 3600);
    EXPECT_EQ((int) m["list"][0]["duration"], 30);
    EXPECT_EQ(m["list"][0]["ctitle"].toString(), juce::String("Gate"));
    EXPECT_EQ(m["list"][0]["url"].toString(), juce::String("s:80"));
    EXPECT_EQ(m["list"][0]["user"].toString(), juce::String("user-S"));
    EXPECT_EQ(m["list"][0]["pass"].toString(), juce::String("video-S"));
    EXPECT_EQ((int) m["list"][0]["proxy"], 1);
    EXPECT_EQ(m["list"][1]["url"].toString(), juce::String());
    EXPECT_EQ(m["list"][1]["pass"].toString(), juce::String());
    EXPECT_EQ(send(request("export_playlist", { { "list", array({}) } }))["list"].size(), 0);
    // Needed beside the size check, since a void also reports size 0: the message has to go out
    // for an empty list too.
    EXPECT_EQ(heard.messages.size(), 1);
}

// One id gives the single form, whose data is the site's description with the chosen cameras. A
// comma-separated "id" gives the multi form, which pairs each site with the alias at the same
// position and returns just "cameraList". Data is void when the ids or aliases are absent or the
// two lists differ in length.
TEST_F(QueryActions, CameraGroupSingleAndMultiForms)
{
    auto& a = addSite("A", "SA", "a:80");
    a.cameraList = array({ camera(1, "A1"), camera(2, "A2", { { "url", "own:81" } }) });
    auto& b = addSite("B", "SB", "b:80");
    b.cameraList = array({ camera(4, "B4") });
    b.connection_https = 1;
    auto& m = addSite("M", "SM", "m:80", servtypes::multicast, sitegroups::multicastServers);
    m.cameraList = array({ camera(1, "M1") });

    // The checks return void, as ASSERT_EQ requires. A failed ASSERT leaves only that lambda, so
    // the remaining cases still run, and SCOPED_TRACE names the one that failed.
    struct Case
    {
        const char* name;
        juce::var request;
        std::function<void(const juce::var& data)> check;
    };
    const Case cases[] = {
        { "no id", request("get_camera_group", { { "camera_alias_group", "1" } }), [](const juce::var& d) { EXPECT_TRUE(d.isVoid()); } },
        { "single, no aliases", request("get_camera_group", { { "id", "A" } }), [](const juce::var& d) { EXPECT_TRUE(d.isVoid()); } },
        { "single", request("get_camera_group", { { "id", "A" }, { "camera_alias_group", "2,1" } }),
          [](const juce::var& d) {
              // The order follows the request, not the stored list: "2,1" puts A2 first.
              ASSERT_EQ(d["cameraList"].size(), 2);
              EXPECT_EQ(d["cameraList"][0]["title"].toString(), juce::String("A2"));
              EXPECT_EQ(d["site_id"].toString(), juce::String("SA"));
          } },
        { "multi, lengths differ", request("get_camera_group", { { "id", "A,B" }, { "camera_alias_group", "1" } }),
          [](const juce::var& d) { EXPECT_TRUE(d.isVoid()); } },
        { "multi with empty and void", request("get_camera_group", { { "id", "A,empty,,B" }, { "camera_alias_group", "1,2,3,4" }, { "camera_goto_preset", "5" } }),
          [](const juce::var& d) {
              EXPECT_EQ(keysOf(d), juce::StringArray({ "cameraList" })) << "first site is no local-files site";
              const auto list = d["cameraList"];
              // Four pairs give three entries: one of the two middle pairs leaves a void and the
              // other leaves nothing. B must still meet alias 4, its only camera, so pairing goes
              // by position in the raw lists; dropping the blank id beforehand would pair B with 3
              // and find no camera.
              ASSERT_EQ(list.size(), 3);
              EXPECT_EQ(list[0]["title"].toString(), juce::String("A1"));
              EXPECT_EQ((int) list[0]["goto_preset"], 5);
              EXPECT_EQ(list[0]["pass_video"].toString(), juce::String("video-A"));
              EXPECT_TRUE(list[1].isVoid());
              EXPECT_EQ(list[2]["title"].toString(), juce::String("B4"));
              // "camera_goto_preset" holds the single value 5, which goes to the first position; a
              // position without a value gets -1.
              EXPECT_EQ((int) list[2]["goto_preset"], -1);
              // Each camera is asked for over its own site's scheme.
              EXPECT_EQ((int) list[0]["connection_https"], 0);
              EXPECT_EQ((int) list[2]["connection_https"], 1);
              EXPECT_TRUE(list[2]["ptz"].isVoid());
          } },
        { "multi, alias 0, unknown site, missing camera", request("get_camera_group", { { "id", "A,nobody,B,M" }, { "camera_alias_group", "0,1,9,1" } }),
          [](const juce::var& d) {
              const auto list = d["cameraList"];
              ASSERT_EQ(list.size(), 4) << "every asked camera keeps its place";
              EXPECT_TRUE(list[0].isVoid());
              EXPECT_TRUE(list[1].isVoid());
              EXPECT_TRUE(list[2].isVoid()) << "B has no camera 9";
              EXPECT_EQ(list[3]["title"].toString(), juce::String("M1"));
          } },
        { "multi, the camera's own url wins, presets by position",
          request("get_camera_group", { { "id", "A,A" }, { "camera_alias_group", "2,1" }, { "camera_preset_group", array({ object({ { "z", 2 } }) }) } }),
          [](const juce::var& d) {
              const auto list = d["cameraList"];
              ASSERT_EQ(list.size(), 2);
              EXPECT_EQ(list[0]["url"].toString(), juce::String("own:81"));
              // The preset array has one element, which belongs to the first camera asked for. The
              // second position is past its end, so its "ptz" stays void.
              EXPECT_EQ((int) list[0]["ptz"]["z"], 2);
              EXPECT_EQ(list[1]["url"].toString(), juce::String("a:80"));
              EXPECT_TRUE(list[1]["ptz"].isVoid());
              // Each camera named as a single site's entries are, so that a tile tells them apart.
              EXPECT_EQ(list[0]["id"].toString(), juce::String("2_A"));
              EXPECT_EQ(list[1]["id"].toString(), juce::String("1_A"));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto reply = send(c.request);
        // Checked for the void cases as well: a request that can't be met still gets a reply, just
        // without data.
        EXPECT_EQ(reply["type"].toString(), juce::String("SiteDatabase_Response"));
        c.check(reply["data"]);
    }

    // Echoed keys: "client" becomes "pap"; empty texts are not echoed where the test is non-empty.
    const auto reply = send(request("get_camera_group", { { "pid", "P1" }, { "id", "A" }, { "camera_alias_group", "1" }, { "client", 0 },
                                                          { "mode", 0 }, { "utc", "" }, { "format", "mjpeg" }, { "prevent_camera_select", false } }));
    // A zero "mode" and a false "prevent_camera_select" count as present, while the empty "utc" is
    // left out. The order is fixed by the reply: "mode" precedes "client", although the request
    // had them the other way round.
    EXPECT_EQ(keysOf(reply), juce::StringArray({ "type", "origin", "action", "pid", "mode", "client", "prevent_camera_select", "format", "data" }));
    EXPECT_EQ(reply["client"].toString(), juce::String("pap"));
    EXPECT_FALSE(send(request("get_camera_group", { { "id", "A" } })).hasProperty("client"));
}

TEST_F(QueryActions, CameraQueriesAndSelection)
{
    auto& a = addSite("A", "SA", "a:80");
    a.cameraList = array({ camera(1, "A1", { { "camconfig", "zoom=4&iris=2" } }), camera(2, "A2") });
    a.map_hotspot_graphics = "p1.png,p2.png";
    a.map_hotspots = "x!y,z";
    // The camera list was assigned directly on the record, so the parameters derived from
    // "camconfig" have to be rebuilt by hand before get_cam_config_parameter can find them.
    a.rebuildCamConfigParams();
    addSite("B", "SB", "b:80");

    auto camera2 = send(request("get_camera", { { "id", "A" }, { "camera_alias", 2 }, { "format", "h264" }, { "append", "" }, { "pid", 4 } }));
    // The empty "append" is not echoed; the numeric pid is.
    EXPECT_EQ(keysOf(camera2), juce::StringArray({ "type", "origin", "action", "pid", "format", "data" }));
    ASSERT_EQ(camera2["data"]["cameraList"].size(), 1);
    EXPECT_EQ(camera2["data"]["cameraList"][0]["title"].toString(), juce::String("A2"));

    // A number 0 reads as the text "0": the ranged look-up, from the first camera.
    const auto ranged = send(request("get_camera_list", { { "id", "A" }, { "camera_alias", 0 } }));
    // The two forms of get_camera_list differ in shape: with "camera_alias" the data is an object
    // that holds "cameraList", without it the data is the bare array.
    EXPECT_TRUE(ranged["data"].hasProperty("cameraList"));
    const auto plain = send(request("get_camera_list", { { "id", "A" }, { "utc", 12 } }));
    EXPECT_TRUE(plain["data"].isArray());
    EXPECT_EQ(plain["data"].size(), 2);
    EXPECT_EQ((int) plain["utc"], 12);
    EXPECT_TRUE(send(request("get_camera_list", { { "id", "nobody" } }))["data"].isVoid());

    const auto map = send(request("get_camera_map_details", { { "id", "A" }, { "mapnum", 1 }, { "pid", "M" } }));
    EXPECT_EQ(keysOf(map), juce::StringArray({ "type", "origin", "action", "update", "pid", "data" }));
    // The "update" key is in the reply even though the request had none. Its value is then void,
    // so testing for the key alone tells a receiver nothing.
    EXPECT_TRUE(map["update"].isVoid());
    // "mapnum" counts from zero: 1 picks the second name in "p1.png,p2.png".
    EXPECT_EQ(map["data"]["map_hotspot_graphic"].toString(), juce::String("p2.png"));

    // Here "site_id" is matched against the site's own site_id, "SA". From "zoom=4&iris=2" the
    // parameter "iris" yields the text "2"; camera 2 has no "camconfig", so its answer is an empty
    // text.
    EXPECT_EQ(send(request("get_cam_config_parameter", { { "site_id", "SA" }, { "camera_alias", 1 }, { "param", "iris" } }))["data"].toString(),
              juce::String("2"));
    EXPECT_EQ(send(request("get_cam_config_parameter", { { "site_id", "SA" }, { "camera_alias", 2 }, { "param", "iris" } }))["data"].toString(),
              juce::String());

    const auto notice = send(request("set_camera_selection", { { "id", "A" }, { "camera_alias", "1,2" } }));
    // The notice doesn't say which site or cameras were selected. A listener has to ask for the
    // state, as the next request does; there "site_id" carries the record id "A".
    EXPECT_EQ(keysOf(notice), juce::StringArray({ "type", "origin", "action" }));
    const auto full = send(request("get_server_details_full", { { "site_id", "A" } }));
    EXPECT_TRUE((bool) full["data"]["selected"]);
    EXPECT_EQ(full["data"]["cams_selected"].toString(), juce::String("1,2"));
    send(request("set_camera_selection", { { "id", "nobody" } }));
    EXPECT_EQ(heard.messages.size(), 1) << "the notice goes out also when nothing matched";
    // A request for an unknown site still clears the earlier selection, so A is no longer
    // selected.
    EXPECT_FALSE(db->getSiteList()[0]->selected);
}

TEST_F(QueryActions, DirectoryQueries)
{
    // Adds a folder and returns the id the record already has on creation, as the helper sets
    // none. The list takes ownership through release(), so `raw` is what remains to read the id
    // from. `parent` is a folder's id, not its name.
    auto folder = [&](const char* name, const char* parent = "") {
        auto f = std::make_unique<FolderRecord>();
        f->name = name;
        f->folderId = parent;
        auto* raw = f.get();
        db->getFolderList().add(f.release());
        return raw->id;
    };
    const auto yard = folder("Yard");
    folder("Sub", yard.toRawUTF8());
    const auto second = folder("Yard2");
    db->getFolderList().getLast()->name = "Yard";   // two folders of one name: the first counts

    addSite("T1", "TOP", "t1:80");
    addSite("D1", "DEC", "d1:80", servtypes::decoder, sitegroups::decoders);
    addSite("Y1", "INYARD", "y1:80").folderId = yard;
    addSite("Y2", "YARDDEC", "y2:80", servtypes::decoder, sitegroups::decoders).folderId = yard;
    addSite("Z1", "INSECOND", "z1:80").folderId = second;
    addSite("L1", "LOCAL", "l1:80", servtypes::localFiles, sitegroups::localFiles);

    // Without a folder name, or with "root", the reply lists every folder, nested ones too, and
    // the servers outside folders. A named folder gives its servers without the decoders, so
    // YARDDEC is absent, and an unknown name gives the top-level servers without DEC. "serverType"
    // 3 gives decoders from all folders, but a folder name sent along takes precedence. INSECOND
    // never shows up, as its folder is the second "Yard".
    struct Case { juce::var request; const char* folders; const char* servers; } cases[] = {
        { request("get_database_list"), "Yard,Sub,Yard", "TOP,DEC,LOCAL" },
        { request("get_database_list", { { "folderName", "root" } }), "Yard,Sub,Yard", "TOP,DEC,LOCAL" },
        { request("get_database_list", { { "folderName", "Yard" } }), "", "INYARD" },
        { request("get_database_list", { { "folderName", "Nowhere" } }), "", "TOP,LOCAL" },
        { request("get_database_list", { { "serverType", 3 } }), "", "DEC,YARDDEC" },
        { request("get_database_list", { { "serverType", 3 }, { "folderName", "Yard" } }), "", "INYARD" },
    };
    for (const auto& c : cases)
    {
        const auto r = send(c.request);
        SCOPED_TRACE(json(c.request));
        EXPECT_EQ(r["folders"].toString(), juce::String(c.folders));
        EXPECT_EQ(r["servers"].toString(), juce::String(c.servers));
    }

    const auto decoders = send(request("get_decoder_list", { { "pid", "X" } }));
    EXPECT_EQ(keysOf(decoders), juce::StringArray({ "type", "origin", "action", "pid", "decoders", "servers" }));
    EXPECT_EQ(decoders["decoders"].toString(), juce::String("DEC,YARDDEC"));
    // Servers inside folders are included here, but the local-files site is in neither list.
    EXPECT_EQ(decoders["servers"].toString(), juce::String("TOP,INYARD,INSECOND"));

    const auto ids = send(request("get_server_ids", { { "utc", "" } }));
    EXPECT_FALSE(ids.hasProperty("utc"));
    // These are record ids, not site ids, in the order the sites were added and with decoders and
    // local files among them.
    EXPECT_EQ(ids["data"].toString(), juce::String("{T1,D1,Y1,Y2,Z1,L1}"));
    EXPECT_EQ((int) send(request("get_server_ids", { { "utc", 5 } }))["utc"], 5);

    EXPECT_EQ(send(request("get_decoder_details", { { "site_id", "DEC" } }))["data"]["site_id"].toString(), juce::String("DEC"));
    EXPECT_TRUE(send(request("get_decoder_details", { { "site_id", "none" } }))["data"].isVoid());
    // The server details are looked up by record id "T1", whereas the decoder details above were
    // found by the site's own id "DEC", both under the key "site_id".
    const auto details = send(request("get_server_details", { { "site_id", "T1" } }))["data"];
    EXPECT_EQ(details["url"].toString(), juce::String("t1:80"));
    EXPECT_FALSE(details.hasProperty("cams_selected")) << "the full form, not the status form";
    EXPECT_TRUE(send(request("get_server_details_full", { { "site_id", "T1" } }))["data"].hasProperty("cams_selected"));

    db->getSiteList().clear();
    EXPECT_EQ(send(request("get_server_ids"))["data"].toString(), juce::String("{}"));
}

// What a reply carries back of its request: "mode" whenever the request holds one (an empty text
// too), "utc", "format" and "append" only with a value (a number or a boolean always counts),
// and a download's reply is the request itself, so every key of it comes back.
TEST_F(QueryActions, RepliesEchoTheRequestKeysTheirRulesName)
{
    addSite("A", "SA", "a:80").cameraList = array({ camera(1, "A1") });
    struct Case
    {
        const char* name;
        juce::var request;
        // The expected keys in reply order, joined with commas. "pid" is listed even where the
        // request names none, because these replies write that key regardless.
        const char* keys;
    };
    const Case cases[] = {
        { "empty mode comes back, empty utc does not", request("get_camera_list", { { "id", "A" }, { "mode", "" }, { "utc", "" } }),
          "type,origin,action,pid,mode,data" },
        { "a zero utc and a false format are values", request("get_camera", { { "id", "A" }, { "camera_alias", 1 }, { "utc", 0 }, { "format", false } }),
          "type,origin,action,pid,format,utc,data" },
        { "void append and missing mode stay out", request("get_camera", { { "id", "A" }, { "camera_alias", 1 }, { "append", juce::var() } }),
          "type,origin,action,pid,data" },
        { "utc of the camconfig reply", request("get_cam_config_parameter", { { "site_id", "SA" }, { "camera_alias", 1 }, { "utc", "12" }, { "mode", 3 } }),
          "type,origin,action,pid,utc,data" },
        { "a details reply carries nothing else", request("get_server_details", { { "site_id", "A" }, { "foo", 1 }, { "mode", 2 } }),
          "type,origin,action,pid,data" },
        { "a download reply is its request", request("download", { { "id", "A" }, { "foo", "bar" }, { "pid", "P" } }),
          "type,origin,action,id,foo,pid,data" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto reply = send(c.request);
        EXPECT_EQ(heard.messages.size(), 1);
        EXPECT_EQ(keysOf(reply).joinIntoString(","), juce::String(c.keys));
        EXPECT_EQ(reply["type"].toString(), juce::String("SiteDatabase_Response"));
        for (const char* echoed : { "mode", "utc", "format", "foo" })
        {
            if (reply.hasProperty(echoed))
            {
                // Compares type as well as value: a 0 must come back as a number and "12" as text,
                // which a plain comparison of juce::var would let through if converted.
                EXPECT_TRUE(reply[echoed].equalsWithSameType(c.request[echoed])) << echoed;
            }
        }
    }
    EXPECT_FALSE(send(request("get_server_details", { { "site_id", "A" } }))["data"].hasProperty("cams_selected"))
        << "the full description, not the status one";
}

// A command for a decoder reaches it by the decoder's own scheme: the tree's requests name none,
// and a site update's "connection_https" belongs to the listed site, which its details keep.
TEST_F(QueryActions, DecoderCommandsUseTheDecodersScheme)
{
    auto& secure = addDecoder("D", "DEC", { "A" });
    secure.connection_https = 1;
    addDecoder("P", "PLAIN", { "A" });
    addSite("S", "NEWSITE", "new:80");
    // `scheme` is the "connection_https" expected at the top level of the query: 1 for the
    // requests to D, 0 for the one to P. The two update cases each ask for the opposite of the
    // decoder's own value, so mixing up the two levels can't go unnoticed.
    struct Case
    {
        const char* name;
        juce::var request;
        int scheme;
    };
    const Case cases[] = {
        { "site dropped on the decoder", request("decoder_server_add", { { "id", "D" }, { "site_uid", "S" } }), 1 },
        { "listed site deleted", request("decoder_server_remove", { { "id", "D" }, { "site_id", "A" } }), 1 },
        { "listed site refreshed", request("decoder_site_refresh", { { "id", "D" }, { "site_id", "A" } }), 1 },
        { "layout stored", request("decoder_store_layout", { { "id", "D" } }), 1 },
        { "listed site switched to plain", request("decoder_site_update", { { "id", "D" }, { "site_id", "A" }, { "connection_https", 0 } }), 1 },
        { "listed site switched to HTTPS on a plain decoder",
          request("decoder_site_update", { { "id", "P" }, { "site_id", "A" }, { "connection_https", 1 } }), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Copied before sending, since a handler may write into the request object itself, as
        // decoder_server_add does. Read afterwards, the key could already hold the decoder's
        // scheme instead of the value sent.
        const juce::var sentHttps = c.request["connection_https"];
        started.clear();
        send(c.request);
        ASSERT_EQ(started.size(), 1);
        EXPECT_EQ((int) started[0]["connection_https"], c.scheme);
        // Only the two update cases name a scheme; for the others there is no site choice to
        // compare.
        if (! sentHttps.isVoid())
        {
            EXPECT_EQ((int) started[0]["details"]["connection_https"], (int) sentHttps) << "the listed site's own choice";
        }
    }
}

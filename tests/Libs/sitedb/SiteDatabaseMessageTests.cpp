#include "CrashLog.h"
#include "Logging.h"
#include "SiteDatabaseMessages.h"
#include "SiteDbTestSupport.h"

#include <functional>
#include <thread>

using namespace sitedbtest;
using juce::var;

namespace
{
// Holds one database per test together with the recorder and the query array it points to. Tests
// may reach into the lists directly to set up a state and then send a request to change it.
struct SiteDatabaseMessages : ::testing::Test
{
    testsupport::TempDir dir { "sitedb-msg" };
    std::unique_ptr<SiteDatabase> db;
    Recorder recorder;
    juce::Array<var> queries;

    void SetUp() override
    {
        db = std::make_unique<SiteDatabase>(asFile(dir / "tarnwell.json"));
        db->addListener(&recorder);
        db->setAsyncQueryRunner(std::make_unique<FakeQueries>(&queries));
    }
    // The database has to go first. Members are destroyed in reverse order of declaration, so
    // without this line queries and recorder would be gone while the database still held pointers
    // to them.
    void TearDown() override { db.reset(); }

    // Passing through text gives the database an object of its own, as a request from outside
    // would. A test that needs the very same object to arrive calls handleRequest() instead.
    void send(const var& request) { db->actionListenerCallback(juce::JSON::toString(request)); }

    // The record belongs to the list, so the returned reference is good until the site is removed
    // or the list is cleared. Adding further sites does not move it, as the list holds pointers.
    SiteRecord& addServer(const char* id, const char* url, const char* group = sitegroups::storedImageServers)
    {
        auto* r = db->getSiteList().add(new SiteRecord());
        r->id = id;
        r->url = url;
        r->site_id = url;
        r->group = group;
        return *r;
    }

    // The ids in list order, joined by commas, so one comparison shows order, additions and
    // removals together.
    juce::String siteOrder() const
    {
        juce::StringArray ids;
        for (auto* s : db->getSiteList())
            ids.add(s->id);
        return ids.joinIntoString(",");
    }
};

// Changes the listener list from inside a callback, while callListeners() is still walking it.
// Without a toRemove it just counts its calls.
struct RemovingListener : SiteDatabase::Listener
{
    SiteDatabase* db = nullptr;
    SiteDatabase::Listener* toRemove = nullptr;
    int calls = 0;
    void siteDatabaseMessage(const var&) override
    {
        ++calls;
        if (toRemove != nullptr)
            db->removeListener(toRemove);
    }
};

// These stand outside the fixture so that the plain function below can reach them. The count is
// not reset between tests, so the one test that reads it relies on starting from zero.
std::atomic<int> reportedExceptions { 0 };
juce::String lastReportedFunction;
void countReport(const std::exception*, const char*, int, const char* functionName)
{
    ++reportedExceptions;
    lastReportedFunction = functionName;
}
} // namespace

TEST_F(SiteDatabaseMessages, RequestsThatAreNotForTheDatabaseGetNoAnswer)
{
    // Text that is no JSON, a type in the wrong case, actions that have no answer here, and an
    // array in place of an object. The second would add a folder if case were ignored, which the
    // check of the folder list after the loop would show.
    for (const juce::String& text : { juce::String("not json"), juce::String("{\"type\": \"sitedatabase\", \"action\": \"folder_add\"}"),
                                     juce::String("{\"type\": \"SiteDatabase\", \"action\": \"no_such_action\"}"),
                                     juce::String("{\"type\": \"SiteDatabase\", \"action\": \"group_delete\"}"),
                                     juce::String("{\"type\": \"SiteDatabase\", \"action\": \"export_events\"}"),
                                     juce::String("{\"type\": \"SiteDatabase\", \"action\": \"playlist_select\"}"),
                                     juce::String("[\"SiteDatabase\"]") })
    {
        // Handed over directly, because send() would turn a plain string into valid JSON text.
        db->actionListenerCallback(text);
        EXPECT_TRUE(recorder.messages.isEmpty()) << text;
    }
    EXPECT_TRUE(db->getFolderList().isEmpty());
}

TEST_F(SiteDatabaseMessages, ListenersAreCalledLastRegisteredFirstAndMayRemoveOthers)
{
    db->removeListener(&recorder);
    juce::StringArray order;
    struct Named : SiteDatabase::Listener
    {
        juce::StringArray* order;
        const char* name;
        Named(juce::StringArray* o, const char* n) : order(o), name(n) {}
        void siteDatabaseMessage(const var&) override { order->add(name); }
    } a(&order, "A"), b(&order, "B");
    db->addListener(&a);
    db->addListener(&b);
    // Registering B again changes nothing; a second entry would give B,B,A.
    db->addListener(&b);
    db->callListeners(var());
    EXPECT_EQ(order.joinIntoString(","), "B,A");

    // C, registered last, removes A while the walk is under way: A is not called.
    order.clear();
    RemovingListener c;
    c.db = db.get();
    // The order of registration is A, B, C and the walk runs backwards, so C takes A off the list
    // before its turn comes. B, which lies between them, is still called.
    c.toRemove = &a;
    db->addListener(&c);
    db->callListeners(var());
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(order.joinIntoString(","), "B");

    // A listener that removes itself is called once, and the rest still are.
    order.clear();
    // A was removed in the round before and is added again, which makes the order B, C, A. The
    // walk calls A, then C, which takes itself off, then B. C's count goes from 1 to 2 and B must
    // not be skipped by the shift.
    c.toRemove = &c;
    db->addListener(&a);
    db->callListeners(var());
    EXPECT_EQ(c.calls, 2);
    EXPECT_EQ(order.joinIntoString(","), "A,B");
}

TEST_F(SiteDatabaseMessages, OtherLibrariesPlugInHandlersAndTheyRunGuarded)
{
    // Field 1 of each site is its id here, and the reply is built from the request, which is how
    // the pid 7 finds its way back to the asker.
    db->setActionHandler("get_server_ids", [](SiteDatabase& d, const var& r) {
        auto reply = sitedbmsg::makeReply(r);
        sitedbmsg::set(reply, "data", "{" + d.getSiteFieldList(1).joinIntoString(",") + "}");
        d.callListeners(reply);
    });
    addServer("S1", "h1");
    addServer("S2", "h2");
    send(request("get_server_ids", { { "pid", 7 } }));
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(json(recorder.last()), R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_server_ids", "pid": 7, "data": "{S1,S2}"})");

    // A handler that throws is reported under its name and answers nothing.
    setUnhandledExceptionReceiver(countReport);
    // One handler throws a standard exception and the next a plain int, so the guard around
    // handlers has to catch both kinds. The name reported comes from the database and not from the
    // lambda put in its place.
    db->setActionHandler("get_camera", [](SiteDatabase&, const var&) { throw std::runtime_error("boom"); });
    send(request("get_camera"));
    db->setActionHandler("retrieve", [](SiteDatabase&, const var&) { throw 5; });
    send(request("retrieve"));
    // Takes the receiver off again, so that exceptions in later tests are not counted here.
    setUnhandledExceptionReceiver(nullptr);
    EXPECT_EQ(reportedExceptions.load(), 2);
    EXPECT_EQ(lastReportedFunction, "SiteDatabase::action_get_download_details") << "both actions have one handler";
    EXPECT_EQ(recorder.messages.size(), 1);

    // Installers apply to databases made afterwards.
    SiteDatabase::addHandlerInstaller([](SiteDatabase& d) { d.setActionHandler("get_decoder_list", [](SiteDatabase&, const var&) {}); });
    // The installer runs while a database is being built, so the fixture's own database does not
    // get the handler. The built-in handlers, such as server_add, are there beside the installed
    // one.
    EXPECT_FALSE(db->hasActionHandler("get_decoder_list"));
    SiteDatabase second(asFile(dir / "second.json"));
    EXPECT_TRUE(second.hasActionHandler("get_decoder_list"));
    EXPECT_TRUE(second.hasActionHandler("server_add"));
}

TEST_F(SiteDatabaseMessages, ServerAdd)
{
    auto& existing = addServer("E1", "10.0.0.1");
    // The folders go straight into the list because a folder request refuses a name already taken.
    // FB lies inside FA and comes later, so the test can tell which of the two a lookup by name
    // finds.
    auto folderA = std::make_unique<FolderRecord>();
    folderA->name = "Yard";
    folderA->id = "FA";
    db->getFolderList().add(folderA.release());
    auto folderB = std::make_unique<FolderRecord>();
    folderB->name = "Yard";
    folderB->id = "FB";
    folderB->folderId = "FA";
    db->getFolderList().add(folderB.release());

    // Without a servtype the device is asked first; nothing changes yet.
    send(request("server_add", { { "url", "10.0.0.7" } }));
    // The request is passed to the query runner, and the site would be added when the result comes
    // back through handleQueryResult().
    EXPECT_EQ(queries.size(), 1);
    EXPECT_EQ(queries[0]["url"], var("10.0.0.7"));
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_EQ(db->getSiteList().size(), 1);

    // Known url: nothing added, the existing site selected with the request's timeline.
    send(request("server_add", { { "servtype", 0 }, { "url", "10.0.0.1" }, { "timeline", 1234 } }));
    // The url decides whether a site is known. The number 1234 ends up in cams_selected as text.
    EXPECT_EQ(db->getSiteList().size(), 1);
    EXPECT_TRUE(existing.selected);
    EXPECT_EQ(existing.cams_selected, "1234");
    EXPECT_EQ(json(recorder.last()), R"({"type": "SiteDatabaseChanged", "origin": "SiteDatabase", "action": "server_add"})");

    // A new site into the later of two folders of that name; it becomes the selected one.
    send(request("server_add", { { "servtype", 0 }, { "url", "10.0.0.2" }, { "folder_name", "Yard" } }));
    // Without a group in the request the site goes to the temporary servers, a group that is
    // created on first use. Selecting the new site takes the selection away from the old one.
    ASSERT_EQ(db->getSiteList().size(), 2);
    auto* added = db->getSiteList()[1];
    EXPECT_EQ(added->folderId, "FB");
    EXPECT_EQ(added->group, "Temporary Servers");
    EXPECT_TRUE(added->selected);
    EXPECT_FALSE(existing.selected);
    EXPECT_TRUE(db->getGroupList().contains("Temporary Servers"));

    // Multicast: a second camera of the same url joins the first server and selects nothing.
    auto multicast = [](const char* title) {
        // Requests that differ in the title of their camera alone, so two of them describe two
        // cameras of one server.
        return request("server_add", { { "servtype", 2 }, { "url", "239.0.0.1" }, { "cameraList", array({ object({ { "title", title } }) }) } });
    };
    send(multicast("one"));
    send(multicast("two"));
    // Three sites and not four: the second request found the server of the first by its url and
    // added its camera there.
    ASSERT_EQ(db->getSiteList().size(), 3);
    EXPECT_EQ(db->getSiteList()[2]->cameraList.size(), 2);
    EXPECT_TRUE(added->selected) << "a multicast add leaves the selection alone";
}

// Announced sites are looked up among the multicast sites alone, which the database keeps
// track of as the list changes around them: stored sites removed before them, a stored site
// dropped on their group, sites added by hand. Each finding is the one a pass over the whole
// list makes.
TEST_F(SiteDatabaseMessages, MulticastSitesAreFoundAmongThemselvesWhateverChangesTheList)
{
    // The same request shape serves for adding and removing, which are told apart by the action.
    auto multicast = [](const char* action, const char* url, const char* title) {
        return request(action, { { "servtype", 2 }, { "url", url }, { "cameraList", array({ object({ { "title", title } }) }) } });
    };
    // Writes each multicast site as its url and its number of cameras, so mcast.A/2 stands for a
    // server with two cameras.
    const auto multicastIds = [&] {
        juce::StringArray ids;
        for (auto* site : db->getMulticastSites())
            ids.add(site->url + "/" + juce::String(site->cameraList.size()));
        return ids.joinIntoString(",");
    };
    addServer("S1", "10.0.0.1");
    addServer("S2", "10.0.0.2");
    addServer("S3", "10.0.0.3");
    send(multicast("server_add", "mcast.A", "one"));
    send(multicast("server_add", "mcast.B", "one"));
    send(multicast("server_add", "mcast.A", "two"));
    EXPECT_EQ(multicastIds(), "mcast.A/2,mcast.B/1");

    // A stored site removed before them moves their rows.
    send(request("server_remove", { { "id", "S1" } }));
    // The list was S1, S2, S3, A, B, with A at index 3 and B at 4. With S1 gone they stand at 2
    // and 3, so indexes remembered from before would lead to B or past the end.
    send(multicast("server_remove", "mcast.A", "one"));
    EXPECT_EQ(multicastIds(), "mcast.A/1,mcast.B/1");
    // The first removal left A with one camera; taking the last one removes the site itself.
    send(multicast("server_remove", "mcast.A", "two"));
    EXPECT_EQ(multicastIds(), "mcast.B/1");
    // The id of the announced server was made by the database, so it is read from the list and not
    // written out.
    EXPECT_EQ(siteOrder(), juce::String("S2,S3,") + db->getSiteList()[2]->id);

    // A stored site dropped on the multicast group, and a multicast server added by hand, are
    // among them from then on.
    send(request("itemDropped", { { "id", "S2" }, { "group", sitegroups::multicastServers }, { "folderid", "" }, { "insert", "" } }));
    // This site gets its group by a direct change of the record, with no request to tell the
    // database. The lookup for the next announcement must find it all the same, or a second site
    // for mcast.C would appear.
    auto& byHand = addServer("M9", "mcast.C", sitegroups::multicastServers);
    byHand.servtype = 2;
    send(multicast("server_add", "mcast.C", "more"));
    // The dropped site S2 was moved to the end of the list, behind B, and M9 was added after it.
    // The multicast sites are listed in that same order.
    EXPECT_EQ(multicastIds(), "mcast.B/1,10.0.0.2/0,mcast.C/1");
    EXPECT_EQ(byHand.cameraList.size(), 1) << "the announced camera joined the server of its url";
    send(multicast("server_remove", "mcast.B", "one"));
    EXPECT_EQ(multicastIds(), "10.0.0.2/0,mcast.C/1");
    EXPECT_EQ(siteOrder(), "S3,S2,M9");
}

TEST_F(SiteDatabaseMessages, ServerEditChangesOnlyTheKeysItNames)
{
    auto& s = addServer("S1", "cam.example:8080");
    s.name = "Old name";
    s.user = "old";
    s.append_hi = "&hi";
    s.append_all = "&all";
    s.folderId = "F";
    s.pass_video = "old-video";
    s.connection_https = 1;
    s.auto_health = 1;
    s.longitude = 2.5;
    send(request("server_edit", { { "id", "S1" }, { "site_id", "Undefined site" }, { "name", "N" },
                                  { "pass_video", "new-video" }, { "latitude", 1.5 }, { "static_location", 1 } }));
    // A site_id that says the site is undefined is replaced by the host part of the url:
    // cam.example:8080 gives cam.example.
    EXPECT_EQ(s.site_id, "cam.example") << "the url before the edit, up to its colon";
    EXPECT_EQ(s.url, "cam.example:8080");
    EXPECT_EQ(s.name, "N");
    EXPECT_EQ(s.user, "old") << "credentials the edit does not name are kept at the same address";
    EXPECT_EQ(s.pass_video, "new-video");
    EXPECT_EQ(s.connection_https, 1) << "HTTPS is switched off only by an edit that says so";
    EXPECT_EQ(s.auto_health, 1);
    EXPECT_EQ(s.append_all, "&all");
    EXPECT_EQ(s.append_hi, "&hi");
    EXPECT_EQ(s.folderId, "F");
    EXPECT_DOUBLE_EQ(s.latitude, 1.5);
    EXPECT_DOUBLE_EQ(s.longitude, 2.5);
    EXPECT_TRUE(s.static_location);
    EXPECT_EQ(recorder.last()["action"], var("server_edit"));

    // Named keys are written, an empty one and a zero included.
    send(request("server_edit", { { "id", "S1" }, { "user", "" }, { "connection_https", 0 }, { "name", "" } }));
    EXPECT_EQ(s.user, "");
    EXPECT_EQ(s.connection_https, 0);
    EXPECT_EQ(s.name, "");

    // No colon in this url, so the whole of it becomes the site_id. The edit also sets the url to
    // x, which is not used for it: the name comes from the url the site had before.
    auto& plain = addServer("S2", "hostonly");
    send(request("server_edit", { { "id", "S2" }, { "site_id", "Undefined" }, { "url", "x" } }));
    EXPECT_EQ(plain.site_id, "hostonly");

    recorder.messages.clear();
    send(request("server_edit", { { "id", "nobody" } }));
    EXPECT_EQ(recorder.messages.size(), 1) << "the notice is posted also when no site matched";
}

TEST_F(SiteDatabaseMessages, ServerEditToAnotherAddressDropsTheLoginItDoesNotGiveAgain)
{
    struct Case
    {
        const char* name;
        const char* url;   // the site's, before the edit; HTTPS on
        std::initializer_list<std::pair<const char*, var>> edit;
        bool loginKept;
    };
    // Two addresses are the same when scheme, host and port agree. Cam.Local with HTTPS on means
    // port 443 and case does not count in a host name, so cam.local:443 is the same place and the
    // login stays. Switching HTTPS off changes the address even with the url untouched.
    const Case cases[] = {
        { "another host", "10.0.0.5:8443", { { "url", "127.0.0.1:8443" } }, false },
        { "another port", "10.0.0.5:8443", { { "url", "10.0.0.5:34580" } }, false },
        { "HTTPS switched off", "10.0.0.5:8443", { { "connection_https", 0 } }, false },
        { "a scheme in the url", "10.0.0.5:8443", { { "url", "http://10.0.0.5:8443" }, { "connection_https", 0 } }, false },
        { "the same address written again", "10.0.0.5:8443", { { "url", "10.0.0.5:8443" } }, true },
        { "the same address in other words", "Cam.Local", { { "url", "cam.local:443" } }, true },
        { "no address in the edit", "10.0.0.5:8443", { { "name", "Renamed" } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every round uses the id vault again, so the site of the round before has to go first.
        db->getSiteList().clear();
        auto& s = addServer("vault", c.url);
        s.connection_https = 1;
        s.user = "operator";
        s.pass_menu = "menu-secret";
        s.pass_mqtt = "mqtt-secret";
        s.pass_video = "video-secret";
        s.pass_download = "download-secret";
        auto edit = request("server_edit", c.edit);
        // The edit variable and the pointer share one object, so the id set here is part of what
        // is sent.
        edit.getDynamicObject()->setProperty("id", "vault");
        send(edit);
        // User and passwords are dropped or kept together; keeping just one would already hand a
        // secret to the new address.
        for (const auto* field : { &s.user, &s.pass_menu, &s.pass_mqtt, &s.pass_video, &s.pass_download })
            EXPECT_EQ(field->isNotEmpty(), c.loginKept) << *field;
    }

    // A login the edit gives goes with the new address; the parts it leaves out do not.
    db->getSiteList().clear();
    auto& s = addServer("vault", "10.0.0.5:80");
    s.user = "operator";
    s.pass_menu = "menu-secret";
    s.pass_video = "video-secret";
    send(request("server_edit", { { "id", "vault" }, { "url", "10.0.0.6:80" }, { "user", "new-user" }, { "pass_video", "new-video" } }));
    EXPECT_EQ(s.user, "new-user");
    EXPECT_EQ(s.pass_video, "new-video");
    EXPECT_EQ(s.pass_menu, "");

    // What the camera requests then hand to the tiles carries no login of the old address.
    db->getSiteList().clear();
    auto& vault = addServer("vault", "10.0.0.5:8443");
    vault.connection_https = 1;
    vault.user = "operator";
    vault.pass_video = "video-secret";
    send(request("server_edit", { { "id", "vault" }, { "site_id", vault.site_id }, { "name", "Vault" }, { "url", "127.0.0.1:34580" } }));
    const auto details = vault.toDetailsVar();
    EXPECT_EQ(details["url"].toString(), "127.0.0.1:34580");
    EXPECT_EQ(details["user"].toString(), "");
    EXPECT_EQ(details["pass_video"].toString(), "");
    // Dropping the login does not touch the other settings: HTTPS was on, the edit does not name
    // it, and it stays on.
    EXPECT_EQ((int) details["connection_https"], 1);
}

TEST_F(SiteDatabaseMessages, ServerRemoveByServtype)
{
    // One removal with the ids expected to remain, in list order. The flag decides whether the
    // multicast server starts with camera a alone or with a and b.
    struct Case
    {
        const char* name;
        var request;
        bool multicastHasOneCamera;
        const char* remaining;
    };
    auto camera = [](const char* title) { return array({ object({ { "title", title } }) }); };
    // A request without servtype goes by id. For multicast, removing camera b of two keeps M1,
    // while removing a as its single camera takes M1 away too; the servtype may come as the text
    // "2". Servtype 1 removes both local-files sites at once, and servtype 3 removes nothing, not
    // even the site whose id it names.
    const Case cases[] = {
        { "by id", request("server_remove", { { "id", "S1" } }), false, "M1,L1,L2" },
        { "one multicast camera", request("server_remove", { { "servtype", 2 }, { "url", "239.0.0.1" }, { "cameraList", camera("b") } }), false, "S1,M1,L1,L2" },
        { "last multicast camera", request("server_remove", { { "servtype", "2" }, { "url", "239.0.0.1" }, { "cameraList", camera("a") } }), true, "S1,L1,L2" },
        { "local files", request("server_remove", { { "servtype", 1 } }), false, "S1,M1" },
        { "decoder servtype removes nothing", request("server_remove", { { "servtype", 3 }, { "id", "S1" } }), false, "S1,M1,L1,L2" },
    };
    for (const auto& c : cases)
    {
        db->getSiteList().clear();
        recorder.messages.clear();
        addServer("S1", "h");
        auto& m = addServer("M1", "239.0.0.1", sitegroups::multicastServers);
        m.servtype = 2;
        m.cameraList = c.multicastHasOneCamera ? camera("a") : array({ object({ { "title", "a" } }), object({ { "title", "b" } }) });
        addServer("L1", "Local_L1", sitegroups::localFiles).servtype = 1;
        addServer("L2", "Local_L2", sitegroups::localFiles).servtype = 1;

        send(c.request);
        EXPECT_EQ(siteOrder(), c.remaining) << c.name;
        // One notice for each request, also for the one that removed nothing.
        EXPECT_EQ(recorder.messages.size(), 1) << c.name;
    }
    // After "one multicast camera" style removal only the other camera stays.
    db->getSiteList().clear();
    // The loop above compares ids and so cannot tell which of the two cameras was removed; this
    // looks at the one that stayed.
    auto& m = addServer("M1", "239.0.0.1", sitegroups::multicastServers);
    m.servtype = 2;
    m.cameraList = array({ object({ { "title", "a" } }), object({ { "title", "b" } }) });
    send(request("server_remove", { { "servtype", 2 }, { "url", "239.0.0.1" }, { "cameraList", camera("b") } }));
    EXPECT_EQ(json(m.cameraList), R"([{"title": "a"}])");
}

TEST_F(SiteDatabaseMessages, UpdateAndHealthCheckStartQueriesWithTheRequestItself)
{
    const auto update = request("server_update", { { "id", "S1" } });
    // Called directly, since send() would make a copy on the way. A var holding an object shares
    // it by reference count, so comparing the two pointers shows whether the request itself was
    // passed on.
    db->handleRequest(update);
    db->handleRequest(request("health_check", { { "id", "S1" } }));
    ASSERT_EQ(queries.size(), 2);
    EXPECT_EQ(queries[0].getDynamicObject(), update.getDynamicObject()) << "shared, not copied";
    // Starting a query changes nothing yet, so no notice goes out until there is a result.
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(SiteDatabaseMessages, FolderRequests)
{
    // Without a name the folder is called New Folder. The second request asks for the same name
    // again and is refused.
    send(request("folder_add"));
    send(request("folder_add"));
    ASSERT_EQ(db->getFolderList().size(), 1);
    EXPECT_EQ(db->getFolderList()[0]->name, "New Folder");
    EXPECT_EQ(recorder.messages.size(), 2) << "a refused folder still posts the notice";
    const auto parent = db->getFolderList()[0]->id;

    send(request("folder_add_sub_folder", { { "folder_name", "Gate" }, { "folderId", parent } }));
    send(request("folder_add_sub_folder", { { "folder_name", "Gate" }, { "folderId", "elsewhere" } }));
    ASSERT_EQ(db->getFolderList().size(), 2) << "names are unique whatever the parent";
    auto* gate = db->getFolderList()[1];
    EXPECT_EQ(gate->folderId, parent);

    recorder.messages.clear();
    // Uniqueness is checked when a folder is added and not when it is renamed, so names can
    // repeat; code that needs one certain folder has to go by id.
    send(request("folder_rename", { { "id", gate->id }, { "name", "New Folder" } }));
    EXPECT_EQ(gate->name, "New Folder") << "renaming to a taken name is accepted";
    send(request("folder_rename", { { "id", "nope" }, { "name", "x" } }));
    EXPECT_EQ(recorder.messages.size(), 1) << "an unknown folder posts nothing";

    // Deleting a top-level folder puts its sites and its sub-folder at the top level.
    addServer("S1", "a").folderId = parent;
    addServer("S2", "b").folderId = parent;
    // What was inside takes over the deleted folder's own parent. For a top-level folder that is
    // the empty id, so the sub-folder and both sites end up with an empty folderId.
    send(request("folder_delete", { { "id", parent } }));
    EXPECT_EQ(db->getFolderList().size(), 1);
    EXPECT_EQ(db->getFolderList()[0]->folderId, "") << "a sub-folder must not be left under a folder that is gone";
    EXPECT_EQ(db->getSiteList()[0]->folderId, "");
    EXPECT_EQ(db->getSiteList()[1]->folderId, "");
    EXPECT_EQ(db->getSiteList().size(), 2);
}

TEST_F(SiteDatabaseMessages, DeletingANestedFolderMovesItsContentsToItsParent)
{
    // top > middle > (bottom, site M); deleting middle leaves top > (bottom, site M).
    send(request("folder_add", { { "folder_name", "top" } }));
    const auto top = db->getFolderList()[0]->id;
    send(request("folder_add_sub_folder", { { "folder_name", "middle" }, { "folderId", top } }));
    const auto middle = db->getFolderList()[1]->id;
    send(request("folder_add_sub_folder", { { "folder_name", "bottom" }, { "folderId", middle } }));
    addServer("M", "m").folderId = middle;
    addServer("T", "t").folderId = top;

    send(request("folder_delete", { { "id", middle } }));
    ASSERT_EQ(db->getFolderList().size(), 2);
    EXPECT_EQ(db->findFolderById(middle), nullptr);
    // The folders stood as top, middle, bottom; with middle gone, bottom moves from index 2 to 1.
    EXPECT_EQ(db->getFolderList()[1]->name, "bottom");
    EXPECT_EQ(db->getFolderList()[1]->folderId, top);
    EXPECT_EQ(db->findSiteById("M")->folderId, top);
    EXPECT_EQ(db->findSiteById("T")->folderId, top) << "sites of other folders stay where they are";

    // What the tree reads: the parent now lists both.
    const auto contents = db->getFolderContents(top);
    EXPECT_EQ(contents["folderList"].size(), 1);
    EXPECT_EQ(contents["siteList"].size(), 2);
}

TEST_F(SiteDatabaseMessages, EveryChangeIsSavedSoonAfterAndOnceForABurst)
{
    const auto file = asFile(dir / "tarnwell.json");
    // Writes a first document and clears the change flag, so that what follows can be put down to
    // the requests alone.
    db->saveDocument(file);
    const auto writtenAt = [&file] { return file.getLastModificationTime(); };
    const auto savedText = [&file] { return file.loadFileAsString(); };
    ASSERT_FALSE(db->hasChangedSinceSaved());

    // Three folder requests in a row: flagged at once, written once after the quiet period.
    send(request("folder_add", { { "folder_name", "A" } }));
    send(request("folder_add", { { "folder_name", "B" } }));
    send(request("folder_rename", { { "id", db->getFolderList()[0]->id }, { "name", "A2" } }));
    EXPECT_TRUE(db->hasChangedSinceSaved());
    EXPECT_TRUE(db->isSavePending());
    EXPECT_FALSE(savedText().contains("A2")) << "not written on every change";
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    // The delayed save runs on the message thread, so it cannot happen unless the loop is run
    // here. The wait goes on in steps of 20 ms and gives up after ten seconds, in which case the
    // checks below fail.
    while (db->isSavePending() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(db->isSavePending());
    EXPECT_FALSE(db->hasChangedSinceSaved());
    EXPECT_TRUE(savedText().contains("\"A2\""));
    EXPECT_TRUE(savedText().contains("\"B\""));
    const auto firstWrite = writtenAt();

    // A stored position sends no notice but is a change all the same.
    send(request("ptz_store_position", { { "id", "S" }, { "camera_alias", 1 }, { "param", object({ { "preset", 2 }, { "z", 1.5 }, { "x", 0.25 }, { "y", 0.5 } }) } }));
    // Storing is silent towards listeners, so the save must not hang on a notice being sent.
    EXPECT_TRUE(db->hasChangedSinceSaved());
    EXPECT_TRUE(db->isSavePending());

    // Shutdown while a save is still waiting: the destructor writes it.
    db.reset();
    EXPECT_TRUE(savedText().contains("storedptz"));
    EXPECT_GE(writtenAt(), firstWrite);
}

TEST_F(SiteDatabaseMessages, ASaveThatFailsKeepsTheFileBeforeItAndIsTriedAgain)
{
    const auto file = asFile(dir / "tarnwell.json");
    ASSERT_TRUE(db->saveDocument(file).wasOk());
    const auto stored = file.loadFileAsString();
    // Runs the message loop for as long as the condition holds, ten seconds at most. True means
    // that the condition ended in time, false that the wait ran out.
    const auto pumpWhile = [](const std::function<bool()>& condition) {
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        while (condition() && juce::Time::getMillisecondCounter() < until)
            pumpMessages(20);
        return ! condition();
    };
    {
        // The disc takes no file larger than the one there now.
        testsupport::FileSizeLimit full((unsigned long) file.getSize());
        send(request("folder_add", { { "folder_name", "Added while the disc was full" } }));
        // Waits for the line in the log, because the pending state cannot show the failure: it is
        // set before the attempt and again after it.
        ASSERT_TRUE(pumpWhile([] { return ! getLastLogLine().contains("was not saved"); })) << getLastLogLine();
        EXPECT_EQ(file.loadFileAsString(), stored);
        EXPECT_TRUE(db->hasChangedSinceSaved());
        EXPECT_TRUE(db->isSavePending()) << "the save is tried again";
    }
    ASSERT_TRUE(pumpWhile([&] { return db->isSavePending(); }));
    EXPECT_FALSE(db->hasChangedSinceSaved());
    EXPECT_TRUE(file.loadFileAsString().contains("Added while the disc was full"));
}

TEST_F(SiteDatabaseMessages, ItemDroppedMovesAndRegroups)
{
    struct Case { const char* id; var insert; const char* order; };
    // The site is taken out first and then put in where the target stands. Moving A onto D leaves
    // B, C, D and puts A at index 2, just before D; moving D onto A puts it at index 0. A site
    // dropped on itself stays in place.
    const Case cases[] = {
        { "A", "D", "B,C,A,D" },       // position 1 onto 4 lands at 3
        { "D", "A", "D,A,B,C" },       // position 4 onto 1 lands at 1
        { "B", "nobody", "A,C,D,B" },  // unknown target: to the end
        { "B", var(), "A,C,D,B" },
        { "C", "C", "A,B,C,D" },
    };
    for (const auto& c : cases)
    {
        db->getSiteList().clear();
        for (const char* id : { "A", "B", "C", "D" })
            addServer(id, id).folderId = "old";
        send(request("itemDropped", { { "id", c.id }, { "insert", c.insert }, { "group", "Temporary Servers" }, { "folderId", "F" } }));
        EXPECT_EQ(siteOrder(), c.order) << c.id;
        auto* moved = db->findSiteById(c.id);
        EXPECT_EQ(moved->group, "Temporary Servers");
        EXPECT_EQ(moved->folderId, "") << "only the lower-case folderid key is read";
    }
    // With no such site nothing moves and no notice goes out, unlike an edit of an unknown site.
    recorder.messages.clear();
    send(request("itemDropped", { { "id", "unknown" } }));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(SiteDatabaseMessages, StoredPtzPositions)
{
    auto store = [this](const char* site, int camera, var param) {
        send(request("ptz_store_position", { { "id", site }, { "camera_alias", camera }, { "param", param } }));
    };
    // The second call finds preset 3 and overwrites it whole, so x and y fall back to 0 though the
    // first call had set them. Presets 5 and 1 are new and are added behind it in the order they
    // were stored, giving 3, 5, 1.
    store("A", 2, object({ { "preset", 3 }, { "z", 2.0 }, { "x", 0.1 }, { "y", 0.2 } }));
    store("A", 2, object({ { "preset", 3 }, { "z", 1.1 } }));
    store("A", 2, object({ { "preset", 5 } }));
    store("A", 2, object({ { "preset", 1 } }));
    store("B", 1, var());
    EXPECT_TRUE(recorder.messages.isEmpty()) << "storing is never answered";
    ASSERT_EQ(db->getStoredPtzList().size(), 2);
    auto* channel = db->getStoredPtzList()[0]->channels[0];
    ASSERT_EQ(channel->presets.size(), 3);
    EXPECT_EQ(channel->presets[1]->preset, 5);
    EXPECT_EQ(channel->presets[2]->preset, 1);
    EXPECT_EQ(db->getStoredPtzList()[1]->channels[0]->presets[0]->preset, 0) << "no param stores preset 0";

    // Unlike storing, this is answered. The pid comes back so that the asker can recognise its
    // reply, and data carries the position.
    send(request("ptz_goto_position", { { "id", "A" }, { "camera_alias", 2 }, { "preset", 3 }, { "pid", "tile-1" } }));
    ASSERT_EQ(recorder.messages.size(), 1);
    const auto reply = recorder.last();
    EXPECT_EQ(keysOf(reply).joinIntoString(","), "type,origin,action,pid,data");
    EXPECT_EQ(reply["pid"], var("tile-1"));
    EXPECT_EQ((double) reply["data"]["z"], (double) 1.1f);
    EXPECT_EQ((double) reply["data"]["x"], 0.0) << "a key missing from param stores 0";

    // An unknown preset, an unknown camera and an unknown site. All three are answered with data
    // present but null, so the asker is told of the miss and does not wait in vain.
    for (const auto& miss : { request("ptz_goto_position", { { "id", "A" }, { "camera_alias", 2 }, { "preset", 9 } }),
                              request("ptz_goto_position", { { "id", "A" }, { "camera_alias", 7 }, { "preset", 3 } }),
                              request("ptz_goto_position", { { "id", "Z" }, { "camera_alias", 2 }, { "preset", 3 } }) })
    {
        send(miss);
        EXPECT_TRUE(recorder.last().hasProperty("data"));
        EXPECT_TRUE(recorder.last()["data"].isVoid()) << json(miss);
        EXPECT_TRUE(recorder.last()["pid"].isVoid());
    }
}

TEST_F(SiteDatabaseMessages, QueryResultsFromWorkersAreAppliedOnTheMessageThread)
{
    auto& site = addServer("S1", "10.0.0.1");
    site.cameraList = array({ object({ { "alias_camera_num", 1 } }) });

    const auto details = object({ { "type", "SiteDatabaseChanged" }, { "action", "server_update" }, { "id", "S1" }, { "sw_version", "9.9" } });
    // Joining the worker before the check means that its call has ended, so the empty version
    // shows that the result was queued and not that the thread was late. The lambda takes its own
    // copy of the details.
    std::thread worker([this, details] { db->handleQueryResult(details); });
    worker.join();
    EXPECT_EQ(site.sw_version, "") << "nothing changes on the worker's thread";
    pumpMessages();
    EXPECT_EQ(site.sw_version, "9.9");
    // The notice names the site queried and whether its device's certificate was refused.
    EXPECT_EQ(json(recorder.last()), R"({"type": "SiteDatabaseChanged", "origin": "SiteDatabase", "action": "server_update", "id": "S1", )"
                                     R"("site_id": "10.0.0.1", "certificate_refused": false})");

    // The first two are turned away, one for its type and one for not being an object. The others
    // bring exactly one notice, even where the device was unavailable or no site has the id.
    const struct { var result; bool notice; } cases[] = {
        { object({ { "type", "SiteDatabase" }, { "action", "server_update" }, { "id", "S1" } }), false },
        { var("text"), false },
        { object({ { "type", "SiteDatabaseChanged" }, { "action", "health_check" }, { "id", "S1" }, { "data", "Unavailable" } }), true },
        { object({ { "type", "SiteDatabaseChanged" }, { "action", "server_update" }, { "id", "nobody" } }), true },
        { object({ { "type", "SiteDatabaseChanged" }, { "action", "server_add" }, { "servtype", 0 }, { "url", "10.0.0.1" } }), true },
        { object({ { "type", "SiteDatabaseChanged" }, { "action", "server_add" }, { "servtype", 0 }, { "url", "10.0.0.8" }, { "timeline", 5 } }), true },
    };
    for (const auto& c : cases)
    {
        recorder.messages.clear();
        // On the message thread the result is applied before the call returns, so the loop does
        // not pump messages.
        db->handleQueryResult(c.result);
        EXPECT_EQ(recorder.messages.size(), c.notice ? 1 : 0) << json(c.result);
    }
    ASSERT_EQ(db->getSiteList().size(), 2) << "an added url already present adds no second site";
    EXPECT_TRUE(db->getSiteList()[1]->selected);
    EXPECT_FALSE(site.selected);
    EXPECT_EQ(db->applyServerDetailsResult(object({ { "id", "nobody" } })), "no server id match");

    // A result that arrives while the database goes away is dropped.
    std::thread late([this] { db->handleQueryResult(object({ { "type", "SiteDatabaseChanged" }, { "action", "health_check" }, { "id", "S1" } })); });
    late.join();
    // The worker's result is still waiting in the message queue here. Pumping after the database
    // is gone delivers it, and the queued call must notice that and leave the old pointer alone.
    db.reset();
    pumpMessages();
}

TEST_F(SiteDatabaseMessages, AutoHealthPassAsksEveryStoredSiteWithAutoHealth)
{
    addServer("S1", "a").auto_health = 1;
    auto& s2 = addServer("S2", "b");
    s2.auto_health = 1;
    s2.pass_video = "pv";
    s2.pass_menu = "pm";
    addServer("S3", "c");
    addServer("T1", "d", sitegroups::temporaryServers).auto_health = 1;
    // S1 and S2 count. S3 has the setting off, and T1 has it on but is a temporary server.
    EXPECT_EQ(db->countAutoHealthSites(), 2);
    EXPECT_EQ(json(db->getAutoHealthSites()), R"([{"site_id": "a"}, {"site_id": "b"}])");

    // The pass asks one site and hands the message thread back: the next site follows on the
    // timer, and messages posted meanwhile are handled before it.
    db->runAutoHealthPass();
    // The first site is asked within the call itself; the timer is needed from the second one on.
    ASSERT_EQ(queries.size(), 1);
    bool otherMessageHandled = false;
    int queriesWhenHandled = -1;
    // Posted after the pass has begun. It notes how many queries there were when its turn came: 1
    // shows that it ran between the two sites. The loop below gives it time to run before the
    // variables it refers to go away.
    juce::MessageManager::callAsync([&] {
        otherMessageHandled = true;
        queriesWhenHandled = queries.size();
    });
    for (int i = 0; i < 100 && queries.size() < 2; ++i)
        pumpMessages(20);
    ASSERT_EQ(queries.size(), 2);
    EXPECT_TRUE(otherMessageHandled);
    EXPECT_EQ(queriesWhenHandled, 1);
    // The query names the passwords differently from the record: pass_video goes out as pass and
    // pass_menu as passmenu.
    EXPECT_EQ(json(queries[1]), R"({"type": "SiteDatabase", "origin": "AutoHealth", "action": "health_check", "id": "S2", "url": "b", "user": "", "pass": "pv", "passmenu": "pm", "connection_https": 0})");

    // A site removed while the pass runs is not asked.
    queries.clear();
    addServer("S4", "e").auto_health = 1;
    db->runAutoHealthPass();
    ASSERT_EQ(queries.size(), 1);
    // The list is S1, S2, S3, T1, S4, so index 1 is S2. S1 has been asked already; the pass has to
    // step over S2, which is gone, and over S3 and T1, which do not qualify, and reach S4.
    db->getSiteList().remove(1);   // S2
    for (int i = 0; i < 100 && queries.size() < 2; ++i)
        pumpMessages(20);
    ASSERT_EQ(queries.size(), 2);
    EXPECT_EQ(queries[1]["id"], var("S4"));

    queries.clear();
    db->getSiteList().clear();
    db->runAutoHealthPass();
    EXPECT_TRUE(queries.isEmpty());
}

TEST_F(SiteDatabaseMessages, ProgramLimitsReachEverySite)
{
    auto& s = addServer("S1", "a");
    // The limits are set on the class, without a database at hand, yet the site made before
    // reports them. They belong to the program and not to one document, so they also hold for the
    // tests that run after this one.
    SiteDatabase::setMaxReplaySegments(16);
    SiteDatabase::setMaxLiveSegmentsVeryLo(2);
    EXPECT_EQ(s.getFieldByIndex(43), var(16));
    EXPECT_EQ(s.getFieldByIndex(47), var(2));
    send(request("server_add", { { "servtype", 0 }, { "url", "new" } }));
    EXPECT_EQ(db->getSiteList()[1]->getFieldByIndex(43), var(16)) << "new sites take the current limits";
}

TEST_F(SiteDatabaseMessages, ResetKeepsStoredPresetsAndFlagsTheDocument)
{
    addServer("S1", "a");
    db->addGroup("Temporary Servers");
    db->storePtzPreset(object({ { "id", "S1" }, { "camera_alias", 1 }, { "param", object({ { "preset", 1 } }) } }));
    // Clears the flag, since the steps above may have set it; otherwise the last check would pass
    // without the reset doing anything.
    db->setChangedFlag(false);
    db->resetToDefaults();
    EXPECT_EQ(db->getGroupList().joinIntoString("|"), "Stored Image Servers|Kavro Decoders");
    EXPECT_TRUE(db->getSiteList().isEmpty());
    // Stored positions are left alone by a reset, even though the site they belong to is gone from
    // the list.
    EXPECT_EQ(db->getStoredPtzList().size(), 1);
    EXPECT_TRUE(db->hasChangedSinceSaved());
}

// The query thread against the device simulator: mode detection, the strategies by query mode,
// the status mapping, health checks and decoder commands.
#include "AsyncSiteDatabaseThread.h"
#include "ClosedIptvReader.h"
#include "MemVfs.h"
#include "NetworkSupport.h"
#include "SimulatorClient.h"
#include "TestSupport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <mutex>

using namespace std::chrono_literals;

namespace
{
// Collects what a query delivers. The handler keeps a pointer to this object, so a Results has to
// outlive the thread that was given its handler; the lock lets the thread add a result while the
// test reads.
class Results
{
public:
    AsyncSiteDatabaseThread::ResultHandler handler()
    {
        return [this](const juce::var& r) {
            std::lock_guard<std::mutex> held(lock);
            all.add(r);
        };
    }
    juce::Array<juce::var> get() const
    {
        // The array is returned by value, so the caller's copy stays as it is when a further
        // result arrives after the lock is released.
        std::lock_guard<std::mutex> held(lock);
        return all;
    }

private:
    mutable std::mutex lock;
    juce::Array<juce::var> all;
};

// Builds the message that starts a query for site S1. A void mode leaves the property out, and the
// query then detects the mode itself; a stored mode goes straight to that strategy.
juce::var request(const juce::String& url, const juce::var& mode, const char* action = "server_update", const char* pass = "admin")
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "SiteDatabase");
    o->setProperty("action", action);
    o->setProperty("id", "S1");
    o->setProperty("url", url);
    o->setProperty("user", "admin");
    o->setProperty("pass", pass);
    if (! mode.isVoid())
        o->setProperty("mode", mode);
    return juce::var(o);
}

// Runs one query to its end; the result it delivered, or void.
juce::var runQuery(const juce::var& r, Results* keep = nullptr)
{
    // Declared before the thread, so it is destroyed after it and the handler's pointer stays
    // valid for as long as the thread lives.
    Results local;
    Results& results = keep != nullptr ? *keep : local;
    AsyncSiteDatabaseThread thread(results.handler(), r);
    // The result is read only after the thread has ended, so an empty list means that the query
    // delivered nothing, not that it is still working.
    EXPECT_TRUE(thread.waitForThreadToExit(60000));
    const auto all = results.get();
    // One query delivers one result or none. Decoder commands that do not re-read the site, and
    // queries with an empty url, deliver none.
    EXPECT_LE(all.size(), 1);
    return all.isEmpty() ? juce::var() : all[0];
}

// Gives each test its own simulator process, so scripted rules and variables do not pass from one
// test to the next. Within a test, reset() leaves the variables as they were set: several tests
// set site_id or live_cam[] once and still expect the value after a reset.
class QueryThreadAgainstSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetworkTimings t;
        t.requestFirstDataMs = 4000;
        t.stallMs = 4000;
        // The timings are defaults for the whole process, which is why TearDown puts the standard
        // ones back for the tests that follow.
        NetworkTimings::setDefaults(t);
        // Closed-IPTV queries read a database image, and the in-memory file system has to be
        // registered before one can be opened.
        memvfsRegister();
        ASSERT_TRUE(device.ok());
        device.reset();
    }
    void TearDown() override { NetworkTimings::setDefaults(NetworkTimings {}); }

    juce::String host() const { return juce::String(device.hostPort()); }
    void variable(const std::string& name, const std::string& value) const
    {
        // Names such as "live_cam[]" and values with quotes, ampersands or raw bytes would break
        // the control request's query string if they were not encoded.
        device.control("/sim/variable?name=" + sim::SimulatorProcess::encode(name) + "&value=" + sim::SimulatorProcess::encode(value));
    }
    // Scripts a 200 reply for a path. A positive count limits how many requests the rule answers,
    // after which the simulator goes on as before; the default of -1 leaves the count out and the
    // rule stays until the next reset.
    void reply(const std::string& path, const std::string& body, int count = -1) const
    {
        std::map<std::string, std::string> rule { { "path", path }, { "status", "200" }, { "body", body }, { "content_type", "text/plain" } };
        if (count > 0)
            rule["count"] = std::to_string(count);
        device.addRule(rule);
    }
    // Scripts a bare status code, with count as in reply(). The realm matters for a 401 from the
    // camera list, because detection tells refusals apart by it; an empty realm leaves the choice
    // to the simulator.
    void status(const std::string& path, int code, int count = -1, const std::string& realm = {}) const
    {
        std::map<std::string, std::string> rule { { "path", path }, { "status", std::to_string(code) } };
        if (count > 0)
            rule["count"] = std::to_string(count);
        if (! realm.empty())
            rule["realm"] = realm;
        device.addRule(rule);
    }
    // A binary reply body goes to the rule by POST.
    void binaryReply(const std::string& path, const std::string& bytes) const
    {
        CURL* curl = curl_easy_init();
        const std::string url = "http://127.0.0.1:" + std::to_string(device.port()) + "/sim/rule?status=200&content_type=application/octet-stream&path="
                                + sim::SimulatorProcess::encode(path);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // curl keeps the pointer and does not copy the bytes, so they have to live until
        // curl_easy_perform returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes.data());
        // The size is given because the body may contain NUL bytes; without it curl would take
        // strlen and send a database image only up to its first NUL.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long) bytes.size());
        // Swallows the simulator's answer, which curl would otherwise print to stdout. The plus
        // turns the lambda into a plain function pointer, which a variadic call needs.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
        curl_easy_cleanup(curl);
    }
    int requestCount(const std::string& prefix) const
    {
        // Digest authentication asks every path twice; count the authorised ones.
        int n = 0;
        for (const auto& r : device.requestsTo(prefix))
            n += r["headers"]["Authorization"].toString().isNotEmpty() ? 1 : 0;
        return n;
    }

    sim::SimulatorProcess device;
};

// Runs the statements in a database file on disc and returns the file's bytes, the form in which a
// device would serve it. The temporary directory goes away on return, so the image is
// self-contained.
std::string closedIptvImage(const std::vector<std::string>& statements)
{
    testsupport::TempDir dir("ciptv");
    const auto file = (dir.path() / "db.sql").string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (const auto& s : statements)
        EXPECT_EQ(sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << s;
    // The database is closed before the file is read, so that the bytes are those of a finished
    // file.
    sqlite3_close(db);
    juce::MemoryBlock bytes;
    juce::File(file).loadFileAsData(bytes);
    // Built with an explicit length, because a database image is full of NUL bytes.
    return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

// Three cameras belong to device 1 and one to device 2. The devices table stays empty here, as its
// rows decide which cameras are listed and how often, and each test adds its own. The three
// configurations of device 1 differ in the value of aux_telem and in whether an ampersand stands
// before it.
const std::vector<std::string> cameraTables = {
    "create table devices (device_id integer, device_controller_id integer)",
    "create table cameras (camera_logical_chan integer, camera_title text, camera_camconfig text, camera_connstatus text, camera_telemetry integer, device_id integer)",
    "insert into cameras values (0, 'Gate', 'a=1&aux_telem=3', 'ok', 1, 1)",
    "insert into cameras values (1, 'Yard', 'aux_telem=2', 'ok', 0, 1)",
    "insert into cameras values (2, 'Dock', 'x&aux_telem=2', 'ok', 0, 1)",
    "insert into cameras values (5, 'Other device', '', 'ok', 0, 2)",
};
}

TEST_F(QueryThreadAgainstSimulator, DetectionProbesInOrderAndStopsAtTheFirstMatch)
{
    struct Case
    {
        const char* name;
        std::function<void()> script;
        int mode;
        int rootRequests;   // requests to "/" exactly, authorised or not
    };
    // The cases follow the order of the probes: the root page, then the camera list, then the
    // variables cip_video_proxy and site_id. Each later case lets the earlier probes pass without
    // a match. A rootRequests of -1 leaves the number of root requests unchecked.
    const Case cases[] = {
        { "bootloader page", [&] { reply("/", "<html>Kavro Bootloader</html>", 1); }, querymodes::bootloader, 1 },
        { "lower-case bootloader is a page", [&] { reply("/", "bootloader", 1); }, querymodes::camlistJson, 1 },
        { "root 404", [&] { status("/", 404, 1); }, querymodes::bootloader, 1 },
        { "root 401", [&] { status("/", 401); }, querymodes::bootloader, -1 },
        { "root 302 goes on", [&] { status("/", 302, 1); }, querymodes::camlistJson, 1 },
        { "multi-site recorder", [&] { reply("/camlist.cgi", R"({"camlist_version":"1.1","system_type":"KvHD"})"); }, querymodes::multiSiteRecorder, -1 },
        { "system type compared exactly", [&] { reply("/camlist.cgi", R"({"camlist_version":1.1,"system_type":"kvhd"})"); }, querymodes::camlistJson, -1 },
        { "old list, video proxy", [&] { reply("/camlist.cgi", R"({"camlist_version":0.9})"); variable("cip_video_proxy", "1"); }, querymodes::closedIptv, -1 },
        { "no JSON, proxy 10 is a proxy", [&] { reply("/camlist.cgi", "<html>"); variable("cip_video_proxy", "10"); variable("site_id", "1234"); },
          querymodes::closedIptv, -1 },
        { "no JSON, proxy 0, site id", [&] { reply("/camlist.cgi", "<html>"); variable("cip_video_proxy", "0"); variable("site_id", "1234"); },
          querymodes::variableList, -1 },
        { "proxy undefined, no site id", [&] { reply("/camlist.cgi", "{}"); variable("cip_video_proxy", "UNDEFINED"); variable("site_id", ""); },
          querymodes::singleVariables, -1 },
        { "camera list refuses remote users", [&] { status("/camlist.cgi", 401, -1, "Remote Users"); }, querymodes::loginRefused, -1 },
        { "other realm, proxy 401", [&] { status("/camlist.cgi", 401, -1, "Elsewhere"); status("/variable.cgi?variable=cip_video_proxy", 401); },
          querymodes::loginRefused, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.reset();
        // Variables outlive the reset, so both are set back to "no proxy, no site id" before the
        // case's script changes them. Otherwise a case would start with the values of the one
        // before it.
        variable("cip_video_proxy", "0");
        variable("site_id", "");
        c.script();
        Results results;
        // With an empty url the thread ends at once and delivers nothing. The finished object is
        // then used to call detectQueryMode directly on the test's own thread, with no query
        // running beside it.
        AsyncSiteDatabaseThread idle(results.handler(), request({}, querymodes::detect));
        ASSERT_TRUE(idle.waitForThreadToExit(5000));
        EXPECT_TRUE(results.get().isEmpty()) << "an empty url delivers nothing";
        EXPECT_EQ(idle.detectQueryMode(host(), "admin", "admin"), c.mode);
        if (c.rootRequests >= 0)
        {
            // requestsTo matches by prefix, so "/" counts every path. Taking away those under "/c"
            // (camlist.cgi) and "/v" (variable.cgi) leaves the root page; 5 requests with 2 and 2
            // of these would leave 1.
            EXPECT_EQ(device.requestsTo("/").size() - device.requestsTo("/c").size() - device.requestsTo("/v").size(), c.rootRequests);
        }
    }

    // An unreachable device is a boot loader after one attempt; the realm of a refusal is kept.
    Results results;
    AsyncSiteDatabaseThread idle(results.handler(), request({}, querymodes::detect));
    ASSERT_TRUE(idle.waitForThreadToExit(5000));
    EXPECT_EQ(idle.detectQueryMode("127.0.0.1:" + juce::String(testsupport::freeLoopbackPort()), "admin", "admin"), querymodes::bootloader);
    // No HTTP reply came at all, so there is no status code to report.
    EXPECT_EQ(idle.getLastStatus(), 0);
    device.reset();
    // The same wrong password gives two modes. When the root page itself answers 401, detection
    // stops there with the boot loader mode. When the root page is scripted to answer once,
    // detection goes on to the camera list, and its refusal in the realm "Remote Users" means that
    // the login was refused.
    EXPECT_EQ(idle.detectQueryMode(host(), "admin", "wrong"), querymodes::bootloader) << "the root page itself refused";
    reply("/", "<html></html>", 1);
    EXPECT_EQ(idle.detectQueryMode(host(), "admin", "wrong"), querymodes::loginRefused);
    EXPECT_EQ(idle.getLastRealm(), juce::String("Remote Users"));
}

TEST_F(QueryThreadAgainstSimulator, DetailsQueryResultAndStatusMapping)
{
    // Detection then the camera-list document of the simulator.
    const auto found = runQuery(request(host(), {}));
    ASSERT_TRUE(found.isObject());
    EXPECT_EQ(found["type"].toString(), juce::String("SiteDatabaseChanged"));
    EXPECT_EQ(found["origin"].toString(), juce::String("AsyncSiteDatabaseThread"));
    EXPECT_EQ(found["action"].toString(), juce::String("server_update"));
    EXPECT_EQ(found["id"].toString(), juce::String("S1"));
    EXPECT_EQ(found["url"].toString(), host());
    EXPECT_TRUE((bool) found["available"]);
    EXPECT_EQ(found["status"].toString(), juce::String());
    EXPECT_EQ(found["live_cam"].toString(), juce::String("0,0"));
    EXPECT_TRUE(found.hasProperty("timestamp"));
    ASSERT_EQ(found["cameraList"].size(), 4);
    EXPECT_EQ(found["cameraList"][0]["title"].toString(), juce::String("Front Gate"));
    // Nineteen commas separate twenty empty maps, so the reader of the string finds twenty entries
    // even for a site without hotspots.
    EXPECT_EQ(found["map_hotspots"].toString(), juce::String::repeatedString(",", 19));

    struct Case
    {
        const char* name;
        std::function<void()> script;
        juce::var mode;
        const char* pass;
        const char* statusText;
        bool available;
    };
    // These cases pin how a failure becomes status text: a 401 gives "Authentication error", a 404
    // "Connection error", and a device that answers but has no channels "No Cameras". A root 302
    // is no failure, and a boot loader found by detection counts as available with an empty
    // status.
    const Case cases[] = {
        { "strategy refused", [&] { status("/variable.cgi", 401); }, querymodes::variableList, "admin", "Authentication error", false },
        { "stored mode, root 404", [&] { status("/", 404, 1); }, querymodes::camlistJson, "admin", "Connection error", false },
        { "stored mode, root 302", [&] { status("/", 302, 1); }, querymodes::camlistJson, "admin", "", true },
        { "boot loader answers", [&] { reply("/", "Bootloader", 1); }, {}, "admin", "", true },
        { "login refused", [] {}, {}, "wrong", "Authentication error", false },
        { "camera list 404", [&] { status("/camlist.cgi", 404); }, querymodes::camlistJson, "admin", "Connection error", false },
        { "no cameras in the variable list", [&] { variable("live_cam[]", ""); device.addRule({ { "path", "/variable.cgi?varlist" }, { "status", "200" }, { "empty", "1" } }); },
          querymodes::variableList, "admin", "No Cameras", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.reset();
        c.script();
        const auto r = runQuery(request(host(), c.mode, "server_update", c.pass));
        ASSERT_TRUE(r.isObject());
        EXPECT_EQ(r["status"].toString(), juce::String(c.statusText));
        // A site that cannot be used has no "available" property at all, so its presence is
        // checked, not its value.
        EXPECT_EQ(r.hasProperty("available"), c.available);
        if (juce::String(c.statusText).isNotEmpty())
        {
            EXPECT_EQ(r["max_cameras"].toString(), juce::String("0")) << "defaults stay";
        }
    }
    device.reset();
    status("/camlist.cgi", 404);
    const auto missing = runQuery(request(host(), querymodes::camlistJson));
    // After a failed query the property is there but void. A reader of the result can tell this
    // from a result that carries no camera list property.
    EXPECT_TRUE(missing.hasProperty("cameraList"));
    EXPECT_TRUE(missing["cameraList"].isVoid());
}

// A device whose HTTPS certificate the console refuses is not one that cannot be reached: the
// site's status says the certificate was refused and what it is, where it said "Connection
// error". Given the device's authority, the same query reads its cameras.
TEST(QueryThreadOverHttps, ARefusedCertificateIsTheSitesStatus)
{
    sim::SimulatorProcess::Options options;
    options.https = true;
    sim::SimulatorProcess device(options);
    ASSERT_TRUE(device.ok());
    auto query = request(juce::String(device.tlsHostPort()), {});
    // Tells the query to connect by HTTPS; the url alone, a host and a port, does not say so.
    query.getDynamicObject()->setProperty("connection_https", 1);

    // The trusted authority is a setting of the whole process. With none set, the simulator's
    // certificate cannot be verified.
    network::setTrustedCaFile({});
    const auto refused = runQuery(query);
    EXPECT_EQ(refused["status"].toString(), juce::String("Certificate refused: not from an authority this console trusts"));
    EXPECT_FALSE(refused.hasProperty("available"));
    // The connection ends in the TLS handshake, before an HTTP request is sent, so no login data
    // reached the device.
    EXPECT_TRUE(device.requests().isEmpty());

    network::setTrustedCaFile(juce::String(device.caFile()));
    const auto read = runQuery(query);
    // Taken back straight after the query, so that later tests do not trust this simulator's
    // authority.
    network::setTrustedCaFile({});
    EXPECT_EQ(read["status"].toString(), juce::String());
    EXPECT_EQ(read["cameraList"].size(), 4);
}

TEST_F(QueryThreadAgainstSimulator, HealthCheckFallsBackToTheMenuPassword)
{
    {
        device.addRule({ { "path", "/health_check.cgi" }, { "status", "200" }, { "empty", "1" } });
        const auto started = std::chrono::steady_clock::now();
        const auto r = runQuery(request(host(), {}, "health_check"));
        // The simulator answers at once, so this lower bound fails a query that gives up without
        // waiting.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 480ms);
        EXPECT_EQ(r["data"].toString(), juce::String("Unavailable"));
        EXPECT_EQ(r["action"].toString(), juce::String("health_check"));
        EXPECT_EQ(r["id"].toString(), juce::String("S1"));
        // Pins the shape of the message: a property added to a health result fails here.
        EXPECT_EQ(r.getDynamicObject()->getProperties().size(), 5);
    }
    {
        // The video password is refused; the second path goes with the menu password.
        device.reset();
        // Changes the account so that only "menupw" is accepted, in whatever realm. The request
        // carries "videopw" as its normal password and "menupw" as passmenu, so a CheckList can
        // come back only if the second path was asked with the menu password.
        device.control("/sim/user?realm=*&user=admin&pass=menupw");
        auto req = request(host(), {}, "health_check", "videopw");
        req.getDynamicObject()->setProperty("passmenu", "menupw");
        const auto r = runQuery(req);
        EXPECT_TRUE(r["data"].toString().contains("CheckList"));
        EXPECT_GE(requestCount("/cgi-bin/health_check.cgi"), 1);
        // Puts the account back, since the next block logs in with admin again.
        device.control("/sim/user?realm=*&user=admin&pass=admin");
    }
    {
        device.reset();
        status("/health_check.cgi", 404);
        status("/cgi-bin/health_check.cgi", 503);
        // Two different failures, 404 on the first path and 503 on the second, end in the same
        // "Unavailable"; the codes are not passed on.
        EXPECT_EQ(runQuery(request(host(), {}, "health_check"))["data"].toString(), juce::String("Unavailable"));
    }
}

TEST_F(QueryThreadAgainstSimulator, DecoderCommandsPostAndOnlyAddAndRemoveReread)
{
    // Builds a decoder command with a details object, which has to arrive in the posted body
    // unchanged. The stored mode spares the re-read after the command a round of detection.
    auto withDetails = [&](const char* action) {
        auto r = request(host(), querymodes::multiSiteRecorder, action);
        auto* details = new juce::DynamicObject();
        details->setProperty("site_id", "SITE9");
        r.getDynamicObject()->setProperty("details", juce::var(details));
        return r;
    };
    {
        const auto started = std::chrono::steady_clock::now();
        const auto r = runQuery(withDetails("decoder_server_add"));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 480ms);
        ASSERT_TRUE(r.isObject());
        // The result is that of the re-read, not of the command, so it carries the action of a
        // normal details query and updates the site in the same way.
        EXPECT_EQ(r["action"].toString(), juce::String("server_update"));
        EXPECT_EQ((int) r["servtype"], 3);
        EXPECT_TRUE((bool) r["available"]);
        juce::var posted;
        // With Digest a post may be recorded twice, first without an Authorization header and then
        // with it. The authorised one is taken, as the first attempt may come without its body.
        for (const auto& p : device.requestsTo("/console_control.cgi"))
            if (p["method"].toString() == "POST" && p["headers"]["Authorization"].toString().isNotEmpty())
                posted = juce::JSON::parse(p["body"].toString());
        EXPECT_EQ(posted["type"].toString(), juce::String("SiteDatabase"));
        EXPECT_EQ(posted["action"].toString(), juce::String("decoder_server_add"));
        EXPECT_EQ(posted["details"]["site_id"].toString(), juce::String("SITE9"));
    }
    for (const char* action : { "decoder_site_refresh", "decoder_site_update", "decoder_store_layout" })
    {
        SCOPED_TRACE(action);
        device.reset();
        // These commands change nothing that the console has to read back: the post goes out, no
        // result is delivered and the camera list is not requested.
        EXPECT_TRUE(runQuery(withDetails(action)).isVoid());
        EXPECT_GE(requestCount("/console_control.cgi"), 1);
        EXPECT_EQ(device.requestsTo("/camlist.cgi").size(), 0);
    }
    // A refused post is dropped: no re-read.
    device.reset();
    status("/console_control.cgi", 500);
    EXPECT_TRUE(runQuery(withDetails("decoder_server_remove")).isVoid());
}

TEST_F(QueryThreadAgainstSimulator, VariableListStrategy)
{
    // Mask 5 is binary 101, so channels 1 and 3 are live and two entries are expected.
    variable("live_cam[]", "5");
    variable("site_id", "VL1");
    // Mask 4 is binary 100, which is channel 3. That is the second entry of the list, so list[1]
    // has telemetry.
    variable("coax_telm_enable_mask[0]", "\"4\"");
    // The second configuration has a comma inside its quotes. Splitting at that comma would shift
    // the list, and channel 3 would get "c=3" in place of its own "x&telm_cam_protocol=07". The
    // first one sets remote_focus through aux_telem=1.
    variable("camconfig[]", "\"a=1&aux_telem=1\",\"b=2,c=3\",\"x&telm_cam_protocol=07\"");
    // Map 3 lands at index 2 of the joined string. Its empty middle entry is dropped and the
    // others are joined with "!", because the comma already separates the maps: "p", "", "q"
    // becomes "p!q".
    variable("map_hotspots3[]", "\"p\",\"\",\"q\"");
    const auto r = runQuery(request(host(), querymodes::variableList));
    ASSERT_TRUE(r.isObject());
    EXPECT_EQ(r["site_id"].toString(), juce::String("VL1"));
    EXPECT_EQ(r["sw_version"].toString(), juce::String("4.50(2817)"));
    EXPECT_EQ(r["camlist_version"].toString(), juce::String("0.0"));
    EXPECT_EQ((juce::int64) r["telm_mask"], 4);
    EXPECT_EQ(juce::StringArray::fromTokens(r["map_hotspots"].toString(), ",", "")[2], juce::String("p!q"));
    const auto list = r["cameraList"];
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ((int) list[0]["alias_camera_num"], 1);
    EXPECT_EQ(list[0]["title"].toString(), juce::String("Front Gate"));
    EXPECT_EQ((int) list[0]["remote_focus"], 1);
    EXPECT_EQ((int) list[1]["phys_camera_num"], 3);
    EXPECT_EQ(list[1]["title"].toString(), juce::String("Loading Bay"));
    EXPECT_TRUE((bool) list[1]["telemetry"]);
    EXPECT_EQ(list[1]["camconfig"].toString(), juce::String("x&telm_cam_protocol=07"));
    EXPECT_TRUE((bool) r["available"]);

    // Bytes that are not UTF-8 reach the record as repaired text.
    device.reset();
    // 0xff and 0xfe cannot occur in UTF-8, and 0xc3 opens a two-byte character that is cut off
    // here. The valid "S" before them has to survive the repair.
    variable("site_id", "S\xff\xfe\xc3");
    const auto broken = runQuery(request(host(), querymodes::variableList));
    const auto siteId = broken["site_id"].toString();
    EXPECT_TRUE(siteId.startsWith("S"));
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(siteId.toRawUTF8(), (int) std::strlen(siteId.toRawUTF8())));
    EXPECT_EQ(broken["cameraList"].size(), 2);
}

TEST_F(QueryThreadAgainstSimulator, SingleVariablesStrategyAndItsMapRequests)
{
    // Mask 3 is binary 11, so channels 1 and 2 are live, and the second entry is "Car Park".
    variable("live_cam[]", "3");
    variable("site_id", "SV1");
    // The two versions lie on either side of the one from which maps are asked for. Version 4.5
    // costs no map request, 4.6 costs 40.
    for (const char* version : { "4.5", "4.6" })
    {
        SCOPED_TRACE(version);
        device.reset();
        variable("sw_version", version);
        const auto r = runQuery(request(host(), querymodes::singleVariables));
        ASSERT_EQ(r["cameraList"].size(), 2);
        EXPECT_EQ(r["cameraList"][1]["title"].toString(), juce::String("Car Park"));
        EXPECT_FALSE(r["status"].toString() == "No Cameras");
        const int maps = requestCount("/variable.cgi?variable=map_hotspot");
        EXPECT_EQ(maps, juce::String(version) == "4.5" ? 0 : 40);
        if (juce::String(version) == "4.5")
        {
            // Without map requests the value stays empty, unlike the nineteen commas of a site
            // that was asked and has no hotspots.
            EXPECT_EQ(r["map_hotspots"].toString(), juce::String());
        }
    }
    variable("sw_version", "4.50(2817)");

    // Everything refused: no values, no entries.
    device.reset();
    // The root page answers once without a login, so the refusal comes from the strategy's own
    // variable requests.
    reply("/", "<html></html>", 1);
    Results results;
    const auto refused = runQuery(request(host(), querymodes::singleVariables, "server_update", "wrong"), &results);
    EXPECT_EQ(refused["status"].toString(), juce::String("Authentication error"));
    EXPECT_TRUE(refused.hasProperty("cameraList"));
    EXPECT_TRUE(refused["cameraList"].isVoid());
    EXPECT_EQ(refused["site_id"].toString(), juce::String());
}

TEST_F(QueryThreadAgainstSimulator, ClosedIptvReadsTheDatabaseImage)
{
    variable("site_id", "CIP");
    auto statements = cameraTables;
    // A controller id of -1 marks a device without a controller. Devices 1 and 7 have none, and
    // for each of them the three cameras of device 1 are listed, which makes 3 x 2 = 6 entries.
    // Device 8 has a controller and adds nothing, and the camera of device 2 does not appear.
    statements.push_back("insert into devices values (1, -1)");
    statements.push_back("insert into devices values (7, -1)");
    statements.push_back("insert into devices values (8, 3)");
    binaryReply("/sql/closediptv.sql", closedIptvImage(statements));
    const auto r = runQuery(request(host(), querymodes::closedIptv));
    ASSERT_TRUE(r.isObject());
    EXPECT_TRUE((bool) r["available"]);
    EXPECT_EQ(r["status"].toString(), juce::String());
    EXPECT_EQ(r["site_id"].toString(), juce::String("CIP"));
    EXPECT_EQ((int) r["live_cam"], 0);
    const auto list = r["cameraList"];
    ASSERT_EQ(list.size(), 6) << "two devices without a controller list device 1 twice";
    // Logical channels in the database count from 0, so channel 0 becomes camera 1.
    EXPECT_EQ((int) list[0]["phys_camera_num"], 1);
    EXPECT_EQ(list[0]["title"].toString(), juce::String("Gate"));
    EXPECT_EQ(list[0]["url"].toString(), host());
    EXPECT_TRUE((bool) list[0]["telemetry"]);
    // Expected flags for Gate, Yard and Dock. Gate has aux_telem=3, binary 11, which sets both.
    // Dock has 2, binary 10, which sets coax_osd alone. Yard also has 2, but at the very start of
    // the text with no ampersand before it, so it is not found and both flags stay 0.
    const int remote[] = { 1, 0, 0 }, osd[] = { 1, 0, 1 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ((int) list[i]["remote_focus"], remote[i]) << i;
        EXPECT_EQ((int) list[i]["coax_osd"], osd[i]) << i;
    }

    // Broken, short and missing images: a clear status or an empty list, never a crash.
    const auto good = closedIptvImage(statements);
    struct Case { const char* name; std::function<void()> script; const char* statusText; int mostEntries; };
    // A reply that is absent or empty is a "Database error". Bytes that did arrive but hold no
    // readable tables leave the status empty and list nothing. How many rows survive in half an
    // image is not fixed, so that case has just an upper bound of 6.
    const Case cases[] = {
        { "missing", [&] { status("/sql/closediptv.sql", 404); }, "Database error", 0 },
        { "empty", [&] { device.addRule({ { "path", "/sql/closediptv.sql" }, { "status", "200" }, { "empty", "1" } }); }, "Database error", 0 },
        { "garbage", [&] { binaryReply("/sql/closediptv.sql", std::string(3000, '\x5a')); }, "", 0 },
        { "cut short", [&] { binaryReply("/sql/closediptv.sql", good.substr(0, good.size() / 2)); }, "", 6 },
        { "no tables", [&] { binaryReply("/sql/closediptv.sql", closedIptvImage({ "create table other (x integer)" })); }, "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.reset();
        c.script();
        const auto broken = runQuery(request(host(), querymodes::closedIptv));
        ASSERT_TRUE(broken.isObject());
        EXPECT_EQ(broken["status"].toString(), juce::String(c.statusText));
        EXPECT_TRUE((bool) broken["available"]) << "the variable list answered";
        EXPECT_LE(broken["cameraList"].size(), c.mostEntries);
        EXPECT_EQ(broken["site_id"].toString(), juce::String("CIP"));
    }
}

TEST_F(QueryThreadAgainstSimulator, ServerListingSpansTheListedServers)
{
    // Variable form: the listing device itself (mask 3) and, by address, again (mask 1);
    // server 2 is undefined.
    reply("/camlist.cgi", R"({"camlist_version":0.5})", 1);
    variable("site_id", "LIST");
    // The two lists are read side by side: "localhost" goes with mask 3 and gives cameras 1 and 2,
    // the address goes with mask 1 and gives camera 1 again. That makes the three entries expected
    // below.
    variable("server_url1[]", "\"localhost\",\"" + device.hostPort() + "\"");
    variable("server_cam_mask1[]", "\"3\",\"1\"");
    // This server has a mask that names a camera, so it is the word "Undefined" in place of an
    // address that keeps it out.
    variable("server_url2[]", "\"Undefined\"");
    variable("server_cam_mask2[]", "\"1\"");
    const auto r = runQuery(request(host(), querymodes::serverList));
    ASSERT_TRUE(r.isObject());
    EXPECT_EQ(r["site_id"].toString(), juce::String("LIST"));
    EXPECT_EQ(r["camlist_version"].toString(), juce::String("0.0"));
    const auto list = r["cameraList"];
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]["title"].toString(), juce::String("Front Gate"));
    EXPECT_EQ(list[1]["title"].toString(), juce::String("Car Park"));
    EXPECT_EQ(list[2]["title"].toString(), juce::String("Front Gate"));
    EXPECT_TRUE((bool) r["available"]);

    // Document form: "localhost" reads the document already fetched.
    device.reset();
    // Mask "2" is binary 10 and names camera 2, the one camera in this document. Version 1 is
    // usable, so the listing comes from the document and not from the variables.
    reply("/camlist.cgi", R"({"camlist_version":1,"site_id":"DOCLIST","server_url1":["localhost"],"server_cam_mask1":["2"],
                              "cameras":[{"camera_num":2,"phys_camera_num":2,"title":"Listed"}]})",
          1);
    const auto doc = runQuery(request(host(), querymodes::serverList));
    ASSERT_EQ(doc["cameraList"].size(), 1);
    EXPECT_EQ(doc["cameraList"][0]["title"].toString(), juce::String("Listed"));
    // The scripted answer needs no login and so is not counted. A second request would reach the
    // simulator's own camera list, which asks for one, and would show up here.
    EXPECT_EQ(requestCount("/camlist.cgi"), 0) << "one scripted answer, no second request";

    // A listing without servers: no cameras.
    device.reset();
    reply("/camlist.cgi", R"({"camlist_version":1,"site_id":"EMPTY"})", 1);
    EXPECT_EQ(runQuery(request(host(), querymodes::serverList))["status"].toString(), juce::String("No Cameras"));

    // A listed server that refuses the login makes the listing's status.
    device.reset();
    // The first rule answers once and supplies the listing. The 401 added after it then meets the
    // next request, which is the one to the listed server, here the same device under its address.
    reply("/camlist.cgi", (R"({"camlist_version":1,"server_url1":[")" + device.hostPort() + R"("],"server_cam_mask1":["1"]})").c_str(), 1);
    status("/camlist.cgi", 401);
    EXPECT_EQ(runQuery(request(host(), querymodes::serverList))["status"].toString(), juce::String("Authentication error"));
}

TEST_F(QueryThreadAgainstSimulator, MultiSiteRecorderListsCamerasAndSites)
{
    // The version together with the system type "KvHD" makes detection choose the multi-site mode.
    // The first title has spaces and quotes around it, which are stripped to "Hall". The second is
    // empty and is replaced by "Camera 6", from camera_num 6 and not from phys_camera_num 2.
    const char* camlist = R"({"camlist_version":"1.1","system_type":"KvHD","site_id":"REC","sw_version":"2.0",
                              "cameras":[{"camera_num":5,"phys_camera_num":1,"title":" 'Hall' ","telemetry":1},{"camera_num":6,"phys_camera_num":2,"title":""}]})";
    reply("/camlist.cgi", camlist);
    variable("sitelist", R"({"sites":[{"site_id":"A"},{"site_id":"B"}]})");
    const auto r = runQuery(request(host(), {}));
    ASSERT_TRUE(r.isObject());
    EXPECT_EQ((int) r["servtype"], 3);
    EXPECT_EQ(r["site_id"].toString(), juce::String("REC"));
    EXPECT_EQ(r["sites"].size(), 2);
    ASSERT_EQ(r["cameraList"].size(), 2);
    EXPECT_EQ(r["cameraList"][0]["title"].toString(), juce::String("Hall"));
    EXPECT_EQ(r["cameraList"][1]["title"].toString(), juce::String("Camera 6"));
    EXPECT_TRUE((bool) r["available"]);

    // The camera list rule has no count and goes on answering, so just the site list fails. The
    // cameras are kept, the sites are void, and the status reports the failure.
    status("/sitelist.cgi", 404);
    const auto failed = runQuery(request(host(), querymodes::multiSiteRecorder));
    EXPECT_TRUE(failed["sites"].isVoid());
    EXPECT_EQ(failed["cameraList"].size(), 2);
    EXPECT_EQ(failed["status"].toString(), juce::String("Connection error"));
}

TEST(ClosedIptvReaderImage, AViewThatNeverEndsIsCutOff)
{
    memvfsRegister();
    // The view counts up without an end. A reader that wants its rows in order has to see them all
    // before it gets the first, so the query would run for ever without a cut-off inside the
    // reader.
    const auto image = closedIptvImage({
        "create table devices (device_id integer, device_controller_id integer)",
        "insert into devices values (1, -1)",
        "create view cameras as with recursive c(x) as (select 1 union all select x + 1 from c) "
        "select x as camera_logical_chan, 'T' as camera_title, '' as camera_camconfig, '' as camera_connstatus, 0 as camera_telemetry, "
        "1 as device_id from c",
    });
    ClosedIptvReader reader("10.0.0.9");
    ASSERT_TRUE(reader.setImage(image.data(), (int64_t) image.size()));
    const auto started = std::chrono::steady_clock::now();
    // open() still returns true after the cut-off, so a caller has to look at cameraList to learn
    // whether there were cameras.
    EXPECT_TRUE(reader.open("S"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(reader.cameraList.isVoid()) << "the ordered query never produced a row";

    // The same reader type reads a good image right after.
    ClosedIptvReader good("10.0.0.9");
    auto statements = cameraTables;
    statements.push_back("insert into devices values (1, -1)");
    const auto goodImage = closedIptvImage(statements);
    ASSERT_TRUE(good.setImage(goodImage.data(), (int64_t) goodImage.size()));
    good.open("S");
    EXPECT_EQ(good.cameraList.size(), 3);
    EXPECT_EQ(good.cameraList[2]["title"].toString(), juce::String("Dock"));
}

// A device that answers with more than a reply of its kind can hold (a camera list is
// kilobytes) fails the query instead of being read to 64 MiB, and one query stops asking once
// its replies have brought what a whole site can hold.
TEST_F(QueryThreadAgainstSimulator, RepliesLargerThanTheirKindCanHoldFailTheQuery)
{
    struct Case
    {
        const char* name;
        int mode;
        const char* path;
        int64_t bytes;
    };
    // Each body is one byte over the limit of its kind, so a limit that is off by one fails here.
    const Case cases[] = {
        { "camera list", querymodes::camlistJson, "/camlist.cgi", AsyncSiteDatabaseThread::cameraListBytes + 1 },
        { "one variable", querymodes::singleVariables, "/variable.cgi?variable=c_title[]", AsyncSiteDatabaseThread::variableReplyBytes + 1 },
        { "variable list", querymodes::variableList, "/variable.cgi?varlist=", AsyncSiteDatabaseThread::variableListBytes + 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.reset();
        // Spaces carry no data. The expected "Connection error" shows that the reply was refused
        // for its size and not read as an empty answer.
        binaryReply(c.path, std::string((size_t) c.bytes, ' '));
        const auto r = runQuery(request(host(), c.mode));
        EXPECT_EQ(r["status"].toString(), juce::String("Connection error"));
        // A property that is absent reads as false, so this holds whether "available" is left out
        // or set to false.
        EXPECT_FALSE((bool) r["available"]);
    }

    // Every variable a little below its limit: the query stops asking when its replies
    // together reach what one query may bring.
    device.reset();
    // 200 << 10 is 204800 bytes, small enough for one variable's reply to be accepted, so it is
    // the total that ends the query.
    constexpr int64_t each = 200 << 10;
    binaryReply("/variable.cgi", std::string((size_t) each, ' '));
    const auto r = runQuery(request(host(), querymodes::singleVariables));
    EXPECT_EQ(r["status"].toString(), juce::String("Connection error"));
    // The one extra request is the reply that takes the total over the limit. If queryBytes were 1
    // MiB, 1048576 / 204800 gives 5; five replies stay below it and the sixth crosses it, so at
    // most 6 requests are allowed.
    EXPECT_LE(requestCount("/variable.cgi"), (int) (AsyncSiteDatabaseThread::queryBytes / each) + 1);
}

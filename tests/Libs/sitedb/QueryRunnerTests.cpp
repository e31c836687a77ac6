// A site database with the device queries plugged in, against the device simulator: a request
// starts a query thread whose result updates the site on the message thread.
#include "HttpRequestObject.h"
#include "NetworkSupport.h"
#include "SimulatorClient.h"
#include "SiteDatabaseQueries.h"
#include "SiteDbTestSupport.h"

using namespace sitedbtest;
using namespace std::chrono_literals;

namespace
{
class QueriesThroughTheDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetworkTimings t;
        t.requestFirstDataMs = 4000;
        t.stallMs = 4000;
        NetworkTimings::setDefaults(t);
        ASSERT_TRUE(device.ok());
        registerSiteDatabaseQueries();
        dir = std::make_unique<testsupport::TempDir>("sitedb-runner");
        db = std::make_unique<SiteDatabase>(asFile(dir->path() / "tarnwell.json"));
        db->addListener(&heard);

        auto record = std::make_unique<SiteRecord>();
        record->id = "S1";
        record->site_id = "SIM";
        record->url = juce::String(device.hostPort());
        record->user = "admin";
        record->pass_video = "admin";
        record->group = sitegroups::storedImageServers;
        site = record.get();
        ASSERT_TRUE(db->addSite(std::move(record)));
    }
    void TearDown() override
    {
        if (db != nullptr)
            db->removeListener(&heard);
        db.reset();
        NetworkTimings::setDefaults(NetworkTimings {});
    }

    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            pumpMessages(20);
            if (done())
                return true;
        }
        return done();
    }
    juce::var connectionRequest(const char* action) const
    {
        return request(action, { { "id", "S1" }, { "url", juce::String(device.hostPort()) }, { "user", "admin" }, { "pass", "admin" } });
    }

    sim::SimulatorProcess device;
    std::unique_ptr<testsupport::TempDir> dir;
    std::unique_ptr<SiteDatabase> db;
    SiteRecord* site = nullptr;
    Recorder heard;
};
}

TEST_F(QueriesThroughTheDatabase, DetailsQueryFillsTheSiteOnTheMessageThread)
{
    ASSERT_NE(dynamic_cast<SiteDatabaseQueryRunner*>(db->getAsyncQueryRunner()), nullptr);
    db->handleRequest(connectionRequest("server_update"));
    ASSERT_TRUE(pumpUntil([&] { return site->cameraList.size() == 4; })) << json(site->toStatusVar());
    EXPECT_EQ(site->cameraList[1]["title"].toString(), juce::String("Car Park"));
    EXPECT_EQ(site->sw_version, juce::String("4.50(2817)"));
    EXPECT_TRUE(site->available);
    EXPECT_TRUE(pumpUntil([&] {
        for (const auto& m : heard.messages)
            if (m["type"].toString() == "SiteDatabaseChanged")
                return true;
        return false;
    }));
    auto* runner = dynamic_cast<SiteDatabaseQueryRunner*>(db->getAsyncQueryRunner());
    EXPECT_TRUE(pumpUntil([&] { return runner->runningQueries() == 0; }));
}

TEST_F(QueriesThroughTheDatabase, HealthCheckRatesTheSite)
{
    device.control("/sim/variable?name=health_check&value="
                   + sim::SimulatorProcess::encode(R"({"CheckList":[{"id":"host","Check":[{"Variable":"disk","TestValue":1,"RetSeverity":1}]}]})"));
    site->hosthealth = 0;
    db->handleRequest(connectionRequest("health_check"));
    EXPECT_TRUE(pumpUntil([&] { return site->hosthealth == 2; })) << site->hosthealth;
}

// Closing cancels a query that a device holds: the console's end never waits for the device.
TEST_F(QueriesThroughTheDatabase, ClosingCancelsAQueryToASlowDeviceAndDropsItsResult)
{
    // The close also writes the database to disc, which a busy machine can hold up for a second
    // or more; the device holds the request far longer than that, so that a close which waited
    // for the device's reply or the request's time-out still stands out.
    NetworkTimings t = NetworkTimings::defaults();
    t.requestFirstDataMs = 30000;
    t.stallMs = 30000;
    NetworkTimings::setDefaults(t);
    device.addRule({ { "path", "/" }, { "delay", "60000" }, { "count", "1" } });
    db->handleRequest(connectionRequest("server_update"));
    ASSERT_TRUE(pumpUntil([&] { return ! device.requests().isEmpty(); })) << "the query thread's request reached the device";
    const auto started = std::chrono::steady_clock::now();
    db.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the thread's request is cut off";
    // A result posted during the close finds no database; it runs before a message posted now.
    bool dispatched = false;
    juce::MessageManager::callAsync([&dispatched] { dispatched = true; });
    EXPECT_TRUE(pumpUntil([&] { return dispatched; }));
}

namespace
{
int lastSeq(const sim::SimulatorProcess& device)
{
    int seq = 0;
    for (const auto& r : device.requests())
        seq = std::max(seq, (int) r["seq"]);
    return seq;
}

juce::StringArray authorizationsSince(const sim::SimulatorProcess& device, int since)
{
    juce::StringArray out;
    for (const auto& r : device.requests())
        if ((int) r["seq"] > since)
            out.add(r["headers"]["Authorization"].toString());
    return out;
}
} // namespace

// A device that asked the site's queries for Digest is marked in the site and its file; when it
// (or a man in the middle) asks for Basic later, the password is not sent and the site says why.
// A new address is a new device: moving the site drops the mark.
TEST_F(QueriesThroughTheDatabase, ASiteKeepsItsDevicesDigestAndShowsARefusedWeakerLogin)
{
    EXPECT_FALSE(site->auth_digest);
    db->handleRequest(connectionRequest("server_update"));
    ASSERT_TRUE(pumpUntil([&] { return site->auth_digest && site->cameraList.size() == 4; })) << json(site->toStatusVar());
    ASSERT_TRUE(db->save().wasOk());
    const auto saved = juce::JSON::parse(db->getFile());
    EXPECT_EQ((int) saved["servers"][0]["auth_digest"], 1) << json(saved);

    device.setAuth("basic");
    const int before = lastSeq(device);
    heard.messages.clear();
    db->handleRequest(connectionRequest("server_update"));
    ASSERT_TRUE(pumpUntil([&] { return site->status == SiteDatabase::weakerLoginRefusedStatus; })) << json(site->toStatusVar());
    const auto sent = authorizationsSince(device, before);
    EXPECT_FALSE(sent.isEmpty());
    for (const auto& authorization : sent)
        EXPECT_FALSE(authorization.startsWithIgnoreCase("Basic")) << authorization;
    EXPECT_TRUE(pumpUntil([&] {
        for (const auto& m : heard.messages)
            if (m["type"].toString() == "SiteDatabaseChanged")
                return true;
        return false;
    }));

    db->handleRequest(request("server_edit", { { "id", "S1" }, { "url", "127.0.0.1:1" } }));
    EXPECT_FALSE(site->auth_digest);
}

// A man in the middle from the first contact sees only Basic challenges, so the remembered mark
// cannot guard that device: a site set to Digest only is never sent Basic. Sites added from now on
// are, a stored site without the choice answers Basic as before, and the choice is saved and
// can be taken back.
TEST_F(QueriesThroughTheDatabase, ASiteSetToDigestOnlyIsNeverSentBasicFromTheFirstContactOn)
{
    const auto basicAuthorizations = [](const sim::SimulatorProcess& device, int since) {
        juce::StringArray basic;
        for (const auto& authorization : authorizationsSince(device, since))
            if (authorization.startsWithIgnoreCase("Basic"))
                basic.add(authorization);
        return basic;
    };
    const auto ask = [](const sim::SimulatorProcess& device) {
        HttpRequestObject request(juce::String(device.hostPort()), "admin", "admin", false);
        return request.performRequest("/variable.cgi?variable=sw_version", 5);
    };

    // Added now, through the request every dialog and peer sends.
    sim::SimulatorProcess added({ .auth = "basic" });
    ASSERT_TRUE(added.ok());
    db->handleRequest(request("server_add", { { "id", "NEW" }, { "servtype", 0 }, { "name", "New" }, { "url", juce::String(added.hostPort()) },
                                              { "group", sitegroups::storedImageServers }, { "user", "admin" } }));
    auto* newSite = db->findSiteById("NEW");
    ASSERT_NE(newSite, nullptr);
    EXPECT_EQ(ask(added), juce::String());
    EXPECT_TRUE(basicAuthorizations(added, 0).isEmpty()) << basicAuthorizations(added, 0).joinIntoString(" | ");
    EXPECT_TRUE(pumpUntil([&] { return newSite->status == SiteDatabase::weakerLoginRefusedStatus; })) << json(newSite->toStatusVar());
    ASSERT_TRUE(db->save().wasOk());
    auto saved = juce::JSON::parse(db->getFile());
    EXPECT_EQ((int) saved["servers"][1]["digest_only"], 1) << json(saved);

    // Taken back in the site's dialog: Basic again.
    db->handleRequest(request("server_edit", { { "id", "NEW" }, { "digest_only", 0 } }));
    const int before = lastSeq(added);
    EXPECT_EQ(ask(added), juce::String("4.50(2817)"));
    EXPECT_FALSE(basicAuthorizations(added, before).isEmpty());

    // Stored before the choice existed: kept working with its Basic-only device.
    sim::SimulatorProcess stored({ .auth = "basic" });
    ASSERT_TRUE(stored.ok());
    testsupport::TempDir other("sitedb-digest-only");
    const auto file = asFile(other.path() / "tarnwell.json");
    ASSERT_TRUE(file.replaceWithText(juce::JSON::toString(object({ { "servers", array({
        object({ { "id", "OLD" }, { "url", juce::String(stored.hostPort()) }, { "user", "admin" } }) }) } }))));
    db->handleRequest(request("server_remove", { { "id", "S1" } }));
    db->handleRequest(request("server_remove", { { "id", "NEW" } }));
    db.reset();
    db = std::make_unique<SiteDatabase>(file);
    ASSERT_EQ(db->getSiteList().size(), 1);
    EXPECT_EQ(ask(stored), juce::String("4.50(2817)"));
    EXPECT_FALSE(basicAuthorizations(stored, 0).isEmpty());
    ASSERT_TRUE(db->save().wasOk());
    saved = juce::JSON::parse(file);
    EXPECT_FALSE(saved["servers"][0].hasProperty("digest_only")) << json(saved);

    // Set to Digest only, read back from the file at the next start.
    db->handleRequest(request("server_edit", { { "id", "OLD" }, { "digest_only", 1 } }));
    ASSERT_TRUE(db->save().wasOk());
    db.reset();
    db = std::make_unique<SiteDatabase>(file);
    EXPECT_EQ((int) juce::JSON::parse(file)["servers"][0]["digest_only"], 1);
    const int reread = lastSeq(stored);
    EXPECT_EQ(ask(stored), juce::String());
    EXPECT_TRUE(basicAuthorizations(stored, reread).isEmpty()) << basicAuthorizations(stored, reread).joinIntoString(" | ");
}

// The mark read from the file guards the device from the first request of a run on, before it
// has been asked anything.
TEST_F(QueriesThroughTheDatabase, TheMarkInTheFileGuardsTheDeviceFromTheStart)
{
    sim::SimulatorProcess basicNow({ .auth = "basic" });
    ASSERT_TRUE(basicNow.ok());
    testsupport::TempDir other("sitedb-marked");
    const auto file = asFile(other.path() / "tarnwell.json");
    ASSERT_TRUE(file.replaceWithText(juce::JSON::toString(object({ { "servers", array({ object({ { "id", "S2" },
        { "url", juce::String(basicNow.hostPort()) }, { "user", "admin" }, { "auth_digest", 1 } }) }) } }))));
    auto marked = std::make_unique<SiteDatabase>(file);
    ASSERT_EQ(marked->getSiteList().size(), 1);
    EXPECT_TRUE(marked->getSiteList()[0]->auth_digest);

    HttpRequestObject request(juce::String(basicNow.hostPort()), "admin", "admin", false);
    EXPECT_EQ(request.performRequest("/variable.cgi?variable=sw_version", 5), juce::String());
    EXPECT_TRUE(request.loginRefused());
    for (const auto& authorization : authorizationsSince(basicNow, 0))
        EXPECT_FALSE(authorization.startsWithIgnoreCase("Basic")) << authorization;
    auto* stored = marked->getSiteList()[0];
    EXPECT_TRUE(pumpUntil([&] { return stored->status == SiteDatabase::weakerLoginRefusedStatus; }));
}

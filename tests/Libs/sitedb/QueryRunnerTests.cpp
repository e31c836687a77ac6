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

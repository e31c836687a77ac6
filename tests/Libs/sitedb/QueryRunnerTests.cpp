// A site database with the device queries plugged in, against the device simulator: a request
// starts a query thread whose result updates the site on the message thread.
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

// The adapter through which the network services' threads ask the site database.
#include "SiteDatabaseAccess.h"
#include "SiteDbTestSupport.h"

#include <atomic>
#include <thread>

using namespace sitedbtest;

namespace
{
void pumpUntil(const std::atomic<bool>& done)
{
    for (int i = 0; i < 500 && ! done; ++i)
        pumpMessages(10);
}
} // namespace

TEST(SiteDatabaseAccessFromServices, QuestionsFromAnotherThreadAreAnsweredOnTheMessageThread)
{
    testsupport::TempDir dir("sitedb-access");
    auto db = std::make_unique<SiteDatabase>(asFile(dir / "tarnwell.json"));
    auto* site = db->getSiteList().add(new SiteRecord());
    site->id = "S1";
    site->url = "10.0.0.1";
    site->site_id = "Depot";
    db->noteChanged();
    auto access = std::make_unique<SiteDatabaseAccess>(*db);

    // On the message thread itself the answer is direct.
    EXPECT_EQ(access->getServerDetailsFull("Depot")["id"], juce::var("S1"));

    std::atomic<bool> done { false };
    juce::var details;
    std::thread worker([&] {
        details = access->getServerDetailsFull("10.0.0.1");
        done = true;
    });
    pumpUntil(done);
    worker.join();
    EXPECT_EQ(details["id"], juce::var("S1"));

    // The site list is answered on the asking thread, whatever the message thread is doing.
    std::string list;
    std::thread reader([&] { list = *access->siteListDocument("X"); });
    reader.join();
    EXPECT_NE(list.find("Depot"), std::string::npos) << list;

    // A question still waiting when the database goes gets the empty answer, not a crash.
    done = false;
    std::atomic<bool> asked { false };
    std::atomic<pid_t> workerId { 0 };
    juce::var late = "unset";
    std::thread lateWorker([&] {
        workerId = testsupport::currentThreadId();
        asked = true;
        late = access->getServerDetailsFull("Depot");
        done = true;
    });
    while (! asked)
        std::this_thread::yield();
    // Once the worker waits for its answer, its question is in the message queue: nothing is
    // dispatched meanwhile.
    EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::threadSleeps(workerId); }, std::chrono::seconds(5)));
    db.reset();
    pumpUntil(done);
    lateWorker.join();
    EXPECT_TRUE(late.isVoid());
}

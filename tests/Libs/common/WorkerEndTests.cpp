// Workers handed over are deleted on the ending thread, in the order handed over, while the
// caller goes on; the end of a program can wait for them with a limit.
#include "WorkerEnd.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// A worker whose destructor blocks until the test lets it go, as a join of a thread that hangs
// on a device would.
struct Gate
{
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    void pass(int id)
    {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [this] { return open; });
        order.push_back(id);
        threads.push_back(std::this_thread::get_id());
    }
    void letGo()
    {
        std::lock_guard<std::mutex> held(lock);
        open = true;
        changed.notify_all();
    }
};

struct BlockedWorker
{
    BlockedWorker(Gate& g, int i) : gate(g), id(i) {}
    ~BlockedWorker() { gate.pass(id); }
    Gate& gate;
    int id;
};
}

TEST(WorkerEnd, HandedOverWorkersAreDeletedElsewhereInTurnWithoutHoldingTheCaller)
{
    Gate gate;
    const auto start = std::chrono::steady_clock::now();
    for (int id = 1; id <= 3; ++id)
        workerend::deleteLater(std::make_unique<BlockedWorker>(gate, id));
    workerend::deleteLater(std::unique_ptr<BlockedWorker>());   // nothing to end
    // The workers wait until the gate opens below: a caller that waited for one would never
    // come back, so the limit only has to stand out from for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the caller never waits for a worker";

    EXPECT_FALSE(workerend::waitUntilAllEnded(50)) << "a worker that has not ended is reported";
    gate.letGo();
    ASSERT_TRUE(workerend::waitUntilAllEnded(10000));
    EXPECT_EQ(gate.order, (std::vector<int> { 1, 2, 3 }));
    for (const auto& t : gate.threads)
        EXPECT_NE(t, std::this_thread::get_id());
    EXPECT_TRUE(workerend::waitUntilAllEnded(0)) << "nothing left";
}

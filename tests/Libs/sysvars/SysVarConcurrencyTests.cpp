/*
 * Runs a writer, a reader and a stream feeder against one store that is also the global store of a
 * VariableScopes. The threads wait on a shared flag, overlap on the same names and are joined
 * before anything is checked. The checks are exact totals and last values, so a single lost write
 * or a name created twice makes the test fail.
 */
#include "SysVarStoreVer2.h"
#include "VariableScopes.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{
struct NoViews : ScopeViews
{
    ScopeTileView* getCentreScopeView() override { return nullptr; }
    std::vector<ScopeTileView*> getDualScopeViews() override { return {}; }
};

struct CountingListener : juce::Value::Listener
{
    void valueChanged(juce::Value&) override { ++count; }
    std::atomic<int> count { 0 };
};
}

// The message thread, the script thread and the control server all use the global store at once:
// creating, writing, reading, dumping and feeding stream data must neither race nor lose a write.
TEST(SysVarConcurrency, ThreeThreadsHammerOneStore)
{
    NoViews views;
    VariableScopes scopes(views);
    SysVarStoreVer2 store(&scopes);
    // The store needs the scopes in its constructor, so the scopes can learn of the store only
    // afterwards.
    scopes.setGlobalStore(&store);

    CountingListener heard;
    juce::Value bound;
    // Bound before the threads start, so the listener misses no write to "Shared".
    bound.referTo(store.getVariable("Shared"));
    bound.addListener(&heard);

    constexpr int rounds = 3000;
    std::atomic<bool> go { false };
    // Holds each thread until all three exist; otherwise the first could finish its rounds before
    // the last has started.
    auto waitForGo = [&] {
        while (!go)
            std::this_thread::yield();
    };

    std::thread writer([&] {
        waitForGo();
        for (int i = 0; i < rounds; ++i)
        {
            // The reader asks for the same w0 to w96, so reads, writes and creation meet on one
            // set of names.
            store.setVariable("w" + juce::String(i % 97), i);
            store.setVariableAlways("Shared", i);
            store.setUnit("w" + juce::String(i % 13), "u" + juce::String(i));
        }
    });
    std::thread reader([&] {
        waitForGo();
        for (int i = 0; i < rounds; ++i)
        {
            (void) store.getVariableValue("w" + juce::String(i % 97));
            (void) store.getVariableValue("Global:w" + juce::String(i % 50));
            if (i % 50 == 0)
            {
                (void) store.dumpVariables(0);
                (void) store.getVariableNames();
            }
            (void) store.getUnit("w" + juce::String(i % 13));
        }
    });
    std::thread streamer([&] {
        waitForGo();
        for (int i = 0; i < rounds; ++i)
        {
            store.processMimeData("Site-Id: " + juce::String(i) + "\nLat: 1\nLong: 2\nVmdzone: z", 99, 0);
            store.processMimeData("d" + juce::String(i), 14, 0);
            store.processMimeData("a,b", 15, 0);
            // The last row is "2999,3000", so column b must end at 3000, which is rounds.
            store.processMimeData(juce::String(i) + "," + juce::String(i + 1), 17, 0);
            store.mqttPushMessage("", juce::String(i));
            // Odd rounds take one message out: 3000 pushed, 1500 taken, 1500 left.
            if (i % 2 == 1)
                (void) store.mqttGetMessage();
            store.setVariable("n" + juce::String(i), i);
        }
    });

    go = true;
    writer.join();
    reader.join();
    streamer.join();

    EXPECT_EQ(heard.count.load(), rounds);   // set-always notifies every time
    EXPECT_EQ(store.getVariable("Shared").toString(), juce::String(rounds - 1));
    EXPECT_EQ(store.getVariable("Site-Id").toString(), juce::String(rounds - 1));
    EXPECT_EQ(store.getVariable("b").toString(), juce::String(rounds));
    EXPECT_EQ(store.getNumMqttMessages(), rounds / 2);

    // Every name was created exactly once.
    auto names = store.getVariableNames();
    const int before = names.size();
    // The comparison is case-sensitive, as the store's names are.
    names.removeDuplicates(false);
    EXPECT_EQ(names.size(), before);
    for (int i = 0; i < rounds; ++i)
        ASSERT_TRUE(names.contains("n" + juce::String(i))) << i;
    bound.removeListener(&heard);
}

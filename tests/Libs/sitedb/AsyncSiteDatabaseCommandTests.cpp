// The site tree's delayed rebuild: once, after 200 ms, only for a visible tree that still exists.
#include "AsyncSiteDatabaseCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace
{
struct Tree : juce::Component
{
    int rebuilds = 0;
    std::chrono::steady_clock::time_point when;
    void parentHierarchyChanged() override
    {
        ++rebuilds;
        when = std::chrono::steady_clock::now();
    }
};

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

bool pumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (! done() && std::chrono::steady_clock::now() < until)
        pump(10);
    return done();
}
}

TEST(AsyncSiteDatabaseCommand, RebuildsAVisibleTreeOnceAfterADelay)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Tree visible, hidden, other;
    visible.setVisible(true);
    other.setVisible(true);
    const auto made = std::chrono::steady_clock::now();
    new AsyncSiteDatabaseCommand(&visible, "parentHierarchyChanged", {});
    new AsyncSiteDatabaseCommand(&hidden, "parentHierarchyChanged", {});
    new AsyncSiteDatabaseCommand(&other, "somethingElse", {});
    auto gone = std::make_unique<Tree>();
    gone->setVisible(true);
    new AsyncSiteDatabaseCommand(gone.get(), "parentHierarchyChanged", {});
    gone.reset();
    // Timers of one delay fire in the order they were started: once a command made after the
    // others has fired, so have they.
    Tree marker;
    marker.setVisible(true);
    new AsyncSiteDatabaseCommand(&marker, "parentHierarchyChanged", {});
    // Not before the delay: told by the time of the rebuild itself, since a look at a fixed
    // moment before the delay ends could come after it on a busy machine.
    ASSERT_TRUE(pumpUntil([&] { return marker.rebuilds == 1; }));
    EXPECT_EQ(visible.rebuilds, 1);
    EXPECT_GE(visible.when - made, std::chrono::milliseconds(190));
    EXPECT_EQ(hidden.rebuilds, 0);
    EXPECT_EQ(other.rebuilds, 0);
    // A command made after the first one fired fires after a second firing of it would have.
    Tree later;
    later.setVisible(true);
    new AsyncSiteDatabaseCommand(&later, "parentHierarchyChanged", {});
    ASSERT_TRUE(pumpUntil([&] { return later.rebuilds == 1; }));
    EXPECT_EQ(visible.rebuilds, 1) << "fires once";
}

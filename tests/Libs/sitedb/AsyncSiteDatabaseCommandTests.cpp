// The site tree's delayed rebuild: once, after 200 ms, only for a visible tree that still exists.
#include "AsyncSiteDatabaseCommand.h"

#include <gtest/gtest.h>

#include <chrono>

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
    pump(150);
    EXPECT_EQ(visible.rebuilds, 0);
    pump(400);
    EXPECT_EQ(visible.rebuilds, 1);
    EXPECT_GE(visible.when - made, std::chrono::milliseconds(190));
    EXPECT_EQ(hidden.rebuilds, 0);
    EXPECT_EQ(other.rebuilds, 0);
    pump(300);
    EXPECT_EQ(visible.rebuilds, 1) << "fires once";
}

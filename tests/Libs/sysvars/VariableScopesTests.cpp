/*
 * Checks how names of the form window:variable are resolved to a tile's store, the global store or
 * a placeholder. Fake tiles and views stand behind a real VariableScopes, and real stores hold the
 * values. A lookup goes from the global store to the scopes, then to the views for a tile with
 * that window name, and returns a handle bound to that tile's variable. Tile lookups are answered
 * on the message thread, so calls from other threads depend on its loop running.
 */
#include "SysVarStoreVer2.h"
#include "SysVarTestHelpers.h"
#include "VariableScopes.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <thread>

using namespace sysvartest;

namespace
{
// A tile with a real store, or with none when withStore is false.
struct FakeTile : ScopeTile
{
    FakeTile(juce::String w, juce::String i, bool withStore = true)
        : window(std::move(w)), id(std::move(i)), store(withStore ? std::make_unique<SysVarStoreVer2>() : nullptr)
    {
    }
    juce::StringArray getScopeVariableNames() override { return store ? store->getVariableNames() : juce::StringArray(); }
    // Returns a reference, so the answer for a tile without a store has to be a member and not a
    // temporary.
    juce::Value& getScopeVariable(const juce::String&, const juce::String& name) override
    {
        return store ? store->getVariable(name) : placeholder;
    }
    juce::String window, id;
    std::unique_ptr<SysVarStoreVer2> store;
    juce::Value placeholder;
};

struct FakeView : ScopeTileView
{
    juce::StringArray getTileList() override
    {
        juce::StringArray names;
        for (auto* t : tiles)
            names.add(t->window);
        return names;
    }
    juce::StringPairArray collectTileInfo() override
    {
        juce::StringPairArray info;
        // StringPairArray compares keys without case by default. Setting "dup" after "Dup" keeps
        // the first spelling and replaces the value.
        for (auto* t : tiles)
            info.set(t->window, t->id);
        return info;
    }
    ScopeTile* findScope(const juce::String& name) override
    {
        // The match is exact in case, and the first tile with the name wins.
        for (auto* t : tiles)
            if (t->window == name)
                return t;
        return nullptr;
    }
    // The pointers are not owned; each test keeps its tiles alive while the view is in use.
    std::vector<FakeTile*> tiles;
};

struct FakeViews : ScopeViews
{
    ScopeTileView* getCentreScopeView() override { return centre; }
    std::vector<ScopeTileView*> getDualScopeViews() override
    {
        return dualViewOn ? std::vector<ScopeTileView*>(dual.begin(), dual.end()) : std::vector<ScopeTileView*>();
    }
    FakeView* centre = nullptr;
    std::vector<FakeView*> dual;
    bool dualViewOn = false;
};

// The console's arrangement: the scopes answer for the global store, which they own by name.
struct Console
{
    // Members are built in declaration order: views, then scopes on top of them, then the global
    // store on top of the scopes. That order must stay, since each constructor takes the one
    // before it.
    Console() : scopes(views), global(&scopes)
    {
        // Closes the circle: the scopes can be given the global store only once it has been
        // constructed.
        scopes.setGlobalStore(&global);
        views.centre = &centre;
    }
    FakeViews views;
    VariableScopes scopes;
    SysVarStoreVer2 global;
    FakeView centre, dualWindow;
};
}

TEST(VariableScopes, QualifiedNamesFindTheScopeOrThePlaceholder)
{
    Console console;
    FakeTile cam1("Cam1", "id1"), lowerGlobal("global", "id2"), unnamed("", "id3");
    console.centre.tiles = { &cam1, &lowerGlobal, &unnamed };
    auto& placeholder = console.scopes.getPlaceholder();

    struct Case
    {
        const char* name;
        juce::Value* expected;   // the handle that must come back
    };
    // Only the exact spelling "Global" means the global store; "global" is an ordinary window
    // name, and so is the empty one in ":Speed". "Cam1:" asks for the variable whose name is
    // empty. A name with no colon or with two is not qualified and gets the placeholder.
    const Case cases[] = {
        { "Global:Speed", &console.global.getVariable("Speed") },
        { "global:Speed", &lowerGlobal.store->getVariable("Speed") },
        { ":Speed", &unnamed.store->getVariable("Speed") },
        { "Cam1:", &cam1.store->getVariable("") },
        { "Cam1:Speed", &cam1.store->getVariable("Speed") },
        { "Speed", &placeholder },
        { "a:b:c", &placeholder },
        { "", &placeholder },
        { "NoSuchTile:Speed", &placeholder },
    };
    for (const auto& c : cases)
        EXPECT_EQ(&console.scopes.getQualifiedVariable(c.name), c.expected) << c.name;

    EXPECT_EQ(console.scopes.getScopeVariableNames("NoSuchTile").size(), 0);
    // Both names were created while the table above was filled, the empty one first.
    EXPECT_EQ(console.scopes.getScopeVariableNames("Cam1"), juce::StringArray({ "", "Speed" }));
}

TEST(VariableScopes, GlobalScopeCreatesMissingVariablesInTheGlobalStore)
{
    Console console;
    console.scopes.getQualifiedVariable("Global:Fresh").setValue(3);
    EXPECT_EQ(console.global.getVariableNames(), juce::StringArray("Fresh"));
    EXPECT_EQ(console.scopes.getScopeVariableNames("Global"), juce::StringArray("Fresh"));
}

TEST(VariableScopes, TileWithoutStoreAnswersWithItsOwnPlaceholder)
{
    Console console;
    FakeTile empty("Empty", "e", false);
    console.centre.tiles = { &empty };
    // The tile was found, so its own placeholder comes back and not that of the scopes.
    EXPECT_EQ(&console.scopes.getQualifiedVariable("Empty:x"), &empty.placeholder);
    EXPECT_EQ(console.scopes.getScopeVariableNames("Empty").size(), 0);
}

TEST(VariableScopes, ScopeListsAndDuplicateWindowNames)
{
    Console console;
    EXPECT_EQ(console.scopes.getScopeVariableList(), juce::StringArray("Global"));
    // getScopeNames lists tiles only; "Global" appears just in the variable list.
    EXPECT_EQ(console.scopes.getScopeNames().size(), 0);

    FakeTile cam2("cam2", "c2"), alpha("Alpha", "a1"), dupCentre("Dup", "first"), dupDual("dup", "second"),
        dualOnly("Zed", "z");
    console.centre.tiles = { &cam2, &alpha, &dupCentre };
    console.dualWindow.tiles = { &dupDual, &dualOnly };
    console.views.dual = { &console.dualWindow };

    // Sorted without regard to case, with "Global" in its place among the tiles rather than at the
    // front.
    EXPECT_EQ(console.scopes.getScopeVariableList(), juce::StringArray({ "Alpha", "cam2", "Dup", "Global" }));
    EXPECT_EQ(console.scopes.findScope("Zed"), nullptr);   // dual view is off

    console.views.dualViewOn = true;
    const auto list = console.scopes.getScopeVariableList();
    // "Dup" and "dup" sort as equals, in either order; the duplicate window name stays listed twice.
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LE(list[i - 1].compareIgnoreCase(list[i]), 0) << list.joinIntoString(",");
    auto sortedExactly = list;
    // A case-sensitive sort puts capitals first and gives "Dup" and "dup" a fixed order, so the
    // whole list can be compared.
    sortedExactly.sort(false);
    EXPECT_EQ(sortedExactly, juce::StringArray({ "Alpha", "Dup", "Global", "Zed", "cam2", "dup" }));
    const auto names = console.scopes.getScopeNames();
    // Centre tiles come first, then dual ones. "dup" falls under the existing key "Dup", which
    // keeps its spelling but takes the later value, "second".
    EXPECT_EQ(names.getAllKeys(), juce::StringArray({ "cam2", "Alpha", "Dup", "Zed" }));
    EXPECT_EQ(names["Dup"], "second");
    EXPECT_EQ(console.scopes.findScope("Zed"), &dualOnly);

    // Same exact window name in both: the centre view answers first.
    FakeTile dupCentreExact("Zed", "zc");
    console.centre.tiles.push_back(&dupCentreExact);
    EXPECT_EQ(console.scopes.findScope("Zed"), &dupCentreExact);
    const auto withTwoZeds = console.scopes.getScopeVariableList();
    EXPECT_EQ(std::count(withTwoZeds.begin(), withTwoZeds.end(), juce::String("Zed")), 2);
}

TEST(VariableScopes, GlobalStoreFollowsTileVariablesThroughQualifiedNames)
{
    Console console;
    FakeTile cam1("Cam1", "id1");
    console.centre.tiles = { &cam1 };
    cam1.store->setVariable("Speed", 10);

    std::vector<juce::String> log;
    // This Value is bound through the global store but shares its source with the tile's own
    // "Speed".
    BoundVariable viaGlobal(console.global.getVariable("Cam1:Speed"), log, "Cam1:Speed");
    EXPECT_EQ(viaGlobal.value.toString(), "10");

    cam1.store->setVariable("Speed", 11);
    EXPECT_EQ(console.global.getVariable("Cam1:Speed").toString(), "11");
    console.global.setVariable("Cam1:Speed", 12);
    EXPECT_EQ(cam1.store->getVariable("Speed").toString(), "12");
    // Each write is heard exactly once, whether made in the tile's store or through the global
    // one.
    EXPECT_EQ(log, (std::vector<juce::String> { "Cam1:Speed=11", "Cam1:Speed=12" }));

    // Two colons make a plain name, so this stays in the global store and Cam1 gains no variable.
    EXPECT_TRUE(console.global.getVariable("Cam1:Speed:Max").getValue().isString());
    EXPECT_EQ(cam1.store->getVariableNames(), juce::StringArray("Speed"));

    // Global:X in the global store is the global variable X itself.
    console.global.setVariable("Global:Mode", "auto");
    EXPECT_EQ(console.global.getVariable("Mode").toString(), "auto");
}

TEST(VariableScopes, QualifiedVariableRebindsWhenAnotherTileTakesTheWindowName)
{
    Console console;
    FakeTile oldTile("Cam1", "old"), newTile("Cam1", "new");
    oldTile.store->setVariable("Speed", 1);
    newTile.store->setVariable("Speed", 2);
    console.centre.tiles = { &oldTile };
    EXPECT_EQ(console.global.getVariable("Cam1:Speed").toString(), "1");

    // Nothing tells the global store about the swap. The next getVariable must look the window up
    // again rather than reuse the earlier binding.
    console.centre.tiles = { &newTile };
    EXPECT_EQ(console.global.getVariable("Cam1:Speed").toString(), "2");

    // Without any tile of that name the variable is bound to no store.
    console.centre.tiles.clear();
    auto& handle = console.global.getVariable("Cam1:Speed");
    // A failed lookup must also drop the former binding, or writes would still reach a tile that
    // has left the view.
    EXPECT_FALSE(handle.refersToSameSourceAs(oldTile.store->getVariable("Speed")));
    EXPECT_FALSE(handle.refersToSameSourceAs(newTile.store->getVariable("Speed")));
}

// Every failed lookup is its own: a write to a scoped variable whose tile does not exist (a
// script writing "CamX:Speed") changes no other unresolved variable and no gauge bound to a
// missing scope.
TEST(VariableScopes, FailedLookupsShareNothing)
{
    Console console;
    std::vector<juce::String> log;
    BoundVariable gauge(console.scopes.getScopeVariable("NoTile", "", "Level"), log, "gauge");
    BoundVariable other(console.scopes.getQualifiedVariable("a:b:c"), log, "other");
    auto& unresolvedY = console.global.getVariable("CamY:Speed");

    console.global.setVariable("CamX:Speed", 55);
    console.global.getVariable("CamX:Speed").setValue(56);
    // Failed qualified lookups return the same placeholder object, as the address checks above
    // show, yet other was bound to it earlier and must not hear 57. Each failure therefore needs a
    // new source behind that object.
    console.scopes.getQualifiedVariable("CamZ:Speed").setValue(57);

    EXPECT_TRUE(gauge.value.getValue().isVoid());
    EXPECT_TRUE(other.value.getValue().isVoid());
    EXPECT_TRUE(unresolvedY.getValue().isVoid());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_FALSE(gauge.value.refersToSameSourceAs(other.value));
    EXPECT_TRUE(console.global.getVariable("Speed").toString().isEmpty()) << "nothing reaches the global store either";
}

TEST(VariableScopes, LookupsFromAnotherThreadAreAnsweredOnTheMessageThread)
{
    pumpMessages(1);
    Console console;
    FakeTile cam1("Cam1", "id1");
    console.centre.tiles = { &cam1 };
    cam1.store->setVariable("Speed", 33);

    juce::var seen;
    std::atomic<bool> finished { false };
    std::thread script([&] {
        seen = console.global.getVariableValue("Cam1:Speed");
        finished = true;
    });
    // The worker's lookup is answered only while this thread runs its loop, so joining at once
    // would block it until it gave up. The loop ends after at most 200 turns of 10 ms.
    for (int i = 0; i < 200 && !finished; ++i)
        pumpMessages(10);
    script.join();
    EXPECT_EQ(seen.toString(), "33");
}

TEST(VariableScopes, LookupFromAnotherThreadGivesUpWhenTheMessageThreadIsBusy)
{
    pumpMessages(1);
    Console console;
    FakeTile cam1("Cam1", "id1");
    console.centre.tiles = { &cam1 };
    cam1.store->setVariable("Speed", 33);

    // The message thread is this one and it does not run its loop while it waits for the worker.
    juce::var seen;
    const auto start = juce::Time::getMillisecondCounter();
    std::thread script([&] { seen = console.global.getVariableValue("Cam1:Speed"); });
    // Blocks the message thread on purpose, so the lookup can end only by its timeout.
    script.join();
    const auto waited = juce::Time::getMillisecondCounter() - start;
    // Void means no answer came; an answered lookup would have given 33.
    EXPECT_TRUE(seen.isVoid()) << seen.toString();
    // Allows 50 ms for coarse timing.
    EXPECT_GE(waited, (juce::uint32) VariableScopes::lookupTimeoutMs - 50);
    // The abandoned lookup runs later and must not touch anything that is gone.
    pumpMessages(20);
}

// The site tree's rebuild, which runs on the message thread after every site-database change
// (every device answer, health result and alarm): a database of many sites with sixteen cameras
// each, every group open and every tenth site open, rebuilt without changes and after one site's
// cameras changed. The reference, measured in the same run, is what any rebuild must at least
// do: reading every site's status from the database.
#include "SiteDatabase.h"
#include "SiteTreeComponent.h"
#include "StoredPassword.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

// Holds a database in a temporary home and a tree opened the way the benchmark needs it. Members
// are destroyed in reverse order: the tree goes first, then the database, and the directory with
// its files last.
struct Fixture
{
    explicit Fixture(int sites)
    {
        // The environment and the key file are redirected before the database is created, so a run
        // works in the temporary directory and not in the user's own settings.
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(juce::File((home / ".config" / "keys.json").string()));
        database = std::make_unique<SiteDatabase>(juce::File((home / "tarnwell.json").string()));
        for (int s = 0; s < sites; ++s)
        {
            auto record = std::make_unique<SiteRecord>();
            record->id = "S" + juce::String(s);
            record->name = "Site " + juce::String(s);
            // Keeps the last octet below 250 and the addresses distinct: site 249 ends in 0.249,
            // site 250 in 1.0 and site 499 in 1.249.
            record->url = "10.0." + juce::String(s / 250) + "." + juce::String(s % 250);
            record->site_id = record->url;
            juce::Array<juce::var> cameras, health;
            for (int c = 1; c <= 16; ++c)
            {
                auto* camera = new juce::DynamicObject();
                camera->setProperty("site_id", record->site_id);
                camera->setProperty("title", "Camera " + juce::String(c));
                camera->setProperty("alias_camera_num", c);
                camera->setProperty("phys_camera_num", c);
                cameras.add(juce::var(camera));
                auto* h = new juce::DynamicObject();
                h->setProperty("health_severity", c % 3);
                health.add(juce::var(h));
            }
            record->cameraList = cameras;
            record->health = health;
            record->timestamp = 1000;
            database->addSite(std::move(record));
        }
        tree = std::make_unique<SiteTreeComponent>();
        tree->setSize(300, 800);
        // The first rebuild creates the groups and site rows that are opened next. It runs in the
        // constructor, so its cost is not part of the measured time.
        tree->getRoot().rebuild();
        if (auto* group = tree->getRoot().findGroup(sitegroups::storedImageServers))
            for (int i = 0; i < group->getNumSubItems(); i += 10)
                group->getSubItem(i)->setOpen(true);
    }

    double referenceSeconds()
    {
        const auto start = Clock::now();
        // Without DoNotOptimize the compiler could drop the unused status, and the reference would
        // come out too small.
        for (auto* site : database->getSiteList())
            benchmark::DoNotOptimize(database->getServerStatus(site->id));
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    testsupport::TempDir home { "sitetree-bench" };
    std::unique_ptr<SiteDatabase> database;
    std::unique_ptr<SiteTreeComponent> tree;
};

juce::ScopedJuceInitialiser_GUI& framework()
{
    // Created on the first call and kept until the program ends, so all benchmark runs share one
    // JUCE start-up. rebuild() calls it before the Fixture makes a component.
    static juce::ScopedJuceInitialiser_GUI instance;
    return instance;
}

void rebuild(benchmark::State& state, bool changeOneSite)
{
    framework();
    Fixture f((int) state.range(0));
    double ours = 0.0, reference = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        // A raised timestamp is enough for camera data to count as changed. The index moves by ten
        // each run: with 500 sites it goes 0, 10 and so on to 490, then starts again after 50
        // runs.
        if (changeOneSite)
            f.database->getSiteList()[(runs * 10) % f.database->getSiteList().size()]->timestamp += 1;
        const auto start = Clock::now();
        f.tree->getRoot().rebuild();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        ours += took;
        reference += f.referenceSeconds();
        // Reports the rebuild alone; the timestamp change and the reference pass stay out of the
        // result. This is why the registrations below need UseManualTime.
        state.SetIterationTime(took);
        ++runs;
    }
    state.counters["reference_ms"] = runs > 0 ? reference / runs * 1000.0 : 0.0;
    // Both are sums over the same number of runs, so their quotient is the ratio of the averages.
    // A value of 2 means a rebuild takes twice as long as reading every status.
    state.counters["ratio_to_reference"] = reference > 0.0 ? ours / reference : 0.0;
}

void BM_TreeRebuildUnchanged(benchmark::State& state) { rebuild(state, false); }
void BM_TreeRebuildOneSiteChanged(benchmark::State& state) { rebuild(state, true); }
} // namespace

BENCHMARK(BM_TreeRebuildUnchanged)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRebuildOneSiteChanged)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

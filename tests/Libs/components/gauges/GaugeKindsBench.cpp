// A layout of 50 gauges (dials, bars, wheels, targets, ring displays, up/down controls, LEDs,
// graphs and XY plots) bound to 50 variables of the global store, updated as at 10 Hz: each
// update writes every variable once on the message thread and takes one sampling tick of the
// plots; each frame paints the whole layout into a picture as the window would. Next to it, in
// the same loop, the same layout without gauges, with the same variables written.
#include "GaugeComponent.h"
#include "GaugeGraphKinds.h"
#include "MainViewBaseComponent.h"
#include "PluginManagerComponent.h"
#include "SysVarStoreVer2.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int gaugeCount = 50;
constexpr int width = 1600, height = 1000;

// The console's view as far as the gauges see it: the global store for "Global".
class BenchView : public MainViewBaseComponent
{
public:
    BenchView()
    {
        manager = std::make_unique<PluginManagerComponent>(this, 0);
        addAndMakeVisible(*manager);
        setSize(width, height);
    }
    ~BenchView() override { manager = nullptr; }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    void resized() override { manager->resizeToFitTiles(getWidth(), getHeight()); }
    void saveState(juce::var& state) override { state = manager->saveLayout(); }
    void loadState(const juce::var& state) override { manager->restoreLayout(state); }
    juce::StringArray getScopeVariableList() override { return { "Global" }; }
    juce::Value& getScopeVariable(const juce::String& scope, const juce::String&, const juce::String& name) override
    {
        if (scope == "Global")
            return SysVarStoreVer2::getGlobalStore()->getVariable(name);
        return placeholder;
    }
    PluginManagerComponent& owner() { return *manager; }

private:
    std::unique_ptr<PluginManagerComponent> manager;
};

juce::String layoutOf(int gauges)
{
    // The kinds that follow their variables on the message thread, and the two plots.
    const int modes[] = { 0, 1, 2, 3, 4, 6, 7, 8, 9, 10 };
    juce::String entries;
    for (int i = 0; i < gauges; ++i)
    {
        const int mode = modes[i % 10];
        const int x = (i % 8) * 200, y = (i / 8) * 160;
        const int w = mode == 3 || mode == 4 ? 200 : mode == 1 || mode == 9 ? 190 : 125;
        const int h = mode == 1 ? 50 : mode == 9 ? 75 : 150;
        entries << (i == 0 ? "" : ",") << R"({"id": "g)" << i << R"(", "type": "layout", "currentMode": )" << mode << R"(, "x": )" << x
                << R"(, "y": )" << y << R"(, "width": )" << w << R"(, "height": )" << h << R"(, "window": "Global", "varName": "V)" << i
                << R"(", "minVal": )" << (mode == 10 ? "255" : "0.0") << R"(, "maxVal": )" << (mode == 7 || mode == 8 ? "20.0" : "100.0")
                << R"(, "varName2": "V)" << ((i + 1) % gaugeCount) << R"(", "refreshTimer": 10})";
    }
    return R"({"gaugeplugins": [)" + entries + "]}";
}

struct Layout
{
    explicit Layout(int gauges)
    {
        view.loadState(juce::JSON::parse(layoutOf(gauges)));
        for (auto* frame : view.owner().getGaugesSnapshot())
        {
            if (auto* graph = dynamic_cast<GaugeGraphComponent*>(frame->getGauge()))
                graphs.add(graph);
            else if (auto* plot = dynamic_cast<GaugeXYPlotComponent*>(frame->getGauge()))
                plots.add(plot);
        }
    }
    // One 10 Hz update: every variable written once, every plot sampled once.
    void update(SysVarStoreVer2& store, int tick)
    {
        for (int i = 0; i < gaugeCount; ++i)
            store.getVariable("V" + juce::String(i)) = (double) ((tick * 7 + i * 13) % 100);
        for (auto* g : graphs)
            g->sample();
        for (auto* p : plots)
            p->sample();
    }
    void render(juce::Image& picture)
    {
        juce::Graphics g(picture);
        view.paintEntireComponent(g, false);
    }

    BenchView view;
    juce::Array<GaugeGraphComponent*> graphs;
    juce::Array<GaugeXYPlotComponent*> plots;
};
} // namespace

static void BM_FiftyGaugesAt10HzVsEmptyLayout(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    SysVarStoreVer2 store;
    SysVarStoreVer2::setGlobalStore(&store);
    {
        Layout gauges(gaugeCount), empty(0);
        if (gauges.view.owner().getGaugesSnapshot().size() != (size_t) gaugeCount)
        {
            state.SkipWithError("the layout did not make its 50 gauges");
            SysVarStoreVer2::setGlobalStore(nullptr);
            return;
        }
        juce::Image picture(juce::Image::ARGB, width, height, true);
        using clock = std::chrono::steady_clock;
        double updateFull = 0, updateEmpty = 0, renderFull = 0, renderEmpty = 0;
        int tick = 0;
        for (auto _ : state)
        {
            ++tick;
            auto t0 = clock::now();
            gauges.update(store, tick);
            auto t1 = clock::now();
            gauges.render(picture);
            benchmark::DoNotOptimize(picture.getPixelAt(100, 100));
            auto t2 = clock::now();
            empty.update(store, tick);
            auto t3 = clock::now();
            empty.render(picture);
            benchmark::DoNotOptimize(picture.getPixelAt(100, 100));
            auto t4 = clock::now();
            updateFull += std::chrono::duration<double>(t1 - t0).count();
            renderFull += std::chrono::duration<double>(t2 - t1).count();
            updateEmpty += std::chrono::duration<double>(t3 - t2).count();
            renderEmpty += std::chrono::duration<double>(t4 - t3).count();
        }
        const double n = (double) state.iterations();
        state.counters["update_us_50_gauges"] = updateFull / n * 1e6;
        state.counters["update_us_empty"] = updateEmpty / n * 1e6;
        state.counters["update_ratio"] = updateFull / updateEmpty;
        state.counters["render_ms_50_gauges"] = renderFull / n * 1e3;
        state.counters["render_ms_empty"] = renderEmpty / n * 1e3;
        state.counters["render_ratio"] = renderFull / renderEmpty;
    }
    SysVarStoreVer2::setGlobalStore(nullptr);
}
BENCHMARK(BM_FiftyGaugesAt10HzVsEmptyLayout)->Unit(benchmark::kMillisecond);

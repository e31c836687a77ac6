// Site variable lines arrive with every painted picture of a tile. Measures processMimeData on
// a typical text against merely splitting the same text into lines and pieces, timed in the
// same loop ("ratio_to_split" = split time / processing time; 1 would mean the store costs nothing).
#include "StreamVariableData.h"
#include "SysVarStoreVer2.h"
#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
juce::String typicalText()
{
    juce::String text;
    text << "Site-Id: 1042\nLat: 51.50722\nLong: -0.12750\nTime: 12:30:05\nActmask: 0000ff00\n";
    for (int i = 0; i < 8; ++i)
        text << "Vmdzone: " << i << " 10 10 40 40\n";
    for (int i = 0; i < 20; ++i)
        text << "Var" << i << ": " << (i * 37) << "\n";
    text << "Draw:line:0:0:100:100\nPRESENTATION: overlay \n";
    return text;
}

int splitOnly(const juce::String& text)
{
    int pieces = 0;
    for (const auto& line : streamdata::splitLines(text))
        pieces += streamdata::splitKeepingEmpty(line, ':').size();
    return pieces;
}

void processSiteVariableLines(benchmark::State& state)
{
    const auto text = typicalText();
    SysVarStoreVer2 store;
    // A tile store after a while: gauges and other stream kinds have made their variables.
    for (int i = 0; i < state.range(0); ++i)
        store.getVariable("Other" + juce::String(i));
    double splitSeconds = 0, processSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(splitOnly(text));
        const auto t1 = std::chrono::steady_clock::now();
        store.processMimeData(text, streamdata::kindSiteVariableLines, 0);
        const auto t2 = std::chrono::steady_clock::now();
        splitSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double process = std::chrono::duration<double>(t2 - t1).count();
        processSeconds += process;
        state.SetIterationTime(process);
    }
    state.counters["ratio_to_split"] = processSeconds > 0 ? splitSeconds / processSeconds : 0.0;
}
}

BENCHMARK(processSiteVariableLines)->Arg(0)->Arg(200)->Arg(4000)->UseManualTime();

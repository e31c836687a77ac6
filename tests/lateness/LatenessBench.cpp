// Reports the largest gap of the message loop in each lateness case (one run of each); the aim
// is under 100 ms on a developer's machine.
#include "LatenessCases.h"
#include <benchmark/benchmark.h>

namespace
{
const bool registered = [] {
    for (const auto& c : lateness::cases())
        benchmark::RegisterBenchmark(c.name, [run = c.run](benchmark::State& state) {
            if (std::getenv("DISPLAY") == nullptr)
            {
                state.SkipWithError("needs a display");
                return;
            }
            lateness::Result result;
            for (auto _ : state)
            {
                lateness::Environment environment;
                result = run(environment);
            }
            if (! result.failure.empty())
                state.SkipWithError(result.failure.c_str());
            state.counters["largest_gap_ms"] = result.gaps.longestMs;
            state.counters["busiest_gap_ms"] = result.gaps.busiestMs;
        })->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();
}

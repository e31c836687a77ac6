// A loop-heavy script (sieve, recursive fib, nested loops with calls and array indexing) timed
// against the same program in Lua 5.4, run as a child process in the same benchmark run.
// The counter "ratio_to_lua" is the interpreter's time divided by Lua's.
#include "ScriptInterpreter.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char* const scriptSource = R"(#include <qnc.h>
int flags[200001];
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int sieve(int n)
{
    int i, j, count = 0;
    for (i = 2; i <= n; i++) flags[i] = 1;
    for (i = 2; i <= n; i++)
        if (flags[i]) { count++; for (j = i + i; j <= n; j += i) flags[j] = 0; }
    return count;
}
int mix(int a, int b) { return (a * 31 + b) % 1000003; }
int loops(int n)
{
    int i, j, acc = 0;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++)
            acc = mix(acc, i ^ j);
    return acc;
}
int main() { printf("%d %d %d\n", sieve(200000), fib(24), loops(300)); return 0; }
)";

const char* const luaSource = R"(local flags = {}
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function sieve(n)
  local count = 0
  for i = 2, n do flags[i] = 1 end
  for i = 2, n do
    if flags[i] == 1 then count = count + 1; for j = i + i, n, i do flags[j] = 0 end end
  end
  return count
end
local function mix(a, b) return (a * 31 + b) % 1000003 end
local function loops(n)
  local acc = 0
  for i = 0, n - 1 do for j = 0, n - 1 do acc = mix(acc, i ~ j) end end
  return acc
end
print(sieve(200000) .. " " .. fib(24) .. " " .. loops(300))
)";

class Sink : public ScriptOutputSink
{
public:
    void scriptOutputLine(const juce::String& line) override { last = line; }
    juce::String last;
};

class NullLogger : public juce::Logger
{
    void logMessage(const juce::String&) override {}
};

std::string luaFile()
{
    static std::string path = [] {
        const std::string p = "/tmp/script_benchmark_" + std::to_string(getpid()) + ".lua";
        std::ofstream(p) << luaSource;
        return p;
    }();
    return path;
}

// Seconds of one Lua run (best of three), and its output.
double luaSeconds(std::string& output)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        FILE* p = popen(("lua5.4 " + luaFile()).c_str(), "r");
        if (p == nullptr)
            return 0.0;
        char line[256] = {};
        output.clear();
        while (std::fgets(line, sizeof(line), p) != nullptr)
            output += line;
        if (pclose(p) != 0)
            return 0.0;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_ScriptVersusLua(benchmark::State& state)
{
    NullLogger quiet;
    juce::Logger::setCurrentLogger(&quiet);
    std::string luaOutput;
    const double lua = luaSeconds(luaOutput);
    if (lua <= 0.0)
    {
        juce::Logger::setCurrentLogger(nullptr);
        state.SkipWithError("lua5.4 did not run");
        return;
    }
    Sink sink;
    ScriptRunOptions options;
    options.output = &sink;
    options.writeDump = false;
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    options.scriptsFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    const std::string text = scriptSource;
    double total = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const int r = RunScriptText(text.data(), (int) text.size(), "bench.c", options);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        benchmark::DoNotOptimize(r);
    }
    juce::Logger::setCurrentLogger(nullptr);
    if (sink.last.toStdString() != luaOutput)
        state.SkipWithError(("outputs differ: " + sink.last.toStdString() + " / " + luaOutput).c_str());
    state.counters["lua_ms"] = lua * 1000.0;
    state.counters["script_ms"] = total / runs * 1000.0;
    state.counters["ratio_to_lua"] = total / runs / lua;
}
BENCHMARK(BM_ScriptVersusLua)->Unit(benchmark::kMillisecond)->Iterations(3);
}

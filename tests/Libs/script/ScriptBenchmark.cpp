// Scripts timed against the same programs in Lua 5.4, run as a child process in the same
// benchmark run: the loop benchmark (sieve, recursion, nested loops with calls and array
// indexing), plain recursion, string-heavy loops (sprintf, strcat, strcmp) and walks over
// structures through pointers.
//
// Every time is the median of repeated runs. A script run is a whole RunScriptText (preprocess,
// scan, link, translate, execute); Lua's time is its process's time less the median time of a
// Lua process that runs nothing, so both sides count the program's own work.
// Counters: script_ms (translated form), evaluator_ms (the token-walking evaluator), lua_ms, and
// ratio_to_lua = script_ms / lua_ms (evaluator_to_lua likewise).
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
// Both texts must do the same work and print the same single line, because the outputs are
// compared before a ratio is reported.
struct Program
{
    const char* c;
    const char* lua;
};

// The array has 200001 elements because the sieve uses index n itself. In mix, a stays below
// 1000003 and b below 512, so a * 31 + b is at most about 31 million: it fits a 32-bit int, and
// Lua's wider integers give the same result. The ~ between two operands is Lua's exclusive or,
// matching ^ in the script.
const Program loopProgram { R"(#include <qnc.h>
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
)",
                              R"(local flags = {}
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
)" };

// Almost nothing but calls, comparisons and additions, so this one shows the cost of a function
// call.
const Program fibProgram { R"(#include <qnc.h>
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int main() { printf("%d\n", fib(29)); return 0; }
)",
                             R"(local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(29))
)" };

// Text is appended only while acc is shorter than 3000, and one step adds at most seven
// characters, as in "item96,", so acc stays well below its 4096 bytes. A larger limit or longer
// items need a larger array.
const Program stringProgram { R"(#include <qnc.h>
char buf[64], acc[4096];
int main()
{
    int round, i, hits = 0, total = 0;
    for (round = 0; round < 150; round++)
    {
        acc[0] = 0;
        for (i = 0; i < 1000; i++)
        {
            sprintf(buf, "item%d", (i * 7 + round) % 97);
            if (strcmp(buf, "item42") == 0)
                hits++;
            if (strlen(acc) < 3000)
            {
                strcat(acc, buf);
                strcat(acc, ",");
            }
        }
        total += strlen(acc);
    }
    printf("%d %d\n", hits, total);
    return 0;
}
)",
                                R"(local hits, total = 0, 0
for round = 0, 149 do
  local acc = ""
  for i = 0, 999 do
    local buf = string.format("item%d", (i * 7 + round) % 97)
    if buf == "item42" then hits = hits + 1 end
    if #acc < 3000 then acc = acc .. buf .. "," end
  end
  total = total + #acc
end
print(hits .. " " .. total)
)" };

// Visits the nodes in two ways: along the next pointers until the null one of the last node, then
// by stepping a pointer through the array. The weights change after each round, so the rounds do
// not add the same amounts. The sum before the remainder stays near one million and cannot
// overflow.
const Program structProgram { R"(#include <qnc.h>
struct node { int value; int weight; struct node *next; };
struct node nodes[1000];
int main()
{
    int i, r, total = 0;
    struct node *p;
    for (i = 0; i < 1000; i++)
    {
        nodes[i].value = i;
        nodes[i].weight = i % 7;
        nodes[i].next = i + 1 < 1000 ? &nodes[i + 1] : 0;
    }
    for (r = 0; r < 600; r++)
    {
        for (p = &nodes[0]; p; p = p->next)
            total = (total + p->value * p->weight) % 1000003;
        for (p = nodes; p < nodes + 1000; p++)
            p->weight = (p->weight + 1) % 7;
    }
    printf("%d\n", total);
    return 0;
}
)",
                                R"(local nodes = {}
for i = 0, 999 do nodes[i] = { value = i, weight = i % 7, next = nil } end
for i = 0, 998 do nodes[i].next = nodes[i + 1] end
local total = 0
for r = 0, 599 do
  local p = nodes[0]
  while p do total = (total + p.value * p.weight) % 1000003; p = p.next end
  for i = 0, 999 do local q = nodes[i]; q.weight = (q.weight + 1) % 7 end
end
print(total)
)" };

// Keeps just the latest line, which is enough because each program prints one line.
class Sink : public ScriptOutputSink
{
public:
    void scriptOutputLine(const juce::String& line) override { last = line; }
    juce::String last;
};

// Installed during the measurement so that log messages are dropped and neither cost time nor mix
// with the benchmark's report.
class NullLogger : public juce::Logger
{
    void logMessage(const juce::String&) override {}
};

// Takes a copy because sorting reorders the values. For an even count it returns the upper of the
// two middle values, and for an empty list 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Seconds of one Lua process, and its output (empty when it did not run).
double luaSeconds(const std::string& file, std::string& output)
{
    // The clock starts before popen and is read after pclose, so the time covers the shell, Lua's
    // start and its exit. The run of an empty program measures the part to subtract.
    const auto start = std::chrono::steady_clock::now();
    FILE* p = popen(("lua5.4 " + file).c_str(), "r");
    if (p == nullptr)
        return -1.0;
    char line[256] = {};
    output.clear();
    // Reads to the end before pclose, so Lua can write all it has. Longer lines arrive in pieces
    // and are joined again, newline included.
    while (std::fgets(line, sizeof(line), p) != nullptr)
        output += line;
    // A shell that cannot find lua5.4 still lets popen succeed and shows up here as a non-zero
    // exit status. The negative time marks the failed run for the caller.
    if (pclose(p) != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string writeLua(const char* name, const char* source)
{
    // The process id keeps two benchmark processes from using the same file, and the name keeps
    // the program apart from the empty one.
    const std::string path = "/tmp/script_benchmark_" + std::to_string(getpid()) + "_" + name + ".lua";
    std::ofstream(path) << source;
    return path;
}

// The flag reference selects the token-walking evaluator; otherwise the translated form runs.
double scriptSeconds(const std::string& text, bool reference, std::string& output)
{
    Sink sink;
    ScriptRunOptions options;
    options.output = &sink;
    // Writing the dump file would be counted in the script's time.
    options.writeDump = false;
    options.referenceEvaluator = reference;
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    options.scriptsFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    const auto start = std::chrono::steady_clock::now();
    const int r = RunScriptText(text.data(), (int) text.size(), "bench.c", options);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An error takes the place of the output, so a failed run cannot match Lua's result and is
    // caught by the comparison later.
    output = r == 0 ? sink.last.toStdString() : "error " + std::to_string(r);
    return s;
}

// Measures first, cleans up, and only then judges the results, so the early returns leave neither
// temporary files nor the quiet logger behind.
void BM_ScriptVersusLua(benchmark::State& state, const char* name, const Program& program)
{
    constexpr int runs = 15, evaluatorRuns = 3;
    NullLogger quiet;
    juce::Logger::setCurrentLogger(&quiet);
    const std::string luaFile = writeLua(name, program.lua), emptyLua = writeLua("empty", "");
    const std::string text = program.c;
    std::vector<double> lua, luaStart, script, evaluator;
    std::string luaOutput, scriptOutput, evaluatorOutput, ignored;
    for (auto _ : state)
    {
        // The kinds of run alternate within the loop, so a change in the machine's load falls on
        // all of them rather than on one side of the ratio.
        for (int i = 0; i < runs; ++i)
        {
            lua.push_back(luaSeconds(luaFile, luaOutput));
            luaStart.push_back(luaSeconds(emptyLua, ignored));
            script.push_back(scriptSeconds(text, false, scriptOutput));
            // The evaluator takes part in the first three rounds only, so its median rests on
            // three values, against 15 for the others.
            if (i < evaluatorRuns)
                evaluator.push_back(scriptSeconds(text, true, evaluatorOutput));
        }
        // Reports the median of one script run as the iteration's time, instead of the length of
        // the whole loop.
        state.SetIterationTime(median(script));
    }
    // The logger is a local object, so it must be unset before the function returns.
    juce::Logger::setCurrentLogger(nullptr);
    std::remove(luaFile.c_str());
    std::remove(emptyLua.c_str());
    // One negative time is enough to reject the series, since it would distort the medians.
    if (*std::min_element(lua.begin(), lua.end()) < 0.0)
    {
        state.SkipWithError("lua5.4 did not run");
        return;
    }
    // A speed comparison means nothing if the programs computed different things. The strings hold
    // the output of the last run of each kind.
    if (scriptOutput != luaOutput || evaluatorOutput != luaOutput)
    {
        state.SkipWithError(("outputs differ: " + scriptOutput + " / " + evaluatorOutput + " / " + luaOutput).c_str());
        return;
    }
    // Noise can make the empty process look as slow as the real one; the lower bound keeps the
    // divisor above zero. For example, medians of 12 ms and 2 ms leave 10 ms of work, and a script
    // median of 30 ms then gives a ratio of 3.
    const double luaWork = std::max(1e-6, median(lua) - median(luaStart));
    state.counters["lua_ms"] = luaWork * 1000.0;
    state.counters["lua_start_ms"] = median(luaStart) * 1000.0;
    state.counters["script_ms"] = median(script) * 1000.0;
    state.counters["evaluator_ms"] = median(evaluator) * 1000.0;
    state.counters["ratio_to_lua"] = median(script) / luaWork;
    state.counters["evaluator_to_lua"] = median(evaluator) / luaWork;
}

// One iteration already contains the 15 repeated runs, so the count is set to 1 instead of being
// chosen by the library. UseManualTime makes it take the time passed to SetIterationTime.
BENCHMARK_CAPTURE(BM_ScriptVersusLua, loops, "loops", loopProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_ScriptVersusLua, fib, "fib", fibProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_ScriptVersusLua, strings, "strings", stringProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_ScriptVersusLua, structs, "structs", structProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

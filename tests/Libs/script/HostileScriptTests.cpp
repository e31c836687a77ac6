// Scripts that try to break the interpreter end with an error line and leave the process healthy.
#include "ScriptTestSupport.h"
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using scripttest::inMain;
using scripttest::runBoth;

namespace
{
// One case: a script, the error number its run must return and the text its output must start
// with. Cases are brace-initialised in member order, so a new field belongs at the end or all the
// entries below have to change.
struct Hostile
{
    // Used as the test name suffix, so it has to be unique in the suite and hold only letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    std::string source;
    int error;
    std::string line;   // the start of the error line
};

// GoogleTest finds this overload through the namespace of Hostile, so it must stay beside the
// struct. Printing the name alone keeps sources of 100,000 characters and more out of failure
// messages.
void PrintTo(const Hostile& h, std::ostream* os)
{
    *os << h.name;
}

class HostileScripts : public testing::TestWithParam<Hostile> {};

TEST_P(HostileScripts, EndWithAnErrorLineAndTheNextRunWorks)
{
    const auto& h = GetParam();
    const auto r = runBoth(h.source);
    EXPECT_EQ(r.error, h.error) << r.output;
    // rfind with position 0 can match only at the very start, so this is a prefix test: it yields
    // 0 or npos. Anything the script printed before the error line fails it, while a location
    // after the given text is left open.
    EXPECT_EQ(r.output.rfind(h.line, 0), 0u) << r.output;
    // The second run shares the process with the failed one, so state left behind by the error
    // would show here as a wrong number or extra output.
    const auto next = runBoth(inMain("printf(\"%d\", 6 * 7); return 0;"));
    EXPECT_EQ(next.error, 0);
    EXPECT_EQ(next.output, "42");
}

// count lines of "<head><number><tail>", numbered from 0.
std::string repeated(const std::string& head, const std::string& tail, int count)
{
    std::string s;
    // The running number keeps the declared names distinct, so the declarations fill a table
    // instead of clashing. For example, "int v" and ";\n" with a count of 1100 give v0 to v1099;
    // the line break has to come with the tail.
    for (int i = 0; i < count; ++i)
        s += head + std::to_string(i) + tail;
    return s;
}

// Puts n copies of open before inner and n copies of close after it: "(", "1", ")" and 3 give
// "(((1)))". An empty close makes a prefix chain, so "!", "0" and 3 give "!!!0".
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += open;
    s += inner;
    for (int i = 0; i < n; ++i)
        s += close;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Script, HostileScripts,
    testing::Values(
        Hostile { "RunawayRecursion", inMain("return down(0);", "int down(int n) { return down(n + 1) + 1; }\n"), 15,
                  "Script: error 15 : stack space exhausted (t.c:2)" },
        Hostile { "HugeFramesExhaustTheDataArea", inMain("return big(0);", "int big(int n) { int a[1000000]; a[0] = n; return big(n + 1); }\n"),
                  57, "Script: error 57 : data space exhausted" },
        Hostile { "NullPointerWrite", inMain("int *p = 0; *p = 1; return 0;"), 3, "Script: error 3 : not an address (t.c:4)" },
        Hostile { "WildPointerRead", inMain("int *p = (int *) 0xF0000000; return *p;"), 3, "Script: error 3 : not an address (t.c:4)" },
        Hostile { "IndexFarBeyondTheArray", inMain("int a[4]; a[200000000] = 1; return 0;"), 3, "Script: error 3 : not an address" },
        Hostile { "CopyPastTheArena", inMain("char b[4]; memset(b, 1, 0x7FFFFFFF); return 0;"), 3, "Script: error 3 : not an address" },
        Hostile { "UnterminatedTextAtTheArenaEnd",
                  inMain("char *p = malloc(16); memset(p + 0x1FFFFF0, 'a', 16); return strlen(p + 0x1FFFFF0);"), 3,
                  "Script: error 3 : not an address" },
        Hostile { "FreeOfAStackAddress", inMain("int x; free(&x); return 0;"), 3, "Script: error 3 : not an address (t.c:4)" },
        Hostile { "DoubleFree", inMain("char *p = malloc(8); free(p); free(p); return 0;"), 3, "Script: error 3 : not an address (t.c:4)" },
        // String literals live among the tokens of the code being run: only their characters
        // are the script's to read and write.
        Hostile { "WritingPastAStringLiteralIntoTheCode",
                  inMain("char *s; int i;\nfor (i = 0; i < 3; i++) { s = \"ab\"; s[4] = 'S'; s[5] = 0xf0; s[8] = 0x7f; }\nreturn 0;"), 3,
                  "Script: error 3 : not an address (t.c:5)" },
        Hostile { "ReadingTheCodeBeforeAStringLiteral", inMain("char *s = \"ab\"; return s[-1];"), 3,
                  "Script: error 3 : not an address (t.c:4)" },
        Hostile { "TokenizingTheCodeThroughStrtok", inMain("char *s = \"ab\"; strtok(s - 5, \"\\007\"); return 0;"), 3,
                  "Script: error 3 : not an address (t.c:4)" },
        Hostile { "MadeUpFileHandle", inMain("FILE *f = (FILE *) 12345; return fgetc(f);"), 8, "Script: error 8 : file error (t.c:4)" },
        Hostile { "ClosedFileHandle", inMain("FILE *f = tmpfile(); fclose(f); return fclose(f);"), 8, "Script: error 8 : file error (t.c:4)" },
        Hostile { "ReadingThroughAFileHandle", inMain("FILE *f = tmpfile(); return *f;"), 3, "Script: error 3 : not an address (t.c:4)" },
        Hostile { "ForgedJumpBuffer", inMain("int b[38]; b[0] = 2570; b[1] = 7; longjmp(b, 1); return 0;"), 58,
                  "Script: error 58 : longjmp without setjmp (t.c:4)" },
        Hostile { "DeepParentheses", inMain("return " + nested("(", "1", ")", 60000) + ";"), 19,
                  "Script: error 19 : expression nesting is too deep" },
        Hostile { "DeepBlocks", inMain(nested("{", ";", "}", 30000)), 19, "Script: error 19 : expression nesting is too deep" },
        Hostile { "DeepStatements", inMain(nested("if (1) ", ";", "", 30000)), 19, "Script: error 19 : expression nesting is too deep" },
        Hostile { "LongUnaryChain", inMain("return " + nested("-", "1", "", 100000) + ";"), 19,
                  "Script: error 19 : expression nesting is too deep" },
        Hostile { "CallingThroughAnIntegerFunctionPointer", inMain("int (*f)(int); f = (int (*)(int)) 1234; return f(1);"), 22,
                  "Script: error 22 : invalid function call (t.c:4)" },
        Hostile { "RecursiveMacros", inMain("return f(1);", "#define f(x) g(x)\n#define g(x) f(x)\n"), 48,
                  "Script: error 48 : unknown function" },
        Hostile { "TokenBufferOverflow", inMain("return 0;", [] {
                      std::string s;
                      // Builds a flat sum, which is long but not nested, so the code space has to
                      // run out rather than the nesting limit. The 50,000 pairs make 100,000
                      // characters, and the "1" added afterwards completes the last plus.
                      for (int i = 0; i < 50000; ++i)
                          s += "1+";
                      return "int big = " + s + "1;\n";
                  }()),
                  99, "Script: error 99 : code space exhausted" },
        // The run's fixed tables: 1,024 names, 400 functions, 5,120 symbols, 4,000 bytes of
        // argument signatures.
        Hostile { "TooManyNames", inMain("return 0;", repeated("int v", ";\n", 1100)), 75, "Script: error 75 : symbol table full" },
        Hostile { "TooManyFunctions", inMain("return 0;", repeated("int f", "() { return 0; }\n", 450)), 56,
                  "Script: error 56 : function space exhausted" },
        Hostile { "TooManySymbols", inMain("return 0;", [] {
                      std::string locals;
                      // The same 200 names come back in all 30 functions, which makes 30 * 200 =
                      // 6,000 locals against 5,120 symbols. Distinct names stay near 230 and
                      // functions at 30, well under the limits that would report 75 or 56.
                      for (int j = 0; j < 200; ++j)
                          locals += "int a" + std::to_string(j) + ";";
                      return repeated("int g", "() { " + locals + " return 0; }\n", 30);
                  }()),
                  55, "Script: error 55 : variable space exhausted" },
        Hostile { "SignaturesBeyondTheirBuffer", inMain("return 0;", [] {
                      std::string params;
                      // Sixty parameters in 100 prototypes make 6,000, more than the 4,000 bytes
                      // hold even at one byte each. The comma goes before every parameter but the
                      // first.
                      for (int j = 0; j < 60; ++j)
                          params += (j > 0 ? ", int p" : "int p") + std::to_string(j);
                      return repeated("int h", "(" + params + ");\n", 100);
                  }()),
                  34, "Script: error 34 : out of memory" }),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// Text nested deeper than the stack holds, in the lines the preprocessor evaluates. Each runs in
// a scriptrun process of its own (the main thread's 8 MiB stack): a run that overflows the stack
// takes only that process with it.
struct DeepText
{
    const char* name;
    std::string source;
    // Checked twice: against the result of waiting for the child process, and inside the error
    // line it prints.
    int error;
    int line;   // where the error is reported
};

void PrintTo(const DeepText& d, std::ostream* os)
{
    *os << d.name;
}

class DeepPreprocessorText : public testing::TestWithParam<DeepText> {};

TEST_P(DeepPreprocessorText, EndsWithTheNestingError)
{
    const auto& d = GetParam();
    // Declared before the child, so it is destroyed after it and outlives the process that uses
    // its files.
    testsupport::TempDir dir("deep");
    const auto script = dir / "deep.c";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // child opens the script.
    std::ofstream(script, std::ios::binary) << d.source;
    const auto out = dir / "out.txt";
    testsupport::ChildProcess child({ BT_SCRIPTRUN, "--no-dump", "--include-dir", BT_SCRIPT_SYSTEM_INCLUDES, script.string() }, out);
    EXPECT_EQ(child.wait(std::chrono::seconds(120)), d.error) << testsupport::readFile(out);
    // The location carries the full script path because that is what the child is given on its
    // command line. The first case, for instance, ends in "deep.c:1)".
    const std::string expected = "Script: error " + std::to_string(d.error) + " : " + scriptErrorText(d.error) + " (" + script.string()
                                 + ":" + std::to_string(d.line) + ")\n";
    // Searches anywhere in the output, so other text around the error line is accepted, unlike in
    // the prefix test above.
    EXPECT_NE(testsupport::readFile(out).find(expected), std::string::npos) << testsupport::readFile(out);
}

// The deep text stands ahead of main, so the directive's own line is reported. The #elif case
// needs "#if 0" first, since an #elif condition is evaluated only when no earlier group was taken.
INSTANTIATE_TEST_SUITE_P(
    Script, DeepPreprocessorText,
    testing::Values(DeepText { "ParenthesesInIf", "#if " + nested("(", "1", ")", 100000) + "\n#endif\n" + inMain("return 0;"), 19, 1 },
                    DeepText { "NotOperatorsInIf", "#if " + nested("!", "0", "", 200001) + "\n#endif\n" + inMain("return 0;"), 19, 1 },
                    DeepText { "SignsAndParenthesesInElif",
                               "#if 0\n#elif " + nested("-(", "1", ")", 60000) + "\n#endif\n" + inMain("return 0;"), 19, 2 },
                    // 200 macros, each using the next one 31 times nested in its own argument:
                    // within the count of nested expansions, but thousands of levels deep.
                    DeepText { "MacrosNestedInTheirArguments", [] {
                                  std::string defines;
                                  // Two-letter names: 0 gives "Aa", 27 gives "Bb", 200 gives "Hs".
                                  // The capital keeps them clear of keywords such as "do" and
                                  // "if". The braces matter: they build a string from two
                                  // characters, where parentheses would mean a count and a fill
                                  // character.
                                  const auto name = [](int k) { return std::string { char('A' + k / 26), char('a' + k % 26) }; };
                                  // Macro k refers to macro k + 1, so the depths add up to 200 *
                                  // 31 = 6,200 levels once the first one is used.
                                  for (int k = 0; k < 200; ++k)
                                      defines += "#define " + name(k) + "(x) " + nested(name(k + 1) + "(", "x", ")", 31) + "\n";
                                  defines += "#define " + name(200) + "(x) x\n";
                                  return defines + "int main()\n{\nreturn " + name(0) + "(1);\n}\n";
                              }(),
                               32, 204 }),
    [](const testing::TestParamInfo<DeepText>& info) { return std::string(info.param.name); });

// Termination comes from another thread, so each evaluator gets a run of its own.
class ScriptTermination : public testing::TestWithParam<bool> {};

TEST_P(ScriptTermination, EndlessLoopStopsAtTheNextStatement)
{
    // -2 marks a run that has not finished, so it must differ from whatever a run can return. It
    // is atomic because the runner thread writes it while this one polls.
    std::atomic<int> result { -2 };
    std::thread runner([&] { result = scripttest::runOnce(inMain("while (1) ;"), {}, {}, GetParam()).error; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Still running after 200 ms: the loop has not ended by itself or failed early, so the later
    // stop can be put down to the request.
    EXPECT_EQ(result.load(), -2);
    // A request reaches only a run that has started: it is repeated until the run ends.
    ASSERT_TRUE(testsupport::waitFor([&] { requestScriptTerminate(); return result.load() != -2; }, std::chrono::seconds(30)));
    runner.join();
    // A terminated run ends without an error number.
    EXPECT_EQ(result.load(), 0);
    // The last request may be sent after the run has ended but before its result is seen. Such a
    // late request must not stop the next run.
    EXPECT_EQ(runBoth(inMain("printf(\"ok\");")).output, "ok");
}

TEST_P(ScriptTermination, SleepIsWokenByTheRequest)
{
    std::atomic<int> result { -2 };
    // Taken before the thread starts, so the measured time covers the whole run.
    const auto start = std::chrono::steady_clock::now();
    std::thread runner([&] { result = scripttest::runOnce(inMain("sleep(60000); printf(\"late\"); return 0;"), {}, {}, GetParam()).error; });
    // A request reaches only a run that has started: it is repeated until the run ends, well
    // before the minute the script would sleep.
    ASSERT_TRUE(testsupport::waitFor([&] { requestScriptTerminate(); return result.load() != -2; }, std::chrono::seconds(30)));
    runner.join();
    // An undisturbed sleep would take 60 seconds, so ending in under 30 shows that it was cut
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The flag is handed to runOnce as its last argument and picks the evaluator: true is reported as
// "Evaluator", false as "Translated".
INSTANTIATE_TEST_SUITE_P(Script, ScriptTermination, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Evaluator" : "Translated"); });

TEST(ScriptStatementLimit, InterruptsWithAnErrorLine)
{
    ScriptRunOptions options;
    // The loop has no exit, so only this limit can end the run.
    options.maxStatements = 1000;
    const auto r = runBoth(inMain("int i = 0;\nfor (;;) i++;"), {}, options);
    EXPECT_EQ(r.error, 59);
    // Compares the whole output, so the error line must be the only text. Unlike a requested
    // termination, which returns 0, reaching the limit is an error with a number and a location.
    EXPECT_EQ(r.output, "Script: error 59 : program interrupted (t.c:5)\n");
}
}

// Directives, macro expansion, includes, the dump file and the preprocessor's errors.
#include "ScriptTestSupport.h"
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>

using scripttest::Case;
using scripttest::inMain;

namespace
{
// The fixture holds no state; a row of the table below carries its whole script and the output it
// must give, so rows can be added or reordered freely.
class Preprocessor : public testing::TestWithParam<Case> {};
TEST_P(Preprocessor, RunsAsExpected) { scripttest::expectCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Script, Preprocessor,
    testing::Values(
        Case { "ObjectAndFunctionMacros",
               inMain("printf(\"%d %d\", N * 2, SQ(N + 1)); return 0;", "#define N 5\n#define SQ(x) ((x) * (x))\n"), "10 36" },
        Case { "StringizeAndPaste",
               inMain("int ab = 3; printf(\"%s %d\", STR(a + b), CAT(a, b)); return 0;", "#define STR(x) #x\n#define CAT(x, y) x ## y\n"),
               "a + b 3" },
        Case { "MacroArgumentsExpandFirst",
               inMain("printf(\"%d\", TWICE(TWICE(3))); return 0;", "#define TWICE(x) (2 * (x))\n"), "12" },
        Case { "UndefAndIfdef",
               inMain("#ifdef X\nprintf(\"X \");\n#endif\n#undef X\n#ifndef X\nprintf(\"noX\");\n#endif\nreturn 0;", "#define X 1\n"),
               "X noX" },
        Case { "IfElifElse",
               inMain("#if V > 2\nprintf(\"big\");\n#elif V == 2\nprintf(\"two\");\n#else\nprintf(\"small\");\n#endif\nreturn 0;", "#define V 2\n"),
               "two" },
        Case { "NestedConditionalsInSkippedBranch",
               inMain("#if 0\n#if 1\nprintf(\"no\");\n#else\nprintf(\"no\");\n#endif\n#elif defined(Y) && !defined Z\nprintf(\"yes\");\n#endif\nreturn 0;",
                      "#define Y\n"),
               "yes" },
        Case { "SingleBitOperatorsWithOrWithoutSpaces",
               inMain("#if A|B\nprintf(\"1\");\n#endif\n#if A | B\nprintf(\"2\");\n#endif\n#if A&B\nprintf(\"3\");\n#endif\nreturn 0;",
                      "#define A 2\n#define B 1\n"),
               "12" },
        Case { "BuiltInMacros",
               inMain("printf(\"%s %s %d %s\", C_INTERPRETER, QNC_VERSION, QNC_INTERPRETER, __LIBC__); return 0;"), "QNC 4.1 1 NEWLIB" },
        Case { "IdenticalRedefinitionIsAccepted", inMain("printf(\"%d\", M); return 0;", "#define M 3\n#define M 3\n"), "3" },
        Case { "ContinuedDefinitionAndComments",
               inMain("printf(\"%d\", LONG); /* a\ncomment */ return 0; // tail", "#define LONG 1 + \\\n   2 /* note */\n"), "3" },
        Case { "SpacesThatSeparateOperatorsAreKept", inMain("int a = 5, b = 2; printf(\"%d\", a - -b); return 0;"), "7" },
        Case { "SelfReferenceExpandsOnce",
               inMain("printf(\"%d\", A + B); return 0;", "int A = 4;\n#define A (A)\n#define B C\n#define C B\nint B = 1;\n"), "5" },
        Case { "RedefinitionWithAnotherBody", inMain("return 0;", "#define M 3\n#define M 4\n"),
               "Script: error 62 : redefinition of macro (t.c:3)\n", 62 },
        Case { "MacroDefinedAsItsOwnName", inMain("return 0;", "#define M M\n"),
               "Script: error 33 : #define error (t.c:2)\n", 33 },
        Case { "LastLineWithoutNewLine", "int main() { return 0; }", "Script: error 60 : line too long (t.c:1)\n", 60 },
        // The operand of "defined" is the macro's name also where a macro's expansion brings the
        // operator in: X expanded to 0 first would make both lines false.
        Case { "DefinedComesFromAMacroBody",
               inMain("#if HAS_X\nprintf(\"x\");\n#endif\n#if HAS_X_BARE && !HAS_Y\nprintf(\" bare\");\n#endif\n"
                      "return 0;",
                      "#define X 0\n#define HAS_X defined(X)\n#define HAS_X_BARE defined X\n#define HAS_Y defined ( Y )\n"),
               "x bare" },
        Case { "UnknownDirective", "#pragma once\nint main() { return 0; }\n", "Script: error 61 : invalid preprocessor directive (t.c:1)\n", 61 },
        Case { "UnknownDirectiveInASkippedBranch", "#if 0\n#ifdef NOTHING\n#pragma once\n#endif\n#endif\nint main() { return 0; }\n",
               "Script: error 61 : invalid preprocessor directive (t.c:3)\n", 61 },
        Case { "IncludeNameEndsAtSlash", "#include \"sub/x.h\"\n", "Script: error 61 : invalid preprocessor directive (t.c:1)\n", 61 },
        Case { "IncludeOutsideTheFolderIsRefused", "#include \"..\\\\secret.h\"\n",
               "Script: error 61 : invalid preprocessor directive (t.c:1)\n", 61 },
        Case { "MissingInclude", "#include \"nothere.h\"\n", "Script: error 66 : #include file not found (nothere.h:0)\n", 66 },
        Case { "ErrorDirective", "#error stop here\n", "Script: error 97 : #error directive (t.c:1)\n", 97 },
        Case { "EndifWithoutIf", "#endif\n", "Script: error 63 : #endif without #if (t.c:1)\n", 63 },
        Case { "ElseWithoutIf", "#else\n", "Script: error 64 : #else without #if (t.c:1)\n", 64 },
        Case { "ElifWithoutIf", "#elif 1\n", "Script: error 65 : #elif without #if (t.c:1)\n", 65 },
        Case { "UnclosedIf", "#if 1\nint x;\n", "Script: error 67 : #if, #ifdef, or #ifndef without #endif (t.c:2)\n", 67 },
        Case { "BadIfExpression", "#if (1\n#endif\n", "Script: error 70 : #if error (t.c:1)\n", 70 },
        Case { "IfDividesByZero", "#if 1 / 0\n#endif\n", "Script: error 70 : #if error (t.c:1)\n", 70 },
        Case { "MismatchedMacroArguments", inMain("return F(1, 2);", "#define F(a) a\n"),
               "Script: error 71 : mismatched macro arguments (t.c:5)\n", 71 },
        Case { "UnterminatedString", inMain("printf(\"abc);"), "Script: error 68 : unterminated string literal (t.c:4)\n", 68 },
        Case { "UnterminatedComment", inMain("return 0; /* open"), "Script: error 53 : unterminated comment (t.c:5)\n", 53 },
        Case { "LineNumbersSurviveMultiLineComments", inMain("/* one\ntwo\nthree */\nreturn 1 / 0;"),
               "Script: error 27 : divide by 0 (t.c:7)\n", 27 }),
    scripttest::caseName);

// Probes both sides of the limit: 25 open #if blocks are accepted and the 26th gives error 96.
TEST(ScriptPreprocessor, NestedConditionalsBeyondTheLimit)
{
    // The matching #endif lines are added so that depth is the one thing wrong with the text.
    // Without them the expected failure could as well be error 67, the unclosed #if.
    std::string deep, close;
    for (int i = 0; i < 26; ++i)
    {
        deep += "#if 1\n";
        close += "#endif\n";
    }
    // This text has no main, which does not matter because the error must come from the
    // directives.
    EXPECT_EQ(scripttest::runBoth(deep + close).error, 96);
    std::string ok, okClose;
    // One level fewer than above. If the limit is changed, both loop bounds and the expected
    // results move together.
    for (int i = 0; i < 25; ++i)
    {
        ok += "#if 1\n";
        okClose += "#endif\n";
    }
    // The accepted text needs a main, since error 0 means the whole script also ran.
    EXPECT_EQ(scripttest::runBoth(ok + okClose + "int main() { return 0; }\n").error, 0);
}

// Checks the depth limit first and then, in the same folder, that a normal include works for
// macros and functions alike.
TEST(ScriptPreprocessor, UserIncludesComeFromTheScriptsFolderAndNestTenDeep)
{
    testsupport::TempDir dir("inc");
    // Writes h0.h to h10.h, each including the next: h0.h includes h1.h, and h10.h includes h11.h.
    for (int i = 0; i < 11; ++i)
    {
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before a script reads the file.
        std::ofstream(dir / ("h" + std::to_string(i) + ".h"))
            << "#include \"h" << i + 1 << ".h\"\n";
    }
    // The chain has to end in a file that exists. Were h11.h absent, a run that missed the depth
    // limit would stop with error 66 instead of running through, which would hide what went wrong.
    std::ofstream(dir / "h11.h") << "int deep;\n";
    // h0 .. h10 nest eleven includes below the script.
    auto r = scripttest::runBoth("#include \"h0.h\"\nint main() { return 0; }\n", dir.path());
    EXPECT_EQ(r.error, 95);
    // The function uses the macro inside the header and main calls it from outside, so 1 + 42 = 43
    // needs both the macro and the declaration to come through the include.
    std::ofstream(dir / "value.h") << "#define VALUE 42\nint fromHeader(int x) { return x + VALUE; }\n";
    r = scripttest::runBoth(inMain("printf(\"%d\", fromHeader(1)); return 0;", "#include \"value.h\"\n"), dir.path());
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "43");
}

// An include that names a named pipe held the script thread until another program opened it;
// one that names a device never ended. Both are "not found" at once.
TEST(ScriptPreprocessor, AnIncludeThatIsNoRegularFileIsNotFoundAtOnce)
{
    testsupport::TempDir dir("inckinds");
    const auto pipe = (dir / "pipe.h").string();
    // This is the last ASSERT before the thread starts. An ASSERT leaves the test at once, and
    // leaving with the thread still joinable would end the process, so the checks after it are
    // EXPECTs.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The link gives the endless device a plain name inside the scripts folder, so the include is
    // judged by what the name leads to.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.h");
    // Atomic because this thread sets it while the helper thread polls it.
    std::atomic<bool> done { false };
    // Keeps a failure from hanging the test run. If an include blocks on opening the pipe, the
    // helper opens the write end after 20 seconds, which lets the reader go on and then see the
    // end of the file. When nobody is reading, the non-blocking open fails at once and close
    // merely gets an invalid descriptor.
    std::thread release([&] {
        testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(20));
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    });
    for (const std::string name : { "pipe.h", "zero.h" })
    {
        const auto start = std::chrono::steady_clock::now();
        const auto r = scripttest::runBoth("#include \"" + name + "\"\nint main() { return 0; }\n", dir.path());
        // Ten seconds is less than the helper's 20, so a run that finished only because the helper
        // opened the pipe still fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << name;
        EXPECT_EQ(r.error, 66) << name;
        EXPECT_EQ(r.output, "Script: error 66 : #include file not found (" + name + ":0)\n") << name;
    }
    // Set before the join, which would otherwise wait until the helper's 20 seconds are over.
    done = true;
    // The helper refers to done and pipe by reference, so it must end before they go out of scope.
    release.join();
}

TEST(ScriptPreprocessor, ErrorInAnIncludedFileNamesThatFile)
{
    testsupport::TempDir dir("incerr");
    std::ofstream(dir / "bad.h") << "int ok;\nint x = ;\n";
    const auto r = scripttest::runBoth("#include \"bad.h\"\nint main() { return 0; }\n", dir.path());
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(r.output, "Script: error 17 : expression error (bad.h:2)\n");
}

// The script's text is passed in memory and its path points into another folder, so the path can
// supply only the dump's name, not its place.
TEST(ScriptPreprocessor, DumpIsNamedAfterTheScriptInsideTheScriptsFolder)
{
    testsupport::TempDir dir("dump");
    testsupport::TempDir elsewhere("a.b.c");
    const std::string source = "#define N 7\nint main()\n{\n    return N;\n}\n";
    // The options keep a bare pointer to the sink, so it has to outlive the run.
    CollectingOutputSink sink;
    ScriptRunOptions options;
    options.output = &sink;
    options.scriptsFolder = juce::File(dir.path().string());
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    const std::string path = (elsewhere / "My.Script.c").string();
    // The result is the error number and not what main returns: main returns 7 here and 0 is
    // expected.
    EXPECT_EQ(RunScriptText(source.data(), (int) source.size(), path.c_str(), options), 0);
    // Only the last extension is replaced: My.Script.c becomes My.Script.cpp, not My.cpp.
    const auto dump = dir / "My.Script.cpp";
    ASSERT_TRUE(std::filesystem::exists(dump));
    EXPECT_EQ(std::filesystem::status(dump).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the dump is owner-only";
    const std::string text = testsupport::readFile(dump);
    // N is already expanded to 7, and the 4 in the marker is the line of the return statement in
    // the source.
    EXPECT_NE(text.find("/*0:4*/return 7;"), std::string::npos) << text;
    EXPECT_EQ(text.find("define"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// M1 stands for two x, M2 for four, and M39 for 2 to the power 39, about 550 billion. The run can
// end only if expansion stops at a limit, reported as error 98.
TEST(ScriptPreprocessor, ExponentialMacrosStopAtTheBufferLimit)
{
    std::string defs = "#define M0 x\n";
    // Each macro names the previous one twice, so 40 short definitions are enough and the source
    // itself stays small.
    for (int i = 1; i < 40; ++i)
        defs += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    const auto r = scripttest::runBoth(defs + "int main() { M39; return 0; }\n");
    EXPECT_EQ(r.error, 98);
}
}

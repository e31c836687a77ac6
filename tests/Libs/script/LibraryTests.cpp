// The C-library built-ins against expected output.
#include "ScriptTestSupport.h"
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using scripttest::Case;
using scripttest::inMain;

namespace
{
// Checks the built-in C functions a script can call, covering text, memory, mathematics, jumps and
// files. Short cases are table rows that expectCase runs and compares; the tests after the table
// need real files, timing or the C library's own result, so they build a script, run it with
// runBoth and inspect the error number and output themselves. Paths reach those scripts as #define
// lines ahead of main, and each test that touches files works in a temporary directory of its own.
class Library : public testing::TestWithParam<Case> {};
// One body serves the whole table, so a row for a failing call differs from the others only in its
// expected line and error number.
TEST_P(Library, GivesExpectedOutput) { scripttest::expectCase(GetParam()); }

// The literal 0 is accepted as null text and prints (null), but an int variable holding 0 stops
// with error 3. A long printf shows 1023 characters and still returns 2000. After longjmp the
// statement containing setjmp runs again from its start: in the first setjmp row runs++ stands
// before that statement, so it stays 1, while in the callee row it stands after and reaches 2. A
// function body in the script replaces the built-in of that name, so abs(-5) gives -5 + 100 = 95.
// A call of exit(3) ends the run without an error.
INSTANTIATE_TEST_SUITE_P(
    Script, Library,
    testing::Values(
        Case { "PrintfConversions",
               inMain("printf(\"[%5d|%-4d|%04x|%X|%o|%u|%c|%s|%.3s|%8.3f|%e|%g|%%]\", 42, 7, 255, 255, 8, -1, 'A', \"str\", \"abcdef\", 3.14159, 1500.0, 0.5); return 0;"),
               "[   42|7   |00ff|FF|10|4294967295|A|str|abc|   3.142|1.500000e+03|0.5|%]" },
        Case { "PrintfStarWidthAndNullText", inMain("printf(\"%*d|%s\", 4, 1, (char *) 0); return 0;"), "   1|(null)" },
        Case { "PrintfReturnsLength", inMain("int n = printf(\"hello\"); printf(\" %d\", n); return 0;"), "hello 5" },
        Case { "SprintfAndSscanf",
               inMain("char b[40]; int a, n; double d; char w[10]; sprintf(b, \"%d,%s\", 12, \"x\"); n = sscanf(\"17 2.5 word\", \"%d %lf %s\", &a, &d, w); printf(\"%s %d %d %.1f %s\", b, n, a, d, w); return 0;"),
               "12,x 3 17 2.5 word" },
        Case { "SscanfHexScansetAndEnd",
               inMain("int h = 0, n; char s[10]; n = sscanf(\"ff:abc,\", \"%x:%[a-z]\", &h, s); printf(\"%d %d %s %d\", n, h, s, sscanf(\"\", \"%d\", &h)); return 0;"),
               "2 255 abc -1" },
        Case { "StringFunctions",
               inMain("char b[32]; strcpy(b, \"abc\"); strcat(b, \"def\"); strncat(b, \"ghij\", 2); printf(\"%s %d %d %d %d %d \", b, strlen(b), strcmp(\"a\", \"c\"), strcmp(\"c\", \"a\"), strcmp(\"x\", \"x\"), strncmp(\"abcd\", \"abxx\", 2)); printf(\"%s %s %s\", strchr(b, 'd'), strrchr(\"a.b.c\", '.'), strstr(b, \"cde\")); return 0;"),
               "abcdefgh 8 -1 1 0 0 defgh .c cdefgh" },
        Case { "StrncpyPadsAndStrtokSplits",
               inMain("char b[8]; char t[20]; char *p; strncpy(b, \"ab\", 4); strcpy(t, \"one, two,,three\"); printf(\"%d%d \", b[1], b[3]); for (p = strtok(t, \", \"); p; p = strtok(NULL, \", \")) printf(\"<%s>\", p); return 0;"),
               "980 <one><two><three>" },
        Case { "MemoryFunctions",
               inMain("char a[8]; char b[8]; memset(a, 'x', 7); a[7] = 0; memcpy(b, a, 8); b[2] = 'a'; printf(\"%s %s %d %d %d\", a, b, memcmp(a, b, 8), memcmp(b, a, 3), memchr(a, 'q', 8) == NULL); return 0;"),
               "xxxxxxx xxaxxxx 1 -1 1" },
        Case { "CharacterClasses",
               inMain("printf(\"%d%d%d%d%d%d%d %c%c\", isdigit('5') != 0, isalpha('5') != 0, isupper('A') != 0, islower('A') != 0, isspace(' ') != 0, isalnum('_') != 0, isprint('\\n') != 0, toupper('q'), tolower('Q')); return 0;"),
               "1010100 Qq" },
        Case { "Conversions",
               inMain("printf(\"%d %d %.2f %d\", atoi(\"  -42x\"), atol(\"99\"), atof(\"2.25e1\"), abs(-5)); return 0;"), "-42 99 22.50 5" },
        Case { "Allocation",
               inMain("int *p = malloc(10 * sizeof(int)); int *q = calloc(4, 4); int i; for (i = 0; i < 10; i++) p[i] = i; printf(\"%d %d %d\", p[9], q[3], p != q); free(p); free(q); free(NULL); return 0;"),
               "9 0 1" },
        Case { "Mathematics",
               inMain("printf(\"%.0f %.6f %.1f %.1f %.1f %.3f %.3f\", pow(2, 10), atan2(1, 0), sqrt(2.25), floor(-1.5), ceil(1.2), sin(M_PI / 2), log10(1000)); return 0;"),
               "1024 1.570796 1.5 -2.0 2.0 1.000 3.000" },
        Case { "UtilitiesNarrowToFloat",
               inMain("printf(\"%.17f %.1f %.1f %.1f %.1f\", mintwo(0.1, 0.2), maxfour(1, 4, 3, 2), scaleandqualify(150, 0, 200, 1), scaleandqualify(150, 0, 200, 0), scaleandqualify(500, 0, 200, 1)); return 0;"),
               "0.10000000149011612 4.0 75.0 0.0 100.0" },
        Case { "Base64Decode",
               inMain("char o[8]; int n; memset(o, 0, 8); n = base64_decode(\"QUJD\", o, 0); printf(\"%d %s \", n, o); memset(o, 0, 8); n = base64_decode(\"QU JD==\", o, 0); printf(\"%d %s \", n, o); memset(o, 0, 8); n = base64_decode(\"QUJD\", o, 2); printf(\"%d %s \", n, o); memset(o, 0, 8); n = base64_decode(\"QU%41JD\", o, 0); printf(\"%d %s %d\", n, o, base64_decode(\"\", o, 0)); return 0;"),
               "3 ABC 3 ABC 2 AB 3 ABC 0" },
        Case { "SetjmpRunsTheStatementAgain",
               inMain("static int runs = 0; runs++; if (setjmp(env) == 0) { printf(\"first \"); jump(); } else printf(\"again %d \", runs); printf(\"%d\", last); return 0;",
                      "jmp_buf env;\nint last;\nvoid jump() { last = 3; longjmp(env, 3); }\n"),
               "first again 1 3" },
        Case { "SetjmpValueSeenBySecondRun",
               inMain("int v; if ((v = setjmp(env)) == 0) longjmp(env, 7); printf(\"%d\", v); return 0;", "jmp_buf env;\n"), "7" },
        Case { "AScriptsOwnBodyForABuiltInNameIsCalled",
               inMain("printf(\"%d\", abs(-5)); return 0;", "int abs(int value) { return value + 100; }\n"), "95" },
        Case { "ExitEndsTheRunWithoutError", inMain("printf(\"a\"); exit(3); printf(\"b\"); return 0;"), "a" },
        Case { "LineNumberAndFileName", inMain("printf(\"%d %s\", _lineno(), _filename()); return 0;"), "4 t.c" },
        Case { "PutsGoesToScriptOutput", inMain("puts(\"line\"); return 0;"), "line" },
        Case { "LongPrintfIsCutForTheConsole",
               inMain("char b[2001]; int n; memset(b, 'y', 2000); b[2000] = 0; n = printf(\"%s\", b); printf(\"|%d\", n); return 0;"),
               std::string(1023, 'y') + "|2000" },
        Case { "ReservedNamesYieldZero",
               inMain("printf(\"%d %d\", ping(1), stricmp(\"a\", \"b\")); return 0;", "int ping(int host);\nint stricmp(char *a, char *b);\n"),
               "0 0" },
        Case { "ClockAdvances",
               inMain("int a = msticks(); sleep(20); printf(\"%d\", msticks() - a >= 15); return 0;"), "1" },
        Case { "AtoiOfNullStopsTheRun", inMain("return atoi(NULL);"), "Script: error 47 : incompatible pointers (t.c:4)\n", 47 },
        Case { "IntegerVariableForTextIsAnError", inMain("int z = 0; printf(\"%s|\", 0); printf(\"%s\", z); return 0;"),
               "(null)|Script: error 3 : not an address (t.c:4)\n", 3 },
        Case { "LongjmpWithoutSetjmp", inMain("longjmp(env, 1); return 0;", "jmp_buf env;\n"),
               "Script: error 58 : longjmp without setjmp (t.c:5)\n", 58 },
        // As in C, the jump is allowed while the function that called setjmp runs, also after
        // the statement that called it has ended.
        Case { "LongjmpInALaterStatementOfTheSameFunction",
               inMain("int v; v = setjmp(env); printf(\"%d \", v); if (v < 3) longjmp(env, v + 1); printf(\"end\"); return 0;", "jmp_buf env;\n"),
               "0 1 2 3 end" },
        Case { "LongjmpFromACalleeAfterTheSetjmpStatementEnded",
               inMain("int v; int runs = 0; v = setjmp(env); runs++; if (v == 0) jump(); printf(\"%d %d\", v, runs); return 0;",
                      "jmp_buf env;\nvoid jump() { longjmp(env, 5); }\n"),
               "5 2" },
        Case { "LongjmpAfterTheFunctionOfTheSetjmpReturned",
               inMain("mark(); longjmp(env, 1); return 0;", "jmp_buf env;\nvoid mark() { setjmp(env); }\n"),
               "Script: error 58 : longjmp without setjmp (t.c:6)\n", 58 }),
    scripttest::caseName);

// Writes a file with each kind of output call, then reads it back in the same order with the
// matching input calls, so that a wrong file position in one call spoils the calls after it.
TEST(ScriptLibrary, FilesRoundTripThroughTheInterpretersOwnTable)
{
    testsupport::TempDir dir("files");
    // The path is pasted into a string literal of the script through the PATH macro.
    const std::string path = (dir / "data.txt").string();
    // The file holds "5 1.500000" and its newline (11 bytes), "second" and its newline (7), Z (1)
    // and wxyz (4), which is the 23 that ftell reports at the end. The lone fgetc after fscanf
    // takes the newline that fscanf leaves; without it fgets would return an empty line. Clearing
    // buf first gives the text its closing zero, since fread stores only the 4 bytes it finds.
    // Asking for 8 bytes is what sets the end-of-file flag.
    const std::string source = inMain(
        "FILE *f = fopen(PATH, \"w\"); char line[40]; int a; double d; char buf[8];\n"
        "fprintf(f, \"%d %f\\n\", 5, 1.5); fputs(\"second\\n\", f); fputc('Z', f); fwrite(\"wxyz\", 1, 4, f); fclose(f);\n"
        "f = fopen(PATH, \"r\"); fscanf(f, \"%d %lf\", &a, &d); fgetc(f); fgets(line, 40, f);\n"
        "printf(\"%d %.1f %s\", a, d, line); printf(\"%c \", fgetc(f)); memset(buf, 0, 8); printf(\"%d %s \", fread(buf, 1, 8, f), buf);\n"
        "printf(\"%d \", feof(f) != 0); fseek(f, 0, SEEK_END); printf(\"%d \", ftell(f)); rewind(f); printf(\"%d \", ftell(f));\n"
        "printf(\"%d %d\", fclose(f), fopen(\"" + (dir / "missing" / "x").string() + "\", \"r\") == NULL); return 0;",
        "#define PATH \"" + path + "\"\n");
    const auto r = scripttest::runBoth(source);
    EXPECT_EQ(r.error, 0);
    // After wxyz come feof as 1, the length 23, position 0 after rewind, 0 from fclose, and 1
    // because the file in the directory that was not created cannot be opened.
    EXPECT_EQ(r.output, "5 1.5 second\nZ 4 wxyz 1 23 0 0 1");
}

// Each row is run by the script (sprintf, fprintf and printf) and by the C library here; the
// script must write the same bytes and count what C counts.
TEST(ScriptLibrary, FormattedOutputOfAnyLengthMatchesTheCLibrary)
{
    // Keeps the script's and the C library's view of one conversion together, so that both are
    // given the same format and argument.
    struct Row
    {
        const char* format;
        const char* argument;   // as the script writes it
        // Returns the full length even when the buffer is too small, as snprintf does; the loop
        // below depends on that to size its buffer.
        std::function<int(char*, size_t)> c;
    };
// The argument is used twice: #argument turns its source text into a string for the script, and
// the lambda compiles the same tokens for snprintf. It must therefore be an expression that means
// the same in both languages.
#define ROW(format, argument) Row { format, #argument, [](char* out, size_t size) { return std::snprintf(out, size, format, argument); } }
    // Most rows are wider than 500 characters, and three print a zero byte, which ends a C string
    // early. The longest gives 900 characters, which fits the script's buffer of 2048 and, with
    // the two counts before it, stays below the 1023 characters after which the console output of
    // a printf is cut.
    const Row rows[] = {
        ROW("%600d|", 5),          ROW("%-513i|", -7),        ROW("%.520d", 42),          ROW("%900x", 255),
        ROW("%.600f", 1.5),        ROW("%0530.3e", 2.5),      ROW("%520c", 'z'),          ROW("%-700s|", "abc"),
        ROW("%c", 0),              ROW("[%c]", 0),            ROW("%3c|", 0),             ROW("%d%%", 12),
    };
#undef ROW
    testsupport::TempDir dir("printf");
    const auto path = (dir / "out.txt").string();
    // All rows share one script and one output file, so the file is opened here once and closed
    // only after the last row.
    std::string body = "char b[2048]; int n, m, k, i; FILE *f = fopen(PATH, \"w\");\n";
    std::string expectedOutput, expectedFile;
    for (const auto& row : rows)
    {
        // The format is placed inside a string literal of the script, so a quote in it must be
        // escaped. The argument needs no such step because it is already source text.
        const std::string format = juce::String(row.format).replace("\"", "\\\"").toStdString();
        // sprintf and fprintf run first and leave their counts in n and m. Zero bytes in b are
        // then replaced by @, as %s would otherwise stop at the first one, and the final printf
        // sends the unchanged conversion straight to the output.
        body += "n = sprintf(b, \"" + format + "\", " + row.argument + "); m = fprintf(f, \"" + format + "\", " + row.argument + ");\n"
                "for (i = 0; i < n; i++) if (b[i] == 0) b[i] = '@';\n"
                "printf(\"%d %d %s|\", n, m, b); k = printf(\"" + format + "\", " + row.argument + "); printf(\"|%d\\n\", k);\n";
        // The first call only measures; the extra byte is for the closing zero that snprintf
        // writes.
        std::vector<char> written((size_t) row.c(nullptr, 0) + 1);
        const int count = row.c(written.data(), written.size());
        // Passing the length keeps zero bytes inside the string. For "[%c]" with 0 the count is 3,
        // shown becomes [@], and c_str() stops after the bracket, so the expected line is "3 3
        // [@]|[|3".
        const std::string text(written.data(), (size_t) count);
        std::string shown = text;
        std::replace(shown.begin(), shown.end(), '\0', '@');
        // A printed line ends at a zero byte, as the output window shows it.
        expectedOutput += std::to_string(count) + " " + std::to_string(count) + " " + shown + "|" + text.c_str() + "|" + std::to_string(count) + "\n";
        // The file is expected to hold the raw bytes, zero bytes included, without the cut that
        // applies to printed lines.
        expectedFile += text;
    }
    const auto r = scripttest::runBoth(inMain(body + "fclose(f); return 0;", "#define PATH \"" + path + "\"\n"));
    EXPECT_EQ(r.error, 0) << r.log;
    EXPECT_EQ(r.output, expectedOutput);
    // The file is read after the run, when the script's fclose has written out its buffered data.
    EXPECT_EQ(testsupport::readFile(dir / "out.txt"), expectedFile);
}

// A script's fopen takes regular files only: on a named pipe it held the script thread (and the
// console's end) until another program opened the pipe's other end, and /dev/zero read for ever.
TEST(ScriptLibrary, FopenOfANamedPipeOrADeviceFailsAtOnce)
{
    testsupport::TempDir dir("fopenkinds");
    const auto pipe = (dir / "pipe").string();
    // This has to stop the test when it fails: without the pipe, opening the path for writing
    // would simply create a plain file. It also comes before the thread starts, since leaving the
    // function with an unjoined thread would terminate the program.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The link makes the device reachable under an ordinary name, so the check has to look at what
    // the link points to.
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    // Lets a reader or writer held by the pipe go after a while, so that such a fault ends the test.
    std::atomic<bool> done { false };
    // Waits until the script is done or 20 seconds have passed, then opens each end of the pipe
    // once. Opening for writing frees a blocked reader and opening for reading frees a blocked
    // writer; O_NONBLOCK keeps this thread from blocking in turn. If nobody holds the other end,
    // the open for writing fails and close merely gets -1.
    std::thread release([&] {
        testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(20));
        for (const int flags : { O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK })
            ::close(::open(pipe.c_str(), flags));
    });
    const auto start = std::chrono::steady_clock::now();
    // The fourth fopen is the counter-check: a plain new file must still open, so refusing every
    // path would not pass.
    const auto r = scripttest::runBoth(inMain(
        "printf(\"%d %d %d %d\", fopen(PIPE, \"r\") == NULL, fopen(PIPE, \"w\") == NULL, fopen(ZERO, \"r\") == NULL,"
        " fopen(FILE_OK, \"w\") != NULL); return 0;",
        "#define PIPE \"" + pipe + "\"\n#define ZERO \"" + (dir / "zero").string() + "\"\n#define FILE_OK \"" + (dir / "plain").string() + "\"\n"));
    const auto took = std::chrono::steady_clock::now() - start;
    // Set before the join, otherwise the thread would sit out its full 20 seconds.
    done = true;
    // The thread refers to done and pipe on this stack frame, so it has to end before they do.
    release.join();
    EXPECT_EQ(r.error, 0) << r.log;
    EXPECT_EQ(r.output, "1 1 1 1");
    // The limit lies below the 20 seconds of the helper thread, so an fopen that returned only
    // because the helper freed it still fails the test.
    EXPECT_LT(took, std::chrono::seconds(10));
}

// The script never closes its files, so all of them count against the limit at the same time; the
// loop index 15 is the attempt that must yield NULL.
TEST(ScriptLibrary, FifteenFilesAtOnceAndTheSixteenthFails)
{
    testsupport::TempDir dir("many");
    const std::string source = inMain(
        "FILE *f[16]; int i; char name[300];\n"
        "for (i = 0; i < 16; i++) { sprintf(name, \"%s/f%d\", DIR, i); f[i] = fopen(name, \"w\"); printf(\"%d\", f[i] != NULL); }\n"
        "return 0;",
        "#define DIR \"" + dir.path().string() + "\"\n");
    // The digits printed are one per attempt, in order, so the position of the 0 shows at which
    // file the table was full.
    const auto r = scripttest::runBoth(source);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "1111111111111110");
    // The 16th file was opened and closed again; nothing is left open by the run.
    EXPECT_TRUE(std::filesystem::exists(dir / "f15"));
}

// The script's fclose(stdout) must report -1 and leave its stream usable. The last two checks do
// the same for the test program's own stdout, which later tests still write to.
TEST(ScriptLibrary, ClosingStandardOutputLeavesItOpen)
{
    const auto r = scripttest::runBoth(inMain("printf(\"%d \", fclose(stdout)); printf(\"%d\", fputs(\"\", stdout) >= 0); return 0;"));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "-1 1");
    EXPECT_NE(std::fputs("", stdout), EOF);
    EXPECT_EQ(std::ferror(stdout), 0);
}
}

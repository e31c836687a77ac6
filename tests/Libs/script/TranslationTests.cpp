// The translated form of functions against the token-walking evaluator. Every run here goes
// through both (scripttest::runBoth compares output, error and log); the cases aim at what the
// translation has to mirror: when operands are read, where the current line stands after loops
// and split expressions, the type each operator and call result takes, and the errors and their
// lines.
#include "ScriptTestSupport.h"

using scripttest::inMain;
using scripttest::runBoth;

namespace
{
// One script with the result that both forms must give. runBoth compares the two forms with each
// other; the fixed values here also catch a mistake that both forms share. They are the results of
// this interpreter, not those of a C compiler: with i = 7, i / 2.0 is expected to print 3.000000.
struct Translated
{
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    std::string body;       // the script after "#include <qnc.h>"
    // Text printed before an error runs straight into the error line, which ends with a line end
    // of its own, as in "1 0 0 Script: error 27 : divide by 0 (t.c:2)\n".
    std::string expected;   // everything printed, an error line included
    // 0 when the script runs to its end, otherwise the same number as in the error line of
    // expected.
    int error;
    // Every statement but the start statement runs translated; otherwise some are left to the
    // evaluator (a switch, a value whose type depends on the branch taken).
    bool allTranslated = true;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// Translated. Without it a failed case would be shown as the raw bytes of the struct.
void PrintTo(const Translated& t, std::ostream* os)
{
    *os << t.name;
}

std::string withHeader(const std::string& body)
{
    // The last line end is needed: the bodies end in a bare "}", and a script whose last line has
    // no line end stops with error 60.
    return "#include <qnc.h>\n" + body + "\n";
}

class TranslatedScripts : public testing::TestWithParam<Translated> {};

TEST_P(TranslatedScripts, RunAsOnTheEvaluator)
{
    const auto& c = GetParam();
    ScriptRunStatistics stats;
    ScriptRunOptions options;
    // runBoth hands the same pointer to both runs, the evaluator first and the translated form
    // second. The checks below therefore read the counts as the translated run left them; swapping
    // the two runs in runOnce's callers would make them describe the evaluator.
    options.statistics = &stats;
    // With an empty folder runOnce writes no dump and takes the system headers as the scripts
    // folder, so the cases leave no files behind and need none of their own.
    const auto r = runBoth(withHeader(c.body), {}, options);
    EXPECT_EQ(r.output, c.expected);
    EXPECT_EQ(r.error, c.error);
    // The comparison means something only when the translated form did the work.
    EXPECT_EQ(stats.translatedFunctions, stats.functions);
    // A case with allTranslated false must still do less than half of its work on the evaluator:
    // of 100 statements, 49 on the evaluator pass (100 > 98) and 50 fail.
    if (c.allTranslated)
        EXPECT_EQ(stats.evaluatorStatements, 1u);
    else
        EXPECT_GT(stats.statements, 2 * stats.evaluatorStatements);
}

// The cases pin down the order of evaluation as well as results. In g + bump(), g starts at 1,
// bump() raises it to 11 and returns 2, and the sum must be 13: the left operand is read only when
// the operator applies. For the same reason *bad + 1 / z has to end with the division error and
// not with one about the address. The prefix Script makes the full suite name
// Script/TranslatedScripts, which keeps these cases apart from the plain TranslatedScripts tests
// below.
INSTANTIATE_TEST_SUITE_P(
    Script, TranslatedScripts,
    testing::Values(
        Translated { "LinesAfterLoopsInitialisersAndSplitConditions",
                     R"(int main()
{
    int i = 0, n = 3, t = 0;
    while (i < n) { i++;
       t += i; }  printf("%d ", _lineno());
    for (i = 0; i < 2; i++)
        ;  printf("%d ", _lineno());
    for (i = 0; i < 2; i++) { int a = i,
                                  b = a + _lineno();
        t += b; }
    while (i <
           5) i++;
    if (t) printf("%d %d ", t, _lineno()); else printf("%d ",
        _lineno());
    do i--; while (i >
                   3); printf("%d", _lineno());
    return 0;
})",
                     "5 8 25 14 17", 0 },
        Translated { "OperandsReadWhenTheOperatorApplies",
                     R"(int g = 1, a[4] = { 1, 2, 3, 4 }, *p;
int bump() { g = g + 10; return 2; }
int step() { p++; return 100; }
int main()
{
    int i = 0;
    p = a;
    printf("%d %d ", g + bump(), g);
    printf("%d %d ", a[i] + (i = 2), i);
    printf("%d %d ", *p + step(), *p);
    g = 5; g += bump(); printf("%d ", g);
    return 0;
})",
                     "13 11 3 2 101 2 17 ", 0 },
        Translated { "ErrorOfTheRightOperandBeforeTheLeftRead",
                     R"(int main()
{
    int *bad = (int *) 16, z = 0;
    printf("%d", *bad + 1 / z);
    return 0;
})",
                     "Script: error 27 : divide by 0 (t.c:5)\n", 27 },
        Translated { "ErrorOfTheValueBeforeTheStore",
                     R"(int main()
{
    int a[2], z = 0;
    a[200000000] = 1 / z;
    return 0;
})",
                     "Script: error 27 : divide by 0 (t.c:5)\n", 27 },
        Translated { "UnsignedCharShortAndLongWidths",
                     R"(int main()
{
    unsigned int u = 5; unsigned char uc = 250; char c = 120; short s = 32000; unsigned short us = 65530; long l = 7;
    u = u - 10; uc += 10; c += 10; s += 1000; us += 10;
    printf("%u %d %d %d %d %d %d|", u, u > 5, u / 2, uc, c, s, us);
    printf("%d %d %d %d|", 7 % -3, -7 / 2, -7 >> 1, 1 << 33);
    printf("%d %d %d|", uc < -1, c < -1, (int) sizeof(l * 2));
    printf("%d %d %d|", u % 7, l * 3 + 1, -u);
    return 0;
})",
                     "4294967291 1 2147483645 4 -126 -32536 4|7 -3 -4 2|1 1 4|6 22 5|", 0 },
        Translated { "DoublesAndIntsFollowTheLeftOperand",
                     R"(int main()
{
    double d = 2.5, h = 0.5; int i = 7, z = 0;
    printf("%f %d %f %d|", d * 2, i / 2, i / 2.0, 1 + 0.5);
    printf("%d %d %d %d|", h == z, z == h, d > i, i > d);
    printf("%f %f %d|", -d, d - 1, (int) -d);
    d = i; i = 9.99; printf("%f %d|", d, i);
    d += 1; d *= 2; d -= 0.5; d /= 3; printf("%f|", d);
    i += 1.9; printf("%d|", i);
    if (h) printf("yes|"); else printf("no|");
    return 0;
})",
                     "5.000000 3 3.000000 1|1 0 0 1|-2.500000 1.500000 -2|7.000000 9|5.166667|10|no|", 0 },
        Translated { "PointerArithmeticAndArrays",
                     R"(int a[3][4], total;
int main()
{
    int k, *p = &a[1][0], *q; char s[8], *c = s;
    for (k = 0; k < 12; k++) a[k / 4][k % 4] = k * k;
    p++; p += 2; q = p - 3;
    printf("%d %d %d %d %d|", *p, p[1], a[2][3], &a[2][0] - p, q < p);
    printf("%d %d %d|", p == &a[1][3], *(q + 1), (int) sizeof(a[1]));
    strcpy(s, "abc"); while (*c) c++; printf("%d %d|", c - s, c > s);
    for (p = &a[0][0]; p < &a[0][0] + 12; p++) total += *p;
    printf("%d", total);
    return 0;
})",
                     "49 64 121 1 1|1 25 16|3 1|506", 0 },
        Translated { "StructuresThroughPointersAndArrays",
                     R"(struct pt { int x; double y; char name[8]; struct pt *next; };
struct pt pts[4];
int sum(struct pt *p) { int s = 0; while (p) { s += p->x; p = p->next; } return s; }
int main()
{
    int i; struct pt local, *q = &local;
    for (i = 0; i < 4; i++) { pts[i].x = i * 3; pts[i].y = i / 2.0; pts[i].next = i < 3 ? &pts[i + 1] : 0; sprintf(pts[i].name, "p%d", i); }
    printf("%d %f %s|", sum(pts), pts[3].y, pts[2].name);
    q->x = 5; local.y = q->x * 1.5; q->x += 2; local.x++;
    printf("%d %f %c|", local.x, q->y, pts[1].name[1]);
    (*q).x = 1; printf("%d %d", q->x, pts[1].next->next->x);
    return 0;
})",
                     "18 1.000000 p2|8 5.000000 1|1 9", 0, false },
        Translated { "CallsConvertArgumentsAndKeepResultTypes",
                     R"(double half(double x) { return x / 2; }
int trunc(int x) { return x; }
int low(char c) { return c; }
int first(int n, ...) { return n; }
double three() { return 3; }
int mixed(int k) { if (k) return 1; return 2.5; }
int pick(int x) { switch (x) { case 1: return 10; default: return 20; } }
int main()
{
    printf("%f %d %d %d|", half(3), trunc(2.9), low(300), first(4, 5, 6));
    printf("%d %f|", three() / 2, three() / 2.0);
    printf("%d %f|", mixed(1), mixed(0) + 0.0);
    printf("%d %d", pick(1), pick(2) + pick(1));
    return 0;
})",
                     "1.500000 2 44 4|1 1.000000|1 2.500000|10 30", 0, false },
        Translated { "NullTextsFromConstantsNotFromVariables",
                     R"(int zero() { return 0; }
int zeroVar() { int z = 0; return z; }
int main()
{
    int z = 0;
    printf("[%s] [%s]|", 0, zero());
    printf("[%s]", zeroVar());
    return 0;
})",
                     "[(null)] [(null)]|Script: error 3 : not an address (t.c:8)\n", 3 },
        Translated { "VariableHoldingZeroIsNoText",
                     R"(int main()
{
    int z = 0;
    printf("[%s]", z);
    return 0;
})",
                     "Script: error 3 : not an address (t.c:5)\n", 3 },
        Translated { "BreakAndContinueCounters",
                     R"(int n;
void leave() { break; }
int main()
{
    int i, j, c = 0;
    for (i = 0; i < 3; i++) leave();
    for (i = 0; i < 4; i++) { for (j = 0; j < 4; j++) { if (j == 2) break; if (j == 0) continue; c += 10; } if (i == 2) continue; c++; }
    i = 0; do { i++; if (i == 3) break; } while (++n < 10);
    printf("%d %d %d", c, i, n);
    return 0;
})",
                     "43 3 3", 0 },
        Translated { "BuiltinResultsInExpressions",
                     R"(int main()
{
    char s[32], *m; int *h;
    strcpy(s, "hello");
    printf("%d %d %d|", strlen(s) + 1, strcmp(s, "help") < 0, strncmp(s, "help", 3) == 0);
    printf("%f %f %d|", atof("1.25") * 2, sqrt(16.0) + pow(2, 3), atoi("41") + 1);
    printf("%d %d %d|", strchr(s, 108) - s, strstr(s, "lo") - s, strrchr(s, 108) - s);
    printf("%s %d|", strcat(s, "!"), toupper(104) - 32);
    m = malloc(16); strcpy(m, "xyz"); printf("%c %d|", *(m + 1), memcmp(m, "xyy", 3));
    printf("%d %d %f|", abs(-4) * 2, isdigit(55) != 0, fabs(-2.5) + floor(1.7));
    h = &errno; printf("%d %d", *h >= 0, sprintf(s, "%d", 12345) + 1);
    free(m);
    return 0;
})",
                     "6 1 1|2.500000 12.000000 42|2 3 3|hello! 40|y 1|8 1 3.500000|1 6", 0 },
        Translated { "CompoundAssignmentsOnEveryKindOfTarget",
                     R"(struct r { int n; char c; double d; };
int main()
{
    int x = 10, a[3] = { 1, 2, 3 }, *p = a; char c = 100; double d = 1.5; struct r s, *ps = &s;
    x += 5; x -= 2; x *= 3; x /= 2; x %= 7; x <<= 3; x >>= 1; x |= 5; x &= 13; x ^= 6;
    a[1] += 40; a[2] *= a[1]; *p -= 1; p += 2; *p /= 3;
    c += 100; d *= 4; d -= 1; ps->n = 7; ps->n *= 6; ps->c = 1; ps->c += 300; ps->d = 2; ps->d /= 8;
    printf("%d %d %d %d %d %f %d %d %f", x, a[0], a[1], a[2], c, d, s.n, s.c, s.d);
    return 0;
})",
                     "3 0 42 42 -56 5.000000 42 45 0.250000", 0 },
        Translated { "IncrementsOnEveryKindOfTarget",
                     R"(int main()
{
    int i = 5, a[2] = { 7, 9 }, *p = a; char c = 127; short s = -32768; double d = 0.5; unsigned char u = 0;
    printf("%d %d %d|", i++, ++i, i--);
    printf("%d %d %d|", a[0]++, ++a[1], *p++);
    printf("%d %d %d %d|", *p, c++, c, --s);
    printf("%f %f %d %d", d++, ++d, u--, u);
    return 0;
})",
                     "5 7 7|7 10 8|10 127 -128 32767|0.500000 2.500000 0 255", 0 },
        Translated { "CastsBetweenScalarTypes",
                     R"(int main()
{
    int i = 300; double d = -2.75; char *s = "A";
    printf("%d %d %d %d|", (char) i, (unsigned char) i, (short) 70000, (unsigned short) -1);
    printf("%d %f %d %d|", (int) d, (double) i / 7, (int) 3.99, (long) d);
    printf("%d %d|", (int) *s, (int) (char *) 0);
    (void) printf("%s", "v");
    return 0;
})",
                     "44 44 4464 65535|-2 42.857143 3 -2|65 0|v", 0 },
        Translated { "LogicalAndConditionalOperators",
                     R"(int calls;
int count(int v) { calls++; return v; }
int main()
{
    int a = 0, b = 2, x = 1, y = 2;
    if (0 && (a = 1)) ;
    printf("%d %d %d %d|", a, b && 3, 0 || count(0), count(1) || count(1));
    printf("%d %f %f|", (b > 1 ? 1 : 2.5) + 0, (b < 1 ? 1 : 2.5) + 0, b ? 0.5 : 1.5);
    (b ? x : y) = 9; printf("%d %d %d|", x, y, calls);
    printf("%d %d", !b, ~b);
    return 0;
})",
                     "0 1 0 1|1 2.500000 0.500000|9 2 2|0 -3", 0, false },
        Translated { "SizeofForms",
                     R"(struct s { char c; int i; };
int main()
{
    int a[5], *p = a; double d; char t[] = "abc";
    printf("%d %d %d %d %d %d %d|", sizeof(int), sizeof(double), sizeof(a), sizeof(p), sizeof(struct s), sizeof(t), sizeof("abcd"));
    printf("%d %d", sizeof(d + 1), sizeof(a[0]));
    return 0;
})",
                     "4 8 20 4 8 4 5|8 4", 0 },
        Translated { "CommaExpressions",
                     R"(int main()
{
    int i = 0, j = 0, k;
    k = (i++, j += 5, i + j);
    for (i = 0, j = 10; i < j; i++, j--) ;
    printf("%d %d %d", k, i, j);
    return 0;
})",
                     "6 5 5", 0 },
        Translated { "ErrorOnALaterPassOfAnIncrement",
                     R"(int rem(int a, int b) { return a % b; }
int main()
{
    int i, s = 0;
    for (i = 3; i >= 0; s += 12 / i, i--)
        printf("%d ", rem(10, i));
    return 0;
})",
                     "1 0 0 Script: error 27 : divide by 0 (t.c:2)\n", 27 },
        Translated { "SwitchScansItsLabelsInOrder",
                     R"(int seen;
int key(int k) { seen = seen * 10 + k; return k; }
int name(int x)
{
    switch (x) { case 1: return 10; case 2: case 3: return 20 + x;
        default: return -1; }
}
int main()
{
    int i, s = 0;
    for (i = 0; i < 6; i++)
    {
        switch (i) {
        case 0: s += 1;
        case 1: s += 2; break;
        default: s += 100;
        case 4: s += 4; continue;
        case 5:
            { int t = i * 2; s += t; }
            break;
        }
        s += 1000;
    }
    printf("%d %d %d %d|", s, name(1), name(3) + name(2), name(9));
    switch (seen) { case 0: printf("a"); } printf("%d|", _lineno());
    switch (2) { case key(1): printf("x"); break; case key(2): printf("y"); case key(3): printf("z"); }
    printf("%d|", seen);
    switch (7) { case 1: s = 0; } printf("%d", s);
    switch (1) {
        case 1:
            printf("%d", _lineno());
        case 2:
            printf("%d|", _lineno());
    }
    printf("%d", _lineno());
    return 0;
})",
                     "2421 10 45 -1|a26|yz12|24213234|36", 0 },
        Translated { "DataSpaceRunsOutInDeepCalls",
                     R"(int deep(int n) { int big[200000]; big[0] = n; return deep(n + 1) + big[0]; }
int main() { return deep(0); })",
                     "Script: error 57 : data space exhausted (t.c:2)\n", 57 }),
    [](const testing::TestParamInfo<Translated>& info) { return std::string(info.param.name); });

// The statement count and the current line at every point: the run is stopped after each
// possible number of statements, and both forms must stop at the same place with the same line.
TEST(TranslatedScripts, StopAtEveryStatementLikeTheEvaluator)
{
    // Mixes recursion, nested loops, continue, break and a block with its own variables, so that a
    // stop can fall inside each of them. The sieve counts the 10 primes below 30; the while loop
    // adds 1, 2, 4 and 5, which makes 22; the do loop counts down and breaks at 12. That gives k =
    // 24, m = 25 and fib(6) = 8.
    const std::string source = withHeader(R"(int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int flags[30];
int main()
{
    int i, j, c = 0;
    for (i = 2; i < 30; i++) flags[i] = 1;
    for (i = 2; i < 30; i++)
        if (flags[i]) { c++;
            for (j = i + i; j < 30; j += i)
                flags[j] = 0; }
    i = 0;
    while (i < 5) { i++; if (i == 3) continue; c += i; }
    do { c--; if (c == 12) break; }
    while (c > 0);
    { int k = c * 2, m = k + 1;
      printf("%d %d %d ", c, k, m); }
    printf("%d", fib(6));
    return 0;
})");
    ScriptRunStatistics stats;
    ScriptRunOptions options;
    options.statistics = &stats;
    const auto whole = runBoth(source, {}, options);
    ASSERT_EQ(whole.error, 0);
    ASSERT_EQ(whole.output, "12 24 25 8");
    // Guards the loop below: if the count were not filled in, the loop would run few passes or
    // none and the test would pass without checking anything.
    ASSERT_GT(stats.statements, 100u);
    // Ends one short of the full count, since a limit that covers all the statements no longer has
    // to cut the run off. Each pass runs the script twice from the start, so a longer script makes
    // the test slower with the square of its statement count.
    for (uint64_t n = 1; n < stats.statements; ++n)
    {
        // A fresh object and not a copy of options: with the pointer to stats in it, each cut-off
        // run would store its own smaller count there, and the loop reads stats.statements as its
        // bound.
        ScriptRunOptions limited;
        limited.maxStatements = n;
        const auto r = runBoth(source, {}, limited);
        // Error 59 is how a run ends at the statement limit. The line it stopped at is compared in
        // runBoth, as part of the output and its error text.
        ASSERT_EQ(r.error, 59) << "after " << n << " statements";
        // The checks in runBoth only record a failure and go on. This one stops at the first limit
        // where the two forms differ and names it, instead of repeating the mismatch for the
        // limits that follow.
        ASSERT_FALSE(testing::Test::HasFailure()) << "after " << n << " statements";
    }
}

// Where one function cannot be translated, the others still are; its callers leave calls
// whose result they cannot describe to the evaluator.
TEST(TranslatedScripts, StatementsLeftToTheEvaluatorMeetTheTranslatedOnes)
{
    ScriptRunStatistics stats;
    ScriptRunOptions options;
    options.statistics = &stats;
    const auto r = runBoth(inMain("int i, s = 0;\n"
                                    "for (i = 0; i < 6; i++) {\n"
                                    "    switch (i % 3) { case 0: s += kind(i); break; case 1: continue; default: s -= 1; }\n"
                                    "    s += twice(kind(i) + 1);\n"
                                    "}\n"
                                    "printf(\"%d %d\", s, _lineno());\nreturn 0;",
                                    "int kind(int x) { if (x > 3) return 2.5; return x; }\n"
                                    "int twice(int x) { return x + x; }\n"),
                             {}, options);
    EXPECT_EQ(r.error, 0);
    // For i = 0, 2, 3 and 5 the sum becomes 2, 7, 18 and 23; 1 and 4 take the continue, which must
    // leave the switch and skip the twice() line as well. For i = 5, kind() returns 2.5 where
    // smaller values return an int, so the type of its result is known only when it runs.
    EXPECT_EQ(r.output, "23 11");
    // kind, twice and main all count as translated, although the next check shows that more than
    // the start statement went to the evaluator: a function counts even when some of its
    // statements are left over.
    EXPECT_EQ(stats.translatedFunctions, 3);
    EXPECT_GT(stats.evaluatorStatements, 1u);
}

// goto and setjmp/longjmp move between statements by the evaluator's token positions and
// statement records: scripts that use them run on the evaluator throughout.
TEST(TranslatedScripts, JumpsKeepTheWholeScriptOnTheEvaluator)
{
    // Each script also has a function loop() without any jump, which other scripts would have
    // translated. It is there to show that one goto or setjmp in main keeps the functions beside
    // it on the evaluator too. The first script calls loop(4) and prints 6; the second gets 6 back
    // from setjmp, calls loop(6) and prints 15.
    for (const std::string& source :
         { inMain("int n = 0; again: n++; if (n < 3) goto again; printf(\"%d\", loop(4)); return 0;",
                  "int loop(int k) { int i, s = 0; for (i = 0; i < k; i++) s += i; return s; }\n"),
           inMain("jmp_buf b; int r = setjmp(b); if (r == 0) longjmp(b, 6); printf(\"%d\", loop(r)); return 0;",
                  "int loop(int k) { int i, s = 0; for (i = 0; i < k; i++) s += i; return s; }\n") })
    {
        ScriptRunStatistics stats;
        ScriptRunOptions options;
        options.statistics = &stats;
        // Here both runs use the evaluator, so their agreement says little about translation; the
        // counts below carry the test.
        const auto r = runBoth(source, {}, options);
        EXPECT_EQ(r.error, 0) << source;
        EXPECT_EQ(stats.translatedFunctions, 0) << source;
        // Equal counts mean that no statement ran translated, not even one inside loop().
        EXPECT_EQ(stats.statements, stats.evaluatorStatements) << source;
    }
}
}

// Expressions evaluated again and again (loops, repeated calls) run from a pre-decoded form after
// their first passes. Each case runs its body in a loop of three passes: every pass must print
// what the first one prints, and errors raised on a later pass must read as on the first.
#include "ScriptTestSupport.h"

using scripttest::inMain;
using scripttest::runBoth;

namespace
{
// One row of the table. The member order matters because rows are filled by position, and the
// defaulted last member lets most rows leave it out.
struct Repeated
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::string body;       // statements of one pass; `pass` counts the passes from 0
    std::string onePass;    // what one pass prints
    std::string before {};  // declarations before main
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in its
// messages instead of the raw members.
void PrintTo(const Repeated& r, std::ostream* os)
{
    *os << r.name;
}

// INSTANTIATE_TEST_SUITE_P puts Script/ before this suite's name, so the plain TEST of the same
// name further down belongs to a separate suite.
class RepeatedEvaluation : public testing::TestWithParam<Repeated> {};

TEST_P(RepeatedEvaluation, EveryPassPrintsTheSame)
{
    const auto& c = GetParam();
    // The body sits inside the loop's braces, so its variables are declared and initialised anew
    // on each pass. Whatever outlives a pass, such as a changed string literal, must be put back
    // by the body itself.
    const auto r = runBoth(inMain("int pass;\nfor (pass = 0; pass < 3; pass++) {\n" + c.body + "\n}\nreturn 0;", c.before));
    EXPECT_EQ(r.error, 0) << r.output;
    // The three outputs follow each other without a separator, which is why the bodies print a bar
    // at the end of a pass.
    EXPECT_EQ(r.output, c.onePass + c.onePass + c.onePass);
}

// Several rows pin down results that differ from standard C. The left operand sets the type of
// arithmetic, so 1 + 0.5 is 1 and 3 / 2.0 is 1, which gives the struct row its 2.000000. For ==
// the right operand decides: 0.5 == 0 compares as integers and holds. Remainder works on unsigned
// values: -7 is 4294967289, a multiple of 3, so a % 3 is 0. Shift counts wrap at 32, making 1 <<
// 33 equal to 2. The string literal row ends with s[0]--, or the next pass would print cbc.
INSTANTIATE_TEST_SUITE_P(
    Script, RepeatedEvaluation,
    testing::Values(
        Repeated { "ArithmeticFollowsLeftOperand", "printf(\"%d %f %d %f|\", 1 + 0.5, 0.5 + 1, 7 / 2, 7.0 / 2);",
                   "1 1.500000 3 3.500000|" },
        Repeated { "IntegerEdges",
                   "int a = -7, m = 0x80000000;\nprintf(\"%d %d %d %d %d %d|\", a % 3, a / 2, m / -1, m - 1, a >> 1, 1 << 33);",
                   "0 -3 -2147483648 2147483647 -4 2|" },
        Repeated { "LongAndUnsignedOperands",
                   "long l = 5; unsigned int u = 0; u = u - 1;\nprintf(\"%d %d %d %d %d|\", u > 5, -1 < 5, sizeof(l * 2), l * 3 + 1, u / 2 > 5);",
                   "1 1 4 16 1|" },
        Repeated { "EqualityDecidedByRightOperand", "double h = 0.5; int z = 0;\nprintf(\"%d %d %d|\", h == z, z == h, 2 != 2);",
                   "1 0 0|" },
        Repeated { "IncrementsAndCompoundAssignments",
                   "int i = 5, a, b, x = 10;\na = i++; b = ++i; x += a; x -= 3; x *= b; x /= 4; x %= 7; x <<= 2; x |= 1; x ^= 6;\nprintf(\"%d %d %d %d|\", a, b, i--, x);",
                   "5 7 7 7|" },
        Repeated { "CharAndShortWidths",
                   "char c = 127; unsigned char uc = 255; short s = 32767;\nc++; uc++; s = s + 1;\nprintf(\"%d %d %d %d|\", c, uc, s, -c);",
                   "-128 0 -32768 128|" },
        Repeated { "PointersAndArrays",
                   "int a[3][4]; int *p = &a[1][0]; int k;\nfor (k = 0; k < 12; k++) a[k / 4][k % 4] = k * k;\np++; p += 2;\nprintf(\"%d %d %d %d|\", *p, p[1], a[2][3], &a[2][0] - p);",
                   "49 64 121 1|" },
        Repeated { "DoubleArithmeticAndConversions",
                   "double d = 2.5; int n;\nn = d * 3; d = d / 2 + n;\nprintf(\"%d %f %f %d|\", n, d, -d, (int) d);",
                   "7 8.250000 -8.250000 8|" },
        Repeated { "StringLiteralsStayWritable",
                   "char *s = \"abc\";\ns[0] = s[0] + 1;\nprintf(\"%s %d|\", s, s[1] - 'a');\ns[0]--;",
                   "bbc 1|" },
        Repeated { "CallsKeepArgumentTypes",
                   "printf(\"%d %d %f|\", twice(pass) - 2 * pass, add(add(1, 2), mul(3, 4)), half(3.0));",
                   "0 15 1.500000|",
                   "int twice(int n) { return n + n; }\nint add(int a, int b) { return a + b; }\nint mul(int a, int b) { return a * b; }\ndouble half(double x) { return x / 2; }\n" },
        Repeated { "CallsThroughFunctionPointers",
                   "int (*f)(int, int);\nf = sub; printf(\"%d \", f(10, 4));\nf = add; printf(\"%d|\", (*f)(1, 1) * 3);",
                   "6 6|",
                   "int add(int a, int b) { return a + b; }\nint sub(int a, int b) { return a - b; }\n" },
        Repeated { "StructMembersAndCasts",
                   "struct pt { int x; double y; } q, *r = &q;\nq.x = 3; r->y = q.x / 2.0;\nprintf(\"%d %f %d|\", q.x + (int) r->y, r->y * 2, (char) 300);",
                   "4 2.000000 44|" },
        Repeated { "LogicalAndConditional",
                   "int a = 0, b = 2;\nif (0 && (a = 1)) ;\nprintf(\"%d %d %d %f|\", a, b && 3, (b > 1 ? 1 : 2.5) + 0, (b < 1 ? 1 : 2.5) + 0);",
                   "0 1 1 2.500000|" },
        Repeated { "ExpressionsOverSeveralLines", "int a = 1,\n b = 2;\nprintf(\"%d|\",\n a\n + b\n * 3);", "7|" }),
    [](const testing::TestParamInfo<Repeated>& info) { return std::string(info.param.name); });

// Values that differ per pass, so a stale or wrongly shared result would show.
TEST(RepeatedEvaluation, ResultsFollowTheChangingOperands)
{
    // Each step feeds the next, so one stale operand changes the final number. For i = 9, a[i] is
    // 54 and s becomes 54 % 7 - 54 = -49; for i = 8 it is -147 + 5 + 40 = -102. The values -2 at i
    // = 2 and i = 1 rely on the unsigned remainder, where -2 % 7 is 2. In fib the same expressions
    // run at many depths with different n, so results must not be shared between calls.
    const auto r = runBoth(inMain(
        "int i, s = 0, a[10];\n"
        "for (i = 0; i < 10; i++) a[i] = i * i - 3 * i;\n"
        "for (i = 9; i >= 0; i--) s = s * 3 + a[i] % 7 - (i & 1 ? a[i] : -a[i]);\n"
        "printf(\"%d %d\", s, fib(15));\nreturn 0;",
        "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "-715461 610");
}

// Unlike the rows above, these hold the complete script, because the loop and the line breaks
// inside it are part of what is tested.
struct LaterError
{
    const char* name;
    std::string source;
    std::string output;   // everything printed, the error line included
    // Must agree with the number written in the output, as both are compared.
    int error;
};

void PrintTo(const LaterError& e, std::ostream* os)
{
    *os << e.name;
}

// The scripts succeed at first and fail later, so the error is raised after the failing expression
// has already been evaluated with good values.
class ErrorsOnALaterPass : public testing::TestWithParam<LaterError> {};

TEST_P(ErrorsOnALaterPass, ReadAsOnTheFirst)
{
    const auto& c = GetParam();
    const auto r = runBoth(c.source);
    EXPECT_EQ(r.error, c.error);
    // Comparing the full text checks three things at once: the earlier passes printed their
    // results, the failing one printed nothing of its own, and the line number is right.
    EXPECT_EQ(r.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Script, ErrorsOnALaterPass,
    testing::Values(
        LaterError { "DivideByZero", inMain("int i;\nfor (i = 3; i >= 0; i--)\n    printf(\"%d \", 6 / i);\nreturn 0;"),
                     "2 3 6 Script: error 27 : divide by 0 (t.c:6)\n", 27 },
        LaterError { "DivideByZeroAfterASkippedBlock",
                     inMain("int i;\nfor (i = 0; i < 3; i++) {\n    if (i > 5) {\n        i = 9; } printf(\"%d \", 6 / (2 - i));\n}\nreturn 0;"),
                     "3 6 Script: error 27 : divide by 0 (t.c:7)\n", 27 },
        LaterError { "RemainderByZeroInACalledFunction",
                     inMain("int i;\nfor (i = 2; i >= 0; i--) printf(\"%d \", rem(7, i));\nreturn 0;",
                            "int rem(int a,\n        int b) { return a % b; }\n"),
                     "1 0 Script: error 27 : divide by 0 (t.c:3)\n", 27 },
        LaterError { "IndexLeavesTheArena",
                     inMain("int a[4], i, n = 1;\nfor (i = 0; i < 5; i++) { a[n - 1] = i; n = n * 1000; }\nreturn 0;"),
                     "Script: error 3 : not an address (t.c:5)\n", 3 },
        LaterError { "NullPointerReadAfterValidOnes",
                     inMain("int x = 5, *p = &x, i;\nfor (i = 0; i < 3; i++) { printf(\"%d \", *p); if (i == 1) p = 0; }\nreturn 0;"),
                     "5 5 Script: error 3 : not an address (t.c:5)\n", 3 },
        LaterError { "MissingReturnValueOnALaterCall",
                     inMain("int i;\nfor (i = 0; i < 3; i++) printf(\"%d \", f(i));\nreturn 0;",
                            "int f(int n) { if (n < 2) return n; }\n"),
                     "0 1 Script: error 45 : function should return something (t.c:3)\n", 45 }),
    [](const testing::TestParamInfo<LaterError>& info) { return std::string(info.param.name); });
}

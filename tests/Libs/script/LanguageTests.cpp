// Statements, operators, conversions, pointers, arrays and structures, each as a small script.
#include "ScriptTestSupport.h"

using scripttest::Case;
using scripttest::inMain;

namespace
{
// Checks the script language by running small scripts and comparing what they print, with separate
// tables for statements, operators, conversions, tokens and memory. A row holds a name, a script
// and the expected output; a row that ends in an error adds the error number. inMain wraps the
// statements in a main function, and its optional second argument supplies the functions,
// structures or globals they use. GoogleTest makes one test from each row, and the fixture's body
// passes that row to expectCase. Several expected results differ from standard C, so a change that
// brings the interpreter closer to C can fail here.
class Statements : public testing::TestWithParam<Case> {};
// GetParam yields the row this instance was made for, so a new behaviour is covered by adding a
// row, not another test body.
TEST_P(Statements, RunAsExpected) { scripttest::expectCase(GetParam()); }

// A condition is cut to an integer, so 0.5 counts as false. A break in do-while still evaluates
// the condition: with i at 1, 2 and 3 the increment of n runs three times, giving 3 3 where C
// gives 3 2. A default written ahead of the matching case wins, so switch (2) prints Dtwo. In f
// the automatic a starts at 1 on each call while the static s keeps counting, hence 22 23 24. The
// function declared double hands back the int 3 as it is, so f() / 2 is an integer division and
// gives 1.
INSTANTIATE_TEST_SUITE_P(
    Script, Statements,
    testing::Values(
        Case { "IfElseChain",
               inMain("int i; for (i = 0; i < 4; i++) { if (i == 0) printf(\"zero \"); else if (i == 1) printf(\"one \"); else printf(\"many \"); } return 0;"),
               "zero one many many " },
        Case { "ConditionOfHalfIsFalse", inMain("if (0.5) printf(\"then\"); else printf(\"else\"); return 0;"), "else" },
        Case { "WhileWithBreakAndContinue",
               inMain("int i = 0; while (1) { i++; if (i == 2) continue; if (i > 4) break; printf(\"%d\", i); } return 0;"),
               "134" },
        Case { "DoWhileBreakStillEvaluatesCondition",
               inMain("int n = 0, i = 0; do { i++; if (i == 3) break; } while (++n < 10); printf(\"%d %d\", i, n); return 0;"),
               "3 3" },
        Case { "DoWhileReturnLeavesFunction",
               inMain("printf(\"%d\", f()); return 0;", "int f() { int i = 0; do { if (i == 2) return 40 + i; i++; } while (1); return -1; }\n"),
               "42" },
        Case { "ForLoopWithEmptyParts",
               inMain("int i = 0, s = 0; for (;;) { if (i >= 5) break; s += i; i++; } for (i = 0; i < 3; ) i++; printf(\"%d %d\", s, i); return 0;"),
               "10 3" },
        Case { "NestedLoopsBreakInner",
               inMain("int i, j, c = 0; for (i = 0; i < 3; i++) for (j = 0; j < 10; j++) { if (j == 2) break; c++; } printf(\"%d\", c); return 0;"),
               "6" },
        Case { "SwitchFallThroughAndBreak",
               inMain("int i; for (i = 0; i < 4; i++) switch (i) { case 0: printf(\"a\"); case 1: printf(\"b\"); break; case 2: printf(\"c\"); break; default: printf(\"d\"); } return 0;"),
               "abbcd" },
        Case { "SwitchDefaultBeforeMatchingCaseIsTaken",
               inMain("switch (2) { default: printf(\"D\"); case 2: printf(\"two\"); break; case 3: printf(\"three\"); } return 0;"),
               "Dtwo" },
        Case { "ContinueInsideSwitchStartsNextPass",
               inMain("int i; for (i = 0; i < 3; i++) { switch (i) { case 1: continue; default: printf(\"%d\", i); } printf(\";\"); } return 0;"),
               "0;2;" },
        Case { "GotoBackwardsOutOfNestedBlocks",
               inMain("int n = 0; again: n++; { { if (n < 3) goto again; } } printf(\"%d\", n); return 0;"),
               "3" },
        Case { "GotoForwardOverStatements",
               inMain("printf(\"a\"); goto skip; printf(\"b\"); skip: printf(\"c\"); return 0;"), "ac" },
        Case { "LocalInitialisedOnEveryEntryStaticOnce",
               inMain("int i; for (i = 0; i < 3; i++) f(); return 0;",
                      "void f() { int a = 1; static int s = 1; a++; s++; printf(\"%d%d \", a, s); }\n"),
               "22 23 24 " },
        Case { "MainMayEndWithoutReturn", inMain("printf(\"x\");"), "x" },
        Case { "DoubleFunctionReturnsIntUnconverted",
               inMain("printf(\"%d\", f() / 2); return 0;", "double f() { return 3; }\n"), "1" },
        Case { "RecursiveFunction", inMain("printf(\"%d\", fact(10)); return 0;", "int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }\n"),
               "3628800" }),
    scripttest::caseName);

// Mixed int and double operands make a wrong result type show as a wrong number: (c ? 1 : 2.5) +
// 0.25 gives 2.75 for c = 0 but 1 for c = 1, where the int branch makes the sum an int.
class Operators : public testing::TestWithParam<Case> {};
TEST_P(Operators, RunAsExpected) { scripttest::expectCase(GetParam()); }

// The left operand decides the type of arithmetic, so 1 + 0.5 is the int 1 and 0.5 + 1 is 1.5. For
// equality it is the right one, so 0.5 == 0 cuts 0.5 to 0 and holds. The remainder takes -7 as
// 4294967289, which 3 divides evenly, hence 0. A shift count keeps its low five bits, so 1 << 33
// shifts by 1. The compound row passes through 15, 12, 24, 6, 2, 16, 8, 9 and 9 before the last
// step gives 15. A pointer measures 4 bytes, a float 8 and a short int 4.
INSTANTIATE_TEST_SUITE_P(
    Script, Operators,
    testing::Values(
        Case { "ArithmeticFollowsLeftOperand",
               inMain("printf(\"%d %f %d %f\", 1 + 0.5, 0.5 + 1, 7 / 2, 7.0 / 2); return 0;"), "1 1.500000 3 3.500000" },
        Case { "RemainderIsUnsigned", inMain("printf(\"%d %d %d\", -7 % 3, 7 % 3, 17 % 5); return 0;"), "0 1 2" },
        Case { "ShiftsAndBitwise",
               inMain("printf(\"%d %d %d %d %d %d\", 1 << 4, -16 >> 2, 0xF0 & 0x3C, 0xF0 | 0x0F, 0xFF ^ 0x0F, ~0); return 0;"),
               "16 -4 48 255 240 -1" },
        Case { "ShiftCountUsesLowFiveBits", inMain("printf(\"%d\", 1 << 33); return 0;"), "2" },
        Case { "Relational",
               inMain("printf(\"%d%d%d%d%d\", 1 < 2, 2 <= 2, 3 > 4, 4 >= 5, -1 < 0); return 0;"), "11001" },
        Case { "UnsignedComparison",
               inMain("unsigned int u = 0; u = u - 1; printf(\"%d %d\", u > 5, -1 < 5); return 0;"), "1 1" },
        Case { "EqualityDecidedByRightOperand", inMain("printf(\"%d %d %d\", 0.5 == 0, 0 == 0.5, 2 != 2); return 0;"), "1 0 0" },
        Case { "LogicalShortCircuit",
               inMain("int a = 0; if (0 && (a = 1)) ; if (1 || (a = 2)) ; printf(\"%d %d %d\", a, 2 && 3, 0 || 0.5); return 0;"),
               "0 1 0" },
        Case { "ConditionalKeepsBranchType",
               inMain("int c; for (c = 0; c < 2; c++) printf(\"%f \", (c ? 1 : 2.5) + 0.25); return 0;"), "2.750000 1.000000 " },
        Case { "CompoundAssignments",
               inMain("int x = 10; x += 5; x -= 3; x *= 2; x /= 4; x %= 4; x <<= 3; x >>= 1; x |= 1; x &= 13; x ^= 6; printf(\"%d\", x); return 0;"),
               "15" },
        Case { "IncrementDecrement",
               inMain("int i = 5, a, b; a = i++; b = ++i; printf(\"%d %d %d \", a, b, i); a = i--; b = --i; printf(\"%d %d %d\", a, b, i); return 0;"),
               "5 7 7 7 5 5" },
        Case { "CommaAndUnary",
               inMain("int a, b; a = (b = 3, b + 4); printf(\"%d %d %d %d %f\", a, -a, !a, !0, -2.5); return 0;"), "7 -7 0 1 -2.500000" },
        Case { "Sizeof",
               inMain("int a[10]; char *p; double d; printf(\"%d %d %d %d %d %d %d\", sizeof(\"abc\"), sizeof(p), sizeof(double), sizeof(float), sizeof(a), sizeof d, sizeof(short int)); return 0;"),
               "4 4 8 8 40 8 4" }),
    scripttest::caseName);

// A value changes type when it is stored, cast or passed to a parameter; the rows print it
// afterwards to show what was kept.
class Conversions : public testing::TestWithParam<Case> {};
TEST_P(Conversions, RunAsExpected) { scripttest::expectCase(GetParam()); }

// Narrow types keep the low bits of what is stored: 300 - 256 leaves 44 in a char, 70000 - 65536
// leaves 4464 in a short, and -1 becomes 65535 in an unsigned short. A char is signed, so 200
// reads back as 200 - 256 = -56, yet the constant '\xff' is 255 and not -1. A constant of two
// characters has the value of its first, so 'ab' is 97. Arguments follow the declared parameter:
// half(3) divides as a double and gives 1.5, while whole(2.75) receives 2.
INSTANTIATE_TEST_SUITE_P(
    Script, Conversions,
    testing::Values(
        Case { "DoubleToIntTruncatesTowardZero", inMain("int x = 2.9; int y = -2.9; printf(\"%d %d\", x, y); return 0;"), "2 -2" },
        Case { "NarrowTypesKeepLowBits",
               inMain("char c = 300; unsigned char u = 200; short s = 70000; unsigned short us = -1; printf(\"%d %d %d %d\", c, u, s, us); return 0;"),
               "44 200 4464 65535" },
        Case { "CharSignExtends", inMain("char c = 200; printf(\"%d\", c); return 0;"), "-56" },
        Case { "IntToDouble", inMain("double d = 7; d = d / 2; printf(\"%.2f\", d); return 0;"), "3.50" },
        Case { "Casts",
               inMain("printf(\"%d %d %f %d\", (char) 257, (unsigned char) -1, (double) 3 / 2, (int) 9.99); return 0;"), "1 255 1.500000 9" },
        Case { "ArgumentTakesParameterType",
               inMain("printf(\"%.1f %d\", half(3), whole(2.75)); return 0;",
                      "double half(double x) { return x / 2; }\nint whole(int n) { return n; }\n"),
               "1.5 2" },
        Case { "CharacterConstantsAreUnsigned", inMain("printf(\"%d %d %d\", '\\xff', 'ab', '\\n'); return 0;"), "255 97 10" }),
    scripttest::caseName);

// How the text is cut into tokens: literals, constants, escapes, labels.
class Tokens : public testing::TestWithParam<Case> {};
// Escapes in these rows are read twice: the C++ compiler turns a doubled backslash into a single
// one, and the script's own reader has to handle what is left.
TEST_P(Tokens, RunAsExpected) { scripttest::expectCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Script, Tokens,
    testing::Values(
        Case { "LiteralsOnFollowingLinesAreOne", inMain("char *s = \"ab\"\n  \"cd\";\nprintf(\"%s %d\", s, sizeof(\"x\" \"yz\")); return 0;"),
               "abcd 4" },
        Case { "OctalHexAndEscapes", inMain("printf(\"%o %x|\\101\\x42\\7|\\q\", 0777, 0x1F); return 0;"), "777 1f|AB\a|q" },
        Case { "CompoundAssignmentBetweenNames", inMain("int a = 1, b = 2; a += b; a <<= b; printf(\"%d\", a); return 0;"), "12" },
        // A name before ':' is a label only at the start of a statement, not inside ?: nor after case.
        Case { "ColonsOfConditionalsAndCasesAreNoLabels",
               inMain("int a = 1, b = 2, c;\nc = a ? b : a;\nswitch (b) { case 2: printf(\"two \"); break; }\ngoto done;\nprintf(\"skipped\");\n"
                      "done:\nprintf(\"%d\", c); return 0;"),
               "two 2" },
        // The digits are the constant; the suffix is a name of its own.
        Case { "HexadecimalConstantWithASuffix", inMain("int x = 0x10L;\nreturn 0;"), "Script: error 7 : unknown identifier (t.c:4)\n", 7 }),
    scripttest::caseName);

// Sizes and pointer differences are printed as plain numbers, so these rows also fix the storage
// layout that a script can observe.
class Memory : public testing::TestWithParam<Case> {};
TEST_P(Memory, RunAsExpected) { scripttest::expectCase(GetParam()); }

// A char and an int make a structure of 8 bytes because the int is aligned to 4, and the union's
// char reads the lowest byte of 0x41424344, which is D. A string literal has one writable storage,
// so the second pass of the loop prints xbc. Locals are not cleared on entry: get finds the 1234
// that set left in the same frame position, whereas globals without an initialiser read 0. The
// order of type words matters: unsigned char takes 1 byte, but char unsigned, int unsigned and
// long unsigned take 2.
INSTANTIATE_TEST_SUITE_P(
    Script, Memory,
    testing::Values(
        Case { "PointerArithmeticStepsByElement",
               inMain("int a[4]; int *p = a; int *q; q = p + 1; printf(\"%d %d %d\", (char *) q - (char *) p, q - p, &a[3] - p); return 0;"),
               "4 1 3" },
        Case { "PointerReadWriteAndIncrement",
               inMain("int a[3]; int *p = a; *p = 1; p++; *p = 2; *(p + 1) = 3; printf(\"%d %d %d\", a[0], a[1], a[2]); return 0;"),
               "1 2 3" },
        Case { "TwoDimensionalArray",
               inMain("int m[3][4]; int i, j; for (i = 0; i < 3; i++) for (j = 0; j < 4; j++) m[i][j] = i * 10 + j; printf(\"%d %d %d\", m[2][3], m[1][0], sizeof(m)); return 0;"),
               "23 10 48" },
        Case { "ArrayInitialisers",
               inMain("int a[] = { 5, 6, 7 }; char s[] = \"hey\"; int m[2][2] = { { 1, 2 }, { 3, 4 } }; printf(\"%d %d %s %d %d\", sizeof(a), a[2], s, sizeof(s), m[1][0]); return 0;"),
               "12 7 hey 4 3" },
        Case { "PointerToPointer",
               inMain("int x = 1; int *p = &x; int **pp = &p; **pp = 9; printf(\"%d\", x); return 0;"), "9" },
        Case { "StructMembersAndSizes",
               inMain("struct S s; struct S *p = &s; union U u; s.c = 'q'; p->i = 77; u.i = 0x41424344; printf(\"%c %d %d %d %c\", s.c, s.i, sizeof(struct S), sizeof(union U), u.c); return 0;",
                      "struct S { char c; int i; };\nunion U { char c; int i; };\n"),
               "q 77 8 4 D" },
        Case { "StructAssignmentCopies",
               inMain("struct P a, b; a.x = 1; a.y = 2; b = a; a.x = 5; printf(\"%d %d %d\", b.x, b.y, a.x); return 0;",
                      "struct P { int x; int y; };\n"),
               "1 2 5" },
        Case { "ArrayOfStructsAndNestedMembers",
               inMain("struct L l[2]; l[1].p.x = 3; l[1].n = 4; printf(\"%d %d\", l[1].p.x + l[1].n, sizeof(l)); return 0;",
                      "struct P { int x; int y; };\nstruct L { struct P p; int n; };\n"),
               "7 24" },
        Case { "LinkedListThroughPointers",
               inMain("struct N a, b, *p; a.v = 1; a.next = &b; b.v = 2; b.next = 0; for (p = &a; p; p = p->next) printf(\"%d\", p->v); return 0;",
                      "struct N { int v; struct N *next; };\n"),
               "12" },
        Case { "StructInitialiserAndGlobalsReadZero",
               inMain("struct P p = { 4, 5 }; printf(\"%d %d %d %d\", p.x, p.y, g, garr[3]); return 0;",
                      "struct P { int x; int y; };\nint g;\nint garr[5];\n"),
               "4 5 0 0" },
        Case { "StringLiteralIsWritable",
               inMain("int i; for (i = 0; i < 2; i++) { char *s = \"abc\"; printf(\"%s \", s); s[0] = 'x'; } return 0;"), "abc xbc " },
        Case { "FunctionPointers",
               inMain("int (*op)(int, int); op = add; printf(\"%d \", op(2, 3)); op = &mul; printf(\"%d\", (*op)(2, 3)); return 0;",
                      "int add(int a, int b) { return a + b; }\nint mul(int a, int b) { return a * b; }\n"),
               "5 6" },
        Case { "EnumTypedefExternAndFloat",
               inMain("T t = 2.5; printf(\"%d %d %d %f %d %d\", RED, BLUE, WHITE, t, sizeof(t), shared); return 0;",
                      "enum colour { RED, GREEN = 5, BLUE, WHITE = -1 };\ntypedef float T;\nextern int shared;\nint shared = 8;\n"),
               "0 6 -1 2.500000 8 8" },
        Case { "TypeWordsAfterTheFirstFollowTheLanguagesRule",
               inMain("int unsigned a; long unsigned b; char unsigned c; unsigned char d; unsigned long e; short int f; long int g; unsigned u;"
                      " printf(\"%d %d %d %d %d %d %d %d\", sizeof(a), sizeof(b), sizeof(c), sizeof(d), sizeof(e), sizeof(f), sizeof(g), sizeof(u)); return 0;"),
               "2 2 2 1 4 4 4 4" },
        Case { "LocalStructureInitialisedFromAnother",
               inMain("struct P a; a.x = 3; a.y = 4; { struct P b = a; struct P c = { 1, 2 }; a.x = 9; printf(\"%d %d %d %d\", b.x, b.y, c.y, a.x); } return 0;",
                      "struct P { int x; int y; };\n"),
               "3 4 2 9" },
        Case { "CallFramesReuseTheDataArea",
               inMain("set(); printf(\"%d\", get()); return 0;", "void set() { int v; v = 1234; }\nint get() { int w; return w; }\n"),
               "1234" }),
    scripttest::caseName);
}

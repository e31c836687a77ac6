// Linker checks and run-time errors: the error number and the exact "Script Output" line.
#include "ScriptTestSupport.h"

using scripttest::Case;

namespace
{
const std::string header = "#include <qnc.h>\n";   // line 1

// The expected text of these rows holds nothing but the error line, so no script output may come
// before it.
class LinkErrors : public testing::TestWithParam<Case> {};
// The message and the number are separate values in a row, so both must be changed together when
// an error gets another number.
TEST_P(LinkErrors, StopWithTheirLine) { scripttest::expectCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Script, LinkErrors,
    testing::Values(
        Case { "PrototypeAndDefinitionDiffer", header + "int f(int a);\nint f(char *a)\n{\n return 0;\n}\nint main() { return 0; }\n",
               "Script: error 46 : function redefinition error (t.c:4)\n", 46 },
        Case { "CallBeforeDeclaration", header + "int main()\n{\n return later(1);\n}\nint later(int x) { return x; }\n",
               "Script: error 48 : unknown function (t.c:4)\n", 48 },
        Case { "BuiltInWithoutHeader", "int main()\n{\n printf(\"x\");\n}\n", "Script: error 48 : unknown function (t.c:3)\n", 48 },
        Case { "UnresolvedExtern", header + "extern int nowhere;\nint main() { return nowhere; }\n",
               "Script: error 91 : unresolved extern (t.c:2)\n", 91 },
        Case { "UndefinedFunction", header + "int missing(int x);\nint main() { return 0; }\n",
               "Script: error 92 : undefined function (t.c:2)\n", 92 },
        Case { "NoMain", header + "int helper() { return 1; }\n", "Script: error 74 : no main function (t.c:2)\n", 74 },
        Case { "VariableDeclaredTwice", header + "int main()\n{\n int a;\n int a;\n return 0;\n}\n",
               "Script: error 13 : variable already declared (t.c:5)\n", 13 },
        Case { "FunctionDefinedTwice", header + "int f() { return 1; }\nint f() { return 2; }\nint main() { return 0; }\n",
               "Script: error 13 : variable already declared (t.c:3)\n", 13 },
        Case { "UnknownIdentifier", header + "int main()\n{\n return nobody;\n}\n", "Script: error 7 : unknown identifier (t.c:4)\n", 7 },
        Case { "MissingSemicolon", header + "int main()\n{\n int a;\n a = 1\n}\n", "Script: error 23 : missing ';' (t.c:6)\n", 23 },
        Case { "DeclarationAfterStatement", header + "int main()\n{\n int a;\n a = 1;\n int b;\n return 0;\n}\n",
               "Script: error 40 : misplaced variable declaration (t.c:6)\n", 40 },
        Case { "GlobalInitialisedByCall", header + "int seed() { return 4; }\nint g = seed();\nint main() { return 0; }\n",
               "Script: error 76 : constant expression required (t.c:3)\n", 76 },
        Case { "GlobalInitialisedFromVariable", header + "int a = 1;\nint b = a;\nint main() { return 0; }\n",
               "Script: error 76 : constant expression required (t.c:3)\n", 76 },
        Case { "UnknownLabel", header + "int main()\n{\n goto nowhere;\n}\n", "Script: error 77 : unknown label (t.c:4)\n", 77 },
        Case { "GlobalsBeyondSixteenMegabytes", header + "int big[5000000];\nint main() { return 0; }\n",
               "Script: error 57 : data space exhausted (t.c:2)\n", 57 },
        Case { "NegativeArrayDimension", header + "int a[-1];\nint main() { return 0; }\n",
               "Script: error 35 : negative array dimension (t.c:2)\n", 35 },
        Case { "TooManyInitialisers", header + "int a[2] = { 1, 2, 3 };\nint main() { return 0; }\n",
               "Script: error 93 : too many initializers (t.c:2)\n", 93 },
        Case { "UnknownStructTag", header + "struct nope s;\nint main() { return 0; }\n", "Script: error 7 : unknown identifier (t.c:2)\n", 7 },
        Case { "EnumerationTagWithoutItsList", header + "enum colour { RED };\nenum colour c;\nint main() { return 0; }\n",
               "Script: error 42 : enum error (t.c:3)\n", 42 },
        Case { "ThirtyStructureNamesWaitingForAMember",
               header + "struct S { int a; };\nvoid f(struct S *p) { }\nint main()\n{\n struct S s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15, s16, s17, s18, s19, s20, s21, s22, s23, s24, s25, s26, s27, s28, s29;\n f(&s0); f(&s1); f(&s2); f(&s3); f(&s4); f(&s5); f(&s6); f(&s7); f(&s8); f(&s9); f(&s10); f(&s11); f(&s12); f(&s13); f(&s14); f(&s15); f(&s16); f(&s17); f(&s18); f(&s19); f(&s20); f(&s21); f(&s22); f(&s23); f(&s24); f(&s25); f(&s26); f(&s27); f(&s28); f(&s29);\n return 0;\n}\n",
               "Script: error 19 : expression nesting is too deep (t.c:7)\n", 19 },
        Case { "LexicalError", header + "int main() { return 0 @ 1; }\n", "Script: error 10 : lexical error (t.c:2)\n", 10 }),
    scripttest::caseName);

// These scripts get as far as running, so output written before the fault stays and the error line
// follows it directly, as in "before Script: error 27".
class RunErrors : public testing::TestWithParam<Case> {};
// The error line carries no newline ahead of it, so a script that prints before it fails needs its
// own separator in the expected text.
TEST_P(RunErrors, StopWithTheirLine) { scripttest::expectCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Script, RunErrors,
    testing::Values(
        Case { "DivideByZero", header + "int main()\n{\n int z = 0;\n printf(\"before \");\n return 7 / z;\n}\n",
               "before Script: error 27 : divide by 0 (t.c:6)\n", 27 },
        Case { "RemainderByZero", header + "int main()\n{\n int z = 0;\n return 7 % z;\n}\n", "Script: error 27 : divide by 0 (t.c:5)\n", 27 },
        Case { "DoubleDivideByZero", header + "int main()\n{\n double z = 0;\n return 1.0 / z;\n}\n",
               "Script: error 27 : divide by 0 (t.c:5)\n", 27 },
        Case { "BreakOutsideLoop", header + "int main()\n{\n break;\n}\n", "Script: error 29 : break outside of loop (t.c:4)\n", 29 },
        Case { "ContinueOutsideLoop", header + "int main()\n{\n continue;\n}\n", "Script: error 30 : continue outside of loop (t.c:4)\n", 30 },
        Case { "VoidFunctionReturnsValue", header + "void f()\n{\n return 1;\n}\nint main() { f(); return 0; }\n",
               "Script: error 43 : void functions may not return values (t.c:4)\n", 43 },
        Case { "MissingReturnValue", header + "int f()\n{\n}\nint main() { return f(); }\n",
               "Script: error 45 : function should return something (t.c:5)\n", 45 },
        Case { "ArgumentCountMismatch", header + "int f(int a) { return a; }\nint main() { return f(1, 2); }\n",
               "Script: error 44 : argument mismatch error (t.c:3)\n", 44 },
        Case { "PointerLevelMismatch", header + "int f(int *a) { return 0; }\nint main() { int x; return f(x); }\n",
               "Script: error 44 : argument mismatch error (t.c:3)\n", 44 },
        Case { "DereferenceOfInteger", header + "int main()\n{\n int x = 1;\n return *x;\n}\n", "Script: error 2 : not a pointer (t.c:5)\n", 2 },
        Case { "AssignToConstant", header + "int main()\n{\n const int c = 1;\n c = 2;\n}\n", "Script: error 12 : need an lvalue (t.c:5)\n", 12 },
        Case { "MemberOfNonStruct", header + "int main()\n{\n int x;\n return x.y;\n}\n", "Script: error 24 : not a struct or union (t.c:5)\n", 24 },
        Case { "UnknownMember", header + "struct S { int a; };\nint main()\n{\n struct S s;\n return s.b;\n}\n",
               "Script: error 25 : not a struct or union element (t.c:6)\n", 25 },
        Case { "PointerComparisonOfLevels", header + "int main()\n{\n int x, *p = &x;\n return p < x;\n}\n",
               "Script: error 87 : invalid pointer comparison (t.c:5)\n", 87 },
        Case { "AddTwoPointers", header + "int main()\n{\n int x, *p = &x, *q = &x;\n p = p + q;\n}\n",
               "Script: error 21 : illegal pointer arithmetic (t.c:5)\n", 21 },
        Case { "VoidPointerArithmetic", header + "int main()\n{\n void *p = malloc(4);\n p = p + 1;\n}\n",
               "Script: error 50 : improper void * usage (t.c:5)\n", 50 },
        Case { "ShiftOfDouble", header + "int main()\n{\n double d = 1;\n return d << 1;\n}\n",
               "Script: error 88 : integer type required (t.c:5)\n", 88 },
        Case { "CallOfNonFunction", header + "int main()\n{\n int x;\n return x(1);\n}\n", "Script: error 22 : invalid function call (t.c:5)\n", 22 },
        Case { "StructForScalar", header + "struct S { int a; };\nint f(int a) { return a; }\nint main() { struct S s; return f(s); }\n",
               "Script: error 44 : argument mismatch error (t.c:4)\n", 44 },
        Case { "ConstPointerToPlainParameter", header + "int f(char *p) { return 0; }\nint main() { const char *c = \"x\"; return f(c); }\n",
               "Script: error 94 : const argument to non-const pointer (t.c:3)\n", 94 },
        Case { "ConstPointerAssignedToPlain", header + "int main()\n{\n const char *c = \"x\";\n char *p;\n p = c;\n}\n",
               "Script: error 47 : incompatible pointers (t.c:6)\n", 47 },
        Case { "RegisterAddress", header + "int main()\n{\n register int r;\n return &r;\n}\n",
               "Script: error 90 : can't take address of register variable (t.c:5)\n", 90 }),
    scripttest::caseName);
}

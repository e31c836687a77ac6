/*
 * Exercises macro expansion, token pasting and conditional branches that each define value.
 */
#include <qnc.h>
#define SQ(x) ((x) * (x))
#define STR(x) #x
#define CAT(a, b) a ## b
#if defined(QNC_VERSION) && QNC_INTERPRETER | 0
int CAT(val, ue) = SQ(3);
#elif 0
#error no
#else
int value = 0;
#endif
/* STR does not expand its argument, so it prints SQ(2). */
int main() { printf("%s %d\n", STR(SQ(2)), value); return 0; }

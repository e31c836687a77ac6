/*
 * Runs recursion, a backward goto, continue and a long jump, then prints 110, done and a square
 * root.
 */
#include <qnc.h>
jmp_buf env;
int f(int n) { switch (n) { case 0: return 1; default: break; } return n * f(n - 1); }
int main()
{
    int i = 0, s = 0;
    char *p = malloc(32);
    again:
    /* Here continue goes to the ++i test, so the loop still advances. */
    do { s += i; if (i == 3) continue; } while (++i < 5);
    for (i = 0; i < 4; i++) { if (i & 1) continue; s ^= i << 2; }
    if (s < 100) { s += 50; goto again; }
    if (setjmp(env) == 0) longjmp(env, f(5));
    strcpy(p, "done");
    printf("%d %s %f\n", s, p, pow(2.0, 0.5));
    free(p);
    return 0;
}

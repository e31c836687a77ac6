/*
 * Combines a sieve, a linked list, pointer loops, string changes and unsigned arithmetic into one
 * printed line.
 */
#include <qnc.h>
struct node { int value; char tag; double w; struct node *next; };
struct node nodes[8];
int flags[64];
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int kind(int x) { switch (x % 4) { case 0: return 1; case 1: case 2: return x * 2; default: return -x; } }
double scale(double v, int k) { return v * k / 3; }
int main()
{
    int i, j, c = 0, *p; unsigned int u = 7; char s[32], *q; struct node *n;
    for (i = 2; i < 64; i++) flags[i] = 1;
    /* Counts the 18 primes below 64, clearing the multiples of each. */
    for (i = 2; i < 64; i++) if (flags[i]) { c++; for (j = i + i; j < 64; j += i) flags[j] = 0; }
    for (i = 0; i < 8; i++) { nodes[i].value = i * i; nodes[i].tag = 'a' + i; nodes[i].w = i / 2.0; nodes[i].next = i < 7 ? &nodes[i + 1] : 0; }
    for (n = nodes; n; n = n->next) { c += n->value % 5; n->w *= 2; }
    for (p = flags; p < flags + 10; p++) *p += kind(p - flags);
    strcpy(s, "abc"); strcat(s, "def"); q = s;
    while (*q) { *q = *q - 32; q++; }
    /* With 32-bit unsigned, 7 - 10 wraps to 4294967293; the shift leaves 15, and 33 ^ 15 makes c
       46. */
    u -= 10; c ^= (int) (u >> 28);
    /* Skips 3 and adds 1, 2, 4 and 5, so c ends at 58. */
    i = 0; do { i++; if (i == 3) continue; c += i; } while (i < 5);
    printf("%d %d %s %f %d %c\n", c, fib(10), s, scale(nodes[3].w, 4), kind(7) + kind(8), nodes[2].tag);
    return 0;
}

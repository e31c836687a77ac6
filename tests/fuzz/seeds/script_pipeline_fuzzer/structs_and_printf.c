/*
 * Prints a sum of squares, a recursive Fibonacci number, struct fields and formatted text.
 */
#include <qnc.h>

int fib(int n) { if (n < 2) return n; return fib(n-1) + fib(n-2); }

struct P { int x; char c; double d; };

int main()
{
    int i, s = 0;
    int a[10];
    struct P p;
    char buf[64];
    for (i = 0; i < 10; i++) { a[i] = i * i; s += a[i]; }
    printf("sum=%d fib=%d\n", s, fib(15));
    p.x = 3; p.c = 'z'; p.d = 2.5;
    printf("%d %c %.2f %d\n", p.x, p.c, p.d, sizeof(struct P));
    /* Zero padding to five digits gives abc-00042. */
    sprintf(buf, "%s-%05d", "abc", 42);
    puts(buf);
    printf("%d %d %f\n", 7/2, 1 + 0.5, 0.5 + 1);
    return 0;
}

/*
 * Spreads loops, declarations and calls over several source lines and mixes _lineno() into the
 * totals, so results depend on the line layout.
 */
#include <qnc.h>
int g;
int step(int k) { g += k; return g; }
int main()
{
    int i = 0, t = 0;
    while (i < 3) { i++;
        t += i; }  printf("%d ", _lineno());
    for (i = 0; i < 3; i++) { int a = step(i),
                                  b = a + _lineno();
        t += b; }
    while (i <
           6) i++;
    if (t > 100) printf("big"); else printf("%d %d ",
        t, _lineno());
    for (i = 3; i >= 0; t += 12 / i, i--)
        printf("%d ", g + step(1));
    return 0;
}

/*
 * Stores a struct's size in a node and reads it through its self-link.
 */
#include <qnc.h>
struct N { int v; struct N *next; };
int main() { struct N a; int *q = 0; a.next = &a; a.v = sizeof(a); return a.next->next->v / (*q); }

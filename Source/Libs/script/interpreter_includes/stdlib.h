/* Memory, conversions, random numbers and the process. */
#ifndef QNC_STDLIB_H
#define QNC_STDLIB_H

#ifndef NULL
/* The guard lets stdio.h and string.h define the same macro, in whichever order they are included. */
#define NULL ((void *)0)
#endif
/* The largest 32-bit int, so rand() + 1 can overflow. */
#define RAND_MAX 2147483647
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

void *malloc(int size);
void *calloc(int count, int size);
void free(void *block);
double atof(const char *text);
int atoi(const char *text);
long atol(const char *text);
int rand(void);
void srand(int seed);
int abs(int value);
void exit(int status);
int system(const char *command);

#endif

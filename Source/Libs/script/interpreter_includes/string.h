/* Memory blocks and texts. */
#ifndef QNC_STRING_H
#define QNC_STRING_H

#ifndef NULL
#define NULL ((void *)0)
#endif

int memcmp(const void *a, const void *b, int n);
/* Returns char * where standard C returns void *, so the result can be indexed without a cast. */
char *memcpy(void *dst, const void *src, int n);
char *memset(void *block, int c, int n);
void *memchr(const void *block, int c, int n);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, int n);
char *strcpy(char *dst, const char *src);
/* Adds no terminator when src has n or more characters: with n = 3, "abc" fills dst without one. */
char *strncpy(char *dst, const char *src, int n);
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, int n);
int strlen(const char *text);
char *strchr(const char *text, int c);
char *strrchr(const char *text, int c);
char *strstr(const char *text, const char *part);
char *strtok(char *text, const char *delimiters);

#endif

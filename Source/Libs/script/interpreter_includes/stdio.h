/* Standard input and output for scripts. */
#ifndef QNC_STDIO_H
#define QNC_STDIO_H

#ifndef NULL
#define NULL ((void *)0)
#endif

/* A stream is a small number carried in a pointer type, as the values 0, 1 and 2 below show; a
   script must not dereference it. */
typedef int FILE;
/* Compares equal to NULL, so a null test on a FILE * also matches stdin. */
#define stdin ((FILE *)0)
#define stdout ((FILE *)1)
#define stderr ((FILE *)2)
/* Lies outside the byte range 0 to 255, so the result of fgetc belongs in an int; in a signed
   char, byte 255 would look like EOF. */
#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2
#define BUFSIZ 8192
#define L_tmpnam 256

int printf(const char *format, ...);
int cprintf(const char *format, ...);
int fprintf(FILE *f, const char *format, ...);
int sprintf(char *buffer, const char *format, ...);
int scanf(const char *format, ...);
int fscanf(FILE *f, const char *format, ...);
int sscanf(const char *text, const char *format, ...);
int puts(const char *text);
int putchar(int c);
int getchar(void);
int getch(void);
int putch(int c);
int clrscr(void);
int cursor(int x, int y);
FILE *fopen(const char *name, const char *mode);
FILE *tmpfile(void);
int fclose(FILE *f);
int fgetc(FILE *f);
int fputc(int c, FILE *f);
char *fgets(char *buffer, int n, FILE *f);
int fputs(const char *text, FILE *f);
int fread(void *buffer, int size, int count, FILE *f);
int fwrite(const void *buffer, int size, int count, FILE *f);
long ftell(FILE *f);
int fseek(FILE *f, long offset, int origin);
int ungetc(int c, FILE *f);
int rename(const char *oldname, const char *newname);
int remove(const char *name);
void rewind(FILE *f);
int fflush(FILE *f);
char *tmpnam(char *buffer);
int ferror(FILE *f);
int feof(FILE *f);
void clearerr(FILE *f);
int setvbuf(FILE *f, char *buffer, int mode, int size);
int fileno(FILE *f);
int _lineno(void);
char *_filename(void);

/* Each argument appears once in the expansion, so one with side effects, such as *p++, is
   evaluated once. */
#define getc(f) fgetc(f)
#define putc(c, f) fputc(c, f)

#endif

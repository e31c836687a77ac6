/* Character classes. */
#ifndef QNC_CTYPE_H
#define QNC_CTYPE_H

/* Declared as functions rather than macros, so an argument is evaluated once. */
int isdigit(int c);
int isupper(int c);
int islower(int c);
int isalpha(int c);
int isalnum(int c);
int isprint(int c);
int isspace(int c);
int toupper(int c);
int tolower(int c);

#endif

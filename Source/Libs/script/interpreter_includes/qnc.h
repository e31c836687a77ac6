/* Every built-in of the interpreter's C library and utilities. */
#ifndef QNC_H
#define QNC_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
#include <math.h>
#include <setjmp.h>
#include <errno.h>

int sleep(int milliseconds);
int msticks(void);
double mintwo(double a, double b);
double maxtwo(double a, double b);
double minthree(double a, double b, double c);
double maxthree(double a, double b, double c);
double minfour(double a, double b, double c, double d);
double maxfour(double a, double b, double c, double d);
double scaleandqualify(double value, double low, double high, int qualify);
int trap(int code);
int setdigitalpin(int pin, int state);
int base64_init_codes(void);
int base64_decode(const char *input, char *output, int limit);

#endif
